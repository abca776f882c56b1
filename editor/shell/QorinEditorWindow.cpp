// The editor window's contents: the element tree under the status line, the
// settings pages, the first-run welcome panel, the refresh for a new preset
// and the window's two message handlers.

#include "editor/settings/SettingsPageScroller.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "ui/lists/UIScrollGroup.h"

#include "editor/shell/EditorShellPrivate.h"
#include "editor/shell/PresetVolumeText.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "presets/PresetDB.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/containers/UITabGroup.h"
#include "ui/sdl/UIScreen.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace
{

constexpr std::uint32_t kWindowAnyMessage = 0x2A2A2A2A;  // '****'
constexpr std::uint32_t kWindowQuitRequest = 0x5F515251; // '_QRQ'

// Colour tokens of the window's screens.
constexpr std::uint32_t kWindowWorkspaceColor = 0x10000;
constexpr std::uint32_t kWindowIconInactiveColor = 0x80000;
constexpr std::uint32_t kWindowScreenColor = 0xF00000;
constexpr std::uint32_t kWindowWelcomeTextColor = 0xF30000;
constexpr std::uint32_t kWindowWelcomeTitleColor = 0xFF0000;

constexpr float kWindowRootMinWidth = 400;
constexpr float kWindowRootMinHeight = 100;
constexpr float kWindowScreenMargin = 10;
constexpr float kWindowSettingsMargin = 20;

// The welcome panel.
constexpr std::uint32_t kWelcomeBottom = 0xFF0074FF;
constexpr std::uint32_t kWelcomeTop = OverlayColor(kWelcomeBottom, 0x40000000);
constexpr std::uint32_t kWelcomeEdge = 0xFF888888;
constexpr float kWelcomeOpacity = 0.9f;
// LAYER_CLOSE_ON_CLICK | LAYER_MODAL | LAYER_CLOSE_ON_OUTSIDE_CLICK.
constexpr std::uint32_t kWelcomeLayerFlags = 0x86;

std::atomic<QorinEditor::DisplayWidthSource> sWindowDisplayWidthSource{nullptr};

float WindowMainDisplayWidth()
{
    QorinEditor::DisplayWidthSource const source =
        sWindowDisplayWidthSource.load(std::memory_order_acquire);
    if (source != nullptr)
        return source();
    return UIScreen::FramePixels(nullptr).Width();
}

// The editor's two colour entries that the toolkit's table lacks (the
// canvas and the status line's inactive icons), with the values the
// workspace gives them: the shell draws with them before the canvas is
// built, and the first registration of an entry is the one that holds.
// Registering keeps a value a theme or the user's settings already gave.
void RegisterEditorWindowColors()
{
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    for (UIColorDefault const& entry : ui_workspace_color_defaults())
        if (entry.token == kWindowWorkspaceColor || entry.token == kWindowIconInactiveColor)
            colors->RegisterRGBColor(entry.token, entry.value, entry.name);
}

UIBackground* MakeWindowScreen()
{
    auto* screen = new UIBackground(kWindowScreenColor, 0);
    screen->SetFlags(screen->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    screen->fResizeCorner = true;
    screen->SetFlags(screen->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    screen->SetGroupKind(UI_GROUP_HORIZONTAL);
    return screen;
}

// The text of a count for a label.
PString WindowCountText(int count)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", count);
    return PString(text);
}

} // namespace

QorinEditor::DisplayWidthSource QorinEditor::SetDisplayWidthSource(DisplayWidthSource source)
{
    return sWindowDisplayWidthSource.exchange(source, std::memory_order_acq_rel);
}

int QorinEditor::FontSizeDeltaForDisplayWidth(float widthPixels)
{
    if (widthPixels <= 1280)
        return -1;
    if (widthPixels <= 1600)
        return 0;
    if (widthPixels <= 2048)
        return 2;
    if (widthPixels <= 2560)
        return 3;
    return 4;
}

UIElement* QorinEditor::MakeRootElement()
{
    auto* root = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0.5f);
    root->SetMinimumViewDistance(0);
    root->SetSizeLimits(kWindowRootMinWidth, UIElement::kNoLimit, kWindowRootMinHeight,
                        UIElement::kNoLimit, 1, 0.5f);
    return root;
}

