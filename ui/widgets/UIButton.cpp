// The button's model: construction, setters, the state machine driven by
// presses, releases and pointer movement, radio groups and the reporting of
// changes. Drawing is in UIButtonRender.cpp, measuring and the presets in
// UIButtonLayout.cpp.

#include "ui/widgets/UIButton.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <utility>

namespace
{

// Turns presses, releases and pointer movement into a state number, redraws and reports. A press
// first switches off the rest of the radio group, then changes the button's own state, and is
// reported only after the view lock is released, because a callback may delete the button. Reports
// go to the change function if there is one, otherwise to the press hook, and otherwise as a
// posted message. State changes pass through SetStateInternal, which also keeps a bound caller
// variable in step, while most setters just store a value for later use and return the button for
// chaining.
constexpr std::uint32_t kDragOverGroup = 0x6F766572; // 'over'

} // namespace

// A callback may delete the button that called it (a change function that
// rebuilds its panel, say). Each call out during a press registers one of
// these on the stack; the destructor flags all of them, innermost first, so
// that neither the call nor any press around it touches the button again.
struct UIButton::DeletionWatch {
    // Pushes itself on the button's chain of watches. A callback that causes another press on the
    // same button nests a second watch, whose outer pointer leads back to this one.
    explicit DeletionWatch(UIButton* watched) : button(watched), outer(watched->fWatch)
    {
        watched->fWatch = this;
    }
    ~DeletionWatch()
    {
        // The chain is restored only while the button lives; once deleted is set, even writing
        // fWatch would touch freed memory.
        if (!deleted)
            button->fWatch = outer;
    }
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;

    UIButton* button;
    DeletionWatch* outer;
    bool deleted = false;
};

// The drag-over task runs on the window's low-resolution timer and calls
// the button under the view lock, through this link. The button clears the
// link when the drag leaves, when it leaves the window and when it goes;
// those run under the view lock (or after the timer has stopped), so the
// task never sees a button being deleted. Cancelling the task instead would
// wait for a running call, which may itself be waiting for the view lock
// that the canceller holds; an unlinked task ends at its next run.
struct UIButton::DragOverLink {
    // Atomic because the button's side clears it while the timer's side loads it. The task shares
    // ownership of the link, so the link outlives the button if a run is still due.
    std::atomic<UIButton*> button{nullptr};
};

// --- construction --------------------------------------------------------------

UIButton::UIButton(const char* label, float weight)
    : UIElement(PRect(), nullptr,
                UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW |
                    UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT,
                1, kNoLimit, 1, kNoLimit, weight, 0),
      fLabelText(std::make_unique<PText2>(label != nullptr ? label : "", nullptr, 0xFF000000u)),
      fLabel(label != nullptr ? label : "")
{
    AddLayoutRule_NoResize();
}

// A what of 0 creates no message, so such a button reports through its hook alone, or not at all
// if the hook is null too.
UIButton::UIButton(const char* label, unsigned int what, UIButtonPressHook hook)
    : UIButton(label, -2.0f)
{
    if (what != 0)
        fMessage = new PMessage(what);
    fPressHook = hook;
}

// The message is copied, so the caller keeps its own and may delete it straight away.
UIButton::UIButton(const char* label, PMessage* message, UIButtonPressHook hook)
    : UIButton(label, -2.0f)
{
    if (message != nullptr)
        fMessage = new PMessage(*message);
    fPressHook = hook;
}

UIButton::UIButton(const char* label, ChangeFunction function) : UIButton(label, 0.0f)
{
    fChangeFunction = std::move(function);
    fMouseOverBackgroundColor = 0xFF477EC1u;
}

UIButton::~UIButton()
{
    // Flagging comes first, so that every ReportPress still on the stack learns of the deletion
    // when its callback returns.
    for (DeletionWatch* watch = fWatch; watch != nullptr; watch = watch->outer)
        watch->deleted = true;
    CancelDragOverTask();
    // Only images flagged as owned are deleted; the others belong to the caller and must stay
    // valid while the button uses them.
    for (int i = 0; i < 3; i++) {
        if (fOwnsImage[i])
            delete fImages[i];
    }
    delete fMessage;
}

// --- reporting setters ---------------------------------------------------------------

