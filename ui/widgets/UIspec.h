#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

// One choice of a setting description: its label and two numbers for the
// control that will show it.
struct UIspecChoice {
    PString label;
    std::int64_t value = 0;
    std::int64_t data = 0;
};

// UIspec: a plain record that describes one setting control before any
// control exists: its kind (the low byte of fKind), label, help text, printf
// format, numeric range and optional choices. AsValueSelector and
// AsCheckboxOld fill one for their kind. Nothing builds controls from these
// descriptions yet: what the float fields, fFourth, fExtraText, fSpareText,
// fChoiceWord and fTail mean is for such a builder to decide, keeping the
// defaults.
//
// Ownership: a description owns its texts and its choices. It moves (the
// moved-from one forgets its choices) but does not copy, so that two
// descriptions never free one choice array.
//
// Threads: none of its own; descriptions are built and destroyed by whoever
// holds them (the process-wide ones at load and exit).
class UIspec
{
public:
    static constexpr std::int32_t kKindNone = 0;
    static constexpr std::int32_t kKindCheckboxOld = 11;
    static constexpr std::int32_t kKindValueSelector = 30;

    UIspec();
    UIspec(UIspec&& other) noexcept;
    UIspec(const UIspec&) = delete;
    UIspec& operator=(const UIspec&) = delete;
    UIspec& operator=(UIspec&&) = delete;
    ~UIspec();

    std::int32_t ControlKind() const { return fKind & 0xFF; }

    // Replaces the choices with one per label (values 0, 1, ...); a null
    // label is the empty text. A count of 0 or less, or null labels, leaves
    // none.
    void SetChoices(const char* const* labels, int count);
    std::int64_t CountChoices() const { return fChoiceCount; }
    // Null outside 0..count-1.
    const UIspecChoice* ChoiceAt(std::int64_t index) const;

    std::int32_t fKind = kKindNone;
    std::int32_t fKindData = 0;
    PString fHelp;
    PString fFormat;
    PString fExtraText;
    PString fSpareText;
    PString fLabel;
    float fParameter = -3;
    float fBounds[4] = {-1, -1, -1, -1};
    float fOffsets[2] = {-100, -100};
    std::int64_t fMinimum = 0;
    std::int64_t fMaximum = 0;
    std::int64_t fStep = 0;
    std::int64_t fFourth = 0;
    std::uint64_t fChoiceWord = 0;
    std::int32_t fTail = 128;

private:
    void FreeChoices();

    UIspecChoice* fChoices = nullptr; // owned, an array of fChoiceCount
    std::int64_t fChoiceCount = 0;
};

// An integer value box: its label, the float parameter, the value's printf
// format, its range and step, a fourth number, an optional further text
// (null: empty) and the help text. Null texts are empty.
class AsValueSelector : public UIspec
{
public:
    AsValueSelector(const char* label, float parameter, const char* format, int minimum,
                    int maximum, int step, int fourth, const char* extraText, const char* help);
};

// An old-style check box: its label and help text.
class AsCheckboxOld : public UIspec
{
public:
    AsCheckboxOld(const char* label, const char* help);
};
