/*
 * Builds noise partials from drawn segments and plays a copy of them in each voice. An edit, a
 * preset load or a mutation ends in PartialsChanged, which rebuilds the sets, recomputes the
 * timeline's morph and has PrepareVoices size the voices' sets. A note start then fills the
 * voice's set from the timeline, the preview set or the own set, in that order of preference, and
 * RenderPartials hands on further states from the same source. Sizing has to come before
 * rendering, because a plain set that has outgrown the voice's room plays as silence.
 */
#include "engine/modules/sources/NoisePartials.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Mutation keeps a segment's peak and low edge above these, and its high
// edge this far above the low one.
constexpr float kLowestMutatedPeak = 0.01f;
constexpr float kLowestMutatedEdge = 0.01f;
constexpr float kNarrowestMutatedBand = 0.1f;

// The fixed part of a current 'Part' record, up to and including its
// partial count.
constexpr int kOwnSetHeaderBytes = 80;

// A noise set's partials from its segments, at the levels drawn: the
// oscillators scale a set by its normalisation factor.
void Rebuild(Partials& set)
{
    // A set without this flag does not derive its partials from segments, so it keeps the ones it
    // has.
    if (set.noise_set == 0)
        return;
    set.RenderNoiseSegmentsToPartials();
    // Set after the render, so that a factor left by it cannot stay in force.
    set.SetOnePerSumOfAmplitudes(1.0f);
}

// A uniform draw within value +- value x amount / 2.
float Around(float value, float amount)
{
    // The amount scales the whole spread: a value of 400 at amount 0.5 gives a half width of 100,
    // so a draw from 300 to 500. At amount 0 the range closes on the value itself.
    const float half = 0.5f * value * amount;
    return GetRandomValueBetween(value - half, value + half, nullptr);
}

} // namespace

NoisePartials::NoisePartials()
{
    kind = kKindSource;
    processor_class = kClassNoisePartials;
    help_text = "This is a simple noise editor.\nDraw noise with the pencil, the partials are "
                "automatically generated.\nPhases and frequencies are randomized to reduce the "
                "'machine gun'\neffect but to get a convincing noise you should further "
                "randomize\npartials, e.g. by using [b]Jitter&Shimmer[/b].";
    partials.Reset();
    // Rebuild passes over sets whose flag is 0, so without this the drawn segments would never
    // become partials.
    partials.noise_set = 1;
    ListenToSegments(partials);
}

NoisePartials::~NoisePartials()
{
    // The timeline refers to its parameter and never deletes the own set.
    timeline.reset();
    timeline_parameter.reset();
    // The own set is a member and outlives this body, so its callback is cut here and cannot reach
    // a module that is being torn down.
    partials.noise_edited = nullptr;
}

void NoisePartials::SegmentsEdited(Partials&, void* cookie)
{
    // The cookie is the module that ListenToSegments stored with the callback. While Mutate runs,
    // its own edits arrive here too and are passed over, since it rebuilds once at the end.
    auto* module = static_cast<NoisePartials*>(cookie);
    if (!module->fEditingSegments)
        module->PartialsChanged(true);
}

void NoisePartials::ListenToSegments(Partials& set)
{
    // Setting this again on a set that already has it changes nothing, so PartialsChanged can do
    // it for each keyframe without tracking which ones are new.
    set.noise_edited = &NoisePartials::SegmentsEdited;
    set.noise_edited_cookie = this;
}

// --- Timeline ----------------------------------------------------------------------------

