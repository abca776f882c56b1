/*
 * Mixes the sounds of a list of channels into blocks of samples, and brings MIDI events, tuning
 * changes and saved records to those sounds. RenderMix builds the plain mix under `mutex`; the
 * render calls around it add gain, clamping or the stereo delay as their format needs. Note and
 * controller events take the same `mutex`, so they reach the sounds between blocks. A ChangeScope
 * or the tuning writer mutex is taken before `mutex`, and a sound's own mutex after it. MIDI input
 * callbacks sit in a list that is replaced whole, so dispatch walks it without a lock.
 */
#include "engine/sound/SoundManager.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "framework/KernelKit/PFloatMode.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PThreadRules.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{

// Tag, version, master volume, tempo and channel index: the fewest bytes of
// a record (version 1) before its tuning record.
constexpr int kRecordMinBytes = 20;
// A channel record is at least its own header and a sound record's tag and
// version; a count that the remaining bytes cannot hold is refused before
// anything is built.
constexpr int kChannelRecordMinBytes = SoundChannel::kRecordHeaderBytes + 8;

// Depth of MIDI input dispatch on this thread: a callback that changes the
// callback list must not wait for the dispatch it is called from.
thread_local int tDispatchDepth = 0;

// A sample made safe for the output: NaN becomes silence, an infinity full
// scale. Counted by the caller.
inline float FiniteSample(float x)
{
    // Meant only for values that are not finite: a finite 0.25 would come back as 1.
    if (std::isnan(x))
        return 0.0f;
    return x > 0.0f ? 1.0f : -1.0f;
}

// Raises an output meter to `value` when it is below; the editor lowers the
// meters, so this never writes a lower value.
inline void RaiseMeter(std::atomic<float>& meter, float value)
{
    // The comparison is false for NaN and for minus infinity, so neither ever reaches the meter.
    if (meter.load(std::memory_order_relaxed) < value)
        meter.store(value, std::memory_order_relaxed);
}

// Replaces non-finite samples; returns how many there were.
std::uint64_t MakeFinite(float* samples, int count)
{
    // Finite samples stay as they are, even beyond full scale: 3.0 passes through unclamped.
    std::uint64_t bad = 0;
    for (int i = 0; i < count; i++) {
        if (!std::isfinite(samples[i])) {
            samples[i] = FiniteSample(samples[i]);
            bad++;
        }
    }
    return bad;
}

// Sets the first parameter whose name matches and stops there. A name that matches nothing is
// passed over in silence. `module` must not be null.
void SetParameterValue(PartialProcessor* module, char const* name, float value)
{
    for (MIDIParameter* parameter : module->parameters) {
        if (parameter != nullptr && parameter->Name() == name) {
            parameter->SetValue(value);
            return;
        }
    }
}

// A 16-bit sample from a scaled float: clamped, truncated toward zero.
inline short ToInt16(float value)
{
    // The test is negated so that NaN, which fails every ordering comparison, lands here too and
    // never reaches the cast below.
    if (!(value > -32768.0f))
        return std::isnan(value) ? 0 : -32768;
    // Converting a float that does not fit into a short is undefined, so the upper end is settled
    // before the cast. In between, 12.9 gives 12 and -12.9 gives -12.
    if (value >= 32767.0f)
        return 32767;
    return static_cast<short>(value);
}

} // namespace

// --- Construction --------------------------------------------------------------------

SoundManager::SoundManager()
{
    p_build_lookup_tables();
    delay_line.SetCount(kDelayLineLength);
    // A silent ring gives the delayed right side zeros to read until real samples have gone
    // through it.
    std::fill(&delay_line[0], &delay_line[0] + kDelayLineLength, 0.0f);
    // As long as the ring itself, so UpdateDelayLength can rebuild any length of it without
    // allocating during a render.
    fDelayTemp.SetCount(kDelayLineLength);
    fScratch.SetCount(kScratchFrames);
    fVirtualControllers = std::make_unique<VirtualControllerRoster>(this);
    // Takes a pointer to the virtual controllers, so they are made before it and destroyed after
    // it.
    fParameterRoster = std::make_unique<MIDIParameterRoster>(fVirtualControllers.get());
    fControllerHandler = std::make_unique<MIDIControllerHandler>();
    // The floating-point mode is not set here: it belongs to the thread
    // that renders, and each render call sets it for its own length.
}

SoundManager::~SoundManager()
{
    // The sounds go while the rosters still exist, because their modules unregister their
    // parameters through this manager as they are deleted.
    Reset();
    fControllerHandler.reset();
    fParameterRoster.reset();
    fVirtualControllers.reset();
    // No dispatch can run any more.
    delete fCallbacks.exchange(nullptr);
    // Lists replaced from inside a callback could not be freed at that moment; those that no later
    // swap has cleaned up are freed here.
    for (CallbackList* list : fRetiredCallbacks)
        delete list;
    fRetiredCallbacks.clear();
}

// --- Channels ------------------------------------------------------------------------

std::vector<SoundChannel*> SoundManager::TakeChannelsInternal()
{
    // The caller holds `mutex` and becomes the owner of the channels, to be passed on to
    // DeleteChannels. Taking and deleting are separate steps so that Reset can delete after it has
    // dropped the lock.
    std::vector<SoundChannel*> taken;
    taken.reserve(static_cast<size_t>(channels.CountItems()));
    for (SoundChannel* channel : channels)
        taken.push_back(channel);
    channels.MakeEmpty();
    return taken;
}

// Frees each channel together with its sound. The channels must already be out of the list, or
// renders must be kept out by `mutex`, since no lock is taken here.
void SoundManager::DeleteChannels(std::vector<SoundChannel*>& list)
{
    // The sound first: its modules unregister their parameters through
    // sound->channel->sound_manager, so the channel must still exist.
    for (SoundChannel* channel : list) {
        if (channel == nullptr)
            continue;
        delete channel->sound;
        // Cleared so that the channel's own destruction cannot come upon the sound just deleted.
        channel->sound = nullptr;
        delete channel;
    }
    list.clear();
}

// --- Sound changes -------------------------------------------------------------------

