// MIDI controllers driven as a player and a user drive them, inside
// vaxo-host's window on a virtual X server: MIDI messages are played into
// the running instance through the served editor's "midi" line (controllers
// reach the plug-in as a DAW sends them, as changes of the parameters it
// maps them to) and what is heard is measured with its "level" line.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/graph/PartialProcessor.h"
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
constexpr std::uint32_t kKitMagic = 0x69706B63u;    // 'ipkc'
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
        if (!fProgram.WriteLine(line) ||
            !fProgram.WaitFor(prefix, test_support::kInputWait, from))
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

} // namespace host_controllers_test

#endif
