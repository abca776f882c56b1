// vaxo-host: a small command-line VST3 host. It loads a bundle only through
// its exported entry points, as a DAW does, and can list what the plug-in
// declares, render notes and MIDI files to a WAV file, save or load the
// plug-in's state chunk, and open the plug-in's editor as a DAW does. See
// HostUsage for the commands.

#include "platform/vst3/VST3Strings.h"
#include "tools/VaxoHost/EditorHost.h"
#include "tools/VaxoHost/HostCommandLine.h"
#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/MidiFile.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VAXO_DEFAULT_BUNDLE
// A build can define its own path. main takes this one when the command line names no bundle.
#define VAXO_DEFAULT_BUNDLE "Vaxo.vst3"
#endif

using namespace vst3;

namespace
{

// Two digits for each byte in the order they are stored, so a 16-byte class ID gives 32 digits
// without separators.
std::string HexUID(const UID& uid)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < uid.size(); i++) {
        // The cast to uint8_t comes first because a signed char would be sign-extended: the byte
        // F0 would print as FFFFFFF0 and be cut to "FF" by the three-byte buffer.
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<uint8_t>(uid[i])));
        text += pair;
    }
    return text;
}

// Takes a linear level, not decibels. Zero has no finite logarithm, so silence gets its own text
// before Decibels is called.
std::string Level(double level)
{
    char text[32];
    if (level <= 0.0)
        return "-inf dBFS";
    std::snprintf(text, sizeof text, "%.2f dBFS", RenderReport::Decibels(level));
    return text;
}

// For messages only. realpath also resolves symbolic links and fails for a path that does not
// exist, and the text then comes back as it was given. The commands therefore call this after the
// file has been written or read.
std::string AbsolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

// Returns the exit status, so that a command can report and leave in one statement. The status 1
// stands apart from the 2 main gives for a bad command line, and stderr keeps the message out of
// the listing on stdout.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "vaxo-host: %s\n", message.c_str());
    return 1;
}

void PrintBuses(PluginInstance& instance)
{
    IComponent* component = instance.Component();
    const char* mediaNames[2] = {"audio", "event"};
    const char* directionNames[2] = {"input", "output"};
    // Both loops count through the VST3 constants, audio 0 and event 1, input 0 and output 1, and
    // use them as indexes into the name arrays above.
    for (int32 media = kAudio; media <= kEvent; media++) {
        for (int32 direction = kInput; direction <= kOutput; direction++) {
            const int32 count = component->getBusCount(media, direction);
            for (int32 i = 0; i < count; i++) {
                BusInfo bus{};
                if (component->getBusInfo(media, direction, i, bus) != kResultOk)
                    continue;
                // A UTF-16 unit needs at most three bytes in UTF-8 and a surrogate pair four for
                // its two units, so 4 * 128 bytes hold any 128-unit name, with one more for the
                // terminator.
                char name[4 * 128 + 1];
                p_utf16_to_utf8(bus.name, 128, name, static_cast<int>(sizeof name));
                std::printf("  %s %s %d: \"%s\", %d channels, %s, flags 0x%X\n", mediaNames[media],
                            directionNames[direction], i, name, bus.channelCount,
                            bus.busType == kMain ? "main" : "aux", bus.flags);
            }
        }
    }
}

