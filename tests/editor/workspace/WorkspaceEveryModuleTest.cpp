// Every module class, one after the other, inserted into a sound that the
// audio thread keeps rendering, a parameter changed through the row of its
// panel with the wheel and the change heard in what the thread renders, and
// the module removed; the source alone is heard again at the end.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "editor/panels/envelopes/UIDecay.h"
#include "editor/panels/filters/UIFilter.h"
#include "editor/panels/modulators/UITremolo.h"
#include "editor/panels/sources/UISourcePartials.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/modules/filters/TimelineFilter.h"
#include "engine/modules/modulators/TremoloVibrato.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/widgets/UIButton.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace every_module_test
{

using test_support::WorkspaceInWindow;

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr double kNote = 220.0; // MIDI note 57

// The audio thread: renders the manager block after block into one long
// recording until it is stopped or the recording is full.
class AudioThread
{
public:
    explicit AudioThread(SoundManager& manager) : fManager(manager)
    {
        fRecording.assign(std::size_t(kRate) * 400, 0.0f);
        fThread = std::thread([this] { Run(); });
    }
    ~AudioThread()
    {
        fStop.store(true);
        fThread.join();
    }
    AudioThread(AudioThread const&) = delete;
    AudioThread& operator=(AudioThread const&) = delete;

    long long Frames() const { return fFrames.load(std::memory_order_acquire); }

    // Hands MIDI events to the manager just before the next block and
    // returns the frame they took effect at (-1 when the thread stopped
    // first): what is listened to is then timed from the events themselves,
    // however late this thread or the audio thread was scheduled.
    long long Send(std::vector<unsigned int> const& events)
    {
        {
            std::lock_guard<std::mutex> lock(fEventsMutex);
            fEvents = events;
            fSentAt = -1;
        }
        long long at = -1;
        (void)test_support::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(fEventsMutex);
            at = fSentAt;
            return at >= 0 || fStop.load();
        });
        return at;
    }

    // Waits until `frames` more have been rendered; false when the thread
    // stopped first.
    bool Wait(long long frames)
    {
        const long long until = Frames() + frames;
        return test_support::WaitUntil([&] { return Frames() >= until || fStop.load(); });
    }

    // The spectrum's harmonics 1 to 32 of the note over [from, to).
    std::vector<double> Harmonics(long long from, long long to) const
    {
        std::vector<double> levels;
        for (int k = 1; k <= 32; k++) {
            const double w = 2 * std::numbers::pi * kNote * k / kRate;
            double re = 0, im = 0;
            for (long long i = from; i < to; i++) {
                re += fRecording[std::size_t(i)] * std::cos(w * double(i));
                im -= fRecording[std::size_t(i)] * std::sin(w * double(i));
            }
            levels.push_back(std::sqrt(re * re + im * im) / double(to - from));
        }
        return levels;
    }

    float Sample(long long i) const { return fRecording[std::size_t(i)]; }

    bool AllFinite(long long from, long long to) const
    {
        for (long long i = from; i < to; i++)
            if (!std::isfinite(fRecording[std::size_t(i)]))
                return false;
        return true;
    }

private:
    void Run()
    {
        long long at = 0;
        while (!fStop.load() && at + kBlock <= (long long)fRecording.size()) {
            {
                std::lock_guard<std::mutex> lock(fEventsMutex);
                if (!fEvents.empty()) {
                    for (unsigned int event : fEvents)
                        fManager.HandleExternalMIDIEvent(event);
                    fEvents.clear();
                    fSentAt = at;
                }
            }
            fManager.RenderFloat((unsigned long long)at, kBlock, fRecording.data() + at);
            at += kBlock;
            fFrames.store(at, std::memory_order_release);
            // About real time, so that the user's thread keeps up.
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
        fStop.store(true);
    }

    SoundManager& fManager;
    std::vector<float> fRecording;
    std::atomic<long long> fFrames{0};
    std::atomic<bool> fStop{false};
    std::mutex fEventsMutex;
    std::vector<unsigned int> fEvents;
    long long fSentAt = -1;
    std::thread fThread;
};

