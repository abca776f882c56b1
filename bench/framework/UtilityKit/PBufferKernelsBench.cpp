// Pixel throughput of the scanline kernels, at a window's size (1200 x 800)
// and a large one (4800 x 3200), each against the memory bound of the same
// work measured side by side (bench/support/PairedRatio.h: alternating
// batches, median of the pairs' ratios, by the thread's CPU time):
//   - opaque and blend fills through p_bufferfill_rectangle (modes 0 and 1)
//     against one memset of the buffer's bytes.
// The image copies, which end in the same kernels, are measured against
// memcpy in bench/framework/RenderingKit/PImageCopyBench.cpp.
// The counter "of_bound" is the subject's speed as a fraction of the bound's;
// items are pixels, so rates read as pixels per second.
//
// BufferKernelLevel/* compares the blend kernels of every level the
// processor runs with the scalar reference, run over the whole window row by
// row; "x_scalar" is the level's speed as a multiple of scalar's.

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferKernels.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace
{

using bench_support::PairedRatio;

struct Size {
    int width;
    int height;
};
constexpr Size kKernelSizes[] = {{1200, 800}, {4800, 3200}};

PRect Frame(Size size)
{
    return PRect(0.0f, 0.0f, float(size.width), float(size.height));
}

std::size_t PixelCount(Size size)
{
    return std::size_t(size.width) * std::size_t(size.height);
}

// Pixels with every alpha from 0 to 255, so the blends do real work.
void FillRandomBytes(PBufferWindow& buffer, unsigned seed)
{
    std::mt19937 rng(seed);
    const std::size_t bytes = std::size_t(buffer.width) * std::size_t(buffer.height) *
                              std::size_t(buffer.bytes_per_pixel);
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.pixels);
    for (std::size_t i = 0; i < bytes; i++)
        p[i] = std::uint8_t(rng());
}

// A source image, a coverage map and a destination of one size, filled
// with random bytes.
struct Images {
    PBufferWindow source;
    PBufferWindow coverage;
    PBufferWindow destination;

    explicit Images(Size size)
        : source(Frame(size), 4), coverage(Frame(size), 1), destination(Frame(size), 4)
    {
        FillRandomBytes(source, 1);
        FillRandomBytes(coverage, 2);
        FillRandomBytes(destination, 3);
    }

    // False when an allocation fell back to a smaller buffer.
    bool Allocated(Size size) const
    {
        return source.width == size.width && coverage.width == size.width &&
               destination.width == size.width;
    }
};

void ReportKernel(benchmark::State& state, const PairedRatio& paired, Size size)
{
    state.SetItemsProcessed(state.iterations() * std::int64_t(PixelCount(size)));
    if (const auto x = paired.Speedup(0))
        state.counters["of_bound"] = *x;
}

// Fills: subject p_bufferfill_rectangle in the mode, bound memset.
void BM_Fill(benchmark::State& state, int mode, Size size)
{
    PBufferWindow buffer(Frame(size), 4);
    if (buffer.width != size.width) {
        state.SkipWithError("no memory for the buffer");
        return;
    }
    const std::size_t bytes = PixelCount(size) * 4;
    PairedRatio paired(state);
    paired.AddReference([&] {
        std::memset(buffer.pixels, 0x5A, bytes);
        benchmark::DoNotOptimize(buffer.pixels);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        p_bufferfill_rectangle(&buffer, Frame(size), mode, 0x80C04020u);
        benchmark::DoNotOptimize(buffer.pixels);
        benchmark::ClobberMemory();
    });
    ReportKernel(state, paired, size);
}

enum class Blend { FillAlpha, SourceBlend, GlobalAlpha, Pixelmap };

// Every row of the window through one kernel of the table.
void RunRows(const PBufferKernelTable& table, Blend blend, Size size, const std::uint32_t* source,
             const std::uint8_t* coverage, std::uint32_t* destination)
{
    for (int y = 0; y < size.height; y++) {
        const std::size_t row = std::size_t(y) * std::size_t(size.width);
        switch (blend) {
        case Blend::FillAlpha:
            table.fill_alpha(destination + row, size.width, 0x80C04020u);
            break;
        case Blend::SourceBlend:
            table.blend_alpha(source + row, destination + row, size.width);
            break;
        case Blend::GlobalAlpha:
            table.blend_alpha_global_alpha(source + row, destination + row, size.width, 128);
            break;
        case Blend::Pixelmap:
            table.blend_pixelmap_alpha(coverage + row, destination + row, size.width, 0xC0FFA040u);
            break;
        }
    }
}

void BM_Level(benchmark::State& state, PBufferKernelLevel level, Blend blend)
{
    const Size size = kKernelSizes[0];
    const PBufferKernelTable* table = p_buffer_kernels(level);
    const PBufferKernelTable* scalar = p_buffer_kernels(PBufferKernelLevel::Scalar);
    Images images(size);
    if (!table || !images.Allocated(size)) {
        state.SkipWithError("level not supported or no memory");
        return;
    }
    const std::uint32_t* source = images.source.pixels;
    std::uint32_t* destination = images.destination.pixels;
    const auto* coverage = reinterpret_cast<const std::uint8_t*>(images.coverage.pixels);
    PairedRatio paired(state);
    paired.AddReference([&] {
        RunRows(*scalar, blend, size, source, coverage, destination);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        RunRows(*table, blend, size, source, coverage, destination);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * std::int64_t(PixelCount(size)));
    if (const auto x = paired.Speedup(0))
        state.counters["x_scalar"] = *x;
}

std::string SizeName(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

int RegisterBufferKernels()
{
    for (Size size : kKernelSizes) {
        const std::string tail = "/" + SizeName(size);
        benchmark::RegisterBenchmark(("BufferFill/opaque" + tail).c_str(), BM_Fill, kDrawModeOpaque,
                                     size);
        benchmark::RegisterBenchmark(("BufferFill/blend" + tail).c_str(), BM_Fill, kDrawModeBlend,
                                     size);
    }
    const std::pair<const char*, Blend> blends[] = {{"fill_alpha", Blend::FillAlpha},
                                                    {"source_blend", Blend::SourceBlend},
                                                    {"global_alpha_128", Blend::GlobalAlpha},
                                                    {"pixelmap", Blend::Pixelmap}};
    for (PBufferKernelLevel level : {PBufferKernelLevel::SSE3, PBufferKernelLevel::AVX2}) {
        const PBufferKernelTable* table = p_buffer_kernels(level);
        if (!table)
            continue;
        for (const auto& [name, blend] : blends)
            benchmark::RegisterBenchmark(("BufferKernelLevel/" + std::string(table->name) + "/" +
                                          name + "/" + SizeName(kKernelSizes[0]))
                                             .c_str(),
                                         BM_Level, level, blend);
    }
    return 0;
}

const int sBufferKernelsRegistered = RegisterBufferKernels();

} // namespace