SoundManager::ChangeScope::ChangeScope(SoundManager* manager, SoundChannel* channel)
    : fManager(manager), fChannel(channel)
{
    // A null manager makes the whole scope do nothing; the destructor tests for it in the same
    // way.
    if (fManager == nullptr)
        return;
    // The watcher takes the view locks of the windows that show the sound
    // (the locks of the view kind): a thread holding one while it waited
    // here for another thread's change would never let that change end.
    if constexpr (kCheckThreadRules) {
        if (shared_mutex::CountHeldOfKind(shared_mutex::kViewLockKind) > 0)
            p_thread_rule_broken("a change of the sound starts holding no view lock",
                                 "a change scope opened under a window's view lock", __FILE__,
                                 __LINE__);
    }
    fManager->fChangeMutex.lock();
    // The mutex is recursive, so one thread may nest scopes. CreatePresetWithAPartialSource opens
    // one at depth 0 and the Reset inside it opens another at depth 1; only the first is
    // outermost, so the watcher hears of a single change.
    fOutermost = fManager->fChangeDepth++ == 0;
    if (!fOutermost)
        return;
    // Marked before the watcher is called, so IsChangingSound is already true inside
    // SoundWillChange.
    fManager->fChangeThread.store(PThread::FindCurrent(), std::memory_order_release);
    if (SoundWatcher* watcher = fManager->fWatcher.load(std::memory_order_acquire))
        watcher->SoundWillChange(*fManager, fChannel);
}

SoundManager::ChangeScope::~ChangeScope()
{
    if (fManager == nullptr)
        return;
    // The watcher is told while the mutex is still held, so no other thread's change can begin
    // before it has seen the result of this one.
    SoundWatcher* watcher = fManager->fWatcher.load(std::memory_order_acquire);
    if (fOutermost && watcher != nullptr)
        watcher->SoundChanged(*fManager);
    // The thread mark is cleared only when the last nested scope ends, and after SoundChanged has
    // run. 0 stands for no thread.
    if (--fManager->fChangeDepth == 0)
        fManager->fChangeThread.store(0, std::memory_order_release);
    fManager->fChangeMutex.unlock();
}

void SoundManager::SetSoundWatcher(SoundWatcher* watcher)
{
    // Waits for a change under way on another thread, so that the watcher told of its start is
    // also the one told of its end.
    std::lock_guard<std::recursive_mutex> lock(fChangeMutex);
    fWatcher.store(watcher, std::memory_order_release);
}

void SoundManager::CheckInsideChange(const char* what) const
{
    if constexpr (!kCheckThreadRules)
        return;
    // The rule applies only once a watcher is set: before that, nobody depends on being told of a
    // change.
    if (fWatcher.load(std::memory_order_acquire) != nullptr && !IsChangingSound())
        p_thread_rule_broken("sound changes in a change scope", what, __FILE__, __LINE__);
}

bool SoundManager::IsChangingSound() const
{
    // Needs no lock: only the calling thread can have stored its own id, so no other thread can
    // turn the answer from false to true.
    return fChangeThread.load(std::memory_order_acquire) == PThread::FindCurrent();
}

void SoundManager::Reset()
{
    ChangeScope change(this, nullptr);
    std::vector<SoundChannel*> taken;
    {
        // Held just long enough to empty the list, so a render waits for some pointer copies and
        // not for the deletion of whole sounds.
        std::lock_guard<std::mutex> lock(mutex);
        taken = TakeChannelsInternal();
        current_channel_index = 0;
    }
    // Out of the list, nothing renders them any more.
    DeleteChannels(taken);
}

void SoundManager::AddChannel(SoundChannel* channel)
{
    std::lock_guard<std::mutex> lock(mutex);
    AddChannelInternal(channel);
}

void SoundManager::AddChannelInternal(SoundChannel* channel)
{
    // The caller holds `mutex`. Refusing a channel that is already listed keeps it from being
    // rendered twice and later deleted twice.
    if (channel == nullptr || channels.HasItem(channel))
        return;
    // Set before AttachSound, because the modules reach this manager through their sound's
    // channel.
    channel->sound_manager = this;
    if (channel->sound != nullptr)
        AttachSound(channel, channel->sound);
    channels.AddItem(channel);
}

void SoundManager::RemoveChannel(SoundChannel* channel)
{
    ChangeScope change(this, channel);
    std::vector<SoundChannel*> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A null or unlisted channel gives -1 and is neither removed nor deleted.
        const int index = channel != nullptr ? channels.IndexOf(channel) : -1;
        if (index < 0)
            return;
        channels.RemoveItem(index);
        taken.push_back(channel);
    }
    DeleteChannels(taken);
}

Sound* SoundManager::TakeSound(SoundChannel* channel)
{
    ChangeScope change(this, channel);
    std::lock_guard<std::mutex> lock(mutex);
    if (channel == nullptr || !channels.HasItem(channel) || channel->sound == nullptr)
        return nullptr;
    // The sound now belongs to the caller. The channel stays in the list without one, a state the
    // loops over `channels` test for.
    Sound* sound = std::exchange(channel->sound, nullptr);
    sound->AllSoundsOff();
    // Unregistering goes through the sound's channel to this manager, so it has to come before the
    // channel is taken away below.
    sound->ForEachProcessor(
        [sound](PartialProcessor* processor) { sound->UnregisterMIDIParameters(processor); });
    sound->SetSoundChannel(nullptr);
    // These pointed to members of this manager; cleared, they cannot dangle if the sound outlives
    // it.
    sound->SetTuning(nullptr);
    sound->SetTempoRef(nullptr);
    sound->SetVolumeRef(nullptr);
    return sound;
}

SoundChannel* SoundManager::FindChannel(unsigned char byte)
{
    // The lock covers the search only. The pointer returned is good until the channel is removed,
    // which the caller has to rule out.
    std::lock_guard<std::mutex> lock(mutex);
    return FindChannelInternal(byte);
}

SoundChannel* SoundManager::FindChannelInternal(unsigned char byte) const
{
    // If several channels carry the same byte, the first in the list is found.
    for (SoundChannel* channel : channels) {
        if (channel != nullptr && channel->midi_channel == byte)
            return channel;
    }
    return nullptr;
}

void SoundManager::SetChannelSound(SoundChannel* channel, Sound* sound)
{
    ChangeScope change(this, channel);
    if (sound != nullptr) {
        // Not yet reachable by the audio thread: no lock needed.
        sound->SetSamplingRate(sampling_rate.load(std::memory_order_relaxed));
        sound->SetTuning(&tuning);
        sound->SetTempoRef(&tempo);
    }
    // Without a channel the sound is prepared but not stored, so it stays with the caller.
    if (channel != nullptr)
        channel->SetSound(sound);
}

