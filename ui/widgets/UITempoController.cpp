/*
 * Builds a row of optional label, tempo box and optional tap button, and turns the user's changes
 * into reports. A change in the box goes straight to Report; a press on the button reaches Tap
 * through the button's user data, and from the fifth tap of a series Tap sets the box and then
 * reports. The box holds the tempo itself, so setting, reading and tapping go through it. Report
 * calls the change function first and posts the message second.
 */
#include "ui/widgets/UITempoController.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PTime.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

namespace
{

// No colour: the row is drawn by its children alone. (The token 0xFFFFFF
// resolves to a modified label colour in this colour table, an opaque grey
// that hid the label.)
constexpr std::uint32_t kTempoBackgroundColor = 0;
constexpr std::uint32_t kTempoLabelColor = 0xFF0000;
constexpr std::int64_t kTempoMicrosecondsPerMinute = 60000000;

} // namespace

UITempoController::UITempoController(PRect, const char*, const char* label, float labelWidth,
                                     unsigned what, PlainHandler handler, void* cookie)
    : UIBackground(kTempoBackgroundColor, 1), fWhat(what), fHandler(handler), fCookie(cookie)
{
    // A labelWidth of 84 gives the label a minimum of 80, the 4 taken off matching the spacing
    // passed last; 0 or below gives 50.
    Construct(label, 0, labelWidth > 0 ? labelWidth - 4 : 50, 4);
}

UITempoController::UITempoController(const char*, const char* label, int options, unsigned what,
                                     Context* target)
    : UIBackground(kTempoBackgroundColor, 1), fWhat(what), fTarget(target)
{
    Construct(label, options, 80, 0);
}

UITempoController::UITempoController(const char* label, int options)
    : UIBackground(kTempoBackgroundColor, 1)
{
    Construct(label, options, 80, 0);
}

UITempoController::~UITempoController() = default;

void UITempoController::Construct(const char* label, int options, float labelMinimumWidth,
                                  float spacing)
{
    fOptions = options;
    fClock = [] { return p_system_time(); };
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    SetGroupKind(UI_GROUP_HORIZONTAL);
    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS);
    SetMinimumViewDistance(spacing);

    fValueBox = CreateValueSelector<float>(nullptr, kMinimumTempo, kMaximumTempo, 0.01f, 1.0f,
                                           "%.2f", "BPM", "Tempo in beats per minute.");
    fValueBox->SetValue(120);
    fValueBox->fChangedFunction = [this](UIValueSelector<float>*) { Report(true, fValueBox); };

    if ((options & kNoTapButton) == 0) {
        const char* tapLabel = (options & kShortTapLabel) != 0 ? "Tap" : "Tap Tempo";
        fTapButton = new UIButton(tapLabel, static_cast<PMessage*>(nullptr), TapTempoFunction);
        fTapButton->SetName("UITC");
        fTapButton->SetBehaviour(0);
        fTapButton->SetSizeLimits(-1, -1, -1, -1, -2, 0.5f);
        fTapButton->SetHelpText("Adjust tempo by tapping");
        // TapTempoFunction casts this pointer straight back to UITempoController, so the button's
        // user data must stay the controller itself.
        fTapButton->SetUserData(this);
    }
    if (label != nullptr) {
        fLabel = new UIString(label, nullptr, kTempoLabelColor, true);
        fLabel->SetSizeLimits(labelMinimumWidth, 64000, 1, 100, -2, 0.4f);
    }
    if (fLabel != nullptr)
        AddElement(fLabel);
    AddElement(fValueBox);
    if (fTapButton != nullptr)
        AddElement(fTapButton);
}

void UITempoController::SetTempo(float tempo)
{
    fValueBox->SetValue(tempo);
}

float UITempoController::Tempo() const
{
    return fValueBox->fValue;
}

void UITempoController::SetEnabled(bool enabled)
{
    if (fLabel != nullptr)
        fLabel->SetEnabled(enabled);
    fValueBox->SetEnabled(enabled);
    if (fTapButton != nullptr)
        fTapButton->SetEnabled(enabled);
}

bool UITempoController::TapTempoFunction(UIButton* button, PPoint, int buttons, int, int)
{
    // The release calls the hook too, with no buttons: it is no tap.
    if (buttons == 0 || button == nullptr)
        return true;
    if (auto* controller = static_cast<UITempoController*>(button->UserData()))
        controller->Tap();
    return true;
}

void UITempoController::Tap()
{
    const std::int64_t now = fClock();
    // Only the count is reset. The old times stay in the array but are not used again: the new
    // series has overwritten them before its fifth tap reads one.
    if (now - fTapTimes[0] > kTapSeriesGap)
        fTapCount = 0;
    const int before = fTapCount;
    if (fTapCount < kTapHistory)
        fTapCount++;
    // Read before the shift, while index 3 still holds the tap four before this one. With taps
    // every 500000 microseconds the difference is 2000000, shifted right by 2 it is 500000 again,
    // and 60000000 / 500000 gives 120 BPM.
    const std::int64_t fourTapsBefore = fTapTimes[kTapHistory - 2];
    for (int i = kTapHistory - 1; i > 0; i--)
        fTapTimes[i] = fTapTimes[i - 1];
    fTapTimes[0] = now;
    // The count without this tap: the first four taps of a series only record their times, and the
    // fifth arrives here with 4.
    if (before < kTapHistory - 1)
        return;
    // One minute over the mean of the last four intervals. Four taps within
    // the clock's resolution measure no interval: the fastest tempo.
    const std::int64_t meanInterval = (now - fourTapsBefore) >> 2;
    const double tempo = meanInterval > 0
                             ? double(kTempoMicrosecondsPerMinute) / double(meanInterval)
                             : double(kMaximumTempo);
    {
        // The lock covers the box alone and is released before Report, which runs the owner's
        // function.
        UIViewLock lock(Window());
        fValueBox->SetValue(float(tempo));
        fValueBox->Invalidate();
    }
    Report(false, fTapButton);
}

void UITempoController::Report(bool withTempo, UIElement* poster)
{
    PMessage message(fWhat);
    message.AddPointer("tempocontroller", this);
    if (withTempo)
        message.AddFloat("tempo", Tempo());
    if (fHandler != nullptr) {
        message.SetPlainHandler(fHandler);
        message.SetCookie(fCookie);
    }
    if (fTarget != nullptr)
        message.SetTarget(fTarget);
    // Read before the change function, which may take the controller away.
    UIWindowBase* window = poster != nullptr ? poster->Window() : nullptr;
    Context* addressee = fTarget != nullptr ? fTarget : fValueBox->GetContext();
    if (fChangeFunction) {
        // A copy is called, because the function may replace fChangeFunction or delete the
        // controller holding it while it still runs. From here on only locals are used.
        const ChangeFunction change = fChangeFunction;
        change(this);
    }
    if (window != nullptr)
        window->PostMessage(&message, addressee);
}
