#pragma once

#include <atomic>
#include <cstdint>

class UIWindowBase;

// The last state of every MIDI channel as the incoming messages left it:
// control change values, the velocities of the last note-on and note-off of
// every note, pitch bend, channel and key pressure, the channel that played
// each note last, and whether the sender announced an MPE zone.
//
// The sound manager owns one and passes every packed message through
// ProcessMessage before dispatching it.
//
// Threads: ProcessMessage runs on the thread that delivers MIDI (the host's
// audio thread, or the sound preview's worker); it takes no lock and never
// allocates. Parameters, modules and the editor read the state from any
// thread without a lock. Every stored value is a relaxed atomic, so each
// read sees one whole byte or 16-bit word, never a torn one; readers get no
// ordering between different values.
//
// MPE notifications: ProcessMessage only records that the window should
// hear about a change of the MPE zone; a thread that may allocate and post
// (the editor's timer) hands the record to the toolkit through
// DeliverMPENotifications. Notifications not yet delivered collapse into the
// latest one, which always describes the current zone.
//
// Every index taken from a caller is limited to the range of the table it
// reads: a channel above 15 reads channel 15, a negative index reads 0.
class MIDIControllerHandler
{
public:
    static constexpr int kChannelCount = 16;
    static constexpr int kNoteCount = 128;
    static constexpr int kControllerCount = 128;
    // "None" in the note, note-channel and last-channel bytes.
    static constexpr std::uint8_t kNone = 255;
    // The channel ProcessMessage reports for "nothing to refresh": the byte
    // 255 in a signed char. Callers test channel >= 0.
    static constexpr signed char kNoChannel = -1;

    struct midi_channel_info {
        std::atomic<std::uint8_t> fControllerValues[kControllerCount];
        // For the high half of a 14-bit controller pair: 1 once its low
        // half has come after it, 0 again with the next high half.
        std::atomic<std::uint8_t> fLowHalfSinceHighHalf[kControllerCount];
        std::atomic<std::uint8_t> fNoteOnVelocities[kNoteCount];
        std::atomic<std::uint8_t> fNoteOffVelocities[kNoteCount];
        std::atomic<std::uint16_t> fPitchBend;
        std::atomic<std::uint8_t> fChannelPressure;
        // The last polyphonic key pressure on the channel, whatever the note.
        std::atomic<std::uint8_t> fKeyPressure;
        // Always written as 0.
        std::atomic<std::uint8_t> fMPEFlag;
        // Member-channel count of the zone whose master is this channel.
        std::atomic<std::int32_t> fMPEMemberChannels;
    };

    // Delivers one 'MPE!' notification ("channels" = the member count, 0 when
    // MPE ended) to a window. Installed once by the toolkit.
    using MPENotificationPoster = void (*)(UIWindowBase* window, std::int32_t channels);

    MIDIControllerHandler();
    MIDIControllerHandler(MIDIControllerHandler const&) = delete;
    MIDIControllerHandler& operator=(MIDIControllerHandler const&) = delete;

    // Every channel and the note-channel table back to the start values.
    // Not safe while ProcessMessage runs.
    void InitializeMidiChannels();

    // Records one packed message (status | data 1 << 8 | data 2 << 16; data
    // bytes taken as 7 bits, bits 24 to 31 ignored) and reports which
    // controller changed on which channel; kNoChannel when the message needs
    // no parameter refresh. Audio thread: no allocation, no lock.
    void ProcessMessage(std::uint32_t message, unsigned char& controller, signed char& channel);

    // The window that hears about MPE zones; not owned, null for none. The
    // owner clears it before the window goes away.
    void SetNotificationWindow(UIWindowBase* window);
    UIWindowBase* NotificationWindow() const;

    // The toolkit's poster for every handler of the process; null for none.
    static void SetMPENotificationPoster(MPENotificationPoster poster);
    // Takes the notification waiting since the last call: 0 and the member
    // count when there is one, -1 when there is none. One taker at a time.
    [[nodiscard]] int TakeMPENotification(std::int32_t& channels);
    // Takes a waiting notification and hands it, with the current window, to
    // the poster. Returns the number posted (0 or 1). Not on the audio
    // thread: the poster allocates. One caller at a time.
    int DeliverMPENotifications();

    std::uint8_t RTLastNote() const { return fLastNote.load(std::memory_order_relaxed); }
    std::uint8_t RTLastNoteChannel() const
    {
        return fLastNoteChannel.load(std::memory_order_relaxed);
    }
    std::uint8_t RTLastChannelUsed() const { return fLastChannel.load(std::memory_order_relaxed); }
    // Overwrites the stored note-on velocity of a note (negative channel,
    // note or velocity count as 0).
    void RTReplaceNoteVelocity(std::int8_t channel, std::int8_t note, std::int8_t velocity);

    // Reads of the per-channel state.
    static constexpr int ChannelCount() { return kChannelCount; }
    std::uint8_t ControllerValue(int channel, int controller) const;
    // The high half of a 14-bit pair (CC 0-31, 70-79, 99, 101) was followed
    // by its low half: the two then read together. A sender that sends only
    // high halves (most keyboards and hosts) means the 7-bit value.
    bool LowHalfSinceHighHalf(int channel, int controller) const;
    std::uint8_t NoteOnVelocity(int channel, int note) const;
    std::uint8_t NoteOffVelocity(int channel, int note) const;
    std::uint16_t PitchBend(int channel) const;
    std::uint8_t ChannelPressure(int channel) const;
    std::uint8_t KeyPressure(int channel) const;
    std::uint8_t MPEFlag(int channel) const;
    std::int32_t MPEMemberChannels(int channel) const;
    // The channel of the note's last note-on, kNone when never played.
    std::uint8_t NoteChannel(int note) const;
    bool MPEActive() const { return fMPEActive.load(std::memory_order_relaxed) != 0; }

private:
    void NotifyMPE(std::int32_t channels);

    midi_channel_info fChannels[kChannelCount];
    std::atomic<std::uint8_t> fNoteChannels[kNoteCount];
    std::atomic<std::uint8_t> fMPEActive;
    // The registered-parameter number selected by control changes 101 and
    // 100. One selection for all channels: the MPE configuration message is
    // recognised whatever channel selected it.
    std::atomic<std::uint8_t> fRPNLow;
    std::atomic<std::uint8_t> fRPNHigh;
    std::atomic<std::uint8_t> fLastNote;
    std::atomic<std::uint8_t> fLastNoteChannel;
    std::atomic<std::uint8_t> fLastChannel;
    std::atomic<UIWindowBase*> fNotificationWindow;
    // The waiting notification: a serial number in the high half (bumped by
    // every notification) and the member count in the low half, in one word
    // so the MIDI threads write both at once.
    std::atomic<std::uint64_t> fPendingNotification;
    // The serial number last taken; written only by the one taker.
    std::uint32_t fTakenSerial;

    static std::atomic<MPENotificationPoster> sPoster;
};
