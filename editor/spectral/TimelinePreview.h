#pragma once

// The preview a keyframe strip shows over its editor while a press is held
// off the keyframes: a view copy of the editor bound to a module of its own
// that holds the morph at the pointer. The module lives exactly as long as
// the copy and outlasts the editor's destructor.

#include "framework/UtilityKit/PPoint.h"

#include <memory>

template <typename Module> struct TimelinePreviewModule {
    std::unique_ptr<Module> module = std::make_unique<Module>();
};

template <typename Editor, typename Module>
class TimelinePreview : private TimelinePreviewModule<Module>, public Editor
{
public:
    explicit TimelinePreview(Editor* other) : Editor(other) {}
    using TimelinePreviewModule<Module>::module;

    // A copy of `editor` whose module `fill(preview)` fills, bound to it and
    // placed over `editor` (`corner`, window coordinates).
    template <typename Fill>
    static TimelinePreview* Create(Editor* editor, PPoint& corner, Fill&& fill)
    {
        auto* preview = new TimelinePreview(editor);
        fill(preview);
        preview->SetSourcePartials(preview->module.get(), false);
        corner = editor->Frame().LeftTop();
        return preview;
    }
};
