#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <memory>

class PBufferWindow;

// UIRasterGraphics: shows a ready-made ARGB image (an icon, a logo, a
// picture the caller computed) in the element tree, at the element's top
// left plus an offset, and asks the layout for a fixed size. It draws a view
// of the image: a private copy when the caller keeps the image and shows all
// of it, else a view on the image's own pixels, which must then outlive the
// element (or be owned by it). Takes no input.
//
// Ownership: the view is always the element's. An owned source image is
// deleted with the content it belongs to; deleting it frees its pixels only
// when the image owns them (pixels it merely points at, embedded images or a
// caller's array, are never freed here).
//
// Threads: SetTo changes the content under the window's view-hierarchy
// lock, which the window also holds while drawing; the constructors run
// before the element is in a window.
class UIRasterGraphics : public UIElement
{
public:
    // UI_WILL_DRAW and the four adjusting flags: the minimum and maximum
    // size follow the preferred one.
    static constexpr UIFlags kFlags = 0x3C0040;

    // Takes ownership of `source` when `owns`. Asks for the frame's size.
    UIRasterGraphics(PRect frame, const char* name, PBufferWindow* source, bool owns, PPoint offset,
                     PRect sourceRect, int width, int height);
    // Draws by copying, alpha included, rather than blending.
    UIRasterGraphics(PRect frame, PBufferWindow* source, bool owns);
    // Asks for the source's size.
    UIRasterGraphics(PBufferWindow* source, bool owns);
    // Raw 0xAARRGGBB pixels, rows `pixelWidth` long; see the pixel SetTo.
    UIRasterGraphics(PRect frame, const char* name, std::uint32_t* pixels, int pixelWidth,
                     int pixelHeight, bool inPlace, PPoint offset, PRect sourceRect, int width,
                     int height, bool key, std::uint32_t keyColor);
    ~UIRasterGraphics() override;
    UIRasterGraphics(const UIRasterGraphics&) = delete;
    UIRasterGraphics& operator=(const UIRasterGraphics&) = delete;

    // Replaces the content with the source (takes ownership when `owns`),
    // shown W x H: the width and height when above 0, else the source's,
    // never more than the source holds. The rectangle is not used. The
    // whole of a source the caller keeps is copied, so the caller may free
    // it at once; any other view points into the source.
    //
    // kStatusNotAllowed, with nothing changed and the source still the
    // caller's, when the element is in a window whose lock cannot be had
    // (closed, or reserved for another thread). Otherwise the old content is
    // released and an owned source is the element's, also when it is
    // refused: kStatusBadValue for a null source, one without 32-bit pixels
    // or an empty size (nothing is shown), kStatusNoMemory when the copy
    // cannot be had.
    [[nodiscard]] int SetTo(PBufferWindow* source, bool owns, PPoint offset, PRect unused,
                            int width, int height);
    // Replaces the content with raw pixels, rows `pixelWidth` long, which
    // the caller keeps. Shows the part starting at the source rectangle's
    // left top (truncated; (0, 0) for an invalid rectangle), W x H: the width
    // and height when above 0, else the rectangle's, else the pixels', cut
    // to what the pixels hold. A private copy is made when the whole width
    // and height are shown (arguments 0 or less, or equal to the pixels')
    // and either the rectangle is valid or `inPlace` is false; otherwise the
    // element views the pixels in place, which must then outlive it. With
    // `key`, every pixel of the array equal to the key colour gets alpha 0
    // first, in the caller's array. Statuses as above.
    [[nodiscard]] int SetTo(std::uint32_t* pixels, int pixelWidth, int pixelHeight, bool inPlace,
                            PPoint offset, PRect sourceRect, int width, int height, bool key,
                            std::uint32_t keyColor);
    // Writes `value` into the alpha byte of each of the `count` pixels equal
    // to `color`.
    static void SetAlpha(std::uint32_t color, std::uint8_t value, std::uint32_t* pixels, int count);

    // The pixels drawn; null when there are none.
    const PBufferWindow* View() const { return fView.get(); }
    bool IsPrivateCopy() const { return fPrivateCopy; }
    bool IsOpaqueCopy() const { return fOpaqueCopy; }
    PPoint Offset() const { return fOffset; }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;

private:
    // The content SetTo builds before it replaces the old one.
    struct Content;

    // Takes the window's lock when the element is in one; false when it
    // cannot be had.
    bool LockForChange();
    void UnlockAfterChange();
    // Swaps in the new content and lets the old one go, keeping a source
    // that the new content uses again.
    void Replace(Content& content);
    void ReleaseContent();

    PBufferWindow* fSource = nullptr; // owned when fOwnsSource
    bool fOwnsSource = false;
    PPoint fOffset;
    std::unique_ptr<PBufferWindow> fView;
    bool fOpaqueCopy = false;
    bool fPrivateCopy = false;
    float fWantedWidth = 0;
    float fWantedHeight = 0;
};