void SoundManager::AttachSound(SoundChannel* channel, Sound* sound)
{
    if (sound == nullptr)
        return;
    // The sound gets the addresses of these members, so later changes to tempo or volume reach it
    // without another call.
    sound->SetTuning(&tuning);
    sound->SetTempoRef(&tempo);
    sound->SetVolumeRef(&master_volume);
    // A preset volume of 0 or less leaves the master volume alone; otherwise the sound attached
    // last decides it. Attaching presets of 0.5 and then 0 leaves 0.5.
    if (sound->GetPresetVolume() > 0.0f)
        master_volume = sound->GetPresetVolume();
    sound->SetSamplingRate(sampling_rate.load(std::memory_order_relaxed));
    // The channel must be known before the modules register their parameters, the reverse of the
    // order in TakeSound.
    sound->SetSoundChannel(channel);
    sound->ForEachProcessor(
        [sound](PartialProcessor* processor) { sound->RegisterMIDIParameters(processor); });
}

// --- Settings ------------------------------------------------------------------------

void SoundManager::SetSamplingRate(int rate)
{
    // The new rate is stored and passed on under one hold of the lock, so no block is mixed with
    // some sounds at the old rate and others at the new one.
    std::lock_guard<std::mutex> lock(mutex);
    sampling_rate.store(rate, std::memory_order_relaxed);
    for (SoundChannel* channel : channels) {
        Sound* sound = channel != nullptr ? channel->sound : nullptr;
        if (sound == nullptr)
            continue;
        sound->SetSamplingRate(rate);
        sound->SetTuning(&tuning);
        sound->SetTempoRef(&tempo);
    }
}

// --- The tuning ----------------------------------------------------------------------

void SoundManager::PublishTuning(Tuning& next)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The swap leaves the previous tuning in `next`, so the caller lets go of it once `mutex` is
    // free, and the renderer waits only for the exchange.
    tuning.Swap(next);
    // Sounding notes are not touched here: the next block sees the new number and retunes them.
    fTuningGeneration++;
}

void SoundManager::RetuneAfterTuningChangeInternal(std::uint64_t time)
{
    // The caller holds `mutex`. Tunings published between two blocks cost one pass: if the number
    // went from 4 to 7, the voices are retuned once, straight to the latest.
    if (fRetunedGeneration == fTuningGeneration)
        return;
    fRetunedGeneration = fTuningGeneration;
    for (SoundChannel* channel : channels) {
        Sound* sound = channel != nullptr ? channel->sound : nullptr;
        if (sound == nullptr)
            continue;
        // Taken inside `mutex`, the same order as in RenderMix; the opposite order could deadlock
        // with a render.
        std::lock_guard<std::mutex> soundLock(sound->mutex);
        sound->RetuneVoicesInternal(time);
    }
}

int SoundManager::SetTuning(TuningDef const* definition)
{
    // The edit works on the tuning handed in as `next` and leaves the live `tuning`, which the
    // renderer reads, alone. The other tuning setters follow the same pattern.
    return ChangeTuning([definition](Tuning& next) { return next.SetTuning(definition); });
}

void SoundManager::ResetTuning()
{
    (void)ChangeTuning([](Tuning& next) {
        // The edit reports no status of its own, so 0 stands for success.
        next.Reset();
        return 0;
    });
}

int SoundManager::LoadTuning(char const* path)
{
    return ChangeTuning([path](Tuning& next) { return next.Load(path); });
}

int SoundManager::SaveTuning(char const* path)
{
    // Keeps other tuning writers out but does not take `mutex`, so rendering goes on while the
    // file is written.
    std::lock_guard<std::mutex> writer(fTuningWriterMutex);
    return tuning.Save(path);
}

int SoundManager::UnflattenTuning(PBuffer& buffer)
{
    return ChangeTuning([&buffer](Tuning& next) { return next.Unflatten(buffer); });
}

int SoundManager::SetTuningReferenceFrequency(float hz)
{
    return ChangeTuning([hz](Tuning& next) { return next.SetReferenceFrequency(hz); });
}

void SoundManager::SetTuningBaseNote(std::int32_t note)
{
    (void)ChangeTuning([note](Tuning& next) {
        next.SetBaseNote(note);
        return 0;
    });
}

void SoundManager::SetTuningCentOffsetForNote(int pitchClass, float cents)
{
    (void)ChangeTuning([pitchClass, cents](Tuning& next) {
        next.SetTuningCentOffsetForNote(pitchClass, cents);
        return 0;
    });
}

float SoundManager::SetTuningFrequencyForNote(int note, float hz)
{
    (void)ChangeTuning([note, hz](Tuning& next) {
        (void)next.SetFrequencyForNote(note, hz);
        return 0;
    });
    // Gives back the argument, not a value read from the tuning.
    return hz;
}

Tuning SoundManager::CopyTuning()
{
    // Only writers change the tuning, and they hold this mutex.
    std::lock_guard<std::mutex> writer(fTuningWriterMutex);
    return tuning;
}

void SoundManager::SetRenderSlice(int samples)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Clamped here, and changed only under `mutex`, so a block keeps one slice length from start
    // to end.
    render_slice = std::clamp(samples, kMinRenderSlice, kMaxRenderSlice);
}

void SoundManager::SetNotificationWindow(UIWindowBase* window)
{
    notification_window = window;
    fControllerHandler->SetNotificationWindow(window);
}

std::int64_t SoundManager::GetCurrentTimeInMicrosecs() const
{
    const std::int32_t rate = sampling_rate.load(std::memory_order_relaxed);
    // Guards the division below.
    if (rate <= 0)
        return 0;
    const std::uint64_t now = current_time.load(std::memory_order_relaxed);
    // Multiplying first keeps the fraction: 22050 samples at a rate of 44100 give 500000, where
    // dividing first would give 0. The product fits 64 bits up to about 1.8e13 samples, some 12
    // years at 48000.
    return static_cast<std::int64_t>(now * 1000000ull / static_cast<std::uint64_t>(rate));
}

// --- Counters ------------------------------------------------------------------------

int SoundManager::CountActiveSounds()
{
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (SoundChannel* channel : channels) {
        if (channel != nullptr && channel->sound != nullptr)
            count += channel->sound->CountActiveInstances();
    }
    return count;
}

