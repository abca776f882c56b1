// The status line at the top of the editor window and the "infoupdater"
// thread that keeps its voice count, partial count and tempo current.

#include "editor/shell/QorinEditor.h"

#include "editor/meters/UIAudioLevelDisplay.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/shell/EditorShellPrivate.h"
#include "editor/shell/PresetVolumeText.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/icons/Bitmaps.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{

// Colour tokens of the status line.
constexpr std::uint32_t kStatusLineColor = 0x10120; // workspace background, lightened
constexpr std::uint32_t kIconInactive = 0x80000;
constexpr std::uint32_t kSelectionActive = 0xF10000;
constexpr std::uint32_t kWindowBackground = 0xF00000;
constexpr std::uint32_t kNormalText = 0xF30000;
constexpr std::uint32_t kSVGButtonHover = 0xA30000;
constexpr std::uint32_t kScreenButtonMouseOverText = 0xFF80C0FF;

constexpr float kStatusLineMinWidth = 320;
constexpr std::int64_t kUpdaterPeriodMicroseconds = 100000;

// Screen buttons: kHoverBackground | kStaysOn | kToggle; the layout puts the
// icon and the label side by side without a box.
constexpr long long kScreenButtonBehaviour = 0x4021;
constexpr int kScreenButtonLayout = 437;
// The text buttons (preset name, volume, tempo): a toggle drawn as a label.
constexpr long long kTextButtonBehaviour = 1;
constexpr int kTextButtonLayout = 289;

float TextWidth(char const* text, PFont* font)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    PFontEngine::Default()->GetTextExtents(text, 1 << 20, font, &width, &height);
    return static_cast<float>(width);
}

// The cross-axis alignment alone; the element's own limits and weight stay.
void SetAlignment(UIElement* element, float alignment)
{
    float minWidth = 0;
    float maxWidth = 0;
    float minHeight = 0;
    float maxHeight = 0;
    float weight = 0;
    float ortho = 0;
    element->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    element->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, weight, alignment);
}

UIElement* SmallSpacer(float width)
{
    return new UIElement(UI_FLAGS_NONE, width, width, 1, 1, 0, 0);
}

UIElement* IconGraphics(std::uint32_t icon, int size)
{
    PBufferWindow* image = GetCachedSVGImage(icon, kIconInactive, size, size);
    auto* graphics = new UIRasterGraphics(PRect(), nullptr, image, false, PPoint(0, 0),
                                          PRect(0, 0, -1, -1), -1, -1);
    graphics->AddLayoutRuleForceWidth(static_cast<float>(size));
    graphics->AddLayoutRuleForceHeight(static_cast<float>(size));
    SetAlignment(graphics, 0.5f);
    return graphics;
}

// A label the updater writes: sized for `widest` in the system font, not
// to its own text, so that changing digits never move the line.
UIString* CountLabel(char const* text, char const* widest, PFont* font, char const* help)
{
    auto* label = new UIString(text, kNormalText, UI_SHADOW_NONE, 0, font, 0, UI_FLAGS_NONE);
    label->AddLayoutRuleForceWidth(TextWidth(widest, nullptr));
    SetAlignment(label, 0.5f);
    label->SetHelpText(help);
    return label;
}

// The buttons that show a value as text and open a pop-up.
UIButton* TextButton(char const* label, PFont* font, float width, float height, char const* help)
{
    auto* button = new UIButton(label, 0u);
    button->SetFont(font, nullptr);
    button->SetBehaviour(kTextButtonBehaviour);
    button->SetLayout(kTextButtonLayout);
    button->AddLayoutRuleForceWidth(width);
    button->AddLayoutRuleForceHeight(height);
    SetAlignment(button, 0.6f);
    button->SetHelpText(help);
    button->SetColor(kWindowBackground);
    button->SetEdgeStyle(0, 0, 0);
    return button;
}

void FormatTempo(float tempo, char* text, std::size_t size)
{
    // The tempo comes from the host; any float must fit the buffer.
    std::snprintf(text, size, "%.2f BPM", static_cast<double>(tempo));
}

} // namespace

