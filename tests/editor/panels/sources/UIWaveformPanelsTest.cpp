// The Waveforms and Wave Morpher panels over real modules in a sound: each
// control, worked by the pointer or the wheel in a test window, changes its
// module's setting, the preview is computed again and the change is heard
// in what the sound manager renders. Then the Wave Morpher's keyframe
// strip: adding, removing and re-sorting keyframes keep the keyframes'
// mixes in step.

#include "editor/controls/UILineSegmentView.h"
#include "editor/panels/sources/UISimpleWaveforms.h"
#include "editor/panels/sources/UIWaveformsWithTimeline.h"
#include "editor/panels/sources/WaveformPanelColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "editor/spectral/PartialTimeline.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "engine/partials/Partials.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace waveform_panels_test
{

using test_support::TestWindow;
using Options = WaveformsWithTimeline::WaveformOptions;

constexpr float kRate = 48000;
// 4800 samples are 0.1 s at 48000 Hz, and 220 Hz x 0.1 s = 22 periods. With a whole number of
// periods each harmonic can be measured without leakage from its neighbours; a change to the rate
// or the note has to keep this true.
constexpr int kWindow = 4800;   // 22 periods of the note exactly
constexpr double kNote = 220.0; // MIDI note 57
constexpr int kBlock = 256;

// A panel of type Panel over the source of a one-module sound, in a window.
template <class Module, class Panel> class PanelInWindow
{
public:
    // The module is prepared before the panel is built, so the panel's controls and its first
    // preview already start from the prepared settings.
    explicit PanelInWindow(const std::function<void(Module*)>& prepare)
    {
        if (prepare)
            prepare(sound.source);
        window = new TestWindow(900, 700);
        // The fatal ASSERT macros contain a return statement that a constructor does not allow, so
        // the checks here are EXPECT.
        EXPECT_NE(window->Run(), 0);
        root = new UIBackground(0xFF202020u, 0);
        root->SetGroupKind(UI_GROUP_VERTICAL);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        panel = new Panel(sound.source, nullptr);
        // The window is already open at this point, so the tree may only be changed while the
        // hierarchy is locked.
        EXPECT_TRUE(window->LockViewHierarchy());
        root->AddElement(panel);
        window->UnlockViewHierarchy();
        root->InvalidateLayout();
        // The pass lets the new layout take effect; Centre reads the elements' frames later and
        // would aim at the wrong place without it.
        Pass();
    }
    // The destructor's body runs before the members are destroyed, so the window ends while the
    // sound and the fonts it uses still exist.
    ~PanelInWindow() { window->Quit(); }
    PanelInWindow(PanelInWindow const&) = delete;
    PanelInWindow& operator=(PanelInWindow const&) = delete;

    void Pass() { (void)window->RunMainThreadPass(); }

    // Harmonics 1..32 of the note while it is held, the largest sample of
    // the same stretch and the harmonics' phases against the fundamental's.
    std::vector<double> Heard()
    {
        // The status byte is lowest, then the note, then the velocity: note on for note 57 at
        // velocity 100.
        sound.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        // Three windows are rendered and only the last is measured, which leaves 9600 samples (0.2
        // s) for the attack to pass.
        std::vector<float> samples(std::size_t(kWindow) * 3, 0.0f);
        Render(samples);
        // Note off, followed by controller 123, which is All Notes Off in MIDI, so that no voice
        // stays held for the next hearing.
        sound.manager.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
        sound.manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        // Rendered and thrown away, so that the release of this note does not run into the next
        // call's measurement.
        std::vector<float> after(std::size_t(kWindow), 0.0f);
        Render(after);
        const float* held = samples.data() + 2 * kWindow;
        // The result is laid out as 32 harmonic levels, then the peak, then two shape values for
        // each of harmonics 2 to 16: 32 + 1 + 30 = 63 entries. Difference compares two results
        // entry by entry, so the layout must not depend on the sound.
        std::vector<double> heard = test_support::HarmonicLevels(held, kWindow, kNote, kRate, 32);
        float peak = 0;
        for (int i = 0; i < kWindow; i++)
            peak = std::max(peak, std::fabs(held[i]));
        heard.push_back(peak);
        // The shape: each of harmonics 2 to 16 against the fundamental's
        // phase (k phi_1 - phi_k, which a time shift leaves alone), as two
        // non-negative values weighted by its level.
        auto phase = [&](int k) {
            const double w = 2 * std::numbers::pi * kNote * k / kRate;
            double re = 0, im = 0;
            for (int i = 0; i < kWindow; i++) {
                re += held[i] * std::cos(w * i);
                im -= held[i] * std::sin(w * i);
            }
            return std::atan2(im, re);
        };
        const double first = phase(1);
        for (int k = 2; k <= 16; k++) {
            // A delay adds an angle a to the fundamental's phase and k x a to that of harmonic k,
            // so the two cancel in this difference and the start of the note does not matter.
            const double apart = k * first - phase(k);
            const double level = heard[std::size_t(k - 1)];
            // One plus a cosine lies between 0 and 2, which keeps the entries non-negative as
            // Difference needs. At level 0.5 a harmonic in step gives 1.0 here and 0.5 below; with
            // its sign flipped it gives 0 and 0.5. Weighting by level keeps the meaningless phase
            // of a silent harmonic out.
            heard.push_back(level * (1 + std::cos(apart)));
            heard.push_back(level * (1 + std::sin(apart)));
        }
        return heard;
    }

    // Members are built in the order they are declared, so the fonts and the sound are ready
    // before the constructor's body opens the window.
    test_support::DefaultFontEngine fonts;
    test_support::SourceModuleSound<Module> sound{kRate};
    TestWindow* window = nullptr;
    UIBackground* root = nullptr;
    Panel* panel = nullptr;

private:
    void Render(std::vector<float>& out)
    {
        for (std::size_t at = 0; at < out.size(); at += kBlock) {
            // The last block may be shorter: 14400 samples make 56 blocks of 256 and one of 64.
            const int frames = int(std::min<std::size_t>(kBlock, out.size() - at));
            sound.manager.RenderFloat(fTime, frames, out.data() + at);
            // The clock runs on from one call to the next, so the manager sees one unbroken
            // stretch of time over several hearings.
            fTime += (unsigned long long)frames;
        }
    }
    unsigned long long fTime = 0;
};

// The share of two hearings in which they differ.
double Difference(std::vector<double> const& a, std::vector<double> const& b)
{
    // The result is 0 for equal hearings and 1 when they share nothing: {1, 0} against {0, 1}
    // gives 2 / 2, and {1} against {0.5} gives 0.5 / 1.5, about 0.33. This range holds only for
    // non-negative entries.
    double apart = 0, total = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) {
        apart += std::fabs(a[i] - b[i]);
        total += a[i] + b[i];
    }
    // Two silent hearings do not differ, and this also avoids a division by zero.
    return total > 0 ? apart / total : 0;
}

