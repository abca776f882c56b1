#pragma once

class MIDIParameter;
class PartialProcessor;
class UIElement;

// The quantity a keyframe-timeline panel edits: 0 rate, 1 depth, 2 phase.
// Panels with a single timeline pass 1; 2 is a quantity that cannot change
// in time.
using EditingTarget = int;

// The shared content of every panel's time-mode layer: the timeline
// parameter's row and a few lines on how the timeline is driven, with a
// link that assigns a "Passing Time" controller to it when it has none.
// "not possible to edit" for target 2, an internal-error line for a null
// parameter. The caller opens the returned element (and owns it until it
// does). On the window's threads, under the view-hierarchy lock.
UIElement* CreateTimeModeMenuGeneric(PartialProcessor* processor, EditingTarget target,
                                     MIDIParameter* parameter);
