#pragma once

#include "framework/KernelKit/TimerThread.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PFont;
class PMessage;
class PText2;
class UIButton;

// The plain press hook: (button, point, buttons, clicks, modifiers). For a
// press it answers whether it handled it; false lets the message go out too.
// A release calls it with (button, point, 0, 0, 0) and ignores the answer.
using UIButtonPressHook = bool (*)(UIButton* button, PPoint point, int buttons, int clicks,
                                   int modifiers);

// Radio members searched two levels deep (see UIButton::HandleRadioMode).
inline constexpr UIFlags UI_RADIO_BUTTON_SEARCH_TWO_LEVELS = 0x800000;

// UIButton: the toolkit's clickable control. One class is the push button,
// the toggle, the radio member, the check box (UICheckBox), the icon tool
// button, the flat hover button and the base of the menu field, the value
// selector and the value menu. What it does is chosen by its behaviour bits
// (how presses, releases and pointer movement change the state and when a
// change is reported) and its layout code (what is drawn where and how big
// it wants to be: UIButtonRender.cpp, UIButtonLayout.cpp).
//
// A change is reported through the first present of the change function,
// the press hook and the message; the message is a copy kept by the button,
// refilled for each report and posted to the window's looper.
//
// Ownership: the button owns its message copy, its two text objects and the
// images it was given ownership of. Its parent owns the button.
//
// Threads: presses, releases and pointer movement arrive on the window's
// input thread (a press without the view-hierarchy lock, releases and moves
// with it held by the window); drawing and layout run on the main thread
// under the lock; setters run on the thread that builds or updates the
// panel, which holds the lock (SetLabel and HandleRadioMode take it
// themselves). A press changes the state under the lock and lets go of it
// before it calls the change function or the hook, or posts. The drag-over
// function runs on the window's low-resolution timer thread.
class UIButton : public UIElement
{
public:
    // --- behaviour bits ------------------------------------------------------
    static constexpr std::uint64_t kToggle = 0x1;
    static constexpr std::uint64_t kReportAtRelease = 0x4;
    static constexpr std::uint64_t kReportPressAndRelease = 0x8;
    static constexpr std::uint64_t kHoverOn = 0x10;
    static constexpr std::uint64_t kStaysOn = 0x20;
    static constexpr std::uint64_t kKeepState = 0x40;
    static constexpr std::uint64_t kPassive = 0x80;
    static constexpr std::uint64_t kTwoLines = 0x100;
    static constexpr std::uint64_t kSelectedLabelInSecondText = 0x200;
    static constexpr std::uint64_t kBoxSpansFrame = 0x400;
    static constexpr std::uint64_t kCornerTexts = 0x800;
    static constexpr std::uint64_t kSecondaryOnlyReports = 0x1000;
    static constexpr std::uint64_t kControlOnlyReports = 0x2000;
    static constexpr std::uint64_t kHoverBackground = 0x4000;
    static constexpr std::uint64_t kSubmenuArrow = 0x8000;
    static constexpr std::uint64_t kOnReportsAtOnce = 0x10000;
    static constexpr std::uint64_t kRowFirst = 0x20000;
    static constexpr std::uint64_t kRowMiddle = 0x40000;
    static constexpr std::uint64_t kRowLast = 0x80000;
    static constexpr std::uint64_t kResetTextColorWhenTurnedOff = 0x100000;
    static constexpr std::uint64_t kThreeStates = 0x800000;
    static constexpr std::uint64_t kMouseOverMark = 0x1000000;
    static constexpr std::uint64_t kMouseOverMarkSelected = 0x2000000;
    static constexpr std::uint64_t kBoxRaised = 0x4000000;
    static constexpr std::uint64_t kShortcut = 0x8000000;
    static constexpr std::uint64_t kMomentary = 0x10000000;
    static constexpr std::uint64_t kDragStart = 0x20000000;
    static constexpr std::uint64_t kSecondaryToggles = 0x40000000;
    static constexpr std::uint64_t kModifiersSkipRadio = 0x80000000;
    static constexpr std::uint64_t kOnSkipsRadio = 0x100000000;

    // --- layout code bits (the kind is the code AND 0x7F) ---------------------
    static constexpr int kLayoutImage = 0x10;
    static constexpr int kLayoutLabel = 0x20;
    static constexpr int kLayoutNoBox = 0x80;
    static constexpr int kLayoutLabelAtLeft = 0x100;
    static constexpr int kLayoutLabelAtRight = 0x200;
    static constexpr int kLayoutOpaque = 0x400;
    // Whole layout codes with looks of their own.
    static constexpr int kMenuLook = 39;
    static constexpr int kValueLook = 40;
    static constexpr int kCheckBoxLook = 51;
    static constexpr int kRadioLook = 57;
    static constexpr int kPrefixCheckBoxLook = 58;

