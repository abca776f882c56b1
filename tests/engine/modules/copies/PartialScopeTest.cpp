// The Partial Viewer's tap, played by a sound manager behind a Waveforms
// source and polled from the test's own thread (the viewer's side, without
// waiting): a request completes after one whole render cycle of every
// voice, or when voices end, and the sample holds each voice's partials in
// Hz; a cycle larger than the sample's room is cut short once and fits
// after the room has grown. The hand-off between two threads is in
// PartialScopeConcurrencyTest.cpp.

#include "engine/modules/copies/PartialScope.h"
#include "engine/partials/Partials.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::ManagedSound;

constexpr int kHarmonics = 4;

// A Waveforms source of kHarmonics harmonics behind a Partial Viewer, the
// notes held for `lead` blocks.
struct Tapped {
    Tapped(std::vector<int> const& notes, int lead) : s(44000)
    {
        s.PlayHarmonics(kHarmonics, false);
        scope = s.Add(new PartialScope());
        for (int note : notes)
            s.NoteOn(note);
        s.Render(lead);
    }

    // A request, then `blocks` blocks.
    void Request(int blocks)
    {
        if (scope != nullptr)
            scope->RequestSample();
        s.Render(blocks);
    }

    ManagedSound s;
    PartialScope* scope = nullptr;
};

struct CycleCase {
    std::string name;
    std::vector<int> notes;
    int completingBlock; // the block after the request that completes it, 1 first
};

class PartialScopeCycle : public testing::TestWithParam<CycleCase>
{
};

// Each block renders every sounding voice once, in voice order: the first
// block after a request only notes the cycle under way, the second records
// a whole cycle, the third sees the voice index wrap and completes.
TEST_P(PartialScopeCycle, ARequestHoldsOneWholeRenderCycle)
{
    CycleCase const& c = GetParam();
    Tapped t(c.notes, 5);
    ManagedSound& s = t.s;
    PartialScope* scope = t.scope;
    ASSERT_NE(scope, nullptr);

    scope->RequestSample();
    int block = 0;
    while (block < 10 && !scope->SampleComplete()) {
        s.Render(1);
        block++;
    }
    EXPECT_EQ(block, c.completingBlock);

    PartialScope::Sample const& sample = scope->LastSample();
    ASSERT_EQ(sample.count, static_cast<int>(c.notes.size()) * kHarmonics);
    std::map<int, std::vector<float>> byVoice;
    for (int i = 0; i < sample.count; i++)
        byVoice[sample.records[size_t(i)].voice].push_back(sample.records[size_t(i)].frequency);
    ASSERT_EQ(byVoice.size(), c.notes.size()) << "each voice once";
    float highest = 0.0f;
    for (auto const& [voice, frequencies] : byVoice) {
        ASSERT_EQ(frequencies.size(), size_t(kHarmonics)) << "voice " << voice;
        // Harmonics k of the voice's fundamental, in Hz.
        for (int k = 1; k <= kHarmonics; k++)
            EXPECT_NEAR(frequencies[size_t(k - 1)], k * frequencies[0], 1e-3f * k * frequencies[0]);
        highest = std::max(highest, frequencies.back());
    }
    EXPECT_EQ(sample.max_frequency, highest);
    EXPECT_GT(sample.max_amplitude, 0.0f);
}

const CycleCase kCycleCases[] = {
    {"OneVoiceCompletesAtTheThirdRender", {69}, 3},
    {"ThreeVoicesOfOneCycle", {60, 64, 67}, 3},
};

INSTANTIATE_TEST_SUITE_P(Voices, PartialScopeCycle, testing::ValuesIn(kCycleCases),
                         CaseName<CycleCase>);

TEST(PartialScopeSample, OneVoiceIsInHertz)
{
    Tapped t({69}, 3);
    t.Request(3);
    ASSERT_NE(t.scope, nullptr);
    ASSERT_TRUE(t.scope->SampleComplete());
    PartialScope::Sample const& sample = t.scope->LastSample();
    ASSERT_EQ(sample.count, kHarmonics);
    for (int k = 1; k <= kHarmonics; k++)
        EXPECT_NEAR(sample.records[size_t(k - 1)].frequency, 440.0f * k, 0.01f * k);
}

