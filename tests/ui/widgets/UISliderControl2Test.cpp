#include "ui/widgets/UISliderControl2.h"

#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::UnderViewLock;
using OlderLines = std::vector<std::string>;

std::string OlderNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// --- texts -----------------------------------------------------------------------------------

TEST(UISliderControl2Texts, LabelFormatsAndTheirRangeForms)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        const char* format;
        const char* label;
        const char* range;
    };
    // The range form doubles the whole conversion, value codes and printf
    // flags, widths and length modifiers included.
    const Case cases[] = {
        {"Width", "%0F %%", "Width: %0F %%", "Width: %0F-%0F %%"},
        {"Width:", "%.0f Hz", "Width: %.0f Hz", "Width: %.0f-%.0f Hz"},
        {"Width ", "%+16S", "Width %+16S", "Width %+16S-%+16S"},
        {"", "%5.2lf x", "%5.2lf x", "%5.2lf-%5.2lf x"},
        {nullptr, "%x", "%x", "%x-%x"},
        {"Level", "%0dB dB", "Level: %0dB dB", "Level: %0dB-%0dB dB"},
        {"Plain", nullptr, "Plain: ", "Plain: "},
        {"Stray", "100%% %y", "Stray: 100%% %y", "Stray: 100%% %y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UISliderControl2 slider(c.name, c.format, 0, 1, nullptr, nullptr, 0);
        EXPECT_STREQ(slider.LabelFormat().String(), c.label);
        EXPECT_STREQ(slider.RangeLabelFormat().String(), c.range);
        EXPECT_TRUE(slider.SecondLabelFormat().IsEmpty());
    }
    // New labels bring new range forms, the second label's too.
    UISliderControl2 slider("A", "%.0f", 0, 1, nullptr, nullptr, 0);
    slider.SetLabels("B %s", "C %0F %%");
    EXPECT_STREQ(slider.RangeLabelFormat().String(), "B %s-%s");
    EXPECT_STREQ(slider.SecondRangeLabelFormat().String(), "C %0F-%0F %%");
    // End labels are upper-cased unless asked otherwise.
    UISliderControl2 upper("", "", 0, 1, "lo", "hi", 0);
    EXPECT_STREQ(upper.MinimumLabel().String(), "LO");
    UISliderControl2 kept("", "", 0, 1, "lo", "hi", UISliderControl2::kKeepEndLabelCase);
    EXPECT_STREQ(kept.MaximumLabel().String(), "hi");
}

TEST(UISliderControl2Texts, ValueTextsOfOneValueAndOfARange)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        const char* label;
        const char* second;
        bool range;
        float value, value2;
        const char* text;
        const char* secondText;
    };
    // 0..100; the second text shows the complement (maximum less each end
    // of a range, or the rest of one value).
    const Case cases[] = {
        {"one value", "Mix %.0f %%", "Rest %.0f %%", false, 30, 0, "Mix 30 %", "Rest 70 %"},
        {"range", "%.0f Hz", "%.0f left", true, 20, 80, "20-80 Hz", "20-80 left"},
        {"range at one value", "%.0f Hz", "", true, 40, 40, "40 Hz", ""},
        {"note names", "%s", "", true, 60, 72, "C4-C5", ""},
        {"decibel range", "%0dB dB", "", true, 6, 12, "6.0-12.0 dB", ""},
        // Formats from data that printf would misread are refused.
        {"memory write", "%n", "%n", false, 30, 0, "", ""},
        {"two conversions", "%d %d", "%s%s%s%s", false, 30, 0, "", ""},
        {"huge precision", "%.100000f", "", false, 30, 0, "", ""},
        {"star width", "%*d", "", true, 20, 80, "", ""},
        {"wide string", "%ls", "", false, 30, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UISliderControl2 slider("", "", 0, 100, nullptr, nullptr, 0);
        slider.SetLabels(c.label, c.second);
        if (c.range)
            slider.SetRangeValues(c.value, c.value2);
        else
            slider.SetValue(c.value, 3);
        EXPECT_STREQ(slider.ValueText().String(), c.text);
        EXPECT_STREQ(slider.SecondValueText().String(), c.secondText);
    }
    // A huge width is cut at the text buffer, one value or two.
    UISliderControl2 wide("", "%999999d", 0, 100, nullptr, nullptr, 0);
    wide.SetValue(5, 3);
    EXPECT_LT(wide.ValueText().Length(), int(UISliderControl2::kTextBufferSize));
    wide.SetRangeValues(5, 6);
    EXPECT_LT(wide.ValueText().Length(), int(2 * UISliderControl2::kTextBufferSize));
    // The value text function writes within the size it is given.
    UISliderControl2 custom("", "%.0f", 0, 100, nullptr, nullptr, 0);
    std::size_t given = 0;
    custom.fValueTextFunction = [&given](char* buffer, std::size_t size, float value) {
        given = size;
        std::snprintf(buffer, size, "<%g>", double(value));
        return value > 10;
    };
    custom.SetValue(50, 3);
    EXPECT_STREQ(custom.ValueText().String(), "<50>");
    EXPECT_EQ(given, UISliderControl2::kTextBufferSize);
    custom.SetValue(5, 3);
    EXPECT_STREQ(custom.ValueText().String(), "5") << "false: the label format";
}