PPoint Centre(UIElement* element)
{
    // The frame is valid only after a layout pass, which PanelInWindow makes before a test gets
    // hold of the panel.
    const PRect f = element->Frame();
    return PPoint((f.left + f.right) * 0.5f, (f.top + f.bottom) * 0.5f);
}

// How a control is worked: the wheel (notches, signed) or a click.
struct Gesture {
    int notches; // 0: a click
};

template <class Window> void Work(Window& w, UIElement* target, Gesture gesture)
{
    // A failed assertion leaves only this function; the caller goes on, and its own checks then
    // fail as well.
    ASSERT_NE(target, nullptr);
    const PPoint at = Centre(target);
    w.window->Move(at);
    if (gesture.notches == 0) {
        w.window->Press(at, 1, 0, 1);
        w.window->ReleaseButtons(at);
    } else {
        // One wheel event is sent for each notch, with the sign of the gesture as its direction:
        // -60 becomes sixty steps of -1.
        for (int i = 0; i < std::abs(gesture.notches); i++)
            w.window->Wheel(at, gesture.notches > 0 ? 1.0f : -1.0f, 0);
    }
    w.window->ReplayScript();
    // Changes reported on the main thread (the wheel's) run on the
    // window's looper: everything queued there before this has run.
    auto flushed = std::make_shared<std::atomic<bool>>(false);
    // The flag is captured as a shared pointer by value, so it is still there if the lambda runs
    // after a wait that gave up.
    ASSERT_EQ(w.window->PostLambda([flushed] { flushed->store(true); }), 0);
    EXPECT_TRUE(test_support::WaitUntil([&] { return flushed->load(); }));
    // Once the looper has caught up, another main thread pass takes in what its work left for that
    // thread.
    w.Pass();
}

// Works the control; the wheel in bursts until the setting stops moving
// (the end of its range) or eight bursts have gone: how many notches one
// burst moves depends on the wheel's timing.
template <class Window, class Setting>
void WorkUntilSettled(Window& w, UIElement* target, Gesture gesture, Setting setting)
{
    // A click is made once, because a second one would switch a check box back. With 60 notches to
    // a burst the wheel turns 480 notches at the most.
    for (int burst = 0; burst < (gesture.notches == 0 ? 1 : 8); burst++) {
        const float before = setting();
        Work(w, target, gesture);
        // The first burst never ends the loop, since the setting may not have moved yet. After
        // that, a burst that leaves it where it was means the end of the range.
        if (burst > 0 && setting() == before)
            break;
    }
}

// The element of a chooser that takes the click.
UIElement* Box(UIUniversalControllerT<int>* chooser)
{
    // A missing chooser is passed on as null, which Work reports as a failed assertion instead of
    // crashing here.
    return chooser != nullptr ? static_cast<UIElement*>(chooser->CheckBox()) : nullptr;
}

