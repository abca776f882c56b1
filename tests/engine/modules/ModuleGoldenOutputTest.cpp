// Every module's rendered output held against a recording, so that work on
// a module's speed cannot change what it sounds like unnoticed.
//
// Each case is a sound of the default "Waveforms" source and one module
// (a modifier placed behind the source, or a source in a queue of its own),
// at its reset settings or at settings drawn by Generate from a fixed seed,
// played by the sound manager at 22.05 kHz: two notes, controller moves, a
// pitch bend and the releases, 0.3 s in all. The left channel, every 10th
// sample, is what the recording holds.
//
// The recording (tests/fixtures/modules/golden_output.bin) is rewritten,
// instead of compared, when VAXO_WRITE_MODULE_GOLDEN=1; it is made from the
// code before a speed change and committed, so a later change is compared
// with what the modules did, not with what they now do. A case passes when
// the L2 norm of the difference is at most 1e-5 of the recording's own L2
// norm (a silent recording must stay silent within 1e-9 absolute). The
// Noise source draws from a generator seeded from its own address, so its
// samples differ from run to run; only its RMS level is compared (within
// 20 %).
//
// Layout, little-endian: 'VXGO', version 1, case count, samples per case;
// then per case: class number, variant (0 reset, 1 generated), samples as
// 32-bit floats.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

constexpr int kGoldenRate = 22050;
constexpr int kGoldenBlock = 63; // odd, so slices do not line up with blocks
constexpr int kFrames = kGoldenRate * 3 / 10;
constexpr int kKeepEvery = 10;
constexpr int kKept = (kFrames + kKeepEvery - 1) / kKeepEvery;
constexpr std::uint32_t kTag = 0x4F475856; // 'VXGO' read little-endian
constexpr std::uint32_t kVersion = 1;
constexpr double kRelativeL2 = 1e-5;
constexpr double kNoiseLevel = 0.2;

std::string FixturePath()
{
    return std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/modules/golden_output.bin";
}

struct Case {
    std::int32_t id;
    std::int32_t variant;
    std::vector<float> samples;
};

void SendGolden(SoundManager& manager, std::uint32_t status, int data1, int data2)
{
    manager.HandleExternalMIDIEvent(status | static_cast<std::uint32_t>(data1) << 8 |
                                    static_cast<std::uint32_t>(data2) << 16);
}

// Empty when the module could not be placed.
std::vector<float> Render(ProcessorClass id, bool generated)
{
    test_support::SeedRandom(1000u + static_cast<std::uint64_t>(id));
    SoundManager manager;
    manager.SetSamplingRate(kGoldenRate);
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ProcessorQueue* first = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
    PartialProcessor* source = first != nullptr ? first->FirstProcessor() : nullptr;
    PartialProcessor* module = CreateProcessorForClass(id);
    if (source == nullptr || module == nullptr)
        return {};
    module->Reset();
    if (generated)
        module->Generate();
    if (auto* envelope = dynamic_cast<InstrumentEnvelope*>(module)) {
        if (envelope->envelope.CountItems() == 0) {
            for (int i = 0; i < 100; i++)
                envelope->envelope.AddItem(1.0f - 0.005f * static_cast<float>(i));
        }
    }
    if (module->kind == PartialProcessor::kKindSource) {
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(module, nullptr);
        sound->AddProcessorQueue(queue);
    } else if (!sound->InsertProcessorAfter(module, source, nullptr)) {
        module->Release();
        return {};
    }
    test_support::SeedRandom(77);

    std::vector<float> left(kFrames), right(kFrames);
    struct Event {
        int frame;
        std::uint32_t status;
        int data1, data2;
    };
    const Event events[] = {
        {0, 0x90u, 60, 100},
        {kGoldenRate / 20, 0x90u, 67, 70},
        {kGoldenRate / 10, 0xB0u, 1, 100},
        {kGoldenRate / 10, 0xB0u, 2, 30},
        {kGoldenRate / 10, 0xB0u, 74, 90},
        {kGoldenRate * 3 / 20, 0xE0u, 0, 90},
        {kGoldenRate * 3 / 20, 0xB0u, 7, 110},
        {kGoldenRate / 5, 0x80u, 60, 64},
        {kGoldenRate / 4, 0x80u, 67, 64},
    };
    size_t next = 0;
    for (int done = 0; done < kFrames; done += kGoldenBlock) {
        while (next < std::size(events) && events[next].frame <= done) {
            SendGolden(manager, events[next].status, events[next].data1, events[next].data2);
            next++;
        }
        const int n = std::min(kGoldenBlock, kFrames - done);
        manager.RenderFloatStereo(static_cast<unsigned long long>(done), n, left.data() + done,
                                  right.data() + done);
    }
    std::vector<float> kept;
    for (int i = 0; i < kFrames; i += kKeepEvery)
        kept.push_back(left[static_cast<size_t>(i)]);
    return kept;
}

