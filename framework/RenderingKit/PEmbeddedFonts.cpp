#include "framework/RenderingKit/PEmbeddedFonts.h"

// Defined by the generated PEmbeddedFontData.cpp; each face's bytes run from
// <name> to <name>_end.
#define VAXO_FONT_SYMBOLS(name) extern const unsigned char name[], name##_end[];
extern "C" {
VAXO_FONT_SYMBOLS(roboto_regular)
VAXO_FONT_SYMBOLS(roboto_italic)
VAXO_FONT_SYMBOLS(roboto_bold)
VAXO_FONT_SYMBOLS(roboto_bolditalic)
VAXO_FONT_SYMBOLS(roboto_medium)
VAXO_FONT_SYMBOLS(roboto_mediumitalic)
VAXO_FONT_SYMBOLS(roboto_light)
VAXO_FONT_SYMBOLS(roboto_lightitalic)
VAXO_FONT_SYMBOLS(xolonium_bold)
VAXO_FONT_SYMBOLS(symbolsfont)
}
#undef VAXO_FONT_SYMBOLS

namespace {

#define VAXO_FONT(name, family, style)                                                                  \
    PEmbeddedFont { #name, name, static_cast<std::size_t>(name##_end - name), family, style }

const PEmbeddedFont kFaces[] = {
    // The Roboto files do not all carry the same family name (some name
    // the weight in it); the engine looks them up as one family.
    VAXO_FONT(roboto_regular, "Roboto", 0),
    VAXO_FONT(roboto_italic, "Roboto", kFontItalic),
    VAXO_FONT(roboto_bold, "Roboto", kFontBold),
    VAXO_FONT(roboto_bolditalic, "Roboto", kFontBold | kFontItalic),
    VAXO_FONT(roboto_medium, "Roboto", kFontMedium),
    VAXO_FONT(roboto_mediumitalic, "Roboto", kFontMedium | kFontItalic),
    VAXO_FONT(roboto_light, "Roboto", kFontLight),
    VAXO_FONT(roboto_lightitalic, "Roboto", kFontLight | kFontItalic),
    // Mark-up and settings name the display face "Xolonium"; the face built
    // in is another bold display face, registered under that name.
    VAXO_FONT(xolonium_bold, "Xolonium", kFontBold),
};

const PEmbeddedFont kSymbols = VAXO_FONT(symbolsfont, nullptr, 0);

#undef VAXO_FONT

} // namespace

const PEmbeddedFont* p_embedded_fonts(int* count)
{
    if (count)
        *count = static_cast<int>(sizeof kFaces / sizeof kFaces[0]);
    return kFaces;
}

const PEmbeddedFont& p_embedded_symbol_font()
{
    return kSymbols;
}
