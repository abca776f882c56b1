#include "editor/shell/QorinEditor.h"

#include "editor/controls/UITempoController2.h"
#include "editor/meters/UIAudioLevelDisplay.h"
#include "editor/preview/SoundPreviewManager.h"
#include "editor/shell/EditorShellPrivate.h"
#include "editor/shell/PresetVolumeText.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/Conversions.h"
#include "engine/sound/SoundManager.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

// The pop-ups run on the window's threads (the builders on the thread of
// the status line's press, the slider and tempo reports mostly on the input
// thread). The sound manager's volume, stereo width and tempo are plain
// floats its renderers read under the manager's mutex, so they are read and
// written here under that mutex too: the audio thread holds it for a block
// at most, and takes nothing the pop-ups hold. A report may come with the
// view lock held (the wheel, the close callbacks): the view lock comes
// before the manager's mutex, never after it.

namespace
{

// The volume slider's range: 72 dB, from silence (exactly 0) to +12 dB.
constexpr float kVolumeMinimumdB = kPresetVolumeFloordB;
constexpr float kVolumeMaximumdB = 12.0f;
constexpr float kPopupGainFloordB = -100.0f;
// No handle marks; the second bit is the slider's own.
constexpr int kPopupSliderOptions = 17;
constexpr std::uint32_t kPopupSliderRangeColour = 0xE50000;
constexpr std::uint32_t kPopupSliderBackground = 0xFF111111;
constexpr float kPopupMeterHeight = 13.0f;
constexpr float kPopupScaleMargin = 16.0f;
constexpr float kStereoWidthSpacer = 20.0f;

constexpr char const* kVolumeHelp =
    "Preset volume in decibels. Make sure the sound does not clip.\nThe volume is saved with the "
    "preset.";
constexpr char const* kStereoWidthHelp =
    "Vaxo is inherently a mono synthesizer that outputs 'dry' sound.\n'Stereo Width' creates a "
    "wider image using the Haas Effect which is\na technique that uses delay to create wider "
    "stereo images.\nThis is a global setting that is not saved with the preset.\n\n[b]Note:[/b] "
    "It is strongly recommended to use your favourite stereo reverb\non the output of Vaxo!";

// Centred across the vertical group, limits kept.
void CentrePopupChild(UIElement* element)
{
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    element->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    element->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, weight, 0.5f);
}

float ReadUnderManagerLock(SoundManager* manager, float SoundManager::*field, float fallback)
{
    if (manager == nullptr)
        return fallback;
    std::lock_guard<std::mutex> lock(manager->mutex);
    return manager->*field;
}

void WriteUnderManagerLock(SoundManager* manager, float SoundManager::*field, float value)
{
    if (manager == nullptr)
        return;
    std::lock_guard<std::mutex> lock(manager->mutex);
    manager->*field = value;
}

PString TempoButtonLabel(float tempo)
{
    char text[48];
    // A tempo is held to 10-360 BPM; the bound is for whatever else a state
    // record left there.
    std::snprintf(text, sizeof text, "%.2f BPM", static_cast<double>(tempo));
    return PString(text);
}

// The anchor of a pop-up: the bottom centre of the button, no size.
PRect PopupAnchorUnder(UIWindowBase* window, UIButton* button)
{
    PPoint point;
    if (window->LockViewHierarchy()) {
        point = button->Frame().BottomCenter();
        window->UnlockViewHierarchy();
    }
    return PRect(point.x, point.y, point.x, point.y);
}

// Installs the close callback of a pop-up just opened; `onClose` runs under
// the view lock of the button's window when it can be had (not when the
// window is closing or its lock is reserved for another thread). A pop-up
// that never opened, or went before the callback was in place (the window
// refused the layer, or is closing), settles the button at once, so that it
// never stays pressed.
template <typename Function>
void InstallPopupCloseCallback(UIWindowBase* window, layer_id id, UIButton* button,
                               Function onClose)
{
    editor_shell::InstallLayerCloseCallback(window, id, [button, onClose] {
        UIWindowBase* buttonWindow = button->Window();
        const bool locked = buttonWindow != nullptr && buttonWindow->LockViewHierarchy();
        onClose(buttonWindow);
        if (locked)
            buttonWindow->UnlockViewHierarchy();
    });
}

} // namespace

void editor_shell::InstallLayerCloseCallback(UIWindowBase* window, layer_id id,
                                             std::function<void()> settle)
{
    bool installed = false;
    if (window != nullptr && id != 0 && window->LockViewHierarchy()) {
        if (UIWindowBase::layer_info* layer = window->LayerByID(id); layer != nullptr) {
            layer->closeCallback = [settle](layer_id) { settle(); };
            installed = true;
        }
        window->UnlockViewHierarchy();
    }
    if (!installed)
        settle();
}