void CollectRows(UIElement* tree, std::vector<UIMIDIParameter*>& rows)
{
    if (tree == nullptr)
        return;
    if (auto* row = dynamic_cast<UIMIDIParameter*>(tree))
        rows.push_back(row);
    for (int i = 0; i < tree->CountChildren(); i++)
        CollectRows(tree->ChildAt(i), rows);
}

// A second keyframe at the timeline's end, every point of its curve at `y`:
// moving the timeline parameter from 0 to 100 then moves from the module's
// first curve to this one.
void AddLastKeyframe(FreqEnvelopeArray& keyframes, float y)
{
    const int index = keyframes.AddEnvelope(1.0f, true, false);
    ASSERT_GT(index, 0);
    for (CurvePoint& point : keyframes.envelopes[index].curve.points)
        point.y = y;
}

// A filter whose timeline's end takes every partial away.
void ClosingFilter(PartialProcessor* module)
{
    auto* filter = static_cast<TimelineFilter*>(module);
    AddLastKeyframe(filter->keyframes, 0.0f);
    filter->KeyframesChanged();
}

// What a user changes in each module to hear it: the row, the direction the
// wheel turns it in until it stops at the end of its range (or a value
// short of it), and for the
// modules whose only row is a timeline position, a second keyframe that
// makes the position heard. A null row: the module has no row the user
// may set (no parameters, or a timeline that passing time drives). A
// module that only changes partials off the harmonics is heard behind a
// module that puts them there.
struct AudibleChange {
    char const* module;
    char const* row;
    int direction;
    void (*prepare)(PartialProcessor*);
    ProcessorClass behind = ProcessorClass(0);
    // Where the wheel stops short of the range's end (long ranges in
    // small steps).
    float until = std::numeric_limits<float>::quiet_NaN();
    // For a panel that shows the row in a layer of its own: opens it through
    // the panel's control and returns the layer's content (null: the panel
    // shows its rows itself).
    UIElement* (*open_rows)(UIPartialProcessor*, WorkspaceInWindow&) = nullptr;
    // For a panel that changes the module through a control other than a
    // row: makes the change with the pointer; false when it could not.
    bool (*change_in_panel)(UIPartialProcessor*, WorkspaceInWindow&) = nullptr;
};

// The Decay panel's curve starts as one point of rate 0 (nothing decays):
// dragged to the top of the editor, every partial decays at the fastest
// rate.
bool RaiseDecayCurve(UIPartialProcessor* panel, WorkspaceInWindow& w)
{
    auto* decayPanel = dynamic_cast<UIDecay*>(panel);
    if (decayPanel == nullptr || decayPanel->Editor() == nullptr)
        return false;
    UICurveEditor* editor = decayPanel->Editor();
    auto* decay = static_cast<Decay*>(decayPanel->Module());
    PPoint from;
    PRect frame;
    {
        UIViewLock lock(w.window);
        MultiSegmentCurve const& curve = decay->keyframes.envelopes[0].curve;
        if (curve.points.CountItems() < 1)
            return false;
        from = editor->ValueToPosition(curve.points[0].x, curve.points[0].y);
        frame = editor->Frame();
    }
    // Kept a pixel inside the frame, where the editor takes the press.
    from.x = std::max(from.x, frame.left + 1);
    from.y = std::min(from.y, frame.bottom - 1);
    test_support::PressAlong(w.window, {from, PPoint(from.x, from.y - 8),
                                        PPoint(from.x, (frame.top + from.y) * 0.5f),
                                        PPoint(from.x, frame.top - 20)});
    w.Pass();
    return decay->keyframes.envelopes[0].curve.points[0].y > 0.9f;
}

