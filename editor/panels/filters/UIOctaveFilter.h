#pragma once

#include "editor/panels/filters/UIFilter.h"

class OctaveFilter;

// The panel of the "Octave Filter" module: gain over one octave, 1 to 2,
// of frequencies (1 is the note C) or of partial numbers.
class UIOctaveFilter : public UITimelineFilterPanel
{
public:
    UIOctaveFilter(OctaveFilter* module, UIWorkspace* workspace);
    ~UIOctaveFilter() override;
};
