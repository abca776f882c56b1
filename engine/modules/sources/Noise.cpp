/*
 * Plays noise as a bank of many partials, built once into a shared set and copied into each
 * voice's own set. Changes to the settings end in PrepareSets, which sizes the shared set and the
 * voices' sets and rebuilds the noise. Rendering rebuilds the shared set only when a value in the
 * build key differs, then copies it either as a note start or as the next state of a sounding
 * note. The frequency mapping decides whether the partials hold Hertz or harmonic numbers, and
 * with it how pitch, glide and the wheel act on a voice. Rendering must find the sets already
 * sized, since it silences a voice rather than grow its set.
 */
#include "engine/modules/sources/Noise.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

using SourceVoice::IsUsableFrequency;

// The generator's two words: the first mixed with the module's address, so
// that two modules draw differently while each rebuilds the same partials
// for the same settings.
constexpr std::uint64_t kGeneratorWord0 = 0x4E6F697365536565ull;
constexpr std::uint64_t kGeneratorWord1 = 0x0BADC0DE2001FEEDull;

// Ranges of Center Frequency and Bandwidth per mapping.
constexpr float kHertzMaximum = 24000.0f;
constexpr float kHarmonicsMaximum = 200.0f;
constexpr float kRangeFineStep = 0.1f;
constexpr float kRangeCoarseStep = 1.0f;

// Generation ranges, [low, high) per mapping.
constexpr float kGenerateHarmonicsShare = 0.6f;
constexpr int kGenerateLowestCount = 100;
constexpr int kGenerateHighestCount = 400;
constexpr int kMutateHighestCount = 800;

// Makes room for `partials` partials (store and records) without changing
// what the set holds.
void ReserveSet(Partials& set, int partials)
{
    // Rounds up to whole blocks, because the store is laid out in groups of lanes. If a block had
    // 4 lanes, 9 partials would need (9 + 3) / 4 = 3 blocks, the last one partly filled.
    const int floats = (partials + Partials::kLanes - 1) / Partials::kLanes * Partials::kBlockFloats;
    if (set.simd.CountItems() < floats)
        set.simd.check_if_resizing_is_needed_and_resize(floats - set.simd.CountItems());
    // Records are compared by capacity, while the resize call takes the number wanted beyond the
    // items already there.
    if (set.partial_records.Capacity() < partials)
        set.partial_records.check_if_resizing_is_needed_and_resize(
            partials - set.partial_records.CountItems());
}

} // namespace

Noise::Noise()
{
    kind = kKindSource;
    processor_class = kClassNoise;
    flags = 0x147;
    help_text = "Generate white or pink band-limited noise around the center frequency.\nFor "
                "band-limited noise generation many partials are placed inside the\nfrequency "
                "range, with a random offset to reduce the 'machine gun' effect.\n\nWarning! The "
                "audio level can become high, so experiment carefully!";
    // Comes last because it also reserves and builds the noise set through PrepareSets, so the
    // module has a spectrum before its first voice exists.
    Reset();
}

Noise::~Noise() = default;

int Noise::RoomForCount(int count)
{
    // Octave-spaced bands add up to one partial per base on top of the
    // count; a count below the band's octaves still gives one per octave
    // (at most 22 octaves from 0.01 to 36000).
    constexpr int kOctaveSlack = 32;
    // The count is clamped first, so an out-of-range setting cannot distort the reservation. A
    // count of 100 within the limits gives 2 * 100 + 32 = 232 partials of room.
    return 2 * std::clamp(count, kMinPartialCount, kMaxPartialCount) + kOctaveSlack;
}

// --- Module-preset record --------------------------------------------------------

void Noise::FlattenPreset(PBuffer& buffer) const
{
    // The order and width of the writes below are the record format: three 32-bit integers, two
    // flag bytes, two zero bytes, a zero float, the parameter count and the three parameters.
    // UnflattenPreset reads them back in the same sequence.
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += static_cast<std::int32_t>(frequency_mapping);
    buffer += static_cast<std::int32_t>(noise_type.Value());
    buffer += static_cast<std::int32_t>(partial_count.Value());
    buffer += static_cast<signed char>(pitch_bend_disabled.Value() != 0 ? 1 : 0);
    buffer += static_cast<signed char>(randomize.Value() != 0 ? 1 : 0);
    // These two bytes and the float after them only hold their places in the record; the reader
    // drops them.
    buffer += static_cast<unsigned char>(0);
    buffer += static_cast<unsigned char>(0);
    buffer += 0.0f;
    buffer += kPresetParameterCount;
    for (MIDIParameter const* parameter : {&center_frequency, &bandwidth, &amplitude})
        (void)parameter->Flatten(buffer);
}

