// vaxo-gallery's sounding partial editor in the gallery's window on a
// virtual X server, driven by xdotool as a user drives it: after each
// gesture the module's set as the engine holds it is what was drawn, and a
// note rendered through the sound manager has that spectrum.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace gallery_partial_editor_test
{

// One partial as a report lists it: its frequency in harmonics of the note, its amplitude, and
// whether the editor has it selected. The tests write their expected sets in the same form.
struct Partial {
    float frequency;
    float amplitude;
    bool selected;
};

// One "report: heard-... axis= scale= set= levels=" line.
struct Heard {
    float axis = 0;
    float scale = 0;
    std::vector<Partial> set;
    std::vector<double> levels;
};

// Cuts the line at its three markers, so they must come in the order axis, set, levels. Partials
// and levels are appended, so the caller passes a fresh Heard; after a false return it may be
// partly filled.
bool ParseHeard(const std::string& line, Heard& heard)
{
    const std::size_t axis = line.find("axis=");
    const std::size_t set = line.find(" set=");
    const std::size_t levels = line.find(" levels=");
    if (axis == std::string::npos || set == std::string::npos || levels == std::string::npos)
        return false;
    if (std::sscanf(line.c_str() + axis, "axis=%f scale=%f", &heard.axis, &heard.scale) != 2)
        return false;
    // The 5 skips " set=". An item such as "3:0.5:1" is harmonic 3 at amplitude 0.5, selected. An
    // empty list gives no items and is accepted as an empty set.
    std::istringstream partials(line.substr(set + 5, levels - set - 5));
    std::string item;
    while (std::getline(partials, item, ',')) {
        Partial p{};
        int selected = 0;
        if (std::sscanf(item.c_str(), "%f:%f:%d", &p.frequency, &p.amplitude, &selected) != 3)
            return false;
        p.selected = selected != 0;
        heard.set.push_back(p);
    }
    std::istringstream values(line.substr(levels + 8));
    while (std::getline(values, item, ','))
        heard.levels.push_back(std::stod(item));
    // ExpectSet indexes levels 0 to 11 without checking, so any other count is refused here.
    return heard.levels.size() == 12;
}

class GalleryPartialEditorTest : public test_support::GalleryWindowFixture
{
protected:
    // The editors are 400 x 200 over harmonics 0 to 10: harmonic f at
    // 40 f pixels from the left edge, amplitude a floor(scale a) pixels
    // above the bottom.
    static int X(float f) { return int(std::floor(40 * f + 0.5f)); }
    // Window rows count downwards, hence the subtraction from the height of 200. At a scale of
    // 198, amplitude 0.25 is floor(49.5) = 49 pixels high, so its tip is at row 151. Needs fScale,
    // which Reset sets.
    int TipY(float a) const { return 200 - int(std::floor(fScale * a)); }
    // Half way up the bar, well away from the tip: in the example above 49 / 2 = 24 pixels high,
    // row 176.
    int BarY(float a) const { return 200 - int(std::floor(fScale * a)) / 2; }
    std::string Edit(float f, int dy) { return At("heard-edit", X(f), dy); }

    // Runs a gesture and reads the last report it brought.
    Heard Gesture(const std::string& command)
    {
        const std::string output = Send(command, "report: heard-");
        std::string last;
        for (const std::string& line : test_support::LinesStartingWith(output, "report: heard-"))
            last = line;
        Heard heard;
        // Without a report line the parse fails here and an empty Heard is returned, since a
        // function with a result can't use the ASSERT macros.
        EXPECT_TRUE(ParseHeard(last, heard)) << command << "\n" << output;
        return heard;
    }
    void Reset()
    {
        const Heard heard = Gesture("xdotool mousemove " + Centre("heard-reset") + " click 1");
        // The scale is taken from the program's own report, so the rows that TipY and BarY give
        // match what the editor draws. X has its 40 pixels per harmonic fixed, which holds only
        // while the axis ends at 10.
        fScale = heard.scale;
        ASSERT_NEAR(heard.axis, 10, 1e-3);
        ASSERT_GT(fScale, 100);
        ExpectSet(heard, {{1, 1, false}, {3, 0.5f, false}, {5, 0.25f, false}, {8, 0.5f, false}});
    }

    // Compares by index, so expected partials are listed by rising frequency, also after a drag
    // has changed their order. The tolerance applies to the amplitudes alone.
    static void ExpectSet(Heard const& heard, std::vector<Partial> const& expected,
                          float tolerance = 1e-3f)
    {
        ASSERT_EQ(heard.set.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(heard.set[i].frequency, expected[i].frequency, 1e-3);
            EXPECT_NEAR(heard.set[i].amplitude, expected[i].amplitude, tolerance);
            EXPECT_EQ(heard.set[i].selected, expected[i].selected);
        }
        // What the note played has the set's spectrum: each whole harmonic
        // at its amplitude relative to the loudest, the others silent.
        std::vector<double> drawn(12, 0.0);
        // Built from the reported set, not the expected one, so a wider amplitude tolerance does
        // not loosen the spectrum check. Partials on the same harmonic add up.
        for (Partial const& p : heard.set) {
            const int k = int(std::lround(p.frequency));
            ASSERT_NEAR(p.frequency, k, 1e-3) << "the spectrum check takes whole harmonics";
            if (k >= 1 && k <= 12)
                drawn[std::size_t(k - 1)] += p.amplitude;
        }
        const double loudestDrawn = *std::max_element(drawn.begin(), drawn.end());
        const double loudestHeard = *std::max_element(heard.levels.begin(), heard.levels.end());
        // Both spectra are divided by their loudest harmonic, which cancels the overall volume; a
        // silent note would make that division meaningless.
        ASSERT_GT(loudestHeard, 1e-4) << "nothing heard";
        for (int k = 0; k < 12; k++)
            EXPECT_NEAR(heard.levels[std::size_t(k)] / loudestHeard,
                        drawn[std::size_t(k)] / loudestDrawn, 0.03)
                << "harmonic " << k + 1;
    }

    // Pixels per unit of amplitude; 0 until the first Reset, so no row may be worked out before
    // it.
    float fScale = 0;
};

// Harmonics 1, 3, 5 and 8 at 1, 0.5, 0.25 and 0.5 after each reset.
TEST_F(GalleryPartialEditorTest, GesturesEditWhatIsHeard)
{
    Start("--page partial-editor-heard");
    Reset();

    {
        SCOPED_TRACE("a click picks the closest partial");
        Heard h = Gesture("xdotool mousemove " + At("heard-edit", X(3) + 2, BarY(0.5f)) +
                          " click 1");
        ExpectSet(h, {{1, 1, false}, {3, 0.5f, true}, {5, 0.25f, false}, {8, 0.5f, false}});
        // No reset in between: the plain click on 5 must also drop the selection of 3.
        h = Gesture("xdotool mousemove " + At("heard-edit", X(5) - 3, BarY(0.25f)) + " click 1");
        ExpectSet(h, {{1, 1, false}, {3, 0.5f, false}, {5, 0.25f, true}, {8, 0.5f, false}});
    }
    {
        SCOPED_TRACE("a tip dragged up and on to the next harmonic, Shift snapping");
        Reset();
        Send("xdotool mousemove " + Edit(5, TipY(0.25f)) + " mousedown 1", "");
        // The pause lets the drag start before the next moves (see the
        // curve editor's test).
        Send("xdotool keydown shift mousemove " + Edit(5.5f, TipY(0.25f) - 50) + " sleep 0.3", "");
        Send("xdotool mousemove " + Edit(6, TipY(0.25f) - 80) + " sleep 0.1", "");
        // The rows are all measured from the pressed tip, so the rise is 99 pixels in total, not
        // 50 + 80 + 99, and the amplitude grows by 99 / fScale.
        const Heard h = Gesture("xdotool mousemove " + Edit(6, TipY(0.25f) - 99) +
                                " sleep 0.2 mouseup 1 keyup shift");
        ExpectSet(h, {{1, 1, false}, {3, 0.5f, false}, {6, 0.25f + 99 / fScale, true},
                      {8, 0.5f, false}});
    }
    {
        SCOPED_TRACE("a selection dragged by its first partial: the rest follow by the ratio");
        Reset();
        Gesture("xdotool mousemove " + Edit(1, BarY(1)) + " click 1");
        // Shift adds partial 3 to the selection instead of replacing partial 1.
        Gesture("xdotool mousemove " + Edit(3, BarY(0.5f)) + " keydown shift click 1 keyup shift");
        Send("xdotool mousemove " + Edit(1, BarY(1)) + " mousedown 1", "");
        Send("xdotool keydown shift mousemove " + Edit(1.5f, BarY(1)) + " sleep 0.3", "");
        const Heard h = Gesture("xdotool mousemove " + Edit(2, BarY(1)) +
                                " sleep 0.2 mouseup 1 keyup shift");
        // Partial 1 went to 2, a ratio of 2, so 3 lands on 6 and not on 4. It has passed the
        // unselected 5, which now comes before it. The drag was level, so the amplitudes stay.
        ExpectSet(h, {{2, 1, true}, {5, 0.25f, false}, {6, 0.5f, true}, {8, 0.5f, false}});
    }
    {
        SCOPED_TRACE("the pencil draws 1 to 5 at one level");
        Reset();
        const int y = 200 - 99;
        // The stroke starts 10 pixels before harmonic 1 and ends 10 past harmonic 5, columns 30 to
        // 210, so the partials at columns 40 and 200 lie inside it.
        Send("xdotool mousemove " + At("heard-pencil", X(1) - 10, y) + " mousedown 1 sleep 0.2",
             "");
        for (float f : {2.0f, 3.0f, 4.0f})
            Send("xdotool mousemove " + At("heard-pencil", X(f), y) + " sleep 0.1", "");
        const Heard h = Gesture("xdotool mousemove " + At("heard-pencil", X(5) + 10, y) +
                                " sleep 0.2 mouseup 1");
        const float level = 99 / fScale;
        // Harmonics 2 and 4 stay empty: the stroke sets the partials it passes and adds none. The
        // tolerance is one and a half pixels expressed as amplitude.
        ExpectSet(h, {{1, level, false}, {3, level, false}, {5, level, false}, {8, 0.5f, false}},
                  1.5f / fScale);
    }
    {
        SCOPED_TRACE("a band from harmonic 2 to 6 selects 3 and 5");
        Reset();
        // Column 80 lies midway between the partials at 40 and 120, and row 190 is near the
        // bottom. The band ends at column 240, past 5 at 200 and short of 8 at 320.
        Send("xdotool mousemove " + Edit(2, 190) + " mousedown 1", "");
        Send("xdotool mousemove " + Edit(3.5f, 190) + " sleep 0.3", "");
        const Heard h =
            Gesture("xdotool mousemove " + Edit(6, 190) + " sleep 0.2 mouseup 1");
        ExpectSet(h, {{1, 1, false}, {3, 0.5f, true}, {5, 0.25f, true}, {8, 0.5f, false}});
    }
    {
        SCOPED_TRACE("the wheel over harmonic 8 raises it by a tenth");
        Reset();
        const Heard h = Gesture("xdotool mousemove " + Edit(8, BarY(0.5f)) + " click 4");
        // A tenth of the partial's own amplitude, 0.5 to 0.55, not to 0.6; the wheel leaves it
        // unselected.
        ExpectSet(h, {{1, 1, false}, {3, 0.5f, false}, {5, 0.25f, false}, {8, 0.55f, false}});
    }
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace gallery_partial_editor_test
