#pragma once

#include "framework/RenderingKit/PFontStyle.h"

#include <cstddef>

// The font faces built into the program (cmake/VaxoEmbeddedFonts.cmake pulls
// them in from the system's font packages). Read-only data that lives as long
// as the process.
struct PEmbeddedFont
{
    const char* name;           // the data's name, "roboto_regular", ...
    const unsigned char* data;
    std::size_t length;
    // The family the face is registered under when it differs from the
    // family name inside the file (the display face stands in for another).
    const char* family;
    PFontStyle style;           // the style the face is recorded with
};

// The faces of the face list, in the order the engine opens them: Roboto
// Regular, Italic, Bold, Bold Italic, Medium, Medium Italic, Light, Light
// Italic, and the bold display face "Xolonium".
const PEmbeddedFont* p_embedded_fonts(int* count);

// The symbol face for characters the text faces lack; not in the face list.
const PEmbeddedFont& p_embedded_symbol_font();
