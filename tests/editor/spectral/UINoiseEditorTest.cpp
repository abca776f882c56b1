// The noise editor's view: the axis maximum, the mappings both ways, the
// ruler's kinds, drawing, and a paint that leaves the model alone.

#include "editor/spectral/UINoiseEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/EditorCanvasTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace noise_editor_view_test
{

using test_support::GuardedCanvas;

constexpr std::uint32_t kCanvas = 0xFF777777;
constexpr std::uint32_t kBackground = 0xFF101010;
constexpr std::uint32_t kBand = 0xFF203040;
constexpr std::uint32_t kUnselected = 0xFFFF0000;
constexpr std::uint32_t kSelected = 0xFF0000FF;
constexpr std::uint32_t kNoiseFill = 0xFF00C000;
constexpr std::uint32_t kNoiseFillSelected = 0xFFC0C000;

std::uint32_t NoiseEditorTestColours(std::uint32_t token)
{
    switch (token) {
    case 0x100000:
        return kBackground;
    case 0x110000:
        return kBand;
    case 0x120000:
        return 0xFF00FFFF;
    case 0x170000:
        return kUnselected;
    case 0x180000:
        return kSelected;
    case 0x190000:
        return 0xFFFFFF00;
    case 0x1A0000:
        return kNoiseFill;
    case 0x1B0000:
        return kNoiseFillSelected;
    case 0x1D0000:
        return 0xFFC0C0C0;
    case 0x1E0000:
        return 0xFFE0E0E0;
    default:
        return token;
    }
}

struct Band {
    float low;
    float high;
    float amplitude;
    bool selected = false;
};

// A module with its own set and no sound, an editor on it with a frame of
// W 400 and H 202 at (20, 10): 200 pixels per amplitude unit while the
// loudest section is at most 1.
class NoiseEditorFixture : public test_support::EditorCanvasTest<NoisePartials, UINoiseEditor,
                                                                 NoiseEditorTestColours, kCanvas>
{
protected:
    void SetUp() override
    {
        p_build_lookup_tables();
        EditorCanvasTest::SetUp();
    }
    void SetBands(std::vector<Band> const& bands)
    {
        Partials& set = source.partials;
        while (set.noise_segments.CountItems() > 0)
            set.RemoveNoiseSegment(0);
        for (Band const& b : bands) {
            auto* segment = new NoiseSegment();
            segment->Init(2, b.low, b.high, b.amplitude);
            segment->selected = b.selected;
            set.AddNoiseSegment(segment, false);
        }
        source.PartialsChanged(true);
        editor->SetSourcePartials(&source, true);
    }
};

// --- axis maximum -----------------------------------------------------------------------------

// The axis ends at the highest section edge or generated partial, rounded
// up, at least 10; an override wins; without a source it is 1.
TEST_F(NoiseEditorFixture, AxisMaximumFollowsTheSections)
{
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 10);
    SetBands({{2, 6.5f, 0.5f}, {20, 33.2f, 0.25f}});
    EXPECT_GE(editor->CalculateMaximumFrequency(), 34);
    EXPECT_EQ(editor->HorizontalRangeMax(), editor->CalculateMaximumFrequency());
    editor->SetHorizontalRange(5, 200);
    EXPECT_EQ(editor->explicit_maximum, 200);
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 200);
    EXPECT_EQ(editor->HorizontalRangeMax(), 200);
    editor->SetHorizontalRange(0, std::numeric_limits<float>::infinity());
    EXPECT_EQ(editor->explicit_maximum, 0);
    // An explicit maximum that is no positive number is not in force: the
    // ruler is told the one taken from the sections.
    editor->SetHorizontalRange(0, -5);
    EXPECT_GE(editor->HorizontalRangeMax(), 34);
    EXPECT_EQ(editor->HorizontalRangeMax(), editor->CalculateMaximumFrequency());
    UINoiseEditor unbound(editor.get());
    EXPECT_EQ(unbound.source, nullptr);
    unbound.cached_maximum = 0;
    unbound.explicit_maximum = 0;
    EXPECT_EQ(unbound.CalculateMaximumFrequency(), 1);
}

