// Colour tables and themes: the V4cs and legacy readers, the built-in
// themes, the settings section in its three layouts, and theme files.

#include "ui/colour/UIColorThemes.h"

#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"

#include "framework/ApplicationKit/PMessage.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMagic = 0x73633456u;    // "V4cs" as a little-endian word
// The type code under which the "colormgr" field is stored; reading the field back must ask for
// the same code.
constexpr std::uint32_t kTypeData = 0x44415441u; // 'DATA'
// A theme name that matches no theme: the manager keeps its default table.
constexpr char kNoThemeName[] = "-";

// Little-endian words, written here rather than by the code under test.
Bytes Words(std::initializer_list<std::uint32_t> words)
{
    Bytes bytes;
    for (std::uint32_t word : words) {
        // Shifting the word, rather than copying its memory, gives the low byte first on a host of
        // either byte order: 0xF00000 becomes 00 00 F0 00.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return bytes;
}

// Reads a word low byte first. The index is not checked, so four bytes must be present from `at`
// on.
std::uint32_t WordAt(Bytes const& bytes, std::size_t at)
{
    // The top byte is widened to unsigned before its shift, because a byte promotes to int and
    // 0xFF << 24 does not fit in one.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Token -> value of a V4cs table, read independently; the table must hold
// whole pairs and no token twice.
std::map<std::uint32_t, std::uint32_t> Decode(Bytes const& bytes)
{
    std::map<std::uint32_t, std::uint32_t> pairs;
    EXPECT_GE(bytes.size(), 4u);
    EXPECT_EQ(WordAt(bytes, 0), kMagic);
    // After the magic come pairs of 8 bytes: the default table's 540 bytes are 4 + 67 x 8.
    EXPECT_EQ((bytes.size() - 4) % 8, 0u);
    // emplace leaves the map alone and reports false when the token is already there, which is how
    // a duplicate shows up.
    for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8)
        EXPECT_TRUE(pairs.emplace(WordAt(bytes, at), WordAt(bytes, at + 4)).second)
            << std::hex << "token 0x" << WordAt(bytes, at) << " twice";
    return pairs;
}

// The raw value of the entry registered as exactly `token`.
bool RawValue(UIColorManager const& manager, std::uint32_t token, std::uint32_t* value)
{
    // GetRGBColor would follow indirections and find entries by number alone; walking the list
    // compares the whole token and gives the value as stored, for example 0xF0024E rather than
    // 0xFF151515.
    for (ui_color_entry const* entry : manager) {
        if (entry != nullptr && entry->token == token) {
            *value = entry->value;
            return true;
        }
    }
    // The output is left as it was when no entry has the token.
    return false;
}

// Serves as a snapshot of the table: two managers with equal bytes hold the same tokens and raw
// values in the same order. Names are not part of it, so a difference in names goes unseen.
Bytes Flat(UIColorManager const& manager)
{
    Bytes bytes(static_cast<std::size_t>(manager.FlattenedSize()));
    EXPECT_EQ(manager.FlattenMem(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    return bytes;
}

Bytes ReadFile(std::string const& path)
{
    // A file that cannot be opened gives an empty vector, which then fails the comparison with the
    // expected bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(std::string const& path, Bytes const& bytes)
{
    // Opening this way empties an existing file, so a path can be used again for the next case.
    // The stream closes at the end of the function, so the bytes are written out before the caller
    // reads the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A table with the colour section in the current layout.
PMessage ThemeSection(std::uint32_t windowBackground)
{
    // One pair is enough to tell sections apart: the caller passes a different window background
    // for each and sees from the table which one was read.
    const Bytes table = Words({kMagic, 0xF00000, windowBackground});
    PMessage theme;
    theme.AddData("colormgr", kTypeData, table.data(), static_cast<std::uint32_t>(table.size()));
    return theme;
}

// --- The table in memory ----------------------------------------------------

TEST(UIColorTable, DefaultTableFlattensTo540BytesAndReadsBack)
{
    UIColorManager manager(nullptr, kNoThemeName);
    // The fixed numbers belong together: 67 entries give 4 + 67 x 8 = 540 bytes. A change to the
    // default table changes both, and the counts further down as well.
    ASSERT_EQ(manager.CountColors(), 67);
    ASSERT_EQ(manager.FlattenedSize(), 540);
    const Bytes flat = Flat(manager);
    // The first entry of the default table, "Window background".
    EXPECT_EQ(Words({kMagic, 0xF00000, 0xFF1F1F1F}), Bytes(flat.begin(), flat.begin() + 12));
    const std::map<std::uint32_t, std::uint32_t> saved = Decode(flat);

    // Overwriting the entries first means that a value found afterwards must have come from the
    // flat table and not from what was there before.
    for (auto const& pair : saved)
        manager.SetRGBColor(pair.first, 0xFF123456);
    manager.UnflattenMem(flat.data(), static_cast<int>(flat.size()), true);
    EXPECT_EQ(manager.CountColors(), 67);
    for (auto const& [token, value] : saved) {
        std::uint32_t now = 0;
        ASSERT_TRUE(RawValue(manager, token, &now));
        EXPECT_EQ(now, value) << std::hex << token;
    }
    // "Tab unselected" is stored as an indirection, 0xF0024E. It gives 0x15 grey again only if the
    // reference itself was saved, not the colour it led to.
    EXPECT_EQ(manager.GetRGBColor(0xE00000), 0xFF151515u);
}

TEST(UIColorTable, FlattenMemWritesOnlyWholePairsIntoAShortBuffer)
{
    UIColorManager manager(nullptr, kNoThemeName);
    Bytes buffer(23, 0xEE);
    // 23 bytes hold the magic and two pairs, 4 + 2 x 8 = 20; the three bytes left over cannot take
    // a third pair and must stay untouched.
    EXPECT_EQ(manager.FlattenMem(buffer.data(), 23), 20);
    EXPECT_EQ(WordAt(buffer, 0), kMagic);
    EXPECT_EQ(buffer[20], 0xEE);
    // Without room for the 4 bytes of the magic, the result is an error and not a count of 0.
    EXPECT_LT(manager.FlattenMem(buffer.data(), 3), 0);
    EXPECT_LT(manager.FlattenMem(nullptr, 100), 0);
}

// Stands for "use the data's size". The cases use 0, -5 and INT_MIN as real lengths, so the marker
// has to be a value that none of them passes.
constexpr int kWholeTable = 1 << 30;

// One table, how it is handed over, and what the manager must hold afterwards. The two colours
// show which pairs were applied, the count whether entries were appended.
struct UnflattenCase {
    char const* name;
    Bytes data;
    int length; // kWholeTable: the data's size
    bool onlyExisting;
    std::uint32_t windowBackground; // "Window background" afterwards
    std::uint32_t normalText;       // "Normal text" afterwards
    int entries;
};

TEST(UIColorTable, UnflattenMemAppliesWhatTheTableHolds)
{
    const std::uint32_t kBackground = 0xFF1F1F1F, kText = 0xFFFFFFFF;
    // The first word selects the format: with the magic, pairs of token and value follow; without
    // it, the data is read as records of three words whose middle word has no effect. A length of
    // 19 leaves 15 bytes after the magic, which is one pair and 7 bytes that are not read.
    const UnflattenCase cases[] = {
        {"V4cs pairs", Words({kMagic, 0xF00000, 0xFF112233, 0xF30000, 0xFF445566}), kWholeTable,
         true, 0xFF112233, 0xFF445566, 67},
        {"a token of entry number 0 ends the table",
         Words({kMagic, 0xF00000, 0xFF112233, 0x00001234, 0xFF0000FF, 0xF30000, 0xFF445566}),
         kWholeTable, false, 0xFF112233, kText, 67},
        {"magic only", Words({kMagic}), kWholeTable, false, kBackground, kText, 67},
        {"magic and a partial pair", Words({kMagic, 0xF00000}), kWholeTable, false, kBackground,
         kText, 67},
        {"only_existing skips tokens without an entry",
         Words({kMagic, 0x770000, 0xFF010101, 0xF00000, 0xFF222222}), kWholeTable, true, 0xFF222222,
         kText, 67},
        {"otherwise they are appended", Words({kMagic, 0x770000, 0xFF010101}), kWholeTable, false,
         kBackground, kText, 68},
        {"legacy records", Words({0xF00000, 0xDEADBEEF, 0xFF010203, 0xF30000, 0, 0xFF040506}),
         kWholeTable, false, 0xFF010203, 0xFF040506, 67},
        {"a partial legacy record is not read",
         Words({0xF00000, 0xDEADBEEF, 0xFF010203, 0xF30000, 0}), kWholeTable, false, 0xFF010203,
         kText, 67},
        {"negative length", Words({kMagic, 0xF00000, 0xFF112233}), -5, false, kBackground, kText,
         67},
        {"the most negative length", Words({0xF00000, 0, 0xFF112233}), INT_MIN, false, kBackground,
         kText, 67},
        {"zero length", Words({kMagic, 0xF00000, 0xFF112233}), 0, false, kBackground, kText, 67},
        {"a length short of the data", Words({kMagic, 0xF00000, 0xFF112233, 0xF30000, 0xFF445566}),
         19, false, 0xFF112233, kText, 67},
    };
    for (UnflattenCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, since the colours and entries of one case would otherwise
        // carry over into the next.
        UIColorManager manager(nullptr, kNoThemeName);
        manager.UnflattenMem(c.data.data(),
                             c.length == kWholeTable ? static_cast<int>(c.data.size()) : c.length,
                             c.onlyExisting);
        EXPECT_EQ(manager.GetRGBColor(0xF00000), c.windowBackground);
        EXPECT_EQ(manager.GetRGBColor(0xF30000), c.normalText);
        EXPECT_EQ(manager.CountColors(), c.entries);
    }

    UIColorManager manager(nullptr, kNoThemeName);
    // A null pointer must be turned away even though the length claims 100 bytes.
    manager.UnflattenMem(nullptr, 100, false);
    EXPECT_EQ(manager.CountColors(), 67);
    const Bytes added = Words({kMagic, 0x770000, 0xFF010101});
    manager.UnflattenMem(added.data(), static_cast<int>(added.size()), false);
    // Starting from "x" shows that ColorAt writes the empty name; a buffer that was empty already
    // would prove nothing.
    char name[UIColorManager::kNameSize] = "x";
    std::uint32_t token = 0;
    // The default entries fill the indices 0 to 66, so an appended entry is found at 67.
    manager.ColorAt(67, name, &token);
    EXPECT_EQ(token, 0x770000u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(manager.GetRGBColor(0x770000), 0xFF010101u);
}

// Cut a table at every length (in a block of exactly that size, so a read
// past it is a read past the allocation): only the whole pairs or records
// before the cut are applied.
TEST(UIColorTable, TruncatedTablesApplyOnlyWholePairs)
{
    // Existing tokens and two new ones.
    const std::vector<std::uint32_t> tokens = {0xF00000, 0xF30000, 0x710000, 0xB3FFFF, 0x720000};
    // Both formats go through the same cuts: the V4cs table is 4 + 5 x 8 = 44 bytes long, the
    // legacy one 5 x 12 = 60.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "V4cs");
        Bytes table = legacy ? Bytes() : Words({kMagic});
        for (std::size_t i = 0; i < tokens.size(); i++) {
            // The values 0xFF000001 to 0xFF000005 follow the token's position and differ from the
            // default values, so a stored value tells which pair it came from.
            const Bytes pair =
                legacy ? Words({tokens[i], 0, 0xFF000001u + static_cast<std::uint32_t>(i)})
                       : Words({tokens[i], 0xFF000001u + static_cast<std::uint32_t>(i)});
            table.insert(table.end(), pair.begin(), pair.end());
        }
        const int header = legacy ? 0 : 4, record = legacy ? 12 : 8;
        // The full length is included, so the uncut table is checked too.
        for (int length = 0; length <= static_cast<int>(table.size()); length++) {
            SCOPED_TRACE(length);
            const Bytes cut(table.begin(), table.begin() + length);
            UIColorManager manager(nullptr, kNoThemeName);
            const Bytes before = Flat(manager);
            manager.UnflattenMem(cut.data(), length, false);
            // The number of pairs or records that fit before the cut. A V4cs table cut at 27 has
            // 23 bytes after the magic, so 23 / 8 = 2 pairs count; a legacy one cut at 27 also has
            // 2 records, 27 / 12.
            const int whole = length < header ? 0 : (length - header) / record;
            int added = 0;
            for (int i = 0; i < static_cast<int>(tokens.size()); i++) {
                std::uint32_t value = 0;
                const bool present = RawValue(manager, tokens[i], &value);
                if (i < whole) {
                    ASSERT_TRUE(present);
                    EXPECT_EQ(value, 0xFF000001u + static_cast<std::uint32_t>(i));
                    // The two new tokens have the numbers 0x71 and 0x72; the existing ones, 0xF0,
                    // 0xF3 and 0xB3, are above 0x80. Only the new ones make the table longer.
                    added += (tokens[i] >> 16) < 0x80 ? 1 : 0;
                } else if (present) {
                    // An existing entry behind the cut is present with its default value; it must
                    // not have received the value from the table.
                    EXPECT_NE(value, 0xFF000001u + static_cast<std::uint32_t>(i));
                }
            }
            EXPECT_EQ(manager.CountColors(), 67 + added);
            // In both formats this covers the lengths 0 to 11: 4 + 8 bytes are the first whole
            // pair, 12 the first whole record.
            if (whole == 0) {
                EXPECT_EQ(Flat(manager), before);
            }
        }
    }
}

// --- Built-in themes ------------------------------------------------------------

struct ThemeRow {
    // The name must match the built-in theme's exactly. The four colours are raw values from the
    // theme's table, and `light` decides which way round the brightness checks go.
    char const* name;
    int entries;
    std::uint32_t window, selection, text, help;
    bool light;
};

// The rows are matched to the themes by name, so their order is free. A new theme needs a row here
// and a higher count in the test below, which compares the number of themes with 10.
constexpr ThemeRow kThemeRows[] = {
    {"Dark V5", 157, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false},
    {"Dark", 152, 0xFF3A3A3A, 0xFF089EFD, 0xFFFFFFFF, 0xFF076AFF, false},
    {"Dark V4", 152, 0xFF3A3A3A, 0xFF089EFD, 0xFFFFFFFF, 0xFF076AFF, false},
    {"Dark With Orange", 152, 0xFF3A3A3A, 0xFFFF8E00, 0xFFFFFFFF, 0xFF076AFF, false},
    {"Trelbo.Default", 106, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false},
    {"Vaxo.Default", 103, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, false},
    {"Desert", 152, 0xFFE7E4D8, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, true},
    {"Meriwen Dark", 152, 0xFF2E3032, 0xFF3CBE27, 0xFFFFFFFF, 0xFF076AFF, false},
    {"Windy 10", 152, 0xFFF0F0F0, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, true},
    {"OS Y Light", 152, 0xFFEBEBEB, 0xFF1181FF, 0xFF000000, 0xFF91CCEA, true},
};

Bytes ThemeBytes(char const* name)
{
    for (int i = 0; i < ui_color_theme_count(); i++) {
        const UIColorTheme theme = ui_color_theme_at(i);
        // The comparison is exact, case included; a name without a theme is recorded as a failure,
        // and the caller gets no bytes.
        if (std::strcmp(theme.name, name) == 0)
            return Bytes(theme.data, theme.data + theme.length);
    }
    ADD_FAILURE() << "no theme " << name;
    return Bytes();
}

std::uint32_t Brightness(std::uint32_t color)
{
    // The weights add up to 256, so a grey gives its own channel value: 0x80 grey gives 0x80. The
    // alpha byte is masked out.
    return (76 * ((color >> 16) & 0xFF) + 152 * ((color >> 8) & 0xFF) + 28 * (color & 0xFF)) >> 8;
}

TEST(UIColorThemes, EachThemeHasItsCountAndListedColoursAndCoversTheToolkit)
{
    ASSERT_EQ(ui_color_theme_count(), 10);
    // A manager with the default table supplies the list of toolkit tokens that each theme has to
    // cover.
    const UIColorManager defaults(nullptr, kNoThemeName);
    for (ThemeRow const& row : kThemeRows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = ThemeBytes(row.name);
        // For "Dark V5" this is 4 + 8 x 157 = 1,260 bytes.
        EXPECT_EQ(bytes.size(), 4u + 8u * static_cast<unsigned>(row.entries));
        const std::map<std::uint32_t, std::uint32_t> pairs = Decode(bytes);
        EXPECT_EQ(static_cast<int>(pairs.size()), row.entries);
        EXPECT_EQ(pairs.at(0xF00000), row.window);
        EXPECT_EQ(pairs.at(0xF10000), row.selection);
        EXPECT_EQ(pairs.at(0xF30000), row.text);
        EXPECT_EQ(pairs.at(0xFD0000), row.help);
        for (ui_color_entry const* entry : defaults)
            EXPECT_TRUE(entry != nullptr && pairs.count(entry->token) == 1)
                << std::hex << "toolkit token 0x" << (entry != nullptr ? entry->token : 0);
        // The spectral editors keep their own colours under every theme
        // (accents of the theme made the curve editors pink and lime).
        for (UIColorDefault const& entry : ui_spectral_editor_color_defaults()) {
            // A theme may leave an editor token out; the value is compared where the token is
            // present.
            if (pairs.count(entry.token) == 1) {
                EXPECT_EQ(pairs.at(entry.token), entry.value) << entry.name;
            }
        }
        // The panels' backgrounds and headers are dark on dark themes (the
        // accents made them magenta and lime) and shades of the window on
        // light ones; the connections and stripes are opaque colours (a
        // theme's tint or the workspace's own), the envelope editor's keep
        // the workspace's own colours.
        for (UIColorDefault const& entry : ui_workspace_color_defaults()) {
            // Numbers 0x01 and 0x08, the canvas and the inactive icons, have a test of their own
            // below. 0x3B to 0x3D are also the numbers of the toolkit's modal pop-up entries, so
            // the workspace's value is not expected there.
            const std::uint32_t number = entry.token >> 16;
            if (pairs.count(entry.token) == 0 || number == 0x01 || number == 0x08 ||
                (number >= 0x3B && number <= 0x3D))
                continue;
            const std::uint32_t value = pairs.at(entry.token);
            if (row.light && number >= 0x02 && number <= 0x05) {
                // On light themes these entries must refer to "Window background" (0xF0) with
                // modifier 2, darken. The mask drops the low byte, so the amount of darkening is
                // left to the theme.
                EXPECT_EQ(value & 0xFFFFFF00u, 0xF00200u) << entry.name;
            } else if (number >= 0x02 && number <= 0x05) {
                // A top byte of 0xFF also rules out an indirection, whose top byte is 0. That
                // makes it sound to take the brightness of the raw value on the next line.
                EXPECT_EQ(value >> 24, 0xFFu) << entry.name;
                EXPECT_LT(Brightness(value), 0x50u) << entry.name;
            } else if (number == 0x06 || number == 0x09 || number == 0x0A) {
                EXPECT_EQ(value >> 24, 0xFFu) << entry.name;
            } else {
                EXPECT_EQ(value, entry.value) << entry.name;
            }
        }
        for (auto const& [token, value] : pairs) {
            const std::uint32_t number = token >> 16;
            // Low half 0 marks a colour entry, 0xFFFF a size entry such as 0xB3FFFF. Other low
            // halves are modifiers, which belong in a reference and not in an entry's token.
            EXPECT_TRUE((token & 0xFFFF) == 0 || (token & 0xFFFF) == 0xFFFF) << std::hex << token;
            EXPECT_TRUE(number >= 0x01 && number <= 0xFF) << std::hex << token;
            // Apart from the modal pop-up's numbers, the range up to 0x6F holds colours alone in
            // the built-in themes.
            if (number <= 0x6F && (number < 0x3B || number > 0x3D)) {
                EXPECT_EQ(token & 0xFFFF, 0u) << std::hex << "editor token 0x" << token;
            }
        }

        // Applied to a manager, the theme reads as a theme of its kind.
        UIColorManager manager(nullptr, kNoThemeName);
        manager.SetTheme(row.name, false);
        // The theme covers the 67 default entries and appends its others, so the table ends with
        // exactly the theme's count: for "Dark V5" 67 + 90 = 157.
        EXPECT_EQ(manager.CountColors(), row.entries);
        EXPECT_EQ(manager.GetRGBColor(0xF00000), row.window);
        EXPECT_EQ(manager.GetRGBColor(0xF70000), row.selection); // "List selection active"
        // One comparison serves both kinds: text must be darker than 0x80 on a light theme and not
        // darker than that on a dark one. The backgrounds below are checked the other way round.
        for (std::uint32_t textToken : {0xF30000u, 0xF90000u, 0xE60000u, 0xEA0000u, 0xB20000u})
            EXPECT_EQ(Brightness(manager.GetRGBColor(textToken)) < 0x80, row.light)
                << std::hex << textToken;
        for (std::uint32_t backgroundToken :
             {0xF00000u, 0xF60000u, 0xE80000u, 0xB00000u, 0xBB0000u})
            EXPECT_EQ(Brightness(manager.GetRGBColor(backgroundToken)) >= 0x80, row.light)
                << std::hex << backgroundToken;
        // A lookup goes by entry number, so a colour stored under 0xB3 ahead of the corner
        // rounding would come back here as a huge number.
        EXPECT_EQ(manager.GetRGBColor(0xB3FFFF) <= 16, true);
    }
}

// Every entry a built-in theme brings into the table has a name at once
// (the settings page shows one colour row per entry, and nothing else would
// name the themes' spare colours), the editor's entries under the names the
// editor registers. No theme puts a colour entry under a number whose size
// entry the settings page offers: a lookup by number would find the colour.
TEST(UIColorThemes, EveryEntryAThemeAddsIsNamed)
{
    // The names the editor registers, by token, gathered from its two lists of defaults.
    std::map<std::uint32_t, std::string> registered;
    for (auto list : {ui_workspace_color_defaults(), ui_spectral_editor_color_defaults()})
        for (UIColorDefault const& entry : list)
            registered[entry.token] = entry.name;
    for (ThemeRow const& row : kThemeRows) {
        SCOPED_TRACE(row.name);
        UIColorManager manager(nullptr, kNoThemeName);
        manager.SetTheme(row.name, false);
        ASSERT_EQ(manager.CountColors(), row.entries);
        for (int i = 0; i < manager.CountColors(); i++) {
            char name[UIColorManager::kNameSize] = "";
            std::uint32_t token = 0;
            manager.ColorAt(i, name, &token);
            EXPECT_STRNE(name, "") << std::hex << token;
            // 0x3B to 0x3D are left out because the toolkit's default table already names those
            // entries, for example "Modal pop-up edge color".
            if (registered.count(token) == 1 && (token >> 16 < 0x3B || token >> 16 > 0x3D)) {
                EXPECT_EQ(std::string(name), registered.at(token));
            }
        }
        for (auto const& [token, value] : Decode(ThemeBytes(row.name))) {
            if ((token & 0xFFFF) == 0) {
                // -1 means that the settings offer no size under this number. A theme with a
                // colour at 0x840000 would fail here, since 0x84FFFF, the scrollbar width, has a
                // range of 0 to 20.
                EXPECT_EQ(UIColorManager::ShapeValueHighest(token | 0xFFFF), -1)
                    << std::hex << token;
            }
        }
    }
    // Settings saved under another theme bring their entries named too.
    UIColorManager saved(nullptr, "Dark V5");
    PMessage settings;
    // The saved table consists of tokens and values, so the names found after loading have to be
    // supplied by the loading manager.
    saved.SaveSettings(&settings);
    UIColorManager loaded(nullptr, kNoThemeName);
    ASSERT_EQ(loaded.LoadSettings(&settings), 0);
    for (int i = 0; i < loaded.CountColors(); i++) {
        char name[UIColorManager::kNameSize] = "";
        loaded.ColorAt(i, name, nullptr);
        EXPECT_STRNE(name, "") << i;
    }
}

// Three themes share the four colours the table of themes lists (window,
// selection, text, pop-up help); they still look apart: the surfaces that
// fill most of the editor (lists, buttons, fields, tabs, labels, the
// slider's range and the workspace's panels) differ between each two. The
// workspace itself keeps its own dark grey on a dark theme without a tint
// of its own, so it is not among them.
TEST(UIColorThemes, ThemesSharingTheListedColoursLookApart)
{
    // In order: list, button, text field, unselected tab, label, slider range, and the two panel
    // entries 0x02 and 0x04.
    constexpr std::uint32_t kSurfaces[] = {0xF60000, 0xB00000, 0xE80000, 0xE00000,
                                           0xFF0000, 0xE50000, 0x020000, 0x040000};
    const char* const names[] = {"Dark V5", "Trelbo.Default", "Vaxo.Default"};
    // For each theme, its surfaces as resolved colours in the order of kSurfaces, so that equal
    // indices compare the same surface.
    std::vector<std::vector<std::uint32_t>> drawn;
    for (const char* name : names) {
        UIColorManager manager(nullptr, kNoThemeName);
        manager.SetTheme(name, false);
        drawn.emplace_back();
        for (std::uint32_t token : kSurfaces)
            drawn.back().push_back(manager.GetRGBColor(token));
    }
    // Starting b after a visits the three pairs of themes once and compares no theme with itself.
    for (std::size_t a = 0; a < drawn.size(); a++) {
        for (std::size_t b = a + 1; b < drawn.size(); b++) {
            int apart = 0;
            // The distance is the sum of the channel differences, so two greys reach 24 when they
            // lie 8 steps apart.
            for (std::size_t i = 0; i < std::size(kSurfaces); i++)
                apart += ColorDistance(drawn[a][i], drawn[b][i]) >= 24 ? 1 : 0;
            // Four of the eight surfaces must differ, so a pair of themes may still share the
            // other half.
            EXPECT_GE(apart, 4) << names[a] << " and " << names[b];
        }
    }
}

// The canvas and the status line's inactive icons keep the workspace's own
// colours on the dark themes without a tint of their own (they were a
// shade of the window, 0x2C2C2C under "Dark"), and follow the window on
// light themes and a tint on tinted ones.
TEST(UIColorThemes, TheCanvasKeepsItsOwnGreyOnDarkThemes)
{
    // A canvas of 0 means that no exact colour is expected; such a theme is checked for a light
    // canvas instead.
    struct Case {
        const char* theme;
        std::uint32_t canvas;
        std::uint32_t icons;
    } const cases[] = {{"Dark", 0xFF1F1F1F, 0xFFAAAAAA},
                       {"Vaxo.Default", 0xFF1F1F1F, 0xFFAAAAAA},
                       {"Dark V5", 0xFF141414, 0xFFAAAAAA},
                       {"Windy 10", 0, 0xFF707070}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.theme);
        UIColorManager manager(nullptr, kNoThemeName);
        manager.SetTheme(c.theme, false);
        // Setting the alpha bits on the result compares the colour channels alone, whatever alpha
        // the entry has.
        if (c.canvas != 0)
            EXPECT_EQ(manager.GetRGBColor(0x010000) | 0xFF000000u, c.canvas);
        else
            EXPECT_GT(manager.GetRGBColor(0x010000) & 0xFFu, 0x80u) << "a light canvas";
        EXPECT_EQ(manager.GetRGBColor(0x080000) | 0xFF000000u, c.icons);
    }
}

TEST(UIColorThemes, SliderRangeFollowsTheSelectionWhereTheThemeSaysSo)
{
    for (char const* name : {"Dark With Orange", "Meriwen Dark"}) {
        SCOPED_TRACE(name);
        // The stored value must be the reference to "Global selection active" itself. Comparing
        // the resolved colours alone would also pass for a copy of the colour, which would not
        // follow a later change of the selection.
        EXPECT_EQ(Decode(ThemeBytes(name)).at(0xE50000), 0x00F10000u);
        UIColorManager manager(nullptr, name);
        EXPECT_EQ(manager.GetRGBColor(0xE50000), manager.GetRGBColor(0xF10000));
    }
}

TEST(UIColorThemes, DarkV4IsDarkAndUnknownNamesChangeNothing)
{
    EXPECT_EQ(ThemeBytes("Dark V4"), ThemeBytes("Dark"));
    // Equal bytes in the two themes are not the whole story: the names must also lead to the same
    // table once they are applied.
    UIColorManager dark(nullptr, kNoThemeName), darkV4(nullptr, kNoThemeName);
    dark.SetTheme("Dark", false);
    darkV4.SetTheme("Dark V4", false);
    EXPECT_EQ(Flat(dark), Flat(darkV4));

    UIColorManager manager(nullptr, kNoThemeName);
    const Bytes before = Flat(manager);
    // A name must match in full: other case, a trailing space, the empty string and the beginning
    // of a real name find no theme. One snapshot afterwards covers the four names and the null
    // that follows.
    for (char const* name : {"dark", "Dark ", "", "Vaxo"})
        manager.SetTheme(name, false);
    manager.SetTheme(nullptr, false);
    EXPECT_EQ(Flat(manager), before);

    // With only_existing the theme recolours the table without growing it.
    manager.SetTheme("Vaxo.Default", true);
    // "Vaxo.Default" has 103 entries; the 36 that the default table lacks are skipped.
    EXPECT_EQ(manager.CountColors(), 67);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF2F2F2Fu);
}

// --- Settings -------------------------------------------------------------------

TEST(UIColorSettings, EachLayoutIsReadAndTheCurrentOneFirst)
{
    // The last two digits tell the sections apart: A1 for the current layout, A2 for the older
    // ones.
    const PMessage current = ThemeSection(0xFF0000A1);
    PMessage older; // "ColorManager" / "theme"
    const PMessage olderTheme = ThemeSection(0xFF0000A2);
    older.AddMessage("theme", &olderTheme);
    PMessage oldest; // "Editor" / "ColorManager" / "theme"
    // The oldest layout wraps the older one, so its table lies one level deeper and has the same
    // colour A2.
    oldest.AddMessage("ColorManager", &older);

    struct Layout {
        char const* name;
        PMessage settings;
        std::uint32_t expected;
    };
    Layout layouts[4] = {{"current", {}, 0xFF0000A1},
                         {"older", {}, 0xFF0000A2},
                         {"oldest", {}, 0xFF0000A2},
                         {"current beside older", {}, 0xFF0000A1}};
    layouts[0].settings.AddMessage("theme", &current);
    layouts[1].settings.AddMessage("ColorManager", &older);
    layouts[2].settings.AddMessage("Editor", &oldest);
    // The older section is added first and the current one second, and A1 must still win: the
    // choice goes by layout, not by whichever section was added first.
    layouts[3].settings.AddMessage("ColorManager", &older).AddMessage("theme", &current);
    for (Layout const& layout : layouts) {
        SCOPED_TRACE(layout.name);
        UIColorManager manager(nullptr, kNoThemeName);
        EXPECT_EQ(manager.LoadSettings(&layout.settings), 0);
        EXPECT_EQ(manager.GetRGBColor(0xF00000), layout.expected);
    }
}

TEST(UIColorSettings, MissingSectionsGiveMinusOneAndChangeNothing)
{
    UIColorManager manager(nullptr, kNoThemeName);
    const Bytes before = Flat(manager);
    PMessage empty;
    PMessage unrelated;
    // Both names are present but without a usable table: "theme" is a string instead of a message,
    // and "ColorManager" is an empty message.
    unrelated.AddString("theme", "Dark").AddMessage("ColorManager", &empty);
    EXPECT_EQ(manager.LoadSettings(nullptr), -1);
    EXPECT_EQ(manager.LoadSettings(&empty), -1);
    EXPECT_EQ(manager.LoadSettings(&unrelated), -1);
    // The snapshot is taken once before the three calls, so it covers a change made by any of
    // them.
    EXPECT_EQ(Flat(manager), before);
}

TEST(UIColorSettings, SavedTwiceHoldsOneSectionThatReadsBack)
{
    UIColorManager manager(nullptr, kNoThemeName);
    manager.SetRGBColor(0xF00000, 0xFF0A0B0C);
    PMessage settings;
    settings.AddInt32("kept", 7);
    manager.SaveSettings(&settings);
    // The second save must replace the section of the first; a further one beside it would make
    // the count 2. Fields that have nothing to do with colours stay.
    manager.SaveSettings(&settings);
    manager.SaveSettings(nullptr);
    EXPECT_EQ(settings.CountNames("theme"), 1);
    EXPECT_EQ(settings.GetInt32("kept"), 7);
    PMessage const* section = settings.FindMessage("theme");
    // The section is dereferenced next, so a missing one has to end the test here.
    ASSERT_NE(section, nullptr);
    void const* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(section->FindData("colormgr", kTypeData, &data, &size), 0);
    EXPECT_EQ(size, 540u);
    EXPECT_EQ(
        Bytes(static_cast<std::uint8_t const*>(data), static_cast<std::uint8_t const*>(data) + 12),
        Words({kMagic, 0xF00000, 0xFF0A0B0C}));

    PMessage state;
    // The state begins with a "theme" from elsewhere, so GetState has to replace that one as well
    // as its own from the call before.
    state.AddMessage("theme", &settings);
    manager.GetState(state);
    manager.GetState(state);
    EXPECT_EQ(state.CountNames("theme"), 1);

    // Through the flat form of the settings, as the settings file keeps them.
    Bytes flat(settings.FlattenedSize());
    ASSERT_EQ(settings.Flatten(flat.data(), static_cast<std::uint32_t>(flat.size())), 0);
    PMessage reread;
    ASSERT_EQ(reread.Unflatten(flat.data(), flat.size()), 0);
    UIColorManager fresh(nullptr, kNoThemeName);
    EXPECT_EQ(fresh.LoadSettings(&reread), 0);
    EXPECT_EQ(fresh.GetRGBColor(0xF00000), 0xFF0A0B0Cu);
    // Stronger than the single colour above: tokens, raw values and order all survive the trip
    // through the flat form.
    EXPECT_EQ(Flat(fresh), Flat(manager));
}

TEST(UIColorSettings, UnflattenMsgFollowsNestedThemeSections)
{
    PMessage inner = ThemeSection(0xFF0000B1);
    PMessage outer = ThemeSection(0xFF0000B2);
    // The outer section has both a table of its own, B2, and a nested "theme" with B1. The nested
    // one must decide the final colour.
    outer.AddMessage("theme", &inner);
    UIColorManager manager(nullptr, kNoThemeName);
    manager.UnflattenMsg(&outer);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF0000B1u);
    // A null message leaves the colour that was just read in place.
    manager.UnflattenMsg(nullptr);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF0000B1u);
}

// --- Theme files ------------------------------------------------------------------

TEST(UIColorThemeFiles, ExportImportExportIsByteIdentical)
{
    test_support::TempFolder folder("colorthemes");
    UIColorManager source(nullptr, "Dark V5");
    source.SetRGBColor(0xF30000, 0xFFABCDEF);
    // A token that the theme does not have, with a reference to "Global selection active" darkened
    // by half. It checks that the file keeps the reference and not the resolved colour.
    const Bytes extra = Words({kMagic, 0x700000, 0x00F10280});
    source.UnflattenMem(extra.data(), static_cast<int>(extra.size()), false);
    const std::string first = folder.At("first.Theme"), second = folder.At("second.Theme");
    ASSERT_EQ(source.Export(first.c_str()), 0);
    const Bytes exported = ReadFile(first);
    EXPECT_EQ(exported, Flat(source));
    // The theme's 157 entries and the one added above.
    EXPECT_EQ(exported.size(), 4u + 8u * 158u);

    // The target starts from another theme with 103 entries, so matching bytes at the end show
    // that the import brought in the missing entries and left them in the same order.
    UIColorManager target(nullptr, "Vaxo.Default");
    ASSERT_EQ(target.Import(first.c_str()), 0);
    EXPECT_EQ(target.GetRGBColor(0xF30000), 0xFFABCDEFu);
    ASSERT_EQ(target.Export(second.c_str()), 0);
    EXPECT_EQ(ReadFile(second), exported);

    // A second export replaces the file and leaves nothing else behind.
    ASSERT_EQ(source.Export(first.c_str()), 0);
    // Counting the files shows whether an export left a temporary file in the folder: the two
    // exports are all there may be.
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

TEST(UIColorThemeFiles, ExportLeavesOutEntriesAThemeFileCannotName)
{
    test_support::TempFolder folder("colorthemes");
    UIColorManager manager(nullptr, kNoThemeName);
    // Older tables may add entries under tokens that are no entry tokens.
    const Bytes odd = Words({0x00F01234, 0, 0xFF000001, 0x01230000, 0, 0xFF000002, 0x00FFFF, 0, 3,
                             0x710000, 0, 0xFF000004});
    manager.UnflattenMem(odd.data(), static_cast<int>(odd.size()), false);
    // All four records are appended to the 67 entries. In legacy records a token of entry number
    // 0, here 0x00FFFF, does not end the table as it does in the V4cs form.
    ASSERT_EQ(manager.CountColors(), 71);
    const std::string path = folder.At("odd.Theme");
    ASSERT_EQ(manager.Export(path.c_str()), 0);
    const Bytes exported = ReadFile(path);
    // Of the four added entries only 0x710000 is written: 0xF01234 has a modifier, 0x01230000 lies
    // above the colour range, and 0x00FFFF has entry number 0.
    EXPECT_EQ(exported.size(), 4u + 8u * 68u);
    EXPECT_EQ(Bytes(exported.end() - 8, exported.end()), Words({0x710000, 0xFF000004}));
    UIColorManager target(nullptr, kNoThemeName);
    // Import refuses a file with such tokens as a whole, so an export that wrote them could not be
    // read back.
    EXPECT_EQ(target.Import(path.c_str()), 0);
    EXPECT_EQ(target.GetRGBColor(0x710000), 0xFF000004u);
}

TEST(UIColorThemeFiles, ExportReportsPathsItCannotWrite)
{
    test_support::TempFolder folder("colorthemes");
    WriteFile(folder.At("plain"), Words({1}));
    std::filesystem::create_directory(folder.At("sub"));
    UIColorManager manager(nullptr, kNoThemeName);
    // In turn: a folder as the target, twice, a parent folder that does not exist, a parent that
    // is a plain file, and an empty path.
    for (std::string const& path : {folder.Path(), folder.At("sub"), folder.At("missing/x.Theme"),
                                    folder.At("plain/x.Theme"), std::string()})
        EXPECT_LT(manager.Export(path.c_str()), 0) << path;
    EXPECT_LT(manager.Export(nullptr), 0);
    // The file that stood in for a folder must still have its old content after the failed export.
    EXPECT_EQ(ReadFile(folder.At("plain")), Words({1}));
}

TEST(UIColorThemeFiles, ImportRefusesWhatIsNotAThemeAndChangesNothing)
{
    test_support::TempFolder folder("colorthemes");
    struct FileCase {
        char const* name;
        Bytes bytes;
    };
    Bytes tooLarge = Words({kMagic});
    // Whole, valid pairs are added until the size first passes the limit. Repeating a token is
    // allowed, so the size is left as the reason for refusing the file.
    while (tooLarge.size() <= static_cast<std::size_t>(kMaxColorTableBytes)) {
        const Bytes pair = Words({0xF00000, 0xFF000000});
        tooLarge.insert(tooLarge.end(), pair.begin(), pair.end());
    }
    // Several cases begin with a valid pair that would turn the window background black. If Import
    // applied pairs before it had checked the whole file, the snapshot would show it. The legacy
    // records are refused here although UnflattenMem reads them.
    const FileCase files[] = {
        {"empty", {}},
        {"magic only", Words({kMagic})},
        {"a partial pair", Bytes{0x56, 0x34, 0x63, 0x73, 0, 0, 0xF0, 0, 0xFF}},
        {"a pair and a half", Words({kMagic, 0xF00000, 0xFF000000, 0xF30000})},
        {"legacy records", Words({0xF00000, 0, 0xFF000000, 0xF30000, 0, 0xFF000000})},
        {"another magic", Words({0x73633455, 0xF00000, 0xFF000000})},
        {"a terminating token", Words({kMagic, 0xF00000, 0xFF000000, 0, 0})},
        {"a token of entry 0", Words({kMagic, 0xF00000, 0xFF000000, 0x00FFFF, 5})},
        {"a modified token", Words({kMagic, 0xF00000, 0xFF000000, 0xF30134, 0xFF000000})},
        {"a colour as token", Words({kMagic, 0xF00000, 0xFF000000, 0xFFF00000, 0xFF000000})},
        {"too large", tooLarge},
        {"text", Bytes{'D', 'a', 'r', 'k', '\n'}},
    };
    // Starting from "Dark" instead of the default table makes a fall back to the defaults visible
    // as a change too.
    UIColorManager manager(nullptr, "Dark");
    const Bytes before = Flat(manager);
    for (FileCase const& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder.At("bad.Theme");
        WriteFile(path, file.bytes);
        EXPECT_LT(manager.Import(path.c_str()), 0);
        EXPECT_EQ(Flat(manager), before);
    }
    EXPECT_LT(manager.Import(folder.At("missing.Theme").c_str()), 0);
    EXPECT_LT(manager.Import(nullptr), 0);
    EXPECT_LT(manager.Import(""), 0);
    for (test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        const std::string path = folder.At(test_support::HostileEntryTag(entry));
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        // Zero means success, so the check below also fails if the call has not set a status.
        int status = 0;
        EXPECT_TRUE(
            test_support::FinishesWithin([&] { status = manager.Import(path.c_str()); }, {path}));
        EXPECT_LT(status, 0);
    }
    EXPECT_EQ(Flat(manager), before);
}

TEST(UIColorThemeFiles, ImportHoldsShapeValuesToTheRangesTheSettingsOffer)
{
    test_support::TempFolder folder("colorthemes");
    const std::string path = folder.At("shapes.Theme");
    // Radius to 16, separator (0 to 2), scrollbar width (0 to 20), button
    // rounding (0 to 8) negative, bevel in range; a size entry outside the
    // settings' shapes and a colour pass unchanged.
    WriteFile(path, Words({kMagic, 0x39FFFF, 40, 0x5FFFFF, 3, 0x84FFFF, 25, 0xB3FFFF, 0xFFFFFFFF,
                           0x85FFFF, 7, 0xEEFFFF, 99, 0xF00000, 0xFF123456}));
    UIColorManager manager(nullptr, kNoThemeName);
    ASSERT_EQ(manager.Import(path.c_str()), 0);
    // Values count as signed: 0xFFFFFFFF is -1 and rises to 0. The values 40, 3 and 25 drop to the
    // tops of their ranges, 7 lies within its range, and 99 stays because 0xEEFFFF has no range.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {0x39FFFF, 16}, {0x5FFFFF, 2},  {0x84FFFF, 20},         {0xB3FFFF, 0},
        {0x85FFFF, 7},  {0xEEFFFF, 99}, {0xF00000, 0xFF123456},
    };
    for (auto const& [token, value] : expected) {
        std::uint32_t stored = 0;
        ASSERT_TRUE(RawValue(manager, token, &stored)) << std::hex << token;
        EXPECT_EQ(stored, value) << std::hex << token;
    }
    // Only imports are held: the table itself stores what it is given.
    manager.SetRGBColor(0x84FFFF, 25);
    std::uint32_t own = 0;
    EXPECT_TRUE(manager.GetEntryValue(0x84FFFF, &own));
    EXPECT_EQ(own, 25u);
    // The whole token must match: 0x840000 finds nothing although 0x84FFFF has the same entry
    // number, and the output keeps its 25.
    EXPECT_FALSE(manager.GetEntryValue(0x840000, &own));
    EXPECT_EQ(own, 25u);
    EXPECT_EQ(UIColorManager::ClampShapeValue(0x84FFFF, 25), 20u);
    // As a signed number this is far below zero, so it becomes 0; read as unsigned it would have
    // ended at 20.
    EXPECT_EQ(UIColorManager::ClampShapeValue(0x84FFFF, 0x80000000u), 0u);
    EXPECT_EQ(UIColorManager::ClampShapeValue(0x840000, 25), 25u);
}

TEST(UIColorThemeFiles, TablesFromOutsideCannotGrowTheTablePastItsLimit)
{
    test_support::TempFolder folder("colorthemes");
    UIColorManager manager(nullptr, kNoThemeName);
    const int start = manager.CountColors();
    // Measured from the manager's own limit, so the cases below stay exactly at the boundary if
    // that limit changes.
    const int room = UIColorManager::kMaxEntries - start;
    ASSERT_GT(room, 100); // far above what a real table holds
    // New entry tokens 0xNN0000, then 0xNNFFFF, none of them in the table.
    std::vector<std::uint32_t> fresh;
    // 255 numbers with two low halves make 510 tokens, and the 67 default entries all have one of
    // these forms, which leaves 443. The check after the loop makes sure that this is more than
    // the room.
    for (std::uint32_t low : {0x0000u, 0xFFFFu}) {
        for (std::uint32_t number = 1; number <= 0xFF; number++) {
            const std::uint32_t token = number << 16 | low;
            std::uint32_t unused = 0;
            if (!RawValue(manager, token, &unused))
                fresh.push_back(token);
        }
    }
    ASSERT_GT(static_cast<int>(fresh.size()), room);
    auto themeOf = [](std::vector<std::uint32_t> const& tokens) {
        Bytes bytes = Words({kMagic});
        for (std::uint32_t token : tokens) {
            // The token is part of the value, so different tokens have different opaque values.
            const Bytes pair = Words({token, 0xFF000000u | token});
            bytes.insert(bytes.end(), pair.begin(), pair.end());
        }
        return bytes;
    };
    const std::string path = folder.At("many.Theme");
    // One entry too many: refused whole, the table as it was.
    WriteFile(path, themeOf(std::vector<std::uint32_t>(fresh.begin(), fresh.begin() + room + 1)));
    const Bytes before = Flat(manager);
    // Merely adding entries until the table is full is not enough here: the import has to count
    // the new tokens before it changes anything.
    EXPECT_LT(manager.Import(path.c_str()), 0);
    EXPECT_EQ(Flat(manager), before);
    // Exactly the room left (a token named twice counts once): taken.
    std::vector<std::uint32_t> fits(fresh.begin(), fresh.begin() + room);
    // With this repeat the file has one pair more than there is room for, just like the refused
    // one, but it names no additional token.
    fits.push_back(fresh.front());
    WriteFile(path, themeOf(fits));
    EXPECT_EQ(manager.Import(path.c_str()), 0);
    // The default entries are not in the file and stay in the table; the new ones fill the rest up
    // to the limit.
    EXPECT_EQ(manager.CountColors(), UIColorManager::kMaxEntries);

    // Legacy settings records may name any token: a long run adds entries
    // only up to the limit, and still sets the entries the table has.
    UIColorManager legacy(nullptr, kNoThemeName);
    Bytes records;
    // The tokens lie above the entry range and differ from each other, so each record would add an
    // entry if nothing stopped it.
    for (std::uint32_t i = 0; i < 20000; i++) {
        const Bytes record = Words({0x01000000u + i, 0, 0xFF000000u | i});
        records.insert(records.end(), record.begin(), record.end());
    }
    // Placed last, after the table is full: reading must go on past the records that find no room,
    // or this known entry would keep its old colour.
    const Bytes known = Words({0xF30000, 0, 0xFF0A0B0C});
    records.insert(records.end(), known.begin(), known.end());
    legacy.UnflattenMem(records.data(), static_cast<int>(records.size()), false);
    EXPECT_EQ(legacy.CountColors(), UIColorManager::kMaxEntries);
    EXPECT_EQ(legacy.GetRGBColor(0xF30000), 0xFF0A0B0Cu);
}

TEST(UIColorThemeFiles, ImportedCycleOfIndirectionsResolves)
{
    test_support::TempFolder folder("colorthemes");
    const std::string path = folder.At("cycle.Theme");
    // "Window background" -> "Global selection active" -> "Window background".
    WriteFile(path,
              Words({kMagic, 0xF00000, 0x00F10000, 0xF10000, 0x00F00000, 0x700000, 0x00700000}));
    UIColorManager manager(nullptr, kNoThemeName);
    ASSERT_EQ(manager.Import(path.c_str()), 0);
    // The colours are ignored, because what counts is that the lookups return at all. "List
    // background" and "Tab unselected" lead into the cycle from outside, 0xF00134 enters it with a
    // modifier, and 0x700000 refers to itself. The time limit turns an endless loop into a
    // failure.
    EXPECT_TRUE(test_support::FinishesWithin([&] {
        for (std::uint32_t token :
             {0xF00000u, 0xF10000u, 0xF60000u, 0xF00134u, 0xE00000u, 0x700000u})
            (void)manager.GetRGBColor(token);
    }));
}

} // namespace
