#include "ui/colour/UIColorManager.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PColorResolver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// A theme name that matches no built-in theme, so that the manager holds the
// default table alone.
constexpr const char* kNoTheme = "no such theme";

struct ExpectedEntry {
    std::uint32_t token;
    const char* name;
    std::uint32_t resolved;
};

// The default table in registration order with every entry resolved by hand:
// lighten is (x (256 - n) + 255 n) >> 8, darken (x (256 - n)) >> 8 per channel.
// "Window background" 0x1F darkened by 0x4E: 31 x 178 >> 8 = 0x15; lightened
// by 0x34: (31 x 204 + 255 x 52) >> 8 = 0x4C; by 0x1A: 0x35 ("Scrollbar
// background"), which lightened by 0x4E gives 0x72, by 0x82 gives 0x9B and
// darkened by 0x68 gives 0x1F. "Button text" 0xEC darkened by 0x4E: 0xA4.
constexpr ExpectedEntry kDefaultTable[] = {
    {0xF00000, "Window background", 0xFF1F1F1F},
    {0xF10000, "Global selection active", 0xFF089EFD},
    {0xF20000, "Global selection inactive", 0xFF999999},
    {0xF30000, "Normal text", 0xFFFFFFFF},
    {0xF40000, "Text on active selection", 0xFFFFFFFF},
    {0xF50000, "Text on inactive selection", 0xFFAAAAAA},
    {0xF60000, "List background", 0xFF1F1F1F},
    {0xF70000, "List selection active", 0xFF089EFD},
    {0xF80000, "List selection inactive", 0xFF999999},
    {0xF90000, "List text normal", 0xFFFFFFFF},
    {0xFA0000, "List text on active selection", 0xFFFFFFFF},
    {0xFB0000, "List text on inactive selection", 0xFFAAAAAA},
    {0xFC0000, "List collapse triangle", 0xFF089EFD},
    {0xFD0000, "Pop-up help background ", 0xFF076AFF},
    {0xFE0000, "Pop-up help text", 0xFFFFFFFF},
    {0xFF0000, "Label color", 0xFFCCCCCC},
    {0xE40000, "Slider background", 0xFF1F1F1F},
    {0xE50000, "Slider selected range", 0xFF0085E3},
    {0xE60000, "Slider text normal", 0xFFFFFFFF},
    {0xE70000, "Slider min/max text", 0xFFA0A0A0},
    {0x87FFFF, "Slider corner rounding", 5},
    {0x880000, "Slider edge color", 0x20FFFFFF},
    {0xE00000, "Tab unselected", 0xFF151515},
    {0xE10000, "Tab selected", 0xFF089EFD},
    {0xE20000, "Tab unselected text", 0xFFE6E6E6},
    {0xE30000, "Tab selected text", 0xFF000000},
    {0xEEFFFF, "Tab unselected shading", 1},
    {0xEFFFFF, "Tab selected shading", 2},
    {0xE80000, "Text field normal", 0xFF1F1F1F},
    {0xE90000, "Text field selected", 0xFFFFFFFF},
    {0xEA0000, "Text field text normal", 0xFFFFFFFF},
    {0xEB0000, "Text field text selected", 0xFF000000},
    {0xEC0000, "Text field border normal", 0xFF4C4C4C},
    {0xED0000, "Text field border selected", 0xFF089EFD},
    {0xB00000, "Button background", 0xFF1F1F1F},
    {0xB10000, "Button hover", 0x20FFFFFF},
    {0xB20000, "Button text", 0xFFECECEC},
    {0xB40000, "Button edge", 0xFF747474},
    {0xB5FFFF, "Button edge width", 1},
    {0xB3FFFF, "Button corner rounding", 4},
    {0xB6FFFF, "Button shading", 1},
    {0xA00000, "SVG button color (restart)", 0xFFFFFFFF},
    {0xA10000, "SVG button selected color (restart)", 0xFF089EFD},
    {0xA30000, "SVG button hover color", 0xFF4C4C4C},
    {0xAE0000, "Error message background", 0xFFED4B4B},
    {0xAF0000, "Info message background", 0xFF0070D3},
    {0xBB0000, "Menu item background", 0xFF1F1F1F},
    {0xBC0000, "Menu item text", 0xFFECECEC},
    {0xBD0000, "Menu item selected background", 0xFF089EFD},
    {0xBE0000, "Menu item selected text", 0xFFECECEC},
    {0xBF0000, "Menu item disabled text", 0xFFA4A4A4},
    {0xC00000, "Selected button background", 0xFF089EFD},
    {0xC20000, "Selected button text", 0xFFFFFFFF},
    {0xC40000, "Selected button edge", 0xFF808080},
    {0xC5FFFF, "Selected button edge width", 1},
    {0xC3FFFF, "Selected button corner rounding", 4},
    {0xC6FFFF, "Selected button shading", 1},
    {0x800000, "Scrollbar background", 0xFF353535},
    {0x810000, "Scrollbar knob color", 0xFF727272},
    {0x820000, "Scrollbar knob hover color", 0xFF727272},
    {0x830000, "Scrollbar knob drag color", 0xFF9B9B9B},
    {0x84FFFF, "Scrollbar width", 0},
    {0x85FFFF, "Scrollbar bevel strength", 2},
    {0x860000, "Scrollbar arrow color", 0xFF1F1F1F},
    {0x3B0000, "Modal pop-up edge color", 0xFF089EFD},
    {0x3CFFFF, "Modal pop-up edge width", 2},
    {0x3DFFFF, "Modal pop-up corner rounding", 8},
};

