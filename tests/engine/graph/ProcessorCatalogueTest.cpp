// The module catalogue: what each class number creates, the module-preset
// record frame every module shares, per-voice record sizing, random
// generation and mutation, and the parameters of the envelope, the gain and
// the waveforms source.

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/modules/MutateOptions.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The catalogue as the module documentation tabulates it.

struct ClassRow {
    // May also be a number that no class uses; such rows check how the lookups and the factory
    // answer it.
    int id;
    char const* name;
    int kind;        // -1: no module
    int flags;       // -1: not checked here (routers)
    char const* tag; // null: no module-preset record
    // The version the module puts into its own records. It may be below the newest one it reads:
    // the Compressor writes 1 and reads 1 and 2.
    std::uint32_t written;
    // Together with the next field this gives the inclusive range of versions the reader accepts.
    // Numbers just outside it are tried as unreadable versions.
    std::uint32_t oldest;
    std::uint32_t newest;
    // The expected answer of Generate, which has to agree with kFlagGenerates in the module's
    // flags.
    bool generates;
};

// A new class needs a row here to be covered, since the parameterised tests draw their cases from
// this table. The rows 0, 34, 37 and -1 stand for numbers that create nothing and are named
// "Unknown".
constexpr ClassRow kClasses[] = {
    {0, "Unknown", -1, -1, nullptr, 0, 0, 0, false},
    {1, "Partial Editor", 1, 0x47, "SrcP", 2, 1, 2, false},
    {2, "Adder", 2, -1, nullptr, 0, 0, 0, false},
    {3, "Splitter", 3, -1, nullptr, 0, 0, 0, false},
    {4, "ADSR Envelope", 0, 0x1CF, "ADSR", 2, 1, 2, true},
    {5, "Filter", 0, 0xC7, "Filt", 1, 1, 1, false},
    {6, "Tremolo", 0, 0xC7, "Trem", 1, 1, 1, false},
    {7, "Vibrato", 0, 0xC7, "Vibr", 1, 1, 1, false},
    {8, "Partial Viewer", 0, 0x02, nullptr, 0, 0, 0, false},
    {9, "PWM", 0, 0x147, "PWM_", 1, 1, 1, true},
    {10, "Inharmonicity", 0, 0x147, "InHa", 1, 1, 1, true},
    {11, "Octave Filter", 0, 0xE7, "OFlt", 1, 1, 1, false},
    {12, "Octave Filter CC", 0, 0x177, "OFlC", 1, 1, 1, true},
    {13, "Harmonic Modifier", 0, 0x157, "HarS", 1, 1, 1, true},
    {14, "Even/Odd Harmonics Filter", 0, 0x157, "EvOd", 1, 1, 1, true},
    {15, "Resonance CC", 0, 0x147, "ResC", 1, 1, 1, true},
    {16, "Pitch Bend CC", 0, 0x47, "PBnd", 1, 1, 1, false},
    {17, "Tremolo CC", 0, 0x147, "TrmC", 1, 1, 1, true},
    {18, "Vibrato CC", 0, 0x147, "VibC", 1, 1, 1, true},
    {19, "Detune", 0, 0x147, "Supr", 3, 1, 3, true},
    {20, "Gain", 0, 0x147, "Volu", 1, 1, 1, true},
    {21, "Waveforms", 1, 0x147, "Wave", 1, 1, 1, true},
    {22, "Filter CC", 0, 0x147, "FilC", 1, 1, 1, true},
    {23, "Noise", 1, 0x147, "Nois", 1, 1, 1, true},
    {24, "Delay", 0, 0x147, "Dlay", 1, 1, 1, true},
    {25, "Decay", 0, 0xC7, "Decy", 1, 1, 1, false},
    {26, "Random Decay", 0, 0x147, "RDec", 1, 1, 1, true},
    {27, "Natural Envelope", 0, 0x4F, "InsE", 2, 1, 2, false},
    {28, "Harmonizer", 0, 0x167, "Hrmn", 2, 1, 2, true},
    {29, "Jitter&Shimmer CC", 0, 0x167, "Irre", 1, 1, 1, true},
    {30, "Duplicate", 0, 0x147, "Dupl", 2, 1, 2, true},
    {31, "Compressor", 0, 0x147, "Cmpr", 1, 1, 2, true},
    {32, "Noise Editor", 1, 0x47, "NseP", 1, 1, 1, false},
    {33, "Ring Modulator", 0, 0x147, "RMod", 1, 1, 1, true},
    {34, "Unknown", -1, -1, nullptr, 0, 0, 0, false},
    {35, "Wave Morpher", 1, 0x147, "WaTa", 1, 1, 1, true},
    {36, "FM", 1, 0x147, "Wave", 1, 1, 1, true},
    {37, "Unknown", -1, -1, nullptr, 0, 0, 0, false},
    {-1, "Unknown", -1, -1, nullptr, 0, 0, 0, false},
};

// Leaves out the adder and the splitter. They can be created by number, but they are routers and
// have no module preset to test.
bool IsModule(ClassRow const& row)
{
    return row.kind >= 0 && row.id != 2 && row.id != 3;
}

// The tag as the record stores it: the characters read as a big-endian
// number, written in native (little-endian) order.
std::uint32_t TagValue(char const* tag)
{
    // Each character passes through an unsigned byte first, because a signed char above 127 would
    // spread its sign over the higher bits. 'Wave' gives 0x57617665, which lies in the record as
    // the characters e, v, a, W.
    return (std::uint32_t(std::uint8_t(tag[0])) << 24) |
           (std::uint32_t(std::uint8_t(tag[1])) << 16) |
           (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3]));
}

// Modules are reference counted, so the smart pointer gives up its one reference instead of
// deleting the object directly.
struct ReleaseModule {
    void operator()(PartialProcessor* module) const
    {
        if (module != nullptr)
            module->Release();
    }
};
using ModulePtr = std::unique_ptr<PartialProcessor, ReleaseModule>;

// The caller owns the reference the factory hands out. The result is null for numbers without a
// module, so tests check it before use.
ModulePtr Create(int id)
{
    return ModulePtr(CreateProcessorForClass(static_cast<ProcessorClass>(id)));
}

using test_support::WrittenBytes;

// Besides giving the record, this serves as a snapshot of the module: two equal results mean that
// no setting kept in the record has changed.
ByteVector PresetOf(PartialProcessor const& module)
{
    PBuffer buffer;
    module.FlattenPreset(buffer);
    return WrittenBytes(buffer);
}

// Takes its own copy because the buffer wants writable memory. The read position is not returned,
// so a test that needs it builds its own buffer.
int ReadPreset(PartialProcessor& module, ByteVector bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return module.UnflattenPreset(buffer);
}

// Words of a record, in native (little-endian) order.
std::uint32_t WordAt(ByteVector const& bytes, std::size_t offset)
{
    // The byte at the lowest offset is the least significant one: 65 76 61 57 in hex reads as
    // 0x57617665. The checked access throws if the word reaches past the end of the record.
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; i++)
        word |= std::uint32_t(bytes.at(offset + i)) << (8 * i);
    return word;
}

using test_support::PutWord;

// Filters the table for one group of tests and keeps its order, so each group follows the table
// without a list of its own.
std::vector<ClassRow> Rows(bool (*keep)(ClassRow const&))
{
    std::vector<ClassRow> rows;
    for (ClassRow const& row : kClasses) {
        if (keep(row))
            rows.push_back(row);
    }
    return rows;
}