UIButton* UIButton::SetMessage(PMessage* message)
{
    // The copy is made before the old message is deleted, so passing the button's own current
    // message works too. Null removes the message.
    PMessage* copy = message != nullptr ? new PMessage(*message) : nullptr;
    delete fMessage;
    fMessage = copy;
    return this;
}

UIButton* UIButton::SetChangeFunction(ChangeFunction function)
{
    fChangeFunction = std::move(function);
    return this;
}

UIButton* UIButton::SetPressHook(UIButtonPressHook hook)
{
    fPressHook = hook;
    return this;
}

// The function first runs after the delay and then once per period; a period of 0 or less gives a
// single call. A delay of 0 or less turns the feature off, since MouseMoved starts the task only
// for a positive one. New values apply to the next drag that enters, as the delay is handed over
// when the task starts.
UIButton* UIButton::SetDragOverFunction(ChangeFunction function, std::int64_t delay,
                                        std::int64_t period)
{
    fDragOverFunction = std::move(function);
    fDragOverDelay = delay;
    fDragOverPeriod = period;
    return this;
}

UIButton* UIButton::SetDragStartFunction(DragStartFunction function)
{
    fDragStartFunction = std::move(function);
    return this;
}

// --- behaviour and state -----------------------------------------------------------------

UIButton* UIButton::SetBehaviour(long long behaviour)
{
    // Replaces the whole set of bits, including those that SetShortcutDisplay, Set2LineMode and
    // Set2LineSpecialMode add, so it has to come before them.
    fBehaviour = static_cast<std::uint64_t>(behaviour);
    return this;
}

UIButton* UIButton::SetLayout(int layout)
{
    fLayout = layout;
    return this;
}

// Stores the state and mirrors it into the bound variable, without redrawing or reporting; callers
// invalidate when the change should show. A one-byte binding keeps only the low eight bits: a
// state of 300 is written as 44 while fState stays 300.
UIButton* UIButton::SetStateInternal(int state)
{
    fState = state;
    if (fStateBinding != nullptr) {
        if (fBindingWidth == 4)
            *static_cast<int*>(fStateBinding) = state;
        else
            *static_cast<signed char*>(fStateBinding) = static_cast<signed char>(state);
    }
    return this;
}

// Sets the state from code: it redraws but calls no callback and posts no message. Clearing
// fPressed also ends a press in progress, so a pointer that returns with the button held does not
// switch the state on again.
UIButton* UIButton::SetState(int state)
{
    SetStateInternal(state);
    fPressed = false;
    Invalidate(true);
    return this;
}

// Binds a one-byte variable, which the button reads once now and writes at each later state
// change. It must stay valid until another binding replaces it or the button is gone. Null unbinds
// and leaves the state as it is.
UIButton* UIButton::SetStatePtr(signed char* binding)
{
    fStateBinding = binding;
    fBindingWidth = 1;
    AdoptBinding();
    return this;
}

UIButton* UIButton::SetStatePtr(int* binding)
{
    fStateBinding = binding;
    // The pointer is kept untyped, so this width is what tells later reads and writes which type
    // to use; it must change together with the pointer.
    fBindingWidth = 4;
    AdoptBinding();
    return this;
}

void UIButton::AdoptBinding()
{
    if (fStateBinding == nullptr)
        return;
    // The variable wins over the button's present state. Later changes made directly to the
    // variable are not noticed until it is bound again or the state is set.
    const int value = fBindingWidth == 4 ? *static_cast<int*>(fStateBinding)
                                         : *static_cast<signed char*>(fStateBinding);
    SetStateInternal(value);
    fPressed = false;
    Invalidate(true);
}

UIButton* UIButton::SetArrowHighlight(int highlight)
{
    fArrowHighlight = highlight;
    return this;
}

// --- texts ------------------------------------------------------------------------------------

