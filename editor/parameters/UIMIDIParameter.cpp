#include "editor/parameters/UIMIDIParameter.h"

#include "editor/parameters/MIDILearn.h"
#include "editor/parameters/ParameterElementLink.h"
#include "editor/parameters/UIMIDISlider.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <chrono>

namespace
{

constexpr std::uint32_t kRowLabelColorToken = 0xFF0000;    // "Label color"
constexpr std::uint32_t kRowSelectedColorToken = 0xF10000; // "Global selection active"
// The module panels draw their icons in this entry's colour.
constexpr std::uint32_t kRowPanelIconColorToken = 0xB00C00;
constexpr std::uint32_t kRowSliderIcon = IconCode("slid");
constexpr int kRowIconButtonLayout = 148;
constexpr long long kRowAssignButtonBehaviour = 0x41;
constexpr std::chrono::milliseconds kRowLockPatience{100};

// Sizes an icon button to its image.
void RowForceImageSize(UIButton* button, PBufferWindow* image)
{
    if (image != nullptr && image->BufferWidth() > 0) {
        button->AddLayoutRuleForceWidth(float(image->BufferWidth()));
        button->AddLayoutRuleForceHeight(float(image->BufferHeight()));
    }
}

// Keeps the size limits and the weight, sets the cross-axis alignment.
void RowSetAlignment(UIElement* element, float ortho)
{
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, old = 0;
    element->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &old);
    element->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, weight, ortho);
}

} // namespace

UIButton* PrepareSmallIconButton(std::uint32_t icon, std::uint32_t color, const char* help)
{
    auto* button = new UIButton("M", 0u);
    button->SetBehaviour(static_cast<long long>(UIButton::kToggle));
    button->SetLayout(kRowIconButtonLayout);
    // The icon cache owns the images.
    PBufferWindow* normal = GetCachedSVGImage(icon, color, 0, 0);
    PBufferWindow* selected = GetCachedSVGImage(icon, kRowSelectedColorToken, 0, 0);
    button->SetImage(normal, selected, nullptr);
    RowForceImageSize(button, normal);
    RowSetAlignment(button, 0.5f);
    if (help != nullptr && help[0] != '\0')
        button->SetHelpText(help);
    return button;
}

// --- construction ----------------------------------------------------------------------------

