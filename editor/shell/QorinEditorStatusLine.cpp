// The status line at the top of the editor window and the "infoupdater"
// thread that keeps its voice count, partial count and tempo current.

#include "editor/shell/QorinEditor.h"

#include "editor/meters/UIAudioLevelDisplay.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/preview/SoundPreviewManager.h"
#include "editor/shell/EditorShellPrivate.h"
#include "editor/shell/PresetVolumeText.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PTextMarkup.h"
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
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

// Colour tokens of the status line.
constexpr std::uint32_t kStatusLineBackground = 0x10120; // workspace background, lightened
constexpr std::uint32_t kStatusIconInactive = 0x80000;
constexpr std::uint32_t kStatusSelectionActive = 0xF10000;
constexpr std::uint32_t kStatusButtonColor = 0xF00000;
constexpr std::uint32_t kStatusTextColor = 0xF30000;
constexpr std::uint32_t kStatusHoverColor = 0xA30000;
constexpr std::uint32_t kStatusScreenButtonMouseOverText = 0xFF80C0FF;

constexpr float kStatusLineMinWidth = 320;
constexpr std::int64_t kStatusUpdaterPeriod = 100000;
// After a round that found the view lock busy.
constexpr std::int64_t kStatusRetryPeriod = 5000;

// Screen buttons: kHoverBackground | kStaysOn | kToggle; the layout puts the
// icon and the label side by side without a box.
constexpr long long kStatusScreenButtonBehaviour = 0x4021;
constexpr int kStatusScreenButtonLayout = 437;
// The text buttons (preset name, volume, tempo): a toggle drawn as a label.
constexpr long long kStatusTextButtonBehaviour = 1;
constexpr int kStatusTextButtonLayout = 289;

// In `font`, or in the system font for null.
float StatusTextWidth(char const* text, PFont* font)
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* measured = font != nullptr ? font->Acquire() : engine->GetSystemFont();
    if (measured == nullptr)
        return 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    engine->GetTextExtents(text, 1 << 20, measured, &width, &height);
    measured->Release();
    return static_cast<float>(width);
}

// The cross-axis alignment alone; the element's own limits and weight stay.
void SetStatusAlignment(UIElement* element, float alignment)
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

// A small spacer: `width` wide while there is room, down to a third of it
// when the line is short of room.
UIElement* StatusSpacer(float width)
{
    auto* spacer =
        new UIElement(UI_FLAGS_NONE, std::max(1.0f, std::floor(width / 3)), width, 1, 1, 0, 0);
    spacer->AddLayoutRule(UI_SET_PREFW, width);
    return spacer;
}

UIRasterGraphics* StatusIcon(std::uint32_t icon, int size)
{
    PBufferWindow* image = GetCachedSVGImage(icon, kStatusIconInactive, size, size);
    auto* graphics = new UIRasterGraphics(PRect(), nullptr, image, false, PPoint(0, 0),
                                          PRect(0, 0, -1, -1), -1, -1);
    graphics->AddLayoutRuleForceWidth(static_cast<float>(size));
    graphics->AddLayoutRuleForceHeight(static_cast<float>(size));
    SetStatusAlignment(graphics, 0.5f);
    return graphics;
}

// A label the updater writes: sized for `widest`, not to its own text, so
// that changing digits never move the line. The room is the text's width
// in the system font or in the label's own, whichever is wider: the
// condensed font at its minimum height can be the wider one, and a count
// cut short would read as another number.
UIString* StatusCountLabel(char const* text, char const* widest, PFont* font, char const* help)
{
    auto* label = new UIString(text, kStatusTextColor, UI_SHADOW_NONE, 0, font, 0,
                               UI_ADJUST_MINIMUM_HEIGHT | UI_ADJUST_MAXIMUM_HEIGHT);
    label->AddLayoutRuleForceWidth(
        std::max(StatusTextWidth(widest, nullptr), StatusTextWidth(widest, font)));
    SetStatusAlignment(label, 0.5f);
    label->SetHelpText(help);
    return label;
}

