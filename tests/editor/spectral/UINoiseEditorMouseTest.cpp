// The noise editor driven by scripted pointer paths in a display-less
// window: after every gesture the module's noise sections are read back and
// compared with what was drawn, and the sound manager plays the band where
// it was drawn.

#include "editor/spectral/UINoiseEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ui/EditorWindowTest.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/LockGateWindow.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace noise_editor_mouse_test
{

using test_support::CollectElements;
using test_support::FieldLabelled;
using test_support::InputTestClock;
using test_support::TestWindow;

constexpr int kShiftHeld = 1;
constexpr int kControlHeld = 2;
constexpr int kOptionHeld = 4;

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr double kNote = 220.0; // MIDI note 57
constexpr int kListen = 8192;

struct Section {
    float low;
    float high;
    float amplitude; // the peak
    bool selected = false;
};

UIURLString* FindLink(UIElement* menu, const char* text)
{
    std::vector<UIURLString*> links;
    CollectElements(menu, links);
    for (UIURLString* link : links)
        if (std::string(link->Text()) == text)
            return link;
    return nullptr;
}

// An editor at (10, 10)-(410, 210) over the noise source of a sound of the
// sound manager, showing harmonics on an axis from 0 to 20 in linear
// amplitudes: W 400, H 200, 20 pixels a harmonic (harmonic f at
// x = 10 + 20 f), 198 pixels for amplitude 1 (y = 210 - 198 a). The window
// can hold a thread where it asks for the view lock.
class NoiseMouse
    : public test_support::SourceEditorWindowTest<test_support::NoiseSourceSound, UINoiseEditor,
                                                  kRate, test_support::LockGateWindow>
{
protected:
    void Arrange() override
    {
        editor->SetHorizontalRange(0, 20);
        editor->RecalculateAmplitudeZoom();
    }

    // Replaces the module's sections (flat bands of two points) and
    // rebinds the editor, as the panel does.
    void SetSections(std::vector<Section> const& sections)
    {
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            Partials& set = source->partials;
            while (set.noise_segments.CountItems() > 0)
                set.RemoveNoiseSegment(0);
            for (Section const& s : sections) {
                auto* segment = new NoiseSegment();
                segment->Init(2, s.low, s.high, s.amplitude);
                segment->selected = s.selected;
                set.AddNoiseSegment(segment, false);
            }
            source->PartialsChanged(true);
        }
        ASSERT_TRUE(window->LockViewHierarchy());
        editor->SetSourcePartials(source, false);
        editor->RecalculateAmplitudeZoom();
        window->UnlockViewHierarchy();
    }

    static float X(float f) { return 10 + 20 * f; }
    static float Y(float a) { return 210 - 198 * a; }
    static PPoint At(float f, float a) { return PPoint(X(f), Y(a)); }

    void Replay() { test_support::ReplayAndWait(window); }
    void Click(PPoint p, int modifiers = 0, unsigned buttons = 1)
    {
        test_support::ClickAt(window, p, modifiers, buttons);
    }
    void Path(std::vector<PPoint> const& path, int pressModifiers = 0, int held = 0)
    {
        test_support::PressAlong(window, path, pressModifiers, held);
    }

    // The module's sections: edges, peak and selection, each finite.
    std::vector<Section> ReadBack()
    {
        std::vector<Section> out;
        Partials* set = source->GetActivePartials();
        EXPECT_NE(set, nullptr);
        for (int n = 0; set != nullptr && n < set->noise_segments.CountItems(); n++) {
            const NoiseSegment* s = set->noise_segments.ItemAt(n);
            if (s == nullptr) {
                ADD_FAILURE() << "no section at " << n;
                continue;
            }
            for (FreqAmpl const& p : s->points)
                EXPECT_TRUE(std::isfinite(p.frequency) && std::isfinite(p.amplitude));
            out.push_back({s->LowEdge(), s->HighEdge(), s->GetMaxAmplitude(), s->selected});
        }
        return out;
    }
    void ExpectSections(std::vector<Section> const& expected, float tolerance = 1e-3f)
    {
        const std::vector<Section> read = ReadBack();
        std::string text;
        for (Section const& s : read)
            text += " [" + std::to_string(s.low) + ".." + std::to_string(s.high) + " " +
                    std::to_string(s.amplitude) + (s.selected ? " sel]" : "]");
        ASSERT_EQ(read.size(), expected.size()) << "read back" << text;
        for (std::size_t i = 0; i < read.size(); i++) {
            SCOPED_TRACE(testing::Message() << "section " << i << text);
            EXPECT_NEAR(read[i].low, expected[i].low, tolerance);
            EXPECT_NEAR(read[i].high, expected[i].high, tolerance);
            EXPECT_NEAR(read[i].amplitude, expected[i].amplitude, tolerance);
            EXPECT_EQ(read[i].selected, expected[i].selected);
        }
    }
    UIElement* TopLayerRoot()
    {
        return window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
    }
    int Layers() { return test_support::CountLayers(window); }

    // Plays a fresh note and returns the power of its Hann-windowed
    // spectrum that lies in the bands (harmonics of the note, half a
    // harmonic of slack at each edge for the window's leakage), and the
    // total power.
    struct Heard {
        double inside = 0;
        double total = 0;
    };
    Heard Listen(std::vector<std::pair<float, float>> const& bands)
    {
        manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        const int lead = 8 * kBlock;
        std::vector<float> out(std::size_t(lead + kListen), 0.0f);
        auto render = [&](long long from, int frames) {
            manager.RenderFloat((unsigned long long)(time + from), frames, out.data() + from);
        };
        for (int b = 0; b < 4; b++)
            render(b * kBlock, kBlock);
        manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        for (long long at = 4LL * kBlock; at < (long long)out.size(); at += kBlock)
            render(at, int(std::min<long long>(kBlock, (long long)out.size() - at)));
        time += (long long)out.size();
        // Bins up to 30 harmonics of the note.
        Heard heard;
        const double binHz = double(kRate) / kListen;
        const int lastBin = int(30 * kNote / binHz);
        for (int k = 1; k <= lastBin; k++) {
            const double w = 2 * std::numbers::pi * k / kListen;
            double re = 0, im = 0;
            for (int i = 0; i < kListen; i++) {
                const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kListen);
                const double s = out[std::size_t(lead + i)] * hann;
                re += s * std::cos(w * i);
                im -= s * std::sin(w * i);
            }
            const double power = re * re + im * im;
            const double harmonic = k * binHz / kNote;
            heard.total += power;
            for (auto const& [low, high] : bands)
                if (harmonic >= low - 0.5 && harmonic <= high + 0.5) {
                    heard.inside += power;
                    break;
                }
        }
        return heard;
    }
    // The note's power lies in the sections read back from the module.
    void ExpectHeardWhereDrawn()
    {
        std::vector<std::pair<float, float>> bands;
        for (Section const& s : ReadBack())
            bands.emplace_back(s.low, s.high);
        const Heard heard = Listen(bands);
        ASSERT_GT(heard.total, 1e-6) << "nothing heard";
        EXPECT_GT(heard.inside / heard.total, 0.95);
    }
};

