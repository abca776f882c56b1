// Walking the lines of a property-list text, as the tuning presets file is
// read: how the cost grows with the number of lines.
//
// PropertyList/WalkLines/N walks N lines of LF-only text, one tuning preset a
// line (GetLineStart, GetLineEnd, SkipLine per line); items are lines.
// "x_plain" times the same walk side by side against finding the same line
// ends with memchr (bench/support/PairedRatio.h): it stays the same at every N
// where the walk costs in proportion to the lines, and grows with N where
// each line's end is searched for through the rest of the text, as a search
// for a CR in a text without one did.

#include "bench/support/PairedRatio.h"
#include "framework/BaseClasses/PropertyList.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace property_list_bench
{

std::string PresetLines(std::int64_t lines)
{
    std::string text;
    for (std::int64_t i = 0; i < lines; i++)
        text += "name=\"Preset " + std::to_string(i) +
                "\";count=12;notes=0,-10,4,-6,-14,-2,-12,2,-8,-16,0,-4;\n";
    return text;
}

void BM_WalkLines(benchmark::State& state)
{
    std::string text = PresetLines(state.range(0));
    char* const begin = text.data();
    char* const end = begin + text.size();
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        std::int64_t count = 0;
        for (char const* line = begin; line < end; count++) {
            char const* lf = static_cast<char const*>(std::memchr(line, '\n', size_t(end - line)));
            benchmark::DoNotOptimize(lf);
            line = lf != nullptr ? lf + 1 : end;
        }
        benchmark::DoNotOptimize(count);
    });
    paired.Run([&] {
        PropertyList list(begin, end);
        std::int64_t count = 0;
        do {
            char* lineEnd = list.GetLineEnd();
            benchmark::DoNotOptimize(list.GetLineStart());
            benchmark::DoNotOptimize(lineEnd);
            count++;
        } while (list.SkipLine() == 0);
        benchmark::DoNotOptimize(count);
    });
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_plain"] = *ratio;
}
BENCHMARK(BM_WalkLines)->Name("PropertyList/WalkLines")->Arg(10000)->Arg(30000)->Arg(100000);

} // namespace property_list_bench