// The Partial Viewer is the module this removes: it has no tag, hence no frame that could be
// damaged.
bool HasPresetRecord(ClassRow const& row)
{
    return IsModule(row) && row.tag != nullptr;
}

// Test names may not contain a minus sign, so -1 gets a word of its own. A second negative row
// would produce a duplicate name.
std::string RowName(testing::TestParamInfo<ClassRow> const& info)
{
    return info.param.id < 0 ? "Negative" : "Class" + std::to_string(info.param.id);
}

using test_support::OptionList;

// ---------------------------------------------------------------------------
// Catalogue

class CatalogueTest : public testing::TestWithParam<ClassRow>
{
};

TEST_P(CatalogueTest, CreatesTheModuleOfTheTableWithItsNameKindAndFlags)
{
    ClassRow const& row = GetParam();
    // The cast lets numbers that belong to no class reach the lookups, as a number read from a
    // file could.
    const auto id = static_cast<ProcessorClass>(row.id);
    EXPECT_STREQ(ProcessorNameByID(id).String(), row.name);
    EXPECT_EQ(ProcessorKindByID(id), row.kind);

    ModulePtr module = Create(row.id);
    // Name and kind have been checked by now, and without a module there is nothing further to
    // look at.
    if (row.kind < 0) {
        EXPECT_EQ(module, nullptr);
        return;
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, row.kind);
    EXPECT_EQ(module->processor_class, row.id);
    // The routers have -1 in the table and skip this comparison.
    if (row.flags >= 0) {
        EXPECT_EQ(module->flags, row.flags);
    }
    // Created detached, with no per-voice records yet.
    EXPECT_EQ(module->queue, nullptr);
    // The single reference is the one held by the smart pointer; the catalogue keeps none.
    EXPECT_EQ(module->reference_count.load(), 1);
    // The records are sized later by SetMaximumInstanceCount, once the number of voices is known.
    EXPECT_EQ(module->instances.CountItems(), 0);
    if (IsModule(row)) {
        EXPECT_GT(module->help_text.Length(), 0) << "every module describes itself";
    }
}

INSTANTIATE_TEST_SUITE_P(AllClassNumbers, CatalogueTest, testing::ValuesIn(kClasses), RowName);

class ModuleTest : public testing::TestWithParam<ClassRow>
{
};

TEST_P(ModuleTest, GenerateAnswersAsTheTableSays)
{
    ClassRow const& row = GetParam();
    ModulePtr module = Create(row.id);
    ASSERT_NE(module, nullptr);
    // Taken before Generate, so a module that answers false can be shown to have left its settings
    // alone.
    const ByteVector before = PresetOf(*module);
    EXPECT_EQ(module->Generate(), row.generates);
    if (!row.generates) {
        EXPECT_EQ(PresetOf(*module), before) << "a module that cannot generate changes nothing";
    }
    // The flag and the method's answer are separate pieces of the module and have to be changed
    // together.
    EXPECT_EQ((module->flags & PartialProcessor::kFlagGenerates) != 0, row.generates);
}

// ---------------------------------------------------------------------------
// Module-preset record

TEST_P(ModuleTest, PresetRecordStartsWithTagAndVersionAndRoundTrips)
{
    ClassRow const& row = GetParam();
    ModulePtr module = Create(row.id);
    ASSERT_NE(module, nullptr);
    // Settings other than the defaults, where the module has any.
    module->Generate();
    // Taken once and reused, because another Generate would draw different values.
    const ByteVector record = PresetOf(*module);
    // The Partial Viewer writes nothing and reads an empty record as a success, so a caller can
    // treat it like the other modules.
    if (row.tag == nullptr) {
        EXPECT_TRUE(record.empty());
        EXPECT_EQ(ReadPreset(*module, {}), 0);
        return;
    }
    // Tag and version take eight bytes, and the checks below index into them.
    ASSERT_GE(record.size(), 8u);
    const std::uint32_t tag = TagValue(row.tag);
    // Native order: the last character comes first.
    EXPECT_EQ(record[0], std::uint8_t(row.tag[3]));
    EXPECT_EQ(record[3], std::uint8_t(row.tag[0]));
    EXPECT_EQ(WordAt(record, 0), tag);
    EXPECT_EQ(WordAt(record, 4), row.written);

    ModulePtr copy = Create(row.id);
    // Built here instead of through ReadPreset because the final position is checked as well.
    PBuffer buffer(const_cast<std::uint8_t*>(record.data()), static_cast<int>(record.size()));
    ASSERT_EQ(copy->UnflattenPreset(buffer), 0);
    EXPECT_EQ(buffer.Position(), static_cast<int>(record.size())) << "reads its whole record";
    // Comparing bytes covers each recorded setting at once, including those this test does not
    // know by name.
    EXPECT_EQ(PresetOf(*copy), record);
}

INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleTest, testing::ValuesIn(Rows(IsModule)), RowName);

class ModulePresetTest : public testing::TestWithParam<ClassRow>
{
};

TEST_P(ModulePresetTest, RecordOfAnotherTagOrUnreadableVersionIsRefused)
{
    ClassRow const& row = GetParam();
    // Two separate modules are used so that, where the module can generate, the record differs
    // from the target's own settings and a partial read would show.
    ModulePtr source = Create(row.id);
    ModulePtr target = Create(row.id);
    source->Generate();
    const ByteVector record = PresetOf(*source);
    const ByteVector before = PresetOf(*target);

    ByteVector otherTag = record;
    // Flips one bit in the third character, so 'Wave' becomes 'Wawe'. The reader has to compare
    // the whole tag and not just part of it.
    PutWord(otherTag, 0, TagValue(row.tag) ^ 0x00000100u);
    EXPECT_EQ(ReadPreset(*target, otherTag), -1);
    EXPECT_EQ(PresetOf(*target), before);

    // A record of the adder's tag 'Trns' is no module preset either.
    ByteVector trns = record;
    PutWord(trns, 0, 0x54726E73u);
    EXPECT_EQ(ReadPreset(*target, trns), -1);
    EXPECT_EQ(PresetOf(*target), before);

    // With the table's values the first number is 0 and the second is the first version not yet
    // known: 2 for the Gain, 4 for the Detune. The last one would be -1 if read as signed and then
    // pass a check for the upper bound alone.
    for (std::uint32_t version : {row.oldest - 1, row.newest + 1, 0xFFFFFFFFu}) {
        ByteVector unreadable = record;
        PutWord(unreadable, 4, version);
        EXPECT_EQ(ReadPreset(*target, unreadable), -1) << "version " << version;
        // One target serves all three versions, which works only because each refusal leaves it as
        // it was.
        EXPECT_EQ(PresetOf(*target), before) << "version " << version;
    }
}

