// The colour manager's persistent forms: built-in themes, the V4cs table in
// memory and in messages, the settings section and theme files.

#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PSaveFile.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

// Type code of the field that holds a table in a message.
constexpr std::uint32_t kTypeColorTable = 0x44415441u; // 'DATA'
constexpr char kTableField[] = "colormgr";
constexpr char kThemeSection[] = "theme";

// The V4cs bytes of every entry in table order, or with `themeTokensOnly`
// of the entries a theme file may name (entries that odd older tables
// appended under other tokens would make Import refuse the file). The
// caller holds the manager's lock (shared suffices), so the count and the
// entries agree.
std::vector<std::uint8_t> FlattenEntries(UIColorManager const& manager,
                                         bool themeTokensOnly = false)
{
    const int count = manager.CountItems();
    std::vector<UIColorPair> pairs;
    pairs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        ui_color_entry const* entry = manager.ItemAt(i);
        if (entry != nullptr && (!themeTokensOnly || ui_color_table_is_entry_token(entry->token)))
            pairs.push_back({entry->token, entry->value});
    }
    return ui_color_table_flatten(pairs.data(), static_cast<int>(pairs.size()));
}

// The section "theme" of the settings, or of an older layout that nests it
// under "ColorManager" or "Editor" / "ColorManager"; null when none.
PMessage const* FindThemeSection(PMessage const& settings)
{
    if (PMessage const* theme = settings.FindMessage(kThemeSection))
        return theme;
    if (PMessage const* manager = settings.FindMessage("ColorManager")) {
        if (PMessage const* theme = manager->FindMessage(kThemeSection))
            return theme;
    }
    if (PMessage const* editor = settings.FindMessage("Editor")) {
        if (PMessage const* manager = editor->FindMessage("ColorManager"))
            return manager->FindMessage(kThemeSection);
    }
    return nullptr;
}

} // namespace

void UIColorManager::SetTheme(const char* name, bool only_existing)
{
    if (name == nullptr)
        return;
    // Every theme name is compared ("Dark" and "Dark V4" name one table).
    for (int i = 0; i < ui_color_theme_count(); i++) {
        const UIColorTheme theme = ui_color_theme_at(i);
        if (std::strcmp(theme.name, name) == 0)
            UnflattenMem(theme.data, theme.length, only_existing);
    }
}

int UIColorManager::FlattenedSize() const
{
    std::shared_lock lock(fLock);
    return kColorTableHeaderBytes + kColorTablePairBytes * CountItems();
}

int UIColorManager::FlattenMem(std::uint8_t* data, int capacity) const
{
    if (data == nullptr || capacity < kColorTableHeaderBytes)
        return kStatusError;
    std::shared_lock lock(fLock);
    const std::vector<std::uint8_t> bytes = FlattenEntries(*this);
    // Whole pairs only, so a short buffer holds a shorter but valid table.
    int length = static_cast<int>(bytes.size());
    if (length > capacity)
        length = capacity - (capacity - kColorTableHeaderBytes) % kColorTablePairBytes;
    std::memcpy(data, bytes.data(), static_cast<std::size_t>(length));
    return length;
}

void UIColorManager::UnflattenMem(const std::uint8_t* data, int length, bool only_existing)
{
    std::unique_lock lock(fLock);
    ApplyTableLocked(data, length, only_existing, false);
}