UIButton* UIButton::SetLabel(const PString& text, bool redraw)
{
    // Taken before the comparison, so that the text cannot change between the test and the update.
    UIViewLock lock(ElementWindow());
    // An unchanged text skips the measuring and layout below, which makes repeated calls with the
    // same label cheap.
    if (text == fLabel)
        return this;
    fLabel = text;
    fLabelText->SetText(fLabel);
    fLabelShortened = false;
    CalculatePreferredSize();
    // Only a button that may resize can shift its neighbours, so only then is a new layout asked
    // for; a fixed one just gets its new preferred size.
    if ((fFlags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0) {
        InvalidateLayout();
        if (UIWindowBase* window = Window())
            window->Invalidate();
    }
    if (redraw)
        Invalidate(false);
    return this;
}

UIButton* UIButton::SetLabel(const char* text, bool redraw)
{
    UIViewLock lock(ElementWindow());
    return SetLabel(PString(text != nullptr ? text : ""), redraw);
}

// Creates the second text on first use, with the label's font at that moment. The button keeps
// ownership of the returned pointer.
PText2* UIButton::EnsureSecondText()
{
    if (!fSecondText)
        fSecondText = std::make_unique<PText2>("", fLabelText->Font(), 0xFF000000u);
    return fSecondText.get();
}

// Sets the text for the selected state. It reaches the second text only if the two-line or
// second-text bit is already set, so the behaviour has to be chosen first. Null clears the text
// and returns without measuring or redrawing.
UIButton* UIButton::SetSelectedLabel(const char* text)
{
    const bool inSecondText = (fBehaviour & (kTwoLines | kSelectedLabelInSecondText)) != 0;
    if (text == nullptr) {
        fSelectedLabel = "";
        if (inSecondText)
            EnsureSecondText()->SetText("");
        return this;
    }
    fSelectedLabel = text;
    if (inSecondText)
        EnsureSecondText()->SetText(fSelectedLabel);
    const UIFlags resize = fFlags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE);
    if (resize != 0) {
        CalculatePreferredSize();
        // Each direction takes the preferred size only if it may resize. With horizontal resizing
        // alone, a frame of 80 x 20 and a preferred size of 100 x 24 give 100 x 20.
        const float width = (resize & UI_ALLOW_H_RESIZE) != 0 ? fPreferredWidth : fFrame.Width();
        const float height = (resize & UI_ALLOW_V_RESIZE) != 0 ? fPreferredHeight : fFrame.Height();
        ResizeTo(width, height, false);
        if (UIElementWindow* window = ElementWindow())
            window->InvalidateLayout(this, UI_LAYOUT_CURRENT_SIZE, PPoint());
    }
    Invalidate(true);
    return this;
}

UIButton* UIButton::SetShortcutDisplay(const PString& text)
{
    EnsureSecondText()->SetText(text);
    fBehaviour |= kShortcut;
    return this;
}

UIButton* UIButton::Set2LineMode(bool twoLines)
{
    if (twoLines)
        fBehaviour |= kTwoLines;
    else
        fBehaviour &= ~kTwoLines;
    return this;
}

// Fills the three corner texts. A null text empties its corner and leaves that corner's colour
// unchanged, so its colour argument is ignored.
UIButton* UIButton::Set2LineSpecialMode(const char* left, unsigned int leftColor, const char* right,
                                        unsigned int rightColor, const char* third,
                                        unsigned int thirdColor)
{
    EnsureSecondText();
    fBehaviour |= kCornerTexts;
    auto store = [](const char* text, unsigned int color, PString& into, std::uint32_t& colorInto) {
        if (text == nullptr) {
            into = "";
            return;
        }
        into = text;
        colorInto = color;
    };
    store(left, leftColor, fLeftCornerText, fLeftCornerColor);
    store(right, rightColor, fRightCornerText, fRightCornerColor);
    store(third, thirdColor, fThirdCornerText, fThirdCornerColor);
    return this;
}

// Without a second font both texts share the first. If the second text does not exist yet, the
// second font is dropped, and EnsureSecondText later takes the label's font instead.
UIButton* UIButton::SetFont(PFont* first, PFont* second)
{
    fLabelText->SetFont(first);
    if (fSecondText)
        fSecondText->SetFont(second != nullptr ? second : first);
    CalculatePreferredSize();
    return this;
}

UIButton* UIButton::SetStringWidthLimitMode(int mode)
{
    fStringWidthLimitMode = mode;
    return this;
}

// --- colours, edges, images and placement ---------------------------------------------

UIButton* UIButton::SetColor(unsigned int color)
{
    fBackgroundColor = color;
    return this;
}

UIButton* UIButton::SetSelectedColor(unsigned int color)
{
    fSelectedBackgroundColor = color;
    return this;
}

