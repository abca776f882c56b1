#pragma once

#include <cstddef>

// Opening the user's files. Whatever lies at a path the user's disk
// controls: a FIFO (an open for reading would wait for a writer), a device
// that feeds bytes without end, a folder, a file this process may not read,
// or a file far larger than its kind can be. Every reader of a user file
// opens it here and gets either a descriptor on a regular file within its
// kind's limit, or a status that says which of these it met; the file
// handle, the audio files and file copies open through p_open_file, the
// same open for any flags.
//
// The open never waits: it is made non-blocking and only a regular file is
// kept (and set back to blocking reads). Descriptors are close-on-exec and
// never become the controlling terminal.

// What p_open_file found at a path it opened.
struct POpenedFile {
    int descriptor = -1;   // the caller closes it
    bool isFolder = false; // a folder, kept only when asked for
    long long size = 0;    // bytes of a regular file
    unsigned int mode = 0; // permission bits (07777) of what was opened
    int openError = 0;     // the system's error number of a failed open, else 0
};

// The non-blocking open beneath the readers and writers of the user's
// files: opens `path` with the POSIX open `flags` (`createMode` for a file
// the flags create), without waiting and without becoming the controlling
// terminal, close-on-exec, and keeps it only when it is a regular file (set
// back to blocking access) or, with `keepFolder`, a folder. Returns 0 and
// fills `file`; otherwise returns the status, closes what it opened and
// leaves `file` at its defaults but for openError:
//   -1                      null path, or no `file`
//   kStatusEntryNotFound    nothing at the path (an empty path, a link to
//                           nothing)
//   kStatusCannotRead       the open was refused, or the descriptor's status
//                           or mode could not be read or set
//   kStatusIsAFolder        a folder (without `keepFolder`)
//   kStatusNotARegularFile  a FIFO, a device or a socket
[[nodiscard]] int p_open_file(char const* path, int flags, int createMode, bool keepFolder,
                              POpenedFile* file);

// Opens `path` for reading. On success returns 0, stores the descriptor
// (which the caller closes) and the file's size (0 ... maxBytes). Otherwise
// returns the status and stores -1 and 0:
//   -1                      null or empty path
//   kStatusEntryNotFound    nothing at the path (or a link to nothing)
//   kStatusCannotRead       something there that this process may not open
//   kStatusIsAFolder        a folder
//   kStatusNotARegularFile  a FIFO, a device or a socket
//   kStatusFileTooLarge     a regular file above maxBytes
[[nodiscard]] int p_open_file_for_reading(char const* path, long long maxBytes, int* descriptor,
                                          long long* size);

// Reads exactly `count` bytes from the start of the open file into `buffer`.
// 0, or kStatusCannotRead on a read error or when the file ends sooner.
[[nodiscard]] int p_read_file_bytes(int descriptor, void* buffer, std::size_t count);
// The same for a file that may have shrunk since its size was taken: reads
// up to `count` bytes from the start, stopping early at the file's end, and
// stores how many were read. 0, or kStatusCannotRead on a read error.
[[nodiscard]] int p_read_file_prefix(int descriptor, void* buffer, std::size_t count,
                                     std::size_t* done);

// What the status means for a file the user named, as a short phrase
// ("no such file", "not a regular file (a pipe, a device or a socket)", ...)
// that follows the file's path in a message; "failed" for other statuses.
char const* p_read_status_text(int status);
