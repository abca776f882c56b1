#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/EditorCanvasTest.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace partial_editor_test
{

using test_support::GuardedCanvas;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the editor's colour tokens stand for here: opaque colours picked
// for the test.
constexpr std::uint32_t kCanvas = 0xFF777777;
constexpr std::uint32_t kBackground = 0xFF101010;
constexpr std::uint32_t kBand = 0xFF203040;
constexpr std::uint32_t kWaveform = 0xFF00FF00;
constexpr std::uint32_t kUnselected = 0xFFFF0000;
constexpr std::uint32_t kSelected = 0xFF0000FF;
constexpr std::uint32_t kFreehand = 0xFFFFFF00;

std::uint32_t PartialEditorTestColours(std::uint32_t token)
{
    switch (token) {
    case 0x100000:
        return kBackground;
    case 0x110000:
        return kBand;
    case 0x120000:
        return kWaveform;
    case 0x170000:
        return kUnselected;
    case 0x180000:
        return kSelected;
    case 0x190000:
        return kFreehand;
    case 0x1D0000:
        return 0xFFC0C0C0;
    case 0x1E0000:
        return 0xFFE0E0E0;
    default:
        return token;
    }
}

struct Item {
    float frequency;
    float amplitude;
    float phaseDegrees = 0;
};

void Fill(Partials& set, const std::vector<Item>& items)
{
    set.Reset();
    for (const Item& item : items)
        set.AddPartial(item.frequency, item.amplitude, 0);
    for (int i = 0; i < set.GetPartialCount(); i++)
        for (const Item& item : items)
            if (set.GetFrequency(i) == item.frequency)
                set.SetPhaseDegrees(i, item.phaseDegrees);
    set.RecalculateAmplitudes();
}

// A module with its own set, an editor on it with a frame of W 400 and
// H 202 at (20, 10) (so that the linear amplitude scale is 200 pixels per
// unit of the loudest partial), and the display settings restored after
// each test.
class PartialEditorFixture
    : public test_support::EditorCanvasTest<SourcePartials, UIPartialEditor,
                                            PartialEditorTestColours, kCanvas>
{
protected:
    void Prepare() override
    {
        savedDegrees = use_degrees_for_labels;
        Fill(source.partials, {{1, 1}, {2, 0.5f}, {5, 0.25f}});
    }
    void TearDown() override
    {
        EditorCanvasTest::TearDown();
        use_degrees_for_labels = savedDegrees;
    }
    Partials& Set() { return source.partials; }
    float BarX(float frequency)
    {
        return L + std::floor(editor->FrequencyToProportion(frequency) * W + 0.5f);
    }

    int savedDegrees = 0;
};

// --- axis maximum -------------------------------------------------------------------------

TEST_F(PartialEditorFixture, AxisMaximumFollowsThePartialsWithAFloorOfTen)
{
    struct Case {
        std::vector<Item> items;
        float maximum;
    } const cases[] = {
        {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 10},
        {{{1, 1}, {37.2f, 0.1f}}, 38},
        {{}, 10},
        {{{10, 1}}, 10},
        {{{10.01f, 1}}, 11},
        {{{250, 1}}, 250},
        // Values that are no number stay out of the axis.
        {{{3, 1}, {14.5f, 1}, {kInf, 1}}, 15},
        {{{kNaN, 1}, {12.5f, 1}}, 13},
    };
    FrequencyScale ruler(1, kFrequencyScaleHarmonics, editor.get());
    editor->ruler = &ruler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        Fill(Set(), c.items);
        editor->RecalculateMaxFrequency();
        EXPECT_EQ(editor->CalculateMaximumFrequency(), c.maximum);
        EXPECT_EQ(ruler.Max(), c.maximum);
    }
    editor->ruler = nullptr;
}

TEST_F(PartialEditorFixture, ExplicitMaximumHoldsTheAxis)
{
    editor->SetHorizontalRange(0, 20);
    Fill(Set(), {{1, 1}, {37.2f, 1}});
    editor->RecalculateMaxFrequency();
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 20);
    EXPECT_EQ(editor->ProportionToFrequency(0.5f), 10);
    editor->SetHorizontalRange(0, 0);
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 38);
    // No number is no maximum: the axis follows the partials.
    for (float bad : {kNaN, kInf, -kInf}) {
        editor->SetHorizontalRange(0, bad);
        EXPECT_EQ(editor->explicit_maximum, 0);
        EXPECT_EQ(editor->CalculateMaximumFrequency(), 38);
    }
}

// A set in hertz edits up to its highest frequency to edit, and the ruler
// shows that range from the start.
TEST_F(PartialEditorFixture, HertzSetsShowTheirRangeToEdit)
{
    Fill(Set(), {{440, 1}, {880, 0.5f}});
    Set().harmonic_mode = 0;
    Set().editor_setting = 5000;
    FrequencyScale ruler(1, kFrequencyScaleLinear, editor.get());
    editor->ruler = &ruler;
    editor->SetSourcePartials(&source, true);
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 5000);
    EXPECT_EQ(ruler.Max(), 5000);
    // A damaged setting is no range.
    editor->SetHorizontalRange(0, 0);
    Set().editor_setting = kNaN;
    editor->SetSourcePartials(&source, true);
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 880);
    editor->ruler = nullptr;
}