// The buttons that show a value as text and open a pop-up.
UIButton* StatusTextButton(char const* label, PFont* font, float width, float height,
                           char const* help)
{
    auto* button = new UIButton(label, 0u);
    button->SetFont(font, nullptr);
    button->SetBehaviour(kStatusTextButtonBehaviour);
    button->SetLayout(kStatusTextButtonLayout);
    button->AddLayoutRuleForceWidth(width);
    button->AddLayoutRuleForceHeight(height);
    SetStatusAlignment(button, 0.6f);
    button->SetHelpText(help);
    button->SetColor(kStatusButtonColor);
    button->SetEdgeStyle(0, 0, 0);
    return button;
}

// The preview button: held down with any mouse button but the right one it
// plays the sound preview until it is released; a right press opens the
// preview's options instead. Presses and releases arrive on the window's
// input thread (see UIButton), which calls these functions.
class PreviewButton : public UIButton
{
public:
    static constexpr int kRightButton = 2;

    PreviewButton(std::function<void()> start, std::function<void()> stop,
                  std::function<void(UIButton*)> options)
        : UIButton("X", 0u), fStart(std::move(start)), fStop(std::move(stop)),
          fOptions(std::move(options))
    {
    }

    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override
    {
        UIButton::MouseDown(point, buttons, modifiers, clicks);
        if (buttons == kRightButton) {
            fOptions(this);
            return;
        }
        // A second press before the release (another button) plays again
        // from the first note, as a new press does.
        fPlaying = true;
        fStart();
    }

    void MouseUp(PPoint point) override
    {
        UIButton::MouseUp(point);
        if (!fPlaying)
            return;
        fPlaying = false;
        fStop();
    }

private:
    std::function<void()> fStart;
    std::function<void()> fStop;
    std::function<void(UIButton*)> fOptions;
    bool fPlaying = false; // the input thread's
};

// Turns a button off from its change function, which runs on the input
// thread without the view lock.
void ReleaseStatusButton(UIButton* button)
{
    UIWindowBase* window = button->Window();
    bool const locked = window != nullptr && window->LockViewHierarchy();
    if (window != nullptr && !locked)
        return;
    button->SetState(0);
    if (locked)
        window->UnlockViewHierarchy();
}

// A screen button's label without its words: a space, which the button
// measures (an empty label would keep the width of the words).
constexpr char const* kStatusNoWords = " ";

// The line itself: when the window is too narrow for all of it, its parts
// give way instead of the last one being cut. First the preset name and the
// small spacers shrink (they may: see CreateStatusLine); then, while the
// parts that cannot shrink still do not fit, the least important go, in
// this order: the partial count, the voice count, the level meter, and
// last the screen buttons' words (their icons stay). Each stage is chosen
// afresh at every layout, so a wider window brings them back.
//
// Threads: the window's layout, under its view lock.
class StatusLineBar : public UIBackground
{
public:
    StatusLineBar(std::uint32_t color) : UIBackground(color, 0) {}

    // The parts that go together at one stage, least important first.
    void AddGiveWayStage(std::vector<UIElement*> stage) { fStages.push_back(std::move(stage)); }
    // The screen buttons, whose words go at the last stage.
    void AddScreenButton(UIButton* button, char const* label)
    {
        fScreenButtons.push_back(ScreenLabel{button, label});
    }
    // The width the screen buttons' words take, measured with the buttons.
    void SetScreenLabelsWidth(float width) { fScreenLabelsWidth = std::max(0.0f, width); }

    // How many of the stages give way at the last layout (the last stage
    // being the screen buttons' words).
    int GivingWay() const { return fGivingWay; }
    int CountStages() const { return static_cast<int>(fStages.size()) + 1; }

