/*
 * Sets up the shared timeline filter panel for a single octave; the constructor passes on the
 * octave flag and its own help texts, and the base does the building and editing.
 */
#include "editor/panels/filters/UIOctaveFilter.h"

#include "engine/modules/filters/OctaveFilter.h"

namespace octave_filter_panel
{

constexpr const char* kFrequencyHelp =
    "[b][*1.2]Edit frequency envelope[/*][/b] (partials converted to frequencies).\nHorizontal "
    "scale: frequency (from 0 to half sampling rate) mapped to 1 octave\n\nNote: it is not "
    "possible to convert between the two editing modes.";
constexpr const char* kPartialsHelp =
    "[b][*1.2]Edit partials[/*][/b] (1=fundamental frequency, N=Nth harmonic)\nHorizontal "
    "scale: partial frequency (multiplier of fundamental frequency) mapped to 1 octave\nNote: "
    "fractional partial frequencies are possible.\n\nNote: it is not possible to convert "
    "between the two editing modes.";

} // namespace octave_filter_panel

// The harmonic count can be null because the base's octave branch binds no count and takes its
// limits from the fixed range 1 to 2.
UIOctaveFilter::UIOctaveFilter(OctaveFilter* module, UIWorkspace* workspace)
    : UITimelineFilterPanel(module, workspace, true, nullptr, octave_filter_panel::kFrequencyHelp,
                            octave_filter_panel::kPartialsHelp)
{
}

UIOctaveFilter::~UIOctaveFilter() = default;
