// The keyframe strips over timelines of partial sets, driven by scripted
// pointer paths in a display-less window: after every gesture the module's
// keyframes are read back (positions, active flags, the module's current
// index, which keyframe the editor edits), and a render through the sound
// manager follows the timeline.

#include "editor/spectral/PartialTimeline.h"
#include "editor/spectral/NoiseTimeline.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/UINoiseEditor.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColor.h"
#include "ui/window/TextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace partial_timeline_test
{

using test_support::InputTestClock;
using test_support::TestWindow;

constexpr int kShiftHeld = 1;
constexpr int kControlHeld = 2;

// What a strip's keyframes look like after a gesture: positions, each
// keyframe's name (its index when the fixture made it; -1 for one made
// since), the active flags' indices and the module's current index.
struct Keyframes {
    std::vector<float> positions;
    std::vector<int> names;
    std::vector<int> active;
    int current = -1;
};

// The window, and a strip at (10, 220)-(411, 240) under an editor at
// (10, 10)-(410, 210): 401 columns, position p at column 10 + 400 p.
class StripWindow : public ::testing::Test
{
protected:
    void OpenWindow()
    {
        window = new TestWindow(420, 250);
        window->SetInputClock(inputClock.Clock());
        root = new UIElement(PRect(0, 0, 420, 250), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void Place(UIElement* editor, KeyframeTimeline* strip)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        root->AddElement(strip);
        editor->SetFrame(PRect(10, 10, 410, 210));
        strip->SetFrame(PRect(10, 220, 411, 240));
        window->UnlockViewHierarchy();
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
    }

    static PPoint At(float position) { return PPoint(10 + 400 * position, 230); }
    void Replay()
    {
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
        window->RunMainThreadPass();
    }
    void Click(PPoint p, int modifiers = 0, unsigned buttons = 1)
    {
        window->Press(p, buttons, modifiers, 1).ReleaseButtons(p);
        Replay();
    }
    void DoubleClick(PPoint p)
    {
        window->Press(p).ReleaseButtons(p).Press(p, 1, 0, 2).ReleaseButtons(p);
        Replay();
    }
    void Drag(PPoint from, PPoint to)
    {
        window->Press(from);
        for (int i = 1; i <= 4; i++)
            window->Move(PPoint(from.x + (to.x - from.x) * float(i) / 4, from.y));
        window->ReleaseButtons(to);
        Replay();
    }
    int Layers() { return test_support::CountLayers(window); }

    // Names the array's keyframes by their present index.
    void Name(PartialBreakpointArray& array)
    {
        names.clear();
        for (int i = 0; i < array.breakpoints.CountItems(); i++)
            names[array.breakpoints.ItemAt(i)] = i;
    }
    Keyframes Read(PartialBreakpointArray& array, int current)
    {
        Keyframes out;
        for (int i = 0; i < array.breakpoints.CountItems(); i++) {
            Partials* keyframe = array.breakpoints.ItemAt(i);
            out.positions.push_back(keyframe->keyframe_position);
            const auto name = names.find(keyframe);
            out.names.push_back(name != names.end() ? name->second : -1);
            if (keyframe->keyframe_flag)
                out.active.push_back(i);
        }
        out.current = current;
        return out;
    }

    test_support::DefaultFontEngine fonts;
    InputTestClock inputClock;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    std::map<const Partials*, int> names;
};

// --- geometry, without a window ---------------------------------------------------------

// A strip 101 pixels wide whose left edge is 0, over keyframes owned by the
// test (the first is the "owner's set" the array never deletes).
TEST(KeyframeTimelineGeometry, PositionsMapToColumnsAndTheHitRuleSplitsEqualPositions)
{
    Partials own;
    PartialBreakpointArray array;
    array.breakpoints.AddItem(&own);
    GenericTimeline strip(&array);
    strip.SetFrame(PRect(0, 0, 101, 20));
    EXPECT_FLOAT_EQ(strip.PercentToX(0.5f), 50);
    struct Mapping {
        float x;
        float percent;
    } const mappings[] = {{50, 0.5f}, {100, 1}, {150, 1}, {-3, 0}, {0, 0}};
    for (Mapping const& m : mappings)
        EXPECT_FLOAT_EQ(strip.XToPercent(m.x), m.percent) << m.x;

    // One keyframe: within 5 columns of it.
    own.keyframe_position = 0.2f;
    struct Hit {
        float x;
        int index;
    };
    for (Hit const& h : {Hit{15, 0}, Hit{25, 0}, Hit{14, -1}, Hit{26, -1}})
        EXPECT_EQ(strip.LocateKeyframeIndex(PPoint(h.x, 5)), h.index) << "one keyframe, x " << h.x;

    // Keyframes 1 and 2 at one position (column 40), keyframe 0 far away.
    own.keyframe_position = 0;
    for (int i = 0; i < 2; i++) {
        auto* keyframe = new Partials;
        keyframe->keyframe_position = 0.4f;
        array.breakpoints.AddItem(keyframe);
    }
    for (Hit const& h : {Hit{35, 1}, Hit{40, 1}, Hit{41, 2}, Hit{45, 2}, Hit{34, -1}, Hit{46, -1},
                         Hit{0, 0}, Hit{5, 0}, Hit{6, -1}})
        EXPECT_EQ(strip.LocateKeyframeIndex(PPoint(h.x, 5)), h.index) << "x " << h.x;
}

// --- the partial strip ---------------------------------------------------------------------

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr double kNote = 220.0; // MIDI note 57
constexpr int kListen = 4800;   // 22 periods of the note

// A partial editor and its strip over the partial source of a sound. The
// keyframes are at 0, 0.25, 0.5 and 0.75; keyframe i holds harmonic i + 1
// alone, so a set tells which keyframe it is.
class PartialStrip : public StripWindow
{
protected:
    void SetUp() override
    {
        savedDecibels = use_dB_for_amplitude;
        use_dB_for_amplitude = 0;
        OpenWindow();
        editor = new UIPartialEditor(source);
        strip = new PartialTimeline(editor);
        Place(editor, strip);
        SetKeyframes({{0, {{1, 1}}}, {0.25f, {{2, 1}}}, {0.5f, {{3, 1}}}, {0.75f, {{4, 1}}}});
    }
    void TearDown() override
    {
        StripWindow::TearDown();
        use_dB_for_amplitude = savedDecibels;
    }

    struct Harmonic {
        float number;
        float amplitude;
    };
    struct Keyframe {
        float position;
        std::vector<Harmonic> harmonics;
    };
    static void Fill(Partials& set, std::vector<Harmonic> const& harmonics)
    {
        set.Reset();
        for (Harmonic const& h : harmonics)
            set.AddPartial(h.number, h.amplitude, 0);
        set.RecalculateAmplitudes();
        set.Sort();
    }
    void SetKeyframes(std::vector<Keyframe> const& keyframes)
    {
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            PartialBreakpointArray& timeline = source->timeline;
            timeline.MakeEmpty();
            Fill(source->partials, keyframes[0].harmonics);
            source->partials.keyframe_position = 0;
            for (std::size_t i = 1; i < keyframes.size(); i++) {
                const int k = timeline.AddPartials(keyframes[i].position, true, false);
                ASSERT_EQ(k, int(i));
                Fill(*timeline.breakpoints.ItemAt(k), keyframes[i].harmonics);
            }
            for (Partials* keyframe : timeline.breakpoints)
                if (keyframe != nullptr)
                    keyframe->keyframe_flag = keyframe == &source->partials;
            source->active_keyframe = 0;
            source->PartialsChanged(true);
        }
        ASSERT_TRUE(window->LockViewHierarchy());
        editor->SetSourcePartials(source, true);
        window->UnlockViewHierarchy();
        Name(source->timeline);
    }
    Keyframes Read() { return StripWindow::Read(source->timeline, source->active_keyframe); }
    // The name of the keyframe the editor edits.
    int Edited()
    {
        Partials* set = editor->ActivePartials();
        const auto name = names.find(set);
        return set == nullptr ? -2 : name != names.end() ? name->second : -1;
    }
    static std::vector<float> Amplitudes(Partials const& set, int harmonics)
    {
        std::vector<float> out(std::size_t(harmonics), 0.0f);
        for (int i = 0; i < set.GetPartialCount(); i++) {
            const int k = int(std::lround(set.GetFrequency(i)));
            if (k >= 1 && k <= harmonics && std::fabs(set.GetFrequency(i) - float(k)) < 1e-3f)
                out[std::size_t(k - 1)] += set.GetAmplitude(i);
        }
        return out;
    }

    // Harmonics 1..n of a fresh note at timeline position `percent`.
    std::vector<double> Heard(float percent, int n)
    {
        source->timeline_parameter.SetValue(percent);
        manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        std::vector<float> out(std::size_t(kBlock) * 8 + kListen, 0.0f);
        for (long long at = 0; at < (long long)out.size(); at += kBlock) {
            if (at == 4LL * kBlock)
                manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
            manager.RenderFloatMono((unsigned long long)(time + at),
                                    int(std::min<long long>(kBlock, (long long)out.size() - at)),
                                    out.data() + at);
        }
        time += (long long)out.size();
        return test_support::HarmonicLevels(out.data() + 8 * kBlock, kListen, kNote, kRate, n);
    }

    test_support::PartialSourceSound played{float(kRate)};
    SoundManager& manager = played.manager;
    Sound* sound = played.sound;
    SourcePartials* source = played.source;
    UIPartialEditor* editor = nullptr;
    PartialTimeline* strip = nullptr;
    int savedDecibels = 0;
    long long time = 0;
};

TEST_F(PartialStrip, ClicksSelectAndTheEditorFollows)
{
    Click(At(0.5f) + PPoint(3, 0));
    Keyframes k = Read();
    EXPECT_EQ(k.active, std::vector<int>{2});
    EXPECT_EQ(k.current, 2);
    EXPECT_EQ(Edited(), 2);
    // A press on keyframe 0 selects it; a drag from it moves nothing.
    Drag(At(0), At(0.6f));
    k = Read();
    EXPECT_EQ(k.positions, (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(k.active, std::vector<int>{0});
    EXPECT_EQ(Edited(), 0);
    // The panel's call after setting up a time controller, with any index.
    strip->SetActivePartials(3);
    k = Read();
    EXPECT_EQ(k.active, std::vector<int>{3});
    EXPECT_EQ(k.current, 3);
    EXPECT_EQ(Edited(), 3);
}

TEST_F(PartialStrip, CreatesInterpolatedOrCopiedKeyframesAndMakesThemActive)
{
    {
        SCOPED_TRACE("a double click between keyframes 2 and 3: their morph halfway");
        DoubleClick(At(0.625f));
        const Keyframes k = Read();
        EXPECT_EQ(k.positions, (std::vector<float>{0, 0.25f, 0.5f, 0.625f, 0.75f}));
        EXPECT_EQ(k.names, (std::vector<int>{0, 1, 2, -1, 3}));
        EXPECT_EQ(k.active, std::vector<int>{3});
        EXPECT_EQ(k.current, 3);
        EXPECT_EQ(editor->ActivePartials(), source->timeline.breakpoints.ItemAt(3));
        const std::vector<float> a = Amplitudes(*source->timeline.breakpoints.ItemAt(3), 4);
        EXPECT_NEAR(a[2], 0.5f, 0.05f);
        EXPECT_NEAR(a[3], 0.5f, 0.05f);
        EXPECT_NEAR(a[0] + a[1], 0, 1e-4f);
    }
    {
        SCOPED_TRACE("Control-click at 0.875, after the last: a copy of it");
        Click(At(0.875f), kControlHeld);
        const Keyframes k = Read();
        EXPECT_EQ(k.positions.back(), 0.875f);
        EXPECT_EQ(k.active, std::vector<int>{5});
        EXPECT_EQ(k.current, 5);
        const std::vector<float> a = Amplitudes(*source->timeline.breakpoints.ItemAt(5), 4);
        EXPECT_EQ(a, (std::vector<float>{0, 0, 0, 1}));
    }
    {
        SCOPED_TRACE("Shift+Control-click between 1 and 2: a copy of keyframe 1");
        Click(At(0.375f), kControlHeld | kShiftHeld);
        const Keyframes k = Read();
        EXPECT_EQ(k.positions[2], 0.375f);
        EXPECT_EQ(k.active, std::vector<int>{2});
        EXPECT_EQ(Amplitudes(*source->timeline.breakpoints.ItemAt(2), 4),
                  (std::vector<float>{0, 1, 0, 0}));
    }
    {
        SCOPED_TRACE("Shift+Control-click on keyframe 0.5: Shift counts it as off the keyframes");
        const int before = int(Read().positions.size());
        Click(At(0.5f), kControlHeld | kShiftHeld);
        const Keyframes k = Read();
        EXPECT_EQ(int(k.positions.size()), before + 1);
        EXPECT_EQ(k.positions[3], 0.5f);
        EXPECT_EQ(k.names[4], 2);
        EXPECT_EQ(k.active, std::vector<int>{3});
    }
    // The voices are sized for the new morph.
    EXPECT_GE(source->PreparedVoicePartials(), source->timeline.GetBiggestInterpolatedSlotCount());
}

TEST_F(PartialStrip, DeletesKeyframesButNeverKeyframeZero)
{
    Click(At(0.5f), kControlHeld);
    Keyframes k = Read();
    EXPECT_EQ(k.names, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(k.active, std::vector<int>{1});
    EXPECT_EQ(k.current, 1);
    EXPECT_EQ(Edited(), 1);

    // The double click's first press selects keyframe 2, its second deletes it.
    DoubleClick(At(0.75f));
    k = Read();
    EXPECT_EQ(k.names, (std::vector<int>{0, 1}));
    EXPECT_EQ(k.active, std::vector<int>{1});
    EXPECT_EQ(k.current, 1);
    EXPECT_EQ(Edited(), 1);

    const int layers = Layers();
    Click(At(0), kControlHeld);
    EXPECT_EQ(Layers(), layers + 1) << "Envelope at zero cannot be removed";
    DoubleClick(At(0) + PPoint(1, 0));
    EXPECT_EQ(Read().names, (std::vector<int>{0, 1}));
    EXPECT_EQ(source->partials.GetPartialCount(), 1) << "the own set is never deleted";
}

// Keyframe 2 (harmonic 3, at 0.5) dragged: the list is re-sorted on release,
// and the module's index, the active flag and the editor follow it.
TEST_F(PartialStrip, DraggedKeyframesPassTheirNeighboursAndTheEditorFollows)
{
    struct Case {
        float to;
        std::vector<float> positions;
        std::vector<int> names;
        int at; // where keyframe 2 ends up
    } const cases[] = {
        {0.125f, {0, 0.125f, 0.25f, 0.75f}, {0, 2, 1, 3}, 1},
        {0.95f, {0, 0.25f, 0.75f, 0.95f}, {0, 1, 3, 2}, 3},
        {0.6f, {0, 0.25f, 0.6f, 0.75f}, {0, 1, 2, 3}, 2},
        // Never to 0: right after keyframe 0.
        {-0.2f, {0, 0.001f, 0.25f, 0.75f}, {0, 2, 1, 3}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.to);
        SetKeyframes({{0, {{1, 1}}}, {0.25f, {{2, 1}}}, {0.5f, {{3, 1}}}, {0.75f, {{4, 1}}}});
        Drag(At(0.5f), At(c.to));
        const Keyframes k = Read();
        ASSERT_EQ(k.positions.size(), c.positions.size());
        for (std::size_t i = 0; i < c.positions.size(); i++)
            EXPECT_NEAR(k.positions[i], c.positions[i], 1e-6f) << i;
        EXPECT_EQ(k.names, c.names);
        EXPECT_EQ(k.active, std::vector<int>{c.at});
        EXPECT_EQ(k.current, c.at);
        EXPECT_EQ(Edited(), 2) << "the editor edits the dragged keyframe";
        EXPECT_EQ(strip->PositionLabel(), nullptr);
    }
    // An edit in the editor after the drag lands on the dragged keyframe
    // (now at index 1), not on keyframe 1, which now sits at index 2, the
    // index the press saw.
    SetKeyframes({{0, {{1, 1}}}, {0.25f, {{2, 1}}}, {0.5f, {{3, 1}}}, {0.75f, {{4, 1}}}});
    Drag(At(0.5f), At(0.125f));
    Partials* dragged = source->timeline.breakpoints.ItemAt(1);
    Partials* neighbour = source->timeline.breakpoints.ItemAt(2);
    ASSERT_EQ(names[dragged], 2);
    const int before = dragged->GetPartialCount();
    ASSERT_TRUE(window->LockViewHierarchy());
    const int added = editor->AddPartialAtPoint(PPoint(10 + 400 * 0.6f, 150));
    window->UnlockViewHierarchy();
    ASSERT_GE(added, 0);
    EXPECT_EQ(dragged->GetPartialCount(), before + 1);
    EXPECT_EQ(neighbour->GetPartialCount(), 1) << "keyframe 1 untouched";
}

TEST_F(PartialStrip, PressAndHoldPreviewsTheMorphOverTheEditor)
{
    std::vector<std::vector<float>> previews;
    bool layerShown = true;
    strip->on_preview = [&](KeyframeTimeline* shownBy, float) {
        layerShown = layerShown && shownBy->PreviewLayer() != 0;
        auto* shown = static_cast<UIPartialEditor*>(shownBy->PreviewElement());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->Frame().LeftTop(), editor->Frame().LeftTop());
        if (Partials* set = shown->ActivePartials(); set != nullptr)
            previews.push_back(Amplitudes(*set, 4));
    };
    // Off the keyframes at 0.375, then 0.625 and 0.9.
    window->Press(At(0.375f)).Move(At(0.625f)).Move(At(0.9f)).ReleaseButtons(At(0.9f));
    Replay();
    ASSERT_EQ(previews.size(), 3u);
    const std::vector<std::vector<float>> expected = {
        {0, 0.5f, 0.5f, 0}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1}};
    for (std::size_t s = 0; s < 3; s++)
        for (std::size_t h = 0; h < 4; h++)
            EXPECT_NEAR(previews[s][h], expected[s][h], 0.05f)
                << "step " << s << " harmonic " << h + 1;
    EXPECT_TRUE(layerShown);
    EXPECT_EQ(strip->PreviewLayer(), 0u);
    EXPECT_EQ(strip->PreviewElement(), nullptr);
    EXPECT_EQ(strip->PositionLabel(), nullptr);
    EXPECT_EQ(Read().names, (std::vector<int>{0, 1, 2, 3}));

    // A right-button press previews even over a keyframe.
    previews.clear();
    window->Press(At(0.5f), 2).Move(At(0.55f)).ReleaseButtons(At(0.55f));
    Replay();
    EXPECT_FALSE(previews.empty());
    EXPECT_EQ(Read().active, std::vector<int>{0});

    // One keyframe: nothing.
    SetKeyframes({{0, {{1, 1}}}});
    previews.clear();
    window->Press(At(0.5f)).Move(At(0.6f)).ReleaseButtons(At(0.6f));
    Replay();
    EXPECT_TRUE(previews.empty());
}

TEST_F(PartialStrip, LiveModeAndDisabledStripRefuseEditsWithTheirReason)
{
    for (int disabled = 0; disabled < 2; disabled++) {
        SCOPED_TRACE(disabled);
        strip->SetLiveMode(disabled == 0);
        strip->SetEnabled(disabled == 0);
        if (disabled == 0)
            Click(At(0.375f), kControlHeld);
        else
            strip->MouseDown(At(0.375f), 1, kControlHeld, 1);
        window->RunMainThreadPass();
        EXPECT_TRUE(window->IsHelpTextActive());
        window->HideHelpText(true);
        DoubleClick(At(0.5f));
        window->Move(At(0.3f));
        Replay();
        EXPECT_EQ(Read().names, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(strip->PositionLabel(), nullptr);
    }
}

TEST_F(PartialStrip, HoverLabelsAndRendersTheMarks)
{
    window->Move(At(0.3f));
    Replay();
    EXPECT_EQ(strip->HoveredIndex(), -1);
    EXPECT_NE(strip->PositionLabel(), nullptr);
    window->Move(At(0.25f) + PPoint(2, 0));
    Replay();
    EXPECT_EQ(strip->HoveredIndex(), 1);
    {
        // The label shown follows the pointer over the keyframe (centred
        // above it) and names the keyframe's position.
        TextLayer* label = strip->PositionLabel();
        ASSERT_NE(label, nullptr);
        UIElement* shown = nullptr;
        for (int i = 0; i < window->CountLayers(); i++)
            if (window->LayerAt(i)->id == label->Layer())
                shown = window->LayerAt(i)->root;
        ASSERT_NE(shown, nullptr);
        EXPECT_NEAR((shown->Frame().left + shown->Frame().right) / 2, At(0.25f).x + 2, 1.0f);
    }
    window->Move(PPoint(200, 100)); // into the editor: the strip is left
    Replay();
    EXPECT_EQ(strip->HoveredIndex(), -1);
    EXPECT_EQ(strip->PositionLabel(), nullptr);

    window->Invalidate();
    window->RunMainThreadPass();
    const std::uint32_t light = OverlayColor(p_resolve_color(0x2A0000), 0x50FFFFFFu);
    EXPECT_EQ(window->Pixel(10, 230) | 0xFF000000u, p_resolve_color(0x2C0000) | 0xFF000000u);
    EXPECT_EQ(window->Pixel(110, 230) | 0xFF000000u, p_resolve_color(0x2B0000) | 0xFF000000u);
    EXPECT_EQ(window->Pixel(60, 220) | 0xFF000000u, light | 0xFF000000u);
    // The mark of keyframe 1 (column 110, rows 220 to 239, from the strip's
    // top row): the middle column whole, its neighbours a row shorter at
    // each end, the outer columns two.
    const std::uint32_t key = p_resolve_color(0x2B0000) | 0xFF000000u;
    struct Pixel {
        int x, y;
        bool marked;
    } const mark[] = {{110, 220, true}, {110, 239, true},  {111, 220, false}, {109, 221, true},
                      {111, 238, true}, {111, 239, false}, {108, 221, false}, {108, 222, true},
                      {112, 237, true}, {112, 238, false}, {107, 230, false}, {113, 230, false}};
    for (Pixel const& p : mark)
        EXPECT_EQ((window->Pixel(p.x, p.y) | 0xFF000000u) == key, p.marked) << p.x << "," << p.y;
    // Every row under the top one is the same gradient, dark at the left.
    for (int y = 222; y < 240; y++)
        EXPECT_EQ(window->Pixel(300, y), window->Pixel(300, 221)) << y;
    EXPECT_NE(window->Pixel(300, 221), window->Pixel(380, 221));
}

// Three keyframes of different spectra at 0, 0.5 and 1; the timeline
// parameter puts a note at 25, 50 and 80 %. What it plays is the linear
// morph of the neighbouring keyframes' amplitudes there; after keyframe 1
// is dragged to 0.25, 25 % plays keyframe 1 alone.
TEST_F(PartialStrip, TheRenderedSpectrumMovesBetweenKeyframesAsTheTimelineSays)
{
    const std::vector<Keyframe> keyframes = {
        {0, {{1, 1}, {2, 0.2f}, {3, 0.6f}}},
        {0.5f, {{1, 0.4f}, {2, 1}, {3, 0.6f}}},
        {1, {{1, 0.2f}, {2, 0.3f}, {3, 1}}},
    };
    SetKeyframes(keyframes);
    auto expected = [&](float position) {
        std::vector<double> out(3, 0.0);
        std::size_t a = position < keyframes[1].position ? 0 : 1;
        const double t = (position - keyframes[a].position) /
                         (keyframes[a + 1].position - keyframes[a].position);
        for (std::size_t h = 0; h < 3; h++)
            out[h] = keyframes[a].harmonics[h].amplitude * (1 - t) +
                     keyframes[a + 1].harmonics[h].amplitude * t;
        return out;
    };
    auto compare = [](std::vector<double> heard, std::vector<double> drawn) {
        const double loudestHeard = *std::max_element(heard.begin(), heard.end());
        const double loudestDrawn = *std::max_element(drawn.begin(), drawn.end());
        ASSERT_GT(loudestHeard, 1e-4) << "nothing heard";
        for (std::size_t h = 0; h < 3; h++)
            EXPECT_NEAR(heard[h] / loudestHeard, drawn[h] / loudestDrawn, 0.03)
                << "harmonic " << h + 1;
    };
    for (float position : {0.25f, 0.5f, 0.8f}) {
        SCOPED_TRACE(position);
        compare(Heard(position * 100, 3), expected(position));
    }

    Drag(At(0.5f), At(0.25f));
    ASSERT_EQ(Read().positions, (std::vector<float>{0, 0.25f, 1}));
    SCOPED_TRACE("after the drag");
    compare(Heard(25, 3), {0.4, 1, 0.6});
}

// --- the generic strip -------------------------------------------------------------------------

// A generic strip over an array of its own: the owner's functions record
// their calls and do what a panel would.
class GenericStrip : public StripWindow
{
protected:
    void SetUp() override
    {
        OpenWindow();
        array.breakpoints.AddItem(&own);
        for (float p : {0.25f, 0.5f, 0.75f}) {
            auto* keyframe = new Partials;
            keyframe->keyframe_position = p;
            array.breakpoints.AddItem(keyframe);
        }
        own.keyframe_flag = true;
        Name(array);
        strip = new GenericTimeline(&array);
        strip->sound_mutex = &mutex;
        strip->select_function = [this](int index) { selected.push_back(index); };
        strip->add_function = [this](float position, bool shift) {
            added++;
            return array.AddPartials(position, shift, true);
        };
        strip->remove_function = [this](int index) { array.RemoveBreakpoint(index); };
        strip->keyframes_changed_function = [this] { changed++; };
        auto* editor = new UIElement(PRect(0, 0, 1, 1), "editor", 0, 0, UIElement::kNoLimit, 0,
                                     UIElement::kNoLimit, 0, 0);
        Place(editor, strip);
    }
    Keyframes Read() { return StripWindow::Read(array, selected.empty() ? -1 : selected.back()); }

    Partials own;
    PartialBreakpointArray array;
    GenericTimeline* strip = nullptr;
    std::mutex mutex;
    std::vector<int> selected;
    int added = 0;
    int changed = 0;
};

TEST_F(GenericStrip, EditsGoThroughTheOwnersFunctions)
{
    Click(At(0.5f));
    EXPECT_EQ(Read().current, 2);
    EXPECT_EQ(Read().active, std::vector<int>{2});

    DoubleClick(At(0.625f));
    Keyframes k = Read();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(k.positions, (std::vector<float>{0, 0.25f, 0.5f, 0.625f, 0.75f}));
    EXPECT_EQ(k.active, std::vector<int>{3});
    EXPECT_EQ(k.current, 3);

    Click(At(0.625f), kControlHeld);
    k = Read();
    EXPECT_EQ(k.names, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(k.current, 2);

    // A right-button single click does nothing here.
    selected.clear();
    Click(At(0.5f), 0, 2);
    EXPECT_TRUE(selected.empty());

    // Keyframe 1 dragged past 2 and 3: the owner's selection follows it.
    Drag(At(0.25f), At(0.9f));
    k = Read();
    EXPECT_EQ(k.names, (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(k.active, std::vector<int>{3});
    EXPECT_EQ(k.current, 3);
    EXPECT_EQ(changed, 1);

    // No preview without the preview functions (the label is the only layer).
    window->Press(At(0.1f)).Move(At(0.2f)).ReleaseButtons(At(0.2f));
    Replay();
    EXPECT_EQ(strip->PreviewLayer(), 0u);
    EXPECT_EQ(Layers(), strip->PositionLabel() != nullptr ? 1 : 0);

    // Without an add function nothing is added and keyframe 0 is selected.
    strip->add_function = nullptr;
    DoubleClick(At(0.6f));
    k = Read();
    EXPECT_EQ(k.names, (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(k.active, std::vector<int>{0});
    EXPECT_EQ(k.current, 0);
}

TEST_F(GenericStrip, PreviewAsksTheOwnerForItsElement)
{
    std::vector<float> updates;
    strip->preview_create_function = [](float) {
        return new UIElement(PRect(0, 0, 50, 10), "preview", 0, 0, 50, 0, 10, 0, 0);
    };
    strip->preview_update_function = [&](float position, UIElement* preview) {
        EXPECT_EQ(preview, strip->PreviewElement());
        updates.push_back(position);
    };
    window->Press(At(0.375f)).Move(At(0.625f)).ReleaseButtons(At(0.625f));
    Replay();
    ASSERT_FALSE(updates.empty());
    EXPECT_FLOAT_EQ(updates.back(), 0.625f);
    EXPECT_EQ(strip->PreviewLayer(), 0u);
}

// --- the noise strip ---------------------------------------------------------------------------

class NoiseStrip : public StripWindow
{
protected:
    void SetUp() override
    {
        OpenWindow();
        noise.EnableTimeline(true);
        PartialBreakpointArray& timeline = *noise.timeline;
        for (float p : {0.25f, 0.5f, 0.75f})
            timeline.AddPartials(p, true, false);
        if (Partials* first = timeline.breakpoints.FirstItem(); first != nullptr)
            first->keyframe_flag = true;
        noise.PartialsChanged(true);
        Name(timeline);
        editor = new UINoiseEditor(&noise);
        strip = new NoiseTimeline(editor);
        Place(editor, strip);
    }
    Keyframes Read() { return StripWindow::Read(*noise.timeline, noise.active_keyframe); }

    // In a sound, so that the strip's edits take its mutex.
    test_support::NoiseSourceSound played{float(kRate)};
    NoisePartials& noise = *played.source;
    UINoiseEditor* editor = nullptr;
    NoiseTimeline* strip = nullptr;
};

// The drag re-sorts at every step; it follows the keyframe it grabbed, so a
// keyframe carried past two neighbours ends where the pointer let go.
TEST_F(NoiseStrip, DragFollowsTheGrabbedKeyframeAcrossTheReSorts)
{
    Drag(At(0.25f), At(0.9f));
    Keyframes k = Read();
    EXPECT_EQ(k.positions, (std::vector<float>{0, 0.5f, 0.75f, 0.9f}));
    EXPECT_EQ(k.names, (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(k.active, std::vector<int>{3});
    EXPECT_EQ(k.current, 3);
    EXPECT_EQ(editor->ActivePartials(), noise.timeline->breakpoints.ItemAt(3));

    // Shift+Control-click on a keyframe deletes it here (Shift does not
    // move the press off it).
    Click(At(0.5f), kControlHeld | kShiftHeld);
    k = Read();
    EXPECT_EQ(k.names, (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(k.current, 0);

    DoubleClick(At(0.3f));
    k = Read();
    EXPECT_EQ(k.positions.size(), 4u);
    EXPECT_EQ(k.current, 1);
    EXPECT_EQ(editor->ActivePartials(), noise.timeline->breakpoints.ItemAt(1));
}

TEST_F(NoiseStrip, PressAndHoldPreviewsOverTheEditor)
{
    std::vector<float> positions;
    strip->on_preview = [&](KeyframeTimeline* shownBy, float position) {
        EXPECT_NE(shownBy->PreviewLayer(), 0u);
        auto* shown = static_cast<UINoiseEditor*>(shownBy->PreviewElement());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->Frame().LeftTop(), editor->Frame().LeftTop());
        positions.push_back(position);
    };
    window->Press(At(0.375f)).Move(At(0.6f)).ReleaseButtons(At(0.6f));
    Replay();
    EXPECT_EQ(positions, (std::vector<float>{0.375f, 0.6f}));
    EXPECT_EQ(strip->PreviewLayer(), 0u);
    EXPECT_EQ(Read().names, (std::vector<int>{0, 1, 2, 3}));
}

} // namespace partial_timeline_test