// A set in hertz is edited up to its range (the set's editor setting); the
// ruler is told that maximum.
TEST_F(NoiseEditorFixture, HertzSetsShowTheirRange)
{
    source.partials.harmonic_mode = 0;
    source.partials.editor_setting = 5000;
    FrequencyScale ruler(10, kFrequencyScaleLinear, editor.get());
    editor->ruler = &ruler;
    editor->SetSourcePartials(&source, true);
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 5000);
    EXPECT_EQ(ruler.Max(), 5000);
    editor->ruler = nullptr;
}

// With a timeline the active keyframe is shown; an index outside it leaves
// no set, and painting, hit tests and the wheel then do nothing.
TEST_F(NoiseEditorFixture, TheActiveKeyframeIsShown)
{
    SetBands({{2, 6, 0.5f}});
    source.EnableTimeline(true);
    editor->SetActiveBreakpoint(0);
    EXPECT_EQ(editor->ActivePartials(), &source.partials);
    editor->SetActiveBreakpoint(3);
    EXPECT_EQ(editor->ActivePartials(), nullptr);
    Draw();
    int part = -1;
    EXPECT_EQ(editor->FindClosestNoiseSegment(PPoint(L + 80, B - 10), part), -1);
    EXPECT_EQ(part, UINoiseEditor::kPartNone);
    editor->MouseWheel(PPoint(L + 80, B - 10), 1, 0);
    editor->SetActiveBreakpoint(0);
    EXPECT_EQ(editor->FindClosestNoiseSegment(PPoint(L + 80, B - 10), part), 0);
    EXPECT_EQ(source.partials.noise_segments.ItemAt(0)->GetMaxAmplitude(), 0.5f);
}

// A copy takes the view (range, zoom, kind, axis) but no source, and
// starts with amplitude maximum 1.
TEST_F(NoiseEditorFixture, ViewCopyKeepsTheView)
{
    SetBands({{2, 6, 3}});
    editor->SetFromTo(0.25f, 0.5f, false);
    editor->SetFrequencyScaleKind(kFrequencyScaleLog2Hz);
    editor->SetHorizontalRange(0, 300);
    UINoiseEditor copy(editor.get());
    EXPECT_EQ(copy.source, nullptr);
    EXPECT_EQ(copy.view_from, 0.25f);
    EXPECT_EQ(copy.view_to, 0.5f);
    EXPECT_EQ(copy.scale_kind, kFrequencyScaleLog2Hz);
    EXPECT_EQ(copy.explicit_maximum, 300);
    EXPECT_EQ(copy.amplitude_scale, editor->amplitude_scale);
    EXPECT_EQ(editor->maximum_amplitude, 3);
    EXPECT_EQ(copy.maximum_amplitude, 1);
    copy.SetSourcePartials(&source, false);
    EXPECT_EQ(copy.ActivePartials(), &source.partials);
    EXPECT_EQ(copy.view_from, 0.25f);
}

// --- mappings ----------------------------------------------------------------------------------