UIButton* UIButton::SetDisabledColor(unsigned int color)
{
    fDisabledBackgroundColor = color;
    return this;
}

// For either colour, 0 and 2 mean "leave as it is", so neither value can be set through this call.
UIButton* UIButton::SetTextColor(unsigned int normal, unsigned int selected)
{
    if (normal != 0 && normal != 2)
        fTextColor = normal;
    if (selected != 0 && selected != 2)
        fSelectedTextColor = selected;
    return this;
}

UIButton* UIButton::SetMouseOverColor(unsigned int background, unsigned int text)
{
    // Here only 2 means "leave as it is"; unlike in SetTextColor, 0 is stored.
    if (background != 2)
        fMouseOverBackgroundColor = background;
    if (text != 2)
        fMouseOverTextColor = text;
    return this;
}

UIButton* UIButton::SetEdgeStyle(unsigned int color, int width, int radius)
{
    fEdgeColor = color;
    fEdgeWidth = width;
    fEdgeRadius = radius;
    return this;
}

UIButton* UIButton::SetSelectedEdgeStyle(unsigned int color, int width, int radius)
{
    fSelectedEdgeColor = color;
    fSelectedEdgeWidth = width;
    fSelectedEdgeRadius = radius;
    return this;
}

UIButton* UIButton::SetUnderlineColor(unsigned int color)
{
    fUnderlineColor = color;
    return this;
}

UIButton* UIButton::SetFillStyle(unsigned int normal, unsigned int selected)
{
    fFillStyle = normal;
    fSelectedFillStyle = selected;
    return this;
}

UIButton* UIButton::SetHoverAlpha(std::uint8_t hover, std::uint8_t idle)
{
    fHoverAlpha = hover;
    fIdleAlpha = idle;
    return this;
}

// Puts an image into a slot and deletes the previous one if it was owned and is a different image.
// Passing the same image again only updates the ownership flag, so own = false hands it back to
// the caller without deleting it. A null image is never marked as owned.
void UIButton::ReplaceImage(int slot, PBufferWindow* image, bool own)
{
    if (fImages[slot] != image && fOwnsImage[slot])
        delete fImages[slot];
    fImages[slot] = image;
    fOwnsImage[slot] = image != nullptr && own;
}

UIButton* UIButton::SetImage(PBufferWindow* normal, PBufferWindow* selected,
                             PBufferWindow* disabled)
{
    // The same image again keeps its ownership.
    ReplaceImage(0, normal, normal == fImages[0] && fOwnsImage[0]);
    ReplaceImage(1, selected, selected == fImages[1] && fOwnsImage[1]);
    ReplaceImage(2, disabled, disabled == fImages[2] && fOwnsImage[2]);
    return this;
}

// Unlike SetImage, this takes the ownership flags as given, even for an image that is already in
// its slot. An owned image is deleted when it is replaced or when the button goes.
UIButton* UIButton::SetImageWithOwnerShip(PBufferWindow* normal, bool ownNormal,
                                          PBufferWindow* selected, bool ownSelected,
                                          PBufferWindow* disabled, bool ownDisabled)
{
    ReplaceImage(0, normal, ownNormal);
    ReplaceImage(1, selected, ownSelected);
    ReplaceImage(2, disabled, ownDisabled);
    return this;
}

UIButton* UIButton::SetSelectedImage(PBufferWindow* image)
{
    ReplaceImage(1, image, image == fImages[1] && fOwnsImage[1]);
    return this;
}

UIButton* UIButton::SetDisabledImage(PBufferWindow* image)
{
    ReplaceImage(2, image, image == fImages[2] && fOwnsImage[2]);
    return this;
}

UIButton* UIButton::SetLabelXOffset(float x)
{
    fLabelXOffset = x;
    return this;
}

UIButton* UIButton::SetLabelRightSpace(float space)
{
    fLabelRightSpace = space;
    return this;
}

UIButton* UIButton::SetLabelYDeltaOffset(float delta)
{
    fLabelYDelta = delta;
    return this;
}

UIButton* UIButton::SetDivider(float divider)
{
    fDivider = divider;
    return this;
}

