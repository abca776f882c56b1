// The gallery's page of choices: check boxes, radio buttons and button
// groups.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UICheckBox.h"

#include <string>

namespace
{

// One function serves both kinds of control on this page, since check boxes also accept a callback
// that takes a UIButton.
void ReportChoice(UIButton* button)
{
    GalleryReport(button->Name(), "state=%d", button->State());
}

UICheckBox* Check(const char* name, const char* label, int state = 0, bool radio = false)
{
    // The same class draws check boxes and radio buttons; the last argument decides which.
    auto* box = new UICheckBox(label, ReportChoice, radio);
    box->SetName(name);
    box->SetState(state);
    return box;
}

UIElement* ChoiceGroup(const char* name, int arrangement, bool radio, float width,
                       std::initializer_list<const char*> labels, int on)
{
    // The arrangement argument also carries the look: the callers pass 0, 1 for the wrapping
    // group, or a flag such as kFlatLook.
    auto* group = new UIButtonGroup(arrangement, radio, false, 0, 2, width, false, false);
    int index = 0;
    for (const char* label : labels) {
        auto* button = new UIButton(label, ReportChoice);
        button->SetName((std::string(name) + "-" + std::to_string(index)).c_str());
        // The state is set before the button joins the group, when it has no siblings there yet.
        // For "wave" with on = 1, "wave-0" (Sine) gets 0 and "wave-1" (Square) gets 1. An index
        // outside the labels would leave all of them off.
        button->SetState(index == on ? 1 : 0);
        group->AddElement(button);
        index++;
    }
    return group;
}

UIElement* BuildChoicesPage()
{
    UIElement* page = GalleryPageColumn("Choices");

    UICheckBox* disabled = Check("check-disabled", "Disabled");
    disabled->SetEnabled(false);
    UICheckBox* disabledOn = Check("check-disabled-on", "Disabled", 1);
    disabledOn->SetEnabled(false);
    // This constructor is not given the callback, so ReportChoice is attached separately below.
    auto* prefix = new UICheckBox(90, "Loop", 0u);
    prefix->SetName("check-prefix");
    prefix->SetChangeFunction(ReportChoice);
    page->AddElement(GallerySection(
        "Check boxes: off, on, mixed, disabled; with a prefix label",
        GalleryRow({Check("check", "Legato"), Check("check-on", "Glide", 1),
                    Check("check-mixed", "Mixed", 2), disabled, disabledOn, prefix})));

    // Radio buttons turn their siblings off.
    page->AddElement(GallerySection(
        "Radio buttons", GalleryRow({GalleryColumn({Check("radio-0", "Mono", 0, true),
                                                    Check("radio-1", "Poly", 1, true),
                                                    Check("radio-2", "Legato", 0, true)})})));

    // The fourth argument is 0 in these groups, as no width is imposed; the wrapping group further
    // down passes 260.
    page->AddElement(GallerySection(
        "Button groups: a radio row, toggles, the flat look, the header font",
        GalleryColumn({ChoiceGroup("wave", 0, true, 0, {"Sine", "Square", "Saw", "Noise"}, 1),
                       ChoiceGroup("bands", 0, false, 0, {"Low", "Mid", "High"}, 0),
                       ChoiceGroup("flat", UIButtonGroup::kFlatLook, true, 0,
                                   {"Notes", "Harmonics", "Hertz"}, 2),
                       ChoiceGroup("header", UIButtonGroup::kHeaderFont, true, 0,
                                   {"Edit", "Presets", "Settings"}, 0)})));

    auto* narrow = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    // Equal lower and upper limits pin the column at 260, the width the group inside is also told
    // to use. The two must change together.
    narrow->SetSizeLimits(260, 260, -1, -1, 0, 0);
    narrow->AddElement(ChoiceGroup(
        "wrap", 1, true, 260, {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"}, 3));
    page->AddElement(GallerySection("A group that wraps into rows (260 px)", GalleryRow({narrow})));
    return page;
}

// Ties the name "choices" to the builder, which is passed as a function and not called here.
const GalleryPageEntry sChoices("choices", "Choices", BuildChoicesPage, 40);

} // namespace
