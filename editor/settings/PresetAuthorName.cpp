/*
 * Judges a name in two steps and turns the verdict into a message. The reserved names are compared
 * with a folded copy, the character rule is applied to the name as typed, and the first refusal
 * wins.
 */
#include "editor/settings/PresetAuthorName.h"

namespace
{

// Compared with the name's spaces removed and its letters in lower case.
constexpr const char* kReservedAuthorNames[] = {"factorypreset", "noriv", "norivtessal"};

// Letters (both cases), digits and the space; nothing else.
constexpr PString::PStringFormat kAuthorNameCharacters =
    PString::kFormatLowerCase | PString::kFormatUpperCase | PString::kFormatDigits |
    PString::kFormatSpace;

} // namespace

PresetAuthorNameCheck CheckPresetAuthorName(const PString& name)
{
    // "No Riv" folds to "noriv" and is refused. The whole folded name has to match, so "Noriv 2"
    // is not reserved.
    const PString folded = name.RemoveChar(' ').LowerCase();
    for (const char* reserved : kReservedAuthorNames) {
        if (folded == reserved)
            return PresetAuthorNameCheck::kReserved;
    }
    if (!name.Validate(kAuthorNameCharacters))
        return PresetAuthorNameCheck::kInvalidCharacters;
    return PresetAuthorNameCheck::kAccepted;
}

const char* PresetAuthorNameRefusal(PresetAuthorNameCheck check)
{
    switch (check) {
    case PresetAuthorNameCheck::kReserved:
        return "Reserved name!";
    case PresetAuthorNameCheck::kInvalidCharacters:
        return "Name should consist of only letters, numbers and space!\n"
               "No special characters are allowed.";
    case PresetAuthorNameCheck::kAccepted:
        // Acceptance has no message and falls through to the null below.
        break;
    }
    return nullptr;
}