TEST_F(PartialEditorFixture, NoKeyframeAtTheActiveIndex)
{
    editor->SetActiveBreakpoint(7);
    ASSERT_EQ(source.GetActivePartials(), nullptr);
    EXPECT_EQ(editor->ActivePartials(), nullptr);
    editor->RecalculateMaxFrequency();
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 10);
    EXPECT_EQ(editor->CalculateMaximumAmplitude(), 0.01f);
    EXPECT_FALSE(editor->HasSelectedPartials());
    editor->RecalculateAmplitudeZoom();
    editor->EditRefresh(UIPartialEditor::kRefreshAll);
    Draw();
    EXPECT_EQ(At(BarX(5), B - 1), kBackground);
    for (int i = 0; i < UIPartialEditor::kPreviewSamples; i++)
        ASSERT_EQ(editor->PreviewSamples()[i], 0) << i;
    // Back on the own set, its partials show again.
    editor->SetActiveBreakpoint(0);
    editor->RecalculateMaxFrequency();
    Draw();
    EXPECT_EQ(At(BarX(5), B - 1), kUnselected);
}

TEST_F(PartialEditorFixture, ViewCopyKeepsTheViewAndBindsLater)
{
    editor->SetHorizontalRange(0, 40);
    editor->SetFromTo(0.25f, 0.5f, false);
    editor->scale_kind = kFrequencyScaleLog2Hz;
    UIPartialEditor copy(editor.get());
    EXPECT_EQ(copy.source, nullptr);
    EXPECT_EQ(copy.Frame(), editor->Frame());
    EXPECT_EQ(copy.Flags(), UIFlags(0x4A));
    EXPECT_EQ(editor->Flags(), UIFlags(0x5A));
    EXPECT_EQ(copy.AcceptedDropKind(0), 0x5F445250u);
    EXPECT_EQ(copy.view_from, 0.25f);
    EXPECT_EQ(copy.view_to, 0.5f);
    EXPECT_EQ(copy.scale_kind, kFrequencyScaleLog2Hz);
    EXPECT_EQ(copy.amplitude_scale, editor->amplitude_scale);
    EXPECT_EQ(copy.maximum_amplitude, editor->maximum_amplitude);
    EXPECT_EQ(copy.CalculateMaximumFrequency(), 40);
    copy.SetHorizontalRange(0, 0);
    copy.cached_maximum = 0;
    EXPECT_EQ(copy.CalculateMaximumFrequency(), 1); // no module
    EXPECT_EQ(copy.CalculateMaximumAmplitude(), 1);
    EXPECT_FALSE(copy.HasSelectedPartials());
    copy.SetSourcePartials(nullptr, false); // ignored
    EXPECT_EQ(copy.source, nullptr);
    copy.SetSourcePartials(&source, false);
    EXPECT_EQ(copy.view_from, 0.25f);
    EXPECT_EQ(copy.view_to, 0.5f);
    EXPECT_EQ(copy.CalculateMaximumFrequency(), 10);
}

// --- frequency mapping ----------------------------------------------------------------------