// --- the preview's period ---------------------------------------------------------------

TEST(WaveformPanelCycle, OneHarmonicSpansExactlyOnePeriodOf1024Samples)
{
    Partials set;
    set.AddPartial(1.0f, 1.0f, 0.0f);
    TArray<float> samples;
    waveform_panel::RenderCycle(set, samples);
    ASSERT_EQ(samples.CountItems(), waveform_panel::kCycleSamples);
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    // The samples below are divided by the peak, so it must not be zero; the division also keeps
    // the test independent of the scale RenderCycle uses.
    ASSERT_GT(peak, 0.0f);
    // A sine of one period: zero at 0 and 512, its extremes at 256 and 768.
    const float* s = samples.Data();
    EXPECT_NEAR(s[0] / peak, 0.0f, 0.02f);
    EXPECT_NEAR(s[512] / peak, 0.0f, 0.02f);
    // The absolute value leaves open whether the wave rises or falls first; the next check only
    // asks that the second extreme is the opposite of the first.
    EXPECT_NEAR(std::fabs(s[256]) / peak, 1.0f, 0.02f);
    EXPECT_NEAR(s[768] / peak, -s[256] / peak, 0.02f);
}

// --- Waveforms ------------------------------------------------------------------------------

using WaveformsWindow = PanelInWindow<SimpleWaveforms, UISimpleWaveforms>;

TEST(UISimpleWaveforms, NewModuleShowsASawtoothOfOnePeriod)
{
    WaveformsWindow w(nullptr);
    UILineSegmentView* view = w.panel->View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->CountValues(), 1024);
    ASSERT_EQ(view->CountBars(), 100);
    // Saw 100, every other level 0, damping 1: amplitudes fall as 1/n.
    const float first = std::fabs(view->BarAt(0).amplitude);
    ASSERT_GT(first, 0.0f);
    // Bar n - 1 belongs to harmonic n, so bar 9 is expected at a tenth of the first. Signs are
    // dropped, as only the size is compared.
    for (int n : {2, 3, 10, 50})
        EXPECT_NEAR(std::fabs(view->BarAt(n - 1).amplitude) / first, 1.0f / float(n), 0.01f) << n;
    // Building the panel and laying it out computes the preview once and not repeatedly.
    EXPECT_EQ(w.panel->PreviewCount(), 1);
}

struct WaveformsCase {
    const char* name;
    // Puts the module in a state where the control can be heard at all; null when the new module's
    // settings will do.
    std::function<void(SimpleWaveforms*)> prepare;
    std::function<UIElement*(UISimpleWaveforms*)> control;
    Gesture gesture;
    // The module's setting the control changes.
    std::function<float(SimpleWaveforms*)> setting;
};

UIElement* SliderOf(UIMIDIParameter* row)
{
    // The cast gives both branches of the conditional one type; a missing row becomes a null
    // target, which Work reports.
    return row != nullptr ? static_cast<UIElement*>(row->Slider()) : nullptr;
}

