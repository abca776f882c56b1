#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/containers/UIBackground.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PMessage;
class PText2;
class UIWindowBase;

// The action code a slider hands its change function and hook: what the
// user did, plus kActionSecondHandle when the second handle is meant.
using ui_action = std::uint8_t;
inline constexpr ui_action kActionChange = 0;  // each change while dragging
inline constexpr ui_action kActionPress = 1;   // press, typed value, wheel step
inline constexpr ui_action kActionRelease = 2; // the button went up
inline constexpr ui_action kActionSecondHandle = 0x80;

// How a slider paints its bar (UISliderRender.cpp). Values 7 to 9 and any
// other unnamed value paint the background only.
enum SliderColorMode : std::uint8_t {
    kSliderColorSelectedRange = 0, // selected-range colour up to the handle, rounded
    kSliderColorHueRamp = 1,       // HSV hue ramp; parameters: saturation, value
    kSliderColorGreyRamp = 2,      // black to white
    kSliderColorBevel = 3,         // flat bevelled bar
    kSliderColorTwoColors = 4,     // parameter 1 left of the handle, parameter 2 right
    kSliderColorTrafficLight = 5,  // as 4, the left colour red-yellow-green by position
    kSliderColorOutsideRange = 6,  // as 0, and a turned hue right of the second handle
    kSliderColorHCLRamp = 10,      // perceptual hue ramp
};

// UISliderControl: the labelled horizontal slider. A flat bar as wide as the
// element shows where a value lies between a minimum and a maximum, with
// the value written on it by a value-text format (UIValueText.h), optional
// texts at both ends and an optional text at the right. It edits one value,
// a range (two handles, range editing mode) or three parts (two handles
// cutting the bar into left, middle and right parts, fThreePartMode, where
// the second value counts from the right end). The user drags it (right
// button: one fiftieth of the pointer's movement), steps it with the wheel
// or types a value after a double click.
//
// A user's change is reported to the change function, the hook and the
// message: a press and each drag step to every one present, a release to
// the first present only. Setting values from code reports nothing but the
// message (unless mode 3).
//
// Ownership: the slider owns its three text objects, its message copy and
// its change function. Its parent owns the slider.
//
// Threads: presses run on the window's input thread and block it for the
// length of a drag; the wheel and the end of a typed entry arrive on the
// main thread; drawing runs on the main thread under the view lock. Every
// change of the handles during input is made under the view lock (taken
// when the window grants it), and a press and a typed entry let go of it
// before anything is reported; the wheel reports with it held, as the
// window holds it while it dispatches a wheel event, so a change function
// must not wait for the main thread. Deferred work (the typed entry's end)
// reaches the slider only through fLink, which the destructor clears.
// Setters are called by the owner with the view lock held whenever the
// slider is in a running window.
class UISliderControl : public UIBackground
{
public:
    // Constructor flags.
    static constexpr int kNoHandleMarks = 0x1;
    static constexpr int kSmallValueText = 0x2; // a small readable size, above the bar
    static constexpr int kIgnoreInput = 0x4;    // presses and the wheel
    static constexpr int kNoValueText = 0x8;
    static constexpr int kAlwaysReportRelease = 0x80; // two-handle modes
    static constexpr int kKeepEndTextCase = 0x100;

    // The value before any is set.
    static constexpr float kNoValue = -1234.5f;
    // Value texts are at most this long, terminator included.
    static constexpr std::size_t kTextBufferSize = 128;

    using ChangeFunction = std::function<void(UISliderControl*, ui_action)>;
    // (slider, action, value of the handle the action names, -1).
    using Hook = void (*)(UISliderControl*, ui_action, float, int);

    // `message` is copied (null: none); the copy carries "slidercontrol".
    UISliderControl(float width, const char* name, const char* format, float minimum, float maximum,
                    const char* leftText, const char* rightText, PMessage* message, int flags);
    // Without message; the width is the new element's, 100.
    UISliderControl(const char* name, const char* format, float minimum, float maximum,
                    const char* leftText, const char* rightText, int flags);
    ~UISliderControl() override;
    UISliderControl(const UISliderControl&) = delete;
    UISliderControl& operator=(const UISliderControl&) = delete;

