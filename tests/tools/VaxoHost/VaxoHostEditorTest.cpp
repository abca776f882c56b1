// vaxo-host's editor command under a virtual X server (xvfb-run): the
// bundle's view created, embedded in the host's own X11 window, served from
// the host's run loop while notes play, resized, closed and reopened, and
// the window's pixels read back from the server.

#include "tests/support/PngDecode.h"
#include "tests/support/RunShell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbProgram.h"
#include "tests/tools/VaxoHost/DrivenEditor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

namespace
{

using test_support::DecodePng;
using test_support::DrivenEditor;
using test_support::LinesStartingWith;
using test_support::Picture;
using test_support::ReadHeardSamples;
using test_support::Rms;

// The host window's own colour: wherever it shows, the editor does not.
constexpr std::uint32_t kHostBackground = 0xFFFF00FFu;

struct HostRun {
    int exitCode = -1; // -1: ended by a signal
    std::string output;

    bool Has(const std::string& line) const
    {
        return output.find(line + "\n") != std::string::npos;
    }
    int Count(const std::string& prefix) const
    {
        return int(LinesStartingWith(output, prefix).size());
    }
};

class EditorCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test_support::OnPath("xvfb-run"))
            GTEST_SKIP() << "xvfb-run is not installed";
    }

    // The command on a fresh virtual X server, with the documents (settings)
    // in the test's folder; standard output and error together. A host that
    // hangs is ended after two minutes (a guard: a loaded machine under the
    // sanitizers is slow, and its screenshots wait for the editor to settle).
    HostRun Run(const std::string& arguments)
    {
        const int base = 500 + int(getpid() % 4000);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string command =
            "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
            ":detect_leaks=0' VAXO_DOCUMENTS_DIR=" + test_support::Quoted(documents.Path()) +
            " xvfb-run -n " + std::to_string(base) +
            " -a -s '-screen 0 2560x1024x24 -nolisten tcp' timeout -k 5 120 " VAXO_HOST_PATH
            " editor " +
            test_support::Quoted(VAXO_BUNDLE_PATH) + " " + arguments + " 2>&1";
        HostRun run;
        run.exitCode = test_support::RunShell(command, &run.output);
        return run;
    }

    Picture Shot(const std::string& name)
    {
        Picture picture;
        EXPECT_TRUE(DecodePng(folder.At(name), &picture)) << name;
        return picture;
    }

    test_support::TempFolder documents{"vaxo-host-documents"};
    test_support::TempFolder folder{"vaxo-host-editor"};
};

int DistinctColours(const Picture& picture)
{
    std::set<std::uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
    return int(colours.size());
}

// The view fills the host window: no pixel of the host's own colour along
// the top rows, where the status line lies, nor anywhere else.
void ExpectEditorCovers(const Picture& picture)
{
    ASSERT_GE(picture.width, 300);
    ASSERT_GE(picture.height, 200);
    int host = 0;
    for (std::uint32_t pixel : picture.pixels)
        host += pixel == kHostBackground ? 1 : 0;
    EXPECT_EQ(host, 0);
    EXPECT_GT(DistinctColours(picture), 16) << "a blank picture";
    // The status line: one ground colour, its commonest, across much of its
    // first row (its buttons stand on it wherever they are).
    std::map<std::uint32_t, int> counts;
    for (int x = 0; x < picture.width; x++)
        counts[picture.At(x, 1)]++;
    int ground = 0;
    for (auto const& [colour, count] : counts)
        ground = std::max(ground, count);
    EXPECT_GT(ground, picture.width / 4);
}

// Pixels of the level meter's green (its bars below -12 dB) in the status
// line's rows.
int MeterGreen(const Picture& picture)
{
    int green = 0;
    for (int y = 0; y < std::min(picture.height, 40); y++)
        for (int x = 0; x < picture.width; x++)
            green += picture.At(x, y) == 0xFF00FF00u ? 1 : 0;
    return green;
}

