#include "plugin/Plugin/QorinPlugin.h"

#include "tests/plugin/Plugin/PluginTestHost.h"

#include <gtest/gtest.h>

#include "engine/sound/SoundManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using plugin_test::Instance;
using test_host::EventList;
using test_host::ParameterChanges;
using test_host::StereoOutput;

// The host's audio thread renders with notes, tempo and parameter changes
// while its main thread saves and restores states (damaged ones included)
// and moves parameters from the controller side: every value both sides
// touch must be handed over without a race.
TEST(QorinPluginConcurrency, StateAndParametersWhileProcessing)
{
    plugin_test::ApplicationScope application;
    Instance instance;
    instance.Activate(48000.0, 512);
    std::vector<unsigned char> const good = instance.GetState();
    std::vector<unsigned char> const cut(good.begin(), good.end() - 5);

    constexpr int kRounds = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio([&] {
        StereoOutput output(256);
        vst3::ProcessContext context{};
        context.state = vst3::kTempoValid;
        int note = 48;
        while (!stop.load()) {
            EventList events;
            events.NoteOn(0, note, 0.7f);
            events.NoteOn(100, note, 0.0f);
            ParameterChanges changes;
            changes.Add(0, 0, (note % 5) * 0.2);
            changes.Add(1, 10, (note % 3) * 0.5);
            changes.Add(65538 + 63, 20, (note % 7) / 7.0);
            context.tempo = 90.0 + note;
            (void)instance.Process(output, 256, &events, &changes, &context);
            note = 48 + (note + 5) % 24;
            blocks.fetch_add(1);
        }
    });

    for (int i = 0; i < kRounds; i++) {
        // Let the audio thread run between the main thread's calls.
        int const seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        EXPECT_FALSE(instance.GetState().empty());
        EXPECT_EQ(instance.SetState(good), vst3::kResultOk);
        EXPECT_NE(instance.SetState(cut), vst3::kResultOk);
        EXPECT_EQ(instance.fController->setParamNormalized(2, (i % 4) * 0.25), vst3::kResultOk);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 2 * kRounds);
}

// While the main thread works on the sound manager (here: holds it as a
// long state read would), blocks on the audio thread go on without waiting:
// they stay silent and keep their MIDI, which plays once the work is done.
TEST(QorinPluginConcurrency, BlocksNeverWaitForTheMainThreadsStateWork)
{
    plugin_test::ApplicationScope application;
    Instance instance;
    instance.Activate(48000.0, 512);
    SoundManager* manager = instance.Plugin()->GetUnit()->GetSoundManager();
    ASSERT_NE(manager, nullptr);

    auto peak = [](StereoOutput const& output) {
        float m = 0.0f;
        for (float x : output.fLeft)
            m = std::max(m, std::abs(x));
        return m;
    };

    std::unique_lock<std::mutex> held;
    {
        // The gate closes first, as around every state read.
        instance.Plugin()->Gate().Close();
        held = std::unique_lock<std::mutex>(manager->mutex);
    }
    std::future<float> blocked = std::async(std::launch::async, [&] {
        StereoOutput output(512);
        EventList events;
        events.NoteOn(0, 60, 0.8f);
        float m = 0.0f;
        for (int i = 0; i < 8; i++) {
            (void)instance.Process(output, 512, i == 0 ? &events : nullptr, nullptr, nullptr);
            m = std::max(m, peak(output));
        }
        return m;
    });
    // A block that waited for the mutex would never finish while it is held.
    ASSERT_EQ(blocked.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 0.0f);

    held.unlock();
    instance.Plugin()->Gate().Open();
    StereoOutput output(512);
    (void)instance.Process(output, 512, nullptr, nullptr, nullptr);
    EXPECT_GT(peak(output), 0.01f) << "the note kept while the gate was closed plays now";
    EXPECT_EQ(instance.Plugin()->DroppedMIDIMessages(), 0u);
}

} // namespace
