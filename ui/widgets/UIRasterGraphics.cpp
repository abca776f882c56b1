#include "ui/widgets/UIRasterGraphics.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{

// What the base is built with; the flag word is replaced right after.
constexpr UIFlags kBaseFlags = 0x48;

// A pixel count along one side: at most `limit`, 0 for anything not above 0
// (NaN included).
int ClampToPixels(float value, int limit)
{
    if (!(value > 0))
        return 0;
    return value >= float(limit) ? limit : int(value);
}

} // namespace

struct UIRasterGraphics::Content {
    PBufferWindow* source = nullptr;
    bool owns = false;
    std::unique_ptr<PBufferWindow> view;
    bool privateCopy = false;

    // The view of the W x H pixels from (left, top) of an image whose rows
    // are `stride` pixels long, `rows` rows high, cut to what the image
    // holds. In place when asked and possible (whole rows: a view has no row
    // stride of its own), else a private copy.
    int MakeView(std::uint32_t* pixels, int stride, int rows, int left, int top, int w, int h,
                 bool copy)
    {
        left = std::clamp(left, 0, stride);
        top = std::clamp(top, 0, rows);
        w = std::min(w, stride - left);
        h = std::min(h, rows - top);
        if (w <= 0 || h <= 0)
            return kStatusBadValue;
        const PRect frame(0, 0, float(w), float(h));
        std::uint32_t* first = pixels + std::size_t(top) * std::size_t(stride) + std::size_t(left);
        if (!copy && left == 0 && w == stride) {
            view = std::make_unique<PBufferWindow>(frame, 4, first);
            return kStatusOk;
        }
        auto copied = std::make_unique<PBufferWindow>(frame, 4);
        if (copied->InitCheck() != kStatusOk || copied->pixels == nullptr)
            return kStatusNoMemory;
        for (int y = 0; y < h; y++)
            std::memcpy(copied->pixels + std::size_t(y) * std::size_t(w),
                        first + std::size_t(y) * std::size_t(stride),
                        std::size_t(w) * sizeof(std::uint32_t));
        view = std::move(copied);
        privateCopy = true;
        return kStatusOk;
    }
};

