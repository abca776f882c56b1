// vaxo-gallery's wavetable importers in the gallery's window on a virtual X
// server, driven by xdotool: a click on an import button writes the file's
// spectrum into the sounding partial source, and a note rendered through
// the sound manager has that spectrum.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace gallery_wavetable_import_test
{

// One "report: wt-... keyframes= partials= levels=" line.
struct Imported {
    int keyframes = 0;
    int partials = 0;
    std::vector<double> levels;
};

bool ParseImported(const std::string& line, Imported& imported)
{
    const std::size_t at = line.find("keyframes=");
    const std::size_t levels = line.find(" levels=");
    if (at == std::string::npos || levels == std::string::npos)
        return false;
    if (std::sscanf(line.c_str() + at, "keyframes=%d partials=%d", &imported.keyframes,
                    &imported.partials) != 2)
        return false;
    std::istringstream values(line.substr(levels + 8));
    std::string item;
    while (std::getline(values, item, ','))
        imported.levels.push_back(std::stod(item));
    return imported.levels.size() == 8;
}

class GalleryWaveTableImportTest : public test_support::GalleryWindowFixture
{
protected:
    Imported Import(const std::string& importer)
    {
        const std::string output = Click(importer + "-import", "report: " + importer);
        Imported imported;
        std::string last;
        for (const std::string& line :
             test_support::LinesStartingWith(output, "report: " + importer))
            last = line;
        EXPECT_TRUE(ParseImported(last, imported)) << output;
        return imported;
    }
};

TEST_F(GalleryWaveTableImportTest, ImportButtonsWriteWhatIsHeard)
{
    Start("--page wavetable-import", "900x760");
    {
        SCOPED_TRACE("the frame importer's frame 10: a sine mixed with a saw by 9/15");
        const Imported frame = Import("wt-frame");
        EXPECT_EQ(frame.keyframes, 1);
        EXPECT_EQ(frame.partials, 80);
        ASSERT_GT(frame.levels[0], 1e-3);
        // Harmonic 1 at 0.5 (0.4 of the sine, 0.6 of the saw's first), k
        // at 0.5 x 0.6 / k: relative 0.6 / k.
        for (int k = 2; k <= 8; k++)
            EXPECT_NEAR(frame.levels[std::size_t(k - 1)] / frame.levels[0], 0.6 / k, 0.02)
                << "harmonic " << k;
    }
    {
        SCOPED_TRACE("the complete importer: sixteen keyframes");
        const Imported complete = Import("wt-complete");
        EXPECT_EQ(complete.keyframes, 16);
        EXPECT_GT(complete.levels[0], 1e-3);
    }
}

TEST_F(GalleryWaveTableImportTest, ASingleCycleImportsAsOneKeyframe)
{
    Start("--page wavetable-import-single", "900x400");
    // Harmonic 3 at half the first.
    const Imported single = Import("wt-single");
    EXPECT_EQ(single.keyframes, 1);
    ASSERT_GT(single.levels[0], 1e-3);
    EXPECT_NEAR(single.levels[2] / single.levels[0], 0.5, 0.02);
    EXPECT_LT(single.levels[1] / single.levels[0], 0.02);
}

} // namespace gallery_wavetable_import_test
