#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/ProcessorPresetDB.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Feeds arbitrary bytes to the module-preset file reader. It must refuse
// them and leave the list as it was, or append one preset whose names are
// the property list's texts; the preset wrapped again must read back to the
// same image. Seeds: the valid files of tests/fixtures/modulepresets.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string Written(PBuffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer.Data()),
                       static_cast<std::size_t>(buffer.Position()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    PBuffer input(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));

    ProcessorPresetDB db(PString("/nonexistent-vaxo-fuzz-root"));
    const int status = db.AddLoadedProcessorPreset(input);
    Check(status == 0 || status == -1);
    if (status != 0) {
        Check(db.Presets().CountItems() == 0);
        Check(input.Position() == 0);
        return 0;
    }
    Check(db.Presets().CountItems() == 1);
    ProcessorPreset const* preset = db.Presets().ItemAt(0);
    DataItem const* presetName = preset->metadata.GetData("preset_name");
    DataItem const* processorName = preset->metadata.GetData("processor_name");
    Check(presetName != nullptr && presetName->GetString() != nullptr);
    Check(processorName != nullptr && processorName->GetString() != nullptr);
    Check(std::strcmp(preset->preset_name.String(), presetName->GetString()) == 0);
    Check(std::strcmp(preset->processor_name.String(), processorName->GetString()) == 0);
    // The data is the tail of the input.
    Check(preset->data.Position() <= static_cast<int>(size));
    if (preset->data.Position() > 0)
        Check(std::memcmp(preset->data.Data(), data + size - preset->data.Position(),
                          static_cast<std::size_t>(preset->data.Position())) == 0);

    // Wrapped and read again, the image stays the same.
    PBuffer first;
    ProcessorPresetDB::WrapProcessorPreset(preset->metadata, preset->data, first);
    std::string firstImage = Written(first);
    PBuffer again(firstImage.data(), static_cast<int>(firstImage.size()));
    Check(db.AddLoadedProcessorPreset(again) == 0);
    ProcessorPreset const* reread = db.Presets().ItemAt(1);
    Check(reread->preset_name == preset->preset_name);
    Check(reread->processor_name == preset->processor_name);
    PBuffer second;
    ProcessorPresetDB::WrapProcessorPreset(reread->metadata, reread->data, second);
    Check(Written(second) == firstImage);
    return 0;
}