class UIColorManagerTest : public testing::Test
{
protected:
    UIColorManager manager{nullptr, kNoTheme};

    std::string NameAt(int index)
    {
        char name[UIColorManager::kNameSize];
        std::memset(name, 'x', sizeof name);
        manager.ColorAt(index, name, nullptr);
        return name;
    }
};

TEST_F(UIColorManagerTest, DefaultTableHoldsEveryEntryInOrderAndResolvesIt)
{
    ASSERT_EQ(manager.CountColors(), static_cast<int>(std::size(kDefaultTable)));
    for (int i = 0; i < manager.CountColors(); i++) {
        const ExpectedEntry& expected = kDefaultTable[i];
        SCOPED_TRACE(expected.name);
        std::uint32_t token = 0;
        manager.ColorAt(i, nullptr, &token);
        EXPECT_EQ(token, expected.token);
        EXPECT_EQ(NameAt(i), expected.name);
        EXPECT_EQ(manager.GetRGBColor(expected.token), expected.resolved);
    }
}

TEST_F(UIColorManagerTest, ResolvesValuesByTheirKind)
{
    struct Case {
        std::uint32_t value;
        std::uint32_t expected;
        const char* why;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000, "plain transparent"},
        {0x000000FF, 0x000000FF, "highest plain value below the tokens"},
        {0x01000000, 0x01000000, "lowest plain value above the tokens"},
        {0xFFFFFFFF, 0xFFFFFFFF, "opaque white"},
        {0x00F00000, 0xFF1F1F1F, "Window background"},
        {0x00E00000, 0xFF151515, "Tab unselected, an indirection with darkening"},
        {0x00B3FFFF, 4, "size entry by its own token"},
        {0x00B30000, 4, "size entry by its entry number"},
        {0x00B30180, 4, "size entry ignores a modifier"},
        {0x00F00380, 0x801F1F1F, "alpha modifier"},
        {0x00F0F380, 0x801F1F1F, "bits 12 to 15 are ignored"},
        {0x00F00000 | 0x0A55, 0xFF1F1F1F, "modifier 10 changes nothing"},
        {0x00F00E55, 0xFF1F1F1F, "modifier 14 changes nothing"},
        {0x00F00F55, 0xFF1F1F1F, "modifier 15 changes nothing"},
        {0x00770000, 0x00770000, "no entry: the token itself"},
        {0x00770280, 0x00770280, "no entry, with a modifier"},
        {0x00F00C00, 0xFFFFFFFF, "modifier 12 on a dark entry"},
        {0x00E90C00, 0xFF000000, "modifier 12 on Text field selected (white)"},
        {0x00E908FF, 0xFFFFFFFF, "modifier 8 with amount 0xFF on white"},
        {0x00EB08FF, 0xFFFFFFFF, "modifier 8 with amount 0xFF on black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(manager.GetRGBColor(c.value), c.expected);
        EXPECT_EQ(std::uint32_t(manager.GetColor(c.value)), c.expected);
    }
}

