#pragma once

#include <cstdint>

// Colours handed to the drawing code are either plain ARGB values or colour
// tokens of the themable colour table: a zero top byte with non-zero bits 16
// to 23. The table belongs to the user-interface toolkit, which the engine
// and the drawing primitives must not depend on, so the toolkit's colour
// manager installs a resolver here when it starts; until then (and in the
// engine's own tests) every value passes through unchanged.
//
// Threads: any. The resolver is installed once at start-up and may be read
// by every drawing thread; it must itself be safe to call from them.

using PColorResolverFunction = std::uint32_t (*)(std::uint32_t token);

// True for a colour token, false for a plain ARGB value.
constexpr bool p_is_color_token(std::uint32_t color)
{
    return (color & 0xFF000000u) == 0 && (color & 0x00FF0000u) != 0;
}

// Installs the resolver (null removes it) and returns the previous one.
PColorResolverFunction p_set_color_resolver(PColorResolverFunction resolver);

// A token through the installed resolver; any other value, and every value
// while no resolver is installed, is returned as it is.
std::uint32_t p_resolve_color(std::uint32_t color);
