// The partial editor driven by scripted pointer paths in a display-less
// window: after every gesture the module's partial set is read back and
// compared with what was drawn, and the sound manager plays the new
// spectrum.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ui/EditorWindowTest.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace partial_editor_mouse_test
{

using test_support::InputTestClock;
using test_support::TestWindow;

constexpr int kShiftHeld = 1;
constexpr int kControlHeld = 2;
constexpr int kOptionHeld = 4;

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr double kNote = 220.0; // MIDI note 57
// 22 periods of the note exactly, so that its harmonics do not leak.
constexpr int kListen = 4800;

struct Drawn {
    float frequency;
    float amplitude;
};

// An editor at (10, 10)-(410, 210) over the partial source of a sound of
// the sound manager, showing harmonics on an axis from 0 to 10 in linear
// amplitudes: W 400, H 200, 40 pixels a harmonic (harmonic f at
// x = 10 + 40 f), 198 pixels for the loudest amplitude 1.
class PartialMouse : public test_support::SourceEditorWindowTest<test_support::PartialSourceSound,
                                                                 UIPartialEditor, kRate>
{
protected:
    void SetUp() override
    {
        p_build_lookup_tables();
        SourceEditorWindowTest::SetUp();
    }

    // Replaces the module's partials (harmonic numbers) and rebinds the
    // editor, as the source panel does.
    void SetPartials(std::vector<Drawn> const& partials)
    {
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            Partials& set = source->partials;
            set.Reset();
            for (Drawn const& p : partials)
                set.AddPartial(p.frequency, p.amplitude, 0);
            set.RecalculateAmplitudes();
            set.Sort();
            source->PartialsChanged(true);
        }
        ASSERT_TRUE(window->LockViewHierarchy());
        editor->SetSourcePartials(source, true);
        window->UnlockViewHierarchy();
    }

    static float X(float f) { return 10 + std::floor(40 * f + 0.5f); }
    // A point on partial f's bar of amplitude a: its middle, or its tip.
    static PPoint Bar(float f, float a) { return PPoint(X(f), 210 - std::floor(198 * a) / 2); }
    static PPoint Tip(float f, float a) { return PPoint(X(f), 210 - std::floor(198 * a)); }

    void Replay() { test_support::ReplayAndWait(window); }
    void Click(PPoint p, int modifiers = 0) { test_support::ClickAt(window, p, modifiers); }
    void Path(std::vector<PPoint> const& path, int pressModifiers = 0, int held = 0)
    {
        test_support::PressAlong(window, path, pressModifiers, held);
    }

    // The module's active set as (frequency, amplitude) pairs, checked to
    // be in ascending order.
    std::vector<Drawn> ReadBack()
    {
        std::vector<Drawn> out;
        Partials* set = source->GetActivePartials();
        EXPECT_NE(set, nullptr);
        if (set == nullptr)
            return out;
        for (int i = 0; i < set->GetPartialCount(); i++) {
            out.push_back({set->GetFrequency(i), set->GetAmplitude(i)});
            if (i > 0) {
                EXPECT_LE(set->GetFrequency(i - 1), set->GetFrequency(i)) << "at " << i;
            }
        }
        return out;
    }
    // The window's layers, read under its view lock (the input thread adds them).
    int Layers() { return test_support::CountLayers(window); }
    std::vector<bool> Selection()
    {
        std::vector<bool> out;
        Partials* set = source->GetActivePartials();
        for (int i = 0; set != nullptr && i < set->GetPartialCount(); i++)
            out.push_back(set->partial_records[i].selected);
        return out;
    }

    void ExpectSet(std::vector<Drawn> const& expected)
    {
        const std::vector<Drawn> read = ReadBack();
        std::string text;
        for (Drawn const& p : read)
            text += " " + std::to_string(p.frequency) + ":" + std::to_string(p.amplitude);
        ASSERT_EQ(read.size(), expected.size()) << "read back" << text;
        for (std::size_t i = 0; i < read.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(read[i].frequency, expected[i].frequency, 1e-3);
            EXPECT_NEAR(read[i].amplitude, expected[i].amplitude, 1e-3);
        }
    }

    // Plays a fresh note and measures harmonics 1 to 12 of it.
    std::vector<double> Heard()
    {
        manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        std::vector<float> out(std::size_t(kBlock) * 8 + kListen, 0.0f);
        auto render = [&](long long from, int frames) {
            manager.RenderFloat((unsigned long long)(time + from), frames, out.data() + from);
        };
        for (int b = 0; b < 4; b++)
            render(b * kBlock, kBlock);
        manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        const long long start = 8LL * kBlock;
        for (long long at = 4LL * kBlock; at < (long long)out.size(); at += kBlock)
            render(at, int(std::min<long long>(kBlock, (long long)out.size() - at)));
        time += (long long)out.size();
        return test_support::HarmonicLevels(out.data() + start, kListen, kNote, kRate, 12);
    }

    // What the manager plays is the read-back set: each whole harmonic
    // 1..12 at its amplitude relative to the loudest, the others silent.
    void ExpectHeardAsDrawn()
    {
        const std::vector<Drawn> set = ReadBack();
        std::vector<double> drawn(12, 0.0);
        for (Drawn const& p : set) {
            const int k = int(std::lround(p.frequency));
            ASSERT_NEAR(p.frequency, k, 1e-3) << "the spectrum check takes whole harmonics";
            if (k >= 1 && k <= 12)
                drawn[std::size_t(k - 1)] += p.amplitude;
        }
        const std::vector<double> heard = Heard();
        double loudestDrawn = 0, loudestHeard = 0;
        for (int k = 0; k < 12; k++) {
            loudestDrawn = std::max(loudestDrawn, drawn[std::size_t(k)]);
            loudestHeard = std::max(loudestHeard, heard[std::size_t(k)]);
        }
        ASSERT_GT(loudestDrawn, 0);
        ASSERT_GT(loudestHeard, 1e-4) << "nothing heard";
        for (int k = 0; k < 12; k++) {
            SCOPED_TRACE(k + 1);
            EXPECT_NEAR(heard[std::size_t(k)] / loudestHeard, drawn[std::size_t(k)] / loudestDrawn,
                        0.03);
        }
    }
};