// Every axis kind, both ways: proportions of the whole axis to frequencies,
// frequencies to positions in the visible window, and pointer pixels to
// frequencies. The expected values are worked out here from the axis'
// definition, in double precision.
TEST_F(PartialEditorFixture, FrequencyAxisMapsBothWays)
{
    struct Case {
        FrequencyScaleKind kind;
        float maximum;
        float from, to;
    } const cases[] = {
        {kFrequencyScaleHarmonics, 10, 0, 1},     {kFrequencyScaleHarmonics, 64, 0.25f, 0.5f},
        {kFrequencyScaleLinear, 22050, 0, 1},     {kFrequencyScaleLinear, 1000, 0.1f, 0.9f},
        {kFrequencyScaleLog10, 10000, 0, 1},      {kFrequencyScaleLog10, 20000, 0.25f, 0.75f},
        {kFrequencyScaleLog2Hz, 1024, 0, 1},      {kFrequencyScaleLog2Hz, 16000, 0.5f, 1},
        {kFrequencyScaleLog2A, 4096, 0.2f, 0.6f}, {kFrequencyScaleLog2C, 64, 0, 1},
    };
    const float proportions[] = {0, 0.1f, 0.25f, 0.5f, 0.8f, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " max " << c.maximum << " "
                                        << c.from << ".." << c.to);
        editor->scale_kind = c.kind;
        editor->SetHorizontalRange(0, c.maximum);
        editor->SetFromTo(c.from, c.to, true);
        const bool linear = c.kind == kFrequencyScaleLinear || c.kind == kFrequencyScaleHarmonics;
        const double base = c.kind == kFrequencyScaleLog10 ? 10.0 : 2.0;
        const double M = c.maximum;
        for (float p : proportions) {
            SCOPED_TRACE(p);
            const double f = linear ? M * p : std::pow(base, std::log(M) / std::log(base) * p);
            const float got = editor->ProportionToFrequency(p);
            EXPECT_NEAR(got, f, f * 2e-6 + 1e-6);
            // Where the frequency lies in the visible window.
            double q;
            if (linear) {
                q = (f - c.from * M) / ((c.to - c.from) * M);
            } else {
                const double lf = std::log(std::max(f, 0.01)) / std::log(base);
                const double lm = std::log(M) / std::log(base);
                q = (lf - c.from * lm) / ((c.to - c.from) * lm);
            }
            EXPECT_NEAR(editor->FrequencyToProportion(got), q, 1e-4);
            // Within the window, the same frequency is where its proportion is.
            EXPECT_NEAR(editor->FrequencyToProportion(got), (p - c.from) / (c.to - c.from), 1e-4);
        }
        // Pointer columns: from + (to - from) x / W, clamped to the axis.
        for (float x : {0.0f, 100.0f, 399.0f, 500.0f, -30.0f}) {
            SCOPED_TRACE(x);
            const double p = std::clamp(c.from + (c.to - c.from) * double(x) / W, 0.0, 1.0);
            EXPECT_NEAR(editor->PixelsToProportion(x, -1, -1, true), p, 1e-6);
            const double f = linear ? M * p : std::pow(base, std::log(M) / std::log(base) * p);
            EXPECT_NEAR(editor->ProportionToFrequency(editor->PixelsToProportion(x, -1, -1, true)),
                        f, f * 2e-6 + 1e-6);
        }
    }
}

TEST_F(PartialEditorFixture, LogarithmicAxesStartAtOne)
{
    editor->SetHorizontalRange(0, 1000);
    for (FrequencyScaleKind kind : {kFrequencyScaleLog10, kFrequencyScaleLog2Hz,
                                    kFrequencyScaleLog2A, kFrequencyScaleLog2C}) {
        SCOPED_TRACE(int(kind));
        editor->scale_kind = kind;
        EXPECT_EQ(editor->ProportionToFrequency(0), 1);
        EXPECT_NEAR(editor->ProportionToFrequency(1), 1000, 0.01);
        // 0 Hz is drawn where 0.01 would be, never at minus infinity.
        EXPECT_TRUE(std::isfinite(editor->FrequencyToProportion(0)));
    }
    // Kinds that are no frequency axis map everything to 0.
    for (FrequencyScaleKind kind : {kFrequencyScaleHarmonicOctave, kFrequencyScaleNoteOctave,
                                    kFrequencyScaleTime, FrequencyScaleKind(7)}) {
        SCOPED_TRACE(int(kind));
        editor->scale_kind = kind;
        EXPECT_EQ(editor->ProportionToFrequency(0.5f), 0);
        EXPECT_EQ(editor->FrequencyToProportion(3), 0);
    }
}

