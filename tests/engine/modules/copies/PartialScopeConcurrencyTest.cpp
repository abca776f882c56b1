// The Partial Viewer's tap between two real threads (run under
// ThreadSanitizer too): the test's thread renders a sound manager with
// notes, as the audio thread does, while a viewer thread takes samples one
// after another. Every sample holds one whole render cycle; while the
// viewer keeps a sample and asks for no other, rendering goes on without
// waiting and leaves the sample alone; CancelSampling releases a viewer
// that waits with no voice sounding.

#include "engine/modules/copies/PartialScope.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{

using test_support::ManagedSound;

constexpr int kHarmonics = 4;
constexpr int kVoices = 3;

// Voice index -> partial count of one sample.
std::map<int, int> CountByVoice(PartialScope::Sample const& sample)
{
    std::map<int, int> counts;
    for (int i = 0; i < sample.count; i++)
        counts[sample.records[size_t(i)].voice]++;
    return counts;
}

struct Playing {
    Playing() : s(44000)
    {
        s.PlayHarmonics(kHarmonics, false);
        scope = s.Add(new PartialScope());
        for (int note : {60, 64, 67})
            s.NoteOn(note);
        s.Render(3);
    }
    ManagedSound s;
    PartialScope* scope = nullptr;
};

TEST(PartialScopeHandOff, EverySampleTakenOnTheViewerThreadHoldsOneWholeCycle)
{
    Playing p;
    ASSERT_NE(p.scope, nullptr);
    constexpr int kSamples = 40;
    std::atomic<int> taken{0};
    std::atomic<int> whole{0};
    std::thread viewer([&] {
        for (int i = 0; i < kSamples; i++) {
            PartialScope::Sample const& sample = p.scope->SamplePartialsFromStream();
            const std::map<int, int> counts = CountByVoice(sample);
            bool ok = counts.size() == size_t(kVoices);
            for (auto const& [voice, count] : counts)
                ok = ok && count == kHarmonics;
            whole.fetch_add(ok ? 1 : 0);
            taken.fetch_add(1);
        }
    });
    // The audio side renders until the viewer has had its samples; the
    // bound only keeps a fault from hanging the suite.
    for (int block = 0; block < 200000 && taken.load() < kSamples; block++) {
        p.s.Render(1);
        if (p.s.out.size() > 100000)
            p.s.out.clear();
    }
    const bool done = taken.load() == kSamples;
    if (!done)
        p.scope->CancelSampling();
    viewer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(whole.load(), kSamples);
}

TEST(PartialScopeHandOff, RenderingNeverWaitsForAViewerThatHoldsItsSample)
{
    Playing p;
    ASSERT_NE(p.scope, nullptr);
    std::atomic<bool> sampled{false};
    std::atomic<bool> rendered{false};
    std::vector<PartialScope::Record> kept;
    std::vector<PartialScope::Record> after;
    std::thread viewer([&] {
        PartialScope::Sample const& sample = p.scope->SamplePartialsFromStream();
        kept.assign(sample.records.begin(), sample.records.begin() + sample.count);
        sampled.store(true);
        // Holds the sample (no new request) until the renders are done.
        (void)test_support::WaitUntil([&] { return rendered.load(); });
        after.assign(sample.records.begin(), sample.records.begin() + sample.count);
    });
    for (int block = 0; block < 200000 && !sampled.load(); block++)
        p.s.Render(1);
    const bool gotSample = sampled.load();
    if (!gotSample)
        p.scope->CancelSampling();
    // The viewer keeps its sample: these blocks render without a request.
    p.s.Render(200);
    rendered.store(true);
    viewer.join();
    ASSERT_TRUE(gotSample);
    ASSERT_EQ(kept.size(), size_t(kVoices * kHarmonics));
    ASSERT_EQ(after.size(), kept.size());
    for (size_t i = 0; i < kept.size(); i++) {
        EXPECT_EQ(after[i].frequency, kept[i].frequency);
        EXPECT_EQ(after[i].amplitude, kept[i].amplitude);
        EXPECT_EQ(after[i].voice, kept[i].voice);
    }
}

TEST(PartialScopeHandOff, CancelReleasesAViewerWaitingWithNoVoiceSounding)
{
    Playing p;
    ASSERT_NE(p.scope, nullptr);
    p.s.sound->AllSoundsOff();
    std::atomic<bool> returned{false};
    std::thread viewer([&] {
        (void)p.scope->SamplePartialsFromStream();
        returned.store(true);
    });
    p.s.Render(20); // no voice: nothing completes the request
    EXPECT_FALSE(returned.load());
    // Cancelling before the viewer has posted its request returns at once;
    // retry until the viewer is released.
    EXPECT_TRUE(test_support::WaitUntil([&] {
        p.scope->CancelSampling();
        return returned.load();
    }));
    viewer.join();
}

} // namespace
