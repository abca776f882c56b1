// The Gain module: every set that passes is scaled by 10^(dB / 20); 0 dB
// touches nothing.

#include "engine/modules/shapers/Volume.h"
#include "engine/graph/PartialList.h"
#include "engine/partials/Partials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// gainDb is handed to the parameter as given, while factor is the multiplier that must be heard.
// For a gain outside the range the two differ: 500 dB is paired with the factor for 36 dB, about
// 63.1.
struct GainCase {
    float gainDb;
    double factor;
};

class VolumeGain : public testing::TestWithParam<GainCase>
{
};

TEST_P(VolumeGain, ScalesEveryIncomingSetAndPassesTheListOn)
{
    Volume volume;
    volume.gain.SetValue(GetParam().gainDb);
    Partials first;
    Partials second;
    // The sets need not be equally long, so the loops below ask each one for its own count.
    second.SetPartialCount(9);
    PartialList list;
    list.AddItem(&first);
    list.AddItem(&second);
    for (Partials* set : {&first, &second}) {
        for (int i = 0; i < set->GetPartialCount(); i++)
            set->SetNextAmplitude(i, 0.5f + 0.01f * static_cast<float>(i));
    }

    PartialList* out = nullptr;
    volume.RenderPartials(0, 64, 64, &list, &out);
    // The same list comes back because the amplitudes are scaled in place, which is why the sets
    // are read again directly below.
    EXPECT_EQ(out, &list);
    for (Partials* set : {&first, &second}) {
        for (int i = 0; i < set->GetPartialCount(); i++) {
            const double before = 0.5 + 0.01 * i;
            // The tolerance is relative. At -60 dB partial 0 must be 0.5 * 0.001 = 0.0005 to
            // within 5e-10, and a fixed tolerance loose enough for +36 dB would let large errors
            // through there.
            EXPECT_NEAR(set->GetNextAmplitude(i), before * GetParam().factor,
                        before * GetParam().factor * 1e-6)
                << GetParam().gainDb << " dB, partial " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gains, VolumeGain,
                         testing::Values(GainCase{0.0f, 1.0}, GainCase{-60.0f, 0.001},
                                         GainCase{36.0f, std::pow(10.0, 36.0 / 20.0)},
                                         GainCase{-6.0f, std::pow(10.0, -6.0 / 20.0)},
                                         GainCase{12.5f, std::pow(10.0, 12.5 / 20.0)},
                                         // Out of range values play at the range's ends.
                                         GainCase{-200.0f, 0.001},
                                         GainCase{500.0f, std::pow(10.0, 36.0 / 20.0)}));

TEST(VolumeRender, ZeroDecibelsMultipliesNothing)
{
    Volume volume;
    Partials set;
    const float infinity = std::numeric_limits<float>::infinity();
    set.SetNextAmplitude(0, infinity); // times 1 would stay, times anything else not
    set.SetNextAmplitude(1, 0.25f);
    PartialList list;
    list.AddItem(&set);
    PartialList* out = nullptr;
    volume.RenderPartials(0, 64, 64, &list, &out);
    EXPECT_EQ(set.GetNextAmplitude(0), infinity);
    EXPECT_EQ(set.GetNextAmplitude(1), 0.25f);

    // out still holds what the call above wrote, so a null afterwards can only come from this
    // call.
    volume.RenderPartials(0, 64, 64, nullptr, &out);
    EXPECT_EQ(out, nullptr) << "nothing in, nothing out";
}

} // namespace
