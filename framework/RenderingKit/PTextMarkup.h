#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

// Styled texts take bracket tags ("[b]", "['icon']", "[0x...]", ...). A text
// from outside (a preset's name, author or notes) is escaped before it is
// put into a styled text, so that it shows as written and cannot add tags:
// every '[' is followed by U+2060 WORD JOINER, which no tag begins with and
// which has no width. The styled-text layout skips a word joiner that
// follows '['.
PString p_escape_text_markup(PString const& text);

// The escape mark that follows every '[' of an escaped text (UTF-8).
inline constexpr char kTextMarkupEscape[] = "\xE2\x81\xA0";

// One tag of the styled-text mark-up, as p_scan_text_markup_tag found it.
struct PTextMarkupTag {
    enum Kind : std::uint8_t {
        kStyleOn,           // [b] [i] [u] [m] [l] [n] [k] [t]
        kStyleOff,          // [/b] ... [/t]
        kColor,             // [c:rrggbb] [c:aarrggbb]
        kColorEnd,          // [/c]
        kSize,              // [*factor] [=points]
        kSizeEnd,           // [/*] [/=]
        kFont,              // [f:name]
        kFontEnd,           // [/f]
        kIcon,              // ['code'] ['code':scale]
        kTabStopDefinition, // [d3] [d3:value]
        kMoveToTabStop,     // [t3]
        kImage,             // [0x<handle>]
        kElement,           // [ui<handle>] [uc<handle>]
    };

    Kind kind = kStyleOn;
    // kStyleOn, kStyleOff: the mark-up style flag, 0x01 (b) to 0x80 (t).
    std::uint8_t styleFlag = 0;
    // kTabStopDefinition, kMoveToTabStop: 0 to 9.
    std::uint8_t tabStop = 0;
    // kColor: ARGB; an eight-digit value without alpha is a colour token,
    // already resolved (p_resolve_color).
    std::uint32_t color = 0;
    // kSize: above 0 a multiple of the text's font size, below 0 a fixed
    // size of -factor points, 0 the system size; clamped (see the .cpp).
    float factor = 1;
    // kIcon.
    std::uint32_t iconCode = 0;
    float iconScale = 1;
    // kImage, kElement: the registered handle (PTextEmbeds.h); 0 names
    // nothing.
    std::uint32_t handle = 0;
    // kElement: -1 on the line's descent ("ui"), 0.5 centred ("uc").
    float alignment = -1;
    // kFont: the name's bytes inside the scanned text (not terminated).
    const char* name = nullptr;
    int nameLength = 0;
};

// The tag at text[at] (a '['): its length in bytes with *tag filled in, or 0
// when no form of the mark-up starts there, and the '[' is ordinary text.
// Reads nothing at or beyond text[length] (a zero byte ends the text too).
// A value tag (size, font, icon scale, tab definition) left open takes the
// rest of the text; a fixed-length tag cut off by the end is text.
int p_scan_text_markup_tag(const char* text, int length, int at, PTextMarkupTag* tag);
