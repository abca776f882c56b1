#include "plugin/Plugin/QorinPlugin.h"

#include "editor/shell/QorinEditor.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PLooper.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBuffer.h"
#include "platform/PlatformProcessState.h"
#include "plugin/MIDIParameters/HostControllerMapping.h"
#include "plugin/Plugin/EditorInspector.h"
#include "plugin/Plugin/EditorPump.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIHostRunLoop.h"
#include "ui/sdl/UIInterfaceKit.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/X11Embed.h"
#include "ui/window/UIWindowInspection.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

constexpr char const* kMacroNames[QorinPlugin::kMacroCount] = {
    "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Macro 5",
    "Macro 6", "Macro 7", "Macro 8", "Macro 9", "Macro 10",
};

// Changes handed to the controller mapping per pass: a fixed batch on the
// stack, so that a block's changes never allocate.
constexpr int kChangeBatch = 64;

// Process-wide, main thread only: the live instances, the editor windows
// open in any of them, and whether SDL's video is up (from the first open
// window to the last).
int sInstances = 0;
int sOpenWindows = 0;
bool sVideoStarted = false;

constexpr char const* kWindowName = "Plug-in Editor";
constexpr int kWindowType = 4;
constexpr int kWindowFlags = 0x600035;

// SDL starts and stops in the host's process: whatever it changes of the
// process's state on the way (signal dispositions, the locale, Xlib's error
// handlers: see PlatformProcessState.h and X11Embed.h) goes back to what
// the host had, read just before.
class HostStateKeeper
{
public:
    HostStateKeeper() : fErrorHandlers(p_x11_error_handlers()) {}
    ~HostStateKeeper()
    {
        (void)fState.Restore();
        p_x11_set_error_handlers(fErrorHandlers);
    }
    HostStateKeeper(HostStateKeeper const&) = delete;
    HostStateKeeper& operator=(HostStateKeeper const&) = delete;

private:
    PlatformProcessState fState;
    PX11ErrorHandlers fErrorHandlers;
};

bool StartVideo()
{
    if (sVideoStarted)
        return true;
    HostStateKeeper keeper;
    // The first of SDL's calls, before anything of SDL could start: the
    // editor must not take the host's SIGINT and SIGTERM, which SDL's
    // events otherwise turn into a quit event (a Ctrl-C or a kill would end
    // the plug-in's application, not the host, while an editor is open).
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    // The window is embedded as an X11 child: SDL must take the X11 driver
    // whatever the session (or its environment) prefers. SDL_Quit clears
    // the hints again, so they are set before each start.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // The host owns the session: an editor window must not keep the screen
    // saver away, which SDL does by default.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // No SDL timers are used: SDL_INIT_TIMER would only add a thread.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Vaxo: the editor cannot start SDL's video: %s\n", SDL_GetError());
        // SDL took back the subsystems it started; its D-Bus connections
        // go with SDL_Quit, unless the host runs subsystems of its own on
        // the same SDL.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
        return false;
    }
    (void)InitializeInterfaceKit();
    sVideoStarted = true;
    return true;
}

// With the last editor window: SDL's video, its X connections, the
// renderer's threads and SDL's D-Bus connections go, as if no editor had
// been opened.
void StopVideo()
{
    if (!sVideoStarted)
        return;
    HostStateKeeper keeper;
    CleanupInterfaceKit();
    // A looper that quit itself leaves its thread to be joined later: none
    // may still be on its way out (and into SDL) once SDL is gone.
    (void)PLooper::JoinEndedLooperThreads();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL_Quit ends every subsystem: with a host that uses the same SDL
    // library for its own (audio, joysticks), only ours go.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
    sVideoStarted = false;
}

// After a window closed, or failed to open.
void StopVideoWithoutWindows()
{
    if (sOpenWindows == 0)
        StopVideo();
}

int ClampToInt(float value, int low, int high)
{
    if (!(value >= static_cast<float>(low)))
        return low;
    if (value >= static_cast<float>(high))
        return high;
    return static_cast<int>(value);
}

iplug::IMidiMsg ToKitMessage(HostMIDIMessage const& message)
{
    return iplug::IMidiMsg(message.fSampleOffset, message.fStatus, message.fData1, message.fData2);
}

} // namespace