TEST_F(PartialEditorFixture, PixelConversionsOfTheFrame)
{
    editor->SetFromTo(0.25f, 0.75f, false);
    struct Case {
        const char* name;
        float got;
        float want;
    } const cases[] = {
        {"px->p", editor->PixelsToProportion(100, -1, -1, false), 0.25f + 0.5f * 100 / 400},
        {"px->p own range", editor->PixelsToProportion(200, 0, 1, false), 0.5f},
        {"px->p unclamped", editor->PixelsToProportion(800, -1, -1, false), 1.25f},
        {"px->p clamped", editor->PixelsToProportion(800, -1, -1, true), 1},
        {"q->px", editor->ProportionToPixelsWithoutRounding(0.3f), 120},
        {"q->px rounded", editor->ProportionToPixels(0.30124f), std::floor(120.496f + 0.5f)},
        {"selection", editor->ProportionToPixels_SelectionProportion(0.5f), 200},
        {"selection left", editor->ProportionToPixels_SelectionProportion(0.25f), 0},
        {"ruler", editor->ProportionToPixelsRulerWithoutRounding(0.5f), 200},
        {"ruler^-1", editor->PixelsToProportionRuler(100), 0.25f},
        {"ruler^-1 clamped", editor->PixelsToProportionRuler(-5), 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.got, c.want) << c.name;
}

// --- amplitude and phase mapping --------------------------------------------------------------

TEST_F(PartialEditorFixture, LinearAmplitudesMapBothWays)
{
    // Loudest partial 1: 200 pixels per unit (H - 2).
    ASSERT_EQ(editor->maximum_amplitude, 1);
    for (float a : {0.0f, 0.0625f, 0.25f, 0.5f, 1.0f, 1.5f}) {
        SCOPED_TRACE(a);
        const float h = a * (H - 2);
        EXPECT_FLOAT_EQ(editor->AmplitudeToPixelsWithoutRounding(a), h);
        EXPECT_EQ(editor->AmplitudeToPixels(a), std::floor(h));
        EXPECT_FLOAT_EQ(editor->PixelsToAmplitude(h), a);
    }
    // A quieter set: the loudest partial still reaches 2 pixels below the top.
    Fill(Set(), {{1, 0.2f}, {2, 0.1f}});
    editor->RecalculateAmplitudeZoom();
    EXPECT_FLOAT_EQ(editor->maximum_amplitude, 0.2f);
    EXPECT_FLOAT_EQ(editor->AmplitudeToPixelsWithoutRounding(0.2f), H - 2);
    EXPECT_FLOAT_EQ(editor->PixelsToAmplitude(H - 2), 0.2f);
    // An empty set zooms to 0.01; a frame of 2 pixels uses 10.
    Fill(Set(), {});
    Place(PRect(L, T, L + W, T + 2));
    EXPECT_EQ(editor->maximum_amplitude, 0.01f);
    EXPECT_FLOAT_EQ(editor->amplitude_scale, 10 / 0.01f);
}

TEST_F(PartialEditorFixture, DecibelAmplitudesMapBothWays)
{
    use_dB_for_amplitude = 1;
    Fill(Set(), {{1, 0.5f}, {2, 0.1f}});
    editor->RecalculateAmplitudeZoom();
    for (int span : {60, 80, 100}) {
        number_of_decibels_to_display = span;
        const double N = span;
        for (double db : {0.0, -6.0, -30.0, -59.0, -60.0, -61.0, -99.0}) {
            SCOPED_TRACE(testing::Message() << "N " << span << " level " << db);
            const float a = float(0.5 * std::pow(10.0, db / 20));
            // y = top + 2 - d (H - 2) / N, height B - y; nothing below -N.
            const double h = db < -N ? 0 : std::max(0.0, H - 2 + db * (H - 2) / N);
            EXPECT_NEAR(editor->AmplitudeToPixelsWithoutRounding(a), h, 2e-3);
            if (db >= -N) {
                EXPECT_NEAR(editor->PixelsToAmplitude(float(h)), a, a * 1e-3 + 1e-7);
            }
        }
    }
    number_of_decibels_to_display = 60;
    // The loudest partial reaches 2 pixels below the frame's top.
    EXPECT_FLOAT_EQ(editor->AmplitudeToPixelsWithoutRounding(0.5f), H - 2);
    EXPECT_EQ(editor->AmplitudeToPixelsWithoutRounding(0), 0);
    // A span that is no span (a damaged setting) counts as 60 dB rather
    // than dividing by zero.
    number_of_decibels_to_display = 0;
    EXPECT_NEAR(editor->AmplitudeToPixelsWithoutRounding(float(0.5 * std::pow(10.0, -1.5))),
                (H - 2) / 2, 2e-3);
    EXPECT_TRUE(std::isfinite(editor->PixelsToAmplitude(50)));
}

TEST_F(PartialEditorFixture, PhasesMapBothWays)
{
    for (float degrees : {0.0f, 45.0f, 90.0f, 180.0f, 359.0f}) {
        SCOPED_TRACE(degrees);
        const float h = degrees / 360 * (H - 2);
        EXPECT_FLOAT_EQ(editor->PhaseToPixelsWithoutRounding(degrees), h);
        EXPECT_EQ(editor->PhaseToPixels(degrees), std::floor(h));
        EXPECT_FLOAT_EQ(editor->PixelsToPhase(h), degrees);
    }
    Place(PRect(L, T, L + W, T + 1));
    EXPECT_EQ(editor->PhaseToPixelsWithoutRounding(180), 0);
    EXPECT_FLOAT_EQ(editor->PixelsToPhase(5), 180);
}

// --- drawing ------------------------------------------------------------------------------------

TEST_F(PartialEditorFixture, BarsStandOnTheBottomEdge)
{
    // Heights: 1 -> 200, 0.0625 -> 12.5, 0.001 -> 0.2 (drawn 1 pixel),
    // 0.25 -> 50.
    Fill(Set(), {{1, 1}, {2, 0.0625f}, {3, 0.001f}, {5, 0.25f}, {8, 0}});
    editor->RecalculateAmplitudeZoom();
    editor->RecalculateMaxFrequency();
    Set().partial_records[3].selected = true;
    Draw();
    EXPECT_EQ(Run(BarX(1), kUnselected), 200);
    EXPECT_EQ(Run(BarX(2), kUnselected), 12);
    EXPECT_EQ(Run(BarX(3), kUnselected), 1);
    EXPECT_EQ(Run(BarX(5), kSelected), 50);
    EXPECT_EQ(Run(BarX(8), kUnselected), 1); // silent, still shown
    // Half a pixel more: the row above the 12-pixel bar, half covered.
    EXPECT_EQ(At(BarX(2), B - 13),
              OverlayColor(kBackground, (kUnselected & 0xFFFFFF) | 127u << 24));
    // One pixel wide, at L + round(q W): q = f / 10 on the harmonic axis.
    EXPECT_EQ(BarX(2), L + 80);
    EXPECT_EQ(At(BarX(2) - 1, B - 1), kBackground);
    EXPECT_EQ(At(BarX(2) + 1, B - 1), kBackground);
    // Nothing outside the frame.
    for (int x = 0; x < int(L + W + 40); x++) {
        ASSERT_EQ(canvas.At(x, int(B)), kCanvas) << x;
        ASSERT_EQ(canvas.At(x, int(T) - 1), kCanvas) << x;
    }
    for (int y = 0; y < int(B + 40); y++) {
        ASSERT_EQ(canvas.At(int(L) - 1, y), kCanvas) << y;
        ASSERT_EQ(canvas.At(int(L + W), y), kCanvas) << y;
    }
}

// A loud set's waveform, a band reaching past the view, a hovered partial
// at the end of the axis and a stale zoom all stay inside the frame; the
// partial at the axis' end shows in the last column.
TEST_F(PartialEditorFixture, NothingIsDrawnOutsideTheFrame)
{
    std::vector<Item> loud;
    for (int k = 1; k <= 10; k++)
        loud.push_back({float(k), 1});
    Fill(Set(), loud);
    editor->RecalculateAmplitudeZoom();
    editor->RecalculateMaxFrequency();
    ASSERT_EQ(editor->CalculateMaximumFrequency(), 10);
    Set().SetAmplitude(4, 3); // louder than the zoom knows
    editor->hovered_partial = 9;
    editor->band_start = 0.5f;
    editor->band_end = 2;
    auto outsideUntouched = [&] {
        for (int y = 0; y < int(B + 40); y++)
            for (int x = 0; x < int(L + W + 40); x++) {
                const bool in = x >= int(L) && x < int(L + W) && y >= int(T) && y < int(B);
                if (!in && canvas.At(x, y) != kCanvas) {
                    ADD_FAILURE() << "drawn at " << x << "," << y;
                    return;
                }
            }
    };
    Draw();
    outsideUntouched();
    const std::uint32_t light = OverlayColor(kUnselected, 0x60FFFFFFu);
    EXPECT_EQ(Run(L + W - 1, light), 200);
    EXPECT_EQ(Run(BarX(5), kUnselected), int(H)); // clipped at the top
    editor->pencil_line_visible = 1;
    editor->pencil_line.AddItem(PPoint(L - 30, T - 30));
    editor->pencil_line.AddItem(PPoint(L + W + 30, B + 30));
    Draw();
    outsideUntouched();
    // The phase scale may reach the 2 rows below the frame, nothing else.
    editor->edit_target = 1;
    Draw();
    for (int x = 0; x < int(L + W + 40); x++)
        ASSERT_EQ(canvas.At(x, int(B) + 2), kCanvas) << x;
}

TEST_F(PartialEditorFixture, HiddenAndOutOfViewPartialsAreNotDrawn)
{
    Fill(Set(), {{1, 0.5f}, {2, 0.5f}, {4, 0.5f}, {6, 1}, {9, 0.5f}});
    editor->RecalculateAmplitudeZoom();
    Set().partial_records[1].noise_partial = true;
    editor->SetFromTo(0.3f, 0.7f, false); // 3 .. 7 of 10
    Draw();
    EXPECT_EQ(BarX(4), L + 100);
    EXPECT_EQ(Run(BarX(4), kUnselected), 100);
    EXPECT_EQ(Run(BarX(6), kUnselected), 200);
    for (int x = int(L); x < int(L + W); x++) {
        if (x != int(BarX(4)) && x != int(BarX(6))) {
            ASSERT_NE(At(float(x), B - 1), kUnselected) << x;
        }
    }
    // The hidden partial, in view now, stays hidden.
    editor->SetFromTo(0, 1, false);
    Draw();
    EXPECT_EQ(Run(BarX(1), kUnselected), 100);
    EXPECT_EQ(At(BarX(2), B - 1), kBackground);
}

TEST_F(PartialEditorFixture, HoveredBarIsLighterWithAHalo)
{
    editor->hovered_partial = 1; // the partial at 2, 0.5 -> 100 pixels
    Draw();
    const std::uint32_t light = OverlayColor(kUnselected, 0x60FFFFFFu);
    const float x = BarX(2);
    EXPECT_EQ(Run(x, light), 100);
    for (float side : {x - 1, x + 1}) {
        const std::uint32_t halo = At(side, B - 1);
        EXPECT_NE(halo, kBackground);
        EXPECT_NE(halo, light);
        EXPECT_EQ(Run(side, halo), 100); // only beside the bar
    }
    EXPECT_EQ(At(x - 2, B - 1), kBackground);
    EXPECT_EQ(At(x + 2, B - 1), kBackground);
}

TEST_F(PartialEditorFixture, BandAndPencilLine)
{
    editor->band_start = 0.25f;
    editor->band_end = 0.5f;
    editor->pencil_line_visible = 1;
    editor->pencil_line_colour = 0x190000;
    editor->pencil_line.AddItem(PPoint(L + 300, T + 150));
    editor->pencil_line.AddItem(PPoint(L + 380, T + 150));
    Draw();
    // The band covers columns L + 100 up to L + 200 (rows below the
    // waveform and above the bars looked at).
    EXPECT_EQ(At(L + 99, B - 60), kBackground);
    EXPECT_EQ(At(L + 100, B - 60), kBand);
    EXPECT_EQ(At(L + 199, B - 60), kBand);
    EXPECT_EQ(At(L + 200, B - 60), kBackground);
    // The stroke, in its colour where it covers a pixel whole.
    const std::uint32_t stroke = At(L + 340, T + 150);
    EXPECT_GE((stroke >> 16) & 0xFF, 0xF0u);
    EXPECT_GE((stroke >> 8) & 0xFF, 0xF0u);
    EXPECT_LE(stroke & 0xFF, 0x20u);
    // A band that is not wider than nothing is not drawn.
    editor->band_end = editor->band_start;
    editor->pencil_line_visible = 0;
    Draw();
    EXPECT_EQ(At(L + 150, B - 60), kBackground);
    EXPECT_EQ(At(L + 340, T + 150), kBackground);
}

// In decibels (N = 60) the loudest partial reaches 2 pixels below the top,
// -30 dB half-way, and one 61 dB down keeps the one-pixel minimum.
TEST_F(PartialEditorFixture, DecibelBars)
{
    use_dB_for_amplitude = 1;
    Fill(Set(), {{1, 0.5f},
                 {2, float(0.5 * std::pow(10.0, -30.0 / 20))},
                 {3, float(0.5 * std::pow(10.0, -61.0 / 20))},
                 {5, 0}});
    editor->RecalculateAmplitudeZoom();
    Draw();
    EXPECT_EQ(Run(BarX(1), kUnselected), 200);
    EXPECT_EQ(Run(BarX(2), kUnselected), 100);
    EXPECT_EQ(Run(BarX(3), kUnselected), 1);
    EXPECT_EQ(Run(BarX(5), kUnselected), 1);
    // The same partials in 100 dB: -61 dB now stands 39 % high.
    number_of_decibels_to_display = 100;
    Draw();
    EXPECT_EQ(Run(BarX(2), kUnselected), 140);
    EXPECT_NEAR(Run(BarX(3), kUnselected), 78, 1);
}

TEST_F(PartialEditorFixture, PhaseEditingDrawsPhases)
{
    Fill(Set(), {{1, 1, 90}, {2, 1, 180}, {3, 1, 0}});
    editor->edit_target = 1;
    Draw();
    EXPECT_EQ(Run(BarX(1), kUnselected), 50);
    EXPECT_EQ(Run(BarX(2), kUnselected), 100);
    EXPECT_EQ(Run(BarX(3), kUnselected), 1);
}

// Resizing rescales the bars at the next drawing, without an edit.
TEST_F(PartialEditorFixture, ResizeRescalesTheBars)
{
    Draw();
    EXPECT_EQ(Run(BarX(2), kUnselected), 100);
    editor->SetFrame(PRect(L, T, L + W, T + 102));
    canvas = GuardedCanvas(int(L + W + 40), int(B + 40), kCanvas);
    PBufferWindow buffer = canvas.View();
    editor->Render(&buffer);
    EXPECT_EQ(editor->zoom_height, 102);
    int h = 0;
    for (float y = T + 101; y >= T && At(BarX(2), y) == kUnselected; y--)
        h++;
    EXPECT_EQ(h, 50);
}

// --- preview and scales -------------------------------------------------------------------------

// The amplitude of frequency `hz` in the samples (a projection on sine and
// cosine under a Hann window, scaled back to a sinusoid's peak).
double Level(const float* samples, int n, double hz, double rate)
{
    double s = 0;
    double c = 0;
    double wsum = 0;
    for (int i = 0; i < n; i++) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        const double t = 2 * std::numbers::pi * hz * i / rate;
        s += w * samples[i] * std::sin(t);
        c += w * samples[i] * std::cos(t);
        wsum += w;
    }
    return 2 * std::sqrt(s * s + c * c) / wsum;
}

