#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds arbitrary bytes to the buffer's readers: the zip container (with and
// without the tag already consumed) and the 'PBuf' flat form. Every reader
// must fail cleanly or give a result that survives a round trip, and none may
// change its input.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ReadContainer(std::vector<std::uint8_t>& bytes, bool tagConsumed)
{
    const std::vector<std::uint8_t> before = bytes;
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    PBuffer result;
    result += 0x12345678u;
    const PBuffer sentinel = result;
    const int status = result.Unzip(input, tagConsumed);
    Check(bytes == before);
    if (status != 0) {
        Check(result == sentinel && result.Position() == 4 && input.Position() == 0);
        return;
    }
    Check(result.Position() == 0 && input.Position() <= input.Size());
    // What came out must zip and unzip to itself.
    result.SetPosition(result.Size());
    PBuffer zipped;
    Check(result.Zip(zipped, PBuffer::kPropertyListZipTag) == 0);
    zipped.SetPosition(0);
    PBuffer again;
    Check(again.Unzip(zipped) == 0);
    Check(again.Size() == result.Size());
    Check(again.Size() == 0 || std::memcmp(again.Data(), result.Data(), again.Size()) == 0);
}

void ReadFlat(std::vector<std::uint8_t>& bytes)
{
    const std::vector<std::uint8_t> before = bytes;
    PBuffer source(bytes.data(), static_cast<int>(bytes.size()));
    PBuffer result;
    result += 0x12345678u;
    const PBuffer sentinel = result;
    const int status = result.Unflatten(source);
    Check(bytes == before);
    if (status != 0) {
        Check(result == sentinel && result.Position() == 4 && source.Position() == 0);
        return;
    }
    Check(result.Position() == result.Size());
    PBuffer flat;
    Check(result.Flatten(flat) == 0);
    flat.SetPosition(0);
    PBuffer again;
    Check(again.Unflatten(flat) == 0);
    Check(again == result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    ReadContainer(bytes, false);
    ReadContainer(bytes, true);
    ReadFlat(bytes);
    return 0;
}