std::vector<Case> RenderAll()
{
    std::vector<Case> cases;
    for (int number = 1; number <= kClassLast; number++) {
        const auto id = static_cast<ProcessorClass>(number);
        const std::int32_t kind = ProcessorKindByID(id);
        if (kind != PartialProcessor::kKindModifier && kind != PartialProcessor::kKindSource)
            continue;
        for (int variant = 0; variant < 2; variant++) {
            Case c{number, variant, Render(id, variant == 1)};
            if (!c.samples.empty())
                cases.push_back(std::move(c));
        }
    }
    return cases;
}

void Put32(std::FILE* file, std::uint32_t value)
{
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, 4, file);
}

std::uint32_t Get32(std::vector<unsigned char> const& bytes, size_t& at)
{
    if (at + 4 > bytes.size())
        return 0;
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) |
                                static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    at += 4;
    return value;
}

bool Write(std::vector<Case> const& cases)
{
    std::FILE* file = std::fopen(FixturePath().c_str(), "wb");
    if (file == nullptr)
        return false;
    Put32(file, kTag);
    Put32(file, kVersion);
    Put32(file, static_cast<std::uint32_t>(cases.size()));
    Put32(file, static_cast<std::uint32_t>(kKept));
    for (Case const& c : cases) {
        Put32(file, static_cast<std::uint32_t>(c.id));
        Put32(file, static_cast<std::uint32_t>(c.variant));
        for (float sample : c.samples) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, 4);
            Put32(file, bits);
        }
    }
    return std::fclose(file) == 0;
}

// Empty on any fault in the file.
std::vector<Case> Read()
{
    std::vector<unsigned char> bytes;
    if (std::FILE* file = std::fopen(FixturePath().c_str(), "rb")) {
        unsigned char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    size_t at = 0;
    if (Get32(bytes, at) != kTag || Get32(bytes, at) != kVersion)
        return {};
    const std::uint32_t count = Get32(bytes, at);
    const std::uint32_t kept = Get32(bytes, at);
    if (kept != static_cast<std::uint32_t>(kKept) ||
        bytes.size() - at != static_cast<size_t>(count) * (8 + 4 * static_cast<size_t>(kept)))
        return {};
    std::vector<Case> cases;
    for (std::uint32_t n = 0; n < count; n++) {
        Case c{static_cast<std::int32_t>(Get32(bytes, at)),
               static_cast<std::int32_t>(Get32(bytes, at)),
               {}};
        for (std::uint32_t i = 0; i < kept; i++) {
            const std::uint32_t bits = Get32(bytes, at);
            float sample = 0.0f;
            std::memcpy(&sample, &bits, 4);
            c.samples.push_back(sample);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(ModuleGoldenOutput, EveryModuleRendersAsRecorded)
{
    const std::vector<Case> now = RenderAll();
    ASSERT_EQ(now.size(), 2u * 33u) << "a module could not be placed";
    const char* write = std::getenv("VAXO_WRITE_MODULE_GOLDEN");
    if (write != nullptr && std::strcmp(write, "1") == 0) {
        ASSERT_TRUE(Write(now));
        GTEST_SKIP() << "recording rewritten: " << FixturePath();
    }
    const std::vector<Case> recorded = Read();
    ASSERT_EQ(recorded.size(), now.size()) << "missing or damaged " << FixturePath();
    for (size_t n = 0; n < now.size(); n++) {
        Case const& was = recorded[n];
        Case const& is = now[n];
        SCOPED_TRACE(ProcessorNameByID(static_cast<ProcessorClass>(is.id)).String() +
                     std::string(is.variant == 0 ? " (reset)" : " (generated)"));
        ASSERT_EQ(was.id, is.id);
        ASSERT_EQ(was.variant, is.variant);
        double reference = 0.0;
        double difference = 0.0;
        for (size_t i = 0; i < was.samples.size(); i++) {
            const double a = was.samples[i];
            const double d = static_cast<double>(is.samples[i]) - a;
            reference += a * a;
            difference += d * d;
        }
        if (is.id == kClassNoise) {
            // Its generator is seeded from the module's address, which
            // changes from run to run: only its level is held.
            double level = 0.0;
            for (float sample : is.samples)
                level += static_cast<double>(sample) * sample;
            EXPECT_NEAR(std::sqrt(level / reference), 1.0, kNoiseLevel);
        } else if (reference == 0.0)
            EXPECT_LE(std::sqrt(difference), 1e-9);
        else
            EXPECT_LE(std::sqrt(difference / reference), kRelativeL2);
    }
}

} // namespace
