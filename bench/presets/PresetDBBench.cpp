// The preset browser's heavy operations over 2000 preset files in 20 banks:
// the whole scan (read, decode, sort, favourites), sorting the list alone,
// and filtering by a search text. Each has a naive baseline:
// - scan: loading the same files' bytes without decoding them;
// - sort: std::sort of the same pointers by strcasecmp;
// - filter: the filter with every criterion empty.
// A baseline runs as a benchmark of its own, and beside its operation in
// alternating batches (bench/support/PairedRatio.h); the operation's counter
// "x_baseline" is the median over those pairs of its time per run as a
// multiple of the baseline's. "ms_per_run" is each benchmark's own time per
// run. The scan and the file loads are timed by the wall clock, as they wait
// on files; the rest by the thread's CPU time.
// The files are written once, with a fixed seed, into a temporary folder
// that is removed when the program ends.

#include "bench/support/PairedRatio.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kBanks = 20;
constexpr int kPresetsPerBank = 100;
constexpr int kPresets = kBanks * kPresetsPerBank;
// Bytes of each preset's sound record: a few hundred partials' worth.
constexpr int kSoundBytes = 4096;

// The folder of preset files, made on first use and removed at exit.
class PresetFolder
{
public:
    PresetFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vaxo-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return;
        }
        fPath = pattern;
        fOK = Write();
    }

    ~PresetFolder()
    {
        if (fPath.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(fPath, error);
    }

    PresetFolder(PresetFolder const&) = delete;
    PresetFolder& operator=(PresetFolder const&) = delete;

    bool OK() const { return fOK; }
    PString Root() const { return PString(fPath.c_str()); }
    std::vector<std::string> const& Files() const { return fFiles; }

private:
    bool Write()
    {
        static char const* const kAdjectives[] = {"Warm", "Bright", "Dark", "Glassy",
                                                  "Soft", "Hollow", "Wide", "Deep"};
        static char const* const kNouns[] = {"Pad",   "Lead", "Bass",    "Bell",
                                             "Pluck", "Keys", "Strings", "Choir"};
        static char const* const kAuthors[] = {"Factory Preset", "Ann", "Bob", "Carla"};
        std::mt19937 random(20261213u);

        PresetDB writer{Root()};
        std::vector<std::uint64_t> favourites;
        for (int bank = 0; bank < kBanks; bank++) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "/Bank %02d", bank);
            PresetNode* node = writer.CreateNodeForPath(Root() + folder);
            if (node == nullptr)
                return false;
            for (int i = 0; i < kPresetsPerBank; i++) {
                SynthPreset preset;
                char name[64];
                std::snprintf(name, sizeof name, "%s %s %04u", kAdjectives[random() % 8],
                              kNouns[random() % 8], static_cast<unsigned>(random() % 10000));
                preset.name = name;
                preset.author = kAuthors[random() % 4];
                preset.notes = "Mod wheel opens the filter; aftertouch adds vibrato.";
                preset.id = writer.GetUniquePresetID();
                preset.flags = SynthPreset::kFlagUser;
                preset.instrument_type = 1u << (random() % 22);
                preset.tags = random() & 0x1FFFFFFFu & random();
                // Partial amplitudes and frequencies: floats with structure, as
                // a real sound record compresses.
                for (int k = 0; k < kSoundBytes / 8; k++) {
                    preset.data += static_cast<float>(k + 1);
                    preset.data += 1.0f / static_cast<float>(k + 1 + (random() % 4));
                }
                preset.file_name = PresetDB::PresetFileNameForName(preset.name);
                // Equal names in a bank share a file; keep every file.
                if (std::filesystem::exists(std::string(node->path.String()) + "/" +
                                            preset.file_name.String())) {
                    i--;
                    continue;
                }
                if (writer.WritePreset(preset, node) != 0)
                    return false;
                fFiles.push_back(std::string(node->path.String()) + "/" +
                                 preset.file_name.String());
                if (i % 10 == 0)
                    favourites.push_back(preset.id);
            }
        }
        // Every tenth preset a favourite, so the scan applies a real file.
        PBuffer userDB;
        for (std::uint64_t id : favourites) {
            userDB += id;
            userDB +=
                static_cast<std::uint32_t>(SynthPreset::kFlagFavourite | SynthPreset::kFlagUser);
        }
        writer.ScanPresets(PString()); // nothing of the writer's saves over it
        return userDB.Save((fPath + "/User.db").c_str()) == 0;
    }

    std::string fPath;
    std::vector<std::string> fFiles;
    bool fOK = false;
};

PresetFolder& Folder()
{
    static PresetFolder sFolder;
    return sFolder;
}

// A database holding the scanned presets, shared by the sort and filter
// benchmarks.
PresetDB& Scanned()
{
    static PresetDB sDB{Folder().Root()};
    return sDB;
}

// Every preset file's bytes, read without decoding them; the bytes read.
std::int64_t LoadFiles()
{
    std::int64_t bytes = 0;
    for (std::string const& file : Folder().Files()) {
        PBuffer buffer;
        if (buffer.Load(file.c_str()) == 0)
            bytes += buffer.Size();
    }
    return bytes;
}

