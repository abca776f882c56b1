// Reading a shared-preset reply made of nested empty containers, at about
// 1 KB, 10 KB and 100 KB, against reading a reply of the same size that
// holds one container of ordinary records. An empty container inflates
// nothing, so only the reader's charge for every container keeps such a
// reply's cost in proportion to its bytes. The baseline runs beside the
// subject in alternating batches (bench/support/PairedRatio.h); the counter
// "x_baseline" is the median over those pairs of the subject's time per
// read as a multiple of the baseline's, "ns_per_byte" the subject's time per
// byte of reply and "status" what the read returned (-1: refused). Both
// replies are built once per size, with a fixed seed.

#include "bench/support/PairedRatio.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"
#include "tests/support/PresetContainers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace preset_reply_bench
{

using bench_support::PairedRatio;
using Bytes = std::vector<std::uint8_t>;

Bytes Container(Bytes const& content)
{
    return test_support::PackedContainer(content);
}

// Copies of one container of 16 containers of 16 of 16 empty ones (about
// 100 bytes and 4369 containers each), up to the size.
Bytes NestedReply(std::size_t bytes)
{
    Bytes level = Container({});
    for (int depth = 0; depth < 3; depth++) {
        Bytes content;
        for (int i = 0; i < 16; i++)
            content.insert(content.end(), level.begin(), level.end());
        level = Container(content);
    }
    Bytes reply;
    while (reply.size() + level.size() <= bytes)
        reply.insert(reply.end(), level.begin(), level.end());
    return reply;
}

// One container of records with a little sound data each, of about the
// size.
Bytes OrdinaryReply(std::size_t bytes)
{
    PresetDB scratch{PString()};
    std::mt19937 random(11u);
    Bytes reply;
    PBuffer content;
    for (int count = 1; reply.size() < bytes; count++) {
        SynthPreset preset;
        preset.name = PStringF("Preset %d", count);
        preset.author = "Ann Lee";
        preset.id = 0x1234ull << 32 | static_cast<std::uint32_t>(count);
        for (int i = 0; i < 160; i++)
            preset.data += static_cast<unsigned char>(random() & 0x3F);
        scratch.FlattenSynthPreset(preset, content, false);
        if (count % 16 == 0) {
            const int position = content.Position();
            Bytes raw(content.Data(), content.Data() + position);
            reply = Container(raw);
        }
    }
    return reply;
}

int Read(Bytes const& reply)
{
    PresetDB db{PString()};
    Bytes copy = reply;
    PBuffer input(copy.data(), static_cast<int>(copy.size()));
    return db.AddAllPresetsFromBuffer(db.RootNode(), input, PString(PresetDB::kOnlineSource));
}

void BM_ReadNestedEmptyContainers(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const Bytes nested = NestedReply(size);
    const Bytes ordinary = OrdinaryReply(nested.size());
    if (nested.empty() || ordinary.empty()) {
        state.SkipWithError("cannot build the replies");
        return;
    }
    int status = 0;
    PairedRatio paired(state);
    paired.AddReference([&] { benchmark::DoNotOptimize(Read(ordinary)); });
    paired.Run([&] { status = Read(nested); });
    state.counters["bytes"] = static_cast<double>(nested.size());
    state.counters["ns_per_byte"] =
        paired.SubjectSecondsPerCall() * 1e9 / static_cast<double>(nested.size());
    state.counters["status"] = status;
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_baseline"] = *ratio;
}
BENCHMARK(BM_ReadNestedEmptyContainers)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

} // namespace preset_reply_bench
