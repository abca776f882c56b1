#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UISliderControl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PText2;
class UIWindowBase;

// The older slider's hue ramp over 220 to 360 degrees (HCL), beside the
// modes of SliderColorMode.
inline constexpr SliderColorMode kSliderColorHCLRampUpper = SliderColorMode(12);

// UISliderControl2: the toolkit's older labelled slider, kept beside
// UISliderControl, whose value-text formats (UIValueText.h), label rules and
// action codes it shares. One value, or a range with two handles, along a
// horizontal or vertical track drawn in one of the colour modes; optional
// end labels and a second (right-hand) label of the complementary value.
// A press sets the value under the pointer and follows it, a double click
// types a value, the wheel steps it. Every change goes to fChangeFunction
// with an action code (kActionPress, kActionChange, kActionRelease, plus
// kActionSecondHandle for the range's second handle).
//
// Ownership: the slider owns its three texts; its parent owns it.
//
// Threads: presses run on the window's input thread and hold it until the
// release; the wheel and the typed entry's end arrive on the main thread;
// drawing runs under the view lock. Input changes the values under the
// view lock (when the window grants it) and lets go of it before the
// change function is called, except the wheel, which the window dispatches
// with the lock held. The typed entry's end reaches the slider only through
// fLink, which the destructor clears; the owner must not delete the slider
// from its change function during a press.
class UISliderControl2 : public UIBackground
{
public:
    // Constructor flags.
    static constexpr int kNoHandleMarks = 0x1;
    static constexpr int kSmallValueText = 0x2; // small but readable, one pixel above the track
    static constexpr int kReadOnly = 0x4;       // presses and the wheel are ignored
    static constexpr int kNoValueText = 0x8;
    static constexpr int kVertical = 0x20; // the value grows upwards
    static constexpr int kRangeMode = 0x40;
    static constexpr int kAlwaysReportRelease = 0x80;
    static constexpr int kKeepEndLabelCase = 0x100;

    static constexpr float kNoValue = -1234.5f;
    // Value texts are at most this long, terminator included.
    static constexpr std::size_t kTextBufferSize = UISliderControl::kTextBufferSize;

    using ChangeFunction = std::function<void(UISliderControl2*, ui_action)>;
    // Writes the value's text into the buffer of `size` bytes and answers
    // true, or answers false to leave it to the label format.
    using ValueTextFunction = std::function<bool(char* buffer, std::size_t size, float value)>;

    // Null texts are empty. The name and format make the label format as
    // UISliderControl's do.
    UISliderControl2(const char* name, const char* format, float minimum, float maximum,
                     const char* minimumLabel, const char* maximumLabel, int flags);
    ~UISliderControl2() override;
    UISliderControl2(const UISliderControl2&) = delete;
    UISliderControl2& operator=(const UISliderControl2&) = delete;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;

    // --- values ----------------------------------------------------------------
    void SetMinMaxValues(float minimum, float maximum);
    // Clamped into the range; mode bit 1 moves the handle; unless mode is 3
    // the change function gets kActionPress. A NaN is ignored.
    void SetValue(float value, int mode);
    // Turns range mode on; as SetValue for the second handle; nothing when
    // the value is already there.
    void SetValue2(float value, int mode);
    // Turns range mode on; the second handle takes b, the first the smaller
    // of a and b; reports nothing.
    void SetRangeValues(float a, float b);
    // The first handle's place (0 to 1) and the value there; reports nothing.
    void SetValueInternal(float position);
    // Rounded half up when the label's conversion is "%.0f".
    float Value() const;
    float Value2() const { return fSecondValue; }
    float ValueInternal() const { return fPosition; }
    float SecondValueInternal() const { return fSecondPosition; }
    float Minimum() const { return fMinimum; }
    float Maximum() const { return fMaximum; }
    // Values snap to minimum + k * step (0: free).
    void SetStep(float step);
    // The range's handles keep at least this far apart (0: none).
    void SetMinimumDistance(float distance);

