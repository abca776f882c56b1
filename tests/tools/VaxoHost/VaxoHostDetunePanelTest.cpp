// The Detune panel driven as a user drives it, inside vaxo-host's window on
// a virtual X server: a Detune inserted behind the default sound's sawtooth
// from the source's output menu, its Detune row turned to 100 % with the
// wheel (each oscillator then sounds at its own ratio) and the source's
// harmonic count to 1, then the outermost line of its detune editor
// dragged further out with xdotool. The copies of the note are found in
// the spectrum of the WAV the host wrote, before and after: the copy of
// the dragged oscillator moves to the ratio the drag set, and the spread
// of the copies widens by as much.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_detune_panel_test
{

using test_support::Picture;

// The module's six default oscillators: at Detune 100 % oscillator j
// sounds at ratio_j times the input's frequency. The highest and lowest of
// the six ratios.
constexpr double kHighest = 1.1074524; // oscillator 4
constexpr double kLowest = 0.88997686; // oscillator 5
// The lines' colour, "Partial Unselected" at its default.
constexpr std::uint32_t kLine = 0xFF00FFFFu;
constexpr double kNote = 261.6255653; // MIDI note 60
constexpr int kMeasured = 65536;
constexpr double kSampleRate = 48000;
// A note of the phrase every 2 s, 1.9 s long, measured from 0.2 s on.
constexpr double kPeriod = 2.0;
constexpr long long kSettle = 9600;

using namespace screen_search;

// The free output junction's square (a connection's blue, no warning).
Box FindJunction(const Picture& picture, int top)
{
    Box box;
    for (int y = std::max(top, 30); y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if ((picture.At(x, y) | 0xFF000000u) == 0xFF5484CCu)
                box.Add(x, y);
    return box;
}

// The detune editor's lines below `top`: columns holding a run of at least
// 12 pixels of the lines' colour, each with the run's foot, left to right.
std::vector<Box> EditorLines(const Picture& picture, int top)
{
    std::vector<Box> lines;
    for (int x = 0; x < picture.width; x++) {
        Box column;
        int run = 0;
        for (int y = std::max(top, 30); y < picture.height; y++) {
            if ((picture.At(x, y) | 0xFF000000u) == kLine) {
                run++;
                if (run >= 12)
                    column.Add(x, y);
            } else {
                run = 0;
            }
        }
        if (!column.Empty())
            lines.push_back(column);
    }
    return lines;
}

// The frequencies of the peaks between `low` and `high` Hz at least a
// fifth as strong as the strongest there, in the left channel's frames
// [from, from + kMeasured) under a Hann window, on a 0.1 Hz grid, each
// refined by a parabola through its neighbours.
std::vector<double> Peaks(const std::vector<float>& samples, long long from, double low,
                          double high)
{
    std::vector<double> window(kMeasured);
    for (int i = 0; i < kMeasured; i++)
        window[std::size_t(i)] = (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kMeasured)) *
                                 samples[std::size_t(2 * (from + i))];
    const double step = 0.1;
    std::vector<double> levels;
    for (double hz = low; hz <= high; hz += step) {
        // A rotating phasor: one complex multiplication a sample.
        const double w = 2 * std::numbers::pi * hz / kSampleRate;
        const std::complex<double> turn(std::cos(w), -std::sin(w));
        std::complex<double> phasor(1, 0), sum(0, 0);
        for (int i = 0; i < kMeasured; i++) {
            sum += window[std::size_t(i)] * phasor;
            phasor *= turn;
        }
        levels.push_back(std::abs(sum));
    }
    const double strongest = *std::max_element(levels.begin(), levels.end());
    std::vector<double> peaks;
    for (std::size_t k = 1; k + 1 < levels.size(); k++) {
        if (levels[k] < strongest / 5 || levels[k] <= levels[k - 1] || levels[k] < levels[k + 1])
            continue;
        const double a = levels[k - 1], b = levels[k], c = levels[k + 1];
        const double shift = (a - c) / (2 * (a - 2 * b + c));
        peaks.push_back(low + (double(k) + (std::isfinite(shift) ? shift : 0)) * step);
    }
    return peaks;
}

class DrivenDetunePanel : public test_support::DrivenEditor
{
protected:
    // The start of the next note of the phrase (one every kPeriod seconds)
    // that is at least 50 ms away, once all that is measured of it has
    // been played: a module inserted into a sounding voice joins it at
    // the voice's next note.
    long long NextNotePlayed()
    {
        const long long now = Heard();
        EXPECT_GT(now, 0);
        const long long period = (long long)(kPeriod * kRate);
        long long start = (now + period - 1) / period * period;
        if (start - now < (long long)(0.05 * kRate))
            start += period;
        EXPECT_TRUE(HeardAtLeast(start + kSettle + kMeasured)) << fProgram.Output();
        return start + kSettle;
    }
};

// A Detune inserted behind the source, at full Detune and with the
// source's harmonic count at 1, sounds six copies of the note at its six
// ratios; its highest line dragged 40 pixels to the right raises that
// oscillator's ratio by 40 pixels' worth of the axis (read off the lines'
// columns), and the note's highest copy moves there.
TEST_F(DrivenDetunePanel, ALineDraggedOutwardsWidensTheSpreadHeard)
{
    const std::string wav = folder.At("heard.wav");
    std::string notes;
    for (int note = 0; note < 60; note++)
        notes += " 60:" + std::to_string(int(note * kPeriod)) + ":1.9:100";
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + notes));
    ASSERT_TRUE(HeardAtLeast((long long)(0.5 * kRate))) << fProgram.Output();
    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");

    // The source's output menu: "Adder", "Splitter", "ADSR Envelope",
    // "Natural Envelope", "Filter", "Tremolo", "Vibrato", "PWM", "Ring
    // Modulator", "Detune", ...
    const Box junction = FindJunction(start, 30);
    ASSERT_FALSE(junction.Empty()) << "no free output junction";
    HoverAndClick(junction.CentreX(), junction.CentreY());
    const Picture menuShot =
        ShotWhenChanged(start, 0, 30, start.width, start.height, 2000, "menu.png");
    const Box menu = MenuInside(menuShot, junction.right + 1);
    ASSERT_FALSE(menu.Empty());
    const std::vector<Box> lines = TextLines(menuShot, menu);
    ASSERT_GE(lines.size(), 14u) << "menu lines";
    HoverAndClick(lines[9].left + 8, lines[9].CentreY());

    // The Detune's panel below the source's, with its six lines.
    const Picture inserted =
        ShotWhenChanged(menuShot, 0, 30, start.width, start.height, 4000, "inserted.png");
    const Box icons = FindDeleteIcons(inserted, 30, inserted.height);
    ASSERT_GT(icons.bottom - icons.top, 40) << "no second panel";
    const int panelTop = icons.bottom;
    const std::vector<Box> drawn = EditorLines(inserted, panelTop);
    ASSERT_EQ(drawn.size(), 6u) << "the six oscillators' lines";

    // The Detune row's slider, the second row of the panel's column, lies
    // at a fixed place from the panel's delete icon: the wheel turns it up
    // to the end of its range.
    const Box icon = FindDeleteIcons(inserted, icons.bottom - 12, icons.bottom + 1);
    ASSERT_FALSE(icon.Empty());
    Move(icon.CentreX() + 132, icon.CentreY() + 57);
    for (int burst = 0; burst < 3; burst++)
        Input("click --repeat 50 --delay 4 4");
    // The source plays its fundamental alone: its harmonic count turned
    // down to 1 with the wheel (the box lies at a fixed place from the
    // source panel's delete icon).
    const Box sourceIcon = FindDeleteIcons(inserted, icons.top - 1, icons.top + 12);
    ASSERT_FALSE(sourceIcon.Empty());
    Move(sourceIcon.CentreX() + 141, sourceIcon.CentreY() + 30);
    for (int burst = 0; burst < 3; burst++)
        Input("click --repeat 50 --delay 4 5");
    const long long before = NextNotePlayed();

    // The rightmost line is oscillator 4 (the highest ratio), the leftmost
    // oscillator 5 (the lowest): their distance gives the axis's scale.
    const Box highest = drawn.back();
    const Box lowest = drawn.front();
    const double ratioPerPixel = (kHighest - kLowest) / double(highest.left - lowest.left);
    const int dx = 40;
    Drag(highest.left, highest.bottom - 6, highest.left + dx, highest.bottom - 6);
    (void)ShotWhenChanged(inserted, lowest.left - 40, panelTop, highest.left + dx + 80,
                          highest.bottom + 1, 20, "dragged.png");
    const long long after = NextNotePlayed();

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> samples = test_support::ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (after + kMeasured));

    auto copyAt = [&](double ratio) { return kNote * ratio; };
    const std::vector<double> heardBefore = Peaks(samples, before, kNote * 0.85, kNote * 1.35);
    ASSERT_EQ(heardBefore.size(), 7u) << "the note and its six copies";
    EXPECT_NEAR(heardBefore.front(), copyAt(kLowest), 0.5);
    EXPECT_NEAR(heardBefore.back(), copyAt(kHighest), 0.5);

    const double dragged4 = kHighest + dx * ratioPerPixel;
    const std::vector<double> heardAfter = Peaks(samples, after, kNote * 0.85, kNote * 1.35);
    ASSERT_EQ(heardAfter.size(), 7u);
    EXPECT_NEAR(heardAfter.back(), copyAt(dragged4), 1.0) << "ratio " << dragged4;
    EXPECT_NEAR(heardAfter.front(), copyAt(kLowest), 0.5);
    const double spreadBefore = heardBefore.back() - heardBefore.front();
    const double spreadAfter = heardAfter.back() - heardAfter.front();
    EXPECT_NEAR(spreadAfter - spreadBefore, copyAt(dragged4) - copyAt(kHighest), 1.0);
    EXPECT_GT(spreadAfter, spreadBefore + 3);
}

} // namespace host_detune_panel_test

#endif
