// The current preset: what the editor creates, loads, saves and hands to
// the host's state. The record lives in the editor (fCurrentPreset); the
// link (fCurrentPresetRecord) names the database entry it came from or was
// saved to, and is cleared whenever that entry no longer describes it.
//
// Threads: the window's user-interface threads (the browser's and the
// properties pop-up's handlers) and the host's main thread (the unit's
// state and the first opening). The record and its link are read and
// written under fCurrentPresetMutex, a leaf: each operation copies what it
// needs out, works on the copy (the sound, the database and the files lock
// themselves) and writes the result back in one step. The workspace and
// the status line take the window's view lock.

#include "editor/shell/QorinEditor.h"

#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/Conversions.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "ui/window/UIWindowBase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace current_preset_ops
{

// LoadPreset's answer for a preset written by a later program version.
constexpr int kPresetTooNewStatus = static_cast<int>(0x80000011u);
constexpr char const* kPresetTooNewText =
    "Preset was made with a newer version!\nPlease update to the latest version.";
// A new preset's gain is 0 at or below this level.
constexpr float kPresetGainFloorDb = -100.0f;
constexpr char const* kNewPresetName = "New Preset";

// A saved preset is the user's: the user flag set, the favourite and shared
// choices kept (the properties pop-up sets them before a save), and the
// marks that describe where a preset came from or how the browser filters
// it cleared, since the stored copy is neither online nor factory.
std::uint32_t SavedPresetFlags(std::uint32_t flags)
{
    constexpr std::uint32_t kKept = SynthPreset::kFlagFavourite | SynthPreset::kFlagShared;
    return (flags & kKept) | SynthPreset::kFlagUser;
}

// The channel the editor edits, or null. The channel itself stays in the
// manager's list; only the editor's threads change that list.
SoundChannel* CurrentChannel(SoundManager* manager)
{
    if (manager == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(manager->mutex);
    int const index = manager->current_channel_index;
    return index >= 0 && index < manager->channels.CountItems() ? manager->channels.ItemAt(index)
                                                                : nullptr;
}

// The preset's data becomes the sound's record, replacing what it held.
void FlattenSoundInto(Sound* sound, SynthPreset& preset)
{
    preset.data = PBuffer();
    if (sound != nullptr)
        sound->Flatten(preset.data);
}

// A copy of the editor's first assignment.
bool FirstAssignment(MIDIParameter& parameter, MIDIControllerInfo& out)
{
    return parameter.CopyMIDIController(parameter.MIDIControllerKeyAt(0), out);
}

// The parameter's assignments become one copy of `source`, finished before
// the audio thread sees it.
void ReplaceAssignments(MIDIParameter& parameter, MIDIControllerInfo const* source)
{
    parameter.ResetMIDIControllers();
    if (source == nullptr)
        return;
    (void)parameter.AddMIDIController(source->controller, source->channel,
                                      [source](MIDIControllerInfo& added) {
                                          added.disabled = source->disabled;
                                          added.mode = source->mode;
                                          added.minimum = source->minimum;
                                          added.maximum = source->maximum;
                                          added.transfer_function = source->transfer_function;
                                      });
}

} // namespace current_preset_ops

void QorinEditor::StartNewPresetRecord()
{
    SynthPreset fresh;
    if (fPresetDB != nullptr) {
        // The database's record is the caller's to free; only its fields
        // are kept.
        std::unique_ptr<SynthPreset> made(fPresetDB->CreateNewPreset());
        if (made != nullptr)
            fresh = *made;
    } else {
        fresh.name = current_preset_ops::kNewPresetName;
    }
    fresh.author = user_name;
    fresh.flags = SynthPreset::kFlagUser;
    std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
    fCurrentPreset = std::move(fresh);
    fCurrentPresetRecord = nullptr;
}

SynthPreset QorinEditor::CurrentPresetCopy() const
{
    std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
    return fCurrentPreset;
}

PString QorinEditor::CurrentPresetName() const
{
    std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
    return fCurrentPreset.name;
}

SynthPreset* QorinEditor::LinkedPreset() const
{
    std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
    return fCurrentPresetRecord;
}

void QorinEditor::NewPreset()
{
    // One change of the sound: the screens let go of it first and show the
    // empty sound once it is ready.
    ViewLockSetAside aside(this);
    SoundManager::ChangeScope change(fSoundManager,
                                     current_preset_ops::CurrentChannel(fSoundManager));
    StartNewPresetRecord();
    if (fSoundManager != nullptr) {
        if (VirtualControllerRoster* automations = fSoundManager->GetVirtualControllerRoster())
            automations->Reset();
        // As for a load: the roster lists the parameters of the sound that
        // is about to be emptied, and the rows of panels about to go.
        if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
            roster->Reset();
    }
    if (Sound* sound = CurrentSound()) {
        sound->AllSoundsOff();
        sound->Reset();
    }
    if (fSoundManager != nullptr) {
        float const gain =
            dBToGain(default_preset_volume_db, current_preset_ops::kPresetGainFloorDb);
        std::lock_guard<std::mutex> lock(fSoundManager->mutex);
        fSoundManager->master_volume = gain;
    }
    if (replace_attack_level_in_adsr != 0)
        ExecutePostLoadModifications(CurrentSound());
    UpdateEditorForPreset();
}

int QorinEditor::LoadPreset(SynthPreset* entry, Sound* sound)
{
    if (entry == nullptr || sound == nullptr)
        return -1;
    if (entry->version > SynthPreset::kVersionStored) {
        UIWindowBase::AddAnimatedErrorMessageV2(fWindow, current_preset_ops::kPresetTooNewText);
        return current_preset_ops::kPresetTooNewStatus;
    }
    SoundChannel* channel = current_preset_ops::CurrentChannel(fSoundManager);
    // One change of the sound, the modifications after the load included:
    // the screens show the sound once it is whole.
    ViewLockSetAside aside(this);
    SoundManager::ChangeScope change(fSoundManager, channel);
    SynthPreset loaded = *entry;
    {
        std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
        fCurrentPresetRecord = entry;
        fCurrentPreset = loaded;
    }
    if (fSoundManager != nullptr) {
        if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
            roster->Reset();
        if (VirtualControllerRoster* automations = fSoundManager->GetVirtualControllerRoster())
            automations->Reset();
    }
    if (Sound* current = CurrentSound())
        current->AllSoundsOff();
    // Read through a view of the copy's bytes: neither data buffer moves
    // its position, which marks the end of its content.
    PBuffer record(loaded.data.Data(), loaded.data.Position());
    int const status = channel != nullptr ? channel->UnflattenSound(record) : -1;
    // The channel may hold another sound now.
    if (replace_attack_level_in_adsr != 0)
        ExecutePostLoadModifications(CurrentSound());
    UpdateEditorForPreset();
    return status;
}

void QorinEditor::ExecutePostLoadModifications(Sound* sound)
{
    if (sound == nullptr)
        return;
    MIDIControllerInfo source;
    bool const haveSource = current_preset_ops::FirstAssignment(fAttackLevel, source);
    // Under the sound's mutex: the modules stay while they are visited.
    // Each parameter's lock follows it, as the lock order has it.
    sound->ForEachProcessor([&](PartialProcessor* processor) {
        if (processor->processor_class != kClassADSREnvelope)
            return;
        auto* envelope = static_cast<ADSREnvelopeProcessor*>(processor);
        current_preset_ops::ReplaceAssignments(envelope->attack_level,
                                               haveSource ? &source : nullptr);
    });
}

int QorinEditor::SaveNewPreset(PString const& folderPath, Sound* sound)
{
    SynthPreset saving = CurrentPresetCopy();
    if (sound == nullptr || saving.id == 0 || fPresetDB == nullptr)
        return -1;
    saving.author = user_name;
    saving.flags = current_preset_ops::SavedPresetFlags(saving.flags);
    Sound* current = CurrentSound();
    current_preset_ops::FlattenSoundInto(current != nullptr ? current : sound, saving);

    std::uint64_t id = 0;
    int const status = fPresetDB->AddNewUnsavedPreset(saving, folderPath, &id);
    // A refused folder or name stores nothing; a failed write leaves the
    // entry in the list (as it is in memory), linked, so that a later save
    // can write it.
    SynthPreset* entry = id != 0 ? fPresetDB->FindPresetByID(id) : nullptr;
    if (entry == nullptr)
        return status != 0 ? status : -1;
    fPresetDB->SetSelectedPreset(entry);
    if (status == 0 && (entry->flags & SynthPreset::kFlagShared) != 0)
        fPresetDB->SetSharedChecksum(~std::uint64_t{0});
    SynthPreset const saved = *entry;
    std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
    fCurrentPresetRecord = entry;
    fCurrentPreset = saved;
    return status;
}

int QorinEditor::SaveExistingPreset(SynthPreset* entry, Sound* sound)
{
    SynthPreset saving = CurrentPresetCopy();
    if (entry == nullptr || sound == nullptr || saving.id == 0 || fPresetDB == nullptr)
        return -1;
    // Presets of the repository and the factory are never overwritten; a
    // copy goes through SaveNewPreset.
    if ((entry->flags & (SynthPreset::kFlagOnline | SynthPreset::kFlagFactory)) != 0)
        return -1;
    Sound* current = CurrentSound();
    current_preset_ops::FlattenSoundInto(current != nullptr ? current : sound, saving);
    saving.flags = current_preset_ops::SavedPresetFlags(saving.flags);
    // The record as written, also when the write fails (as before: the
    // sound and flags were the record's own).
    ChangeCurrentPreset([&saving](SynthPreset& preset) {
        preset.data = saving.data;
        preset.flags = saving.flags;
    });
    // Without a folder nothing can be written: that is a failure, not a
    // save.
    if (entry->folder == nullptr)
        return -1;
    // A file that holds other presets as well (a bank) would be rewritten
    // with this one alone: the others would be lost with the next scan.
    for (SynthPreset const* other : fPresetDB->Presets()) {
        if (other != nullptr && other != entry && other->folder == entry->folder &&
            other->file_name == entry->file_name)
            return -1;
    }

    // Written from a copy, so that a failed write leaves the entry (and its
    // file name) as it was, and the file under the old name in place.
    SynthPreset updated(*entry);
    updated.author = saving.author;
    updated.notes = saving.notes;
    updated.tags = saving.tags;
    p_clear_property_list(updated.metadata);
    p_merge_property_list(saving.metadata, updated.metadata);
    updated.flags = saving.flags;
    updated.instrument_type = saving.instrument_type;
    updated.version = saving.version;
    updated.data = saving.data;
    int status = 0;
    if (PresetDB::PresetFileNameForName(saving.name) == entry->file_name) {
        updated.name = saving.name;
        status = fPresetDB->WritePreset(updated, entry->folder);
    } else {
        // Writes the new file whole before the old one is removed; refuses
        // a name whose file belongs to another preset of the folder.
        status = fPresetDB->SavePresetUnderNewName(updated, saving.name);
    }
    if (status != 0)
        return status;
    *entry = updated;
    fPresetDB->SortPresets();
    PString const fileName = entry->file_name;
    PresetNode* const folder = entry->folder;
    ChangeCurrentPreset([&](SynthPreset& preset) {
        preset.file_name = fileName;
        preset.folder = folder;
    });
    // The database's own record, never the editor's copy.
    fPresetDB->SetSelectedPreset(entry);
    if ((saving.flags & SynthPreset::kFlagShared) != 0)
        fPresetDB->SetSharedChecksum(~std::uint64_t{0});
    return 0;
}

SynthPreset* QorinEditor::FindPresetByName(char const* folderPath, PString const& name)
{
    return fPresetDB != nullptr ? fPresetDB->FindPresetByName(folderPath, name) : nullptr;
}

int QorinEditor::FlattenSynthPreset(PBuffer& buffer)
{
    if (fPresetDB == nullptr)
        return -1;
    if (CurrentPresetCopy().id == 0) {
        // A record of its own for the sound being played, which stays: the
        // record describes it, it does not replace it.
        StartNewPresetRecord();
        UpdateEditorTitleBarForPreset();
    }
    SynthPreset written = CurrentPresetCopy();
    current_preset_ops::FlattenSoundInto(CurrentSound(), written);
    ChangeCurrentPreset([&written](SynthPreset& preset) { preset.data = written.data; });
    int const before = buffer.Position();
    fPresetDB->FlattenSynthPreset(written, buffer, false);
    return buffer.Position() > before ? 0 : -1;
}

int QorinEditor::FlattenSynthPresetMetadata(PBuffer& buffer)
{
    if (fPresetDB == nullptr)
        return -1;
    SynthPreset written = CurrentPresetCopy();
    int const before = buffer.Position();
    fPresetDB->FlattenSynthPreset(written, buffer, true);
    return buffer.Position() > before ? 0 : -1;
}

int QorinEditor::UnflattenSynthPresetMetadata(PBuffer& buffer)
{
    // Read apart first: the record replaces the description whole (no item
    // of the preset before it stays behind), and only once it has read.
    SynthPreset read;
    if (fPresetDB == nullptr || fPresetDB->UnflattenSynthPreset(read, buffer, true) != 0)
        return -1;
    // A record that names no id would leave a preset that can never be
    // saved; it gets one of this machine.
    if (read.id == 0)
        read.id = fPresetDB->GetUniquePresetID();
    ChangeCurrentPreset([&read](SynthPreset& preset) {
        preset.name = read.name;
        preset.author = read.author;
        preset.notes = read.notes;
        preset.id = read.id;
        preset.flags = read.flags;
        preset.instrument_type = read.instrument_type;
        preset.tags = read.tags;
        preset.version = read.version;
        p_clear_property_list(preset.metadata);
        p_merge_property_list(read.metadata, preset.metadata);
    });
    return 0;
}

void QorinEditor::ConnectCurrentPresetToPresetDB()
{
    std::uint64_t const id = CurrentPresetCopy().id;
    SynthPreset* entry = fPresetDB != nullptr && id != 0 ? fPresetDB->FindPresetByID(id) : nullptr;
    PString const fileName = entry != nullptr ? entry->file_name : PString();
    PresetNode* const folder = entry != nullptr ? entry->folder : nullptr;
    // An entry of another id must not stay linked: "Save Preset" would
    // write this preset over it.
    std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
    fCurrentPresetRecord = entry;
    fCurrentPreset.file_name = fileName;
    fCurrentPreset.folder = folder;
}

void QorinEditor::PresetDeleted(SynthPreset* entry)
{
    if (entry == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
        if (fCurrentPresetRecord == entry) {
            fCurrentPresetRecord = nullptr;
            fCurrentPreset.file_name = PString();
            fCurrentPreset.folder = nullptr;
        }
    }
    if (fPresetDB == nullptr)
        return;
    if (fPresetDB->SelectedPreset() == entry)
        fPresetDB->SetSelectedPreset(nullptr);
    // The repository still holds a deleted shared preset until the next
    // publication, which the database makes when the sum differs.
    std::uint32_t const shared = SynthPreset::kFlagShared | SynthPreset::kFlagUser;
    if ((entry->flags & shared) == shared && (entry->flags & SynthPreset::kFlagOnline) == 0)
        fPresetDB->SetSharedChecksum(~std::uint64_t{0});
}