void QorinEditor::OpenMasterVolumePanel(UIButton* button)
{
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr)
        return;
    SoundManager* manager = fSoundManager;

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetInsideMargins(10, 10, 10, 10);
    group->SetMinimumViewDistance(0);

    // One pixel count per decibel sizes the slider, the meter and the scale
    // alike, so the meter's marks line up with the slider's values.
    const float pixelsPerdB = std::floor(0.3f * PFontEngine::Unit(1));
    const float width = (kVolumeMaximumdB - kVolumeMinimumdB) * pixelsPerdB;

    auto* volume =
        new UISliderControl(width, "Preset Volume", "%0dB dB", kVolumeMinimumdB, kVolumeMaximumdB,
                            nullptr, nullptr, nullptr, kPopupSliderOptions);
    volume->SetColors(kPopupSliderRangeColour, kPopupSliderBackground);
    volume->SetHelpText(kVolumeHelp);
    const float gain = ReadUnderManagerLock(manager, &SoundManager::master_volume, 0.0f);
    volume->SetValue(std::max(kVolumeMinimumdB, GainTodB(gain, kPopupGainFloordB)), 3);
    CentrePopupChild(volume);
    volume->fChangeFunction = [this, manager, button](UISliderControl* slider, ui_action) {
        const float decibels = slider->Value();
        // The bottom of the slider is silence, not -60 dB.
        const float newGain =
            decibels <= kVolumeMinimumdB ? 0.0f : dBToGain(decibels, kPopupGainFloordB);
        WriteUnderManagerLock(manager, &SoundManager::master_volume, newGain);
        button->SetLabel(FormatPresetVolume(newGain), true);
        ShowPresetVolumeIcon(newGain);
    };
    group->AddElement(volume);

    auto* meter = new UIAudioLevelDisplay(kVolumeMinimumdB, kVolumeMaximumdB);
    if (manager != nullptr) {
        meter->fLeftLevel = &manager->left_level;
        meter->fRightLevel = &manager->right_level;
        meter->fLeftPeak = &manager->left_peak_hold;
        meter->fRightPeak = &manager->right_peak_hold;
        meter->fClip = &manager->clipped;
    }
    meter->AddLayoutRuleForceWidth(width);
    meter->AddLayoutRuleForceHeight(kPopupMeterHeight);
    CentrePopupChild(meter);
    group->AddElement(meter);

    auto* scale = new UIHorizontaldBScale(kVolumeMinimumdB, kVolumeMaximumdB, width,
                                          kPopupScaleMargin, pixelsPerdB);
    CentrePopupChild(scale);
    group->AddElement(scale);

    // The stereo width joins the content before the layer opens, so the
    // panel is sized for all of it at once.
    group->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, kStereoWidthSpacer,
                                    kStereoWidthSpacer, -2, 0));
    auto* stereo = new UISliderControl(width, "Stereo Width", "%0F %%", 0.0f, 1.0f, "Mono", "Max",
                                       nullptr, kPopupSliderOptions);
    stereo->SetColors(kPopupSliderRangeColour, kPopupSliderBackground);
    stereo->SetValue(ReadUnderManagerLock(manager, &SoundManager::stereo_width, 0.0f), 3);
    stereo->SetHelpText(kStereoWidthHelp);
    CentrePopupChild(stereo);
    stereo->fChangeFunction = [manager](UISliderControl* slider, ui_action) {
        WriteUnderManagerLock(manager, &SoundManager::stereo_width, slider->Value());
    };
    group->AddElement(stereo);

    const layer_id id =
        window->OpenStandardModalLayer(PopupAnchorUnder(window, button), UI_SIDE_TOP, group,
                                       nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true,
                                       false, false, false, -1, -1, nullptr, nullptr);
    InstallPopupCloseCallback(window, id, button, [button](UIWindowBase*) { button->SetState(0); });
}

void QorinEditor::OpenTempoPanel(UIButton* button)
{
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr)
        return;
    SoundManager* manager = fSoundManager;

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetMinimumViewDistance(0);

    Context* root = FindRoot();
    if (root != nullptr && root->Name() != nullptr && std::strcmp(root->Name(), "plugin") == 0) {
        // Inside a host the host's tempo rules.
        group->AddElement(
            new UIString("Synced to host tempo", nullptr, UIString::kLabelColor, false));
    } else {
        auto* tempo = new UITempoController2();
        tempo->SetTempo(
            ReadUnderManagerLock(manager, &SoundManager::tempo, UITempoController2::kDefaultTempo));
        tempo->fChangeFunction = [manager, button](UITempoController2* control) {
            if (manager == nullptr)
                return;
            const float bpm = control->Tempo();
            // The same two stores as a tempo change of the host.
            WriteUnderManagerLock(manager, &SoundManager::tempo, bpm);
            manager->GetVirtualControllerRoster()->SetTempo(bpm);
            button->SetLabel(TempoButtonLabel(bpm), true);
        };
        group->AddElement(tempo);
    }

    const layer_id id =
        window->OpenStandardModalLayer(PopupAnchorUnder(window, button), UI_SIDE_TOP, group,
                                       "Tempo", UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true,
                                       false, false, false, -1, -1, nullptr, nullptr);
    InstallPopupCloseCallback(window, id, button, [manager, button](UIWindowBase* buttonWindow) {
        if (manager != nullptr)
            button->SetLabel(
                TempoButtonLabel(ReadUnderManagerLock(manager, &SoundManager::tempo, 0.0f)), true);
        button->SetState(0);
        if (buttonWindow != nullptr)
            buttonWindow->Invalidate();
    });
}

void QorinEditor::OpenSoundPreviewOptions(UIButton* button)
{
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr || fSoundPreview == nullptr)
        return;
    // The panel writes straight into preview_notes and preview_mode, which
    // the preview reads at its next start.
    UIElement* panel = fSoundPreview->CreatePreviewOptions();
    const layer_id id =
        window->OpenStandardModalLayer(PopupAnchorUnder(window, button), UI_SIDE_TOP, panel,
                                       nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true,
                                       false, false, false, -1, -1, nullptr, nullptr);
    InstallPopupCloseCallback(window, id, button, [button](UIWindowBase*) { button->SetState(0); });
}
