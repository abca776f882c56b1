/*
 * Supplies only the wording of a curve panel for a vibrato module: the base class receives the
 * module, the workspace and these texts, and does the rest.
 */
#include "editor/panels/modulators/UIVibrato.h"

#include "engine/modules/modulators/Vibrato.h"

namespace vibrato_panel
{

// Order matters: help for rate, depth, phase, then titles likewise.
constexpr UILFOCurvePanel::Texts kTexts = {
    "Edit vibrato LFO rate (frequency) for partials,\nas a function of partial frequency.",
    "Edit vibrato depth (amplitude) for partials,\nas a function of partial frequency.",
    "Edit vibrato initial phase for partials,\nas a function of partial frequency.",
    "Vibrato LFO Rate",
    "Vibrato LFO Depth",
    "Vibrato Phase",
};

} // namespace vibrato_panel

UIVibrato::UIVibrato(Vibrato* module, UIWorkspace* workspace)
    : UILFOCurvePanel(module, workspace, vibrato_panel::kTexts)
{
}

UIVibrato::~UIVibrato() = default;
