// Every module class, one after the other, inserted into a sound that the
// audio thread keeps rendering, a parameter changed through the row of its
// panel with the wheel, the note played again, and the module removed;
// the source alone is heard again at the end.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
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

TEST(WorkspaceModules, EachModuleInsertedChangedThroughItsRowAndRemovedWhileRendering)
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
    // the voice's note-on; an envelope inserted into a held note ends it)
    // and returns the spectrum of the note's start once it is heard.
    auto playAndListen = [&](std::vector<double>& spectrum) {
        w.manager.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
        w.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        const long long from = audio.Frames() + 2 * kBlock;
        if (!audio.Wait(2 * kBlock + window * 3))
            return false;
        spectrum = audio.Harmonics(from, from + window);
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
        const bool isSource = module->kind == PartialProcessor::kKindSource;
        UIPartialProcessor* panel =
            w.workspace->InsertProcessor(module, isSource ? nullptr : source, nullptr, nullptr);
        ASSERT_NE(panel, nullptr);
        w.Pass();
        std::vector<double> played;
        ASSERT_TRUE(playAndListen(played));

        std::vector<UIMIDIParameter*> rows;
        CollectRows(panel, rows);
        ASSERT_EQ(int(rows.size()), module->parameters.CountItems());
        // The first row whose value the wheel changes: a timeline that the
        // passing time drives refuses it.
        MIDIParameter* changedParameter = nullptr;
        for (UIMIDIParameter* row : rows) {
            MIDIParameter* parameter = row->Parameter();
            if (parameter->IncludesCCInReplaceMode())
                continue;
            const float old = parameter->Value();
            const PRect bar = row->Slider()->Frame();
            const PPoint at((bar.left + bar.right) * 0.5f, (bar.top + bar.bottom) * 0.5f);
            w.window->Move(at);
            for (int notch = 0; notch < 8; notch++)
                w.window->Wheel(at, parameter->Value() >= parameter->Maximum() ? -1 : 1, 0);
            w.window->ReplayScript();
            w.Pass();
            if (test_support::WaitUntil([&] { return parameter->Value() != old; }, 500)) {
                changedParameter = parameter;
                break;
            }
        }
        // Every row refuses only when passing time or a controller drives
        // it; a module with a row the user may set has it changed.
        bool settable = false;
        for (UIMIDIParameter* row : rows)
            settable = settable || !row->Parameter()->IncludesCCInReplaceMode();
        EXPECT_EQ(changedParameter != nullptr, settable) << "no row changed by the wheel";
        if (changedParameter != nullptr) {
            ASSERT_TRUE(playAndListen(played));
        }

        w.workspace->RemoveProcessor(panel);
        w.Pass();
        ASSERT_EQ(w.workspace->Panels().CountItems(), 1);
    }
    EXPECT_EQ(classes, 33);
    const long long end = audio.Frames();
    EXPECT_TRUE(audio.AllFinite(0, end));
    // The sound is heard again with the source alone.
    std::vector<double> last;
    ASSERT_TRUE(playAndListen(last));
    double level = 0;
    for (double v : last)
        level += v;
    EXPECT_GT(level, 0.1);
}

} // namespace every_module_test