struct EndCase {
    std::string name;
    int blocksBeforeEnd; // after the request
    int recordsLeft;     // in the sample the end completes
};

class PartialScopeVoiceEnd : public testing::TestWithParam<EndCase>
{
};

TEST_P(PartialScopeVoiceEnd, EndingVoicesCompleteTheRequestWithWhatItHolds)
{
    EndCase const& c = GetParam();
    Tapped t({69}, 3);
    t.Request(c.blocksBeforeEnd);
    ManagedSound& s = t.s;
    PartialScope* scope = t.scope;
    ASSERT_NE(scope, nullptr);
    EXPECT_FALSE(scope->SampleComplete());
    s.sound->AllSoundsOff();
    ASSERT_TRUE(scope->SampleComplete());
    EXPECT_EQ(scope->LastSample().count, c.recordsLeft);

    // No voice sounds: a new request waits, the stream is silent.
    scope->RequestSample();
    s.Render(5);
    EXPECT_FALSE(scope->SampleComplete());
    scope->CancelSampling(); // nobody waits: the request is withdrawn
    s.Render(5);
    EXPECT_FALSE(scope->SampleComplete());
}

const EndCase kEndCases[] = {
    {"BeforeAnythingIsRecorded", 0, 0},
    {"AfterTheCycleWasNoted", 1, 0},
    {"WhileRecording", 2, kHarmonics},
};

INSTANTIATE_TEST_SUITE_P(Moments, PartialScopeVoiceEnd, testing::ValuesIn(kEndCases),
                         CaseName<EndCase>);

TEST(PartialScopeSample, AnEndOutsideARequestSilencesTheLastSample)
{
    Tapped t({69}, 3);
    t.Request(3);
    PartialScope* scope = t.scope;
    ASSERT_NE(scope, nullptr);
    ASSERT_TRUE(scope->SampleComplete());
    ASSERT_GT(scope->LastSample().records[0].amplitude, 0.0f);
    scope->CancelSampling(); // no request pending: returns at once

    t.s.sound->AllSoundsOff();
    PartialScope::Sample const& sample = scope->LastSample();
    ASSERT_EQ(sample.count, kHarmonics);
    for (int i = 0; i < sample.count; i++) {
        EXPECT_EQ(sample.records[size_t(i)].frequency, 0.0f);
        EXPECT_EQ(sample.records[size_t(i)].amplitude, 0.0f);
        EXPECT_EQ(sample.records[size_t(i)].voice, 0);
    }
}

// A list is handed on unchanged, request or not.
TEST(PartialScopeStream, PassesTheStreamOnUnchanged)
{
    ManagedSound without(44000);
    ManagedSound with(44000);
    PartialScope* scope = with.Add(new PartialScope());
    ASSERT_NE(scope, nullptr);
    for (ManagedSound* s : {&without, &with}) {
        s->PlayHarmonics(8, false);
        s->NoteOn(60);
        s->NoteOn(67);
        s->Render(4);
    }
    scope->RequestSample();
    without.Render(10);
    with.Render(10);
    EXPECT_TRUE(scope->SampleComplete());
    EXPECT_EQ(with.out, without.out);
}

// More partials in a cycle than the sample's room: the first sample is cut
// at the room, the partials left out are counted, and the next request
// makes room for them all.
TEST(PartialScopeStream, ALargeCycleFitsOnceTheRoomHasGrown)
{
    constexpr int kPartials = PartialScope::kInitialRecords + 1000;
    Partials set;
    set.SetPartialCount(kPartials);
    PartialList list;
    list.AddItem(&set);
    PartialScope scope;
    PartialList* out = nullptr;

    auto sample = [&] {
        scope.RequestSample();
        for (std::uint64_t t = 1; t <= 3; t++)
            scope.RenderPartials(0, t * 100, 100, &list, &out);
        EXPECT_EQ(out, &list);
        EXPECT_TRUE(scope.SampleComplete());
        return scope.LastSample().count;
    };
    EXPECT_EQ(sample(), PartialScope::kInitialRecords);
    EXPECT_EQ(scope.DroppedPartials(), 1000);
    EXPECT_EQ(sample(), kPartials);
    EXPECT_EQ(scope.DroppedPartials(), 1000);
}

} // namespace
