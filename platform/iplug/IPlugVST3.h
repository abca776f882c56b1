#pragma once

// IPlugVST3: the kit's single-component VST3 plug-in. One object answers
// IComponent, IAudioProcessor, IEditController, IMidiMapping, IUnitInfo,
// IConnectionPoint and IProcessContextRequirements. A plug-in derives from
// it, declares itself with a Config, initialises its parameters in its
// constructor and overrides the hooks below.
//
// Buses: the main audio output (stereo or mono, from Config::fChannelIO), an
// audio input only when the configuration has input channels, and one event
// input bus of 16 channels when the plug-in takes MIDI. Samples are 32-bit
// floats; 64-bit processing is refused.
//
// State: getState writes the kit's chunk, setState reads it. The chunk is a
// header (magic 'ipkc' and version), the parameter values, then whatever
// SerializeState appends. Reading is bounded by IByteChunk::kMaxSize and
// proceeds in pieces; a chunk that does not read whole changes nothing of
// the kit (the plug-in's UnserializeState decides for its own part).
//
// Threads:
// - The host's main thread: construction, destruction, initialize,
//   terminate, the IEditController / IUnitInfo / IMidiMapping methods,
//   getState, setState, bus and arrangement setup, setupProcessing,
//   setActive. The host parameter table is touched only there.
// - The audio thread: process (and setProcessing, which hosts may send from
//   either thread). process allocates nothing, takes no lock, and calls the
//   host only through the structures it is handed. Parameter values are
//   atomics; tempo and sample rate are atomics.
// - Hooks say which thread calls them.
//
// Reference counting: a new object has count 1, owned by its creator;
// release() deletes it when the count reaches 0.

