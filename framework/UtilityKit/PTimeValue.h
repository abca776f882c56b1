#pragma once

// Chooses the frame rate of frame counts and time codes: 0 and 2 are 100 per
// second (type 0 writes hundredths after a '.'), 1 is the rate passed with
// the call, 3 is 75, 4 is 30, 5 and 6 are 29.97, 8 is 24, 9 is 18 and every
// other value is 25.
using timecodetype = int;

// A point or length of time in signed 64-bit microseconds, with frame counts,
// SMPTE-style time codes and readable texts. A plain value: one thread at a
// time per value.
//
// A rate that is not a positive finite number (only possible with type 1)
// counts no frames; the operations that would divide by it fail and leave
// the time at 0. Results that do not fit 64 bits saturate.
class Time
{
public:
    // Buffer sizes, terminator included, that GetSMPTEString and
    // GetLongString write at most.
    static constexpr int kSMPTEStringSize = 12;
    static constexpr int kLongStringSize = 40;

    Time() noexcept = default;
    explicit Time(long long microseconds) noexcept : fMicroseconds(microseconds) {}
    Time(long long frames, timecodetype type, float rate) noexcept;
    // "hh:mm:ss:ff" with frames at the given rate, or "hh:mm:ss.hh" with
    // hundredths; each field a decimal number followed by one separator.
    Time(char const* text, timecodetype type, float rate) noexcept;

    void Set(long long microseconds) noexcept { fMicroseconds = microseconds; }
    // Both return -1 and leave the time at 0 for a rate that cannot divide,
    // and the text form also for a null text or one without four fields.
    [[nodiscard]] int Set(long long frames, timecodetype type, float rate) noexcept;
    [[nodiscard]] int Set(char const* text, timecodetype type, float rate) noexcept;

    long long Microseconds() const noexcept { return fMicroseconds; }

    long long ConvertToFrames(timecodetype type, float rate) const noexcept;
    long long ConvertToNearestFrame(timecodetype type, float rate) const noexcept;
    // Hours (at most 255), minutes, seconds and frames (hundredths for type 0)
    // from the high byte down; 0 for a negative time.
    unsigned int GetSMPTE(timecodetype type, float rate) const noexcept;
    // Writes at most kSMPTEStringSize bytes; "--:--:--:--" (or "--:--:--.--")
    // for a negative time or one of 100 hours or more.
    void GetSMPTEString(char* buffer, timecodetype type, float rate) const noexcept;
    // "1 hour 0 min 5 secs", "2 mins 1 sec", "0 sec"; "--:--:--" for a
    // negative time. Writes at most kLongStringSize bytes.
    void GetLongString(char* buffer) const noexcept;

    bool operator==(Time const& other) const noexcept
    {
        return fMicroseconds == other.fMicroseconds;
    }
    bool operator!=(Time const& other) const noexcept
    {
        return fMicroseconds != other.fMicroseconds;
    }
    bool operator<(Time const& other) const noexcept { return fMicroseconds < other.fMicroseconds; }
    bool operator<=(Time const& other) const noexcept
    {
        return fMicroseconds <= other.fMicroseconds;
    }
    bool operator>(Time const& other) const noexcept { return fMicroseconds > other.fMicroseconds; }
    bool operator>=(Time const& other) const noexcept
    {
        return fMicroseconds >= other.fMicroseconds;
    }
    Time operator+(Time const& other) const noexcept;
    Time operator-(Time const& other) const noexcept;

private:
    long long fMicroseconds = 0;
};
