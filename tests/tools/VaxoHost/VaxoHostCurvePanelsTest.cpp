// The curve panels driven as a user drives them, inside vaxo-host's window
// on a virtual X server: a Filter inserted behind the default sawtooth from
// the source's output menu gets a point (Control-click in its curve) that
// is then dragged to the bottom, and the filter's response at three
// harmonics is measured in what was heard; a Tremolo inserted behind it is
// switched to its depth curve and given a deeper point, and the modulation
// depth of the notes heard grows.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_curve_panels_test
{

using test_support::Picture;

constexpr std::uint32_t kJunction = 0xFF5484CCu; // a free junction without warning

using namespace screen_search;
using Area = Box;

std::uint32_t Rgb(const Picture& picture, int x, int y)
{
    return picture.At(x, y) & 0xFFFFFFu;
}

// The red delete icons at the left of the panels' headers, top to bottom.
std::vector<Area> DeleteIcons(const Picture& picture)
{
    std::vector<Area> icons;
    for (int y = 30; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            const std::uint32_t c = picture.At(x, y);
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            if (r <= 220 || g < 40 || g > 110 || b < 40 || b > 110)
                continue;
            bool joined = false;
            for (Area& icon : icons)
                if (y <= icon.bottom + 3 && x >= icon.left - 3 && x <= icon.right + 3) {
                    icon.Add(x, y);
                    joined = true;
                    break;
                }
            if (!joined) {
                Area icon;
                icon.Add(x, y);
                icons.push_back(icon);
            }
        }
    return icons;
}

// The curve editor of the panel whose header holds `icon`: the run of the
// editor's background above the curve and the run of its fill below it in
// one column, starting under the panel's tool bar.
struct Editor {
    Area area;
    int curveY = -1;
};

bool Teal(std::uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > r + 60 && b > r + 60;
}

Editor FindEditor(const Picture& picture, const Area& icon, int x)
{
    Editor editor;
    // Two rows into the editor, under the header and the tool bar.
    const int from = icon.CentreY() + 28;
    const std::uint32_t background = Rgb(picture, x, from);
    int y = from;
    while (y < picture.height && Rgb(picture, x, y) == background)
        y++;
    const int curve = y;
    while (y < picture.height && !Teal(Rgb(picture, x, y)))
        y++;
    while (y < picture.height && Teal(Rgb(picture, x, y)))
        y++;
    if (curve - from < 5 || y - curve < 3)
        return editor;
    editor.area.Add(icon.left - 2, from);
    // The workspace's panels are 320 wide; the editor spans them.
    editor.area.Add(icon.left - 2 + 319, y - 1);
    editor.curveY = curve;
    return editor;
}

// The magnitudes of harmonics 1..n of `fundamental` over frames [from, to)
// of the left channel.
std::vector<double> Harmonics(const std::vector<float>& samples, double rate, double fundamental,
                              long long from, long long to, int n)
{
    std::vector<double> levels;
    for (int k = 1; k <= n; k++) {
        const double w = 2 * std::numbers::pi * fundamental * k / rate;
        double re = 0, im = 0;
        for (long long i = from; i < to && 2 * i < (long long)samples.size(); i++) {
            re += samples[std::size_t(2 * i)] * std::cos(w * double(i));
            im -= samples[std::size_t(2 * i)] * std::sin(w * double(i));
        }
        levels.push_back(std::sqrt(re * re + im * im) / double(to - from));
    }
    return levels;
}

// (max - min) / (max + min) of the peak level in windows of 5 ms over
// frames [from, to) of the left channel.
double ModulationDepth(const std::vector<float>& samples, double rate, long long from, long long to)
{
    const long long window = (long long)(rate / 200);
    double top = 0, bottom = 1e9;
    for (long long at = from; at + window <= to; at += window) {
        float peak = 0;
        for (long long i = at; i < at + window && 2 * i < (long long)samples.size(); i++)
            peak = std::max(peak, std::fabs(samples[std::size_t(2 * i)]));
        top = std::max(top, double(peak));
        bottom = std::min(bottom, double(peak));
    }
    return top + bottom > 0 ? (top - bottom) / (top + bottom) : 0;
}

class DrivenCurvePanels : public test_support::DrivenEditor
{
protected:
    // The start of the next note of the phrase (one a second) at least
    // 50 ms away, once 0.8 s of it have been played.
    long long NextNotePlayed() { return NextNoteHeardFor(0.8); }

    // Opens the menu of the lowest free output junction and chooses line
    // `index` by its name; the picture afterwards.
    Picture InsertBelow(const Picture& picture, std::size_t index, const std::string& name)
    {
        const std::vector<Area> junctions = Squares(picture, kJunction);
        EXPECT_FALSE(junctions.empty()) << "no free output junction";
        if (junctions.empty())
            return picture;
        const Area junction = junctions.back();
        HoverAndClick(junction.CentreX(), junction.CentreY());
        const Picture menu = ShotWhenChanged(picture, 0, 30, picture.width, picture.height, 2000,
                                             name + "-menu.png");
        const Area inside = MenuInside(menu, junction.right + 1);
        const std::vector<Area> lines =
            inside.Empty() ? std::vector<Area>() : TextLines(menu, inside);
        EXPECT_GT(lines.size(), index) << "menu lines";
        if (lines.size() <= index)
            return menu;
        HoverAndClick(lines[index].left + 8, lines[index].CentreY());
        return ShotWhenChanged(menu, 0, 30, picture.width, picture.height, 4000, name + ".png");
    }
};

// One note of C4 a second. The Filter inserted from the source's output
// menu passes everything; a point added at about a twelfth of its axis
// (some 2000 Hz) and dragged to the bottom of the curve keeps the
// fundamental, halves the fourth harmonic and takes the tenth away. The
// Tremolo inserted behind it modulates by its 20 %; on its depth curve a
// point near 0 Hz at 90 % deepens the modulation of what is heard.
TEST_F(DrivenCurvePanels, AFilterPointMovedAndATremoloDepthChangedAreHeard)
{
    const std::string wav = folder.At("heard.wav");
    std::string notes;
    for (int second = 0; second < 90; second++)
        notes += " 60:" + std::to_string(second) + ":0.95:100";
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + notes));
    ASSERT_TRUE(HeardAtLeast((long long)(0.5 * kRate))) << fProgram.Output();
    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");
    const long long open = NextNotePlayed();

    // "Filter", the fifth line of the output menu.
    const Picture filtered = InsertBelow(start, 4, "filter");
    std::vector<Area> icons = DeleteIcons(filtered);
    ASSERT_GE(icons.size(), 2u) << "no Filter panel";
    const long long flat = NextNotePlayed();

    const Area filterIcon = icons.back();
    const Editor filter = FindEditor(filtered, filterIcon, filterIcon.left + 150);
    ASSERT_FALSE(filter.area.Empty()) << "no curve editor under the Filter's header";
    const int width = filter.area.right - filter.area.left;
    const int x = filter.area.left + width / 12;
    const int y = filter.area.top + (filter.curveY - filter.area.top) / 2;
    HoverAndClick(x, y, true);
    const Picture pointed =
        ShotWhenChanged(filtered, 0, 30, filtered.width, filtered.height, 100, "pointed.png");
    Drag(x, y, x, filter.area.bottom + 30);
    const Picture dragged =
        ShotWhenChanged(pointed, 0, 30, pointed.width, pointed.height, 100, "dragged.png");
    const long long shaped = NextNotePlayed();

    // "Tremolo", the sixth line of the Filter's output menu.
    // Taken once the canvas has come to rest (it scrolls to the new panel).
    const Picture tremoloShot = InsertBelow(dragged, 5, "tremolo");
    icons = DeleteIcons(tremoloShot);
    ASSERT_GE(icons.size(), 3u) << "no Tremolo panel";
    const long long shallow = NextNotePlayed();

    // The tool bar under the header: frequency, partials, then rate, depth
    // and phase; the depth button lies 75 pixels into the panel. Its look
    // changes once it is chosen.
    const Area tremoloIcon = icons.back();
    const int bx = tremoloIcon.left - 2 + 75;
    const int by = tremoloIcon.CentreY() + 16;
    HoverAndClick(bx, by);
    // Away, so that the button's help stays closed over the curve.
    Move(100, tremoloIcon.CentreY() + 100);
    const Picture depthShot = Settled("depth.png");
    ASSERT_GT(Differing(tremoloShot, depthShot, bx - 8, by - 8, bx + 8, by + 8), 8)
        << "the depth button was not chosen";
    const Editor tremolo = FindEditor(depthShot, tremoloIcon, tremoloIcon.left + 150);
    ASSERT_FALSE(tremolo.area.Empty()) << "no curve editor under the Tremolo's header";
    const int depthHeight = tremolo.area.bottom - tremolo.area.top;
    const Area& area = tremolo.area;
    HoverAndClick(area.left + 10, area.top + depthHeight / 10, true);
    const Picture deeper = Settled("deeper.png");
    ASSERT_GT(Differing(depthShot, deeper, area.left, area.top, area.right, area.bottom), 100)
        << "no deeper point drawn";
    const long long deep = NextNotePlayed();

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> samples = test_support::ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (deep + (long long)(0.8 * kRate)));
    const double note = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    auto harmonics = [&](long long at) {
        const long long from = at + (long long)(0.2 * kRate);
        return Harmonics(samples, kRate, note, from, from + (long long)(0.5 * kRate), 10);
    };
    const std::vector<double> before = harmonics(open);
    const std::vector<double> passed = harmonics(flat);
    const std::vector<double> after = harmonics(shaped);
    // The response at C4 (261 Hz), C6 (1047 Hz) and E7 (2616 Hz).
    for (int k : {1, 4, 10}) {
        SCOPED_TRACE(k);
        ASSERT_GT(before[std::size_t(k - 1)], 1e-4);
        EXPECT_NEAR(passed[std::size_t(k - 1)] / before[std::size_t(k - 1)], 1.0, 0.1)
            << "a new Filter passes everything";
    }
    EXPECT_GT(after[0] / before[0], 0.7);
    EXPECT_GT(after[3] / before[3], 0.2);
    EXPECT_LT(after[3] / before[3], 0.8);
    EXPECT_LT(after[9] / before[9], 0.05);

    auto depth = [&](long long at) {
        return ModulationDepth(samples, kRate, at + (long long)(0.2 * kRate),
                               at + (long long)(0.7 * kRate));
    };
    EXPECT_NEAR(depth(shallow), 0.2, 0.06) << "the Tremolo's own depth";
    EXPECT_GT(depth(deep), 0.45) << "the deeper point was not heard";
}

} // namespace host_curve_panels_test

#endif
