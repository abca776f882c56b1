/*
 * Feeds literal texts to the host's command line parsers and compares what comes out with expected
 * values, from a single note or parameter change up to whole render, state, info and editor
 * command lines. A return of 0 means accepted and any other value refused. The note texts form a
 * parameterised suite with one test per row, named after the text; the other tests are plain ones,
 * two of them looping over their own tables. File and bundle names are only compared as strings.
 */
#include "tools/VaxoHost/HostCommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// One row of the note table. The text also serves as the test's name, so no two rows may give the
// same one. In a refused row the note stays {}, because the test returns before comparing it.
struct NoteCase {
    const char* text;
    bool valid;
    NoteSpec note;
};

// What ctest lists beside the case's name (raw bytes otherwise).
void PrintTo(const NoteCase& item, std::ostream* out)
{
    *out << (item.text[0] != '\0' ? item.text : "empty text")
         << (item.valid ? " accepted" : " refused");
}

// The note text as a test name: ':' becomes '_', '.' 'p' and '-' 'm'.
std::string NoteCaseName(const testing::TestParamInfo<NoteCase>& noteInfo)
{
    // gtest takes only letters, digits and underscores in a test name, hence the replacements:
    // "60:-1:1:100" is listed as 60_m1_1_100 and "60.5:0:1:100" as 60p5_0_1_100. Other characters
    // pass unchanged, so a row with a space or '+' would need a replacement of its own.
    std::string name;
    for (const char* c = noteInfo.param.text; *c != '\0'; c++) {
        if (*c == ':')
            name += '_';
        else if (*c == '.')
            name += 'p';
        else if (*c == '-')
            name += 'm';
        else
            name += *c;
    }
    // The row with the empty text would otherwise have an empty name, which gtest does not accept.
    return name.empty() ? "Empty" : name;
}

class HostCommandLineNoteTest : public testing::TestWithParam<NoteCase>
{
};

TEST_P(HostCommandLineNoteTest, ParsesOrRefuses)
{
    const NoteCase& item = GetParam();
    NoteSpec note;
    std::string error;
    const int status = ParseNote(item.text, note, error);
    // A refusal has to come with a reason. The note is left unchecked here, since a failed parse
    // promises nothing about its fields.
    if (!item.valid) {
        EXPECT_NE(status, 0);
        EXPECT_FALSE(error.empty());
        return;
    }
    // Stops here on failure, as comparing fields after a failed parse would only add noise.
    ASSERT_EQ(status, 0) << error;
    EXPECT_EQ(note.pitch, item.note.pitch);
    EXPECT_DOUBLE_EQ(note.startSeconds, item.note.startSeconds);
    EXPECT_DOUBLE_EQ(note.lengthSeconds, item.note.lengthSeconds);
    EXPECT_EQ(note.velocity, item.note.velocity);
    EXPECT_EQ(note.channel, item.note.channel);
}

// The fields are pitch, start, length, velocity and an optional channel, which comes out as 1 when
// left out. Accepted rows sit on the edges (pitch 0 and 127, length 0, velocity 1 and 127, channel
// 16) and refused ones step just past them (pitch 128, velocity 0 and 128, channel 0).
// "60:3599:2:100" is refused because of the sum: 3599 + 2 = 3601, past the 3600 s at which a
// render stops.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandLineNoteTest,
    testing::Values(NoteCase{"60:0:1.0:100", true, {60, 0.0, 1.0, 100, 1}},
                    NoteCase{"0:0.25:0:1:16", true, {0, 0.25, 0.0, 1, 16}},
                    NoteCase{"127:1e1:2:127", true, {127, 10.0, 2.0, 127, 1}},
                    NoteCase{"60:0:1", false, {}}, NoteCase{"60:0:1:100:1:2", false, {}},
                    NoteCase{"128:0:1:100", false, {}}, NoteCase{"60:-1:1:100", false, {}},
                    NoteCase{"60:0:1:0", false, {}}, NoteCase{"60:0:1:128", false, {}},
                    NoteCase{"60:0:1:100:0", false, {}}, NoteCase{"60:nan:1:100", false, {}},
                    NoteCase{"60:0:inf:100", false, {}}, NoteCase{"60:0:1x:100", false, {}},
                    NoteCase{"60.5:0:1:100", false, {}}, NoteCase{"60:3599:2:100", false, {}},
                    NoteCase{"", false, {}}),
    NoteCaseName);

