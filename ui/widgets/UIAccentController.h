#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>

class UIButton;
class UISliderControl;

// UIAccentController: chooses a note-on velocity, either one of three named
// accents (weak, medium, strong: the codes -3, -2, -1, whose velocity the
// track's expression decides) or a plain velocity 0 to 127 on a slider. A
// row of the three accent buttons, a "Velocity:" button and the slider; the
// buttons act as radio members. The owner reads the choice from fAccent;
// every change by the user calls the change function.
//
// The slider shows an accent as the velocity 127, 100 or 80.
//
// Ownership: the controller owns its children through the element tree and
// its change function; its parent owns the controller.
//
// Threads: presses and the slider's reports arrive on the window's input
// thread (the slider's wheel on the main thread, with the view lock held);
// the handlers change the buttons under the view lock and call the change
// function without taking it. SetAccent runs on the thread that builds or
// updates the panel, with the view lock held while in a running window.
class UIAccentController : public UIElement
{
public:
    static constexpr signed char kStrong = -1;
    static constexpr signed char kMedium = -2;
    static constexpr signed char kWeak = -3;

    using ChangeFunction = std::function<void(UIAccentController*)>;

    UIAccentController(signed char accent, ChangeFunction change);
    ~UIAccentController() override;
    UIAccentController(const UIAccentController&) = delete;
    UIAccentController& operator=(const UIAccentController&) = delete;

    // Shows `accent` on the buttons and the slider; reports nothing.
    void SetAccent(signed char accent);
    // The slider's value for an accent: 127, 100, 80 for the accents, the
    // velocity itself, 0 for any other negative code.
    static float SliderValueFor(signed char accent);

    UIButton* WeakButton() const { return fWeak; }
    UIButton* MediumButton() const { return fMedium; }
    UIButton* StrongButton() const { return fStrong; }
    UIButton* VelocityButton() const { return fVelocity; }
    UISliderControl* Slider() const { return fSlider; }

    ChangeFunction fChangeFunction;
    signed char fStrongCode = kStrong;
    signed char fMediumCode = kMedium;
    signed char fWeakCode = kWeak;
    // The choice: an accent code, or a velocity 0 to 127.
    signed char fAccent = 0;

private:
    UIButton* MakeAccentButton(const char* label, std::uint32_t iconCode, signed char code,
                               const char* help);
    // The four buttons' states for fAccent.
    void ShowButtonStates();
    void AccentPressed(signed char code);
    void VelocityPressed();
    void SliderChanged();
    void Report();

    UIButton* fWeak = nullptr;          // child
    UIButton* fMedium = nullptr;        // child
    UIButton* fStrong = nullptr;        // child
    UIButton* fVelocity = nullptr;      // child
    UISliderControl* fSlider = nullptr; // child
};