// The hit test: the nearest bar within 4 pixels, the earlier of two at equal
// distance, the tip within 4 pixels of the bar's top centre.
TEST_F(PartialMouse, FindsTheClosestPartial)
{
    // 3.0 and 3.2 lie 8 pixels apart (x 130 and 138).
    SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}, {3.2f, 0.25f}, {5, 0.5f}});
    struct Case {
        PPoint point;
        int index;
        int closeness;
    } const cases[] = {
        {Bar(1, 1), 0, 1},
        {Tip(1, 1), 0, 2},
        {Tip(1, 1) + PPoint(0, -3), 0, 2},
        {Tip(1, 1) + PPoint(0, -5), -1, 0},   // above the tip
        {Bar(2, 0.5f) + PPoint(4, 0), 1, 1},  // 3 pixels right of the bar's right edge
        {Bar(2, 0.5f) + PPoint(6, 0), -1, 0}, // 5 pixels away
        {PPoint(134.5f, 200), 2, 1},          // 3.5 pixels from either: the earlier
        {PPoint(135.5f, 200), 3, 1},          // nearer 3.2
        {PPoint(X(4), 200), -1, 0},           // no partial at 4
        {Tip(5, 0.5f) + PPoint(3, 2), 4, 2},  // tip within 4 pixels
    };
    ASSERT_TRUE(window->LockViewHierarchy());
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        int closeness = -1;
        EXPECT_EQ(editor->FindClosestPartial(c.point, closeness), c.index);
        EXPECT_EQ(closeness, c.closeness);
    }
    window->UnlockViewHierarchy();
}

