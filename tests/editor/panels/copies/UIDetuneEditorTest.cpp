// The detune editor's geometry without a window: the fit of its axis to
// the oscillators' ratios (and the ruler that follows it), where each line
// stands and how high, what a point hits, and what is drawn. The expected
// axis ends are worked out from the ratios by hand (95 % of the lowest
// ratio, at most 0.95, to 105 % of the highest, at least 1.05).

#include "editor/panels/copies/UIDetuneEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/AmplitudeDisplaySettings.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace detune_editor_test
{

using test_support::GuardedCanvas;

constexpr std::uint32_t kCanvas = 0xFF777777;
constexpr std::uint32_t kBackground = 0xFF101010;
constexpr std::uint32_t kUnselected = 0xFFFF0000;
constexpr std::uint32_t kSelected = 0xFF0000FF;

std::uint32_t DetuneEditorTestColours(std::uint32_t token)
{
    switch (token) {
    case 0x100000:
        return kBackground;
    case 0x170000:
        return kUnselected;
    case 0x180000:
        return kSelected;
    case 0x1D0000:
        return 0xFFC0C0C0;
    case 0x1E0000:
        return 0xFFE0E0E0;
    default:
        return token;
    }
}

// An editor over eight-entry arrays with a frame of W 400 and H 202 at
// (20, 10): 200 pixels for the maximum amplitude 1.2, so 1/6 of a unit is
// 200/7.2 = 27.78 pixels. Linear amplitudes over a
// 60 dB span topped at 0 dB until the display settings are restored.
class DetuneEditorGeometry : public ::testing::Test
{
protected:
    static constexpr float L = 20;
    static constexpr float T = 10;
    static constexpr float W = 400;
    static constexpr float H = 202;
    static constexpr float B = T + H;

    void SetUp() override
    {
        savedResolver = p_set_color_resolver(DetuneEditorTestColours);
        amplitudeDisplay.Apply();
        editor = std::make_unique<UIDetuneEditor>(ratios, amplitudes, 0);
        editor->SetFrame(PRect(L, T, L + W, B));
    }
    void TearDown() override
    {
        p_set_color_resolver(savedResolver);
        amplitudeDisplay.Restore();
    }

    void Show(std::vector<float> const& r, std::vector<float> const& a = {})
    {
        for (std::size_t i = 0; i < r.size(); i++) {
            ratios[i] = r[i];
            amplitudes[i] = i < a.size() ? a[i] : 1.0f;
        }
        editor->SetSourcePartials(ratios, amplitudes, int(r.size()));
    }
    // Column of ratio r on an axis from `left` to `right`.
    static float X(float r, double left, double right)
    {
        return L + float(std::floor(W * (r - left) / (right - left) + 0.5));
    }
    void Draw()
    {
        PBufferWindow buffer = canvas.View();
        editor->Render(&buffer);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
    std::uint32_t At(float x, float y) { return canvas.At(int(x), int(y)); }
    int Run(float x, std::uint32_t colour)
    {
        int h = 0;
        for (float y = B - 1; y >= T && At(x, y) == colour; y--)
            h++;
        return h;
    }

    test_support::DefaultFontEngine fonts;
    float ratios[8] = {};
    float amplitudes[8] = {};
    std::unique_ptr<UIDetuneEditor> editor;
    GuardedCanvas canvas{int(L + W + 40), int(B + 40), kCanvas};
    PColorResolverFunction savedResolver = nullptr;
    test_support::AmplitudeDisplaySettings amplitudeDisplay;
};

// --- the horizontal fit -----------------------------------------------------------------

struct FitCase {
    std::string name;
    std::vector<float> ratios;
    double left;  // the ratio at the left edge: from x M
    double right; // M
};

class DetuneEditorFit : public DetuneEditorGeometry, public testing::WithParamInterface<FitCase>
{
};

// The axis runs from `left` to `right`, the ruler shows the same range and
// every line stands at its ratio's column; the vertical axis always tops
// out at 1.2 here.
TEST_P(DetuneEditorFit, AxisRunsFromBelowTheLowestToAboveTheHighestRatio)
{
    FitCase const& c = GetParam();
    FrequencyScale ruler(1, kFrequencyScaleLinear, editor.get());
    editor->fRuler = &ruler;
    Show(c.ratios);
    EXPECT_NEAR(editor->RangeMax(), c.right, 1e-5);
    EXPECT_NEAR(editor->CalculateMaximumFrequency(), c.right, 1e-5);
    EXPECT_NEAR(editor->From() * editor->RangeMax(), c.left, 1e-5);
    EXPECT_EQ(editor->To(), 1.0f);
    EXPECT_NEAR(ruler.From(), editor->From(), 1e-7) << "the ruler shows the editor's range";
    EXPECT_NEAR(ruler.Max(), c.right, 1e-5);
    EXPECT_NEAR(editor->MaximumAmplitude(), 1.2, 1e-6);
    for (float r : c.ratios)
        EXPECT_EQ(editor->RatioToX(r), X(r, c.left, c.right)) << "ratio " << r;
    EXPECT_EQ(editor->RatioToX(1.0f), X(1.0f, c.left, c.right)) << "the reference";
    EXPECT_LE(c.left, 1.0);
    EXPECT_GE(c.right, 1.0) << "the reference line stays in view";
}

const FitCase kFitCases[] = {
    // 1.05 x 1.1075 = 1.162875 and 0.95 x 0.89 = 0.8455.
    {"SixTypicalRatios", {1.0199f, 0.9805f, 1.0622f, 0.9371f, 1.1075f, 0.8900f}, 0.8455, 1.162875},
    {"NoOscillators", {}, 0.95, 1.05},
    {"OneOscillatorAtTheInput", {1.0f}, 0.95, 1.05},
    {"OnlyAboveOne", {1.5f, 2.0f}, 0.95, 2.1},
    {"EqualRatiosBelowOne", {0.5f, 0.5f}, 0.475, 1.05},
    {"EqualRatiosAboveOne", {1.2f, 1.2f}, 0.95, 1.26},
    {"LowestAllowedRatio", {0.01f, 4.0f}, 0.0095, 4.2},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneEditorFit, testing::ValuesIn(kFitCases),
                         test_support::CaseName<FitCase>);

// Ratios that are no numbers (a damaged array) are left out of the fit,
// so the axis keeps a scale.
TEST_F(DetuneEditorGeometry, RatiosThatAreNoNumbersLeaveTheFitAlone)
{
    Show({std::numeric_limits<float>::quiet_NaN(), 1.5f, std::numeric_limits<float>::infinity()});
    EXPECT_NEAR(editor->RangeMax(), 1.575, 1e-5);
    EXPECT_NEAR(editor->From() * editor->RangeMax(), 0.95, 1e-5);
    Draw();
}

// What the ruler hands the editor: a range maximum only when it is a
// positive number, the visible range, and no kind but the linear one.
TEST_F(DetuneEditorGeometry, RulerOperationsStoreTheRange)
{
    editor->SetHorizontalRange(0, 3.0f);
    EXPECT_EQ(editor->HorizontalRangeMax(), 3.0f);
    editor->SetHorizontalRange(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(editor->HorizontalRangeMax(), 3.0f) << "no number is no range";
    editor->SetHorizontalRange(0, 0);
    EXPECT_EQ(editor->HorizontalRangeMax(), 3.0f);
    editor->SetFromTo(0.25f, 0.75f, false);
    EXPECT_EQ(editor->From(), 0.25f);
    EXPECT_EQ(editor->To(), 0.75f);
    editor->SetFrequencyScaleKind(kFrequencyScaleLog10);
    EXPECT_TRUE(editor->AcceptsFrequencyScaleKind(kFrequencyScaleLinear));
    EXPECT_FALSE(editor->AcceptsFrequencyScaleKind(kFrequencyScaleLog10));
    // An empty view puts everything at the left edge instead of dividing by 0.
    editor->SetFromTo(0.5f, 0.5f, false);
    EXPECT_EQ(editor->RatioToX(1.0f), L);
}

// --- heights and drawing -----------------------------------------------------------------

struct HeightCase {
    std::string name;
    int decibels; // use_dB_for_amplitude
    float amplitude;
    float height; // above the bottom edge, unrounded
};

class DetuneEditorHeight : public DetuneEditorGeometry,
                           public testing::WithParamInterface<HeightCase>
{
};

// Linear: 200/1.2 pixels a unit. Decibels over 60 dB: the maximum 1.2 at
// the top less 2 pixels, -30 dB below it half way, -60 dB and less at 0.
TEST_P(DetuneEditorHeight, AmplitudeStandsAtItsHeightAndBack)
{
    HeightCase const& c = GetParam();
    use_dB_for_amplitude = c.decibels;
    Show({1.0f});
    EXPECT_NEAR(editor->AmplitudeToPixelsWithoutRounding(c.amplitude), c.height, 1e-3);
    if (c.height > 0) {
        EXPECT_NEAR(editor->PixelsToAmplitude(c.height), c.amplitude, 1e-5);
    }
}

const HeightCase kHeightCases[] = {
    {"LinearFull", 0, 1.0f, 200.0f / 1.2f},
    {"LinearSixTenths", 0, 0.6f, 100.0f},
    {"LinearSilent", 0, 0.0f, 0.0f},
    {"DecibelsMaximum", 1, 1.2f, 200.0f},
    {"DecibelsHalfTheSpan", 1, 1.2f * 0.031622777f, 100.0f},
    {"DecibelsBelowTheSpan", 1, 1.2f * 0.0005f, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneEditorHeight, testing::ValuesIn(kHeightCases),
                         test_support::CaseName<HeightCase>);

// Each oscillator is a one-pixel line at its column as high as its
// amplitude, a fractional height showing as a partly covered pixel; the
// reference at ratio 1 is drawn first, so an oscillator at 1 covers it;
// nothing is drawn outside the frame.
TEST_F(DetuneEditorGeometry, LinesStandAtTheirRatiosAsHighAsTheirAmplitudes)
{
    // 0.61, 0.31 and 0.91 stand 101.7, 51.7 and 151.7 pixels high.
    Show({0.9f, 1.1f, 1.0f}, {0.61f, 0.31f, 0.91f});
    const double left = 0.855, right = 1.155;
    Draw();
    EXPECT_EQ(Run(X(0.9f, left, right), kUnselected), 101);
    EXPECT_EQ(Run(X(1.1f, left, right), kUnselected), 51);
    EXPECT_EQ(Run(X(1.0f, left, right), kUnselected), 151);
    EXPECT_EQ(At(X(0.9f, left, right) + 1, B - 1), kBackground) << "one pixel wide";
    // 1/6 stands 27.78 pixels: 27 whole ones and a pixel 78 % covered.
    Show({1.1f}, {1.0f / 6});
    Draw();
    const float x = X(1.1f, 0.95, right);
    EXPECT_EQ(Run(x, kUnselected), 27);
    EXPECT_EQ(At(x, B - 28), OverlayColor(kBackground, (kUnselected & 0xFFFFFF) | 198u << 24));
    // The reference line, lighter than the background, at ratio 1 amplitude 1.
    const float reference = X(1.0f, 0.95, right);
    const std::uint32_t light = OverlayColor(kBackground, 0x60FFFFFFu) | 0xFF000000u;
    EXPECT_EQ(Run(reference, light), 166);
    for (float column = 0; column < L + W + 40; column++)
        ASSERT_EQ(At(column, B), kCanvas) << column;
}

// A silent oscillator still shows one pixel; no oscillators: the reference
// alone.
TEST_F(DetuneEditorGeometry, SilentOscillatorsShowAPixelAndNoneShowTheReference)
{
    Show({1.05f}, {0.0f});
    Draw();
    EXPECT_EQ(Run(X(1.05f, 0.95, 1.1025), kUnselected), 1);
    Show({});
    Draw();
    for (float column = L; column < L + W; column++)
        ASSERT_NE(At(column, B - 1), kUnselected) << column;
    EXPECT_EQ(At(X(1.0f, 0.95, 1.05), B - 1), OverlayColor(kBackground, 0x60FFFFFFu) | 0xFF000000u);
}

// Without amplitudes every line reads as 1.
TEST_F(DetuneEditorGeometry, WithoutAmplitudesEveryLineIsFull)
{
    ratios[0] = 0.9f;
    ratios[1] = 1.1f;
    editor->SetSourcePartials(ratios, nullptr, 2);
    Draw();
    EXPECT_EQ(Run(X(0.9f, 0.855, 1.155), kUnselected), 166);
    EXPECT_NEAR(editor->MaximumAmplitude(), 1.2, 1e-6);
}

// --- hit test ------------------------------------------------------------------------------

struct HitCase {
    std::string name;
    float dx;  // from the line's column
    float up;  // above the bottom edge
    int index; // -1: none
    int part;
};

class DetuneEditorHit : public DetuneEditorGeometry, public testing::WithParamInterface<HitCase>
{
};

// Oscillator 1 at ratio 1.1 and amplitude 0.61 (101 whole pixels high):
// the line within 4 pixels, its top within 4 of the top centre.
TEST_P(DetuneEditorHit, PointFindsTheLineAndItsPart)
{
    HitCase const& c = GetParam();
    Show({0.9f, 1.1f}, {0.31f, 0.61f});
    const float x = X(1.1f, 0.855, 1.155);
    int part = -1;
    EXPECT_EQ(editor->FindClosestPartial(PPoint(x + c.dx, B - c.up), part), c.index);
    EXPECT_EQ(part, c.part);
}

const HitCase kHitCases[] = {
    {"OnTheLine", 0, 40, 1, UIDetuneEditor::kPartLine},
    {"FourPixelsBeside", -4, 40, 1, UIDetuneEditor::kPartLine},
    {"SixPixelsBeside", 6, 40, -1, UIDetuneEditor::kPartNone},
    {"AtTheTop", 0, 101, 1, UIDetuneEditor::kPartTop},
    {"JustAboveTheTop", 0, 104, 1, UIDetuneEditor::kPartTop},
    {"FarAboveTheTop", 0, 110, -1, UIDetuneEditor::kPartNone},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneEditorHit, testing::ValuesIn(kHitCases),
                         test_support::CaseName<HitCase>);

// Lines on one column: the first wins. A line beyond the view (dragged out
// of it; the axis is fitted only at the release) hides none after it.
TEST_F(DetuneEditorGeometry, FirstOfEqualLinesWinsAndLinesBeyondTheViewHideNone)
{
    Show({1.1f, 1.1f, 0.9f});
    int part = 0;
    const float x = X(1.1f, 0.855, 1.155);
    EXPECT_EQ(editor->FindClosestPartial(PPoint(x, B - 10), part), 0);
    ratios[0] = 3.0f; // stored by a drag, not yet fitted
    EXPECT_EQ(editor->FindClosestPartial(PPoint(x, B - 10), part), 1);
    EXPECT_EQ(editor->FindClosestPartial(PPoint(X(0.9f, 0.855, 1.155), B - 10), part), 2);
}

} // namespace detune_editor_test
