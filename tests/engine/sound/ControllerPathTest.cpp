// A control change on its way through the sound manager's MIDI path (the
// host's audio thread) to a module parameter assigned to it with a transfer
// function, and read back as the modules read it.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace controller_path_test
{

// A controller without a 14-bit pair: CC value v reads as v / 127.
constexpr std::uint8_t kController = 91;

unsigned ControlChange(std::uint8_t controller, std::uint8_t value)
{
    return 0xB0u | unsigned(controller) << 8 | unsigned(value) << 16;
}

class ControllerPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.SetSamplingRate(48000);
        Sound* sound = manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        PartialProcessor* source = queue != nullptr ? queue->FirstProcessor() : nullptr;
        parameter = source != nullptr ? source->parameters.ItemAt(0) : nullptr;
        ASSERT_NE(parameter, nullptr);
        ASSERT_NE(parameter->Context(), nullptr) << "the module's parameter reaches no MIDI state";
        // A curve that rises to its top at CC 32, falls back to the bottom
        // at CC 96 and stays there.
        key = parameter->AddMIDIController(kController, -1, [this](MIDIControllerInfo& info) {
            info.mode = MIDIControllerInfo::kModeReplace;
            info.minimum = parameter->Minimum();
            info.maximum = parameter->Maximum();
            info.transfer_function.ResetTo(0.0f, 0.0f, 1.0f, CurveExponential);
            info.transfer_function.AddPoint(32.0f / 127.0f, 1.0f, 1.0f, CurveExponential, false);
            info.transfer_function.AddPoint(96.0f / 127.0f, 0.0f, 1.0f, CurveExponential, false);
            info.transfer_function.AddPoint(1.0f, 0.0f, 1.0f, CurveExponential, false);
        });
    }

    float Heard(std::uint8_t value)
    {
        manager.HandleExternalMIDIEvent(ControlChange(kController, value));
        return parameter->GetValue(60);
    }

    SoundManager manager;
    MIDIParameter* parameter = nullptr;
    std::uint32_t key = 0;
};

// The value follows the controller through the curve: the curve's points
// are where the value turns, whatever the parameter's range.
TEST_F(ControllerPath, TheValueFollowsTheControllerThroughTheCurve)
{
    const float low = parameter->Minimum();
    const float high = parameter->Maximum();
    const struct {
        std::uint8_t cc;
        float expected;
    } cases[] = {{0, low}, {32, high}, {96, low}, {127, low}};
    for (const auto& c : cases)
        EXPECT_NEAR(Heard(c.cc), c.expected, 1e-3f * (high - low)) << "CC " << int(c.cc);
    EXPECT_GT(Heard(16), low);
    EXPECT_LT(Heard(16), high);
    // Another controller leaves the value where it is.
    const float before = Heard(64);
    manager.HandleExternalMIDIEvent(ControlChange(kController + 1, 0));
    EXPECT_EQ(parameter->GetValue(60), before);
    // Without its assignment the parameter is back at its set value.
    ASSERT_TRUE(parameter->RemoveMIDIController(key));
    EXPECT_EQ(Heard(32), parameter->GetValue(MIDIParameter::kNoNote));
}

// Dispatching the controller and reading the value back allocate nothing,
// whatever the value, the channel and the note.
TEST_F(ControllerPath, DispatchAndReadBackAllocateNothing)
{
    (void)Heard(1); // the path is ready once one message went through
    volatile float sink = 0.0f;
    test_support::AllocationScope scope;
    for (int value = 0; value < 128; value++) {
        const unsigned message = ControlChange(kController, std::uint8_t(value)) | unsigned(value % 16);
        manager.HandleExternalMIDIEvent(message);
        sink = parameter->GetValue(std::uint8_t(value)) + parameter->GetValue(MIDIParameter::kNoNote);
    }
    EXPECT_EQ(scope.Count(), 0u);
    (void)sink;
}

} // namespace controller_path_test
