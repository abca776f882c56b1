#pragma once

#include "platform/iplug/IPlugVST3.h"
#include "plugin/Plugin/AudioGate.h"
#include "plugin/Plugin/QorinPluginUnit.h"

#include <array>
#include <cstdint>
#include <memory>

class UIWindowSDL;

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
// The main thread's long work on the sound manager (reading a state, which
// replaces the sound, and a new sampling rate) closes an AudioGate first: a
// block that meets it closed stays silent and keeps its MIDI messages for
// the next block, so the audio thread never waits for that work. Writing a
// state only reads the sound and is short; a block may wait for it, which
// is better than a drop-out at every autosave of the host. Values this class hands over
// (tempo, host gain) are written only when the manager's mutex is free,
// never waiting for it.
//
// The process-wide application object is shared by all instances
// (PApplication::AcquireShared / ReleaseShared, main thread). SDL's video
// is started by the first editor window of the process and shut down with
// the last instance: an instance whose view never opens (a headless host,
// a render) starts no video and opens no connection to a display.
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
    // The gate the main thread closes around its long work on the manager.
    AudioGate& Gate() { return fGate; }
    // MIDI messages dropped because the gate stayed closed for longer than
    // kPendingMIDICapacity messages (audio thread).
    std::uint32_t DroppedMIDIMessages() const { return fDroppedMIDI; }
    static constexpr int kPendingMIDICapacity = 2048;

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
    // Runs a pass of the editors' pump when no host run loop drives it.
    void OnIdle() override;
    // The editor window inside the host's X11 window: starts SDL's video
    // when no other editor window of the process is open, embeds the
    // window, joins the process's pump with the run loop of the view's
    // frame (or of the host context) and hands the window to the unit. Null
    // (and nothing left open) without an editor or when the window cannot
    // be embedded.
    void* OpenWindow(void* parent) override;
    // Closing the process's last editor window stops SDL's video: its X
    // connections and threads go, and the host's process is as it was
    // before the first opening.
    void CloseWindow() override;
    void OnParentWindowResize(int width, int height) override;
    bool HasEditorView() const override;
    // The view answers IEditorInspector (EditorInspector.h) for a driver of
    // the editor.
    vst3::tresult QueryViewInterface(vst3::TUID const iid, void** obj) override;
    // The window OpenWindow made; null while the view is closed.
    UIWindowSDL* EditorWindow() const { return fWindow; }
    // Whether SDL's video runs now, for an open editor window (main thread).
    static bool VideoStarted();

    // The instrument's versions of the kit's controller operations.
    void InitializeHostParameters() override;
    bool GetMidiControllerAssignment(int busIndex, int channel, int controller,
                                     vst3::ParamID& id) override;
    void ProcessParameterChanges(vst3::IParameterChanges* changes) override;

private:
    class ParameterTarget;
    class Inspector;

    // Sets the manager's host gain when the manager is free; the block path
    // sets it again before every render, so a skipped write is never lost.
    void ApplyHostGain(double percent);

    // Audio thread, inside the gate: hands the kept messages to the engine.
    void ReplayPendingMIDI(SoundManager* manager);

    std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser> fUnit;
    std::uint64_t fSamplePosition = 0; // audio thread
    AudioGate fGate;
    // Messages that arrived while the gate was closed, in arrival order
    // (audio thread only).
    std::array<unsigned int, kPendingMIDICapacity> fPendingMIDI{};
    int fPendingMIDICount = 0;
    std::uint32_t fDroppedMIDI = 0;
    bool fHoldsApplication = false;
    UIWindowSDL* fWindow = nullptr; // main thread; owned by the toolkit once made
    // Its references are the plug-in's.
    std::unique_ptr<Inspector> fInspector;
};
