#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UISliderControl.h"

#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PText2;
class UIWindowBase;

// UILightWeightSlider: a horizontal value slider that is not an element. An
// owning element keeps one as a plain record, sets its public fields, and
// hands it its own drawing, presses and wheel turns together with the
// rectangle the slider takes and the window. It shows a label at the left,
// the value's text at the right and a bar whose length is the value's place
// in its range; in level mode the value is a linear gain placed and shown on
// a decibel scale from fFloorLevel to the maximum's level.
//
// Texts: an empty fFormat makes fLabel the format of the whole text. Both
// formats are value-text formats (UIValueText.h), which refuse what printf
// would misread, so a label coming from data cannot run past the text's
// buffer.
//
// Ownership: the owner keeps the record; the record owns its text object.
//
// Threads: the owner's. Render runs under the view lock; MouseDown on the
// window's input thread, where it holds the thread until the release (the
// owner must not be deleted meanwhile, nor from the change function);
// MouseWheel on the main thread. Changes made during a press take the view
// lock when the window grants it and let go of it before the change
// function is called.
class UILightWeightSlider
{
public:
    // (slider, action, new value).
    using ChangeFunction = std::function<void(UILightWeightSlider*, ui_action, float)>;
    // (slider, 1, 0): a press with a button other than the left one.
    using OtherButtonFunction = std::function<void(UILightWeightSlider*, int, int)>;

    UILightWeightSlider();
    ~UILightWeightSlider();
    UILightWeightSlider(const UILightWeightSlider&) = delete;
    UILightWeightSlider& operator=(const UILightWeightSlider&) = delete;

    // The value's place on the scale, 0 at its start and 1 at its end, not
    // clamped; and back.
    float ConvertValueToNormalizedValue(float value) const;
    float ConvertNormalizedValueToValue(float position) const;

    // The text Render shows at the right ("-∞ dB", "+0.0 dB", "(empty)" or
    // the value by fFormat); with an empty fFormat, the whole text, made by
    // the label.
    PString ValueText() const;

    // Each answers true.
    bool Render(PRect rect, PBufferWindow* target);
    bool MouseDown(PRect rect, UIWindowBase* window, PPoint point, int buttons, int clicks);
    bool MouseWheel(PRect rect, UIWindowBase* window, PPoint point, float delta);

    // Set and read by the owner.
    float fFloorLevel = -60; // level mode: decibels at the bar's start
    float fValue = 0;
    float fMinimum = 0;
    float fMaximum = 1;
    std::uint32_t fFillColor = 0xE40000; // colour tokens or ARGB
    std::uint32_t fBarColor = 0xE50000;
    std::uint32_t fTextColor = 0xE60000;
    float* fBoundVariable = nullptr; // not owned; read before drawing, written at changes
    bool fLevelMode = false;
    // A value outside the range shows the slider empty, and input leaves it.
    bool fEmptyOutsideRange = false;
    PString fLabel;
    PString fFormat;
    ChangeFunction fChangeFunction;
    OtherButtonFunction fOtherButtonFunction;

private:
    bool IsEmpty() const;
    // The pointer's snapping: whole numbers on ranges wider than 20 and on
    // -4..4 (the wheel takes only the first).
    float Snapped(float value, bool wheel) const;
    float LevelOf(float gain) const;
    // Sets the value, writes the bound variable and asks for a redraw, under
    // the view lock when the window grants it.
    void Store(UIWindowBase* window, PRect rect, float value);
    void Report(ui_action action, float value);
    void Track(UIWindowBase* window, PRect rect, PPoint anchor, bool fine);

    std::unique_ptr<PText2> fText; // made by the first drawing
};
