// The gallery's page of the editor's presets screen: a real editor over a
// preset database of a few banks (factory sounds in sub-folders, the user's
// own, a folder of online presets), showing a bank with one preset chosen,
// so that its type, attributes and author are lit in the filter columns.
//
// The database scans an empty temporary folder and takes presets made in
// memory; the folder is removed at once, so the page writes nothing (a star
// clicked in the window fails to reach a file, as it should here).

#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/PresetDB.h"
#include "tools/Gallery/Gallery.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace presets_screen_page
{

constexpr float kScreenWidth = 1180;
constexpr float kScreenHeight = 430;

struct GalleryPreset {
    char const* folder; // below the root
    char const* name;
    char const* author;
    std::uint32_t type;
    std::uint64_t tags;
    std::uint32_t flags;
};

constexpr std::uint32_t kUser = SynthPreset::kFlagUser;
constexpr std::uint32_t kFactory = SynthPreset::kFlagFactory;

// Types and tags by their stored bits: Bass 0x2, Bells 0x4, Keys 0x200,
// Lead 0x400, Pad 0x1000, Pluck 0x8000; Ambient 0x1, Analog 0x2, Metallic
// 0x80, Fat 0x100000, Soft 0x400000.
GalleryPreset const kPresets[] = {
    {"Factory/Pads", "Glass Pad", "Factory Preset", 0x1000, 0x1 | 0x400000, kFactory},
    {"Factory/Pads", "Slow Choir", "Factory Preset", 0x1000, 0x1, kFactory},
    {"Factory/Pads", "Warm Strings", "Factory Preset", 0x1000, 0x400000, kFactory},
    {"Factory/Bass", "Round Bass", "Factory Preset", 0x2, 0x2 | 0x100000, kFactory},
    {"Factory/Bass", "Sub Pulse", "Factory Preset", 0x2, 0x100000, kFactory},
    {"Factory/Keys", "Bell Piano", "Factory Preset", 0x200, 0x80, kFactory},
    {"Factory/Keys", "Tine Keys", "Factory Preset", 0x200, 0x400000, kFactory},
    {"Factory", "Init Saw", "Factory Preset", 0x400, 0x2, kFactory},
    {"Local Presets", "My Pluck", "Ada", 0x8000, 0x80, kUser | SynthPreset::kFlagFavourite},
    {"Local Presets", "Evening Lead", "Ada", 0x400, 0x2, kUser},
    {"Local Presets/Drafts", "Odd [Bracket] Name", "Ada", 0, 0, kUser},
    {"Online Presets", "Shared Bells", "Grace", 0x4, 0x80 | 0x1, kUser},
};

std::string TemporaryBase()
{
    char const* base = std::getenv("TMPDIR");
    return base != nullptr && base[0] != '\0' ? base : "/tmp";
}

// Made on first use and left to the end of the process, as the editors
// that show it are.
PresetDB* GalleryPresetDB()
{
    static PresetDB* db = [] {
        std::string pattern = TemporaryBase() + "/vaxo-gallery-presets-XXXXXX";
        std::string folder;
        if (mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
        std::string const root = folder.empty() ? std::string() : folder + "/Presets";
        std::error_code error;
        if (!root.empty())
            std::filesystem::create_directory(root, error);
        auto* presets = new PresetDB(PString(root.c_str()));
        for (GalleryPreset const& entry : kPresets) {
            PresetNode* node =
                presets->CreateNodeForPath(PString((root + "/" + entry.folder).c_str()));
            if (node == nullptr)
                continue;
            SynthPreset preset;
            preset.name = entry.name;
            preset.author = entry.author;
            preset.instrument_type = entry.type;
            preset.tags = entry.tags;
            preset.flags = entry.flags;
            preset.id = presets->GetUniquePresetID();
            PBuffer record;
            presets->FlattenSynthPreset(preset, record, false);
            // The record written: [0, position).
            PBuffer written(record.Data(), record.Position());
            PString const source = node->path + "/" + PresetDB::PresetFileNameForName(preset.name);
            (void)presets->AddAllPresetsFromBuffer(node, written, source);
        }
        presets->SortPresets();
        presets->SortNodes(nullptr);
        // Favourites are kept in a file, not in the records: marked here.
        for (SynthPreset* preset : presets->Presets()) {
            for (GalleryPreset const& entry : kPresets) {
                if (preset->name == entry.name)
                    preset->flags |= entry.flags & SynthPreset::kFlagFavourite;
            }
        }
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
        return presets;
    }();
    return db;
}

// A new editor for every build (the gallery builds a page once per theme,
// and the trees live side by side); each is kept to the end of the process.
QorinEditor* NewPresetsEditor()
{
    static std::vector<QorinEditor*>* editors = new std::vector<QorinEditor*>;
    auto* settings = new PMessage;
    auto* unit = new Context(settings, "GalleryPresetsUnit");
    auto* sounds = new SoundManager;
    auto* editor = new QorinEditor(unit, sounds, nullptr, GalleryPresetDB(), nullptr, nullptr);
    editors->push_back(editor);
    return editor;
}

UIElement* BuildPresetsScreenPage()
{
    UIElement* page = GalleryPageColumn("Presets screen");
    QorinEditor* editor = NewPresetsEditor();
    PresetDB* db = GalleryPresetDB();
    editor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "Glass Pad"; });
    UIElement* window = editor->BuildMainTree();
    editor->SetMainScreen(QorinEditor::kPresetsScreen);
    editor->SetupPresetsBrowser(db->RootPath() + "/Factory/Pads");
    for (SynthPreset* preset : db->Presets()) {
        if (preset->name == "Glass Pad")
            db->SetSelectedPreset(preset);
    }
    editor->UpdatePresetsForFilteringAndRebuildPresetList();
    editor->UpdateInstrumentTypeTagsAuthorsAfterPresetSelection();
    window->SetSizeLimits(kScreenWidth, kScreenWidth, kScreenHeight, kScreenHeight, 0, 0);
    page->AddElement(GallerySection("A factory bank, one preset chosen", window));
    return page;
}

const GalleryPageEntry sPresetsScreen("presets-screen", "Presets screen", BuildPresetsScreenPage,
                                      305);

} // namespace presets_screen_page