    using ChangeFunction = std::function<void(UIButton*)>;
    using DragStartFunction = std::function<void(UIButton*, PPoint)>;

    // A new message with the code when it is not 0.
    UIButton(const char* label, unsigned int what, UIButtonPressHook hook = nullptr);
    // A copy of the message, or none for null.
    UIButton(const char* label, PMessage* message, UIButtonPressHook hook = nullptr);
    // Reports only through the function.
    UIButton(const char* label, ChangeFunction function);
    // An icon tool button with a hover background (UIButtonLayout.cpp).
    UIButton(unsigned int icon, bool push, const char* help, int size, float scale,
             unsigned int color, unsigned int selectedColor);
    ~UIButton() override;
    UIButton(const UIButton&) = delete;
    UIButton& operator=(const UIButton&) = delete;

    // --- virtual operations --------------------------------------------------
    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void CalculatePreferredSize() override;
    // Clears the hover flag, then hides.
    virtual void Hide();
    virtual void SetEnabled(bool enabled);

    // --- reporting --------------------------------------------------------------
    // Deletes the current copy and keeps a copy of the message (none for null).
    UIButton* SetMessage(PMessage* message);
    PMessage* Message() const { return fMessage; }
    UIButton* SetChangeFunction(ChangeFunction function);
    UIButton* SetPressHook(UIButtonPressHook hook);
    // Called on the timer thread `delay` microseconds after something is
    // dragged onto the button, then every `period` while the period is
    // positive, until the drag leaves. A delay of 0 or less switches it off.
    UIButton* SetDragOverFunction(ChangeFunction function, std::int64_t delay, std::int64_t period);
    // Called after a press with behaviour kDragStart turned into a drag.
    UIButton* SetDragStartFunction(DragStartFunction function);
    // A programmatic press: reports with the current state, changes nothing.
    void DoPress(int buttons);

    // --- behaviour, layout and state ---------------------------------------------
    UIButton* SetBehaviour(long long behaviour);
    long long Behaviour() const { return static_cast<long long>(fBehaviour); }
    UIButton* SetLayout(int layout);
    int Layout() const { return fLayout; }
    // Sets the state and the binding, clears the pressed look and redraws;
    // reports nothing.
    UIButton* SetState(int state);
    // The state and the binding, nothing else.
    UIButton* SetStateInternal(int state);
    int State() const { return fState; }
    // Binds the state to an outside variable; a non-null binding's value
    // becomes the state.
    UIButton* SetStatePtr(signed char* binding);
    UIButton* SetStatePtr(int* binding);
    bool IsPressed() const { return fPressed; }
    bool IsHovered() const { return fHover; }
    // 0 none, 1 upper arrow, 2 lower arrow lit in the value look.
    UIButton* SetArrowHighlight(int highlight);
    int ArrowHighlight() const { return fArrowHighlight; }
    // Turns off the other radio members of the button's group.
    void HandleRadioMode();

    // --- texts ---------------------------------------------------------------------
    // Takes the view lock itself.
    UIButton* SetLabel(const PString& text, bool redraw = true);
    UIButton* SetLabel(const char* text, bool redraw = true);
    const PString& Label() const { return fLabel; }
    const PString& SelectedLabel() const { return fSelectedLabel; }
    // Shown while on, when not empty.
    UIButton* SetSelectedLabel(const char* text);
    UIButton* SetShortcutDisplay(const PString& text);
    UIButton* Set2LineMode(bool twoLines);
    UIButton* Set2LineSpecialMode(const char* left, unsigned int leftColor, const char* right,
                                  unsigned int rightColor, const char* third,
                                  unsigned int thirdColor);
    // The second text takes `second`, or `first` when that is null.
    UIButton* SetFont(PFont* first, PFont* second);
    PText2* LabelText() const { return fLabelText.get(); }
    PText2* SecondText() const { return fSecondText.get(); }
    bool IsLabelShortened() const { return fLabelShortened; }
    UIButton* SetStringWidthLimitMode(int mode);
    int StringWidthLimitMode() const { return fStringWidthLimitMode; }

