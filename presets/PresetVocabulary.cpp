#include "presets/PresetVocabulary.h"

#include "presets/PresetDB.h"

#include <algorithm>
#include <cstring>

// The tables are function-local statics: built once on first use (also when
// another file's static initialiser asks first) and never changed, so
// readers on any thread see the same rows without a lock.

TArrayInit<InstrumentType> const& p_instrument_types()
{
    static TArrayInit<InstrumentType> const sTypes{
        {"Arpeggiated", 0x1}, {"Bass", 0x2},          {"Bells", 0x4},        {"Brass", 0x8},
        {"Chords", 0x10},     {"Drums", 0x20},        {"FX", 0x40},          {"Flute", 0x80},
        {"Guitar", 0x100},    {"Keys", 0x200},        {"Lead", 0x400},       {"Organ", 0x800},
        {"Pad", 0x1000},      {"Percussion", 0x2000}, {"Piano", 0x4000},     {"Pluck", 0x8000},
        {"Reed", 0x10000},    {"Rhythm", 0x20000},    {"Sequence", 0x40000}, {"Strings", 0x80000},
        {"Synth", 0x100000},  {"Vocal", 0x200000},
    };
    return sTypes;
}

TArrayInit<PresetTag> const& p_preset_tags()
{
    static TArrayInit<PresetTag> const sTags{
        {"Ambient", 0x1},
        {"Analog", 0x2},
        {"Audio Effect", 0x4},
        {"Distorted", 0x8},
        {"Gated", 0x10},
        {"Layered", 0x20},
        {"Legato", 0x40},
        {"Metallic", 0x80},
        {"Monophonic", 0x100},
        {"Noisy", 0x200},
        {"PWM", 0x400},
        {"Pulse", 0x800},
        {"Resonant", 0x1000},
        {"Saw", 0x2000},
        {"Sine", 0x4000},
        {"Square", 0x8000},
        {"Supersaw", 0x10000},
        {"Triangle", 0x20000},
        {"Detuned", 0x40000},
        {"Dissonant", 0x80000},
        {"Fat", 0x100000},
        {"Sharp", 0x200000},
        {"Soft", 0x400000},
        {"Thin", 0x800000},
        {"Percussive", 0x1000000},
        {"Plucked", 0x2000000},
        {"Punchy", 0x4000000},
        {"Sweep", 0x8000000},
        {"Physical Instrument", 0x10000000},
    };
    return sTags;
}

TArrayInit<PresetTag> const& p_preset_synthesized_tags()
{
    static TArrayInit<PresetTag> const sTags{
        {"Simple (<5 Modules)", 0x1},
        {"Complex (5+ Modules)", 0x2},
        {"Slow Attack", 0x4},
        {"Fast Attack", 0x8},
        {"Single Partial Source", 0x10},
        {"Multiple Partial Sources", 0x20},
        {"Octave Filter", 0x40},
        {"PWM", 0x80},
    };
    return sTags;
}

namespace
{

// A copy of the table sorted by the bytes of the names ("PWM" before
// "Percussive"). The names of a table are distinct, so any sort gives the
// same order.
template <typename Row> TArrayInit<Row> SortedByName(TArrayInit<Row> const& table)
{
    TArrayInit<Row> sorted = table;
    std::sort(sorted.begin(), sorted.end(),
              [](Row const& a, Row const& b) { return std::strcmp(a.name, b.name) < 0; });
    return sorted;
}

} // namespace

TArrayInit<InstrumentType> PresetDB::InstrumentTypesSorted()
{
    return SortedByName(p_instrument_types());
}

TArrayInit<PresetTag> PresetDB::PresetTagsSorted()
{
    return SortedByName(p_preset_tags());
}

TArrayInit<PresetTag> const& PresetDB::PresetSynthesizedTags()
{
    return p_preset_synthesized_tags();
}

TArrayInit<PresetTag> PresetDB::PresetSynthesizedTagsSorted()
{
    return SortedByName(p_preset_synthesized_tags());
}
