#pragma once

#include "engine/parameters/MIDIParameter.h"

#include <utility>

// Set-up shortcuts for tests: a parameter's assignments change only through
// the parameter, never in place.

// Edits the assignment at the index; false when there is none.
template <typename Edit> bool EditAssignmentAt(MIDIParameter& parameter, int index, Edit&& edit)
{
    return parameter.EditMIDIController(parameter.MIDIControllerKeyAt(index),
                                        std::forward<Edit>(edit));
}

// A copy of the assignment at the index (a default record when there is
// none).
inline MIDIControllerInfo AssignmentAt(MIDIParameter const& parameter, int index)
{
    MIDIControllerInfo copy;
    (void)parameter.CopyMIDIController(parameter.MIDIControllerKeyAt(index), copy);
    return copy;
}

// The index of the assignment with the key, -1 when there is none.
inline int AssignmentIndex(MIDIParameter const& parameter, std::uint32_t key)
{
    for (int i = 0; i < parameter.CountMIDIControllers(); i++) {
        if (parameter.MIDIControllerKeyAt(i) == key)
            return i;
    }
    return -1;
}
