// The voice side of a sound: note-on and note-off in the three voice modes
// with the stack of held notes, controllers and pitch bend per voice, the end
// of all notes and sounds, the glide between notes and the frequency of a
// note under the tuning.
//
// Everything here that runs for a MIDI event or while rendering allocates
// nothing: the voices, the modules' per-voice records and the note stack are
// sized before (construction, SetMaximumPolyphony, queue insertion).

#include "engine/sound/Sound.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

namespace
{

constexpr float kReferenceHz = 440.0f;
constexpr int kReferenceNote = 69;
// Cents per octave of the equal-tempered scale times 12 semitones: the
// divisor that turns c x semitones into octaves.
constexpr double kCentsSemitoneScale = 14400.0;

// The velocity a mono mode gives the note-off of the voice it hands over, and
// the velocity of a note it returns to when no voice tells another.
constexpr float kHandOverVelocity = 0.5f;

constexpr unsigned char kControllerBrightness = 74;

// The MIDI channel whose pitch bend and pressure every voice hears (the
// master channel of a lower MPE zone).
constexpr int kFirstMIDIChannel = 0;

// Fractional notes are held to this range before they become whole note
// numbers: wide enough for any bend of a MIDI note, narrow enough that the
// conversion cannot overflow and every frequency stays a finite float.
constexpr float kLowestNote = -512.0f;
constexpr float kHighestNote = 640.0f;

// Equal temperament at 440 Hz: what a note sounds at when neither the
// tuning nor the scale can give it a usable frequency.
float FallbackFrequency(int note)
{
    const int held = std::clamp(note, 0, 127);
    return static_cast<float>(kReferenceHz * std::exp2((held - kReferenceNote) / 12.0));
}

float HoldNote(float note)
{
    if (std::isnan(note))
        return static_cast<float>(kReferenceNote);
    return std::clamp(note, kLowestNote, kHighestNote);
}

bool IsMonoMode(std::int32_t mode)
{
    return mode == Sound::kVoicesMono || mode == Sound::kVoicesMonoLegato;
}

template <typename Function> void ForEachModule(TObjectList<ProcessorQueue*>& queues, Function&& f)
{
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr)
                f(processor);
        }
    }
}

template <typename Function>
bool AnyModule(TObjectList<ProcessorQueue*> const& queues, Function&& test)
{
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr && test(processor))
                return true;
        }
    }
    return false;
}

// A voice's channel as the MIDI state indexes it.
int StateChannel(int midiChannel)
{
    return std::clamp(midiChannel, 0, MIDIControllerHandler::kChannelCount - 1);
}

} // namespace

// --- Voice records ---------------------------------------------------------------

int Sound::LocateActiveNoteIndex(std::int8_t note) const
{
    for (int i = 0; i < voices.CountItems(); i++) {
        SoundInstance const& voice = voices[i];
        if (voice.active && voice.note == note)
            return i;
    }
    return -1;
}

int Sound::LocateActiveUnreleasedNoteIndex(std::int8_t note) const
{
    for (int i = 0; i < voices.CountItems(); i++) {
        SoundInstance const& voice = voices[i];
        if (voice.active && !voice.released && voice.note == note)
            return i;
    }
    return -1;
}

int Sound::LocateAnyActiveNoteIndex() const
{
    for (int i = 0; i < voices.CountItems(); i++) {
        if (voices[i].active)
            return i;
    }
    return -1;
}

int Sound::LocateFirstInactiveIndex() const
{
    for (int i = 0; i < voices.CountItems(); i++) {
        if (!voices[i].active)
            return i;
    }
    return -1;
}

bool Sound::AnySoundStopperInTheGraph() const
{
    return AnyModule(queues, [](PartialProcessor const* processor) {
        return processor->muted == 0 &&
               (processor->flags & PartialProcessor::kFlagSoundStopper) != 0;
    });
}

bool Sound::AnyPartialSourceInTheGraph() const
{
    return AnyModule(queues, [](PartialProcessor const* processor) {
        return processor->kind == PartialProcessor::kKindSource;
    });
}

int Sound::CountActiveInstances()
{
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (SoundInstance const& voice : voices) {
        if (voice.active && !voice.ended)
            count++;
    }
    return count;
}

