#pragma once

// The preset author name ("user_name"): what a name may be, for the
// Miscellaneous page's field and for the name read back from the settings.
// A name goes into every preset the user saves and shares, so the names of
// the factory and of the instrument's makers are kept out, however they are
// spaced or capitalised, and so is anything but ASCII letters, digits and
// spaces. The empty name is accepted (the editor then makes one up from the
// machine number).

#include "framework/UtilityKit/PString.h"

enum class PresetAuthorNameCheck {
    kAccepted,
    kReserved,          // "Reserved name!"
    kInvalidCharacters, // the letters, digits and space message
};

PresetAuthorNameCheck CheckPresetAuthorName(const PString& name);

// The message the field shows for a refusal; null for kAccepted.
const char* PresetAuthorNameRefusal(PresetAuthorNameCheck check);
