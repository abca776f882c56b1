#pragma once

#include <cstddef>
#include <string>

// Replaces the file at `path` with `length` bytes at `data` so that a crash
// or a failed write never leaves a half-written file: the bytes go to a new
// temporary file beside the target (same folder, so the rename stays on one
// file system), which is flushed to disk and then renamed over the target.
//
// A new file gets permissions 0666 before the process's mask; an existing
// file keeps its permission bits. A path that names a symbolic link replaces
// the file the link points to (the temporary file goes beside that file) and
// keeps the link. A link that names nothing (or a loop of links) is refused
// and kept: replacing it with a file would cut the user's link.
//
// 0 on success. -1 when the path is empty, names something other than a
// plain file (a folder, a device) or a link that names nothing, or when
// creating, writing, flushing or renaming fails; the temporary file is then
// removed and the old file is untouched.
[[nodiscard]] int p_save_file_atomically(char const* path, void const* data, std::size_t length);

// p_save_file_target: the symbolic link at the path names nothing.
constexpr int kSaveFileDanglingLink = -2;

// The file a save to `path` writes: `path` itself, or for a symbolic link the
// file it finally names (an absolute path). 0; kSaveFileDanglingLink for a
// link that names nothing or a loop of links; -1 for an empty path or one
// that cannot be examined.
[[nodiscard]] int p_save_file_target(char const* path, std::string* target);
