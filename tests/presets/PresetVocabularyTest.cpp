/*
 * Pins the names, bit values and order of three preset vocabulary tables, both as stored and in
 * the sorted copies PresetDB returns. Rows() turns a table into plain Row values, which are
 * compared with expected tables written out here, and Names() drops the bits where just the order
 * matters. The expected stored tables also serve as the reference for the sorted copies, so a
 * change to a product table has to be repeated here and in the sorted name lists.
 */
#include "presets/PresetVocabulary.h"
#include "presets/PresetDB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

struct Row {
    std::string name;
    std::uint64_t bits;
};

// T is deduced from the table, so tags and instrument types share this code; an element needs just
// name and bits. Rows keep the table's order, which the comparisons below depend on.
template <typename T> std::vector<Row> Rows(TArray<T> const& table)
{
    std::vector<Row> rows;
    for (T const& row : table)
        rows.push_back({row.name, row.bits});
    return rows;
}

std::vector<std::string> Names(std::vector<Row> const& rows)
{
    std::vector<std::string> names;
    for (Row const& row : rows)
        names.push_back(row.name);
    return names;
}

// The stored tables, as the product defines them.
std::vector<Row> const kInstrumentTypes = {
    {"Arpeggiated", 0x1}, {"Bass", 0x2},          {"Bells", 0x4},        {"Brass", 0x8},
    {"Chords", 0x10},     {"Drums", 0x20},        {"FX", 0x40},          {"Flute", 0x80},
    {"Guitar", 0x100},    {"Keys", 0x200},        {"Lead", 0x400},       {"Organ", 0x800},
    {"Pad", 0x1000},      {"Percussion", 0x2000}, {"Piano", 0x4000},     {"Pluck", 0x8000},
    {"Reed", 0x10000},    {"Rhythm", 0x20000},    {"Sequence", 0x40000}, {"Strings", 0x80000},
    {"Synth", 0x100000},  {"Vocal", 0x200000},
};

// Row i holds bit i: Detuned is row 18 and has 0x40000. The names ascend up to Triangle, then
// start over at Detuned, at Percussive and at Physical Instrument, so sorting really moves rows
// here.
std::vector<Row> const kTags = {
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

// PWM is 0x80 here but 0x400 in kTags, so a bit value has a meaning only together with its table.
std::vector<Row> const kSynthesizedTags = {
    {"Simple (<5 Modules)", 0x1},
    {"Complex (5+ Modules)", 0x2},
    {"Slow Attack", 0x4},
    {"Fast Attack", 0x8},
    {"Single Partial Source", 0x10},
    {"Multiple Partial Sources", 0x20},
    {"Octave Filter", 0x40},
    {"PWM", 0x80},
};

// The vector comparison and googletest find this operator and PrintTo through Row's namespace, so
// both have to stay in it.
bool operator==(Row const& a, Row const& b)
{
    return a.name == b.name && a.bits == b.bits;
}

void PrintTo(Row const& row, std::ostream* out)
{
    *out << '"' << row.name << "\" 0x" << std::hex << row.bits;
}

TEST(PresetVocabularyTest, StoredTablesHoldTheirRowsInOrder)
{
    EXPECT_EQ(Rows(p_instrument_types()), kInstrumentTypes);
    EXPECT_EQ(Rows(p_preset_tags()), kTags);
    EXPECT_EQ(Rows(p_preset_synthesized_tags()), kSynthesizedTags);
    // Compares addresses: the accessor must hand out the stored table itself, not an equal copy.
    EXPECT_EQ(&PresetDB::PresetSynthesizedTags(), &p_preset_synthesized_tags());
}

TEST(PresetVocabularyTest, SortedCopiesOrderNamesByteWise)
{
    // Capitals come before small letters in byte order, so PWM precedes Percussive: 'W' is 0x57
    // and 'e' is 0x65.
    std::vector<std::string> const tags = {
        "Ambient",   "Analog",    "Audio Effect", "Detuned",
        "Dissonant", "Distorted", "Fat",          "Gated",
        "Layered",   "Legato",    "Metallic",     "Monophonic",
        "Noisy",     "PWM",       "Percussive",   "Physical Instrument",
        "Plucked",   "Pulse",     "Punchy",       "Resonant",
        "Saw",       "Sharp",     "Sine",         "Soft",
        "Square",    "Supersaw",  "Sweep",        "Thin",
        "Triangle"};
    std::vector<std::string> const synthesized = {
        "Complex (5+ Modules)",  "Fast Attack", "Multiple Partial Sources",
        "Octave Filter",         "PWM",         "Simple (<5 Modules)",
        "Single Partial Source", "Slow Attack"};

    EXPECT_EQ(Names(Rows(PresetDB::PresetTagsSorted())), tags);
    EXPECT_EQ(Names(Rows(PresetDB::PresetSynthesizedTagsSorted())), synthesized);
    // Stored in ascending order already.
    EXPECT_EQ(Rows(PresetDB::InstrumentTypesSorted()), kInstrumentTypes);
}

TEST(PresetVocabularyTest, SortedCopiesKeepTheBitsOfEachName)
{
    std::vector<Row> const sorted = Rows(PresetDB::PresetTagsSorted());
    ASSERT_EQ(sorted.size(), kTags.size());
    EXPECT_EQ(sorted[3], (Row{"Detuned", 0x40000}));
    EXPECT_EQ(sorted[13], (Row{"PWM", 0x400}));
    EXPECT_EQ(sorted[14], (Row{"Percussive", 0x1000000}));
    // Equal sizes and names would not reveal a name paired with another row's bits, so each sorted
    // row must match a stored row in both.
    for (Row const& row : sorted) {
        bool found = false;
        for (Row const& stored : kTags)
            found = found || stored == row;
        EXPECT_TRUE(found) << row.name;
    }
    std::vector<Row> const synthesized = Rows(PresetDB::PresetSynthesizedTagsSorted());
    EXPECT_EQ(synthesized[4], (Row{"PWM", 0x80}));
}

TEST(PresetVocabularyTest, StoredTablesStayUnchangedBySortedCopies)
{
    // The copies are made and destroyed three times over; a sort working on the stored table, or a
    // copy sharing its rows, could show in the comparisons after the loop.
    for (int i = 0; i < 3; i++) {
        TArrayInit<PresetTag> tags = PresetDB::PresetTagsSorted();
        TArrayInit<PresetTag> synthesized = PresetDB::PresetSynthesizedTagsSorted();
        TArrayInit<InstrumentType> types = PresetDB::InstrumentTypesSorted();
        EXPECT_EQ(tags.CountItems(), 29);
        EXPECT_EQ(synthesized.CountItems(), 8);
        EXPECT_EQ(types.CountItems(), 22);
    }
    EXPECT_EQ(Rows(p_preset_tags()), kTags);
    EXPECT_EQ(Rows(p_preset_synthesized_tags()), kSynthesizedTags);
    EXPECT_EQ(Rows(p_instrument_types()), kInstrumentTypes);
}

} // namespace