    // --- colours and edges ------------------------------------------------------------
    // Colour tokens or ARGB; 1 stands for the default.
    UIButton* SetColor(unsigned int color);
    UIButton* SetSelectedColor(unsigned int color);
    UIButton* SetDisabledColor(unsigned int color);
    std::uint32_t Color() const { return fBackgroundColor; }
    std::uint32_t SelectedColor() const { return fSelectedBackgroundColor; }
    // 0 or 2 leaves a colour unchanged.
    UIButton* SetTextColor(unsigned int normal, unsigned int selected);
    std::uint32_t TextColor() const { return fTextColor; }
    std::uint32_t SelectedTextColor() const { return fSelectedTextColor; }
    // 2 leaves a colour unchanged.
    UIButton* SetMouseOverColor(unsigned int background, unsigned int text);
    std::uint32_t MouseOverColor() const { return fMouseOverBackgroundColor; }
    // Edge colour (0 default), width (-1 default) and corner radius (-1
    // default), each a colour token or a plain value.
    UIButton* SetEdgeStyle(unsigned int color, int width, int radius);
    UIButton* SetSelectedEdgeStyle(unsigned int color, int width, int radius);
    UIButton* SetUnderlineColor(unsigned int color);
    // Fill styles handed to the box renderer: size-entry tokens or numbers.
    UIButton* SetFillStyle(unsigned int normal, unsigned int selected);
    // Background, edge and image alpha of the off state for the hover
    // background look, with the pointer over the button and without.
    UIButton* SetHoverAlpha(std::uint8_t hover, std::uint8_t idle);

    // --- images -------------------------------------------------------------------------
    // None of these take ownership. A replaced image the button owned is
    // deleted, so that the button never deletes an image it was not given.
    UIButton* SetImage(PBufferWindow* normal, PBufferWindow* selected, PBufferWindow* disabled);
    // takes ownership of each image whose flag is set
    UIButton* SetImageWithOwnerShip(PBufferWindow* normal, bool ownNormal, PBufferWindow* selected,
                                    bool ownSelected, PBufferWindow* disabled, bool ownDisabled);
    UIButton* SetSelectedImage(PBufferWindow* image);
    UIButton* SetDisabledImage(PBufferWindow* image);
    PBufferWindow* Image() const { return fImages[0]; }
    PBufferWindow* SelectedImage() const { return fImages[1]; }
    PBufferWindow* DisabledImage() const { return fImages[2]; }

    // --- placement -------------------------------------------------------------------------
    UIButton* SetLabelXOffset(float x);
    UIButton* SetLabelRightSpace(float space);
    UIButton* SetLabelYDeltaOffset(float delta);
    UIButton* SetDivider(float divider);
    float Divider() const { return fDivider; }
    // A value of 0 or more becomes the extra height (first) or extra width
    // (second) added to the label's size.
    UIButton* SetPreferredSizeOffsets(float vertical, float horizontal);
    // The box inside the frame; a width or height not above 0 is the frame's.
    void GetBoxXYWH(float* x, float* y, float* w, float* h) const;
    // The label's place (relative to the box, or the frame for the check-box
    // looks) and measured size, as the last measuring or drawing left them.
    void GetLabelXYWH(float* x, float* y, float* w, float* h) const;

    // --- presets (UIButtonLayout.cpp) --------------------------------------------------------
    void MakeToolButton(unsigned int icon, unsigned int selectedIcon, bool push, const char* help,
                        int size, float scale, unsigned int color, unsigned int selectedColor);
    void MakeHoverBackground(unsigned int color, int radius, bool keepSelected);
    void MakeIconGraphics(unsigned int icon, int size, float scale, unsigned int color);
    void MakeTraditionalRadioButton();
    void MakeRadioButton(int state, const char* help, bool first, bool last);
    void MakeOperationsButton(const char* help);

protected:
    // The element part and the fields' defaults shared by the constructors.
    UIButton(const char* label, float weight);

    // Reports a press through the first channel present. False when the
    // callback took the button away: the caller must not touch it again.
    bool ReportPress();
    // Reports a release; the button may be gone afterwards. `releaseOnly`:
    // reported through kReportAtRelease, which targets the message only when
    // it has neither a handler nor a target.
    void ReportRelease(PPoint point, bool releaseOnly);
    // Posts the message with "state" replaced, to its current target.
    void PostStateChange();
    // Makes the second text when it is missing.
    PText2* EnsureSecondText();
    // Deletes the image in `slot` when owned and different, then stores it.
    void ReplaceImage(int slot, PBufferWindow* image, bool own);
    // Ends the drag-over task's calls into the button; the task itself ends
    // at its next run.
    void CancelDragOverTask();
    // Turns off the radio members among the group's children other than
    // `pressed`, and in its sub-groups while `depth` is above 0.
    static void TurnOffButtonsRecursor(UIElement* group, int depth, UIButton* pressed);
    // The press's state change; true when the press is to be reported.
    bool ChangePressState(int buttons, int modifiers, int clicks);
    // The shared end of the two SetStatePtr forms.
    void AdoptBinding();

