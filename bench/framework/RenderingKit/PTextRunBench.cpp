// Text runs through the font engine's glyph cache, into a 1200 x 800 buffer.
//
// TextRun/Draw/Ascii and TextRun/Draw/Mixed draw a 40-character label (plain
// ASCII; German, Greek and arrows mixed, some from the symbol face) whose
// glyphs are all cached; items processed are glyphs, so items_per_second
// reads as glyphs per second. Each call draws at the next of 64 fixed
// positions. "of_blend_only" is the run's speed as a fraction of blending
// the same cached glyph images with p_copy_pixelmap at the same places, run
// side by side (bench/support/PairedRatio.h): what decoding, lookup and
// placement cost on top of the pixels.
//
// TextRun/Measure/Label40 measures the ASCII label from cached advances;
// items are glyphs. "speedup_vs_freetype" compares it with measuring the
// same label in a size that was never drawn, where every advance comes from
// FreeType (the way measuring worked before the cache).

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PSmallBitmapCache.h"
#include "framework/RenderingKit/PUnicodeText.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr int kTextCanvasWidth = 1200;
constexpr int kTextCanvasHeight = 800;
constexpr std::uint32_t kTextColour = 0xFFE8E8E8u;

const char kAscii[] = "Oscillator 12 - partial gain (dB): -6.5 ";
const char kMixed[] = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x86\x92 "
                      "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE2\x96\xB8 Stra\xC3\x9F\x65 "
                      "\xE2\x86\x90\xE2\x86\x91 \xCE\xB1\xCE\xB2\xCE\xB3 \xC3\xA4\xC3\xB6\xC3\xBC "
                      "\xE2\x99\xAD\xE2\x99\xAF end";

struct TextRunSetup {
    PFontEngine engine;
    PFont* font = nullptr;
    PBufferWindow buffer{PRect(0, 0, kTextCanvasWidth, kTextCanvasHeight), 4};
    std::array<std::pair<int, int>, 64> places{};

    TextRunSetup()
    {
        engine.LoadAvailableFonts(PString());
        engine.AssignFontForFunction("system", PString("Roboto"));
        font = engine.GetFont("system", 0, 13, 0);
        p_bufferfill_rectangle(&buffer, buffer.FrameRectangle(), kDrawModeOpaque, 0xFF202020u);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> x(0, kTextCanvasWidth - 400);
        std::uniform_int_distribution<int> y(0, kTextCanvasHeight - 20);
        for (auto& place : places)
            place = {x(random), y(random)};
    }
    ~TextRunSetup()
    {
        if (font)
            font->Release();
    }
    TextRunSetup(const TextRunSetup&) = delete;
    TextRunSetup& operator=(const TextRunSetup&) = delete;
};

void BM_Draw(benchmark::State& state, const char* text)
{
    TextRunSetup setup;
    if (!setup.font || setup.buffer.InitCheck() != 0) {
        state.SkipWithError("no font or no buffer");
        return;
    }
    const auto length = static_cast<std::int32_t>(std::strlen(text));
    const std::int32_t glyphs = UTF8_strlen(text, length);
    int width = 0, height = 0;
    setup.engine.GetTextExtents(text, length, setup.font, &width, &height);
    // Fills the cache, then collects the placed images the reference blends.
    setup.engine.RenderTextUsingFont(text, length, setup.font, width, height, kTextColour,
                                     &setup.buffer, 0, 0);
    struct Placed {
        PBufferWindow view;
        int dx, dy;
    };
    std::vector<Placed> images;
    PSmallBitmapCache& cache = *setup.engine.GlyphCache();
    const char* cursor = text;
    std::int32_t left = length;
    int pen = 0;
    while (std::uint32_t c = GetNextUnicodeChar(&cursor, &left)) {
        std::int32_t glyphLeft = 0, top = 0, advance = 0;
        PBufferWindow* view =
            cache.GetBitmap(setup.font->Face(), setup.font->Width(), setup.font->Size(),
                            static_cast<std::int32_t>(c), &glyphLeft, &top, &advance, nullptr);
        if (view)
            images.push_back({*view, pen + glyphLeft, top});
        pen += advance;
    }

    std::size_t nextRun = 0, nextReference = 0;
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        const auto [x, y] = setup.places[nextReference++ % setup.places.size()];
        for (Placed& image : images) {
            const float gx = float(x + image.dx), gy = float(y + image.dy);
            p_copy_pixelmap(
                setup.buffer, image.view,
                PRect(gx, gy, gx + float(image.view.width), gy + float(image.view.height)),
                kTextColour, 0);
        }
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        const auto [x, y] = setup.places[nextRun++ % setup.places.size()];
        setup.engine.RenderTextUsingFont(text, length, setup.font, width, height, kTextColour,
                                         &setup.buffer, x, y);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * glyphs);
    if (const auto fraction = paired.Speedup(0))
        state.counters["of_blend_only"] = *fraction;
}

void BM_MeasureLabel(benchmark::State& state)
{
    TextRunSetup setup;
    if (!setup.font) {
        state.SkipWithError("no font");
        return;
    }
    const auto length = static_cast<std::int32_t>(std::strlen(kAscii));
    int width = 0, height = 0;
    setup.engine.GetTextExtents(kAscii, length, setup.font, &width, &height);
    setup.engine.RenderTextUsingFont(kAscii, length, setup.font, width, height, kTextColour,
                                     &setup.buffer, 0, 0);
    PFont* uncached = setup.engine.GetFont("system", 0, 27, 0);

    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        int w = 0;
        setup.engine.GetTextExtents(kAscii, length, uncached, &w, nullptr);
        benchmark::DoNotOptimize(w);
    });
    paired.Run([&] {
        int w = 0;
        setup.engine.GetTextExtents(kAscii, length, setup.font, &w, nullptr);
        benchmark::DoNotOptimize(w);
    });
    uncached->Release();
    state.SetItemsProcessed(state.iterations() * length);
    if (const auto speedup = paired.Speedup(0))
        state.counters["speedup_vs_freetype"] = *speedup;
}

int RegisterTextRuns()
{
    static_assert(sizeof(kAscii) == 41, "a 40-character label");
    benchmark::RegisterBenchmark("TextRun/Draw/Ascii", BM_Draw, kAscii)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TextRun/Draw/Mixed", BM_Draw, kMixed)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TextRun/Measure/Label40", BM_MeasureLabel)
        ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int sTextRunsRegistered = RegisterTextRuns();

} // namespace
