#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

class PartialProcessor;
class UIBackground;
class UIElement;
class UILabelGroup;
class UIPartialProcessor;

// The one column of controls that the parameter panels put below their
// header: a vertical "Synth Background" with inside margins, filled top to
// bottom by the panel, then closed by FinishParameterColumn.

// Room between a column's longest name and its controls.
inline constexpr float kParameterLabelPadding = 16;
inline constexpr float kParameterColumnMargin = 10;

UIBackground* MakeParameterColumn(float left = kParameterColumnMargin,
                                  float top = kParameterColumnMargin,
                                  float right = kParameterColumnMargin,
                                  float bottom = kParameterColumnMargin);
// The width of the widest name in the default font, plus `padding` (the
// padding alone without a font engine).
float ParameterLabelWidth(std::initializer_list<const char*> names, float padding);
// A label in the rows' label colour around `child` (takes ownership), its
// divider at `divider` (UILabelGroup::kAutomaticDivider: shared with the
// sibling groups).
UILabelGroup* MakeParameterLabelGroup(const char* label, float divider, UIElement* child);
// Adds a filler that takes the rest of the height, makes the column the
// panel body's only child (takes ownership) and keeps the panel tall
// enough for every control.
void FinishParameterColumn(UIPartialProcessor* panel, UIBackground* column);
// Lays the panel out and raises its reference height to its minimum
// height: the workspace keeps a panel at the proportions of its reference
// size, and a control cut off at the bottom could not be reached.
void KeepPanelTallEnough(UIPartialProcessor* panel);
// Makes the panel's body one row (`weight` its layout weight, at the
// body's data position): `column`, a "Synth Background" separator
// `separatorWidth` wide and `editor` (takes ownership of both).
void AddColumnBesideEditor(UIPartialProcessor* panel, UIElement* column, UIElement* editor,
                           float separatorWidth, float weight);

// Runs `edit` under the mutex of the module's sound (directly when the
// module is in no sound): for the edits that re-range or resize what the
// audio thread reads. The caller may hold the view lock, never the mutex.
void EditUnderSoundMutex(PartialProcessor* module, const std::function<void()>& edit);