namespace editor_shell
{

EditorFonts::EditorFonts()
{
    PFontEngine* engine = PFontEngine::Default();
    auto const height =
        std::max(kMinCondensedFontHeight,
                 static_cast<std::int32_t>(engine->GetStandardStringHeight(nullptr)));
    condensed = engine->GetFontForHeight(height, nullptr, kFontCondensed);
    condensedBold = engine->GetFontForHeight(height, nullptr, kFontCondensed | kFontBold);
}

float PresetVolumeGain(SoundManager* manager)
{
    if (manager == nullptr)
        return 1.0f;
    std::lock_guard<std::mutex> lock(manager->mutex);
    return manager->master_volume;
}

float SoundManagerTempo(SoundManager* manager)
{
    if (manager == nullptr)
        return 120.0f;
    std::lock_guard<std::mutex> lock(manager->mutex);
    return manager->tempo;
}

EditorFonts::~EditorFonts()
{
    if (condensed != nullptr)
        condensed->Release();
    if (condensedBold != nullptr)
        condensedBold->Release();
}

} // namespace editor_shell

UIElement* QorinEditor::CreateStatusLine()
{
    editor_shell::EditorFonts const fonts;
    float const buttonHeight = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    float const spacer = std::floor(buttonHeight * 0.5f);
    int const iconSize = std::max(1, static_cast<int>(buttonHeight - 2));

    auto* line = new UIBackground(kStatusLineColor, 0);
    line->SetGroupKind(UI_GROUP_HORIZONTAL);
    line->SetMinimumViewDistance(1);
    line->AddLayoutRule(UI_SET_MINW, kStatusLineMinWidth);

    struct ScreenButton {
        char const* label;
        std::uint32_t icon;
        ActiveScreen screen;
        char const* help;
        UIButton** kept;
    };
    ScreenButton const screens[] = {
        {"Edit", IconCode("Vaxo"), kEditScreen, "Preset Editing", &fEditScreenButton},
        {"Controllers", IconCode("slid"), kControllersScreen,
         "Controllers used in the currently edited preset", &fControllersScreenButton},
        {"Settings", IconCode("gear"), kSettingsScreen,
         "Audio, MIDI, tuning, UI and other settings", &fSettingsScreenButton},
        {"Presets", IconCode("star"), kPresetsScreen, "Presets Browser", &fPresetsScreenButton},
    };
    float presetsImageHeight = static_cast<float>(iconSize);
    for (ScreenButton const& entry : screens) {
        ActiveScreen const screen = entry.screen;
        auto* button =
            new UIButton(entry.label, [this, screen](UIButton*) { SetMainScreen(screen); });
        button->SetBehaviour(kScreenButtonBehaviour);
        button->SetLayout(kScreenButtonLayout);
        PBufferWindow* normal = GetCachedSVGImage(entry.icon, kIconInactive, iconSize, iconSize);
        PBufferWindow* selected =
            GetCachedSVGImage(entry.icon, kSelectionActive, iconSize, iconSize);
        button->SetImage(normal, selected, nullptr);
        float const imageHeight = normal != nullptr ? static_cast<float>(normal->height) : 0;
        button->AddLayoutRuleForceHeight(imageHeight);
        if (screen == kPresetsScreen)
            presetsImageHeight = imageHeight;
        button->SetFont(fonts.condensed, nullptr);
        button->SetTextColor(kIconInactive, kSelectionActive);
        SetAlignment(button, 0.6f);
        button->SetStateInternal(fActiveScreen == screen ? 1 : 0);
        button->SetMouseOverColor(0, kScreenButtonMouseOverText);
        if (screen != kEditScreen)
            button->AddLayoutRule_NoResize();
        button->SetHelpText(entry.help);
        *entry.kept = button;
        line->AddElement(button);
        line->AddElement(SmallSpacer(spacer));
    }
    // The height every other control of the line is sized to.
    float const p = presetsImageHeight;
    int const pixels = std::max(1, static_cast<int>(p));

    fPresetNameButton =
        TextButton(fCurrentPreset.name.String(), fonts.condensedBold,
                   TextWidth("Maximum Preset Name", fonts.condensed) + 16, p,
                   "Current preset being edited\n\nClick to set properties or to save changes");
    fPresetNameButton->SetSelectedEdgeStyle(0, 0, 0);
    fPresetNameButton->SetChangeFunction([](UIButton*) {
        // The preset panel (OpenPresetPanel with the button) opens here
        // once the preset browser exists.
    });
    line->AddElement(fPresetNameButton);

    fGenerateButton = CreateToolButton(IconCode("dice"), IconCode("dice"), true,
                                       "Generate new preset, or mutate current preset",
                                       std::max(1, pixels - 4), 0, 0);
    fGenerateButton->SetBehaviour(fGenerateButton->Behaviour() | UIButton::kSecondaryOnlyReports);
    fGenerateButton->MakeHoverBackground(kSVGButtonHover, -1, false);
    SetAlignment(fGenerateButton, 0.5f);
    fGenerateButton->SetChangeFunction([](UIButton* button) {
        UIWindowBase* window = button->Window();
        int const modifiers = window != nullptr ? window->CurrentModifiers() : 0;
        if ((modifiers & UI_MOD_CONTROL) != 0) {
            // GenerateNewPreset runs here once the preset generator exists.
            button->SetState(0);
        }
        // Otherwise the preset generation pop-up (OpenPresetGenerationPanel
        // with the button) opens here once it exists.
    });
    line->AddElement(fGenerateButton);

    line->AddElement(new UIElement(UI_FLAGS_NONE, 1, UIElement::kNoLimit, 1, 1, 1, 0));

    UIButton* preview = CreateToolButton(
        IconCode("play"), IconCode("play"), true,
        "Preview current preset.\nRight-click to edit preview options.", pixels, 0, 0);
    preview->SetBehaviour(preview->Behaviour() | UIButton::kSecondaryOnlyReports);
    preview->MakeHoverBackground(kSVGButtonHover, -1, false);
    SetAlignment(preview, 0.5f);
    preview->SetChangeFunction([](UIButton*) {
        // The sound preview starts and stops here (a right click opens its
        // options) once the preview manager exists.
    });
    line->AddElement(preview);

    line->AddElement(IconGraphics(IconCode("vol!"), pixels));
    float volumeWidth = 0;
    for (char const* text : kPresetVolumeWidestTexts)
        volumeWidth = std::max(volumeWidth, TextWidth(text, fonts.condensed));
    fPresetVolumeButton =
        TextButton("Vol: 0 dB", fonts.condensed, volumeWidth + 16, p,
                   "Preset Volume\n\nAdjust during preset editing to avoid clipping.\nThis "
                   "setting is saved with the preset.");
    fPresetVolumeButton->SetLabel(FormatPresetVolume(editor_shell::PresetVolumeGain(fSoundManager)),
                                  false);
    fPresetVolumeButton->SetChangeFunction(
        [this](UIButton* button) { OpenMasterVolumePanel(button); });
    line->AddElement(fPresetVolumeButton);

    auto* meter = new UIAudioLevelDisplay(-50, 12);
    SetAlignment(meter, 0.5f);
    meter->AddLayoutRuleForceHeight(p);
    meter->AddLayoutRule_NoResize();
    meter->SetHelpText("Audio Level");
    if (fSoundManager != nullptr) {
        meter->fLeftLevel = &fSoundManager->left_level;
        meter->fRightLevel = &fSoundManager->right_level;
        meter->fLeftPeak = &fSoundManager->left_peak_hold;
        meter->fRightPeak = &fSoundManager->right_peak_hold;
        meter->fClip = &fSoundManager->clipped;
    }
    line->AddElement(meter);
    line->AddElement(SmallSpacer(spacer));

    line->AddElement(IconGraphics(IconCode("note"), pixels));
    fPolyphonyLabel = CountLabel("99", "99", fonts.condensed, "Polyphony");
    line->AddElement(fPolyphonyLabel);
    line->AddElement(SmallSpacer(spacer));

    line->AddElement(IconGraphics(IconCode("prtl"), pixels));
    fPartialCountLabel = CountLabel("99999", "99999", fonts.condensed, "Rendered Partial Count");
    line->AddElement(fPartialCountLabel);
    line->AddElement(SmallSpacer(spacer));

    line->AddElement(IconGraphics(IconCode("metr"), pixels));
    char tempo[64];
    FormatTempo(editor_shell::SoundManagerTempo(fSoundManager), tempo, sizeof tempo);
    fTempoButton = TextButton("120.00 BPM", fonts.condensed,
                              TextWidth("120.00 BPM", fonts.condensed) + 16, p, "Tempo");
    fTempoButton->SetLabel(tempo, false);
    fTempoButton->SetChangeFunction([this](UIButton* button) { OpenTempoPanel(button); });
    line->AddElement(fTempoButton);
    line->AddElement(SmallSpacer(spacer));

    fStatusLine = line;
    return line;
}

