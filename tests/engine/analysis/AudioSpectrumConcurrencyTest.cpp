/*
 * Checks that separate AudioSpectrum objects and envelope conversions can read one FileBuffer from
 * several threads at once. A single-threaded pass first records the expected bins, peaks and
 * envelope; six threads then repeat the same requests and compare against those records. The
 * workers only count mismatches in an atomic, and the main thread tests the total after joining
 * them.
 */
#include "engine/analysis/AmplitudeEnvelope.h"
#include "engine/analysis/AudioSpectrum.h"

#include "engine/audiofile/FileBuffer.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using test_support::LoadSoxSynth;
using test_support::TempFolder;

namespace
{

struct SpectrumResult {
    std::vector<float> amplitudes;
    std::vector<float> phases;
    float peak = 0.0f;

    // Exact float comparison is intended: the same samples through the same steps must give
    // identical values, so any tolerance would hide interference.
    bool operator==(const SpectrumResult&) const = default;
};

// One analysis of a stretch; sizes alternate between the fast and the
// direct transform.
SpectrumResult AnalyseSpectrum(const FileBuffer& file, int start, int length)
{
    AudioSpectrum spectrum;
    SpectrumResult result;
    result.peak = spectrum.AnalyseFileBuffer(file, 0, start, length, 0, nullptr);
    for (const freq_ampl& bin : spectrum.Bins()) {
        result.amplitudes.push_back(bin.amplitude);
        result.phases.push_back(bin.phase);
    }
    return result;
}

std::vector<float> EnvelopeOf(const FileBuffer& file, float stepMs)
{
    TArray<float> envelope;
    ConvertFileToEnvelope(file, envelope, 0, stepMs, 1, 0, 0);
    return std::vector<float>(envelope.begin(), envelope.end());
}

// Several threads analyse one shared file at once, each into its own
// spectrum: every analysis gives what it gives alone, and ThreadSanitizer
// sees no shared scratch memory.
TEST(AudioSpectrumConcurrency, ThreadsAnalyseOneFileAtOnce)
{
    VAXO_REQUIRE_SOX();
    TempFolder folder("spectrum-threads");
    FileBuffer file;
    ASSERT_TRUE(LoadSoxSynth(file, folder, "saw", 44100, 22050,
                             "sawtooth 220 fade t 0.1"));

    struct Job {
        int start;
        int length;
    };
    // 1024 and 4096 are powers of two, 1000 and 300 are not; every stretch ends inside the 22050
    // frames.
    const std::vector<Job> jobs = {{0, 1024}, {500, 1000}, {9000, 4096}, {20000, 300}};
    std::vector<SpectrumResult> expected;
    for (const Job& job : jobs)
        expected.push_back(AnalyseSpectrum(file, job.start, job.length));
    const std::vector<float> expectedEnvelope = EnvelopeOf(file, 5.0f);
    ASSERT_FALSE(expectedEnvelope.empty());

    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    // Holds each thread until all six have arrived, so the analyses overlap. The count must match
    // the number of threads, or they would wait forever.
    std::latch start(kThreads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; round++) {
                // Over four rounds each thread runs all four jobs from a different offset: thread
                // 5 takes jobs 1, 2, 3, 0.
                const std::size_t j = std::size_t(t + round) % jobs.size();
                if (AnalyseSpectrum(file, jobs[j].start, jobs[j].length) != expected[j])
                    mismatches++;
                // Only even threads add the envelope, so it also runs beside spectrum analyses.
                if (t % 2 == 0 && EnvelopeOf(file, 5.0f) != expectedEnvelope)
                    mismatches++;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
