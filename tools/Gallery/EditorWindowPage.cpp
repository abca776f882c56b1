// The gallery's page of the editor's main window: a real editor over a
// sound manager that plays nothing, its status line over the workspace,
// laid out at a typical window size. The screens behind the workspace
// stay hidden, as in a new editor.

#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"

#include <cstdio>

namespace
{

constexpr float kWindowWidth = 960;
constexpr float kWindowHeight = 420;

// One editor for the gallery's whole run: the buttons of every tree it
// builds call back into it, and a tree lives until the next page replaces
// it. Made on first use and left to the end of the process on purpose, so
// that no static destructor runs after the toolkit has gone.
QorinEditor* GalleryEditor()
{
    static QorinEditor* editor = [] {
        auto* settings = new PMessage;
        auto* unit = new Context(settings, "GalleryUnit");
        auto* sounds = new SoundManager;
        return new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
    }();
    return editor;
}

UIElement* BuildEditorWindowPage()
{
    UIElement* page = GalleryPageColumn("Editor window");
    QorinEditor* editor = GalleryEditor();
    editor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "Glass Pad"; });
    UIElement* window = editor->BuildMainTree();
    window->SetSizeLimits(kWindowWidth, kWindowWidth, kWindowHeight, kWindowHeight, 0, 0);
    page->AddElement(GallerySection("Main window at 960 x 420", window));
    // The status line alone where the window is narrow and wide: its parts
    // give way rather than the last one being cut.
    for (float width : {600.0f, 800.0f, 1200.0f, 1920.0f}) {
        UIElement* line = editor->CreateStatusLine();
        line->AddLayoutRuleForceWidth(width);
        char title[64];
        std::snprintf(title, sizeof title, "Status line at %.0f wide", double(width));
        page->AddElement(GallerySection(title, GalleryRow({line})));
    }
    return page;
}

const GalleryPageEntry sEditorWindow("editor-window", "Editor window", BuildEditorWindowPage, 300);

} // namespace