void QorinEditor::RefreshStatusLine()
{
    // Counted under the engine's locks before the view lock is taken, so
    // that this thread never holds both kinds at once.
    PString partials("0");
    int voices = 0;
    float tempo = 120.0f;
    PString error;
    if (fSoundManager != nullptr) {
        int source = 0;
        int rendered = 0;
        fSoundManager->CountPartials(source, rendered);
        PrepareNumberTill9999(rendered, partials);
        voices = fSoundManager->CountActiveSounds();
        std::lock_guard<std::mutex> lock(fSoundManager->mutex);
        tempo = fSoundManager->tempo;
        // Written by the renderer under the same lock; taken once, so an
        // error is shown once.
        if (!fSoundManager->last_error.IsEmpty()) {
            error = fSoundManager->last_error;
            fSoundManager->last_error = "";
        }
    }
    char voicesText[16];
    std::snprintf(voicesText, sizeof voicesText, "%d", voices);
    char tempoText[64];
    FormatTempo(tempo, tempoText, sizeof tempoText);

    // The unit moves the tree between windows (and the link with it) under
    // the link mutex: holding it, the window read here is the one that
    // shows the labels, or none while the view is closed and the tree is
    // the editor's alone.
    std::lock_guard<std::mutex> link(fWindowLinkMutex);
    UIWindowBase* window = fWindow;
    bool const locked = window != nullptr && window->LockViewHierarchy();
    // A window that refuses its lock (closing, or reserved for another
    // thread) may be drawing these very labels: leave them.
    if (window == nullptr || locked) {
        if (fPartialCountLabel != nullptr)
            fPartialCountLabel->SetText(partials.String(), true);
        if (fPolyphonyLabel != nullptr)
            fPolyphonyLabel->SetText(voicesText, true);
        // A label set to what it shows would still be redrawn.
        if (fTempoButton != nullptr && std::strcmp(fTempoButton->Label().String(), tempoText) != 0)
            fTempoButton->SetLabel(tempoText, true);
        if (locked && !error.IsEmpty())
            window->AddAnimatedErrorMessageV2(error);
    }
    if (locked)
        window->UnlockViewHierarchy();
}

