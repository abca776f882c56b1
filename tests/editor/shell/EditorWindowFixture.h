#pragma once

// An editor in a scripted test window, as the plug-in unit links them: the
// editor's context under a root context (named as the test asks), a sound
// manager, and the window's looper running with every code routed to the
// editor's handler.

#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIString.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support
{

class EditorInWindow
{
public:
    explicit EditorInWindow(char const* rootName = "TestUnit")
        : fRoot(std::make_unique<Context>(&fSettings, rootName))
    {
        window = new TestWindow(600, 400);
        EXPECT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 600, 400), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        editor = new QorinEditor(fRoot.get(), &manager, nullptr, nullptr, nullptr, window);
        (void)window->AddMessageHandler(PLooper::kAnyMessage,
                                        QorinEditor::mainwindow_message_handler, editor);
    }
    ~EditorInWindow()
    {
        (void)window->RemoveMessageHandler(PLooper::kAnyMessage,
                                           QorinEditor::mainwindow_message_handler, editor);
        (void)editor->Release();
        window->Quit();
    }
    EditorInWindow(EditorInWindow const&) = delete;
    EditorInWindow& operator=(EditorInWindow const&) = delete;

    // Waits until the looper has handled everything posted before.
    void Settle()
    {
        std::atomic<bool> reached{false};
        ASSERT_EQ(window->PostLambda([&reached] { reached.store(true); }), 0);
        ASSERT_TRUE(WaitUntil([&reached] { return reached.load(); }));
    }

    // The roots of the window's layers, bottom to top (under the view lock).
    std::vector<UIElement*> LayerRoots()
    {
        std::vector<UIElement*> roots;
        if (!window->LockViewHierarchy())
            return roots;
        for (int i = 0; i < window->CountLayers(); i++) {
            if (UIWindowBase::layer_info* layer = window->LayerAt(i); layer && layer->root)
                roots.push_back(layer->root);
        }
        window->UnlockViewHierarchy();
        return roots;
    }

    DefaultFontEngine fonts;
    PMessage fSettings;
    std::unique_ptr<Context> fRoot;
    SoundManager manager;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    QorinEditor* editor = nullptr;
};

// Every element of a tree of type T, pre-order.
template <typename T> void CollectAll(UIElement* tree, std::vector<T*>& found)
{
    if (tree == nullptr)
        return;
    if (auto* match = dynamic_cast<T*>(tree))
        found.push_back(match);
    for (int i = 0; i < tree->CountChildren(); i++)
        CollectAll(tree->ChildAt(i), found);
}

template <typename T> std::vector<T*> FindAll(UIElement* tree)
{
    std::vector<T*> found;
    CollectAll(tree, found);
    return found;
}

// The texts of the tree's strings, pre-order.
inline std::vector<std::string> StringTexts(UIElement* tree)
{
    std::vector<std::string> texts;
    for (UIString* string : FindAll<UIString>(tree))
        texts.emplace_back(string->Text() != nullptr ? string->Text() : "");
    return texts;
}

// Whether one of the window's layers shows `text` in a string.
inline bool AnyLayerShowsText(EditorInWindow& fixture, std::string const& text)
{
    for (UIElement* root : fixture.LayerRoots()) {
        const std::vector<std::string> texts = StringTexts(root);
        if (std::find(texts.begin(), texts.end(), text) != texts.end())
            return true;
    }
    return false;
}

// The keys and modifiers the editor's key commands are pressed with.
inline constexpr int kKeyF10 = 0x100a;
inline constexpr int kKeyEscape = 27;
inline constexpr int kModShift = 1;
inline constexpr int kModControl = 2;
inline constexpr char const* kExpertOnText = "Expert settings enabled (after restart)";

} // namespace test_support
