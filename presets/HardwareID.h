#pragma once

#include <cstdint>

// The 32-bit machine number of this computer, kept for the life of the
// process: the last eight characters of the platform identifier text
// (p_platform_identifier_text) read as a hexadecimal number, the whole text
// when it is shorter, never 0. Without a platform identifier it is a random
// number kept in the application's settings ("machine_number"), so it stays
// the same across runs; without an application object, a random number for
// this process. Any thread; the first call should come from the thread that
// owns the application's settings (the main thread), since it may store the
// new number there.
std::uint32_t GetVaxoHardwareID();

// The number parsed from an identifier text as above; 1 for an empty text
// or a result of 0.
std::uint32_t p_machine_number_from_identifier(char const* text);

// What GetVaxoHardwareID computes on its first call, for a given identifier
// text and without keeping the result: the parsed number, or for an empty
// (or null) text the "machine_number" setting of p_app (a new random one
// stored there, and the settings saved when they have a file, when it is
// missing or 0), or a random number without p_app. Never 0.
std::uint32_t p_machine_number_for_identifier_text(char const* text);
