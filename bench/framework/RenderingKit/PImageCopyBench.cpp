// Image copies of a whole window's size (1200 x 800 and 4800 x 3200 pixels)
// between two packed buffers: the plain copy (mode 0), the alpha blend (mode
// 1), the blend at global alpha 128 and a coverage map drawn in a colour.
// The bound is memcpy of the destination's bytes between the same buffers,
// run side by side with the subject (bench/support/PairedRatio.h):
// "of_memcpy" is the copy's speed as a fraction of memcpy's. "Mpixels" is
// the rate in destination pixels (items processed are pixels too).
//
// Blur: p_blur_image at radius 4 over a whole 1200 x 800 buffer, in place.

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PImageCopy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace
{

enum class Kind { kCopy, kBlend, kGlobalAlpha, kPixelmap };

void FillRandomImage(PBufferWindow& buffer, unsigned seed)
{
    std::mt19937 random(seed);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.pixels);
    const long long count = (long long)buffer.width * buffer.height * buffer.bytes_per_pixel;
    for (long long i = 0; i < count; i += 4) {
        const std::uint32_t value = std::uint32_t(random());
        std::memcpy(bytes + i, &value, std::size_t(std::min(4LL, count - i)));
    }
}

void ReportImageCopy(benchmark::State& state, long long pixels)
{
    const double items = double(state.iterations()) * double(pixels);
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["Mpixels"] = benchmark::Counter(items / 1e6, benchmark::Counter::kIsRate);
}

void BM_ImageCopy(benchmark::State& state, Kind kind, int width, int height)
{
    const PRect frame(0, 0, float(width), float(height));
    PBufferWindow source(frame, 4);
    PBufferWindow coverage(frame, 1);
    PBufferWindow destination(frame, 4);
    if (source.InitCheck() != 0 || coverage.InitCheck() != 0 || destination.InitCheck() != 0) {
        state.SkipWithError("no memory for the buffers");
        return;
    }
    FillRandomImage(source, 1);
    FillRandomImage(coverage, 2);
    FillRandomImage(destination, 3);
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;

    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        std::memcpy(destination.pixels, source.pixels, bytes);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        switch (kind) {
        case Kind::kCopy:
            p_copy_image_fast(destination, source, frame, kCopyModeCopy);
            break;
        case Kind::kBlend:
            p_copy_image_fast(destination, source, frame, kCopyModeBlend);
            break;
        case Kind::kGlobalAlpha:
            p_copy_image_fast_global_alpha(destination, source, frame, kCopyModeBlend, 128);
            break;
        case Kind::kPixelmap:
            p_copy_pixelmap(destination, coverage, frame, 0xC0336699u, 0);
            break;
        }
        benchmark::ClobberMemory();
    });
    ReportImageCopy(state, (long long)width * height);
    if (const auto fraction = paired.Speedup(0))
        state.counters["of_memcpy"] = *fraction;
}

void BM_Blur(benchmark::State& state, int width, int height, int radius)
{
    const PRect frame(0, 0, float(width), float(height));
    PBufferWindow buffer(frame, 4);
    if (buffer.InitCheck() != 0) {
        state.SkipWithError("no memory for the buffer");
        return;
    }
    FillRandomImage(buffer, 4);
    for (auto _ : state) {
        p_blur_image(buffer, frame, radius);
        benchmark::ClobberMemory();
    }
    ReportImageCopy(state, (long long)width * height);
}

int RegisterImageCopies()
{
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"CopyImage/Plain", Kind::kCopy},
                 {"CopyImage/Blend", Kind::kBlend},
                 {"CopyImage/GlobalAlpha128", Kind::kGlobalAlpha},
                 {"CopyPixelmap", Kind::kPixelmap}};
    const struct {
        int width, height;
    } sizes[] = {{1200, 800}, {4800, 3200}};
    for (const auto& kind : kinds)
        for (const auto& size : sizes) {
            const std::string name = std::string(kind.name) + "/" + std::to_string(size.width) +
                                     "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(name.c_str(), BM_ImageCopy, kind.kind, size.width,
                                         size.height)
                ->Unit(benchmark::kMicrosecond);
        }
    benchmark::RegisterBenchmark("BlurImage/Radius4/1200x800", BM_Blur, 1200, 800, 4)
        ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int sImageCopiesRegistered = RegisterImageCopies();

} // namespace