TEST(HostCommandLineTest, ParsesParameterChanges)
{
    ParameterChangeSpec change;
    std::string error;
    ASSERT_EQ(ParseParameterChange("0=400@1.5", change, error), 0) << error;
    // The part before '=' stays text, whether it is a number or a name with a space in it.
    EXPECT_EQ(change.parameter, "0");
    EXPECT_DOUBLE_EQ(change.value, 400.0);
    EXPECT_DOUBLE_EQ(change.seconds, 1.5);
    ASSERT_EQ(ParseParameterChange("Macro 1=50", change, error), 0) << error;
    EXPECT_EQ(change.parameter, "Macro 1");
    // The same object still held 1.5 from the call before, so 0 shows that a change without '@'
    // sets the time instead of leaving the old one.
    EXPECT_DOUBLE_EQ(change.seconds, 0.0);
    // In turn: no '=', no parameter, no value, a value that is no number, '@' with nothing after
    // it, then times that are negative, not a number and past the hour.
    for (const char* bad : {"0", "=1", "0=", "0=x", "0=1@", "0=1@-1", "0=1@nan", "0=1@4000"})
        EXPECT_NE(ParseParameterChange(bad, change, error), 0) << bad;
}

TEST(HostCommandLineTest, ParsesARenderCommand)
{
    HostOptions options;
    std::string error;
    ASSERT_EQ(
        ParseHostCommandLine({"render", "60:0:1:100", "--note", "64:0.5:1:90", "--rate", "44100",
                              "--block", "64", "--param", "Gain=400", "-o", "out.wav", "--midi",
                              "song.mid", "--state", "in.state", "--tail", "0.5"},
                             options, error),
        0)
        << error;
    EXPECT_EQ(options.command, HostCommand::kRender);
    // Must stop the test on failure, since the next lines index both notes.
    ASSERT_EQ(options.notes.size(), 2u);
    EXPECT_EQ(options.notes[0].pitch, 64); // --note is taken first, plain notes after
    EXPECT_EQ(options.notes[1].pitch, 60);
    EXPECT_DOUBLE_EQ(options.render.sampleRate, 44100.0);
    EXPECT_EQ(options.render.blockFrames, 64);
    EXPECT_DOUBLE_EQ(options.render.tailSeconds, 0.5);
    ASSERT_EQ(options.parameters.size(), 1u);
    EXPECT_EQ(options.output, "out.wav");
    EXPECT_EQ(options.midiFile, "song.mid");
    EXPECT_EQ(options.stateIn, "in.state");

    ASSERT_EQ(ParseHostCommandLine({"load-state", "a.state", "--out", "b.state"}, options, error),
              0);
    EXPECT_EQ(options.command, HostCommand::kLoadState);
    // For load-state the plain argument lands in the output field, which -o fills for a render;
    // --out goes to a separate field.
    EXPECT_EQ(options.output, "a.state");
    EXPECT_EQ(options.stateOut, "b.state");
    // An empty command line is no error: it succeeds and selects the help command.
    ASSERT_EQ(ParseHostCommandLine({}, options, error), 0);
    EXPECT_EQ(options.command, HostCommand::kHelp);
}

TEST(HostCommandLineTest, ParsesAnEditorCommand)
{
    HostOptions options;
    std::string error;
    ASSERT_EQ(ParseHostCommandLine({"editor", "Vaxo.vst3", "60:0:1:100", "--seconds", "1.5",
                                    "--frames", "90", "--reopen", "3", "--resize", "800x600",
                                    "--screenshot", "shot.png", "--no-run-loop", "--refuse-resize",
                                    "--destroy-window-first", "-o", "a.wav"},
                                   options, error),
              0)
        << error;
    EXPECT_EQ(options.command, HostCommand::kEditor);
    EXPECT_EQ(options.bundle, "Vaxo.vst3");
    EXPECT_EQ(options.notes.size(), 1u);
    EXPECT_EQ(options.output, "a.wav");
    const EditorSettings& editor = options.editor;
    EXPECT_DOUBLE_EQ(editor.seconds, 1.5);
    EXPECT_EQ(editor.frames, 90);
    EXPECT_EQ(editor.reopen, 3);
    // The flag is separate from the two sizes, which "800x600" fills in order, width first.
    EXPECT_TRUE(editor.resize);
    EXPECT_EQ(editor.resizeWidth, 800);
    EXPECT_EQ(editor.resizeHeight, 600);
    EXPECT_EQ(editor.screenshot, "shot.png");
    EXPECT_FALSE(editor.runLoop);
    EXPECT_TRUE(editor.refuseResize);
    EXPECT_TRUE(editor.destroyWindowFirst);

    // The defaults: two seconds, one opening, a run loop, no resize.
    ASSERT_EQ(ParseHostCommandLine({"editor"}, options, error), 0) << error;
    EXPECT_DOUBLE_EQ(options.editor.seconds, 2.0);
    // Only a missing --frames can give 0, as an explicit "--frames 0" is refused below. The
    // options still held 90 from the first parse, so this also shows that each parse starts from
    // the defaults.
    EXPECT_EQ(options.editor.frames, 0);
    EXPECT_EQ(options.editor.reopen, 0);
    EXPECT_EQ(options.editor.instances, 1);
    EXPECT_FALSE(options.editor.resize);
    EXPECT_TRUE(options.editor.runLoop);
    EXPECT_EQ(options.editor.runLoopKind, HostRunLoopKind::kPoll);
    EXPECT_FALSE(options.editor.refuseResize);
    EXPECT_FALSE(options.editor.hideShow);
    EXPECT_TRUE(options.editor.view);

    ASSERT_EQ(ParseHostCommandLine({"editor", "--force-size", "392x300", "--hide-show",
                                    "--instances", "2", "--no-view", "--run-loop", "glib"},
                                   options, error),
              0)
        << error;
    EXPECT_FALSE(options.editor.view);
    EXPECT_EQ(options.editor.runLoopKind, HostRunLoopKind::kGLib);
    // The forced size shares the width and height with --resize and sets the resize flag too;
    // forceSize alone tells the two apart.
    EXPECT_TRUE(options.editor.resize);
    EXPECT_TRUE(options.editor.forceSize);
    EXPECT_EQ(options.editor.resizeWidth, 392);
    EXPECT_TRUE(options.editor.hideShow);
    EXPECT_EQ(options.editor.instances, 2);
}