int Sound::CountActiveNotesHeld()
{
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (SoundInstance const& voice : voices) {
        if (voice.active && !voice.ended && !voice.released)
            count++;
    }
    return count;
}

int Sound::GetInstanceMIDIChannel(int voice) const
{
    if (voices.IsEmpty())
        return 0;
    return voices[voice].midi_channel;
}

void Sound::InitializeNewSoundInstance(int voice, std::uint64_t time, std::int8_t note,
                                       float velocity, int midiChannel)
{
    // Index `voice_count` is outside the voices as well: a start there would
    // restart the last voice under another note.
    if (voice < 0 || voice >= voices.CountItems())
        return;
    SoundInstance& instance = voices[voice];
    instance.active = true;
    instance.start_pending = true;
    instance.ended = false;
    instance.stoppers_left = CountSoundStoppersInTheGraph();
    instance.note = note;
    instance.velocity = velocity;
    instance.note_on_time = time;
    instance.rendered_partial_count = 0;
    instance.released = false;
    instance.midi_channel = midiChannel;
}

void Sound::InitializeProcessorInstances(int voice)
{
    if (voices.IsEmpty())
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    ForEachModule(queues,
                  [voice](PartialProcessor* processor) { processor->InitializeInstance(voice); });
    if (use_builtin_envelope && builtin_envelope != nullptr)
        builtin_envelope->InitializeInstance(voice);
}

void Sound::RetriggerExistingSoundInstance(int voice)
{
    if (voices.IsEmpty())
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    SoundInstance& instance = voices[voice];
    instance.ended = false;
    // The note is held again: a released voice that is struck anew must
    // count as held and be found by the next note-off of the mono modes.
    instance.released = false;
    instance.stoppers_left = CountSoundStoppersInTheGraph();
    auto rearm = [voice](PartialProcessor* processor) {
        if (PartialProcessor::ProcessorInstance* record = processor->InstanceAt(voice)) {
            record->finished = false;
            record->finish_counted = false;
        }
    };
    ForEachModule(queues, rearm);
    if (use_builtin_envelope && builtin_envelope != nullptr)
        rearm(builtin_envelope);
}

void Sound::SetInstanceNoteOnTime(int voice, std::uint64_t time, std::int8_t note, float velocity,
                                  bool legato)
{
    if (voices.IsEmpty())
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    SoundInstance& instance = voices[voice];
    instance.note_on_time = time;
    instance.note = note;
    instance.velocity = velocity;
    // Every module gets the same time; each one's base record moves a
    // note-on that meets the voice's note-off one sample later.
    ForEachModule(queues, [=](PartialProcessor* processor) {
        processor->NoteOn(voice, time, note, velocity, legato);
    });
    if (use_builtin_envelope && builtin_envelope != nullptr)
        builtin_envelope->NoteOn(voice, time, note, velocity, legato);
}

void Sound::SetInstanceNoteOffTime(int voice, std::uint64_t time, std::int8_t note, float velocity)
{
    if (voices.IsEmpty())
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    ForEachModule(queues, [=](PartialProcessor* processor) {
        processor->NoteOff(voice, time, note, velocity);
    });
    if (use_builtin_envelope && builtin_envelope != nullptr)
        builtin_envelope->NoteOff(voice, time, note, velocity);
}

void Sound::InstanceControlChange(int voice, std::uint64_t time, unsigned char controller,
                                  float value)
{
    if (voices.IsEmpty())
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    // Pseudo controllers above 127 reach the modules as signed bytes (131
    // arrives as -125).
    const auto code = static_cast<std::int8_t>(controller);
    ForEachModule(queues, [=](PartialProcessor* processor) {
        processor->ControlChange(voice, time, code, value);
    });
}

void Sound::InstancePitchWheel(int voice, std::uint64_t time, float value)
{
    if (voices.IsEmpty())
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    ForEachModule(queues,
                  [=](PartialProcessor* processor) { processor->PitchWheel(voice, time, value); });
}

// --- Notes --------------------------------------------------------------------------