// The wheel goes up for levels that start at 0 and down for the saw, which starts at 100, and for
// the dampings. Each damping case first raises its own series to 100, because damping a silent
// series changes nothing that can be heard.
const WaveformsCase kWaveformsCases[] = {
    {"Sine",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(0)); },
     {60},
     [](SimpleWaveforms* m) { return m->sine.Value(); }},
    {"Triangle",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(1)); },
     {60},
     [](SimpleWaveforms* m) { return m->triangle.Value(); }},
    {"Saw",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(2)); },
     {-60},
     [](SimpleWaveforms* m) { return m->saw.Value(); }},
    {"Square",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(3)); },
     {60},
     [](SimpleWaveforms* m) { return m->square.Value(); }},
    {"Even Harm.",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(4)); },
     {60},
     [](SimpleWaveforms* m) { return m->even_harmonics.Value(); }},
    {"Odd Harm.",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(5)); },
     {60},
     [](SimpleWaveforms* m) { return m->odd_harmonics.Value(); }},
    {"Octaves",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(6)); },
     {60},
     [](SimpleWaveforms* m) { return m->octaves.Value(); }},
    {"Fifths",
     nullptr,
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(7)); },
     {60},
     [](SimpleWaveforms* m) { return m->fifths.Value(); }},
    {"Fifths Damping",
     [](SimpleWaveforms* m) { m->fifths.SetValue(100); },
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(8)); },
     {-60},
     [](SimpleWaveforms* m) { return m->fifths_damping.Value(); }},
    {"Octaves Damping",
     [](SimpleWaveforms* m) { m->octaves.SetValue(100); },
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(9)); },
     {-60},
     [](SimpleWaveforms* m) { return m->octaves_damping.Value(); }},
    {"Even Damping",
     [](SimpleWaveforms* m) { m->even_harmonics.SetValue(100); },
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(10)); },
     {-60},
     [](SimpleWaveforms* m) { return m->even_damping.Value(); }},
    {"Odd Damping",
     [](SimpleWaveforms* m) { m->odd_harmonics.SetValue(100); },
     [](UISimpleWaveforms* p) { return SliderOf(p->Row(11)); },
     {-60},
     [](SimpleWaveforms* m) { return m->odd_damping.Value(); }},
    {"Harmonics",
     nullptr,
     [](UISimpleWaveforms* p) { return p->HarmonicCountBox(); },
     {-120},
     [](SimpleWaveforms* m) { return float(m->harmonic_count); }},
    // A flipped sign is wiped: half of the series goes.
    {"Even Flip Sign",
     [](SimpleWaveforms* m) {
         // The saw is silenced so that the even series is not masked by it when the flipped half
         // is wiped.
         m->saw.SetValue(0);
         m->even_harmonics.SetValue(100);
         m->ignore_negative.SetInt32(1);
     },
     [](UISimpleWaveforms* p) { return Box(p->EvenFlipChooser()); },
     {0},
     [](SimpleWaveforms* m) { return float(m->even_flip_sign.Value()); }},
    {"Odd Flip Sign",
     [](SimpleWaveforms* m) {
         m->saw.SetValue(0);
         m->odd_harmonics.SetValue(100);
         m->ignore_negative.SetInt32(1);
     },
     [](UISimpleWaveforms* p) { return Box(p->OddFlipChooser()); },
     {0},
     [](SimpleWaveforms* m) { return float(m->odd_flip_sign.Value()); }},
    {"Randomize Phases",
     nullptr,
     [](UISimpleWaveforms* p) { return Box(p->RandomizeChooser()); },
     {0},
     [](SimpleWaveforms* m) { return float(m->randomize_phases.Value()); }},
    {"Wipe Negative Amplitudes",
     [](SimpleWaveforms* m) {
         m->saw.SetValue(0);
         // With the other levels at 0 this negative sine is the whole sound, so wiping it leaves
         // silence, the largest difference there can be.
         m->sine.SetValue(-100);
     },
     [](UISimpleWaveforms* p) { return Box(p->WipeChooser()); },
     {0},
     [](SimpleWaveforms* m) { return float(m->ignore_negative.Value()); }},
    {"Octave Offset",
     nullptr,
     [](UISimpleWaveforms* p) { return p->OctaveOffsetBox(); },
     {1},
     [](SimpleWaveforms* m) { return float(m->octave_adjustment.Value()); }},
    {"Auto Adjust Levels",
     [](SimpleWaveforms* m) { m->square.SetValue(100); },
     [](UISimpleWaveforms* p) { return p->AutoAdjustButton(); },
     {0},
     [](SimpleWaveforms* m) { return m->saw.Value(); }},
    {"Generate Random Waveform",
     nullptr,
     [](UISimpleWaveforms* p) { return p->GenerateButton(); },
     {0},
     [](SimpleWaveforms* m) {
         // Each level has a weight of its own, so that changes in several levels are unlikely to
         // cancel out: moving 10 from the sine to the triangle turns 10 into 30, where a plain sum
         // would stay the same.
         return m->sine.Value() + 3 * m->triangle.Value() + 5 * m->saw.Value() +
                7 * m->square.Value() + 11 * m->even_harmonics.Value() +
                13 * m->odd_harmonics.Value();
     }},
};

// Works each case's control in a fresh window of its panel: the setting
// changes, the preview is computed again and the change is heard.
template <class Window, class Cases> void ExpectEveryControlHeard(Cases const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window and module for each case keep one control's change from leaking into the
        // next.
        Window w(c.prepare);
        // The first hearing, the old setting and the preview count are all taken before the
        // control is touched; they are what the checks below compare with.
        const std::vector<double> before = w.Heard();
        const float was = c.setting(w.sound.source);
        const int previews = w.panel->PreviewCount();
        WorkUntilSettled(w, c.control(w.panel), c.gesture,
                         [&] { return c.setting(w.sound.source); });
        // The preview can be computed later than the setting changes, so both conditions are
        // awaited together.
        EXPECT_TRUE(test_support::WaitUntil([&] {
            return c.setting(w.sound.source) != was && w.panel->PreviewCount() > previews;
        })) << "setting "
            << c.setting(w.sound.source) << ", previews " << w.panel->PreviewCount();
        const std::vector<double> after = w.Heard();
        // More than a twentieth of the summed entries has to differ, so a change too small to
        // matter does not pass as heard.
        EXPECT_GT(Difference(before, after), 0.05);
    }
}

TEST(UISimpleWaveforms, EveryControlChangesItsSettingRecomputesThePreviewAndIsHeard)
{
    ExpectEveryControlHeard<WaveformsWindow>(kWaveformsCases);
}