// Reads everything into locals and tries the parameter records before it touches the module, so a
// record refused by these checks leaves the current settings alone.
int Noise::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;

    PCheckedReader in(buffer);
    std::int32_t mapping = 0;
    std::int32_t type = 0;
    std::int32_t count = 0;
    signed char bendDisabled = 0;
    signed char randomized = 0;
    unsigned char reserved8 = 0;
    float reservedFloat = 0.0f;
    std::uint32_t parameterCount = 0;
    // The single reads are not tested one by one; Failed() after the last one covers the whole
    // run.
    in.Get(mapping);
    in.Get(type);
    in.Get(count);
    in.Get(bendDisabled);
    in.Get(randomized);
    // Both filler bytes go into the same variable since neither is used.
    in.Get(reserved8);
    in.Get(reserved8);
    in.Get(reservedFloat);
    in.Get(parameterCount);
    // The count is refused here rather than clamped as in SetPartialCount, so a damaged record is
    // not loaded as a plausible sound. The parameter count must match too, because the stored
    // array has exactly that many entries.
    if (in.Failed() || (mapping != kMappingHertz && mapping != kMappingHarmonics) ||
        type < kWhite || type > kSinc || count < kMinPartialCount || count > kMaxPartialCount ||
        parameterCount != kPresetParameterCount)
        return RefuseRecord(buffer, start);

    MIDIParameter* const stored[kPresetParameterCount] = {&center_frequency, &bandwidth,
                                                              &amplitude};
    const int parametersAt = buffer.Position();
    // A trial pass over the parameter records. The buffer is then set back to their start so that
    // they can be read again into the module.
    if (CheckParameterRecords(buffer, stored, static_cast<int>(kPresetParameterCount)) != 0)
        return RefuseRecord(buffer, start);
    buffer.SetPosition(parametersAt);

    frequency_mapping = mapping;
    noise_type.SetInt32(type);
    partial_count.SetInt32(count);
    pitch_bend_disabled.SetInt32(bendDisabled != 0 ? 1 : 0);
    randomize.SetInt32(randomized != 0 ? 1 : 0);
    // Checked above: every record reads.
    (void)UnflattenParameters(buffer, stored, static_cast<int>(kPresetParameterCount));
    // The ranges depend on the mapping just loaded, and the count may be new as well, so the
    // ranges are switched and the sets are prepared before returning.
    UpdateMIDIParameterRangesForFreqMapping();
    PrepareSets();
    return 0;
}

// --- Voices ----------------------------------------------------------------------------

void Noise::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(noise_instances, count);
    // A negative count is recorded as no voices.
    noise_instance_count = count < 0 ? 0 : count;
    // Newly added voice records have no partial set or output list until this has run.
    PrepareSets();
}

void Noise::InitializeInstance(int voice)
{
    // -1 stands for no note, so nothing from an earlier note carries over into the voice's next
    // use.
    if (NoiseInstance* record = NoiseInstanceAt(voice))
        record->last_note = -1;
    PartialProcessor::InitializeInstance(voice);
}