TEST_F(EditorCommand, ShowsTheEditorInTheHostWindowWhileNotesPlay)
{
    const HostRun run =
        Run("--seconds 2 --screenshot " + folder.At("shot.png") + " 60:0:20:100 64:0.2:20:90");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.Count("attached: child 0x"), 1) << run.output;
    EXPECT_FALSE(run.Has("attached: child 0x0")) << run.output;
    EXPECT_TRUE(run.Has("closed: children 0")) << run.output;
    EXPECT_TRUE(run.Has("left: timers 0 handlers 0")) << run.output;
    EXPECT_FALSE(run.Has("passes: 0")) << run.output;
    const Picture picture = Shot("shot.png");
    ExpectEditorCovers(picture);
    // The status line's meter follows the notes, still sounding at the
    // screenshot however slowly the opening went.
    EXPECT_GT(MeterGreen(picture), 20);
}

// The baseline of the editor's cost: the same run without a view plays the
// notes in real time and makes no view.
TEST_F(EditorCommand, PlaysTheNotesWithoutAViewWhenAskedTo)
{
    const HostRun run = Run("--no-view --seconds 1 -o " + folder.At("heard.wav") + " 60:0:5:100");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.Has("view: none")) << run.output;
    EXPECT_EQ(run.Count("attached:"), 0) << run.output;
    EXPECT_EQ(run.Count("wrote "), 1) << run.output;
    EXPECT_EQ(run.Count("level: peak L -inf"), 0) << run.output;
}

