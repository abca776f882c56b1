#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds arbitrary bytes to the 'PBro' reader. It must fail without touching
// the options or the buffer position, or read exactly one record whose
// options write back to the same bytes (the reserved word as 0).
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    PartialBreakpointArray array;
    array.interpolation_type = 7;
    array.max_partial_distance = 0.25f;
    if (array.UnflattenOptions(input) != 0) {
        Check(input.Position() == 0);
        Check(array.interpolation_type == 7 && array.max_partial_distance == 0.25f);
        Check(array.breakpoints.IsEmpty());
        return 0;
    }
    Check(input.Position() == PartialBreakpointArray::kOptionsBytes);
    PBuffer output;
    array.FlattenOptions(output);
    Check(output.Position() == PartialBreakpointArray::kOptionsBytes);
    Check(std::memcmp(output.Data(), data, 16) == 0);
    const uint8_t zero[4] = {};
    Check(std::memcmp(output.Data() + 16, zero, 4) == 0);
    return 0;
}
