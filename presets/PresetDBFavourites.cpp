// Favourites file, filtering, the browser's queries and the information
// text of the preset database.

#include "framework/ApplicationKit/DataItem.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/RenderingKit/PUnicodeText.h"
#include "presets/PresetDB.h"

#include <unordered_map>
#include <unordered_set>

namespace
{

// "User.db": records of a 64-bit id and a 32-bit flags word, no header.
constexpr int kFavouriteRecordSize = 12;
// The bits a favourites record decides; the others are written as they are
// and ignored on reading.
constexpr std::uint32_t kFavouriteBits = SynthPreset::kFlagFavourite | SynthPreset::kFlagShared;
// A user preset the user publishes.
constexpr std::uint32_t kSharedUserBits = SynthPreset::kFlagShared | SynthPreset::kFlagUser;

// The folder just below the root on the way up from `node`; the root node
// itself for the root folder (and a node outside any tree for itself).
PresetNode const* TopLevelFolder(PresetNode const* node)
{
    while (node->parent != nullptr && node->parent->parent != nullptr)
        node = node->parent;
    return node;
}

bool IsVisible(SynthPreset const* preset)
{
    return (preset->flags & SynthPreset::kFlagHidden) == 0;
}

} // namespace

void PresetDB::SaveFavouriteFlags()
{
    // Without a root there is no Presets folder; "/User.db" would land in
    // the file system's root.
    if (fRootPath.IsEmpty())
        return;
    PString const path = fRootPath + "/" + kFavouritesFileName;

    PBuffer buffer;
    std::unordered_set<std::uint64_t> listed;
    listed.reserve(static_cast<std::size_t>(fPresets.CountItems()));
    for (SynthPreset* preset : fPresets) {
        if (preset == nullptr)
            continue;
        listed.insert(preset->id);
        if ((preset->flags & SynthPreset::kFlagFavourite) != 0 ||
            (preset->flags & kSharedUserBits) == kSharedUserBits) {
            buffer += static_cast<std::uint64_t>(preset->id);
            buffer += static_cast<std::uint32_t>(preset->flags);
        }
    }

    // Records of presets that are not in the list now stay in the file: the
    // online presets are only listed after a successful fetch, so closing
    // the instrument once without a connection would otherwise lose every
    // online favourite. Presets in the list are decided by their flags
    // alone, so unmarking one still removes its record.
    // A file that is there but cannot be read (no permission, too large,
    // not a regular file) is not this database's to replace: its records
    // would be lost.
    PBuffer previous;
    const int loaded = previous.Load(path, false, kMaxFavouritesFileBytes);
    if (loaded != 0 && loaded != kStatusEntryNotFound)
        return;
    if (loaded == 0) {
        while (previous.Remaining() >= kFavouriteRecordSize) {
            std::uint64_t id = 0;
            std::uint32_t flags = 0;
            previous -= id;
            previous -= flags;
            if (listed.count(id) == 0) {
                buffer += id;
                buffer += flags;
            }
        }
    }

    // A failed save keeps the old file (temporary file and rename) and is
    // not reported: the favourites stay in memory for the next save.
    (void)buffer.Save(path);
}

void PresetDB::LoadFavouriteFlags()
{
    if (fRootPath.IsEmpty())
        return;
    PBuffer buffer;
    if (buffer.Load(fRootPath + "/" + kFavouritesFileName, false, kMaxFavouritesFileBytes) != 0)
        return;

    // The first preset of the list with each id, so a long file does not
    // walk the whole list once per record.
    std::unordered_map<std::uint64_t, SynthPreset*> byID;
    byID.reserve(static_cast<std::size_t>(fPresets.CountItems()));
    for (SynthPreset* preset : fPresets) {
        if (preset != nullptr)
            byID.emplace(preset->id, preset);
    }

    // Trailing bytes short of a record are ignored; a later record of the
    // same id overrides an earlier one.
    while (buffer.Remaining() >= kFavouriteRecordSize) {
        std::uint64_t id = 0;
        std::uint32_t flags = 0;
        buffer -= id;
        buffer -= flags;
        auto const found = byID.find(id);
        if (found == byID.end())
            continue;
        SynthPreset* preset = found->second;
        preset->flags = (preset->flags & ~kFavouriteBits) | (flags & kFavouriteBits);
    }
}

