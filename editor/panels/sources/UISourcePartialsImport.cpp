// The partial source panel's imports: the wavetable importers (a frame into
// the edited set, every frame into the keyframes, a new module on the
// workspace), spectrum files, and audio files dropped on the panel. The
// reading, analysis and writing are WaveTableImport's; the layer is
// UIWaveTableImporter.

#include "editor/panels/sources/UISourcePartials.h"

#include "editor/panels/sources/UIWaveTableImporter.h"
#include "editor/panels/sources/WaveTableImport.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <memory>
#include <string_view>

namespace source_partials_import
{

namespace wi = wavetable_import;

constexpr char kDropFailure[] =
    "Error loading file.\nMake sure it is a supported wavetable format.";

// After an import into the panel's module: the panel, while it still
// exists, re-reads the module. The check and the refresh run under the
// window's view lock, which the panel's deletion takes too.
std::function<void()> Refresher(UISourcePartials* panel, bool allKeyframes)
{
    std::weak_ptr<char> alive = panel->life_token;
    UIWindowBase* window = panel->Window();
    return [panel, alive, window, allKeyframes] {
        std::unique_ptr<AutoLock> lock;
        if (window != nullptr)
            lock = std::make_unique<AutoLock>(window->ViewHierarchyLocker());
        if (!alive.expired())
            panel->RefreshAfterImport(true, allKeyframes);
    };
}

// Whether the tree holds a button labelled `label`.
bool HoldsButton(UIElement* tree, std::string_view label)
{
    if (tree == nullptr)
        return false;
    if (auto* button = dynamic_cast<UIButton*>(tree);
        button != nullptr && label == button->Label().String())
        return true;
    for (int i = 0; i < tree->CountChildren(); i++)
        if (HoldsButton(tree->ChildAt(i), label))
            return true;
    return false;
}

// The "Set Up Partials" layer whose buttons opened the file panel (the
// topmost layer that holds "Wavetable..."), which closes with the importer;
// 0 when it is no longer open. Under the view lock.
layer_id SetUpPartialsLayer(UIWindowBase* window)
{
    for (int i = window->CountLayers() - 1; i >= 0; i--) {
        UIWindowBase::layer_info* layer = window->LayerAt(i);
        if (layer != nullptr && HoldsButton(layer->root, "Wavetable..."))
            return layer->id;
    }
    return 0;
}

QorinEditor* EditorOf(UISourcePartials* panel)
{
    UIWorkspace* workspace = panel->Workspace();
    return workspace != nullptr ? workspace->Editor() : nullptr;
}

} // namespace source_partials_import

void UISourcePartials::MessageDropped(PPoint point, PMessage* message)
{
    namespace spi = source_partials_import;
    const char* file = message != nullptr ? message->FindString("file") : nullptr;
    if (file == nullptr)
        return;
    UIWindowBase* window = Window();
    auto buffer = std::make_unique<FileBuffer>();
    if (wavetable_import::ReadAudioFile(file, *buffer) != wavetable_import::kOK) {
        if (window != nullptr)
            window->AddAnimatedErrorMessageV2(spi::kDropFailure);
        return;
    }
    // Opened by a drop: nothing beneath closes with it.
    (void)UIWaveTableImporter::Open(window, BuildCompleteWaveTableImporter(buffer.release()), point,
                                    0);
}

UIElement* UISourcePartials::BuildWaveTableImporter(FileBuffer* buffer)
{
    return new UIWaveTableImporter(
        UIWaveTableImporter::Kind::kFrame, buffer,
        UIWaveTableImporter::FrameInto(source, source_partials_import::Refresher(this, false)));
}

UIElement* UISourcePartials::BuildCompleteWaveTableImporter(FileBuffer* buffer)
{
    return new UIWaveTableImporter(
        UIWaveTableImporter::Kind::kComplete, buffer,
        UIWaveTableImporter::KeyframesInto(source, source_partials_import::Refresher(this, true)));
}

UIElement* UISourcePartials::BuildCompleteWaveTableImporter(UIWorkspace* workspace,
                                                            FileBuffer* buffer)
{
    return new UIWaveTableImporter(UIWaveTableImporter::Kind::kWorkspace, buffer,
                                   UIWaveTableImporter::NewModuleOn(workspace));
}

void UISourcePartials::ImportSpectrumFile(const char* path)
{
    if (path == nullptr)
        return;
    if (QorinEditor* editor = source_partials_import::EditorOf(this))
        editor->last_csv_path = path;
    (void)UIWaveTableImporter::ImportSpectrumFile(source, path,
                                                  source_partials_import::Refresher(this, true));
}

void UISourcePartials::ImportWaveTableFile(const char* path, bool complete, PRect anchor)
{
    if (path == nullptr)
        return;
    if (QorinEditor* editor = source_partials_import::EditorOf(this))
        editor->last_wavetable_path = path;
    FileBuffer* buffer = UIWaveTableImporter::ReadWaveTableFile(path);
    UIWindowBase* window = Window();
    if (buffer == nullptr || window == nullptr) {
        delete buffer;
        return;
    }
    UIElement* content =
        complete ? BuildCompleteWaveTableImporter(buffer) : BuildWaveTableImporter(buffer);
    layer_id parent = 0;
    {
        AutoLock lock(window->ViewHierarchyLocker());
        parent = source_partials_import::SetUpPartialsLayer(window);
    }
    const PPoint below((anchor.left + anchor.right) / 2, anchor.bottom);
    (void)UIWaveTableImporter::Open(window, content, below, parent);
}
