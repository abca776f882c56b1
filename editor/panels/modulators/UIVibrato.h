#pragma once

#include "editor/panels/modulators/UITremolo.h"

class Vibrato;

// The panel of the "Vibrato" module: the partials' frequency LFOs.
class UIVibrato : public UILFOCurvePanel
{
public:
    UIVibrato(Vibrato* module, UIWorkspace* workspace);
    ~UIVibrato() override;
};
