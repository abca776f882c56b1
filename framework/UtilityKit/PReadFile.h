#pragma once

#include <cstddef>

// Opening the user's files for reading. Whatever lies at a path the user's
// disk controls: a FIFO (an open for reading would wait for a writer), a
// device that feeds bytes without end, a folder, a file this process may not
// read, or a file far larger than its kind can be. Every reader of a user
// file opens it here and gets either a descriptor on a regular file within
// its kind's limit, or a status that says which of these it met.
//
// The open never waits: it is made non-blocking and only a regular file is
// kept (and set back to blocking reads). Descriptors are close-on-exec and
// never become the controlling terminal.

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

// What the status means for a file the user named, as a short phrase
// ("no such file", "not a regular file (a pipe, a device or a socket)", ...)
// that follows the file's path in a message; "failed" for other statuses.
char const* p_read_status_text(int status);