// Sizes the shared set first, rebuilds it, and only then sizes the voices, since their room is
// taken from what the shared set ended up with. It may allocate, so it must stay off the audio
// thread.
void Noise::PrepareSets()
{
    const int room = RoomForCount(partial_count.Value());
    ReserveSet(noise_partials, room);
    // Pink and brown bands are sorted when rebuilt, on the audio thread too.
    noise_partials.ReserveSortScratch(room);
    const std::int32_t before = fPreparedPartials;
    // Must be set before the build below, because PlayableCount caps the count at this value. With
    // 100 partials prepared and 300 requested, the build would otherwise still produce only 100.
    fPreparedPartials = partial_count.Value();
    // Forced, so the set is refilled even when the settings match the last build. Note -1 takes
    // the parameters without a particular key.
    RenderCurrentNoisePartialsIfChanged(&noise_partials, -1, true);
    // The voices take the noise set's whole store when they copy it.
    const int floats = std::max(noise_partials.simd.CountItems(),
                                (room + Partials::kLanes - 1) / Partials::kLanes *
                                    Partials::kBlockFloats);
    // The larger of the two is used because the shared set may have grown in steps beyond the room
    // asked for, and a voice with less room would be silenced at its note start.
    const int records = std::max(room, noise_partials.partial_records.Capacity());
    for (int i = 0; i < noise_instances.CountItems(); i++) {
        NoiseInstance& record = noise_instances[i];
        SourceVoice::MakeVoiceParts(record);
        ReserveSet(*record.partials, records);
        // The shared store can be longer than the block count worked out from the records, so the
        // voice's store is topped up to match it.
        if (record.partials->simd.CountItems() < floats)
            record.partials->simd.check_if_resizing_is_needed_and_resize(
                floats - record.partials->simd.CountItems());
    }
    // Every change of the count passes here (the panel, a module preset,
    // Generate, Mutate, Reset): the rooms behind the source follow it.
    if (fPreparedPartials != before)
        OutputCapacityChanged();
}

// Limits the count to what the sets were last prepared for, so a count raised directly on the
// parameter waits for PrepareSets. With 200 prepared, a setting of 400 plays 200, while a setting
// of 150 takes effect at once.
int Noise::PlayableCount() const
{
    return std::clamp(partial_count.Value(), kMinPartialCount,
                      std::max(fPreparedPartials, kMinPartialCount));
}

void Noise::SetPartialCount(int count)
{
    partial_count.SetInt32(std::clamp(count, kMinPartialCount, kMaxPartialCount));
    PrepareSets();
}

Noise::NoiseInstance* Noise::NoiseInstanceAt(int voice)
{
    return ClampedInstance(noise_instances, voice);
}

Noise::NoiseInstance const* Noise::NoiseInstanceAt(int voice) const
{
    return ClampedInstance(noise_instances, voice);
}

int Noise::CountVoicePartials(int voice) const
{
    return SourceVoice::CountStartedPartials(NoiseInstanceAt(voice));
}

int Noise::CountAllPartials() const
{
    // Multiplies the current setting by the voices holding a note, so it follows the parameter and
    // not the sets' actual contents.
    return partial_count.Value() * SourceVoice::CountStartedVoices(noise_instances);
}

// --- Building the noise set ------------------------------------------------------------

void Noise::RenderCurrentNoisePartialsIfChanged(Partials* set, std::int8_t note, bool force)
{
    // Returns before the key is touched, so a call without a target cannot make the next build
    // look current.
    if (set == nullptr)
        return;
    const std::uint8_t key = static_cast<std::uint8_t>(note);
    Build build;
    build.center = center_frequency.GetValue(key);
    build.bandwidth = bandwidth.GetValue(key);
    build.amplitude = amplitude.GetValue(key);
    // Uses the capped count, which keeps a rebuild during rendering within the reserved room.
    build.count = PlayableCount();
    build.type = noise_type.Value();
    build.mapping = frequency_mapping;
    build.randomize = randomize.Value() != 0 ? 1 : 0;
    if (!force && build == fLastBuild)
        return;
    // The key does not say which set was filled, so it is valid only while the same set is passed
    // on each call. The callers here pass noise_partials.
    fLastBuild = build;

    set->Reset();
    fGenerator.s0 = kGeneratorWord0 ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    fGenerator.s1 = kGeneratorWord1;
    set->SetNoise(build.center, build.bandwidth, build.amplitude,
                  build.mapping == kMappingHarmonics, build.type, build.count, &fGenerator,
                  build.randomize, 0);
    // Every partial plays at the amplitude: the level grows with the
    // partial count (the module's description warns of it), and stored
    // sounds were made at this level.
    set->SetOnePerSumOfAmplitudes(1.0f);
}