int SoundManager::CountActiveNotesHeld()
{
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (SoundChannel* channel : channels) {
        if (channel != nullptr && channel->sound != nullptr)
            count += channel->sound->CountActiveNotesHeld();
    }
    return count;
}

void SoundManager::CountPartials(int& source, int& rendered)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Both totals are gathered under one hold of the lock, so they describe the same moment.
    source = 0;
    rendered = 0;
    for (SoundChannel* channel : channels) {
        if (channel == nullptr || channel->sound == nullptr)
            continue;
        source += channel->sound->CountActiveOriginalPartials();
        rendered += channel->sound->CountActiveRenderedPartials();
    }
}

// --- MIDI ------------------------------------------------------------------------------

void SoundManager::HandleExternalMIDIEvent(unsigned int message)
{
    // A withheld message goes no further: neither the controller state nor the sounds get it.
    if (OfferToCallbacks(message))
        return;

    unsigned char controller = 0;
    signed char reported = MIDIControllerHandler::kNoChannel;
    fControllerHandler->ProcessMessage(message, controller, reported);

    // The status byte is lowest, followed by the two data bytes. 0x644090 gives kind 9, channel 0,
    // note 64 and velocity 100, passed on as 100 / 127, about 0.79.
    const unsigned kind = (message >> 4) & 0x0F;
    const int c = static_cast<int>(message & 0x0F);
    const unsigned d1 = (message >> 8) & 0x7F;
    const unsigned d2 = (message >> 16) & 0x7F;
    const std::uint64_t now = current_time.load(std::memory_order_relaxed);

    switch (kind) {
    case 0x8: {
        // Told before `mutex` is taken, as KeyPress and KeyRelease do.
        fVirtualControllers->KeyReleased(static_cast<std::uint8_t>(d1));
        std::lock_guard<std::mutex> lock(mutex);
        for (SoundChannel* channel : channels) {
            if (channel != nullptr && channel->sound != nullptr)
                channel->sound->SetNoteOffTime(now, static_cast<std::int8_t>(d1),
                                               static_cast<float>(d2) / 127.0f, c);
        }
        break;
    }
    case 0x9:
        KeyPress(now, static_cast<unsigned char>(c), static_cast<unsigned char>(d1),
                 static_cast<float>(d2) / 127.0f);
        break;
    case 0xB:
        // Controllers 120 to 127 are MIDI's channel mode messages; here all eight end the notes.
        // The lock sits inside the first branch because AllNotesOff takes the same non-recursive
        // mutex itself.
        if (d1 < 120) {
            std::lock_guard<std::mutex> lock(mutex);
            for (SoundChannel* channel : channels) {
                if (channel != nullptr && channel->sound != nullptr)
                    channel->sound->ControlChange(now, static_cast<unsigned char>(d1),
                                                  static_cast<float>(d2) / 127.0f, c);
            }
        } else {
            AllNotesOff(static_cast<unsigned char>(c));
        }
        break;
    // Channel pressure has a single data byte, so the value comes from d1. The sounds get it as
    // one more controller.
    case 0xD: {
        std::lock_guard<std::mutex> lock(mutex);
        for (SoundChannel* channel : channels) {
            if (channel != nullptr && channel->sound != nullptr)
                channel->sound->ControlChange(now, kControllerChannelAftertouch,
                                              static_cast<float>(d1) / 127.0f, c);
        }
        break;
    }
    case 0xE: {
        // Joins the two 7-bit halves into 0 to 16383, high part in d2: the resting wheel sends 0
        // and 64, which gives 64 * 128 + 0 = 8192.
        const float value = ConvertPitchFloat(static_cast<std::uint16_t>(d2 * 128 + d1));
        std::lock_guard<std::mutex> lock(mutex);
        for (SoundChannel* channel : channels) {
            if (channel != nullptr && channel->sound != nullptr)
                channel->sound->PitchWheel(now, value, c);
        }
        break;
    }
    default:
        // Key pressure, program change and system messages: the MIDI state
        // has them; the sounds do not.
        break;
    }

    // Reached with `mutex` free again, since each lock above ends with its case. A negative
    // `reported` means there is no controller change to pass on.
    if (reported >= 0)
        fParameterRoster->ControllerChangedAsync(controller, static_cast<std::uint8_t>(reported),
                                                 fControllerHandler->RTLastNote());
}

void SoundManager::KeyPress(unsigned long long time, unsigned char channel, unsigned char note,
                            float velocity)
{
    // A time of 0 stands for now, which is the start time of the block rendered last. KeyRelease,
    // ControlChange and PitchWheel read it the same way.
    if (time == 0)
        time = current_time.load(std::memory_order_relaxed);
    // Restarts key-triggered automations; outside `mutex`.
    fVirtualControllers->KeyPressed(note);
    std::lock_guard<std::mutex> lock(mutex);
    // A key the tuning leaves unmapped stays silent.
    if (tuning.IsSilentNote(note))
        return;
    if (channel <= 15) {
        // A MIDI channel: the first playing channel. Private channels
        // (previews) hear only notes addressed to their byte.
        for (SoundChannel* target : channels) {
            if (target == nullptr || target->midi_channel > 15)
                continue;
            if (target->sound != nullptr)
                target->sound->SetNoteOnTime(time, static_cast<std::int8_t>(note), velocity,
                                             channel);
            // Stops at the first playing channel even when it has no sound, so the note does not
            // move on to a later one.
            break;
        }
        return;
    }
    // A private byte, above 15, reaches every channel that carries it, so there is no break here.
    for (SoundChannel* target : channels) {
        if (target != nullptr && target->midi_channel == channel && target->sound != nullptr)
            target->sound->SetNoteOnTime(time, static_cast<std::int8_t>(note), velocity, channel);
    }
}

void SoundManager::KeyRelease(unsigned long long time, unsigned char channel, unsigned char note,
                              float velocity)
{
    if (time == 0)
        time = current_time.load(std::memory_order_relaxed);
    fVirtualControllers->KeyReleased(note);
    std::lock_guard<std::mutex> lock(mutex);
    // Offered to every sound, with no test of the tuning: a note begun before its key became
    // unmapped must still end.
    for (SoundChannel* target : channels) {
        if (target != nullptr && target->sound != nullptr)
            target->sound->SetNoteOffTime(time, static_cast<std::int8_t>(note), velocity, channel);
    }
}

