#pragma once

// Preset containers built by hand ('A100' or 'B100': tag, raw length,
// packed length, then the zlib stream), so that their content and nesting
// are whatever a test or benchmark needs.

#include "presets/PresetDB.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace test_support
{

// The container of `content`; empty when zlib fails.
inline std::vector<std::uint8_t> PackedContainer(std::vector<std::uint8_t> const& content,
                                                 std::uint32_t tag = PresetDB::kExchangeContainerTag)
{
    uLongf packed = compressBound(static_cast<uLong>(content.size()));
    std::vector<std::uint8_t> container(12 + packed);
    if (compress(container.data() + 12, &packed, content.data(),
                 static_cast<uLong>(content.size())) != Z_OK)
        return {};
    const auto raw = static_cast<std::uint32_t>(content.size());
    const auto packedLength = static_cast<std::uint32_t>(packed);
    std::memcpy(container.data(), &tag, 4);
    std::memcpy(container.data() + 4, &raw, 4);
    std::memcpy(container.data() + 8, &packedLength, 4);
    container.resize(12 + packed);
    return container;
}

} // namespace test_support
