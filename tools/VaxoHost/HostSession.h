#pragma once

// HostSession: everything one run of the host needs, in the order it must be
// torn down. The process's application object and the session's component
// handler outlive the module, and the module outlives the instance made from
// it; the destructor undoes them in reverse. Open loads the bundle and makes an instance of its
// first "Audio Module Class"; the other calls act on that instance.
//
// Main thread; Render may run on another thread while nothing else is
// called.

#include "tools/VaxoHost/HostApplication.h"
#include "tools/VaxoHost/HostCommandLine.h"
#include "tools/VaxoHost/PluginInstance.h"
#include "tools/VaxoHost/PluginModule.h"
#include "tools/VaxoHost/Renderer.h"

#include <string>
#include <vector>

class MemoryStream;
class MidiFile;

// Reads a state file the user named into `stream`. 0, or -1 with `error`
// giving the path and what is wrong with the file ("no such file", "is not
// a regular file (...)", "is too large (over 256 MiB)", ...).
[[nodiscard]] int ReadStateFile(const std::string& path, MemoryStream& stream, std::string& error);

// Why these bytes may be refused as Vaxo's state, as a phrase that follows
// the file's path: "not a Vaxo state (wrong header)", "damaged: the
// instrument's chunk claims 1138 bytes but only 40 follow", ... It walks the
// frame the plug-in reads (the plug-in kit's header and parameter values,
// then the instrument's chunk and the head of its sound record); when the
// frame is whole, what is left is the sound itself: "the sound in it is
// damaged", followed where the sound's reader names it by the record that
// fails and its byte in the state: "(the 'Tuni' record at byte 132)".
std::string DescribeRefusedState(const std::vector<uint8_t>& bytes);

// The warning for MIDI events a render left out for lying past its longest
// time: how many, and from which time on. Empty when there are none.
std::string DescribeEventsPastLimit(const RenderReport& report);

class HostSession
{
public:
    HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;
    ~HostSession();

    [[nodiscard]] int Open(const std::string& bundle, std::string& error);
    // Destroys the instance and unloads the module.
    void Close();

    HostApplication& Application() { return fApplication; }
    HostComponentHandler& Handler() { return fHandler; }
    PluginModule& Module() { return fModule; }
    PluginInstance& Instance() { return fInstance; }
    const PluginClassInfo& ClassInfo() const { return fClass; }

    // A refusal names the file and says why (ReadStateFile,
    // DescribeRefusedState).
    [[nodiscard]] int LoadStateFile(const std::string& path, std::string& error);
    [[nodiscard]] int SaveStateFile(const std::string& path, std::string& error);
    [[nodiscard]] int GetState(std::vector<uint8_t>& bytes, std::string& error);
    [[nodiscard]] int SetState(const std::vector<uint8_t>& bytes, std::string& error);

    // A parameter named by its id or its title.
    [[nodiscard]] int ResolveParameter(const std::string& name, vst3::ParamID& id,
                                       std::string& error);
    // The changes as timeline events (plain values turned normalised by the
    // plug-in).
    [[nodiscard]] int AddParameterChanges(Timeline& timeline,
                                          const std::vector<ParameterChangeSpec>& changes,
                                          double sampleRate, std::string& error);
    // The timeline of notes, a MIDI file (may be null) and parameter changes,
    // sorted. `droppedControllers` counts MIDI controller messages the
    // plug-in maps to no parameter.
    [[nodiscard]] int BuildTimeline(double sampleRate, const std::vector<NoteSpec>& notes,
                                    const MidiFile* midi,
                                    const std::vector<ParameterChangeSpec>& changes,
                                    Timeline& timeline, int& droppedControllers,
                                    std::string& error);
    // Builds the timeline, sets the instance up for the settings and renders
    // into the sink. `droppedControllers` counts MIDI controller messages the plug-in
    // maps to no parameter.
    [[nodiscard]] int Render(const RenderSettings& settings, const std::vector<NoteSpec>& notes,
                             const MidiFile* midi, const std::vector<ParameterChangeSpec>& changes,
                             RenderSink& sink, RenderReport& report, int& droppedControllers,
                             std::string& error);
    // Applies parameter changes through one processed block of silence, as
    // a host does before saving a state.
    [[nodiscard]] int ApplyParameters(const std::vector<ParameterChangeSpec>& changes,
                                      std::string& error);

private:
    HostApplication& fApplication;
    HostComponentHandler fHandler;
    PluginModule fModule;
    PluginInstance fInstance;
    PluginClassInfo fClass;
};
