/*
 * Stresses one MIDIParameter that two threads use at once, both reaching the same clock and
 * automations through one shared context. The audio thread repeats a block: advance the clock,
 * press a key, read the value sixteen times, release the key. Meanwhile the test thread runs its
 * rounds of creating, assigning, changing, pruning and restoring automations. Besides the success
 * of saving and loading, the only result checked is that every value read stays between 0 and 100.
 */
#include "engine/parameters/MIDIParameter.h"

#include "engine/parameters/EngineClock.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Time stands still unless the test advances it. The value is atomic because the audio thread
// moves it on while the editing thread works with the roster that holds this clock.
class SharedClock : public EngineClock
{
public:
    std::int64_t GetCurrentTimeInMicrosecs() const override
    {
        // Relaxed order is enough: the time is a lone number and publishes no other data.
        return now.load(std::memory_order_relaxed);
    }
    std::atomic<std::int64_t> now{0};
};

class SharedContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return &roster; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString("Test"); }
    void ParameterDestroyed(MIDIParameter*) override {}

    SharedClock clock;
    MIDIControllerHandler handler;
    // Mutable because the const VirtualControllers() hands out a non-const pointer. It comes after
    // the clock, whose address it takes, so the clock is built first and destroyed last.
    mutable VirtualControllerRoster roster{&clock};
};

constexpr int kRounds = 300;

// The audio thread renders (GetValue, key presses, the clock moving on)
// while a user-interface thread replaces, removes and reads automations and
// assignments. Automations removed under a running lookup must never be
// used after they are freed (ASan), and no value may be read while it is
// written (TSan).
TEST(MIDIParameterConcurrency, RenderingSurvivesEditsOfAutomationsAndAssignments)
{
    SharedContext context;
    MIDIParameter depth("Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 50.0f, nullptr, "");
    depth.SetContext(&context);

    // Holds a saved parameter with controller 7 and one envelope automation, which every fifth
    // round loads into depth.
    PBuffer record;
    {
        MIDIParameter model("Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 20.0f, nullptr, "");
        model.SetContext(&context);
        model.AddMIDIController(7, -1);
        model.AddMIDIController(
            254, context.roster.CreateVirtualController(kVirtualControllerCustomEnvelope, nullptr));
        ASSERT_EQ(model.Flatten(record), 0);
        model.SetContext(nullptr);
    }

    std::atomic<bool> done{false};
    std::atomic<int> outOfRange{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::uint8_t note = 0;
        while (!done.load()) {
            context.clock.now.fetch_add(2267);
            context.roster.KeyPressed(note);
            for (int i = 0; i < 16; i++) {
                const float value = depth.GetValue(note);
                // Written as a negated range test so that NaN, for which every comparison is
                // false, also counts as out of range.
                if (!(value >= 0.0f && value <= 100.0f))
                    outOfRange++;
            }
            context.roster.KeyReleased(note);
            // 7 and 128 share no factor, so the walk visits all 128 notes before it repeats: 0, 7,
            // up to 126, then 133 % 128 = 5.
            note = static_cast<std::uint8_t>((note + 7) % 128);
            blocks++;
        }
    });

    MultiSegmentCurve curve;
    curve.AddPoint(0.0f, -1.0f, 1.0f, CurveExponential, false);
    curve.AddPoint(0.01f, 1.0f, 1.0f, CurveExponential, false);
    for (int round = 0; round < kRounds; round++) {
        // Every round overlaps with rendering.
        const int seen = blocks.load();
        ASSERT_TRUE(test_support::WaitUntil([&] { return blocks.load() > seen; }));
        const std::int32_t lfo =
            context.roster.CreateVirtualController(kVirtualControllerLFO, nullptr);
        const std::int32_t envelope =
            context.roster.CreateVirtualController(kVirtualControllerCustomEnvelope, nullptr);
        depth.AddMIDIController(254, lfo);
        depth.AddMIDIController(254, envelope);
        depth.AddMIDIController(128, -1);
        (void)context.roster.SetCustomCurve(envelope, curve);
        // The reference lasts only for this block, so it is gone before the pruning below.
        if (VirtualControllerReference held{context.roster.FindController(lfo)}) {
            held->SetSetting(0, float(round % 7));
            held->SetSettingA(round % 2);
        }
        context.roster.SetMacroParameter(round % 10, float(round % 3) * 0.5f);
        float low = 0;
        float high = 0;
        depth.GetValueRange(low, high, 60);
        (void)depth.IncludesAnyVirtualCC();
        // Only the LFO is listed to be kept, so the envelope assigned above is up for removal
        // while the audio thread may be reading through it.
        TArray<int> keep;
        keep.AddItem(lfo);
        context.roster.RemoveVirtualControllersNotInArray(keep);
        if (round % 3 == 0)
            context.roster.Reset();
        // Round 0 loads the record and round 1 clears the assignments; rounds 2 to 4 do neither,
        // so their additions pile up before the next load.
        if (round % 5 == 0) {
            // The same buffer is read again and again, so each load has to start from its
            // beginning.
            record.SetPosition(0);
            EXPECT_EQ(depth.Unflatten(record), 0);
        } else if (round % 5 == 1) {
            depth.ResetMIDIControllers();
        }
        PBuffer saved;
        EXPECT_EQ(context.roster.Flatten(saved), 0);
    }
    // The audio thread uses the locals by reference, so it must be joined before the context is
    // detached and the locals go away.
    done.store(true);
    audio.join();
    EXPECT_EQ(outOfRange.load(), 0);
    depth.SetContext(nullptr);
}

} // namespace
