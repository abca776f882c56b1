// The sound manager's tuning changed while the audio thread renders (run
// under ThreadSanitizer too): every change is swapped in whole, the audio
// thread never sees a table of one tuning with the length or values of
// another, and a note held across a change takes the new pitch in the next
// block.

#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tuning_concurrency_test
{

constexpr int kRate = 48000;

// Absolute tables whose every entry tells which table it came from:
// table k gives note n the frequency 1000 k + n.
TuningDef AbsoluteTable(int k)
{
    TArray<float> values{0, 128};
    for (int n = 0; n < 128; n++)
        values.AddItem(static_cast<float>(1000 * k + n));
    return TuningDef(k == 1 ? "one" : "two", values, true);
}

// What note n sounds at in equal temperament from `reference` (the relative
// tuning below: twelve zero offsets).
double Equal(int note, double reference)
{
    return reference * std::exp2((note - 69) / 12.0);
}

// Which tuning all 128 notes came from: 1 or 2 (the absolute tables), 3
// (equal temperament at 415 Hz), or 0 for a mix or anything else.
int WholeTableOf(Tuning const& tuning)
{
    int kind = -1;
    for (int n = 0; n < 128; n++) {
        const double hz = tuning.GetFrequencyForNote(n, 1200.0f);
        int this_kind = 0;
        if (hz == 1000.0 + n)
            this_kind = 1;
        else if (hz == 2000.0 + n)
            this_kind = 2;
        else if (std::fabs(hz / Equal(n, 415.0) - 1.0) < 1e-5)
            this_kind = 3;
        if (this_kind == 0 || (kind != -1 && this_kind != kind))
            return 0;
        kind = this_kind;
    }
    return kind;
}

// Upward zero crossings of the samples, the pitch measure of a single sine.
int UpwardCrossings(std::vector<float> const& samples)
{
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); i++) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            count++;
    }
    return count;
}

class TuningFolder
{
public:
    TuningFolder()
    {
        const char* base = std::getenv("TMPDIR");
        fPath = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                "/tuningconcurrency.XXXXXX";
        if (mkdtemp(fPath.data()) == nullptr)
            fPath.clear();
    }
    ~TuningFolder()
    {
        for (std::string const& file : fFiles)
            std::remove(file.c_str());
        if (!fPath.empty())
            rmdir(fPath.c_str());
    }
    std::string File(char const* name)
    {
        fFiles.push_back(fPath + "/" + name);
        return fFiles.back();
    }
    bool Valid() const { return !fPath.empty(); }

private:
    std::string fPath;
    std::vector<std::string> fFiles;
};

TEST(TuningConcurrencyTest, RenderingOnlyEverSeesWholeTables)
{
    SoundManager manager;
    manager.SetSamplingRate(kRate);
    manager.CreatePresetWithAPartialSource();
    ASSERT_EQ(manager.SetTuningReferenceFrequency(415.0f), 0);

    TuningFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string twoFile = folder.File("two.vxt");
    {
        Tuning two;
        const TuningDef definition = AbsoluteTable(2);
        ASSERT_EQ(two.SetTuning(&definition), 0);
        ASSERT_EQ(two.Save(twoFile.c_str()), 0);
    }
    const TuningDef one = AbsoluteTable(1);
    PBuffer record;
    {
        // Equal temperament at 415 Hz: twelve entries where the tables have
        // 128, so the table's length changes with every swap.
        Tuning equal;
        ASSERT_EQ(equal.SetReferenceFrequency(415.0f), 0);
        ASSERT_EQ(equal.Flatten(record), 0);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> torn{0};
    std::atomic<int> seen[4] = {};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        std::uint64_t time = 0;
        for (unsigned i = 0; !stop.load(); i++) {
            manager.KeyPress(0, 0, static_cast<unsigned char>(40 + i % 48), 1.0f);
            manager.RenderFloatStereo(time, 128, left.data(), right.data());
            time += 128;
            {
                // As the voices read it: under the manager's mutex.
                std::lock_guard<std::mutex> lock(manager.mutex);
                const int kind = WholeTableOf(manager.tuning);
                if (kind == 0)
                    torn.fetch_add(1);
                else
                    seen[kind].fetch_add(1);
            }
            if (i % 8 == 7)
                manager.KeyRelease(0, 0, static_cast<unsigned char>(40 + (i - 7) % 48), 0.0f);
            blocks.fetch_add(1);
        }
    });

    ASSERT_TRUE(test_support::WaitUntil([&] { return blocks.load() > 0; }));
    for (int round = 0; round < 60; round++) {
        switch (round % 3) {
        case 0:
            ASSERT_EQ(manager.SetTuning(&one), 0);
            break;
        case 1:
            ASSERT_EQ(manager.LoadTuning(twoFile.c_str()), 0);
            break;
        default:
            record.SetPosition(0);
            ASSERT_EQ(manager.UnflattenTuning(record), 0);
            break;
        }
        // A refused load in between changes nothing.
        EXPECT_EQ(manager.LoadTuning(folder.File("missing.vxt").c_str()), -1);
        const int seenBefore = blocks.load();
        ASSERT_TRUE(test_support::WaitUntil([&] { return blocks.load() > seenBefore; }));
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(torn.load(), 0);
    // Each tuning was in force while blocks were rendered.
    for (int kind = 1; kind <= 3; kind++)
        EXPECT_GT(seen[kind].load(), 0) << kind;
    EXPECT_EQ(manager.non_finite_samples.load(), 0u);
}

TEST(TuningConcurrencyTest, AHeldNoteTakesANewTuningInTheNextBlock)
{
    SoundManager manager;
    ASSERT_EQ(manager.SetupBenchmarkSound(SoundManager::kBenchmarkSine, 1), 0);
    manager.SetSamplingRate(kRate);
    manager.KeyPress(0, 0, 69, 1.0f);

    // Tenth-second blocks: 44 upward crossings at 440 Hz.
    const int block = kRate / 10;
    std::vector<float> left(block), right(block);
    std::uint64_t time = 0;
    auto render = [&] {
        manager.RenderFloatStereo(time, block, left.data(), right.data());
        time += static_cast<std::uint64_t>(block);
        return UpwardCrossings(left);
    };
    render(); // the note's fade-in
    EXPECT_NEAR(render(), 44, 1);

    // Loaded from another thread, as the file panel does, while the note is
    // held: the next block already sounds 660 Hz.
    TArray<float> values{0, 128};
    for (int n = 0; n < 128; n++)
        values.AddItem(n == 69 ? 660.0f : static_cast<float>(Equal(n, 440.0)));
    const TuningDef fifth("fifth", values, true);
    std::thread panel([&] { EXPECT_EQ(manager.SetTuning(&fifth), 0); });
    panel.join();
    EXPECT_NEAR(render(), 66, 1);
    EXPECT_NEAR(render(), 66, 1);

    // Back to equal temperament at a new reference: 330 Hz.
    manager.ResetTuning();
    ASSERT_EQ(manager.SetTuningReferenceFrequency(330.0f), 0);
    EXPECT_NEAR(render(), 33, 1);
    // A new note plays under the tuning in force too.
    manager.KeyRelease(0, 0, 69, 0.0f);
    manager.KeyPress(time, 0, 81, 1.0f);
    render();
    EXPECT_NEAR(render(), 66, 1);
}

} // namespace tuning_concurrency_test