void Noise::UpdateMIDIParameterRangesForFreqMapping()
{
    // Both ranges switch together because the same number means different things: 5000 is an
    // ordinary centre in Hertz but far beyond the 200 harmonics. Bandwidth starts at 1 in both
    // mappings, so it cannot be set to zero, while the centre can.
    if (frequency_mapping == kMappingHertz) {
        center_frequency.SetRangeAndFormat(0.0f, kHertzMaximum, kRangeFineStep, kRangeCoarseStep,
                                           "%.Af", "Hz");
        bandwidth.SetRangeAndFormat(1.0f, kHertzMaximum, kRangeFineStep, kRangeCoarseStep, "%.Af",
                                    "Hz");
    } else if (frequency_mapping == kMappingHarmonics) {
        center_frequency.SetRangeAndFormat(0.0f, kHarmonicsMaximum, kRangeFineStep,
                                           kRangeCoarseStep, "%.1f", "");
        bandwidth.SetRangeAndFormat(1.0f, kHarmonicsMaximum, kRangeFineStep, kRangeCoarseStep,
                                    "%.1f", "");
    }
}

// --- Rendering (audio thread) -----------------------------------------------------------

void Noise::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList*,
                           PartialList** out)
{
    Partials& noise = noise_partials;
    Sound* sound = GetSound();
    const float rate = SourcePitch::SamplingRate(sound);
    // Read once, so both lambdas work with the same mapping throughout the call.
    const bool harmonic = frequency_mapping == kMappingHarmonics;
    auto start = [&](Partials& set, std::int8_t note) {
        // The generator is re-seeded for every build, so a forced build
        // would only repeat the cached one: building when something changed
        // gives the same partials.
        RenderCurrentNoisePartialsIfChanged(&noise, note, false);
        // Both the float store and the records must fit, since the copy needs room in each.
        if (noise.simd.CountItems() > set.simd.Capacity() ||
            noise.partial_records.CountItems() > SourceVoice::Room(set)) {
            // Grown since the voices were sized: silent rather than allocate.
            set.SetPartialCount(0);
        } else if (harmonic) {
            // The partials are multiples of the note here, so the copy needs the note's frequency
            // as its base.
            const float frequency = SourcePitch::StartFrequency(sound, note, time);
            // At a rate of 48000 the limit is 24000 Hz. A set with custom_frequency passes 0
            // instead, as the Hertz branch below does.
            const int limit = noise.custom_frequency ? 0 : static_cast<int>(rate / 2.0f);
            noise.CopyTo(set, limit, frequency, true);
            SourceVoice::FinishNoteStart(noise, set, frequency, rate);
        } else {
            // The partials are in Hz already.
            noise.CopyTo(set, 0, 1.0f, true);
            // The base is 1 rather than the note's pitch, which lets PitchWheel later shift the
            // whole band by a plain ratio.
            SourceVoice::FinishNoteStart(noise, set, 1.0f, rate);
        }
    };
    NoiseInstance* record = NoiseInstanceAt(voice);
    auto carryOn = [&](Partials& set, std::int8_t note) {
        // Once the voice has no note, the record drops the one it remembered.
        if (note == -1 && record->last_note != -1)
            record->last_note = -1;
        // Glide follows the note's pitch, which a band fixed in Hertz does not use.
        if (harmonic)
            SourceVoice::FollowGlide(sound, time, 1.0f, rate, set);
        // The shared set may hold values built for another voice's note, so it is checked right
        // before this voice copies from it. Parameter changes reach sounding notes the same way.
        RenderCurrentNoisePartialsIfChanged(&noise, note, false);
        noise.CopyToNextState(set);
    };
    SourceVoice::Render(*this, record, voice, out, start, carryOn);
}

void Noise::PitchWheel(int voice, std::uint64_t time, float value)
{
    // Applies to both mappings.
    if (pitch_bend_disabled.Value() != 0)
        return;
    NoiseInstance* record = NoiseInstanceAt(voice);
    if (record == nullptr || !record->partials)
        return;
    if (frequency_mapping == kMappingHarmonics) {
        SourceVoice::BendByWheel(*this, voice, record->partials.get(), 0, time, value);
        return;
    }
    // In the Hertz mapping the wheel needs the voice's note only to find how far the pitch bends,
    // not where the band lies.
    ProcessorInstance const* base = InstanceAt(voice);
    if (base == nullptr)
        return;
    Sound* sound = GetSound();
    float bent = 0.0f;
    const float unbent = SourcePitch::NoteFrequency(sound, base->note);
    // The unbent frequency is tested before the division, so a zero or otherwise unusable value
    // never becomes a divisor.
    if (!SourcePitch::PitchWheelFrequency(sound, voice, base->note, value, 1.0f, time, bent) ||
        !IsUsableFrequency(unbent) || !IsUsableFrequency(bent / unbent))
        return;
    // The base becomes the bend ratio. A note at 440 Hz bent up two semitones to about 493.9 Hz
    // gives about 1.122, which moves a partial at 1000 Hz to about 1122 Hz.
    record->partials->SetBaseFrequency(bent / unbent, SourcePitch::SamplingRate(sound), true);
}

