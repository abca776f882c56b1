#pragma once

#include "engine/sound/Tuning.h"
#include "framework/UtilityKit/PString.h"

#include <memory>
#include <vector>

// The tuning presets the Tuning page offers, read from the text file
// "TuningPresets.txt" in the folder "Tunings" of the data folder. Each line
// of the file is one preset:
//
//   name="Werckmeister III"; count=12;
//   notes=0,-9.8,-7.8,-5.9,-9.8,-2,-11.7,-3.9,-7.8,-11.7,-3.9,-7.8;
//
// `notes` holds the cent offsets of the twelve steps above the base note,
// step 0 first. A line counts only with a name and a count of exactly 12;
// other lines, comments ('#') and empty lines are passed over. Each value is
// the leading decimal number of its item ("11.7 cents" reads 11.7, an empty
// item or any other text 0); "nan", "inf" and hexadecimal read as 0, so no
// preset carries a value a tuning cannot use.
//
// The list owns its presets. One thread at a time (the settings page's).
// The leading decimal number of a text, as the presets file and the Tuning
// page read numbers: optional blanks and sign, digits with an optional
// point; no exponent, "nan", "inf" or "0x". False (and 0) when the text
// does not begin with one. The digits are summed in a double.
bool ReadLeadingDecimal(char const* text, double* value);

class TuningPresets
{
public:
    static constexpr char const* kFolderName = "Tunings";
    static constexpr char const* kFileName = "TuningPresets.txt";
    static constexpr int kStepCount = 12;

    // The file in the data folder: <documents>/Vaxo/Tunings/TuningPresets.txt.
    static PString DefaultPath();

    // Appends one relative preset per usable line of the file, in file
    // order, without emptying the list first. 0 when the file was opened
    // (whatever it held), -1 when it could not be. The data folder's file
    // is first written with the built-in presets when there is none yet
    // (a new user's), so that the page offers the usual temperaments.
    int ImportTunings();
    int ImportTunings(char const* path);

    // Writes the built-in presets (equal temperament, just intonation,
    // Pythagorean, quarter-comma meantone, Werckmeister III, Vallotti) to
    // `path` unless something is there already; its folders are made. 0 when
    // the file is there afterwards, -1 when it could not be written.
    static int WriteDefaultFile(char const* path);

    // The first preset whose name equals `name` exactly, or null.
    TuningDef* LookupTuning(char const* name) const;

    int CountTunings() const { return static_cast<int>(fTunings.size()); }
    // Null outside 0 .. CountTunings() - 1.
    TuningDef* TuningAt(int index) const;

private:
    std::vector<std::unique_ptr<TuningDef>> fTunings;
};
