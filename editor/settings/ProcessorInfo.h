#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstddef>

class UIWindowBase;

// The texts the About page and the problem report show about this build,
// this processor and this system. Any thread; none of them touches the
// network.

// The product's version ("1.5.4"), from the build.
char const* VaxoVersionText();

// "Vaxo " (withName), "Version 1.5.4 " (withVersion), "(VST3 Linux x64",
// " <renderer>" when the window has an SDL renderer, ")" and, withBuildDate,
// " (Built on Dec 15 2026)". The window may be null. The caller holds the
// window's view lock, or the window is not running yet.
PString GetExtendedVersionInfo(UIWindowBase* window, bool withName, bool withVersion,
                               bool withBuildDate);

// The build date as "Mmm dd yyyy" with the day right-aligned in two places
// ("Sep  6 2025"), from a date written yyyymmdd; empty for a date that is
// not one.
PString FormatBuildDate(long yyyymmdd);

// Vendor, family and model, then SSE3 to AVX512F as 1 or 0 (the AVX ones
// only when the system saves their registers), then the hardware thread
// count; lines end in "\r\n".
PString GetProcessorInfo();

// "Linux <PRETTY_NAME> (<kernel release>)" from /etc/os-release and uname;
// "Linux" alone for what cannot be read.
PString GetSystemInfoLine();

// The value of PRETTY_NAME in the text of an os-release file (quotes and
// the file's backslash escapes undone; at most kMaxPrettyNameLength bytes,
// control bytes dropped); empty when there is none.
inline constexpr std::size_t kMaxPrettyNameLength = 200;
PString ParsePrettyName(char const* text, std::size_t length);
