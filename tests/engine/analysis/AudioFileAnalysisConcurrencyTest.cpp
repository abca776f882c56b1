/*
 * Checks that analyses running on several threads at once give the same peaks as when run alone.
 * Each file is analysed first on the main thread for its expected Result, then again by threads
 * that share the FileBuffers and only read them. Mismatches are counted and judged after the
 * threads have been joined.
 */
#include "engine/analysis/AudioFileAnalysis.h"

#include "engine/analysis/PeakList.h"
#include "engine/audiofile/FileBuffer.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using test_support::LoadSoxSynth;
using test_support::TempFolder;

namespace
{

// Every list's time and peaks, in order.
struct Result {
    std::vector<float> times;
    std::vector<float> frequencies;
    std::vector<float> amplitudes;

    // Compares the floats exactly: the same input must give the same values, not merely close
    // ones.
    bool operator==(const Result&) const = default;
};

Result Analyse(const FileBuffer& file)
{
    TList<PeakList*> lists;
    Result result;
    // A refused analysis gives an empty Result, which the test rejects when it collects the
    // expected ones.
    if (AnalyseAudioFile(file, lists, 0, 0.0f, 50.0f, kSampling50msThen100ms, 1.0f, -60.0f,
                         -60.0f) != 0)
        return result;
    for (PeakList* list : lists) {
        if (list == nullptr)
            continue;
        result.times.push_back(list->time);
        for (const freq_ampl& peak : list->peaks) {
            result.frequencies.push_back(peak.frequency);
            result.amplitudes.push_back(peak.amplitude);
        }
        // The analysis leaves the lists to its caller; the values needed were copied above.
        delete list;
    }
    return result;
}

// Threads analyse different files, and two of them the same one, at once:
// every analysis gives what it gives alone, and ThreadSanitizer sees no
// shared scratch memory.
TEST(AudioFileAnalysisConcurrency, ThreadsAnalyseFilesAtOnce)
{
    VAXO_REQUIRE_SOX();
    TempFolder folder("file-analysis-threads");
    const std::vector<std::string> tones = {"sine 220", "sawtooth 330 vol 0.5",
                                            "sine 300:900 vol 0.7"};
    std::vector<std::unique_ptr<FileBuffer>> files;
    std::vector<Result> expected;
    for (size_t i = 0; i < tones.size(); i++) {
        files.push_back(std::make_unique<FileBuffer>());
        // 33075 frames at 22050 Hz last 1.5 s, so the walk takes both its 50 ms steps and, after
        // the first second, its 100 ms steps.
        ASSERT_TRUE(LoadSoxSynth(*files.back(), folder, "tone" + std::to_string(i), 22050, 33075,
                                 tones[i]));
        expected.push_back(Analyse(*files.back()));
        // Without this, analyses that all failed would compare equal and the test would pass.
        ASSERT_FALSE(expected.back().times.empty());
    }

    // Thread t analyses file t % 3: file 0 on two threads.
    constexpr int kThreads = 4;
    constexpr int kRounds = 2;
    // Holds the threads until all have started, so that their analyses overlap.
    std::latch start(kThreads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // t is copied because the loop changes it; the rest is captured by reference and outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            const size_t which = size_t(t) % files.size();
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; round++) {
                if (!(Analyse(*files[which]) == expected[which]))
                    mismatches++;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
