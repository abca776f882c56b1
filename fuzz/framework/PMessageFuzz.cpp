#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'PMSG' reader. A failed read must leave the
// message as it was; a successful one must give a message that writes and
// reads back to the same bytes.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::uint8_t> Flat(PMessage const& message)
{
    std::vector<std::uint8_t> bytes(message.FlattenedSize());
    Check(message.Flatten(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so reads past the end are caught.
    const std::vector<std::uint8_t> input(data, data + size);
    PMessage message(0x4B454550u); // 'KEEP'
    message.AddString("kept", "still here").AddInt32("n", 3);
    const std::vector<std::uint8_t> before = Flat(message);

    if (message.Unflatten(input.data(), input.size()) != 0) {
        Check(message.what == 0x4B454550u && Flat(message) == before);
        return 0;
    }

    // Exercise the finders over whatever was read.
    for (int i = 0; i < message.CountFields(); i++) {
        data_item const* item = message.FieldAt(i);
        (void)message.FindString(item->fName);
        (void)message.FindBool(item->fName);
        (void)message.FindRect(item->fName);
        (void)message.FindMessage(item->fName);
    }
    (void)message.Dump(0);

    const std::vector<std::uint8_t> first = Flat(message);
    PMessage again;
    Check(again.Unflatten(first.data(), first.size()) == 0);
    Check(Flat(again) == first);

    // The buffer form reads the same and moves past the block.
    std::vector<std::uint8_t> copy = input;
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    PMessage viaBuffer;
    Check(viaBuffer.Unflatten(buffer) == 0);
    Check(buffer.Position() > 0 && Flat(viaBuffer) == first);
    return 0;
}
