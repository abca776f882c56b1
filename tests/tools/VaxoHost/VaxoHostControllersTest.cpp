// MIDI controllers driven as a player and a user drive them, inside
// vaxo-host's window on a virtual X server: MIDI messages are played into
// the running instance through the served editor's "midi" line (controllers
// reach the plug-in as a DAW sends them, as changes of the parameters it
// maps them to) and what is heard is measured with its "level" line.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tools/VaxoHost/StateLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_controllers_test
{

using test_support::Picture;
using namespace screen_search;

// Quieter than this (dBFS, RMS) is silence: a released note's tail has
// died away.
constexpr double kSilence = -90.0;

// The state chunk's frame (the plug-in kit's header and parameter values,
// then the instrument's chunk 'Vaxo' and its length) around the sound.
constexpr std::uint32_t kKitMagic = 0x69706B63u;        // 'ipkc'
constexpr std::uint32_t kInstrumentMagic = 0x5661786Fu; // 'Vaxo'

std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t word = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// Reads the sound a state chunk carries into `manager`; false when the
// chunk is no whole state.
bool ReadStateSound(std::vector<std::uint8_t> state, SoundManager& manager)
{
    if (Word(state, 0) != kKitMagic)
        return false;
    const std::size_t chunk = 12 + std::size_t(Word(state, 8)) * 8;
    const std::size_t length = Word(state, chunk + 4);
    if (Word(state, chunk) != kInstrumentMagic || chunk + 8 + length > state.size())
        return false;
    PBuffer buffer(state.data() + chunk + 8, int(length));
    return manager.Unflatten(buffer) == 0;
}

// The parameters of the manager's sounds that have assignments, by name.
std::vector<MIDIParameter*> AssignedParameters(SoundManager& manager)
{
    std::vector<MIDIParameter*> found;
    for (SoundChannel* channel : manager.channels) {
        Sound* sound = channel != nullptr ? channel->sound : nullptr;
        if (sound == nullptr)
            continue;
        for (ProcessorQueue* queue : sound->queues) {
            if (queue == nullptr)
                continue;
            for (PartialProcessor* module : queue->processors) {
                if (module == nullptr)
                    continue;
                for (MIDIParameter* parameter : module->parameters)
                    if (parameter != nullptr && parameter->CountMIDIControllers() > 0)
                        found.push_back(parameter);
            }
        }
    }
    return found;
}

// The CC values of the tables below.
constexpr int kTableCCs[] = {0, 32, 64, 96, 127};

// The parameter's value (for note 60) at each CC value of the table, as the
// engine computes it from the state: the CC goes through the manager's MIDI
// path on channel 1.
std::vector<float> ValuesAtCCs(SoundManager& manager, MIDIParameter& parameter, int cc)
{
    std::vector<float> values;
    for (int value : kTableCCs) {
        manager.HandleExternalMIDIEvent(0xB0u | unsigned(cc) << 8 | unsigned(value) << 16);
        values.push_back(parameter.GetValue(60));
    }
    return values;
}

// The handles of the curve editor's points.
bool HandleYellow(std::uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 200 && g > 180 && b < 100;
}

std::string Hex(int value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// The Saw row's "M" button, from the red delete icon of the source's
// panel header (the panel's layout: the header, four rows above it).
constexpr int kSawButtonRightOfIcon = 131;
constexpr int kSawButtonBelowIcon = 116;
// In the dialog: an assignment's line lies a line above where the add
// buttons were before it was added; its remove and transfer buttons lie
// this far from the dialog's inside edge.
constexpr int kLineAboveButtons = 19;
constexpr int kRemoveRightOfEdge = 18;
constexpr int kTransferRightOfEdge = 60;
constexpr int kLearntCC = 80; // no 14-bit pair: CC v reads as v / 127

// What an assignment stores, as text to compare and show.
std::string Describe(const MIDIControllerInfo& info)
{
    std::ostringstream text;
    text << "controller " << int(info.controller) << " disabled " << int(info.disabled) << " mode "
         << int(info.mode) << " range " << info.minimum << " to " << info.maximum << " curve";
    for (const CurvePoint& point : info.transfer_function.points)
        text << " (" << point.x << ", " << point.y << ", " << point.z << ", " << int(point.type)
             << ")";
    return text.str();
}

std::string Table(const std::string& title, const std::vector<float>& values,
                  const std::vector<double>& heard = {})
{
    std::ostringstream text;
    text << title << "\n  CC    value" << (heard.empty() ? "" : "    heard (dBFS RMS)") << "\n";
    for (std::size_t i = 0; i < values.size() && i < std::size(kTableCCs); i++) {
        text << "  " << kTableCCs[i] << "\t" << values[i];
        if (i < heard.size())
            text << "\t" << heard[i];
        text << "\n";
    }
    return text.str();
}

class DrivenControllers : public test_support::DrivenEditor
{
protected:
    // The host's one-line reply to a served line that starts with `prefix`;
    // empty when none came.
    std::string Ask(const std::string& line, const std::string& prefix)
    {
        const std::size_t from = fProgram.Output().size();
        if (!fProgram.WriteLine(line) || !fProgram.WaitFor(prefix, test_support::kInputWait, from))
            return {};
        const std::size_t at = fProgram.Output().find(prefix, from);
        if (!fProgram.WaitFor("\n", test_support::kInputWait, at))
            return {};
        return fProgram.Output().substr(at, fProgram.Output().find('\n', at) - at);
    }

    // Plays the bytes; the reply.
    std::string Midi(const std::string& bytes) { return Ask("midi " + bytes, "midi: "); }

    // The louder channel's RMS over the last `ms` heard, in dBFS; -inf for
    // silence, NaN when the host did not say.
    double Level(int ms)
    {
        const std::string reply = Ask("level " + std::to_string(ms), "level: ");
        const std::size_t rms = reply.find(" rms L ");
        const std::size_t right = reply.find(" R ", rms == std::string::npos ? 0 : rms);
        if (rms == std::string::npos || right == std::string::npos) {
            ADD_FAILURE() << "no level: \"" << reply << "\"";
            return NAN;
        }
        auto read = [](const std::string& text) {
            return text.rfind("-inf", 0) == 0 ? -INFINITY : std::atof(text.c_str());
        };
        return std::max(read(reply.substr(rms + 7)), read(reply.substr(right + 3)));
    }

    // The state chunk as a DAW saving its project reads it.
    std::vector<std::uint8_t> State()
    {
        const std::string reply = Ask("state", "state: ");
        return reply.size() > 7 ? StateLineBytes(reply.substr(7)) : std::vector<std::uint8_t>();
    }

    // Waits (bounded) until the state's sound has `count` parameters with
    // assignments; those parameters' state read into `manager`.
    std::vector<MIDIParameter*> AssignedBecome(std::size_t count, SoundManager& manager)
    {
        const auto deadline = test_support::Clock::now() + test_support::kInputWait;
        std::vector<MIDIParameter*> assigned;
        do {
            manager.Reset();
            if (ReadStateSound(State(), manager)) {
                assigned = AssignedParameters(manager);
                if (assigned.size() == count)
                    return assigned;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (test_support::Clock::now() < deadline);
        ADD_FAILURE() << "the state never had " << count << " assigned parameters";
        return assigned;
    }

    // The heard level (dBFS RMS of the last 150 ms) at each CC value of the
    // table, a note held.
    std::vector<double> HeardAtCCs()
    {
        std::vector<double> heard;
        for (int value : kTableCCs) {
            EXPECT_EQ(Midi("b0 " + Hex(kLearntCC) + " " + Hex(value)),
                      "midi: sent 1 unmapped 0 ignored 0");
            PlayOn(0.3);
            heard.push_back(Level(150));
        }
        return heard;
    }

    // Clicks there; the picture once the editor has settled, in which more
    // than `pixels` of the area right of `left` differ from `reference`.
    Picture ClickUntilChanged(int x, int y, const Picture& reference, int left, int pixels,
                              const std::string& name)
    {
        HoverAndClick(x, y);
        return ShotWhenChanged(reference, left, kContentTop, reference.width, reference.height,
                               pixels, name);
    }

    void Key(const std::string& key) { Input("key " + key); }

    // Lets `seconds` more be played (bounded).
    void PlayOn(double seconds)
    {
        const long long now = Heard();
        ASSERT_GE(now, 0) << fProgram.Output();
        ASSERT_TRUE(HeardAtLeast(now + (long long)(seconds * kRate))) << fProgram.Output();
    }

    // Waits (bounded, in audio played) until the last 100 ms are silent;
    // false when they never are.
    bool FallsSilent(double seconds)
    {
        for (int step = 0; step < int(seconds * 10); step++) {
            if (Level(100) < kSilence)
                return true;
            PlayOn(0.1);
        }
        return Level(100) < kSilence;
    }
};

// A note played through the "midi" line sounds until its note-off; what
// cannot be played whole is refused with a reason and plays nothing.
TEST_F(DrivenControllers, MidiLinesPlayAndLevelsTellWhatIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_TRUE(HeardAtLeast((long long)(0.3 * kRate))) << fProgram.Output();
    EXPECT_LT(Level(200), kSilence) << "no note was played yet";

    const struct {
        const char* bytes;
        const char* reply;
    } refused[] = {
        {"90 3c", "midi: refused (a message is cut short)"},
        {"f0 7e 7f f7", "midi: refused (system messages are not played)"},
        {"3c 64", "midi: refused (a data byte comes before any status byte)"},
        {"90 3c zz", "midi: refused (\"zz\" is no byte (two hexadecimal digits))"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Midi(c.bytes), c.reply);
    EXPECT_EQ(Ask("level 0", "level: ").rfind("level: refused", 0), 0u);
    PlayOn(0.3);
    EXPECT_LT(Level(200), kSilence) << "a refused line played something";

    EXPECT_EQ(Midi("90 3c 64"), "midi: sent 1 unmapped 0 ignored 0");
    PlayOn(0.4);
    EXPECT_GT(Level(200), -40.0) << "the note-on sounds";
    // Running status, a controller the plug-in maps (CC 7) and a program
    // change the host does not play.
    EXPECT_EQ(Midi("b0 07 64 07 7f c0 01"), "midi: sent 2 unmapped 0 ignored 1");
    EXPECT_EQ(Midi("80 3c 00"), "midi: sent 1 unmapped 0 ignored 0");
    EXPECT_TRUE(FallsSilent(5.0)) << "the note-off ends the note";
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

// The whole flow of an assignment, on the "Saw" row of the default sound's
// source: learnt from a controller moved while the dialog listens (a note
// held meanwhile ends with its note-off), heard following the controller,
// reshaped in "Controller Setup" by dragging the curve's last point,
// carried by the state into a new instance, and removed.
TEST_F(DrivenControllers, LearnShapeRemoveAndRestoreAnAssignment)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_TRUE(HeardAtLeast((long long)(0.3 * kRate))) << fProgram.Output();
    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");
    const Box icon = FindDeleteIcons(start, kContentTop, 100);
    ASSERT_FALSE(icon.Empty()) << "no source panel";
    const int buttonX = icon.left + kSawButtonRightOfIcon;
    const int buttonY = icon.top + kSawButtonBelowIcon;

    // The dialog, and a learn started while a note is held.
    EXPECT_EQ(Midi("90 3c 64"), "midi: sent 1 unmapped 0 ignored 0");
    PlayOn(0.3);
    EXPECT_GT(Level(200), -40.0) << "the held note sounds";
    const Picture dialogShot =
        ClickUntilChanged(buttonX, buttonY, start, buttonX + 8, 2000, "dialog.png");
    const Box dialog = MenuInside(dialogShot, buttonX + 8);
    ASSERT_FALSE(dialog.Empty()) << "no \"Assign MIDI Controllers\" dialog";
    const std::vector<Box> lines = TextLines(dialogShot, dialog);
    ASSERT_GE(lines.size(), 3u) << "dialog lines";
    const Box addButtons = lines[lines.size() - 2]; // "Add MIDI CC", "... By Learning"
    // The learn's layer reaches right of the button (its own highlight does
    // not).
    (void)ClickUntilChanged(addButtons.right - 40, addButtons.CentreY(), dialogShot,
                            addButtons.right + 4, 500, "learning.png");
    EXPECT_EQ(Midi("80 3c 00"), "midi: sent 1 unmapped 0 ignored 0");
    EXPECT_TRUE(FallsSilent(5.0)) << "a note-off sent during a learn ends the note";

    // Moves of CC 80 until it leads the count.
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(Midi("b0 " + Hex(kLearntCC) + " " + Hex(10 + 9 * i)),
                  "midi: sent 1 unmapped 0 ignored 0");
        PlayOn(0.03);
    }
    SoundManager learnt;
    std::vector<MIDIParameter*> assigned = AssignedBecome(1, learnt);
    ASSERT_EQ(assigned.size(), 1u) << fProgram.Output();
    EXPECT_STREQ(assigned[0]->Name().String(), "Saw");
    MIDIControllerInfo assignment;
    ASSERT_TRUE(assigned[0]->CopyMIDIController(assigned[0]->MIDIControllerKeyAt(0), assignment));
    EXPECT_EQ(assignment.controller, kLearntCC);
    EXPECT_EQ(assignment.mode, MIDIControllerInfo::kModeReplace);

    // The value follows the controller over the whole range, and so does
    // what is heard: loud at either end (a saw of either sign), all but
    // silent in the middle.
    const std::vector<float> before = ValuesAtCCs(learnt, *assigned[0], kLearntCC);
    EXPECT_EQ(Midi("90 3c 64"), "midi: sent 1 unmapped 0 ignored 0");
    const std::vector<double> heardBefore = HeardAtCCs();
    const std::string tableBefore = Table("Saw before the curve was drawn", before, heardBefore);
    std::printf("%s", tableBefore.c_str());
    EXPECT_NEAR(before[0], -100.0f, 0.01f) << tableBefore;
    EXPECT_NEAR(before[2], 200.0f * 64 / 127 - 100.0f, 0.01f) << tableBefore;
    EXPECT_NEAR(before[4], 100.0f, 0.01f) << tableBefore;
    EXPECT_LT(heardBefore[2], heardBefore[0] - 20.0) << tableBefore;
    EXPECT_LT(heardBefore[2], heardBefore[4] - 20.0) << tableBefore;

    // "Controller Setup": the curve's last point dragged half way down.
    const Picture learntShot = Settled("learnt.png");
    const int lineY = addButtons.CentreY() - kLineAboveButtons;
    const Picture setup = ClickUntilChanged(dialog.left + kTransferRightOfEdge, lineY, learntShot,
                                            dialog.left, 2000, "setup.png");
    // Opening the editor leaves the assignment as it was.
    {
        SoundManager opened;
        const std::vector<MIDIParameter*> shown = AssignedBecome(1, opened);
        MIDIControllerInfo now;
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_TRUE(shown[0]->CopyMIDIController(shown[0]->MIDIControllerKeyAt(0), now));
        EXPECT_EQ(Describe(now), Describe(assignment)) << "opening Controller Setup changed it";
    }
    const std::vector<Box> handles =
        Regions(setup, [&](int x, int y) { return HandleYellow(setup.At(x, y)); });
    ASSERT_EQ(handles.size(), 2u) << "the curve's two points";
    const Box last = handles[0].left > handles[1].left ? handles[0] : handles[1];
    const Box first = handles[0].left > handles[1].left ? handles[1] : handles[0];
    const int side = first.bottom - last.top; // the curve editor's height
    Drag(last.CentreX(), last.CentreY(), last.CentreX(), last.CentreY() + side / 2);
    (void)ShotWhenChanged(setup, dialog.left, kContentTop, start.width, start.height, 50,
                          "drawn.png");
    Key("Escape");

    // At CC 127 the curve now gives about half the controller's effect:
    // the value near 0, the saw all but silent.
    SoundManager drawn;
    std::vector<float> after;
    const auto deadline = test_support::Clock::now() + test_support::kInputWait;
    do {
        assigned = AssignedBecome(1, drawn);
        ASSERT_EQ(assigned.size(), 1u);
        after = ValuesAtCCs(drawn, *assigned[0], kLearntCC);
    } while (std::fabs(after[4]) > 20.0f && test_support::Clock::now() < deadline);
    const std::vector<double> heardAfter = HeardAtCCs();
    const std::string tableAfter = Table("Saw after the curve was drawn", after, heardAfter);
    std::printf("%s", tableAfter.c_str());
    EXPECT_NEAR(after[0], -100.0f, 0.01f) << tableAfter;
    EXPECT_LT(std::fabs(after[4]), 20.0f) << tableAfter;
    EXPECT_LT(after[2], before[2]) << tableAfter;
    EXPECT_LT(heardAfter[4], heardBefore[4] - 12.0) << tableBefore << tableAfter;

    // The state carries the assignment into a new instance.
    const std::vector<std::uint8_t> saved = State();
    const std::string statePath = folder.At("assigned.state");
    {
        std::ofstream file(statePath, std::ios::binary);
        file.write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size()));
    }

    // Removed with the line's remove button: the controller no longer
    // matters.
    // A click outside "Controller Setup" closes it and goes no further:
    // closed first with a click on the dialog's title, where a click does
    // nothing else.
    HoverAndClick(dialog.left + 20, dialog.top + 10);
    HoverAndClick(dialog.left + kRemoveRightOfEdge, lineY);
    SoundManager removed;
    const bool gone = AssignedBecome(0, removed).empty();
    EXPECT_TRUE(gone) << "the remove button at " << dialog.left + kRemoveRightOfEdge << "," << lineY
                      << " did not remove the assignment";
    EXPECT_EQ(Midi("b0 " + Hex(kLearntCC) + " 40"), "midi: sent 1 unmapped 0 ignored 0");
    PlayOn(0.3);
    EXPECT_GT(Level(150), heardBefore[2] + 20.0) << "the saw is back at its set value";
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();

    ASSERT_NO_FATAL_FAILURE(Start("--state " + test_support::Quoted(statePath)));
    SoundManager restored;
    assigned = AssignedBecome(1, restored);
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(ValuesAtCCs(restored, *assigned[0], kLearntCC), after);
    EXPECT_EQ(Midi("90 3c 64"), "midi: sent 1 unmapped 0 ignored 0");
    const std::vector<double> heardRestored = HeardAtCCs();
    const std::string tableRestored = Table("Saw in the restored instance", after, heardRestored);
    std::printf("%s", tableRestored.c_str());
    for (std::size_t i = 0; i < heardRestored.size(); i++)
        EXPECT_NEAR(heardRestored[i], heardAfter[i], 3.0) << tableAfter << tableRestored;
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace host_controllers_test

#endif
