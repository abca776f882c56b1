// The Natural Envelope panel driven as a user drives it, inside vaxo-host's
// window on a virtual X server: the module inserted behind the default
// sound's source from the workspace's menu, then "Load Envelope..." pressed,
// the open panel answered (by a stand-in for zenity that names a recording
// sox made: a tone fading out linearly over one second) and "Import!"
// pressed in the dialog. The notes heard before are silent (a new module has
// no envelope); after, each fades as the recording does.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace natural_envelope_driven_test
{

using test_support::Picture;

constexpr std::uint32_t kConnection = 0xFF5484CCu; // a free junction without warning

using namespace screen_search;
using Area = Box;

// The red icons (close and delete) of the lowest panel header in the area:
// the panel inserted last, below the others. Their extent spans the
// header's width.
Area LowestHeaderIcons(const Picture& picture, const Area& area)
{
    int lowest = -1;
    for (int y = area.top; y <= area.bottom && y < picture.height; y++)
        for (int x = area.left; x <= area.right && x < picture.width; x++)
            if (HeaderRed(picture.At(x, y)))
                lowest = y;
    Area icons;
    for (int y = std::max(lowest - 14, 0); lowest >= 0 && y <= lowest; y++)
        for (int x = area.left; x <= area.right && x < picture.width; x++)
            if (HeaderRed(picture.At(x, y)))
                icons.Add(x, y);
    return icons;
}

// "Load Envelope...": below the panel's header its column (the left half)
// runs Attack Level, Release Time, Release Shape, the sustain chooser, then
// the button: its label is the column's fifth line.
Area LoadButtonLine(const Area& panel, const std::vector<Area>& lines)
{
    std::vector<Area> column;
    for (const Area& line : lines)
        if (line.left < panel.CentreX() - 60)
            column.push_back(line);
    return column.size() >= 5 ? column[4] : Area();
}

class DrivenNaturalEnvelope : public test_support::DrivenEditor
{
protected:
    // The start of the next note (one a second) at least 50 ms away, once
    // 0.8 s of it have been played.
    long long NextNotePlayed() { return NextNoteHeardFor(0.8); }

    // The RMS of a note from `from` to `to` seconds after its start.
    double NoteRms(const std::vector<float>& heard, long long start, double from, double to)
    {
        return test_support::Rms(heard, start + (long long)(from * kRate),
                                 start + (long long)(to * kRate));
    }
};

TEST_F(DrivenNaturalEnvelope, AnImportedRecordingShapesEveryNote)
{
    if (!test_support::OnPath("sox"))
        GTEST_SKIP() << "sox is needed";
    const std::string recording = folder.At("fading.wav");
    std::string soxOutput;
    ASSERT_EQ(test_support::RunShell("sox -R -r 44100 -n -b 16 " + test_support::Quoted(recording) +
                                         " synth 1 sine 440 fade t 0 1 1 2>&1",
                                     &soxOutput),
              0)
        << soxOutput;
    // The open panel's stand-in: zenity first in PATH names the recording.
    const std::string tools = folder.At("bin");
    ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
    const std::string zenity = tools + "/zenity";
    std::ofstream(zenity) << "#!/bin/sh\necho \"$@\" >> "
                          << test_support::Quoted(folder.At("asked")) << "\necho "
                          << test_support::Quoted(recording) << "\n";
    ASSERT_EQ(chmod(zenity.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    const std::string environment =
        "PATH=" + test_support::Quoted(tools + ":" + (path ? path : "")) +
        " VAXO_FILE_PANEL=zenity";
    // A note of 0.8 s every second.
    std::string notes;
    for (int k = 0; k < 90; k++)
        notes += " 60:" + std::to_string(k) + ":0.8:100";
    const std::string wav = folder.At("heard.wav");
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + notes, environment));
    ASSERT_TRUE(HeardAtLeast((long long)(0.5 * kRate))) << fProgram.Output();

    // The welcome panel goes with a click on the canvas.
    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");

    // The source's free output: its menu's fourth line inserts a Natural
    // Envelope ("Adder", "Splitter", "ADSR Envelope", "Natural Envelope").
    const Area junction = Find(start, kConnection, 0, 30, start.width, start.height);
    ASSERT_FALSE(junction.Empty()) << "no free output junction";
    HoverAndClick(junction.CentreX(), junction.CentreY());
    const Picture menuShot =
        ShotWhenChanged(start, 0, 30, start.width, start.height, 2000, "menu.png");
    const Area menu = MenuInside(menuShot, junction.right + 1);
    ASSERT_FALSE(menu.Empty());
    const std::vector<Area> lines = TextLines(menuShot, menu);
    ASSERT_GE(lines.size(), 4u);
    HoverAndClick(lines[3].left + 10, lines[3].CentreY());
    const Picture inserted =
        ShotWhenChanged(menuShot, 0, 30, start.width, start.height, 4000, "inserted.png");

    // A new module has no envelope: its notes are silent.
    const long long silentNote = NextNotePlayed();

    // "Load Envelope..." (LoadButtonLine); the open panel's answer opens
    // the import dialog below it.
    Area panel = Changed(start, inserted);
    ASSERT_FALSE(panel.Empty());
    // The panels hang centred below the junction the module was inserted
    // at; only their middle is searched, away from help bubbles and the
    // source's live display.
    panel.left = junction.CentreX() - 150;
    panel.right = junction.CentreX() + 150;
    const Area header = LowestHeaderIcons(inserted, panel);
    ASSERT_FALSE(header.Empty()) << "no header";
    panel.top = header.bottom + 4;
    const std::vector<Area> panelLines = TextLines(inserted, panel);
    ASSERT_FALSE(panelLines.empty());
    const Area load = LoadButtonLine(panel, panelLines);
    ASSERT_FALSE(load.Empty()) << "no \"Load Envelope...\" among " << panelLines.size();
    HoverAndClick(load.CentreX(), load.CentreY());
    // The answer comes from the open panel's own thread: the dialog is
    // looked at once its "Import!" button is listed and it has settled.
    (void)WaitForText("Import!");
    const Picture dialogShot = Settled("dialog.png");
    const Area dialog = MenuInside(dialogShot, 0);
    std::string asked;
    (void)test_support::RunShell("cat " + test_support::Quoted(folder.At("asked")) + " 2>&1",
                                 &asked);
    std::string where = "panel " + std::to_string(panel.left) + "," + std::to_string(panel.top) +
                        "-" + std::to_string(panel.right) + "," + std::to_string(panel.bottom) +
                        " lines:";
    for (const Area& line : panelLines)
        where += " " + std::to_string(line.left) + "," + std::to_string(line.top) + "-" +
                 std::to_string(line.right) + "," + std::to_string(line.bottom);
    ASSERT_FALSE(dialog.Empty()) << "no dialog; the open panel was asked: " << asked << "\n"
                                 << where;
    const std::vector<Area> dialogLines = TextLines(dialogShot, dialog);
    ASSERT_GE(dialogLines.size(), 4u);
    HoverAndClick(dialogLines.back().CentreX(), dialogLines.back().CentreY());
    (void)ShotWhenChanged(dialogShot, 0, 30, dialogShot.width, dialogShot.height, 400,
                          "imported.png");

    const long long fadingNote = NextNotePlayed();
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> heard = test_support::ReadHeardSamples(wav);
    ASSERT_GT((long long)heard.size(), 2 * (fadingNote + (long long)(0.8 * kRate)));

    const double before = NoteRms(heard, silentNote, 0.05, 0.15);
    const double early = NoteRms(heard, fadingNote, 0.05, 0.15);
    const double late = NoteRms(heard, fadingNote, 0.55, 0.65);
    EXPECT_LT(before, 1e-4) << "a new module plays nothing";
    ASSERT_GT(early, 1e-3) << "the imported envelope plays";
    // The recording's gain falls as 1 - t: on average 0.9 in the first
    // window and 0.4 in the second.
    EXPECT_NEAR(late / early, 0.4 / 0.9, 0.05);
}

} // namespace natural_envelope_driven_test

#endif