// The source panel's timeline row lives in its time-mode layer, which its
// 'timl' button opens.
UIElement* OpenTimeModeLayer(UIPartialProcessor* panel, WorkspaceInWindow& w)
{
    auto* source = dynamic_cast<UISourcePartials*>(panel);
    if (source == nullptr || source->timeline_button == nullptr)
        return nullptr;
    const int before = test_support::CountLayers(w.window);
    const PRect frame = source->timeline_button->Frame();
    test_support::ClickAt(w.window, PPoint((frame.left + frame.right) * 0.5f,
                                           (frame.top + frame.bottom) * 0.5f));
    w.Pass();
    if (test_support::CountLayers(w.window) != before + 1)
        return nullptr;
    UIViewLock lock(w.window);
    UIWindowBase::layer_info* layer = w.window->LayerAt(before);
    return layer != nullptr ? layer->root : nullptr;
}

// A click on a panel's button that opens a layer; the layer's content, or
// null when none opened.
UIElement* OpenLayerOf(UIButton* button, WorkspaceInWindow& w)
{
    if (button == nullptr)
        return nullptr;
    const int before = test_support::CountLayers(w.window);
    const PRect frame = button->Frame();
    test_support::ClickAt(w.window, PPoint((frame.left + frame.right) * 0.5f,
                                           (frame.top + frame.bottom) * 0.5f));
    w.Pass();
    if (test_support::CountLayers(w.window) != before + 1)
        return nullptr;
    UIViewLock lock(w.window);
    UIWindowBase::layer_info* layer = w.window->LayerAt(before);
    return layer != nullptr ? layer->root : nullptr;
}

// The filter panels' timeline row lives in the layer of their 'timl' button.
UIElement* OpenFilterTimeModeLayer(UIPartialProcessor* panel, WorkspaceInWindow& w)
{
    auto* filter = dynamic_cast<UITimelineFilterPanel*>(panel);
    return filter != nullptr ? OpenLayerOf(filter->TimeModeButton(), w) : nullptr;
}

// The Tremolo and Vibrato panels show the depth's timeline row in the same
// layer while the depth is shown.
UIElement* OpenDepthTimeModeLayer(UIPartialProcessor* panel, WorkspaceInWindow& w)
{
    auto* lfo = dynamic_cast<UILFOCurvePanel*>(panel);
    UIButton* depth = lfo != nullptr ? lfo->TargetButton(1) : nullptr;
    if (depth == nullptr)
        return nullptr;
    const PRect frame = depth->Frame();
    test_support::ClickAt(w.window, PPoint((frame.left + frame.right) * 0.5f,
                                           (frame.top + frame.bottom) * 0.5f));
    w.Pass();
    if (lfo->Target() != 1)
        return nullptr;
    return OpenLayerOf(lfo->TimeModeButton(), w);
}