// The host resizes its window halfway and then closes the view and opens a
// new one: each opening embeds one window and leaves none behind.
TEST_F(EditorCommand, ResizesClosesAndReopens)
{
    const HostRun run =
        Run("--seconds 1 --reopen 2 --resize 900x640 --screenshot " + folder.At("shot.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.Count("attached: child 0x"), 3) << run.output;
    EXPECT_EQ(run.Count("closed: children 0"), 3) << run.output;
    EXPECT_TRUE(run.Has("left: timers 0 handlers 0")) << run.output;
    const auto resized = LinesStartingWith(run.output, "resized: ");
    ASSERT_EQ(resized.size(), 3u) << run.output;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(resized.back().c_str(), "resized: %d %d", &width, &height), 2);
    const Picture picture = Shot("shot.png");
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    ExpectEditorCovers(picture);
}

// As Ardour does: the host hides its window and shows it again without a
// word to the view, and gives it a size it did not ask for; the editor
// repaints and fills that size.
TEST_F(EditorCommand, RepaintsWhenShownAgainAtASizeItDidNotAskFor)
{
    const HostRun run =
        Run("--seconds 2.4 --hide-show --force-size 392x300 --screenshot " + folder.At("shot.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.Has("hidden")) << run.output;
    EXPECT_TRUE(run.Has("shown")) << run.output;
    EXPECT_TRUE(run.Has("resized: 392 300")) << run.output;
    const Picture picture = Shot("shot.png");
    EXPECT_EQ(picture.width, 392);
    EXPECT_EQ(picture.height, 300);
    ExpectEditorCovers(picture);
}

// Two instances with their editors open at once, in two host windows
// served by one run loop, closed and opened again.
TEST_F(EditorCommand, TwoInstancesShowTheirEditorsAtOnce)
{
    const HostRun run = Run("--instances 2 --seconds 1.5 --reopen 1 --screenshot " +
                            folder.At("shot.png") + " 60:0:20:100");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.Count("attached: child 0x"), 4) << run.output;
    EXPECT_EQ(run.Count("closed: children 0"), 4) << run.output;
    EXPECT_TRUE(run.Has("left: timers 0 handlers 0")) << run.output;
    EXPECT_EQ(run.Count("level: peak"), 2) << run.output;
    const Picture first = Shot("shot.png");
    const Picture second = Shot("shot-2.png");
    ExpectEditorCovers(first);
    ExpectEditorCovers(second);
    // Both play the note, which lasts well past the screenshot however
    // slowly the openings go: both meters show it.
    EXPECT_GT(MeterGreen(first), 20);
    EXPECT_GT(MeterGreen(second), 20);
}

// Without a run loop the editor still shows; a host that destroys its
// window before removed() loses nothing but the window.
TEST_F(EditorCommand, ShowsWithoutARunLoopAndSurvivesTheWindowGoingFirst)
{
    const HostRun plain = Run("--seconds 1.5 --no-run-loop --screenshot " + folder.At("shot.png"));
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    ExpectEditorCovers(Shot("shot.png"));

    const HostRun early = Run("--seconds 0.5 --reopen 1 --destroy-window-first");
    EXPECT_EQ(early.exitCode, 0) << early.output;
    EXPECT_EQ(early.Count("closed: host window destroyed first"), 2) << early.output;
}

// The view's run loop served by poll (vaxo-host's own) and from a GLib main
// context (as a GTK-based host serves it): the editor shows, the loop wakes
// about as often as it runs the view's passes (a loop that spins before its
// timers, or a descriptor left readable, wakes thousands of times), and
// every handler goes with the view.
TEST_F(EditorCommand, ServedByPollOrGLibTheLoopWakesForThePassesOnly)
{
    for (const char* loop : {"poll", "glib"}) {
        SCOPED_TRACE(loop);
        const double seconds = 2.0;
        const HostRun run = Run(std::string("--run-loop ") + loop + " --seconds 2 --screenshot " +
                                folder.At("shot.png"));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.Has("closed: children 0")) << run.output;
        EXPECT_TRUE(run.Has("left: timers 0 handlers 0")) << run.output;
        long passes = -1, wakeUps = -1, descriptorCalls = -1;
        const auto passLines = LinesStartingWith(run.output, "passes: ");
        const auto loopLines = LinesStartingWith(run.output, "loop: ");
        ASSERT_EQ(passLines.size(), 1u) << run.output;
        ASSERT_EQ(loopLines.size(), 1u) << run.output;
        ASSERT_EQ(std::sscanf(passLines[0].c_str(), "passes: %ld", &passes), 1);
        ASSERT_EQ(std::sscanf(loopLines[0].c_str(), "loop: wake-ups %ld descriptor calls %ld",
                              &wakeUps, &descriptorCalls),
                  2);
        EXPECT_GT(passes, 0);
        // The host's own waits end at least every 100 ms.
        EXPECT_LE(wakeUps, passes + descriptorCalls + long(seconds * 10) + 20) << run.output;
        ExpectEditorCovers(Shot("shot.png"));
    }
}

// The welcome panel shows in the middle of the first editor ever: a second
// run on the same settings shows the same status line over a middle without
// it.
TEST_F(EditorCommand, WelcomePanelOnTheFirstRunOnly)
{
    const HostRun first = Run("--seconds 1.5 --screenshot " + folder.At("first.png"));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const HostRun second = Run("--seconds 1.5 --screenshot " + folder.At("second.png"));
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const Picture a = Shot("first.png");
    const Picture b = Shot("second.png");
    EXPECT_EQ(MeterGreen(b), 0) << "a meter lit in silence";
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    auto differing = [&](int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++)
                count += a.At(x, y) != b.At(x, y) ? 1 : 0;
        return count;
    };
    const int w = a.width, h = a.height;
    // Any panel is larger than 20 x 20 pixels.
    const int middle = differing(w * 3 / 8, h * 3 / 8, w * 5 / 8, h * 5 / 8);
    EXPECT_GT(middle, 400) << "no panel in the first run's middle";
    EXPECT_EQ(differing(0, 0, w, 2), 0) << "the status lines differ";
    // A third run still has none.
    const HostRun third = Run("--seconds 1.5 --screenshot " + folder.At("third.png"));
    ASSERT_EQ(third.exitCode, 0) << third.output;
    const Picture c = Shot("third.png");
    int changed = 0;
    for (std::size_t i = 0; i < c.pixels.size() && i < b.pixels.size(); i++)
        changed += c.pixels[i] != b.pixels[i] ? 1 : 0;
    EXPECT_LT(changed, 400);
}

// --- the editor driven by a user ------------------------------------------------------------