    bool CalculateLayoutTopToBottom(float width, float height) override
    {
        int stage = 0;
        while (stage < CountStages() && MinimumWidthGiving(stage) > width)
            stage++;
        bool const wordsShown = stage < CountStages();
        if (wordsShown != fWordsShown) {
            // The buttons are measured again with or without their words;
            // the caller lays out once more.
            fWordsShown = wordsShown;
            for (ScreenLabel const& entry : fScreenButtons)
                entry.button->SetLabel(wordsShown ? entry.label : PString(kStatusNoWords), false);
            fGivingWay = stage;
            InvalidateLayout(UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
            return true;
        }
        fGivingWay = stage;
        for (std::size_t i = 0; i < fStages.size(); i++) {
            bool const gone = static_cast<int>(i) < stage;
            for (UIElement* part : fStages[i]) {
                if (gone) {
                    part->SetFlags(part->Flags() | UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT);
                    part->SetFrame(PRect(0, 0, 0, 0));
                } else {
                    part->SetFlags(part->Flags() & ~UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT);
                }
            }
        }
        return UIBackground::CalculateLayoutTopToBottom(width, height);
    }

private:
    struct ScreenLabel {
        UIButton* button;
        PString label;
    };

    // The least width the line needs with the first `stage` stages gone
    // (all of them and the words for the last stage).
    float MinimumWidthGiving(int stage) const
    {
        float sum = 0;
        int parts = 0;
        for (int i = 0; i < CountChildren(); i++) {
            UIElement* child = ChildAt(i);
            if (child == nullptr || IsGone(child, stage))
                continue;
            if ((child->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0 &&
                child->IsHiddenComparedTo(const_cast<StatusLineBar*>(this)))
                continue;
            // A part of weight -2 always takes its preferred width.
            float minWidth = 0;
            float weight = 0;
            child->GetSizeLimits(&minWidth, nullptr, nullptr, nullptr, &weight, nullptr);
            if (weight == -2)
                child->GetPreferredSize(&minWidth, nullptr);
            sum += minWidth;
            parts++;
        }
        sum += MinimumViewDistance() * static_cast<float>(std::max(0, parts - 1));
        // The words' width is in the measures while they are shown.
        bool const words = stage < CountStages();
        if (words && !fWordsShown)
            sum += fScreenLabelsWidth;
        else if (!words && fWordsShown)
            sum -= fScreenLabelsWidth;
        return sum;
    }

    bool IsGone(UIElement* child, int stage) const
    {
        for (std::size_t i = 0; i < fStages.size() && static_cast<int>(i) < stage; i++) {
            if (std::find(fStages[i].begin(), fStages[i].end(), child) != fStages[i].end())
                return true;
        }
        return false;
    }

    std::vector<std::vector<UIElement*>> fStages; // not owned: children of the line
    std::vector<ScreenLabel> fScreenButtons;
    float fScreenLabelsWidth = 0;
    bool fWordsShown = true;
    int fGivingWay = 0;
};

void FormatStatusTempo(float tempo, char* text, std::size_t size)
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
    // The size unit is 12 at the 12-point system font.
    auto const floor = static_cast<std::int32_t>(
        std::floor(static_cast<float>(kMinCondensedFontHeight) * PFontEngine::Unit(1) / 12 + 0.5f));
    auto const height =
        std::max(floor, static_cast<std::int32_t>(engine->GetStandardStringHeight(nullptr)));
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

    auto* line = new StatusLineBar(kStatusLineBackground);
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
    float screenWordsWidth = 0;
    for (ScreenButton const& entry : screens) {
        ActiveScreen const screen = entry.screen;
        auto* button =
            new UIButton(entry.label, [this, screen](UIButton*) { SetMainScreen(screen); });
        button->SetBehaviour(kStatusScreenButtonBehaviour);
        button->SetLayout(kStatusScreenButtonLayout);
        PBufferWindow* normal =
            GetCachedSVGImage(entry.icon, kStatusIconInactive, iconSize, iconSize);
        PBufferWindow* selected =
            GetCachedSVGImage(entry.icon, kStatusSelectionActive, iconSize, iconSize);
        button->SetImage(normal, selected, nullptr);
        float const imageHeight = normal != nullptr ? static_cast<float>(normal->height) : 0;
        button->AddLayoutRuleForceHeight(imageHeight);
        if (screen == kPresetsScreen)
            presetsImageHeight = imageHeight;
        button->SetFont(fonts.condensed, nullptr);
        button->SetTextColor(kStatusIconInactive, kStatusSelectionActive);
        SetStatusAlignment(button, 0.6f);
        button->SetStateInternal(fActiveScreen == screen ? 1 : 0);
        button->SetMouseOverColor(0, kStatusScreenButtonMouseOverText);
        if (screen != kEditScreen)
            button->AddLayoutRule_NoResize();
        button->SetHelpText(entry.help);
        *entry.kept = button;
        line->AddScreenButton(button, entry.label);
        // The button is as wide as its label and icon, with or without the
        // words (the constructor's minimum would hold it at the words'
        // width); the layout does not squeeze it.
        {
            float maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
            button->GetSizeLimits(nullptr, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
            button->SetSizeLimits(1, maxWidth, minHeight, maxHeight, weight, ortho);
            if (screen == kEditScreen)
                button->AddLayoutRule(UI_TO_PREFW | UI_SET_MINW, 0);
        }
        // What the words add to the button, for the line to give way.
        button->CalculatePreferredSize();
        float withWords = 0;
        button->GetPreferredSize(&withWords, nullptr);
        button->SetLabel(kStatusNoWords, false);
        button->CalculatePreferredSize();
        float iconOnly = 0;
        button->GetPreferredSize(&iconOnly, nullptr);
        button->SetLabel(entry.label, false);
        screenWordsWidth += std::max(0.0f, withWords - iconOnly);
        line->AddElement(button);
        line->AddElement(StatusSpacer(spacer));
    }
    line->SetScreenLabelsWidth(screenWordsWidth);
    // The height every other control of the line is sized to.
    float const p = presetsImageHeight;
    int const pixels = std::max(1, static_cast<int>(p));

    // The name is the user's text: shown as typed, never as mark-up.
    PString const presetLabel = p_escape_text_markup(CurrentPresetName());
    float const nameWidth = StatusTextWidth("Maximum Preset Name", fonts.condensed) + 16;
    fPresetNameButton = StatusTextButton(
        presetLabel.String(), fonts.condensedBold, nameWidth, p,
        "Current preset being edited\n\nClick to set properties or to save changes");
    fPresetNameButton->SetSelectedEdgeStyle(0, 0, 0);
    // Sized for any name, also when the line is built before there is one:
    // the measure of an empty label would leave the button no room at all.
    // In a narrow window it gives way first, down to half that, and a long
    // name is shortened.
    float const nameMinimum = std::floor(nameWidth / 2);
    // Weight 0: shares the line's room with the spacers (a button's own
    // weight keeps it at its preferred width).
    fPresetNameButton->SetSizeLimits(nameMinimum, nameWidth, p, p, 0, 0.6f);
    fPresetNameButton->AddLayoutRule(UI_SET_PREFW, nameWidth);
    fPresetNameButton->AddLayoutRule(UI_SET_MINW, nameMinimum);
    fPresetNameButton->AddLayoutRule(UI_SET_MAXW, nameWidth);
    // The preset panel's close relabels and releases the button.
    fPresetNameButton->SetChangeFunction([this](UIButton* button) { OpenPresetPanel(button); });
    line->AddElement(fPresetNameButton);

    fGenerateButton = CreateToolButton(IconCode("dice"), IconCode("dice"), true,
                                       "Generate new preset, or mutate current preset",
                                       std::max(1, pixels - 4), 0, 0);
    fGenerateButton->SetBehaviour(fGenerateButton->Behaviour() | UIButton::kSecondaryOnlyReports);
    fGenerateButton->MakeHoverBackground(kStatusHoverColor, -1, false);
    SetStatusAlignment(fGenerateButton, 0.5f);
    fGenerateButton->SetChangeFunction([this](UIButton* button) {
        UIWindowBase* window = button->Window();
        int const modifiers = window != nullptr ? window->CurrentModifiers() : 0;
        if ((modifiers & UI_MOD_CONTROL) != 0) {
            // Control: a new preset at once, no pop-up to reset the button.
            ReleaseStatusButton(button);
            // The button reports under its window's view lock.
            GenerateNewPresetFromWindow(window);
            return;
        }
        // The pop-up's close resets the button.
        OpenPresetGenerationPanel(button);
    });
    line->AddElement(fGenerateButton);

    line->AddElement(new UIElement(UI_FLAGS_NONE, 1, UIElement::kNoLimit, 1, 1, 1, 0));

    auto* preview = new PreviewButton(
        [this] {
            if (fSoundPreview != nullptr)
                fSoundPreview->StartPreview();
        },
        [this] {
            if (fSoundPreview != nullptr)
                fSoundPreview->StopPreview();
        },
        [this](UIButton* button) { OpenSoundPreviewOptions(button); });
    SetupToolButton(preview, IconCode("play"), IconCode("play"), true,
                    "Preview current preset.\nRight-click to edit preview options.", pixels, 0, 0);
    preview->SetBehaviour(preview->Behaviour() | UIButton::kSecondaryOnlyReports);
    preview->MakeHoverBackground(kStatusHoverColor, -1, false);
    SetStatusAlignment(preview, 0.5f);
    line->AddElement(preview);

    float const volumeGain = editor_shell::PresetVolumeGain(fSoundManager);
    fPresetVolumeIconCode = PresetVolumeIcon(volumeGain);
    fPresetVolumeIcon = StatusIcon(fPresetVolumeIconCode, pixels);
    line->AddElement(fPresetVolumeIcon);
    float volumeWidth = 0;
    for (char const* text : kPresetVolumeWidestTexts)
        volumeWidth = std::max(volumeWidth, StatusTextWidth(text, fonts.condensed));
    fPresetVolumeButton =
        StatusTextButton("Vol: 0 dB", fonts.condensed, volumeWidth + 16, p,
                         "Preset Volume\n\nAdjust during preset editing to avoid clipping.\nThis "
                         "setting is saved with the preset.");
    fPresetVolumeButton->SetLabel(FormatPresetVolume(volumeGain), false);
    fPresetVolumeButton->SetChangeFunction(
        [this](UIButton* button) { OpenMasterVolumePanel(button); });
    line->AddElement(fPresetVolumeButton);

    auto* meter = new UIAudioLevelDisplay(-50, 12);
    SetStatusAlignment(meter, 0.5f);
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
    UIElement* const meterSpacer = StatusSpacer(spacer);
    line->AddElement(meterSpacer);

    UIElement* const voicesIcon = StatusIcon(IconCode("note"), pixels);
    line->AddElement(voicesIcon);
    fPolyphonyLabel = StatusCountLabel("99", "99", fonts.condensed, "Polyphony");
    // As high as the line's other controls: the counts give way in a narrow
    // window, and the line must not change its height with them.
    fPolyphonyLabel->AddLayoutRuleForceHeight(p);
    line->AddElement(fPolyphonyLabel);
    UIElement* const voicesSpacer = StatusSpacer(spacer);
    line->AddElement(voicesSpacer);

    UIElement* const partialsIcon = StatusIcon(IconCode("prtl"), pixels);
    line->AddElement(partialsIcon);
    fPartialCountLabel =
        StatusCountLabel("99999", "99999", fonts.condensed, "Rendered Partial Count");
    fPartialCountLabel->AddLayoutRuleForceHeight(p);
    line->AddElement(fPartialCountLabel);
    UIElement* const partialsSpacer = StatusSpacer(spacer);
    line->AddElement(partialsSpacer);

    // What gives way in a narrow window, least important first.
    line->AddGiveWayStage({partialsIcon, fPartialCountLabel, partialsSpacer});
    line->AddGiveWayStage({voicesIcon, fPolyphonyLabel, voicesSpacer});
    line->AddGiveWayStage({meter, meterSpacer});

    line->AddElement(StatusIcon(IconCode("metr"), pixels));
    char tempo[64];
    FormatStatusTempo(editor_shell::SoundManagerTempo(fSoundManager), tempo, sizeof tempo);
    fTempoButton =
        StatusTextButton("120.00 BPM", fonts.condensed,
                         StatusTextWidth("120.00 BPM", fonts.condensed) + 16, p, "Tempo");
    fTempoButton->SetLabel(tempo, false);
    fTempoButton->SetChangeFunction([this](UIButton* button) { OpenTempoPanel(button); });
    line->AddElement(fTempoButton);
    line->AddElement(StatusSpacer(spacer));

    fStatusLine = line;
    return line;
}

void QorinEditor::ShowPresetVolume(float gain)
{
    if (fPresetVolumeButton != nullptr)
        fPresetVolumeButton->SetLabel(FormatPresetVolume(gain), true);
    ShowPresetVolumeIcon(gain);
}

void QorinEditor::ShowPresetVolumeIcon(float gain)
{
    std::uint32_t const icon = PresetVolumeIcon(gain);
    if (fPresetVolumeIcon == nullptr || icon == fPresetVolumeIconCode)
        return;
    // The speaker is drawn at the size the line was built with.
    PBufferWindow const* shown = fPresetVolumeIcon->View();
    int const size = shown != nullptr ? static_cast<int>(shown->BufferHeight()) : 0;
    PBufferWindow* image =
        size > 0 ? GetCachedSVGImage(icon, kStatusIconInactive, size, size) : nullptr;
    // The cache keeps the image; the element copies what it shows.
    if (image != nullptr &&
        fPresetVolumeIcon->SetTo(image, false, PPoint(0, 0), PRect(), size, size) == 0) {
        fPresetVolumeIconCode = icon;
        fPresetVolumeIcon->Invalidate();
    }
}

bool QorinEditor::RefreshStatusLine()
{
    std::lock_guard<std::mutex> refresh(fStatusRefreshMutex);
    // Counted under the engine's locks before the view lock is taken, so
    // that this thread never holds both kinds at once.
    PString partials("0");
    int voices = 0;
    float tempo = 120.0f;
    if (fSoundManager != nullptr) {
        int source = 0;
        int rendered = 0;
        fSoundManager->CountPartials(source, rendered);
        PrepareNumberTill9999(rendered, partials);
        voices = fSoundManager->CountActiveSounds();
        std::lock_guard<std::mutex> lock(fSoundManager->mutex);
        tempo = fSoundManager->tempo;
        // Written by the renderer under the same lock; taken once, so an
        // error is shown once, and kept here until a window has shown it.
        if (!fSoundManager->last_error.IsEmpty()) {
            fPendingStatusError = fSoundManager->last_error;
            fSoundManager->last_error = "";
        }
    }
    char voicesText[16];
    std::snprintf(voicesText, sizeof voicesText, "%d", voices);
    char tempoText[64];
    FormatStatusTempo(tempo, tempoText, sizeof tempoText);

    // The unit moves the tree between windows (and the link with it) under
    // the link mutex: holding it, the window read here is the one that
    // shows the labels, or none while the view is closed and the tree is
    // the editor's alone. The view lock is only tried under the link: the
    // window's looper waits for the link, and a wait here for a lock that a
    // drawing tick or a control holds would hold up its keys and notices.
    std::lock_guard<std::mutex> link(fWindowLinkMutex);
    UIWindowBase* window = fWindow;
    if (window != nullptr && !window->TryLockViewHierarchy()) {
        // A window that refuses its lock for good (closing, or reserved for
        // another thread) may be drawing these very labels: leave them, and
        // keep the error for a window that can show it. A busy lock is
        // tried again soon.
        return !window->IsOpen() || !window->ViewHierarchyLocker()->MayLock();
    }
    if (fPartialCountLabel != nullptr)
        fPartialCountLabel->SetText(partials.String(), true);
    if (fPolyphonyLabel != nullptr)
        fPolyphonyLabel->SetText(voicesText, true);
    // A label set to what it shows would still be redrawn.
    if (fTempoButton != nullptr && std::strcmp(fTempoButton->Label().String(), tempoText) != 0)
        fTempoButton->SetLabel(tempoText, true);
    if (window != nullptr) {
        if (!fPendingStatusError.IsEmpty())
            window->AddAnimatedErrorMessageV2(fPendingStatusError);
        window->UnlockViewHierarchy();
    }
    // Shown, or without a window to show it in: dropped.
    fPendingStatusError = "";
    return true;
}

int QorinEditor::info_updater_thread(void* argument)
{
    auto* editor = static_cast<QorinEditor*>(argument);
    PThread::SetCurrentName("infoupdater");
    while (!editor->fUpdaterStop.load(std::memory_order_acquire)) {
        // A busy view lock: the round is taken again after a short wait
        // instead of the whole period.
        const bool done = editor->RefreshStatusLine();
        // Takes the link mutex itself, so never from inside the refresh.
        editor->DeliverLiveMode();
        // The destructor wakes this wait when it sets the stop flag, so the
        // host's main thread does not sit out the rest of the period.
        std::unique_lock<std::mutex> lock(editor->fUpdaterStopped.mutex);
        editor->fUpdaterStopped.condition.wait_for(
            lock, std::chrono::microseconds(done ? kStatusUpdaterPeriod : kStatusRetryPeriod),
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
