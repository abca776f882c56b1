// The Edit screen driven as a user drives it, inside vaxo-host's window on
// a virtual X server: modules inserted from the workspace's menus, removed
// from their headers, moved into windows of their own and back, a second
// source joined through an adder, the canvas zoomed and dragged; what each
// step does to the sound is measured in what was heard.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include "engine/modules/filters/Filter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/ProcessorPresetDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_workspace_test
{

using test_support::Picture;

constexpr std::uint32_t kConnection = 0xFF5484CCu; // a free junction without warning

using namespace screen_search;

// The share of the signal's power at harmonics 6 to 16 of `fundamental`
// against harmonics 1 to 16, over frames [from, to) of the left channel.
double HighShare(const std::vector<float>& samples, double rate, double fundamental, long long from,
                 long long to)
{
    double high = 0, all = 0;
    for (int k = 1; k <= 16; k++) {
        const double w = 2 * std::numbers::pi * fundamental * k / rate;
        double re = 0, im = 0;
        for (long long i = from; i < to && 2 * i < (long long)samples.size(); i++) {
            re += samples[std::size_t(2 * i)] * std::cos(w * double(i));
            im -= samples[std::size_t(2 * i)] * std::sin(w * double(i));
        }
        const double power = re * re + im * im;
        all += power;
        if (k >= 6)
            high += power;
    }
    return all > 0 ? high / all : 0;
}

class DrivenWorkspace : public test_support::DrivenEditor
{
protected:
    // A Filter module preset that keeps what lies below 1000 Hz and takes
    // away everything above 1500 Hz, where the editor finds module presets.
    void StoreLowPassPreset()
    {
        Filter filter;
        FreqEnvelope keyframe;
        for (auto const& [x, y] : {std::pair{0.0f, 1.0f}, {1000.0f, 1.0f}, {1500.0f, 0.0f}})
            keyframe.curve.AddPoint(x, y, 1.0f, CurveExponential, false);
        keyframe.freq_mapping = FreqMappingHertz;
        filter.keyframes.envelopes = TArray<FreqEnvelope>();
        filter.keyframes.envelopes.AddItem(keyframe);
        filter.KeyframesChanged();
        PBuffer data;
        filter.FlattenPreset(data);
        ProcessorPresetDB presets(PString((documents.Path() + "/Vaxo/Modules").c_str()));
        ASSERT_EQ(presets.AddProcessorPreset("Filter", "Low Pass", "tests", data), 0);
    }

    // The start of the next note of a phrase of one note a second that is
    // at least 50 ms away, once 0.6 s of it have been played.
    long long NextNotePlayed() { return NextNoteHeardFor(0.6); }

    // Frames heard once `seconds` more have been played.
    long long PlayOn(double seconds)
    {
        const long long now = Heard();
        EXPECT_GT(now, 0);
        EXPECT_TRUE(HeardAtLeast(now + (long long)(seconds * kRate))) << fProgram.Output();
        return now;
    }

    // Opens the menu of the free output junction found in `picture` below
    // `belowY`, and returns the picture with the menu and the menu's lines.
    std::vector<Box> OpenOutputMenu(const Picture& picture, int belowY, Picture* withMenu,
                                    const std::string& name)
    {
        const Box junction = Find(picture, kConnection, 0, belowY, picture.width, picture.height);
        EXPECT_FALSE(junction.Empty()) << "no free output junction below " << belowY;
        if (junction.Empty())
            return {};
        EXPECT_LE(junction.right - junction.left, 9) << "the junction is an 8 x 8 square";
        return OpenJunctionMenu(picture, junction, withMenu, name);
    }

    std::vector<Box> OpenJunctionMenu(const Picture& picture, const Box& junction,
                                      Picture* withMenu, const std::string& name)
    {
        HoverAndClick(junction.CentreX(), junction.CentreY());
        *withMenu = ShotWhenChanged(picture, 0, 30, picture.width, picture.height, 2000, name);
        const Box menu = MenuInside(*withMenu, junction.right + 1);
        EXPECT_FALSE(menu.Empty());
        return menu.Empty() ? std::vector<Box>() : TextLines(*withMenu, menu);
    }
};

// The default sound's Waveforms source, a sawtooth: a Filter inserted
// behind it from its output junction's menu, with the low-pass module
// preset chosen from the item's preset list, takes the upper harmonics out
// of what is heard; deleting the Filter from its header (Control-click)
// brings them back. Then the panel moves into a window of its own and back,
// and the zoom icons change the canvas.
TEST_F(DrivenWorkspace, AFilterInsertedAndRemovedIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(StoreLowPassPreset());
    const std::string wav = folder.At("heard.wav");
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + " 60:0:120:100"));
    ASSERT_TRUE(HeardAtLeast((long long)(0.5 * kRate))) << fProgram.Output();

    // The welcome panel goes with a click on the canvas.
    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");
    const long long beforeInsert = PlayOn(0.6);

    // The source's free output: its menu lists the modules that can follow
    // it, "Adder", "Splitter", "ADSR Envelope", "Natural Envelope",
    // "Filter", ...; the Filter's line ends with the link to its presets.
    Picture menuShot;
    const std::vector<Box> lines = OpenOutputMenu(start, 30, &menuShot, "menu.png");
    ASSERT_GE(lines.size(), 14u) << "menu lines";
    const Box filterLine = lines[4];
    HoverAndClick(filterLine.right - 4, filterLine.CentreY());
    const Picture presetsShot =
        ShotWhenChanged(menuShot, 0, 30, menuShot.width, menuShot.height, 200, "presets.png");
    // The preset list opens right of the link, over the menu's edge.
    Box presetsMenu = Changed(menuShot, presetsShot);
    presetsMenu.left = std::max(presetsMenu.left, filterLine.right + 6);
    const std::vector<Box> presetLines = TextLines(presetsShot, presetsMenu);
    ASSERT_FALSE(presetLines.empty());
    HoverAndClick(presetLines.back().CentreX(), presetLines.back().CentreY());

    // Two panels now, each with its delete icon.
    const Picture filtered =
        ShotWhenChanged(presetsShot, 0, 30, start.width, start.height, 4000, "filtered.png");
    const Box icons = FindDeleteIcons(filtered, 30, filtered.height);
    ASSERT_GT(icons.bottom - icons.top, 40) << "no second panel";
    const long long afterInsert = PlayOn(0.6);

    // The Filter's delete icon is the lower one.
    const Box filterIcon = FindDeleteIcons(filtered, icons.bottom - 12, icons.bottom + 1);
    ASSERT_FALSE(filterIcon.Empty());
    HoverAndClick(filterIcon.CentreX(), filterIcon.CentreY(), true);
    const Picture removed =
        ShotWhenChanged(filtered, 0, 30, filtered.width, filtered.height, 4000, "removed.png");
    const long long afterRemove = PlayOn(0.6);

    // The detach button (third in the header) moves the panel into a
    // window of its own, leaving a placeholder; the same button in that
    // window brings it back.
    const Box sourceIcon = FindDeleteIcons(removed, 30, removed.height);
    ASSERT_FALSE(sourceIcon.Empty());
    const int headerY = sourceIcon.CentreY();
    HoverAndClick(sourceIcon.CentreX() + 36, headerY);
    const Picture detached =
        ShotWhenChanged(removed, 0, 30, removed.width, removed.height, 400, "detached.png");
    // The window is the X server's to map: asked until it shows (only the
    // hang guard ends the wait).
    std::string windows;
    int searched = -1;
    for (const auto deadline = test_support::Clock::now() + kHangGuard;
         searched != 0 && test_support::Clock::now() < deadline;) {
        searched = fProgram.RunOnDisplay("xdotool search --onlyvisible --name Waveforms", &windows);
        if (searched != 0)
            Idle();
    }
    EXPECT_EQ(searched, 0) << "no window of its own\n" << windows;
    if (!windows.empty()) {
        const std::string window = windows.substr(0, windows.find('\n'));
        std::string output;
        // In its own window the panel's header starts at the window's top
        // left corner: its detach button lies where it lay on the canvas,
        // relative to the delete icon.
        (void)fProgram.RunOnDisplay("xdotool getwindowgeometry --shell " + window, &output);
        int x = 0, y = 0;
        for (const std::string& line : test_support::LinesStartingWith(output, "X="))
            x = std::atoi(line.c_str() + 2);
        for (const std::string& line : test_support::LinesStartingWith(output, "Y="))
            y = std::atoi(line.c_str() + 2);
        const int dx = sourceIcon.CentreX() + 36 - (sourceIcon.CentreX() - 8);
        HoverAndClick(x + dx + 4, y + (headerY - sourceIcon.top) + 4);
        (void)ShotWhenChanged(detached, 0, 30, detached.width, detached.height, 400,
                              "attached.png");
    }

    // The zoom-out icon in the canvas's top right corner: the panel becomes
    // narrower (its black header ends further left), step by step.
    const Picture beforeZoom = Shot("beforezoom.png");
    const Box icon = FindDeleteIcons(beforeZoom, 30, 800);
    ASSERT_FALSE(icon.Empty());
    auto headerRight = [&](const Picture& picture) {
        for (int x = picture.width - 1; x > icon.right; x--)
            if (picture.At(x, icon.CentreY()) == 0xFF000000u)
                return x;
        return -1;
    };
    const int wide = headerRight(beforeZoom);
    // The canvas's panels as the window lists them: the widest one's width.
    auto widestPanel = [&] {
        int widest = 0, workspace = -1;
        for (const test_support::ElementRecord& record : Elements()) {
            if (record.layer != 0 || record.target)
                continue;
            if (record.kind == "UIWorkspace")
                workspace = record.depth;
            else if (workspace >= 0 && record.depth <= workspace)
                workspace = -1;
            else if (workspace >= 0 && record.depth == workspace + 1)
                widest = std::max(widest, record.right - record.left);
        }
        return widest;
    };
    const int widthBefore = widestPanel();
    ASSERT_GT(widthBefore, 0) << "no panel listed";
    HoverAndClick(1187, 34);
    // The zoom steps on the window's animation thread; the listing says
    // when the panels have narrowed (the hang guard only bounds it).
    const auto guard = test_support::Clock::now() + test_support::kInputWait;
    while (widestPanel() >= widthBefore && test_support::Clock::now() < guard)
        Idle();
    const Picture zoomed = Settled("zoomed.png");
    EXPECT_LT(headerRight(zoomed), wide) << "the zoom changed nothing";

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> samples = test_support::ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (afterRemove + (long long)(0.6 * kRate)));
    const double note = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    auto share = [&](long long at) {
        return HighShare(samples, kRate, note, at + (long long)(0.15 * kRate),
                         at + (long long)(0.55 * kRate));
    };
    const double open = share(beforeInsert);
    const double filteredShare = share(afterInsert);
    const double reopened = share(afterRemove);
    auto level = [&](long long at) {
        return test_support::Rms(samples, at + (long long)(0.15 * kRate),
                                 at + (long long)(0.55 * kRate));
    };
    // The Filter takes the upper harmonics away, not the note.
    EXPECT_GT(level(afterInsert), 0.5 * level(beforeInsert));
    EXPECT_GT(open, 0.02) << "a sawtooth has upper harmonics";
    EXPECT_LT(filteredShare, open * 0.05) << "the Filter let the upper harmonics through";
    EXPECT_GT(reopened, open * 0.5) << "removing the Filter did not bring them back";
    EXPECT_LT(reopened, open * 2.0);
}

