#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/modulators/TremoloCC.h"
#include "engine/modules/modulators/VibratoCC.h"

class UIButton;
class UIMIDIParameter;
class UIUniversalController;

// The panel of the "Tremolo CC" and "Vibrato CC" modules: the rate and
// depth rows, the LFO shape button (it opens the LFO shape chooser, see
// LFOShapeEditor.h) and the trigger chooser ("Free Running", "Note On",
// "Note Off"). Threads and ownership as its base; the shape button's click
// runs on the window's input thread.
class UITremoloVibratoCC : public UIPartialProcessor
{
public:
    ~UITremoloVibratoCC() override;

    // The rows, the trigger chooser and the shape button show the module's
    // settings (after a module preset, a reset or a mutation).
    void ProcessorInternalsChanged() override;
    // Opens the chooser beside the shape button, as a click does.
    void OpenShapeChooser();

    TremoloVibratoCC* Module() const { return fModule; }
    UIMIDIParameter* RateRow() const { return fRate; }
    UIMIDIParameter* DepthRow() const { return fDepth; }
    UIUniversalController* TriggerChooser() const { return fTrigger; }
    UIButton* ShapeButton() const { return fShapeButton; }

protected:
    UITremoloVibratoCC(TremoloVibratoCC* module, UIWorkspace* workspace);

private:
    TremoloVibratoCC* fModule = nullptr;       // not owned
    UIUniversalController* fTrigger = nullptr; // in the column, as the rest
    UIMIDIParameter* fRate = nullptr;
    UIMIDIParameter* fDepth = nullptr;
    UIButton* fShapeButton = nullptr;
};

class UITremoloCC : public UITremoloVibratoCC
{
public:
    UITremoloCC(TremoloCC* module, UIWorkspace* workspace) : UITremoloVibratoCC(module, workspace)
    {
    }
};

class UIVibratoCC : public UITremoloVibratoCC
{
public:
    UIVibratoCC(VibratoCC* module, UIWorkspace* workspace) : UITremoloVibratoCC(module, workspace)
    {
    }
};