// The set plays as the engine plays it: scaled by one over the sum of its
// amplitudes, so that the preview's peaks stay within +-1.
TEST_F(PartialEditorFixture, PreviewPlaysThePartialsAt220Hz)
{
    Fill(Set(), {{1, 0.5f}, {3, 0.25f}, {7, 0.1f, 90}});
    editor->UpdatePreview();
    const float* samples = editor->PreviewSamples();
    const double sum = 0.85;
    EXPECT_NEAR(Level(samples, 2048, 220, 44100), 0.5 / sum, 0.01);
    EXPECT_NEAR(Level(samples, 2048, 660, 44100), 0.25 / sum, 0.01);
    EXPECT_NEAR(Level(samples, 2048, 1540, 44100), 0.1 / sum, 0.01);
    EXPECT_NEAR(Level(samples, 2048, 440, 44100), 0, 0.01);
    float peak = 0;
    for (int i = 0; i < UIPartialEditor::kPreviewSamples; i++)
        peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    // Until the editor hears of an edit, the preview stays.
    const float before = samples[100];
    Set().SetAmplitude(0, 0);
    editor->UpdatePreview();
    EXPECT_EQ(editor->PreviewSamples()[100], before);
    editor->EditRefresh(UIPartialEditor::kRefreshPreview);
    editor->UpdatePreview();
    EXPECT_NEAR(Level(editor->PreviewSamples(), 2048, 220, 44100), 0, 0.01);
    EXPECT_NEAR(Level(editor->PreviewSamples(), 2048, 660, 44100), 0.25 / 0.35, 0.01);
}