// The power at harmonics 1 to 40 of `fundamental` against the whole power,
// over whole periods from frame `from` on (left channel).
double HarmonicShare(const std::vector<float>& samples, double rate, double fundamental,
                     long long from, int periods)
{
    const long long n = std::llround(periods * rate / fundamental);
    double all = 0, harmonic = 0;
    for (long long i = from; i < from + n && 2 * i < (long long)samples.size(); i++)
        all += double(samples[std::size_t(2 * i)]) * samples[std::size_t(2 * i)];
    for (int k = 1; k <= 40; k++) {
        const double w = 2 * std::numbers::pi * fundamental * k / rate;
        double re = 0, im = 0;
        for (long long i = from; i < from + n && 2 * i < (long long)samples.size(); i++) {
            re += samples[std::size_t(2 * i)] * std::cos(w * double(i - from));
            im -= samples[std::size_t(2 * i)] * std::sin(w * double(i - from));
        }
        harmonic += 2 * (re * re + im * im) / double(n);
    }
    return all > 0 ? harmonic / all : 0;
}

// The power of the `fundamental` itself over `periods` of it from `from`.
double FundamentalPower(const std::vector<float>& samples, double rate, double fundamental,
                        long long from, int periods)
{
    const long long n = std::llround(periods * rate / fundamental);
    const double w = 2 * std::numbers::pi * fundamental / rate;
    double re = 0, im = 0;
    for (long long i = from; i < from + n && 2 * i < (long long)samples.size(); i++) {
        re += samples[std::size_t(2 * i)] * std::cos(w * double(i - from));
        im -= samples[std::size_t(2 * i)] * std::sin(w * double(i - from));
    }
    return 2 * (re * re + im * im) / double(n) / double(n);
}

