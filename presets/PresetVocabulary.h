#pragma once

#include "framework/UtilityKit/TArray.h"

#include <cstdint>

// The names of the instrument-type bits and tag bits of presets. The tables
// are filled once with the program's static data and never change.
struct InstrumentType {
    char const* name;
    std::uint64_t bits; // a single bit
};

struct PresetTag {
    char const* name;
    std::uint64_t bits; // a single bit
};

// In stored order (instrument types: also ascending by name).
TArrayInit<InstrumentType> const& p_instrument_types();
TArrayInit<PresetTag> const& p_preset_tags();
// A bit space of its own, separate from the attribute tags.
TArrayInit<PresetTag> const& p_preset_synthesized_tags();