// Greys 0x8C and 0x8D have luminance 0x8C00 and 0x8D00, either side of the
// contrast threshold of modifiers 9, 12 and 13 (lum < 0x8D00 counts as dark).
TEST_F(UIColorManagerTest, ContrastModifiersSwitchAtTheirThresholds)
{
    manager.RegisterRGBColor(0x100000, 0xFF8C8C8C, "grey 8C");
    manager.RegisterRGBColor(0x110000, 0xFF8D8D8D, "grey 8D");
    manager.RegisterRGBColor(0x120000, 0xFF00FF00, "green");   // lum 152 x 255 = 0x9768
    manager.RegisterRGBColor(0x130000, 0xFFFF00FF, "magenta"); // lum 104 x 255 = 0x6798
    struct Case {
        std::uint32_t token;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // 8: black when the amount is below the brightness lum >> 8.
        {0x10088B, 0xFF000000},
        {0x10088C, 0xFFFFFFFF},
        {0x11088C, 0xFF000000},
        {0x12080F, 0xFF000000},
        {0x120897, 0xFFFFFFFF},
        // 9: grey from the high nibble on dark, the low nibble on light.
        {0x1009A3, 0xFFAAAAAA},
        {0x1109A3, 0xFF333333},
        // 12: white on dark, black on light, whatever the amount.
        {0x100C00, 0xFFFFFFFF},
        {0x110C00, 0xFF000000},
        {0x120CFF, 0xFF000000},
        {0x130CFF, 0xFFFFFFFF},
        // 13: white or black with the amount as alpha.
        {0x100D40, 0x40FFFFFF},
        {0x110D40, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.token);
        EXPECT_EQ(manager.GetRGBColor(c.token), c.expected);
    }
}

// Pure red is hue 0, saturation 255, value 255; a third of the hue circle
// (85) is green, and saturation 0 at value 255 is white.
TEST_F(UIColorManagerTest, HueAndSaturationModifiersKeepAlpha)
{
    manager.RegisterRGBColor(0x100000, 0x80FF0000, "red");
    manager.RegisterRGBColor(0x110000, 0x80FFFFFF, "white");
    struct Case {
        std::uint32_t token;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x1104FF, 0x80FF0000}, // 4: S + 255 on white gives red
        {0x1004FF, 0x80FF0000}, // 4: stays at 255
        {0x1005FF, 0x80FFFFFF}, // 5: S - 255 gives white
        {0x110510, 0x80FFFFFF}, // 5: stays at 0
        {0x100600, 0x80FFFFFF}, // 6: S = 0
        {0x1106FF, 0x80FF0000}, // 6: S = 255
        {0x100700, 0x80FFFFFF}, // 7: S limited to 0
        {0x1007FF, 0x80FF0000}, // 7: a limit above S changes nothing
        {0x100B55, 0x8000FF00}, // 11: hue + 85
        {0x100BAA, 0x800000FF}, // 11: hue + 170
        {0x1001FF, 0x80FFFEFE}, // 1: lighten by 255 stops one short of 255
        {0x100280, 0x807F0000}, // 2: darken by half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.token);
        EXPECT_EQ(manager.GetRGBColor(c.token), c.expected);
    }
}

