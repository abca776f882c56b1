// vaxo-gallery's sounding noise editor in the gallery's window on a virtual
// X server, driven by xdotool as a user drives it: a section drawn with the
// pencil is where it was drawn and heard there, and dragged it moves, and
// so does the band a note of it plays.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace gallery_noise_editor_test
{

struct Section {
    float low;
    float high;
    float peak;
    bool selected;
};

// One "report: noise-... sections= centroid= inside= power=" line.
struct Heard {
    std::vector<Section> sections;
    double centroid = 0;
    double inside = 0;
    double power = 0;
};

bool ParseHeard(const std::string& line, Heard& heard)
{
    const std::size_t sections = line.find("sections=");
    const std::size_t centroid = line.find(" centroid=");
    if (sections == std::string::npos || centroid == std::string::npos)
        return false;
    std::istringstream items(line.substr(sections + 9, centroid - sections - 9));
    std::string item;
    while (std::getline(items, item, ',')) {
        Section s{};
        int selected = 0;
        if (std::sscanf(item.c_str(), "%f:%f:%f:%d", &s.low, &s.high, &s.peak, &selected) != 4)
            return false;
        s.selected = selected != 0;
        heard.sections.push_back(s);
    }
    return std::sscanf(line.c_str() + centroid, " centroid=%lf inside=%lf power=%lf",
                       &heard.centroid, &heard.inside, &heard.power) == 3;
}

class GalleryNoiseEditorTest : public test_support::GalleryWindowFixture
{
protected:
    // The editors are 400 x 200 over harmonics 0 to 20: harmonic f at 20 f
    // pixels from the left edge; amplitude 1 at 198 pixels above the bottom.
    static int X(float f) { return int(std::floor(20 * f + 0.5f)); }
    static int Y(float a) { return 200 - int(std::floor(198 * a)); }

    Heard Gesture(const std::string& command)
    {
        const std::string output = Send(command, "report: noise-");
        std::string last;
        for (const std::string& line : test_support::LinesStartingWith(output, "report: noise-"))
            last = line;
        Heard heard;
        EXPECT_TRUE(ParseHeard(last, heard)) << command << "\n" << output;
        return heard;
    }
};

TEST_F(GalleryNoiseEditorTest, ADrawnSectionIsHeardWhereItIsMoved)
{
    Start("--page noise-editor-heard");
    Heard h = Gesture("xdotool mousemove " + Centre("noise-reset") + " click 1");
    EXPECT_TRUE(h.sections.empty());

    // The pencil from harmonic 4 to 8 at amplitude 0.5. The stroke holds
    // the positions the pointer moved to, the first a pixel past the press.
    Send("xdotool mousemove " + At("noise-pencil", X(4), Y(0.5f)) + " mousedown 1 sleep 0.2", "");
    Send("xdotool mousemove " + At("noise-pencil", X(4) + 1, Y(0.5f)) + " sleep 0.1", "");
    for (float f : {5.0f, 6.0f, 7.0f})
        Send("xdotool mousemove " + At("noise-pencil", X(f), Y(0.5f)) + " sleep 0.1", "");
    h = Gesture("xdotool mousemove " + At("noise-pencil", X(8), Y(0.5f)) + " sleep 0.2 mouseup 1");
    ASSERT_EQ(h.sections.size(), 1u);
    EXPECT_NEAR(h.sections[0].low, 4, 0.06);
    EXPECT_NEAR(h.sections[0].high, 8, 0.06);
    EXPECT_NEAR(h.sections[0].peak, 0.5f, 0.01);
    ASSERT_GT(h.power, 0);
    EXPECT_GT(h.inside, 0.95);
    EXPECT_NEAR(h.centroid, 6, 0.5);

    // Dragged by its body from 6 to 9 in the other editor: frequencies times
    // 1.5, and the note's band follows.
    Send("xdotool mousemove " + At("noise-edit", X(6), Y(0.1f)) + " mousedown 1", "");
    Send("xdotool mousemove " + At("noise-edit", X(7.5f), Y(0.1f)) + " sleep 0.3", "");
    h = Gesture("xdotool mousemove " + At("noise-edit", X(9), Y(0.1f)) + " sleep 0.2 mouseup 1");
    ASSERT_EQ(h.sections.size(), 1u);
    EXPECT_NEAR(h.sections[0].low, 6, 0.1);
    EXPECT_NEAR(h.sections[0].high, 12, 0.15);
    EXPECT_NEAR(h.sections[0].peak, 0.5f, 0.01);
    EXPECT_TRUE(h.sections[0].selected);
    EXPECT_GT(h.inside, 0.95);
    EXPECT_NEAR(h.centroid, 9, 0.6);
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace gallery_noise_editor_test