    // Fields in the order of the button record.
    PMessage* fMessage = nullptr; // owned copy
    std::uint64_t fBehaviour = kReportAtRelease;
    std::int32_t fLayout = 33;
    std::unique_ptr<PText2> fLabelText;
    std::unique_ptr<PText2> fSecondText; // made on demand
    float fBoxX = 0;
    float fBoxY = 0;
    float fBoxWidth = 0;
    float fBoxHeight = 0;
    float fLabelX = 0;
    float fLabelY = 0;
    float fLabelWidth = 0;
    float fLabelHeight = 0;
    float fDivider = -1;
    PString fLabel;
    PString fSelectedLabel;
    PString fLeftCornerText;
    PString fRightCornerText;
    PString fThirdCornerText;
    std::uint32_t fLeftCornerColor = 0;
    std::uint32_t fRightCornerColor = 0;
    std::uint32_t fThirdCornerColor = 0;
    std::int32_t fState = 0;
    void* fStateBinding = nullptr;  // not owned
    std::uint8_t fBindingWidth = 1; // 1: signed char, 4: int
    bool fPressed = false;
    std::int32_t fLastButtons = 0;
    std::int32_t fLastModifiers = 0;
    std::int32_t fLastClicks = 0;
    PPoint fLastPressPoint;
    std::int32_t fArrowHighlight = 0;
    float fExtraWidth = 30;
    float fExtraHeight = 8;
    float fExtraHeightOverride = -1;
    float fExtraWidthOverride = -1;
    float fLabelXOffset = -1;
    float fLabelRightSpace = 0;
    float fLabelYDelta = 0;
    std::uint32_t fBackgroundColor = 1;
    std::uint32_t fSelectedBackgroundColor = 1;
    std::uint32_t fDisabledBackgroundColor = 1;
    std::uint32_t fTextColor = 1;
    std::uint32_t fSelectedTextColor = 1;
    std::uint32_t fEdgeColor = 0;
    std::int32_t fEdgeWidth = -1;
    std::int32_t fEdgeRadius = -1;
    std::uint32_t fSelectedEdgeColor = 0;
    std::int32_t fSelectedEdgeWidth = -1;
    std::int32_t fSelectedEdgeRadius = -1;
    std::uint32_t fUnderlineColor = 0;
    std::uint32_t fMouseOverBackgroundColor = 0xA30000;
    std::uint32_t fMouseOverTextColor = 1;
    std::uint32_t fFillStyle = 0xB60000;
    std::uint32_t fSelectedFillStyle = 0xC60000;
    std::uint8_t fHoverAlpha = 255;
    std::uint8_t fIdleAlpha = 255;
    // Normal, selected, disabled.
    PBufferWindow* fImages[3] = {};
    bool fOwnsImage[3] = {};
    UIButtonPressHook fPressHook = nullptr;
    bool fHover = false;
    bool fLabelShortened = false;
    std::int32_t fStringWidthLimitMode = 0;
    ChangeFunction fChangeFunction;
    ChangeFunction fDragOverFunction;
    std::int64_t fDragOverDelay = 0;
    std::int64_t fDragOverPeriod = 0;
    TimerThread::TaskID fDragOverTask = TimerThread::TaskID::kNone;
    DragStartFunction fDragStartFunction;

    // A press or DoPress in progress watches for the button's deletion by
    // its own callback (see UIButton.cpp); the destructor flags every watch.
    struct DeletionWatch;
    DeletionWatch* fWatch = nullptr;

private:
    // What the label text was last shortened for: the room in pixels, the
    // limit mode and whether the selected label was the source. Drawing
    // keeps the shortened text while these stay the same.
    std::int32_t fShortenedRoom = -1;
    std::int32_t fShortenedMode = 0;
    bool fShortenedSelected = false;
    // What a drag-over task shares with the button: it calls the button only
    // while the link names it (see UIButton.cpp).
    struct DragOverLink;
    std::shared_ptr<DragOverLink> fDragOverLink;
};
