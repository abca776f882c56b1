/*
 * Keeps four radio-style buttons and a slider in step with one value, fAccent, where negative
 * codes are accents and the rest are plain velocities. User input arrives in AccentPressed,
 * VelocityPressed or SliderChanged, which update fAccent and the controls under the view lock,
 * release it, and then call Report. SetAccent makes the same update without reporting and without
 * taking the lock.
 */
#include "ui/widgets/UIAccentController.h"

#include "framework/RenderingKit/PFontEngine.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <string>

namespace
{

constexpr std::uint32_t kAccentHoverColor = 0xA30000;
constexpr float kAccentIconScale = 0.8f;

constexpr const char* kAccentHelpTail =
    ":\na special velocity value that can be automated by the track [b]Expression[/b] variation.";
constexpr const char* kAccentSliderHelp =
    "Set note on velocity.\nThe displayed velocity for strong, medium and weak accents\nshould be "
    "ignored, because it is the 'Expression' variation\nthat decides the velocity for "
    "strong/medium/weak accents.";

} // namespace

UIAccentController::UIAccentController(signed char accent, ChangeFunction change)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fChangeFunction(std::move(change)),
      fAccent(accent)
{
    // The joined help string is a temporary that lives only until the call returns.
    fWeak = MakeAccentButton("Weak", IconCode("weak"), fWeakCode,
                             (std::string("Weak accent") + kAccentHelpTail).c_str());
    fMedium = MakeAccentButton("Medium", IconCode("medi"), fMediumCode,
                               (std::string("Medium accent") + kAccentHelpTail).c_str());
    fStrong = MakeAccentButton("Strong", IconCode("stro"), fStrongCode,
                               (std::string("Strong accent") + kAccentHelpTail).c_str());
    fVelocity = new UIButton("Velocity:", [this](UIButton*) { VelocityPressed(); });
    fVelocity->SetBehaviour(static_cast<long long>(UIButton::kToggle));
    for (UIButton* button : {fWeak, fMedium, fStrong, fVelocity}) {
        button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
        AddElement(button);
    }
    // Dereferences all four buttons, so it can run only once they exist.
    ShowButtonStates();

    fSlider = new UISliderControl(128, "Velocity", "%.0f", 0, 127, "0", "127", nullptr, 0);
    fSlider->SetSizeLimits(128, 256, 8, 200, 0, 0);
    fSlider->SetHelpText(kAccentSliderHelp);
    fSlider->SetValue(SliderValueFor(fAccent), 3);
    // Assigned after the initial SetValue, so setting up the slider cannot reach SliderChanged and
    // report a change nobody made.
    fSlider->fChangeFunction = [this](UISliderControl*, ui_action) { SliderChanged(); };
    AddElement(fSlider);
}

UIAccentController::~UIAccentController() = default;

UIButton* UIAccentController::MakeAccentButton(const char* label, std::uint32_t iconCode,
                                               signed char code, const char* help)
{
    auto* button = new UIButton(label, [this, code](UIButton*) { AccentPressed(code); });
    // Without a picture for the icon the button keeps its label: a tool
    // button would show nothing.
    if (GetCachedSVGImage(iconCode, 0xFFFFFFFFu, 16, 0) != nullptr)
        button->MakeToolButton(iconCode, iconCode, true, "", 0, kAccentIconScale, 0, 0);
    else
        button->SetBehaviour(static_cast<long long>(UIButton::kReportAtRelease));
    // Half the standard button height, rounded down: a height of 25 gives 12.
    const float height = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    button->MakeHoverBackground(kAccentHoverColor, int(std::floor(height / 2)), true);
    button->SetHelpText(help);
    return button;
}

float UIAccentController::SliderValueFor(signed char accent)
{
    switch (accent) {
    case kStrong:
        return 127;
    case kMedium:
        return 100;
    case kWeak:
        return 80;
    // A velocity of 64 stays 64, while an unknown code such as -5 gives 0.
    default:
        return accent >= 0 ? float(accent) : 0;
    }
}

// With the default codes at most one button is lit; a negative value that matches no accent lights
// none.
void UIAccentController::ShowButtonStates()
{
    fWeak->SetState(fAccent == fWeakCode ? 1 : 0);
    fMedium->SetState(fAccent == fMediumCode ? 1 : 0);
    fStrong->SetState(fAccent == fStrongCode ? 1 : 0);
    fVelocity->SetState(fAccent >= 0 ? 1 : 0);
}

void UIAccentController::SetAccent(signed char accent)
{
    fAccent = accent;
    ShowButtonStates();
    fSlider->SetValue(SliderValueFor(accent), 3);
}

void UIAccentController::AccentPressed(signed char code)
{
    {
        // The inner scope drops the lock before Report, so the owner's function does not run under
        // it.
        UIViewLock lock(Window());
        fAccent = code;
        ShowButtonStates();
        fSlider->SetValue(SliderValueFor(code), 3);
    }
    Report();
}

void UIAccentController::VelocityPressed()
{
    {
        UIViewLock lock(Window());
        // The slider still stands where the last accent put it, so pressing this button right
        // after Medium turns the accent into the plain velocity 100. Fractions are cut off: 99.7
        // becomes 99.
        fAccent = static_cast<signed char>(std::trunc(fSlider->Value()));
        ShowButtonStates();
    }
    Report();
}

void UIAccentController::SliderChanged()
{
    {
        UIViewLock lock(Window());
        fAccent = static_cast<signed char>(std::trunc(fSlider->Value()));
        // Moving the slider while an accent is chosen switches to a plain velocity, so the buttons
        // must change; during the rest of a drag they are already right.
        if (fVelocity->State() == 0)
            ShowButtonStates();
    }
    Report();
}

void UIAccentController::Report()
{
    if (fChangeFunction) {
        // Calls a copy, so the function may replace fChangeFunction while it runs without
        // destroying itself.
        const ChangeFunction change = fChangeFunction;
        change(this);
    }
}