// The kit's side of the controller mapping's parameter changes. Audio
// thread: every call is a plain store or a lock-free queue.
class QorinPlugin::ParameterTarget final : public HostParameterTarget
{
public:
    explicit ParameterTarget(QorinPlugin& plugin) : fPlugin(plugin) {}

    int PluginParameterCount() const override { return fPlugin.NParams(); }
    bool Bypassed() const override { return fPlugin.GetBypassed(); }
    void SetBypassed(bool bypassed) override { fPlugin.SetBypassed(bypassed); }
    void SetPluginParameter(int index, double normalizedValue) override
    {
        fPlugin.SetParameterFromHost(index, normalizedValue);
    }
    void QueueForEditor(HostMIDIMessage const& message) override
    {
        (void)fPlugin.QueueMidiForEditor(ToKitMessage(message));
    }
    void ProcessMidiMsg(HostMIDIMessage const& message) override
    {
        fPlugin.ProcessMidiMsg(ToKitMessage(message));
    }

private:
    QorinPlugin& fPlugin;
};

// IEditorInspector for the view (EditorInspector.h). Main thread; its
// references are the plug-in's.
class QorinPlugin::Inspector final : public IEditorInspector
{
public:
    explicit Inspector(QorinPlugin& plugin) : fPlugin(plugin) {}

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override
    {
        if (obj == nullptr)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (!vst3::IIDEqual(iid, vst3::FUnknown::kIID) && !vst3::IIDEqual(iid, kIID))
            return vst3::kNoInterface;
        (void)addRef();
        *obj = static_cast<IEditorInspector*>(this);
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return static_cast<iplug::IPlugVST3&>(fPlugin).addRef(); }
    vst3::uint32 release() override { return static_cast<iplug::IPlugVST3&>(fPlugin).release(); }

    vst3::tresult listElements(vst3::int32 maxLines, vst3::char8* text, vst3::int32 capacity,
                               vst3::int32* length, vst3::int32* lines, vst3::TBool* cut) override
    {
        if (length == nullptr || lines == nullptr || cut == nullptr || capacity < 0 ||
            (text == nullptr && capacity > 0) || maxLines < 1 || maxLines > kMostLines)
            return vst3::kInvalidArgument;
        *length = 0;
        *lines = 0;
        *cut = 0;
        UIWindowSDL* window = fPlugin.EditorWindow();
        if (window == nullptr)
            return vst3::kNotInitialized;
        std::string listing;
        bool more = false;
        const int count = ui_list_window_elements(window, listing, maxLines, &more);
        if (count < 0)
            return vst3::kResultFalse;
        if (listing.size() > std::size_t(INT32_MAX))
            return vst3::kOutOfMemory;
        *length = static_cast<vst3::int32>(listing.size());
        if (listing.size() > std::size_t(capacity))
            return vst3::kOutOfMemory;
        std::memcpy(text, listing.data(), listing.size());
        *lines = count;
        *cut = more ? 1 : 0;
        return vst3::kResultOk;
    }

    vst3::tresult checkSettled(vst3::char8* text, vst3::int32 capacity,
                               vst3::int32* length) override
    {
        if (length == nullptr || capacity < 0 || (text == nullptr && capacity > 0))
            return vst3::kInvalidArgument;
        *length = 0;
        if (fPlugin.EditorWindow() == nullptr)
            return vst3::kNotInitialized;
        // A host without a run loop drives the editor only through its calls
        // into the view: this is one.
        EditorPump::PassWithoutRunLoop();
        std::string busy = SDLMainLoop_DescribeUnsettled(p_app, EditorPump::Display());
        // Events the round trip put into Xlib's queue do not make the
        // connection readable: the pass must be woken for them.
        if (!busy.empty())
            UIHostRunLoop::WakeFromAnyThread();
        QorinEditor* editor = fPlugin.fUnit != nullptr ? fPlugin.fUnit->GetEditor() : nullptr;
        if (editor != nullptr && editor->GenerationRunning())
            busy += busy.empty() ? "generation" : ", generation";
        if (busy.empty())
            return vst3::kResultTrue;
        const std::size_t written = std::min(busy.size(), std::size_t(capacity));
        if (written > 0)
            std::memcpy(text, busy.data(), written);
        *length = static_cast<vst3::int32>(written);
        return vst3::kResultFalse;
    }

private:
    QorinPlugin& fPlugin;
};

