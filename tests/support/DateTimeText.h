#pragma once

#include <cstring>
#include <string_view>

namespace test_support
{

// Whether the text is "YYYY-MM-DD HH:MM:SS", the local date and time of
// PString::DateTime. (Checked by hand: gcc 12 warns inside <regex> in the
// sanitizer build.)
inline bool IsDateTime(std::string_view text)
{
    constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kPattern.size())
        return false;
    for (std::size_t i = 0; i < kPattern.size(); i++) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i])
            return false;
    }
    return true;
}

inline bool IsDateTime(char const* text)
{
    return text != nullptr && IsDateTime(std::string_view(text, std::strlen(text)));
}

} // namespace test_support