// Clicks pick the closest partial into the selection, with Shift toggling
// it and Shift+Option replacing the selection; an empty click clears it.
TEST_F(PartialMouse, ClicksSelectTheClosestPartial)
{
    SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}, {4, 0.5f}});
    struct Step {
        PPoint point;
        int modifiers;
        std::vector<bool> selected;
    } const steps[] = {
        {Bar(2, 0.5f) + PPoint(2, 0), 0, {false, true, false, false}},
        {Bar(4, 0.5f), kShiftHeld, {false, true, false, true}},
        {Bar(1, 1) - PPoint(3, 0), kShiftHeld, {true, true, false, true}},
        {Bar(2, 0.5f), kShiftHeld, {true, false, false, true}},
        // A plain click on a selected partial keeps the selection (for a drag).
        {Bar(4, 0.5f), 0, {true, false, false, true}},
        {PPoint(X(2.5f), 150), kShiftHeld, {true, false, false, true}},
        {PPoint(X(2.5f), 150), 0, {false, false, false, false}},
        // Shift+Option replaces the selection, and Option without a drag
        // opens the partial's value dialog.
        {Bar(3, 0.25f), kShiftHeld | kOptionHeld, {false, false, true, false}},
    };
    const int layers = Layers();
    for (Step const& s : steps) {
        SCOPED_TRACE(testing::Message() << s.point.x << " modifiers " << s.modifiers);
        Click(s.point, s.modifiers);
        EXPECT_EQ(Selection(), s.selected);
    }
    EXPECT_EQ(Layers(), layers + 1);
    ExpectSet({{1, 1}, {2, 0.5f}, {3, 0.25f}, {4, 0.5f}});
}