TEST(UISimpleWaveforms, ColumnHasRandomizeBetweenOddFlipAndWipe)
{
    WaveformsWindow w(nullptr);
    UIElement* column = w.panel->WipeChooser()->Parent();
    ASSERT_NE(column, nullptr);
    // The places are compared relative to this index, so controls added elsewhere in the column do
    // not break the test.
    const int randomize = column->IndexOfChild(w.panel->RandomizeChooser());
    EXPECT_EQ(column->IndexOfChild(w.panel->WipeChooser()), randomize + 1);
    // The odd flip chooser sits one level deeper than the other two: its parent is the column's
    // child, so the parent's index is the one to compare.
    EXPECT_EQ(column->IndexOfChild(w.panel->OddFlipChooser()->Parent()), randomize - 1);
}

// --- Wave Morpher ------------------------------------------------------------------------------

using MorpherWindow = PanelInWindow<WaveformsWithTimeline, UIWaveformsWithTimeline>;

// The mix of keyframe k.
Options* MixOf(WaveformsWithTimeline* m, int k)
{
    // Returns null past the last mix. The pointer is to the stored object itself, and tests below
    // compare such pointers to follow a mix as its index changes.
    return k < m->waveform_options.CountItems() ? m->waveform_options.ItemAt(k) : nullptr;
}

// Has the same member names as WaveformsCase, which is all that ExpectEveryControlHeard needs to
// work with both.
struct MorpherCase {
    const char* name;
    std::function<void(WaveformsWithTimeline*)> prepare;
    std::function<UIElement*(UIWaveformsWithTimeline*)> control;
    Gesture gesture;
    std::function<float(WaveformsWithTimeline*)> setting;
};

// Keyframe 0 (a sine) is what a module in no automation plays.
MorpherCase ValueCase(const char* name, int index, int notches,
                      std::function<void(WaveformsWithTimeline*)> prepare = nullptr)
{
    return {name,
            std::move(prepare),
            [index](UIWaveformsWithTimeline* p) { return p->ValueBox(index); },
            {notches},
            [name, index](WaveformsWithTimeline* m) {
                (void)name;
                Options* o = MixOf(m, 0);
                // The order here must match the panel's value indices, since the same index picks
                // the box to turn and the setting to read. A value inserted in one place only
                // would make a case watch the wrong setting.
                const float values[] = {o->sine.Value(),
                                        o->triangle.Value(),
                                        o->saw.Value(),
                                        o->square.Value(),
                                        o->even.Value(),
                                        o->odd.Value(),
                                        o->octaves.Value(),
                                        o->fifths.Value(),
                                        o->fifths_damping.Value(),
                                        o->octaves_damping.Value(),
                                        o->even_damping.Value(),
                                        o->odd_damping.Value()};
                return values[index];
            }};
}