// Reads and prints, and changes no parameter or state. An entry the plug-in fails to describe is
// left out of its list, so fewer lines than the printed count can follow, and the status is still
// 0.
int CommandInfo(HostSession& session)
{
    PluginModule& module = session.Module();
    PluginInstance& instance = session.Instance();
    std::printf("library: %s\n", module.Library().c_str());
    PluginFactoryInfo factory;
    if (module.GetFactoryInfo(factory) == 0)
        std::printf("factory: vendor \"%s\", url \"%s\", e-mail \"%s\", flags 0x%X%s%s\n",
                    factory.vendor.c_str(), factory.url.c_str(), factory.email.c_str(),
                    factory.flags, module.Factory2() ? ", IPluginFactory2" : "",
                    module.Factory3() ? ", IPluginFactory3" : "");
    for (int i = 0; i < module.ClassCount(); i++) {
        PluginClassInfo info;
        if (module.GetClassInfo(i, info) != 0)
            continue;
        std::printf("class %d: \"%s\", category \"%s\", sub-categories \"%s\", vendor \"%s\", "
                    "version \"%s\", sdk \"%s\", flags 0x%X, cardinality 0x%X, cid %s\n",
                    i, info.name.c_str(), info.category.c_str(), info.subCategories.c_str(),
                    info.vendor.c_str(), info.version.c_str(), info.sdkVersion.c_str(),
                    info.classFlags, static_cast<unsigned>(info.cardinality),
                    HexUID(info.cid).c_str());
    }
    std::printf("instance: %s, latency %u samples, tail %u samples\n",
                instance.IsSingleComponent() ? "single component" : "component and controller",
                instance.Processor()->getLatencySamples(), instance.Processor()->getTailSamples());
    std::printf("buses:\n");
    PrintBuses(instance);

    const int parameterCount = instance.ParameterCount();
    std::printf("parameters: %d\n", parameterCount);
    for (int i = 0; i < parameterCount; i++) {
        PluginParameterInfo info;
        if (instance.GetParameterInfo(i, info) != 0)
            continue;
        // The plug-in's own text for the default, printed beside the normalised number.
        const std::string shown = instance.ValueText(info.id, info.defaultNormalized);
        std::printf("  %u \"%s\" units \"%s\" default %.4f (%s) steps %d unit %d flags 0x%X\n",
                    info.id, info.title.c_str(), info.units.c_str(), info.defaultNormalized,
                    shown.c_str(), info.stepCount, info.unitID, info.flags);
    }
    const int unitCount = instance.UnitCount();
    std::printf("units: %d\n", unitCount);
    for (int i = 0; i < unitCount; i++) {
        PluginUnitInfo info;
        if (instance.GetUnitInfo(i, info) == 0)
            std::printf("  %d \"%s\" parent %d program list %d\n", info.id, info.name.c_str(),
                        info.parentID, info.programListID);
    }
    std::printf("MIDI mapping (controller -> parameter; 128 channel pressure, 129 pitch bend):%s\n",
                instance.HasMidiMapping() ? "" : " none");
    // Without a MIDI mapping the condition ends the loop before its first pass. Channels are 0 to
    // 15 in the call and 1 to 16 in the listing.
    for (int channel = 0; instance.HasMidiMapping() && channel < 16; channel++) {
        std::string line;
        int mapped = 0;
        // The VST3 count takes in channel pressure (128) and pitch bend (129) after the 128
        // controllers. A channel with nothing mapped still gets its line, with a count of 0.
        for (int controller = 0; controller < kCountCtrlNumber; controller++) {
            ParamID id = 0;
            if (!instance.MapController(channel, controller, id))
                continue;
            line += " " + std::to_string(controller) + "->" + std::to_string(id);
            mapped++;
        }
        std::printf("  channel %d (%d):%s\n", channel + 1, mapped, line.c_str());
    }
    return 0;
}