void ReportPresetTimes(benchmark::State& state, PairedRatio const& paired)
{
    state.counters["ms_per_run"] = paired.SubjectSecondsPerCall() * 1e3;
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_baseline"] = *ratio;
    state.SetItemsProcessed(state.iterations() * kPresets);
}

void BM_LoadFilesBaseline(benchmark::State& state)
{
    if (!Folder().OK()) {
        state.SkipWithError("cannot write the preset files");
        return;
    }
    PairedRatio timing(state, PairedRatio::Clock::Steady);
    timing.Run([&] {
        double const start = timing.Now();
        benchmark::DoNotOptimize(LoadFiles());
        return timing.Now() - start;
    });
    ReportPresetTimes(state, timing);
}
BENCHMARK(BM_LoadFilesBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScanPresets(benchmark::State& state)
{
    if (!Folder().OK()) {
        state.SkipWithError("cannot write the preset files");
        return;
    }
    PString const root = Folder().Root();
    bool foundAll = true;
    PairedRatio paired(state, PairedRatio::Clock::Steady);
    paired.AddReference([] { benchmark::DoNotOptimize(LoadFiles()); });
    paired.Run([&] {
        // Each scan in a database of its own: a database keeps every record
        // it read for its lifetime.
        auto db = std::make_unique<PresetDB>(PString());
        double const start = paired.Now();
        db->ScanPresets(root);
        double const elapsed = paired.Now() - start;
        foundAll = foundAll && db->Presets().CountItems() == kPresets;
        // An empty root: the destructor then writes no favourites file.
        db->ScanPresets(PString());
        return elapsed;
    });
    if (!foundAll) {
        state.SkipWithError("the scan did not find every preset");
        return;
    }
    ReportPresetTimes(state, paired);
}
BENCHMARK(BM_ScanPresets)->UseManualTime()->Unit(benchmark::kMillisecond);

// The scanned list in a fixed shuffled order, restored before each sort.
std::vector<SynthPreset*> ShuffledPresets()
{
    std::vector<SynthPreset*> shuffled;
    for (SynthPreset* preset : Scanned().Presets())
        shuffled.push_back(preset);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7u));
    return shuffled;
}

// One std::sort of the shuffled pointers by name; its seconds alone.
double SortBaseline(PairedRatio const& timing, std::vector<SynthPreset*> const& shuffled)
{
    std::vector<SynthPreset*> list = shuffled;
    double const start = timing.Now();
    std::sort(list.begin(), list.end(), [](SynthPreset* a, SynthPreset* b) {
        return strcasecmp(a->name.String(), b->name.String()) < 0;
    });
    double const elapsed = timing.Now() - start;
    benchmark::DoNotOptimize(list.data());
    return elapsed;
}

void BM_SortBaseline(benchmark::State& state)
{
    std::vector<SynthPreset*> const shuffled = ShuffledPresets();
    if (shuffled.size() != kPresets) {
        state.SkipWithError("the scan did not find every preset");
        return;
    }
    PairedRatio timing(state);
    timing.Run([&] { return SortBaseline(timing, shuffled); });
    ReportPresetTimes(state, timing);
}
BENCHMARK(BM_SortBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SortPresets(benchmark::State& state)
{
    std::vector<SynthPreset*> const shuffled = ShuffledPresets();
    if (shuffled.size() != kPresets) {
        state.SkipWithError("the scan did not find every preset");
        return;
    }
    PresetDB& db = Scanned();
    PairedRatio paired(state);
    paired.AddReference([&] { return SortBaseline(paired, shuffled); });
    paired.Run([&] {
        for (int i = 0; i < kPresets; i++)
            db.Presets().ReplaceItem(i, shuffled[static_cast<std::size_t>(i)]);
        double const start = paired.Now();
        db.SortPresets();
        return paired.Now() - start;
    });
    ReportPresetTimes(state, paired);
}
BENCHMARK(BM_SortPresets)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Arg 0: every criterion empty (the baseline); 1: a lower-case search text.
void BM_ApplyFilter(benchmark::State& state)
{
    PresetDB& db = Scanned();
    if (db.Presets().CountItems() != kPresets) {
        state.SkipWithError("the scan did not find every preset");
        return;
    }
    bool const search = state.range(0) != 0;
    PString const text(search ? "pad" : "");
    PString const anyone;
    PairedRatio paired(state);
    if (search) {
        paired.AddReference([&] {
            db.ApplyFilter(0, 0, anyone, PString());
            benchmark::DoNotOptimize(db.RootNode()->visible_count);
        });
    }
    paired.Run([&] {
        db.ApplyFilter(0, 0, anyone, text);
        benchmark::DoNotOptimize(db.RootNode()->visible_count);
    });
    // The baseline may have run last on the same database.
    db.ApplyFilter(0, 0, anyone, text);
    state.counters["visible"] = db.RootNode()->visible_count;
    ReportPresetTimes(state, paired);
}
BENCHMARK(BM_ApplyFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