iplug::Config QorinPlugin::MakeConfig()
{
    iplug::Config config;
    config.fParameterCount = kParameterCount;
    config.fPresetCount = 1;
    config.fChannelIO = "0-2";
    config.fPluginName = "Vaxo";
    config.fProductName = "Vaxo";
    config.fMakerName = "Kestrune";
    config.fVendorVersion = 0x00010504;
    config.fUniqueID = 0x5661786F; // 'Vaxo'
    config.fMakerID = 0x4B657374;  // 'Kest'
    config.fLatency = 0;
    config.fMidiIn = true;
    config.fMidiOut = false;
    config.fMPE = true;
    config.fStateChunks = true;
    config.fPlugType = iplug::PlugType::kInstrument;
    config.fHasUI = true;
    config.fEditorWidth = kEditorWidth;
    config.fEditorHeight = kEditorHeight;
    config.fEditorMinWidth = 600;
    config.fEditorMaxWidth = 2400;
    config.fEditorMinHeight = 400;
    config.fEditorMaxHeight = 1600;
    config.fHostResize = true;
    config.fBundleID = "com.kestrune.vst3.Vaxo";
    return config;
}

QorinPlugin::QorinPlugin() : iplug::IPlugVST3(MakeConfig()), fInspector(new Inspector(*this))
{
    GetParam(kGainParameter)->InitDouble("Gain", 100.0, 0.0, 400.0, 0.01, "%");
    for (int i = 0; i < kMacroCount; i++)
        GetParam(kFirstMacroParameter + i)->InitDouble(kMacroNames[i], 0.0, 0.0, 100.0, 0.01, "%");

    // Everything an instance needs the first time is made here, on the
    // host's main thread: the application object, the settings, the sound
    // manager. The audio thread only ever finds them ready.
    fHoldsApplication = PApplication::AcquireShared() != nullptr;
    try {
        fUnit.reset(new QorinPluginUnit());
    } catch (...) {
        // Out of memory: the kit's MakePlug reports the failure; the
        // application reference must not outlive this half-built instance.
        if (fHoldsApplication)
            PApplication::ReleaseShared();
        throw;
    }
    fUnit->SetLastWindowSize(static_cast<float>(kEditorWidth), static_cast<float>(kEditorHeight));
    sInstances++;
}

QorinPlugin::~QorinPlugin()
{
    // A host that destroys the instance with the view still open.
    CloseWindow();
    if (fUnit != nullptr) {
        // The editor ends while the unit is whole: it writes its settings
        // back into the unit's, which the unit then saves.
        fUnit->CloseEditorWindow();
        fUnit->Cleanup();
    }
    fUnit.reset();
    // SDL went with the last window; the last instance makes sure.
    if (--sInstances == 0)
        StopVideo();
    if (fHoldsApplication)
        PApplication::ReleaseShared();
}

unsigned int QorinPlugin::Pack(iplug::IMidiMsg const& msg)
{
    return static_cast<unsigned int>(msg.fStatus) | static_cast<unsigned int>(msg.fData1) << 8 |
           static_cast<unsigned int>(msg.fData2) << 16;
}

unsigned int QorinPlugin::PackForEngine(iplug::IMidiMsg const& msg)
{
    if ((msg.fStatus & 0xF0) == 0x90 && msg.fData2 == 0)
        return (msg.fStatus & 0x0Fu) | 0x80u | static_cast<unsigned int>(msg.fData1) << 8 |
               kNoteOffVelocity << 16;
    return Pack(msg);
}

void QorinPlugin::ApplyHostGain(double percent)
{
    SoundManager* manager = fUnit != nullptr ? fUnit->GetSoundManager() : nullptr;
    if (manager == nullptr)
        return;
    // Renders read the gain under the manager's mutex; never wait for it
    // here (the main thread holds it while it reads a state).
    std::unique_lock<std::mutex> lock(manager->mutex, std::try_to_lock);
    if (lock.owns_lock())
        manager->host_gain = static_cast<float>(percent * 0.01);
}