void QorinEditor::FillMainTree(UIElement* root)
{
    RegisterEditorWindowColors();

    // The module graph's canvas; the window's build gives it the sound, and
    // every change of the sound after (ShowCurrentSound).
    auto* workspace = new UIWorkspace(nullptr, this);
    workspace->fResizeCorner = true;
    workspace->SetFlags(workspace->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                        UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    workspace->SetSizeLimits(1, UIElement::kNoLimit, 1, UIElement::kNoLimit, 1, 0);
    fWorkspace = workspace;

    root->AddElement(CreateStatusLine());
    root->AddElement(workspace);

    auto* presets = MakeWindowScreen();
    root->AddElement(presets);
    presets->Hide();
    presets->SetInsideMargins(kWindowScreenMargin, kWindowScreenMargin, kWindowScreenMargin,
                              kWindowScreenMargin);
    fPresetsScreen = presets;
    if (fPresetDB != nullptr) {
        // A fetch that ended while no window was open waited for this.
        (void)fPresetDB->AdoptFetchedPresets();
        fPresetDB->ApplyFilter(fBrowserInstrumentType, fBrowserTagMask, fBrowserAuthor,
                               fBrowserSearch);
        SetupPresetsBrowser(fPresetDB->RootPath() + "/" + PresetDB::kLocalPresetsFolder);
    }

    auto* controllers = MakeWindowScreen();
    root->AddElement(controllers);
    controllers->Hide();
    controllers->SetInsideMargins(kWindowScreenMargin, kWindowScreenMargin, kWindowScreenMargin,
                                  kWindowScreenMargin);
    fControllersScreen = controllers;
    SetupControllersList();

    auto* settings = new UITabGroup(0);
    fSettingsTabGroup = settings;
    // Elements added with zero margins while the window's default is set get
    // the default: the settings pages are built with 20 around them.
    UIWindowBase* window = root->Window();
    if (window != nullptr)
        window->SetDefaultMargins(kWindowSettingsMargin, kWindowSettingsMargin,
                                  kWindowSettingsMargin, kWindowSettingsMargin);
    root->AddElement(settings);
    SetupSettings();
    settings->SetFlags(settings->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    settings->Hide();
    if (window != nullptr)
        window->SetDefaultMargins(0, 0, 0, 0);
}

UIElement* QorinEditor::BuildMainTree()
{
    UIElement* root = MakeRootElement();
    FillMainTree(root);
    return root;
}

void QorinEditor::StartStatusUpdater()
{
    if (fWorkspace == nullptr || fUpdater != nullptr)
        return;
    fUpdaterStop.store(false, std::memory_order_release);
    auto updater =
        std::make_unique<PThread>("infoupdater", info_updater_thread, kLowThreadPriority, this);
    if (updater->Resume() != 0) {
        // No updater to wait for: stopping must not wait.
        fUpdaterStop.store(true, std::memory_order_release);
        return;
    }
    fUpdater = std::move(updater);
}

void QorinEditor::BuildEditorWindow(float width, float height)
{
    UIWindowBase* window = fWindow;
    // Once per editor: a second build would start a second updater, which
    // the destructor's single wait would leave running into a freed editor.
    if (window == nullptr || fWorkspace != nullptr)
        return;
    if (auto_set_font_size != 0) {
        font_size_delta =
            static_cast<float>(FontSizeDeltaForDisplayWidth(WindowMainDisplayWidth()));
        auto_set_font_size = 0;
    }
    PFontEngine* fonts = PFontEngine::Default();
    if (font_size_delta != 0)
        fonts->SetSystemFontDeltaSize(static_cast<std::int32_t>(font_size_delta),
                                      static_cast<std::int32_t>(window->ScaleFactor()));
    fonts->SetStandardButtonSizeDelta(standard_button_size_delta);

    ListenToWindow(window);
    window->SetHelpMode(pref_enable_popup_help != 0 ? 2 : 0, 0, nullptr);

    if (!window->LockViewHierarchy())
        return;
    window->EnableUpdates2(false, true);
    UIElement* root = MakeRootElement();
    window->SetRootElement(root, false, true, false);
    if (window->RootElement() == root)
        FillMainTree(root);
    else
        delete root;
    window->EnableUpdates2(true, true);
    window->SetInitialFrameSize(width, height);
    window->UnlockViewHierarchy();

    if (window->LockViewHierarchy()) {
        ShowCurrentSound();
        window->UnlockViewHierarchy();
    }
    (void)window->Run();
    UpdateEditorForPreset();

    StartStatusUpdater();

    if (welcome_msg_shown == 0) {
        UIRoundedBackground* welcome = PrepareWelcomeMessage();
        welcome->CalculateLayoutBottomToTop();
        float panelWidth = 0;
        float panelHeight = 0;
        welcome->GetPreferredSize(&panelWidth, &panelHeight);
        PRect const bounds = window->Bounds();
        PPoint const corner(bounds.left + (bounds.Width() - panelWidth) / 2,
                            bounds.top + (bounds.Height() - panelHeight) / 2);
        layer_id const layer =
            window->AddLayer(welcome, corner, kWelcomeOpacity, kWelcomeLayerFlags, 0, true, 0, 0);
        if (layer == 0) {
            delete welcome;
        } else if (window->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* info = window->LayerByID(layer)) {
                // The window keeps the callback and may run it after this
                // editor has gone (it closes its layers as it quits): the
                // callback only posts, and the editor's handler, revoked
                // before the editor goes, opens the hints.
                info->closeCallback = [window](layer_id) {
                    (void)window->PostMessage(static_cast<int>(editor_shell::kOpenHintsMessage));
                };
            }
            window->UnlockViewHierarchy();
        }
        welcome_msg_shown = 1;
    }
}

void QorinEditor::SetupSettings()
{
    auto* group = static_cast<UITabGroup*>(fSettingsTabGroup);
    if (group == nullptr)
        return;
    UIWindowBase* window = fWindow;
    bool const locked = window != nullptr && window->LockViewHierarchy();
    if (window != nullptr && !locked)
        return;
    // Each page scrolls when the window is too small for it.
    group->AddTab("Tuning", MakeSettingsPageScroller(CreateTuningSettingsPanel()));
    group->AddTab("Miscellaneous", MakeSettingsPageScroller(CreateMiscSettingsPanel()));
    group->AddTab("User Interface", MakeSettingsPageScroller(CreateUISettingsPanel()));
    group->AddTab("About", MakeSettingsPageScroller(CreateAboutPanel()));
    if (locked)
        window->UnlockViewHierarchy();
}

UIRoundedBackground* QorinEditor::PrepareWelcomeMessage()
{
    auto* panel = new UIRoundedBackground(kWelcomeTop, kWelcomeBottom, true);
    panel->fCornerRadius = 24;
    panel->fEdgeColor = kWelcomeEdge;
    panel->fEdgeStyle = 3;
    panel->SetGroupKind(UI_GROUP_VERTICAL);
    panel->SetInsideMargins(20, 20, 20, 20);

    PFontEngine* engine = PFontEngine::Default();
    PFont* title = engine->GetFont(nullptr, 0, 32, 0);
    PFont* body = engine->GetFont(nullptr, 0, 16, 0);
    panel->AddElement(
        new UIString("Welcome to [f:Xolonium]Vaxo[/f]!", title, kWindowWelcomeTitleColor, false));
    panel->AddElement(new UIElement(UI_FLAGS_NONE, 1, 1, 20, 20, -2, 0));
    panel->AddElement(new UIString(
        "[f:Xolonium]Vaxo[/f] is the most flexible and powerful modular additive synthesizer."
        "\n\n[f:Xolonium]Vaxo[/f] is capable of rendering over 70000 partials on a single "
        "processor core\non a recent processor while having full control over each individual "
        "partial!\nThis allows complex sounds and/or high polyphony with low processor load."
        "\n\nWith additive synthesis the possibilities are endless: you can specify \nthe effect "
        "parameters as the function of [u]frequency[/u] and [u]time[/u]!\n\n[i]Click anywhere "
        "to close this window and start to discover [f:Xolonium]Vaxo[/f]...[/i]",
        body, kWindowWelcomeTextColor, false));
    // The texts hold their own references.
    if (title != nullptr)
        title->Release();
    if (body != nullptr)
        body->Release();
    return panel;
}

void QorinEditor::UpdateEditorForPreset()
{
    RefreshPresetTexts(true);
}

UIWorkspace* QorinEditor::Workspace() const
{
    return static_cast<UIWorkspace*>(fWorkspace);
}

Sound* QorinEditor::CurrentSound() const
{
    if (fSoundManager == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(fSoundManager->mutex);
    int const index = fSoundManager->current_channel_index;
    SoundChannel* channel = index >= 0 && index < fSoundManager->channels.CountItems()
                                ? fSoundManager->channels.ItemAt(index)
                                : nullptr;
    return channel != nullptr ? channel->sound : nullptr;
}

void QorinEditor::UpdateEditorTitleBarForPreset()
{
    RefreshPresetTexts(false);
}

void QorinEditor::RefreshPresetTexts(bool runPendingLayouts)
{
    UIWindowBase* window = fWindow;
    if (fWorkspace == nullptr || window == nullptr)
        return;
    // Counted before the view lock, under the engine's own locks.
    int rendered = 0;
    int voices = 0;
    if (fSoundManager != nullptr) {
        {
            std::lock_guard<std::mutex> lock(fSoundManager->mutex);
            int const index = fSoundManager->current_channel_index;
            SoundChannel* channel = index >= 0 && index < fSoundManager->channels.CountItems()
                                        ? fSoundManager->channels.ItemAt(index)
                                        : nullptr;
            // The count takes the sound's own lock; it is not recursive.
            if (channel != nullptr && channel->sound != nullptr)
                rendered = channel->sound->CountActiveRenderedPartials();
        }
        voices = fSoundManager->CountActiveSounds();
    }
    float const volume = editor_shell::PresetVolumeGain(fSoundManager);

    if (!window->LockViewHierarchy())
        return;
    window->EnableUpdates2(false, true);
    if (runPendingLayouts)
        window->RecalculateLayout2();
    UpdateStatusTexts(WindowCountText(rendered), WindowCountText(voices), volume);
    window->EnableUpdates2(true, true);
    window->UnlockViewHierarchy();
}

void QorinEditor::UpdateStatusTexts(PString const& partials, PString const& voices,
                                    float volumeGain)
{
    if (fPresetNameButton != nullptr)
        // The name is the user's text: shown as typed, never as mark-up.
        fPresetNameButton->SetLabel(p_escape_text_markup(CurrentPresetName()), true);
    if (fPartialCountLabel != nullptr)
        fPartialCountLabel->SetText(partials.String(), true);
    if (fPolyphonyLabel != nullptr)
        fPolyphonyLabel->SetText(voices.String(), true);
    ShowPresetVolume(volumeGain);
}

void QorinEditor::ListenToWindow(UIWindowBase* window)
{
    if (window == fListenedWindow)
        return;
    StopListeningToWindow();
    if (window == nullptr)
        return;
    // A reference of the editor's own: an owner that quits the window first
    // leaves its memory (and the looper's lock) to the revocation.
    window->Acquire();
    (void)window->AddMessageHandler(kWindowAnyMessage, mainwindow_message_handler, this);
    (void)window->AddMessageHandler(kWindowQuitRequest, quitrequested_message_handler, this);
    fListenedWindow = window;
}

void QorinEditor::StopListeningToWindow()
{
    UIWindowBase* window = std::exchange(fListenedWindow, nullptr);
    if (window == nullptr)
        return;
    // A delivery may be waiting for the view lock: holding it here would
    // never let the revocation's wait end.
    assert(!window->ViewHierarchyLocker()->IsLockedByCurrentThread() &&
           "the editor's handlers are revoked holding the window's view lock");
    (void)window->RevokeMessageHandler(mainwindow_message_handler, this);
    (void)window->RevokeMessageHandler(quitrequested_message_handler, this);
    // The last reference when the owner has quit the window already: the
    // window goes now.
    (void)window->Release();
}

bool QorinEditor::mainwindow_message_handler(void* cookie, PMessage* message)
{
    if (cookie != nullptr)
        static_cast<QorinEditor*>(cookie)->MessageHandler(message);
    return true;
}

bool QorinEditor::quitrequested_message_handler(void*, PMessage*)
{
    // The window belongs to the host, which closes the view when it wants
    // to; and the application looper is the whole process's, shared with
    // every other instance (and the host's other plug-ins), so a close
    // request must not end it. Refusing keeps the window's looper running.
    return false;
}
