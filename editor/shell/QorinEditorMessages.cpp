#include "editor/shell/QorinEditor.h"

#include "editor/shell/EditorShellPrivate.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/PresetDB.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <cstdio>
#include <mutex>

namespace
{

constexpr std::uint32_t kDeleteProcessorMessage = 0x44656C50u; // 'DelP'
constexpr std::uint32_t kGeneratePresetMessage = 0x476E5072u;  // 'GnPr'
constexpr std::uint32_t kShowPresetsMessage = 0x52657331u;     // 'Res1'
constexpr std::uint32_t kStartingSoundMessage = 0x52657332u;   // 'Res2'
constexpr std::uint32_t kKeyDownMessage = 0x5F4B5944u;         // '_KYD'
constexpr std::uint32_t kMPEMessage = 0x4D504521u;             // 'MPE!'
constexpr std::uint32_t kLiveOnMessage = 0x6C697665u;          // 'live'
constexpr std::uint32_t kLiveOffMessage = 0x6C697630u;         // 'liv0'
constexpr std::uint32_t kSharedPresetsMessage = 0x53685072u;   // 'ShPr'

// The framework's key codes and modifier bits.
constexpr std::int32_t kEditorKeyEscape = 27;
constexpr std::int32_t kEditorKeyF10 = 0x100a;
constexpr std::int32_t kEditorShiftControl = 0x1 | 0x2;

// A packed MIDI message: status | note << 8 | velocity << 16.
int PackedChannel(std::uint32_t message)
{
    return static_cast<int>(message & 0x0fu);
}
int PackedNote(std::uint32_t message)
{
    return static_cast<int>((message >> 8) & 0x7fu);
}
int PackedVelocity(std::uint32_t message)
{
    return static_cast<int>((message >> 16) & 0x7fu);
}

// Calls `function` with the window the editor links to, if any, under the
// link. The looper's thread waits for the link: it holds no view lock here,
// and no holder of the link waits for the looper (the unit quits a closing
// window only after it let go of the link; see QorinEditor.h), so the wait
// ends, and a key or notice that arrives while the status-line updater or
// the unit holds the link is still acted on. A command that arrives while
// the view is closed has no window to act on.
template <typename Function> void WithLinkedWindow(QorinEditor* editor, Function function)
{
    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    if (UIWindowBase* window = editor->Window())
        function(window);
}

} // namespace

// --- Messages of the editor's context ----------------------------------------------