int QorinEditor::info_updater_thread(void* argument)
{
    auto* editor = static_cast<QorinEditor*>(argument);
    PThread::SetCurrentName("infoupdater");
    while (!editor->fUpdaterStop.load(std::memory_order_acquire)) {
        editor->RefreshStatusLine();
        // Takes the link mutex itself, so never from inside the refresh.
        editor->DeliverLiveMode();
        // The destructor wakes this wait when it sets the stop flag, so the
        // host's main thread does not sit out the rest of the period.
        std::unique_lock<std::mutex> lock(editor->fUpdaterStopped.mutex);
        editor->fUpdaterStopped.condition.wait_for(
            lock, std::chrono::microseconds(kUpdaterPeriodMicroseconds),
            [editor] { return editor->fUpdaterStop.load(std::memory_order_acquire); });
    }
    editor->SignalUpdaterStopped();
    return 0;
}

void PrepareNumberTill9999(int n, PString& out)
{
    char text[32];
    if (n <= 9999)
        std::snprintf(text, sizeof text, "%d", n);
    else if (n <= 99999)
        std::snprintf(text, sizeof text, "%.2fK",
                      static_cast<double>(static_cast<float>(n) * 0.001f));
    else if (n <= 999999)
        std::snprintf(text, sizeof text, "%.1fK",
                      static_cast<double>(static_cast<float>(n) * 0.001f));
    else
        std::snprintf(text, sizeof text, "%.3fM",
                      static_cast<double>(static_cast<float>(n) * 0.000001f));
    out = text;
}
