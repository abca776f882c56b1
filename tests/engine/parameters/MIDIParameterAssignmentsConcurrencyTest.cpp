#include "engine/parameters/MIDIParameter.h"

#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace midi_parameter_assignments_concurrency_test
{

class LiveContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return nullptr; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString("Test"); }
    void ParameterDestroyed(MIDIParameter*) override {}

    MIDIControllerHandler handler;
};

// Every assignment of these tests replaces the value by a constant (minimum
// equal to maximum), so whatever the controllers and curves do, the audio
// thread may only ever read one of these or the set value: anything else
// was read from an array half built or freed.
constexpr float kConstants[] = {10.0f, 20.0f, 30.0f};
constexpr float kSetValue = 50.0f;
constexpr int kRounds = 400;

bool Expected(float value)
{
    return value == kSetValue || value == kConstants[0] || value == kConstants[1] ||
           value == kConstants[2];
}

// A curve with a number of points that changes from edit to edit, so that
// each swap frees and allocates the points the audio thread walks.
void ShapeCurve(MultiSegmentCurve& curve, int round)
{
    curve.ResetTo(0.0f, 0.0f, 1.0f, CurveExponential);
    const int points = 1 + round % 6;
    for (int i = 1; i <= points; i++)
        curve.AddPoint(float(i) / float(points), float((i + round) % 3) * 0.5f, 1.0f,
                       CurveExponential, false);
}

void MakeConstant(MIDIControllerInfo& info, float constant, int round)
{
    info.mode = MIDIControllerInfo::kModeReplace;
    info.minimum = constant;
    info.maximum = constant;
    ShapeCurve(info.transfer_function, round);
}

// Runs the audio thread (GetValue for every note in turn) and a MIDI
// thread (controllers 1 and 7, channel pressure) until `done`.
class Players
{
public:
    Players(MIDIParameter& parameter, LiveContext& context) : fParameter(parameter)
    {
        fAudio = std::thread([this] {
            std::uint8_t note = 0;
            while (!fDone.load()) {
                for (int i = 0; i < 32; i++)
                    if (!Expected(fParameter.GetValue(note)))
                        fUnexpected++;
                note = std::uint8_t((note + 5) % 128);
                fBlocks++;
            }
        });
        fMIDI = std::thread([this, &context] {
            std::uint32_t value = 0;
            while (!fDone.load()) {
                unsigned char controller = 0;
                signed char channel = 0;
                for (std::uint32_t cc : {1u, 7u}) {
                    const std::uint32_t message = 0xB0u | cc << 8 | (value % 128) << 16;
                    context.handler.ProcessMessage(message, controller, channel);
                }
                context.handler.ProcessMessage(0xD0u | ((value * 3) % 128) << 8, controller,
                                               channel);
                value++;
            }
        });
    }
    Players(const Players&) = delete;
    Players& operator=(const Players&) = delete;
    ~Players() { Stop(); }

    // Waits until the audio thread has gone on by a block: the round that
    // follows overlaps with rendering.
    bool AudioMovedOn()
    {
        const int seen = fBlocks.load();
        return test_support::WaitUntil([&] { return fBlocks.load() > seen; });
    }
    void Stop()
    {
        fDone.store(true);
        if (fAudio.joinable())
            fAudio.join();
        if (fMIDI.joinable())
            fMIDI.join();
    }
    int Unexpected() const { return fUnexpected.load(); }

private:
    MIDIParameter& fParameter;
    std::atomic<bool> fDone{false};
    std::atomic<int> fBlocks{0};
    std::atomic<int> fUnexpected{0};
    std::thread fAudio;
    std::thread fMIDI;
};

class AssignmentsConcurrency : public ::testing::Test
{
protected:
    void SetUp() override { level.SetContext(&context); }
    void TearDown() override { level.SetContext(nullptr); }

