#pragma once

// PluginInstance: one instance of a plug-in class, set up the way a DAW sets
// it up. Create makes the component through the factory and initialises it
// with the host's application object; a component that also answers
// IEditController is its own controller (single component), otherwise the
// controller class it names is made, initialised and connected to it both
// ways. The controller gets the host's component handler.
//
// SetUp arranges one stereo output and no audio input, activates the main
// output and the first event input, checks 32-bit processing, calls
// setupProcessing, setActive and setProcessing; Stop undoes the last two.
// Destroy stops, disconnects, terminates and releases everything.
//
// Main thread, except Process, which a render may call from any one thread
// at a time while the instance is set up.

#include "platform/vst3/VST3Interfaces.h"

#include <string>

class HostApplication;
class HostComponentHandler;
class MemoryStream;
class PluginModule;

// One host parameter as the controller describes it, texts in UTF-8.
struct PluginParameterInfo {
    vst3::ParamID id = 0;
    std::string title;
    std::string units;
    vst3::int32 stepCount = 0;
    double defaultNormalized = 0.0;
    vst3::UnitID unitID = 0;
    vst3::int32 flags = 0;
};

struct PluginUnitInfo {
    vst3::UnitID id = 0;
    vst3::UnitID parentID = 0;
    std::string name;
    vst3::ProgramListID programListID = vst3::kNoProgramListId;
};

class PluginInstance
{
public:
    PluginInstance(PluginModule& module, HostApplication& host, HostComponentHandler& handler);
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    ~PluginInstance();

    [[nodiscard]] int Create(const vst3::UID& cid, std::string& error);
    void Destroy();
    bool IsCreated() const { return fComponent != nullptr; }
    bool IsSingleComponent() const { return fSingleComponent; }

    [[nodiscard]] int SetUp(double sampleRate, int maxBlockFrames, vst3::int32 processMode,
                            std::string& error);
    void Stop();
    bool IsProcessing() const { return fProcessing; }
    vst3::tresult Process(vst3::ProcessData& data);

    // The component's state into `stream` (appended at its position).
    [[nodiscard]] int GetState(MemoryStream& stream);
    // Loads `stream` from its start into the component, then hands the same
    // bytes to the controller (setComponentState), as hosts do. Returns the
    // component's result: 0, or -1 when it refused the chunk.
    [[nodiscard]] int SetState(MemoryStream& stream);

    int ParameterCount() const;
    [[nodiscard]] int GetParameterInfo(int index, PluginParameterInfo& info) const;
    // The parameter with this title (exact match), or -1.
    int FindParameterByTitle(const std::string& title, vst3::ParamID& id) const;
    double PlainToNormalized(vst3::ParamID id, double plain) const;
    double NormalizedToPlain(vst3::ParamID id, double normalized) const;
    std::string ValueText(vst3::ParamID id, double normalized) const;

    int UnitCount() const;
    [[nodiscard]] int GetUnitInfo(int index, PluginUnitInfo& info) const;

    // The parameter the plug-in maps a MIDI controller to (0 to 127, 128
    // channel pressure, 129 pitch bend) on event bus 0; false when none.
    bool MapController(int channel, int controller, vst3::ParamID& id) const;
    bool HasMidiMapping() const { return fMidiMapping != nullptr; }

    vst3::IComponent* Component() const { return fComponent; }
    vst3::IAudioProcessor* Processor() const { return fProcessor; }
    vst3::IEditController* Controller() const { return fController; }

private:
    void ReleaseAll();

    PluginModule& fModule;
    HostApplication& fHost;
    HostComponentHandler& fHandler;
    vst3::IComponent* fComponent = nullptr;
    vst3::IAudioProcessor* fProcessor = nullptr;
    vst3::IEditController* fController = nullptr;
    vst3::IMidiMapping* fMidiMapping = nullptr;
    vst3::IUnitInfo* fUnitInfo = nullptr;
    vst3::IConnectionPoint* fComponentPoint = nullptr;
    vst3::IConnectionPoint* fControllerPoint = nullptr;
    bool fSingleComponent = false;
    bool fComponentInitialized = false;
    bool fControllerInitialized = false;
    bool fActive = false;
    bool fProcessing = false;
};