void QorinPlugin::ProcessBlock(float**, float** outputs, int nFrames)
{
    if (nFrames < 1)
        return;
    SoundManager* manager = fUnit != nullptr ? fUnit->GetSoundManager() : nullptr;
    // The kit hands the outputs zeroed: without a sound manager (or without
    // buffers) the block stays silent rather than playing what was there.
    // A closed gate (the main thread is reading or writing a state) also
    // leaves the block silent.
    if (manager != nullptr && outputs != nullptr && outputs[0] != nullptr &&
        outputs[1] != nullptr && fGate.EnterAudio()) {
        ReplayPendingMIDI(manager);
        fUnit->UpdateHostTempoFromAudio(GetTempo());
        ApplyHostGain(GetParam(kGainParameter)->Value());
        manager->RenderFloatStereo(fSamplePosition, nFrames, outputs[0], outputs[1]);
        fGate.LeaveAudio();
    }
    fSamplePosition += static_cast<std::uint64_t>(nFrames);
}

void QorinPlugin::ReplayPendingMIDI(SoundManager* manager)
{
    for (int i = 0; i < fPendingMIDICount; i++)
        manager->HandleExternalMIDIEvent(fPendingMIDI[static_cast<std::size_t>(i)]);
    fPendingMIDICount = 0;
}

void QorinPlugin::ProcessMidiMsg(iplug::IMidiMsg const& msg)
{
    if (fUnit != nullptr) {
        if (SoundManager* manager = fUnit->GetSoundManager()) {
            if (fGate.EnterAudio()) {
                ReplayPendingMIDI(manager);
                manager->HandleExternalMIDIEvent(PackForEngine(msg));
                fGate.LeaveAudio();
            } else if (fPendingMIDICount < kPendingMIDICapacity) {
                // Kept in order for the next call that finds the gate open,
                // so no note-off is lost.
                fPendingMIDI[static_cast<std::size_t>(fPendingMIDICount++)] = PackForEngine(msg);
            } else {
                fDroppedMIDI++;
            }
        }
        if (fUnit->HasEditor()) {
            // The editor's keyboard follows the engine: a velocity-0
            // note-on (MIDI 1.0's release) releases the key, as the note-off
            // the engine was given (KeyPress would treat it so too).
            const unsigned int high = msg.fStatus & 0xF0u;
            if (high == 0x80)
                fUnit->EditorKeyRelease(Pack(msg));
            else if (high == 0x90 && msg.fData2 == 0)
                fUnit->EditorKeyRelease(PackForEngine(msg));
            else if (high == 0x90)
                fUnit->EditorKeyPress(Pack(msg));
        }
    }
    (void)SendMidiMsg(msg);
}

void QorinPlugin::OnParamChange(int paramIndex)
{
    SoundManager* manager = fUnit != nullptr ? fUnit->GetSoundManager() : nullptr;
    if (manager == nullptr)
        return;
    if (paramIndex == kGainParameter) {
        ApplyHostGain(GetParam(kGainParameter)->Value());
    } else if (paramIndex >= kFirstMacroParameter &&
               paramIndex < kFirstMacroParameter + kMacroCount) {
        const double value = GetParam(paramIndex)->Value();
        manager->GetVirtualControllerRoster()->SetMacroParameter(paramIndex - kFirstMacroParameter,
                                                                 static_cast<float>(value * 0.01));
    }
}

void QorinPlugin::OnReset()
{
    if (fUnit == nullptr)
        return;
    // setupProcessing accepts any positive finite rate; a conversion of a
    // value beyond int would be undefined.
    const double rate = std::clamp(GetSampleRate(), 1.0, static_cast<double>(INT_MAX));
    AudioGate::Closed closed(fGate);
    fUnit->SetHostSampleRate(static_cast<int>(rate));
    fUnit->SetHostTempo(static_cast<float>(GetTempo()));
}

bool QorinPlugin::SerializeState(iplug::IByteChunk& chunk)
{
    PBuffer state;
    // Writing a state is short and hosts do it while playing (autosave):
    // blocks wait for it rather than drop out.
    if (p_write_state_chunk(fUnit.get(), state) != 0)
        return false;
    return chunk.PutBytes(state.Data(), state.Position()) >= 0;
}

