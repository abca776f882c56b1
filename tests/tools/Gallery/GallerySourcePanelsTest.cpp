// vaxo-gallery's source panels in the gallery's window on a virtual X
// server, driven by xdotool as a user drives them: the wheel over the
// Waveforms panel's Square row and a click on "Generate Random Waveform"
// each change what a note of the module plays, as the panel's report of a
// note played after the change shows.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace gallery_source_panels_test
{

// The levels of the last "report: waveforms-new levels=..." line.
std::vector<double> LastLevels(const std::string& output)
{
    std::vector<double> levels;
    for (const std::string& line :
         test_support::LinesStartingWith(output, "report: waveforms-new levels=")) {
        levels.clear();
        std::istringstream items(line.substr(line.find('=') + 1));
        std::string item;
        while (std::getline(items, item, ','))
            levels.push_back(std::atof(item.c_str()));
    }
    return levels;
}

class GallerySourcePanelsTest : public test_support::GalleryWindowFixture
{
};

TEST_F(GallerySourcePanelsTest, TheWaveformsPanelsControlsChangeWhatTheModulePlays)
{
    Start("--page source-panels", "1560x1000");
    // The wheel up over Square: a square joins the sawtooth, and the even
    // harmonics (harmonic 2 at half the fundamental's level in a sawtooth)
    // fall behind.
    std::string wheel = "xdotool mousemove " + Centre("waveforms-square");
    for (int i = 0; i < 40; i++)
        wheel += " click 4";
    const std::vector<double> squared = LastLevels(Send(wheel, "report: waveforms-new"));
    ASSERT_EQ(squared.size(), 8u);
    EXPECT_NEAR(squared[0], 1.0, 1e-6);
    EXPECT_LT(squared[1], 0.45);
    // Odd harmonics fall as 1/n in both.
    EXPECT_NEAR(squared[2], 1.0 / 3, 0.02);

    const std::vector<double> generated =
        LastLevels(Click("waveforms-generate", "report: waveforms-new"));
    ASSERT_EQ(generated.size(), 8u);
    double apart = 0;
    for (std::size_t k = 1; k < 8; k++)
        apart += std::fabs(generated[k] - squared[k]);
    EXPECT_GT(apart, 0.05);
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace gallery_source_panels_test