std::unique_ptr<MIDIParameter> NoisePartials::MakeTimelineParameter()
{
    auto parameter = std::make_unique<MIDIParameter>(
        "Noise Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, this, "Noise Timeline");
    // Without a sound or a roster the parameter is still returned and usable as the timeline's
    // position, but it is neither registered nor given a context.
    if (Sound* sound = GetSound()) {
        if (MIDIParameterRoster* roster = sound->GetMIDIParameterRoster()) {
            roster->AddParameter(parameter.get());
            parameter->SetContext(sound);
        }
    }
    return parameter;
}

std::unique_ptr<PartialBreakpointArray> NoisePartials::MakeTimeline()
{
    auto made = std::make_unique<PartialBreakpointArray>();
    made->interpolation_type = kTimelineInterpolation;
    made->max_partial_distance = kTimelineMaxPartialDistance;
    // The timeline holds a plain pointer to the member, so keyframe 0 and the own set are one
    // object: editing one edits the other.
    made->breakpoints.AddItem(&partials);
    partials.keyframe_flag = true;
    partials.keyframe_position = 0.0f;
    return made;
}

void NoisePartials::EnableTimeline(bool on)
{
    if (on) {
        // Going on with a timeline already present would replace it and lose its keyframes.
        if (timeline)
            return;
        timeline = MakeTimeline();
        active_keyframe = 0;
        timeline_parameter = MakeTimelineParameter();
        // A plain pointer, which is why the timeline has to go before the parameter when both are
        // dropped.
        timeline->position_parameter = timeline_parameter.get();
    } else {
        if (!timeline)
            return;
        active_keyframe = 0;
        // The timeline deletes its keyframes but the own set; the parameter
        // leaves the roster as it goes.
        timeline.reset();
        timeline_parameter.reset();
        partials.keyframe_flag = false;
    }
    PartialsChanged(true);
}

// --- Module-preset record --------------------------------------------------------

void NoisePartials::FlattenPreset(PBuffer& buffer) const
{
    // The order of the fields is the format: UnflattenPreset reads them back in the same sequence,
    // so a change on one side needs the same change on the other.
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += static_cast<std::int32_t>(pitch_bend_enabled);
    buffer += static_cast<std::int32_t>(fixed_fundamental_enabled);
    buffer += fixed_fundamental;
    // These four zeros are placeholders. The reader takes them into its reserved variables and
    // ignores them, but they must stay for the timeline flag to be found.
    buffer += static_cast<unsigned char>(0);
    buffer += static_cast<unsigned char>(0);
    buffer += static_cast<std::int32_t>(0);
    buffer += 0.0f;
    buffer += static_cast<std::int32_t>(timeline ? 1 : 0);
    // With a timeline the own set is not written separately, as it is already in there as keyframe
    // 0.
    if (timeline) {
        buffer += static_cast<std::int32_t>(active_keyframe);
        timeline->Flatten(buffer);
        (void)timeline_parameter->Flatten(buffer);
    } else {
        partials.Flatten(buffer);
    }
}

int NoisePartials::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;

    // The reads are not tested one by one. The single Failed() below covers them all, before a
    // value reaches the module.
    PCheckedReader in(buffer);
    std::int32_t bend = 0;
    std::int32_t fixedOn = 0;
    float fundamental = 0.0f;
    unsigned char reserved8 = 0;
    std::int32_t reserved32 = 0;
    float reservedFloat = 0.0f;
    std::int32_t withTimeline = 0;
    std::int32_t active = 0;
    in.Get(bend);
    in.Get(fixedOn);
    in.Get(fundamental);
    in.Get(reserved8);
    in.Get(reserved8);
    in.Get(reserved32);
    in.Get(reservedFloat);
    in.Get(withTimeline);
    if (withTimeline != 0)
        in.Get(active);
    // Both ends of the range are accepted. The test is negated so that NaN, which fails both
    // comparisons, is refused as well.
    if (in.Failed() || !(fundamental >= 0.0f && fundamental <= kHighestFixedFundamental))
        return RefuseRecord(buffer, start);

    if (withTimeline == 0) {
        // Partials::Unflatten leaves the set as it was when it refuses. An
        // existing timeline stays, with the re-read own set as keyframe 0.
        // The set's reader takes a record that ends early for one of its
        // early forms; a current one cut short is refused here.
        std::int32_t setVersion = 0;
        // Looks at the version behind the record's first four bytes without moving the position.
        // With fewer than 8 bytes left the version stays 0 and the set's own reader decides.
        if (buffer.Remaining() >= 8)
            std::memcpy(&setVersion, buffer.Data() + buffer.Position() + 4, sizeof(setVersion));
        // For a current version, 79 remaining bytes are refused and 80 go on to the set's reader.
        if (setVersion >= Partials::kRecordVersion && buffer.Remaining() < kOwnSetHeaderBytes)
            return RefuseRecord(buffer, start);
        if (partials.Unflatten(buffer) != 0)
            return RefuseRecord(buffer, start);
        // The flag follows the module's present state, not the record: the own set is a keyframe
        // exactly while a timeline exists.
        partials.keyframe_flag = timeline != nullptr;
        partials.keyframe_position = 0.0f;
    } else {
        // Everything is read aside before the module changes: the timeline
        // into its own array, the parameter on trial.
        PartialBreakpointArray read;
        // An empty timeline is refused because its first keyframe is needed below to fill the own
        // set.
        if (read.Unflatten(buffer) != 0 || read.breakpoints.IsEmpty())
            return RefuseRecord(buffer, start);
        const int parameterAt = buffer.Position();
        // A stand-alone parameter with the same name and range as the real one and no owner, so
        // that checking the record touches nothing in the module.
        const MIDIParameter probe("Noise Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f,
                                  nullptr, "Noise Timeline");
        MIDIParameter const* const checked[] = {&probe};
        if (CheckParameterRecords(buffer, checked, 1) != 0)
            return RefuseRecord(buffer, start);

        // The last refusal is behind, so the module may change from here on. The old timeline goes
        // first, with its keyframes and parameter.
        EnableTimeline(false);
        Partials* first = read.breakpoints.ItemAt(0);
        // The own set is a member and cannot be swapped for the keyframe read, so its partials,
        // noise data and custom frequency flag are copied over instead.
        first->CopyTo(partials, 0, 0.0f, false);
        first->CopyNoiseTo(partials);
        partials.custom_frequency = first->custom_frequency;
        timeline = MakeTimeline();
        // Starts at 1 because MakeTimeline has already put the own set at 0. Of three keyframes
        // read, the first was copied and the other two are taken over as objects.
        for (int k = 1; k < read.breakpoints.CountItems(); k++)
            timeline->breakpoints.AddItem(read.breakpoints.ItemAt(k));
        // The keyframes beyond the first are the new timeline's now; the
        // first was read only to be copied.
        read.breakpoints.MakeEmpty();
        delete first;
        timeline->max_partial_distance = read.max_partial_distance;
        timeline_parameter = MakeTimelineParameter();
        timeline->position_parameter = timeline_parameter.get();
        // The check above was only a trial, so the position goes back to the parameter's start for
        // the real read.
        buffer.SetPosition(parameterAt);
        (void)timeline_parameter->Unflatten(buffer); // checked above
        active_keyframe = active >= 0 && active < timeline->breakpoints.CountItems() ? active : 0;
    }
    pitch_bend_enabled = bend != 0 ? 1 : 0;
    fixed_fundamental_enabled = fixedOn != 0 ? 1 : 0;
    fixed_fundamental = fundamental;
    // Besides rebuilding, this connects the keyframes just taken over to SegmentsEdited and sizes
    // the voices for them.
    PartialsChanged(true);
    return 0;
}

