#include "presets/ProcessorPresetDB.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PFile.h"
#include "presets/HardwareID.h"

#include <memory>

namespace
{

constexpr char const* kFilePattern = "*.pprst";

constexpr char const* kPresetNameKey = "preset_name";
constexpr char const* kProcessorNameKey = "processor_name";
constexpr char const* kDateTimeKey = "date_time";
constexpr char const* kUserKey = "user";
constexpr char const* kIDKey = "ID";

// One path component made from a module or preset name: the characters file
// systems refuse become '_', and so does a leading '.'. Without the latter a
// module named ".." (or ".", or "") would put its folder outside the root or
// on it, and a preset named ".x" would be written to a hidden file that the
// next reading skips, so the preset would silently vanish. Never empty.
PString SafeComponent(PString const& name)
{
    PString component = name.RemoveInvalidFileSystemCharacters();
    if (component.IsEmpty())
        return PString("_");
    if (component.String()[0] == '.')
        component = PString("_") + PString(component, 1);
    return component;
}

bool NamesMatch(ProcessorPreset const& preset, PString const& processorName,
                PString const& presetName)
{
    return preset.processor_name == processorName && preset.preset_name == presetName;
}

// The text of a 'PSTR' item of the property list; false when the item is
// missing or holds no text.
bool FindName(Object const& metadata, char const* key, PString& name)
{
    DataItem const* item = metadata.GetData(key);
    if (item == nullptr)
        return false;
    char const* text = item->GetString();
    if (text == nullptr)
        return false;
    name = PString(text);
    return true;
}

// Appends the 'PrPr' image; false when the buffer could not grow to hold
// all of it (only past INT_MAX bytes).
bool WrapImage(Object const& metadata, PBuffer const& data, PBuffer& output)
{
    const int start = output.Position();
    output += ProcessorPresetDB::kFileTag;
    if (metadata.HasRegistry()) {
        metadata.Flatten(output);
    } else {
        // An object without a registry flattens to nothing, and the reader
        // would take the data's first bytes for the item count. Write the
        // record of an empty property list instead: no items, no
        // preference records, the closing 0.
        output += std::uint32_t(0);
        output += std::uint32_t(0);
        output += std::uint32_t(0);
    }
    const int dataStart = output.Position();
    output += data;
    return dataStart >= start + 16 && output.Position() == dataStart + data.Position();
}

} // namespace

ProcessorPresetDB::ProcessorPresetDB(PString const& rootPath)
{
    ReadAllProcessorPresets(rootPath);
}

// fOwnedPresets frees every record; the list only observes them.
ProcessorPresetDB::~ProcessorPresetDB() = default;

void ProcessorPresetDB::ReadAllProcessorPresets(PString const& rootPath)
{
    fRootPath = rootPath;
    // A second reading replaces the list instead of listing every preset
    // twice; the records stay owned, so pointers handed out stay valid.
    fPresets.MakeEmpty();

    PFile root(fRootPath, PFile::kReadOnly);
    if (root.InitCheck() != 0 || !root.IsDirectory())
        return;
    TObjectList<PString*> folders;
    // One level only; names beginning with '.' (and so ".." and ".") and
    // links to folders are not listed.
    root.GetFolders(folders, true);
    root.Unset();

    for (PString* folderPath : folders) {
        PFile folder(*folderPath, PFile::kReadOnly);
        if (folder.InitCheck() != 0 || !folder.IsDirectory())
            continue;
        TObjectList<PString*> files;
        folder.GetFiles(files, PString(kFilePattern), true);
        folder.Unset();
        for (PString* filePath : files) {
            // Only regular files within the limit are read; a FIFO or a
            // device under the name is skipped without waiting on it.
            PBuffer buffer;
            if (buffer.Load(*filePath, false, kMaxFileBytes) == 0)
                (void)AddLoadedProcessorPreset(buffer);
        }
    }
}

int ProcessorPresetDB::CountProcessorPresets(PString const& processorName) const
{
    int count = 0;
    for (ProcessorPreset* preset : fPresets)
        count += preset->processor_name == processorName ? 1 : 0;
    return count;
}

