#pragma once

#include <signal.h>

#include <string>

// The process-wide state a plug-in shares with the host that loaded it and
// must leave as it found it: the disposition of every signal, the calling
// thread's signal mask and the C locale. Libraries the editor starts may
// change them as they would in a program of their own: SDL's events take
// SIGINT and SIGTERM where they are left at their default unless a hint
// set just before says otherwise, and SDL's X11 keyboard sets the locale
// from the environment while it opens its input method. What a build of
// such a library does is not ours to know (the bundle may carry its own
// SDL, or link the system's, of another release).
//
// A snapshot is taken just before such a library starts or stops, and
// Restore puts back whatever differs right after. Only what differs is
// written, so a process the library left alone is not written to at all.
// A host that changed its own settings on another thread during those few
// calls would see them taken back: hosts set theirs up before they load
// plug-ins.
//
// Threads: any thread; the snapshot and Restore on the same one, whose
// signal mask it is. setlocale is not thread-safe: Restore writes the
// locale only when it differs, which means a library changed it during the
// call anyway.
class PlatformProcessState
{
public:
    // Records the dispositions, the calling thread's mask and the locale.
    PlatformProcessState();

    // Puts back every disposition, the mask and the locale that differ from
    // the snapshot. Returns how many of them it put back (0: none had
    // changed).
    int Restore() const;

    // What differs now from the snapshot, one line each ("SIGPIPE
    // disposition", "signal mask", "locale"); empty when nothing does.
    std::string Differences() const;

    // The signals whose dispositions are recorded: 1 to kSignalCount - 1,
    // less those the C library keeps for itself and SIGKILL and SIGSTOP.
    static constexpr int kSignalCount = NSIG;

private:
    struct Disposition {
        bool recorded = false;
        struct sigaction action = {};
    };

    static bool SameAction(struct sigaction const& a, struct sigaction const& b);
    static bool SameSet(sigset_t const& a, sigset_t const& b);

    Disposition fDispositions[kSignalCount];
    sigset_t fMask{};
    bool fMaskRecorded = false;
    std::string fLocale; // empty when it could not be read
};