void UIColorManager::ApplyTableLocked(const std::uint8_t* data, int length, bool only_existing,
                                      bool clampShapes)
{
    // A table may name each token once or many times; looking each pair up
    // by hash keeps a long table linear where a scan of the list per pair
    // would not be. The first entry of a token is the one a pair sets.
    std::unordered_map<std::uint32_t, color_entry*> entries;
    entries.reserve(static_cast<std::size_t>(CountItems()));
    for (int i = 0; i < CountItems(); i++) {
        if (color_entry* entry = ItemAt(i))
            entries.emplace(entry->token, entry);
    }
    ui_color_table_read(data, length, [&](std::uint32_t token, std::uint32_t value) {
        if (clampShapes)
            value = ClampShapeValue(token, value);
        // An entry the table adds is named now when a built-in theme
        // carries it: subsystems that would name it later may never come
        // (the themes' palette colours, an editor not built yet).
        const char* name = ui_color_theme_entry_name(token);
        auto found = entries.find(token);
        if (found != entries.end()) {
            found->second->value = value;
            if (found->second->name[0] == '\0' && name != nullptr)
                NameEntryLocked(found->second, name);
        } else if (!only_existing && CountItems() < kMaxEntries) {
            AppendEntryLocked(token, value, name);
            if (color_entry* added = LastItem())
                entries.emplace(token, added);
        }
    });
    TableChangedLocked();
}

void UIColorManager::FlattenMsg(PMessage* message) const
{
    if (message == nullptr)
        return;
    std::vector<std::uint8_t> bytes;
    {
        std::shared_lock lock(fLock);
        bytes = FlattenEntries(*this);
    }
    message->ReplaceData(kTableField, kTypeColorTable, bytes.data(),
                         static_cast<std::uint32_t>(bytes.size()));
}

void UIColorManager::UnflattenMsg(const PMessage* message)
{
    if (message == nullptr)
        return;
    // A "theme" inside the message is followed down, as deep as it goes.
    while (PMessage const* nested = message->FindMessage(kThemeSection))
        message = nested;
    void const* data = nullptr;
    std::uint32_t size = 0;
    if (message->FindData(kTableField, kTypeColorTable, &data, &size) != 0)
        return;
    const int length =
        size > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    UnflattenMem(static_cast<std::uint8_t const*>(data), length, false);
}

void UIColorManager::SaveSettings(PMessage* settings) const
{
    if (settings == nullptr)
        return;
    PMessage section;
    FlattenMsg(&section);
    settings->RemoveName(kThemeSection);
    settings->ReplaceMessage(kThemeSection, &section);
}

void UIColorManager::GetState(PMessage& state) const
{
    PMessage section;
    FlattenMsg(&section);
    state.RemoveName(kThemeSection);
    state.AddMessage(kThemeSection, &section);
}

int UIColorManager::LoadSettings(const PMessage* settings)
{
    if (settings == nullptr)
        return kStatusError;
    PMessage const* section = FindThemeSection(*settings);
    if (section == nullptr)
        return kStatusError;
    UnflattenMsg(section);
    return kStatusOk;
}

int UIColorManager::Export(const char* path) const
{
    std::vector<std::uint8_t> bytes;
    {
        std::shared_lock lock(fLock);
        bytes = FlattenEntries(*this, true);
    }
    return p_save_file_atomically(path, bytes.data(), bytes.size()) == 0 ? kStatusOk : kStatusError;
}

int UIColorManager::Import(const char* path)
{
    // The whole file is read and checked before anything is applied, so a
    // file that is not a theme leaves every colour as it was.
    PBuffer file;
    const int status = file.Load(path, false, kMaxColorTableBytes);
    if (status != 0)
        return status < 0 ? status : kStatusError;
    if (!ui_color_table_is_theme(file.Data(), static_cast<std::size_t>(file.Size())))
        return kStatusBadValue;
    std::unique_lock lock(fLock);
    // Checked and applied under one hold of the lock, so that no
    // registration in between can take the room the check counted on.
    std::unordered_set<std::uint32_t> present;
    for (int i = 0; i < CountItems(); i++)
        present.insert(EntryAtLocked(i)->token);
    std::unordered_set<std::uint32_t> added;
    ui_color_table_read(file.Data(), file.Size(), [&](std::uint32_t token, std::uint32_t) {
        if (present.count(token) == 0)
            added.insert(token);
    });
    if (CountItems() + static_cast<int>(added.size()) > kMaxEntries)
        return kStatusBadValue;
    ApplyTableLocked(file.Data(), file.Size(), false, true);
    return kStatusOk;
}