// Dragging partial 2 to 3 with 4 and 6 selected too: they follow by the
// ratio (6, 9), or with Option held at the press by the offset (5, 7).
// Followers that land on another partial merge with it, and the drag goes
// on with the partials it still holds: the set stays sorted and every edit
// lands on the partial it was meant for.
TEST_F(PartialMouse, DraggingAPartialTakesTheSelectionAlong)
{
    struct Case {
        const char* name;
        int pressModifiers;
        std::vector<Drawn> after;
    } const cases[] = {
        {"by ratio", 0, {{3, 0.8f}, {5, 0.3f}, {6, 0.6f}, {9, 0.4f}}},
        {"by offset", kOptionHeld, {{3, 0.8f}, {5, 0.9f}, {7, 0.4f}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SetPartials({{2, 0.8f}, {4, 0.6f}, {5, 0.3f}, {6, 0.4f}});
        Click(Bar(2, 0.8f));
        Click(Bar(4, 0.6f), kShiftHeld);
        Click(Bar(6, 0.4f), kShiftHeld);
        // Shift held while dragging snaps to whole harmonics. Pressed on the
        // bar: sideways only.
        const PPoint from = Bar(2, 0.8f);
        Path({from, from + PPoint(10, -30), from + PPoint(27, 20), from + PPoint(40, -10)},
             c.pressModifiers, kShiftHeld);
        ExpectSet(c.after);
        ExpectHeardAsDrawn();
    }
}

// Pressed on its tip a partial moves both ways; the selection's amplitudes
// follow by the ratio, and from a silent partial (amplitude 0, as "add zero
// harmonics" makes them) by the offset, never to an infinite amplitude.
TEST_F(PartialMouse, DraggingATipChangesAmplitudes)
{
    SetPartials({{1, 1}, {2, 0.5f}, {3, 0}, {4, 0.25f}});
    Click(Bar(2, 0.5f));
    // Up by 99 pixels (half the loudest), right by one harmonic.
    const PPoint tip = Tip(2, 0.5f);
    Path({tip, tip + PPoint(20, -20), tip + PPoint(40, -99)}, 0, kShiftHeld);
    // It landed on the silent 3 and merged with it.
    ExpectSet({{1, 1}, {3, 1}, {4, 0.25f}});

    // The silent partial pressed at its tip (the bottom edge) and lifted
    // 99 pixels with 4 selected: 4 is lifted by the same 0.5.
    SetPartials({{1, 1}, {3, 0}, {4, 0.25f}});
    Click(Bar(4, 0.25f));
    const PPoint silent(X(3), 209);
    window->Press(silent, 1, kShiftHeld, 1);
    window->Move(silent + PPoint(0, -50))
        .Move(silent + PPoint(0, -99))
        .ReleaseButtons(silent + PPoint(0, -99));
    Replay();
    ExpectSet({{1, 1}, {3, 0.5f}, {4, 0.75f}});
    ExpectHeardAsDrawn();
}

// The pressed partial's start frequency can be 0 (a set read from a file,
// or one dragged to the axis' start): the selection then follows by the
// offset instead of dividing by 0.
TEST_F(PartialMouse, AFollowerOfAPartialAtZeroStaysFinite)
{
    SetPartials({{0, 0.5f}, {2, 0.5f}, {4, 0.5f}});
    ASSERT_TRUE(window->LockViewHierarchy());
    Partials* set = source->GetActivePartials();
    ASSERT_NE(set, nullptr);
    UIPartialEditor::PartialDragRecord record;
    PPoint last(10, 100);
    record.press = last;
    record.index = 0;
    record.frequency = 0;
    record.value = 0.5f;
    record.x = 0;
    record.height = 99;
    record.last = &last;
    record.frequency_may_change = true;
    record.value_may_change = true;
    record.others.AddItem({1, 2, 0.5f, 0});
    record.others.AddItem({2, 4, 0.5f, 0});
    record.editor = editor;
    editor->DragPartialStep(record, PPoint(30, 100)); // 20 pixels: harmonic 0.5
    window->UnlockViewHierarchy();
    ExpectSet({{0.5f, 0.5f}, {2.5f, 0.5f}, {4.5f, 0.5f}});
    for (Drawn const& p : ReadBack())
        EXPECT_TRUE(std::isfinite(p.frequency) && std::isfinite(p.amplitude));
}

// The value a drag gives from the bar's height: phases wrap into one turn
// and snap to quarter turns with Shift, their followers scale with the
// pressed one; amplitudes never go below 0 in linear display, and in
// decibel display fall to the small level below the axis.
TEST_F(PartialMouse, DraggedValuesWrapSnapAndStayPositive)
{
    struct Case {
        int target;     // 0 amplitudes, 1 phases
        int decibels;   // use_dB_for_amplitude
        int held;       // modifiers while dragging
        float start;    // the pressed partial's value
        float height;   // pixels above the bottom edge the pointer ends at
        float expected; // its value then
        float follower; // a selected follower's start value
        float followed; // and its value then
    } const cases[] = {
        {1, 0, 0, 350, 209, 20, 45, 45 * 20 / 350.0f}, // 380 wraps to 20
        {1, 0, kShiftHeld, 0, 55, 90, 45, 135},        // 100 snaps to 90; from 0 by offset
        {1, 0, kShiftHeld, 0, 77, 180, 10, 190},       // 140 snaps to 180
        {1, 0, 0, 90, 99, 180, 45, 90},                // the follower doubles with it
        {0, 0, 0, 0.5f, -20, 0, 0.25f, 0},             // below the bottom: 0, not negative
        {0, 0, 0, 0.5f, 198, 1, 0.25f, 0.5f},          // twice as loud, and the follower
        {0, 1, 0, 0.5f, -20, -1, 0.25f, -1},           // in dB: the small level below the axis
    };
    const int savedSpan = number_of_decibels_to_display;
    number_of_decibels_to_display = 60;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " height " << c.height);
        SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}});
        ASSERT_TRUE(window->LockViewHierarchy());
        Partials* set = source->GetActivePartials();
        ASSERT_NE(set, nullptr);
        editor->edit_target = c.target;
        use_dB_for_amplitude = c.decibels;
        UIPartialEditor::PartialDragRecord record;
        PPoint last(X(2), 210);
        record.press = last;
        record.index = 1;
        record.frequency = 2;
        record.value = c.start;
        record.height = 0;
        record.last = &last;
        record.value_may_change = true;
        record.others.AddItem(
            {2, 3, c.target == 0 ? c.follower : 0.25f, c.target == 1 ? c.follower : 0});
        window->SetCurrentModifiers(c.held);
        editor->DragPartialStep(record, PPoint(X(2), 210 - c.height));
        window->SetCurrentModifiers(0);
        const float value = c.target == 1 ? set->GetPhaseDegrees(1) : set->GetAmplitude(1);
        const float follower = c.target == 1 ? set->GetPhaseDegrees(2) : set->GetAmplitude(2);
        editor->edit_target = 0;
        use_dB_for_amplitude = 0;
        window->UnlockViewHierarchy();
        if (c.expected >= 0) {
            EXPECT_NEAR(value, c.expected, 1e-3);
        } else {
            // -20 pixels below -60 dB: 10 dB further down, of the loudest.
            EXPECT_NEAR(value, std::pow(10.0f, -(60 + 20 * 60 / 198.0f) / 20), 1e-6);
            EXPECT_GT(value, 0);
        }
        if (c.followed >= 0)
            EXPECT_NEAR(follower, c.followed, 1e-3);
        else
            EXPECT_NEAR(follower, 0.25f * value / 0.5f, 1e-6); // by the ratio
    }
    number_of_decibels_to_display = savedSpan;
}