void SoundManager::ControlChange(unsigned long long time, unsigned char channel,
                                 unsigned char controller, float value)
{
    // Left before the lock below is taken, because AllNotesOff locks `mutex` itself.
    if (controller >= 120 && controller <= 127) {
        AllNotesOff(channel);
        return;
    }
    if (time == 0)
        time = current_time.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex);
    for (SoundChannel* target : channels) {
        if (target != nullptr && target->sound != nullptr)
            target->sound->ControlChange(time, controller, value, channel);
    }
}

void SoundManager::PitchWheel(unsigned long long time, unsigned char channel, float value)
{
    if (time == 0)
        time = current_time.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex);
    for (SoundChannel* target : channels) {
        if (target != nullptr && target->sound != nullptr)
            target->sound->PitchWheel(time, value, channel);
    }
}

void SoundManager::AllNotesOff(unsigned char channel)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Releases all keys of the virtual controllers, whichever channel was named.
    fVirtualControllers->AllKeysReleased();
    const std::uint64_t now = current_time.load(std::memory_order_relaxed);
    for (SoundChannel* target : channels) {
        if (target == nullptr || target->sound == nullptr)
            continue;
        // Any channel from 0 to 15 selects all playing channels: 3 also stops a channel whose byte
        // is 0. Above 15, as with 200, only channels with exactly that byte are stopped.
        const bool selected =
            channel > 15 ? target->midi_channel == channel : target->midi_channel <= 15;
        if (selected)
            target->sound->AllNotesOff(now);
    }
}

// --- MIDI input callbacks -----------------------------------------------------------------

bool SoundManager::OfferToCallbacks(unsigned int message)
{
    // Nothing registered: no reader phase needed to see that.
    if (fCallbacks.load(std::memory_order_acquire) == nullptr)
        return false;

    // The reader phase is entered before the list is read; a writer waits
    // for both phases to drain after swapping, so the list read here stays
    // alive until the phase is left.
    const std::uint32_t phase = fCallbackPhase.load(std::memory_order_seq_cst) & 1u;
    fCallbackReaders[phase].fetch_add(1, std::memory_order_seq_cst);
    // Lets PublishCallbacks see that it was called from inside a callback on this thread.
    tDispatchDepth++;
    bool withheld = false;
    if (CallbackList const* list = fCallbacks.load(std::memory_order_seq_cst)) {
        // Goes from the callback added last to the first. The decrement happens in the test, so
        // the unsigned index ends cleanly at 0 and an empty list is skipped.
        for (size_t i = list->size(); i-- > 0;) {
            CallbackEntry const& entry = (*list)[i];
            if (entry.callback == nullptr)
                continue;
            const std::int32_t result = entry.callback(entry.user, message);
            // Withholding does not end the walk, and stopping does not withhold. With A, B and C
            // added in that order, if C withholds and B stops, A is not called and the message is
            // still withheld.
            if (result == kMIDIInputWithhold)
                withheld = true;
            else if (result == kMIDIInputStop)
                break;
        }
    }
    // Must match the two increments above: a return in between would leave the reader count raised
    // and the next writer waiting forever.
    tDispatchDepth--;
    fCallbackReaders[phase].fetch_sub(1, std::memory_order_seq_cst);
    return withheld;
}

void SoundManager::WaitForCallbackReaders()
{
    // Two flips: a reader that read the phase before the first flip but
    // entered it only after the first wait is caught by the second.
    for (int flip = 0; flip < 2; flip++) {
        // New readers move to the other counter, so the old one can run down to 0 even while
        // messages keep arriving.
        const std::uint32_t old = fCallbackPhase.fetch_add(1, std::memory_order_seq_cst) & 1u;
        while (fCallbackReaders[old].load(std::memory_order_seq_cst) != 0)
            p_snooze(50);
    }
}

void SoundManager::PublishCallbacks(CallbackList* list)
{
    // The caller holds fCallbackWriterMutex. An empty list is stored as null, which lets
    // OfferToCallbacks leave at its first test.
    if (list != nullptr && list->empty()) {
        delete list;
        list = nullptr;
    }
    CallbackList* old = fCallbacks.exchange(list, std::memory_order_seq_cst);
    if (old == nullptr)
        return;
    if (tDispatchDepth > 0) {
        // Called from a callback: waiting would wait for ourselves.
        fRetiredCallbacks.push_back(old);
        return;
    }
    WaitForCallbackReaders();
    delete old;
    // The wait above covers these too: they were swapped out before it began, so no reader can
    // still hold one.
    for (CallbackList* retired : fRetiredCallbacks)
        delete retired;
    fRetiredCallbacks.clear();
}

void SoundManager::AddMIDIInputCallback(MIDIInputCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(fCallbackWriterMutex);
    // Relaxed is enough: the pointer changes only under the mutex held here.
    CallbackList const* current = fCallbacks.load(std::memory_order_relaxed);
    if (current != nullptr) {
        for (CallbackEntry const& entry : *current) {
            // Function and user pointer together identify an entry, so one function may be added
            // again with another `user`.
            if (entry.callback == callback && entry.user == user)
                return;
        }
    }
    // A published list is never altered, as a dispatch may be walking it. The change goes into a
    // copy, which then replaces it.
    auto* next = current != nullptr ? new CallbackList(*current) : new CallbackList();
    next->push_back({callback, user});
    PublishCallbacks(next);
}

void SoundManager::RemoveMIDIInputCallback(MIDIInputCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(fCallbackWriterMutex);
    CallbackList const* current = fCallbacks.load(std::memory_order_relaxed);
    if (current == nullptr)
        return;
    auto* next = new CallbackList();
    next->reserve(current->size());
    for (CallbackEntry const& entry : *current) {
        if (entry.callback != callback || entry.user != user)
            next->push_back(entry);
    }
    // Nothing was left out, so the pair was not registered; the copy is dropped without a swap or
    // a wait.
    if (next->size() == current->size()) {
        delete next;
        return;
    }
    PublishCallbacks(next);
}

int SoundManager::CountMIDIInputCallbacks()
{
    std::lock_guard<std::mutex> lock(fCallbackWriterMutex);
    CallbackList const* current = fCallbacks.load(std::memory_order_relaxed);
    return current != nullptr ? static_cast<int>(current->size()) : 0;
}

// --- Rendering -----------------------------------------------------------------------------

