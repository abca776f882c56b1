#pragma once

#include <string>

class SoundManager;

// The import of a tuning file into the sound manager's tuning, as the
// editor's Tuning page offers it: the program's own tuning files (".vxt",
// the suffix in any case: ".VXT" is the same file type), Scala scales
// (".scl", the default keyboard mapping or a ".kbm" given beside it) and
// AnaMark tunings (".tun"), all suffixes compared without regard to case.
//
// The tuning is changed through the sound manager's tuning operations, so a
// tuning imported while notes play is swapped in whole and the notes take it
// at the next block. On failure the tuning is unchanged.
//
// Threads: any thread but the audio thread (the file panel's looper thread
// for the Tuning page).

// A failed own tuning file: unreadable, not a 'Tuni' record, a version this
// program does not read, or a damaged record. (Scala and AnaMark failures
// give the statuses of TuningFile.h.)
inline constexpr int kTuningImportBadOwnFile = -20;

// Which reader a path goes to, by its suffix.
enum class TuningFileKind { kOwn, kScala, kAnaMark, kUnknown };
TuningFileKind TuningFileKindOf(char const* path);

struct TuningImportResult {
    // kTuningFileOK, kTuningImportBadOwnFile or a status of TuningFile.h
    // (kTuningFileUnknownType for another suffix or a null path).
    int status = 0;
    // Empty on success; else the text the editor shows as its animated error
    // message: "Error in .TUN file" or "Error in .SCL file" followed by ": "
    // and the reader's reason (TuningFileStatusText of the status), "Error in
    // .VXT file" or, for another suffix, "Unknown tuning file type (use .vxt,
    // .scl or .tun)".
    std::string message;

    bool Succeeded() const { return status == 0; }
};

// Reads the file at `path` into the manager's tuning. `kbmPath` (null or
// empty: none) is a keyboard mapping for a Scala scale and is ignored for the
// other kinds.
TuningImportResult ImportTuningFile(SoundManager& manager, char const* path,
                                    char const* kbmPath = nullptr);

// Writes the manager's tuning as an own tuning file (replaced whole through
// a temporary file). The status is 0 or -1 (the old file, if any, kept);
// on failure the message is "Could not save the tuning file".
TuningImportResult SaveOwnTuningFile(SoundManager& manager, char const* path);