// The rubber band selects what the pointer sweeps away from the anchor and
// deselects what it sweeps back over; the band is gone after the release.
TEST_F(PartialMouse, BandSelection)
{
    struct Case {
        std::vector<float> path; // x positions; the first is the press
        std::vector<bool> selected;
    } const cases[] = {
        {{70, 100, 150}, {false, true, true, false, false}},
        {{70, 100, 150, 110}, {false, true, false, false, false}},
        {{70, 100, 150, 110, 75, 30}, {true, false, false, false, false}},
        {{250, 200, 160}, {false, false, false, true, true}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path.back());
        SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}, {4, 0.5f}, {5, 0.5f}});
        std::vector<PPoint> path;
        for (float x : c.path)
            path.emplace_back(x, 180);
        Path(path);
        EXPECT_EQ(Selection(), c.selected);
        EXPECT_EQ(editor->band_start, 0);
        EXPECT_EQ(editor->band_end, 0);
    }
    ExpectSet({{1, 1}, {2, 0.5f}, {3, 0.25f}, {4, 0.5f}, {5, 0.5f}});
}

// Held within 10 pixels of the right edge the band scrolls the view right,
// keeping its span, never past the axis' end.
TEST_F(PartialMouse, BandScrollsAtTheEdge)
{
    SetPartials({{1, 1}, {2, 0.5f}, {9, 0.5f}});
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->SetFromTo(0, 0.5f, false);
    window->UnlockViewHierarchy();
    window->Press(PPoint(100, 180));
    for (int i = 0; i < 20; i++)
        window->Move(PPoint(i % 2 == 0 ? 405 : 404, 180));
    window->ReleaseButtons(PPoint(405, 180));
    Replay();
    EXPECT_GT(editor->view_to, 0.5f + 0.005f);
    EXPECT_LE(editor->view_to, 1.0f);
    EXPECT_NEAR(editor->view_to - editor->view_from, 0.5f, 1e-5);
    // What the band swept over is selected: 2, not 1 behind the anchor.
    EXPECT_FALSE(Selection()[0]);
    EXPECT_TRUE(Selection()[1]);
}