// The vertical value comes first. A negative value leaves that override unchanged, so one
// direction can be set alone, and 0 is a real override.
UIButton* UIButton::SetPreferredSizeOffsets(float vertical, float horizontal)
{
    if (vertical >= 0)
        fExtraHeightOverride = vertical;
    if (horizontal >= 0)
        fExtraWidthOverride = horizontal;
    return this;
}

void UIButton::GetBoxXYWH(float* x, float* y, float* w, float* h) const
{
    if (x != nullptr)
        *x = fBoxX;
    if (y != nullptr)
        *y = fBoxY;
    // A box size that is not positive falls back to the frame's size, each direction on its own.
    // Null output pointers are skipped.
    if (w != nullptr)
        *w = fBoxWidth > 0 ? fBoxWidth : fFrame.Width();
    if (h != nullptr)
        *h = fBoxHeight > 0 ? fBoxHeight : fFrame.Height();
}

void UIButton::GetLabelXYWH(float* x, float* y, float* w, float* h) const
{
    if (x != nullptr)
        *x = fLabelX;
    if (y != nullptr)
        *y = fLabelY;
    if (w != nullptr)
        *w = fLabelWidth;
    if (h != nullptr)
        *h = fLabelHeight;
}

// --- element operations ----------------------------------------------------------------

void UIButton::DetachedFromWindow()
{
    // The link is cut before the base class detaches, so a task still on the timer finds no button
    // and ends.
    CancelDragOverTask();
    UIElement::DetachedFromWindow();
}

void UIButton::Hide()
{
    // A hidden button may get no exit event, so the hover state is dropped here; otherwise it
    // could reappear drawn as hovered.
    fHover = false;
    UIElement::Hide();
}

void UIButton::SetEnabled(bool enabled)
{
    UIElement::SetEnabled(enabled);
}

// Cuts the link without waiting for the timer, and does nothing if no task was started. The
// pointer is cleared before this reference is dropped because the task holds its own reference to
// the link and would still find the button through it.
void UIButton::CancelDragOverTask()
{
    if (fDragOverLink) {
        fDragOverLink->button.store(nullptr);
        fDragOverLink.reset();
    }
    fDragOverTask = TimerThread::TaskID::kNone;
}

// --- reporting -----------------------------------------------------------------------------

bool UIButton::ReportPress()
{
    // Returns true if the caller may go on using the button, and false once it was deleted or left
    // its window. The window is read before any callback runs, since a deleted button cannot be
    // asked for it.
    UIWindowBase* window = Window();
    // After a call out: the button may have been deleted (then nothing of it
    // may be touched, the window included, which may have gone with it) or
    // taken out of its window.
    auto stillHere = [this, window](const DeletionWatch& watch) {
        if (watch.deleted)
            return false;
        return window == nullptr || window->HasElement(this);
    };
    // A change function replaces the other two channels: with one set, neither the hook nor the
    // message is used.
    if (fChangeFunction) {
        // A copy: the call may replace the function or delete the button,
        // either of which destroys the member while it runs.
        ChangeFunction function = fChangeFunction;
        DeletionWatch watch(this);
        function(this);
        return stillHere(watch);
    }
    bool handled = false;
    if (fPressHook != nullptr) {
        DeletionWatch watch(this);
        // A hook that returns true has handled the press and suppresses the message; false lets
        // the message follow.
        handled = fPressHook(this, fLastPressPoint, fLastButtons, fLastClicks, fLastModifiers);
        if (!stillHere(watch))
            return false;
    }
    if (!handled && fMessage != nullptr && window != nullptr) {
        // The same message object is posted for each press, so the old fields go first; adding
        // alone would pile up several values under one name.
        fMessage->RemoveName("state");
        fMessage->RemoveName("buttons");
        fMessage->RemoveName("modifiers");
        fMessage->RemoveName("mousedown");
        fMessage->AddInt32("state", fState);
        fMessage->AddInt32("buttons", fLastButtons);
        fMessage->AddInt32("modifiers", fLastModifiers);
        fMessage->AddBool("mousedown", true);
        // A target is filled in only if the message has no handler function; it is set to the
        // button's current context at each press.
        if (!fMessage->HandlerFunction())
            fMessage->SetTarget(GetContext());
        window->PostMessage(fMessage, GetContext());
    }
    return true;
}