    // --- element ------------------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseWheel(PPoint point, float amount, int modifiers) override;
    void CalculatePreferredSize() override;

    // --- values ---------------------------------------------------------------
    // Clamps to the range and stores; mode bit 1 moves the handle. Unless
    // mode is 3, posts "value" and "event" 2. A NaN is ignored.
    void SetValue(float value, int mode);
    // The value, rounded half up when the label's conversion is "%.0f".
    float Value() const;
    // The second value: the range's upper end in range editing mode (posted
    // as "valuemax"), else the right part (posted as "value2"); mode bit 1
    // moves the second handle.
    void SetValue2(float value, int mode);
    // Both ends of the range: the second handle takes high, the first the
    // smaller of low and high; reports nothing.
    void SetRangeValues(float low, float high);
    float RangeMinimumValue() const { return fSliderValue; }
    float RangeMaximumValue() const { return fSecondValue; }
    void SetRangeEditingMode(bool on);
    bool RangeEditingMode() const { return fRangeEditingMode; }
    // The first handle's place, 0 to 1, and the value there; reports nothing.
    void SetValueInternal(float position);
    float ValueInternal() const { return fPosition; }
    float SecondValueInternal() const { return fSecondPosition; }
    // The limits alone; handles and values stay.
    void SetMinMaxValues(float minimum, float maximum);
    float Minimum() const { return fMinimum; }
    float Maximum() const { return fMaximum; }

    // --- texts and look ---------------------------------------------------------
    // Null means empty; upper-cased unless kKeepEndTextCase.
    void SetMinMidMaxLabels(const char* left, const char* right);
    // The label format and the right label format (null means empty).
    void SetLabels(const char* label, const char* rightLabel);
    const PString& Format() const { return fFormat; }
    const PString& LabelFormat() const { return fLabelFormat; }
    const PString& RightLabelFormat() const { return fRightLabelFormat; }
    const PString& RangeLabelFormat() const { return fRangeLabelFormat; }
    const PString& RangeRightLabelFormat() const { return fRangeRightLabelFormat; }
    const PString& LeftEndText() const { return fLeftEndText; }
    const PString& RightEndText() const { return fRightEndText; }
    // Colour tokens or ARGB.
    void SetColors(std::uint32_t selectedRange, std::uint32_t background);
    void SetColorMode(SliderColorMode mode, int parameter1, int parameter2);
    SliderColorMode ColorMode() const { return fColorMode; }
    void SetHookFunction(Hook hook) { fHook = hook; }
    void GetHookFunction(Hook* hook) const;
    // Fixes the bar's height (CalculatePreferredSize keeps it); a negative
    // or NaN height is ignored.
    void SetHeight(float height);
    float BarHeight() const { return fBarHeight; }
    int SliderFlags() const { return fSliderFlags; }
    bool IsTracking() const { return fTracking.load(); }

    // The two-value form of a value-text format: its conversion (a value
    // code of UIValueText.h or a printf conversion; "%%" is no conversion),
    // a minus sign and the conversion again. A format without a conversion
    // is its own two-value form.
    static PString RangeFormatFor(const PString& format);
    // The value's text under a label format (empty when it refuses it).
    static PString RenderLabel(const PString& format, float value);
    // The text of two values: the two-value form of `format` rendered as a
    // pair, or, for codes the pair renderer does not know, each conversion
    // rendered alone and joined by a minus sign.
    static PString RenderRangeLabel(const PString& format, float value1, float value2);

    // --- public settings --------------------------------------------------------
    ChangeFunction fChangeFunction;
    // The second value counts from the right end (see the class comment).
    bool fThreePartMode = false;

private:
    // What the typed entry's end shares with the slider: `slider` is cleared
    // by the destructor, which runs under the view lock when the slider is in
    // a window, so a holder of the view lock that finds it set may use it.
    struct Link;
    // Which message fields a report posts.
    enum class Post { kNone, kSingle, kPair, kSecondOnly };