// The wheel scales the partial under the pointer alone, or the selection
// (over empty space or a selected partial), by 10 % or with Shift by 1 %.
TEST_F(PartialMouse, WheelScalesAmplitudes)
{
    SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}, {4, 0.5f}});
    Click(Bar(1, 1));
    Click(Bar(2, 0.5f), kShiftHeld);
    struct Step {
        PPoint point;
        float delta;
        int modifiers;
        std::vector<float> amplitudes;
    } const steps[] = {
        {Bar(3, 0.25f), 1, 0, {1, 0.5f, 0.275f, 0.5f}},
        {PPoint(X(3.5f), 150), -1, 0, {1 / 1.1f, 0.5f / 1.1f, 0.275f, 0.5f}},
        {Bar(2, 0.5f / 1.1f), 1, kShiftHeld, {1.01f / 1.1f, 0.505f / 1.1f, 0.275f, 0.5f}},
        {Bar(4, 0.5f), -1, kShiftHeld, {1.01f / 1.1f, 0.505f / 1.1f, 0.275f, 0.5f / 1.01f}},
    };
    for (Step const& s : steps) {
        SCOPED_TRACE(testing::Message() << s.point.x << " delta " << s.delta);
        window->Move(s.point).Wheel(s.point, s.delta, s.modifiers);
        Replay();
        const std::vector<Drawn> read = ReadBack();
        ASSERT_EQ(read.size(), s.amplitudes.size());
        for (std::size_t i = 0; i < read.size(); i++)
            EXPECT_NEAR(read[i].amplitude, s.amplitudes[i], 1e-5) << i;
    }
    ExpectHeardAsDrawn();
}

// A press that starts a new selection (on an unselected partial, on empty
// space, or adding a partial) clears the noise sections' selection too, so
// that the wheel over empty space then leaves the sections as they are.
TEST_F(PartialMouse, ANewSelectionDeselectsNoiseSections)
{
    struct Case {
        const char* what;
        PPoint point;
        int clicks;
    } const cases[] = {
        {"on a partial", Bar(2, 0.5f), 1},
        {"on empty space", PPoint(X(3), 150), 1},
        {"adding a partial", PPoint(X(3), 150), 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SetPartials({{1, 1}, {2, 0.5f}});
        auto* section = new NoiseSegment();
        section->Init(4, 5, 7, 0.5f);
        section->selected = true;
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            source->partials.AddNoiseSegment(section, false);
        }
        if (c.clicks == 2)
            window->Press(c.point).ReleaseButtons(c.point);
        window->Press(c.point, 1, 0, c.clicks).ReleaseButtons(c.point);
        Replay();
        EXPECT_FALSE(section->selected);
        window->Move(PPoint(X(8), 150)).Wheel(PPoint(X(8), 150), 1, 0);
        Replay();
        EXPECT_FLOAT_EQ(section->GetMaxAmplitude(), 0.5f);
    }
}

// Double-click or Control-click on empty space adds a selected partial at
// the pointer (on a whole harmonic while the frequency is locked);
// Control-click or double-click on a partial removes it.
TEST_F(PartialMouse, AddingAndRemovingPartials)
{
    SetPartials({{1, 1}, {2, 0.5f}, {4, 0.5f}});
    // Harmonic 7 at amplitude 0.5 by a double click.
    const PPoint seven(X(7), 210 - 99);
    window->Press(seven).ReleaseButtons(seven).Press(seven, 1, 0, 2).ReleaseButtons(seven);
    Replay();
    ExpectSet({{1, 1}, {2, 0.5f}, {4, 0.5f}, {7, 0.5f}});
    EXPECT_EQ(Selection(), (std::vector<bool>{false, false, false, true}));
    // Locked frequencies: a Control-click at 3.4 makes harmonic 3.
    editor->lock_frequency = 1;
    Click(PPoint(10 + 40 * 3.4f, 210 - 99), kControlHeld);
    editor->lock_frequency = 0;
    ExpectSet({{1, 1}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {7, 0.5f}});
    // Control-click removes 2, a double click removes 4.
    Click(Bar(2, 0.5f), kControlHeld);
    window->Press(Bar(4, 0.5f)).ReleaseButtons(Bar(4, 0.5f));
    window->Press(Bar(4, 0.5f), 1, 0, 2).ReleaseButtons(Bar(4, 0.5f));
    Replay();
    ExpectSet({{1, 1}, {3, 0.5f}, {7, 0.5f}});
    ExpectHeardAsDrawn();
    // Added and dragged in one gesture: made at 5 and carried to 6.
    const PPoint five(X(5), 210 - 99);
    window->Press(five).ReleaseButtons(five);
    window->Press(five, 1, 0, 2);
    window->SetCurrentModifiers(kShiftHeld);
    window->Move(five + PPoint(20, 0))
        .Move(five + PPoint(40, -99))
        .ReleaseButtons(five + PPoint(40, -99));
    Replay();
    window->SetCurrentModifiers(0);
    ExpectSet({{1, 1}, {3, 0.5f}, {6, 1}, {7, 0.5f}});
    ExpectHeardAsDrawn();
}