float SoundManager::RenderMix(unsigned long long time, int frames, float* out)
{
    // Voices add to the buffer, so it has to start at zero. The mix is left without gain: the
    // factor is returned for the caller to apply.
    std::fill(out, out + frames, 0.0f);
    // Stored before the switch below is tested, so event times keep advancing while rendering is
    // off.
    current_time.store(time, std::memory_order_relaxed);
    // Switched off (a measurement of the About page runs): silence, and no
    // voice moves on.
    if (!rendering_enabled.load(std::memory_order_acquire))
        return 0.0f;

    // Held for the whole block: events and channel changes from other threads wait until it is
    // done.
    std::lock_guard<std::mutex> lock(mutex);
    // A tuning swapped in since the last block retunes the notes sounding
    // now, before the first slice of this one.
    RetuneAfterTuningChangeInternal(time);
    // A slice of 0 (or less) would never get through the block.
    const int slice = std::min(std::clamp(render_slice, kMinRenderSlice, kMaxRenderSlice), frames);
    // With 1000 frames and a slice of 256 the lengths are 256, 256, 256 and 232. `slice` is at
    // least 1 because the callers refuse frame counts of 0 or less.
    int left = frames;
    while (left > 0) {
        const int length = std::min(left, slice);
        for (SoundChannel* channel : channels) {
            Sound* sound = channel != nullptr ? channel->sound : nullptr;
            if (sound == nullptr)
                continue;
            // Held for one slice at a time, so a thread that needs only this sound's mutex can get
            // in between slices.
            std::lock_guard<std::mutex> soundLock(sound->mutex);
            // The count is read again after every voice: rendering may
            // change it.
            for (int voice = 0; voice < sound->voices.CountItems(); voice++) {
                if (sound->voices[voice].active)
                    sound->RenderFloatAdd(voice, time, length, out);
            }
        }
        // Tested before the subtraction, so `out` and `time` do not move past the last slice.
        if (slice >= left)
            break;
        left -= slice;
        time += static_cast<unsigned long long>(slice);
        out += slice;
    }
    return host_gain * master_volume;
}

void SoundManager::RenderFloat(unsigned long long time, int frames, float* out)
{
    if (frames <= 0 || out == nullptr)
        return;
    PRenderFloatMode floatMode;
    // The returned gain is dropped on purpose of this format: the caller gets the raw mix,
    // unclamped, and the meters are not touched.
    RenderMix(time, frames, out);
    if (const std::uint64_t bad = MakeFinite(out, frames))
        non_finite_samples.fetch_add(bad, std::memory_order_relaxed);
}

void SoundManager::RenderFloatStereo(unsigned long long time, int frames, float* left, float* right)
{
    if (frames <= 0 || left == nullptr || right == nullptr)
        return;
    PRenderFloatMode floatMode;
    // `left` doubles as the mix buffer; the loop below finishes each sample in place and copies it
    // to `right`.
    const float gain = RenderMix(time, frames, left);

    float peak = -std::numeric_limits<float>::infinity();
    bool clip = false;
    std::uint64_t bad = 0;
    for (int i = 0; i < frames; i++) {
        const float x = left[i] * gain;
        float y;
        if (std::isfinite(x)) {
            // Taken before the clamp, so the meter shows the overshoot: 1.5 goes out as 1.0 but
            // counts as 1.5.
            peak = std::max(peak, x);
            y = std::clamp(x, -1.0f, 1.0f);
            clip |= y != x;
        } else {
            // NaN never leaves: it would poison the host's mix.
            y = FiniteSample(x);
            peak = std::max(peak, y);
            clip = true;
            bad++;
        }
        left[i] = y;
        right[i] = y;
    }
    RaiseMeter(left_level, peak);
    RaiseMeter(right_level, peak);
    RaiseMeter(left_peak_hold, peak);
    RaiseMeter(right_peak_hold, peak);
    // Only ever set here, never cleared, so a clipped block is not hidden by the next clean one.
    if (clip)
        clipped.store(true, std::memory_order_relaxed);
    if (bad != 0)
        non_finite_samples.fetch_add(bad, std::memory_order_relaxed);
}

void SoundManager::UpdateDelayLength()
{
    const int current = delay_length;
    const int target = target_delay_length;
    if (current == target)
        return;
    // Moves at most kDelayStep samples per call, so a new width glides in over several blocks
    // instead of jumping.
    const int next = target > current ? std::min(current + kDelayStep, target)
                                      : std::max(current - kDelayStep, target);
    const int change = next - current;
    int toAdd = change > 0 ? change : 0;
    int toDrop = change < 0 ? -change : 0;
    // Spacing of the samples to repeat or skip. Growing 100 to 104 gives 100 / (4 + 2) = 16, so
    // marks fall at 16, 32, 48, 64, 80 and 96 and the first four are used. The 2 keeps marks in
    // reserve.
    const int step = current / (std::abs(change) + 2);

    // Walk the ring from its read position, writing some samples twice
    // (growing) or skipping some (shrinking), spread evenly.
    float* temp = &fDelayTemp[0];
    int written = 0;
    int p = delay_position;
    for (int l = 0; l < current; l++) {
        const float sample = delay_line[p];
        // The ring wraps at its current length, not at the size of the buffer.
        p = p + 1 < current ? p + 1 : 0;
        // A step of 0, from a line shorter than the change plus 2, would make the remainder a
        // division by zero, so it marks nothing.
        const bool marked = step >= 1 && l >= 1 && l % step == 0;
        if (marked && toDrop > 0) {
            toDrop--;
            continue;
        }
        if (written < kDelayLineLength)
            temp[written++] = sample;
        if (marked && toAdd > 0 && written < kDelayLineLength) {
            toAdd--;
            temp[written++] = sample;
        }
    }
    // A line too short to spread the change over is padded with silence (or
    // cut) to its new length.
    while (written < next)
        temp[written++] = 0.0f;
    std::memcpy(&delay_line[0], temp, static_cast<size_t>(next) * sizeof(float));
    // The copy began at the read position, so the oldest sample now sits at index 0.
    delay_position = 0;
    delay_length = next;
}