void PresetDB::ApplyFilter(std::uint32_t instrumentType, std::uint64_t tagMask,
                           PString const& author, PString const& search)
{
    if (fRootNode != nullptr) {
        fRootNode->total_count = 0;
        fRootNode->visible_count = 0;
        fRootNode->ResetNumberOfPresetsForChildren();
    }
    // Both sides upper-cased; case folding is ASCII-only, so the folding
    // comparison of Contains gives the same answer without a copy of every
    // name.
    PString const searchUpper = search.UpperCase();

    for (SynthPreset* preset : fPresets) {
        if (preset == nullptr)
            continue;
        bool const matches = (instrumentType == 0 || preset->instrument_type == instrumentType) &&
                             (tagMask == 0 || (preset->tags & tagMask) == tagMask) &&
                             (author.IsEmpty() || preset->author == author) &&
                             (searchUpper.IsEmpty() || preset->name.Contains(searchUpper, false));
        if (matches)
            preset->flags &= ~SynthPreset::kFlagHidden;
        else
            preset->flags |= SynthPreset::kFlagHidden;
        for (PresetNode* node = preset->folder; node != nullptr; node = node->parent) {
            node->total_count++;
            if (matches)
                node->visible_count++;
        }
    }
}

void PresetDB::QueryPresets(PresetNode* node, TList<SynthPreset*>& output) const
{
    for (SynthPreset* preset : fPresets) {
        if (preset != nullptr && IsVisible(preset) && (node == nullptr || preset->folder == node))
            output.AddItem(preset);
    }
}

void PresetDB::QueryPresetsUnderRootNode(PresetNode* node, TList<SynthPreset*>& output) const
{
    if (node == nullptr)
        return;
    for (SynthPreset* preset : fPresets) {
        if (preset != nullptr && preset->folder != nullptr && IsVisible(preset) &&
            TopLevelFolder(preset->folder) == node)
            output.AddItem(preset);
    }
}

void PresetDB::QueryNodes(PresetNode* node, TList<PresetNode*>** output) const
{
    if (output == nullptr)
        return;
    if (node == nullptr)
        node = fRootNode;
    *output = node != nullptr ? &node->children : nullptr;
}

void PresetDB::SetCachedLastFullPath(PString const& fullPath)
{
    for (PresetNode* node = FindNode(fullPath); node != nullptr; node = node->parent)
        node->cached_last_full_path = fullPath;
}

void PresetDB::GetCachedLastFullPath(PString& fullPath) const
{
    PresetNode const* node = FindNode(fullPath);
    if (node != nullptr && !node->cached_last_full_path.IsEmpty())
        fullPath = node->cached_last_full_path;
}

PString PresetDB::GetPresetInfo(SynthPreset const& preset) const
{
    // The preset's own texts come from files and from the repository; they
    // are escaped so that a bracket in them shows as written instead of
    // switching styles or naming an icon or colour.
    auto shown = [](PString const& text, int mostBytes) {
        return p_escape_text_markup(p_text_cut_for_display(text, mostBytes));
    };
    PString info("[b][*1.2]");
    info += shown(preset.name, kMostInfoFieldBytes);
    info += "[/*][/b]\n";
    info += "\n[b]Author:[/b]               [d1]";
    info += shown(preset.author, kMostInfoFieldBytes);
    info += "\n[b]Date:[/b] [t1]";
    if (DataItem const* dateTime = preset.metadata.GetData("datetime"); dateTime != nullptr)
        info += shown(dateTime->GetPString(), kMostInfoFieldBytes);
    else
        info += "Not Available";
    unsigned const version = preset.version;
    info += PStringF("\n[b]Created with:[/b] [t1]v%u.%u.%u", version >> 8, (version >> 4) & 15u,
                     version & 15u);
    info += "\n[b]Notes:[/b] [t1]\n";
    info += shown(preset.notes, kMostInfoNotesBytes);
    return info;
}
