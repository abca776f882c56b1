// What the four LFO modules share: their parameters, their module-preset
// records (round trips, records written by a script from the published
// layout, records cut short or damaged, parameter records with automations
// inside a sound), generation and mutation from a seed, the mutation
// options, Reset, the triggers of the CC modules on a voice that has no
// note, and rendering without allocation after warm-up.

#include "engine/graph/PartialList.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/TremoloCC.h"
#include "engine/modules/modulators/Vibrato.h"
#include "engine/modules/modulators/VibratoCC.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/TremoloVibratoSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

using ByteVector = std::vector<std::uint8_t>;
using test_support::ToneSound;

// Deleter that gives a module back through Release instead of delete. unique_ptr does not call its
// deleter for a null pointer, so the check matters only for a direct call.
struct ReleaseModule {
    void operator()(PartialProcessor* module) const
    {
        if (module != nullptr)
            module->Release();
    }
};
using ModulePtr = std::unique_ptr<PartialProcessor, ReleaseModule>;

// Wraps the new module at once, so that a test left early by a failed ASSERT still releases it.
ModulePtr Create(ProcessorClass id)
{
    return ModulePtr(CreateProcessorForClass(id));
}

// Copies what has been written so far, from the start up to the current position. Call it right
// after flattening, while the position still marks the end of the record.
ByteVector Bytes(PBuffer const& buffer)
{
    return ByteVector(buffer.Data(), buffer.Data() + buffer.Position());
}

// The module's settings as bytes. The tests use this as a fingerprint: two modules count as equal,
// or one as unchanged, when their records are equal. State that is not part of the record has to
// be checked separately.
ByteVector PresetOf(PartialProcessor const& module)
{
    PBuffer buffer;
    module.FlattenPreset(buffer);
    return Bytes(buffer);
}

// Reads the bytes; the position the reader left goes to `position`.
int ReadPreset(PartialProcessor& module, ByteVector bytes, int* position = nullptr)
{
    // The buffer works on this function's own copy of the bytes, so the caller's record can be
    // read again or compared afterwards. For a record cut to length 0 the buffer gets a size of 0.
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int result = module.UnflattenPreset(buffer);
    // Taken after reading in both outcomes: a full read should stop at the end of the record, a
    // refused one should have put the position back to 0.
    if (position != nullptr)
        *position = buffer.Position();
    return result;
}

using test_support::PutWord;

// Replaces the first float of exactly `mark` by `value`.
void ReplaceFloat(ByteVector& bytes, float mark, float value)
{
    // Written as i + 4 <= size because size - 4 would wrap around to a huge unsigned number for a
    // record of fewer than four bytes. The step is one byte, so the mark is found at any
    // alignment.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i++) {
        // Compares bit patterns, not values. The mark is found only if the module stores exactly
        // this float, neither scaled nor converted.
        if (std::memcmp(bytes.data() + i, &mark, 4) == 0) {
            std::memcpy(bytes.data() + i, &value, 4);
            return;
        }
    }
    // Without this failure a test would go on with an undamaged record and report a wrong cause.
    ADD_FAILURE() << "mark " << mark << " not in the record";
}

// Length in bytes of a parameter's record, found by writing it to a buffer of its own. It has to
// be taken from the parameter in the state in which the module record was written, since
// controller assignments are part of what is stored.
int RecordLength(MIDIParameter const& parameter)
{
    PBuffer buffer;
    EXPECT_EQ(parameter.Flatten(buffer), 0);
    return buffer.Position();
}

// Marks that Customise puts into the curves and ReplaceFloat looks for. Neither value may turn up
// earlier in a record, because the first match is the one replaced.
constexpr float kDepthMark = 0.123456f;
constexpr float kPhaseMark = 0.654321f;

// Settings other than the defaults, with a controller assignment.
void Customise(PartialProcessor& module)
{
    // The two base classes share no settings that could be set in one go, so the cast picks the
    // branch: Tremolo and Vibrato take the first, the two CC modules the second. Each branch adds
    // exactly one controller assignment, and the round trip test and the CC reset test count on
    // that one.
    if (auto* lfo = dynamic_cast<TremoloVibrato*>(&module)) {
        lfo->lfo_shape = kLFOTriangle;
        lfo->harmonic_range = 48;
        lfo->reserved_value = 7;
        lfo->depth_timeline.SetValue(30.0f);
        lfo->rate_timeline.SetValue(60.0f);
        lfo->depth_timeline.AddMIDIController(1, -1);
        lfo->depth_envelopes.envelopes[0].curve.AddPoint(3.0f, kDepthMark, 1.0f, CurveExponential,
                                                         false);
        // A second depth keyframe, so that records hold more than one and Reset has something to
        // remove.
        lfo->depth_envelopes.AddEnvelope(0.5f, true, true);
        lfo->rate_envelopes.SetFreqMapping(FreqMappingHarmonic);
        lfo->phase_envelope.curve.AddPoint(500.0f, kPhaseMark, 1.0f, CurveExponential, false);
    } else if (auto* cc = dynamic_cast<TremoloVibratoCC*>(&module)) {
        cc->trigger = TremoloVibratoCC::kTriggerNoteOff;
        cc->lfo_shape = kLFOSineSquared;
        cc->rate.SetValue(2.5f);
        cc->depth.SetValue(33.0f);
        cc->depth.AddMIDIController(1, -1);
    } else {
        ADD_FAILURE() << "not an LFO module";
    }
}

struct ModuleCase {
    std::string name;
    ProcessorClass id;
};

std::string ModuleName(testing::TestParamInfo<ModuleCase> const& param)
{
    return param.param.name;
}

const ModuleCase kModules[] = {{"Tremolo", kClassTremolo},
                               {"Vibrato", kClassVibrato},
                               {"TremoloCC", kClassTremoloCC},
                               {"VibratoCC", kClassVibratoCC}};

// Run for each of the four modules. Every test customises a source module first, so that a field
// lost on the way shows up as a difference from the defaults.
class LFORecord : public testing::TestWithParam<ModuleCase>
{
};

