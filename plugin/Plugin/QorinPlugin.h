#pragma once

#include "platform/iplug/IPlugVST3.h"
#include "plugin/Plugin/QorinPluginUnit.h"

#include <cstdint>
#include <memory>

// The object the host creates for every instance of the instrument: the
// kit's single-component VST3 plug-in with the eleven host parameters
// ("Gain", "Macro 1" to "Macro 10"), the per-channel MIDI controller
// parameters through which the host's MIDI mapping reaches the instrument,
// and the state chunk. It hands its callbacks to the unit, which owns the
// sound manager.
//
// Threads: construction, destruction, state and reset on the host's main
// thread; ProcessBlock, ProcessMidiMsg and the parameter changes of a block
// on the audio thread, where nothing allocates, touches the application
// object or the settings, or waits for a lock of this class. OnParamChange
// comes on either thread (the main thread after a state was read).
// The sound manager's mutex still orders rendering and MIDI against reading
// a state: a block waits while the main thread reads one. Values this class
// hands over (tempo, host gain) are written only when that mutex is free,
// never waiting for it.
//
// The process-wide application object is shared by all instances
// (PApplication::AcquireShared / ReleaseShared, main thread). No video
// system is started here: that belongs to the editor, which a headless
// instance never opens.
class QorinPlugin : public iplug::IPlugVST3
{
public:
    static constexpr int kGainParameter = 0;
    static constexpr int kFirstMacroParameter = 1;
    static constexpr int kMacroCount = 10;
    static constexpr int kParameterCount = 1 + kMacroCount;
    static constexpr int kEditorWidth = 1200;
    static constexpr int kEditorHeight = 800;
    // The velocity of the note-off that a note-on with velocity 0 becomes.
    static constexpr unsigned int kNoteOffVelocity = 64;

    // The configuration the kit is built with.
    static iplug::Config MakeConfig();

    QorinPlugin();
    ~QorinPlugin() override;

    QorinPluginUnit* GetUnit() const { return fUnit.get(); }
    // Samples rendered since construction; the start time of the next block.
    std::uint64_t SamplePosition() const { return fSamplePosition; }

    // The packed message for the sound manager (status | data 1 << 8 |
    // data 2 << 16): a note-on with velocity 0 is the note-off of that key
    // with velocity 64.
    static unsigned int PackForEngine(iplug::IMidiMsg const& msg);
    // The packed message as it came, for the editor's keyboard.
    static unsigned int Pack(iplug::IMidiMsg const& msg);

    // Kit hooks.
    void ProcessBlock(float** inputs, float** outputs, int nFrames) override;
    void ProcessMidiMsg(iplug::IMidiMsg const& msg) override;
    void OnParamChange(int paramIndex) override;
    void OnReset() override;
    bool SerializeState(iplug::IByteChunk& chunk) override;
    int UnserializeState(iplug::IByteChunk const& chunk, int startPos) override;
    void OnIdle() override;
    void* OpenWindow(void* parent) override;
    void CloseWindow() override;

    // The instrument's versions of the kit's controller operations.
    void InitializeHostParameters() override;
    bool GetMidiControllerAssignment(int busIndex, int channel, int controller,
                                     vst3::ParamID& id) override;
    void ProcessParameterChanges(vst3::IParameterChanges* changes) override;

private:
    class ParameterTarget;

    // Sets the manager's host gain when the manager is free; the block path
    // sets it again before every render, so a skipped write is never lost.
    void ApplyHostGain(double percent);

    std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser> fUnit;
    std::uint64_t fSamplePosition = 0; // audio thread
    bool fHoldsApplication = false;
};
