#include "plugin/Plugin/QorinPluginUnit.h"

#include "editor/preview/SoundPreviewManager.h"
#include "editor/shell/QorinEditor.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PCPUFeatures.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "platform/PlatformFolders.h"
#include "presets/PresetDB.h"
#include "presets/ProcessorPresetDB.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIAlertLayer.h"
#include "ui/window/UIWindowBase.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

QorinPluginUnit::QorinPluginUnit() : Context(nullptr, kContextName, false, kDefaultOrderPriority)
{
    if (!TestCPUFeature(CPUFeature::kSSE3)) {
        (void)PSimpleAlertImmediate(kNoSSE3Title, kNoSSE3Text, true);
        return;
    }

    (void)Init();
    ReadPreferences(static_cast<ContextLink*>(this));
    PMessage editor;
    if (GetMessage("Editor", &editor) == 0) {
        char const* driver = nullptr;
        // The toolkit reads the process-wide name when it makes the editor's
        // window, which the first opening does before the editor (and its
        // preference bound to the name) exists: without this the stored
        // driver would act only from the second opening of a process on.
        if (editor.FindString("sdl_render_driver", &driver) == 0 && driver != nullptr) {
            fRenderDriver = driver;
            sdl_render_driver = fRenderDriver;
        }
    }

    fSoundManager = std::make_unique<SoundManager>();
    (void)fSoundManager->CreatePresetWithAPartialSource();
}

QorinPluginUnit::~QorinPluginUnit()
{
    if (fSoundManager != nullptr) {
        if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
            roster->StopAnimations();
        (void)SaveSettings();
        CloseEditorWindow();
        Cleanup();
        // Whatever renders through the manager besides the host must have
        // stopped by now: the preview's worker may be in the middle of an
        // arpeggio, sending notes to the manager.
        fSoundPreview.reset();
        fSoundManager.reset();
    }
    CloseAllChildren();
    fPresetDB.reset();
    fProcessorPresetDB.reset();
}

PMessage* QorinPluginUnit::Init()
{
    if (p_app == nullptr)
        return nullptr;
    const PString path = p_app->DefaultSettingsPath(); // <Documents>/Vaxo/Settings/settings
    // A missing or unreadable file leaves the settings as they are: the
    // preferences then take their defaults.
    (void)p_app->LoadSettings(path.String(), true);
    InstallSettings(p_app->Settings());
    return p_app->Settings();
}

int QorinPluginUnit::SaveSettings()
{
    if (p_app == nullptr)
        return -1;
    GetState(p_app->Settings());
    // The application shows the "File Write Error" alert itself.
    return p_app->SaveSettings(true) == 0 ? 0 : -1;
}

void QorinPluginUnit::SetHostSampleRate(int rate)
{
    if (fSoundManager != nullptr)
        fSoundManager->SetSamplingRate(rate);
}

void QorinPluginUnit::SetHostTempo(float bpm)
{
    if (fSoundManager == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(fSoundManager->mutex);
        fSoundManager->tempo = bpm;
    }
    fSoundManager->GetVirtualControllerRoster()->SetTempo(bpm);
}

