// The quick preview's sound: its note rises over the envelope the source
// panels give it (attack 200 ms, shape 75), heard in what the manager
// renders.

#include "editor/panels/sources/QuickPreview.h"

#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/SoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr int kRate = 48000;

// The largest sample of the frames from `from` to `to` (in ms) of `out`.
float PeakBetween(const std::vector<float>& out, int fromMs, int toMs)
{
    float peak = 0;
    for (int i = kRate * fromMs / 1000; i < kRate * toMs / 1000; i++)
        peak = std::max(peak, std::fabs(out[std::size_t(i)]));
    return peak;
}

TEST(QuickPreview, TheNoteRisesOverTheTwoHundredMillisecondAttack)
{
    p_build_lookup_tables();
    Partials sine;
    sine.SetSine(1);
    quick_preview::Setup setup;
    setup.partials = &sine;
    SoundManager manager;
    manager.SetSamplingRate(kRate);
    ASSERT_TRUE(quick_preview::Start(&manager, setup).Valid());

    std::vector<float> out(std::size_t(kRate / 2), 0.0f);
    for (int at = 0; at < int(out.size()); at += 256)
        manager.RenderFloat(std::uint64_t(at), std::min(256, int(out.size()) - at),
                            out.data() + at);
    // Sustained from the end of the attack and the 20 ms decay on.
    const float sustained = PeakBetween(out, 300, 400);
    ASSERT_GT(sustained, 0.01f);
    // Early in the attack the note is still well below; it rises to the
    // attack's end at 200 ms, from which it decays to the sustain level,
    // 0.8 of that top.
    const float top = PeakBetween(out, 190, 200);
    EXPECT_LT(PeakBetween(out, 5, 10), 0.5f * sustained);
    EXPECT_GT(top, 1.05f * PeakBetween(out, 45, 50));
    EXPECT_NEAR(sustained, 0.8f * top, 0.05f * top);
}

} // namespace