// Control-drag and the pencil draw a section where the pointer went, from
// the first position it moved to (the press point only starts a straight
// line); right to left gives the same section; a Shift stroke is a
// straight line from the press to the release. The band is heard there.
TEST_F(NoiseMouse, DrawingASectionPutsItWhereItWasDrawn)
{
    struct Case {
        const char* name;
        bool pencil;
        int modifiers;
        std::vector<PPoint> path;
        Section drawn;
    } const cases[] = {
        {"control drag",
         false,
         kControlHeld,
         {At(4, 0.5f), At(5, 0.5f), At(6, 0.5f), At(8, 0.5f)},
         {5, 8, 0.5f}},
        {"pencil", true, 0, {At(4, 0.5f), At(6, 0.5f), At(8, 0.5f)}, {6, 8, 0.5f}},
        {"right to left",
         false,
         kControlHeld,
         {At(8, 0.5f), At(6, 0.5f), At(4, 0.5f)},
         {4, 6, 0.5f}},
        // Turning back is not followed: the stroke stays at 8.
        {"turning back",
         false,
         kControlHeld,
         {At(4, 0.5f), At(6, 0.5f), At(8, 0.5f), At(7, 0.25f)},
         {6, 8, 0.5f}},
        {"shift line",
         false,
         kControlHeld | kShiftHeld,
         {At(4, 0.25f), At(9, 0.75f), At(6, 0.5f)},
         {4, 6, 0.5f}},
        // Straight up: one point (the louder), added all the same.
        {"shift line straight up",
         false,
         kControlHeld | kShiftHeld,
         {At(4, 0.25f), At(4, 0.75f)},
         {4, 4, 0.75f}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SetSections({});
        editor->pencil_mode = c.pencil ? 1 : 0;
        Path(c.path, c.modifiers);
        ExpectSections({c.drawn});
        EXPECT_EQ(source->GetActivePartials()->noise_segments.ItemAt(0)->partial_count, 100);
        ExpectHeardWhereDrawn();
    }
    editor->pencil_mode = 0;
}

// In decibels a stroke's height is read on the decibel axis: 198 pixels for
// the loudest amplitude (1 without sections), 60 dB below at the bottom.
TEST_F(NoiseMouse, DrawingInDecibels)
{
    SetSections({});
    const int savedSpan = number_of_decibels_to_display;
    number_of_decibels_to_display = 60;
    use_dB_for_amplitude = 1;
    const float h = 178; // pixels above the bottom edge
    const float level = std::pow(10.0f, (h / (198.0f / 60) - 60) / 20);
    Path({PPoint(X(2), 210 - h), PPoint(X(4), 210 - h), PPoint(X(8), 210 - h)}, kControlHeld);
    number_of_decibels_to_display = savedSpan;
    ExpectSections({{4, 8, level}}, 1e-4f);
    ExpectHeardWhereDrawn();
}

// A press in the 10-pixel strip at the left edge switches the amplitude
// display between linear and decibels and does nothing else, over a
// section and with the pencil too.
TEST_F(NoiseMouse, TheScaleStripSwitchesTheDisplayOnly)
{
    SetSections({{0, 4, 0.5f}});
    for (int pencil : {0, 1}) {
        SCOPED_TRACE(pencil);
        editor->pencil_mode = pencil;
        const int before = use_dB_for_amplitude;
        Path({PPoint(15, 200), PPoint(60, 150)});
        EXPECT_NE(use_dB_for_amplitude, before);
        ExpectSections({{0, 4, 0.5f}});
        Click(PPoint(15, 200));
        EXPECT_EQ(use_dB_for_amplitude, before);
    }
    editor->pencil_mode = 0;
}

// Option held at the release joins the new section with those it overlaps;
// Control over an existing section draws a new one rather than moving it.
TEST_F(NoiseMouse, DrawingOverASectionAddsOrJoins)
{
    SetSections({{2, 6, 0.5f}});
    Path({At(3, 0.25f), At(4, 0.25f), At(9, 0.25f)}, kControlHeld);
    // Within a pixel's amplitude (0.25 lies half way between two rows).
    ExpectSections({{2, 6, 0.5f}, {4, 9, 0.25f}}, 1 / 198.0f);
    SetSections({{2, 6, 0.5f}});
    Path({At(3, 0.25f), At(4, 0.25f), At(9, 0.25f)}, kControlHeld, kOptionHeld);
    ASSERT_EQ(ReadBack().size(), 1u);
    EXPECT_NEAR(ReadBack()[0].low, 2, 1e-3);
    EXPECT_NEAR(ReadBack()[0].high, 9, 1e-3);
}

// A drag in a section's body moves it along the axis only (by the ratio of
// the frequencies); one in its top zone scales its amplitude too. The other
// selected sections follow; the band is heard where it went.
TEST_F(NoiseMouse, DraggingASectionMovesIt)
{
    // Body: pressed 10 pixels above the bottom, moved 40 right (6 -> 8) and
    // 50 up, which a body drag ignores.
    SetSections({{4, 8, 0.5f}, {12, 14, 0.25f}});
    Click(At(6, 0.05f));
    Path({At(6, 0.05f), At(7, 0.2f), At(8, 0.05f) + PPoint(0, -50)});
    const float r = 8.0f / 6.0f;
    ExpectSections({{4 * r, 8 * r, 0.5f, true}, {12, 14, 0.25f}});
    ExpectHeardWhereDrawn();

    // Top zone, with the other section selected too: 48 pixels up from 3
    // below the top scales both by (96 + 48) / 96, sideways 6 -> 7.5.
    SetSections({{4, 8, 0.5f}, {12, 14, 0.25f}});
    Click(At(6, 0.5f) + PPoint(0, 3));
    Click(At(13, 0.1f), kShiftHeld);
    const PPoint top = At(6, 0.5f) + PPoint(0, 3);
    Path({top, top + PPoint(10, -20), top + PPoint(30, -48)});
    const float f = 7.5f / 6.0f;
    const float a = 144.0f / 96.0f;
    ExpectSections({{4 * f, 8 * f, 0.5f * a, true}, {12 * f, 14 * f, 0.25f * a, true}});

    // Back to the press position restores the sections exactly.
    SetSections({{4, 8, 0.5f}});
    Path({top, top + PPoint(33, -20), top});
    ExpectSections({{4, 8, 0.5f, true}}, 1e-5f);
}

// Pressed at frequency 0 (the left edge of a linear axis) or at amplitude 0
// (the bottom of a low section's top zone), a drag divides by nothing: the
// frequencies then move by the difference and the amplitudes stay, and no
// value that is no number reaches the module.
TEST_F(NoiseMouse, ADragFromZeroStaysFinite)
{
    SetSections({{0, 4, 0.02f}, {8, 10, 0.5f, true}});
    ASSERT_TRUE(window->LockViewHierarchy());
    UINoiseEditor::SectionDragRecord record;
    const PPoint press(10, 210); // frequency 0, amplitude 0
    editor->BeginSectionDrag(record, press, 0, UINoiseEditor::kPartTop);
    EXPECT_EQ(record.f0, 0);
    EXPECT_EQ(record.a0, 0);
    editor->SectionDragStep(record, press + PPoint(20, -40));
    editor->FinishSectionDrag(record);
    window->UnlockViewHierarchy();
    ExpectSections({{1, 5, 0.02f}, {9, 11, 0.5f, true}});
}

// Clicks select, Shift toggles, a click on empty space deselects; a band
// drawn across the axis selects by frequency, whatever the heights.
TEST_F(NoiseMouse, ClicksAndTheBandSelect)
{
    SetSections({{2, 4, 0.5f}, {6, 8, 0.1f}, {10, 12, 0.9f}});
    struct Step {
        PPoint point;
        int modifiers;
        std::vector<bool> selected;
    } const steps[] = {
        {At(3, 0.1f), 0, {true, false, false}},
        {At(11, 0.1f), kShiftHeld, {true, false, true}},
        {At(3, 0.1f), kShiftHeld, {false, false, true}},
        {At(7, 0.05f), 0, {false, true, false}},
        {At(7, 0.5f), 0, {false, false, false}}, // above the envelope
    };
    for (Step const& s : steps) {
        Click(s.point, s.modifiers);
        std::vector<bool> selected;
        for (Section const& r : ReadBack())
            selected.push_back(r.selected);
        EXPECT_EQ(selected, s.selected);
    }
    // A band from 5 to 11 over empty space (above every section).
    Path({At(5, 0.95f), At(8, 0.95f), At(11, 0.95f)});
    ExpectSections({{2, 4, 0.5f}, {6, 8, 0.1f, true}, {10, 12, 0.9f, true}});
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_EQ(editor->band_start, 0);
    EXPECT_EQ(editor->band_end, 0);
    window->UnlockViewHierarchy();
}

// The band scrolls the view at the edges and tells the ruler where to.
TEST_F(NoiseMouse, TheBandsEdgeScrollMovesTheRuler)
{
    SetSections({{2, 4, 0.5f}});
    FrequencyScale* ruler = new FrequencyScale(20, kFrequencyScaleHarmonics, editor);
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(ruler);
    ruler->SetFrame(PRect(10, 210, 410, 220));
    editor->ruler = ruler;
    editor->SetFromTo(0.25f, 0.5f, false);
    ruler->SetFromTo(0.25f, 0.5f, false);
    UINoiseEditor::BandRecord record;
    record.anchor = 0.3f;
    window->UnlockViewHierarchy();
    editor->BandStep(record, PPoint(408, 100));
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_GT(editor->view_from, 0.25f);
    EXPECT_NEAR(editor->view_to - editor->view_from, 0.25f, 1e-6);
    EXPECT_EQ(ruler->From(), editor->view_from);
    EXPECT_EQ(ruler->To(), editor->view_to);
    window->UnlockViewHierarchy();
}

// The wheel over a section: plain scales its amplitudes, Option its
// frequencies, Control its width around its centre; over a selected section
// every selected one changes; over empty space the selected amplitudes.
TEST_F(NoiseMouse, TheWheelScalesMovesAndWidens)
{
    struct Case {
        const char* name;
        PPoint point;
        float delta;
        int modifiers;
        std::vector<Section> after;
    } const cases[] = {
        {"amplitude", At(3, 0.1f), 1, 0, {{2, 4, 0.55f}, {6, 8, 0.25f, true}}},
        {"frequency", At(3, 0.1f), 1, kOptionHeld, {{2.2f, 4.4f, 0.5f}, {6, 8, 0.25f, true}}},
        {"width", At(3, 0.1f), 1, kControlHeld, {{1.9f, 4.1f, 0.5f}, {6, 8, 0.25f, true}}},
        {"narrower, selection",
         At(7, 0.1f),
         -1,
         kControlHeld,
         {{2, 4, 0.5f}, {7 - 1 / 1.1f, 7 + 1 / 1.1f, 0.25f, true}}},
        {"fine, selection", At(7, 0.1f), 1, kShiftHeld, {{2, 4, 0.5f}, {6, 8, 0.2525f, true}}},
        {"empty space", At(15, 0.5f), -1, 0, {{2, 4, 0.5f}, {6, 8, 0.25f / 1.1f, true}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SetSections({{2, 4, 0.5f}, {6, 8, 0.25f, true}});
        window->Move(c.point).Wheel(c.point, c.delta, c.modifiers);
        Replay();
        ExpectSections(c.after);
    }
}

// With the looper running the wheel's edit is a task there. The editor
// removed (its panel deleted) while that task waits for the view lock: the
// task finds it gone and edits nothing.
TEST_F(NoiseMouse, WheelTaskFindsTheEditorGoneOnceItHasTheLock)
{
    SetSections({{2, 4, 0.5f}});
    ASSERT_NE(window->Run(), 0);
    window->Arm(1, window->Thread());
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->MouseWheel(At(3, 0.1f), 1, 0); // as the window dispatches it, under the lock
    window->UnlockViewHierarchy();
    ASSERT_TRUE(window->WaitUntilHolding());
    ASSERT_TRUE(window->LockViewHierarchy());
    ASSERT_EQ(root->RemoveElement(editor, false), 0);
    editor = nullptr;
    window->UnlockViewHierarchy();
    window->Open();
    test_support::SettleWindow(window);
    ExpectSections({{2, 4, 0.5f}});
}

// The section menu removes or converts the pressed and the selected
// sections; the empty-space menu removes the selected ones. The sound
// follows each: nothing is heard once every section is gone.
TEST_F(NoiseMouse, TheMenusRemoveAndConvert)
{
    struct Case {
        const char* item;
        PPoint press;
        std::vector<Section> after;
        std::vector<int> rectangles; // sections whose points all lie at the peak
    } const cases[] = {
        {"Remove Selected Noise Sections", At(3, 0.1f), {{10, 12, 0.5f}}, {}},
        {"Remove Selected Noise", At(16, 0.9f), {{2, 4, 0.5f}, {10, 12, 0.5f}}, {}},
        {"Convert To Rectangle",
         At(3, 0.1f),
         {{2, 4, 0.5f, true}, {6, 8, 0.25f, true}, {10, 12, 0.5f}},
         {0, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.item);
        SetSections({{2, 4, 0.5f}, {6, 8, 0.25f, true}, {10, 12, 0.5f}});
        const int layers = Layers();
        // With Shift the pressed section joins the selection.
        Click(c.press, kShiftHeld, 2);
        ASSERT_TRUE(test_support::WaitUntil([&] { return Layers() == layers + 1; }));
        ASSERT_TRUE(window->LockViewHierarchy());
        UIURLString* link = FindLink(TopLayerRoot(), c.item);
        window->UnlockViewHierarchy();
        ASSERT_NE(link, nullptr);
        link->MouseDown(PPoint(), 1, 0, 1);
        ExpectSections(c.after);
        for (int n : c.rectangles) {
            const NoiseSegment* s = source->GetActivePartials()->noise_segments.ItemAt(n);
            ASSERT_NE(s, nullptr);
            for (FreqAmpl const& p : s->points)
                EXPECT_NEAR(p.amplitude, s->GetMaxAmplitude(), 1e-6);
        }
        window->CloseTopModalLayer();
    }
    SetSections({{2, 4, 0.5f, true}});
    const Heard before = Listen({{2.0f, 4.0f}});
    EXPECT_GT(before.inside / before.total, 0.95);
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->RunSectionCommand(UINoiseEditor::SectionCommand::RemoveSelected, -1);
    window->UnlockViewHierarchy();
    EXPECT_LT(Listen({{2.0f, 4.0f}}).total, before.total * 1e-4);
}

// Option-click opens the value editor of the section; its fields set the
// edges, the peak and the partial count, and show what took effect.
TEST_F(NoiseMouse, TheValueEditorSetsTheSection)
{
    SetSections({{2, 4, 0.5f}});
    const int layers = Layers();
    Click(At(3, 0.1f), kOptionHeld);
    ASSERT_TRUE(test_support::WaitUntil([&] { return Layers() == layers + 1; }));
    ASSERT_TRUE(window->LockViewHierarchy());
    UIElement* dialog = TopLayerRoot();
    UITextControl* start = FieldLabelled(dialog, "Start Frequency:");
    UITextControl* end = FieldLabelled(dialog, "End Frequency:");
    UITextControl* peak = FieldLabelled(dialog, "Max. Amplitude:");
    std::vector<UIValueSelector<int>*> counts;
    CollectElements(dialog, counts);
    window->UnlockViewHierarchy();
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    ASSERT_NE(peak, nullptr);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(std::string(start->Text()), "2.000000");
    EXPECT_EQ(std::string(end->Text()), "4.000000");
    EXPECT_EQ(std::string(peak->Text()), "0.500000");
    EXPECT_EQ(counts[0]->fValue, 100);

    auto enter = [](UITextControl* field, const char* text) {
        field->SetText(text);
        field->DoOnEnter();
    };
    enter(end, "9");
    ExpectSections({{2, 9, 0.5f, true}});
    enter(start, "12"); // above the end: refused, the field shows the old start
    EXPECT_EQ(std::string(start->Text()), "2.000000");
    enter(start, "5");
    enter(peak, "0.25");
    ExpectSections({{5, 9, 0.25f, true}});
    ExpectHeardWhereDrawn();
    counts[0]->SetValue(400);
    counts[0]->fChangedFunction(counts[0]);
    EXPECT_EQ(source->GetActivePartials()->noise_segments.ItemAt(0)->partial_count, 400);
    window->CloseTopModalLayer();
}

} // namespace noise_editor_mouse_test