    void Construct(float width, const char* name, const char* format, float minimum, float maximum,
                   const char* leftText, const char* rightText, PMessage* message, int flags);
    float Span() const { return fMaximum - fMinimum; }
    float Clamped(float value) const;
    // Handle places for values, both 1 when the range is empty.
    float PositionFor(float value) const;
    float ThreePartPositionFor(float value) const;
    float ValueAt(float position) const { return fMinimum + position * Span(); }
    float ThreePartValueAt(float position) const { return fMinimum + (1 - position) * Span(); }
    bool RoundsToWhole() const;

    // Reporting (UISliderControl.cpp). The values are those the report is
    // about, read under the view lock by the caller; the hook gets the
    // second when the action names the second handle. Each returns false
    // when a callback removed or deleted the slider: nothing of it may be
    // touched then.
    bool CallFunctionAndHook(ui_action action, float value, float second);
    // The message as `post` and `event` fill it; false when there is none
    // to post (no message, no window).
    bool FillMessage(PMessage* message, Post post, int event, float value, float second) const;
    void PostChange(Post post, int event, float value, float second);
    // Every channel present (press, drag step, wheel).
    bool ReportToAll(ui_action action, Post post, int event, float value, float second);
    // The first channel present (release).
    bool ReportToFirst(ui_action action, Post post, int event, float value, float second);
    bool StillHere(UIWindowBase* window) const;

    // Input (UISliderInput.cpp).
    float PointerPosition(PPoint point) const;
    bool InBar(PPoint point) const;
    void TrackSingle(UIWindowBase* window, PPoint point, int buttons, int modifiers, int clicks);
    void TrackTwoHandles(UIWindowBase* window, PPoint point, int buttons, int clicks);
    bool ChooseSecondHandle(PPoint point) const;
    // Moves the chosen handle of a two-handle mode to `position` and
    // reports the press (`press`) or a drag step.
    bool MoveHandle(UIWindowBase* window, bool second, float position, bool press);
    void StartTypedEntry(UIWindowBase* window, bool second);
    static void FinishTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                 const PString& text, bool accepted, bool threePart, bool second);
    // The handles after one was set: the other pushed to it when they
    // crossed, so that a range never turns inside out and three parts never
    // overlap (in both modes the first handle lies left of the second).
    // True when it pushed.
    bool KeepHandlesOrdered(bool secondMoved);

    // Drawing (UISliderRender.cpp).
    void RenderBar(PBufferWindow* buffer, PRect bar, int x1, int x2, std::uint32_t selected,
                   std::uint32_t background, std::uint32_t edge, int radius);
    void RenderTexts(PBufferWindow* buffer, PRect bar, int x1, int x2, std::uint32_t selected,
                     std::uint32_t background);
    // The colour RenderBar paints at column x of the bar (its middle row),
    // with the handles at x1 and x2 and the resolved colours.
    std::uint32_t BarColorAt(float x, PRect bar, int x1, int x2, std::uint32_t selected,
                             std::uint32_t background) const;

    PString fFormat;
    PString fLabelFormat;
    PString fRightLabelFormat;
    PString fRangeLabelFormat;
    PString fRangeRightLabelFormat;
    PString fLeftEndText;
    PString fRightEndText;
    std::unique_ptr<PText2> fValueText;
    std::unique_ptr<PText2> fRightText;
    std::unique_ptr<PText2> fEndText;
    std::uint32_t fSelectedRangeColor = 0xE50000;
    std::uint32_t fBackgroundColor = 0xE40000;
    std::uint32_t fEndTextColor = 0xE70000;
    float fPosition = 0;
    float fSecondPosition = 0;
    Hook fHook = nullptr;
    std::atomic<bool> fTracking{false};
    bool fRangeEditingMode = false;
    SliderColorMode fColorMode = kSliderColorSelectedRange;
    std::uint32_t fColorParameter1 = 0;
    std::uint32_t fColorParameter2 = 0;
    float fSliderValue = kNoValue;
    float fSecondValue = 0;
    float fSliderWidth = 260;
    float fMinimum = 0;
    float fMaximum = 1;
    float fBarHeight = 0;
    bool fHeightFixed = false;
    int fSliderFlags = 0;
    std::unique_ptr<PMessage> fMessage;
    float fValueTextOffset = 0;
    float fEndTextOffset = 0;
    std::shared_ptr<Link> fLink;
};
