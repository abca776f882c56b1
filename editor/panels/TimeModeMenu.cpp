/*
 * Builds the content of a layer: a parameter's row with help lines below it, their wording and
 * number chosen from the parameter's name and from whether it has a controller yet. Where the link
 * is offered, a press creates a virtual controller in the sound's roster, adds its id to the
 * parameter, switches on the row's assign button and cuts the help down to its first line. The
 * press handler does all this under the view lock of the link's window.
 */
#include "editor/panels/TimeModeMenu.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

namespace
{
// A toolkit colour token to be resolved, not a red RGB value; the text colour below is a direct
// colour with its alpha byte set.
constexpr std::uint32_t kTimeModeTitleToken = 0xFF0000;
constexpr std::uint32_t kTimeModeTextColour = 0xFF7CC8FFu;
// Lines after the first that the "here" link takes away with it.
constexpr int kTimeModeLinkLines = 3;

UIString* TimeModeLine(const char* text)
{
    return new UIString(text, nullptr, kTimeModeTextColour, false);
}

// Assigns a new "Passing Time" controller to the parameter; nothing when the
// module's sound has no manager.
void AssignPassingTime(PartialProcessor* processor, MIDIParameter* parameter)
{
    // A null processor ends up as a null sound, so the one test below covers both.
    Sound* sound = processor != nullptr ? processor->GetSound() : nullptr;
    if (sound == nullptr || sound->GetSoundManager() == nullptr)
        return;
    VirtualControllerRoster* roster = sound->GetVirtualControllerRoster();
    if (roster == nullptr)
        return;
    const std::int32_t id = roster->CreateVirtualController(kVirtualControllerPassingTime, nullptr);
    // A negative id counts as failure, and the parameter is then left as it was.
    if (id < 0)
        return;
    // 254 addresses a virtual controller.
    parameter->AddMIDIController(254, id);
}
} // namespace

UIElement* CreateTimeModeMenuGeneric(PartialProcessor* processor, EditingTarget target,
                                     MIDIParameter* parameter)
{
    // Tested before the parameter, so target 2 gives this answer even when the parameter is null.
    if (target == 2)
        return new UIString("not possible to edit", nullptr, kTimeModeTitleToken, false);
    if (parameter == nullptr)
        return new UIString("Internal error, non-existent midi parameter!", nullptr,
                            kTimeModeTitleToken, false);

    auto* menu = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    auto* row = new UIMIDIParameter(*parameter, -1);
    menu->AddElement(row);

    // The lines have a group of their own, so that the handler can count and remove them by index
    // without touching the row.
    auto* text = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    text->SetMinimumViewDistance(0);
    // Read once, while the menu is built; nothing here chooses the lines again after a later
    // assignment.
    const bool unassigned = parameter->CountMIDIControllers() == 0;
    // Matched by the exact name: a renamed parameter would get the automation wording and the link
    // instead.
    if (parameter->Name() == "Decay Rate Timeline") {
        text->AddElement(
            TimeModeLine("['info']  [d1]The timeline can be controlled by MIDI CCs only."));
        if (unassigned)
            text->AddElement(
                TimeModeLine("        Click on the  ['slid']  button to assign a controller."));
    } else {
        text->AddElement(TimeModeLine(
            "['info']  [d1]The timeline can be controlled by MIDI CC's or automation."));
        // Adds three children, as kTimeModeLinkLines expects: with the information line there are
        // four, and the handler removes indexes 3, 2 and 1. Another line here needs a larger
        // constant.
        if (unassigned) {
            text->AddElement(TimeModeLine(
                "        By default it consists of a single frame without any CC assigned."));
            auto* link = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
            link->AddElement(TimeModeLine("        Click"));
            // The captures are raw pointers: row and text belong to the same menu as the link, but
            // processor and parameter must outlive the layer.
            auto* here = new UIURLString(
                "[b]here[/b]",
                [processor, parameter, row, text](UIURLString* pressed) {
                    UIWindowBase* window = pressed->Window();
                    UIViewLock lock(window);
                    // Without a window the edit goes ahead; with one whose lock was not obtained,
                    // the press changes nothing and the link stays.
                    if (window != nullptr && !lock.IsLocked())
                        return;
                    AssignPassingTime(processor, parameter);
                    if (UIButton* assign = row->AssignButton())
                        assign->SetState(1);
                    // Leaves only the first information line. The link
                    // itself goes with its row: nothing of it is touched
                    // after this.
                    for (int i = 0; i < kTimeModeLinkLines && text->CountChildren() > 1; i++)
                        text->RemoveElement(text->ChildAt(text->CountChildren() - 1), false);
                    text->InvalidateLayout();
                },
                false);
            here->SetColor(kTimeModeTextColour);
            // The three pieces form one child of the text group, so they count as a single line
            // when removed.
            link->AddElement(here);
            link->AddElement(TimeModeLine("to assign 'Passing Time' to the timeline."));
            text->AddElement(link);
            text->AddElement(
                TimeModeLine("        Or click on the  ['slid']  button to assign a controller."));
        }
    }
    menu->AddElement(text);
    return menu;
}
