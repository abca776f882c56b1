// The gallery's page of the Edit screen's canvas: a workspace showing a
// small sound (a source through a filter into a splitter whose two branches
// meet again in an adder, plus a module without input), laid out from its
// graph at a typical window size.

#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"

namespace
{

constexpr float kCanvasWidth = 1200;
constexpr float kCanvasHeight = 800;

// Made on first use and left to the end of the process, as the editor
// window page does: the panels point at the modules and the editor.
QorinEditor* WorkspaceEditor()
{
    static QorinEditor* editor = [] {
        auto* settings = new PMessage;
        auto* unit = new Context(settings, "GalleryWorkspaceUnit");
        auto* sounds = new SoundManager;
        auto* made = new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
        made->auto_center = 16;
        return made;
    }();
    return editor;
}

Sound* WorkspaceSound()
{
    static Sound* sound = [] {
        auto* s = new Sound;
        auto add = [s](ProcessorClass id, PartialProcessor* after) {
            PartialProcessor* p = CreateProcessorForClass(id);
            if (!s->InsertProcessorAfter(p, after, nullptr)) {
                p->Release();
                return static_cast<PartialProcessor*>(nullptr);
            }
            return p;
        };
        PartialProcessor* source = add(kClassSimpleWaveforms, nullptr);
        PartialProcessor* filter = add(kClassFilter, source);
        PartialProcessor* splitter = add(kClassSplitter, filter);
        PartialProcessor* left = add(kClassADSREnvelope, splitter);
        PartialProcessor* right = add(kClassTremolo, splitter);
        PartialProcessor* adder = add(kClassAdder, left);
        if (adder != nullptr && right != nullptr)
            (void)s->ConnectProcessors(adder, right);
        (void)add(kClassVolume, adder);
        (void)add(kClassDetune, nullptr);
        return s;
    }();
    return sound;
}

UIElement* BuildWorkspacePage()
{
    UIElement* page = GalleryPageColumn("Workspace");
    auto* workspace = new UIWorkspace(WorkspaceSound(), WorkspaceEditor());
    workspace->SetSizeLimits(kCanvasWidth, kCanvasWidth, kCanvasHeight, kCanvasHeight, 0, 0);
    page->AddElement(GallerySection("Edit screen canvas at 1200 x 800", workspace));
    return page;
}

const GalleryPageEntry sWorkspace("workspace", "Workspace", BuildWorkspacePage, 310);

} // namespace