int QorinPlugin::UnserializeState(iplug::IByteChunk const& chunk, int startPos)
{
    AudioGate::Closed closed(fGate);
    return p_read_state_chunk(fUnit.get(), chunk.GetData(), chunk.Size(), startPos);
}

void QorinPlugin::OnIdle()
{
    EditorPump::PassWithoutRunLoop();
}

bool QorinPlugin::VideoStarted()
{
    return sVideoStarted;
}

bool QorinPlugin::HasEditorView() const
{
    return fUnit != nullptr && fUnit->HasEditor();
}

vst3::tresult QorinPlugin::QueryViewInterface(vst3::TUID const iid, void** obj)
{
    if (obj != nullptr && vst3::IIDEqual(iid, IEditorInspector::kIID))
        return fInspector->queryInterface(iid, obj);
    return IPlugVST3::QueryViewInterface(iid, obj);
}

void* QorinPlugin::OpenWindow(void* parent)
{
    if (fUnit == nullptr || !fUnit->HasEditor() || parent == nullptr || !StartVideo())
        return nullptr;
    if (fWindow != nullptr) {
        // A host that attaches a second view without removing the first:
        // the unit warns and replaces its editor; the old window leaves the
        // pump here (the unit quits it).
        EditorPump::Leave(fWindow);
        fWindow = nullptr;
        sOpenWindows--;
    }

    int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    GetEditorSizeLimits(minWidth, maxWidth, minHeight, maxHeight);
    const int width = ClampToInt(fUnit->LastWindowWidth(), std::max(1, minWidth),
                                 maxWidth > 0 ? maxWidth : UIWindowSDL::kMaxSidePixels);
    const int height = ClampToInt(fUnit->LastWindowHeight(), std::max(1, minHeight),
                                  maxHeight > 0 ? maxHeight : UIWindowSDL::kMaxSidePixels);
    UIWindowSDL* window = MakeWindow(parent, static_cast<float>(width), static_cast<float>(height),
                                     kWindowName, kWindowName, kWindowType, kWindowFlags, p_app);
    if (window == nullptr) {
        StopVideoWithoutWindows();
        return nullptr;
    }
    if (window->GetParentPlatformHandle() == nullptr || window->SDLWindow() == nullptr) {
        // Not a window id the X server knows (or no X11 at all).
        window->Quit();
        StopVideoWithoutWindows();
        return nullptr;
    }
    // The host's pixels: the user's font size delta stays, the scale is set.
    fUnit->AcquireUIServices();
    PFontEngine::Default()->SetSystemFontDeltaSize(
        -100, static_cast<std::int32_t>(window->ScaleFactor()));
    window->SetApplication(p_app);
    fWindow = window;
    sOpenWindows++;
    fUnit->CreateEditorWindow(window);

    // Joined after the editor filled the window: the join's pass draws the
    // first picture. The frame's run loop first, the host context's after.
    vst3::IRunLoop* runLoop = UIHostRunLoop::QueryRunLoop(EditorFrame());
    if (runLoop == nullptr)
        runLoop = UIHostRunLoop::QueryRunLoop(HostContext());
    EditorPump::Join(window, runLoop, p_app);
    if (runLoop != nullptr)
        runLoop->release();

    // A host that refuses keeps its own size; the size it gave arrives
    // through onSize, or the editor keeps the one it was made with.
    (void)EditorResizeFromUI(width, height, true);
    window->OnWindowSizeChanged([this, window](int newWidth, int newHeight) {
        if (window != fWindow)
            return;
        if (!EditorResizeFromUI(newWidth, newHeight, true))
            // Refused: the editor lays itself out again for the size the
            // host keeps (after this event, outside its handling).
            window->ExecuteFromMainThread([this, window]() {
                if (window == fWindow)
                    OnParentWindowResize(GetEditorWidth(), GetEditorHeight());
            });
    });
    window->Invalidate();
    return window;
}

void QorinPlugin::CloseWindow()
{
    if (fWindow == nullptr)
        return;
    UIWindowSDL* window = fWindow;
    fWindow = nullptr;
    EditorPump::Leave(window);
    const bool editorsWindow = fUnit != nullptr && fUnit->EditorWindow() == window;
    if (fUnit != nullptr)
        fUnit->CloseEditorWindow();
    // A window the unit did not take (no editor was made in it) is ours to
    // close.
    if (!editorsWindow)
        window->Quit();
    sOpenWindows--;
    StopVideoWithoutWindows();
}