UIRasterGraphics::UIRasterGraphics(PRect frame, const char* name, PBufferWindow* source, bool owns,
                                   PPoint offset, PRect sourceRect, int width, int height)
    : UIElement(frame, name, kBaseFlags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fWantedWidth(frame.Width()), fWantedHeight(frame.Height())
{
    SetFlags(kFlags);
    (void)SetTo(source, owns, offset, sourceRect, width, height);
}

UIRasterGraphics::UIRasterGraphics(PRect frame, PBufferWindow* source, bool owns)
    : UIElement(frame, nullptr, kBaseFlags, 1, kNoLimit, 1, kNoLimit, 0, 0), fOpaqueCopy(true),
      fWantedWidth(frame.Width()), fWantedHeight(frame.Height())
{
    SetFlags(kFlags);
    (void)SetTo(source, owns, PPoint(0, 0), PRect(0, 0, -1, -1), -1, -1);
}

UIRasterGraphics::UIRasterGraphics(PBufferWindow* source, bool owns)
    : UIElement(PRect(0, 0, 16, 16), nullptr, kBaseFlags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fWantedWidth(source != nullptr ? float(source->BufferWidth()) : 0),
      fWantedHeight(source != nullptr ? float(source->BufferHeight()) : 0)
{
    SetFlags(kFlags);
    (void)SetTo(source, owns, PPoint(0, 0), PRect(0, 0, -1, -1), -1, -1);
}

UIRasterGraphics::UIRasterGraphics(PRect frame, const char* name, std::uint32_t* pixels,
                                   int pixelWidth, int pixelHeight, bool inPlace, PPoint offset,
                                   PRect sourceRect, int width, int height, bool key,
                                   std::uint32_t keyColor)
    : UIElement(frame, name, kBaseFlags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fWantedWidth(frame.Width()), fWantedHeight(frame.Height())
{
    SetFlags(kFlags);
    (void)SetTo(pixels, pixelWidth, pixelHeight, inPlace, offset, sourceRect, width, height, key,
                keyColor);
}

UIRasterGraphics::~UIRasterGraphics()
{
    ReleaseContent();
}

// --- content -------------------------------------------------------------------

bool UIRasterGraphics::LockForChange()
{
    return fWindow == nullptr || fWindow->LockViewHierarchy();
}

void UIRasterGraphics::UnlockAfterChange()
{
    // The redraw reads the frame, which the lock guards.
    Invalidate(false);
    if (fWindow != nullptr)
        fWindow->UnlockViewHierarchy();
}

void UIRasterGraphics::Replace(Content& content)
{
    PBufferWindow* oldSource = fOwnsSource ? fSource : nullptr;
    // The old view goes first: it may point into the old source.
    fView = std::move(content.view);
    fPrivateCopy = content.privateCopy;
    fSource = content.source;
    fOwnsSource = content.owns;
    // Handing the element the image it already owns must not free it.
    if (oldSource != nullptr && oldSource != fSource)
        delete oldSource;
}

void UIRasterGraphics::ReleaseContent()
{
    Content none;
    Replace(none);
}

int UIRasterGraphics::SetTo(PBufferWindow* source, bool owns, PPoint offset, PRect /*unused*/,
                            int width, int height)
{
    if (!LockForChange())
        return kStatusNotAllowed;
    Content content;
    content.source = source;
    content.owns = owns && source != nullptr;
    int status = kStatusBadValue;
    if (source != nullptr && source->pixels != nullptr && source->bytes_per_pixel == 4) {
        const int sourceWidth = source->BufferWidth();
        const int sourceHeight = source->BufferHeight();
        // The whole of an image the caller keeps is copied, so the caller
        // may free it at once.
        const bool copy = !owns && (width <= 0 || width == sourceWidth) &&
                          (height <= 0 || height == sourceHeight);
        status = content.MakeView(source->pixels, sourceWidth, sourceHeight, 0, 0,
                                  width > 0 ? width : sourceWidth,
                                  height > 0 ? height : sourceHeight, copy);
    }
    Replace(content);
    fOffset = offset;
    UnlockAfterChange();
    return status;
}

int UIRasterGraphics::SetTo(std::uint32_t* pixels, int pixelWidth, int pixelHeight, bool inPlace,
                            PPoint offset, PRect sourceRect, int width, int height, bool key,
                            std::uint32_t keyColor)
{
    if (!LockForChange())
        return kStatusNotAllowed;
    Content content;
    int status = kStatusBadValue;
    if (pixels != nullptr && pixelWidth > 0 && pixelHeight > 0) {
        if (key) {
            // Counted in 64 bits: the product can pass the range of an int.
            const std::size_t count = std::size_t(pixelWidth) * std::size_t(pixelHeight);
            for (std::size_t i = 0; i < count; i++) {
                if (pixels[i] == keyColor)
                    pixels[i] &= 0x00FFFFFFu;
            }
        }
        const bool haveRect = sourceRect.IsValidAndNotEmpty();
        // Only the part of the rectangle that lies on the pixels is shown.
        const PRect r = sourceRect & PRect(0, 0, float(pixelWidth), float(pixelHeight));
        if (!haveRect || r.IsValidAndNotEmpty()) {
            const int left = haveRect ? ClampToPixels(r.left, pixelWidth) : 0;
            const int top = haveRect ? ClampToPixels(r.top, pixelHeight) : 0;
            const int w = width > 0  ? width
                          : haveRect ? ClampToPixels(r.Width(), pixelWidth)
                                     : pixelWidth;
            const int h = height > 0 ? height
                          : haveRect ? ClampToPixels(r.Height(), pixelHeight)
                                     : pixelHeight;
            const bool copy = (width <= 0 || width == pixelWidth) &&
                              (height <= 0 || height == pixelHeight) && (haveRect || !inPlace);
            status = content.MakeView(pixels, pixelWidth, pixelHeight, left, top, w, h, copy);
        }
    }
    Replace(content);
    fOffset = offset;
    UnlockAfterChange();
    return status;
}

void UIRasterGraphics::SetAlpha(std::uint32_t color, std::uint8_t value, std::uint32_t* pixels,
                                int count)
{
    if (pixels == nullptr)
        return;
    const std::uint32_t alpha = std::uint32_t(value) << 24;
    for (int i = 0; i < count; i++) {
        if (pixels[i] == color)
            pixels[i] = (pixels[i] & 0x00FFFFFFu) | alpha;
    }
}

// --- drawing and size ----------------------------------------------------------------

void UIRasterGraphics::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr || !fView)
        return;
    const PPoint scroll = DataPosition();
    const float x = fFrame.left + fOffset.x - std::floor(scroll.x + 0.499f);
    const float y = fFrame.top + fOffset.y - std::floor(scroll.y + 0.499f);
    const PRect r(x, y, x + float(fView->BufferWidth()), y + float(fView->BufferHeight()));
    p_copy_image_fast(*buffer, *fView, r, fOpaqueCopy ? kCopyModeCopy : kCopyModeBlend);
    // Whatever the image's own alpha, the area it covers ends up opaque.
    p_bufferfill_rectangle(buffer, r, kDrawModeAlphaOnly, 0xFF000000u);
}

void UIRasterGraphics::CalculatePreferredSize()
{
    SetPreferredSizeAndAdjustedLimits(fWantedWidth, fWantedHeight);
    SetDataRectangle(PRect(0, 0, fWantedWidth, fWantedHeight), 1, 1, false);
    ApplyLayoutPostProcessing();
}