TEST_F(UIColorManagerTest, TheFirstEntryOfAnEntryNumberAnswers)
{
    // A size entry with the number of "Window background", registered after
    // it: every token of number 0xF0 still finds the colour entry first.
    manager.RegisterRGBColor(0xF0FFFF, 9, "size behind a colour");
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF1F1F1Fu);
    EXPECT_EQ(manager.GetRGBColor(0xF0FFFF), 0xFF1F1F1Fu);
    manager.RemoveRGBColor(0xF00000);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 9u);
    EXPECT_EQ(manager.GetRGBColor(0xE00000), 9u); // Tab unselected refers to it
}

TEST_F(UIColorManagerTest, ReRegistrationKeepsTheValueAndReplacesTheName)
{
    manager.SetRGBColor(0xF00000, 0xFF102030);
    manager.RegisterRGBColor(0xF00000, 0xFFFFFFFF, "Renamed");
    EXPECT_EQ(manager.CountColors(), 67);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF102030u);
    EXPECT_EQ(NameAt(0), "Renamed");

    // A new token appends, with its value, and the lookup sees it at once.
    manager.RegisterRGBColor(0x770000, 0xFF123456, nullptr);
    EXPECT_EQ(manager.CountColors(), 68);
    EXPECT_EQ(NameAt(67), "");
    EXPECT_EQ(manager.GetRGBColor(0x770000), 0xFF123456u);

    // Names are cut to 63 bytes.
    const std::string longName(100, 'n');
    manager.RegisterRGBColor(0x770000, 0, longName.c_str());
    EXPECT_EQ(NameAt(67), std::string(63, 'n'));
}

TEST_F(UIColorManagerTest, ColorAtOutOfRangeGivesAnEmptyNameAndTokenZero)
{
    for (int index : {-1, 67, 1000000}) {
        std::uint32_t token = 0xDEAD;
        EXPECT_EQ(NameAt(index), "");
        manager.ColorAt(index, nullptr, &token);
        EXPECT_EQ(token, 0u);
    }
}

TEST_F(UIColorManagerTest, RemovalGoesByEntryNumberAndTheLookupFollows)
{
    // Any token with entry number 0xF0 removes "Window background"; the
    // entries that refer to it then resolve to the token they refer to.
    manager.RemoveRGBColor(0xF0ABCD);
    EXPECT_EQ(manager.CountColors(), 66);
    EXPECT_EQ(NameAt(0), "Global selection active");
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xF00000u);
    EXPECT_EQ(manager.GetRGBColor(0xF60000), 0xF00000u);

    manager.RemoveRGBColors(0xFF0000, 0xF10000); // last below first: nothing
    EXPECT_EQ(manager.CountColors(), 66);
    manager.RemoveRGBColors(0xF10000, 0xF30000);
    EXPECT_EQ(manager.CountColors(), 63);
    EXPECT_EQ(manager.GetRGBColor(0xF10000), 0xF10000u);

    // A range ending at the top of the 32-bit range ends too (entry
    // numbers 0xF0 to 0xFF: twelve of them are left).
    manager.RemoveRGBColors(0xFFF00000, 0xFFFFFFFF);
    EXPECT_EQ(manager.CountColors(), 51);
    EXPECT_EQ(manager.GetRGBColor(0xFF0000), 0xFF0000u);
    EXPECT_EQ(manager.GetRGBColor(0xE00000), 0xF0024Eu);
}

TEST_F(UIColorManagerTest, RemoveInvalidColorsReexaminesTheIndexAfterARemoval)
{
    // Two invalid entries in a row: the second moves into the first's slot
    // and must be examined too.
    manager.RegisterRGBColor(0x100000, 0xFF000001, "");
    manager.RegisterRGBColor(0x110000, 0xFF000002, nullptr);
    manager.RegisterRGBColor(0x120000, 0xFF000003, "kept");
    manager.RegisterRGBColor(0x01130000, 0xFF000004, "token above the colour range");
    manager.RegisterRGBColor(0x000FFF, 0xFF000005, "bits 12 to 23 zero");
    manager.RegisterRGBColor(0x001000, 0xFF000006, "bit 12 set");
    manager.RemoveInvalidColors();

    EXPECT_EQ(manager.CountColors(), 69);
    std::uint32_t token = 0;
    manager.ColorAt(67, nullptr, &token);
    EXPECT_EQ(token, 0x120000u);
    manager.ColorAt(68, nullptr, &token);
    EXPECT_EQ(token, 0x001000u);
    EXPECT_EQ(manager.GetRGBColor(0x100000), 0x100000u);
    EXPECT_EQ(manager.GetRGBColor(0x120000), 0xFF000003u);
}