// --- Voices ----------------------------------------------------------------------------

void NoisePartials::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(noise_partial_instances, count);
    noise_partial_instance_count = count < 0 ? 0 : count;
    // Records added by the resize hold no set or list yet; this creates them, so that rendering
    // does not have to.
    PrepareVoices();
}

void NoisePartials::InitializeInstance(int voice)
{
    // Only the last note is cleared. set_up stays, so a voice that has played before can still
    // continue its running phases at the next start.
    if (NoisePartialInstance* record = NoisePartialInstanceAt(voice))
        record->last_note = -1;
    PartialProcessor::InitializeInstance(voice);
}

void NoisePartials::PrepareVoices()
{
    // Finds the largest need among the own set, the timeline's morph and the preview set, then
    // grows each voice's set to it. Records and sample blocks are separate arrays and are sized
    // separately.
    int records = partials.partial_records.CountItems();
    int floats = partials.simd.CountItems();
    if (timeline) {
        const int slots = std::max(timeline->GetBiggestInterpolatedSlotCount(),
                                   timeline->GetBiggestInterpolatedPartialCount());
        records = std::max(records, slots);
        // Rounds up to whole blocks of kLanes partials. If kLanes were 4, 10 slots would take (10
        // + 3) / 4 = 3 blocks.
        floats = std::max(floats, (slots + Partials::kLanes - 1) / Partials::kLanes *
                                      Partials::kBlockFloats);
    }
    if (preview_partials != nullptr) {
        records = std::max(records, preview_partials->partial_records.CountItems());
        floats = std::max(floats, preview_partials->simd.CountItems());
    }
    floats = std::max(floats, (records + Partials::kLanes - 1) / Partials::kLanes *
                                  Partials::kBlockFloats);
    for (int i = 0; i < noise_partial_instances.CountItems(); i++) {
        NoisePartialInstance& record = noise_partial_instances[i];
        SourceVoice::MakeVoiceParts(record);
        Partials& set = *record.partials;
        // Sets grow here but never shrink. The call takes the items wanted beyond the present
        // count: with 10 held and 24 needed it asks for 14.
        if (set.simd.Capacity() < floats)
            set.simd.check_if_resizing_is_needed_and_resize(floats - set.simd.CountItems());
        if (set.partial_records.Capacity() < records)
            set.partial_records.check_if_resizing_is_needed_and_resize(
                records - set.partial_records.CountItems());
    }
    // The smaller of the two arrays decides. It states what the present content needs, so a set
    // enlarged earlier may hold more.
    fPreparedPartials = std::min(records, floats / Partials::kBlockFloats * Partials::kLanes);
}