// Proportion to frequency and frequency to view position for the linear,
// log10 and log2 axes, against values computed here.
TEST_F(NoiseEditorFixture, FrequencyAxisMapsBothWays)
{
    struct Case {
        FrequencyScaleKind kind;
        float maximum;
        float from, to;
    } const cases[] = {
        {kFrequencyScaleHarmonics, 10, 0, 1},    {kFrequencyScaleHarmonics, 64, 0.25f, 0.5f},
        {kFrequencyScaleLinear, 22050, 0, 1},    {kFrequencyScaleLog10, 10000, 0, 1},
        {kFrequencyScaleLog10, 200, 0.2f, 0.7f}, {kFrequencyScaleLog2Hz, 1024, 0, 1},
        {kFrequencyScaleLog2A, 4096, 0.5f, 1},   {kFrequencyScaleLog2C, 64, 0.1f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " max " << c.maximum << " "
                                        << c.from << ".." << c.to);
        editor->SetFrequencyScaleKind(c.kind);
        editor->SetHorizontalRange(0, c.maximum);
        editor->SetFromTo(c.from, c.to, false);
        const bool linear = c.kind == kFrequencyScaleLinear || c.kind == kFrequencyScaleHarmonics;
        const double base = c.kind == kFrequencyScaleLog10 ? 10.0 : 2.0;
        const double M = c.maximum;
        for (float p : {0.0f, 0.1f, 0.3f, 0.5f, 0.9f, 1.0f}) {
            SCOPED_TRACE(p);
            const double f = linear ? M * p : std::pow(base, std::log(M) / std::log(base) * p);
            EXPECT_NEAR(editor->ProportionToFrequency(p), f, f * 2e-6 + 1e-6);
            double q;
            if (linear) {
                q = (f - c.from * M) / ((c.to - c.from) * M);
            } else {
                const double lm = std::log(M) / std::log(base);
                q = (std::log(std::max(f, 0.01)) / std::log(base) - c.from * lm) /
                    ((c.to - c.from) * lm);
            }
            EXPECT_NEAR(editor->FrequencyToProportion(float(f)), q, 1e-4);
            EXPECT_NEAR(q, (p - c.from) / (c.to - c.from), 1e-4);
        }
    }
}

// Linear amplitudes: (H - 2) pixels for the loudest section (at least 1);
// decibels: the loudest 2 pixels below the top, D dB down at the bottom,
// lower levels at height 0.
TEST_F(NoiseEditorFixture, AmplitudesMapBothWays)
{
    SetBands({{1, 3, 0.5f}});
    ASSERT_EQ(editor->maximum_amplitude, 1);
    for (float a : {0.0f, 0.125f, 0.5f, 1.0f}) {
        SCOPED_TRACE(a);
        EXPECT_FLOAT_EQ(editor->AmplitudeToPixelsWithoutRounding(a), a * (H - 2));
        EXPECT_EQ(editor->AmplitudeToPixels(a), std::floor(a * (H - 2)));
        EXPECT_FLOAT_EQ(editor->PixelsToAmplitude(a * (H - 2)), a);
    }
    SetBands({{1, 3, 4}});
    EXPECT_EQ(editor->maximum_amplitude, 4);
    EXPECT_FLOAT_EQ(editor->AmplitudeToPixelsWithoutRounding(4), H - 2);

    use_dB_for_amplitude = 1;
    for (int span : {60, 90}) {
        number_of_decibels_to_display = span;
        for (double db : {0.0, -6.0, -30.0, -60.0, -61.0}) {
            SCOPED_TRACE(testing::Message() << "D " << span << " level " << db);
            const float a = float(4 * std::pow(10.0, db / 20));
            const double h = db < -span ? 0 : H - 2 + db * (H - 2) / span;
            EXPECT_NEAR(editor->AmplitudeToPixelsWithoutRounding(a), h, 2e-3);
            if (db >= -span) {
                EXPECT_NEAR(editor->PixelsToAmplitude(float(h)), a, a * 1e-3 + 1e-7);
            }
        }
    }
    // A frame of 2 pixels or less zooms with 10 in place of H - 2.
    use_dB_for_amplitude = 0;
    Place(PRect(L, T, L + W, T + 2));
    EXPECT_FLOAT_EQ(editor->amplitude_scale, 10.0f / 4);
}

