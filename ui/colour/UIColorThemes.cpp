#include "ui/colour/UIColorThemes.h"

#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"

#include "framework/UtilityKit/PColorConversion.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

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

// Colours that set a theme's surfaces apart beyond the four global ones
// (which three dark themes share): 0 keeps the shared rule's value.
struct ThemeTint {
    std::uint32_t workspace;    // 0x01, the canvas under the modules
    std::uint32_t panel;        // 0x02 and 0x03, the module panels
    std::uint32_t header;       // 0x04 and 0x05, their headers
    std::uint32_t synthStripe;  // 0x09
    std::uint32_t effectStripe; // 0x0A
    std::uint32_t connection;   // 0x06
    std::uint32_t list;         // "List background"
    std::uint32_t field;        // "Text field normal"
    std::uint32_t button;       // "Button background" (menus follow it)
    std::uint32_t tab;          // "Tab unselected"
    std::uint32_t label;        // "Label color"
};

constexpr ThemeTint kNoTint = {};

// A deeper dark with a lighter blue: near-black canvas, lists below the
// window's grey and raised buttons.
constexpr ThemeTint kDarkV5Tint = {
    0xFF141414, 0xFF262626, 0xFF0C0C0C, 0xFFFF3B3B, 0xFF2FB4FF, 0xFF2FB4FF,
    0xFF252525, 0xFF232323, 0xFF3A3A3A, 0xFF1B1B1B, 0xFFDDDDDD,
};

// Slate and teal: blue-grey surfaces, a teal slider range and stripes.
constexpr ThemeTint kTrelboTint = {
    0xFF1B2227, 0xFF28323A, 0xFF10171C, 0xFFE8A23A, 0xFF13A89E, 0xFF5CC8BE,
    0xFF29313A, 0xFF252C33, 0xFF36414B, 0xFF20272D, 0xFFC4D3DA,
};

// What sets one built-in theme apart. The toolkit's entries follow from the
// global colours (most of them stay indirections to those, so the theme's
// few colours recolour lists, fields, buttons and menus alike) and from its
// tint; the editor's entries are the workspace's and the spectral editors'
// (which keep their editor's own colours), then spare palette colours:
// shades of the window background, text greys and accent colours spread
// round the hue circle from `accentHue`.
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
    ThemeTint const& tint;
};

