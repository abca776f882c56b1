#pragma once

#include "ui/lists/UIListItem.h"

#include <cstdint>
#include <memory>

class PText2;

// UIImageItem: the list row of an image followed by a line of text, in the
// system font. The image sits at the row's indent, at a vertical position
// from 0 (top) to 1 (bottom), and is the row's drag picture. The
// backgrounds are plain ARGB values, blended over what lies below.
//
// Owns its text, and its image when it was handed over or copied (see
// SetImage). Threads: those of its list (UIList).
class UIImageItem : public UIListItem
{
public:
    static constexpr std::uint32_t kTextColor = 0xFF000000;
    static constexpr std::uint32_t kSelectedTextColor = 0xFF000000;
    static constexpr std::uint32_t kBackgroundColor = 0xFFFFFFFF;
    static constexpr std::uint32_t kSelectedBackgroundColor = 0xFFD2D2D2;
    // Between the image's right edge and the text.
    static constexpr float kImageTextGap = 10;

    // A null text is the empty line. The image is kept as it is given:
    // with `owned` the row frees it when it goes or the image is replaced,
    // without it the caller keeps it alive as long as the row shows it.
    UIImageItem(const char* text, PBufferWindow* image, bool owned, float position);
    ~UIImageItem() override;

    const char* Text() const;
    void SetText(const char* text);
    // Take effect at the next drawing; 0 draws no background.
    void SetColors(std::uint32_t textNormal, std::uint32_t textSelected,
                   std::uint32_t backgroundNormal, std::uint32_t backgroundSelected);
    // Frees the current image when the row owns it. With `owned` the row
    // takes `image` over; without it the row keeps a copy of the image and
    // its pixels, which it owns (no image when the copy cannot be had).
    // Replacing an owned image by itself keeps it.
    void SetImage(PBufferWindow* image, bool owned, float position);
    // The image (null: none), whether the row owns it and its position.
    PBufferWindow* Image(bool* owned = nullptr, float* position = nullptr) const;
    // From the last measuring: the text's top below the row's top.
    float TextTop() const { return fTextTop; }
    // Where the image is drawn in the row's current place; invalid without
    // an image.
    PRect ImageRectangle() const;

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;
    // The image itself as a view on its pixels (nothing to release), held
    // where the press met it, or at its centre when the press lay elsewhere
    // in the row. Without an image the list's default picture is used.
    void PrepareDragBitmap(PBufferWindow* image, bool* release, PPoint* grabOffset,
                           PPoint point) override;

private:
    void FreeImage();

    std::unique_ptr<PText2> fText;
    std::uint32_t fTextColor = kTextColor;
    std::uint32_t fSelectedTextColor = kSelectedTextColor;
    std::uint32_t fBackgroundColor = kBackgroundColor;
    std::uint32_t fSelectedBackgroundColor = kSelectedBackgroundColor;
    float fTextTop = 0;
    PBufferWindow* fImage = nullptr; // owned when fOwnsImage
    bool fOwnsImage = false;
    float fPosition = 0;
};