    // --- texts and look ----------------------------------------------------------
    void SetMinMaxLabels(const char* minimumLabel, const char* maximumLabel);
    void SetLabels(const char* labelFormat, const char* secondLabelFormat);
    void SetColors(std::uint32_t first, std::uint32_t second);
    void SetColorMode(SliderColorMode mode, std::uint32_t parameter1, std::uint32_t parameter2);
    // The track's length (preferred width, or height when vertical); below
    // 40 or NaN gives 260.
    void SetLength(float length);
    // Fixes the track's thickness; a negative or NaN one is ignored.
    void SetThickness(float thickness);
    float Thickness() const { return fThickness; }
    int SliderFlags() const { return fFlags; }
    bool IsRangeMode() const { return (fFlags & kRangeMode) != 0; }
    bool IsBusy() const { return fBusy.load(); }
    const PString& Format() const { return fFormat; }
    const PString& LabelFormat() const { return fLabelFormat; }
    const PString& SecondLabelFormat() const { return fSecondLabelFormat; }
    const PString& RangeLabelFormat() const { return fRangeLabelFormat; }
    const PString& SecondRangeLabelFormat() const { return fSecondRangeLabelFormat; }
    const PString& MinimumLabel() const { return fMinimumLabel; }
    const PString& MaximumLabel() const { return fMaximumLabel; }
    // The texts as drawn: the value text and the second value text.
    PString ValueText() const;
    PString SecondValueText() const;

    ChangeFunction fChangeFunction;
    ValueTextFunction fValueTextFunction;

private:
    struct Link;

    bool IsVertical() const { return (fFlags & kVertical) != 0; }
    float Span() const { return fMaximum - fMinimum; }
    float Clamped(float value) const;
    float PositionFor(float value) const; // 1 when the range is empty
    float ValueAt(float position) const { return fMinimum + position * Span(); }
    float SnappedValue(float value) const;
    float TrackLength() const;
    PRect TrackRect() const;
    bool RoundsToWhole() const;
    void Report(ui_action action);

    // Input (UISliderControl2Input.cpp).
    void PressSingle(UIWindowBase* window, PPoint point, int buttons, int modifiers);
    void PressRange(UIWindowBase* window, PPoint point, int buttons);
    // Moves a range handle to `position`, keeping the minimum distance;
    // answers whether the other handle had to follow because they crossed.
    bool MoveRangeHandle(bool second, float position, bool keepOrder);
    void StartTypedEntry(UIWindowBase* window);
    static void FinishTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                 const PString& text, bool accepted);

    // Drawing (UISliderControl2Render.cpp).
    void RenderTrack(PBufferWindow* buffer, PRect track, int p1, int p2, std::uint32_t first,
                     std::uint32_t second, std::uint32_t edge, int radius);
    void RenderTexts(PBufferWindow* buffer, PRect track, int p1, int p2, std::uint32_t first,
                     std::uint32_t second);
    // The colour RenderTrack paints at column x (or, vertical, row y) of the
    // track, with the handles at p1 and p2 and the resolved colours.
    std::uint32_t TrackColorAt(PPoint point, PRect track, int p1, int p2, std::uint32_t first,
                               std::uint32_t second) const;
    float LabelReserve(const PString& label);

    PString fFormat;
    PString fLabelFormat;
    PString fSecondLabelFormat;
    PString fRangeLabelFormat;
    PString fSecondRangeLabelFormat;
    PString fMinimumLabel;
    PString fMaximumLabel;
    std::unique_ptr<PText2> fValueText;
    std::unique_ptr<PText2> fSecondValueText;
    std::unique_ptr<PText2> fEndLabelText;
    std::uint32_t fFirstColor = 0xE50000;
    std::uint32_t fSecondColor = 0xE40000;
    float fPosition = 0;
    float fSecondPosition = 0;
    float fStep = 0;
    std::atomic<bool> fBusy{false};
    SliderColorMode fColorMode = kSliderColorSelectedRange;
    std::uint32_t fColorParameter1 = 0;
    std::uint32_t fColorParameter2 = 0;
    float fValue = kNoValue;
    float fSecondValue = 0;
    float fLength = 260;
    float fMinimum = 0;
    float fMaximum = 1;
    float fMinimumDistance = 0;
    float fThickness = 20;
    bool fFixedThickness = false;
    int fFlags = 0;
    float fTextOffset = 0;
    float fLabelOffset = 0;
    std::shared_ptr<Link> fLink;
};
