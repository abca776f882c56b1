/*
 * Decodes packed MIDI messages into atomics that hold the latest state of every channel, and
 * reports through two out-arguments which controller and channel a message touched. The getters
 * read those atomics back with clamped indices. A message that turns MPE on or off also leaves a
 * notification in one atomic word, which a later delivery call takes and hands to the registered
 * poster together with the window. For it to arrive, the window has to be set before the change
 * happens, and window and poster both at delivery.
 */
#include "engine/parameters/MIDIControllerHandler.h"

#include "engine/parameters/MIDIControllers.h"

namespace
{

// Relaxed order suffices for values that stand alone, but it promises nothing between two of them:
// a reader may see a new last note beside the previous note's channel.
constexpr auto kRelaxed = std::memory_order_relaxed;

constexpr std::uint16_t kPitchBendCentre = 8192;

// The registered parameter of the MPE configuration message: number 6
// (high half 0, low half 6), its value sent through data entry.
constexpr std::uint8_t kControllerDataEntry = 6;
constexpr std::uint8_t kControllerRPNLow = 100;
constexpr std::uint8_t kControllerRPNHigh = 101;
constexpr std::uint8_t kMPEConfigurationRPNLow = 6;
constexpr std::uint8_t kMPEConfigurationRPNHigh = 0;
constexpr int kMaxMPEMemberChannels = 15;
// Master channels of the lower and the upper MPE zone.
constexpr int kLowerZoneMaster = 0;
constexpr int kUpperZoneMaster = 15;

// Out-of-range indices land on the nearest end instead of failing: with a count of 16, -1 gives 0
// and 20 gives 15. The count must be at least 1, as 0 would yield -1.
int ClampIndex(int index, int count)
{
    if (index < 0)
        return 0;
    return index < count ? index : count - 1;
}

// The high half whose low half is the controller, -1 for none.
int HighHalfOf(int low)
{
    // The table is indexed by the high half and gives the distance to its low half. An entry of 32
    // at controller 1 thus makes 33 its low half, while an entry of -1 puts the low half just
    // below the high one.
    constexpr int kPairStep = 32;
    if (low >= kPairStep && fourteen_bit_controllers_LSB_offsets[low - kPairStep] == kPairStep)
        return low - kPairStep;
    // The bound comes first because the last controller has no entry above it to read.
    if (low + 1 < MIDIControllerHandler::kControllerCount &&
        fourteen_bit_controllers_LSB_offsets[low + 1] == -1)
        return low + 1;
    return -1;
}

bool IsHighHalf(int controller)
{
    // Both 0 and -128 mark a controller without a low half; any other offset leads to one.
    const int offset = fourteen_bit_controllers_LSB_offsets[controller];
    return offset != 0 && offset != -128;
}

} // namespace

std::atomic<MIDIControllerHandler::MPENotificationPoster> MIDIControllerHandler::sPoster{nullptr};

MIDIControllerHandler::MIDIControllerHandler()
    : fNotificationWindow(nullptr), fPendingNotification(0), fTakenSerial(0)
{
    // The per-channel values and last-note fields get their starting values here, so construction
    // and a later reset give the same state. The notification word is not part of it.
    InitializeMidiChannels();
}

void MIDIControllerHandler::InitializeMidiChannels()
{
    for (midi_channel_info& info : fChannels) {
        for (int i = 0; i < kControllerCount; ++i) {
            info.fControllerValues[i].store(0, kRelaxed);
            info.fLowHalfSinceHighHalf[i].store(0, kRelaxed);
        }
        for (int i = 0; i < kNoteCount; ++i) {
            info.fNoteOnVelocities[i].store(0, kRelaxed);
            info.fNoteOffVelocities[i].store(0, kRelaxed);
        }
        // A bend at rest is the centre, since 0 would mean fully down.
        info.fPitchBend.store(kPitchBendCentre, kRelaxed);
        info.fChannelPressure.store(0, kRelaxed);
        info.fKeyPressure.store(0, kRelaxed);
        info.fMPEFlag.store(0, kRelaxed);
        info.fMPEMemberChannels.store(0, kRelaxed);
    }
    // Channel 0 is a real channel, so "no note yet" needs its own marker.
    for (std::atomic<std::uint8_t>& noteChannel : fNoteChannels)
        noteChannel.store(kNone, kRelaxed);
    fMPEActive.store(0, kRelaxed);
    fRPNLow.store(0, kRelaxed);
    fRPNHigh.store(0, kRelaxed);
    fLastNote.store(kNone, kRelaxed);
    fLastNoteChannel.store(kNone, kRelaxed);
    fLastChannel.store(kNone, kRelaxed);
}