// Logarithmic axes without range (a maximum of 1 or less) and empty views
// give positions that are numbers; the folded kinds map nothing and are
// neither accepted by the editor nor offered by its ruler.
TEST_F(NoiseEditorFixture, DegenerateAxesStayFinite)
{
    for (FrequencyScaleKind kind : {kFrequencyScaleLog10, kFrequencyScaleLog2Hz}) {
        SCOPED_TRACE(int(kind));
        editor->SetFrequencyScaleKind(kind);
        for (float maximum : {1.0f, 0.5f}) {
            editor->SetHorizontalRange(0, maximum);
            EXPECT_TRUE(std::isfinite(editor->FrequencyToProportion(3)));
            EXPECT_TRUE(std::isfinite(editor->ProportionToFrequency(0.5f)));
        }
        editor->SetHorizontalRange(0, 100);
        editor->SetFromTo(0.5f, 0.5f, false);
        EXPECT_TRUE(std::isfinite(editor->FrequencyToProportion(3)));
        editor->SetFromTo(0, 1, false);
    }
    for (FrequencyScaleKind kind :
         {kFrequencyScaleHarmonicOctave, kFrequencyScaleNoteOctave, kFrequencyScaleTime}) {
        SCOPED_TRACE(int(kind));
        editor->SetFrequencyScaleKind(kind);
        EXPECT_EQ(editor->ProportionToFrequency(0.5f), 0);
        EXPECT_EQ(editor->FrequencyToProportion(3), 0);
        EXPECT_FALSE(editor->AcceptsFrequencyScaleKind(kind));
    }
    for (FrequencyScaleKind kind : {kFrequencyScaleLinear, kFrequencyScaleLog10,
                                    kFrequencyScaleLog2C, kFrequencyScaleHarmonics})
        EXPECT_TRUE(editor->AcceptsFrequencyScaleKind(kind));
}

// A target that shows linear and log2 (Hz) axes only: the ruler's right
// click goes from one to the other and never to a kind the target refuses.
class TwoKindTarget : public FrequencyScaleTarget
{
public:
    virtual ~TwoKindTarget() = default;
    void SetFrom(float) override {}
    void SetTo(float) override {}
    void SetFromTo(float, float, bool) override {}
    void SetFrequencyScaleKind(FrequencyScaleKind k) override { kinds.push_back(k); }
    void SetHorizontalRange(float, float) override {}
    float HorizontalRangeMax() override { return 100; }
    bool AcceptsFrequencyScaleKind(FrequencyScaleKind k) const override
    {
        return k == kFrequencyScaleLinear || k == kFrequencyScaleLog2Hz;
    }
    std::vector<FrequencyScaleKind> kinds;
};

TEST(NoiseEditorRuler, SwitchesOnlyToKindsTheTargetAccepts)
{
    TwoKindTarget target;
    FrequencyScale ruler(100, kFrequencyScaleHarmonics, &target);
    for (int i = 0; i < 4; i++)
        ruler.MouseDown(PPoint(5, 5), 2, 0, 1);
    EXPECT_EQ(target.kinds,
              (std::vector<FrequencyScaleKind>{kFrequencyScaleLinear, kFrequencyScaleLog2Hz,
                                               kFrequencyScaleLinear, kFrequencyScaleLog2Hz}));
    // The spectral editors accept all five kinds the ruler cycles through.
    NoisePartials module;
    UINoiseEditor noise(&module);
    FrequencyScale noiseRuler(100, kFrequencyScaleHarmonics, &noise);
    std::vector<FrequencyScaleKind> seen;
    for (int i = 0; i < 6; i++) {
        noiseRuler.MouseDown(PPoint(5, 5), 2, 0, 1);
        seen.push_back(noise.scale_kind);
    }
    EXPECT_EQ(seen, (std::vector<FrequencyScaleKind>{kFrequencyScaleLinear, kFrequencyScaleLog10,
                                                     kFrequencyScaleLog2Hz, kFrequencyScaleLog2A,
                                                     kFrequencyScaleLog2C, kFrequencyScaleLinear}));
}

// --- drawing -------------------------------------------------------------------------------------