std::vector<MorpherCase> MorpherCases()
{
    using P = UIWaveformsWithTimeline;
    // Wraps an edit of keyframe 0's mix into a function that can serve as a case's prepare step.
    // The edit is captured by copy because the returned function outlives this call.
    auto mix0 = [](std::function<void(Options*)> f) {
        return [f](WaveformsWithTimeline* m) {
            f(MixOf(m, 0));
            // The options were written directly, past the panel, so the module has to be told
            // before the new mix reaches its spectra.
            m->PartialsChanged(true);
        };
    };
    return {
        // Beside a saw, so that the sine's sign is heard too.
        ValueCase("Sine", P::kSine, -60, mix0([](Options* o) { o->saw.SetFloat(50); })),
        ValueCase("Triangle", P::kTriangle, 60),
        ValueCase("Saw", P::kSaw, 60),
        ValueCase("Square", P::kSquare, 60),
        ValueCase("Even", P::kEven, 60),
        ValueCase("Odd", P::kOdd, 60),
        ValueCase("Octaves", P::kOctaves, 60),
        ValueCase("Fifths", P::kFifths, 60),
        ValueCase("Fifths Damping", P::kFifthsDamping, -60,
                  mix0([](Options* o) { o->fifths.SetFloat(100); })),
        ValueCase("Octaves Damping", P::kOctavesDamping, -60,
                  mix0([](Options* o) { o->octaves.SetFloat(100); })),
        ValueCase("Even Damping", P::kEvenDamping, -60,
                  mix0([](Options* o) { o->even.SetFloat(100); })),
        ValueCase("Odd Damping", P::kOddDamping, -60,
                  mix0([](Options* o) { o->odd.SetFloat(100); })),
        {"Even Flip Sign",
         mix0([](Options* o) {
             // Keyframe 0 starts as a sine; it is cleared so that only the even series is left to
             // be flipped and wiped.
             o->sine.SetFloat(0);
             o->even.SetFloat(100);
             o->ignore_negative.SetInt32(1);
         }),
         [](P* p) { return Box(p->FlagChooser(P::kEvenFlip)); },
         {0},
         [](WaveformsWithTimeline* m) { return float(MixOf(m, 0)->even_flip_sign.Value()); }},
        {"Odd Flip Sign",
         mix0([](Options* o) {
             o->sine.SetFloat(0);
             o->odd.SetFloat(100);
             o->ignore_negative.SetInt32(1);
         }),
         [](P* p) { return Box(p->FlagChooser(P::kOddFlip)); },
         {0},
         [](WaveformsWithTimeline* m) { return float(MixOf(m, 0)->odd_flip_sign.Value()); }},
        {"Wipe Negative Amplitudes",
         mix0([](Options* o) {
             o->sine.SetFloat(-100);
             o->saw.SetFloat(50);
         }),
         [](P* p) { return Box(p->FlagChooser(P::kWipe)); },
         {0},
         [](WaveformsWithTimeline* m) { return float(MixOf(m, 0)->ignore_negative.Value()); }},
        {"Harmonics",
         mix0([](Options* o) { o->saw.SetFloat(100); }),
         [](P* p) { return p->HarmonicCountBox(); },
         {-120},
         [](WaveformsWithTimeline* m) { return float(m->harmonic_count); }},
        {"Octave Offset",
         nullptr,
         [](P* p) { return p->OctaveOffsetBox(); },
         {1},
         [](WaveformsWithTimeline* m) { return float(m->octave_adjustment.Value()); }},
        {"Auto Adjust Levels",
         mix0([](Options* o) {
             // Two full levels at once give the button something to adjust; the saw's level is the
             // one that is watched.
             o->saw.SetFloat(100);
             o->square.SetFloat(100);
         }),
         [](P* p) { return p->AutoAdjustButton(); },
         {0},
         [](WaveformsWithTimeline* m) { return MixOf(m, 0)->saw.Value(); }},
        {"Generate Random Waveform",
         nullptr,
         [](P* p) { return p->GenerateButton(); },
         {0},
         [](WaveformsWithTimeline* m) {
             Options* o = MixOf(m, 0);
             // Weighted as in the Waveforms case, so that random changes to several levels do not
             // cancel out.
             return o->sine.Value() + 3 * o->triangle.Value() + 5 * o->saw.Value() +
                    7 * o->square.Value() + 11 * o->even.Value() + 13 * o->odd.Value();
         }},
    };
}

TEST(UIWaveformsWithTimeline, EveryControlChangesTheKeyframesMixRecomputesThePreviewAndIsHeard)
{
    ExpectEveryControlHeard<MorpherWindow>(MorpherCases());
}

TEST(UIWaveformsWithTimeline, ColumnHasNoRandomizeChooser)
{
    MorpherWindow w(nullptr);
    // The panel's whole tree is walked with an explicit stack, so a chooser nested in a group is
    // found as well as one directly in the column.
    std::vector<UIElement*> stack{w.panel};
    while (!stack.empty()) {
        UIElement* e = stack.back();
        stack.pop_back();
        // The cast yields null for other elements, which are skipped, though their children are
        // still visited.
        if (auto* chooser = dynamic_cast<UIUniversalControllerT<int>*>(e)) {
            EXPECT_STRNE(chooser->Label().String(), "Randomize Phases:");
        }
        for (int i = 0; i < e->CountChildren(); i++)
            stack.push_back(e->ChildAt(i));
    }
}

class MorpherStrip : public ::testing::Test
{
protected:
    // Must stay the first member: the module and the strip below are read out of it, and members
    // are initialised in the order of their declaration.
    MorpherWindow w{nullptr};
    WaveformsWithTimeline* m = w.sound.source;
    GenericTimeline* strip = w.panel->Timeline();

    int Keyframes() const { return m->timeline.breakpoints.CountItems(); }
    // Keyframe k; an empty set (and a failure) when there is none.
    Partials& KeyframeAt(int k)
    {
        // Gives the function something to refer to when the index is bad, so a test reports a
        // failure and goes on instead of following a null pointer.
        static Partials none;
        Partials* keyframe = m->timeline.breakpoints.ItemAt(k);
        EXPECT_NE(keyframe, nullptr) << k;
        return keyframe != nullptr ? *keyframe : none;
    }
};