void MIDIControllerHandler::ProcessMessage(std::uint32_t message, unsigned char& controller,
                                           signed char& channel)
{
    // The status is the lowest byte, then the two data bytes, masked to 7 bits so they can index
    // 128 entries. 0x00644090 reads as status 0x90, note 64, velocity 100.
    const std::uint8_t status = message & 0xFF;
    const std::uint8_t d1 = (message >> 8) & 0x7F;
    const std::uint8_t d2 = (message >> 16) & 0x7F;
    // A 4-bit channel always indexes the 16 records.
    const std::uint8_t ch = status & 0x0F;
    midi_channel_info& info = fChannels[ch];

    // Messages that match no case below leave with these values.
    controller = 0;
    channel = kNoChannel;

    switch (status >> 4) {
    case 0x8:
        info.fNoteOffVelocities[d1].store(d2, kRelaxed);
        fLastChannel.store(ch, kRelaxed);
        controller = kControllerNoteOffVelocity;
        channel = static_cast<signed char>(ch);
        break;
    case 0x9:
        // Remembers which channel last started this note number; a note-off leaves the entry in
        // place. Velocity 0 is stored like any other.
        fNoteChannels[d1].store(ch, kRelaxed);
        info.fNoteOnVelocities[d1].store(d2, kRelaxed);
        fLastNote.store(d1, kRelaxed);
        fLastNoteChannel.store(ch, kRelaxed);
        fLastChannel.store(ch, kRelaxed);
        controller = kControllerNoteOnVelocity;
        channel = static_cast<signed char>(ch);
        break;
    case 0xA:
        // One value per channel: the key number in the first data byte is dropped, so the latest
        // key pressed harder or softer wins.
        info.fKeyPressure.store(d2, kRelaxed);
        fLastChannel.store(ch, kRelaxed);
        controller = kControllerKeyPressure;
        channel = static_cast<signed char>(ch);
        break;
    case 0xB:
        info.fControllerValues[d1].store(d2, kRelaxed);
        // A new high half makes any earlier low half stale, so the flag drops until the matching
        // low half arrives. The flag is kept under the high half's index.
        if (IsHighHalf(int(d1)))
            info.fLowHalfSinceHighHalf[d1].store(0, kRelaxed);
        else if (const int high = HighHalfOf(int(d1)); high >= 0)
            info.fLowHalfSinceHighHalf[high].store(1, kRelaxed);
        fLastChannel.store(ch, kRelaxed);
        controller = d1;
        channel = static_cast<signed char>(ch);
        // The parameter selection is stored once for all channels. Its messages report no channel,
        // although the controller number is still passed out.
        if (d1 == kControllerRPNLow) {
            fRPNLow.store(d2, kRelaxed);
            channel = kNoChannel;
        } else if (d1 == kControllerRPNHigh) {
            fRPNHigh.store(d2, kRelaxed);
            channel = kNoChannel;
        } else if (d1 == kControllerDataEntry &&
                   fRPNHigh.load(kRelaxed) == kMPEConfigurationRPNHigh &&
                   fRPNLow.load(kRelaxed) == kMPEConfigurationRPNLow) {
            channel = kNoChannel;
            const bool wasActive = fMPEActive.load(kRelaxed) != 0;
            const bool isMaster = ch == kLowerZoneMaster || ch == kUpperZoneMaster;
            if (d2 >= 1 && d2 <= kMaxMPEMemberChannels && isMaster) {
                // Only the step from inactive to active notifies; a new member count while active
                // is just stored.
                if (!wasActive)
                    NotifyMPE(d2);
                fMPEActive.store(1, kRelaxed);
                info.fMPEFlag.store(0, kRelaxed);
                info.fMPEMemberChannels.store(d2, kRelaxed);
            } else {
                info.fMPEFlag.store(0, kRelaxed);
                // A master channel announcing no members has a zone of
                // none; keeping the old count would describe a zone that no
                // longer exists.
                if (d2 == 0 && isMaster)
                    info.fMPEMemberChannels.store(0, kRelaxed);
                if (wasActive) {
                    fMPEActive.store(0, kRelaxed);
                    NotifyMPE(0);
                }
            }
        }
        break;
    case 0xD:
        info.fChannelPressure.store(d1, kRelaxed);
        fLastChannel.store(ch, kRelaxed);
        controller = kControllerChannelAftertouch;
        channel = static_cast<signed char>(ch);
        break;
    case 0xE:
        // Joins two 7-bit halves into 0..16383: 64 and 0 give the centre 8192, 127 and 127 give
        // 16383.
        info.fPitchBend.store(static_cast<std::uint16_t>(d2 * 128 + d1), kRelaxed);
        fLastChannel.store(ch, kRelaxed);
        controller = kControllerPitchBend;
        channel = static_cast<signed char>(ch);
        break;
    default:
        // Program change, system messages and bytes that are no status.
        break;
    }
}

void MIDIControllerHandler::NotifyMPE(std::int32_t channels)
{
    // Without a window nothing is queued and the serial stays as it is.
    if (fNotificationWindow.load(std::memory_order_acquire) == nullptr)
        return;
    // Several MIDI threads may notify; the compare-exchange keeps serial and
    // count of one notification together. Lock-free on x86-64.
    std::uint64_t pending = fPendingNotification.load(kRelaxed);
    std::uint64_t next = 0;
    do {
        // The serial sits in the upper 32 bits and the count in the lower: a first notification
        // for 15 members is 0x000000010000000F. A failed exchange reloads the word, so the serial
        // is computed afresh on each try.
        const std::uint64_t serial = (pending >> 32) + 1;
        next = (serial << 32) | static_cast<std::uint32_t>(channels);
    } while (!fPendingNotification.compare_exchange_weak(pending, next, std::memory_order_release,
                                                         kRelaxed));
}