void QorinPlugin::OnParentWindowResize(int width, int height)
{
    if (fUnit == nullptr || fWindow == nullptr || !fUnit->IsEditorReady() ||
        fUnit->EditorWindow() != fWindow)
        return;
    UIWindowSDL* window = fWindow;
    const float scale = window->ScaleFactor() > 0 ? window->ScaleFactor() : 1.0f;
    if (UIElement* root = window->RootElement()) {
        float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
        root->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
        constexpr int kLimit = UIWindowSDL::kMaxSidePixels;
        SetEditorSizeLimits(ClampToInt(std::min(minWidth, maxWidth), 0, kLimit),
                            ClampToInt(std::max(minWidth, maxWidth), 0, kLimit),
                            ClampToInt(std::min(minHeight, maxHeight), 0, kLimit),
                            ClampToInt(std::max(minHeight, maxHeight), 0, kLimit));
    }
    const float widthPoints = static_cast<float>(width) / scale;
    const float heightPoints = static_cast<float>(height) / scale;
    window->ResizeTo(widthPoints, heightPoints, false);
    if (window->LockViewHierarchy()) {
        window->AllocateNewBitmap(static_cast<int>(widthPoints), static_cast<int>(heightPoints));
        window->UnlockViewHierarchy();
    }
    window->InvalidateLayout(nullptr, UI_LAYOUT_GIVEN_SIZE,
                             PPoint(static_cast<float>(width), static_cast<float>(height)));
    window->Invalidate();
    UIWindowSDL::BreakEventHandlingAndForceRedraw();
}

void QorinPlugin::InitializeHostParameters()
{
    ClearHostParameters();
    char const* groups[kParameterCount];
    for (int i = 0; i < kParameterCount; i++)
        groups[i] = GetParam(i)->GetGroup();
    HostParameterLayout layout;
    if (::InitializeHostParameters(IsInstrument(), DoesMidiIn(), groups, NParams(), layout) != 0)
        return;

    for (HostUnitInfo const& unit : layout.fUnits)
        AddHostUnit({unit.fID, unit.fParentID, std::string(unit.fName.String())});
    for (HostParameterInfo const& info : layout.fParameters) {
        iplug::HostParameter parameter;
        parameter.fID = info.fID;
        parameter.fPluginParameterIndex = info.fPluginParameterIndex;
        parameter.fUnitID = info.fUnitID;
        parameter.fTitle = info.fTitle.String();
        parameter.fUnits = info.fUnits.String();
        parameter.fStepCount = info.fStepCount;
        parameter.fDefaultNormalized = info.fDefaultNormalized;
        parameter.fFlags = info.fFlags;
        if ((info.fFlags & kHostParameterIsList) != 0) {
            for (PString const& entry : info.fListEntries)
                parameter.fListEntries.emplace_back(entry.String());
        }
        AddHostParameter(std::move(parameter));
    }
}

bool QorinPlugin::GetMidiControllerAssignment(int busIndex, int channel, int controller,
                                              vst3::ParamID& id)
{
    std::uint32_t found = 0;
    if (::GetMidiControllerAssignment(busIndex, channel, controller, found) != 0)
        return false;
    id = found;
    return true;
}

void QorinPlugin::ProcessParameterChanges(vst3::IParameterChanges* changes)
{
    if (changes == nullptr)
        return;
    ParameterTarget target(*this);
    HostParameterPoint points[kChangeBatch];
    HostParameterChange batch[kChangeBatch];
    int used = 0;
    const vst3::int32 count = changes->getParameterCount();
    for (vst3::int32 i = 0; i < count; i++) {
        vst3::IParamValueQueue* queue = changes->getParameterData(i);
        vst3::int32 offset = 0;
        double value = 0.0;
        if (!LastParameterPoint(queue, offset, value))
            continue;
        points[used] = HostParameterPoint{offset, value};
        batch[used] = HostParameterChange{queue->getParameterId(), &points[used], 1};
        if (++used == kChangeBatch) {
            ::ProcessParameterChanges(batch, used, target);
            used = 0;
        }
    }
    ::ProcessParameterChanges(batch, used, target);
}