// Reports a release through the first channel available. The hook gets 0 buttons and 0 clicks,
// which tells a release from a press, and its result is ignored, so no message follows it. With
// releaseOnly set, a target already in the message is kept; otherwise the context replaces it.
void UIButton::ReportRelease(PPoint point, bool releaseOnly)
{
    // Each channel is the last thing done: the callback may delete the button.
    if (fChangeFunction) {
        ChangeFunction function = fChangeFunction;
        function(this);
        return;
    }
    if (fPressHook != nullptr) {
        fPressHook(this, point, 0, 0, 0);
        return;
    }
    UIWindowBase* window = Window();
    if (fMessage == nullptr || window == nullptr)
        return;
    fMessage->RemoveName("state");
    fMessage->RemoveName("mousedown");
    fMessage->AddInt32("state", fState);
    fMessage->AddBool("mousedown", false);
    if (!fMessage->HandlerFunction() && (!releaseOnly || fMessage->Target() == nullptr))
        fMessage->SetTarget(GetContext());
    window->PostMessage(fMessage, GetContext());
}

// Posts the message for a state change caused by pointer movement. It uses neither the change
// function nor the hook.
void UIButton::PostStateChange()
{
    UIWindowBase* window = Window();
    if (fMessage == nullptr || window == nullptr)
        return;
    fMessage->ReplaceInt32("state", fState);
    window->PostMessage(fMessage);
}

// Reports a press from code, as a single click at the frame's top left with no modifiers. The
// state and the radio group stay untouched, so a caller that wants them changed does that
// separately. The callbacks come last because they may delete the button.
void UIButton::DoPress(int buttons)
{
    fLastButtons = buttons;
    if (fChangeFunction) {
        ChangeFunction function = fChangeFunction;
        function(this);
        return;
    }
    if (fPressHook != nullptr) {
        fPressHook(this, fFrame.LeftTop(), buttons, 1, 0);
        return;
    }
    UIWindowBase* window = Window();
    if (fMessage == nullptr || window == nullptr)
        return;
    fMessage->ReplaceInt32("state", fState);
    fMessage->ReplaceInt32("buttons", buttons);
    fMessage->ReplaceInt32("modifiers", 0);
    fMessage->ReplaceBool("mousedown", true);
    if (!fMessage->HandlerFunction())
        fMessage->SetTarget(GetContext());
    window->PostMessage(fMessage, GetContext());
}

// --- pointer input ------------------------------------------------------------------------

bool UIButton::ChangePressState(int buttons, int modifiers, int clicks)
{
    // These two cases turn the press into a pure report: the state stays as it is, though the
    // press may still be reported.
    const bool controlOnly = (modifiers & 2) != 0 && (fBehaviour & kControlOnlyReports) != 0;
    const bool secondaryOnly = buttons == 2 && (fBehaviour & kSecondaryOnlyReports) != 0;

    if ((fBehaviour & kToggle) != 0 || (buttons == 2 && (fBehaviour & kSecondaryToggles) != 0)) {
        const bool stays = (fBehaviour & kStaysOn) != 0 && fState > 0;
        // A toggle that stays on moves forward only from 0; once on, further presses are reported
        // but cannot switch it off.
        if (!stays && !controlOnly && !secondaryOnly) {
            fPressed = false;
            int state = fState;
            if ((fBehaviour & kKeepState) == 0)
                state++;
            // Wraps past the last state. With two states, 1 becomes 2 and so returns to 0; with
            // three, the order is 0, 1, 2, 0.
            if (state >= ((fBehaviour & kThreeStates) != 0 ? 3 : 2))
                state = 0;
            SetStateInternal(state);
            Invalidate(true);
        }
        // A toggle press reports whatever the report bits say.
        return true;
    }

    // A button that is already on reports a double click, or any press if the behaviour asks for
    // it, without being marked as pressed.
    if ((fBehaviour & kStaysOn) != 0 && fState > 0 &&
        (clicks == 2 || (fBehaviour & kOnReportsAtOnce) != 0))
        return true;
    if (!controlOnly && !secondaryOnly) {
        // Remembers that the press began here, so that MouseMoved can switch the state on again
        // when the pointer leaves and returns with the button held.
        fPressed = true;
        if ((fBehaviour & kKeepState) == 0) {
            SetStateInternal(1);
            Invalidate(true);
        }
    }
    // The press stays silent only if release reporting is set without press-and-release reporting.
    // With neither bit set, the press is reported.
    return (fBehaviour & (kReportAtRelease | kReportPressAndRelease)) != kReportAtRelease;
}