namespace
{

// The stack of held notes never grows past its reserved capacity, so a push
// never allocates. A note already held moves to the top instead of being
// held twice: a note-off removes every occurrence anyway, so the order of
// the remaining notes (and every later top) is the same either way, and MIDI
// notes 0..127 always fit. Only notes outside that range can meet a full
// stack; the oldest held note then makes room.
void PushHeldNote(TArray<std::int8_t>& stack, std::int8_t note)
{
    for (int i = stack.CountItems() - 1; i >= 0; i--) {
        if (stack[i] == note)
            stack.RemoveItem(i);
    }
    if (stack.CountItems() >= stack.Capacity())
        stack.RemoveItem(0);
    if (stack.CountItems() < stack.Capacity())
        stack.AddItem(note);
}

void RemoveHeldNote(TArray<std::int8_t>& stack, std::int8_t note)
{
    for (int i = stack.CountItems() - 1; i >= 0; i--) {
        if (stack[i] == note)
            stack.RemoveItem(i);
    }
}

} // namespace

void Sound::SetNoteOnTime(std::uint64_t time, std::int8_t note, float velocity, int midiChannel)
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::int32_t mode = voices_mode;

    if (!IsMonoMode(mode)) {
        const int playing = LocateActiveNoteIndex(note);
        if (playing >= 0) {
            // The voice keeps the MIDI channel of the note-on that started it.
            RetriggerExistingSoundInstance(playing);
            SetInstanceNoteOnTime(playing, time, note, velocity, false);
            return;
        }
    } else {
        const bool hadTop = !note_stack.IsEmpty();
        const std::int8_t top = hadTop ? note_stack[note_stack.CountItems() - 1] : 0;
        PushHeldNote(note_stack, note);
        const int sounding = hadTop ? LocateActiveNoteIndex(top) : -1;
        if (sounding >= 0) {
            if (mode == kVoicesMonoLegato) {
                SetInstanceNoteOnTime(sounding, time, note, velocity, true);
                if (portamento_enabled != 0)
                    ActivatePortamento(time, true);
                return;
            }
            SetInstanceNoteOffTime(sounding, time, top, kHandOverVelocity);
            if (portamento_enabled != 0)
                ActivatePortamento(time, true);
        }
    }

    // A new voice; with none free the note is dropped (no voice is stolen).
    const int voice = LocateFirstInactiveIndex();
    if (voice < 0)
        return;
    InitializeNewSoundInstance(voice, time, note, velocity, midiChannel);
    use_builtin_envelope = !AnySoundStopperInTheGraph() && AnyPartialSourceInTheGraph();
    InitializeProcessorInstances(voice);
    SetInstanceNoteOnTime(voice, time, note, velocity, false);
    if (IsMonoMode(mode) && portamento_enabled != 0)
        ActivatePortamento(time, true);
}

void Sound::SetNoteOffTime(std::uint64_t time, std::int8_t note, float velocity, int midiChannel)
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::int32_t mode = voices_mode;

    // The poly release: the first voice playing the note, released or not.
    auto releasePoly = [&]() {
        const int voice = LocateActiveNoteIndex(note);
        if (voice < 0)
            return;
        voices[voice].released = true;
        SetInstanceNoteOffTime(voice, time, note, velocity);
    };

    if (!IsMonoMode(mode)) {
        releasePoly();
        return;
    }

    const std::int8_t soundingNote =
        note_stack.IsEmpty() ? 0 : note_stack[note_stack.CountItems() - 1];
    RemoveHeldNote(note_stack, note);
    const int m = LocateActiveUnreleasedNoteIndex(note);

    if (note_stack.IsEmpty()) {
        glide_active = false;
        if (m >= 0)
            SetInstanceNoteOffTime(m, time, note, velocity);
        else
            releasePoly();
        return;
    }

    if (note != soundingNote) {
        // A held note below the top: it only leaves the stack.
        if (m >= 0)
            SetInstanceNoteOffTime(m, time, note, velocity);
        return;
    }

    // Back to the note now on top.
    const std::int8_t previous = note_stack[note_stack.CountItems() - 1];
    const int h = LocateActiveNoteIndex(previous);
    const float w = m >= 0 ? voices[m].velocity : kHandOverVelocity;

    // Mono legato, and mono without a voice to start: the sounding voice
    // bends back to the previous note.
    auto repitch = [&]() {
        if (m >= 0)
            SetInstanceNoteOnTime(m, time, previous, w, true);
        if (portamento_enabled != 0)
            ActivatePortamento(time, false);
    };

    if (h >= 0) {
        if (mode == kVoicesMonoLegato) {
            repitch();
            return;
        }
        // Mono: the previous note's voice is still releasing; strike it again.
        SetInstanceNoteOnTime(h, time, previous, w, false);
    } else {
        const int j = mode == kVoicesMono ? LocateFirstInactiveIndex() : -1;
        if (j < 0) {
            repitch();
            return;
        }
        InitializeNewSoundInstance(j, time, previous, w, midiChannel);
        InitializeProcessorInstances(j);
        if (SoundManager* manager = GetSoundManager()) {
            if (MIDIControllerHandler* handler = manager->GetMIDIControllerHandler()) {
                const float level = std::isnan(w) ? 0.0f : std::clamp(w, 0.0f, 1.0f);
                handler->RTReplaceNoteVelocity(static_cast<std::int8_t>(MIDIChannel()), previous,
                                               static_cast<std::int8_t>(127.0f * level));
            }
        }
        SetInstanceNoteOnTime(j, time, previous, w, false);
    }

    if (portamento_enabled != 0)
        ActivatePortamento(time, false);
    if (m >= 0)
        SetInstanceNoteOffTime(m, time, note, velocity);
    else
        releasePoly();
}

