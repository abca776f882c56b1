#pragma once

#include <cstddef>

// Replaces the file at `path` with `length` bytes at `data` so that a crash
// or a failed write never leaves a half-written file: the bytes go to a new
// temporary file beside the target (same folder, so the rename stays on one
// file system), which is flushed to disk and then renamed over the target.
//
// A new file gets permissions 0666 before the process's mask; an existing
// file keeps its permission bits. A path that names a symbolic link replaces
// the file the link points to and keeps the link.
//
// 0 on success. -1 when the path is empty, names something other than a
// plain file (a folder, a device), or when creating, writing, flushing or
// renaming fails; the temporary file is then removed and the old file is
// untouched.
[[nodiscard]] int p_save_file_atomically(char const* path, void const* data, std::size_t length);
