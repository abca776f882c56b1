#pragma once

// The editor of the main-window fixture with its Miscellaneous settings page
// shown and laid out, and what the page's tests do with it: find a row by
// its label, pick a chooser's entry as its menu field does, enter an author
// name, read the messages over a window, and close and reopen the view as
// the plug-in unit does.

#include "editor/shell/QorinEditor.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UITabGroup.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace test_support
{

// What the page shows beside a row: the chooser's own label, or the label
// group's.
inline std::string RowLabel(UIElement* row)
{
    if (auto* chooser = dynamic_cast<UIUniversalController*>(row))
        return chooser->Label().String();
    std::vector<UILabelGroup*> groups = FindAll<UILabelGroup>(row);
    return groups.empty() ? std::string() : std::string(groups.front()->Label());
}

// The editor of the main-window fixture, with stored settings of the test's
// choosing, and its Miscellaneous page shown.
class MiscSettingsPageFixture : public EditorWindowFixture
{
protected:
    void TearDown() override
    {
        CloseEditor();
        delete fKeptTree;
        fKeptTree = nullptr;
        fLaterWindows.clear();
        EditorWindowFixture::TearDown();
        UIWindowBase::SetHelpWindowDelay(0);
    }

    QorinEditor* OpenWith(PMessage stored)
    {
        stored.AddInt32("welcome_msg_shown", 1);
        OpenEditorWith(stored);
        ShowPage(Window());
        return fEditor;
    }
    // The settings screen on the Miscellaneous tab, laid out.
    void ShowPage(TestWindow* window)
    {
        fEditor->SetMainScreen(QorinEditor::kSettingsScreen);
        ASSERT_TRUE(window->LockViewHierarchy());
        auto* tabs = static_cast<UITabGroup*>(fEditor->fSettingsTabGroup);
        ASSERT_NE(tabs, nullptr);
        const int tab = tabs->FindTab("Miscellaneous");
        ASSERT_GE(tab, 0);
        tabs->Select(tab);
        fPage = tabs->TabElement(tab);
        window->UnlockViewHierarchy();
        window->RunMainThreadPass();
    }
    UIList* PageList()
    {
        std::vector<UIList*> lists = FindAll<UIList>(fPage);
        return lists.size() == 1 ? lists.front() : nullptr;
    }
    // The element of the row whose label is `label`; null when none.
    UIElement* Row(const char* label)
    {
        UIList* list = PageList();
        if (list == nullptr)
            return nullptr;
        for (int i = 0; i < list->CountItems(); i++) {
            UIListItem* row = list->ItemAt(i);
            if (row != nullptr && row->Element() != nullptr && RowLabel(row->Element()) == label)
                return row->Element();
        }
        return nullptr;
    }
    template <typename T> T* Control(const char* label)
    {
        UIElement* row = Row(label);
        if (auto* self = dynamic_cast<T*>(row))
            return self;
        std::vector<T*> found = FindAll<T>(row);
        return found.size() == 1 ? found.front() : nullptr;
    }
    // Picks the chooser's entry as the user does in its menu field.
    template <typename Chooser> void Pick(Chooser* chooser, int index)
    {
        ASSERT_NE(chooser, nullptr);
        ASSERT_NE(chooser->MenuField(), nullptr) << "laid out: the menu field exists";
        UIMenuItem* item = chooser->MenuField()->Menu()->ItemAt(index);
        ASSERT_NE(item, nullptr);
        chooser->HandleMenuPick(item);
    }
    // Types into the author field and presses Enter.
    void EnterAuthorName(const char* name)
    {
        auto* field = Control<UITextControl>("Preset author name (embedded in presets):");
        ASSERT_NE(field, nullptr);
        field->SetText(name);
        field->DoOnEnter();
    }
    // The texts of the messages over the window's tree.
    static std::vector<std::string> MessageTexts(TestWindow* window)
    {
        std::vector<std::string> texts;
        if (!window->LockViewHierarchy())
            return texts;
        for (int i = 0; i < window->CountLayers(); i++) {
            if (UIWindowBase::layer_info* layer = window->LayerAt(i); layer && layer->root)
                for (std::string& text : StringTexts(layer->root))
                    texts.push_back(std::move(text));
        }
        window->UnlockViewHierarchy();
        return texts;
    }
    static void RemoveMessages(TestWindow* window)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        window->RemoveAllLayers();
        window->UnlockViewHierarchy();
    }
    // Closes the view as the plug-in unit does: the tree leaves the window
    // under the link and the window's lock and is kept for the next window.
    void CloseView()
    {
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        UIWindowBase* window = fEditor->Window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        fKeptTree = window->RootElement();
        window->SetRootElement(new UIString("Closing...", nullptr, UIString::kLabelColor, true),
                               false, false, false);
        fEditor->SetWindow(nullptr);
        window->UnlockViewHierarchy();
    }
    // Opens the view again: a new window gets the kept tree.
    TestWindow* OpenView()
    {
        auto* window = new TestWindow(kWidth, kHeight);
        fLaterWindows.push_back(std::make_unique<TestWindowHolder>(window));
        {
            std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
            window->SetRootElement(fKeptTree, false, true, true);
            fKeptTree = nullptr;
            fEditor->SetWindow(window);
        }
        window->OpenWindow();
        window->RunMainThreadPass();
        return window;
    }

    UIElement* fPage = nullptr;
    // The tree while the view is closed (the editor goes first: its status
    // updater writes into the tree).
    UIElement* fKeptTree = nullptr;
    std::vector<std::unique_ptr<TestWindowHolder>> fLaterWindows;
};

} // namespace test_support