// A second source joined to the first through an adder: the Adder inserted
// behind the default sound's Waveforms source from its output junction's
// menu, a Noise source added from the empty canvas's menu, its output
// connected to the Adder from its own junction's menu. The sawtooth keeps
// sounding with the noise added to it. Then a drag on the empty canvas
// scrolls every panel by the drag. A note a second: a source starts its
// voice at a note's start.
TEST_F(DrivenWorkspace, ASecondSourceJoinedThroughAnAdderIsHeardAndTheCanvasScrolls)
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
    const long long alone = NextNotePlayed();

    // "Adder", the first line of the source's output menu.
    Picture menuShot;
    const std::vector<Box> lines = OpenOutputMenu(start, 30, &menuShot, "menu.png");
    ASSERT_GE(lines.size(), 14u) << "menu lines";
    HoverAndClick(lines[0].left + 8, lines[0].CentreY());
    const Picture withAdder =
        ShotWhenChanged(menuShot, 0, 30, start.width, start.height, 2000, "adder.png");

    // The empty canvas's menu lists the sources: "Waveforms", "Wave
    // Morpher", "Partial Editor", "Noise", "FM".
    Move(200, 700);
    Input("click 3");
    const Picture sourcesShot =
        ShotWhenChanged(withAdder, 0, 30, start.width, start.height, 200, "sources.png");
    const Box sourcesMenu = MenuInside(sourcesShot, 200);
    ASSERT_FALSE(sourcesMenu.Empty());
    const std::vector<Box> sources = TextLines(sourcesShot, sourcesMenu);
    ASSERT_EQ(sources.size(), 5u);
    HoverAndClick(sources[3].left + 8, sources[3].CentreY());
    const Picture twoSources =
        ShotWhenChanged(sourcesShot, 0, 30, start.width, start.height, 2000, "twosources.png");

    // The free outputs now: the Noise source's, at the foot of the first
    // row, and the Adder's below the second.
    const std::vector<Box> junctions = Squares(twoSources, kConnection);
    ASSERT_GE(junctions.size(), 2u);
    Picture connectShot;
    const std::vector<Box> connect =
        OpenJunctionMenu(twoSources, junctions.front(), &connectShot, "connect.png");
    ASSERT_FALSE(connect.empty());
    // "Connect to Adder input" comes first.
    HoverAndClick(connect[0].left + 8, connect[0].CentreY());
    const Picture joined =
        ShotWhenChanged(connectShot, 0, 30, start.width, start.height, 2000, "joined.png");
    EXPECT_EQ(Squares(joined, kConnection).size(), junctions.size() - 1)
        << "the Noise source's output is still free";
    const long long both = NextNotePlayed();

    // Dragging the empty canvas moves every panel by the drag.
    const Box iconsBefore = FindDeleteIcons(joined, 30, joined.height);
    ASSERT_FALSE(iconsBefore.Empty());
    Drag(200, 650, 300, 700);
    const Picture scrolled =
        ShotWhenChanged(joined, 0, 30, start.width, start.height, 2000, "scrolled.png");
    const Box iconsAfter = FindDeleteIcons(scrolled, 30, scrolled.height);
    EXPECT_NEAR(iconsAfter.left - iconsBefore.left, 100, 2);
    EXPECT_NEAR(iconsAfter.top - iconsBefore.top, 50, 2);
    EXPECT_NEAR(iconsAfter.right - iconsBefore.right, 100, 2);

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> samples = test_support::ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (both + (long long)(0.6 * kRate)));
    const double note = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    auto at = [&](long long from) { return from + (long long)(0.1 * kRate); };
    const double sawAlone = HarmonicShare(samples, kRate, note, at(alone), 100);
    const double sawWithNoise = HarmonicShare(samples, kRate, note, at(both), 100);
    const double levelAlone = test_support::Rms(samples, at(alone), at(alone) + 18000);
    const double levelBoth = test_support::Rms(samples, at(both), at(both) + 18000);
    // The sawtooth alone is all harmonics; joined, the noise takes a share
    // of what is heard and adds to its level.
    EXPECT_GT(sawAlone, 0.95);
    EXPECT_LT(sawWithNoise, sawAlone - 0.05);
    EXPECT_GT(levelBoth, levelAlone);
    // The sawtooth still sounds under it: its fundamental lies below the
    // noise band (harmonics 3 to 9). The default band, every one of its 200
    // partials at 50 %, plays far above full scale and the output clips,
    // which takes the fundamental some 16 dB down (seen); a sawtooth the
    // noise replaced would leave only the clipped noise's floor in its bin.
    const double rootAlone = FundamentalPower(samples, kRate, note, at(alone), 100);
    const double rootBoth = FundamentalPower(samples, kRate, note, at(both), 100);
    EXPECT_GT(rootBoth, 0.005 * rootAlone) << rootAlone << " then " << rootBoth;
}

} // namespace host_workspace_test

#endif