    LiveContext context;
    MIDIParameter level{"Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, kSetValue, nullptr, ""};
};

// Additions, edits of single assignments and of all, removals, resets and
// record reads while the audio thread reads values and controllers arrive:
// every value read comes from a whole array (the value set above), no
// freed curve is walked (ASan), nothing is read while written (TSan), and
// every copy the editor takes is whole and keyed.
TEST_F(AssignmentsConcurrency, EveryChangeIsSeenWholeOrNotAtAll)
{
    PBuffer record;
    {
        MIDIParameter model{"Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, kSetValue, nullptr, ""};
        for (int i = 0; i < 3; i++)
            model.AddMIDIController(std::uint8_t(i == 2 ? 128 : 7), -1,
                                    [&](MIDIControllerInfo& info) { MakeConstant(info, kConstants[i], i); });
        ASSERT_EQ(model.Flatten(record), 0);
    }

    Players players(level, context);
    std::vector<std::uint32_t> keys;
    int badCopies = 0;
    for (int round = 0; round < kRounds; round++) {
        ASSERT_TRUE(players.AudioMovedOn());
        const float constant = kConstants[round % 3];
        keys.push_back(level.AddMIDIController(std::uint8_t(round % 2 == 0 ? 7 : 1), -1,
                                               [&](MIDIControllerInfo& info) {
                                                   MakeConstant(info, constant, round);
                                               }));
        // Edits of keys that may be gone (removed, reset, replaced by a
        // record read) are refused; that is all.
        const std::uint32_t edited = keys[size_t(round * 7) % keys.size()];
        (void)level.EditMIDIController(edited, [&](MIDIControllerInfo& info) {
            MakeConstant(info, kConstants[(round + 1) % 3], round + 1);
            info.disabled = round % 4 == 0 ? 1 : 0;
        });
        if (round % 3 == 0)
            (void)level.RemoveMIDIController(keys[size_t(round * 5) % keys.size()]);
        if (round % 5 == 0)
            (void)level.EditAllMIDIControllers([&](MIDIControllerInfo& info) {
                MakeConstant(info, kConstants[(round + 2) % 3], round + 2);
                return true;
            });
        if (round % 11 == 0)
            level.ResetMIDIControllers();
        if (round % 13 == 0) {
            record.SetPosition(0);
            EXPECT_EQ(level.Unflatten(record), 0);
            for (int i = 0; i < level.CountMIDIControllers(); i++)
                keys.push_back(level.MIDIControllerKeyAt(i));
        }
        std::set<std::uint32_t> seen;
        const TArray<MIDIControllerInfo> copies = level.CopyMIDIControllers();
        for (const MIDIControllerInfo& info : copies)
            if (info.key == 0 || !seen.insert(info.key).second || info.minimum != info.maximum ||
                !Expected(info.minimum))
                badCopies++;
        float low = 0.0f;
        float high = 0.0f;
        level.GetValueRange(low, high, 60);
    }
    players.Stop();
    EXPECT_EQ(players.Unexpected(), 0);
    EXPECT_EQ(badCopies, 0);
}

// Two editors change their own assignment's field over and over while a
// third adds and removes others and the audio thread reads: each change
// builds on the array the change before it swapped in, so none is lost.
TEST_F(AssignmentsConcurrency, ConcurrentEditorsLoseNoChange)
{
    constexpr int kEdits = 300;
    const std::uint32_t mine[2] = {
        level.AddMIDIController(7, 0, [](MIDIControllerInfo& info) { MakeConstant(info, 10.0f, 0); }),
        level.AddMIDIController(1, 0, [](MIDIControllerInfo& info) { MakeConstant(info, 20.0f, 1); })};
    Players players(level, context);
    std::atomic<int> refused{0};
    std::vector<std::thread> editors;
    for (std::uint32_t key : mine)
        editors.emplace_back([&, key] {
            for (int i = 0; i < kEdits; i++)
                // The channel is stored, not used for values: a counter.
                if (!level.EditMIDIController(key, [i](MIDIControllerInfo& info) {
                        info.channel++;
                        ShapeCurve(info.transfer_function, i);
                    }))
                    refused++;
        });
    editors.emplace_back([&] {
        for (int i = 0; i < kEdits; i++) {
            const std::uint32_t other = level.AddMIDIController(
                64, -1, [i](MIDIControllerInfo& info) { MakeConstant(info, 30.0f, i); });
            if (i % 2 == 0)
                (void)level.EditAllMIDIControllers([](MIDIControllerInfo&) { return true; });
            if (!level.RemoveMIDIController(other))
                refused++;
        }
    });
    for (std::thread& editor : editors)
        editor.join();
    players.Stop();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(players.Unexpected(), 0);
    for (std::uint32_t key : mine) {
        MIDIControllerInfo copy;
        ASSERT_TRUE(level.CopyMIDIController(key, copy));
        EXPECT_EQ(copy.channel, kEdits) << key;
    }
    EXPECT_EQ(level.CountMIDIControllers(), 2);
}

} // namespace midi_parameter_assignments_concurrency_test
