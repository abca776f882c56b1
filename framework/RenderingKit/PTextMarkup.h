#pragma once

#include "framework/UtilityKit/PString.h"

// Styled texts take bracket tags ("[b]", "['icon']", "[0x...]", ...). A text
// from outside (a preset's name, author or notes) is escaped before it is
// put into a styled text, so that it shows as written and cannot add tags:
// every '[' is followed by U+2060 WORD JOINER, which no tag begins with and
// which has no width. The styled-text layout skips a word joiner that
// follows '['.
PString p_escape_text_markup(PString const& text);

// The escape mark that follows every '[' of an escaped text (UTF-8).
inline constexpr char kTextMarkupEscape[] = "\xE2\x81\xA0";
