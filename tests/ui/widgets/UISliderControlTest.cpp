#include "ui/widgets/UISliderControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include "tests/support/BlendByHand.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UISliderControlPrivate.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::TestWindow;
using test_support::UnderViewLock;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kSliderWhat = 0x736C6472; // 'sldr'

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// --- label formats ---------------------------------------------------------------------------

TEST(UISliderModel, LabelFormatJoinsNameAndFormat)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        const char* format;
        const char* label;
    };
    const Case cases[] = {
        {"Stereo Width", "%0F %%", "Stereo Width: %0F %%"},
        {"Stereo Width:", "%0F %%", "Stereo Width: %0F %%"},
        {"Stereo Width ", "%0F %%", "Stereo Width %0F %%"},
        {"", "%0F %%", "%0F %%"},
        {nullptr, "%.0f", "%.0f"},
        {"Gain", nullptr, "Gain: "},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        UISliderControl slider(200, c.name, c.format, 0, 1, nullptr, nullptr, nullptr, 0);
        EXPECT_STREQ(slider.LabelFormat().String(), c.label);
        EXPECT_STREQ(slider.Format().String(), c.format != nullptr ? c.format : "");
        EXPECT_TRUE(slider.RightLabelFormat().IsEmpty());
    }
    // A width below 40 gives the standard width.
    UISliderControl narrow(30, "x", "%d", 0, 1, nullptr, nullptr, nullptr, 0);
    float width = 0, height = 0;
    narrow.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 260);
    EXPECT_GT(height, 0);
}