// The MIDI file and the state are read before the sink is opened, so a bad input ends the command
// before the output is touched.
int CommandRender(HostSession& session, const HostOptions& options)
{
    MidiFile midi;
    if (!options.midiFile.empty()) {
        if (midi.Load(options.midiFile.c_str()) != kMidiFileOk)
            return Fail(options.midiFile + ": " + midi.FailureReason());
    }
    std::string error;
    if (!options.stateIn.empty() && session.LoadStateFile(options.stateIn, error) != 0)
        return Fail(error);
    const std::string path = options.output.empty() ? "vaxo-render.wav" : options.output;
    WAVSink sink;
    if (sink.Open(path, options.render.sampleRate, error) != 0)
        return Fail(error);
    RenderReport report;
    int dropped = 0;
    // Commit runs only when Render has succeeded. Either one leaves its reason in the same error
    // string.
    if (session.Render(options.render, options.notes, options.midiFile.empty() ? nullptr : &midi,
                       options.parameters, sink, report, dropped, error)
            != 0
        || sink.Commit(error) != 0)
        return Fail(error);

    // The length comes from the frames rendered, not from the options: 96000 frames at 48000 Hz
    // print as 2.000 s.
    std::printf("wrote %s (%.3f s, %.0f Hz, stereo 32-bit float, blocks of %d)\n",
                AbsolutePath(path).c_str(),
                static_cast<double>(report.frames) / options.render.sampleRate,
                options.render.sampleRate, options.render.blockFrames);
    std::printf("level: peak L %s R %s, RMS L %s R %s\n", Level(report.peak[0]).c_str(),
                Level(report.peak[1]).c_str(), Level(report.RMS(0)).c_str(),
                Level(report.RMS(1)).c_str());
    if (dropped > 0)
        std::printf("note: %d MIDI controller messages have no mapped parameter\n", dropped);
    // An empty text means that nothing was left out. The warning alone does not change the exit
    // status.
    const std::string pastLimit = DescribeEventsPastLimit(report);
    if (!pastLimit.empty())
        std::fprintf(stderr, "vaxo-host: warning: %s\n", pastLimit.c_str());
    // The file is already committed and its levels are printed. The status 1 tells a calling
    // script that the render had faults all the same.
    if (report.failedBlocks > 0 || report.nonFiniteSamples > 0) {
        std::fprintf(stderr, "vaxo-host: %d blocks failed, %lld samples not finite\n",
                     report.failedBlocks, static_cast<long long>(report.nonFiniteSamples));
        return 1;
    }
    return 0;
}

// The order matters: the state file comes first and the single parameters after it, so they change
// the loaded state, and the save then takes in both.
int CommandSaveState(HostSession& session, const HostOptions& options)
{
    std::string error;
    if (!options.stateIn.empty() && session.LoadStateFile(options.stateIn, error) != 0)
        return Fail(error);
    if (session.ApplyParameters(options.parameters, error) != 0
        || session.SaveStateFile(options.output, error) != 0)
        return Fail(error);
    std::printf("saved the state to %s\n", AbsolutePath(options.output).c_str());
    return 0;
}

// Here options.output names the file to read. Writing goes to options.stateOut, and only when it
// is given.
int CommandLoadState(HostSession& session, const HostOptions& options)
{
    std::string error;
    if (session.LoadStateFile(options.output, error) != 0)
        return Fail(error);
    std::printf("loaded the state from %s\n", AbsolutePath(options.output).c_str());
    // This file holds what the plug-in gives back after the load, so it can be compared with the
    // one that was read.
    if (!options.stateOut.empty()) {
        if (session.SaveStateFile(options.stateOut, error) != 0)
            return Fail(error);
        std::printf("saved it again to %s\n", AbsolutePath(options.stateOut).c_str());
    }
    return 0;
}

} // namespace

// Exit status: 0 for success or help, 1 for a failed command, 2 for a command line that could not
// be parsed.
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    HostOptions options;
    std::string error;
    if (ParseHostCommandLine(arguments, options, error) != 0) {
        std::fprintf(stderr, "vaxo-host: %s\n\n%s", error.c_str(), HostUsage());
        return 2;
    }
    // Answered before a bundle is opened, so help works with no plug-in present.
    if (options.command == HostCommand::kHelp) {
        std::printf("%s", HostUsage());
        return 0;
    }
    const std::string bundle = options.bundle.empty() ? VAXO_DEFAULT_BUNDLE : options.bundle;
    HostSession session;
    if (session.Open(bundle, error) != 0)
        return Fail(error);
    // Each case stores its status instead of returning, so that the session is closed below
    // whether the command succeeded or failed.
    int status = 0;
    switch (options.command) {
    case HostCommand::kInfo:
        std::printf("bundle: %s\n", AbsolutePath(bundle).c_str());
        status = CommandInfo(session);
        break;
    case HostCommand::kRender:
        status = CommandRender(session, options);
        break;
    case HostCommand::kSaveState:
        status = CommandSaveState(session, options);
        break;
    case HostCommand::kLoadState:
        status = CommandLoadState(session, options);
        break;
    case HostCommand::kEditor:
        // RunEditor hands its reason back in error, while the other commands print theirs
        // themselves, so Fail is called here.
        if (RunEditor(session, bundle, options, error) != 0)
            status = Fail(error);
        break;
    default:
        break;
    }
    session.Close();
    return status;
}