TEST_F(MorpherStrip, ShiftAddMixesTheNeighboursOtherAddsCopyTheKeyframeBefore)
{
    ASSERT_EQ(Keyframes(), 2);
    // Between the sine (0) and the saw (1), with Shift: the linear mix.
    ASSERT_EQ(strip->CreateKeyframe(0.25f, true), 1);
    ASSERT_EQ(Keyframes(), 3);
    ASSERT_EQ(m->waveform_options.CountItems(), 3);
    // The sine keyframe lies at 0 and the saw at 1, so position 0.25 takes three quarters of the
    // sine's 100 and one quarter of the saw's 100.
    EXPECT_NEAR(MixOf(m, 1)->sine.Value(), 75.0f, 1e-3f);
    EXPECT_NEAR(MixOf(m, 1)->saw.Value(), 25.0f, 1e-3f);
    // The controls follow the new keyframe.
    EXPECT_EQ(m->active_keyframe, 1);
    EXPECT_NEAR(w.panel->ValueBox(UIWaveformsWithTimeline::kSine)->fValue, 75.0f, 1e-3f);
    // Without Shift: a copy of the keyframe before.
    ASSERT_EQ(strip->CreateKeyframe(0.5f, false), 2);
    // A mix of the neighbours would give 50 and 50 here, as 0.5 is a third of the way from 0.25 to
    // 1. So 75 and 25 can only come from copying keyframe 1.
    EXPECT_NEAR(MixOf(m, 2)->sine.Value(), 75.0f, 1e-3f);
    EXPECT_NEAR(MixOf(m, 2)->saw.Value(), 25.0f, 1e-3f);
    // Refused at the first keyframe's position: nothing added.
    EXPECT_EQ(w.panel->AddKeyframe(0.0f, false), 0);
    // Both counts are checked, because a refused add must leave neither a keyframe nor a mix
    // behind.
    EXPECT_EQ(Keyframes(), 4);
    EXPECT_EQ(m->waveform_options.CountItems(), 4);
}

TEST_F(MorpherStrip, RemovingKeepsMixesInStepAndSelectsTheKeyframeBefore)
{
    ASSERT_EQ(strip->CreateKeyframe(0.5f, true), 1);
    // Kept as a pointer to show later that this same mix moves from index 2 to index 1 when the
    // keyframe between is removed.
    Options* saw = MixOf(m, 2);
    // The first keyframe cannot be removed; -1 is the refusal, while a successful removal returns
    // the index of the keyframe selected next.
    EXPECT_EQ(strip->DeleteKeyframe(0), -1);
    EXPECT_EQ(Keyframes(), 3);
    EXPECT_EQ(strip->DeleteKeyframe(1), 0);
    EXPECT_EQ(Keyframes(), 2);
    ASSERT_EQ(m->waveform_options.CountItems(), 2);
    EXPECT_EQ(MixOf(m, 1), saw);
    EXPECT_EQ(m->active_keyframe, 0);
    // The selection shows in the module's index, in the keyframe's flag and in the panel's boxes,
    // and a removal has to update all three.
    EXPECT_TRUE(KeyframeAt(0).keyframe_flag);
    EXPECT_NEAR(w.panel->ValueBox(UIWaveformsWithTimeline::kSine)->fValue, 100.0f, 1e-3f);
}

TEST_F(MorpherStrip, MixesFollowTheirKeyframesWhenADragReordersThem)
{
    // Both are added without Shift, so keyframes 1 and 2 begin as copies of the sine at 0.
    ASSERT_EQ(strip->CreateKeyframe(0.25f, false), 1);
    ASSERT_EQ(strip->CreateKeyframe(0.5f, false), 2);
    // Keyframe 1 gets a mix of its own: a square.
    w.panel->SelectKeyframe(1);
    // ValueChanged edits the mix of the selected keyframe, so the selection above has to come
    // first.
    w.panel->ValueChanged(UIWaveformsWithTimeline::kSine, 0);
    w.panel->ValueChanged(UIWaveformsWithTimeline::kSquare, 100);
    // The mix and the keyframe are both remembered by address, as the re-sort changes their
    // indices and not the objects.
    Options* square = MixOf(m, 1);
    Partials* keyframe = &KeyframeAt(1);
    // Dragged past keyframe 2; the strip re-sorts and tells the panel.
    keyframe->keyframe_position = 0.75f;
    {
        // Sorting the keyframes and moving the mixes happen under a single lock on the sound, so a
        // thread that takes this mutex does not find one list sorted and the other not.
        std::lock_guard<std::mutex> lock(w.sound.sound->mutex);
        // At 0.75 the keyframe has passed its neighbour at 0.5, so this sorts it from index 1 to
        // index 2. KeyframesMoved must follow, because it brings the mixes into the new order.
        m->timeline.CheckConsistency();
        w.panel->KeyframesMoved();
    }
    ASSERT_EQ(m->timeline.breakpoints.ItemAt(2), keyframe);
    ASSERT_EQ(m->waveform_options.CountItems(), Keyframes());
    EXPECT_EQ(MixOf(m, 2), square);
    // The keyframe that was at index 2 is now at 1 and has kept its copy of the sine.
    EXPECT_NEAR(MixOf(m, 1)->sine.Value(), 100.0f, 1e-3f);
    // The keyframe's spectrum is the square's: odd harmonics only.
    ASSERT_GE(keyframe->GetPartialCount(), 2);
    EXPECT_GT(std::fabs(keyframe->GetAmplitude(0)), 0.0f);
    // Partial index 1 is harmonic 2, which a square does not have.
    EXPECT_NEAR(keyframe->GetAmplitude(1), 0.0f, 1e-6f);
}

