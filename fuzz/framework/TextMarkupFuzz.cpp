#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PTextEmbeds.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Feeds arbitrary bytes to the styled-text mark-up: the tag scanner at every
// '[' of an exact-size copy (so a read past the end is caught), then the
// layout and drawing of the text, with and without a wrap width, into a
// buffer with guard pixels around it. A registered image and element, and an
// icon source, are there for the tags to find; any other handle must draw
// nothing. The first byte picks the wrap width.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr std::uint32_t kGuard = 0xDEADBEEFu;
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kMargin = 64;

std::vector<std::uint32_t> sIconPixels;

int SolidIcon(std::uint32_t, std::uint32_t color, int height, PBufferWindow* out)
{
    if (height > 512)
        return -1;
    sIconPixels.assign(std::size_t(height) * std::size_t(height), color);
    *out = PBufferWindow(PRect(0, 0, float(height), float(height)), 4, sIconPixels.data());
    return 0;
}

class Box : public PTextElement
{
public:
    PPoint TextElementSize() override { return PPoint(7, 5); }
    void DrawInText(PBufferWindow*, PPoint) override {}
};

struct Embeds {
    Embeds()
    {
        p_set_text_icon_source(&SolidIcon);
        p_register_text_image(&image);
        p_register_text_element(&box);
    }
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(12 * 9, 0xFF336699u);
    PBufferWindow image{PRect(0, 0, 12, 9), 4, pixels.data()};
    Box box;
};

void ScanEveryBracket(const std::vector<char>& bytes)
{
    const int length = static_cast<int>(bytes.size());
    for (int at = 0; at < length; at++) {
        if (bytes[std::size_t(at)] != '[')
            continue;
        PTextMarkupTag tag;
        const int used = p_scan_text_markup_tag(bytes.data(), length, at, &tag);
        Check(used >= 0 && used <= length - at);
        if (used > 0 && tag.kind == PTextMarkupTag::kFont)
            Check(tag.nameLength >= 0 && tag.name + tag.nameLength <= bytes.data() + length);
        if (used > 0 && tag.kind == PTextMarkupTag::kSize)
            Check(tag.factor >= -256 && tag.factor <= 8);
    }
}

void LayOutAndDraw(const std::string& text, std::int16_t wrapWidth)
{
    std::vector<std::uint32_t> canvas(std::size_t(kWidth) * kHeight + 2 * kMargin, kGuard);
    for (std::size_t i = kMargin; i < canvas.size() - kMargin; i++)
        canvas[i] = 0xFF000000u;
    PBufferWindow view(PRect(0, 0, kWidth, kHeight), 4, canvas.data() + kMargin);
    {
        PText2 styled(text.c_str(), nullptr, 0xFFFFFFFFu);
        styled.fWrapWidth = wrapWidth;
        styled.ClearCachedFontSizes();
        int width = -1;
        int height = -1;
        styled.GetExtents(&width, &height);
        Check(width >= 0 && width <= 0xFFFF && height >= 0 && height <= 0xFFFF);
        for (int i = 0; i < styled.CountRuns(); i++) {
            const parse_info_styled* run = styled.RunAt(i);
            Check(run->start >= 0 && run->length >= 0 &&
                  run->start + run->length <= int(text.size()));
        }
        styled.Render(&view, PPoint(-3, 2), 0);
    }
    for (int i = 0; i < kMargin; i++)
        Check(canvas[std::size_t(i)] == kGuard &&
              canvas[canvas.size() - 1 - std::size_t(i)] == kGuard);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Embeds embeds;
    if (size == 0 || size > 4096)
        return 0;
    const std::vector<char> bytes(data + 1, data + size);
    ScanEveryBracket(bytes);

    // A fresh engine for every input, so the glyph cache does not grow from
    // one input to the next.
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString("/nonexistent/Fonts"));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    const std::string text(bytes.begin(), bytes.end());
    LayOutAndDraw(text, static_cast<std::int16_t>(data[0] & 0x7F));
    PFontEngine::Release();
    return 0;
}