UIMIDIParameter::UIMIDIParameter(MIDIParameter& parameter, float labelWidth)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fParameter(&parameter),
      fLearnState(std::make_shared<UIMIDIParameterLearnState>()),
      fLink(std::make_shared<ParameterElementLink>())
{
    fLink->Attach(this, nullptr);

    PString name = parameter.Name();
    name += ":";
    fLabel = new UILabelGroup(name.String(), labelWidth, nullptr, 0, nullptr, kRowLabelColorToken);
    if (labelWidth > 0)
        fLabel->AddLayoutRuleForceWidth(labelWidth - MinimumViewDistance());
    else
        fLabel->AddLayoutRule_NoResize();

    fAssignButton = new UIButton("M", 0u);
    fAssignButton->SetBehaviour(kRowAssignButtonBehaviour);
    fAssignButton->SetLayout(kRowIconButtonLayout);
    PBufferWindow* normal =
        GetCachedSVGImage(kRowSliderIcon, p_resolve_color(kRowPanelIconColorToken), 0, 0);
    PBufferWindow* selected = GetCachedSVGImage(kRowSliderIcon, kRowSelectedColorToken, 0, 0);
    fAssignButton->SetImage(normal, selected, nullptr);
    RowForceImageSize(fAssignButton, normal);
    RowSetAlignment(fAssignButton, 0);
    fAssignButton->SetState(parameter.IncludesAnyCC() ? 1 : 0);
    fAssignButton->SetChangeFunction([this](UIButton* button) { OpenAssignDialog(button); });
    fAssignDialogFunction = [](UIMIDIParameter* row, UIElement* container, UIButton* button) {
        row->CreateAssignMIDIControllersDialog(container, button);
    };

    fSlider = new UIMIDISlider(parameter, false);
    fSlider->SetFlags(fSlider->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    fSlider->fChangeFunction = [this](UIMIDISlider*) {
        if (fChangeFunction) {
            // A copy: the call may replace the function.
            const ChangeFunction function = fChangeFunction;
            function(this);
        }
    };

    AddElement(fLabel);
    AddElement(fAssignButton);
    AddElement(fSlider);

    if (PartialProcessor* module = parameter.Owner(); module != nullptr) {
        if (Sound* sound = module->GetSound(); sound != nullptr)
            fManager = sound->GetSoundManager();
    }
    if (fManager != nullptr)
        fRoster = fManager->GetMIDIParameterRoster();
    if (fRoster != nullptr) {
        // Runs on the roster's worker: it must not wait for the view lock
        // that the thread destroying this row may hold (the destructor
        // empties the link first, which ends the wait).
        const std::shared_ptr<ParameterElementLink> link = fLink;
        fRoster->Subscribe(this, 0xFFFFFFFFu, [link](Publisher*, std::uint32_t, void*, int) {
            link->RunLocked(
                [](UIElement* element, UIWindowBase*) {
                    static_cast<UIMIDIParameter*>(element)->MakeSliderDirty();
                },
                kRowLockPatience);
        });
    }

    AddLayoutRule(UI_SET_MAXH | UI_TO_MINH, 0);

    if (fRoster != nullptr)
        fRoster->UIMIDIParameterCreated(this);
}

UIMIDIParameter::~UIMIDIParameter()
{
    // Publications find nothing from here on.
    fLink->Drop();
    if (fRoster != nullptr) {
        fRoster->Unsubscribe(this);
        fRoster->UIMIDIParameterDeleted(this);
    }
    // A learn still listening would count MIDI into a row that is gone,
    // and hold the engine's notes back for good.
    StopMIDILearnListening();
    if (fDialogLearn != nullptr)
        (void)fDialogLearn->Cancel();
    {
        std::lock_guard<std::mutex> guard(fLearnState->mutex);
        fLearnState->rowGone = true;
        fLearnState->counter++;
        fLearnState->done = true;
    }
    fLearnState->condition.notify_all();
    fChangeFunction = nullptr;
}

void UIMIDIParameter::AttachedToWindow()
{
    fLink->Attach(this, Window());
    if (fRoster != nullptr)
        fRoster->UIMIDIParameterCreated(this);
}

void UIMIDIParameter::DetachedFromWindow()
{
    fLink->Detach();
    // The roster's animation holds the view lock that RowViewLock gave it
    // only as long as the row is registered; a row taken out of its window
    // leaves the list until it is shown again, so that the window may go
    // while the row lives on. Unregistering waits for a running pass.
    if (fRoster != nullptr)
        fRoster->UIMIDIParameterDeleted(this);
}

// --- owner's operations ----------------------------------------------------------------------

void UIMIDIParameter::SetEnabled(bool enabled)
{
    fLabel->SetEnabled(enabled);
    fLabel->Invalidate(false);
    fAssignButton->SetEnabled(enabled);
    fSlider->SetEnabled(enabled);
    fSlider->Invalidate(false);
}

void UIMIDIParameter::DefaultValueChangedExternally()
{
    fSlider->MakeDirty();
    fAssignButton->SetState(fParameter->IncludesAnyCC() ? 1 : 0);
}

void UIMIDIParameter::OpenAssignDialog(UIButton* button)
{
    UIWindowBase* window = Window();
    if (!fAssignDialogFunction || window == nullptr)
        return;
    auto* container = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    fAssignDialogFunction(this, container, button);
    PRect anchor;
    if (window->LockViewHierarchy()) {
        anchor = button->Frame();
        window->UnlockViewHierarchy();
    }
    // The layer owns the container, or deletes it when the window refuses.
    // Without buttons, a click outside is the user's way to close it.
    (void)window->OpenStandardModalLayer(anchor, UI_SIDE_LEFT, container, kAssignDialogTitle,
                                         UIWindowBase::MODAL_NO_BUTTONS, 0, std::function<void()>(),
                                         true, false, false, false, -1, -1, nullptr, nullptr);
}

// --- MIDI learn ------------------------------------------------------------------------------

int UIMIDIParameter::StartMIDILearnListening(MIDIInputCallback listener)
{
    if (fManager == nullptr || listener == nullptr)
        return -1;
    StopMIDILearnListening();
    // A fresh learn: counts cleared, and nothing left of an earlier one's
    // hand-over (a post that no waiter took) may end this one at once.
    midi_learn::Reset(*fLearnState);
    {
        std::lock_guard<std::mutex> guard(fLearnState->mutex);
        fLearnState->counter = 0;
        fLearnState->done = false;
    }
    fManager->AddMIDIInputCallback(listener, fLearnState.get());
    fLearnListener = listener;
    return 0;
}

void UIMIDIParameter::StopMIDILearnListening()
{
    if (fLearnListener == nullptr || fManager == nullptr)
        return;
    // Once this returns the listener is not called again.
    fManager->RemoveMIDIInputCallback(fLearnListener, fLearnState.get());
    fLearnListener = nullptr;
}

// --- MIDIParameterRow ------------------------------------------------------------------------

shared_mutex* UIMIDIParameter::RowViewLock() const
{
    return fLink->ViewLock();
}

bool UIMIDIParameter::IsRowVisible() const
{
    // Never calls into the window: a window that closes while its lock is
    // reserved for another thread may be going while a pass runs, and only
    // the row (kept by the pass) is sure to live.
    return !IsNotVisible();
}

void UIMIDIParameter::MakeSliderDirty()
{
    fSlider->MakeDirty();
}