void UIButton::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    if ((fBehaviour & kPassive) != 0)
        return;
    bool report = false;
    {
        // The drawing reads the state on the main thread; the lock goes
        // before anything is called or posted.
        UIViewLock lock(ElementWindow());
        // Stored before any report, because ReportPress takes its arguments from these fields, and
        // MouseUp later checks which button was pressed.
        fLastButtons = buttons;
        fLastModifiers = modifiers;
        fLastClicks = clicks;
        fLastPressPoint = point;
        // Has to be worked out before ChangePressState: the second half tests whether the button
        // was on before this press, not after it.
        const bool skipRadio = ((modifiers & 3) != 0 && (fBehaviour & kModifiersSkipRadio) != 0) ||
                               ((fBehaviour & kOnSkipsRadio) != 0 && fState != 0);
        if (!skipRadio)
            HandleRadioMode();
        report = ChangePressState(buttons, modifiers, clicks);
    }
    // A false result means the button may be gone, so nothing below may run, not even the test of
    // fBehaviour.
    if (report && !ReportPress())
        return;
    if ((fBehaviour & kDragStart) != 0 && fDragStartFunction) {
        UIWindowBase* window = Window();
        if (window != nullptr && window->IsDrag()) {
            // Called through a copy, and as the last step, since the function may replace itself
            // or delete the button.
            DragStartFunction function = fDragStartFunction;
            function(this, fLastPressPoint);
        }
    }
}

void UIButton::MouseUp(PPoint point)
{
    fPressed = false;
    // A momentary button is on only while held, so it goes off at release even if it is also a
    // toggle.
    if ((fBehaviour & kMomentary) != 0) {
        SetStateInternal(0);
        Invalidate(true);
    }
    // Toggles, buttons that stay on and passive ones have nothing more to do at release, unless
    // press-and-release reporting asks for it.
    if ((fBehaviour & kReportPressAndRelease) == 0 &&
        (fBehaviour & (kToggle | kStaysOn | kPassive)) != 0)
        return;
    // Done before the report, so an ordinary button reports state 0 at release. One that is on
    // while hovered keeps its state, as the pointer may still be over it.
    if ((fBehaviour & (kToggle | kHoverOn)) == 0)
        SetStateInternal(0);
    Invalidate(fFrame);
    if ((fBehaviour & kReportPressAndRelease) != 0) {
        ReportRelease(point, false);
        return;
    }
    if ((fBehaviour & kReportAtRelease) != 0) {
        // If the secondary button toggles, its press was already reported; only a release after a
        // press with button 1 counts here.
        if ((fBehaviour & kSecondaryToggles) != 0 && fLastButtons != 1)
            return;
        // Dragging off the button before letting go cancels the action.
        if (IsPointOver(point))
            ReportRelease(point, true);
    }
}

