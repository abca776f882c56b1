#include "framework/ApplicationKit/DataItem.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds arbitrary bytes to the 'Data' record reader. A failed read must
// leave the item and the position as they were; a successful one must give
// a held item whose record reads back to the same bytes.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::uint8_t> Flat(DataItem const& item)
{
    PBuffer buffer;
    item.Flatten(buffer);
    return std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so reads past the end are caught.
    std::vector<std::uint8_t> input(data, data + size);
    PBuffer buffer(input.data(), static_cast<int>(input.size()));
    DataItem item(PString("sentinel"));
    PString name("kept");
    const int status = item.Unflatten(buffer, &name);
    if (status == kStatusError) {
        Check(buffer.Position() == 0);
        Check(std::strcmp(item.GetString(), "sentinel") == 0 && name == "kept");
        return 0;
    }
    Check(status == kStatusOk || status == kStatusBadValue);
    Check(!item.IsBound() && buffer.Position() > 0 && buffer.Position() <= buffer.Size());

    // Every getter is safe on whatever was read.
    (void)item.GetUInt64();
    (void)item.GetDouble();
    (void)item.GetPString();
    (void)item.GetPointer();
    PBuffer block;
    item.Get(block);

    std::vector<std::uint8_t> first = Flat(item);
    PBuffer again(first.data(), static_cast<int>(first.size()));
    DataItem copy;
    Check(copy.Unflatten(again) == kStatusOk);
    Check(again.Position() == static_cast<int>(first.size()));
    Check(Flat(copy) == first);
    return 0;
}