#include "platform/iplug/Config.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IMidiMsg.h"
#include "platform/iplug/IParam.h"
#include "platform/vst3/VST3Interfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace iplug
{

// The kit's bypass parameter, registered only for plug-ins that are not
// instruments.
inline constexpr vst3::ParamID kBypassParamID = 65536;

// The kit's chunk header: magic (first character in the most significant
// byte) and format version, then the parameter count and values (doubles),
// every field in native byte order.
inline constexpr std::uint32_t kKitChunkMagic = 0x69706B63u; // 'ipkc'
inline constexpr std::int32_t kKitChunkVersion = 1;
// More parameters than any plug-in of ours declares; a count above it marks
// a damaged chunk.
inline constexpr std::int32_t kMaxChunkParameters = 65536;

// A unit the host sees (IUnitInfo).
struct HostUnit {
    vst3::UnitID fID = vst3::kRootUnitId;
    vst3::UnitID fParentID = vst3::kNoParentUnitId;
    std::string fName;
};

// A parameter the host sees (IEditController). For one of the plug-in's own
// parameters (fPluginParameterIndex 0 or more, fID == index) title, units,
// steps, default and flags come from the IParam; the text and number fields
// here are then ignored.
struct HostParameter {
    vst3::ParamID fID = 0;
    int fPluginParameterIndex = -1;
    vst3::UnitID fUnitID = vst3::kRootUnitId;
    std::string fTitle;
    std::string fShortTitle;
    std::string fUnits;
    vst3::int32 fStepCount = 0;
    double fDefaultNormalized = 0.0;
    vst3::int32 fFlags = vst3::kCanAutomate;
    // Texts of a list parameter, one per step (step count + 1 of them).
    std::vector<std::string> fListEntries;
};

class IPlugVST3 : public vst3::IComponent,
                  public vst3::IAudioProcessor,
                  public vst3::IEditController,
                  public vst3::IMidiMapping,
                  public vst3::IUnitInfo,
                  public vst3::IConnectionPoint,
                  public vst3::IProcessContextRequirements
{
public:
    explicit IPlugVST3(Config const& config);
    virtual ~IPlugVST3();

    IPlugVST3(IPlugVST3 const&) = delete;
    IPlugVST3& operator=(IPlugVST3 const&) = delete;

    // ---- The plug-in's side ---------------------------------------------

    Config const& GetConfig() const { return fConfig; }
    int NParams() const { return fConfig.fParameterCount; }
    // Null for an index out of range.
    IParam* GetParam(int index);
    IParam const* GetParam(int index) const;
    bool IsInstrument() const { return fConfig.fPlugType == PlugType::kInstrument; }
    bool DoesMidiIn() const { return fConfig.fMidiIn; }
    int NInChannels() const { return fInputChannels; }
    int NOutChannels() const { return fOutputChannels; }

    // From setupProcessing; 44100 and 512 until then.
    double GetSampleRate() const { return fSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return fBlockSize.load(std::memory_order_relaxed); }
    // Beats per minute from the host's process context; 120 until a block
    // brings a valid tempo.
    double GetTempo() const { return fTempo.load(std::memory_order_relaxed); }
    bool GetTransportIsRunning() const { return fTransportRunning.load(std::memory_order_relaxed); }
    bool IsActive() const { return fActive.load(std::memory_order_relaxed); }

    bool GetBypassed() const { return fBypassed.load(std::memory_order_relaxed); }
    void SetBypassed(bool bypassed) { fBypassed.store(bypassed, std::memory_order_relaxed); }

    // Queues a message for the host's output event list of the current block
    // (delivered when the configuration has MIDI output and the host hands a
    // list). Audio thread. False when the queue is full.
    bool SendMidiMsg(IMidiMsg const& msg);

    // Messages for the editor side: the audio thread queues, the main thread
    // drains. Lock-free, fixed capacity; a full queue drops the message and
    // counts it.
    bool QueueMidiForEditor(IMidiMsg const& msg);
    int DrainMidiForEditor(IMidiMsg* out, int capacity);
    std::uint64_t DroppedEditorMidiCount() const
    {
        return fEditorMidiDropped.load(std::memory_order_relaxed);
    }

    // The kit's ordinary handling of a host change of one of the plug-in's
    // own parameters: the normalised value is converted through the
    // parameter's shape, stepped and limited, stored, then OnParamChange is
    // called. Ignores an index out of range and NaN. Audio thread.
    void SetParameterFromHost(int index, double normalizedValue);

    // The last point of a host queue; false (outputs untouched) for a null
    // queue, an empty one or a point the queue will not give.
    static bool LastParameterPoint(vst3::IParamValueQueue* queue, vst3::int32& sampleOffset,
                                   double& value);

    // For InitializeHostParameters: the table the host sees, in
    // registration order. Main thread.
    void AddHostUnit(HostUnit unit);
    void AddHostParameter(HostParameter parameter);
    void ClearHostParameters();
    // The kit's registration: the root unit "Root", the bypass parameter
    // when the plug-in is no instrument, one parameter per IParam with a unit
    // per distinct non-empty group.
    void RegisterKitHostParameters();
    int HostParameterCount() const { return static_cast<int>(fHostParameters.size()); }
    int HostUnitCount() const { return static_cast<int>(fHostUnits.size()); }

    // The host's context from initialize, or null. Main thread.
    vst3::FUnknown* HostContext() const { return fHostContext; }
    vst3::IComponentHandler* ComponentHandler() const { return fComponentHandler; }

    // The kit's state chunk as getState writes it and setState reads it.
    // Main thread. Return 0, or -1 (and, for Unserialize, nothing changed by
    // the kit) when the chunk cannot be made or read.
    [[nodiscard]] int SerializeKitState(IByteChunk& chunk);
    [[nodiscard]] int UnserializeKitState(IByteChunk const& chunk);

    // ---- Hooks ----------------------------------------------------------

    // Renders one span of a block. `inputs` holds NInChannels() pointers (or
    // is null when there are none), `outputs` NOutChannels() pointers, each
    // valid for nFrames (1 or more) samples. The kit zeroes the outputs
    // before the call, so a plug-in that renders nothing outputs silence.
    // The kit splits a block at its events so MIDI is sample-accurate: a
    // block may come as several calls. Audio thread.
    virtual void ProcessBlock(float** inputs, float** outputs, int nFrames);
    // One incoming MIDI message, between the ProcessBlock calls of the spans
    // around its offset. Audio thread (also for messages made from parameter
    // changes).
    virtual void ProcessMidiMsg(IMidiMsg const& msg);
    // A parameter's value changed: on the audio thread for changes that come
    // with a block, on the main thread for every parameter after a state
    // chunk was read.
    virtual void OnParamChange(int paramIndex);
    // setupProcessing and deactivation (main thread).
    virtual void OnReset();
    // setActive (main thread), before OnReset on deactivation.
    virtual void OnActivate(bool active);
    // Appends the plug-in's state to the kit's chunk; false fails getState.
    // Main thread.
    virtual bool SerializeState(IByteChunk& chunk);
    // Reads the plug-in's state from startPos; returns the position after it,
    // or 0 or less on failure (setState then reports kResultFalse). Main
    // thread.
    virtual int UnserializeState(IByteChunk const& chunk, int startPos);
    // The editor's idle tick, on the main thread: the view calls it
    // whenever the host calls into it.
    virtual void OnIdle();
    // The editor window inside the host's window `parent` (on Linux an X11
    // window id). Returns the plug-in's window, or null when it has none
    // (the view then refuses the attachment). Main thread.
    virtual void* OpenWindow(void* parent);
    // Closes what OpenWindow made. Main thread.
    virtual void CloseWindow();
    // The host resized the view to width x height pixels (after
    // SetEditorSize has recorded it). Main thread.
    virtual void OnParentWindowResize(int width, int height);
    // Whether createView("editor") offers a view: the configuration's
    // fHasUI by default.
    virtual bool HasEditorView() const;
    // Interfaces of the plug-in's own that its view answers to
    // queryInterface beyond VST3's (the view asks for an identifier it does
    // not know itself). As queryInterface: `*obj` set and a reference added,
    // or null and kNoInterface (the default). Main thread.
    virtual vst3::tresult QueryViewInterface(vst3::TUID const iid, void** obj);

    // ---- The editor's size and the host's frame (main thread) -------------

    // The view's size in pixels as the host last set or accepted it; the
    // configuration's editor size to begin with.
    int GetEditorWidth() const { return fEditorWidth; }
    int GetEditorHeight() const { return fEditorHeight; }
    // Records a size (each side at least 1).
    void SetEditorSize(int width, int height);
    // The limits checkSizeConstraint holds the host to; the configuration's
    // limits to begin with (0 or less: none). A pair given the wrong way
    // round is swapped.
    void SetEditorSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);
    void GetEditorSizeLimits(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight) const;
    // A size held to the limits.
    void ConstrainEditorSize(int& width, int& height) const;
    // The plug-in asks the host to resize the view to width x height pixels
    // (IPlugFrame::resizeView). True, with the size recorded, when the host
    // accepted; false, with the old size kept, when it refused or no frame
    // and attached view exist. `needsPlatformResize` is the kit's flag: the
    // window itself follows the host's onSize.
    bool EditorResizeFromUI(int width, int height, bool needsPlatformResize);
    // The frame the attached view was given (null: none), and the content
    // scale the host set (1 until it sets one).
    vst3::IPlugFrame* EditorFrame() const;
    float EditorContentScale() const { return fEditorContentScale; }
    void SetEditorContentScale(float scale) { fEditorContentScale = scale; }
    // The view whose window is open (the last attached), for the view's own
    // bookkeeping; null when none is attached.
    class IPlugVST3View* AttachedView() const { return fAttachedView; }
    void SetAttachedView(class IPlugVST3View* view) { fAttachedView = view; }

    // The units and parameters the host sees, built in initialize. The
    // default is RegisterKitHostParameters. Main thread.
    virtual void InitializeHostParameters();
    // The host's MIDI mapping question (IMidiMapping): true with the
    // parameter that follows `controller` (0 to 127, 128 channel
    // aftertouch, 129 pitch bend) on `channel` of event bus `busIndex`. The
    // default maps nothing. Main thread.
    virtual bool GetMidiControllerAssignment(int busIndex, int channel, int controller,
                                             vst3::ParamID& id);
    // Applies the host's parameter changes of a block, before the block is
    // rendered; `changes` may be null. The default takes the last point of
    // every queue: the bypass parameter sets the bypass flag (plug-ins that
    // are not instruments), the plug-in's own parameters go through
    // SetParameterFromHost, other identifiers are ignored. Audio thread; no
    // allocation, no lock.
    virtual void ProcessParameterChanges(vst3::IParameterChanges* changes);

    // ---- VST3 interfaces ------------------------------------------------

    // FUnknown
    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginBase (shared by IComponent and IEditController)
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    // Shared by IComponent and IEditController: one object, one state.
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() override;

    // IEditController
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                            vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IMidiMapping
    vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                              vst3::CtrlNumber midiControllerNumber,
                                              vst3::ParamID& id) override;

    // IUnitInfo
    vst3::int32 getUnitCount() override;
    vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override;
    vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::CString attributeId,
                                 vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId,
                                       vst3::int32 programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                      vst3::int16 midiPitch, vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override;
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 busIndex,
                               vst3::int32 channel, vst3::UnitID& unitId) override;
    vst3::tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                                     vst3::IBStream* data) override;

    // IConnectionPoint: accepted and ignored; the object is its own
    // controller, so there is nothing to exchange.
    vst3::tresult connect(vst3::IConnectionPoint* other) override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
    vst3::tresult notify(vst3::IMessage* message) override;