TEST_F(MorpherStrip, HarmonicCountRendersEveryKeyframeAValueOnlyTheCurrent)
{
    const int before0 = KeyframeAt(0).GetPartialCount();
    w.panel->HarmonicCountChanged(20);
    // Makes sure the count really differed before; otherwise the loop below would pass without
    // anything having been rendered.
    EXPECT_NE(before0, 20);
    for (int k = 0; k < Keyframes(); k++)
        EXPECT_EQ(KeyframeAt(k).GetPartialCount(), 20) << k;
    // Harmonic 2 of the saw keyframe. It is compared exactly at the end, since a keyframe that is
    // not rendered again keeps the very same value.
    const float saw1 = KeyframeAt(1).GetAmplitude(1);
    // Keyframe 0 is the current one here, so only its mix and spectrum may change.
    w.panel->ValueChanged(UIWaveformsWithTimeline::kSquare, 100);
    EXPECT_NEAR(MixOf(m, 0)->square.Value(), 100.0f, 1e-3f);
    EXPECT_NEAR(MixOf(m, 1)->square.Value(), 0.0f, 1e-3f);
    EXPECT_EQ(KeyframeAt(1).GetAmplitude(1), saw1);
}

TEST_F(MorpherStrip, PreviewAtAPositionShowsTheMorphToOneScale)
{
    // The caller owns the element that is returned, hence the delete at the end.
    UIElement* made = w.panel->CreatePreview(0.5f);
    auto* preview = dynamic_cast<UILineSegmentView*>(made);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->CountValues(), 1024);
    EXPECT_GT(preview->CountBars(), 1);
    // The scale is the module's largest amplitude and not this morph's own peak, so previews at
    // different positions can be compared by eye.
    EXPECT_FLOAT_EQ(preview->MaximumAmplitude(), m->largest_amplitude);
    delete made;
}

// Keyframes added, removed and re-sorted and the harmonic count changed
// while the audio thread plays the morph across the whole timeline: the
// morph never names a keyframe that is gone (AddressSanitizer and
// ThreadSanitizer builds check it), and the options stay one per keyframe.
TEST_F(MorpherStrip, KeyframeEditsWhileTheAudioThreadMorphs)
{
    test_support::RenderingThread audio(w.sound.manager, kBlock,
                                        [this](SoundManager& manager, unsigned block) {
                                            test_support::RestrikeNote(manager, block);
                                            // Runs on the audio thread for each block and sweeps
                                            // the parameter from 0 to 100 and back to 0: block 100
                                            // gives 100, block 101 gives 0. The morph thus crosses
                                            // all keyframes about every half second of sound.
                                            m->timeline_parameter.SetValue(float(block % 101));
                                        });
    // The edits begin only when the audio thread is known to be rendering; otherwise the first
    // rounds could run with nothing beside them.
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 4; }));
    for (int round = 0; round < 12; round++) {
        ASSERT_EQ(strip->CreateKeyframe(0.3f, round % 2 == 0), 1);
        ASSERT_EQ(strip->CreateKeyframe(0.6f, false), 2);
        w.panel->ValueChanged(UIWaveformsWithTimeline::kOdd, float(round * 5));
        // The reference stays good through the re-sort below, which moves the keyframe's place in
        // the list and not the object.
        Partials& dragged = KeyframeAt(1);
        {
            std::lock_guard<std::mutex> lock(w.sound.sound->mutex);
            // From 0.3 to 0.8 the keyframe passes the one at 0.6, so every round contains a real
            // change of order.
            dragged.keyframe_position = 0.8f;
            m->timeline.CheckConsistency();
            w.panel->KeyframesMoved();
        }
        // Alternating between 40 and 100 changes the size of each keyframe's set of partials in
        // every round while the morph reads them.
        w.panel->HarmonicCountChanged(round % 2 == 0 ? 40 : 100);
        const std::int64_t at = audio.Rounds();
        // More than two further rounds must be rendered, so that the edited timeline is really
        // played before its keyframes are removed.
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > at + 2; }));
        // Removing from the back keeps the indices simple: 2 goes first and selects 1, then 1 goes
        // and selects 0. That leaves the two original keyframes, so the next round starts from the
        // same state.
        EXPECT_EQ(strip->DeleteKeyframe(2), 1);
        EXPECT_EQ(strip->DeleteKeyframe(1), 0);
        ASSERT_EQ(m->waveform_options.CountItems(), Keyframes());
    }
    // The thread is stopped before its result is read and before the fixture takes the sound
    // apart.
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
}

} // namespace waveform_panels_test
