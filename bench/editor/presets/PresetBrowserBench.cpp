// The presets screen over a database of 10,000 presets in one bank (ten
// folders of 1,000 presets, made in memory over an empty temporary
// folder), in an editor window drawing into memory.
//
// PresetBrowser/Fill: the PRESETS list rebuilt for the bank, as a bank
//   click or a filter change does: every row deleted and made again, one
//   per folder and preset. "vs_plain_rows" is its time over filling a list
//   (of no window) with as many plain text rows, appended flat, side by side: the
//   toolkit's own cost of the rows (1 would be no work beyond that). Goal:
//   under 100 ms.
// PresetBrowser/TypedKey: one key typed into the search field, the word
//   "string" typed and erased again key by key: the filter over all the
//   presets and the rebuild of what it lets through. "vs_filter_alone" is
//   its time over the database's filter alone, side by side. Goal: under
//   10 ms per key.

#include "bench/support/EditorInMemory.h"
#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/Dictionary.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/PresetDB.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/UITextControl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace preset_browser_bench
{

constexpr int kFolders = 10;
constexpr int kPresetsPerFolder = 1000;
constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 800;

using bench_support::MemoryWindow;

// Names from a fixed word list, so that a typed word matches a share of
// them as real names would.
char const* const kWords[] = {"Soft", "Glass", "Deep", "Bright", "String", "Pad",   "Bass",
                              "Lead", "Bell",  "Warm", "Cold",   "Pluck",  "Choir", "Sweep"};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

// An empty temporary folder for the database's scan; removed at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vaxo-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            fPath = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code error;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, error);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    std::string const& Path() const { return fPath; }

private:
    std::string fPath;
};

// 10,000 presets in memory below "<root>/Local Presets/Folder N".
std::unique_ptr<PresetDB> MakePresets(std::string const& root)
{
    auto db = std::make_unique<PresetDB>(PString(root.c_str()));
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    for (int folder = 0; folder < kFolders; folder++) {
        std::string const path = root + "/Local Presets/Folder " + std::to_string(folder);
        PresetNode* node = db->CreateNodeForPath(PString(path.c_str()));
        if (node == nullptr)
            return nullptr;
        PBuffer records;
        for (int i = 0; i < kPresetsPerFolder; i++) {
            SynthPreset preset;
            std::string name = std::string(kWords[next() % kWordCount]) + " " +
                               kWords[next() % kWordCount] + " " + std::to_string(i);
            preset.name = name.c_str();
            preset.author = kWords[next() % 4];
            preset.instrument_type = 1u << (next() % 22);
            preset.tags = std::uint64_t{1} << (next() % 29);
            preset.flags = SynthPreset::kFlagUser;
            preset.id = db->GetUniquePresetID();
            db->FlattenSynthPreset(preset, records, false);
        }
        // The records written: [0, position).
        PBuffer written(records.Data(), records.Position());
        if (db->AddAllPresetsFromBuffer(node, written, PString((path + "/x.vaxo").c_str())) != 0)
            return nullptr;
    }
    db->SortPresets();
    return db;
}

// The editor as the unit makes it, its window built over the presets.
class BenchBrowser
{
public:
    explicit BenchBrowser(PresetDB* db) : fShown(fSounds, Setup(db)) {}

    QorinEditor* Editor() const { return fShown.Editor(); }
    MemoryWindow* Window() const { return fShown.Window(); }

private:
    static bench_support::EditorSetup Setup(PresetDB* db)
    {
        bench_support::EditorSetup setup;
        setup.width = kWindowWidth;
        setup.height = kWindowHeight;
        setup.presets = db;
        setup.screen = QorinEditor::kPresetsScreen;
        return setup;
    }

    SoundManager fSounds;
    bench_support::EditorInMemory fShown;
};

int CountPresetRows(UIList* list)
{
    int presets = 0;
    for (int i = 0; list != nullptr && i < list->CountItems(); i++) {
        if (list->ItemAt(i)->GetDictionary()["preset"].GetPointer() != nullptr)
            presets++;
    }
    return presets;
}

void BM_PresetBrowserFill(benchmark::State& state)
{
    ScratchFolder scratch;
    std::unique_ptr<PresetDB> db = MakePresets(scratch.Path());
    if (db == nullptr) {
        state.SkipWithError("no presets");
        return;
    }
    BenchBrowser browser(db.get());
    QorinEditor* editor = browser.Editor();
    PString const bank = db->RootPath() + "/Local Presets";
    editor->SetupPresetsBrowser(bank);
    int const rows = editor->fPresetList != nullptr ? editor->fPresetList->CountItems() : 0;
    if (CountPresetRows(editor->fPresetList) != kFolders * kPresetsPerFolder) {
        state.SkipWithError("the bank does not list every preset");
        return;
    }

    // The reference: as many plain rows appended to a list of no window.
    UIList plain(1);
    bench_support::PairedRatio paired(state);
    paired.AddReference([&plain, rows] {
        plain.EnableUpdates(false);
        plain.MakeEmpty();
        for (int i = 0; i < rows; i++)
            plain.AddItem(new UIStringItem("[b]Plain Row[/b]", nullptr));
        plain.EnableUpdates(true);
        plain.RecalculateList(true);
    });
    paired.Run([editor, &bank] { editor->SetupPresetsBrowser(bank); });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_plain_rows"] = *ratio;
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PresetBrowserFill)->Name("PresetBrowser/Fill")->Unit(benchmark::kMillisecond);

void BM_PresetBrowserTypedKey(benchmark::State& state)
{
    ScratchFolder scratch;
    std::unique_ptr<PresetDB> db = MakePresets(scratch.Path());
    if (db == nullptr) {
        state.SkipWithError("no presets");
        return;
    }
    BenchBrowser browser(db.get());
    QorinEditor* editor = browser.Editor();
    UITextControl* field = editor->fPresetSearchField;
    if (field == nullptr) {
        state.SkipWithError("no search field");
        return;
    }
    // "string" typed and erased: 12 keys, each a new search text.
    static char const* const kTyped[] = {"s",     "st",   "str", "stri", "strin", "string",
                                         "strin", "stri", "str", "st",   "s",     ""};
    constexpr int kKeys = static_cast<int>(sizeof kTyped / sizeof kTyped[0]);
    int key = 0;
    int filterKey = 0;
    PresetDB* presets = db.get();
    bench_support::PairedRatio paired(state);
    paired.AddReference([presets, &filterKey] {
        presets->ApplyFilter(0, 0, PString(), PString(kTyped[filterKey]));
        filterKey = (filterKey + 1) % kKeys;
    });
    paired.Run([field, &key] {
        field->SetText(kTyped[key]);
        field->DoOnTyping();
        key = (key + 1) % kKeys;
    });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_filter_alone"] = *ratio;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresetBrowserTypedKey)->Name("PresetBrowser/TypedKey")->Unit(benchmark::kMillisecond);

} // namespace preset_browser_bench
