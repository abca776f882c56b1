/*
 * Reads signal dispositions, the calling thread's signal mask and the C locale into a snapshot,
 * and compares the live state with it later. The constructor marks what it could read. Restore and
 * Differences then walk the same three parts in the same order, passing over what was not
 * recorded; Restore writes back what differs, while Differences only names it. Both leave the
 * snapshot itself unchanged, so it can be compared again afterwards.
 */
#include "platform/PlatformProcessState.h"

#include <pthread.h>

#include <clocale>
#include <cstring>

namespace
{

// The system lets nobody change these two dispositions, so there is nothing to record or put back.
bool Changeable(int signal)
{
    return signal != SIGKILL && signal != SIGSTOP;
}

} // namespace

PlatformProcessState::PlatformProcessState()
{
    for (int signal = 1; signal < kSignalCount; signal++) {
        if (!Changeable(signal))
            continue;
        Disposition& entry = fDispositions[signal];
        // Zeroed first: the C library fills only the kernel's part of the
        // mask, and SameSet reads every signal of it.
        std::memset(&entry.action, 0, sizeof entry.action);
        sigemptyset(&entry.action.sa_mask);
        // The C library refuses the signals it keeps for its threads.
        entry.recorded = sigaction(signal, nullptr, &entry.action) == 0;
    }
    sigemptyset(&fMask);
    fMaskRecorded = pthread_sigmask(SIG_SETMASK, nullptr, &fMask) == 0;
    // A null locale only queries. The name is copied because the returned string belongs to the C
    // library, and a later setlocale may overwrite it.
    if (const char* locale = std::setlocale(LC_ALL, nullptr))
        fLocale = locale;
}

// Compares by membership, not by bytes: a sigset_t has room for more than the valid signals, and
// that remainder must not count as a difference.
bool PlatformProcessState::SameSet(sigset_t const& a, sigset_t const& b)
{
    for (int signal = 1; signal < kSignalCount; signal++)
        if ((sigismember(&a, signal) == 1) != (sigismember(&b, signal) == 1))
            return false;
    return true;
}

bool PlatformProcessState::SameAction(struct sigaction const& a, struct sigaction const& b)
{
    // sa_handler and sa_sigaction share their storage; SA_SIGINFO tells
    // which one is meant, and is part of the flags compared.
    const bool info = (a.sa_flags & SA_SIGINFO) != 0;
    const bool sameHandler = info ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
    return sameHandler && a.sa_flags == b.sa_flags && SameSet(a.sa_mask, b.sa_mask);
}

int PlatformProcessState::Restore() const
{
    int restored = 0;
    for (int signal = 1; signal < kSignalCount; signal++) {
        const Disposition& entry = fDispositions[signal];
        if (!entry.recorded)
            continue;
        struct sigaction now;
        std::memset(&now, 0, sizeof now);
        sigemptyset(&now.sa_mask);
        // Read, compare, write: the count goes up only when the write succeeded, so a refused one
        // is not reported as restored.
        if (sigaction(signal, nullptr, &now) == 0 && !SameAction(now, entry.action) &&
            sigaction(signal, &entry.action, nullptr) == 0)
            restored++;
    }
    if (fMaskRecorded) {
        sigset_t now;
        sigemptyset(&now);
        // With a null new set the first argument is ignored, so this call only reads the mask.
        if (pthread_sigmask(SIG_SETMASK, nullptr, &now) == 0 && !SameSet(now, fMask) &&
            pthread_sigmask(SIG_SETMASK, &fMask, nullptr) == 0)
            restored++;
    }
    if (!fLocale.empty()) {
        const char* now = std::setlocale(LC_ALL, nullptr);
        if (now != nullptr && fLocale != now && std::setlocale(LC_ALL, fLocale.c_str()) != nullptr)
            restored++;
    }
    return restored;
}

std::string PlatformProcessState::Differences() const
{
    std::string differences;
    for (int signal = 1; signal < kSignalCount; signal++) {
        const Disposition& entry = fDispositions[signal];
        if (!entry.recorded)
            continue;
        struct sigaction now;
        std::memset(&now, 0, sizeof now);
        sigemptyset(&now.sa_mask);
        if (sigaction(signal, nullptr, &now) != 0 || SameAction(now, entry.action))
            continue;
        // Real-time signals have no abbreviation: signal 40 gives "signal 40 disposition", whereas
        // SIGINT gives "SIGINT disposition".
        const char* abbreviation = sigabbrev_np(signal);
        differences += abbreviation != nullptr ? std::string("SIG") + abbreviation
                                               : "signal " + std::to_string(signal);
        differences += " disposition\n";
    }
    if (fMaskRecorded) {
        sigset_t now;
        sigemptyset(&now);
        if (pthread_sigmask(SIG_SETMASK, nullptr, &now) == 0 && !SameSet(now, fMask))
            differences += "signal mask\n";
    }
    if (!fLocale.empty()) {
        const char* now = std::setlocale(LC_ALL, nullptr);
        // A locale that can no longer be read counts as a difference here, while Restore leaves it
        // alone.
        if (now == nullptr || fLocale != now)
            differences += "locale\n";
    }
    return differences;
}