TList<ProcessorPreset*>* ProcessorPresetDB::GetProcessorPresets(PString const& processorName) const
{
    auto* list = new TList<ProcessorPreset*>;
    GetProcessorPresets(processorName, *list);
    return list;
}

void ProcessorPresetDB::GetProcessorPresets(PString const& processorName,
                                            TList<ProcessorPreset*>& list) const
{
    list.MakeEmpty();
    for (ProcessorPreset* preset : fPresets) {
        if (preset->processor_name == processorName)
            list.AddItem(preset);
    }
}

int ProcessorPresetDB::AddProcessorPreset(PString const& processorName, PString const& presetName,
                                          PString const& user, PBuffer const& data)
{
    ProcessorPreset* preset = nullptr;
    for (ProcessorPreset* candidate : fPresets) {
        if (NamesMatch(*candidate, processorName, presetName)) {
            preset = candidate;
            break;
        }
    }
    if (preset == nullptr) {
        preset = new ProcessorPreset;
        fOwnedPresets.AddItem(preset); // takes ownership
        fPresets.AddItem(preset);
    }

    preset->processor_name = processorName;
    preset->preset_name = presetName;
    preset->data = data;
    // AddData replaces an item of the same name in place.
    preset->metadata.AddData(new DataItem(presetName), kPresetNameKey);
    preset->metadata.AddData(new DataItem(processorName), kProcessorNameKey);
    preset->metadata.AddData(new DataItem(PString::DateTime()), kDateTimeKey);
    preset->metadata.AddData(new DataItem(user), kUserKey);
    preset->metadata.AddData(new DataItem(static_cast<unsigned int>(GetVaxoHardwareID())), kIDKey);

    const PString folderPath = fRootPath + "/" + SafeComponent(processorName);
    (void)PFile::CreateFullPath(folderPath.String());

    PBuffer image;
    // A growth that failed would leave a cut record in the file.
    if (!WrapImage(preset->metadata, preset->data, image))
        return -1;
    return image.Save(PresetFilePath(processorName, presetName)) == 0 ? 0 : -1;
}

void ProcessorPresetDB::DeleteProcessorPreset(PString const& processorName,
                                              PString const& presetName)
{
    for (int index = fPresets.CountItems() - 1; index >= 0; --index) {
        if (NamesMatch(*fPresets.ItemAt(index), processorName, presetName))
            (void)fPresets.RemoveItem(index); // the record stays in fOwnedPresets
    }
    PFile file(PresetFilePath(processorName, presetName), PFile::kReadOnly);
    if (file.InitCheck() == 0 && !file.IsDirectory())
        (void)file.Remove();
}

int ProcessorPresetDB::AddLoadedProcessorPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    auto preset = std::make_unique<ProcessorPreset>();
    if (UnwrapProcessorPreset(preset->metadata, preset->data, buffer) != 0)
        return -1;
    if (!FindName(preset->metadata, kPresetNameKey, preset->preset_name) ||
        !FindName(preset->metadata, kProcessorNameKey, preset->processor_name)) {
        buffer.SetPosition(start);
        return -1;
    }
    fPresets.AddItem(preset.get());
    fOwnedPresets.AddItem(preset.release()); // takes ownership
    return 0;
}

void ProcessorPresetDB::WrapProcessorPreset(Object const& metadata, PBuffer const& data,
                                            PBuffer& output)
{
    (void)WrapImage(metadata, data, output);
}

int ProcessorPresetDB::UnwrapProcessorPreset(Object& metadata, PBuffer& data, PBuffer& input)
{
    const int start = input.Position();
    if (input.Remaining() < 4)
        return -1;
    std::uint32_t tag = 0;
    input -= tag;
    if (tag != kFileTag || metadata.Unflatten(input) != 0) {
        input.SetPosition(start);
        return -1;
    }
    // No length field: the data runs to the end of the image.
    data = PBuffer();
    input -= data;
    return 0;
}

PString ProcessorPresetDB::PresetFilePath(PString const& processorName,
                                          PString const& presetName) const
{
    return fRootPath + "/" + SafeComponent(processorName) + "/" + SafeComponent(presetName) +
           kFileExtension;
}