const AudibleChange kChanges[] = {
    {"Partial Editor", "Source Partials Timeline", 1,
     [](PartialProcessor* module) {
         auto* source = static_cast<SourcePartials*>(module);
         source->partials.AddSawDown(16, 1.0f, true);
         // A fundamental alone at the timeline's end.
         ASSERT_NE(source->timeline.AddNewPartials(1.0f, false), nullptr);
         source->PartialsChanged(true);
     },
     ProcessorClass(0), std::numeric_limits<float>::quiet_NaN(), OpenTimeModeLayer},
    {"ADSR Envelope", "Sustain Level", -1, nullptr},
    {"Filter", "Filter Timeline", 1, ClosingFilter, ProcessorClass(0),
     std::numeric_limits<float>::quiet_NaN(), OpenFilterTimeModeLayer},
    {"Tremolo", "LFO Depth Timeline", 1,
     [](PartialProcessor* module) {
         auto* tremolo = static_cast<TremoloVibrato*>(module);
         AddLastKeyframe(tremolo->depth_envelopes, 1.0f);
         tremolo->PrepareWorkingCurves();
     },
     ProcessorClass(0), std::numeric_limits<float>::quiet_NaN(), OpenDepthTimeModeLayer},
    {"Vibrato", "LFO Depth Timeline", 1,
     [](PartialProcessor* module) {
         auto* vibrato = static_cast<TremoloVibrato*>(module);
         AddLastKeyframe(vibrato->depth_envelopes, 0.2f);
         vibrato->PrepareWorkingCurves();
     },
     ProcessorClass(0), std::numeric_limits<float>::quiet_NaN(), OpenDepthTimeModeLayer},
    {"Partial Viewer", nullptr, 0, nullptr},
    {"PWM", "PWM Duty Cycle", 1, nullptr},
    {"Inharmonicity", "Inharmonicity", -1, nullptr},
    {"Octave Filter", "Octave Filter Timeline", 1, ClosingFilter, ProcessorClass(0),
     std::numeric_limits<float>::quiet_NaN(), OpenFilterTimeModeLayer},
    {"Octave Filter CC", "Level 1x (Octave)", -1, nullptr},
    {"Harmonic Modifier", "Level 1x", -1, nullptr},
    {"Even/Odd Harmonics Filter", "Even Harmonics", -1, nullptr},
    {"Resonance CC", "Gain", 1, nullptr},
    {"Pitch Bend CC", "Pitch Bend", 1, nullptr},
    {"Tremolo CC", "Tremolo Depth", 1, nullptr},
    {"Vibrato CC", "Vibrato Depth", 1, nullptr},
    {"Detune", "Mix", -1, nullptr},
    {"Gain", "Gain", -1, nullptr},
    {"Waveforms", "Square", 1, nullptr},
    {"Filter CC", "Frequency", 1, nullptr},
    {"Noise", "Amplitude", -1, nullptr},
    {"Delay", nullptr, 0, nullptr},
    {"Decay", nullptr, 0, nullptr, ProcessorClass(0), std::numeric_limits<float>::quiet_NaN(),
     nullptr, RaiseDecayCurve},
    {"Random Decay", "Average Decay Rate", 1, nullptr},
    {"Natural Envelope", "Release Time", 1,
     [](PartialProcessor* module) {
         // Full level, held from 50 ms on while the key is down, released
         // at the note-off.
         auto* envelope = static_cast<InstrumentEnvelope*>(module);
         for (int i = 0; i < 10; i++)
             envelope->envelope.AddItem(1.0f);
         envelope->sustain_point = 50.0f;
         envelope->sustain_mode.SetInt32(InstrumentEnvelope::kSustainContinueWithRelease);
     },
     ProcessorClass(0), 1000.0f},
    {"Harmonizer", "Amount", 1, nullptr, kClassInharmonicity},
    {"Jitter&Shimmer CC", "Jitter", 1, nullptr},
    {"Duplicate", "Mix", -1, nullptr},
    {"Compressor", "Compression", 1, nullptr},
    {"Noise Editor", nullptr, 0, nullptr},
    {"Ring Modulator", "Modulator", -1, nullptr},
    // Passing time moves its timeline from the sine to the saw.
    {"Wave Morpher", nullptr, 0, nullptr},
    {"FM", "Ratio (Fc/Fm)", -1, nullptr},
};

AudibleChange const* ChangeFor(std::string const& module)
{
    for (AudibleChange const& change : kChanges)
        if (module == change.module)
            return &change;
    return nullptr;
}

// What is heard of one play: harmonics 1 to 32 of the note and the rest of
// the level, over three windows while the note is held and two after its
// release.
using Heard = std::vector<double>;

// The share of two plays' levels in which they differ.
double Difference(Heard const& a, Heard const& b)
{
    double apart = 0, total = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) {
        apart += std::fabs(a[i] - b[i]);
        total += a[i] + b[i];
    }
    return total > 0 ? apart / total : 0;
}