int QorinEditor::MessageReceived(PMessage* message)
{
    if (message == nullptr)
        return true;
    switch (message->what) {
    case kDeleteProcessorMessage:
        // The panel is only a pointer in a message: the workspace looks it
        // up among its own before it touches it, and a null one does
        // nothing.
        if (UIWorkspace* canvas = Workspace())
            canvas->RemoveProcessor(
                static_cast<UIPartialProcessor*>(message->FindPointer("uiprocessor")));
        break;
    case kGeneratePresetMessage:
        // The empty canvas's link: the pop-up under the status line's
        // button, as a press of it opens it (nothing before the window is
        // built).
        if (UIWindowBase* window = fGenerateButton != nullptr ? fGenerateButton->Window() : nullptr;
            window != nullptr) {
            if (window->LockViewHierarchy()) {
                fGenerateButton->SetState(1);
                window->UnlockViewHierarchy();
            }
            OpenPresetGenerationPanel(fGenerateButton);
        }
        break;
    case kShowPresetsMessage:
        SetMainScreen(kPresetsScreen);
        break;
    case kStartingSoundMessage: {
        // The screens follow the new sound by themselves.
        if (fSoundManager != nullptr)
            (void)fSoundManager->CreatePresetWithPartialSourceFilterADS();
        if (UIWorkspace* canvas = Workspace()) {
            UIWindowBase* window = LinkedWindow();
            UIViewLock lock(window);
            if (window == nullptr || lock.IsLocked())
                canvas->CenterAllComponents();
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// --- Messages of the window's looper -----------------------------------------------

bool QorinEditor::MessageHandler(PMessage* message)
{
    if (message == nullptr)
        return true;
    switch (message->what) {
    case kKeyDownMessage: {
        std::int32_t key = 0;
        std::int32_t modifiers = 0;
        std::int32_t character = 0;
        (void)message->FindInt32("key", &key);
        (void)message->FindInt32("modifiers", &modifiers);
        (void)message->FindInt32("char", &character);
        if (key == kEditorKeyF10 && (modifiers & kEditorShiftControl) == kEditorShiftControl) {
            // Only the settings pages read the flag, when they are built.
            allow_showing_expert_settings = allow_showing_expert_settings != 0 ? 0 : 1;
            WithLinkedWindow(this, [this](UIWindowBase* window) {
                (void)window->AddAnimatedInfoMessageV2(
                    allow_showing_expert_settings != 0 ? "Expert settings enabled (after restart)"
                                                       : "Expert settings disabled (after restart)",
                    nullptr, true);
            });
        } else if (key == kEditorKeyEscape) {
            WithLinkedWindow(this, [](UIWindowBase* window) { window->CloseTopModalLayer(); });
        }
        break;
    }
    case kMPEMessage: {
        std::int32_t channels = 0;
        (void)message->FindInt32("channels", &channels);
        char text[48];
        if (channels <= 0)
            std::snprintf(text, sizeof text, "MPE disabled");
        else
            std::snprintf(text, sizeof text, "MPE enabled (%d channels)",
                          static_cast<int>(channels));
        WithLinkedWindow(this, [this, &text](UIWindowBase* window) {
            PPoint corner;
            if (!window->LockViewHierarchy())
                return;
            if (fStatusLine != nullptr) {
                const PRect frame = fStatusLine->Frame();
                corner = PPoint(frame.right, frame.bottom);
            }
            window->UnlockViewHierarchy();
            window->ShowHelpText(text, corner, nullptr);
        });
        break;
    }
    case editor_shell::kOpenHintsMessage:
        // The welcome panel closed; the workspace's window is the linked
        // one while the link is held.
        WithLinkedWindow(this, [this](UIWindowBase*) {
            if (UIWorkspace* canvas = Workspace())
                canvas->OpenHints();
        });
        break;
    case kSharedPresetsMessage:
        // What the fetch left in the database decides, not the message: a
        // view that opened again posts one without knowing.
        SharedPresetsArrived();
        break;
    case kLiveOnMessage:
    case kLiveOffMessage:
        // Every module panel of the workspace, in the order of its panel
        // list, switches its live display.
        WithLinkedWindow(this, [this, message](UIWindowBase* window) {
            UIWorkspace* canvas = Workspace();
            if (canvas == nullptr || !window->LockViewHierarchy())
                return;
            canvas->EnableLiveMode(message->what == kLiveOnMessage);
            window->UnlockViewHierarchy();
        });
        fLiveModeShown.store(message->what == kLiveOnMessage, std::memory_order_release);
        fLiveModeSwitches.fetch_add(1, std::memory_order_acq_rel);
        break;
    default:
        break;
    }
    return true;
}

// --- Automatic live mode -------------------------------------------------------------
//
// The audio thread only flips its note's bit and keeps the count of bits
// set, with atomic operations, so a press or release neither waits nor
// allocates, and never reads the window link the main thread changes. The
// window learns the state from DeliverLiveMode, called off the audio thread
// (the status-line updater every 100 ms, the unit after it re-attaches the
// tree), which posts only what differs from what it last posted to the
// current link. Live mode therefore switches on again with every press
// after silence, however often that happens; a note shorter than one
// delivery round may pass without switching it.

void QorinEditor::KeyPress(std::uint32_t message)
{
    // MIDI 1.0: a note-on with velocity 0 is a release.
    if (PackedVelocity(message) == 0) {
        KeyRelease(message);
        return;
    }
    const int bit = PackedChannel(message) * 128 + PackedNote(message);
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    const std::uint64_t before = fHeldNotes[bit / 64].fetch_or(mask, std::memory_order_acq_rel);
    if ((before & mask) == 0)
        fHeldNoteCount.fetch_add(1, std::memory_order_acq_rel);
}

void QorinEditor::KeyRelease(std::uint32_t message)
{
    const int bit = PackedChannel(message) * 128 + PackedNote(message);
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    const std::uint64_t before = fHeldNotes[bit / 64].fetch_and(~mask, std::memory_order_acq_rel);
    if ((before & mask) != 0)
        fHeldNoteCount.fetch_sub(1, std::memory_order_acq_rel);
}

void QorinEditor::DeliverLiveMode()
{
    bool wanted = fHeldNoteCount.load(std::memory_order_acquire) > 0;
    // A note the engine no longer holds (all notes off, a controller 120 to
    // 127, a reset) sends no release here: the engine's count overrules the
    // bits, so the display cannot stay live over silence. Asked before the
    // link mutex, never under it.
    if (wanted && fSoundManager != nullptr)
        wanted = fSoundManager->CountActiveNotesHeld() > 0;

    std::lock_guard<std::mutex> link(fWindowLinkMutex);
    if (fWindow == nullptr || auto_enable_live_mode == 0)
        return;
    if (fLiveModePostedLink != fWindowLinkGeneration) {
        // A new link: what the old window was told may never have been
        // delivered, so the state goes out again unless nothing was ever
        // switched on.
        fLiveModePostedLink = fWindowLinkGeneration;
        if (!wanted && !fLiveModePosted)
            return;
    } else if (wanted == fLiveModePosted) {
        return;
    }
    if (fWindow->PostMessage(static_cast<int>(wanted ? kLiveOnMessage : kLiveOffMessage)) == 0)
        fLiveModePosted = wanted;
}

// --- Shared presets ------------------------------------------------------------------

void QorinEditor::SharedPresetsLoaded(int status)
{
    // The database runs this (as the callback of this editor's fetch, or as
    // the listener the constructor named for fetches started before it)
    // only while it is not closing, and the destructor's SetClosing waits
    // for it: the editor is alive here. The unit also calls it when a view
    // opens again, for a fetch that ended while none was open.
    std::lock_guard<std::mutex> link(fWindowLinkMutex);
    if (fWindow == nullptr)
        return;
    PMessage message(static_cast<int>(kSharedPresetsMessage));
    (void)message.AddInt32("status", status);
    (void)fWindow->PostMessage(&message);
}

void QorinEditor::SharedPresetsArrived()
{
    if (fPresetDB == nullptr || fPresetDB->IsClosing())
        return;
    WithLinkedWindow(this, [this](UIWindowBase* window) {
        if (!window->LockViewHierarchy())
            return;
        int status = 0;
        const bool adopted = fPresetDB->AdoptFetchedPresets(&status);
        if (adopted) {
            // New presets, folders and authors: the filter counts them and
            // the browser shows them.
            UpdatePresetsForFiltering();
            SetupPresetsBrowser(fBrowserFolder);
            RebuildBanksList();
        }
        window->UnlockViewHierarchy();
        if (adopted && status != 0)
            window->AddAnimatedErrorMessageV2("Server Error. Online presets not loaded.");
    });
}
