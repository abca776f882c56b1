#include "ui/icons/Bitmaps.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace
{

// One printf argument of a template: a size ("%d") or a colour channel
// ("%02X").
struct TemplateArgument {
    bool channel;
    int value;
};

// The arguments of an order; their count, or -1 for an unknown order.
int ArgumentsForOrder(std::uint32_t order, int height, int width, std::uint32_t color,
                      TemplateArgument (&arguments)[8])
{
    const TemplateArgument r{true, int((color >> 16) & 0xFF)};
    const TemplateArgument g{true, int((color >> 8) & 0xFF)};
    const TemplateArgument b{true, int(color & 0xFF)};
    const TemplateArgument h{false, height};
    const TemplateArgument w{false, width};
    switch (order) {
    case kSVGOrderColorHeightWidth:
        arguments[0] = r, arguments[1] = g, arguments[2] = b, arguments[3] = h, arguments[4] = w;
        return 5;
    case kSVGOrderHeightWidth:
        arguments[0] = h, arguments[1] = w;
        return 2;
    case kSVGOrderWidthHeight:
        arguments[0] = w, arguments[1] = h;
        return 2;
    case kSVGOrderWidthHeightColor:
        arguments[0] = w, arguments[1] = h, arguments[2] = r, arguments[3] = g, arguments[4] = b;
        return 5;
    case kSVGOrderWidthHeightColor2:
        arguments[0] = w, arguments[1] = h, arguments[2] = r, arguments[3] = g, arguments[4] = b;
        arguments[5] = r, arguments[6] = g, arguments[7] = b;
        return 8;
    default:
        return -1;
    }
}

void Report(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
}

} // namespace

int p_format_svg_template(const char* svgTemplate, std::uint32_t order, int height, int width,
                          std::uint32_t color, char* out, std::size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return kStatusBadValue;
    out[0] = '\0';
    TemplateArgument arguments[8];
    const int count = ArgumentsForOrder(order, height, width, color, arguments);
    if (svgTemplate == nullptr || count < 0)
        return kStatusBadValue;

    // The placeholders are matched here rather than handed to printf: a
    // template with a placeholder too many, or of another kind, would make
    // printf read arguments that were never passed.
    std::size_t length = 0;
    int used = 0;
    auto append = [&](const char* text, std::size_t n) {
        if (length + n >= outSize)
            return false;
        std::memcpy(out + length, text, n);
        length += n;
        return true;
    };
    for (const char* p = svgTemplate; *p != '\0';) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const std::size_t n = next != nullptr ? std::size_t(next - p) : std::strlen(p);
            if (!append(p, n)) {
                out[0] = '\0';
                return kStatusNoMemory;
            }
            p += n;
            continue;
        }
        char field[16];
        int fieldLength = 0;
        if (p[1] == '%') {
            field[0] = '%';
            fieldLength = 1;
            p += 2;
        } else if (p[1] == 'd' && used < count && !arguments[used].channel) {
            fieldLength = std::snprintf(field, sizeof field, "%d", arguments[used++].value);
            p += 2;
        } else if (std::strncmp(p + 1, "02X", 3) == 0 && used < count && arguments[used].channel) {
            fieldLength = std::snprintf(field, sizeof field, "%02X", arguments[used++].value);
            p += 4;
        } else {
            out[0] = '\0';
            return kStatusBadValue;
        }
        if (!append(field, std::size_t(fieldLength))) {
            out[0] = '\0';
            return kStatusNoMemory;
        }
    }
    if (used != count) {
        out[0] = '\0';
        return kStatusBadValue;
    }
    out[length] = '\0';
    return kStatusOk;
}

int p_render_svg_template(const char* svgTemplate, std::uint32_t order, int height, int width,
                          std::uint32_t color, PBufferWindow& out)
{
    out = PBufferWindow();
    if (width < 1 || height < 1 || width > kMaxIconSide || height > kMaxIconSide) {
        Report("Could not alloc image buffer.");
        return kStatusBadValue;
    }
    if (svgTemplate == nullptr) {
        Report("Could not open SVG image.");
        return kStatusBadValue;
    }

    // Each of at most eight arguments adds at most 11 characters ("%d" of a
    // negative int) to the template.
    std::string text(std::strlen(svgTemplate) + 8 * 11 + 1, '\0');
    int status = p_format_svg_template(svgTemplate, order, height, width, p_resolve_color(color),
                                       text.data(), text.size());
    // SDL_image 2.6 leaks nanosvg's parse of a document without a size, as
    // text that is no complete SVG document parses; such text goes no
    // further. (The templates are complete documents that carry the size.)
    if (status != kStatusOk || std::strstr(text.data(), "<svg") == nullptr ||
        std::strstr(text.data(), "</svg>") == nullptr) {
        Report("Could not open SVG image.");
        return status != kStatusOk ? status : kStatusBadValue;
    }

    PBufferWindow image;
    status = image.SetTo(PRect(0, 0, float(width), float(height)), 4);
    if (status != kStatusOk) {
        Report("Could not alloc image buffer.");
        return status;
    }

    // SDL's surfaces share one cache of pixel formats, whose locking neither
    // SDL documents for these calls nor ThreadSanitizer can see: one
    // rasterisation at a time. Icons are rasterised once per key, so the
    // wait is rare and short.
    static std::mutex sdlLock;
    const std::lock_guard<std::mutex> hold(sdlLock);

    // nanosvg (inside SDL2_image) parses with units "px" at 96 dpi. The
    // template's own width and height are the requested ones, so it is
    // rasterised at scale 1 from offset (0, 0) into R, G, B, A bytes.
    SDL_RWops* source = SDL_RWFromConstMem(text.data(), int(std::strlen(text.data())));
    if (source == nullptr) {
        Report("Could not alloc image buffer.");
        return kStatusNoMemory;
    }
    SDL_Surface* rasterised = IMG_LoadSizedSVG_RW(source, width, height);
    SDL_RWclose(source);
    if (rasterised == nullptr) {
        // SDL's error text would tell a failed allocation from a document
        // nanosvg could not read, but reading it makes SDL keep a buffer for
        // the calling thread that is never freed; the templates are known to
        // parse, so a failure here is taken for the document's.
        Report("Could not open SVG image.");
        return kStatusBadValue;
    }
    // The buffer's pixels are 0xAARRGGBB words (bytes B, G, R, A): the
    // conversion exchanges red and blue and keeps alpha as it is.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(rasterised, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rasterised);
    if (converted == nullptr) {
        Report("Could not alloc image buffer.");
        return kStatusNoMemory;
    }
    // A template whose viewBox keeps another aspect may come out a pixel
    // smaller; the rest of the image stays transparent.
    const int rows = std::min(height, converted->h);
    const std::size_t rowBytes = std::size_t(std::min(width, converted->w)) * 4;
    const auto* from = static_cast<const unsigned char*>(converted->pixels);
    for (int y = 0; y < rows; y++)
        std::memcpy(image.pixels + std::size_t(y) * std::size_t(width),
                    from + std::size_t(y) * std::size_t(converted->pitch), rowBytes);
    SDL_FreeSurface(converted);
    out = std::move(image);
    return kStatusOk;
}

PBufferWindow* RenderSVGImage(const char* svgTemplate, std::uint32_t order, int height, int width,
                              std::uint32_t color, int* status)
{
    auto* image = new PBufferWindow();
    const int result = p_render_svg_template(svgTemplate, order, height, width, color, *image);
    if (status != nullptr)
        *status = result;
    return image;
}
