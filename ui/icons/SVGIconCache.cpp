#include "ui/icons/Bitmaps.h"

#include "ui/icons/SVGIconTemplates.h"
#include "ui/icons/SVGPixelFit.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/TArray.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

namespace
{

// One image of the SVG icon cache, under the key it was asked for with
// (code after the 'xxxx' substitution, sizes after the button-height offset,
// resolved colour).
struct svgcache {
    std::uint32_t code;
    int width;
    int height;
    std::uint32_t color;
    PBufferWindow* image; // owned by the cache for the life of the process
};

// Made on first use and never freed: icons are handed out for the life of
// the process, and stay reachable through here until it ends.
struct SVGIconCache {
    std::mutex lock; // guards entries
    TArray<svgcache> entries{128, 128};
};

SVGIconCache& Cache()
{
    static SVGIconCache* const cache = new SVGIconCache();
    return *cache;
}

// Caller holds the cache lock.
PBufferWindow* FindLocked(const SVGIconCache& cache, const svgcache& key)
{
    for (const svgcache& entry : cache.entries) {
        if (entry.code == key.code && entry.width == key.width && entry.height == key.height &&
            entry.color == key.color)
            return entry.image;
    }
    return nullptr;
}

// What failed requests get: no pixels, no size, so every copy draws nothing.
PBufferWindow* EmptyImage()
{
    static PBufferWindow* const empty = new PBufferWindow();
    return empty;
}

// While the default font engine has no face to measure (it answers 0
// before the fonts are loaded): about the button height of the 12-pixel
// system font.
constexpr float kStandInButtonHeight = 20.0f;

std::atomic<PIconButtonHeightFunction> sButtonHeightSource{nullptr};

// Called before the cache lock is taken: the font engine's measure lock is
// never held inside it.
float StandardButtonHeight()
{
    const PIconButtonHeightFunction source = sButtonHeightSource.load(std::memory_order_acquire);
    if (source != nullptr)
        return source();
    const float measured = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    return measured > 0 ? measured : kStandInButtonHeight;
}

void SetStatus(int* status, int value)
{
    if (status != nullptr)
        *status = value;
}

bool IsIconSide(double side)
{
    return side >= 1.0 && side <= double(kMaxIconSide);
}

} // namespace

PIconButtonHeightFunction p_set_icon_button_height_source(PIconButtonHeightFunction source)
{
    return sButtonHeightSource.exchange(source, std::memory_order_acq_rel);
}

int CountCachedSVGImages()
{
    SVGIconCache& cache = Cache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    return cache.entries.CountItems();
}

PBufferWindow* GetCachedSVGImage(std::uint32_t code, std::uint32_t color, int height, int width,
                                 int* status)
{
    SetStatus(status, kStatusOk);
    // Small heights are offsets to the button height (0 is the button height
    // itself). Worked in double so that no int or hostile metric overflows.
    double side = double(height);
    if (height <= 7)
        side = std::trunc(side + double(StandardButtonHeight()));
    if (code == IconCode("xxxx"))
        code = IconCode("dbas");
    const SVGIconRow* row = FindSVGIconRow(code);
    const bool ownImage = row == nullptr && (code >> 24) == '!';
    if (row == nullptr && !ownImage)
        return nullptr;
    if (!IsIconSide(side) || width < 0 || width > kMaxIconSide) {
        SetStatus(status, kStatusBadValue);
        return EmptyImage();
    }
    const svgcache key{code, width == 0 ? int(side) : width, int(side), p_resolve_color(color),
                       nullptr};

    SVGIconCache& cache = Cache();
    {
        const std::lock_guard<std::mutex> hold(cache.lock);
        if (PBufferWindow* found = FindLocked(cache, key))
            return found;
    }

    // Rasterising takes a while; other threads go on using the cache.
    int result = kStatusOk;
    PBufferWindow* image = nullptr;
    if (ownImage) {
        image = RenderOwnImage(code, key.width, key.height, key.color);
    } else {
        std::string fitted;
        const char* svg =
            IsPixelFittedSVGIcon(code) &&
                    p_fit_svg_template_to_pixels(row->svg, key.width, key.height, &fitted)
                ? fitted.c_str()
                : row->svg;
        image = RenderSVGImage(svg, row->order, key.height, key.width, key.color, &result);
    }
    if (image->pixels == nullptr) {
        delete image;
        SetStatus(status, result != kStatusOk ? result : kStatusNoMemory);
        return EmptyImage();
    }

    const std::lock_guard<std::mutex> hold(cache.lock);
    if (PBufferWindow* found = FindLocked(cache, key)) {
        // Another thread made the same icon meanwhile: one key, one image.
        delete image;
        return found;
    }
    svgcache entry = key;
    entry.image = image;
    cache.entries.AddItem(entry);
    return image;
}
