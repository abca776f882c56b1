/*
 * Appends bytes to one growing vector through calls that return the builder, so a header reads as
 * a single chain in file order; two free functions move such a vector to and from disk.
 */
#pragma once

// Builds little-endian file images byte by byte for hand-made test files.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace test_support
{

class ByteBuilder
{
public:
    ByteBuilder& Text(const std::string& text)
    {
        fBytes.insert(fBytes.end(), text.begin(), text.end());
        return *this;
    }
    ByteBuilder& U8(uint32_t value)
    {
        fBytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    // The low half goes first at each split, so U32(0x11223344) ends as 44 33 22 11. U8 drops what
    // lies above its low byte.
    ByteBuilder& U16(uint32_t value) { return U8(value).U8(value >> 8); }
    ByteBuilder& U32(uint32_t value) { return U16(value).U16(value >> 16); }
    ByteBuilder& Zeros(size_t count)
    {
        fBytes.insert(fBytes.end(), count, 0);
        return *this;
    }
    // Do not pass this builder's own Bytes(): insert may not read from the vector it grows.
    ByteBuilder& Append(const std::vector<uint8_t>& bytes)
    {
        fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return fBytes; }
    size_t Size() const { return fBytes.size(); }

private:
    std::vector<uint8_t> fBytes;
};

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

} // namespace test_support
