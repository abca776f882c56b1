#pragma once

// Shared by the tests of the outline list's input: a list in a scripted
// window whose rows are 10 pixels high with a spacing of 2, so that the
// n-th visible row spans y = 12n .. 12n + 10, and a log of what the list
// reports through its hook and its publisher, in order.

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support
{

// A self-drawn row of a fixed height named by its search text.
class ListTestRow : public UIListItem
{
public:
    ListTestRow(const char* name, float height, int kind)
        : UIListItem(nullptr, nullptr), fHeight(height)
    {
        fSearchText = PString(name);
        fKind = kind;
        SetName(name);
    }
    void CalculatePreferredSize() override { SetPreferredSize(10, fHeight); }

private:
    float fHeight;
};

inline constexpr PRect kTestListFrame(0, 0, 200, 100);
inline constexpr float kTestRowPitch = 12; // row height 10 + spacing 2

class ListWindowTest : public ::testing::Test
{
protected:
    ~ListWindowTest() override { CloseWindow(); }

    // Quits the window, which deletes the list.
    void CloseWindow()
    {
        if (list != nullptr)
            list->Unsubscribe(this);
        list = nullptr;
        holder.reset();
        window = nullptr;
        rows.clear();
        TakeLog();
    }

    // A shown window whose root holds a list with the flags (and the
    // logging hook), laid out in kTestListFrame. Closes an earlier one.
    void MakeList(int flags)
    {
        CloseWindow();
        window = new TestWindow(220, 200);
        window->SetInputClock(inputClock.Clock());
        holder = std::make_unique<TestWindowHolder>(window);
        root = PlainElement(PRect(0, 0, 220, 200), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        list = new UIList(flags, &ListWindowTest::LogHook);
        list->SetUserData(this);
        list->Subscribe(this, 0xFFFF, [this](Publisher*, std::uint32_t events, void*, int value) {
            std::lock_guard<std::mutex> guard(logMutex);
            log.push_back("e" + std::to_string(events) + ":" + std::to_string(value));
        });
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(list);
        list->SetFrame(kTestListFrame);
        list->SetOffsets(10, 16, 2);
        window->UnlockViewHierarchy();
    }

    // Adds a row named `name` under the row named `parent`.
    UIListItem* Add(const char* name, const char* parent = nullptr, int kind = 0)
    {
        auto* row = new ListTestRow(name, 10, kind);
        if (!rowsTakePresses)
            row->SetFlags(row->Flags() & ~UI_REQUIRES_MOUSE_DOWN_EVENTS);
        EXPECT_TRUE(window->LockViewHierarchy());
        list->AddItem(row, -1, parent != nullptr ? rows.at(parent) : nullptr);
        window->UnlockViewHierarchy();
        rows[name] = row;
        return row;
    }
    void AddRows(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            Add(name);
    }

    // The row names in list order; hidden rows in parentheses.
    std::string Order()
    {
        std::string text;
        for (int i = 0; i < list->CountItems(); i++) {
            UIListItem* row = list->ItemAt(i);
            std::string entry = row != nullptr ? row->Name() : "null";
            if (row != nullptr && !row->IsVisible())
                entry = "(" + entry + ")";
            text += (text.empty() ? "" : " ") + entry;
        }
        return text;
    }
    // The selected rows' names in list order.
    std::string Selected()
    {
        std::string text;
        for (int i = 0; i < list->CountItems(); i++) {
            UIListItem* row = list->ItemAt(i);
            if (row != nullptr && row->IsSelected())
                text += (text.empty() ? "" : " ") + std::string(row->Name());
        }
        return text;
    }
    // A point in the n-th visible row, `down` pixels below its top.
    static PPoint InRow(int visibleIndex, float down)
    {
        return PPoint(50, kTestListFrame.top + visibleIndex * kTestRowPitch + down);
    }
    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> guard(logMutex);
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    static void LogHook(UIList* list, int code, int index)
    {
        auto* self = static_cast<ListWindowTest*>(list->UserData());
        std::lock_guard<std::mutex> guard(self->logMutex);
        self->log.push_back("h" + std::to_string(code) + ":" + std::to_string(index));
    }

    DefaultFontEngine engine;
    // The tracking loops' time; outlives the window.
    InputTestClock inputClock;
    // False: presses on rows reach the list (the rows do not want them).
    bool rowsTakePresses = true;
    TestWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    UIElement* root = nullptr;
    UIList* list = nullptr; // owned by the root
    std::map<std::string, UIListItem*> rows;
    std::mutex logMutex;
    std::vector<std::string> log; // "h<code>:<index>" and "e<bits>:<value>"
};

} // namespace test_support
