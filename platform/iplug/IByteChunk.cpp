/*
 * Appends to, reads from and resizes a byte vector through int positions, turning bad arguments
 * and failed allocations into -1. Writers append values one after another; readers pass the
 * position one read returned into the next.
 */
#include "platform/iplug/IByteChunk.h"

#include <cstring>
#include <new>

namespace iplug
{

int IByteChunk::PutBytes(void const* data, int size)
{
    if (size < 0 || (data == nullptr && size > 0))
        return -1;
    // Written as a subtraction because Size() + size could overflow an int.
    if (size > kMaxSize - Size())
        return -1;
    try {
        auto const* bytes = static_cast<std::uint8_t const*>(data);
        fBytes.insert(fBytes.end(), bytes, bytes + size);
    } catch (std::bad_alloc const&) {
        return -1;
    }
    return Size();
}

int IByteChunk::GetBytes(void* out, int size, int startPos) const
{
    if (size < 0 || startPos < 0 || startPos > Size() || size > Size() - startPos)
        return -1;
    if (size > 0) {
        if (out == nullptr)
            return -1;
        std::memcpy(out, fBytes.data() + startPos, static_cast<std::size_t>(size));
    }
    return startPos + size;
}

int IByteChunk::Resize(int newSize)
{
    if (newSize < 0 || newSize > kMaxSize)
        return -1;
    try {
        fBytes.resize(static_cast<std::size_t>(newSize), 0);
    } catch (std::bad_alloc const&) {
        return -1;
    }
    return Size();
}

} // namespace iplug
