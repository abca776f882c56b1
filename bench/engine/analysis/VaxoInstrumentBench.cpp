// Writing and reading the instrument model's 'Snth' record.
//
// VaxoInstrument/flatten_by_size: Flatten of a model into a fresh buffer, as
// Save does, at four record sizes: 128 notes of breakpoints of 128 peaks,
// 1, 4, 16 and 64 MiB. The largest is the subject, the three smaller ones
// its references, in alternating batches (bench/support/PairedRatio.h).
// "per_byte_64_vs_1" is the median over the pairs of the time per record
// byte at 64 MiB over that at 1 MiB (likewise "per_byte_64_vs_4" and
// "per_byte_64_vs_16"): about 1 when writing is linear in the record's
// length, 64 when it is quadratic.
//
// VaxoInstrument/write_and_read_100MiB: Flatten (the subject) beside
// Unflatten (the reference) of one record just under the container's limit
// of 100 MiB (128 notes of 792 breakpoints of 128 peaks). "write_vs_read" is
// the median over the pairs of the write time over the read time: both pass
// over the same bytes once, so it stays near 1.

#include "bench/support/PairedRatio.h"
#include "engine/analysis/PeakList.h"
#include "engine/analysis/VaxoInstrument.h"
#include "framework/UtilityKit/PBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace
{

using bench_support::PairedRatio;

constexpr int kSnthBenchNotes = 128;
constexpr int kSnthBenchPeaks = 128;

// A model of kSnthBenchNotes notes of `breakpoints` breakpoints each, every
// one with kSnthBenchPeaks peaks.
void FillSnthBenchModel(VaxoInstrument& model, int breakpoints)
{
    model.name = "Bench";
    for (int n = 0; n < kSnthBenchNotes; n++) {
        auto* note = new VaxoInstrument::VaxoNoteProperties;
        note->midi = static_cast<std::uint8_t>(n);
        note->velo = 127;
        for (int b = 0; b < breakpoints; b++) {
            auto* list = new PeakList;
            list->time = 0.01f * float(b);
            list->peaks.resize(kSnthBenchPeaks);
            for (int p = 0; p < kSnthBenchPeaks; p++)
                list->peaks.AddItem({float(p + 1), 1.0f / float(p + 1), 0.0f, 0.25f});
            note->breakpoints.AddItem(list);
        }
        model.notes.AddItem(note);
    }
}

// The record's length in bytes, or 0 when Flatten fails.
int FlattenSnthRecord(const VaxoInstrument& model)
{
    PBuffer record;
    if (model.Flatten(record) != 0)
        return 0;
    benchmark::DoNotOptimize(record.Data());
    return record.Position();
}

void BM_SnthFlattenBySize(benchmark::State& state)
{
    // Breakpoints per note for records of about 1, 4, 16 and 64 MiB.
    constexpr std::array<int, 4> kBreakpoints = {8, 32, 128, 512};
    std::array<VaxoInstrument, 4> models;
    std::array<double, 4> bytes{};
    for (std::size_t i = 0; i < models.size(); i++) {
        FillSnthBenchModel(models[i], kBreakpoints[i]);
        bytes[i] = double(FlattenSnthRecord(models[i]));
    }
    if (bytes[0] <= 0.0 || bytes[3] <= 0.0) {
        state.SkipWithError("the record could not be written");
        return;
    }

    PairedRatio paired(state);
    for (std::size_t i = 0; i < 3; i++)
        paired.AddReference([&models, i] { FlattenSnthRecord(models[i]); });
    paired.Run([&models] { FlattenSnthRecord(models[3]); });

    const char* names[3] = {"per_byte_64_vs_1", "per_byte_64_vs_4", "per_byte_64_vs_16"};
    for (std::size_t i = 0; i < 3; i++)
        if (auto ratio = paired.TimeRatio(i))
            state.counters[names[i]] = *ratio * bytes[i] / bytes[3];
    state.counters["MiB_per_s_at_64"] =
        bytes[3] / double(1 << 20) / std::max(paired.SubjectSecondsPerCall(), 1e-12);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes[3]));
}

void BM_SnthWriteAndRead100MiB(benchmark::State& state)
{
    VaxoInstrument model;
    FillSnthBenchModel(model, 792);
    PBuffer record;
    if (model.Flatten(record) != 0 || record.Position() > PBuffer::kMaxZipLength) {
        state.SkipWithError("the record could not be written within the limit");
        return;
    }
    // Exactly the record's bytes, as Load has them.
    PBuffer written(record.Data(), record.Position());
    bool readBack = true;

    PairedRatio paired(state);
    paired.AddReference([&written, &readBack] {
        written.SetPosition(0);
        VaxoInstrument back;
        readBack = back.Unflatten(written) == 0 && back.notes.CountItems() == kSnthBenchNotes &&
                   written.Remaining() == 0 && readBack;
    });
    paired.Run([&model] { FlattenSnthRecord(model); });

    if (!readBack)
        state.SkipWithError("the record did not read back");
    if (auto ratio = paired.TimeRatio(0))
        state.counters["write_vs_read"] = *ratio;
    state.counters["record_MiB"] = double(written.Size()) / double(1 << 20);
    state.counters["write_s"] = paired.SubjectSecondsPerCall();
}

} // namespace

BENCHMARK(BM_SnthFlattenBySize)
    ->Name("VaxoInstrument/flatten_by_size")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnthWriteAndRead100MiB)
    ->Name("VaxoInstrument/write_and_read_100MiB")
    ->Unit(benchmark::kMillisecond);