TEST_P(LFORecord, RoundTripsByteIdentically)
{
    ModulePtr source = Create(GetParam().id);
    Customise(*source);
    const ByteVector record = PresetOf(*source);
    ModulePtr copy = Create(GetParam().id);
    // A full read has to stop exactly at the end; the byte comparison below would not notice a
    // reader that stops short of or runs past it.
    int position = 0;
    ASSERT_EQ(ReadPreset(*copy, record, &position), 0);
    EXPECT_EQ(position, static_cast<int>(record.size()));
    EXPECT_EQ(PresetOf(*copy), record);
    // List entries may be null and are skipped. The sum over all parameters must be 1, the single
    // assignment made by Customise, so an assignment that is lost or read twice both fail.
    int assignments = 0;
    for (MIDIParameter const* parameter : copy->parameters) {
        if (parameter != nullptr)
            assignments += parameter->CountMIDIControllers();
    }
    EXPECT_EQ(assignments, 1) << "the assignment came along";
}

TEST_P(LFORecord, ARecordCutShortAnywhereIsRefusedAndChangesNothing)
{
    ModulePtr source = Create(GetParam().id);
    Customise(*source);
    const ByteVector record = PresetOf(*source);
    ModulePtr target = Create(GetParam().id);
    const ByteVector before = PresetOf(*target);
    // Tries every length from 0 to one byte less than the whole record. One target takes all the
    // cuts, so a change left behind by any of them is caught at that length, before the next cut.
    for (std::size_t length = 0; length < record.size(); length++) {
        // Starts at -1, so that the 0 expected below must have come from the buffer.
        int position = -1;
        ASSERT_EQ(ReadPreset(*target, ByteVector(record.begin(), record.begin() + long(length)),
                             &position),
                  -1)
            << "cut at " << length;
        ASSERT_EQ(position, 0) << "cut at " << length;
        ASSERT_EQ(PresetOf(*target), before) << "cut at " << length;
    }
}

// Inside a sound of a manager a parameter record carries its automations.
// Checking a record adopts none of them; reading it adopts its own.
TEST_P(LFORecord, AutomationsOfARefusedRecordReachNoRoster)
{
    ToneSound from;
    PartialProcessor* source = from.Add(CreateProcessorForClass(GetParam().id));
    Customise(*source);
    VirtualControllerRoster* fromRoster = from.manager.GetVirtualControllerRoster();
    // The automation needs a virtual controller of the first sound's roster to point to. Its id
    // must be greater than 0 before it is used in the assignment.
    const std::int32_t lfo = fromRoster->CreateVirtualController(kVirtualControllerLFO, nullptr);
    ASSERT_GT(lfo, 0);
    MIDIParameter* automated = source->parameters.ItemAt(0);
    ASSERT_NE(automated, nullptr);
    // Ties the module's first parameter to that virtual controller, which makes the parameter's
    // record carry an automation. The target lives in another sound, so reading has to add the
    // automation to the other roster.
    automated->AddMIDIController(254, lfo);
    const ByteVector record = PresetOf(*source);

    ToneSound to;
    PartialProcessor* target = to.Add(CreateProcessorForClass(GetParam().id));
    VirtualControllerRoster* roster = to.manager.GetVirtualControllerRoster();
    const int instances = roster->CountInstances();
    const ByteVector before = PresetOf(*target);
    // A step of 3 moves the cut through all four alignments of a 4-byte word: 8, 11, 14 and 17
    // leave remainders of 0, 3, 2 and 1. Every single length is already covered, without
    // automations, by the test before.
    for (std::size_t length = 8; length < record.size(); length += 3) {
        ASSERT_EQ(ReadPreset(*target, ByteVector(record.begin(), record.begin() + long(length))),
                  -1)
            << "cut at " << length;
        // A reader that adopted automations as it went along would leave one behind when it meets
        // the cut further on, and the count would grow although the record was refused.
        ASSERT_EQ(roster->CountInstances(), instances) << "cut at " << length;
        ASSERT_EQ(PresetOf(*target), before) << "cut at " << length;
    }
    // The complete record goes into the same module after all the refused ones. It holds one
    // automation, so the roster grows by exactly one; more would mean that an earlier attempt had
    // left something waiting.
    ASSERT_EQ(ReadPreset(*target, record), 0);
    EXPECT_EQ(roster->CountInstances(), instances + 1);
}

// The module's part of the whole sound's record, through the manager.
TEST_P(LFORecord, TheSoundRecordRoundTripsByteIdentically)
{
    ToneSound first;
    Customise(*first.Add(CreateProcessorForClass(GetParam().id)));
    PBuffer buffer;
    ASSERT_EQ(first.manager.Flatten(buffer), 0);
    const ByteVector record = Bytes(buffer);

    // A plain manager with nothing set up in it, so whatever it writes below must have come from
    // the record.
    SoundManager second;
    // The buffer reads from a copy, and `record` stays as it was written for the comparison at the
    // end.
    ByteVector copy = record;
    PBuffer in(copy.data(), static_cast<int>(copy.size()));
    ASSERT_EQ(second.Unflatten(in), 0);
    PBuffer again;
    ASSERT_EQ(second.Flatten(again), 0);
    EXPECT_EQ(Bytes(again), record);
}

INSTANTIATE_TEST_SUITE_P(Modules, LFORecord, testing::ValuesIn(kModules), ModuleName);

// Queue records of the four modules written by a script from the published
// layouts (fuzz/engine/graph/corpus/make_lfo_module_seeds.py): read as
// written, and written back byte for byte.
ByteVector SeedFile(std::string const& name)
{
    // Built from the source directory set at compile time, so the test does not depend on the
    // directory it is started in.
    const std::string path =
        std::string(VAXO_SOURCE_DIR) + "/fuzz/engine/graph/corpus/ProcessorQueueFuzz/" + name;
    // Binary mode, since text mode translates line ends on some platforms and would alter the
    // record.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    // These iterators take every byte as it is, white space included, which formatted reading
    // would skip. A file that cannot be opened yields an empty vector, in addition to the failure
    // noted above.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SeedCase {
    std::string file;
    // Gets the two modules of the queue in their order and compares them with the values that the
    // script wrote.
    std::function<void(PartialProcessor&, PartialProcessor&)> check;
};

class LFOSeedRecord : public testing::TestWithParam<SeedCase>
{
};

