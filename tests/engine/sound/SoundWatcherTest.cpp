// The sound manager's watcher: every operation that empties, reads anew,
// replaces or deletes a channel's sound tells it once before (while the old
// sound is still whole) and once after, naming the channel; an operation
// inside another's scope tells nothing of its own; and a watched sound that
// loses its modules outside a scope is a broken rule in checked builds.

#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThreadRules.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Records what it is told: "will" or "changed", the channel named (null for
// every channel, and always once the change is over), and the number of
// modules the named (or first) channel's sound had at that moment.
struct RecordingWatcher final : SoundWatcher {
    struct Call {
        bool will = false;
        SoundChannel* channel = nullptr;
        int modules = -1;
    };
    std::vector<Call> calls;

    static int Modules(SoundManager& manager, SoundChannel* channel)
    {
        if (channel == nullptr)
            channel = manager.channels.CountItems() > 0 ? manager.channels.ItemAt(0) : nullptr;
        if (channel == nullptr || channel->sound == nullptr)
            return 0;
        int count = 0;
        channel->sound->ForEachProcessor([&count](PartialProcessor*) { count++; });
        return count;
    }
    void SoundWillChange(SoundManager& manager, SoundChannel* channel) override
    {
        calls.push_back({true, channel, Modules(manager, channel)});
    }
    void SoundChanged(SoundManager& manager) override
    {
        calls.push_back({false, nullptr, Modules(manager, nullptr)});
    }
};

PBuffer SoundRecordOf(SoundManager& manager)
{
    PBuffer record;
    SoundChannel* channel = manager.channels.ItemAt(0);
    EXPECT_NE(channel, nullptr);
    if (channel != nullptr)
        channel->sound->Flatten(record);
    record.SetPosition(0);
    return record;
}

struct Operation {
    std::string name;
    // Whether the watcher hears of the first channel (else of every one).
    bool namesChannel = false;
    std::function<void(SoundManager&, SoundChannel*)> run;
};

class SoundWatcherTest : public testing::TestWithParam<Operation>
{
};

// The default sound with the envelope has three modules; the watcher sees
// them all before every change, and the channel it is told of.
TEST_P(SoundWatcherTest, TellsOnceBeforeWhileTheSoundIsWholeAndOnceAfter)
{
    SoundManager manager;
    (void)manager.CreatePresetWithPartialSourceFilterADS();
    SoundChannel* channel = manager.channels.ItemAt(0);
    ASSERT_NE(channel, nullptr);
    RecordingWatcher watcher;
    manager.SetSoundWatcher(&watcher);

    GetParam().run(manager, channel);

    ASSERT_EQ(watcher.calls.size(), 2u);
    EXPECT_TRUE(watcher.calls[0].will);
    EXPECT_FALSE(watcher.calls[1].will);
    EXPECT_EQ(watcher.calls[0].modules, 3) << "the old sound was not whole";
    SoundChannel* expected = GetParam().namesChannel ? channel : nullptr;
    EXPECT_EQ(watcher.calls[0].channel, expected);
    EXPECT_FALSE(manager.IsChangingSound());
    manager.SetSoundWatcher(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EveryChange, SoundWatcherTest,
    testing::Values(
        Operation{"ManagerReset", false, [](SoundManager& m, SoundChannel*) { m.Reset(); }},
        Operation{"DefaultSound", false,
                  [](SoundManager& m, SoundChannel*) { (void)m.CreatePresetWithAPartialSource(); }},
        Operation{"ManagerRecord", false,
                  [](SoundManager& m, SoundChannel*) {
                      PBuffer record;
                      ASSERT_EQ(m.Flatten(record), 0);
                      record.SetPosition(0);
                      EXPECT_EQ(m.Unflatten(record), 0);
                  }},
        Operation{
            "BenchmarkSound", false,
            [](SoundManager& m, SoundChannel*) { EXPECT_EQ(m.SetupBenchmarkSound(0, 8), 0); }},
        Operation{"RemoveChannel", true,
                  [](SoundManager& m, SoundChannel* c) { m.RemoveChannel(c); }},
        Operation{"SetChannelSound", true,
                  [](SoundManager& m, SoundChannel* c) { m.SetChannelSound(c, new Sound()); }},
        Operation{"ChannelSetSound", true,
                  [](SoundManager&, SoundChannel* c) { c->SetSound(new Sound()); }},
        Operation{"ChannelUnflattenSound", true,
                  [](SoundManager& m, SoundChannel* c) {
                      PBuffer record = SoundRecordOf(m);
                      EXPECT_EQ(c->UnflattenSound(record), 0);
                  }},
        Operation{"SoundReset", true, [](SoundManager&, SoundChannel* c) { c->sound->Reset(); }},
        Operation{"SoundUnflatten", true,
                  [](SoundManager& m, SoundChannel* c) {
                      PBuffer record = SoundRecordOf(m);
                      EXPECT_EQ(c->sound->Unflatten(record), 0);
                  }}),
    [](testing::TestParamInfo<Operation> const& c) { return c.param.name; });

// Several changes made as one tell the watcher once, around them all: the
// generation's reset followed by its new channel.
TEST(SoundWatcher, ChangesInsideAScopeTellOnlyTheScope)
{
    SoundManager manager;
    (void)manager.CreatePresetWithAPartialSource();
    RecordingWatcher watcher;
    manager.SetSoundWatcher(&watcher);
    {
        SoundManager::ChangeScope change(&manager, nullptr);
        EXPECT_TRUE(manager.IsChangingSound());
        manager.Reset();
        manager.AddChannel(new SoundChannel(0, new Sound()));
        (void)manager.CreatePresetWithAPartialSource();
        ASSERT_EQ(watcher.calls.size(), 1u);
    }
    ASSERT_EQ(watcher.calls.size(), 2u);
    EXPECT_TRUE(watcher.calls[0].will);
    EXPECT_EQ(watcher.calls[0].modules, 1);
    EXPECT_FALSE(watcher.calls[1].will);
    EXPECT_EQ(watcher.calls[1].modules, 1);
    manager.SetSoundWatcher(nullptr);
    // A manager without a watcher, and a null manager, change alone.
    (void)manager.CreatePresetWithAPartialSource();
    {
        SoundManager::ChangeScope none(nullptr, nullptr);
    }
    EXPECT_EQ(watcher.calls.size(), 2u);
}

std::vector<std::string> gReports;
void RecordReport(char const* rule, char const*)
{
    gReports.emplace_back(rule != nullptr ? rule : "");
}

// A watched sound that loses its modules behind the watcher's back is
// reported in checked builds; the same without a watcher, or inside a scope,
// is not.
TEST(SoundWatcher, AWatchedSoundEmptiedOutsideAScopeIsABrokenRule)
{
    if constexpr (!kCheckThreadRules)
        GTEST_SKIP() << "the threading rules are checked in debug and sanitizer builds";
    gReports.clear();
    ThreadRuleHandler previous = p_set_thread_rule_handler(RecordReport);
    SoundManager manager;
    Sound* sound = manager.CreatePresetWithAPartialSource();
    sound->ResetInternal();
    EXPECT_TRUE(gReports.empty()) << "no watcher: nothing to tell";

    RecordingWatcher watcher;
    manager.SetSoundWatcher(&watcher);
    {
        SoundManager::ChangeScope change(&manager, nullptr);
        sound->ResetInternal();
    }
    EXPECT_TRUE(gReports.empty());
    sound->ResetInternal();
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], "sound changes in a change scope");
    manager.SetSoundWatcher(nullptr);
    p_set_thread_rule_handler(previous);
}

} // namespace