TEST(WorkspaceModules, EachModuleInsertedChangedThroughItsRowHeardAndRemovedWhileRendering)
{
    p_build_lookup_tables();
    WorkspaceInWindow w;
    Sound* sound = w.manager.CreatePresetWithAPartialSource();
    w.manager.SetSamplingRate(kRate);
    ASSERT_NE(sound, nullptr);
    // Notes go to the first channel: the one just made when it is the only one.
    ASSERT_GE(w.manager.channels.CountItems(), 1);
    SoundChannel* first = w.manager.channels.ItemAt(0);
    ASSERT_NE(first, nullptr);
    sound = first->sound;
    ASSERT_NE(sound, nullptr);
    ProcessorQueue* queue = sound->queues.ItemAt(0);
    ASSERT_NE(queue, nullptr);
    PartialProcessor* source = queue->FirstProcessor();
    ASSERT_NE(source, nullptr);
    w.Show(sound);
    ASSERT_EQ(w.workspace->Panels().CountItems(), 1);

    AudioThread audio(w.manager);
    w.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
    ASSERT_TRUE(audio.Wait(kRate / 4));
    // 22 periods of the note exactly, so that its harmonics do not leak.
    const long long window = 4800;
    // Plays the note again (every module starts its work for a voice at
    // the voice's note-on; an envelope inserted into a held note ends it),
    // listens while it is held and after its release.
    auto play = [&](Heard& heard) {
        heard.clear();
        long long from = audio.Send({0x80u | 57u << 8 | 64u << 16, 0x90u | 57u << 8 | 100u << 16});
        if (from < 0)
            return false;
        from += 2 * kBlock;
        if (!test_support::WaitUntil([&] { return audio.Frames() >= from + window * 3; }))
            return false;
        auto listen = [&](long long at) {
            const std::vector<double> levels = audio.Harmonics(at, at + window);
            double all = 0, harmonic = 0;
            for (long long i = at; i < at + window; i++)
                all += audio.Sample(i) * audio.Sample(i);
            all /= double(window);
            for (double level : levels)
                harmonic += 2 * level * level;
            heard.insert(heard.end(), levels.begin(), levels.end());
            heard.push_back(std::sqrt(std::max(0.0, all - harmonic)));
        };
        for (int k = 0; k < 3; k++)
            listen(from + k * window);
        from = audio.Send({0x80u | 57u << 8 | 64u << 16});
        if (from < 0)
            return false;
        from += 2 * kBlock;
        if (!test_support::WaitUntil([&] { return audio.Frames() >= from + window * 2; }))
            return false;
        for (int k = 0; k < 2; k++)
            listen(from + k * window);
        return true;
    };

    int classes = 0;
    for (int id = 1; id <= 36; id++) {
        PartialProcessor* module = CreateProcessorForClass(ProcessorClass(id));
        if (module == nullptr || id == kClassAdder || id == kClassSplitter) {
            if (module != nullptr)
                module->Release();
            continue;
        }
        classes++;
        const std::string name = ProcessorNameByID(ProcessorClass(id)).String();
        SCOPED_TRACE(name);
        AudibleChange const* change = ChangeFor(name);
        ASSERT_NE(change, nullptr) << "no change listed for the module";
        if (change->prepare != nullptr)
            change->prepare(module);
        const bool isSource = module->kind == PartialProcessor::kKindSource;
        PartialProcessor* parent = isSource ? nullptr : source;
        UIPartialProcessor* behind = nullptr;
        if (change->behind != ProcessorClass(0)) {
            PartialProcessor* shaper = CreateProcessorForClass(change->behind);
            ASSERT_NE(shaper, nullptr);
            behind = w.workspace->InsertProcessor(shaper, source, nullptr, nullptr);
            ASSERT_NE(behind, nullptr);
            parent = shaper;
        }
        UIPartialProcessor* panel = w.workspace->InsertProcessor(module, parent, nullptr, nullptr);
        ASSERT_NE(panel, nullptr);
        // Every class has a panel of its own, never the bare panel base.
        EXPECT_NE(typeid(*panel), typeid(UIPartialProcessor));
        w.Pass();
        Heard before1, before2, after1, after2;
        ASSERT_TRUE(play(before1));
        ASSERT_TRUE(play(before2));

        std::vector<UIMIDIParameter*> rows;
        UIElement* layer = nullptr;
        if (change->open_rows != nullptr) {
            layer = change->open_rows(panel, w);
            ASSERT_NE(layer, nullptr) << "the panel opened no layer";
        }
        CollectRows(layer != nullptr ? layer : panel, rows);
        // Rows a user may set: a timeline that passing time or a
        // controller drives refuses the wheel.
        bool settable = false;
        UIMIDIParameter* row = nullptr;
        for (UIMIDIParameter* candidate : rows) {
            MIDIParameter* parameter = candidate->Parameter();
            settable = settable || !parameter->IncludesCCInReplaceMode();
            if (change->row != nullptr && parameter->Name() == change->row)
                row = candidate;
        }
        EXPECT_EQ(settable, change->row != nullptr);
        auto expect_heard = [&] {
            ASSERT_TRUE(play(after1));
            ASSERT_TRUE(play(after2));
            // The change is heard well above the difference between two
            // plays of one setting (random fluctuations and decays differ
            // from play to play).
            const double noise = std::max(Difference(before1, before2), Difference(after1, after2));
            const double heard = std::min(Difference(before1, after1), Difference(before2, after2));
            EXPECT_GT(heard, std::max(0.05, 2 * noise)) << "noise " << noise;
        };
        if (change->change_in_panel != nullptr) {
            EXPECT_TRUE(change->change_in_panel(panel, w)) << "the panel's control made no change";
            expect_heard();
        }
        if (change->row != nullptr) {
            ASSERT_NE(row, nullptr) << "no row " << change->row;
            MIDIParameter* parameter = row->Parameter();
            // A range may run downward (a duty cycle from 50 to 1 %).
            const float low = std::min(parameter->Minimum(), parameter->Maximum());
            const float high = std::max(parameter->Minimum(), parameter->Maximum());
            const float end = !std::isnan(change->until) ? change->until
                              : change->direction > 0         ? high
                                                              : low;
            const PRect bar = row->Slider()->Frame();
            const PPoint at((bar.left + bar.right) * 0.5f, (bar.top + bar.bottom) * 0.5f);
            // The wheel turned until the value stops at the end of its range.
            auto short_of_end = [&] {
                return change->direction > 0 ? parameter->Value() < end : parameter->Value() > end;
            };
            for (int burst = 0; burst < 40 && short_of_end(); burst++) {
                const float old = parameter->Value();
                w.window->Move(at);
                for (int notch = 0; notch < 50; notch++)
                    w.window->Wheel(at, change->direction, 0);
                w.window->ReplayScript();
                w.Pass();
                (void)test_support::WaitUntil([&] { return parameter->Value() != old; }, 500);
            }
            EXPECT_FALSE(short_of_end()) << change->row << " stopped at " << parameter->Value();
            expect_heard();
        }

        if (layer != nullptr) {
            UIViewLock lock(w.window);
            w.window->RemoveTopLayer(true);
        }
        w.workspace->RemoveProcessor(panel);
        if (behind != nullptr)
            w.workspace->RemoveProcessor(behind);
        w.Pass();
        ASSERT_EQ(w.workspace->Panels().CountItems(), 1);
    }
    EXPECT_EQ(classes, 33);
    const long long end = audio.Frames();
    EXPECT_TRUE(audio.AllFinite(0, end));
    // The sound is heard again with the source alone.
    Heard last;
    ASSERT_TRUE(play(last));
    double level = 0;
    for (int k = 0; k < 32; k++)
        level += last[std::size_t(k)];
    EXPECT_GT(level, 0.1);
}

} // namespace every_module_test