TEST_F(UIColorManagerTest, IndirectionIsReportedOnlyForTokenValues)
{
    struct Case {
        std::uint32_t token;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0xF60000, 0xF00000}, // List background refers to Window background
        {0xF60123, 0xF00000}, // bits 0 to 11 are cleared first
        {0xE00000, 0xF0024E}, // with its modifier
        {0xF00000, 0},        // a plain colour
        {0xB3FFFF, 0},        // a size entry is no indirection
        {0x770000, 0},        // no entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.IsTokenAnIndirectionOf(c.token), c.expected) << std::hex << c.token;
}

TEST_F(UIColorManagerTest, SettersChangeOnlyAnEntryOfExactlyThatToken)
{
    manager.SetRGBColor(0xF00001, 0xFF000000); // not a registered token
    manager.SetRGBColor(0x770000, 0xFF000000);
    EXPECT_EQ(manager.CountColors(), 67);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF1F1F1Fu);

    manager.SetRGBColor(0xF00000, 0xFF202020);
    EXPECT_EQ(manager.GetRGBColor(0xF60000), 0xFF202020u);
    EXPECT_EQ(manager.GetRGBColor(0xE00000), 0xFF161616u); // 32 x 178 >> 8 = 22

    // Packed A, H, S, V: saturation 0 gives the grey of the value.
    manager.SetHSVColor(0xF00000, 0x80000040);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0x80404040u);
    // Hue 0, full saturation and value: red.
    manager.SetHSVColor(0xF10000, 0xFF00FFFF);
    EXPECT_EQ(manager.GetRGBColor(0xF10000), 0xFFFF0000u);

    // Lightness 0 is black; alpha 0.5 x 255 truncates to 0x7F.
    manager.SetHCLColor(0xF00000, ui_hcl_color{120.0f, 0.0f, 0.0f, 0.5f});
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0x7F000000u);
    manager.SetHCLColor(0x770000, ui_hcl_color{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(manager.CountColors(), 67);
}

TEST_F(UIColorManagerTest, MapColorRGBAppliesTheModifierToTheResolvedEntry)
{
    UIColorManager::color_entry plain;
    plain.value = 0xFF1F1F1F;
    EXPECT_EQ(manager.MapColorRGB(&plain, 0xF00380), 0x801F1F1Fu);
    EXPECT_EQ(manager.MapColorRGB(&plain, 0xF0024E), 0xFF151515u);
    UIColorManager::color_entry indirect;
    indirect.value = 0xB20000; // Button text, 0xFFECECEC
    EXPECT_EQ(manager.MapColorRGB(&indirect, 0x77024E), 0xFFA4A4A4u);
}

TEST_F(UIColorManagerTest, CyclesOfIndirectionsResolveToTheValueAskedFor)
{
    // Window background -> List background -> Window background.
    manager.SetRGBColor(0xF00000, 0xF60000);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xF00000u);
    EXPECT_EQ(manager.GetRGBColor(0xF60000), 0xF60000u);
    EXPECT_EQ(manager.GetRGBColor(0xE00000), 0xE00000u);
    EXPECT_EQ(manager.GetRGBColor(0xF60380), 0xF60380u);
    // An entry that refers to itself through a modifier.
    manager.SetRGBColor(0xF10000, 0xF1014E);
    EXPECT_EQ(manager.GetRGBColor(0xF10000), 0xF10000u);
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(0xF10000), 0xF1014Eu);
}

