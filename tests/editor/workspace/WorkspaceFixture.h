#pragma once

// A workspace filling a scripted test window (1200 x 800), shown by an
// editor whose preferences the tests set, over a sound the test builds.

#include "editor/panels/UIPartialProcessor.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIURLString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support
{

class WorkspaceInWindow
{
public:
    static constexpr float kWidth = 1200;
    static constexpr float kHeight = 800;

    explicit WorkspaceInWindow(int autoCenter = 0)
        : fRoot(std::make_unique<Context>(&fSettings, "WorkspaceTest"))
    {
        window = new TestWindow(kWidth, kHeight);
        EXPECT_NE(window->Run(), 0);
        editor = new QorinEditor(fRoot.get(), &manager, nullptr, nullptr, nullptr, window);
        editor->auto_center = autoCenter;
        workspace = new UIWorkspace(nullptr, editor);
        window->SetRootElement(workspace, false, true, false);
        window->OpenWindow();
        Pass();
    }
    ~WorkspaceInWindow()
    {
        (void)editor->Release();
        window->Quit();
    }
    WorkspaceInWindow(WorkspaceInWindow const&) = delete;
    WorkspaceInWindow& operator=(WorkspaceInWindow const&) = delete;

    // The main thread's tick: layouts and the picture.
    void Pass() { (void)window->RunMainThreadPass(); }

    void Show(Sound* sound)
    {
        workspace->Clear();
        workspace->SetSound(sound);
        Pass();
    }

    UIPartialProcessor* PanelOf(PartialProcessor* processor)
    {
        for (int i = 0; i < workspace->Panels().CountItems(); i++) {
            UIPartialProcessor* panel = workspace->Panels().ItemAt(i);
            if (panel != nullptr && panel->fProcessor == processor)
                return panel;
        }
        return nullptr;
    }

    // `source` alone on the one line of a new sound (four voices) on
    // channel 0 at `rate`, shown; the manager owns the sound.
    Sound* ShowSourceAlone(PartialProcessor* source, int rate)
    {
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(source, nullptr);
        auto* sound = new Sound();
        sound->SetMaximumPolyphony(4);
        sound->AddProcessorQueue(queue);
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(rate);
        Show(sound);
        return sound;
    }

    // The content of the top layer; null without one.
    UIElement* TopLayer()
    {
        UIViewLock lock(window);
        const int count = window->CountLayers();
        UIWindowBase::layer_info* layer = count > 0 ? window->LayerAt(count - 1) : nullptr;
        return layer != nullptr ? layer->root : nullptr;
    }

    void CloseLayers()
    {
        UIViewLock lock(window);
        while (window->CountLayers() > 0)
            window->RemoveTopLayer(true);
    }

    // Waits for the view animation to settle.
    bool Settle()
    {
        return WaitUntil([this] { return !workspace->IsAnimating(); });
    }

    DefaultFontEngine fonts;
    PMessage fSettings;
    std::unique_ptr<Context> fRoot;
    SoundManager manager;
    TestWindow* window = nullptr;
    QorinEditor* editor = nullptr;
    UIWorkspace* workspace = nullptr;
};

// The links of a menu tree, pre-order.
inline void CollectLinks(UIElement* tree, std::vector<UIURLString*>& links)
{
    if (tree == nullptr)
        return;
    if (auto* link = dynamic_cast<UIURLString*>(tree))
        links.push_back(link);
    for (int i = 0; i < tree->CountChildren(); i++)
        CollectLinks(tree->ChildAt(i), links);
}

inline std::vector<std::string> LinkTexts(UIElement* menu)
{
    std::vector<UIURLString*> links;
    CollectLinks(menu, links);
    std::vector<std::string> texts;
    for (UIURLString* link : links)
        texts.emplace_back(link->Text() != nullptr ? link->Text() : "");
    return texts;
}

// Presses the link with the text; false when the menu has none.
inline bool Choose(UIElement* menu, std::string const& text)
{
    std::vector<UIURLString*> links;
    CollectLinks(menu, links);
    for (UIURLString* link : links)
        if (link->Text() != nullptr && text == link->Text()) {
            link->MouseDown(PPoint(), 1, 0, 1);
            return true;
        }
    return false;
}

inline std::string InsertText(ProcessorClass id)
{
    return std::string("Insert [b]") + ProcessorNameByID(id).String() + "[/b]";
}

} // namespace test_support