// In pencil mode a press draws: a stroke across harmonics 1 to 4 at half
// the loudest level sets them to it; the stroke's line is shown only while
// it is drawn.
TEST_F(PartialMouse, PencilStrokeAcrossARange)
{
    SetPartials({{1, 1}, {2, 0.25f}, {3, 1}, {4, 0.1f}, {5, 0.3f}});
    editor->edit_mode = 1;
    Path({PPoint(X(1) - 10, 111), PPoint(X(2), 111), PPoint(X(3), 111), PPoint(X(4) + 10, 111)});
    editor->edit_mode = 0;
    EXPECT_EQ(editor->pencil_line_visible, 0);
    ExpectSet({{1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {5, 0.3f}});
    ExpectHeardAsDrawn();
}

// A right click opens the context menu; on an unselected partial it first
// adds that partial to the selection.
TEST_F(PartialMouse, RightClickSelectsAndOpensTheMenu)
{
    SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}});
    Click(Bar(1, 1));
    struct Case {
        PPoint point;
        std::vector<bool> selected;
    } const cases[] = {
        {Bar(3, 0.25f), {true, false, true}},
        {PPoint(X(2.5f), 150), {true, false, true}},
    };
    for (Case const& c : cases) {
        const int layers = Layers();
        window->Press(c.point, 2).ReleaseButtons(c.point);
        Replay();
        EXPECT_EQ(Selection(), c.selected);
        EXPECT_EQ(Layers(), layers + 1) << "no menu at " << c.point.x;
        ASSERT_TRUE(window->LockViewHierarchy());
        window->RemoveTopLayer(true);
        window->UnlockViewHierarchy();
    }
}

// With the window's looper running, the module's update after a burst of
// wheel notches runs there (the wheel's own thread never waits for the
// sound): the voices then play the new levels.
TEST_F(PartialMouse, WheelUpdatesTheModuleThroughTheLooper)
{
    SetPartials({{1, 1}, {2, 0.5f}, {3, 0.25f}});
    ASSERT_NE(window->Run(), 0);
    for (int notch = 0; notch < 5; notch++)
        window->Move(Bar(3, 0.25f)).Wheel(Bar(3, 0.25f), 1, 0);
    Replay();
    ASSERT_TRUE(test_support::WaitUntil([&] {
        if (!window->LockViewHierarchy())
            return false;
        const bool pending = editor->wheel_update_pending;
        window->UnlockViewHierarchy();
        return !pending;
    }));
    ExpectSet({{1, 1}, {2, 0.5f}, {3, 0.25f * std::pow(1.1f, 5.0f)}});
    ExpectHeardAsDrawn();
}

