#pragma once

// The colour entries the spectral editors (rulers, curve editors, keyframe
// timelines, partial editors, partial viewers) draw with, registered with
// their default values in the default colour manager. The workspace
// registers them with the rest of its table; a window that shows one of
// these editors without a workspace registers them itself. Registering
// keeps the value a theme or the user's settings already gave an entry.
void RegisterSpectralEditorColors();
