#pragma once

// A growable run of bytes: the kit's state chunk. Values go in in native
// byte order. Readers pass the position to read from and get the position
// after what they read, or -1 when the bytes are not all there, in which
// case the output is left untouched. Main thread (it allocates).

#include <cstdint>
#include <type_traits>
#include <vector>

namespace iplug
{

class IByteChunk
{
public:
    // No chunk grows beyond this; state larger than this is refused.
    static constexpr int kMaxSize = 64 * 1024 * 1024;

    // Appends `size` bytes; returns the new size, or -1 (chunk unchanged)
    // for a negative size, a null source with a positive size, growth
    // beyond kMaxSize or an allocation failure.
    int PutBytes(void const* data, int size);
    int PutChunk(IByteChunk const& other) { return PutBytes(other.GetData(), other.Size()); }
    template <typename T> int Put(T const* value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return PutBytes(value, static_cast<int>(sizeof(T)));
    }

    [[nodiscard]] int GetBytes(void* out, int size, int startPos) const;
    template <typename T> [[nodiscard]] int Get(T* value, int startPos) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
    }

    // Sets the size; new bytes are zero. Returns the new size or -1 (chunk
    // unchanged) for a size below 0 or above kMaxSize or an allocation
    // failure.
    int Resize(int newSize);
    void Clear() { fBytes.clear(); }
    int Size() const { return static_cast<int>(fBytes.size()); }
    std::uint8_t* GetData() { return fBytes.data(); }
    std::uint8_t const* GetData() const { return fBytes.data(); }

    bool operator==(IByteChunk const& other) const { return fBytes == other.fBytes; }

private:
    std::vector<std::uint8_t> fBytes;
};

} // namespace iplug
