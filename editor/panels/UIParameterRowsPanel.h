#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "framework/UtilityKit/TList.h"

class UIMIDIParameter;

// The panel of a module that has no panel of its own yet: one parameter
// row per MIDI parameter the module registers, in the order it registers
// them, with labels of one width; a module without parameters shows its
// help text. Threads and ownership as its base.
class UIParameterRowsPanel : public UIPartialProcessor
{
public:
    UIParameterRowsPanel(PartialProcessor* processor, UIWorkspace* workspace);
    ~UIParameterRowsPanel() override;

    // Every row re-reads its parameter.
    void ProcessorInternalsChanged() override;

    const TList<UIMIDIParameter*>& Rows() const { return fRows; }
    // The labels' width: the longest parameter name in the default font,
    // plus 16 (0 without parameters).
    float LabelWidth() const { return fLabelWidth; }

private:
    TList<UIMIDIParameter*> fRows; // children of the body
    float fLabelWidth = 0;
};