void Sound::ControlChange(std::uint64_t time, unsigned char controller, float value,
                          int midiChannel)
{
    std::lock_guard<std::mutex> lock(mutex);
    const bool perVoice =
        controller == kControllerChannelAftertouch || controller == kControllerBrightness;
    const bool everyVoice = midiChannel < 0 || (midiChannel == 0 && (controller < 128 || perVoice));
    MIDIControllerHandler const* handler = ControllerHandler();

    auto stateValue = [&](int stateChannel) -> int {
        if (handler == nullptr)
            return 0;
        return controller == kControllerChannelAftertouch
                   ? handler->ChannelPressure(stateChannel)
                   : handler->ControllerValue(stateChannel, kControllerBrightness);
    };

    for (int voice = 0; voice < voices.CountItems(); voice++) {
        SoundInstance const& instance = voices[voice];
        if (!instance.active || (!everyVoice && instance.midi_channel != midiChannel))
            continue;
        float sent = value;
        if (perVoice) {
            // The first channel's value and the voice's own; a voice on the
            // first channel hears it once (counted twice it would reach the
            // top at half the pressure).
            const int own = StateChannel(instance.midi_channel);
            int sum = stateValue(own);
            if (own != kFirstMIDIChannel)
                sum += stateValue(kFirstMIDIChannel);
            sent = std::min(static_cast<float>(sum) / 127.0f, 1.0f);
        }
        InstanceControlChange(voice, time, controller, sent);
    }
}

void Sound::PitchWheel(std::uint64_t time, float /*value*/, int midiChannel)
{
    std::lock_guard<std::mutex> lock(mutex);
    BendVoicesInternal(time, midiChannel);
}

void Sound::RetuneVoicesInternal(std::uint64_t time)
{
    // The sources take the base frequency from the note and the wheel on
    // every bend: bending by the wheel as it stands sets the note's
    // frequency under the new tuning. A glide under way lands on its
    // target's new frequency.
    if (glide_active)
        glide_target_frequency = GetFrequencyForNoteForMPE(glide_target_note);
    BendVoicesInternal(time, 0);
}

void Sound::BendVoicesInternal(std::uint64_t time, int midiChannel)
{
    MIDIControllerHandler const* handler = ControllerHandler();
    const bool everyVoice = midiChannel <= 0;

    for (int voice = 0; voice < voices.CountItems(); voice++) {
        SoundInstance const& instance = voices[voice];
        if (!instance.active || (!everyVoice && instance.midi_channel != midiChannel))
            continue;
        float bend = 0.0f;
        if (handler != nullptr) {
            // The first channel bends every voice (the zone-wide bend of MPE)
            // on top of the voice's own channel; a voice on the first
            // channel takes that bend once, with or without MPE, so the
            // modules' range is never exceeded.
            const int own = StateChannel(instance.midi_channel);
            bend = ConvertPitchFloat(handler->PitchBend(own));
            if (own != kFirstMIDIChannel)
                bend += ConvertPitchFloat(handler->PitchBend(kFirstMIDIChannel));
        }
        InstancePitchWheel(voice, time, bend);
    }
}