TEST_F(PartialEditorFixture, PreviewIsDrawnInTheUpperHalf)
{
    Fill(Set(), {{1, 0.5f}});
    Draw();
    // A = H x 0.225 = 45.45 pixels around the centre T + 50; the one
    // partial plays at full scale.
    // Columns right of the scale and of the one bar: the waveform's
    // topmost pixel in each.
    int rows[2] = {int(B), int(T)};
    int columns = 0;
    for (int x = int(L) + 60; x < int(L + W); x++)
        for (int y = int(T); y < int(B); y++)
            if (At(float(x), float(y)) != kBackground) {
                rows[0] = std::min(rows[0], y);
                rows[1] = std::max(rows[1], y);
                columns++;
                break;
            }
    EXPECT_EQ(columns, int(W) - 60);
    const float centre = std::floor(T + H * 0.25f);
    const float A = H * 0.5f * 0.45f;
    EXPECT_NEAR(rows[0], centre - A, 2);
    EXPECT_NEAR(rows[1], centre + A, 2);
}

// A 40-pixel editor shows no amplitude scale and no preview; the phase
// scale is drawn all the same.
TEST_F(PartialEditorFixture, ShortEditorsLeaveOutScaleAndPreview)
{
    Fill(Set(), {{3, 0.5f}});
    Place(PRect(L, T, L + W, T + 40));
    Draw();
    int other = 0;
    for (int x = int(L); x < int(L + W); x++)
        for (int y = int(T); y < int(T + 40); y++) {
            const std::uint32_t p = At(float(x), float(y));
            if (p != kBackground && p != kUnselected)
                other++;
        }
    EXPECT_EQ(other, 0);
    editor->edit_target = 1;
    Draw();
    other = 0;
    for (int x = int(L); x < int(L + W); x++)
        for (int y = int(T); y < int(T + 40); y++)
            if (const std::uint32_t p = At(float(x), float(y));
                p != kBackground && p != kUnselected)
                other++;
    EXPECT_GT(other, 0);
}