void QorinPluginUnit::UpdateHostTempoFromAudio(double bpm)
{
    if (fSoundManager == nullptr)
        return;
    // The manager's tempo is read by its sounds under the manager's mutex
    // and written by Unflatten under it; taking it here keeps that promise
    // without ever waiting on the main thread.
    std::unique_lock<std::mutex> lock(fSoundManager->mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // An unordered comparison (a NaN on either side) counts as a change.
    const double current = static_cast<double>(fSoundManager->tempo);
    if (current == bpm)
        return;
    const float value = static_cast<float>(bpm);
    fSoundManager->tempo = value;
    lock.unlock();
    fSoundManager->GetVirtualControllerRoster()->SetTempo(value);
}

// --- The editor -------------------------------------------------------------------

namespace
{

constexpr char const* kDataFolder = "Vaxo";
constexpr char const* kPresetsFolder = "Presets";
constexpr char const* kModulesFolder = "Modules";
constexpr char const* kThemeName = "Vaxo.Default";
constexpr char const* kSecondEditorText =
    "Unexpected condition in Vaxo: attempting to create another editor window without closing "
    "the previous one? Buggy host?";
// "Window background"
constexpr unsigned int kWindowBackground = 0xF00000u;
// The colour token of the text that stands in the closing window.
constexpr std::uint32_t kClosingColor = 0xFF0000u;

PString DataFolder()
{
    std::string documents =
        p_app != nullptr ? std::string(p_app->DocumentsFolder().String()) : std::string();
    if (documents.empty())
        documents = PlatformFolders::DocumentsFolder();
    // No home folder at all: the databases stay empty rather than scan a
    // folder relative to wherever the host runs.
    if (documents.empty())
        return PString();
    return PString((documents + "/" + kDataFolder).c_str());
}

PString Below(PString const& folder, char const* name)
{
    if (folder.Length() == 0)
        return PString();
    return PString((std::string(folder.String()) + "/" + name).c_str());
}

} // namespace

void QorinPluginUnit::AcquireUIServices()
{
    if (fHoldsUIServices)
        return;
    PFontEngine::Acquire();
    // The faces the bundle carries; the registry loads them once per
    // process, whichever instance asks first.
    PFontEngine::Default()->LoadAvailableFonts(PString());
    UIColorManager::Acquire(p_app != nullptr ? p_app->Settings() : nullptr, kThemeName);
    fHoldsUIServices = true;
}

UIWindowBase* QorinPluginUnit::EditorWindow() const
{
    return fEditor != nullptr ? fEditor->Window() : nullptr;
}

void QorinPluginUnit::EditorKeyPress(unsigned int message)
{
    fAudioKeyUsers.fetch_add(1, std::memory_order_seq_cst);
    if (QorinEditor* editor = fAudioEditor.load(std::memory_order_seq_cst))
        editor->KeyPress(message);
    fAudioKeyUsers.fetch_sub(1, std::memory_order_release);
}

void QorinPluginUnit::EditorKeyRelease(unsigned int message)
{
    fAudioKeyUsers.fetch_add(1, std::memory_order_seq_cst);
    if (QorinEditor* editor = fAudioEditor.load(std::memory_order_seq_cst))
        editor->KeyRelease(message);
    fAudioKeyUsers.fetch_sub(1, std::memory_order_release);
}

void QorinPluginUnit::StoreWindowFrame(UIWindowBase* window)
{
    const PRect bounds = window->Bounds();
    const PRect frame = window->Frame();
    // The window's sizes are the host's; a window already gone answers an
    // empty rectangle, which must not become the next opening's size.
    if (bounds.Width() >= 1 && bounds.Height() >= 1)
        SetLastWindowSize(bounds.Width(), bounds.Height());
    SetLastWindowPosition(frame.left, frame.top);
}

void QorinPluginUnit::DestroyEditor()
{
    QorinEditor* editor = fEditor;
    if (editor == nullptr)
        return;
    fEditorReady = false;
    // Seen by every later key entry; one already inside KeyPress finishes
    // first (KeyPress is short and takes no lock).
    fAudioEditor.store(nullptr, std::memory_order_seq_cst);
    while (fAudioKeyUsers.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    fEditor = nullptr;
    // The unit's reference, then the tree's (unless the tree has already
    // let its children go).
    if (!editor->Release())
        (void)editor->Release();
}

void QorinPluginUnit::EndEditorKeepingPreset()
{
    if (fEditor == nullptr)
        return;
    // The preset record waits in the cache, as before the first opening:
    // the state written meanwhile carries it, and the next editor reads it.
    PBuffer record;
    if (fEditor->FlattenSynthPresetMetadata(record) == 0) {
        fMetadataCache = std::move(record);
        fHasMetadataCache = 1;
    }
    fPresetChangedWhileClosed = false;
    DestroyEditor();
}

void QorinPluginUnit::CreateEditorWindow(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    if (fDetached != 0 && fEditor != nullptr && fKeptRoot == nullptr)
        // No tree to give the window (it went with the last one): a new
        // editor is built below instead of an empty window.
        EndEditorKeepingPreset();
    if (fDetached != 0 && fEditor != nullptr) {
        UIElement* root = fKeptRoot;
        {
            // While the editor has no window its status updater writes into
            // the tree under the link alone: the tree changes hands, and the
            // link with it, under the link (then the window's lock).
            std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
            window->SetRootElement(root, false, true, true);
            if (window->RootElement() != root)
                // The window refused it (it is closing): the tree waits for
                // the next one.
                return;
            fKeptRoot = nullptr;
            fEditor->SetWindow(window);
        }
        window->SetEditor(fEditor);
        window->SetInitialFrameSize(fLastWindowWidth, fLastWindowHeight);
        float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
        root->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
        const float scale = window->ScaleFactor() > 0 ? window->ScaleFactor() : 1.0f;
        window->SetSizeLimits(minWidth / scale, maxWidth / scale, minHeight / scale,
                              maxHeight / scale);
        fEditor->ListenToWindow(window);
        window->Show();
        window->Activate();
        // The status line shows what the host changed while the view was
        // closed (the workspace followed the sound meanwhile): a state read
        // then names another preset, and the other texts (volume, counts)
        // may have moved with the automation.
        if (fPresetChangedWhileClosed) {
            fPresetChangedWhileClosed = false;
            fEditor->UpdateEditorForPreset();
        } else {
            fEditor->UpdateEditorTitleBarForPreset();
        }
        if (fSoundManager != nullptr)
            fSoundManager->SetNotificationWindow(window);
        fAudioEditor.store(fEditor, std::memory_order_seq_cst);
        fEditorReady = true;
        fEditor->StartStatusUpdater();
        // The live flags changed while no window could be told, and a
        // shared-preset fetch may have ended.
        fEditor->DeliverLiveMode();
        fEditor->SharedPresetsLoaded(0);
        return;
    }
    if (fSoundManager == nullptr)
        return;

    const PString data = DataFolder();
    if (fPresetDB == nullptr)
        fPresetDB = std::make_unique<PresetDB>(Below(data, kPresetsFolder));
    if (fProcessorPresetDB == nullptr)
        fProcessorPresetDB = std::make_unique<ProcessorPresetDB>(Below(data, kModulesFolder));
    // One preview per instance: a later editor takes the same one.
    if (fSoundPreview == nullptr)
        fSoundPreview = std::make_unique<SoundPreviewManager>(fSoundManager.get());

    const bool replacing = fEditor != nullptr;
    if (replacing) {
        UIWindowBase* old = fEditor->Window();
        {
            std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
            fEditor->SetWindow(nullptr);
        }
        // The editor first: with no window its status updater writes into
        // the tree itself, which must outlive it. The tree then goes with
        // its window.
        DestroyEditor();
        if (old != nullptr && old != window) {
            old->SetEditor(nullptr);
            old->Quit();
        }
        delete fKeptRoot;
        fKeptRoot = nullptr;
    }
    AcquireUIServices();

    fEditor = new QorinEditor(this, fSoundManager.get(), fSoundPreview.get(), fPresetDB.get(),
                              fProcessorPresetDB.get(), window);
    // The unit's own reference: the context tree releases its children
    // when the unit is released, before the unit's destructor gets to end
    // the editor in its order (window, audio thread, then the editor).
    fEditor->Acquire();
    window->SetEditor(fEditor);
    // The editor's settings name the face of its texts.
    PFontEngine::Default()->AssignFontForFunction(
        "system", fEditor->ui_font.IsEmpty() ? PString(kDefaultFontFamily) : fEditor->ui_font);
    fEditor->BuildEditorWindow(fLastWindowWidth, fLastWindowHeight);
    UIElement* root = window->RootElement();
    if (root == nullptr || root->CountChildren() == 0) {
        // An editor that filled nothing still gets a tree that draws, to
        // keep across closings.
        window->SetRootElement(new UIBackground(kWindowBackground, 0), false, true, false);
    }
    // The host's size, not the tree's preferred one, when the window's
    // looper starts.
    window->SetInitialFrameSize(fLastWindowWidth, fLastWindowHeight);
    window->Show();
    window->Activate();
    if (replacing)
        ui_alert(window, "Vaxo", kSecondEditorText, true);

    // The preset record of the host's state, read before the editor existed
    // (the cache itself stays as read), names the preset the editor shows.
    PBuffer metadata(fMetadataCache);
    metadata.SetPosition(0);
    if (fHasMetadataCache != 0 && fEditor->UnflattenSynthPresetMetadata(metadata) == 0) {
        fEditor->ConnectCurrentPresetToPresetDB();
    } else {
        // Without one, the editor starts a new preset around the sound the
        // instance plays: the sound of a state whose record is lost is the
        // user's, and an instance that read no state keeps sounding as it
        // did before its editor opened.
        fEditor->StartNewPresetRecord();
    }
    fEditor->UpdateEditorTitleBarForPreset();

    fSoundManager->SetNotificationWindow(window);
    fAudioEditor.store(fEditor, std::memory_order_seq_cst);
    fEditorReady = true;
}

void QorinPluginUnit::CloseEditorWindow()
{
    if (fEditor == nullptr)
        return;
    if (UIWindowBase* window = fEditor->Window()) {
        // The status line goes on with the next window; meanwhile no thread
        // of the editor runs in the host's process. Stopped before the link
        // is taken below: the updater takes it for each round.
        fEditor->StopStatusUpdater();
        // The manager posts to its notification window: not to one that is
        // going.
        if (fSoundManager != nullptr)
            fSoundManager->SetNotificationWindow(nullptr);
        bool kept = false;
        {
            // The updater writes into the tree under the link, then the
            // window's lock: the same order here. Nothing under the link
            // waits for the window's looper, whose handler waits for the
            // link: the window quits below, after the link is let go.
            std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
            const bool locked = window->LockViewHierarchy();
            StoreWindowFrame(window);
            delete fKeptRoot;
            fKeptRoot = nullptr;
            UIElement* root = window->RootElement();
            auto* closing = new UIString("Closing...", nullptr, kClosingColor, true);
            window->SetRootElement(closing, false, false, false);
            kept = window->RootElement() == closing;
            if (kept)
                fKeptRoot = root;
            else
                // Refused (the window is closing on another thread's
                // watch): the tree goes with the window.
                delete closing;
            fEditor->SetWindow(nullptr);
            if (locked)
                window->UnlockViewHierarchy();
        }
        window->SetEditor(nullptr);
        fEditorReady = false;
        // The window's looper must not deliver to the editor once the window
        // is gone, nor once the editor is (below, when the tree went): the
        // handlers are revoked first, after a delivery in progress (which
        // may wait for the link, let go above).
        fEditor->StopListeningToWindow();
        if (!kept)
            // The editor's element pointers point into the tree that goes:
            // the editor goes first, and the next opening builds a new one
            // around the same preset.
            EndEditorKeepingPreset();
        window->Quit();
    }
    fDetached = 1;
}

void QorinPluginUnit::Cleanup()
{
    if (fCleanedUp)
        return;
    if (fEditor != nullptr) {
        if (fSoundManager != nullptr)
            fSoundManager->SetNotificationWindow(nullptr);
        if (UIWindowBase* window = fEditor->Window()) {
            StoreWindowFrame(window);
            window->Hide();
        }
        fCleanedUp = true;
        if (fSoundManager != nullptr)
            if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
                roster->StopAnimations();
        DestroyEditor();
    }
    fCleanedUp = true;
    delete fKeptRoot;
    fKeptRoot = nullptr;
    if (fSoundManager != nullptr)
        if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
            roster->UIRemoveAllParameters();
    if (fHoldsUIServices) {
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
        fHoldsUIServices = false;
    }
}

void QorinPluginUnit::SetLastWindowSize(float width, float height)
{
    fLastWindowWidth = width;
    fLastWindowHeight = height;
}

void QorinPluginUnit::SetLastWindowPosition(float x, float y)
{
    fLastWindowX = x;
    fLastWindowY = y;
}

void QorinPluginUnit::Flatten(PBuffer& buffer) const
{
    (void)FlattenPayload(buffer);
}

int QorinPluginUnit::FlattenPayload(PBuffer& buffer) const
{
    if (fSoundManager == nullptr)
        return 0;
    if (fSoundManager->Flatten(buffer) != 0)
        return -1;
    // Once the editor exists its current preset is the state's preset.
    if (fEditor != nullptr)
        return fEditor->FlattenSynthPresetMetadata(buffer) == 0 ? 0 : -1;
    if (fHasMetadataCache != 0) {
        const int before = buffer.Position();
        buffer += fMetadataCache;
        if (buffer.Position() - before != fMetadataCache.Position())
            return -1;
    }
    return 0;
}

int QorinPluginUnit::Unflatten(PBuffer& buffer)
{
    if (fSoundManager == nullptr)
        return -1;

    // A damaged state must not cost the user the sound they were playing:
    // keep the current one, and put it back when the new record fails
    // (the manager alone would fall back to its default sound).
    PBuffer current;
    const bool haveCurrent = fSoundManager->Flatten(current) == 0;
    // One change of the sound, whatever it takes: the editor's screens let
    // go of the sound that is about to go, and show the one there is once
    // this returns.
    SoundManager::ChangeScope change(fSoundManager.get(), nullptr);
    if (fSoundManager->Unflatten(buffer) != 0) {
        current.SetPosition(0);
        const bool restored = haveCurrent && fSoundManager->Unflatten(current) == 0;
        if (!restored)
            (void)fSoundManager->CreatePresetWithAPartialSource();
        if (fEditor != nullptr) {
            // The sound put back is still the one the current preset
            // describes; the default sound is not.
            if (!restored)
                fEditor->StartNewPresetRecord();
            fEditor->UpdateEditorForPreset();
            // A closed view shows it when it opens again.
            if (fEditor->Window() == nullptr)
                fPresetChangedWhileClosed = true;
        }
        return -1;
    }

    if (fEditor != nullptr) {
        // The rest of the payload names the preset the editor now shows. A
        // record that cannot be read keeps the state's sound, under a new
        // preset's name.
        if (fEditor->UnflattenSynthPresetMetadata(buffer) == 0)
            fEditor->ConnectCurrentPresetToPresetDB();
        else
            fEditor->StartNewPresetRecord();
        fEditor->UpdateEditorForPreset();
        if (fEditor->Window() == nullptr)
            fPresetChangedWhileClosed = true;
        return 0;
    }
    // Without an editor the rest of the payload is kept as it is, for the
    // next state written and the editor's first opening.
    PBuffer metadata;
    buffer -= metadata;
    fMetadataCache = std::move(metadata);
    fHasMetadataCache = 1;
    return 0;
}

// --- The host state chunk -------------------------------------------------------

namespace
{

std::uint32_t ReadUInt32(std::uint8_t const* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

int p_find_state_payload(std::uint8_t const* data, int size, int start, int& payloadOffset,
                         int& payloadLength)
{
    payloadOffset = 0;
    payloadLength = 0;
    if (data == nullptr || size < 0 || start < 0 || start > size || size - start < 4)
        return kStateChunkNotOurs;
    if (ReadUInt32(data + start) != kStateChunkMagic)
        return kStateChunkNotOurs;
    if (size - start < kStateChunkHeaderBytes)
        return kStateChunkDamaged;
    const auto length = static_cast<std::int32_t>(ReadUInt32(data + start + 4));
    const int offset = start + kStateChunkHeaderBytes;
    if (length < 0 || length > size - offset)
        return kStateChunkDamaged;
    payloadOffset = offset;
    payloadLength = length;
    return kStateChunkOk;
}

int p_write_state_chunk(QorinPluginUnit* unit, PBuffer& chunk)
{
    PBuffer payload;
    if (unit != nullptr && unit->FlattenPayload(payload) != 0)
        return -1;
    const int length = payload.Position();
    const int before = chunk.Position();
    if (length > std::numeric_limits<int>::max() - kStateChunkHeaderBytes - before)
        return -1;
    chunk += kStateChunkMagic;
    chunk += static_cast<std::int32_t>(length);
    chunk += payload;
    // An append that cannot grow writes nothing; a chunk cut short would be
    // read as damaged, so report it instead of handing it to the host.
    if (chunk.Position() != before + kStateChunkHeaderBytes + length) {
        chunk.SetPosition(before);
        return -1;
    }
    return 0;
}

int p_read_state_chunk(QorinPluginUnit* unit, std::uint8_t const* data, int size, int start)
{
    int offset = 0;
    int length = 0;
    // A damaged frame is refused before the unit sees anything: an empty
    // or cut payload would only fail in the reader after all.
    if (p_find_state_payload(data, size, start, offset, length) != kStateChunkOk)
        return 0;
    if (unit != nullptr) {
        // Extractions never write: borrowing the host's bytes is safe.
        PBuffer payload(const_cast<std::uint8_t*>(data) + offset, length);
        if (unit->Unflatten(payload) != 0)
            return 0;
    }
    return offset + length;
}
