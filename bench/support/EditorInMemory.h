#pragma once

// The editor as the plug-in unit makes it, over a sound manager of the
// benchmark's, its window built in a window that draws into memory. Not the
// first run, so no welcome panel covers the window.

#include "bench/support/MemoryWindow.h"
#include "bench/support/UIScreenTree.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PresetDB;

namespace bench_support
{

struct EditorSetup {
    int width = 1200;
    int height = 800;
    PresetDB* presets = nullptr; // not owned; must outlive the editor
    // Stored editor preferences on top of the two every benchmark sets.
    std::vector<std::pair<const char*, std::int32_t>> preferences;
    // Runs on the editor before its window is built (empty: nothing).
    std::function<void(QorinEditor&)> beforeBuild;
    // The screen shown once the window is built; -1 keeps the first.
    int screen = -1;
};

class EditorInMemory
{
public:
    // `sounds` must outlive the editor.
    EditorInMemory(SoundManager& sounds, EditorSetup const& setup)
    {
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", 1);
        stored.AddInt32("auto_set_font_size", 0);
        for (auto const& [name, value] : setup.preferences)
            stored.AddInt32(name, value);
        fSettings.AddMessage("Editor", &stored);
        fUnit = std::make_unique<Context>(&fSettings, "BenchUnit");
        fWindow = new MemoryWindow(setup.width, setup.height);
        fEditor = new QorinEditor(fUnit.get(), &sounds, nullptr, setup.presets, nullptr, fWindow);
        if (setup.beforeBuild)
            setup.beforeBuild(*fEditor);
        fEditor->BuildEditorWindow(float(setup.width), float(setup.height));
        if (setup.screen >= 0)
            fEditor->SetMainScreen(static_cast<QorinEditor::ActiveScreen>(setup.screen));
        fWindow->Pass();
        fWindow->Pass();
    }
    ~EditorInMemory()
    {
        (void)fEditor->Release();
        fWindow->Quit();
    }
    EditorInMemory(EditorInMemory const&) = delete;
    EditorInMemory& operator=(EditorInMemory const&) = delete;

    MemoryWindow* Window() const { return fWindow; }
    QorinEditor* Editor() const { return fEditor; }

private:
    ScreenFont fFont;
    PMessage fSettings;
    std::unique_ptr<Context> fUnit;
    MemoryWindow* fWindow = nullptr;
    QorinEditor* fEditor = nullptr;
};

} // namespace bench_support
