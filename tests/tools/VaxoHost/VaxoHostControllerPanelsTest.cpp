// A controller panel driven as a user drives it, inside vaxo-host's window
// on a virtual X server: a Filter CC module inserted behind the default
// sound's sawtooth from the output junction's "MIDI CC controlled
// modules..." submenu, then the wheel turned over its "Frequency" row; the
// filter's response is measured in what was heard before and after.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_controller_panels_test
{

using test_support::Picture;

constexpr std::uint32_t kConnection = 0xFF5484CCu; // a free junction without warning
constexpr int kFrequencyRowBelowIcon = 78;
constexpr int kFrequencySliderRightOfIcon = 140;

using namespace screen_search;

// The amplitude of harmonic k of `fundamental` over frames [from, to) of
// the left channel.
double Harmonic(const std::vector<float>& samples, double rate, double fundamental, int k,
                long long from, long long to)
{
    const double w = 2 * std::numbers::pi * fundamental * k / rate;
    double re = 0, im = 0;
    long long n = 0;
    for (long long i = from; i < to && 2 * i < (long long)samples.size(); i++, n++) {
        re += samples[std::size_t(2 * i)] * std::cos(w * double(i));
        im -= samples[std::size_t(2 * i)] * std::sin(w * double(i));
    }
    return n > 0 ? 2 * std::sqrt(re * re + im * im) / double(n) : 0.0;
}

class DrivenControllerPanel : public test_support::DrivenEditor
{
protected:
    // `notches` turns of the wheel up over (x, y), one at a time.
    void WheelUp(int x, int y, int notches)
    {
        Move(x, y);
        for (int i = 0; i < notches; i++)
            Input("click 4");
    }

    // Frames heard once `seconds` more have been played; the frame it
    // started from.
    long long PlayOn(double seconds)
    {
        const long long now = Heard();
        EXPECT_GT(now, 0);
        EXPECT_TRUE(HeardAtLeast(now + (long long)(seconds * kRate))) << fProgram.Output();
        return now;
    }
};

// The sawtooth of a held C4 keeps its 10th harmonic until the Filter CC
// (a low-pass at harmonic 6 in a new module) takes it away; the wheel over
// the "Frequency" row raises the cutoff above it and it comes back, while
// the fundamental stays as it was.
TEST_F(DrivenControllerPanel, FilterCCFrequencyRowMovesTheCutoff)
{
    const std::string wav = folder.At("heard.wav");
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + " 60:0:120:100"));
    ASSERT_TRUE(HeardAtLeast((long long)(0.5 * kRate))) << fProgram.Output();

    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");
    const long long open = PlayOn(0.5);

    // The source's free output junction: its menu ends with the links to
    // the submenus; the first of them lists the controller modules, the
    // Filter CC first.
    const Box junction = Find(start, kConnection, 0, 30, start.width, start.height);
    ASSERT_FALSE(junction.Empty()) << "no free output junction";
    HoverAndClick(junction.CentreX(), junction.CentreY());
    const Picture menuShot =
        ShotWhenChanged(start, 0, 30, start.width, start.height, 2000, "menu.png");
    const Box menu = MenuInside(menuShot, junction.right + 1);
    ASSERT_FALSE(menu.Empty());
    const std::vector<Box> lines = TextLines(menuShot, menu);
    ASSERT_GE(lines.size(), 16u) << "menu lines";
    const Box controllers = lines[lines.size() - 2];
    HoverAndClick(controllers.left + 8, controllers.CentreY());
    const Picture subShot =
        ShotWhenChanged(menuShot, 0, 30, start.width, start.height, 400, "submenu.png");
    const Box submenu = MenuInside(subShot, menu.right + 6);
    ASSERT_FALSE(submenu.Empty()) << "no submenu";
    const std::vector<Box> items = TextLines(subShot, submenu);
    ASSERT_GE(items.size(), 8u) << "submenu lines";
    HoverAndClick(items[0].left + 8, items[0].CentreY());

    // Two panels now; the Filter CC's header is the lower one.
    const Picture inserted =
        ShotWhenChanged(subShot, 0, 30, start.width, start.height, 4000, "inserted.png");
    const Box icons = FindDeleteIcons(inserted, 30, inserted.height);
    ASSERT_GT(icons.bottom - icons.top, 40) << "no second panel";
    const Box filterIcon = FindDeleteIcons(inserted, icons.bottom - 12, icons.bottom + 1);
    ASSERT_FALSE(filterIcon.Empty());
    const long long filtered = PlayOn(0.5);

    // The rows lie below the mode line and the filter-type line: the
    // "Frequency" row's slider lies a fixed way below and right of the
    // panel's delete icon (the panel's layout: margins, one standard line
    // each, the label width of "Bandwidth"). A notch moves it one harmonic.
    const int rowY = filterIcon.bottom + kFrequencyRowBelowIcon;
    const int rowX = filterIcon.left + kFrequencySliderRightOfIcon;
    WheelUp(rowX, rowY, 12);
    const Picture turned =
        ShotWhenChanged(inserted, 0, 30, start.width, start.height, 20, "turned.png");
    (void)turned;
    const long long raised = PlayOn(0.5);

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> samples = test_support::ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (raised + (long long)(0.5 * kRate)));
    const double note = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    auto at = [&](long long from, int k) {
        return Harmonic(samples, kRate, note, k, from + (long long)(0.1 * kRate),
                        from + (long long)(0.45 * kRate));
    };
    // Harmonic 10 against the fundamental, at each step.
    auto tenth = [&](long long from) { return at(from, 10) / std::max(at(from, 1), 1e-9); };
    EXPECT_GT(tenth(open), 0.05) << "a sawtooth has a 10th harmonic";
    EXPECT_LT(tenth(filtered), tenth(open) * 0.1) << "the low-pass at harmonic 6";
    EXPECT_GT(tenth(raised), tenth(open) * 0.5) << "the raised cutoff lets it through";
    EXPECT_GT(at(raised, 1), at(filtered, 1) * 0.7) << "the fundamental stays";
}

} // namespace host_controller_panels_test

#endif
