#pragma once

// The log writer: one formatted line per call, appended to a text file,
// printed to standard output, or both, optionally prefixed with the time
// elapsed since logging with times began. No severity levels.
//
// Any thread may call these. Calls are serialised by one process-wide lock,
// so lines from several threads never interleave, in the file or on
// standard output.

// Destinations: 0 (or below) standard output only, 1 the file only, 2 (or
// above) both.
inline constexpr int kLogToStandardOutput = 0;
inline constexpr int kLogToFile = 1;
inline constexpr int kLogToFileAndStandardOutput = 2;

// Time modes: 0 (or below) no prefix; 1 the elapsed seconds with four
// decimals; any other positive mode the elapsed microseconds. The first call
// with a positive mode starts the clock.
inline constexpr signed char kLogNoTime = 0;
inline constexpr signed char kLogSeconds = 1;
inline constexpr signed char kLogMicroseconds = 2;

// The longest line, its line feed included; longer messages are cut.
inline constexpr int kLogLineCapacity = 163840;

// Sets the folder that file names without a folder part are placed in (the
// application sets the user's data folder). Until one is set, such names
// cannot be written. Null or empty clears it.
void p_set_log_folder(const char* folder);

// Writes one line. A line feed ends the line unless the format already ends
// in a line feed or carriage return. The file is created when missing, with
// permissions for its owner only, and a symbolic link in its place is not
// followed. 0, or -1 when the file part failed (no name, no folder for a
// bare name, or the file could not be opened or written); standard output is
// written regardless. Callers may ignore the status: logging never stops
// the work it reports on.
int print_log_message_full(int destination, const char* fileName, signed char timeMode,
                           const char* format, ...) __attribute__((format(printf, 4, 5)));

// Deletes the file that print_log_message_full writes for this name.
// 0, or -1 when the name cannot be resolved or the file cannot be deleted.
[[nodiscard]] int delete_log_file(const char* fileName);
