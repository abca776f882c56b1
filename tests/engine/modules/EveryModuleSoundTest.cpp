// A sound with every module of the catalogue, played by the sound manager:
// after a warm-up, a thousand notes on its 32 voices (more than it has, so
// voices are stolen), with controller moves and pitch bends, allocate
// nothing on the thread that renders; the ASan run checks that nothing
// leaks when the sound goes. The chain of every modifier also fits the
// extra-data slots of a partial set, and a chain that would not is refused.

#include "engine/modules/envelopes/Decay.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EveryModuleSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr int kRate = 48000;
constexpr int kBlock = 128;

void Send(SoundManager& manager, std::uint32_t status, int data1, int data2)
{
    manager.HandleExternalMIDIEvent(status | static_cast<std::uint32_t>(data1) << 8 |
                                    static_cast<std::uint32_t>(data2) << 16);
}

TEST(EveryModuleSound, AThousandNotesAllocateNothingAfterWarmUp)
{
    SoundManager manager;
    manager.SetSamplingRate(kRate);
    ASSERT_EQ(test_support::BuildEveryModuleSound(manager), 33);

    float left[kBlock];
    float right[kBlock];
    std::uint64_t time = 0;
    double energy = 0.0;
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; b++) {
            manager.RenderFloatStereo(time, kBlock, left, right);
            time += kBlock;
            for (int i = 0; i < kBlock; i++)
                energy += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
        }
    };

    // Warm-up: every voice once.
    for (int note = 30; note < 62; note++)
        Send(manager, 0x90u, note, 100);
    render(40);
    for (int note = 30; note < 62; note++)
        Send(manager, 0x80u, note, 64);
    render(40);
    EXPECT_GT(energy, 0.0) << "the sound plays nothing";

    test_support::AllocationScope scope;
    for (int n = 0; n < 1000; n++) {
        const int note = 24 + (n * 37) % 80;
        Send(manager, 0x90u, note, 20 + n % 100);
        if (n % 7 == 0)
            Send(manager, 0xB0u, 1 + n % 16, n % 128);
        if (n % 11 == 0)
            Send(manager, 0xE0u, n % 128, (n / 3) % 128);
        render(1);
        if (n >= 20)
            Send(manager, 0x80u, 24 + ((n - 20) * 37) % 80, 64);
    }
    render(200);
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_TRUE(std::isfinite(energy));
}

// One set passes through all 27 modifiers. Those that keep per-partial
// state reserve extra-data slots in it: Tremolo and Vibrato one each, Decay,
// Random Decay and Jitter&Shimmer CC two each, 8 of the 16. Four Decays more
// fill them; a fifth would find none and is refused with a message.
TEST(EveryModuleSound, TheChainFitsTheExtraDataSlotsAndALongerOneIsRefused)
{
    constexpr int kChainSlots = 1 + 1 + 2 + 2 + 2;
    SoundManager manager;
    std::vector<PartialProcessor*> modifiers;
    ASSERT_EQ(test_support::BuildEveryModuleSound(
                  manager, test_support::EveryModuleForm::kSourcesIntoAdder, &modifiers),
              33);
    Sound* sound = modifiers.back()->GetSound();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->CapacityStatus(), 0);
    PartialProcessor* last = modifiers.back();
    for (int slots = kChainSlots; slots + 2 <= Partials::kExtraDataSlots; slots += 2) {
        auto* decay = new Decay();
        ASSERT_TRUE(sound->InsertProcessorAfter(decay, last, nullptr)) << slots;
        last = decay;
    }
    auto* beyond = new Decay();
    EXPECT_FALSE(sound->InsertProcessorAfter(beyond, last, nullptr));
    EXPECT_EQ(beyond->queue, nullptr);
    EXPECT_EQ(sound->CapacityStatus(), 0) << "the sound as it was plays on";
    const std::string message = sound->CapacityMessage().String();
    EXPECT_NE(message.find("Decay"), std::string::npos) << message;
    EXPECT_NE(message.find("16"), std::string::npos) << message;
    beyond->Release();
}

} // namespace
