#pragma once

#include "ui/widgets/UIspec.h"

// The settings of a guitar chord finder, as descriptions of their controls:
// the capo (guitar_tuning) and how chords are looked up and fingered
// (guitar_setup). Each is built once when the program is loaded and
// destroyed at exit; nothing in the instrument reads them yet.

namespace guitar_tuning
{

inline UIspec capo_ui =
    AsValueSelector("Capo:", -2, "%d", 0, 20, 1, 1, nullptr, "Capo position. Select 0 if unused.");

} // namespace guitar_tuning

namespace guitar_setup
{

inline UIspec from_fret_ui =
    AsValueSelector("From fret:", -2, "%d", 0, 20, 1, 1, nullptr,
                    "Chords are looked up from this fret.\nMake sure that there are at least 4-5 "
                    "frets between 'from' and 'to' frets.");
inline UIspec to_fret_ui =
    AsValueSelector("To fret:", -2, "%d", 4, 24, 1, 1, nullptr,
                    "Chords are looked up to this fret.\nMake sure that there are at least 4-5 "
                    "frets between 'from' and 'to' frets.");
inline UIspec max_frets_strech_ui =
    AsValueSelector("Max. spread:", -2, "%d", 0, 5, 1, 1, nullptr,
                    "Maximum frets spread/extent between the notes of a chord (default: 3 frets).");
inline UIspec max_fingers_needed_ui =
    AsValueSelector("Max. fingers:", -2, "%d", 0, 5, 1, 1, nullptr,
                    "Maximum number of fingers needed to play a chord. (default: 4 fingers)");
inline UIspec minimum_note_count_ui = AsValueSelector(
    "Min. notes:", -2, "%d", 3, 6, 1, 1, nullptr,
    "Minimum chord notes count; find chords on top 3-4-5 strings (default: 3 notes).");
inline UIspec minimum_interval_ui = AsValueSelector(
    "Min. interval:", -2, "%d", 0, 4, 1, 1, nullptr,
    "Minimum interval between neighboring chord notes in semitones (default: 2 semitones).");
inline UIspec ui_update_master_track_ui = AsCheckboxOld(
    "Update fingerings in all chords", "Update fingerings in all master track chords");

} // namespace guitar_setup
