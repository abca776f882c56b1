#include "framework/RenderingKit/PTextMarkup.h"

#include <cstring>
#include <string>

PString p_escape_text_markup(PString const& text)
{
    char const* source = text.String();
    if (std::strchr(source, '[') == nullptr)
        return text;
    // Built in one std::string so that a long text with many brackets does
    // not reallocate the result once per bracket.
    std::string escaped;
    escaped.reserve(std::strlen(source) + 8);
    for (char const* c = source; *c != '\0'; c++) {
        escaped += *c;
        if (*c == '[')
            escaped += kTextMarkupEscape;
    }
    return PString(escaped);
}