private:
    static constexpr int kScratchFrames = 256;
    static constexpr int kMaxChannels = 2;
    static constexpr int kMidiOutCapacity = 512;
    static constexpr int kEditorMidiCapacity = 1024; // power of two

    void EnsureHostParameters();
    HostParameter* FindHostParameter(vst3::ParamID id);
    void DispatchEvent(vst3::Event const& event, int sampleOffset);
    void FlushMidiOutput(vst3::IEventList* outputEvents);

    Config fConfig;
    std::unique_ptr<IParam[]> fParams;

    // The editor view (main thread).
    int fEditorWidth = 0;
    int fEditorHeight = 0;
    int fEditorLimits[4] = {0, 0, 0, 0}; // min w, max w, min h, max h; 0: none
    float fEditorContentScale = 1.0f;
    class IPlugVST3View* fAttachedView = nullptr;
    bool fInEditorResize = false;
    int fInputChannels = 0;
    int fOutputChannels = 2;

    std::atomic<vst3::uint32> fRefCount{1};
    int fInitializeCount = 0;
    vst3::FUnknown* fHostContext = nullptr;
    vst3::IComponentHandler* fComponentHandler = nullptr;

    std::vector<HostUnit> fHostUnits;
    std::vector<HostParameter> fHostParameters;
    // Normalised values of host parameters that are not the plug-in's own.
    std::vector<double> fHostParameterValues;
    bool fHostParametersBuilt = false;
    vst3::UnitID fSelectedUnit = vst3::kRootUnitId;

    bool fEventBusActive = true;
    bool fOutputBusActive = true;
    bool fInputBusActive = true;

    std::atomic<double> fSampleRate{44100.0};
    std::atomic<int> fBlockSize{512};
    std::atomic<double> fTempo{120.0};
    std::atomic<bool> fTransportRunning{false};
    std::atomic<bool> fActive{false};
    std::atomic<bool> fProcessing{false};
    std::atomic<bool> fBypassed{false};

    // Audio thread only.
    float fScratch[kMaxChannels][kScratchFrames] = {};
    float fSilence[kScratchFrames] = {};
    IMidiMsg fMidiOut[kMidiOutCapacity];
    int fMidiOutCount = 0;

    // Single producer (audio thread), single consumer (main thread).
    IMidiMsg fEditorMidi[kEditorMidiCapacity];
    std::atomic<std::uint32_t> fEditorMidiWrite{0};
    std::atomic<std::uint32_t> fEditorMidiRead{0};
    std::atomic<std::uint64_t> fEditorMidiDropped{0};
};

// Serialises the construction of plug-in objects across the process.
std::mutex& MakePlugMutex();

// Constructs one plug-in object under the process-wide mutex and returns it
// as its component interface, with reference count 1; null when
// construction fails (nothing escapes). Main thread.
template <typename TPlug> vst3::FUnknown* MakePlug()
{
    std::lock_guard<std::mutex> lock(MakePlugMutex());
    try {
        TPlug* plug = new (std::nothrow) TPlug();
        if (plug == nullptr)
            return nullptr;
        return static_cast<vst3::IComponent*>(plug);
    } catch (...) {
        return nullptr;
    }
}

} // namespace iplug