void SoundManager::RenderFloatStereoInterleaved(unsigned long long time, int frames, float* out)
{
    if (frames <= 0 || out == nullptr)
        return;
    PRenderFloatMode floatMode;
    // The mono mix fills the first half of `out`, which must have room for 2 * frames samples.
    const float gain = RenderMix(time, frames, out);

    float leftPeak = -std::numeric_limits<float>::infinity();
    float rightPeak = leftPeak;
    bool clip = false;
    std::uint64_t bad = 0;
    auto finish = [&](float x, float& peak) {
        if (std::isfinite(x)) {
            peak = std::max(peak, x);
            const float y = std::clamp(x, -1.0f, 1.0f);
            clip |= y != x;
            return y;
        }
        const float y = FiniteSample(x);
        peak = std::max(peak, y);
        clip = true;
        bad++;
        return y;
    };

    // Written as a negation so that a NaN width also takes the plain mono path.
    if (!(stereo_width > 0.0f)) {
        // Runs backwards because the mix is spread out in place: going forwards, frame 0 would
        // overwrite slot 1 before frame 1 had been read.
        for (int k = frames - 1; k >= 0; k--) {
            const float y = finish(out[k] * gain, leftPeak);
            out[2 * k] = y;
            out[2 * k + 1] = y;
        }
        rightPeak = leftPeak;
    } else {
        if (stereo_width != last_stereo_width) {
            // The delay limit is in milliseconds: rate 44100, width 0.5 and a limit of 20 give
            // 44100 * 0.5 * 20 * 0.001 = 441 samples. The result is held to the size of the ring.
            const double samples = static_cast<double>(sampling_rate.load()) * stereo_width *
                                   std::max(max_stereo_delay, 0.0f) * 0.001;
            target_delay_length = static_cast<std::int32_t>(
                std::clamp(samples, 0.0, static_cast<double>(kDelayLineLength)));
            // This branch stores only widths above 0, so a negative one means that none has been
            // applied yet, and the length is taken at once instead of in steps.
            if (last_stereo_width < 0.0f) {
                delay_position = 0;
                delay_length = target_delay_length;
            }
            last_stereo_width = stereo_width;
        }
        // Called for every block, not just when the width changes, so that the glide towards the
        // target goes on.
        UpdateDelayLength();

        for (int k = frames - 1; k >= 0; k--)
            out[2 * k] = out[k];

        const int length = delay_length;
        int p = length > 0 ? std::clamp(delay_position, 0, length - 1) : 0;
        // Each slot is read and then refilled, so a sample returns after `length` frames. With
        // length 3 and blocks of 2, the first left sample comes out on the right at the second
        // frame of the next block.
        if (length >= frames) {
            for (int k = 0; k < frames; k++) {
                out[2 * k + 1] = delay_line[p];
                delay_line[p] = out[2 * k];
                p = p + 1 < length ? p + 1 : 0;
            }
        } else {
            // The ring is shorter than the block. With 8 frames and length 3, right frames 0 to 2
            // come from the ring, which then takes left frames 5 to 7; right frames 3 to 7 repeat
            // left frames 0 to 4. A length of 0 makes both sides equal.
            for (int k = 0; k < length; k++) {
                out[2 * k + 1] = delay_line[p];
                delay_line[p] = out[2 * (k + frames - length)];
                p = p + 1 < length ? p + 1 : 0;
            }
            for (int k = length; k < frames; k++)
                out[2 * k + 1] = out[2 * (k - length)];
        }
        delay_position = p;

        // Gain comes after the delay, so the ring holds the plain mix and a volume change reaches
        // both sides together.
        for (int k = 0; k < frames; k++) {
            out[2 * k] = finish(out[2 * k] * gain, leftPeak);
            out[2 * k + 1] = finish(out[2 * k + 1] * gain, rightPeak);
        }
    }
    RaiseMeter(left_level, leftPeak);
    RaiseMeter(left_peak_hold, leftPeak);
    RaiseMeter(right_level, rightPeak);
    RaiseMeter(right_peak_hold, rightPeak);
    if (clip)
        clipped.store(true, std::memory_order_relaxed);
    if (bad != 0)
        non_finite_samples.fetch_add(bad, std::memory_order_relaxed);
}

void SoundManager::RenderFloatMono(unsigned long long time, int frames, float* out)
{
    if (frames <= 0 || out == nullptr)
        return;
    PRenderFloatMode floatMode;
    const float gain = RenderMix(time, frames, out);
    for (int i = 0; i < frames; i++)
        out[i] *= gain;
    // Checked after the gain, which could itself push a large sample to infinity. Finite values
    // beyond full scale are not clamped here.
    if (const std::uint64_t bad = MakeFinite(out, frames))
        non_finite_samples.fetch_add(bad, std::memory_order_relaxed);
}

void SoundManager::RenderInt16Mono(unsigned long long time, int frames, short* out)
{
    RenderInt16(time, frames, out, 1);
}

void SoundManager::RenderInt16Stereo(unsigned long long time, int frames, short* out)
{
    RenderInt16(time, frames, out, 2);
}

// The mix in passes of the fixed scratch buffer, each sample written to
// `interleave` adjacent slots.
void SoundManager::RenderInt16(unsigned long long time, int frames, short* out, int interleave)
{
    if (frames <= 0 || out == nullptr)
        return;
    PRenderFloatMode floatMode;
    float* scratch = &fScratch[0];
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, kScratchFrames);
        // Each pass starts at its own time, and its gain includes the 16-bit scale: a mix of 1.0
        // at unity gain becomes 32767.
        const float gain =
            RenderMix(time + static_cast<unsigned long long>(done), count, scratch) * 32767.0f;
        for (int i = 0; i < count; i++) {
            const short value = ToInt16(scratch[i] * gain);
            // Frame 5 with an interleave of 2 fills slots 10 and 11.
            for (int c = 0; c < interleave; c++)
                out[interleave * (done + i) + c] = value;
        }
        done += count;
    }
}

// --- Default sounds ------------------------------------------------------------------------