// In table order; "Dark" and "Dark V4" share the second table.
constexpr ThemeStyle kThemeStyles[] = {
    {157, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false, 0xFF2FB4FF, 0x90, 6, kDarkV5Tint},
    {152, 0xFF3A3A3A, 0xFF089EFD, 0xFFFFFFFF, 0xFF076AFF, false, 0xFF0085E3, 0x90, 4, kNoTint},
    {152, 0xFF3A3A3A, 0xFFFF8E00, 0xFFFFFFFF, 0xFF076AFF, false, 0x00F10000, 0x18, 4, kNoTint},
    {106, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false, 0xFF13A89E, 0x78, 3, kTrelboTint},
    {103, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false, 0xFF0085E3, 0x98, 5, kNoTint},
    {152, 0xFFE7E4D8, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, true, 0xFF0B7FD9, 0x14, 4, kNoTint},
    {152, 0xFF2E3032, 0xFF3CBE27, 0xFFFFFFFF, 0xFF076AFF, false, 0x00F10000, 0x50, 4, kNoTint},
    {152, 0xFFF0F0F0, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, true, 0xFF0078D7, 0x90, 0, kNoTint},
    {152, 0xFFEBEBEB, 0xFF1181FF, 0xFF000000, 0xFF91CCEA, true, 0xFF1181FF, 0x90, 5, kNoTint},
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

std::uint32_t Tinted(std::uint32_t tint, std::uint32_t shared)
{
    return tint != 0 ? tint : shared;
}

// The toolkit's entries in the order the default table registers them.
void AddToolkitPairs(ThemeStyle const& s, std::vector<UIColorPair>& pairs)
{
    const bool light = s.light;
    ThemeTint const& t = s.tint;
    const UIColorPair toolkit[] = {
        {0xF00000, s.window},
        {0xF10000, s.selection},
        {0xF20000, light ? 0xFFC8C8C8u : 0xFF999999u},
        {0xF30000, s.text},
        {0xF40000, 0xFFFFFFFF},
        {0xF50000, light ? 0xFF404040u : 0xFFAAAAAAu},
        {0xF60000, Tinted(t.list, 0xF00000)},
        {0xF70000, 0xF10000},
        {0xF80000, 0xF20000},
        {0xF90000, 0xF30000},
        {0xFA0000, 0xF40000},
        {0xFB0000, 0xF50000},
        {0xFC0000, 0xF10000},
        {0xFD0000, s.help},
        {0xFE0000, light ? 0xFF000000u : 0xFFFFFFFFu},
        {0xFF0000, Tinted(t.label, light ? 0xFF333333u : 0xFFCCCCCCu)},
        {0xE40000, 0xF00000},
        {0xE50000, s.sliderRange},
        {0xE60000, 0xF30000},
        {0xE70000, light ? 0xFF606060u : 0xFFA0A0A0u},
        {0x87FFFF, 5},
        {0x880000, light ? 0x20000000u : 0x20FFFFFFu},
        {0xE00000, Tinted(t.tab, light ? 0xF00220u : 0xF0024Eu)},
        {0xE10000, 0xF10000},
        {0xE20000, light ? 0xFF202020u : 0xFFE6E6E6u},
        {0xE30000, 0xF40000},
        {0xEEFFFF, 1},
        {0xEFFFFF, 2},
        {0xE80000, Tinted(t.field, light ? 0xFFFFFFFFu : 0xF00000u)},
        {0xE90000, 0xFFFFFFFF},
        {0xEA0000, 0xF30000},
        {0xEB0000, 0xFF000000},
        {0xEC0000, light ? 0xF00240u : 0xF00134u},
        {0xED0000, 0xF10000},
        {0xB00000, Tinted(t.button, light ? 0xFFFAFAFAu : 0xF00000u)},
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
        {0xBB0000, Tinted(t.button, 0xF00000)},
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

// The entries the editor registers (the workspace's list, then the spectral
// editors'), without the modal pop-ups' three, which are the toolkit's.
std::vector<UIColorDefault> RegisteredEditorEntries()
{
    std::vector<UIColorDefault> entries;
    for (auto list : {ui_workspace_color_defaults(), ui_spectral_editor_color_defaults()}) {
        for (UIColorDefault const& entry : list) {
            const std::uint32_t number = entry.token >> 16;
            if ((entry.token & 0xFFFF) == 0 && (number < 0x3B || number > 0x3D))
                entries.push_back(entry);
        }
    }
    return entries;
}

bool IsRegisteredEditorNumber(std::uint32_t number)
{
    for (UIColorDefault const& entry : RegisteredEditorEntries()) {
        if (entry.token >> 16 == number)
            return true;
    }
    return false;
}

// The numbers of the settings page's shape rows, which are size entries: a
// colour entry of such a number would answer every lookup of the size.
bool IsShapeNumber(std::uint32_t number)
{
    return UIColorManager::ShapeValueHighest(number << 16 | 0xFFFFu) >= 0;
}

// The editor's range 0x01 to 0x6F without the registered entries, the
// modal pop-ups' three and the shape rows' numbers: the palette, in order.
std::vector<std::uint32_t> PaletteNumbers()
{
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = 0x01; n <= 0x6F; n++) {
        if ((n >= 0x3B && n <= 0x3D) || IsShapeNumber(n) || IsRegisteredEditorNumber(n))
            continue;
        numbers.push_back(n);
    }
    return numbers;
}

enum class PaletteKind { kShade, kText, kAccent };

PaletteKind PaletteKindOf(std::uint32_t number)
{
    switch (number % 6) {
    case 0:
        return PaletteKind::kShade;
    case 1:
        return PaletteKind::kText;
    default:
        return PaletteKind::kAccent;
    }
}

std::uint32_t PaletteValue(ThemeStyle const& s, std::uint32_t n)
{
    switch (PaletteKindOf(n)) {
    case PaletteKind::kShade: // a shade of the window background: lighter on dark themes
        return 0xF00000u | (s.light ? 0x200u : 0x100u) | (0x10u + (n % 4) * 0x08u);
    case PaletteKind::kText:
        return (n % 4 == 1) ? 0xF30000u : (s.light ? 0xFF303030u : 0xFFD0D0D0u);
    case PaletteKind::kAccent:
        break;
    }
    const auto hue = static_cast<std::uint8_t>(s.accentHue + n * 0x25u);
    const std::uint32_t saturationValue = s.light ? 0xC0B0u : 0x99E0u;
    return HSVtoRGB_uint32(0xFF000000u | static_cast<std::uint32_t>(hue) << 16 | saturationValue);
}

// The editor's entries: as many of the registered ones as the table has
// room for (the workspace's first), then palette colours up to its count.
// So every table begins as every larger one does, and a theme file of one
// imported into another adds its entries in the order it holds them.
void AddEditorPairs(ThemeStyle const& s, std::vector<UIColorPair>& pairs)
{
    std::vector<UIColorPair> editor;
    const auto room = static_cast<std::size_t>(s.entries) - pairs.size();
    ThemeTint const& t = s.tint;
    for (UIColorDefault const& entry : RegisteredEditorEntries()) {
        if (editor.size() == room)
            break;
        const std::uint32_t n = entry.token >> 16;
        std::uint32_t value = entry.value;
        // Entries whose role the editor shell fixes: the workspace under
        // the status line (which lightens it) keeps its own dark grey on
        // dark themes without a tint of their own and is a shade of the
        // window background on light ones, and the status line's inactive
        // icons and labels keep their grey on dark themes and are a darker
        // one on light ones. On light themes the panels' backgrounds and
        // headers become shades of the window, so that the theme's dark
        // text stays readable on them.
        if (n == 0x01)
            value = Tinted(t.workspace, s.light ? 0xF00210u : value);
        else if (n == 0x08)
            value = s.light ? 0xFF707070u : value;
        else if (s.light && n >= 0x02 && n <= 0x05)
            value = 0xF00000u | 0x200u | (n <= 0x03 ? 0x08u : 0x20u);
        else if (n == 0x02 || n == 0x03)
            value = Tinted(t.panel, value);
        else if (n == 0x04 || n == 0x05)
            value = Tinted(t.header, value);
        else if (n == 0x09)
            value = Tinted(t.synthStripe, value);
        else if (n == 0x0A)
            value = Tinted(t.effectStripe, value);
        else if (n == 0x06)
            value = Tinted(t.connection, value);
        editor.push_back({entry.token, value});
    }
    for (std::uint32_t n : PaletteNumbers()) {
        if (editor.size() == room)
            break;
        editor.push_back({n << 16, PaletteValue(s, n)});
    }
    pairs.insert(pairs.end(), editor.begin(), editor.end());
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

const char* ui_color_theme_entry_name(std::uint32_t token)
{
    if ((token & 0xFFFF) != 0)
        return nullptr;
    const std::uint32_t number = token >> 16;
    for (UIColorDefault const& entry : RegisteredEditorEntries()) {
        if (entry.token == token)
            return entry.name;
    }
    // "Palette Accent 3" and the like, numbered within their kind in entry
    // order; made once, kept for the process.
    static const std::vector<std::pair<std::uint32_t, std::string>> palette = [] {
        std::vector<std::pair<std::uint32_t, std::string>> names;
        int shades = 0, texts = 0, accents = 0;
        for (std::uint32_t n : PaletteNumbers()) {
            char name[32];
            switch (PaletteKindOf(n)) {
            case PaletteKind::kShade:
                std::snprintf(name, sizeof name, "Palette Shade %d", ++shades);
                break;
            case PaletteKind::kText:
                std::snprintf(name, sizeof name, "Palette Text %d", ++texts);
                break;
            case PaletteKind::kAccent:
                std::snprintf(name, sizeof name, "Palette Accent %d", ++accents);
                break;
            }
            names.emplace_back(n, name);
        }
        return names;
    }();
    for (auto const& [n, name] : palette) {
        if (n == number)
            return name.c_str();
    }
    return nullptr;
}