void UIButton::MouseMoved(PPoint /*point*/, UITransitMode transit, PMessage* drag)
{
    const bool exited = transit == UI_TRANSIT_EXITED;
    const bool entered = transit == UI_TRANSIT_ENTERED;
    if (exited) {
        if (fDragOverDelay > 0)
            CancelDragOverTask();
        fHover = false;
        Invalidate(true);
    }
    if (entered) {
        UIWindowBase* window = Window();
        if (drag != nullptr && fDragOverDelay > 0 && fDragOverFunction && window != nullptr) {
            // Ends any earlier task, so that at most one stays linked to this button.
            CancelDragOverTask();
            auto link = std::make_shared<DragOverLink>();
            link->button.store(this);
            fDragOverLink = link;
            fDragOverTask = window->GetLowResTimer()->Execute(
                [link, window](int) {
                    // If the lock cannot be had, the task ends without looking at the button,
                    // since the link may be followed only under the lock.
                    if (!window->LockViewHierarchy())
                        return false;
                    bool again = false;
                    if (UIButton* button = link->button.load()) {
                        // Read before the call, because the function may delete the button. A
                        // period of 0 or less leaves this false, so the task ends after one run.
                        again = button->fDragOverPeriod > 0;
                        ChangeFunction function = button->fDragOverFunction;
                        if (function)
                            function(button);
                    }
                    window->UnlockViewHierarchy();
                    return again;
                },
                kDragOverGroup, fDragOverDelay, fDragOverPeriod > 0 ? fDragOverPeriod : 0,
                TimerThread::kUnlimitedRuns, true);
        }
        fHover = true;
        Invalidate(true);
    }

    // A button that stays on keeps its state when the pointer crosses it; only the hover drawing
    // above applies.
    if ((fBehaviour & kStaysOn) != 0)
        return;
    if (exited && (fBehaviour & kMomentary) != 0) {
        SetStateInternal(0);
        Invalidate(true);
    }
    if ((fBehaviour & kToggle) != 0)
        return;
    // Leaving shows the button as off but keeps fPressed, so returning with the mouse button still
    // held switches it on again.
    if (exited && fState == 1) {
        SetStateInternal(0);
        Invalidate(true);
        if ((fBehaviour & kReportPressAndRelease) != 0)
            PostStateChange();
    }
    if (entered) {
        if (UIWindowBase* window = Window()) {
            PPoint where;
            unsigned int held = 0;
            window->GetMouse(&where, &held);
            // The release may have happened outside this button, in which case fPressed is out of
            // date; without this check, merely entering would switch the state on.
            if (held == 0)
                fPressed = false;
        }
        if (fState == 0 && (fPressed || (fBehaviour & kHoverOn) != 0)) {
            SetStateInternal(1);
            Invalidate(true);
            if ((fBehaviour & kReportPressAndRelease) != 0)
                PostStateChange();
        }
    }
}

// --- radio groups ----------------------------------------------------------------------------

void UIButton::HandleRadioMode()
{
    // Finds the element whose buttons form the group and how many levels of containers to search.
    // Depth 0 covers only its direct children. With both radio flags the search starts at the
    // grandparent, so buttons that each sit in a panel of their own still exclude one another;
    // with only the in-parent flag nothing is switched off.
    UIElement* group = nullptr;
    int depth = 0;
    const bool twoLevels = (fFlags & UI_RADIO_BUTTON_SEARCH_TWO_LEVELS) != 0;
    switch (fFlags & (UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT)) {
    case UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT:
        group = fParent != nullptr ? fParent->Parent() : nullptr;
        depth = twoLevels ? 2 : 1;
        break;
    case UI_RADIO_BUTTON:
        group = fParent;
        depth = twoLevels ? 2 : ((fFlags & UI_RADIO_BUTTON_CHECK_FIRST_CHILD) != 0 ? 1 : 0);
        break;
    default:
        return;
    }
    if (group == nullptr)
        return;
    UIElementWindow* window = ElementWindow();
    UIViewLock lock(window);
    // A button outside a window goes on without a lock; inside one, a failed lock leaves the group
    // unchanged, because its children could change during the walk.
    if (window != nullptr && !lock.IsLocked())
        return;
    TurnOffButtonsRecursor(group, depth, this);
}

// Switches off the group's other buttons, bound variables included, without reporting it. A child
// with a radio flag is never searched further; other containers are entered while depth lasts. For
// two panels with one button each and depth 1, both panels are entered at depth 0, the pressed
// button is skipped and the other goes off.
void UIButton::TurnOffButtonsRecursor(UIElement* group, int depth, UIButton* pressed)
{
    for (int i = 0; i < group->CountChildren(); i++) {
        UIElement* child = group->ChildAt(i);
        if (child == nullptr || child == pressed)
            continue;
        if ((child->Flags() & (UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT)) != 0) {
            // Any element may carry the radio flags; only buttons have a
            // state to turn off.
            auto* button = dynamic_cast<UIButton*>(child);
            if (button == nullptr)
                continue;
            button->SetStateInternal(0);
            // Also ends a press in progress there, so that the pointer coming back cannot switch
            // that button on beside the new choice.
            button->fPressed = false;
            button->Invalidate(true);
            if ((button->fBehaviour & kResetTextColorWhenTurnedOff) != 0)
                button->fTextColor = 1;
        } else if (child->GroupKind() != UI_GROUP_NONE && depth > 0) {
            TurnOffButtonsRecursor(child, depth - 1, pressed);
        }
    }
}