Sound* SoundManager::BuildDefaultSound(bool withEnvelope)
{
    auto* queue = new ProcessorQueue();
    // The order of these calls is the order of the queue: waveforms first, then, if asked for,
    // detune and the envelope.
    queue->AddProcessor(CreateProcessorForClass(kClassSimpleWaveforms), nullptr);
    if (withEnvelope) {
        queue->AddProcessor(CreateProcessorForClass(kClassDetune), nullptr);
        PartialProcessor* envelope = CreateProcessorForClass(kClassADSREnvelope);
        // SetParameterValue follows the pointer without a test, so a processor that could not be
        // made is skipped here.
        if (envelope != nullptr) {
            SetParameterValue(envelope, "Attack Time", 10.0f);
            SetParameterValue(envelope, "Decay Time", 2000.0f);
            SetParameterValue(envelope, "Release Time", 1000.0f);
            SetParameterValue(envelope, "Sustain Level", 0.8f);
        }
        queue->AddProcessor(envelope, nullptr);
    }
    // Not attached to anything yet: tuning, tempo and sampling rate arrive when AddChannelInternal
    // attaches it.
    auto* sound = new Sound();
    sound->SetMaximumPolyphony(kDefaultPolyphony);
    sound->AddProcessorQueue(queue);
    return sound;
}

void SoundManager::AdoptDefaultSoundInternal()
{
    // The caller holds `mutex`, as Unflatten does; locking it again here would deadlock.
    AddChannelInternal(new SoundChannel(0, BuildDefaultSound(false)));
}

Sound* SoundManager::CreatePresetWithAPartialSource()
{
    // Joins the Reset and the new channel into one change for the watcher.
    ChangeScope change(this, nullptr);
    Reset();
    Sound* sound = BuildDefaultSound(false);
    // Taken only after Reset, which locks the same mutex itself. The sound is built beforehand, so
    // renders do not wait for it.
    std::lock_guard<std::mutex> lock(mutex);
    AddChannelInternal(new SoundChannel(0, sound));
    return sound;
}

Sound* SoundManager::CreatePresetWithPartialSourceFilterADS()
{
    // Same order as in CreatePresetWithAPartialSource, with detune and envelope added to the
    // sound.
    ChangeScope change(this, nullptr);
    Reset();
    Sound* sound = BuildDefaultSound(true);
    std::lock_guard<std::mutex> lock(mutex);
    AddChannelInternal(new SoundChannel(0, sound));
    return sound;
}

// --- The 'SMgr' record ---------------------------------------------------------------------

int SoundManager::Flatten(PBuffer& buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    PCheckedWriter out(buffer);
    out.Put(kRecordTag).Put(kRecordVersion);
    out.Put(master_volume).Put(tempo).Put(current_channel_index);
    // After the width come three reserved fields, written as zero; Unflatten reads past them.
    out.Put(stereo_width).Put(0.0f).Put(std::uint32_t{0}).Put(std::uint32_t{0});
    out.Merge(tuning.Flatten(buffer));
    std::uint32_t count = 0;
    // The count is written ahead of the channels, so this test must stay the same as in the loop
    // below. The lock keeps the list from changing between the two.
    for (SoundChannel* channel : channels) {
        if (channel != nullptr && channel->midi_channel <= 15)
            count++;
    }
    out.Put(count);
    for (SoundChannel* channel : channels) {
        if (channel != nullptr && channel->midi_channel <= 15)
            out.Merge(channel->Flatten(buffer));
    }
    return out.Finish();
}

int SoundManager::Unflatten(PBuffer& buffer)
{
    ChangeScope change(this, nullptr);
    // The tuning is read in place, under `mutex`, so no renderer sees it
    // half read; tuning writers are kept out first (lock order).
    std::lock_guard<std::mutex> writer(fTuningWriterMutex);
    std::lock_guard<std::mutex> lock(mutex);
    PCheckedReader in(buffer);
    std::int32_t version = 0;
    if (in.GetRecordHeader(kRecordTag, kOldestRecordVersion, kRecordVersion, kRecordMinBytes,
                           version) != 0)
        return -1;
    float volume = 0.0f;
    float readTempo = 0.0f;
    std::int32_t index = 0;
    // Starts from the present width, because a version 1 record has none to read.
    float width = stereo_width;
    in.Get(volume);
    in.Get(readTempo);
    in.Get(index);
    if (version >= 2) {
        float reservedFloat = 0.0f;
        std::uint32_t reserved = 0;
        in.Get(width);
        in.Get(reservedFloat);
        in.Get(reserved);
        in.Get(reserved);
    }
    // Values no writer makes: a damaged record. NaN fails every test.
    if (in.Failed() || !(volume >= 0.0f) || !std::isfinite(volume) || !(readTempo > 0.0f) ||
        !std::isfinite(readTempo) || !std::isfinite(width))
        return in.Reject();
    // Nothing has been changed up to here, so a record refused above leaves the manager as it was.
    master_volume = volume;
    tempo = readTempo;
    current_channel_index = index;
    stereo_width = std::clamp(width, 0.0f, 1.0f);

    // The index read is held to the channels there are whatever happens.
    auto finish = [this](int status) {
        // With 3 channels an index of 7 becomes 2; with no channels it becomes 0, as the upper
        // bound is kept from falling to -1.
        current_channel_index =
            std::clamp(current_channel_index, 0, std::max(channels.CountItems() - 1, 0));
        return status;
    };
    if (tuning.Unflatten(buffer) != 0)
        return finish(-1);
    // This path bypasses PublishTuning, so it raises the number itself for the next block to
    // retune.
    fTuningGeneration++;

    std::uint32_t count = 0;
    // Dividing the bytes left, instead of multiplying the count read, cannot overflow. The old
    // channels are still in place if this fails.
    if (!in.Get(count) ||
        count > static_cast<std::uint32_t>(buffer.Remaining() / kChannelRecordMinBytes))
        return finish(-1);

    // Renders are kept out by `mutex`: the old channels can go now.
    std::vector<SoundChannel*> old = TakeChannelsInternal();
    DeleteChannels(old);

    int status = 0;
    for (std::uint32_t i = 0; i < count && status == 0; i++) {
        auto* channel = new SoundChannel(0, nullptr);
        // Listed before it is read, so that it already has its manager, and so that a channel
        // failing half way is found by the cleanup below.
        AddChannelInternal(channel);
        status = channel->Unflatten(buffer);
        // The record holds playing channels only (Flatten leaves the
        // private ones out): any other byte is damage.
        if (status == 0 && channel->midi_channel > 15)
            status = -1;
    }
    if (status != 0) {
        // A partly read channel list would leave the instrument silent or
        // half built: the default sound takes its place.
        std::vector<SoundChannel*> partial = TakeChannelsInternal();
        DeleteChannels(partial);
        AdoptDefaultSoundInternal();
    }
    // A failed read is still reported as -1, even though the default sound is now in place.
    return finish(status == 0 ? 0 : -1);
}
