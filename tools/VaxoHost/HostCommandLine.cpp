/*
 * Turns the arguments of vaxo-host into a HostOptions, or into -1 with a message.
 * ParseHostCommandLine takes the command from the first argument, reads the options in one loop
 * and sets the plain arguments aside; after the loop the command decides whether they are notes, a
 * state file or an error. Notes, parameter changes and window sizes go to parsers of their own,
 * which rest on ParseNumber and ParseInteger. These smaller parsers write their result only on
 * success, while HostOptions is filled as the loop goes and may be half filled after a failure.
 */
#include "tools/VaxoHost/HostCommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace
{

// Empty pieces are kept and there is at least one piece: "60::1" gives "60", "" and "1", and an
// empty text gives one empty piece. ParseNote relies on this, since a field left blank then
// reaches the number parsers, which refuse empty text.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t end = text.find(separator, begin);
        parts.push_back(
            text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return parts;
        // After a trailing separator this equals text.size(), a position find and substr both
        // accept; the last piece is then empty.
        begin = end + 1;
    }
}

// A plain argument that ends in ".vst3" (a trailing '/' allowed) is a bundle
// folder: no note, number or state file reads like that.
bool NamesABundle(const std::string& argument)
{
    std::string_view text = argument;
    // Stops at one character, so "/" stays as it is, while "Vaxo.vst3//" becomes "Vaxo.vst3".
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    constexpr std::string_view kSuffix = ".vst3";
    // The text must be longer than the suffix, so a bare ".vst3" names no bundle.
    return text.size() > kSuffix.size() && text.ends_with(kSuffix);
}

} // namespace

// Converts with strtod and accepts the result only when the whole text was used: "1e3" gives 1000,
// "1.5x" fails. On failure value keeps what it held.
bool ParseNumber(const std::string& text, double& value)
{
    // strtod skips leading white space, so " 5" would pass the end check below; it is refused here
    // instead.
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an error left by an
    // earlier call would look like one of this call.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // "1e400" is caught by errno. "inf" and "nan" are read to their end without an error, so
    // isfinite has to stop them.
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Works like ParseNumber, but with strtol in base 10: "010" is 10, while "0x10" and "12.5" stop
// early and fail. A number too large for a long sets errno and fails too.
bool ParseInteger(const std::string& text, long& value)
{
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno != 0)
        return false;
    value = parsed;
    return true;
}

