#pragma once

#include <cstdint>

// Status codes of the framework. Fallible calls return 0 on success and a
// negative code on failure; the codes with bit 31 set name particular faults
// and keep their values because callers and stored data compare them.

inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusError = -1;

// A thread made without a name or entry function; also a data item stored in
// an old layout.
inline constexpr std::int32_t kStatusBadValue = static_cast<std::int32_t>(0x80000006u);
// A thread kill refused: the thread is not running or already failed.
inline constexpr std::int32_t kStatusNotAllowed = static_cast<std::int32_t>(0x80000011u);
// The thread was cancelled.
inline constexpr std::int32_t kStatusCancelled = static_cast<std::int32_t>(0x80000012u);

// A file that cannot be opened or is not open.
inline constexpr std::int32_t kStatusFileNotOpen = static_cast<std::int32_t>(0x80006002u);
// A file operation on a folder.
inline constexpr std::int32_t kStatusIsAFolder = static_cast<std::int32_t>(0x80006004u);
// A folder operation on a file.
inline constexpr std::int32_t kStatusNotAFolder = static_cast<std::int32_t>(0x80006005u);

// Opening a user file for reading (see framework/UtilityKit/PReadFile.h).
// Nothing at the path.
inline constexpr std::int32_t kStatusEntryNotFound = static_cast<std::int32_t>(0x80006003u);
// Something is there, but this process may not read it, or reading it failed
// (an I/O error, a file that shrank while it was read).
inline constexpr std::int32_t kStatusCannotRead = static_cast<std::int32_t>(0x80006010u);
// A FIFO, a device or a socket where a file was expected.
inline constexpr std::int32_t kStatusNotARegularFile = static_cast<std::int32_t>(0x80006011u);
// A file above the limit for its kind.
inline constexpr std::int32_t kStatusFileTooLarge = static_cast<std::int32_t>(0x80006012u);

// Memory for the request could not be had (a pixel buffer, a large block).
inline constexpr std::int32_t kStatusNoMemory = static_cast<std::int32_t>(0x80000000u);
