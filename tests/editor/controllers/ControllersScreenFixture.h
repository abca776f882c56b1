#pragma once

// An editor with its window built over a sound of three modules, and the
// means to read and operate its controllers screen: the list as an outline
// of texts, and its lines' controls.

#include "editor/controllers/ControllersScreen.h"
#include "editor/shell/QorinEditor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueMenu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace controllers_screen_test
{

using ControllerMenu = UIUniversalMenu<unsigned short>;

// One line of the screen's list, indented two spaces per level: a heading's
// or module's text, "row <label>" for a parameter row, "lines <n>" for the
// assignment lines under a row, "heading <text>" for a controller heading.
inline std::vector<std::string> Outline(UIList* list)
{
    std::vector<std::string> outline;
    for (int i = 0; i < list->CountItems(); i++) {
        UIListItem* item = list->ItemAt(i);
        if (item == nullptr)
            continue;
        std::string text(std::size_t(item->OutlineLevel()) * 2, ' ');
        if (auto* label = dynamic_cast<UILabelGroup*>(item->ChildElement()); label != nullptr) {
            text += "row ";
            text += label->Label();
        } else if (auto* heading = dynamic_cast<UIURLString*>(item->Element());
                   heading != nullptr) {
            text += "heading ";
            text += heading->Text();
        } else if (auto* string = dynamic_cast<UIStringItem*>(item); string != nullptr) {
            text += string->Text();
        } else if (item->Element() != nullptr) {
            text += "lines " + std::to_string(item->Element()->CountChildren());
        }
        outline.push_back(text);
    }
    return outline;
}

class ControllersScreenTest : public test_support::EditorWindowFixture
{
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        ASSERT_NE(fSoundManager.CreatePresetWithPartialSourceFilterADS(), nullptr);
        fRoster = fSoundManager.GetMIDIParameterRoster();
        fAutomations = fSoundManager.GetVirtualControllerRoster();
        ASSERT_NE(fRoster, nullptr);
        TList<MIDIParameter*> parameters;
        fRoster->GetParametersSortedByProcessor(parameters);
        // The sound starts without assignments (the envelope's attack level
        // follows the velocity by default); then the first parameters of
        // two different modules.
        for (MIDIParameter* parameter : parameters)
            parameter->ResetMIDIControllers();
        for (MIDIParameter* parameter : parameters) {
            if (fFirst == nullptr)
                fFirst = parameter;
            else if (parameter->GetLocation() != fFirst->GetLocation()) {
                fSecond = parameter;
                break;
            }
        }
        ASSERT_NE(fSecond, nullptr);
    }

    QorinEditor* Open(int sortBy = 0, int showAll = 0)
    {
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", 1);
        stored.AddInt32("controller_list_sort_by", sortBy);
        stored.AddInt32("controller_list_show_all", showAll);
        return OpenEditorWith(stored);
    }

    UIList* List() const { return fEditor->ControllersList(); }

    // The outline, read under the view lock.
    std::vector<std::string> ScreenOutline()
    {
        std::vector<std::string> outline;
        if (Window()->LockViewHierarchy()) {
            outline = Outline(List());
            Window()->UnlockViewHierarchy();
        }
        return outline;
    }
    // Waits until the outline (re-read) satisfies `predicate`.
    template <typename Predicate> bool OutlineBecomes(Predicate predicate)
    {
        return test_support::WaitUntil([&] { return predicate(ScreenOutline()); });
    }

    static std::string Row(MIDIParameter* parameter)
    {
        return std::string("row ") + parameter->Name().String() + ":";
    }
    static std::string Location(MIDIParameter* parameter)
    {
        return parameter->GetLocation().String();
    }

    // Every element of type T on the screen, in tree order.
    template <typename T> std::vector<T*> ScreenElements()
    {
        std::vector<T*> found;
        if (Window()->LockViewHierarchy()) {
            test_support::CollectElements(List(), found);
            Window()->UnlockViewHierarchy();
        }
        return found;
    }
    // Every element of type T in the top layer, in tree order.
    template <typename T> std::vector<T*> TopLayerElements()
    {
        std::vector<T*> found;
        if (Window()->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* layer = Window()->LayerByID(Window()->TopLayer()))
                test_support::CollectElements(layer->root, found);
            Window()->UnlockViewHierarchy();
        }
        return found;
    }
    // The button of the top layer labelled `label`; null without one.
    UIButton* TopLayerButton(const char* label)
    {
        for (UIButton* button : TopLayerElements<UIButton>())
            if (PString(button->Label()) == label)
                return button;
        return nullptr;
    }

    // The line controls of the n-th assignment line on the screen (grouped
    // by module): its remove, enable and transfer buttons and its menu.
    struct Line {
        UIButton* remove = nullptr;
        UIButton* enable = nullptr;
        UIButton* transfer = nullptr;
        ControllerMenu* menu = nullptr;
    };
    // Found under the view lock; press them under it too where a rebuild
    // may run meanwhile.
    Line LineAt(int index)
    {
        Line line;
        if (!Window()->LockViewHierarchy())
            return line;
        std::vector<ControllerMenu*> menus;
        test_support::CollectElements(List(), menus);
        UIElement* group =
            index >= 0 && index < int(menus.size()) ? menus[std::size_t(index)]->Parent() : nullptr;
        if (group != nullptr && group->CountChildren() >= 5) {
            line.menu = menus[std::size_t(index)];
            line.remove = dynamic_cast<UIButton*>(group->ChildAt(0));
            line.enable = dynamic_cast<UIButton*>(group->ChildAt(1));
            line.transfer = dynamic_cast<UIButton*>(group->ChildAt(2));
        }
        Window()->UnlockViewHierarchy();
        return line;
    }
    UIUniversalController* Chooser()
    {
        std::vector<UIUniversalController*> found;
        if (Window()->LockViewHierarchy()) {
            test_support::CollectElements(fEditor->fControllersScreen, found);
            Window()->UnlockViewHierarchy();
        }
        return found.empty() ? nullptr : found.front();
    }

    MIDIParameterRoster* fRoster = nullptr;
    VirtualControllerRoster* fAutomations = nullptr;
    MIDIParameter* fFirst = nullptr;
    MIDIParameter* fSecond = nullptr;
};

} // namespace controllers_screen_test