// The two-value form duplicates the whole conversion, whatever code or
// printf conversion it is, and never takes "%%" for one.
TEST(UISliderModel, RangeFormatDuplicatesTheWholeConversion)
{
    struct Case {
        const char* format;
        const char* range;
    };
    const Case cases[] = {
        {"%.0f %%", "%.0f-%.0f %%"},
        {"Gain: %0dB dB", "Gain: %0dB-%0dB dB"},
        {"Swing %+16S", "Swing %+16S-%+16S"},
        {"%4B beats", "%4B-%4B beats"},
        {"100%% of %d", "100%% of %d-%d"},
        {"%%%0F", "%%%0F-%0F"},
        {"Level %5.2lf x", "Level %5.2lf-%5.2lf x"},
        {"%8S", "%8S-%8S"},
        {"%1F%%", "%1F-%1F%%"},
        {"%s", "%s-%s"},
        {"no conversion %%", "no conversion %%"},
        {"stray %y", "stray %y"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(UISliderControl::RangeFormatFor(PString(c.format)).String(), c.range);
    }
}

TEST(UISliderModel, RangeLabelTextsForEveryKindOfCode)
{
    struct Case {
        const char* format;
        float low, high;
        const char* text;
    };
    const Case cases[] = {
        {"%.0f %%", 20, 80, "20-80 %"},
        {"%0F %%", 0.2f, 0.8f, "20-80 %"},
        {"Gain: %0dB dB", -6, 0, "Gain: -6.0-0.0 dB"},
        {"%1F%%", 0.25f, 0.5f, "25.0-50.0%"},
        {"%0R %%", 0.25f, 0.5f, "75-50 %"},
        {"%4B", 6, 8, "1.50-2.00"},
        {"%s", 60, 72, "C4-C5"},
        {"%d of %d", 1, 2, ""}, // two conversions: refused
        {"%n", 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(UISliderControl::RenderRangeLabel(PString(c.format), c.low, c.high).String(),
                     c.text);
    }
}

// --- drawing ---------------------------------------------------------------------------------

// An HSV colour on the 0..255 scale (hue 255 a full turn), by the textbook
// formula in doubles.
std::uint32_t HSVByHand(double hue, double saturation, double value)
{
    const double h = std::fmod(hue * 360.0 / 256.0, 360.0) / 60.0;
    const double s = saturation / 255.0, v = value / 255.0;
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(h)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    const double m = v - c;
    auto byte = [&](double channel) { return std::uint32_t(std::lround((channel + m) * 255)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Each channel within `tolerance` of the expected one.
::testing::AssertionResult NearColor(std::uint32_t actual, std::uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class SliderDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override { UIColorManager::Acquire(nullptr, "Dark"); }
    void TearDown() override { UIColorManager::Release(nullptr); }
    DefaultFontEngine engine;
};

// A slider of 0..100 at 50 (its handle at left + 1 + W / 2), without value
// text, sampled a quarter and three quarters along, at the handle and just
// outside its frame, at widths 200 and 1000 in every colour mode.
TEST_F(SliderDrawingTest, EveryColourModeAtBothWidths)
{
    constexpr std::uint32_t kPaper = 0xFF123456;
    constexpr std::uint32_t kSelected = 0xFF2040C0;
    constexpr std::uint32_t kBar = 0xFF303030;
    constexpr std::uint32_t kLeftColor = 0xFFAA0000;
    constexpr std::uint32_t kRightColor = 0xFF00AA00;
    constexpr std::uint32_t kBlack = 0xFF000000;
    constexpr std::uint32_t kSliderGrey = 0xFF666666;
    const std::uint32_t outside = ui_color_manager->GetRGBColor(0xE50BE6);
    ui_hcl_color hcl;
    hcl.SetHSV(0, 80, 206);

    for (const float width : {200.0f, 1000.0f}) {
        for (const int mode : {0, 1, 2, 3, 4, 5, 6, 7, 10}) {
            SCOPED_TRACE("width " + std::to_string(int(width)) + " mode " + std::to_string(mode));
            test_support::GuardedCanvas canvas(1040, 40, kPaper);
            PBufferWindow view = canvas.View();
            UISliderControl slider(width, "Level", "%.0f", 0, 100, nullptr, nullptr, nullptr,
                                   UISliderControl::kNoValueText);
            const float left = 10, top = 8, height = slider.BarHeight();
            slider.SetFrame(PRect(left, top, left + width, top + height));
            slider.SetColors(kSelected, kBar);
            const bool twoColors = mode == 4 || mode == 5;
            slider.SetColorMode(SliderColorMode(mode), twoColors ? int(kLeftColor) : 255,
                                twoColors ? int(kRightColor) : 255);
            slider.SetValue(50, 3);
            slider.Render(&view);

            const int y = int(top + std::floor(height / 2));
            const int quarter = int(left + width / 4), threeQuarters = int(left + width * 3 / 4);
            const int hx = int(left + 1 + width / 2);
            auto at = [&](int x, int row) { return canvas.At(x, row); };
            // The column index of x and its share of the bar, as the ramps
            // step them.
            auto share = [&](int x) { return double(x - left - 1) / double(width); };
            // The rounded bar blends even opaque colours, by alpha / 256.
            const std::uint32_t bar = test_support::BlendByHand(kPaper, kBar);
            const std::uint32_t selected = test_support::BlendByHand(bar, kSelected);
            std::uint32_t expectLeft = bar, expectRight = bar;
            int tolerance = 0;
            switch (mode) {
            case 0:
                expectLeft = selected;
                break;
            case 1:
                expectLeft = HSVByHand(share(quarter) * 255, 255, 255);
                expectRight = HSVByHand(share(threeQuarters) * 255, 255, 255);
                tolerance = 3;
                break;
            case 2: {
                auto grey = [&](int x) {
                    const auto v =
                        std::uint32_t(std::lround(255.0 * (x + 0.5 - (left + 1)) / (width - 2)));
                    return 0xFF000000u | v << 16 | v << 8 | v;
                };
                expectLeft = grey(quarter);
                expectRight = grey(threeQuarters);
                tolerance = 2;
                break;
            }
            case 3: // written, not blended
                expectLeft = expectRight = kBar;
                break;
            case 4:
                expectLeft = kLeftColor;
                expectRight = kRightColor;
                break;
            case 5:
                expectLeft = 0xFFFFE800; // the yellow of the middle
                expectRight = kRightColor;
                break;
            case 6:
                expectLeft = selected;
                expectRight = test_support::BlendByHand(bar, outside);
                break;
            case 10: {
                auto ramp = [&](int x) {
                    ui_hcl_color c = hcl;
                    c.h = float(std::fmod(share(x) * 360, 360.0));
                    return std::uint32_t(c.HCLToRGB().color);
                };
                expectLeft = ramp(quarter);
                expectRight = ramp(threeQuarters);
                tolerance = 2;
                break;
            }
            default:
                break;
            }
            EXPECT_TRUE(NearColor(at(quarter, y), expectLeft, tolerance));
            EXPECT_TRUE(NearColor(at(threeQuarters, y), expectRight, tolerance));
            if (mode == 3) {
                EXPECT_EQ(at(quarter, int(top) + 1), test_support::BlendByHand(kBar, 0x22000000));
                EXPECT_EQ(at(quarter, int(top + height) - 2),
                          test_support::BlendByHand(kBar, 0x44FFFFFF));
            }
            if (mode == 0) {
                EXPECT_EQ(at(hx - 2, y), selected);
                EXPECT_EQ(at(hx, y), bar) << "no handle marks";
            } else {
                EXPECT_EQ(at(hx, y), kBlack);
                EXPECT_EQ(at(hx - 1, y), kSliderGrey);
                EXPECT_EQ(at(hx + 1, y), kSliderGrey);
            }
            // Nothing outside the frame, though the ramps step on to its end.
            EXPECT_EQ(at(int(left) - 1, y), kPaper);
            EXPECT_EQ(at(int(left + width), y), kPaper);
            EXPECT_EQ(at(quarter, int(top) - 1), kPaper);
            EXPECT_EQ(at(quarter, int(top + height)), kPaper);
            EXPECT_TRUE(canvas.GuardsIntact());
        }
    }
}

TEST_F(SliderDrawingTest, HandlePlacesAndTheTrafficLight)
{
    struct Case {
        const char* name;
        float value;
        int mode;
        int handle;           // the handle's black line, from the frame's left
        std::uint32_t leftOf; // two pixels left of it
    };
    // 0x00ffe800 at alpha 127 over red and 0x005bef71 at 127 over yellow,
    // each channel (top x 127 + bottom x 129) >> 8.
    const Case cases[] = {
        {"at 50", 50, 7, 101, test_support::BlendByHand(0xFF123456, 0xFF303030)},
        {"at 0", 0, 7, 1, 0},
        // At the right end the handle keeps to the bar's last columns.
        {"at 100", 100, 7, 198, 0},
        {"traffic light at 25", 25, 5, 51, 0xFFFF7300},
        {"traffic light at 75", 75, 5, 151, 0xFFADEB38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::GuardedCanvas canvas(240, 40, 0xFF123456);
        PBufferWindow view = canvas.View();
        UISliderControl slider(200, "", "%.0f", 0, 100, nullptr, nullptr, nullptr,
                               UISliderControl::kNoValueText);
        slider.SetFrame(PRect(10, 8, 210, 8 + slider.BarHeight()));
        slider.SetColors(0xFF2040C0, 0xFF303030);
        slider.SetColorMode(SliderColorMode(c.mode), 0, int(0xFF0000FF));
        slider.SetValue(c.value, 3);
        slider.Render(&view);
        const int y = 8 + int(slider.BarHeight() / 2);
        EXPECT_EQ(canvas.At(10 + c.handle, y), 0xFF000000u);
        if (c.leftOf != 0) {
            EXPECT_EQ(canvas.At(10 + c.handle - 2, y), c.leftOf);
        }
        EXPECT_EQ(canvas.At(10 + c.handle - 1, y), 0xFF666666u);
        EXPECT_EQ(canvas.At(210, y), 0xFF123456u) << "nothing past the frame";
    }
}

// --- texts over the bar ------------------------------------------------------------------------

// A slider's text reads over the fill under it: the theme's text colour
// while it is light on a dark fill or dark on a light one and stands out,
// else black over a light fill and white over a dark one (modifier 12's
// choice), keeping the text's own alpha.
TEST(UISliderText, ColourReadsOverTheFillUnderIt)
{
    constexpr std::uint32_t kDarkGround = 0xFF1F1F1F;
    struct Case {
        const char* name;
        std::uint32_t preferred, under, expected;
    };
    const Case cases[] = {
        {"white on the dark themes' range stays", 0xFFFFFFFF, 0xFF0085E3, 0xFFFFFFFF},
        {"white on yellow turns black", 0xFFFFFFFF, 0xFFFFE800, 0xFF000000},
        {"white on light grey turns black", 0xFFFFFFFF, 0xFF909090, 0xFF000000},
        {"black on black turns white", 0xFF000000, 0xFF101010, 0xFFFFFFFF},
        {"black on a light theme's blue turns white", 0xFF000000, 0xFF0078D7, 0xFFFFFFFF},
        {"black on a light ground stays", 0xFF000000, 0xFFEBEBEB, 0xFF000000},
        {"grey on a dark bar stays", 0xFFA0A0A0, 0xFF1F1F1F, 0xFFA0A0A0},
        {"dim text keeps its alpha", 0x60FFFFFF, 0xFFFFE800, 0x60000000},
        {"a translucent fill counts over the ground", 0xFF000000, 0x20FFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slider_detail::ContrastTextColor(c.preferred, c.under, kDarkGround), c.expected);
    }
    // The small value text grows with the font and never shrinks below 9.
    EXPECT_EQ(slider_detail::SmallValueTextSize(8), 9.0f);
    EXPECT_EQ(slider_detail::SmallValueTextSize(12), 9.0f);
    EXPECT_EQ(slider_detail::SmallValueTextSize(24), 18.0f);
}

// Drawn: the value text over a yellow traffic light (dark theme), over the
// dark end of the grey ramp (light theme) and over a light theme's blue
// range shows ink that contrasts with the fill: dark on yellow, light on
// the dark fills.
TEST_F(SliderDrawingTest, ValueTextReadsOverTheFillUnderIt)
{
    struct Case {
        const char* theme;
        int mode;
        float width;
        float value;
        bool darkInk;
    };
    const Case cases[] = {
        {"Dark", 5, 200, 50, true},
        {"OS Y Light", 2, 1000, 50, false},
        {"Windy 10", 0, 200, 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " mode " + std::to_string(c.mode));
        ui_color_manager->SetTheme(c.theme, false);
        test_support::GuardedCanvas canvas(1040, 40, 0xFF808080);
        PBufferWindow view = canvas.View();
        UISliderControl slider(c.width, "Level", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
        const float left = 10, top = 8, height = slider.BarHeight();
        slider.SetFrame(PRect(left, top, left + c.width, top + height));
        slider.SetColorMode(SliderColorMode(c.mode), 0, int(0xFF0000FF));
        slider.SetValue(c.value, 3);
        slider.Render(&view);
        // Ink: pixels far to the dark or the light side, where the text is
        // (its first 50 pixels, clear of the handle).
        int ink = 0;
        for (int y = int(top) + 2; y < int(top + height) - 2; y++) {
            for (int x = int(left) + 4; x < int(left) + 54; x++) {
                const std::uint32_t brightness = p_color_luminance(canvas.At(x, y)) >> 8;
                ink += c.darkInk ? (brightness <= 60 ? 1 : 0) : (brightness >= 190 ? 1 : 0);
            }
        }
        EXPECT_GE(ink, 10);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
    ui_color_manager->SetTheme("Dark", false);
}

// --- values ----------------------------------------------------------------------------------

// A slider in a shown window, its message logged when the looper delivers
// it.
class SliderWindowTest : public test_support::ShownWindowTest
{
protected:
    SliderWindowTest() : ShownWindowTest(1100, 120) {}

    PMessage LoggingMessage()
    {
        PMessage message(kSliderWhat);
        message.SetHandlerFunction([this](PMessage* delivered, void*) {
            std::string line = "msg";
            float value = 0;
            for (const char* name : {"value", "valuemax", "value2"}) {
                if (delivered->FindFloat(name, &value) == 0)
                    line += std::string(" ") + name + "=" + Number(value);
            }
            line += " event=" + std::to_string(delivered->FindInt32("event"));
            if (delivered->FindPointer("slidercontrol") == nullptr)
                line += " without slider";
            messages.Add(line);
            return true;
        });
        return message;
    }

    // The slider at (10, 10) with `width`, logging its change function and
    // hook to `calls`; its parent owns it.
    UISliderControl* Add(float width, const char* format, float minimum, float maximum,
                         int flags = 0, bool withFunction = true, bool withHook = true)
    {
        PMessage message = LoggingMessage();
        auto* slider = new UISliderControl(width, "S", format, minimum, maximum, nullptr, nullptr,
                                           &message, flags);
        slider->SetFrame(PRect(10, 10, 10 + width, 10 + slider->BarHeight()));
        if (withFunction) {
            slider->fChangeFunction = [this](UISliderControl* s, ui_action action) {
                calls.Add("fn " + std::to_string(action) + " " + Number(s->RangeMinimumValue()) +
                          " " + Number(s->RangeMaximumValue()));
            };
        }
        if (withHook) {
            slider->SetUserData(&calls);
            slider->SetHookFunction([](UISliderControl* s, ui_action action, float value, int n) {
                static_cast<EventLog*>(s->UserData())
                    ->Add("hook " + std::to_string(action) + " " + Number(value) + " " +
                          std::to_string(n));
            });
        }
        UnderViewLock(window, [&] { root->AddElement(slider); });
        return slider;
    }

    void Clear()
    {
        calls.Clear();
        messages.Clear();
    }

    EventLog calls;
    EventLog messages;
    DefaultFontEngine engine;
};

TEST_F(SliderWindowTest, SetValueClampsMovesTheHandleAndPostsByMode)
{
    struct Case {
        const char* name;
        float minimum, maximum;
        const char* format;
        float value;
        int mode;
        float stored, position;
        Lines posted;
    };
    // Every slider starts at its minimum, handle at 0.
    const Case cases[] = {
        {"mode 3 clamps and moves silently", -60, 12, "%.1f", 150, 3, 12, 1, {}},
        {"mode 0 posts without moving", -60, 12, "%.1f", 0, 0, 0, 0, {"msg value=0 event=2"}},
        {"mode 2 posts without moving", 0, 100, "%.1f", 40, 2, 40, 0, {"msg value=40 event=2"}},
        {"mode 1 moves and posts", 0, 100, "%.1f", 40, 1, 40, 0.4f, {"msg value=40 event=2"}},
        {"a whole-number label posts it rounded",
         0,
         100,
         "%.0f",
         2.5f,
         1,
         2.5f,
         0.025f,
         {"msg value=3 event=2"}},
        {"an empty range puts the handle right", 5, 5, "%.1f", 7, 3, 5, 1, {}},
        {"a reversed range clamps between its ends", 10, 0, "%.1f", -4, 3, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, c.format, c.minimum, c.maximum);
        slider->SetValue(c.minimum, 3);
        slider->SetValueInternal(0);
        slider->SetValue(c.value, c.mode);
        slider->SetValue(NAN, 1); // ignored
        Settle();
        EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), c.stored);
        EXPECT_FLOAT_EQ(slider->ValueInternal(), c.position);
        EXPECT_EQ(messages.Lines(), c.posted);
        EXPECT_TRUE(calls.Lines().empty()) << "setting from code reports to nobody else";
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

TEST_F(SliderWindowTest, SecondValueFollowsTheModeInPlaceAndName)
{
    UISliderControl* range = Add(200, "%.1f", 0, 100);
    range->SetRangeEditingMode(true);
    range->SetRangeValues(20, 80);
    EXPECT_FLOAT_EQ(range->RangeMinimumValue(), 20);
    EXPECT_FLOAT_EQ(range->RangeMaximumValue(), 80);
    EXPECT_FLOAT_EQ(range->ValueInternal(), 0.2f);
    EXPECT_FLOAT_EQ(range->SecondValueInternal(), 0.8f);
    // Reversed: the second handle keeps the upper argument, the first never passes it.
    range->SetRangeValues(80, 20);
    EXPECT_FLOAT_EQ(range->RangeMinimumValue(), 20);
    EXPECT_FLOAT_EQ(range->RangeMaximumValue(), 20);
    EXPECT_FLOAT_EQ(range->ValueInternal(), 0.2f);
    EXPECT_FLOAT_EQ(range->SecondValueInternal(), 0.2f);
    range->SetRangeValues(150, -10); // both clamped first
    EXPECT_FLOAT_EQ(range->RangeMinimumValue(), 0);
    EXPECT_FLOAT_EQ(range->RangeMaximumValue(), 0);
    range->SetRangeValues(20, 80);
    range->SetValue2(70, 1);
    EXPECT_FLOAT_EQ(range->SecondValueInternal(), 0.7f);

    UISliderControl* parts = Add(200, "%.1f", 10, 110);
    parts->fThreePartMode = true;
    parts->SetValue2(40, 1); // the right part: 30 from the right end
    EXPECT_FLOAT_EQ(parts->SecondValueInternal(), 0.7f);
    parts->SetValue2(40, 1); // unchanged: nothing posted
    parts->SetValue2(300, 3);
    EXPECT_FLOAT_EQ(parts->RangeMaximumValue(), 110);
    EXPECT_FLOAT_EQ(parts->SecondValueInternal(), 0);
    Settle();
    EXPECT_EQ(messages.Lines(), (Lines{"msg valuemax=70 event=2", "msg value2=40 event=2"}));
}

TEST_F(SliderWindowTest, WheelStepsTheFirstHandle)
{
    struct Case {
        const char* name;
        bool range;
        float start, amount;
        int modifiers;
        float position;
    };
    const Case cases[] = {
        {"3 is a hundredth", false, 0.5f, 3, 0, 0.51f},
        {"shift makes it finer", false, 0.5f, 3, 1, 0.50075f},
        {"down", false, 0.5f, -30, 0, 0.4f},
        {"held at the right end", false, 1, 3, 0, 1},
        {"held at the left end", false, 0, -3, 0, 0},
        {"stops at the second handle", true, 0.59f, 30, 0, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, "%.2f", 0, 100);
        if (c.range) {
            slider->SetRangeEditingMode(true);
            slider->SetRangeValues(0, 60);
        }
        slider->SetValueInternal(c.start);
        window->Wheel(PPoint(50, 15), c.amount, c.modifiers);
        Settle();
        EXPECT_NEAR(slider->ValueInternal(), c.position, 1e-6);
        const std::string value = Number(slider->RangeMinimumValue());
        const std::string second = Number(slider->RangeMaximumValue());
        EXPECT_EQ(calls.Lines(),
                  (Lines{"fn 1 " + value + " " + second, "hook 1 " + value + " -1"}));
        EXPECT_EQ(messages.Lines(), (Lines{"msg value=" + value + " event=2"}));
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// --- pointer and typed entry -------------------------------------------------------------

// One scripted press: where (x; y is the bar's middle), with which button
// and modifiers, then the pointer's x at each poll, then the release.
struct PointerPath {
    float press;
    unsigned int buttons;
    int modifiers;
    std::vector<float> moves;
};

void Script(TestWindow* window, const PointerPath& path)
{
    constexpr float y = 15;
    window->Press(PPoint(path.press, y), path.buttons, path.modifiers).Move(PPoint(path.press, y));
    float x = path.press;
    for (float to : path.moves) {
        x = to;
        window->Move(PPoint(x, y));
    }
    window->ReleaseButtons(PPoint(x, y));
}

// Frames start at x = 10 and are 200 wide: the pointer at x stands for
// (x - 11) / 200.
TEST_F(SliderWindowTest, SingleValueFollowsThePointer)
{
    struct Case {
        const char* name;
        PointerPath path;
        bool functionAndHook;
        Lines calls;
        Lines posted;
    };
    const Case cases[] = {
        {"left drag, on past the right end",
         {111, 1, 0, {131, 151, 400}},
         true,
         {"fn 1 50 0", "hook 1 50 -1", "fn 0 60 0", "hook 0 60 -1", "fn 0 70 0", "hook 0 70 -1",
          "fn 0 100 0", "hook 0 100 -1", "fn 2 100 0"},
         {"msg value=50 event=1", "msg value=60 event=0", "msg value=70 event=0",
          "msg value=100 event=0"}},
        // The right button starts in the middle; 100 pixels then move the
        // handle as far as 2 pixels do.
        {"right fine drag",
         {71, 2, 0, {171}},
         true,
         {"fn 1 50 0", "hook 1 50 -1", "fn 0 31 0", "hook 0 31 -1", "fn 2 31 0"},
         {"msg value=50 event=1", "msg value=31 event=0"}},
        {"control-left press sets the minimum",
         {111, 1, 2, {}},
         true,
         {"fn 1 0 0", "hook 1 0 -1", "fn 2 0 0"},
         {"msg value=0 event=1"}},
        {"control-right press sets the maximum",
         {111, 2, 2, {}},
         true,
         {"fn 1 100 0", "hook 1 100 -1", "fn 2 100 0"},
         {"msg value=100 event=1"}},
        {"a press at the left end sets the minimum",
         {11, 1, 0, {}},
         true,
         {"fn 1 0 0", "hook 1 0 -1", "fn 2 0 0"},
         {"msg value=0 event=1"}},
        {"the message alone also gets the release",
         {111, 1, 0, {131}},
         false,
         {},
         {"msg value=50 event=1", "msg value=60 event=0", "msg value=60 event=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, "%.0f", 0, 100, 0, c.functionAndHook, c.functionAndHook);
        Script(window, c.path);
        Settle();
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_EQ(messages.Lines(), c.posted);
        EXPECT_FALSE(slider->IsTracking());
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

TEST_F(SliderWindowTest, RangeHandlesPushEachOtherAhead)
{
    struct Case {
        const char* name;
        PointerPath path;
        int flags;
        Lines calls;
        Lines posted;
    };
    // Handles at 30 and 60 of 0..100.
    const Case cases[] = {
        {"the first pushes the second",
         {71, 1, 0, {171}},
         0,
         {"fn 1 30 60", "hook 1 30 -1", "fn 0 80 80", "hook 0 80 -1", "fn 128 80 80",
          "hook 128 80 -1", "fn 2 80 80"},
         {"msg value=30 valuemax=60 event=1", "msg value=80 valuemax=80 event=0"}},
        {"the second pushes the first back",
         {131, 1, 0, {31}},
         0,
         {"fn 129 30 60", "hook 129 60 -1", "fn 128 10 10", "hook 128 10 -1", "fn 0 10 10",
          "hook 0 10 -1", "fn 130 10 10"},
         {"msg value=30 valuemax=60 event=1", "msg value=10 valuemax=10 event=0"}},
        {"no release report without a change",
         {71, 1, 0, {}},
         0,
         {"fn 1 30 60", "hook 1 30 -1"},
         {"msg value=30 valuemax=60 event=1"}},
        {"unless asked for",
         {71, 1, 0, {}},
         UISliderControl::kAlwaysReportRelease,
         {"fn 1 30 60", "hook 1 30 -1", "fn 2 30 60"},
         {"msg value=30 valuemax=60 event=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, "%.0f %%", 0, 100, c.flags);
        slider->SetRangeEditingMode(true);
        slider->SetRangeValues(30, 60);
        Script(window, c.path);
        Settle();
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_EQ(messages.Lines(), c.posted);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// Three parts of 10..110: 20 on the left, 30 on the right (value2 40). The
// parts are measured from the minimum, and they never overlap.
TEST_F(SliderWindowTest, ThreePartsKeepTheirRoom)
{
    struct Case {
        const char* name;
        PointerPath path;
        Lines calls;
        Lines posted;
    };
    const Case cases[] = {
        {"the left part grows into the middle",
         {51, 1, 0, {131}},
         {"fn 1 30 40", "hook 1 30 -1", "fn 0 70 40", "hook 0 70 -1", "fn 2 70 40"},
         {"msg value=30 value2=40 event=1", "msg value=70 value2=40 event=0"}},
        {"the left part pushes the right part",
         {51, 1, 0, {171}},
         {"fn 1 30 40", "hook 1 30 -1", "fn 0 90 30", "hook 0 90 -1", "fn 2 90 30"},
         {"msg value=30 value2=40 event=1", "msg value=90 value2=30 event=0"}},
        {"the right part pushes the left part",
         {151, 1, 0, {31}},
         {"fn 129 30 40", "hook 129 40 -1", "fn 128 20 100", "hook 128 100 -1", "fn 130 20 100"},
         {"msg value=30 value2=40 event=1", "msg value=20 value2=100 event=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, "%.0f", 10, 110);
        slider->fThreePartMode = true;
        slider->SetValue(30, 3);
        slider->SetValue2(40, 3);
        Script(window, c.path);
        Settle();
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_EQ(messages.Lines(), c.posted);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// The edit's key codes.
constexpr int kSliderReturn = 13;
constexpr int kSliderEscape = 27;
constexpr int kSliderBackspace = 8;

TEST_F(SliderWindowTest, DoubleClickTypesAValue)
{
    struct Case {
        const char* name;
        bool threePart;
        float at; // where the double click lands
        const char* shown;
        const char* typed;
        int key;
        float value, second;
        Lines calls;
        Lines posted;
    };
    const Case cases[] = {
        {"typed",
         false,
         111,
         "50 %",
         "75",
         kSliderReturn,
         0.75f,
         0,
         {"fn 1 0.75 0", "hook 1 0.75 -1"},
         {"msg value=0.75 event=1"}},
        {"held at the maximum",
         false,
         111,
         "50 %",
         "200",
         kSliderReturn,
         1,
         0,
         {"fn 1 1 0", "hook 1 1 -1"},
         {"msg value=1 event=1"}},
        {"cancelled", false, 111, "50 %", "75", kSliderEscape, 0.5f, 0, {}, {}},
        {"empty", false, 111, "50 %", nullptr, kSliderReturn, 0.5f, 0, {}, {}},
        // Parts of 0..1: 0.3 left, 0.2 right (handles at 0.3 and 0.8).
        {"left part",
         true,
         71,
         "30 %",
         "40",
         kSliderReturn,
         0.4f,
         0.2f,
         {"fn 1 0.4 0.2", "hook 1 0.4 -1"},
         {}},
        {"a right part too large pushes the left part",
         true,
         171,
         "20 %",
         "90",
         kSliderReturn,
         0.1f,
         0.9f,
         {"fn 129 0.1 0.9", "hook 129 0.9 -1"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UISliderControl* slider = Add(200, "%0F %%", 0, 1);
        if (c.threePart) {
            slider->fThreePartMode = true;
            slider->SetValue(0.3f, 3);
            slider->SetValue2(0.2f, 3);
        } else {
            slider->SetValue(0.5f, 3);
        }
        // The first click of the two is a press of its own.
        const PPoint at(c.at, 15);
        window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
        Settle();
        Clear();
        window->RunMainThreadPass(); // the edit's set-up
        std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        EXPECT_STREQ(window->GetCurrentlyEditedText().String(), c.shown);
        // The text starts selected: typing replaces it.
        if (c.typed != nullptr)
            edit->GrabText(c.typed);
        else
            edit->GrabKey(kSliderBackspace, 0, 0);
        edit->GrabKey(c.key, 0, 0);
        Settle();
        EXPECT_EQ(window->TextEditingState(), 0);
        EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), c.value);
        if (c.threePart) {
            EXPECT_FLOAT_EQ(slider->RangeMaximumValue(), c.second);
        }
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_EQ(messages.Lines(), c.posted);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// A change function may remove its own slider: the drag goes no further.
TEST_F(SliderWindowTest, ReportThatRemovesTheSliderEndsTheDrag)
{
    UISliderControl* slider = Add(200, "%.0f", 0, 100);
    slider->fChangeFunction = [this](UISliderControl* s, ui_action action) {
        calls.Add("fn " + std::to_string(action));
        EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(s, false); }), 0);
    };
    Script(window, {111, 1, 0, {131, 151}});
    Settle();
    EXPECT_EQ(calls.Lines(), (Lines{"fn 1"}));
    EXPECT_TRUE(messages.Lines().empty());
    EXPECT_EQ(root->CountChildren(), 0);
}

// A slider deleted while its typed entry is open ends the entry with it; a
// late key to the old editor reaches nobody.
TEST_F(SliderWindowTest, DeletingTheSliderDuringTypedEntryIsClean)
{
    Add(200, "%.0f", 0, 100);
    const PPoint at(111, 15);
    window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
    Settle();
    window->RunMainThreadPass();
    std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
    ASSERT_NE(edit, nullptr);
    Clear();
    ASSERT_TRUE(window->LockViewHierarchy());
    root->RemoveAllChildElements(false, true);
    window->UnlockViewHierarchy();
    EXPECT_EQ(window->TextEditingState(), 0);
    edit->GrabText("7");
    edit->GrabKey(kSliderReturn, 0, 0);
    Settle();
    EXPECT_TRUE(calls.Lines().empty());
    EXPECT_TRUE(messages.Lines().empty());
}

} // namespace
