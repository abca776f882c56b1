// vaxo-gallery's parameter panels in the gallery's window on a virtual X
// server, driven by xdotool as a user drives them: the wheel over the Gain
// panel's row lowers what a note of the sawtooth behind it plays by the
// decibels it sets, and the wheel over the FM panel's Index row moves the
// module's note into its sidebands, as the panels' reports of a note played
// after each change show.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace gallery_parameter_panels_test
{

// The value of `key=` in a report line (0 when it is missing).
double Field(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + key.size() + 2);
}

// The comma-separated values of `key=` in a report line.
std::vector<double> Fields(const std::string& line, const std::string& key)
{
    std::vector<double> values;
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return values;
    std::istringstream items(line.substr(at + key.size() + 2));
    std::string item;
    while (std::getline(items, item, ','))
        values.push_back(std::atof(item.c_str()));
    return values;
}

class GalleryParameterPanelsTest : public test_support::GalleryWindowFixture
{
protected:
    // Runs a driver command and waits for `count` whole report lines of the
    // element printed after it; the last of them ("" when they did not
    // come).
    std::string Drive(const std::string& command, const std::string& element, int count)
    {
        const std::size_t from = fProgram.Output().size();
        std::string output;
        EXPECT_EQ(fProgram.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        const std::string prefix = "report: " + element + " ";
        for (;;) {
            std::vector<std::string> lines;
            const std::string& all = fProgram.Output();
            for (std::size_t at = all.find(prefix, from); at != std::string::npos;
                 at = all.find(prefix, at + 1)) {
                const std::size_t end = all.find('\n', at);
                if (end == std::string::npos)
                    break;
                lines.push_back(all.substr(at, end - at));
            }
            if (int(lines.size()) >= count)
                return lines.back();
            if (!fProgram.WaitFor("\n", test_support::kInputWait, all.size())) {
                ADD_FAILURE() << command << ": " << lines.size() << " of " << count << " \""
                              << prefix << "\" lines\n"
                              << fProgram.Output().substr(from);
                return "";
            }
        }
    }

    // `clicks` turns of the wheel over the named element, up (button 4) or
    // down (button 5).
    std::string Wheel(const std::string& name, int clicks, int button, const std::string& element)
    {
        std::string command = "xdotool mousemove " + Centre(name);
        for (int i = 0; i < clicks; i++)
            command += " click " + std::to_string(button);
        return Drive(command, element, clicks);
    }
};

TEST_F(GalleryParameterPanelsTest, TheGainRowLowersTheNoteByTheDecibelsItSets)
{
    Start("--page parameter-panels", "1000x2600", "1024x1024x24");
    const std::string first = Wheel("gain-slider", 1, 5, "gain");
    ASSERT_FALSE(first.empty());
    const std::string lowered = Wheel("gain-slider", 10, 5, "gain");
    ASSERT_FALSE(lowered.empty());
    const double gainBefore = Field(first, "gain"), gainAfter = Field(lowered, "gain");
    // The default is 0 dB: each turn lowers it.
    EXPECT_LT(gainBefore, 0.0) << first;
    EXPECT_LT(gainAfter, gainBefore - 3) << lowered;
    // The note sounds (a sawtooth well above silence) and falls as the gain.
    EXPECT_GT(Field(first, "level"), -80.0) << first;
    EXPECT_NEAR(Field(first, "level") - Field(lowered, "level"), gainBefore - gainAfter, 0.3)
        << first << "\n" << lowered;
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryParameterPanelsTest, TheIndexRowMovesTheFMNoteIntoItsSidebands)
{
    Start("--page parameter-panels", "1000x2600", "1024x1024x24");
    const std::string first = Wheel("fm-index-slider", 1, 4, "fm");
    ASSERT_FALSE(first.empty());
    const std::string raised = Wheel("fm-index-slider", 20, 4, "fm");
    ASSERT_FALSE(raised.empty());
    EXPECT_GT(Field(raised, "index"), Field(first, "index") + 1.5) << first << "\n" << raised;
    // At Fc/Fm = 4 the second harmonic is the carrier's fourth upper
    // sideband, J4(index): it grows with the index against the carrier.
    const std::vector<double> before = Fields(first, "levels"), after = Fields(raised, "levels");
    ASSERT_EQ(before.size(), 8u) << first;
    ASSERT_EQ(after.size(), 8u) << raised;
    EXPECT_GT(after[1], before[1] + 0.05) << first << "\n" << raised;
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace gallery_parameter_panels_test