NoisePartials::NoisePartialInstance* NoisePartials::NoisePartialInstanceAt(int voice)
{
    return ClampedInstance(noise_partial_instances, voice);
}

NoisePartials::NoisePartialInstance const* NoisePartials::NoisePartialInstanceAt(int voice) const
{
    return ClampedInstance(noise_partial_instances, voice);
}

int NoisePartials::CountVoicePartials(int voice) const
{
    return SourceVoice::CountStartedPartials(NoisePartialInstanceAt(voice));
}

int NoisePartials::CountAllPartials() const
{
    return SourceVoice::SumStartedPartials(noise_partial_instances);
}

// --- Rendering (audio thread) -----------------------------------------------------------

void NoisePartials::StartVoice(NoisePartialInstance& record, std::int8_t note, float start,
                               float rate, std::uint64_t time)
{
    Partials& set = *record.partials;
    if (timeline) {
        const int n = timeline->GetBiggestInterpolatedPartialCount();
        // The count is cut to the room the voice has, so a timeline that has grown cannot force an
        // allocation. The condition after it holds only for a voice started before whose set still
        // has n partials.
        SourceVoice::StartOnTimeline(
            *timeline, set, &partials, std::clamp(n, 0, SourceVoice::Room(set)),
            record.set_up != 0 && set.GetPartialCount() == n, time, note, start, rate);
        record.set_up = 1;
        return;
    }
    Partials const& source = preview_partials != nullptr ? *preview_partials : partials;
    if (source.simd.CountItems() > set.simd.Capacity() ||
        source.partial_records.CountItems() > set.partial_records.Capacity()) {
        // Grown since the voices were sized: silent rather than allocate.
        set.SetPartialCount(0);
        return;
    }
    // Half the sampling rate is the highest frequency that can be represented: 48000 gives 24000.
    // A set with custom frequencies passes 0 instead.
    const int limit = source.custom_frequency ? 0 : static_cast<int>(rate / 2.0f);
    if (record.set_up != 0 && set.GetPartialCount() > 0 && set.phases_in_table_units)
        SourceVoice::ContinueRunningPhases(source, set, limit, start);
    else
        source.CopyTo(set, limit, start, true);
    record.set_up = 1;
    SourceVoice::FinishNoteStart(source, set, start, rate);
}

void NoisePartials::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList*,
                                   PartialList** out)
{
    NoisePartialInstance* record = NoisePartialInstanceAt(voice);
    Sound* sound = GetSound();
    const float rate = SourcePitch::SamplingRate(sound);
    // Both lambdas dereference the record, which is null while there are no voices, so they may
    // only be called when there is one.
    auto start = [&](Partials&, std::int8_t note) {
        float frequency = 0.0f;
        // The fixed fundamental wins over the note and the bend: with 1000 Hz set, each key starts
        // at 1000 Hz. Otherwise the bend setting decides between the frequency at this time and
        // the plain note frequency.
        if (fixed_fundamental_enabled != 0)
            frequency = fixed_fundamental;
        else if (pitch_bend_enabled != 0)
            frequency = SourcePitch::StartFrequency(sound, note, time);
        else
            frequency = SourcePitch::NoteFrequency(sound, note);
        StartVoice(*record, note, frequency, rate, time);
    };
    auto carryOn = [&](Partials&, std::int8_t note) {
        SourceVoice::CarryOnReleasing(*record, note, sound, time, 1.0f, rate, [&](Partials& set) {
            // Uses the same order of preference as StartVoice, so that a voice moves on within the
            // source it started from.
            if (timeline)
                timeline->InterpolateIntoNext(time, set, note);
            else
                (preview_partials != nullptr ? *preview_partials : partials).CopyToNextState(set);
        });
    };
    SourceVoice::Render(*this, record, voice, out, start, carryOn);
}

void NoisePartials::PitchWheel(int voice, std::uint64_t time, float value)
{
    if (pitch_bend_enabled == 0)
        return;
    if (NoisePartialInstance* record = NoisePartialInstanceAt(voice))
        SourceVoice::BendByWheel(*this, voice, record->partials.get(), 0, time, value);
}

// --- Content ---------------------------------------------------------------------------------