TEST_P(LFOSeedRecord, ReadsAsTheLayoutSaysAndWritesTheSameBytes)
{
    ByteVector bytes = SeedFile(GetParam().file);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    ProcessorQueue queue;
    ASSERT_EQ(queue.Unflatten(buffer), 0);
    // The count is settled first, because the checks take exactly two modules by index.
    ASSERT_EQ(queue.CountProcessors(), 2);
    PartialProcessor* first = queue.processors.ItemAt(0);
    PartialProcessor* second = queue.processors.ItemAt(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A failed ASSERT inside a check leaves only the check; the comparison of the written bytes
    // below still runs.
    GetParam().check(*first, *second);
    PBuffer written;
    queue.Flatten(written);
    // Compares with the whole file, so the file must hold the queue record and nothing after it.
    EXPECT_EQ(Bytes(written), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, LFOSeedRecord,
    testing::Values(
        SeedCase{"tremolo_vibrato.queu",
                 [](PartialProcessor& first, PartialProcessor& second) {
                     // A cast to a reference throws if the queue built another class, and the test
                     // fails there instead of going on with a null pointer.
                     auto& tremolo = dynamic_cast<Tremolo&>(first);
                     EXPECT_EQ(tremolo.lfo_shape, kLFOTriangle);
                     EXPECT_EQ(tremolo.harmonic_range, 200);
                     EXPECT_EQ(tremolo.depth_timeline.Value(), 25.0f);
                     EXPECT_EQ(tremolo.depth_timeline.CountMIDIControllers(), 1);
                     // Has to be an ASSERT, because the next lines index the second keyframe.
                     ASSERT_EQ(tremolo.depth_envelopes.envelopes.CountItems(), 2);
                     EXPECT_EQ(tremolo.depth_envelopes.envelopes[1].position, 1.0f);
                     EXPECT_FLOAT_EQ(tremolo.depth_envelopes.envelopes[1].GetValue(3000.0f), 0.4f);
                     EXPECT_EQ(tremolo.phase_envelope.freq_mapping, FreqMappingHarmonic);
                     // A pointer cannot come out of a record. After reading, the keyframes must
                     // again take their position from this module's own timeline parameter.
                     EXPECT_EQ(tremolo.depth_envelopes.position_parameter, &tremolo.depth_timeline);
                     auto& vibrato = dynamic_cast<Vibrato&>(second);
                     EXPECT_EQ(vibrato.rate_envelopes.GetFreqMapping(), FreqMappingHarmonic);
                     EXPECT_FLOAT_EQ(vibrato.phase_envelope.GetValue(100.0f), 0.25f);
                 }},
        SeedCase{"tremolo_vibrato_cc.queu",
                 [](PartialProcessor& first, PartialProcessor& second) {
                     auto& tremolo = dynamic_cast<TremoloCC&>(first);
                     EXPECT_EQ(tremolo.trigger, TremoloVibratoCC::kTriggerNoteOff);
                     EXPECT_EQ(tremolo.lfo_shape, kLFOSineSquared);
                     EXPECT_EQ(tremolo.rate.Value(), 2.5f);
                     EXPECT_EQ(tremolo.depth.Value(), 30.0f);
                     EXPECT_EQ(tremolo.depth.CountMIDIControllers(), 1);
                     auto& vibrato = dynamic_cast<VibratoCC&>(second);
                     EXPECT_EQ(vibrato.trigger, TremoloVibratoCC::kTriggerFreeRunning);
                     EXPECT_EQ(vibrato.rate.Value(), 0.0f);
                     EXPECT_EQ(vibrato.depth.Value(), 50.0f);
                 }}),
    [](testing::TestParamInfo<SeedCase> const& param) {
        // Test names may not contain a dot, so the name ends before the file extension:
        // tremolo_vibrato.queu becomes tremolo_vibrato.
        return param.param.file.substr(0, param.param.file.find('.'));
    });

// --- Damaged and unusual records ------------------------------------------------------

// Offsets in a Tremolo or Vibrato record: the rate parameter's count at 40,
// its record from 44, then the depth parameter's count and record, the two
// keyframe records and the phase curve's record.
struct Layout {
    // Byte offsets from the start of the record: the depth parameter's count word, and the first
    // word of the rate keyframe record.
    std::size_t depthCount;
    std::size_t rateKeyframes;
};

Layout LayoutOf(PartialProcessor const& module)
{
    auto const& lfo = dynamic_cast<TremoloVibrato const&>(module);
    // 44 is the rate count's offset 40 plus its 4 bytes. With a rate record of 60 bytes and a
    // depth record of 80, the depth count would be at 44 + 60 = 104 and the rate keyframes at 104
    // + 4 + 80 = 188. The lengths come from the live parameters, so the module must still be as it
    // was when the record was written.
    const std::size_t depthCount = 44 + std::size_t(RecordLength(lfo.rate_timeline));
    return {depthCount, depthCount + 4 + std::size_t(RecordLength(lfo.depth_timeline))};
}

struct DamageCase {
    std::string name;
    ProcessorClass id;
    // Changes the record in place. The module that wrote it is passed along because several
    // offsets depend on the lengths of its parameter records.
    std::function<void(ByteVector&, PartialProcessor const&)> damage;
};

class LFODamagedRecord : public testing::TestWithParam<DamageCase>
{
};

// Each case spoils a single value in an otherwise good record, so the refusal can be traced to
// that value. The source is customised first, because the cases that replace a float need the
// marks.
TEST_P(LFODamagedRecord, IsRefusedAndChangesNothing)
{
    ModulePtr source = Create(GetParam().id);
    Customise(*source);
    ByteVector record = PresetOf(*source);
    GetParam().damage(record, *source);
    ModulePtr target = Create(GetParam().id);
    const ByteVector before = PresetOf(*target);
    int position = -1;
    EXPECT_EQ(ReadPreset(*target, record, &position), -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(PresetOf(*target), before);
}

using test_support::kInf;
using test_support::kNaN;

INSTANTIATE_TEST_SUITE_P(
    Damages, LFODamagedRecord,
    testing::Values(
        DamageCase{"TremoloRateParameterCountTwo", kClassTremolo,
                   [](ByteVector& r, PartialProcessor const&) { PutWord(r, 40, 2); }},
        DamageCase{"VibratoRateParameterCountHuge", kClassVibrato,
                   [](ByteVector& r, PartialProcessor const&) { PutWord(r, 40, 0xFFFFFFFFu); }},
        DamageCase{"TremoloDepthParameterCountSeven", kClassTremolo,
                   [](ByteVector& r, PartialProcessor const& m) {
                       PutWord(r, LayoutOf(m).depthCount, 7);
                   }},
        DamageCase{"VibratoKeyframeCountHuge", kClassVibrato,
                   [](ByteVector& r, PartialProcessor const& m) {
                       // The largest positive 32-bit count gets past a mere test for negative
                       // numbers. It has to be refused by its size, before anything is allocated
                       // or looped over for it. The count is 20 bytes into the keyframe record.
                       PutWord(r, LayoutOf(m).rateKeyframes + 20, 0x7FFFFFFFu);
                   }},
        DamageCase{"TremoloKeyframeRecordOfAnotherTag", kClassTremolo,
                   [](ByteVector& r, PartialProcessor const& m) {
                       // Overwrites the first word of the rate keyframe record, its tag, so a
                       // reader that skipped the tag and went by the layout alone would wrongly
                       // accept it.
                       PutWord(r, LayoutOf(m).rateKeyframes, 0x46545646u);
                   }},
        DamageCase{
            "TremoloNaNDepth", kClassTremolo,
            [](ByteVector& r, PartialProcessor const&) { ReplaceFloat(r, kDepthMark, kNaN); }},
        DamageCase{
            "VibratoInfiniteDepth", kClassVibrato,
            [](ByteVector& r, PartialProcessor const&) { ReplaceFloat(r, kDepthMark, -kInf); }},
        DamageCase{
            "VibratoNaNPhase", kClassVibrato,
            [](ByteVector& r, PartialProcessor const&) { ReplaceFloat(r, kPhaseMark, kNaN); }},
        DamageCase{"TremoloCCTriggerThree", kClassTremoloCC,
                   [](ByteVector& r, PartialProcessor const&) { PutWord(r, 8, 3); }},
        DamageCase{"VibratoCCTriggerHuge", kClassVibratoCC,
                   [](ByteVector& r, PartialProcessor const&) { PutWord(r, 8, 0xFFFFFFFFu); }},
        DamageCase{"TremoloCCDepthRecordOfAnotherTag", kClassTremoloCC,
                   [](ByteVector& r, PartialProcessor const& m) {
                       // In a CC record the trigger is at 8 and the rate parameter's record starts
                       // at 16. The depth parameter's record follows directly, so its first word
                       // is found by adding the length of the rate record.
                       auto const& cc = dynamic_cast<TremoloVibratoCC const&>(m);
                       PutWord(r, 16 + std::size_t(RecordLength(cc.rate)), 0x4D506173u);
                   }},
        DamageCase{"VibratoCCRateRecordOfAnUnknownVersion", kClassVibratoCC,
                   [](ByteVector& r, PartialProcessor const&) { PutWord(r, 20, 99); }}),
    CaseName<DamageCase>);

TEST(LFOUnusualRecord, HarmonicRangesOfZeroOrLessReadAs200)
{
    // Read as signed 32-bit numbers these are 0, the smallest possible value and -1.
    for (std::uint32_t range : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        Vibrato source;
        ByteVector record = PresetOf(source);
        PutWord(record, 8, range);
        Vibrato target;
        // 64 is neither the value in the record nor the expected 200, so the 200 can only have
        // been set by this read and is not simply what the target had before.
        target.harmonic_range = 64;
        ASSERT_EQ(ReadPreset(target, record), 0) << range;
        EXPECT_EQ(target.harmonic_range, 200) << range;
    }
}

TEST(LFOUnusualRecord, ANumberThatIsNoShapeIsKeptAndRoundTrips)
{
    Tremolo source;
    ByteVector record = PresetOf(source);
    // The LFO shape is the word at 36. Unlike the CC trigger, a number outside the known shapes is
    // not refused: it has to survive reading and writing unchanged.
    PutWord(record, 36, 77);
    Tremolo target;
    ASSERT_EQ(ReadPreset(target, record), 0);
    EXPECT_EQ(target.lfo_shape, LFOShape(77));
    EXPECT_EQ(PresetOf(target), record);
}

// A count of 0 leaves the timeline parameter out: it keeps what it had.
TEST(LFOUnusualRecord, TimelineParametersLeftOutKeepTheirValues)
{
    Tremolo source;
    source.rate_timeline.SetValue(40.0f);
    source.depth_timeline.SetValue(50.0f);
    const ByteVector full = PresetOf(source);
    const Layout layout = LayoutOf(source);
    // Builds a record without the rate parameter: the first 40 bytes, a count of 0, then
    // everything from the depth count on. The rate parameter's old count and its record are left
    // out together, so the reader must go straight from the zero to the depth count.
    ByteVector record(full.begin(), full.begin() + 40);
    const std::uint32_t zero = 0;
    record.insert(record.end(), reinterpret_cast<std::uint8_t const*>(&zero),
                  reinterpret_cast<std::uint8_t const*>(&zero) + 4);
    record.insert(record.end(), full.begin() + long(layout.depthCount), full.end());

    Tremolo target;
    // Three values that can be told apart: 12 if the target kept its own, 40 if it read the
    // source's, 0 if it fell back to the default.
    target.rate_timeline.SetValue(12.0f);
    ASSERT_EQ(ReadPreset(target, record), 0);
    EXPECT_EQ(target.rate_timeline.Value(), 12.0f);
    EXPECT_EQ(target.depth_timeline.Value(), 50.0f);
}

// --- Parameters --------------------------------------------------------------------

struct ParameterRow {
    char const* name;
    char const* format;
    char const* unit;
    float minimum, maximum, fine, coarse, defaultValue;
    char const* help;
};

struct ParametersCase {
    std::string name;
    ProcessorClass id;
    // This order is not that of the record: Tremolo and Vibrato list depth before rate, while
    // their records store the rate parameter first.
    std::vector<ParameterRow> parameters; // in the module's list order
};

class LFOParameters : public testing::TestWithParam<ParametersCase>
{
};

TEST_P(LFOParameters, AreListedInOrderWithTheirPresentation)
{
    ModulePtr module = Create(GetParam().id);
    // Checked before the loop, which takes as many parameters by index as the case has rows.
    ASSERT_EQ(module->parameters.CountItems(), static_cast<int>(GetParam().parameters.size()));
    for (std::size_t i = 0; i < GetParam().parameters.size(); i++) {
        ParameterRow const& expected = GetParam().parameters[i];
        MIDIParameter const* parameter = module->parameters.ItemAt(static_cast<int>(i));
        ASSERT_NE(parameter, nullptr);
        // Adds the parameter's name to the failures below, which otherwise would not show which
        // row they belong to.
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(parameter->Name().String(), expected.name);
        EXPECT_STREQ(parameter->DisplayFormat().String(), expected.format);
        EXPECT_STREQ(parameter->Unit().String(), expected.unit);
        EXPECT_FLOAT_EQ(parameter->Minimum(), expected.minimum);
        EXPECT_FLOAT_EQ(parameter->Maximum(), expected.maximum);
        EXPECT_FLOAT_EQ(parameter->FineStep(), expected.fine);
        EXPECT_FLOAT_EQ(parameter->CoarseStep(), expected.coarse);
        EXPECT_FLOAT_EQ(parameter->Value(), expected.defaultValue);
        EXPECT_STREQ(parameter->HelpText().String(), expected.help);
    }
}

const std::vector<ParameterRow> kTimelines = {
    {"LFO Depth Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "LFO Depth timeline"},
    {"LFO Rate Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "LFO Rate timeline"}};

INSTANTIATE_TEST_SUITE_P(
    Modules, LFOParameters,
    testing::Values(ParametersCase{"Tremolo", kClassTremolo, kTimelines},
                    ParametersCase{"Vibrato", kClassVibrato, kTimelines},
                    ParametersCase{"TremoloCC",
                                   kClassTremoloCC,
                                   {{"Tremolo Rate", "%.3f", "Hz", 0.0f, 20.0f, 0.001f, 1.0f, 4.0f,
                                     "Tremolo rate in Hz"},
                                    {"Tremolo Depth", "%.3f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.1f,
                                     "Tremolo depth in percent"}}},
                    ParametersCase{"VibratoCC",
                                   kClassVibratoCC,
                                   {{"Vibrato Rate", "%.3f", "Hz", 0.0f, 20.0f, 0.001f, 1.0f, 4.0f,
                                     "Vibrato rate in Hz"},
                                    {"Vibrato Depth", "%.3f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.1f,
                                     "Vibrato depth in percent"}}}),
    CaseName<ParametersCase>);

// --- Generation and mutation -----------------------------------------------------------

void Seed(std::uint64_t value)
{
    // Both words of the state come from the one number, so equal arguments start equal sequences.
    // The two can never be 0 together, because the second differs from the first by a constant
    // that is not 0. The generator is global: call this directly before the draws that are to be
    // repeated.
    rnd_context context{value, value ^ 0x9E3779B97F4A7C15ull};
    rnd_setseed_global(&context);
}

struct GenerateCase {
    std::string name;
    ProcessorClass id;
    int shapes; // drawn from 0 to shapes - 1
    float rateLow, rateHigh, depthLow, depthHigh;
};

class LFOGenerate : public testing::TestWithParam<GenerateCase>
{
};

TEST_P(LFOGenerate, DrawsWithinItsRangesReproduciblyFromASeed)
{
    const GenerateCase& c = GetParam();
    // One run: seeds, creates a fresh module and draws 300 times. Seeding and creation both happen
    // inside, so that neither the first run's draws nor its last settings reach the second run. A
    // failed ASSERT ends only this run, not the test.
    auto draw = [&c](std::vector<ByteVector>& records, std::set<int>& shapes) {
        Seed(2024);
        ModulePtr module = Create(c.id);
        auto& cc = dynamic_cast<TremoloVibratoCC&>(*module);
        // Enough rounds to see every shape: if ten shapes are equally likely, the chance that one
        // of them stays out of 300 draws is about 2 in 10^14. The seed is fixed, so the result
        // does not vary from run to run.
        for (int round = 0; round < 300; round++) {
            ASSERT_TRUE(cc.Generate());
            ASSERT_GE(cc.rate.Value(), c.rateLow);
            ASSERT_LE(cc.rate.Value(), c.rateHigh);
            ASSERT_GE(cc.depth.Value(), c.depthLow);
            ASSERT_LE(cc.depth.Value(), c.depthHigh);
            ASSERT_GE(int(cc.lfo_shape), 0);
            ASSERT_LT(int(cc.lfo_shape), c.shapes);
            shapes.insert(int(cc.lfo_shape));
            records.push_back(PresetOf(cc));
        }
    };
    std::vector<ByteVector> first;
    std::vector<ByteVector> second;
    std::set<int> shapes;
    draw(first, shapes);
    draw(second, shapes);
    // Compares round by round, so a draw that depended on anything besides the seed shows up even
    // if both runs stayed within their ranges.
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<int>(shapes.size()), c.shapes) << "every shape of the range drawn";
}

// The Vibrato CC has a shape count of 1: its generated shape is 0 in every round, and only its
// rate and depth vary.
INSTANTIATE_TEST_SUITE_P(
    CCModules, LFOGenerate,
    testing::Values(GenerateCase{"TremoloCC", kClassTremoloCC, 10, 0.1f, 5.0f, 1.0f, 30.0f},
                    GenerateCase{"VibratoCC", kClassVibratoCC, 1, 0.0f, 5.0f, 0.0f, 2.0f}),
    CaseName<GenerateCase>);

struct OptionRow {
    char const* name;
    int number;
    int enabled;
};

struct OptionsCase {
    std::string name;
    ProcessorClass id;
    std::vector<OptionRow> options;
};

class LFOMutateOptions : public testing::TestWithParam<OptionsCase>
{
};

TEST_P(LFOMutateOptions, AreHandedOutInOrder)
{
    ModulePtr module = Create(GetParam().id);
    TList<ProcessorParameterMutateOption*> options;
    // Appends newly allocated options that then belong to the caller, which is why the loop below
    // deletes each one after checking it.
    module->GetMutateOptions(options);
    ASSERT_EQ(options.CountItems(), static_cast<int>(GetParam().options.size()));
    for (int i = 0; i < options.CountItems(); i++) {
        OptionRow const& row = GetParam().options[std::size_t(i)];
        ProcessorParameterMutateOption const* option = options.ItemAt(i);
        ASSERT_NE(option, nullptr);
        EXPECT_STREQ(option->name.String(), row.name);
        EXPECT_EQ(option->number, row.number);
        EXPECT_EQ(option->enabled, row.enabled) << row.name;
        delete option;
    }
}

// The numbers are what Mutate goes by: 1 to 3 act on the depth curves and 4 to 6 on the rate
// curves. The two options for curvature are handed out disabled.
const std::vector<OptionRow> kEnvelopeOptions = {
    {"LFO Depth Envelope Depth", 1, 1},    {"LFO Depth Envelope Frequency", 2, 1},
    {"LFO Depth Envelope Curves", 3, 0},   {"LFO Rate Envelope Rate", 4, 1},
    {"LFO Rate Envelope Frequency", 5, 1}, {"LFO Rate Envelope Curves", 6, 0}};

INSTANTIATE_TEST_SUITE_P(
    Modules, LFOMutateOptions,
    testing::Values(
        OptionsCase{"Tremolo", kClassTremolo, kEnvelopeOptions},
        OptionsCase{"Vibrato", kClassVibrato, kEnvelopeOptions},
        OptionsCase{"TremoloCC",
                    kClassTremoloCC,
                    {{"Tremolo Rate", 1, 1}, {"Tremolo Depth", 2, 1}, {"LFO Shape", 3, 1}}},
        OptionsCase{"VibratoCC",
                    kClassVibratoCC,
                    {{"Vibrato Rate", 1, 1}, {"Vibrato Depth", 2, 1}, {"LFO Shape", 3, 1}}}),
    CaseName<OptionsCase>);

// Options given by number, all enabled.
struct NumberedOptions {
    // Allocates one option per number with an empty name, since the mutation tests choose by
    // number alone. The list owns them until the destructor deletes them, so an object of this
    // type must not be copied: both copies would delete the same options.
    explicit NumberedOptions(std::initializer_list<int> numbers)
    {
        for (int number : numbers)
            list.AddItem(new ProcessorParameterMutateOption{"", number, 1});
    }
    ~NumberedOptions()
    {
        for (int i = 0; i < list.CountItems(); i++)
            delete list.ItemAt(i);
    }
    TList<ProcessorParameterMutateOption*> list;
};

// Three points per curve, so that the inner one can move.
void ThreePointCurves(TremoloVibrato& module)
{
    // Works on the first keyframe of both arrays, the same one that Take reads.
    for (FreqEnvelopeArray* array : {&module.depth_envelopes, &module.rate_envelopes}) {
        MultiSegmentCurve& curve = array->envelopes[0].curve;
        // The first point is at x = 0 with a level of 0.9. Starting so close to 1 matters to the
        // test below, which expects a mutation to carry some level above 1.
        curve.ResetTo(0.0f, 0.9f, 0.5f, CurveExponential);
        curve.AddPoint(1000.0f, 0.5f, 0.5f, CurveExponential, false);
        curve.AddPoint(4000.0f, 0.2f, 0.5f, CurveExponential, false);
    }
}

// The three properties of a curve's points in separate lists, so that each can be compared without
// the others.
struct Snapshot {
    std::vector<float> levels, positions, curvatures;
};

Snapshot Take(FreqEnvelopeArray const& array)
{
    Snapshot s;
    // In a curve point y is the level, x the position and z the curvature of the segment.
    for (CurvePoint const& point : array.envelopes[0].curve.points) {
        s.levels.push_back(point.y);
        s.positions.push_back(point.x);
        s.curvatures.push_back(point.z);
    }
    return s;
}

struct EnvelopeMutateCase {
    std::string name;
    std::vector<int> options;
    // Which of depth levels, depth positions, depth curvatures, rate
    // levels, rate positions, rate curvatures may change.
    std::vector<bool> changes;
};

class LFOEnvelopeMutate : public testing::TestWithParam<EnvelopeMutateCase>
{
};

// Mutates a fresh Tremolo 40 times and notes which of six properties ever moved. The case lists
// them in the order of the option numbers, so option n stands for entry n - 1: options 4 and 5
// must move entries 3 and 4 and no others.
TEST_P(LFOEnvelopeMutate, MovesOnlyWhatItsOptionsName)
{
    const EnvelopeMutateCase& c = GetParam();
    NumberedOptions options{};
    // Added one by one because the constructor takes an initializer list and the case holds a
    // vector. The destructor deletes these options as well.
    for (int number : c.options)
        options.list.AddItem(new ProcessorParameterMutateOption{"", number, 1});
    // Gathered over all rounds. A single random step may leave a value where it was, so an option
    // counts as working if any round moved its property; a property that must stay put may not
    // move in even one.
    std::vector<bool> changed(6, false);
    bool aboveOne = false;
    for (int round = 0; round < 40; round++) {
        // A new module for every round: each comparison starts from the same three points and
        // mutations do not add up.
        Tremolo module;
        ThreePointCurves(module);
        const Snapshot depth = Take(module.depth_envelopes);
        const Snapshot rate = Take(module.rate_envelopes);
        module.Mutate(options.list, 1.0f);
        const Snapshot depthAfter = Take(module.depth_envelopes);
        const Snapshot rateAfter = Take(module.rate_envelopes);
        changed[0] = changed[0] || depth.levels != depthAfter.levels;
        changed[1] = changed[1] || depth.positions != depthAfter.positions;
        changed[2] = changed[2] || depth.curvatures != depthAfter.curvatures;
        changed[3] = changed[3] || rate.levels != rateAfter.levels;
        changed[4] = changed[4] || rate.positions != rateAfter.positions;
        changed[5] = changed[5] || rate.curvatures != rateAfter.curvatures;
        for (float level : depthAfter.levels) {
            // Checked in every round and every case: levels are held at 0 from below, also when
            // the option did not ask for them to move.
            ASSERT_GE(level, 0.0f);
            aboveOne = aboveOne || level > 1.0f;
        }
    }
    EXPECT_EQ(changed, c.changes);
    // Only the case that moves depth levels can push one past 1. The others leave the levels at
    // 0.9, 0.5 and 0.2.
    if (c.changes[0]) {
        EXPECT_TRUE(aboveOne) << "levels are not held to 1";
    }
}

// The last case passes numbers next to and outside the range 1 to 6. They must be ignored, not
// mapped to some other option.
INSTANTIATE_TEST_SUITE_P(
    Options, LFOEnvelopeMutate,
    testing::Values(
        EnvelopeMutateCase{"CurvesOnly", {3, 6}, {false, false, true, false, false, true}},
        EnvelopeMutateCase{"DepthLevels", {1}, {true, false, false, false, false, false}},
        EnvelopeMutateCase{"DepthPositions", {2}, {false, true, false, false, false, false}},
        EnvelopeMutateCase{
            "RateLevelsAndPositions", {4, 5}, {false, false, false, true, true, false}},
        EnvelopeMutateCase{
            "UnknownNumbers", {0, 7, -1}, {false, false, false, false, false, false}}),
    CaseName<EnvelopeMutateCase>);

TEST(LFOMutate, EnvelopeMutationIsReproducibleFromASeed)
{
    auto mutate = [] {
        // Seeded inside the lambda, so that each call repeats the same draws on a new module.
        Seed(77);
        Vibrato module;
        ThreePointCurves(module);
        NumberedOptions options{1, 2, 3, 4, 5, 6};
        module.Mutate(options.list, 0.6f);
        return PresetOf(module);
    };
    const ByteVector first = mutate();
    EXPECT_EQ(mutate(), first);
    // Equal results alone would also come from a Mutate that does nothing. The same starting
    // curves without the mutation must give another record.
    Vibrato untouched;
    ThreePointCurves(untouched);
    EXPECT_NE(PresetOf(untouched), first);
}

// Amount below 0.5: the shape never changes; from 0.5 on it may. Rate and
// depth stay in their ranges; the same seed gives the same results.
TEST(LFOMutate, CCShapeChangesOnlyFromHalfAndParametersStayInRange)
{
    for (ProcessorClass id : {kClassTremoloCC, kClassVibratoCC}) {
        // One run of 200 mutations at a given amount. They pile up on a single module, so rate and
        // depth can wander as far as their limits, and the range checks cover that.
        auto run = [id](float amount, std::set<int>& shapes) {
            Seed(5);
            ModulePtr module = Create(id);
            auto& cc = dynamic_cast<TremoloVibratoCC&>(*module);
            NumberedOptions options{1, 2, 3};
            std::vector<ByteVector> records;
            for (int round = 0; round < 200; round++) {
                cc.Mutate(options.list, amount);
                shapes.insert(int(cc.lfo_shape));
                EXPECT_GE(cc.rate.Value(), 0.0f);
                EXPECT_LE(cc.rate.Value(), 20.0f);
                EXPECT_GE(cc.depth.Value(), 0.0f);
                EXPECT_LE(cc.depth.Value(), 100.0f);
                records.push_back(PresetOf(cc));
            }
            return records;
        };
        std::set<int> below;
        run(0.4f, below);
        // 0 is the shape a new module starts with, so no mutation may have touched it although
        // option 3, the shape, is enabled.
        EXPECT_EQ(below, std::set<int>{0}) << id;
        std::set<int> from;
        std::set<int> again;
        // Each run seeds for itself, so it does not matter which of the two arguments is evaluated
        // first.
        EXPECT_EQ(run(0.5f, from), run(0.5f, again)) << id;
        // 0.5 itself already counts as enough. All ten shapes come up for the Vibrato CC too,
        // whose Generate stays with shape 0.
        EXPECT_EQ(from.size(), 10u) << id;
    }
}

// --- Reset --------------------------------------------------------------------------

TEST(LFOReset, TremoloAndVibratoGoBackToOneConstantKeyframeAndKeepShapeAndTimelineValues)
{
    for (ProcessorClass id : {kClassTremolo, kClassVibrato}) {
        ModulePtr module = Create(id);
        auto& lfo = dynamic_cast<TremoloVibrato&>(*module);
        // The record of an untouched module, taken before the changes as the measure for Reset.
        const ByteVector fresh = PresetOf(lfo);
        Customise(lfo);
        // Reset leaves the shape as it is, so the triangle set by Customise has to be put back by
        // hand or the records below could not match.
        lfo.lfo_shape = kLFOSine;
        lfo.Reset();
        EXPECT_EQ(lfo.depth_timeline.CountMIDIControllers(), 0);
        // Reset drops the timelines' controller assignments but not their values, which stay at
        // the 30 and 60 set by Customise.
        EXPECT_EQ(lfo.depth_timeline.Value(), 30.0f) << "values stay";
        EXPECT_EQ(lfo.rate_timeline.Value(), 60.0f);
        // Back to the default of 0, after which everything the record stores must equal the fresh
        // module. That includes the harmonic range, which Customise had set to 48.
        lfo.depth_timeline.SetValue(0.0f);
        lfo.rate_timeline.SetValue(0.0f);
        EXPECT_EQ(PresetOf(lfo), fresh) << id;

        lfo.lfo_shape = kLFOSquare;
        lfo.Reset();
        EXPECT_EQ(lfo.lfo_shape, kLFOSquare) << "Reset keeps the shape";
        ASSERT_EQ(lfo.depth_envelopes.envelopes.CountItems(), 1);
        // Read far from x = 0 to show that the curve is constant over its whole range: 0.2 for the
        // Tremolo, 0.01 for the Vibrato.
        EXPECT_FLOAT_EQ(lfo.depth_envelopes.envelopes[0].GetValue(5000.0f),
                        id == kClassTremolo ? 0.2f : 0.01f);
        EXPECT_FLOAT_EQ(lfo.rate_envelopes.envelopes[0].GetValue(5000.0f), 4.0f);
        // Reset rebuilds the keyframes, and they must still take their position from the module's
        // own timelines.
        EXPECT_EQ(lfo.depth_envelopes.position_parameter, &lfo.depth_timeline);
        EXPECT_EQ(lfo.rate_envelopes.position_parameter, &lfo.rate_timeline);
    }
}

// The reverse of what Tremolo and Vibrato do: here the values go back to their defaults and the
// controller assignments stay.
TEST(LFOReset, CCModulesRestoreDefaultsAndKeepAssignments)
{
    for (ProcessorClass id : {kClassTremoloCC, kClassVibratoCC}) {
        ModulePtr module = Create(id);
        auto& cc = dynamic_cast<TremoloVibratoCC&>(*module);
        Customise(cc);
        // Puts the free-running LFO in the middle of a period. Its phase is shared by all voices,
        // so a Reset that cleared it would make sounding voices jump.
        cc.free_running_started = true;
        cc.free_running_phase = 0.3f;
        cc.Reset();
        EXPECT_EQ(cc.rate.Value(), 4.0f);
        EXPECT_FLOAT_EQ(cc.depth.Value(), 0.1f);
        EXPECT_EQ(cc.lfo_shape, kLFOSine);
        EXPECT_EQ(cc.trigger, TremoloVibratoCC::kTriggerNoteOn);
        EXPECT_EQ(cc.depth.CountMIDIControllers(), 1);
        EXPECT_TRUE(cc.free_running_started) << "the free-running LFO runs on";
        EXPECT_EQ(cc.free_running_phase, 0.3f);
    }
}

// --- Triggers of the CC modules on one voice --------------------------------------

// A voice the module renders directly (no sound: 44,100 Hz), rate 0 and
// depth 100 %: a voice the trigger lets through doubles its amplitudes.
struct GateCase {
    std::string name;
    std::int32_t trigger;
    bool noteOn;  // at 1000
    bool noteOff; // at 5000
    std::uint64_t time;
    bool passes; // the LFO's factor reaches the set
};

class CCGate : public testing::TestWithParam<GateCase>
{
};

TEST_P(CCGate, ATriggerHoldsVoicesBackUntilItsEvent)
{
    const GateCase& c = GetParam();
    TremoloCC module;
    // Makes room for instances 0 and 1 before instance 1 is initialised and used.
    module.SetMaximumInstanceCount(2);
    module.trigger = c.trigger;
    // At rate 0 the factor is the constant 100 / 50 = 2 whatever the phase, so the amplitude shows
    // only whether the trigger let the voice through.
    module.rate.SetValue(0.0f);
    module.depth.SetValue(100.0f);
    module.InitializeInstance(1);
    if (c.noteOn)
        module.NoteOn(1, 1000, 60, 1.0f, false);
    if (c.noteOff)
        module.NoteOff(1, 5000, 60, 0.0f);
    Partials set;
    set.SetNextAmplitude(0, 0.5f);
    PartialList list;
    list.AddItem(&set);
    PartialList* out = nullptr;
    // The block's start time decides. A block of 64 from 999 spans the note at 1000 and one from
    // 4999 spans the release at 5000, yet both cases expect the voice to be held back. A start at
    // exactly 1000 passes.
    module.RenderPartials(1, c.time, 64, &list, &out);
    // The module works in place: it hands back the list it was given and changes the amplitudes
    // inside the set.
    EXPECT_EQ(out, &list);
    // An exact comparison is fine, since 0.5 doubled is 1.0 without any rounding.
    EXPECT_EQ(set.GetNextAmplitude(0), c.passes ? 1.0f : 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Gates, CCGate,
    testing::Values(
        GateCase{"NoteOnWithoutANote", TremoloVibratoCC::kTriggerNoteOn, false, false, 2000, false},
        GateCase{"NoteOnBeforeTheNote", TremoloVibratoCC::kTriggerNoteOn, true, false, 999, false},
        GateCase{"NoteOnAtTheNote", TremoloVibratoCC::kTriggerNoteOn, true, false, 1000, true},
        GateCase{"NoteOffWhileHeld", TremoloVibratoCC::kTriggerNoteOff, true, false, 2000, false},
        GateCase{"NoteOffBeforeTheRelease", TremoloVibratoCC::kTriggerNoteOff, true, true, 4999,
                 false},
        GateCase{"NoteOffAfterTheRelease", TremoloVibratoCC::kTriggerNoteOff, true, true, 5064,
                 true},
        GateCase{"FreeRunningWithoutANote", TremoloVibratoCC::kTriggerFreeRunning, false, false, 10,
                 true}),
    CaseName<GateCase>);

// --- No allocation while playing ----------------------------------------------------

// All four modules behind one source: after one note has warmed up the
// sound, notes on voices that never played, releases, a polyphony change
// and a preset with a longer curve (both made off the audio thread)
// allocate nothing while rendering.
TEST(LFORendering, AllocatesNothingAfterWarmUp)
{
    ToneSound s(20);
    auto* tremolo = s.Add(new Tremolo());
    s.Add(new Vibrato());
    // The two CC modules get different triggers, so that the free-running path and the wait for a
    // release both run while allocations are counted.
    s.Add(new TremoloCC())->trigger = TremoloVibratoCC::kTriggerFreeRunning;
    s.Add(new VibratoCC())->trigger = TremoloVibratoCC::kTriggerNoteOff;
    tremolo->depth_envelopes.AddEnvelope(1.0f, false, true);
    tremolo->depth_timeline.SetValue(50.0f);
    s.NoteOn(60);
    s.Render(0.05, false);
    // The warm-up includes a release and some rendering after it, because the note-off trigger
    // starts its LFO only then.
    s.NoteOff(60);
    s.Render(0.05, false);

    // A preset whose depth keyframe holds more points than a working curve
    // starts with, randomised.
    Tremolo longer;
    MultiSegmentCurve& curve = longer.depth_envelopes.envelopes[0].curve;
    // Adds 299 points at x = 10 to 2990, with levels that rise from 0.1005 to 0.2495.
    for (int i = 1; i < 300; i++)
        curve.AddPoint(float(i) * 10.0f, 0.1f + 0.0005f * float(i), 1.0f, CurveExponential, false);
    curve.SetupRandomValues(5000, 1, 2, 1, 0.05f, 0.0f);
    // Written here, outside the counted stretches, because filling the buffer and copying the
    // bytes allocate.
    const ByteVector preset = PresetOf(longer);

    std::size_t allocations = 0;
    // Counts the allocations of one stretch of playing. The scope lives only as long as the call,
    // so the notes, the releases and the rendering are counted, while whatever is done between two
    // calls is not.
    auto play = [&](std::initializer_list<int> notes) {
        test_support::AllocationScope scope;
        for (int note : notes)
            s.NoteOn(note);
        s.Render(0.1, false);
        for (int note : notes)
            s.NoteOff(note);
        s.Render(0.05, false);
        allocations += scope.Count();
    };
    // Three notes at once after a warm-up with one, so voices start that had nothing prepared by
    // playing before.
    play({62, 64, 67});
    // Raising the polyphony may allocate, and so may reading the preset further down. Each is
    // followed by another stretch, which shows that the memory was obtained then and not put off
    // until the first render.
    s.sound->SetMaximumPolyphony(40);
    play({70, 72, 74, 76});
    // Read into the module that is already playing in the sound, so its longer curve must fit the
    // buffers used for rendering from the next block on.
    ASSERT_EQ(ReadPreset(*tremolo, preset), 0);
    play({48, 50});
    // The sum of all three stretches. If it is not 0, print it after each call to find out which
    // change caused it.
    EXPECT_EQ(allocations, 0u);
}

} // namespace