void MIDIControllerHandler::SetNotificationWindow(UIWindowBase* window)
{
    fNotificationWindow.store(window, std::memory_order_release);
}

UIWindowBase* MIDIControllerHandler::NotificationWindow() const
{
    return fNotificationWindow.load(std::memory_order_acquire);
}

void MIDIControllerHandler::SetMPENotificationPoster(MPENotificationPoster poster)
{
    sPoster.store(poster, std::memory_order_release);
}

int MIDIControllerHandler::TakeMPENotification(std::int32_t& channels)
{
    channels = 0;
    // Acquire pairs with the release in NotifyMPE. The word holds one notification, so of several
    // posted between two takes only the newest is seen.
    const std::uint64_t pending = fPendingNotification.load(std::memory_order_acquire);
    const auto serial = static_cast<std::uint32_t>(pending >> 32);
    // Equal serials mean nothing new, which is also the starting state with both at 0. Check and
    // update are separate steps, so takes must not run concurrently.
    if (serial == fTakenSerial)
        return -1;
    fTakenSerial = serial;
    channels = static_cast<std::int32_t>(pending & 0xFFFFFFFFu);
    return 0;
}

int MIDIControllerHandler::DeliverMPENotifications()
{
    std::int32_t channels = 0;
    // Taking comes before the window and poster are checked, so a notification found without
    // either is used up, not kept for later.
    if (TakeMPENotification(channels) != 0)
        return 0;
    UIWindowBase* window = NotificationWindow();
    const MPENotificationPoster poster = sPoster.load(std::memory_order_acquire);
    if (window == nullptr || poster == nullptr)
        return 0;
    poster(window, channels);
    return 1;
}

void MIDIControllerHandler::RTReplaceNoteVelocity(std::int8_t channel, std::int8_t note,
                                                  std::int8_t velocity)
{
    // A negative velocity would leave a byte above 127 where every reader
    // expects a 7-bit value.
    const auto stored = static_cast<std::uint8_t>(velocity < 0 ? 0 : velocity);
    // Changes the stored note-on velocity alone; the last note and the note's channel stay as they
    // were.
    fChannels[ClampIndex(channel, kChannelCount)]
        .fNoteOnVelocities[ClampIndex(note, kNoteCount)]
        .store(stored, kRelaxed);
}

std::uint8_t MIDIControllerHandler::ControllerValue(int channel, int controller) const
{
    return fChannels[ClampIndex(channel, kChannelCount)]
        .fControllerValues[ClampIndex(controller, kControllerCount)]
        .load(kRelaxed);
}

bool MIDIControllerHandler::LowHalfSinceHighHalf(int channel, int controller) const
{
    // Set only under high-half indices, so any other controller reads false.
    return fChannels[ClampIndex(channel, kChannelCount)]
               .fLowHalfSinceHighHalf[ClampIndex(controller, kControllerCount)]
               .load(kRelaxed) != 0;
}

std::uint8_t MIDIControllerHandler::NoteOnVelocity(int channel, int note) const
{
    return fChannels[ClampIndex(channel, kChannelCount)]
        .fNoteOnVelocities[ClampIndex(note, kNoteCount)]
        .load(kRelaxed);
}

std::uint8_t MIDIControllerHandler::NoteOffVelocity(int channel, int note) const
{
    return fChannels[ClampIndex(channel, kChannelCount)]
        .fNoteOffVelocities[ClampIndex(note, kNoteCount)]
        .load(kRelaxed);
}

std::uint16_t MIDIControllerHandler::PitchBend(int channel) const
{
    return fChannels[ClampIndex(channel, kChannelCount)].fPitchBend.load(kRelaxed);
}

std::uint8_t MIDIControllerHandler::ChannelPressure(int channel) const
{
    return fChannels[ClampIndex(channel, kChannelCount)].fChannelPressure.load(kRelaxed);
}

std::uint8_t MIDIControllerHandler::KeyPressure(int channel) const
{
    return fChannels[ClampIndex(channel, kChannelCount)].fKeyPressure.load(kRelaxed);
}

std::uint8_t MIDIControllerHandler::MPEFlag(int channel) const
{
    return fChannels[ClampIndex(channel, kChannelCount)].fMPEFlag.load(kRelaxed);
}

std::int32_t MIDIControllerHandler::MPEMemberChannels(int channel) const
{
    // Written for the two master channels only; the others stay at 0.
    return fChannels[ClampIndex(channel, kChannelCount)].fMPEMemberChannels.load(kRelaxed);
}

std::uint8_t MIDIControllerHandler::NoteChannel(int note) const
{
    // Holds kNone until the note has been started once since the last reset.
    return fNoteChannels[ClampIndex(note, kNoteCount)].load(kRelaxed);
}