void NoisePartials::PartialsChanged(bool)
{
    if (timeline) {
        for (int k = 0; k < timeline->breakpoints.CountItems(); k++) {
            if (Partials* keyframe = timeline->breakpoints.ItemAt(k)) {
                ListenToSegments(*keyframe);
                Rebuild(*keyframe);
            }
        }
        // Has to follow the rebuild of all keyframes, since the morph is computed from their
        // partials, and precede PrepareVoices, which reads its slot and partial counts.
        timeline->RenderInterpolationData(-1);
    } else {
        Rebuild(partials);
    }
    PrepareVoices();
    OutputCapacityChanged();
}

Partials* NoisePartials::GetActivePartials()
{
    if (!timeline)
        return &partials;
    // The index is not adjusted when keyframes are removed from the timeline directly, so it can
    // point past the end.
    if (active_keyframe < 0 || active_keyframe >= timeline->breakpoints.CountItems())
        return nullptr;
    return timeline->breakpoints.ItemAt(active_keyframe);
}

void NoisePartials::SetPreviewPartials(Partials* set)
{
    // The pointer is kept and read at later note starts, so the caller must pass null before
    // deleting the set. PartialsChanged does not rebuild a preview set, and one that grows
    // afterwards needs this call again to be heard.
    preview_partials = set;
    PrepareVoices();
}

void NoisePartials::Reset()
{
    partials.Reset();
    EnableTimeline(false);
    // EnableTimeline returns at once when there was no timeline, so the emptied set needs this
    // call to reach the voices' sizing.
    PartialsChanged(true);
}

// --- Generation and mutation -----------------------------------------------------------------

bool NoisePartials::Generate()
{
    return false;
}

void NoisePartials::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Negated so that NaN leaves here together with negative amounts. Anything above 1 is cut to 1
    // below.
    if (!(amount >= 0.0f))
        return;
    amount = std::min(amount, 1.0f);
    bool changed = false;
    // Each setter below reports an edit. Moving the frequencies of 3 keyframes with 4 segments
    // each makes 24 of them, which would otherwise mean 24 rebuilds.
    fEditingSegments = true;
    auto eachSegment = [this](auto&& function) {
        const int keyframes = timeline ? timeline->breakpoints.CountItems() : 1;
        for (int k = 0; k < keyframes; k++) {
            Partials* keyframe = timeline ? timeline->breakpoints.ItemAt(k) : &partials;
            if (keyframe == nullptr)
                continue;
            for (int n = 0; n < keyframe->noise_segments.CountItems(); n++)
                function(*keyframe, n);
        }
    };
    ForEachOptionTakingEffect(options, kOptionNoiseFrequencies, [&](int number) {
        changed = true;
        // Any number other than this one is treated as frequencies, so a further option would need
        // a branch of its own.
        if (number == kOptionNoiseAmplitudes) {
            eachSegment([amount](Partials& keyframe, int n) {
                // A peak of 0 has no spread to draw from and comes out at the floor of 0.01.
                const float peak = keyframe.GetNoiseSegmentMaxAmplitude(n);
                keyframe.SetNoiseSegmentMaxAmplitude(
                    n, std::max(Around(peak, amount), kLowestMutatedPeak));
            });
        } else {
            eachSegment([amount](Partials& keyframe, int n) {
                // The edges are drawn independently and can cross, so the high one is held above
                // the new low one. For a band from 100 to 110 at amount 1, draws of 140 and 90
                // give 140 and 140.1.
                const float low = std::max(Around(keyframe.GetNoiseSegmentMinFrequency(n), amount),
                                           kLowestMutatedEdge);
                const float high =
                    std::max(Around(keyframe.GetNoiseSegmentMaxFrequency(n), amount),
                             low + kNarrowestMutatedBand);
                keyframe.SetNoiseSegmentMinFrequency(n, low);
                keyframe.SetNoiseSegmentMaxFrequency(n, high);
            });
        }
    });
    // If this stayed set, later edits in the editor would no longer rebuild anything.
    fEditingSegments = false;
    // Rebuilt here, off the audio thread, so that the next note plays the
    // mutated bands.
    if (changed)
        PartialsChanged(true);
}

void NoisePartials::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The number given to each option is the one Mutate tests to choose its branch, so the two
    // must agree.
    AppendMutateOption(options, "Noise Amplitudes", kOptionNoiseAmplitudes, 1);
    AppendMutateOption(options, "Noise Frequencies", kOptionNoiseFrequencies, 1);
}
