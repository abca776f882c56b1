#pragma once

#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>

// One module preset: the module's own preset record, stored without looking
// into it, and its property list.
struct ProcessorPreset {
    PString processor_name; // display name of the module class, e.g. "Partial Editor"
    PString preset_name;
    PBuffer data;
    Object metadata;
};

// The user's module presets, kept in memory and stored as
// "<root>/<module>/<preset>.pprst" ('PrPr' files), the module and preset
// names cleaned of the characters file systems refuse and a leading '.'
// (and an empty name) turned into '_', so that no name reaches outside its
// folder or hides its file from the next reading. The names themselves are
// kept as given, in the list and in the file's property list. Names in the
// list are compared byte for byte.
//
// Data buffers hold a module's record in bytes [0, Position()), as a
// record written by appends does.
//
// Used by one thread at a time (the editor's).
class ProcessorPresetDB
{
public:
    // 'PrPr' as a native 32-bit value.
    static constexpr std::uint32_t kFileTag = 0x50725072u;
    static constexpr char const* kFileExtension = ".pprst";
    // The largest module preset file read; larger ones are skipped.
    static constexpr long long kMaxFileBytes = 67108864;

    explicit ProcessorPresetDB(PString const& rootPath);
    ~ProcessorPresetDB();
    ProcessorPresetDB(ProcessorPresetDB const&) = delete;
    ProcessorPresetDB& operator=(ProcessorPresetDB const&) = delete;

    // Sets the root and replaces the list by the presets of the files one
    // folder level below it.
    void ReadAllProcessorPresets(PString const& rootPath);
    int CountProcessorPresets(PString const& processorName) const;
    // A new list (owned by the caller, not its entries) of the module's presets.
    TList<ProcessorPreset*>* GetProcessorPresets(PString const& processorName) const;
    void GetProcessorPresets(PString const& processorName, TList<ProcessorPreset*>& list) const;
    // Adds or replaces the preset and writes its file (temporary file and
    // rename). 0, or -1 when the file was not written whole (the preset
    // stays in memory).
    [[nodiscard]] int AddProcessorPreset(PString const& processorName, PString const& presetName,
                                         PString const& user, PBuffer const& data);
    void DeleteProcessorPreset(PString const& processorName, PString const& presetName);
    // Reads one file image at the buffer's position and appends the preset.
    // 0, or -1 when the image is not one (the buffer's position unchanged).
    [[nodiscard]] int AddLoadedProcessorPreset(PBuffer& buffer);
    // Appends tag, property list and data to `output`.
    static void WrapProcessorPreset(Object const& metadata, PBuffer const& data, PBuffer& output);
    // Reads an image at the input's position: the items join `metadata`, and
    // `data` becomes the rest of the input. There is no length field, so an
    // image cut inside its data reads as a shorter record. -1 for a wrong
    // tag or an unreadable property list, the input's position unchanged
    // (the metadata may hold what was read).
    [[nodiscard]] static int UnwrapProcessorPreset(Object& metadata, PBuffer& data, PBuffer& input);

    PString const& RootPath() const { return fRootPath; }
    TList<ProcessorPreset*> const& Presets() const { return fPresets; }

    // "<root>/<cleaned module>/<cleaned preset>.pprst", cleaned as above.
    PString PresetFilePath(PString const& processorName, PString const& presetName) const;

private:
    PString fRootPath;
    TList<ProcessorPreset*> fPresets;
    // Every record created; freed with the database, so records taken out
    // of the list stay valid while it lives.
    TObjectList<ProcessorPreset*> fOwnedPresets;
};