TEST(HostCommandLineTest, TakesTheBundleAsAPlainArgument)
{
    struct Case {
        std::vector<std::string> arguments;
        HostCommand command;
        const char* bundle;
        size_t notes;
        const char* output;
    };
    // A plain argument ending in .vst3, with or without a slash after it, is the bundle wherever
    // it stands: between two notes it leaves both of them counted, and after "a.state" it leaves
    // that as the output. Given through --bundle, a name such as lib/B.so needs no such ending.
    const Case cases[] = {
        {{"info", "Vaxo.vst3"}, HostCommand::kInfo, "Vaxo.vst3", 0, ""},
        {{"info", "/opt/plug-ins/Vaxo.vst3/"},
         HostCommand::kInfo,
         "/opt/plug-ins/Vaxo.vst3/",
         0,
         ""},
        {{"render", "60:0:1:100", "build/Vaxo.vst3", "64:0:1:90"},
         HostCommand::kRender,
         "build/Vaxo.vst3",
         2,
         ""},
        {{"save-state", "a.state", "Vaxo.vst3"},
         HostCommand::kSaveState,
         "Vaxo.vst3",
         0,
         "a.state"},
        // As with the option, the last bundle given counts.
        {{"info", "--bundle", "A.vst3", "B.vst3"}, HostCommand::kInfo, "B.vst3", 0, ""},
        {{"info", "A.vst3", "--bundle", "lib/B.so"}, HostCommand::kInfo, "lib/B.so", 0, ""},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so a bundle or note from the row before cannot make a case
        // pass.
        HostOptions options;
        std::string error;
        // The message prints the second argument, so each row needs at least two.
        ASSERT_EQ(ParseHostCommandLine(c.arguments, options, error), 0) << c.arguments[1] << error;
        EXPECT_EQ(options.command, c.command);
        EXPECT_EQ(options.bundle, c.bundle);
        EXPECT_EQ(options.notes.size(), c.notes);
        EXPECT_EQ(options.output, c.output);
    }
}

TEST(HostCommandLineTest, RefusesBadCommandLines)
{
    // Number rows lie outside what is accepted, often by one step: 8193 block frames, 601 seconds,
    // 1001 reopenings, 16385 pixels. "Vaxo.vst3x" and a bare ".vst3" do not count as bundles, and
    // save-state wants exactly one plain argument besides a bundle, so none and two both fail.
    const std::vector<std::vector<std::string>> bad = {
        {"play"},
        {"render", "--rate"},
        {"render", "--rate", "100"},
        {"render", "--rate", "1e9"},
        {"render", "--block", "0"},
        {"render", "--block", "8193"},
        {"render", "--block", "1.5"},
        {"render", "--tempo", "0"},
        {"render", "--tail", "-1"},
        {"render", "--length", "4000"},
        {"render", "--frobnicate"},
        {"render", "60:0:1"},
        {"save-state"},
        {"save-state", "a", "b"},
        {"info", "extra"},
        {"info", ".vst3"},
        {"info", "Vaxo.vst3x"},
        {"editor", "--seconds", "-1"},
        {"editor", "--seconds", "601"},
        {"editor", "--frames", "0"},
        {"editor", "--frames", "2.5"},
        {"editor", "--reopen", "1001"},
        {"editor", "--resize", "800"},
        {"editor", "--resize", "0x600"},
        {"editor", "--resize", "800x16385"},
        {"editor", "--resize", "800x600x2"},
        {"editor", "--resize", " 800x600"},
        {"editor", "--screenshot"},
        {"editor", "--force-size", "392"},
        {"editor", "--instances", "0"},
        {"editor", "--instances", "5"},
        {"editor", "--run-loop"},
        {"editor", "--run-loop", "gtk"},
    };
    for (const std::vector<std::string>& arguments : bad) {
        HostOptions options;
        std::string error;
        // Goes on after a failure so that one run lists all the rows wrongly accepted. The message
        // takes the last argument, so no row may be empty; an empty command line would be accepted
        // as help anyway.
        EXPECT_NE(ParseHostCommandLine(arguments, options, error), 0) << arguments.back();
        EXPECT_FALSE(error.empty());
    }
}
