#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The V4cs colour table, the flat form of the colour manager's table: the
// magic "V4cs" (kColorTableMagic as a little-endian word), then one pair of
// little-endian words {token, value} per entry, names excluded. Settings,
// theme files and the built-in themes all hold this form. Older settings
// hold the legacy form instead: data that does not begin with the magic is a
// run of 12-byte records {token, unused, colour} without a terminator.

inline constexpr std::uint32_t kColorTableMagic = 0x73633456u; // "V4cs"
inline constexpr int kColorTableHeaderBytes = 4;
inline constexpr int kColorTablePairBytes = 8;
inline constexpr int kLegacyColorRecordBytes = 12;
// The largest theme file that is read: far above the 510 distinct entry
// tokens a table can name, so that a file of any size the table can have
// passes, while a large file that cannot be a theme is refused unread.
inline constexpr long long kMaxColorTableBytes =
    kColorTableHeaderBytes + static_cast<long long>(kColorTablePairBytes) * 65536;

struct UIColorPair {
    std::uint32_t token;
    std::uint32_t value;
};

// The little-endian word at `bytes` (no alignment needed).
inline std::uint32_t ui_color_table_word(std::uint8_t const* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void ui_color_table_put_word(std::uint8_t* bytes, std::uint32_t word)
{
    bytes[0] = static_cast<std::uint8_t>(word);
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
    bytes[2] = static_cast<std::uint8_t>(word >> 16);
    bytes[3] = static_cast<std::uint8_t>(word >> 24);
}

inline bool ui_color_table_has_magic(std::uint8_t const* data, long long length)
{
    return data != nullptr && length >= kColorTableHeaderBytes &&
           ui_color_table_word(data) == kColorTableMagic;
}

// Calls apply(token, value) for each pair of a V4cs table, or for each
// record (token and colour) of a legacy table, in order. Only whole pairs
// and records inside `length` are read, so a null pointer or a length of 0
// or below reads nothing. A V4cs table ends early at the first token whose
// entry number (bits 16-23) is 0; legacy records have no terminator.
template <typename Apply>
void ui_color_table_read(std::uint8_t const* data, int length, Apply&& apply)
{
    if (data == nullptr || length <= 0)
        return;
    if (ui_color_table_has_magic(data, length)) {
        for (int at = kColorTableHeaderBytes; length - at >= kColorTablePairBytes;
             at += kColorTablePairBytes) {
            const std::uint32_t token = ui_color_table_word(data + at);
            if ((token & 0xFF0000u) == 0)
                return;
            apply(token, ui_color_table_word(data + at + 4));
        }
        return;
    }
    for (int at = 0; length - at >= kLegacyColorRecordBytes; at += kLegacyColorRecordBytes)
        apply(ui_color_table_word(data + at), ui_color_table_word(data + at + 8));
}

// True for the tokens a table entry is registered under: 0xNN0000 (a
// colour) or 0xNNFFFF (a size number), NN from 0x01 to 0xFF.
inline bool ui_color_table_is_entry_token(std::uint32_t token)
{
    const std::uint32_t low = token & 0xFFFFu;
    return token <= 0xFFFFFFu && (token & 0xFF0000u) != 0 && (low == 0 || low == 0xFFFFu);
}

// True when `length` bytes at `data` are a theme as a user's file must hold
// it: the magic, at least one pair, only whole pairs, and every token an
// entry token. A table that passes is applied whole by the reader above.
bool ui_color_table_is_theme(std::uint8_t const* data, std::size_t length);

// The V4cs bytes of `count` pairs.
std::vector<std::uint8_t> ui_color_table_flatten(UIColorPair const* pairs, int count);

// The built-in themes. Several names may share one table ("Dark" and
// "Dark V4"); the tables are made on first use and stay the same bytes for
// the life of the process (safe to call from any thread).
struct UIColorTheme {
    char const* name;
    std::uint8_t const* data; // a V4cs table
    int length;               // bytes at data
};

// Number of theme names, and the theme of a name's position (0 to count - 1;
// a position out of range gives a null name and no data).
int ui_color_theme_count();
UIColorTheme ui_color_theme_at(int index);

// The name of an entry that the built-in themes carry, for entries a table
// adds before (or without) anyone registering them: the editor's own
// entries under the names the editor registers, and the themes' palette
// colours ("Palette Accent 1" and the like: spare colours that other
// entries can take through "Same As"; nothing draws with them directly).
// Null for a token no built-in theme carries and for size entries.
const char* ui_color_theme_entry_name(std::uint32_t token);