TEST_F(UIColorManagerTest, ChainsWithinTheDepthLimitResolve)
{
    // Entries 0x10 to 0x1F, each referring to the next: fifteen indirections
    // below the limit of sixteen.
    for (std::uint32_t n = 0x10; n < 0x1F; n++)
        manager.RegisterRGBColor(n << 16, (n + 1) << 16, "link");
    manager.RegisterRGBColor(0x1F0000, 0xFF123456, "end");
    EXPECT_EQ(manager.GetRGBColor(0x100000), 0xFF123456u);
    EXPECT_EQ(manager.GetRGBColor(0x100380), 0x80123456u);
}

// Each test runs in a process of its own, so the process-wide instance
// starts out absent here.
TEST(UIColorManagerLifecycleTest, UsersShareOneInstanceAndTheLastDeletesIt)
{
    ASSERT_EQ(ui_color_manager, nullptr);
    EXPECT_EQ(p_resolve_color(0xE90000), 0xE90000u);
    // Without a manager the token reads as a plain dark colour.
    EXPECT_EQ(GetAutoColorForBackground(0xE90000), 0xFFFFFFFFu);

    UIColorManager::Acquire(nullptr, kNoTheme);
    UIColorManager* first = ui_color_manager;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(colormanager_reference_count.load(), 1);
    EXPECT_EQ(p_resolve_color(0xE90000), 0xFFFFFFFFu);
    EXPECT_EQ(p_resolve_color(0xE00000), 0xFF151515u);
    EXPECT_EQ(GetAutoColorForBackground(0xE90000), 0xFF000000u);

    UIColorManager::Acquire(nullptr, "Dark");
    EXPECT_EQ(ui_color_manager, first);
    EXPECT_EQ(UIColorManager::Default(), first);
    EXPECT_EQ(colormanager_reference_count.load(), 2);

    PMessage settings;
    UIColorManager::Release(&settings);
    EXPECT_EQ(ui_color_manager, first);
    EXPECT_EQ(settings.CountNames("theme"), 1);

    UIColorManager::Release(nullptr);
    EXPECT_EQ(ui_color_manager, nullptr);
    EXPECT_EQ(colormanager_reference_count.load(), 0);
    EXPECT_EQ(p_resolve_color(0xE90000), 0xE90000u);

    // A release too many changes nothing, and the next user still gets an
    // instance.
    UIColorManager::Release(nullptr);
    EXPECT_EQ(colormanager_reference_count.load(), 0);
    UIColorManager::Acquire(nullptr, kNoTheme);
    EXPECT_NE(ui_color_manager, nullptr);
    EXPECT_EQ(colormanager_reference_count.load(), 1);
    UIColorManager::Release(nullptr);
    EXPECT_EQ(ui_color_manager, nullptr);
}

TEST(UIColorManagerLifecycleTest, DefaultCreatesAnUncountedInstanceThatTheFirstUserAdopts)
{
    ASSERT_EQ(ui_color_manager, nullptr);
    UIColorManager* made = UIColorManager::Default();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(UIColorManager::Default(), made);
    EXPECT_EQ(colormanager_reference_count.load(), 0);
    EXPECT_EQ(p_resolve_color(0xF00000), made->GetRGBColor(0xF00000));
    EXPECT_NE(p_resolve_color(0xF00000), 0xF00000u);

    // The first user's theme is applied to the instance in place.
    UIColorManager::Acquire(nullptr, "Desert");
    EXPECT_EQ(ui_color_manager, made);
    EXPECT_EQ(colormanager_reference_count.load(), 1);
    EXPECT_EQ(made->GetRGBColor(0xF00000), 0xFFE7E4D8u);
    UIColorManager::Release(nullptr);
    EXPECT_EQ(ui_color_manager, nullptr);
    EXPECT_EQ(p_resolve_color(0xF00000), 0xF00000u);
}

} // namespace