// --- drawing ---------------------------------------------------------------------------------

class OlderSliderDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override { UIColorManager::Acquire(nullptr, "Dark"); }
    void TearDown() override { UIColorManager::Release(nullptr); }
    DefaultFontEngine engine;
};

// A 200-pixel track at (10, 8), no value text, sampled a quarter and three
// quarters along its middle row, at the handle and around the frame, in
// every colour mode, one value at 50 of 0..100 or the range 30..70.
TEST_F(OlderSliderDrawingTest, EveryColourModeAndTheRange)
{
    constexpr std::uint32_t kPaper = 0xFF123456;
    constexpr std::uint32_t kFirst = 0xFF2040C0;
    constexpr std::uint32_t kSecond = 0xFF303030;
    constexpr std::uint32_t kLeftColor = 0xFFAA0000;
    constexpr std::uint32_t kRightColor = 0xFF00AA00;
    constexpr std::uint32_t kBlack = 0xFF000000;
    constexpr std::uint32_t kMarkGrey = 0xFF666666;
    const std::uint32_t after = ui_color_manager->GetRGBColor(0xE50BDE);
    const std::uint32_t track = test_support::BlendByHand(kPaper, kSecond);
    const std::uint32_t firstOnTrack = test_support::BlendByHand(track, kFirst);
    auto hcl = [](float hue) {
        ui_hcl_color c;
        c.SetHSV(0, 80, 206);
        c.h = std::fmod(hue, 360.0f);
        return std::uint32_t(c.HCLToRGB().color);
    };
    auto grey = [](int x) {
        const auto v = std::uint32_t(std::lround(255.0 * (x + 0.5 - 11) / 198.0));
        return 0xFF000000u | v << 16 | v << 8 | v;
    };
    struct Case {
        const char* name;
        int mode;
        bool range;
        std::uint32_t quarter, threeQuarters;
        int tolerance;
        bool marks;
    };
    // Columns 60 and 160; the ramps' column i (from left + 1) has hue
    // start + i x step.
    const Case cases[] = {
        {"0 bar", 0, false, firstOnTrack, track, 0, false},
        {"0 between the handles", 0, true, track, track, 0, false},
        {"2 grey", 2, false, grey(60), grey(160), 2, false},
        {"3 shaded", 3, false, kSecond, kSecond, 0, false},
        {"3 shaded range", 3, true, kSecond, kSecond, 0, false},
        {"4 two colours", 4, false, kLeftColor, kRightColor, 0, false},
        {"5 traffic light: yellow at the middle", 5, false, 0xFFFFE800, kRightColor, 0, false},
        {"6 shaded, first then after", 6, false, kFirst, after, 0, false},
        {"10 HCL", 10, false, hcl(49 * 360 / 200.0f), hcl(149 * 360 / 200.0f), 2, true},
        {"12 HCL 220..360", 12, false, hcl(220 + 49 * 140 / 200.0f), hcl(220 + 149 * 140 / 200.0f),
         2, true},
        {"1 hue", 1, false, 0, 0, 0, true},
        {"7 nothing", 7, false, track, track, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::GuardedCanvas canvas(240, 40, kPaper);
        PBufferWindow view = canvas.View();
        UISliderControl2 slider("", "%.0f", 0, 100, nullptr, nullptr,
                                UISliderControl2::kNoValueText);
        const float left = 10, top = 8, height = slider.Thickness();
        slider.SetFrame(PRect(left, top, left + 200, top + height));
        slider.SetColors(kFirst, kSecond);
        slider.SetColorMode(SliderColorMode(c.mode), c.mode >= 4 ? kLeftColor : 255,
                            c.mode >= 4 ? kRightColor : 255);
        if (c.range)
            slider.SetRangeValues(30, 70);
        else
            slider.SetValue(50, 3);
        slider.Render(&view);
        const int y = int(top + std::floor(height / 2));
        if (c.quarter != 0) {
            for (int shift = 0; shift < 32; shift += 8) {
                EXPECT_NEAR(int((canvas.At(60, y) >> shift) & 0xFF),
                            int((c.quarter >> shift) & 0xFF), std::max(c.tolerance, 1));
                EXPECT_NEAR(int((canvas.At(160, y) >> shift) & 0xFF),
                            int((c.threeQuarters >> shift) & 0xFF), std::max(c.tolerance, 1));
            }
        }
        if (c.range && c.mode == 0) {
            EXPECT_EQ(canvas.At(110, y), firstOnTrack) << "between the handles";
        }
        if (c.range && c.mode == 3) {
            EXPECT_EQ(canvas.At(110, y), kFirst) << "between the handles";
            EXPECT_EQ(canvas.At(110, int(top) + 1), test_support::BlendByHand(kFirst, 0x22000000));
            EXPECT_EQ(canvas.At(110, int(top + height) - 2),
                      test_support::BlendByHand(kFirst, 0x44FFFFFF));
        }
        if (c.marks) {
            // The handle at 50: black at left + 1 + 100, grey either side.
            EXPECT_EQ(canvas.At(111, y), kBlack);
            EXPECT_EQ(canvas.At(110, y), kMarkGrey);
            EXPECT_EQ(canvas.At(112, y), kMarkGrey);
        } else {
            EXPECT_NE(canvas.At(111, y), kBlack);
        }
        EXPECT_EQ(canvas.At(9, y), kPaper);
        EXPECT_EQ(canvas.At(210, y), kPaper);
        EXPECT_EQ(canvas.At(60, int(top) - 1), kPaper);
        EXPECT_EQ(canvas.At(60, int(top + height)), kPaper);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

// Marks stay inside the track at its ends, and the range marks both handles,
// their grey lines on their outer sides.
TEST_F(OlderSliderDrawingTest, HandleMarks)
{
    struct Case {
        const char* name;
        bool range;
        float value, value2;
        int flags;
        std::vector<int> black, grey;
    };
    const Case cases[] = {
        {"at the maximum", false, 100, 0, 0, {208}, {207, 209}},
        {"at the minimum", false, 0, 0, 0, {11}, {10, 12}},
        {"range", true, 25, 75, 0, {61, 161}, {60, 162}},
        {"none asked for", false, 50, 0, UISliderControl2::kNoHandleMarks, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::GuardedCanvas canvas(240, 40, 0xFF123456);
        PBufferWindow view = canvas.View();
        UISliderControl2 slider("", "%.0f", 0, 100, nullptr, nullptr,
                                UISliderControl2::kNoValueText | c.flags);
        slider.SetFrame(PRect(10, 8, 210, 8 + slider.Thickness()));
        slider.SetColorMode(kSliderColorHCLRamp, 0, 0);
        if (c.range)
            slider.SetRangeValues(c.value, c.value2);
        else
            slider.SetValue(c.value, 3);
        slider.Render(&view);
        const int y = 8 + int(slider.Thickness() / 2);
        for (int x : c.black)
            EXPECT_EQ(canvas.At(x, y), 0xFF000000u) << x;
        for (int x : c.grey)
            EXPECT_EQ(canvas.At(x, y), 0xFF666666u) << x;
        if (c.black.empty()) {
            EXPECT_NE(canvas.At(111, y), 0xFF000000u);
        }
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

// --- values ----------------------------------------------------------------------------------

TEST(UISliderControl2Values, SettersClampPlaceAndReportByMode)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        float minimum, maximum;
        float value;
        int mode;
        float stored, position;
        OlderLines calls;
    };
    const Case cases[] = {
        {"mode 3 places silently", 0, 100, 40, 3, 40, 0.4f, {}},
        {"mode 0 reports, the bar stays", 0, 100, 40, 0, 40, 0, {"fn 1 40"}},
        {"mode 1 places and reports", 0, 100, 40, 1, 40, 0.4f, {"fn 1 40"}},
        {"clamped", 0, 100, 140, 3, 100, 1, {}},
        {"a reversed range clamps between its ends", 10, 0, -5, 3, 0, 1, {}},
        {"an empty range places at the end", 5, 5, 9, 3, 5, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog calls;
        UISliderControl2 slider("", "%.1f", c.minimum, c.maximum, nullptr, nullptr, 0);
        slider.fChangeFunction = [&calls](UISliderControl2* s, ui_action action) {
            calls.Add("fn " + std::to_string(action) + " " + OlderNumber(s->Value()));
        };
        slider.SetValue(c.value, c.mode);
        slider.SetValue(NAN, 1); // ignored
        EXPECT_FLOAT_EQ(slider.Value(), c.stored);
        EXPECT_FLOAT_EQ(slider.ValueInternal(), c.position);
        EXPECT_EQ(calls.Lines(), c.calls);
    }

    EventLog calls;
    UISliderControl2 range("", "%.0f", 0, 100, nullptr, nullptr, 0);
    range.fChangeFunction = [&calls](UISliderControl2*, ui_action action) {
        calls.Add("fn " + std::to_string(action));
    };
    EXPECT_FALSE(range.IsRangeMode());
    // Reversed: the second handle keeps b, the first never passes it.
    range.SetRangeValues(80, 20);
    EXPECT_TRUE(range.IsRangeMode());
    EXPECT_FLOAT_EQ(range.Value(), 20);
    EXPECT_FLOAT_EQ(range.Value2(), 20);
    EXPECT_FLOAT_EQ(range.SecondValueInternal(), 0.2f);
    range.SetRangeValues(150, -10); // both clamped first
    EXPECT_FLOAT_EQ(range.Value(), 0);
    EXPECT_FLOAT_EQ(range.Value2(), 0);
    range.SetRangeValues(20, 80);
    EXPECT_FLOAT_EQ(range.Value(), 20);
    EXPECT_FLOAT_EQ(range.Value2(), 80);
    EXPECT_FLOAT_EQ(range.SecondValueInternal(), 0.8f);
    range.SetValue2(80, 1); // already there: nothing
    range.SetValue2(60, 1);
    EXPECT_FLOAT_EQ(range.SecondValueInternal(), 0.6f);
    EXPECT_EQ(calls.Lines(), (OlderLines{"fn 1"}));
    // "%.0f" labels round the value they give.
    range.SetValueInternal(0.256f);
    EXPECT_FLOAT_EQ(range.Value(), 26);
}

// --- input -----------------------------------------------------------------------------------

// The slider at (10, 10), 200 long, in a shown window; the change function
// logs "fn <action> <value> <second value>".
class OlderSliderWindowTest : public test_support::ShownWindowTest
{
protected:
    OlderSliderWindowTest() : ShownWindowTest(300, 160) {}

    UISliderControl2* Add(const char* format, float minimum, float maximum, int flags = 0)
    {
        auto* slider = new UISliderControl2("S", format, minimum, maximum, nullptr, nullptr, flags);
        slider->SetLength(200);
        if ((flags & UISliderControl2::kVertical) != 0)
            slider->SetFrame(PRect(10, 10, 10 + slider->Thickness(), 110));
        else
            slider->SetFrame(PRect(10, 10, 210, 10 + slider->Thickness()));
        slider->fChangeFunction = [this](UISliderControl2* s, ui_action action) {
            calls.Add("fn " + std::to_string(action) + " " + OlderNumber(s->Value()) + " " +
                      OlderNumber(s->Value2()));
        };
        UnderViewLock(window, [&] { root->AddElement(slider); });
        return slider;
    }

    // One press at (x, y) with the buttons and modifiers, the pointer then
    // at each of `moves` (x, y) in turn, and the release.
    void Drag(PPoint press, unsigned int buttons, int modifiers, const std::vector<PPoint>& moves)
    {
        window->Press(press, buttons, modifiers).Move(press);
        PPoint at = press;
        for (PPoint to : moves)
            window->Move(at = to);
        window->ReleaseButtons(at);
        Settle();
    }

    EventLog calls;
    DefaultFontEngine engine;
};

// One value of 0..100 at 40: the pointer at x stands for (x - 10) / 2.
TEST_F(OlderSliderWindowTest, OneValueFollowsThePointer)
{
    struct Case {
        const char* name;
        int flags;
        PPoint press;
        unsigned int buttons;
        int modifiers;
        std::vector<PPoint> moves;
        OlderLines calls;
    };
    const Case cases[] = {
        {"jumps, follows, reports the release",
         0,
         {110, 15},
         1,
         0,
         {{130, 15}, {500, 15}},
         {"fn 1 50 0", "fn 0 60 0", "fn 0 100 0", "fn 2 100 0"}},
        {"right sets the middle", 0, {30, 15}, 2, 0, {}, {"fn 1 50 0", "fn 2 50 0"}},
        {"control-right the maximum", 0, {30, 15}, 2, 2, {}, {"fn 1 100 0", "fn 2 100 0"}},
        {"control-left the minimum", 0, {150, 15}, 1, 2, {}, {"fn 1 0 0", "fn 2 0 0"}},
        {"no release report without a change", 0, {90, 15}, 1, 0, {}, {"fn 1 40 0"}},
        {"unless asked for",
         UISliderControl2::kAlwaysReportRelease,
         {90, 15},
         1,
         0,
         {},
         {"fn 1 40 0", "fn 2 40 0"}},
        // Shift keeps the value and moves a thousandth of the track per pixel.
        {"shift drags finely", 0, {150, 15}, 1, 1, {{250, 15}}, {"fn 0 50 0", "fn 2 50 0"}},
        {"read-only", UISliderControl2::kReadOnly, {150, 15}, 1, 0, {{170, 15}}, {}},
        // Vertical, 100 high from y = 10: the value grows upwards.
        {"vertical",
         UISliderControl2::kVertical,
         {15, 85},
         1,
         0,
         {{15, 35}},
         {"fn 1 25 0", "fn 0 75 0", "fn 2 75 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.Clear();
        UISliderControl2* slider = Add("%.0f", 0, 100, c.flags);
        slider->SetValue(40, 3);
        Drag(c.press, c.buttons, c.modifiers, c.moves);
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_FALSE(slider->IsBusy());
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// A range of 0..100 at 30..60 on a frame 202 wide: the pointer at x stands
// for (x - 11) / 200.
TEST_F(OlderSliderWindowTest, RangeHandles)
{
    struct Case {
        const char* name;
        float value, value2, distance;
        int flags;
        float press;
        unsigned int buttons;
        std::vector<float> moves;
        OlderLines calls;
    };
    const Case cases[] = {
        {"the nearer handle, then the release",
         30,
         60,
         0,
         0,
         121,
         1,
         {141},
         {"fn 129 30 55", "fn 128 30 65", "fn 130 30 65"}},
        {"the first crosses and takes the second along",
         30,
         60,
         0,
         0,
         71,
         1,
         {171},
         {"fn 1 30 60", "fn 0 80 80", "fn 128 80 80", "fn 2 80 80"}},
        {"the second crosses back",
         30,
         60,
         0,
         0,
         131,
         1,
         {31},
         {"fn 129 30 60", "fn 128 10 10", "fn 0 10 10", "fn 130 10 10"}},
        // Equal handles: a press to their right takes the second.
        {"equal handles, press right", 50, 50, 0, 0, 141, 1, {}, {"fn 129 50 65", "fn 130 50 65"}},
        {"equal handles, press left", 50, 50, 0, 0, 81, 1, {}, {"fn 1 35 50", "fn 2 35 50"}},
        {"the minimum distance pushes", 30, 60, 20, 0, 99, 1, {}, {"fn 1 44 64", "fn 2 44 64"}},
        {"and holds at the end",
         30,
         60,
         20,
         0,
         71,
         1,
         {211},
         {"fn 1 30 60", "fn 0 80 100", "fn 2 80 100"}},
        {"right button moves a fiftieth",
         30,
         60,
         0,
         0,
         71,
         2,
         {171},
         {"fn 1 30 60", "fn 0 31 60", "fn 2 31 60"}},
        {"no change, release asked for",
         30,
         60,
         0,
         UISliderControl2::kAlwaysReportRelease,
         71,
         1,
         {},
         {"fn 1 30 60", "fn 2 30 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.Clear();
        UISliderControl2* slider = Add("%.1f", 0, 100, c.flags);
        slider->SetFrame(PRect(10, 10, 212, 10 + slider->Thickness()));
        slider->SetRangeValues(c.value, c.value2);
        slider->SetMinimumDistance(c.distance);
        std::vector<PPoint> moves;
        for (float x : c.moves)
            moves.emplace_back(x, 15);
        Drag(PPoint(c.press, 15), c.buttons, 0, moves);
        EXPECT_EQ(calls.Lines(), c.calls);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

TEST_F(OlderSliderWindowTest, WheelSteps)
{
    struct Case {
        const char* name;
        float step;
        bool range;
        float start; // position
        float delta;
        int modifiers;
        float position;
        bool reported;
        int flags;
    };
    const Case cases[] = {
        {"a notch is 1/300", 0, false, 0.5f, 1, 0, 0.5f + 1 / 300.0f, true, 0},
        {"shift: 1/4000", 0, false, 0.5f, 1, 1, 0.5f + 1 / 4000.0f, true, 0},
        {"down", 0, false, 0.5f, -30, 0, 0.4f, true, 0},
        {"held at the end", 0, false, 1, 3, 0, 1, true, 0},
        {"one step up", 10, false, 0.4f, 0.1f, 0, 0.5f, true, 0},
        {"one step down", 10, false, 0.4f, -5, 0, 0.3f, true, 0},
        {"a range's first handle stops at the second", 0, true, 0.59f, 30, 0, 0.6f, true, 0},
        {"read-only", 0, false, 0.5f, 30, 0, 0.5f, false, UISliderControl2::kReadOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.Clear();
        UISliderControl2* slider = Add("%.2f", 0, 100, c.flags);
        slider->SetStep(c.step);
        if (c.range)
            slider->SetRangeValues(0, 60);
        slider->SetValueInternal(c.start);
        window->Wheel(PPoint(100, 15), c.delta, c.modifiers);
        Settle();
        EXPECT_NEAR(slider->ValueInternal(), c.position, 1e-6);
        EXPECT_NEAR(slider->Value(), 100 * c.position, 1e-4);
        EXPECT_EQ(calls.Lines().size(), c.reported ? 1u : 0u);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

constexpr int kOlderReturn = 13;
constexpr int kOlderEscape = 27;

TEST_F(OlderSliderWindowTest, DoubleClickTypesAValue)
{
    struct Case {
        const char* name;
        const char* typed;
        int key;
        float value;
        OlderLines calls;
    };
    // 0..1 at 0.5, typed in percent by the format "%0F".
    const Case cases[] = {
        {"typed", "75", kOlderReturn, 0.75f, {"fn 2 0.75 0"}},
        {"clamped", "250", kOlderReturn, 1, {"fn 2 1 0"}},
        {"not a number reads as 0", "abc", kOlderReturn, 0, {"fn 2 0 0"}},
        {"cancelled", "75", kOlderEscape, 0.5f, {}},
        {"empty", "", kOlderReturn, 0.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UISliderControl2* slider = Add("%0F", 0, 1);
        slider->SetValue(0.5f, 3);
        const PPoint at(110, 15);
        window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
        Settle();
        calls.Clear();
        window->RunMainThreadPass(); // the entry's set-up
        std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        EXPECT_STREQ(window->GetCurrentlyEditedText().String(), "50");
        EXPECT_EQ(window->GetTextEditingRectangle().Width(), 64);
        if (c.typed[0] != '\0')
            edit->GrabText(c.typed);
        else
            edit->GrabKey(8, 0, 0); // the selected text goes
        edit->GrabKey(c.key, 0, 0);
        Settle();
        EXPECT_EQ(window->TextEditingState(), 0);
        EXPECT_FLOAT_EQ(slider->Value(), c.value);
        EXPECT_EQ(calls.Lines(), c.calls);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// A slider deleted while its entry is open ends the entry; a late key
// reaches nobody.
TEST_F(OlderSliderWindowTest, DeletingTheSliderDuringTypedEntryIsClean)
{
    Add("%.0f", 0, 100);
    const PPoint at(110, 15);
    window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
    Settle();
    window->RunMainThreadPass();
    std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
    ASSERT_NE(edit, nullptr);
    calls.Clear();
    ASSERT_TRUE(window->LockViewHierarchy());
    root->RemoveAllChildElements(false, true);
    window->UnlockViewHierarchy();
    EXPECT_EQ(window->TextEditingState(), 0);
    edit->GrabText("7");
    edit->GrabKey(kOlderReturn, 0, 0);
    Settle();
    EXPECT_TRUE(calls.Lines().empty());
}

} // namespace