void Sound::AllNotesOff(std::uint64_t time)
{
    std::lock_guard<std::mutex> lock(mutex);
    note_stack.SetCount(0);
    // No note is held any more: the next mono note begins a phrase.
    glide_active = false;
    for (int voice = 0; voice < voices.CountItems(); voice++) {
        SoundInstance const& instance = voices[voice];
        if (instance.active && !instance.ended)
            SetInstanceNoteOffTime(voice, time, instance.note, 0.0f);
    }
}

void Sound::AllSoundsOff()
{
    std::lock_guard<std::mutex> lock(mutex);
    note_stack.SetCount(0);
    glide_active = false;
    for (int voice = 0; voice < voices.CountItems(); voice++) {
        SoundInstance& instance = voices[voice];
        if (!instance.active || instance.ended)
            continue;
        instance.ended = true;
        instance.active = false;
        ForEachModule(queues,
                      [voice](PartialProcessor* processor) { processor->SoundEnded(voice); });
        if (builtin_envelope != nullptr) {
            builtin_envelope->SoundEnded(voice);
            if (!use_builtin_envelope)
                continue;
            if (PartialProcessor::ProcessorInstance* record = builtin_envelope->InstanceAt(voice))
                record->finished = true;
        }
    }
}

// --- Settings ------------------------------------------------------------------------

void Sound::SetSamplingRate(int rate)
{
    sampling_rate = rate;
    // A glide divides by nothing else; 1 / 0 would make its progress
    // infinite or NaN.
    sampling_period = rate > 0 ? 1.0f / static_cast<float>(rate) : 1.0f;
}

// The glide reads the portamento table while it renders, and a first build
// allocates it: each setter builds the new table outside the lock and swaps
// it in under it; the old one is freed after the lock is released.

void Sound::SetVoicesMode(VoicesMode mode)
{
    FunctionTable table;
    const bool built =
        IsMonoMode(mode) && BuildPortamentoTable(table, portamento_shape, portamento_shape_factor);
    std::lock_guard<std::mutex> lock(mutex);
    voices_mode = mode;
    if (built)
        std::swap(portamento_table, table);
}

void Sound::EnablePortamento(int enabled)
{
    FunctionTable table;
    const bool built =
        enabled != 0 && BuildPortamentoTable(table, portamento_shape, portamento_shape_factor);
    std::lock_guard<std::mutex> lock(mutex);
    portamento_enabled = enabled;
    if (built)
        std::swap(portamento_table, table);
}

void Sound::SetPortamentoShape(PortamentoCurve shape)
{
    FunctionTable table;
    const bool built = BuildPortamentoTable(table, shape, portamento_shape_factor);
    std::lock_guard<std::mutex> lock(mutex);
    portamento_shape = shape;
    if (built)
        std::swap(portamento_table, table);
}

void Sound::SetPortamentoShapeFactor(float percent)
{
    FunctionTable table;
    const bool built = BuildPortamentoTable(table, portamento_shape, percent);
    std::lock_guard<std::mutex> lock(mutex);
    portamento_shape_factor = percent;
    if (built)
        std::swap(portamento_table, table);
}

// --- Frequencies and the glide --------------------------------------------------------

float Sound::GetFrequencyForNote(int note) const
{
    const float c = cents_per_octave;
    if (!(c > 0.0f))
        return tuning != nullptr ? tuning->GetReferenceFrequency() : kReferenceHz;
    double hz;
    if (tuning != nullptr) {
        hz = tuning->GetFrequencyForNote(note, c);
    } else {
        hz = kReferenceHz *
             std::exp2(static_cast<double>(c) * (note - kReferenceNote) / kCentsSemitoneScale);
    }
    // A scale stretched so far that the note leaves the float range (or a
    // tuning that hands out something unusable) must not give the
    // oscillators 0, inf or NaN.
    return Tuning::IsUsableFrequency(hz) ? static_cast<float>(hz) : FallbackFrequency(note);
}

