// Shortening a text to a width, as labels do when they are narrower than
// their text: how the cost grows with the text's length.
//
// Text/Shorten/Styled/N shortens one bold word of N letters (PText2::
// LimitStringWidthStyled, from the end) to 200 pixels; Text/Shorten/Label/N
// does the same with a plain label (LimitStringWidth of the menu field).
// Items are letters. "time_vs_quarter" times the same shortening of a text a
// quarter as long, side by side (bench/support/PairedRatio.h): about 4 where
// the cost grows in proportion to the length (a little above for the styled
// search's log n layouts), 16 where it grows with its square, as removing a
// character per layout did.
//
// Text/Shorten/Wrapped/Words/N and Text/Shorten/Wrapped/LongWord/N shorten a
// styled text of N characters laid out with a wrap width of 300 pixels to
// 200: words of mixed lengths between bold, italic, size and colour tags
// (no shortening fits those lines, so every candidate is tried), and one
// bold word of N letters. Items are characters. "time_vs_measure" times,
// side by side, measuring the plain width of the same text once: flat over
// N where the shortening costs a fixed amount per character.

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/widgets/UIMenuField.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kShortenWidth = 200;

std::string StyledWord(std::int64_t letters)
{
    return "[b]" + std::string(static_cast<std::size_t>(letters), 'm') + "[/b] end";
}

void ShortenStyled(PFont* font, const std::string& source)
{
    PText2 text(source.c_str(), font, 0xFFFFFFFFu);
    text.LimitStringWidthStyled(kShortenWidth, 0);
    benchmark::DoNotOptimize(text.Text());
}

void ShortenLabel(PText2* text, const std::string& source, std::vector<char>* out)
{
    const bool done = LimitStringWidth(text, source.c_str(), out->data(),
                                       static_cast<int>(out->size()), kShortenWidth, 0);
    benchmark::DoNotOptimize(done);
    benchmark::DoNotOptimize(out->data());
}

// Runs `shorten(source)` for a text of state.range(0) letters against the
// same for a quarter of them.
template <class Shorten>
void RunShortening(benchmark::State& state, const std::string& whole, const std::string& quarter,
                   Shorten shorten)
{
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] { shorten(quarter); });
    paired.Run([&] { shorten(whole); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["time_vs_quarter"] = *ratio;
}

PFont* BenchFont()
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString());
    engine->AssignFontForFunction("system", PString("Roboto"));
    return engine->GetFont("system", 0, 13, 0);
}

void BM_ShortenStyled(benchmark::State& state)
{
    PFont* font = BenchFont();
    if (font == nullptr) {
        state.SkipWithError("no font");
        PFontEngine::Release();
        return;
    }
    const std::string whole = StyledWord(state.range(0));
    const std::string quarter = StyledWord(state.range(0) / 4);
    RunShortening(state, whole, quarter, [&](const std::string& source) { ShortenStyled(font, source); });
    font->Release();
    PFontEngine::Release();
}

void BM_ShortenLabel(benchmark::State& state)
{
    PFont* font = BenchFont();
    if (font == nullptr) {
        state.SkipWithError("no font");
        PFontEngine::Release();
        return;
    }
    {
        const std::string whole(static_cast<std::size_t>(state.range(0)), 'm');
        const std::string quarter(static_cast<std::size_t>(state.range(0) / 4), 'm');
        PText2 text("", font, 0xFFFFFFFFu);
        std::vector<char> out(whole.size() + 4);
        RunShortening(state, whole, quarter,
                      [&](const std::string& source) { ShortenLabel(&text, source, &out); });
    }
    font->Release();
    PFontEngine::Release();
}

constexpr int kWrapWidth = 300;

std::string WrappedWords(std::int64_t characters)
{
    static const char* const kPieces[] = {
        "Partial ", "[b]gain[/b] ",       "of ", "[i]the[/i] ", "[*1.2]fundamental[/*] ",
        "is ",      "[c:ff8000]set[/c] ", "by ", "envelope, ",  "[b][i]twelve[/i][/b] "};
    // Whole pieces, so that no tag is cut, and letters to make up the count.
    std::string text;
    for (std::size_t i = 0;; i++) {
        const char* piece = kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
        if (static_cast<std::int64_t>(text.size() + std::strlen(piece)) > characters)
            break;
        text += piece;
    }
    text.append(static_cast<std::size_t>(characters) - text.size(), 'x');
    return text;
}

void ShortenWrapped(PFont* font, const std::string& source)
{
    PText2 text(source.c_str(), font, 0xFFFFFFFFu);
    text.fWrapWidth = kWrapWidth;
    text.LimitStringWidthStyled(kShortenWidth, 0);
    benchmark::DoNotOptimize(text.Text());
}

void MeasurePlain(PFont* font, const std::string& source)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    PFontEngine::Default()->GetTextExtents(source.data(), static_cast<std::int32_t>(source.size()),
                                           font, &width, &height);
    benchmark::DoNotOptimize(width);
}

void RunWrapped(benchmark::State& state, const std::string& source)
{
    PFont* font = BenchFont();
    if (font == nullptr) {
        state.SkipWithError("no font");
        PFontEngine::Release();
        return;
    }
    {
        bench_support::PairedRatio paired(state);
        paired.AddReference([&] { MeasurePlain(font, source); });
        paired.Run([&] { ShortenWrapped(font, source); });
        state.SetItemsProcessed(state.iterations() * state.range(0));
        if (const auto ratio = paired.TimeRatio(0))
            state.counters["time_vs_measure"] = *ratio;
    }
    font->Release();
    PFontEngine::Release();
}

void BM_ShortenWrappedWords(benchmark::State& state)
{
    RunWrapped(state, WrappedWords(state.range(0)));
}

void BM_ShortenWrappedLongWord(benchmark::State& state)
{
    RunWrapped(state, StyledWord(state.range(0) - 8));
}

BENCHMARK(BM_ShortenWrappedWords)
    ->Name("Text/Shorten/Wrapped/Words")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortenWrappedLongWord)
    ->Name("Text/Shorten/Wrapped/LongWord")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortenStyled)
    ->Name("Text/Shorten/Styled")
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(128000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortenLabel)
    ->Name("Text/Shorten/Label")
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(128000)
    ->Unit(benchmark::kMillisecond);

} // namespace
