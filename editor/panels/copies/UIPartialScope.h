#pragma once

#include "editor/panels/UIPartialProcessor.h"

class FrequencyScale;
class PartialScope;
class UIPartialViewer;
class UIWorkspace;

// The Partial Viewer module's panel: a live partial viewer above a
// zoomable frequency ruler that drives it. Threads and ownership as its
// base; the viewer runs a sampling thread of its own (UIPartialViewer).
class UIPartialScope : public UIPartialProcessor
{
public:
    UIPartialScope(PartialScope* module, UIWorkspace* workspace);
    ~UIPartialScope() override;

    UIPartialViewer* Viewer() const { return fViewer; }
    PartialScope* Module() const { return fModule; }
    FrequencyScale* Ruler() const { return fRuler; }

private:
    UIPartialViewer* fViewer = nullptr; // child of the body
    PartialScope* fModule = nullptr;    // not owned
    FrequencyScale* fRuler = nullptr;   // child of the body
};
