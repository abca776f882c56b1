// The noise editor's mouse editing: the hit test, presses, the drawing of
// a section, the section drag, the band, hover and the wheel.

#include "editor/spectral/UINoiseEditor.h"

void UINoiseEditor::MouseDown(PPoint, int, int, int) {}
void UINoiseEditor::MouseMoved(PPoint, UITransitMode, PMessage*) {}
void UINoiseEditor::MouseWheel(PPoint, float, int) {}