// The wheel over a partial while phases are edited turns its phase by 10 %
// (a phase of 0 counts as 0.01 degrees), kept within one turn.
TEST_F(PartialMouse, WheelTurnsPhases)
{
    SetPartials({{1, 1}, {2, 0.5f}});
    ASSERT_TRUE(window->LockViewHierarchy());
    Partials* set = source->GetActivePartials();
    ASSERT_NE(set, nullptr);
    editor->edit_target = 1;
    window->UnlockViewHierarchy();
    struct Case {
        float phase;
        float delta;
        float expected;
    } const cases[] = {
        {0, 1, 0.011f},
        {90, 1, 99},
        {350, 1, 25},
        {99, -1, 90},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.phase);
        set->SetPhaseDegrees(1, c.phase);
        // The bar of a phase is phase / 360 x 198 pixels high; its foot is
        // always on it.
        const PPoint foot(X(2), 209);
        window->Move(foot).Wheel(foot, c.delta, 0);
        Replay();
        EXPECT_NEAR(set->GetPhaseDegrees(1), c.expected, 1e-3);
        window->Move(PPoint(X(3), 100));
        Replay();
    }
    editor->edit_target = 0;
}

// A module whose active keyframe index lies outside its timeline has no
// set to edit: every gesture does nothing, and nothing fails.
TEST_F(PartialMouse, NoActiveSetNoEdit)
{
    SetPartials({{1, 1}, {2, 0.5f}});
    source->active_keyframe = 7;
    ASSERT_EQ(source->GetActivePartials(), nullptr);
    Click(Bar(2, 0.5f));
    Click(PPoint(X(3), 111), kControlHeld);
    Path({Bar(1, 1), Bar(1, 1) + PPoint(30, -20), Bar(1, 1) + PPoint(60, -30)});
    Path({PPoint(X(3), 180), PPoint(X(4), 180), PPoint(X(5), 180)});
    window->Move(Bar(2, 0.5f)).Wheel(Bar(2, 0.5f), 1, 0);
    Replay();
    window->Invalidate();
    window->RunMainThreadPass();
    source->active_keyframe = 0;
    ExpectSet({{1, 1}, {2, 0.5f}});
}

// A press in the scale strip switches the amplitude labels and touches no
// partial; over a partial the cursor tells which way a drag will move it.
TEST_F(PartialMouse, ScaleStripAndCursorShapes)
{
    SetPartials({{1, 1}, {2, 0.5f}});
    Click(Bar(2, 0.5f));
    Click(PPoint(15, 100));
    EXPECT_EQ(use_dB_for_amplitude, 1);
    Click(PPoint(12, 100));
    EXPECT_EQ(use_dB_for_amplitude, 0);
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));
    struct Case {
        PPoint point;
        int lock;
        int shape;
        int hovered;
    } const cases[] = {
        {Bar(2, 0.5f), 0, 1, 1},
        {Tip(2, 0.5f), 0, 3, 1},
        {Tip(2, 0.5f) + PPoint(0, 1), 1, 2, 1},
        {PPoint(X(3), 150), 0, 0, -1},
    };
    for (Case const& c : cases) {
        editor->lock_frequency = c.lock;
        window->Move(c.point);
        Replay();
        EXPECT_EQ(editor->cursor_shape, c.shape) << c.point.x << "," << c.point.y;
        EXPECT_EQ(editor->hovered_partial, c.hovered);
    }
    editor->lock_frequency = 0;
}

TEST_F(PartialMouse, FrequencyScaleTargetOperations)
{
    SetPartials({{1, 1}, {12.3f, 0.5f}});
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->HorizontalRangeMax(), 13);
    // Through the interface, as the ruler calls it.
    FrequencyScaleTarget& target = *editor;
    target.SetHorizontalRange(0, 20);
    EXPECT_EQ(target.HorizontalRangeMax(), 20);
    // A maximum that is no number is not in force: the ruler is told the
    // one that is.
    target.SetHorizontalRange(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(target.HorizontalRangeMax(), 13);
    target.SetFrequencyScaleKind(kFrequencyScaleLog2Hz);
    EXPECT_EQ(editor->scale_kind, kFrequencyScaleLog2Hz);
}

} // namespace partial_editor_mouse_test
