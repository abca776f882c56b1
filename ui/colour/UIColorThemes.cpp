#include "ui/colour/UIColorThemes.h"

#include "ui/colour/UIEditorColorDefaults.h"

#include "framework/UtilityKit/PColorConversion.h"

#include <array>

bool ui_color_table_is_theme(std::uint8_t const* data, std::size_t length)
{
    if (data == nullptr || length > static_cast<std::size_t>(kMaxColorTableBytes) ||
        length < kColorTableHeaderBytes + kColorTablePairBytes ||
        (length - kColorTableHeaderBytes) % kColorTablePairBytes != 0 ||
        ui_color_table_word(data) != kColorTableMagic)
        return false;
    for (std::size_t at = kColorTableHeaderBytes; at < length; at += kColorTablePairBytes) {
        if (!ui_color_table_is_entry_token(ui_color_table_word(data + at)))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> ui_color_table_flatten(UIColorPair const* pairs, int count)
{
    if (pairs == nullptr || count < 0)
        count = 0;
    std::vector<std::uint8_t> bytes(kColorTableHeaderBytes +
                                    static_cast<std::size_t>(count) * kColorTablePairBytes);
    ui_color_table_put_word(bytes.data(), kColorTableMagic);
    for (int i = 0; i < count; i++) {
        std::uint8_t* at = bytes.data() + kColorTableHeaderBytes +
                           static_cast<std::size_t>(i) * kColorTablePairBytes;
        ui_color_table_put_word(at, pairs[i].token);
        ui_color_table_put_word(at + 4, pairs[i].value);
    }
    return bytes;
}

namespace
{

// What sets one built-in theme apart. The toolkit's entries follow from the
// global colours (most of them stay indirections to those, so the theme's
// few colours recolour lists, fields, buttons and menus alike); the
// editor's entries are shades of the window background, text greys and
// accent colours spread round the hue circle from `accentHue`, but for the
// spectral editors' entries, which keep their editor's own colours.
struct ThemeStyle {
    int entries;
    std::uint32_t window;    // "Window background"
    std::uint32_t selection; // "Global selection active"
    std::uint32_t text;      // "Normal text"
    std::uint32_t help;      // "Pop-up help background "
    bool light;              // light backgrounds with dark text
    std::uint32_t sliderRange;
    std::uint8_t accentHue;
    std::uint32_t cornerRounding;
};

// In table order; "Dark" and "Dark V4" share the second table.
constexpr ThemeStyle kThemeStyles[] = {
    {157, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false, 0xFF0085E3, 0x90, 5},
    {152, 0xFF3A3A3A, 0xFF089EFD, 0xFFFFFFFF, 0xFF076AFF, false, 0xFF0085E3, 0x90, 4},
    {152, 0xFF3A3A3A, 0xFFFF8E00, 0xFFFFFFFF, 0xFF076AFF, false, 0x00F10000, 0x18, 4},
    {106, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false, 0xFF0085E3, 0x90, 4},
    {103, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false, 0xFF0085E3, 0x98, 5},
    {152, 0xFFE7E4D8, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, true, 0xFF0B7FD9, 0x14, 4},
    {152, 0xFF2E3032, 0xFF3CBE27, 0xFFFFFFFF, 0xFF076AFF, false, 0x00F10000, 0x50, 4},
    {152, 0xFFF0F0F0, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, true, 0xFF0078D7, 0x90, 0},
    {152, 0xFFEBEBEB, 0xFF1181FF, 0xFF000000, 0xFF91CCEA, true, 0xFF1181FF, 0x90, 5},
};
constexpr int kThemeTableCount = static_cast<int>(sizeof(kThemeStyles) / sizeof(kThemeStyles[0]));

struct ThemeName {
    char const* name;
    int table;
};

constexpr ThemeName kThemeNames[] = {
    {"Dark V5", 0},        {"Dark", 1},         {"Dark V4", 1}, {"Dark With Orange", 2},
    {"Trelbo.Default", 3}, {"Vaxo.Default", 4}, {"Desert", 5},  {"Meriwen Dark", 6},
    {"Windy 10", 7},       {"OS Y Light", 8},
};
constexpr int kThemeNameCount = static_cast<int>(sizeof(kThemeNames) / sizeof(kThemeNames[0]));

// The toolkit's entries in the order the default table registers them.
void AddToolkitPairs(ThemeStyle const& s, std::vector<UIColorPair>& pairs)
{
    const bool light = s.light;
    const UIColorPair toolkit[] = {
        {0xF00000, s.window},
        {0xF10000, s.selection},
        {0xF20000, light ? 0xFFC8C8C8u : 0xFF999999u},
        {0xF30000, s.text},
        {0xF40000, 0xFFFFFFFF},
        {0xF50000, light ? 0xFF404040u : 0xFFAAAAAAu},
        {0xF60000, 0xF00000},
        {0xF70000, 0xF10000},
        {0xF80000, 0xF20000},
        {0xF90000, 0xF30000},
        {0xFA0000, 0xF40000},
        {0xFB0000, 0xF50000},
        {0xFC0000, 0xF10000},
        {0xFD0000, s.help},
        {0xFE0000, light ? 0xFF000000u : 0xFFFFFFFFu},
        {0xFF0000, light ? 0xFF333333u : 0xFFCCCCCCu},
        {0xE40000, 0xF00000},
        {0xE50000, s.sliderRange},
        {0xE60000, 0xF30000},
        {0xE70000, light ? 0xFF606060u : 0xFFA0A0A0u},
        {0x87FFFF, 5},
        {0x880000, light ? 0x20000000u : 0x20FFFFFFu},
        {0xE00000, light ? 0xF00220u : 0xF0024Eu},
        {0xE10000, 0xF10000},
        {0xE20000, light ? 0xFF202020u : 0xFFE6E6E6u},
        {0xE30000, 0xF40000},
        {0xEEFFFF, 1},
        {0xEFFFFF, 2},
        {0xE80000, light ? 0xFFFFFFFFu : 0xF00000u},
        {0xE90000, 0xFFFFFFFF},
        {0xEA0000, 0xF30000},
        {0xEB0000, 0xFF000000},
        {0xEC0000, light ? 0xF00240u : 0xF00134u},
        {0xED0000, 0xF10000},
        {0xB00000, light ? 0xFFFAFAFAu : 0xF00000u},
        {0xB10000, light ? 0x20000000u : 0x20FFFFFFu},
        {0xB20000, light ? 0xFF1A1A1Au : 0xFFECECECu},
        {0xB40000, light ? 0xFFA0A0A0u : 0xFF747474u},
        {0xB5FFFF, 1},
        {0xB3FFFF, s.cornerRounding},
        {0xB6FFFF, 1},
        {0xA00000, light ? 0xFF303030u : 0xFFFFFFFFu},
        {0xA10000, 0xF10000},
        {0xA30000, light ? 0xF00220u : 0xF00134u},
        {0xAE0000, 0xFFED4B4B},
        {0xAF0000, 0xFF0070D3},
        {0xBB0000, 0xF00000},
        {0xBC0000, 0xB20000},
        {0xBD0000, 0xF10000},
        {0xBE0000, 0xF40000},
        {0xBF0000, light ? 0xB20180u : 0xB2024Eu},
        {0xC00000, 0xF10000},
        {0xC20000, 0xF40000},
        {0xC40000, 0xFF808080},
        {0xC5FFFF, 1},
        {0xC3FFFF, s.cornerRounding},
        {0xC6FFFF, 1},
        {0x800000, light ? 0xF0020Cu : 0xF0011Au},
        {0x810000, light ? 0x80024Eu : 0x80014Eu},
        {0x820000, 0x810000},
        {0x830000, light ? 0x800282u : 0x800182u},
        {0x84FFFF, 0},
        {0x85FFFF, 2},
        {0x860000, light ? 0x800290u : 0x800268u},
        {0x3B0000, 0xF10000},
        {0x3CFFFF, 2},
        {0x3DFFFF, 8},
    };
    pairs.insert(pairs.end(), std::begin(toolkit), std::end(toolkit));
}

// The editor's entries 0x01 to 0x6F (0x3B to 0x3D are the toolkit's), in
// entry order, until the table holds its count.
void AddEditorPairs(ThemeStyle const& s, std::vector<UIColorPair>& pairs)
{
    for (std::uint32_t n = 0x01; n <= 0x6F && static_cast<int>(pairs.size()) < s.entries; n++) {
        if (n >= 0x3B && n <= 0x3D)
            continue;
        std::uint32_t value;
        // Entries whose role the editor shell fixes: the workspace under
        // the status line (which lightens it) is a shade of the window
        // background, and the status line's inactive icons and labels are
        // a mid grey on either side.
        if (n == 0x01) {
            pairs.push_back({n << 16, 0xF00210u});
            continue;
        }
        if (n == 0x08) {
            pairs.push_back({n << 16, s.light ? 0xFF707070u : 0xFF9A9A9Au});
            continue;
        }
        // The spectral editors' entries keep their editor's own colours.
        bool kept = false;
        for (UIColorDefault const& entry : ui_spectral_editor_color_defaults()) {
            if (entry.token == n << 16) {
                pairs.push_back({n << 16, entry.value});
                kept = true;
                break;
            }
        }
        if (kept)
            continue;
        // The workspace's entries keep their defaults on dark themes; on
        // light ones the panels' backgrounds and headers become shades of
        // the window, so that the theme's dark text stays readable on them.
        for (UIColorDefault const& entry : ui_workspace_color_defaults()) {
            if (entry.token != n << 16)
                continue;
            if (s.light && n >= 0x02 && n <= 0x05)
                value = 0xF00000u | 0x200u | (n <= 0x03 ? 0x08u : 0x20u);
            else
                value = entry.value;
            pairs.push_back({n << 16, value});
            kept = true;
            break;
        }
        if (kept)
            continue;
        switch (n % 6) {
        case 0: // a shade of the window background: lighter on dark themes
            value = 0xF00000u | (s.light ? 0x200u : 0x100u) | (0x10u + (n % 4) * 0x08u);
            break;
        case 1: // text
            value = (n % 4 == 1) ? 0xF30000u : (s.light ? 0xFF303030u : 0xFFD0D0D0u);
            break;
        default: { // an accent colour
            const auto hue = static_cast<std::uint8_t>(s.accentHue + n * 0x25u);
            const std::uint32_t saturationValue = s.light ? 0xC0B0u : 0x99E0u;
            value = HSVtoRGB_uint32(0xFF000000u | static_cast<std::uint32_t>(hue) << 16 |
                                    saturationValue);
            break;
        }
        }
        pairs.push_back({n << 16, value});
    }
}

struct ThemeTables {
    std::array<std::vector<std::uint8_t>, kThemeTableCount> bytes;

    ThemeTables()
    {
        for (int i = 0; i < kThemeTableCount; i++) {
            std::vector<UIColorPair> pairs;
            pairs.reserve(static_cast<std::size_t>(kThemeStyles[i].entries));
            AddToolkitPairs(kThemeStyles[i], pairs);
            AddEditorPairs(kThemeStyles[i], pairs);
            bytes[static_cast<std::size_t>(i)] =
                ui_color_table_flatten(pairs.data(), static_cast<int>(pairs.size()));
        }
    }
};

ThemeTables const& Tables()
{
    static const ThemeTables tables;
    return tables;
}

} // namespace

int ui_color_theme_count()
{
    return kThemeNameCount;
}

UIColorTheme ui_color_theme_at(int index)
{
    if (index < 0 || index >= kThemeNameCount)
        return {nullptr, nullptr, 0};
    std::vector<std::uint8_t> const& bytes =
        Tables().bytes[static_cast<std::size_t>(kThemeNames[index].table)];
    return {kThemeNames[index].name, bytes.data(), static_cast<int>(bytes.size())};
}