// --- Settings -------------------------------------------------------------------------------

void Noise::Reset()
{
    noise_type.SetInt32(kDefaultNoiseType);
    partial_count.SetInt32(kDefaultPartialCount);
    frequency_mapping = kDefaultMapping;
    pitch_bend_disabled.SetInt32(0);
    randomize.SetInt32(1);
    center_frequency.RestoreDefaultValue();
    bandwidth.RestoreDefaultValue();
    amplitude.RestoreDefaultValue();
    // The mapping was assigned directly above, so the ranges have to be brought in line with it by
    // hand.
    UpdateMIDIParameterRangesForFreqMapping();
    PrepareSets();
}

bool Noise::Generate()
{
    // The upper bound is one past kSinc so that kSinc itself can be drawn, and the min catches a
    // draw that returns the bound.
    noise_type.SetInt32(std::min(GetRandomValueBetween(kWhite, kSinc + 1, nullptr), kSinc));
    const int count = GetRandomValueBetween(kGenerateLowestCount, kGenerateHighestCount, nullptr);
    partial_count.SetInt32(std::clamp(count, kMinPartialCount, kMaxPartialCount));
    // A draw below 0.6 chooses harmonics, otherwise Hertz.
    frequency_mapping = rndflt() < kGenerateHarmonicsShare ? kMappingHarmonics : kMappingHertz;
    // Comes before the draws so that they meet the ranges of the new mapping: a centre of up to
    // 10000 Hz would not fit the 200 allowed for harmonics.
    UpdateMIDIParameterRangesForFreqMapping();
    if (frequency_mapping == kMappingHarmonics) {
        DrawParameter(center_frequency, 2.0f, 30.0f);
        DrawParameter(bandwidth, 2.0f, 20.0f);
    } else {
        DrawParameter(center_frequency, 20.0f, 10000.0f);
        DrawParameter(bandwidth, 20.0f, 2000.0f);
    }
    DrawParameter(amplitude, 0.2f, 0.6f);
    // Called once after the last draw, so the sets are sized and built for the final combination
    // of settings.
    PrepareSets();
    return true;
}

// Leaves the mapping, the bend switch and the random offsets alone, so the parameter ranges need
// no update here.
void Noise::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    ForEachOptionTakingEffect(options, kOptionDensity, [&](int number) {
        switch (number) {
        case kOptionCenter:
            MutateParameter(center_frequency, amount);
            break;
        case kOptionBandwidth:
            MutateParameter(bandwidth, amount);
            break;
        case kOptionAmplitude:
            MutateParameter(amplitude, amount);
            break;
        case kOptionShape:
            noise_type.SetInt32(MutateChoice(noise_type.Value(), amount, kWhite, kSinc));
            break;
        case kOptionDensity:
            // The choice runs from 100 to 799, so repeated mutation can make a sound denser than
            // Generate, which draws from 100 to 400. The clamp then applies the module's own
            // limits.
            partial_count.SetInt32(std::clamp(
                MutateChoice(partial_count.Value(), amount, kGenerateLowestCount,
                             kMutateHighestCount - 1),
                kMinPartialCount, kMaxPartialCount));
            break;
        default:
            break;
        }
    });
    // Runs after the loop whichever options took effect, so several changes cost one rebuild and a
    // new density gets its room before it is played.
    PrepareSets();
}

void Noise::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The numbers given here are the ones Mutate switches on, so an option added in one place
    // needs its counterpart in the other.
    AppendMutateOption(options, center_frequency.Name(), kOptionCenter, 1);
    AppendMutateOption(options, bandwidth.Name(), kOptionBandwidth, 1);
    AppendMutateOption(options, amplitude.Name(), kOptionAmplitude, 1);
    AppendMutateOption(options, "Shape", kOptionShape, 0);
    AppendMutateOption(options, "Density", kOptionDensity, 0);
}
