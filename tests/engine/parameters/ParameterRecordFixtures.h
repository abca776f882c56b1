#pragma once

// What the MIDI parameter and controller roster suites share: a clock the
// test sets, and the little-endian writers their hand-built records use.

#include "engine/parameters/EngineClock.h"
#include "tests/support/RecordBytes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support
{

// An engine clock that stands still until the test moves it.
class TestClock : public EngineClock
{
public:
    std::int64_t GetCurrentTimeInMicrosecs() const override { return now; }
    std::int64_t now = 0;
};

inline void Append32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendFloat(std::vector<std::uint8_t>& bytes, float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    Append32(bytes, word);
}

// The text and its terminating NUL.
inline void AppendText(std::vector<std::uint8_t>& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
}

} // namespace test_support
