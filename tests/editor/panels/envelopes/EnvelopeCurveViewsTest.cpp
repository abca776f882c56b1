// The envelope curve views: the shaded rendering of the generic renderer,
// the natural envelope's sustain marker, and the ADSR editor's handles
// (hit tests, drags and the wheel) over a real ADSR Envelope module.

#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "editor/panels/envelopes/UIGenericCurveRenderer.h"
#include "editor/panels/envelopes/UINaturalEnvelopeEditor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UIString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace envelope_curve_views_test
{

using test_support::GuardedCanvas;
using test_support::TestWindow;

constexpr std::uint32_t kCanvas = 0xFF777777;
constexpr std::uint32_t kBackground = 0xFF101010;
constexpr std::uint32_t kShading = 0xFF2060C0;
constexpr std::uint32_t kHandle = 0xFFFF0000;
constexpr std::uint32_t kHighlightedHandle = 0xFF00FF00;
// The outline is drawn transparent where only the shading is looked at.
std::uint32_t gLineColour = 0x00000000;

std::uint32_t CurveTestColours(std::uint32_t token)
{
    switch (token) {
    case 0x200000:
        return kBackground;
    case 0x210000:
        return gLineColour;
    case 0x220000:
        return kShading;
    case 0x230000:
        return kHighlightedHandle;
    case 0x240000:
        return kHandle;
    default:
        return token;
    }
}

// A renderer of `width` x `height` at (10, 10) of a guarded canvas with
// room around it, in the envelope tokens.
class EnvelopeCurveDrawing : public ::testing::Test
{
protected:
    void Make(UIGenericCurveRendererMode mode, int w, int h)
    {
        width = w + 40;
        height = h + 40;
        canvas = std::make_unique<GuardedCanvas>(width, height, kCanvas);
        view = std::make_unique<UIGenericCurveRenderer>(mode, 0x200000, 0x210000, 0x220000);
        view->SetFrame(PRect(10, 10, 10 + float(w), 10 + float(h)));
        L = 10;
        B = 10 + float(h);
    }
    void TearDown() override
    {
        p_set_color_resolver(saved);
        gLineColour = 0;
    }
    void Draw()
    {
        PBufferWindow buffer = canvas->View();
        view->Render(&buffer);
        EXPECT_TRUE(canvas->GuardsIntact());
    }
    std::uint32_t At(float x, float y) { return canvas->At(int(x), int(y)); }
    int CountInFrame(std::uint32_t colour)
    {
        const PRect frame = view->Frame();
        int count = 0;
        for (int y = int(frame.top); y < int(frame.bottom); y++)
            for (int x = int(frame.left); x < int(frame.right); x++)
                count += canvas->At(x, y) == colour ? 1 : 0;
        return count;
    }
    int FrameArea()
    {
        const PRect frame = view->Frame();
        return int(frame.Width()) * int(frame.Height());
    }
    // Rows of column x (relative to L) filled with the shading, counted up
    // from the bottom.
    int ShadedRows(int x)
    {
        int rows = 0;
        while (rows < height && At(L + float(x), B - 1 - float(rows)) == kShading)
            rows++;
        return rows;
    }

    PColorResolverFunction saved = p_set_color_resolver(CurveTestColours);
    std::unique_ptr<GuardedCanvas> canvas;
    std::unique_ptr<UIGenericCurveRenderer> view;
    int width = 0;
    int height = 0;
    float L = 0;
    float B = 0;
};

TArray<float> Levels(std::initializer_list<float> values)
{
    TArray<float> levels;
    for (float v : values)
        levels.AddItem(v);
    return levels;
}

// A level's height in H - 6 pixels: the whole rows shaded, and the cell
// above blended by the fraction left over (none for a whole height).
struct ShadingCase {
    const char* name;
    float level;
    int height;
    int fullRows;
    int edgeAlpha; // -1: no edge cell
};

const ShadingCase kShadingCases[] = {
    {"HalfOf106FillsFiftyRowsNoEdge", 0.5f, 106, 50, -1},
    {"QuarterOf106FillsTwentyFiveRows", 0.25f, 106, 25, -1},
    {"FractionBlendsTheEdgeCell", 0.255f, 106, 25, int(0.5f * 255.0f)},
    {"FullLevelReachesSixBelowTheTop", 1.0f, 56, 50, -1},
    {"ZeroShadesNothing", 0.0f, 106, 0, -1},
};

TEST_F(EnvelopeCurveDrawing, ShadingFillsWholeRowsAndBlendsOnlyAFractionalEdge)
{
    for (const ShadingCase& c : kShadingCases) {
        SCOPED_TRACE(c.name);
        Make(kCurvePointsStretched, 106, c.height);
        view->SetPoints(Levels({c.level, c.level}));
        Draw();
        for (int x : {2, 50, 103}) {
            EXPECT_EQ(ShadedRows(x), c.fullRows) << "column " << x;
            const std::uint32_t edge = At(L + float(x), B - 1 - float(c.fullRows));
            if (c.edgeAlpha < 0) {
                EXPECT_EQ(edge, kBackground) << "column " << x;
            } else {
                const std::uint32_t blended = OverlayColor(
                    kBackground, (kShading & 0x00FFFFFFu) | std::uint32_t(c.edgeAlpha) << 24);
                EXPECT_EQ(edge, blended) << "column " << x;
            }
        }
        // The two columns at each side stay background.
        for (int x : {0, 1, 104, 105})
            EXPECT_EQ(At(L + float(x), B - 1), kBackground) << "column " << x;
    }
}

TEST_F(EnvelopeCurveDrawing, NothingButTheBackgroundWithoutPointsOrRoom)
{
    struct Case {
        const char* name;
        int width;
        bool points;
    };
    for (const Case& c : {Case{"EmptyArray", 100, false}, Case{"WidthFour", 4, true},
                          Case{"WidthThree", 3, true}, Case{"WidthOne", 1, true}}) {
        SCOPED_TRACE(c.name);
        gLineColour = 0xFFFFFFFF;
        Make(kCurvePointsStretched, c.width, 60);
        if (c.points)
            view->SetPoints(Levels({0.5f, 1.0f, 0.25f}));
        Draw();
        EXPECT_EQ(CountInFrame(kBackground), FrameArea());
    }
    // The smallest width that draws: one column.
    Make(kCurvePointsStretched, 5, 60);
    view->SetPoints(Levels({0.5f}));
    Draw();
    EXPECT_EQ(ShadedRows(2), 27);
}

TEST_F(EnvelopeCurveDrawing, StretchedPointsInterpolateAndASinglePointIsFlat)
{
    Make(kCurvePointsStretched, 104, 106);
    view->SetPoints(Levels({0.3f}));
    Draw();
    for (int x = 2; x < 102; x++)
        ASSERT_EQ(ShadedRows(x), 30) << "column " << x;

    // Two points over 100 columns: t = (x - 2) x 2 / 100, so the ramp from
    // 0 to 1 runs over the first half, and the last point holds after it.
    view->SetPoints(Levels({0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(view->LevelAtColumn(2), 0.0f);
    EXPECT_FLOAT_EQ(view->LevelAtColumn(27), 0.5f);
    EXPECT_FLOAT_EQ(view->LevelAtColumn(52), 1.0f);
    EXPECT_FLOAT_EQ(view->LevelAtColumn(101), 1.0f);
}

TEST_F(EnvelopeCurveDrawing, LevelsThatAreNotNumbersOrTooHighStayInsideTheFrame)
{
    gLineColour = 0xFFFFFFFF;
    Make(kCurvePointsStretched, 60, 40);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    view->SetPoints(Levels({nan, 5.0f, -3.0f, std::numeric_limits<float>::infinity()}));
    Draw();
    const PRect frame = view->Frame();
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            if (!frame.Contains(PPoint(float(x), float(y)))) {
                ASSERT_EQ(canvas->At(x, y), kCanvas) << x << "," << y;
            }
        }
    }
}

// --- the natural envelope's sustain marker ------------------------------------------------------

class NaturalMarker : public ::testing::Test
{
protected:
    // 10 points over 100 columns (W = 104) at (20, 0): one point per ten
    // columns, 10 ms per point.
    void SetUp() override
    {
        editor = std::make_unique<UINaturalEnvelopeEditor>();
        editor->SetFrame(PRect(20, 0, 124, 60));
        TArray<float> levels;
        for (int i = 0; i < 10; i++)
            levels.AddItem(1.0f - 0.1f * float(i));
        editor->SetPoints(levels);
        editor->SetSustainPoint(&position, 10.0f);
    }

    test_support::DefaultFontEngine fonts;
    float position = 0;
    std::unique_ptr<UINaturalEnvelopeEditor> editor;
};

TEST_F(NaturalMarker, MarkerFollowsThePositionAndStaysBetweenTheSideColumns)
{
    struct Case {
        const char* name;
        float positionMs;
        float x;
    };
    for (const Case& c :
         {Case{"Start", 0.0f, 22.0f}, Case{"Middle", 50.0f, 72.0f}, Case{"End", 100.0f, 122.0f},
          Case{"BeyondTheEnd", 900.0f, 122.0f}, Case{"BeforeTheStart", -40.0f, 22.0f},
          Case{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 22.0f}}) {
        SCOPED_TRACE(c.name);
        position = c.positionMs;
        EXPECT_FLOAT_EQ(editor->GetSustain1X(), c.x);
    }
    EXPECT_FLOAT_EQ(editor->ConvertXtomsec(72), 50.0f);
    EXPECT_FLOAT_EQ(editor->ConvertXtomsec(22), 0.0f);
}

TEST_F(NaturalMarker, EmptyEnvelopeOrZeroSampleLengthGiveTheLeftEdge)
{
    position = 30;
    editor->SetSustainPoint(&position, 0.0f);
    EXPECT_FLOAT_EQ(editor->SampleLength(), 1.0f);
    EXPECT_TRUE(std::isfinite(editor->GetSustain1X()));

    editor->SetPoints(TArray<float>());
    EXPECT_FLOAT_EQ(editor->GetSustain1X(), 22.0f);
    EXPECT_FLOAT_EQ(editor->ConvertXtomsec(80), 0.0f);
    // A press on an empty envelope keeps the position at its start.
    editor->MouseDown(PPoint(80, 30), 1, 0, 1);
    EXPECT_FLOAT_EQ(position, 0.0f);

    // Rendering an empty envelope with a marker draws the marker at the
    // left edge (c = 22), no further.
    GuardedCanvas canvas(160, 80, kCanvas);
    PBufferWindow buffer = canvas.View();
    editor->Render(&buffer);
    EXPECT_TRUE(canvas.GuardsIntact());
    EXPECT_EQ(canvas.At(21, 40), UINaturalEnvelopeEditor::kMarkerColour);
    EXPECT_EQ(canvas.At(22, 40), UINaturalEnvelopeEditor::kMarkerColour);
}

TEST_F(NaturalMarker, PressMovesThePositionBoundedToTheEnvelope)
{
    struct Case {
        const char* name;
        float x;
        float positionMs;
    };
    for (const Case& c : {Case{"Inside", 52.0f, 30.0f}, Case{"PastTheEnd", 123.0f, 100.0f},
                          Case{"LeftOfTheCurve", 20.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        editor->MouseDown(PPoint(c.x, 30), 1, 0, 1);
        EXPECT_FLOAT_EQ(position, c.positionMs);
    }
    // Detached: presses change nothing.
    editor->SetSustainPoint(nullptr, 10.0f);
    editor->MouseDown(PPoint(72, 30), 1, 0, 1);
    EXPECT_FLOAT_EQ(position, 0.0f);
}

// A drag takes the marker with the pointer, held to the envelope; the
// position is where the pointer was let go.
TEST(NaturalMarkerDrag, TheMarkerFollowsTheDragWithinTheEnvelope)
{
    test_support::DefaultFontEngine fonts;
    test_support::InputTestClock clock;
    auto* window = new TestWindow(200, 100);
    UIElement* root = test_support::ShowWithPlainRoot(window, clock, 200, 100);
    auto* editor = new UINaturalEnvelopeEditor();
    TArray<float> levels;
    for (int i = 0; i < 10; i++)
        levels.AddItem(1.0f - 0.1f * float(i));
    float position = 0;
    {
        UIViewLock lock(window);
        root->AddElement(editor);
        editor->SetFrame(PRect(20, 0, 124, 60));
        editor->SetPoints(levels);
        editor->SetSustainPoint(&position, 10.0f);
    }
    struct Case {
        std::vector<PPoint> path;
        float positionMs;
    } const cases[] = {
        {{PPoint(32, 30), PPoint(52, 30), PPoint(82, 40)}, 60.0f},
        {{PPoint(82, 30), PPoint(110, 30), PPoint(190, 20)}, 100.0f},
        {{PPoint(62, 30), PPoint(40, 30), PPoint(2, 50)}, 0.0f},
    };
    for (Case const& c : cases) {
        test_support::PressAlong(window, c.path);
        EXPECT_FLOAT_EQ(position, c.positionMs) << c.path.back().x;
    }
    window->Quit();
}

TEST_F(NaturalMarker, MarkerAndLabelDrawnInTheMarkerColour)
{
    position = 50;
    GuardedCanvas canvas(160, 80, kCanvas);
    PBufferWindow buffer = canvas.View();
    editor->Render(&buffer);
    EXPECT_TRUE(canvas.GuardsIntact());
    // Columns c - 1 and c for c = 72, from six below the top to the bottom.
    for (int y : {6, 30, 59}) {
        EXPECT_EQ(canvas.At(71, y), UINaturalEnvelopeEditor::kMarkerColour) << y;
        EXPECT_EQ(canvas.At(72, y), UINaturalEnvelopeEditor::kMarkerColour) << y;
    }
    EXPECT_NE(canvas.At(72, 5), UINaturalEnvelopeEditor::kMarkerColour);
    // The label runs down the right side of the marker: some of its pixels
    // take the marker's hue.
    int labelled = 0;
    for (int y = 6; y < 60; y++)
        for (int x = 73; x < 90; x++) {
            const std::uint32_t p = canvas.At(x, y);
            labelled += ((p >> 16) & 0xFF) > 0xC0 && (p & 0xFF) < 0x60 ? 1 : 0;
        }
    EXPECT_GT(labelled, 10);
}

// --- the ADSR editor's handles -------------------------------------------------------------

// An ADSR editor over a module of its own (no sound: note 60), 400 x 206 at
// (10, 10) of a shown window on a virtual clock.
class ADSRHandles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(420, 230);
        root = test_support::ShowWithPlainRoot(window, clock, 420, 230);
        editor = new UIADSREnvelopeEditor(&module);
        edits = 0;
        editor->SetEditingCallback([this](UIADSREnvelopeEditor::EditingMode mode) {
            edits++;
            lastEdit = mode;
        });
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        editor->SetFrame(PRect(10, 10, 410, 216));
        window->UnlockViewHierarchy();
        Generate();
    }
    void TearDown() override
    {
        p_set_color_resolver(saved);
        window->Quit();
    }
    // Renders the editor, which generates its points for the width.
    void Generate()
    {
        UIViewLock lock(window);
        canvas = std::make_unique<GuardedCanvas>(420, 230, kCanvas);
        PBufferWindow buffer = canvas->View();
        editor->Render(&buffer);
    }
    PPoint Handle(int handle)
    {
        UIViewLock lock(window);
        return editor->HandlePositions()[std::size_t(handle - 1)];
    }
    std::uint32_t PictureAt(PPoint p) { return canvas->At(int(p.x), int(p.y)); }
    // The discs are drawn through the toolkit's rounded rectangles, whose
    // flat fill may be a level off the colour.
    static bool Near(std::uint32_t a, std::uint32_t b)
    {
        for (int shift : {0, 8, 16, 24})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
                return false;
        return true;
    }

    PColorResolverFunction saved = p_set_color_resolver(CurveTestColours);
    test_support::DefaultFontEngine fonts;
    test_support::InputTestClock clock;
    ADSREnvelopeProcessor module;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    UIADSREnvelopeEditor* editor = nullptr;
    std::unique_ptr<GuardedCanvas> canvas;
    int edits = 0;
    UIADSREnvelopeEditor::EditingMode lastEdit = UIADSREnvelopeEditor::kNone;
};

TEST_F(ADSRHandles, HandlesSitOnTheCurveAtTheSegmentBoundaries)
{
    // Defaults: attack 10, decay 20, release 100 ms, sustain 0.8; 396
    // columns show 130 ms and twelve columns of sustain.
    EXPECT_GT(editor->AttackEnd(), 0);
    EXPECT_LT(editor->AttackEnd(), editor->DecayEnd());
    EXPECT_EQ(editor->ReleaseStart() - editor->DecayEnd(), UIADSREnvelopeEditor::kSustainPoints);
    const float top = 216 - 200; // B - H'
    EXPECT_NEAR(Handle(1).y, top, 1.0f);
    EXPECT_NEAR(Handle(3).y, 216 - std::floor(0.8f * 200 + 0.5f), 1.0f);
    EXPECT_EQ(Handle(3).y, Handle(5).y);
    EXPECT_FLOAT_EQ(Handle(1).x, 12 + float(editor->AttackEnd()));
    // The handles are drawn: squares on the ends, discs on the bends.
    for (int h = 1; h <= 6; h++) {
        if (h % 2 == 1)
            EXPECT_EQ(PictureAt(Handle(h)), kHandle) << "handle " << h;
        else
            EXPECT_TRUE(Near(PictureAt(Handle(h)), kHandle)) << "handle " << h;
    }
}

// A driver aims at the handles from the window's listing: one target each,
// named for what it sets, whose centre a press grabs; none in live view,
// which shows no handles.
TEST_F(ADSRHandles, HandlesAreListedAsTargetsWhoseCentresGrabThem)
{
    const char* const names[] = {"attack end",  "attack shape",  "decay end",
                                 "decay shape", "release start", "release shape"};
    std::vector<UITarget> targets;
    {
        UIViewLock lock(window);
        editor->ListTargets(targets);
    }
    ASSERT_EQ(targets.size(), 6u);
    for (int h = 1; h <= 6; h++) {
        SCOPED_TRACE(names[h - 1]);
        const UITarget& target = targets[std::size_t(h - 1)];
        EXPECT_STREQ(target.kind, "handle");
        EXPECT_EQ(std::string(target.text.String()), names[h - 1]);
        const PPoint centre((target.rect.left + target.rect.right) / 2,
                            (target.rect.top + target.rect.bottom) / 2);
        EXPECT_EQ(centre, Handle(h));
        UIViewLock lock(window);
        EXPECT_EQ(editor->HandleAt(centre), UIADSREnvelopeEditor::EditingMode(h));
    }

    editor->SetLiveControllerView(true, false);
    targets.clear();
    {
        UIViewLock lock(window);
        editor->ListTargets(targets);
    }
    EXPECT_TRUE(targets.empty());
}

TEST_F(ADSRHandles, PressGrabsAHandleOnlyWithinFivePixels)
{
    struct Case {
        float dx;
        float dy;
        bool grabs;
    };
    const Case cases[] = {{4.9f, 0, true},  {0, 4.9f, true},   {-3.4f, 3.4f, true},
                          {5.0f, 0, false}, {0, -5.0f, false}, {3.6f, 3.6f, false}};
    for (int h = 1; h <= 6; h++) {
        for (const Case& c : cases) {
            SCOPED_TRACE("handle " + std::to_string(h) + " offset " + std::to_string(c.dx) + "," +
                         std::to_string(c.dy));
            const PPoint at = Handle(h) + PPoint(c.dx, c.dy);
            {
                UIViewLock lock(window);
                const UIADSREnvelopeEditor::EditingMode hit = editor->HandleAt(at);
                if (c.grabs)
                    EXPECT_EQ(hit, UIADSREnvelopeEditor::EditingMode(h));
                else
                    EXPECT_NE(hit, UIADSREnvelopeEditor::EditingMode(h));
            }
        }
    }
    // A press away from every handle clears the handle pressed last.
    test_support::ClickAt(window, Handle(1));
    EXPECT_EQ(editor->DragMode(), UIADSREnvelopeEditor::kAttackEnd);
    test_support::ClickAt(window, PPoint(300, 30));
    EXPECT_EQ(editor->DragMode(), UIADSREnvelopeEditor::kNone);
}

TEST_F(ADSRHandles, WheelStepsTheParameterOfTheHandlePressedLast)
{
    struct Case {
        int handle;
        float delta;
        MIDIParameter ADSREnvelopeProcessor::*parameter;
        float change;
    };
    const Case cases[] = {
        {1, 1, &ADSREnvelopeProcessor::attack_time, +1.0f},
        {1, -1, &ADSREnvelopeProcessor::attack_time, -1.0f},
        {2, 1, &ADSREnvelopeProcessor::attack_shape, +1.0f},
        {3, 1, &ADSREnvelopeProcessor::decay_time, -1.0f},
        {4, -1, &ADSREnvelopeProcessor::decay_shape, +1.0f},
        {5, 1, &ADSREnvelopeProcessor::release_time, -1.0f},
        {5, -1, &ADSREnvelopeProcessor::release_time, +1.0f},
        {6, 1, &ADSREnvelopeProcessor::release_shape, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("handle " + std::to_string(c.handle));
        module.Reset();
        Generate();
        test_support::ClickAt(window, Handle(c.handle));
        ASSERT_EQ(editor->DragMode(), UIADSREnvelopeEditor::EditingMode(c.handle));
        MIDIParameter& parameter = module.*c.parameter;
        const float before = parameter.Value();
        const int editsBefore = edits;
        window->Wheel(PPoint(300, 100), c.delta);
        test_support::ReplayAndWait(window);
        EXPECT_FLOAT_EQ(parameter.Value(), before + c.change * parameter.CoarseStep());
        EXPECT_EQ(edits, editsBefore + 1);
        EXPECT_EQ(lastEdit, UIADSREnvelopeEditor::EditingMode(c.handle));
    }
    // With no handle pressed the wheel changes nothing.
    test_support::ClickAt(window, PPoint(300, 30));
    const float attack = module.attack_time.Value();
    window->Wheel(PPoint(300, 100), 1);
    test_support::ReplayAndWait(window);
    EXPECT_EQ(module.attack_time.Value(), attack);
}

TEST_F(ADSRHandles, DragsSetTimesAndLevelsAndClampToTheRanges)
{
    // The decay end dragged far above the frame: Sustain Level stops at
    // its maximum.
    const PPoint decayEnd = Handle(3);
    test_support::PressAlong(window,
                             {decayEnd, decayEnd + PPoint(0, -10), PPoint(decayEnd.x, -300)});
    EXPECT_FLOAT_EQ(module.sustain_level.Value(), 1.0f);
    EXPECT_FLOAT_EQ(module.decay_time.Value(), 20.0f);
    EXPECT_EQ(lastEdit, UIADSREnvelopeEditor::kDecayEnd);

    // The attack end dragged 40 pixels right: 40 x 130 ms / 396 columns.
    module.Reset();
    Generate();
    const PPoint attackEnd = Handle(1);
    test_support::PressAlong(window,
                             {attackEnd, attackEnd + PPoint(20, 0), attackEnd + PPoint(40, 0)});
    EXPECT_NEAR(module.attack_time.Value(), 10.0f + 40.0f * 130.0f / 396.0f, 0.01f);

    // The release start dragged far right: Release Time stops at 0.
    module.Reset();
    Generate();
    const PPoint releaseStart = Handle(5);
    test_support::PressAlong(
        window, {releaseStart, releaseStart + PPoint(20, 0), PPoint(2000, releaseStart.y)});
    EXPECT_FLOAT_EQ(module.release_time.Value(), 0.0f);
    EXPECT_FLOAT_EQ(module.sustain_level.Value(), 0.8f);
    // The readout went with the release.
    EXPECT_EQ(editor->DragMode(), UIADSREnvelopeEditor::kReleaseStart);
}

// The shape handles move their shapes by the vertical drag (the attack's
// up, the decay's and release's down), and while a handle is dragged a
// readout beside it names what it sets; it goes with the release.
TEST_F(ADSRHandles, ShapeHandlesFollowTheDragWithAReadout)
{
    struct Case {
        int handle;
        float dy;
        MIDIParameter ADSREnvelopeProcessor::*shape;
        float expected;
        const char* readout;
    } const cases[] = {
        {2, -10, &ADSREnvelopeProcessor::attack_shape, 35, "Attack Shape: 35"},
        {4, 12, &ADSREnvelopeProcessor::decay_shape, 92, "Decay Shape: 92"},
        {6, -30, &ADSREnvelopeProcessor::release_shape, 50, "Release Shape: 50"},
        {1, 0, nullptr, 0, "Attack Time: 10.0 msec"},
        {3, 0, nullptr, 0, "Decay Time: 20.0 msec\nSustain Level: 0.800"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.handle);
        module.Reset();
        Generate();
        const PPoint from = Handle(c.handle);
        const PPoint to = from + PPoint(0, c.dy);
        window->Press(from, 1, 0, 1).Move(from + PPoint(0, c.dy / 2)).Move(to);
        window->ReplayScript();
        // The readout shows while the button is held.
        std::string shown;
        ASSERT_TRUE(test_support::WaitUntil([&] {
            UIViewLock lock(window);
            for (int i = 0; i < window->CountLayers(); i++) {
                std::vector<UIString*> strings;
                test_support::CollectElements(window->LayerAt(i)->root, strings);
                for (UIString* string : strings)
                    if (string->Text() != nullptr)
                        shown = string->Text();
            }
            return shown == c.readout;
        })) << shown;
        window->ReleaseButtons(to);
        test_support::ReplayAndWait(window);
        if (c.shape != nullptr) {
            EXPECT_FLOAT_EQ((module.*c.shape).Value(), c.expected);
        }
        UIViewLock lock(window);
        EXPECT_EQ(window->CountLayers(), 0) << "the readout stays after the release";
    }
}

// Over a handle the pointer shows what a drag does: the attack end moves
// left and right, the decay end and the release start both ways, the shape
// handles up and down; elsewhere it is the arrow.
TEST_F(ADSRHandles, ThePointerShowsWhichWayAHandleMoves)
{
    const int shapes[] = {kCursorResizeLeftRight, kCursorResizeUpDown, kCursorResizeAll,
                          kCursorResizeUpDown,    kCursorResizeAll,    kCursorResizeUpDown};
    for (int h = 1; h <= 6; h++) {
        window->Move(Handle(h) + PPoint(2, 1));
        test_support::ReplayAndWait(window);
        UIViewLock lock(window);
        EXPECT_EQ(editor->LastCursorShape(), shapes[h - 1]) << "handle " << h;
    }
    window->Move(PPoint(300, 30));
    test_support::ReplayAndWait(window);
    UIViewLock lock(window);
    EXPECT_EQ(editor->LastCursorShape(), kCursorArrow);
}

TEST_F(ADSRHandles, LiveViewIgnoresPressesAndDrawsNoHandles)
{
    editor->SetLiveControllerView(true, true);
    Generate();
    for (int h = 1; h <= 6; h++)
        EXPECT_FALSE(Near(PictureAt(Handle(h)), kHandle)) << "handle " << h;
    const PPoint decayEnd = Handle(3);
    test_support::PressAlong(window, {decayEnd, decayEnd + PPoint(0, -10), PPoint(decayEnd.x, 0)});
    EXPECT_FLOAT_EQ(module.sustain_level.Value(), 0.8f);
    EXPECT_EQ(editor->DragMode(), UIADSREnvelopeEditor::kNone);
    EXPECT_EQ(edits, 0);
}

TEST_F(ADSRHandles, HoverHighlightsTheHandleUnderThePointer)
{
    window->Move(Handle(4));
    test_support::ReplayAndWait(window);
    for (int h = 1; h <= 6; h++)
        EXPECT_EQ(editor->IsHighlighted(h), h == 4) << "handle " << h;
    Generate();
    EXPECT_TRUE(Near(PictureAt(Handle(4)), kHighlightedHandle));
    window->Move(PPoint(300, 30));
    test_support::ReplayAndWait(window);
    EXPECT_FALSE(editor->IsHighlighted(4));
}

} // namespace envelope_curve_views_test
