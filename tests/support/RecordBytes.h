#pragma once

// A record's bytes, and editing them in place for the tests that damage a
// record and expect the reader to refuse it. Records are little-endian.

#include "framework/UtilityKit/PBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support
{

// The bytes written to the buffer so far.
inline std::vector<std::uint8_t> WrittenBytes(PBuffer const& buffer)
{
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// Overwrites the four bytes at `offset` with `word`, least significant
// first. An offset past the end fails the test (std::out_of_range) rather
// than writing beyond the bytes.
inline void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t word)
{
    for (std::size_t i = 0; i < 4; i++)
        bytes.at(offset + i) = static_cast<std::uint8_t>(word >> (8 * i));
}

// Overwrites the four bytes at `offset` with the float's bits.
inline void PutFloat(std::vector<std::uint8_t>& bytes, std::size_t offset, float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    PutWord(bytes, offset, word);
}

} // namespace test_support
