// The keyframe strip under the noise editor.

#include "editor/spectral/NoiseTimeline.h"

#include "editor/spectral/TimelinePreview.h"
#include "editor/spectral/UINoiseEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"

NoiseTimeline::NoiseTimeline(UINoiseEditor* editor) : fEditor(editor) {}

// Null without an editor; Keyframes() and StoreActiveIndex() pass that on instead of dereferencing
// it.
NoisePartials* NoiseTimeline::Source() const
{
    return fEditor != nullptr ? fEditor->source : nullptr;
}

// The array stays owned by the module, so it is fetched anew for each operation and not kept.
PartialBreakpointArray* NoiseTimeline::Keyframes() const
{
    NoisePartials* source = Source();
    return source != nullptr ? source->timeline.get() : nullptr;
}

std::mutex* NoiseTimeline::SoundMutex() const
{
    return fEditor != nullptr ? fEditor->SoundMutex() : nullptr;
}

void NoiseTimeline::ShowKeyframe(int index)
{
    fEditor->SetActiveBreakpoint(index);
}

void NoiseTimeline::StoreActiveIndex(int index)
{
    if (NoisePartials* source = Source(); source != nullptr)
        source->active_keyframe = index;
}

int NoiseTimeline::AddKeyframe(float position, bool copy)
{
    NoisePartials* source = Source();
    int index = 0;
    // The module sizes its voices for the new keyframe's sections.
    StructuralEdit([&] {
        // Index 0 counts as nothing added: the module is not told, though the editor still shows
        // keyframe 0.
        index = source->timeline->AddPartials(position, copy, true);
        if (index != 0)
            source->PartialsChanged(true);
    });
    fEditor->SetActiveBreakpoint(index);
    fEditor->ReportChange();
    return index;
}

void NoiseTimeline::RemoveKeyframe(int index)
{
    NoisePartials* source = Source();
    StructuralEdit([&] {
        source->timeline->RemoveBreakpoint(index);
        source->PartialsChanged(true);
    });
    // DeleteKeyframe() refuses index 0, so index - 1 names a keyframe: removing 2 activates 1. The
    // mark is set after the removal, which took along any flag the removed keyframe carried.
    MarkActive(index - 1);
    fEditor->SetActiveBreakpoint(index - 1);
    fEditor->ReportChange();
}

void NoiseTimeline::KeyframeMoved()
{
    // Restores only the order. The consistency check in SortKeyframes() could drop the keyframe
    // still being dragged, so it waits for DragEnded().
    PartialBreakpointArray* array = Keyframes();
    StructuralEdit([array] {
        array->breakpoints.Sort([](const Partials* a, const Partials* b) {
            return a->keyframe_position < b->keyframe_position;
        });
    });
}

void NoiseTimeline::DragEnded()
{
    NoisePartials* source = Source();
    StructuralEdit([&] {
        SortKeyframes();
        source->PartialsChanged(true);
    });
    fEditor->ReportChange();
}

UIElement* NoiseTimeline::CreatePreview(float position, PPoint& corner)
{
    return TimelinePreview<UINoiseEditor, NoisePartials>::Create(
        fEditor, corner, [&](UIElement* preview) { UpdatePreview(preview, position); });
}

void NoiseTimeline::UpdatePreview(UIElement* element, float position)
{
    // The cast relies on CreatePreview() having made the element with these same template
    // arguments.
    auto* preview = static_cast<TimelinePreview<UINoiseEditor, NoisePartials>*>(element);
    FillMorph(preview->module->partials, position, true);
    preview->MarkWaveformStale();
}
