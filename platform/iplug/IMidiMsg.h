#pragma once

// One short MIDI message with its sample offset inside the block it belongs
// to. A plain value; any thread.

#include <cstdint>

namespace iplug
{

struct IMidiMsg {
    enum StatusMsg {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14
    };

    int fOffset = 0;
    std::uint8_t fStatus = 0;
    std::uint8_t fData1 = 0;
    std::uint8_t fData2 = 0;

    IMidiMsg() = default;
    IMidiMsg(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
        : fOffset(offset), fStatus(status), fData1(data1), fData2(data2)
    {
    }

    // kNone for system messages (status 0xF0 and above) and data bytes.
    StatusMsg GetStatusMsg() const
    {
        unsigned const high = fStatus >> 4;
        return (high >= kNoteOff && high <= kPitchWheel) ? static_cast<StatusMsg>(high) : kNone;
    }
    int Channel() const { return fStatus & 0x0F; }
    // -1 unless a note-on, note-off or key pressure.
    int NoteNumber() const
    {
        StatusMsg const s = GetStatusMsg();
        return (s == kNoteOn || s == kNoteOff || s == kPolyAftertouch) ? fData1 : -1;
    }
    // -1 unless a note-on or note-off.
    int Velocity() const
    {
        StatusMsg const s = GetStatusMsg();
        return (s == kNoteOn || s == kNoteOff) ? fData2 : -1;
    }
    // The 14-bit pitch-bend value as -1 to +1 (8192 is 0); 0 for other
    // messages.
    double PitchWheel() const
    {
        if (GetStatusMsg() != kPitchWheel)
            return 0.0;
        int const v = ((fData2 & 0x7F) << 7 | (fData1 & 0x7F)) - 8192;
        return v < 0 ? v / 8192.0 : v / 8191.0;
    }

    // Data bytes are limited to 0 to 127 and channels to 0 to 15.
    void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0)
    {
        Set(offset, 0x90, channel, noteNumber, velocity);
    }
    void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0, int velocity = 64)
    {
        Set(offset, 0x80, channel, noteNumber, velocity);
    }
    void MakePolyATMsg(int noteNumber, int pressure, int offset, int channel = 0)
    {
        Set(offset, 0xA0, channel, noteNumber, pressure);
    }
    void MakeControlChangeMsg(int controller, int value, int offset, int channel = 0)
    {
        Set(offset, 0xB0, channel, controller, value);
    }
    void MakeProgramChangeMsg(int program, int offset, int channel = 0)
    {
        Set(offset, 0xC0, channel, program, 0);
    }
    void MakeChannelATMsg(int pressure, int offset, int channel = 0)
    {
        Set(offset, 0xD0, channel, pressure, 0);
    }
    // value: 0 to 16383, 8192 is the centre.
    void MakePitchWheelMsg(int value, int offset, int channel = 0)
    {
        int const v = value < 0 ? 0 : (value > 16383 ? 16383 : value);
        Set(offset, 0xE0, channel, v & 0x7F, v >> 7);
    }
    void Clear() { *this = IMidiMsg(); }

private:
    static std::uint8_t Data(int v)
    {
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 127 ? 127 : v));
    }
    void Set(int offset, int status, int channel, int data1, int data2)
    {
        fOffset = offset;
        fStatus = static_cast<std::uint8_t>(status | (channel & 0x0F));
        fData1 = Data(data1);
        fData2 = Data(data2);
    }
};

} // namespace iplug
