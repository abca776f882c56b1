/*
 * Measures, places and draws a row made of an image and one line of text. CalculatePreferredSize
 * stores the text's top, which Render uses later, so measuring has to come before drawing.
 * ImageRectangle alone works out where the image lies, and both Render and PrepareDragBitmap go
 * through it. The image pointer and its ownership flag are kept in step by the constructor,
 * SetImage and FreeImage.
 */
#include "ui/lists/UIImageItem.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListRowPrivate.h"

#include <algorithm>
#include <cmath>

using list_row_detail::BlockHeight;
using list_row_detail::BlockTop;
using list_row_detail::ClipScope;
using list_row_detail::LineMetrics;
using list_row_detail::MeasureLine;
using list_row_detail::RowDrawableColour;

namespace
{

constexpr UIFlags kImageRowFlags = UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                                   UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT |
                                   UI_WILL_DRAW;

// An image object can exist without pixels or with an empty size; such an image is no use as a
// drag picture.
bool ImageHasPixels(const PBufferWindow* image)
{
    return image != nullptr && image->pixels != nullptr && image->width > 0 && image->height > 0;
}

} // namespace

// A null image clears the ownership flag, so a set flag means there is an image to delete.
UIImageItem::UIImageItem(const char* text, PBufferWindow* image, bool owned, float position)
    : UIListItem(nullptr, nullptr),
      fText(std::make_unique<PText2>(text != nullptr ? text : "", nullptr, kTextColor)),
      fImage(image), fOwnsImage(owned && image != nullptr), fPosition(position)
{
    SetFlags(Flags() | kImageRowFlags);
    fSearchText = PString(text != nullptr ? text : "");
}

UIImageItem::~UIImageItem()
{
    FreeImage();
}

// Both fields are reset, so a second call deletes nothing.
void UIImageItem::FreeImage()
{
    if (fOwnsImage)
        delete fImage;
    fImage = nullptr;
    fOwnsImage = false;
}

const char* UIImageItem::Text() const
{
    return fText->Text();
}

void UIImageItem::SetText(const char* text)
{
    fText->SetText(text != nullptr ? text : "");
    list_row_detail::FollowTextChange(*this, *fText);
}

void UIImageItem::SetColors(std::uint32_t textNormal, std::uint32_t textSelected,
                            std::uint32_t backgroundNormal, std::uint32_t backgroundSelected)
{
    fTextColor = textNormal;
    fSelectedTextColor = textSelected;
    fBackgroundColor = backgroundNormal;
    fSelectedBackgroundColor = backgroundSelected;
}

void UIImageItem::SetImage(PBufferWindow* image, bool owned, float position)
{
    // The copy is made before the current image goes: the caller may hand
    // in the very image the row holds.
    PBufferWindow* next = image;
    if (!owned && image != nullptr)
        next = image->CloneWithImageData();
    if (next != fImage)
        FreeImage();
    fImage = next;
    // Whatever is held now was handed over or cloned, so having an image means owning it. An image
    // that was only borrowed at construction becomes owned when it is handed in again with
    // `owned`.
    fOwnsImage = next != nullptr;
    fPosition = position;
    RedrawRow();
}

PBufferWindow* UIImageItem::Image(bool* owned, float* position) const
{
    if (owned != nullptr)
        *owned = fOwnsImage;
    if (position != nullptr)
        *position = fPosition;
    return fImage;
}

void UIImageItem::CalculatePreferredSize()
{
    const LineMetrics text = MeasureLine(*fText);
    // The text's top comes from its own line metrics, so a taller image does not push the text
    // down.
    fTextTop = BlockTop(text);
    // In a list the row is as wide as the list's data; outside one it is as wide as the text,
    // without the image.
    const float width = fList != nullptr ? fList->DataRectangle().Width() : text.width;
    float height = BlockHeight(text);
    // A 32 pixel image asks for a row of at least 34.
    if (fImage != nullptr)
        height = std::max(height, float(fImage->height) + 2);

    SetPreferredSizeAndAdjustedLimits(width, height);
    ApplyLayoutPostProcessing();
}

PRect UIImageItem::ImageRectangle() const
{
    if (fImage == nullptr)
        return PRect(0, 0, -1, -1);
    const PRect row = RowRectangle();
    const float width = float(fImage->width);
    const float height = float(fImage->height);
    // A position outside 0 .. 1 (or none at all) would put the image
    // outside its row.
    const float position = std::isfinite(fPosition) ? std::clamp(fPosition, 0.0f, 1.0f) : 0.0f;
    // The image moves within the room the row leaves: 20 pixels high in a row of 40, at 0.5, it
    // starts 10 pixels down. The lower bound keeps one pixel above it at position 0 and also
    // applies when the image is taller than the row, where the product is not positive.
    const float down = std::max(1.0f, std::floor(position * (row.Height() - height)));
    const float left = row.left + IndentX();
    return PRect(left, row.top + down, left + width, row.top + down + height);
}

void UIImageItem::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    PRect area = fFrame;
    if (fList != nullptr && !IsItemVisibleInList(&area))
        return;
    ClipScope clip(buffer, area);
    const PRect row = RowRectangle();

    const std::uint32_t background = fSelected ? fSelectedBackgroundColor : fBackgroundColor;
    if (background != 0)
        p_bufferfill_rectangle(buffer, row, kDrawModeBlend, background);

    float textLeft = row.left + IndentX();
    if (fImage != nullptr) {
        p_copy_image_fast(*buffer, *fImage, ImageRectangle(), kCopyModeBlend);
        textLeft += float(fImage->width) + kImageTextGap;
    }

    const std::uint32_t colour = RowDrawableColour(fSelected ? fSelectedTextColor : fTextColor);
    // The colour is set at each drawing because one text object serves both the normal and the
    // selected state. A resolved colour of 0 draws no text.
    if (colour != 0) {
        fText->SetColor(colour);
        fText->Render(buffer, PPoint(textLeft, row.top + fTextTop), 1);
    }
}

void UIImageItem::PrepareDragBitmap(PBufferWindow* image, bool* release, PPoint* grabOffset,
                                    PPoint point)
{
    if (image == nullptr || !ImageHasPixels(fImage))
        return;
    // A view: the drag shows the image's own pixels and frees nothing.
    *image = *fImage;
    if (release != nullptr)
        *release = false;
    if (grabOffset == nullptr)
        return;
    const PRect placed = ImageRectangle();
    // The left and top edges belong to the image, the right and bottom ones do not: placed at 10
    // and 20 wide, it is met from 10 up to just below 30, and a press at 14 is held at 4.
    const bool onImage = point.x >= placed.left && point.x < placed.right &&
                         point.y >= placed.top && point.y < placed.bottom;
    if (onImage)
        *grabOffset = PPoint(point.x - placed.left, point.y - placed.top);
    else
        *grabOffset =
            PPoint(std::floor(float(fImage->width) / 2), std::floor(float(fImage->height) / 2));
}
