#pragma once

// The module-preset record of a module as bytes, for the module suites'
// shared sound helpers (one definition: the test programs are compiled
// several files to a unit).

#include "engine/graph/PartialProcessor.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <vector>

namespace test_support
{

inline std::vector<std::uint8_t> PresetBytes(PartialProcessor const& module)
{
    PBuffer buffer;
    module.FlattenPreset(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace test_support