// A click closes the welcome panel; the status line's volume button opens
// its pop-up; a click on the pop-up's slider sets the preset volume, and what the instance plays
// from then on is that much quieter. On a 1600 pixels wide screen the editor opens at 1200 x 800,
// the volume button's label lies around (866, 12) and the slider's bar along y = 56, 0 dB at x =
// 1071, 3 pixels a decibel.
TEST_F(DrivenEditor, TheVolumePopupChangesTheLevelHeard)
{
    const std::string wav = folder.At("heard.wav");
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + " 60:0:120:100"));
    ASSERT_TRUE(HeardAtLeast((long long)(0.6 * kRate))) << fProgram.Output();
    const long long beforeClick = Heard();
    // The first editor shows the welcome panel in its middle until a click
    // anywhere.
    const Picture welcome = Shot("welcome.png");
    Click(600, 700);
    const Picture before = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "before.png");

    Click(866, 12);
    // The pop-up's frame and slider, above its live meter.
    const Picture opened = ShotWhenChanged(before, 860, 35, 1140, 66, 400, "opened.png");
    Click(999, 56); // -24 dB
    (void)ShotWhenChanged(opened, 840, 0, 910, 24, 20, "set.png");
    const long long afterChange = Heard();
    ASSERT_GT(afterChange, 0);
    ASSERT_TRUE(HeardAtLeast(afterChange + (long long)(0.6 * kRate))) << fProgram.Output();

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    EXPECT_NE(fProgram.Output().find("wrote " + wav), std::string::npos) << fProgram.Output();
    const std::vector<float> samples = ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (afterChange + (long long)(0.6 * kRate)));
    const double loud = Rms(samples, beforeClick - (long long)(0.4 * kRate), beforeClick);
    const double quiet = Rms(samples, afterChange + (long long)(0.2 * kRate),
                             afterChange + (long long)(0.6 * kRate));
    ASSERT_GT(loud, 0.01) << "the note is not heard";
    // -24 dB, give or take the pixels of a click: between -30 and -18 dB.
    const double change = 20 * std::log10(std::max(quiet, 1e-9) / loud);
    EXPECT_GT(change, -30.0);
    EXPECT_LT(change, -18.0);
}

// The OpenGL libraries (GL dispatch, GLX, EGL, Mesa's drivers) mapped into
// a process, one a line; empty when there are none.
std::string OpenGLLibraries(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const std::string name = path.substr(path.rfind('/') + 1);
        for (const char* library :
             {"libGL.so", "libGLX", "libGLdispatch", "libEGL", "_dri.so", "swrast", "llvmpipe"})
            if (name.find(library) != std::string::npos)
                found.insert(name);
    }
    std::string text;
    for (const std::string& name : found)
        text += name + "\n";
    return text;
}

// The editor in the host's process presents through the window surface
// and brings no OpenGL into it; a render driver named in its place (here
// by the environment, as the "render driver" setting would) is used, and
// one that does not exist leaves the window surface. Each way the editor
// shows in the host's window.
TEST_F(DrivenEditor, PresentsWithoutOpenGLUnlessARendererIsNamed)
{
    struct Case {
        const char* name;
        const char* environment;
        bool openGL;
        const char* message; // on the host's output; null: none looked for
    };
    const Case cases[] = {
        {"default", "", false, nullptr},
        {"named OpenGL", "VAXO_RENDER_DRIVER=opengl", true, nullptr},
        {"named software renderer", "VAXO_RENDER_DRIVER=software", false, nullptr},
        {"no such driver", "VAXO_RENDER_DRIVER=no-such-driver", false,
         "there is no render driver \"no-such-driver\"; presenting through the window surface"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_NO_FATAL_FAILURE(Start("60:0:60:100", test.environment));
        ASSERT_GT(fProgram.ProgramPid(), 0) << fProgram.Output();
        const Picture shown = Shot("shown-" + std::to_string(&test - cases) + ".png");
        ExpectEditorCovers(shown);
        const std::string libraries = OpenGLLibraries(fProgram.ProgramPid());
        if (test.openGL) {
            EXPECT_NE(libraries, "") << "the named renderer was not used";
        } else {
            EXPECT_EQ(libraries, "");
        }
        if (test.message != nullptr) {
            EXPECT_NE(fProgram.Output().find(test.message), std::string::npos) << fProgram.Output();
        }
        EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    }
}

} // namespace

#endif