TEST_P(ModulePresetTest, RecordCutShortIsRefused)
{
    ClassRow const& row = GetParam();
    ModulePtr source = Create(row.id);
    source->Generate();
    const ByteVector record = PresetOf(*source);
    for (std::size_t length = 0; length < record.size(); length++) {
        // A new target for each length, because a cut behind the frame may leave the module partly
        // read and would disturb the next snapshot.
        ModulePtr target = Create(row.id);
        const ByteVector before = PresetOf(*target);
        ByteVector cut(record.begin(), record.begin() + static_cast<long>(length));
        EXPECT_EQ(ReadPreset(*target, cut), -1) << "cut at " << length;
        // Within the frame the module is left as it was.
        if (length < 8) {
            EXPECT_EQ(PresetOf(*target), before) << "cut at " << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModuleWithARecord, ModulePresetTest,
                         testing::ValuesIn(Rows(HasPresetRecord)), RowName);

// The Waveforms and FM sources share the tag 'Wave'; only the class number
// around the record tells them apart.
TEST(ModulePresetFrameTest, WaveformsAndFMWriteTheSameTag)
{
    ModulePtr waveforms = Create(21);
    ModulePtr fm = Create(36);
    EXPECT_EQ(WordAt(PresetOf(*waveforms), 0), WordAt(PresetOf(*fm), 0));
    EXPECT_EQ(WordAt(PresetOf(*fm), 0), 0x57617665u);
}

// ---------------------------------------------------------------------------
// Per-voice records

// Where a module keeps its own per-voice array: its data, count and stored
// count.
struct VoiceArrayRow {
    int id;
    // The address is used only to tell whether the storage was kept or replaced, so the element
    // type does not matter.
    std::function<void const*(PartialProcessor&)> data;
    // The length of the array itself.
    std::function<int(PartialProcessor&)> items;
    // The module's own copy of that length, held in a separate field; the two have to agree after
    // each resize.
    std::function<int(PartialProcessor&)> storedCount;
};

template <typename Module, typename Member, typename Count>
VoiceArrayRow Row(int id, Member member, Count count)
{
    // The member pointers are captured by value, so the row can be used with any module created
    // for this number. The cast is unchecked: the number has to create exactly the type named in
    // the template argument, or the access is undefined.
    return {
        id,
        [member](PartialProcessor& p) -> void const* {
            return (static_cast<Module&>(p).*member).Data();
        },
        [member](PartialProcessor& p) { return (static_cast<Module&>(p).*member).CountItems(); },
        [count](PartialProcessor& p) { return int(static_cast<Module&>(p).*count); }};
}

} // namespace

#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/copies/Delay.h"
#include "engine/modules/copies/Detune.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/modules/modulators/Irregulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/TremoloCC.h"
#include "engine/modules/modulators/Vibrato.h"
#include "engine/modules/modulators/VibratoCC.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"

namespace
{

// A module with a per-voice array of its own belongs here, with the type its class number creates.
// The arrays differ in name and element type, which is why each row carries accessors.
std::vector<VoiceArrayRow> VoiceArrays()
{
    return {
        Row<SourcePartials>(1, &SourcePartials::source_partial_instances,
                            &SourcePartials::source_partial_instance_count),
        Row<ADSREnvelopeProcessor>(4, &ADSREnvelopeProcessor::adsr_instances,
                                   &ADSREnvelopeProcessor::adsr_instance_count),
        Row<Tremolo>(6, &Tremolo::vibrato_instances, &Tremolo::vibrato_instance_count),
        Row<Vibrato>(7, &Vibrato::vibrato_instances, &Vibrato::vibrato_instance_count),
        Row<TremoloCC>(17, &TremoloCC::voice_phases, &TremoloCC::voice_phase_count),
        Row<VibratoCC>(18, &VibratoCC::voice_phases, &VibratoCC::voice_phase_count),
        Row<Detune>(19, &Detune::detune_instances, &Detune::detune_instance_count),
        Row<SimpleWaveforms>(21, &SimpleWaveforms::simple_waveforms_instances,
                             &SimpleWaveforms::simple_waveforms_instance_count),
        Row<Noise>(23, &Noise::noise_instances, &Noise::noise_instance_count),
        Row<Delay>(24, &Delay::delay_instances, &Delay::delay_instance_count),
        Row<Decay>(25, &Decay::decay_instances, &Decay::decay_instance_count),
        Row<RandomDecay>(26, &RandomDecay::rates_computed, &RandomDecay::rates_computed_count),
        Row<InstrumentEnvelope>(27, &InstrumentEnvelope::instrument_envelope_instances,
                                &InstrumentEnvelope::instrument_envelope_instance_count),
        Row<Irregulator>(29, &Irregulator::phases_set, &Irregulator::phases_set_count),
        Row<DuplicatePartials>(30, &DuplicatePartials::duplicate_partials_instances,
                               &DuplicatePartials::duplicate_partials_instance_count),
        Row<NoisePartials>(32, &NoisePartials::noise_partial_instances,
                           &NoisePartials::noise_partial_instance_count),
        Row<RingModulator>(33, &RingModulator::ring_modulator_instances,
                           &RingModulator::ring_modulator_instance_count),
        Row<WaveformsWithTimeline>(35, &WaveformsWithTimeline::waveforms_with_timeline_instances,
                                   &WaveformsWithTimeline::waveforms_with_timeline_instance_count),
        Row<FrequencyModulator>(36, &FrequencyModulator::frequency_modulator_instances,
                                &FrequencyModulator::frequency_modulator_instance_count),
    };
}

TEST(VoiceRecordTest, SizesFollowThePolyphonyBesideTheBaseRecords)
{
    for (VoiceArrayRow const& row : VoiceArrays()) {
        SCOPED_TRACE(ProcessorNameByID(static_cast<ProcessorClass>(row.id)).String());
        ModulePtr module = Create(row.id);
        // Creation leaves the module's own array empty, just like the base's.
        EXPECT_EQ(row.items(*module), 0) << "no records before the sound sizes them";

        // One call has to size both the module's own records and the base's. An override that
        // forgot the base would leave the instances at zero.
        module->SetMaximumInstanceCount(32);
        EXPECT_EQ(row.items(*module), 32);
        EXPECT_EQ(row.storedCount(*module), 32);
        EXPECT_EQ(module->instances.CountItems(), 32);
        // Remembered so that the loop can detect a reallocation while the count stays within 32.
        void const* storage = row.data(*module);

        // The same size, lowering and raising within the storage keep it.
        for (int count : {32, 8, 16, 32}) {
            module->SetMaximumInstanceCount(count);
            EXPECT_EQ(row.data(*module), storage) << count;
            EXPECT_EQ(row.items(*module), count);
            EXPECT_EQ(row.storedCount(*module), count);
        }
        // More than the 32 records held so far, so the storage has to grow. Its address may change
        // and is not compared.
        module->SetMaximumInstanceCount(40);
        EXPECT_EQ(row.items(*module), 40);
        EXPECT_EQ(row.storedCount(*module), 40);
        EXPECT_EQ(module->instances.CountItems(), 40);
    }
}

TEST(VoiceRecordTest, RecordsSurviveShrinkingButNotGrowingPastTheStorage)
{
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(32);
    // Gives the voice values that differ from a fresh record. The record is looked up on each call
    // because growing the array can move it.
    auto mark = [&envelope](int voice) {
        ADSREnvelopeProcessor::ADSRInstance* record = envelope.ADSRInstanceAt(voice);
        record->note = 60;
        record->start_pending = 0;
        record->level = 0.5;
    };
    // Voice 5 stays inside all the sizes used below, while voice 20 falls outside 8 and 16 and is
    // counted again at 32.
    mark(5);
    mark(20);

    envelope.SetMaximumInstanceCount(32);
    EXPECT_EQ(envelope.ADSRInstanceAt(20)->note, 60);
    // Shrinking changes the count and leaves the records in place.
    envelope.SetMaximumInstanceCount(8);
    EXPECT_EQ(envelope.ADSRInstanceAt(5)->note, 60);
    envelope.SetMaximumInstanceCount(16);
    EXPECT_EQ(envelope.ADSRInstanceAt(5)->note, 60);
    // Voice 20 can be looked at again only now; while the count was 8 or 16 its index lay beyond
    // the array.
    envelope.SetMaximumInstanceCount(32);
    EXPECT_EQ(envelope.ADSRInstanceAt(20)->note, 60) << "the storage kept voice 20 too";

    // Growing past the storage starts all records afresh, old voices included. Raising the
    // polyphony this far therefore drops the envelope state of notes that are sounding.
    envelope.SetMaximumInstanceCount(40);
    for (int voice : {5, 20}) {
        ADSREnvelopeProcessor::ADSRInstance const* record = envelope.ADSRInstanceAt(voice);
        EXPECT_EQ(record->note, -1) << "fresh record: no note";
        EXPECT_EQ(record->start_pending, 1);
        EXPECT_EQ(record->level, 0.0);
    }
}

TEST(VoiceRecordTest, VoiceIndicesAreClampedAndAnEmptyArrayIsSafe)
{
    SimpleWaveforms waveforms;
    EXPECT_EQ(waveforms.SimpleWaveformsInstanceAt(0), nullptr);
    // A voice can be started before the sound has sized the records, so the call has to do nothing
    // instead of clamping into an empty array.
    waveforms.InitializeInstance(3); // no records yet: nothing happens
    waveforms.SetMaximumInstanceCount(4);
    // Equal addresses show that the two indices reach the same record: -7 reaches the first, and
    // 99 the last of the four.
    EXPECT_EQ(waveforms.SimpleWaveformsInstanceAt(-7), waveforms.SimpleWaveformsInstanceAt(0));
    EXPECT_EQ(waveforms.SimpleWaveformsInstanceAt(99), waveforms.SimpleWaveformsInstanceAt(3));

    SimpleWaveforms::SimpleWaveformsInstance* record = waveforms.SimpleWaveformsInstanceAt(2);
    // Both fields get values other than -1, so the checks after InitializeInstance show that they
    // were reset.
    record->last_note = 64;
    record->randomize_phases = 1;
    waveforms.InitializeInstance(2);
    EXPECT_EQ(record->last_note, -1);
    EXPECT_EQ(record->randomize_phases, -1);
}

TEST(VoiceRecordTest, EnvelopeVoiceStartSetsStartPendingAndClearsTheRecord)
{
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(2);
    ADSREnvelopeProcessor::ADSRInstance* record = envelope.ADSRInstanceAt(1);
    // The fields checked below are first moved away from their starting values, so a reset that
    // left one out would be noticed.
    record->start_pending = 0;
    record->time = 1234;
    record->level = 0.7;
    record->note_on_time = 99;
    record->note = 61;
    envelope.InitializeInstance(1);
    // Set to 1, not cleared like the times and the level: a voice that begins has its envelope
    // start still ahead of it.
    EXPECT_EQ(record->start_pending, 1);
    EXPECT_EQ(record->time, 0u);
    EXPECT_EQ(record->level, 0.0);
    EXPECT_EQ(record->note_on_time, 0u);
    EXPECT_EQ(record->note, -1);
}

// ---------------------------------------------------------------------------
// Parameters

struct ParameterRow {
    // The fields stand in the order of the table columns below, which are filled by position; a
    // new field has to be added to the rows as well.
    char const* name;
    char const* format;
    char const* unit;
    float minimum;
    float maximum;
    // The smaller of the two step sizes; the coarse step follows it, and several parameters use
    // the same value for both.
    float fine;
    float coarse;
    float defaultValue;
    char const* help;
};

// One text shared by the four damping parameters. N is the number of the partial: with damping 2
// the third partial has 1/9 of the amplitude.
constexpr char kDampingHelp[] =
    "Partial amplitudes exponential damping\n0: all partials have the same amplitude\n1: 1/N "
    "damping in amplitudes\n2: 1/N^2 damping in amplitudes\n3: 1/N^3 damping in amplitudes";

// Compared by position with the module's parameter list, so the order counts. Attack Level and
// Hold Time come last, behind the seven parameters that a version 1 record carries.
const std::vector<ParameterRow> kEnvelopeParameters = {
    {"Attack Time", "%.AMf", "ms", 0, 10000, 0.1f, 1, 10, "Envelope attack time in milliseconds"},
    {"Attack Shape", "%.0f", "", 0, 100, 0.1f, 1, 25, "Envelope attack shape"},
    {"Decay Time", "%.AMf", "ms", 0, 10000, 0.1f, 1, 20, "Envelope decay time"},
    {"Decay Shape", "%.0f", "", 0, 100, 0.1f, 1, 80, "Envelope decay shape"},
    {"Sustain Level", "%.3p", "", 0, 1, 0.001f, 0.01f, 0.8f, "Envelope sustain level"},
    {"Release Time", "%.AMf", "ms", 0, 10000, 0.1f, 1, 100, "Envelope release time"},
    {"Release Shape", "%.0f", "", 0, 100, 0.1f, 1, 80, "Envelope release shape"},
    {"Attack Level", "%.3p", "%", 0, 1, 0.001f, 0.01f, 1,
     "Envelope attack level\nUsually this should depend on Note On velocity"},
    {"Hold Time", "%.AMf", "ms", 0, 10000, 0.1f, 1, 0, "Envelope hold time, after attack"},
};

const std::vector<ParameterRow> kGainParameters = {
    {"Gain", "%.2f", "dB", -60, 36, 1, 1, 0, "Amplification in decibel"},
};

// Saw is the one level that does not start at 0, so an untouched source gives a sawtooth. The
// order is that of the module's list and not that of its record, where the even and odd dampings
// come before the octaves damping.
const std::vector<ParameterRow> kWaveformsParameters = {
    {"Sine", "%.2f", "%", -100, 100, 1, 1, 0, "Amplitude of sine wave"},
    {"Triangle", "%.2f", "%", -100, 100, 1, 1, 0, "Amplitude of triangle wave"},
    {"Saw", "%.2f", "%", -100, 100, 1, 1, 100, "Amplitude of sawtooth wave"},
    {"Square", "%.2f", "%", -100, 100, 1, 1, 0, "Amplitude of square wave"},
    {"Even Harm.", "%.2f", "%", -100, 100, 1, 1, 0, "Amplitude of even harmonics"},
    {"Odd Harm.", "%.2f", "%", -100, 100, 1, 1, 0, "Amplitude of odd harmonics"},
    {"Octaves", "%.2f", "%", -100, 100, 1, 1, 0,
     "Amplitude of octaves harmonics (1, 2, 4, 8, etc)"},
    {"Fifths", "%.2f", "%", -100, 100, 1, 1, 0,
     "Amplitude of fifths harmonics (3, 6, 12, 24, etc)"},
    {"Octaves Damping", "%.4f", "", 0, 3, 0.001f, 0.1f, 1, kDampingHelp},
    {"Fifths Damping", "%.4f", "", 0, 3, 0.001f, 0.1f, 1, kDampingHelp},
    {"Even Damping", "%.4f", "", 0, 3, 0.001f, 0.1f, 1, kDampingHelp},
    {"Odd Damping", "%.4f", "", 0, 3, 0.001f, 0.1f, 1, kDampingHelp},
};

struct ParameterModuleRow {
    int id;
    // Points at one of the tables above and does not own it.
    std::vector<ParameterRow> const* parameters;
};

TEST(ModuleParametersTest, ParametersAreDeclaredInOrderWithTheirPresentation)
{
    for (ParameterModuleRow const& row :
         {ParameterModuleRow{4, &kEnvelopeParameters}, ParameterModuleRow{20, &kGainParameters},
          ParameterModuleRow{21, &kWaveformsParameters}}) {
        ModulePtr module = Create(row.id);
        // A wrong count ends the test here, before the loop asks for a parameter that is not
        // there.
        ASSERT_EQ(module->parameters.CountItems(), static_cast<int>(row.parameters->size()));
        for (std::size_t i = 0; i < row.parameters->size(); i++) {
            ParameterRow const& expected = (*row.parameters)[i];
            MIDIParameter const* parameter = module->parameters.ItemAt(static_cast<int>(i));
            SCOPED_TRACE(expected.name);
            EXPECT_STREQ(parameter->Name().String(), expected.name);
            EXPECT_STREQ(parameter->DisplayFormat().String(), expected.format);
            EXPECT_STREQ(parameter->Unit().String(), expected.unit);
            EXPECT_FLOAT_EQ(parameter->Minimum(), expected.minimum);
            EXPECT_FLOAT_EQ(parameter->Maximum(), expected.maximum);
            EXPECT_FLOAT_EQ(parameter->FineStep(), expected.fine);
            EXPECT_FLOAT_EQ(parameter->CoarseStep(), expected.coarse);
            EXPECT_FLOAT_EQ(parameter->DefaultValue(), expected.defaultValue);
            // A new module's parameters already hold their defaults, without a call to Reset.
            EXPECT_FLOAT_EQ(parameter->Value(), expected.defaultValue);
            EXPECT_STREQ(parameter->HelpText().String(), expected.help);
            // The owner was passed to the parameter's constructor, which is also what put the
            // parameter into this list.
            EXPECT_EQ(parameter->Owner(), module.get());
        }
    }
}

TEST(ModuleParametersTest, EnvelopeResetRestoresDefaultsAndTheVelocityAssignment)
{
    ADSREnvelopeProcessor envelope;
    EXPECT_EQ(envelope.always_start_attack_from_zero.Value(), 0);
    // A new envelope already has one controller on Attack Level; the test checks at the end that
    // Reset brings back exactly this one.
    ASSERT_EQ(envelope.attack_level.CountMIDIControllers(), 1);
    // Shows that the other times start without controllers, so the one found on Decay Time after
    // the Reset is the one added here.
    for (MIDIParameter* parameter : {&envelope.attack_time, &envelope.decay_time}) {
        ASSERT_EQ(parameter->CountMIDIControllers(), 0);
    }

    envelope.attack_time.SetValue(5000);
    envelope.hold_time.SetValue(30);
    envelope.always_start_attack_from_zero.SetInt32(1);
    // Attack Level now has two controllers. Reset has to drop this one and rebuild the standard
    // assignment, while Decay Time keeps what it was given.
    envelope.attack_level.AddMIDIController(7, 0);
    envelope.decay_time.AddMIDIController(1, 0);
    envelope.Reset();

    EXPECT_FLOAT_EQ(envelope.attack_time.Value(), 10);
    EXPECT_FLOAT_EQ(envelope.hold_time.Value(), 0);
    EXPECT_EQ(envelope.always_start_attack_from_zero.Value(), 0);
    EXPECT_EQ(envelope.decay_time.CountMIDIControllers(), 1) << "other assignments stay";
    ASSERT_EQ(envelope.attack_level.CountMIDIControllers(), 1);
    MIDIControllerInfo const* velocity = envelope.attack_level.MIDIControllerAt(0);
    // MIDI's own controller numbers end at 127, so 129 is a number of the program's own, used here
    // for the note's velocity.
    EXPECT_EQ(velocity->controller, 129);
    EXPECT_EQ(velocity->mode, MIDIControllerInfo::kModeReplace);
    // The controller moves Attack Level between 0.22 and 1, so the softest note still has an
    // audible attack instead of none.
    EXPECT_FLOAT_EQ(velocity->minimum, 0.22f);
    EXPECT_FLOAT_EQ(velocity->maximum, 1.0f);
    // Two points make a single segment, so the type and bend of the first point shape the whole
    // curve.
    ASSERT_EQ(velocity->transfer_function.points.CountItems(), 2);
    EXPECT_FLOAT_EQ(velocity->transfer_function.points[0].z, 2.45f);
    EXPECT_EQ(velocity->transfer_function.points[0].type, CurveExponential);
    // The ends of the curve stay at 0 and 1 whatever the bend, so the full range from 0.22 to 1
    // remains reachable.
    EXPECT_FLOAT_EQ(velocity->transfer_function.GetValue(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(velocity->transfer_function.GetValue(1.0f), 1.0f);
}

TEST(ModuleParametersTest, EnvelopeGenerateDrawsWithinItsRanges)
{
    ADSREnvelopeProcessor envelope;
    // The values are random, so the ranges are checked over many draws.
    for (int round = 0; round < 200; round++) {
        // Moved away from the default 25 in each round, so the check below shows that Generate
        // puts it back and did not merely leave it alone.
        envelope.attack_shape.SetValue(3);
        ASSERT_TRUE(envelope.Generate());
        EXPECT_GE(envelope.attack_time.Value(), 1);
        // Generated times stay far below the parameter's own maximum of 10000; the release may go
        // up to 2000.
        EXPECT_LE(envelope.attack_time.Value(), 1000);
        EXPECT_GE(envelope.attack_level.Value(), 0.9f);
        EXPECT_LE(envelope.attack_level.Value(), 1);
        EXPECT_GE(envelope.decay_time.Value(), 1);
        EXPECT_LE(envelope.decay_time.Value(), 1000);
        EXPECT_GE(envelope.sustain_level.Value(), 0.7f);
        EXPECT_LE(envelope.sustain_level.Value(), 1);
        EXPECT_GE(envelope.release_time.Value(), 1);
        EXPECT_LE(envelope.release_time.Value(), 2000);
        EXPECT_FLOAT_EQ(envelope.attack_shape.Value(), 25) << "shapes go back to the defaults";
        EXPECT_FLOAT_EQ(envelope.decay_shape.Value(), 80);
        EXPECT_FLOAT_EQ(envelope.release_shape.Value(), 80);
    }
}

TEST(ModuleParametersTest, GainAndWaveformsGenerateWithinTheirRanges)
{
    Volume gain;
    SimpleWaveforms waveforms;
    for (int round = 0; round < 100; round++) {
        ASSERT_TRUE(gain.Generate());
        EXPECT_GE(gain.gain.Value(), 0.5f);
        // A narrow part of the parameter's range from -60 to 36 dB, so a generated gain changes
        // the loudness only a little.
        EXPECT_LE(gain.gain.Value(), 1.1f);
        // Switched on in each round so that the 0 below can only come from Generate.
        waveforms.randomize_phases.SetInt32(1);
        ASSERT_TRUE(waveforms.Generate());
        EXPECT_EQ(waveforms.randomize_phases.Value(), 0);
        // The levels and dampings have different ranges, so each parameter is measured against its
        // own limits.
        for (int i = 0; i < waveforms.parameters.CountItems(); i++) {
            MIDIParameter const* parameter = waveforms.parameters.ItemAt(i);
            EXPECT_GE(parameter->Value(), parameter->Minimum());
            EXPECT_LE(parameter->Value(), parameter->Maximum());
        }
    }
}

// ---------------------------------------------------------------------------
// Mutation

struct OptionRow {
    char const* name;
    // Mutate selects what to change by this number; the name is for display, apart from the bar
    // that forces an option on.
    int number;
    // The state in which the module hands the option out. The caller may change it before passing
    // the list back to Mutate.
    int enabled;
};

struct OptionModuleRow {
    int id;
    std::vector<OptionRow> options;
};

// Numbers run from 1 in list order, separately for each module. They do not follow the parameter
// list: Attack Level is third here and eighth there, and Hold Time, Fifths and Fifths Damping have
// no option at all.
const std::vector<OptionModuleRow> kMutateOptions = {
    {4,
     {{"Attack Time", 1, 1},
      {"Attack Shape", 2, 0},
      {"Attack Level", 3, 1},
      {"Decay Time", 4, 1},
      {"Decay Shape", 5, 0},
      {"Sustain Level", 6, 0},
      {"Release Time", 7, 1},
      {"Release Shape", 8, 0}}},
    {20, {{"Gain", 1, 0}}},
    {21,
     {{"Sine", 1, 1},
      {"Triangle", 2, 1},
      {"Saw", 3, 1},
      {"Square", 4, 1},
      {"Even Harm.", 5, 1},
      {"Even Damping", 6, 1},
      {"Even Flip Sign", 7, 0},
      {"Odd Harm.", 8, 1},
      {"Odd Damping", 9, 1},
      {"Odd Flip Sign", 10, 0},
      {"Octaves", 11, 1},
      {"Octaves Damping", 12, 1},
      {"Wipe Negative Amplitudes", 13, 0}}},
};

TEST(MutateOptionsTest, ModulesHandOutTheirOptionsInOrder)
{
    for (OptionModuleRow const& row : kMutateOptions) {
        ModulePtr module = Create(row.id);
        OptionList options;
        module->GetMutateOptions(options.list);
        // Checked before the loop, so that each index used below exists in the list.
        ASSERT_EQ(options.list.CountItems(), static_cast<int>(row.options.size()));
        for (std::size_t i = 0; i < row.options.size(); i++) {
            ProcessorParameterMutateOption const* option = options.list.ItemAt(int(i));
            ASSERT_NE(option, nullptr);
            EXPECT_STREQ(option->name.String(), row.options[i].name);
            EXPECT_EQ(option->number, row.options[i].number);
            EXPECT_EQ(option->enabled, row.options[i].enabled) << row.options[i].name;
        }
    }
}

// The Partial Viewer, the one module without parameters, hands out no
// mutate options and ignores any it is given.
TEST(MutateOptionsTest, ModulesWithoutParametersHandOutNone)
{
    for (ClassRow const& row : kClasses) {
        // Narrows the table to the Partial Viewer. The name of the row goes into the failure
        // messages.
        if (!IsModule(row) || row.id != kClassPartialScope)
            continue;
        ModulePtr module = Create(row.id);
        OptionList options;
        module->GetMutateOptions(options.list);
        EXPECT_EQ(options.list.CountItems(), 0) << row.name;
        // Switched on and with a bar in its name, so it cannot be skipped as disabled; only its
        // unknown number makes it have no effect.
        ProcessorParameterMutateOption unknown{"Unknown|", 1, 1};
        options.list.AddItem(new ProcessorParameterMutateOption(unknown));
        const ByteVector before = PresetOf(*module);
        module->Mutate(options.list, 1.0f); // a number the module does not know
        EXPECT_EQ(PresetOf(*module), before) << row.name;
    }
}

// Every option on, many times at the largest amount: values stay in their
// ranges, and the envelope's times within 1..1000.
TEST(MutateTest, MutatedValuesStayWithinTheirRanges)
{
    for (int id : {4, 20, 21}) {
        ModulePtr module = Create(id);
        OptionList options;
        module->GetMutateOptions(options.list);
        for (int i = 0; i < options.list.CountItems(); i++) {
            auto* option = options.list.ItemAt(i);
            ASSERT_NE(option, nullptr);
            // Some options start disabled, such as Gain and the envelope's shapes, and would
            // otherwise never be tried.
            option->enabled = 1;
        }
        // The values carry over from round to round, so they can drift to their limits and have to
        // be held there.
        for (int round = 0; round < 300; round++) {
            module->Mutate(options.list, 1.0f);
            for (int i = 0; i < module->parameters.CountItems(); i++) {
                MIDIParameter const* parameter = module->parameters.ItemAt(i);
                ASSERT_GE(parameter->Value(), parameter->Minimum()) << parameter->Name().String();
                ASSERT_LE(parameter->Value(), parameter->Maximum()) << parameter->Name().String();
            }
        }
    }
    ADSREnvelopeProcessor envelope;
    // Allowed for the parameter, whose maximum is 10000, but above the limit for mutated times.
    // Even the small amount 0.01 has to bring it down to 1000 or less.
    envelope.attack_time.SetValue(8000);
    OptionList options;
    envelope.GetMutateOptions(options.list);
    envelope.Mutate(options.list, 0.01f);
    EXPECT_LE(envelope.attack_time.Value(), 1000) << "mutated times stay within 1..1000";
}

TEST(MutateTest, AParameterMovesWithinHalfTheAmountOfItsSpan)
{
    // Gain spans 96 dB: amount 0.1 moves it by at most 4.8 dB.
    Volume gain;
    OptionList options;
    // Switched on here because the module itself hands this option out disabled.
    options.list.AddItem(new ProcessorParameterMutateOption{"Gain", 1, 1});
    bool moved = false;
    for (int round = 0; round < 200; round++) {
        // Put back in each round so that the steps do not add up. From -10 the largest step ends
        // at -14.8 or -5.2, well away from the limits.
        gain.gain.SetValue(-10.0f);
        gain.Mutate(options.list, 0.1f);
        // The small addition allows for rounding in float arithmetic.
        EXPECT_LE(std::fabs(gain.gain.Value() + 10.0f), 4.8f + 1e-4f);
        // The bound above would also hold if nothing ever changed, so at least one real step is
        // required as well.
        moved = moved || gain.gain.Value() != -10.0f;
    }
    EXPECT_TRUE(moved);

    // The envelope's times span 1000 ms minus their minimum: amount 0.2
    // moves Attack Time by at most 100 ms.
    ADSREnvelopeProcessor envelope;
    OptionList first;
    first.list.AddItem(new ProcessorParameterMutateOption{"Attack Time", 1, 1});
    for (int round = 0; round < 200; round++) {
        // From 500 a step of at most 100 stays between 400 and 600, so the limits at 1 and 1000 do
        // not shorten it.
        envelope.attack_time.SetValue(500.0f);
        envelope.Mutate(first.list, 0.2f);
        EXPECT_LE(std::fabs(envelope.attack_time.Value() - 500.0f), 100.0f + 1e-3f);
    }
}

TEST(MutateTest, DisabledOptionsAreSkippedUnlessTheirNameHoldsABar)
{
    Volume gain;
    OptionList disabled;
    gain.GetMutateOptions(disabled.list); // "Gain" starts disabled
    for (int round = 0; round < 50; round++)
        gain.Mutate(disabled.list, 1.0f);
    // Compared exactly, because a skipped option must leave the default as it was, even at the
    // largest amount.
    EXPECT_EQ(gain.gain.Value(), 0.0f);

    OptionList barred;
    // Disabled, yet the bar in the name makes Mutate apply it all the same.
    barred.list.AddItem(new ProcessorParameterMutateOption{"Gain|", 1, 0});
    bool moved = false;
    // Ends at the first change; a single random draw might leave the value where it was.
    for (int round = 0; round < 50 && !moved; round++) {
        gain.Mutate(barred.list, 1.0f);
        moved = gain.gain.Value() != 0.0f;
    }
    EXPECT_TRUE(moved);
}

TEST(MutateTest, DiscreteOptionsChangeOnlyFromHalfTheAmount)
{
    SimpleWaveforms waveforms;
    OptionList options;
    // These are the numbers of Even Flip Sign, Odd Flip Sign and Wipe Negative Amplitudes. The
    // shared made-up name shows that the number alone picks the setting.
    for (int number : {7, 10, 13})
        options.list.AddItem(new ProcessorParameterMutateOption{"switch", number, 1});

    for (int round = 0; round < 200; round++) {
        // Below 0.5 a switch must not move at all, so each of the 200 rounds is checked and not
        // just the last.
        waveforms.Mutate(options.list, 0.3f);
        ASSERT_EQ(waveforms.even_flip_sign.Value(), 0);
        ASSERT_EQ(waveforms.odd_flip_sign.Value(), 0);
        ASSERT_EQ(waveforms.ignore_negative.Value(), 0);
    }
    bool even = false;
    bool odd = false;
    bool wipe = false;
    for (int round = 0; round < 200; round++) {
        // Exactly at the threshold, which belongs to the range in which switches may change.
        waveforms.Mutate(options.list, 0.5f);
        // Remembers that the switch was on at some point, since a later round may turn it off
        // again.
        even = even || waveforms.even_flip_sign.Value() == 1;
        odd = odd || waveforms.odd_flip_sign.Value() == 1;
        wipe = wipe || waveforms.ignore_negative.Value() == 1;
    }
    EXPECT_TRUE(even);
    EXPECT_TRUE(odd);
    EXPECT_TRUE(wipe);
    // The options name no parameter: the levels stay.
    EXPECT_FLOAT_EQ(waveforms.saw.Value(), 100);
}

// ---------------------------------------------------------------------------
// Records of the modules with parameters

// A module's parameter records, as its record carries them.
ByteVector ParameterRecords(std::initializer_list<MIDIParameter const*> parameters)
{
    // Written one behind the other in the order of the arguments, with no count in front. The
    // caller gives the order of the record, which can differ from the module's parameter list.
    PBuffer buffer;
    for (MIDIParameter const* parameter : parameters)
        EXPECT_EQ(parameter->Flatten(buffer), 0);
    return WrittenBytes(buffer);
}

void Append(ByteVector& bytes, ByteVector const& more)
{
    // The two arguments have to be different vectors, because a vector may not be given a range of
    // its own elements to insert.
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void AppendWord(ByteVector& bytes, std::uint32_t word)
{
    // The bytes grow first, and the word then goes into the four new ones at the old end.
    bytes.resize(bytes.size() + 4);
    PutWord(bytes, bytes.size() - 4, word);
}

// Opens a typed setting of three words: this tag, the type and then the value.
constexpr std::uint32_t kDataMagic = 0x44617461; // 'Data'
constexpr std::uint32_t kLongType = 0x4C4F4E47;  // 'LONG'

TEST(EnvelopeRecordTest, LaysOutStartSettingReservedWordsAndNineParameters)
{
    ADSREnvelopeProcessor envelope;
    envelope.always_start_attack_from_zero.SetInt32(1);
    envelope.release_time.SetValue(321);
    const ByteVector record = PresetOf(envelope);
    // Nine words: tag, version, the three words of the start setting, three reserved words and the
    // parameter count. The reads and the iterator range below rely on these 36 bytes.
    ASSERT_GE(record.size(), 36u);
    EXPECT_EQ(WordAt(record, 0), 0x41445352u);
    EXPECT_EQ(WordAt(record, 4), 2u);
    EXPECT_EQ(WordAt(record, 8), kDataMagic);
    EXPECT_EQ(WordAt(record, 12), kLongType);
    EXPECT_EQ(WordAt(record, 16), 1u);
    // This word and the next two are reserved and written as zero; the parameter count follows
    // them.
    EXPECT_EQ(WordAt(record, 20), 0u);
    EXPECT_EQ(WordAt(record, 24), 0u);
    EXPECT_EQ(WordAt(record, 28), 0u);
    EXPECT_EQ(WordAt(record, 32), 9u);
    // The head is taken from the record itself, its words having been checked one by one above.
    // The comparison thus tests the parameter records and that nothing follows them.
    ByteVector expected(record.begin(), record.begin() + 36);
    Append(expected, ParameterRecords(
                         {&envelope.attack_time, &envelope.attack_shape, &envelope.decay_time,
                          &envelope.decay_shape, &envelope.sustain_level, &envelope.release_time,
                          &envelope.release_shape, &envelope.attack_level, &envelope.hold_time}));
    EXPECT_EQ(record, expected);

    // Starts from the defaults 0 and 100, so the values 1 and 321 found afterwards can only come
    // from the record.
    ADSREnvelopeProcessor copy;
    ASSERT_EQ(ReadPreset(copy, record), 0);
    EXPECT_EQ(copy.always_start_attack_from_zero.Value(), 1);
    EXPECT_FLOAT_EQ(copy.release_time.Value(), 321);
}

TEST(EnvelopeRecordTest, VersionOneWithEightParametersLeavesAttackLevelAndHoldTime)
{
    ADSREnvelopeProcessor source;
    // Each parameter gets a value of its own, so two that were read in the wrong order would show.
    // Sustain Level has a maximum of 1 and takes 0.15.
    source.attack_time.SetValue(11);
    source.attack_shape.SetValue(12);
    source.decay_time.SetValue(13);
    source.decay_shape.SetValue(14);
    source.sustain_level.SetValue(0.15f);
    source.release_time.SetValue(16);
    source.release_shape.SetValue(17);
    ByteVector record;
    AppendWord(record, 0x41445352u);
    // In version 1 the parameter count comes straight after this word; the start setting and the
    // reserved words are not there.
    AppendWord(record, 1);
    AppendWord(record, 8);
    Append(record, ParameterRecords({&source.attack_time, &source.attack_shape, &source.decay_time,
                                     &source.decay_shape, &source.sustain_level,
                                     &source.release_time, &source.release_shape}));

    ADSREnvelopeProcessor target;
    // These three differ from their defaults 1, 0 and 0, so the test can tell a setting that was
    // kept from one that was reset.
    target.attack_level.SetValue(0.5f);
    target.hold_time.SetValue(40);
    target.always_start_attack_from_zero.SetInt32(1);
    ASSERT_EQ(ReadPreset(target, record), 0);
    EXPECT_FLOAT_EQ(target.attack_time.Value(), 11);
    EXPECT_FLOAT_EQ(target.attack_shape.Value(), 12);
    EXPECT_FLOAT_EQ(target.decay_time.Value(), 13);
    EXPECT_FLOAT_EQ(target.decay_shape.Value(), 14);
    EXPECT_FLOAT_EQ(target.sustain_level.Value(), 0.15f);
    EXPECT_FLOAT_EQ(target.release_time.Value(), 16);
    EXPECT_FLOAT_EQ(target.release_shape.Value(), 17);
    EXPECT_FLOAT_EQ(target.attack_level.Value(), 0.5f);
    EXPECT_FLOAT_EQ(target.hold_time.Value(), 40);
    EXPECT_EQ(target.always_start_attack_from_zero.Value(), 1) << "version 1 has no start setting";
}

TEST(EnvelopeRecordTest, StartSettingOfAnotherTypeIsRefusedWithNothingChanged)
{
    ADSREnvelopeProcessor source;
    // Differs from the target's default of 10, so it would show if the parameters were read in
    // spite of the wrong type.
    source.attack_time.SetValue(777);
    ByteVector record = PresetOf(source);
    // Offset 12 holds the type of the start setting. Tag, version and value stay valid, so the
    // type alone causes the refusal.
    PutWord(record, 12, 0x464C4F54u); // 'FLOT'
    ADSREnvelopeProcessor target;
    EXPECT_EQ(ReadPreset(target, record), -1);
    EXPECT_FLOAT_EQ(target.attack_time.Value(), 10);
}

TEST(GainRecordTest, LaysOutTheStoredWordAndTheGain)
{
    Volume gain;
    gain.gain.SetValue(-6);
    const ByteVector record = PresetOf(gain);
    ByteVector expected;
    AppendWord(expected, 0x566F6C75u);
    AppendWord(expected, 1);
    // A word of its own between the version and the parameter. Unlike the envelope's record, this
    // one has no parameter count.
    AppendWord(expected, 0);
    Append(expected, ParameterRecords({&gain.gain}));
    // Comparing the whole record also shows that nothing follows the parameter.
    EXPECT_EQ(record, expected);

    Volume copy;
    ASSERT_EQ(ReadPreset(copy, record), 0);
    EXPECT_FLOAT_EQ(copy.gain.Value(), -6);
}

// The Waveforms record up to its parameter count.
ByteVector WaveformsHead(std::uint32_t harmonics, std::uint32_t switches, std::int32_t octave,
                         std::uint32_t parameterCount, bool plainIgnoreNegative = false)
{
    // Builds the head by hand, independently of the module's writer, so that it can test both
    // writing and reading.
    ByteVector bytes;
    AppendWord(bytes, 0x57617665u);
    AppendWord(bytes, 1);
    AppendWord(bytes, harmonics);
    // The older form stores the bare value in one word, the newer one a tag, a type and the value
    // in three. Both carry version 1, so the version cannot tell a reader which form it has.
    if (plainIgnoreNegative) {
        AppendWord(bytes, 1);
    } else {
        AppendWord(bytes, kDataMagic);
        AppendWord(bytes, kLongType);
        AppendWord(bytes, 1);
    }
    // One bit for each switch: 0x1 flips the even series, 0x2 flips the odd series and 0x4
    // randomizes the phases.
    AppendWord(bytes, switches);
    // A negative octave is stored in two's complement, so -2 becomes 0xFFFFFFFE.
    AppendWord(bytes, static_cast<std::uint32_t>(octave));
    AppendWord(bytes, parameterCount);
    return bytes;
}

TEST(WaveformsRecordTest, LaysOutSettingsSwitchesOctaveAndTwelveParameters)
{
    SimpleWaveforms waveforms;
    waveforms.harmonic_count = 250;
    waveforms.ignore_negative.SetInt32(1);
    waveforms.odd_flip_sign.SetInt32(1);
    waveforms.randomize_phases.SetInt32(1);
    waveforms.octave_adjustment.SetInt32(-2);
    waveforms.fifths.SetValue(33);
    // The even flip is left off while the other two bits are set, so a mix-up of the bits would
    // show when the record is read back.
    ByteVector expected = WaveformsHead(250, 0x2 | 0x4, -2, 12);
    // The order of the record. Octaves Damping, Fifths and Fifths Damping stand at the end, so a
    // shorter record with nine parameters simply stops before them.
    Append(expected,
           ParameterRecords({&waveforms.sine, &waveforms.triangle, &waveforms.saw,
                             &waveforms.square, &waveforms.even_harmonics, &waveforms.odd_harmonics,
                             &waveforms.octaves, &waveforms.even_damping, &waveforms.odd_damping,
                             &waveforms.octaves_damping, &waveforms.fifths,
                             &waveforms.fifths_damping}));
    EXPECT_EQ(PresetOf(waveforms), expected);

    SimpleWaveforms copy;
    // Reads the bytes built by hand and not the module's own output, so matching mistakes in
    // writer and reader cannot hide each other.
    ASSERT_EQ(ReadPreset(copy, expected), 0);
    EXPECT_EQ(copy.harmonic_count, 250);
    EXPECT_EQ(copy.ignore_negative.Value(), 1);
    EXPECT_EQ(copy.even_flip_sign.Value(), 0);
    EXPECT_EQ(copy.odd_flip_sign.Value(), 1);
    EXPECT_EQ(copy.randomize_phases.Value(), 1);
    EXPECT_EQ(copy.octave_adjustment.Value(), -2);
    EXPECT_FLOAT_EQ(copy.fifths.Value(), 33);
}

TEST(WaveformsRecordTest, OlderLayoutsAndOutOfRangeOctavesLoad)
{
    SimpleWaveforms source;
    source.saw.SetValue(-40);
    // Different from each other and from the default 1, so both dampings can be traced to their
    // own place in the record.
    source.even_damping.SetValue(2);
    source.odd_damping.SetValue(2.5f);
    // Nine parameters: the two dampings of the even and odd series, but not
    // Octaves Damping, Fifths or Fifths Damping. The ignore-negative setting
    // is a plain word, and the octave 7 is out of range.
    ByteVector record = WaveformsHead(64, 0x1, 7, 9, true);
    // In a record with nine parameters the two dampings follow Octaves directly, just as they do
    // in the longer one.
    Append(record, ParameterRecords({&source.sine, &source.triangle, &source.saw, &source.square,
                                     &source.even_harmonics, &source.odd_harmonics, &source.octaves,
                                     &source.even_damping, &source.odd_damping}));
    SimpleWaveforms target;
    // Not 0, so the check below shows that the bad octave was replaced by 0 and not just ignored.
    target.octave_adjustment.SetInt32(3);
    // This and the next two are missing from the record. Values other than the defaults show that
    // they are kept and not reset.
    target.octaves_damping.SetValue(0.5f);
    target.fifths.SetValue(20);
    target.fifths_damping.SetValue(1.5f);
    ASSERT_EQ(ReadPreset(target, record), 0);
    EXPECT_EQ(target.harmonic_count, 64);
    EXPECT_EQ(target.ignore_negative.Value(), 1);
    EXPECT_EQ(target.even_flip_sign.Value(), 1);
    EXPECT_EQ(target.octave_adjustment.Value(), 0) << "an octave outside -4..4 loads as 0";
    EXPECT_FLOAT_EQ(target.saw.Value(), -40);
    EXPECT_FLOAT_EQ(target.even_damping.Value(), 2);
    EXPECT_FLOAT_EQ(target.odd_damping.Value(), 2.5f);
    // The three parameters beyond the record's count of nine keep the values the target already
    // had.
    EXPECT_FLOAT_EQ(target.octaves_damping.Value(), 0.5f);
    EXPECT_FLOAT_EQ(target.fifths.Value(), 20);
    EXPECT_FLOAT_EQ(target.fifths_damping.Value(), 1.5f);
}

TEST(WaveformsRecordTest, HostileHarmonicCountsAreRefusedWithNothingChanged)
{
    SimpleWaveforms source;
    // Zero and 32769 are refused like the extremes. 0xFFFFFFFF reads as -1 when signed, so a check
    // against an upper limit alone would let it pass.
    for (std::uint32_t harmonics : {0u, 32769u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        ByteVector record = PresetOf(source);
        // Offset 8 is the word after tag and version, the harmonic count. The rest of the record
        // stays valid, so only this word can cause the refusal.
        PutWord(record, 8, harmonics);
        SimpleWaveforms target;
        // A value that is neither in the record nor among the refused counts, so any write to the
        // field would show.
        target.harmonic_count = 77;
        EXPECT_EQ(ReadPreset(target, record), -1) << harmonics;
        EXPECT_EQ(target.harmonic_count, 77);
    }
}

} // namespace