TEST_F(PartialEditorFixture, TallEditorsShowTheAmplitudeScale)
{
    Fill(Set(), {});
    Draw();
    int scale = 0;
    for (int x = int(L); x < int(L + W); x++)
        for (int y = int(T); y < int(B); y++)
            if (At(float(x), float(y)) != kBackground)
                scale++;
    EXPECT_GT(scale, 0);
}

// --- target operations and the rest
// ---------------------------------------------------------------

class DropRecorder : public UIElement
{
public:
    DropRecorder() : UIElement(PRect(0, 0, 10, 10), nullptr, 0, 1, kNoLimit, 1, kNoLimit, 0, 0) {}
    void MessageDropped(PPoint, PMessage* message) override { dropped = message; }
    PMessage* dropped = nullptr;
};

TEST_F(PartialEditorFixture, DropsGoToTheSourcePanel)
{
    auto* panel = new DropRecorder();
    auto* body = new DropRecorder();
    auto* row = new DropRecorder();
    PMessage* message = reinterpret_cast<PMessage*>(&source); // only passed along
    UIPartialEditor* held = editor.release();
    row->AddElement(held);
    held->MessageDropped(PPoint(1, 1), message); // two ancestors: nowhere
    EXPECT_EQ(row->dropped, nullptr);
    body->AddElement(row);
    panel->AddElement(body);
    held->MessageDropped(PPoint(1, 1), message);
    EXPECT_EQ(panel->dropped, message);
    EXPECT_EQ(body->dropped, nullptr);
    EXPECT_EQ(row->dropped, nullptr);
    delete panel;
}