// Splits at the first 'x': "800x600" gives 800 and 600, while "800x600x2" leaves "600x2" for the
// height, which ParseInteger refuses. width and height change only on success.
bool ParseWindowSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    long w = 0;
    long h = 0;
    if (x == std::string::npos || !ParseInteger(text.substr(0, x), w) ||
        !ParseInteger(text.substr(x + 1), h) || w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    // The range was checked on the long values, so narrowing them to int loses nothing.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Reads into a local NoteSpec and copies it at the end, so note is unchanged when -1 is returned.
// The first check covers the form and the second the ranges, each with its own message.
// "60:0:1.0:100" has four parts and keeps channel 1; a fifth part replaces it.
int ParseNote(const std::string& text, NoteSpec& note, std::string& error)
{
    const std::vector<std::string> parts = Split(text, ':');
    NoteSpec parsed;
    long pitch = 0;
    long velocity = 0;
    long channel = 1;
    // The number of parts is tested first: || stops there, so parts[0] to parts[3] are read only
    // when they exist.
    if ((parts.size() != 4 && parts.size() != 5) || !ParseInteger(parts[0], pitch) ||
        !ParseNumber(parts[1], parsed.startSeconds) ||
        !ParseNumber(parts[2], parsed.lengthSeconds) || !ParseInteger(parts[3], velocity) ||
        (parts.size() == 5 && !ParseInteger(parts[4], channel))) {
        error = "a note is pitch:start:length:velocity[:channel], e.g. 60:0:1.0:100, not \"" +
                text + "\"";
        return -1;
    }
    // The sum makes the end of the note, not just its start, lie within Timeline::kMaxSeconds. A
    // length of 0 passes. Velocity 0 does not; in MIDI a note-on with velocity 0 acts as a
    // note-off.
    if (pitch < 0 || pitch > 127 || velocity < 1 || velocity > 127 || channel < 1 || channel > 16 ||
        parsed.startSeconds < 0.0 || parsed.lengthSeconds < 0.0 ||
        parsed.startSeconds + parsed.lengthSeconds > Timeline::kMaxSeconds) {
        error = "note \"" + text +
                "\": pitch 0-127, velocity 1-127, channel 1-16, times from 0 to 3600 s";
        return -1;
    }
    parsed.pitch = static_cast<int>(pitch);
    parsed.velocity = static_cast<int>(velocity);
    parsed.channel = static_cast<int>(channel);
    note = parsed;
    return 0;
}

// Cuts at the last '=' and then at the first '@' after it, so a title may contain either sign:
// "A=B=0.5@2" sets "A=B" to 0.5 at 2 seconds. Whether such a parameter exists is not checked here.
// change is written only on success.
int ParseParameterChange(const std::string& text, ParameterChangeSpec& change, std::string& error)
{
    const size_t equals = text.rfind('=');
    ParameterChangeSpec parsed;
    // With the last '=' at position 0, as in "=5", the parameter would have no name.
    if (equals == std::string::npos || equals == 0) {
        error = "a parameter change is <id or title>=<value>[@<seconds>], not \"" + text + "\"";
        return -1;
    }
    parsed.parameter = text.substr(0, equals);
    std::string value = text.substr(equals + 1);
    const size_t at = value.find('@');
    // Without '@' the time stays at the default 0. With two, as in "1@2@3", the time text is "2@3"
    // and fails as a number.
    if (at != std::string::npos) {
        if (!ParseNumber(value.substr(at + 1), parsed.seconds) || parsed.seconds < 0.0 ||
            parsed.seconds > Timeline::kMaxSeconds) {
            error = "parameter change \"" + text + "\": the time is seconds from 0 to 3600";
            return -1;
        }
        // Cut only after the time has been read from the same string; the bare value remains for
        // ParseNumber.
        value.resize(at);
    }
    if (!ParseNumber(value, parsed.value)) {
        error = "parameter change \"" + text + "\": the value is no number";
        return -1;
    }
    change = parsed;
    return 0;
}

// Stops at the first error. error is not cleared here, and the checks of --frames, --reopen and
// --instances test whether it is empty, so pass it in empty. When an option with a value is
// repeated the last one counts, except --note and --param, which add to their lists.
int ParseHostCommandLine(const std::vector<std::string>& arguments, HostOptions& options,
                         std::string& error)
{
    // Starts from the defaults, so notes and settings of an earlier parse into the same object do
    // not carry over.
    options = HostOptions{};
    // Has to come before arguments[0] is read below; no arguments at all count as a request for
    // help.
    if (arguments.empty()) {
        options.command = HostCommand::kHelp;
        return 0;
    }
    // The command must come first: with "--bundle X info" the word "--bundle" is looked up as a
    // command and refused.
    const std::string& command = arguments[0];
    if (command == "help" || command == "--help" || command == "-h")
        options.command = HostCommand::kHelp;
    else if (command == "info")
        options.command = HostCommand::kInfo;
    else if (command == "render")
        options.command = HostCommand::kRender;
    else if (command == "save-state")
        options.command = HostCommand::kSaveState;
    else if (command == "load-state")
        options.command = HostCommand::kLoadState;
    else if (command == "editor")
        options.command = HostCommand::kEditor;
    else {
        error = "unknown command \"" + command + "\"";
        return -1;
    }

    // Plain arguments wait here until the options are read. Notes given with --note therefore come
    // before plain ones in options.notes, whatever their order on the line.
    std::vector<std::string> positional;
    for (size_t i = 1; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        // Takes the next argument, whatever it looks like, and moves i past it so the loop does
        // not read it again. "--tail -1" thus reaches the range check with -1. argument still
        // refers to the option, so messages name the option and not its value.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        // Both limits are allowed values. out is written before the range is checked, so after
        // false it may hold the refused number; the callers return -1 at once.
        auto number = [&](double& out, double low, double high) {
            std::string text;
            if (!value(text))
                return false;
            if (!ParseNumber(text, out) || out < low || out > high) {
                error = argument + ": \"" + text + "\" is no number from " + std::to_string(low) +
                        " to " + std::to_string(high);
                return false;
            }
            return true;
        };
        std::string text;
        double parsed = 0.0;
        if (argument == "--bundle") {
            // Any text is taken as the path here; the .vst3 ending matters only for a plain
            // argument.
            if (!value(options.bundle))
                return -1;
        } else if (argument == "-o" || argument == "--output") {
            if (!value(options.output))
                return -1;
        } else if (argument == "--state") {
            if (!value(options.stateIn))
                return -1;
        } else if (argument == "--out") {
            if (!value(options.stateOut))
                return -1;
        } else if (argument == "--midi") {
            if (!value(options.midiFile))
                return -1;
        } else if (argument == "--note") {
            NoteSpec note;
            // When the value is missing, || skips ParseNote, which would otherwise replace the
            // message with one about an empty note.
            if (!value(text) || ParseNote(text, note, error) != 0)
                return -1;
            options.notes.push_back(note);
        } else if (argument == "--param") {
            ParameterChangeSpec change;
            if (!value(text) || ParseParameterChange(text, change, error) != 0)
                return -1;
            options.parameters.push_back(change);
        } else if (argument == "--rate") {
            if (!number(options.render.sampleRate, kMinSampleRate, kMaxSampleRate))
                return -1;
        } else if (argument == "--block") {
            if (!number(parsed, kMinBlockFrames, kMaxBlockFrames))
                return -1;
            // number accepts fractions, so 512.5 gets this far and is refused here, while "1e2" is
            // taken as 100. The cast below is then exact.
            if (parsed != std::floor(parsed)) {
                error = "--block takes a whole number of frames";
                return -1;
            }
            options.render.blockFrames = static_cast<int>(parsed);
        } else if (argument == "--tempo") {
            if (!number(options.render.tempo, 1.0, 1000.0))
                return -1;
        } else if (argument == "--tail") {
            if (!number(options.render.tailSeconds, 0.0, 60.0))
                return -1;
        } else if (argument == "--length") {
            if (!number(options.render.lengthSeconds, 0.0, Timeline::kMaxSeconds))
                return -1;
        } else if (argument == "--poison-outputs") {
            options.render.poisonOutputs = true;
        } else if (argument == "--seconds") {
            if (!number(options.editor.seconds, 0.0, 600.0))
                return -1;
        } else if (argument == "--frames") {
            // Two failures meet here. For 0, number has already written a range message, which is
            // kept; 2.5 is in range and leaves error empty, so the message below is filled in.
            // --reopen and --instances work the same way.
            if (!number(parsed, 1, 1000000) || parsed != std::floor(parsed)) {
                if (error.empty())
                    error = "--frames takes a whole number from 1 to 1000000";
                return -1;
            }
            options.editor.frames = static_cast<long>(parsed);
        } else if (argument == "--reopen") {
            // 0 is allowed, unlike for --frames, and equals the default: the view is not opened
            // again.
            if (!number(parsed, 0, 1000) || parsed != std::floor(parsed)) {
                if (error.empty())
                    error = "--reopen takes a whole number from 0 to 1000";
                return -1;
            }
            options.editor.reopen = static_cast<int>(parsed);
        } else if (argument == "--resize" || argument == "--force-size") {
            if (!value(text))
                return -1;
            if (!ParseWindowSize(text, options.editor.resizeWidth, options.editor.resizeHeight)) {
                error = argument + " takes WxH, each side from 1 to 16384, not \"" + text + "\"";
                return -1;
            }
            // Both options share one size and the last one wins whole: "--force-size 800x600
            // --resize 640x480" ends with 640x480 and forceSize false.
            options.editor.resize = true;
            options.editor.forceSize = argument == "--force-size";
        } else if (argument == "--instances") {
            if (!number(parsed, 1, 4) || parsed != std::floor(parsed)) {
                if (error.empty())
                    error = "--instances takes a whole number from 1 to 4";
                return -1;
            }
            options.editor.instances = static_cast<int>(parsed);
        } else if (argument == "--hide-show") {
            options.editor.hideShow = true;
        } else if (argument == "--screenshot") {
            if (!value(options.editor.screenshot))
                return -1;
        } else if (argument == "--no-run-loop") {
            // --run-loop does not turn this back on; it picks only the kind, so both options
            // together leave runLoop false in either order.
            options.editor.runLoop = false;
        } else if (argument == "--run-loop") {
            if (!value(text))
                return -1;
            if (text == "poll") {
                options.editor.runLoopKind = HostRunLoopKind::kPoll;
            } else if (text == "glib") {
                options.editor.runLoopKind = HostRunLoopKind::kGLib;
            } else {
                error = "--run-loop takes poll or glib, not \"" + text + "\"";
                return -1;
            }
        } else if (argument == "--refuse-resize") {
            options.editor.refuseResize = true;
        } else if (argument == "--destroy-window-first") {
            options.editor.destroyWindowFirst = true;
        } else if (argument == "--serve") {
            options.editor.serve = true;
        } else if (argument == "--no-view") {
            options.editor.view = false;
        } else if (!argument.empty() && argument[0] == '-' && argument.size() > 1 &&
                   !(argument[1] >= '0' && argument[1] <= '9')) {
            // A dash followed by a digit is no option: "-5:0:1:100" goes on to the plain
            // arguments, where ParseNote refuses its pitch with a clearer message. A lone "-" goes
            // on as well.
            error = "unknown option \"" + argument + "\"";
            return -1;
        } else if (NamesABundle(argument)) {
            // "vaxo-host info Vaxo.vst3": the bundle may stand alone too
            // (as with --bundle, the last one given counts).
            options.bundle = argument;
        } else {
            // Not judged yet: a misspelt note is reported only after the remaining options have
            // been read.
            positional.push_back(argument);
        }
    }

    // Each command gives the plain arguments its own meaning. Bundle folders were already taken
    // out in the loop, so "save-state Vaxo.vst3 a.bin" has one plain argument, "a.bin".
    switch (options.command) {
    case HostCommand::kRender:
    case HostCommand::kEditor:
        // Notes may also stand alone: vaxo-host render 60:0:1:100 64:0.5:1:90
        for (const std::string& item : positional) {
            NoteSpec note;
            if (ParseNote(item, note, error) != 0)
                return -1;
            options.notes.push_back(note);
        }
        break;
    case HostCommand::kSaveState:
    case HostCommand::kLoadState:
        // Both none and more than one are errors, so -o alone does not satisfy these commands.
        if (positional.size() != 1) {
            error = "save-state and load-state take one state file";
            return -1;
        }
        // Replaces a file given with -o. For load-state this is the file to read, although the
        // field is called output.
        options.output = positional[0];
        break;
    default:
        // Applies to info and help; only the first leftover is named in the message.
        if (!positional.empty()) {
            error = "unexpected argument \"" + positional[0] + "\"";
            return -1;
        }
        break;
    }
    return 0;
}

const char* HostUsage()
{
    // One string literal, joined from its lines, so the caller must not free it. The ranges and
    // defaults in it are plain text: when a limit or default changes in the code, it has to be
    // changed here as well.
    return "usage: vaxo-host <command> [BUNDLE.vst3] [options]\n"
           "\n"
           "commands:\n"
           "  info                      factory, class, buses, parameters, units, MIDI mapping\n"
           "  render [notes...]         render to a stereo 32-bit float WAV file and print its\n"
           "                            path with the peak and RMS levels\n"
           "  save-state FILE           save the state chunk of an instance (after --state and\n"
           "                            --param) to FILE\n"
           "  load-state FILE           load a state chunk into a fresh instance and report;\n"
           "                            --out FILE2 saves it again\n"
           "  editor [notes...]         do what a DAW does with the editor: open its view in\n"
           "                            an X11 window of the host's own, serve it from the\n"
           "                            host's run loop while the notes play in real time,\n"
           "                            resize, close and reopen it on request; -o writes the\n"
           "                            audio heard, --screenshot the window's picture\n"
           "\n"
           "options:\n"
           "  --bundle PATH             the .vst3 bundle, also as a plain argument ending in\n"
           "                            .vst3 (default: this build's Vaxo.vst3)\n"
           "  -o, --output FILE         render: the WAV file (default vaxo-render.wav); editor:\n"
           "                            the audio heard while the view was open (none without)\n"
           "  --note P:S:L:V[:C]        a note: pitch, start s, length s, velocity 1-127,\n"
           "                            channel 1-16 (also as plain arguments of render)\n"
           "  --midi FILE               a Standard MIDI File (format 0 or 1) to render\n"
           "  --param ID=VALUE[@S]      set a parameter (id or title, plain value such as 400\n"
           "                            for a 400 % gain) at S seconds\n"
           "  --state FILE              load this state chunk first\n"
           "  --rate HZ                 sample rate (default 48000)\n"
           "  --block FRAMES            block size, 1-8192 (default 512)\n"
           "  --tempo BPM               host tempo (default 120)\n"
           "  --tail S                  seconds rendered after the last event (default 1)\n"
           "  --length S                render exactly this long\n"
           "  --poison-outputs          fill the outputs with 1000.0 before each block, to show\n"
           "                            a plug-in that leaves them unwritten\n"
           "\n"
           "editor options:\n"
           "  --seconds S               each opening of the view lasts S seconds (default 2)\n"
           "  --frames N                ... or ends after N timer calls of the run loop\n"
           "  --reopen N                close the view and open a new one N more times\n"
           "  --instances N             N instances (1-4), their views open at once, each in\n"
           "                            a host window of its own (screenshots FILE, FILE-2...)\n"
           "  --resize WxH              resize the host window halfway through each opening\n"
           "                            (to the size the view's checkSizeConstraint allows)\n"
           "  --force-size WxH          the same without asking the view (as Ardour does)\n"
           "  --hide-show               unmap the host window from a third to two thirds of\n"
           "                            each opening, without telling the view\n"
           "  --screenshot FILE         write the host window's pixels as PNG at the end,\n"
           "                            once the editor has settled\n"
           "  --no-run-loop             offer the view no run loop\n"
           "  --run-loop poll|glib      serve the run loop with poll (default) or with a GLib\n"
           "                            main context, as a GTK-based host does\n"
           "  --refuse-resize           refuse the view's requests to resize its window\n"
           "  --destroy-window-first    destroy the host window before closing the view\n"
           "  --serve                   the last opening lasts until standard input closes;\n"
           "                            meanwhile it reads commands, one a line: \"heard\"\n"
           "                            (prints the frames played so far), \"screenshot FILE\",\n"
           "                            \"state\" (prints the first instance's state chunk in\n"
           "                            hexadecimal, as a DAW saving its project reads it),\n"
           "                            \"midi BYTES\" (plays MIDI messages given as hex bytes,\n"
           "                            e.g. \"midi 90 3c 64 b0 07 7f\", in the next block;\n"
           "                            controllers through the plug-in's MIDI mapping),\n"
           "                            \"level MS\" (prints the level of the last MS ms heard),\n"
           "                            \"resize W H\" (resizes the host windows as --resize\n"
           "                            does), \"setstate HEX\" (restores a chunk \"state\"\n"
           "                            printed, as a DAW restoring a project does),\n"
           "                            \"elements\" (lists the controls the editor shows, with\n"
           "                            their places, for a driver to aim at) and \"idle [MS]\"\n"
           "                            (answers once the editor has settled, or after MS ms,\n"
           "                            10000 by default, with what is still busy)\n"
           "  --no-view                 the same run with no view: the notes play in real\n"
           "                            time and the run loop turns, but no view is made\n"
           "                            (the baseline of the editor's cost)\n";
}