float Sound::GetFrequencyForNoteForMPE(float note) const
{
    const float x = HoldNote(note);
    const float a = std::floor(x);
    const int lower = static_cast<int>(a);
    const double fa = GetFrequencyForNote(lower);
    if (x == a)
        return static_cast<float>(fa);
    const double fb = GetFrequencyForNote(lower + 1);
    // Both are positive and finite, so the result lies between them.
    const double hz = fa * std::exp2(static_cast<double>(x - a) * std::log2(fb / fa));
    return Tuning::IsUsableFrequency(hz) ? static_cast<float>(hz) : static_cast<float>(fa);
}

float Sound::GetFrequencyForNoteForPortamento(float note)
{
    if (!(cents_per_octave > 0.0f))
        return tuning != nullptr ? tuning->GetReferenceFrequency() : kReferenceHz;
    const double span = static_cast<double>(glide_target_note) - glide_start_note;
    // Without a glide to follow (start and target alike, or a frequency
    // that was never set) the slope would be 0 / 0 or log2 of 0: the note
    // then sounds at its own frequency.
    if (!(span != 0.0) || !std::isfinite(span) ||
        !Tuning::IsUsableFrequency(glide_start_frequency) ||
        !Tuning::IsUsableFrequency(glide_target_frequency)) {
        glide_slope = 0.0;
        return GetFrequencyForNoteForMPE(note);
    }
    glide_slope =
        std::log2(static_cast<double>(glide_target_frequency) / glide_start_frequency) / span;
    const double hz = glide_start_frequency *
                      std::exp2((static_cast<double>(note) - glide_start_note) * glide_slope);
    return Tuning::IsUsableFrequency(hz) ? static_cast<float>(hz) : GetFrequencyForNoteForMPE(note);
}

float Sound::GetCurrentPortamentoFrequency(std::uint64_t time)
{
    if (glide_active && time >= glide_start_time && glide_current_note != glide_target_note) {
        // A time of 0 ms (or below) jumps to the target at once instead of
        // dividing by 0.
        double progress = 1.0;
        if (portamento_time > 0) {
            // Divided by the rate rather than multiplied by the float period,
            // so whole frame counts reach exactly 1 at the end of the time.
            const double frames = static_cast<double>(time - glide_start_time);
            const double seconds =
                sampling_rate > 0 ? frames / sampling_rate : frames * sampling_period;
            progress = seconds * 1000.0 / portamento_time;
        }
        const bool done = !(progress < 1.0);
        if (done)
            progress = 1.0;
        const double shaped = portamento_table.GetValue(static_cast<float>(progress));
        const double span = static_cast<double>(glide_target_note) - glide_start_note;
        glide_current_note = static_cast<float>(shaped * span + glide_start_note);
        // The end of the time ends the glide whatever the table's last entry
        // holds, so the glide cannot run forever.
        if (done || !std::isfinite(glide_current_note))
            glide_current_note = glide_target_note;
        if (cents_per_octave > 0.0f)
            glide_current_frequency = GetFrequencyForNoteForPortamento(glide_current_note);
        else
            glide_current_frequency =
                tuning != nullptr ? tuning->GetReferenceFrequency() : kReferenceHz;
    }
    // Before any glide the stored frequency is 0.
    if (!Tuning::IsUsableFrequency(glide_current_frequency))
        glide_current_frequency = GetFrequencyForNoteForMPE(glide_current_note);
    return glide_current_frequency;
}

void Sound::ActivatePortamento(std::uint64_t time, bool start)
{
    if (note_stack.IsEmpty())
        return;
    const std::int8_t target = note_stack[note_stack.CountItems() - 1];
    glide_target_note = target;
    glide_target_frequency = GetFrequencyForNote(target);
    glide_start_time = time;
    glide_start_note = glide_current_note;
    // The frequency of the present (fractional) position, so a glide that
    // turns round in mid-way goes on from where it was without a jump.
    glide_start_frequency = GetFrequencyForNoteForMPE(glide_current_note);
    if (start && !glide_active) {
        // The first note of a phrase sounds at once.
        glide_current_note = glide_start_note = glide_target_note;
        glide_start_frequency = glide_target_frequency;
        glide_current_frequency = glide_target_frequency;
        glide_slope = 0.0;
        glide_active = true;
    }
}