TEST_F(PartialEditorFixture, RulerOperationsSetTheView)
{
    editor->SetFrom(0.2f);
    editor->SetTo(0.6f);
    EXPECT_EQ(editor->view_from, 0.2f);
    EXPECT_EQ(editor->view_to, 0.6f);
    editor->SetFromTo(0.1f, 0.3f, true);
    EXPECT_EQ(editor->view_from, 0.1f);
    EXPECT_EQ(editor->view_to, 0.3f);
    editor->SetHorizontalRange(5, 50);
    EXPECT_EQ(editor->explicit_maximum, 50);
    FrequencyScaleTarget& target = *editor;
    target.SetFromTo(0, 1, false);
    EXPECT_EQ(editor->view_to, 1);
    // A new binding with reset shows the whole axis again.
    editor->SetFromTo(0.4f, 0.5f, false);
    editor->band_end = 0.5f;
    editor->hovered_partial = 2;
    editor->SetSourcePartials(&source, true);
    EXPECT_EQ(editor->view_from, 0);
    EXPECT_EQ(editor->view_to, 1);
    EXPECT_EQ(editor->band_end, 0);
    EXPECT_EQ(editor->hovered_partial, -1);
    EXPECT_EQ(editor->preview_valid, 0);
}

// Edits that change the number of partials run under the sound's mutex,
// and so does the module's notification (which sizes the voices' sets);
// a module in no sound is edited without one.
TEST(PartialEditorSound, StructuralEditsHoldTheSoundsMutex)
{
    Sound sound;
    auto* module = static_cast<SourcePartials*>(CreateProcessorForClass(kClassSourcePartials));
    ASSERT_TRUE(sound.InsertProcessorAfter(module, nullptr, nullptr));
    UIPartialEditor editor(module);
    ASSERT_EQ(editor.SoundMutex(), &sound.mutex);
    auto heldByAnother = [&sound] {
        return std::async(std::launch::async,
                          [&sound] {
                              const bool free = sound.mutex.try_lock();
                              if (free)
                                  sound.mutex.unlock();
                              return !free;
                          })
            .get();
    };
    module->partials.Reset();
    module->partials.AddPartial(1, 1, 0);
    bool held = false;
    editor.StructuralEdit([&] {
        held = heldByAnother();
        module->partials.AddPartial(2, 0.5f, 0);
    });
    EXPECT_TRUE(held);
    EXPECT_FALSE(heldByAnother());
    // The refresh takes the mutex itself: no deadlock, and the set merged.
    module->partials.AddPartial(2, 0.25f, 0);
    module->partials.Sort();
    editor.EditRefresh(UIPartialEditor::kRefreshAll);
    EXPECT_FALSE(heldByAnother());
    EXPECT_EQ(module->partials.FindPartialIndex(2), 1);
    EXPECT_EQ(module->partials.GetPartialCount(), 2);

    SourcePartials alone;
    UIPartialEditor lone(&alone);
    EXPECT_EQ(lone.SoundMutex(), nullptr);
    bool ran = false;
    lone.StructuralEdit([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

// --- in a window
// ---------------------------------------------------------------------------------------

// The editor drawn by a window's render pass: the bars land where the
// mapping puts them, and new partials show at the next pass after the
// refresh of an edit.
TEST(PartialEditorWindow, DrawsInTheWindowAndFollowsEdits)
{
    PColorResolverFunction saved = p_set_color_resolver(PartialEditorTestColours);
    const int savedDb = use_dB_for_amplitude;
    use_dB_for_amplitude = 0;
    test_support::DefaultFontEngine fonts;
    SourcePartials source;
    Fill(source.partials, {{2, 1}, {4, 0.5f}});
    auto* window = new test_support::TestWindow(402, 202);
    ASSERT_NE(window->Run(), 0);
    auto* editor = new UIPartialEditor(&source);
    window->SetRootElement(editor, false, true, false);
    window->OpenWindow();
    window->RunMainThreadPass();
    const PRect frame = editor->Frame();
    ASSERT_GT(frame.Height(), 60);
    const int x =
        int(frame.left + std::floor(editor->FrequencyToProportion(4) * frame.Width() + 0.5f));
    auto run = [&](int column) {
        int h = 0;
        for (int y = int(frame.bottom) - 1; y >= 0 && window->Pixel(column, y) == kUnselected; y--)
            h++;
        return h;
    };
    EXPECT_EQ(run(x), int(std::floor(0.5f * (frame.Height() - 2))));
    // An edit and its refresh: the partial at 4 doubles, the axis stays.
    {
        window->LockViewHierarchy();
        source.partials.SetAmplitude(1, 1);
        editor->EditRefresh(UIPartialEditor::kRefreshAll);
        window->UnlockViewHierarchy();
    }
    window->RunMainThreadPass();
    EXPECT_EQ(run(x), int(frame.Height() - 2));
    window->Quit();
    use_dB_for_amplitude = savedDb;
    p_set_color_resolver(saved);
}

} // namespace partial_editor_test
