#pragma once

// The command line of vaxo-host: its commands, options and the small texts
// it takes (notes, parameter changes, numbers). Parsing never trusts a text:
// numbers must be complete and finite and lie in their range, or the parse
// fails with a message.

#include "tools/VaxoHost/Renderer.h"
#include "tools/VaxoHost/Timeline.h"

#include <string>
#include <vector>

// "--param <parameter>=<value>[@<seconds>]": the parameter by id or by
// title, its plain value as the plug-in shows it (e.g. 400 for a gain of
// 400 %), applied at that time (0 when left out).
struct ParameterChangeSpec {
    std::string parameter;
    double value = 0.0;
    double seconds = 0.0;
};

enum class HostCommand { kNone, kHelp, kInfo, kRender, kSaveState, kLoadState, kEditor };

// What serves the run loop the editor command offers the view: poll, or a
// GLib main context as GTK-based hosts have.
enum class HostRunLoopKind { kPoll, kGLib };

// The editor command: what the host does with the plug-in's view.
struct EditorSettings {
    double seconds = 2.0; // each opening lasts this long...
    long frames = 0;      // ...or until the run loop served this many timer calls (0: no limit)
    int reopen = 0;       // the view is closed and opened again this many times
    int instances = 1;    // instances with their views open at once
    bool resize = false;  // the host resizes its window halfway through each opening
    bool forceSize = false; // ... to that size, without asking checkSizeConstraint
    int resizeWidth = 0;
    int resizeHeight = 0;
    bool hideShow = false;           // the host unmaps its window for a while and maps it again
    std::string screenshot;          // PNG of the host window, taken at the end of the last opening
    bool runLoop = true;             // the frame offers the host's run loop
    HostRunLoopKind runLoopKind = HostRunLoopKind::kPoll; // what serves it
    bool refuseResize = false;       // the frame refuses the view's resize requests
    bool destroyWindowFirst = false; // the host window goes before removed() is called
    bool serve = false; // the last opening lasts until standard input closes, taking commands
    bool view = true;   // false: the same run and run loop without a view (--no-view)
};

struct HostOptions {
    HostCommand command = HostCommand::kNone;
    std::string bundle;       // empty: the default bundle
    std::string output;       // render: the WAV file; save-state/load-state: the state file
    std::string stateIn;      // --state: a state file loaded before anything else
    std::string stateOut;     // load-state --out: where the loaded state is saved again
    std::string midiFile;
    std::vector<NoteSpec> notes;
    std::vector<ParameterChangeSpec> parameters;
    RenderSettings render;
    EditorSettings editor;
};

// "pitch:start:length:velocity[:channel]", e.g. "60:0:1.0:100".
[[nodiscard]] int ParseNote(const std::string& text, NoteSpec& note, std::string& error);
[[nodiscard]] int ParseParameterChange(const std::string& text, ParameterChangeSpec& change,
                                       std::string& error);
// A whole, finite decimal number; false otherwise.
bool ParseNumber(const std::string& text, double& value);
bool ParseInteger(const std::string& text, long& value);
// "WxH" with both sides from 1 to 16384.
bool ParseWindowSize(const std::string& text, int& width, int& height);

// argv without the program name. 0, or -1 with `error`.
[[nodiscard]] int ParseHostCommandLine(const std::vector<std::string>& arguments,
                                       HostOptions& options, std::string& error);

const char* HostUsage();