// Each section is filled column by column up to its envelope in its fill
// colour laid over the background at alpha 0x60, selected ones in theirs;
// a narrow section still fills a column; the "%d partials" label shows on
// a tall section only.
TEST_F(NoiseEditorFixture, SectionsAreFilledUpToTheirEnvelope)
{
    editor->SetHorizontalRange(0, 20);
    SetBands({{2, 6, 0.5f}, {10, 14, 0.05f, true}, {17, 17.01f, 0.25f}});
    Draw();
    const std::uint32_t fill = OverlayColor(kBackground, (kNoiseFill & 0xFFFFFF) | 0x60000000u);
    const std::uint32_t fillSelected =
        OverlayColor(kBackground, (kNoiseFillSelected & 0xFFFFFF) | 0x60000000u);
    // Section 1: 2 to 6 harmonics at 20 pixels a harmonic, 100 pixels
    // high: filled below its outline (2 pixels wide along the top) and
    // above its label, nothing of it above.
    const float x = L + 20 * 4;
    EXPECT_EQ(At(x, B - 95), fill | 0xFF000000u);
    EXPECT_EQ(At(x, B - 50), fill | 0xFF000000u);
    EXPECT_NE(At(x, B - 104), fill | 0xFF000000u);
    // The selected one, 10 pixels high, too low for a label.
    const float xs = L + 20 * 12;
    EXPECT_EQ(At(xs, B - 1), fillSelected | 0xFF000000u);
    EXPECT_EQ(At(xs, B - 6), fillSelected | 0xFF000000u);
    EXPECT_EQ(At(xs, B - 14), kBackground);
    // Outside the sections the bottom row is background.
    EXPECT_EQ(At(L + 20 * 8, B - 1), kBackground);
    // The narrow section fills at least its column (its outline covers it
    // too): something other than background there.
    EXPECT_NE(At(L + 20 * 17, B - 40), kBackground);
    // Nothing drawn outside the frame.
    for (int cx = 0; cx < int(L); cx++)
        ASSERT_EQ(canvas.At(cx, int(B) - 5), kCanvas);
    for (int cx = 0; cx < int(L + W + 40); cx++)
        ASSERT_EQ(canvas.At(cx, int(B) + 1), kCanvas);
}

// The paint reads the set only: a set whose partials were not yet made
// from its sections stays so (the audio thread reads the live set), and
// the preview still shows its sound.
TEST_F(NoiseEditorFixture, PaintingLeavesTheModelAlone)
{
    SetBands({{2, 6, 0.5f}});
    Partials& set = source.partials;
    const int partials = set.GetPartialCount();
    ASSERT_GT(partials, 0);
    // A section added without the module's rebuild.
    auto* extra = new NoiseSegment();
    extra->Init(2, 8, 9, 0.5f);
    auto handler = set.noise_edited;
    set.noise_edited = nullptr;
    set.AddNoiseSegment(extra, false);
    set.noise_edited = handler;
    editor->MarkWaveformStale();
    Draw();
    EXPECT_EQ(set.GetPartialCount(), partials);
    EXPECT_EQ(editor->waveform_valid, 1);
    float peak = 0;
    for (int i = 0; i < UINoiseEditor::kPreviewSamples; i++)
        peak = std::max(peak, std::fabs(editor->WaveformSamples()[i]));
    EXPECT_GT(peak, 0);
}

// Without sections the paint shows background, preview (silence) and scale.
TEST_F(NoiseEditorFixture, AnEmptySetPaintsBackgroundOnly)
{
    SetBands({});
    Draw();
    EXPECT_EQ(At(L + 200, B - 1), kBackground);
    EXPECT_EQ(editor->CalculateMaximumFrequency(), 10);
    for (int i = 0; i < UINoiseEditor::kPreviewSamples; i++)
        ASSERT_EQ(editor->WaveformSamples()[i], 0);
}

} // namespace noise_editor_view_test
