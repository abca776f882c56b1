// The button's drawing: the box through the rounded-rectangle renderer, the
// label and second text, images and icons, and the small marks (arrows,
// mouse-over mark, row separator, underline), chosen by the layout code,
// the state, the hover and enabled flags and the colour tokens.

#include "ui/widgets/UIButton.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Pixels kept between a label and the shortcut text right of it.
constexpr float kShortcutGap = 8;

// A field holding `defaultValue`'s stand-in (1 for colours, 0 or -1 in the
// edge style) means the default token.
std::uint32_t Resolve(std::uint32_t value, std::uint32_t standIn, std::uint32_t token)
{
    return p_resolve_color(value == standIn ? token : value);
}

// Each colour channel moved towards the tint by the tint's alpha; the
// colour's own alpha stays.
std::uint32_t TintTowards(std::uint32_t color, std::uint32_t tint, int a)
{
    // Masking keeps only the alpha byte, and the loop then adds blue, green and red at shifts 0, 8
    // and 16.
    std::uint32_t result = color & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = int((color >> shift) & 0xFF);
        const int t = int((tint >> shift) & 0xFF);
        // The shift divides by 256 while the alpha ends at 255, so a channel cannot pass the tint
        // and spill into its neighbour. With a = 0x40, a channel of 0x80 moving towards 0xFF gains
        // (127 * 64) >> 8 = 31 and becomes 0x9F.
        result |= std::uint32_t(c + (((t - c) * a) >> 8)) << shift;
    }
    return result;
}

// A size entry's number (corner radius, edge width, fill style). While no
// colour manager resolves tokens, the token itself would come back as a
// huge size: `fallback` stands in.
std::uint32_t SizeValue(std::uint32_t value, std::uint32_t fallback)
{
    const std::uint32_t resolved = p_resolve_color(value);
    return p_is_color_token(resolved) ? fallback : resolved;
}

std::uint32_t WithAlpha(std::uint32_t color, std::uint32_t alpha)
{
    // The alpha is replaced, not multiplied: 0x80 on 0xFF102030 gives 0x80102030, whatever
    // transparency the colour had before.
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

PRect ImageRect(float x, float y, const PBufferWindow& image)
{
    return PRect(x, y, x + float(image.width), y + float(image.height));
}

// Rows of a small triangle: the first `width` pixels wide at (x, y), each
// next row `dy` further (1 down, -1 up), 1 further right and 2 narrower.
void FillTriangle(PBufferWindow* buffer, float x, float y, float width, float dy,
                  std::uint32_t color)
{
    // A width of 5 fills rows of 5, 3 and 1 pixels. An even width ends on a row of 2, and a width
    // of zero or less draws nothing.
    for (; width > 0; width -= 2, x += 1, y += dy)
        p_bufferfill_rectangle(buffer, PRect(x, y, x + width, y + 1), kDrawModeBlend, color);
}

} // namespace

// Works out colours, box and text places first and paints afterwards, so later marks lie over
// earlier ones. Drawing also has side effects: it may change the label text, its measured size and
// the shortening fields, which the next drawing reads again. The buffer's clip is narrowed for
// some texts and put back each time.
void UIButton::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    // Any non-zero state draws as on; this picks the selected colours, edge, images and label
    // throughout.
    const bool on = fState != 0;
    const bool enabled = IsEnabled();
    const bool checkLook =
        fLayout == kCheckBoxLook || fLayout == kRadioLook || fLayout == kPrefixCheckBoxLook;
    const bool menuLook = fLayout == kMenuLook || fLayout == kValueLook;
    // The low seven bits alone decide the image placement, so flags above them do not disturb the
    // comparisons with 20, 23, 33, 53 and 54. The named looks above are compared with the whole
    // layout code and need an exact match.
    const int kind = fLayout & 0x7F;
    UIElementWindow* elementWindow = ElementWindow();
    auto disabledLook = [elementWindow](std::uint32_t color) {
        return elementWindow != nullptr ? elementWindow->MakeDisabledColor(color)
                                        : UIElementWindow::MakeDefaultDisabledColor(color);
    };
    // Icons of a disabled button: the colour overlaid as the disabled look
    // does, its alpha kept, and the whole icon copied at the disabled alpha.
    const int disabledAlpha = int(disabledLook(0xFF000000u) >> 24);
    // The colour keeps its own alpha because the copy already applies disabledAlpha; taking the
    // disabled look's alpha here as well would fade the icon twice.
    auto disabledIconColor = [&disabledLook](std::uint32_t color) {
        return (disabledLook(color) & 0x00FFFFFFu) | (color & 0xFF000000u);
    };

    // 1, 2: colours, hover.
    std::uint32_t background = Resolve(fBackgroundColor, 1, 0xB00000);
    std::uint32_t selectedBackground = Resolve(fSelectedBackgroundColor, 1, 0xC00000);
    // Left unresolved until step 9, because the value 1 still has to be recognised there as the
    // default, and the default token differs between the looks.
    std::uint32_t textToken = fTextColor;
    std::uint32_t alpha = 255;
    if ((fBehaviour & kHoverBackground) != 0) {
        if (fHover) {
            // The hover flag alone does not bring the hover colours: the pointer is asked for
            // again and must lie in the frame. Without a window there is nothing to ask, and the
            // flag decides.
            bool inside = true;
            if (UIWindowBase* window = Window()) {
                PPoint pointer;
                unsigned int held = 0;
                window->GetMouse(&pointer, &held);
                inside = fFrame.Contains(pointer);
            }
            if (inside) {
                background = p_resolve_color(fMouseOverBackgroundColor);
                // A selected background of 0 has nothing to overlay, so it takes the hover
                // background. That is why the background is set first.
                selectedBackground = selectedBackground != 0
                                         ? OverlayColor(selectedBackground, 0x20FFFFFFu)
                                         : background;
                if (fMouseOverTextColor != 1)
                    textToken = p_resolve_color(fMouseOverTextColor);
            }
        }
        // Depends on the hover flag only, not on the pointer test above. It later fades the box
        // and image of an enabled button that is off; the other states ignore it.
        alpha = fHover ? fHoverAlpha : fIdleAlpha;
    } else if ((fBehaviour & kPassive) == 0 && fHover) {
        const std::uint32_t tint = p_resolve_color(0xB10000);
        // A tint with zero alpha would change nothing, so both colours are left as they are.
        if (const int a = int(tint >> 24); a != 0) {
            background = TintTowards(background, tint, a);
            selectedBackground = TintTowards(selectedBackground, tint, a);
        }
    }

    // 3: the box.
    PRect box = fFrame;
    // fBoxX and fBoxY are offsets from the frame's top left corner. The text places computed below
    // are offsets too, some added to the frame's corner and some to the box's.
    box.left += fBoxX;
    box.top += fBoxY;
    // A positive width is a size; zero or less is an inset from the frame's right edge. In a frame
    // from 0 to 100 with fBoxX at 4, a width of 50 ends at 54, -10 ends at 90, and 120 would end
    // at 124 but is cut to 100 below. The height follows the same rule.
    box.right = fBoxWidth > 0 ? box.left + fBoxWidth : fFrame.right + fBoxWidth;
    box.bottom = fBoxHeight > 0 ? box.top + fBoxHeight : fFrame.bottom + fBoxHeight;
    box.right = std::min(box.right, fFrame.right);
    box.bottom = std::min(box.bottom, fFrame.bottom);
    // Moves top and bottom together, so the height stays. It comes after the cut to the frame, so
    // a raised box may reach 2 pixels above the frame's top.
    if ((fBehaviour & kBoxRaised) != 0) {
        box.top -= 2;
        box.bottom -= 2;
    }
    const float boxWidth = box.Width();
    const float boxHeight = box.Height();
    const float frameWidth = fFrame.Width();
    const float frameHeight = fFrame.Height();

    // 4: label and second-text places.
    auto centred = [](float field, float outer, float inner) {
        // Zero is a real position; only a negative field asks for centring. Rounding down keeps
        // the text on whole pixels: 31 in 100 starts at 34. Content larger than the room gives a
        // negative place, which is limited after the branches.
        return field >= 0 ? field : std::floor((outer - inner) / 2);
    };
    int secondWidth = 0, secondHeight = 0;
    if (fSecondText)
        fSecondText->GetTransformedExtents(&secondWidth, &secondHeight);
    float labelX = 0, labelY = 0, secondX = 0, secondY = 0;
    bool showsSelected = false;
    if ((fBehaviour & kShortcut) != 0) {
        labelX = centred(fLabelX, frameWidth, fLabelWidth);
        labelY = centred(fLabelY, frameHeight, fLabelHeight);
        // Measured from the frame's left edge, since the second text is drawn from there. With the
        // box ending 200 pixels from it and a 30 pixel shortcut, this is 166. A 120 pixel label
        // centred in a 200 pixel frame would start at 40, and is moved to 166 - 8 - 120 = 38.
        secondX = box.right - fFrame.left - float(secondWidth) - 4;
        secondY = labelY;
        // Centred in the frame, the label reaches into the shortcut text
        // right of it (the preferred width leaves them 12 pixels together,
        // not on both sides): a computed place stays left of the shortcut.
        if (fLabelX < 0 && fSecondText)
            labelX = std::max(0.0f, std::min(labelX, secondX - kShortcutGap - fLabelWidth));
    } else if ((fBehaviour & kTwoLines) != 0) {
        labelX = centred(fLabelX, frameWidth, fLabelWidth);
        secondX = centred(fLabelX, frameWidth, float(secondWidth));
        // The side flags win over an explicit fLabelX as well. At the right, both lines share the
        // left edge computed from the label's width, so they stay aligned with each other.
        if ((fLayout & kLayoutLabelAtLeft) != 0) {
            labelX = secondX = 4;
        } else if ((fLayout & kLayoutLabelAtRight) != 0) {
            labelX = secondX = box.right - fFrame.left - fLabelWidth - 2;
        }
        // Both lines and the 2 pixels between them are centred as one block. In a frame 40 high
        // with two lines of 14, the block is 30, the label starts at 5 and the second text at 14 +
        // 5 + 2 = 21.
        labelY = centred(fLabelY, frameHeight, float(secondHeight) + fLabelHeight + 2);
        secondY = fLabelY >= 0 ? fLabelY : fLabelHeight + labelY + 2;
    } else if (menuLook || fLayout == kPrefixCheckBoxLook) {
        labelX =
            centred(fLabelX, boxWidth, fLabelWidth) + (fLabelX >= 0 ? 0 : box.left - fFrame.left);
        labelY =
            centred(fLabelY, boxHeight, fLabelHeight) + (fLabelY >= 0 ? 0 : box.top - fFrame.top);
        // The second text starts one pixel inside the frame, on the label's line; for the prefix
        // check box this puts the prefix in front of the box.
        secondX = 1;
        secondY = labelY;
    } else {
        if (!fSelectedLabel.IsEmpty()) {
            showsSelected = on;
            const PString& wanted = on ? fSelectedLabel : fLabel;
            // A shortened text matches neither source, so comparing strings would report a change
            // on every drawing. In that case the test is which of the two labels it was shortened
            // from.
            const bool stale = fLabelShortened
                                   ? fShortenedSelected != showsSelected
                                   : std::strcmp(fLabelText->Text(), wanted.String()) != 0;
            if (stale) {
                fLabelText->SetText(wanted);
                // The new text is in full again, so the flag must be cleared before step 5, which
                // then decides from the fresh measurements whether to shorten it.
                fLabelShortened = false;
                int width = 0, height = 0;
                fLabelText->GetTransformedExtents(&width, &height);
                fLabelWidth = float(width);
                fLabelHeight = float(height);
            }
        }
        labelX = centred(fLabelX, frameWidth, fLabelWidth);
        labelY = centred(fLabelY, frameHeight, fLabelHeight);
        // A non-negative offset replaces the place found so far, explicit or centred, while the
        // vertical delta is added to it.
        if (fLabelXOffset >= 0)
            labelX = fLabelXOffset;
        labelY += fLabelYDelta;
    }
    // A label too wide for its room starts at the left edge and loses its end instead of both
    // sides. Vertically it may rise up to 2 pixels.
    labelX = std::max(labelX, 0.0f);
    labelY = std::max(labelY, -2.0f);

    // 5: shortening. The measured width stays the full text's, so the test
    // is the same on every drawing; the shortened text is kept while the
    // room and the source stay the same.
    if (!checkLook && (fLayout & kLayoutLabel) != 0) {
        // For a menu look 100 wide with 4 pixels of right space, the room is 86. A label 90 wide
        // at 10 does not fit, and its limit becomes 76.
        float room = boxWidth - fLabelRightSpace;
        if (fLayout == kMenuLook)
            room -= 10;
        // Keeps the label off the arrows of step 16, whose left edge lies one pixel beyond this
        // room even when fLabelRightSpace is 0.
        if (fLayout == kValueLook)
            room -= boxHeight - 4;
        const PString& source = showsSelected ? fSelectedLabel : fLabel;
        if (fLabelWidth + labelX > room) {
            const int limit = int(room - labelX);
            // These fields are the key of the kept shortening. The label's text is not among them,
            // so code that changes the text must also clear fLabelShortened, or the old shortened
            // text stays.
            if (!fLabelShortened || fShortenedRoom != limit ||
                fShortenedMode != fStringWidthLimitMode || fShortenedSelected != showsSelected) {
                // The full source goes back in first; limiting the text already held would cut a
                // shortened label again and could not regain characters when the room grows.
                fLabelText->SetText(source);
                fLabelText->LimitStringWidth(limit, fStringWidthLimitMode, false);
                fLabelShortened = true;
                fShortenedRoom = limit;
                fShortenedMode = fStringWidthLimitMode;
                fShortenedSelected = showsSelected;
            }
        } else if (fLabelShortened) {
            // The room has grown enough for the whole label, so the full text returns without a
            // new measurement.
            fLabelText->SetText(source);
            fLabelShortened = false;
        }
    }

    // 6: the image's place.
    PBufferWindow* image = on ? fImages[1] : fImages[0];
    float imageX = 0, imageY = 0;
    // A missing image counts as zero wide and high, so the placement below works without null
    // checks.
    const float imageWidth = image != nullptr ? float(image->width) : 0;
    const float imageHeight = image != nullptr ? float(image->height) : 0;
    const float centredImageY = box.top + std::floor((boxHeight - imageHeight) / 2);
    if (fLayout == kCheckBoxLook || fLayout == kPrefixCheckBoxLook || fLayout == kRadioLook) {
        if (PBufferWindow* selected = fImages[1]) {
            // Only the on state needs a real place here, as step 13 draws no image for a check
            // look that is off.
            imageX = box.left + std::floor((boxWidth - (on ? float(selected->width) : 0)) / 2);
            imageY = box.top + std::floor((boxHeight - (on ? float(selected->height) : 0)) / 2);
        }
    } else if (kind == 20) {
        imageX = box.left + std::floor((boxWidth - imageWidth) / 2);
        imageY = centredImageY;
    } else if (kind == 23) {
        imageX = box.left + 4;
        imageY = centredImageY;
    } else if (kind == 33) {
        if ((fLayout & kLayoutLabelAtLeft) != 0)
            labelX = 4;
        else if ((fLayout & kLayoutLabelAtRight) != 0)
            labelX = box.right - fFrame.left - fLabelWidth - 2;
    } else if (kind == 53 || kind == 54) {
        // The gap is the image and 6 pixels of space. For kind 53 with a 16 pixel image it is 22:
        // a label centred at 40 moves to 51 and the image starts at 29, ending 6 pixels before the
        // label. Kind 54 mirrors this, moving the label to 29 with the image 6 pixels after its
        // end.
        const float gap = imageWidth + 6;
        if ((fLayout & kLayoutLabelAtLeft) != 0) {
            imageX = box.left + 2;
            labelX = gap + 2;
        } else if (kind == 53) {
            if ((fLayout & kLayoutLabelAtRight) != 0)
                labelX = box.right - fFrame.left - fLabelWidth - 2;
            else
                labelX += std::floor(gap / 2);
            imageX = box.left + labelX - gap;
        } else if ((fLayout & kLayoutLabelAtRight) != 0) {
            // With a 16 pixel image the image ends 8 pixels before the box's right edge, and the
            // label ends 2 pixels before the image.
            imageX = box.right - gap - 2;
            labelX = imageX - box.left - 2 - fLabelWidth;
        } else {
            labelX -= std::floor(gap / 2);
            imageX = box.left + labelX + fLabelWidth + 6;
        }
        imageY = centredImageY;
    }

    // 7, 8: radius and edge.
    PFontEngine* engine = PFontEngine::Default();
    int radius = int(SizeValue(on ? 0xC30000u : 0xB30000u, 4));
    if (engine->Scale() > 1)
        radius *= 2;
    // These looks keep only the choice between square and barely rounded. The radio look takes
    // nearly half the box's width, 9 for a box 20 wide.
    if (menuLook || fLayout == kCheckBoxLook || fLayout == kPrefixCheckBoxLook)
        radius = radius != 0 ? 1 : 0;
    else if (fLayout == kRadioLook)
        radius = int(boxWidth) / 2 - 1;
    const std::uint32_t edgeColorField = on ? fSelectedEdgeColor : fEdgeColor;
    const std::int32_t edgeWidthField = on ? fSelectedEdgeWidth : fEdgeWidth;
    const std::int32_t radiusField = on ? fSelectedEdgeRadius : fEdgeRadius;
    std::uint32_t edgeColor = Resolve(edgeColorField, 0, on ? 0xC40000 : 0xB40000);
    const std::uint32_t edgeWidth = SizeValue(
        edgeWidthField == -1 ? (on ? 0xC50000u : 0xB50000u) : std::uint32_t(edgeWidthField), 1);
    // An explicit radius replaces the look's own choice and is not doubled for a scaled font
    // engine.
    if (radiusField != -1)
        radius = int(SizeValue(std::uint32_t(radiusField), 4));
    // A corrupt radius (negative, or a colour) must not reach the renderer
    // as a huge unsigned number.
    radius = std::clamp(radius, 0, 0xFFFF);

    // 9: label colours and fill style.
    std::uint32_t labelColor;
    std::uint32_t secondColor;
    // Check looks use the same text colour on and off, as only their icon shows the state.
    if (checkLook) {
        labelColor = secondColor = Resolve(textToken, 1, 0xFF0000);
    } else if (menuLook) {
        labelColor = Resolve(textToken, 1, 0xB20000);
        secondColor = p_resolve_color(0xFF0000);
    } else {
        // A mouse-over text colour sits in textToken, so it reaches the label only while the
        // button is off; when on, fSelectedTextColor decides.
        labelColor =
            on ? Resolve(fSelectedTextColor, 1, 0xC20000) : Resolve(textToken, 1, 0xB20000);
        secondColor = labelColor;
        if ((fBehaviour & kShortcut) != 0)
            secondColor = WithAlpha(secondColor, 0x80);
    }
    const unsigned fillStyle = SizeValue(on ? fSelectedFillStyle : fFillStyle, 1);

    // 10: the box.
    const bool opaque = (fLayout & kLayoutOpaque) != 0;
    // A button outside a row has none of the three flags and gets both sides. The first segment
    // keeps only the left corners, the last only the right, and a middle one none, so neighbours
    // meet with straight edges.
    std::uint8_t corners = 0;
    if ((fBehaviour & (kRowFirst | kRowMiddle)) == 0)
        corners |= kRoundedCornersRight;
    if ((fBehaviour & (kRowMiddle | kRowLast)) == 0)
        corners |= kRoundedCornersLeft;
    const bool drawsBox = (fLayout & kLayoutNoBox) == 0;
    // Check icons are rendered as high as the box and placed at its top left corner. An icon that
    // cannot be had is skipped.
    auto drawIcon = [&](std::uint32_t code, std::uint32_t color, int iconAlpha) {
        PBufferWindow* icon = GetCachedSVGImage(code, color, int(boxHeight), 0);
        if (icon == nullptr)
            return;
        p_copy_image_fast_global_alpha(*buffer, *icon, ImageRect(box.left, box.top, *icon),
                                       kCopyModeBlend, iconAlpha);
    };
    const std::uint32_t offIcon = fLayout == kRadioLook ? IconCode("radO") : IconCode("ch0O");
    const std::uint32_t onIcon = fLayout == kRadioLook ? IconCode("radi") : IconCode("ch1F");
    if (enabled && !on) {
        if (checkLook) {
            drawIcon(offIcon, labelColor, 255);
        } else {
            if (alpha != 255) {
                background = WithAlpha(background, alpha);
                edgeColor = WithAlpha(edgeColor, alpha);
            }
            if (drawsBox)
                ui_render_rounded_rectangle(buffer, box, edgeWidth, edgeColor, unsigned(radius),
                                            background, fillStyle, false, opaque, corners);
        }
    } else if (enabled) {
        // The check icon of an on button takes the selected background as its colour, whereas the
        // off icon above takes the label's colour.
        if (checkLook)
            drawIcon(onIcon, selectedBackground, 255);
        else if (drawsBox)
            ui_render_rounded_rectangle(buffer, box, edgeWidth, edgeColor, unsigned(radius),
                                        selectedBackground, fillStyle, true, opaque, corners);
    } else {
        // Only the default is derived from the state's background through the disabled look; an
        // explicit disabled colour is used as resolved.
        const std::uint32_t fill = fDisabledBackgroundColor == 1
                                       ? disabledLook(on ? selectedBackground : background)
                                       : p_resolve_color(fDisabledBackgroundColor);
        if (checkLook)
            drawIcon(on ? onIcon : offIcon, on ? fill : disabledIconColor(labelColor),
                     disabledAlpha);
        else if (drawsBox)
            ui_render_rounded_rectangle(buffer, box, edgeWidth, disabledLook(edgeColor),
                                        unsigned(radius), fill, fillStyle, on, opaque, corners);
    }

    // 11, 12: label, second text, corner texts.
    const PRect savedClip = buffer->clip;
    if ((fLayout & kLayoutLabel) != 0) {
        fLabelText->SetColor(enabled ? labelColor : disabledLook(labelColor));
        if (checkLook) {
            // Check looks place the label from the frame's corner, the other looks from the box's
            // corner.
            fLabelText->Render(buffer, PPoint(fFrame.left + labelX, fFrame.top + labelY), 1);
        } else {
            if (enabled && !on)
                buffer->clip = savedClip & box;
            fLabelText->Render(buffer, PPoint(box.left + labelX, box.top + labelY), 1);
            buffer->clip = savedClip;
        }
        // The shortcut text is left out when the button is both disabled and on, unless another of
        // these flags also asks for the second text.
        std::uint64_t secondBits = kTwoLines | kSelectedLabelInSecondText;
        if (enabled || !on)
            secondBits |= kShortcut;
        if (fSecondText && (fBehaviour & secondBits) != 0) {
            fSecondText->SetColor(enabled ? secondColor : disabledLook(secondColor));
            buffer->clip = savedClip & fFrame;
            fSecondText->Render(buffer, PPoint(fFrame.left + secondX, fFrame.top + secondY), 1);
            buffer->clip = savedClip;
        }
    }
    // Stands outside the label block, so corner texts appear even for a layout without a label,
    // but they need the second text object to draw with.
    if ((fBehaviour & kCornerTexts) != 0 && fSecondText) {
        // Drawn through the second text, whose own text and colour are put
        // back afterwards.
        const PString kept(fSecondText->Text());
        const std::uint32_t keptColor = fSecondText->Color();
        buffer->clip = savedClip & fFrame;
        auto corner = [&](const PString& text, std::uint32_t color, bool right) {
            if (text.IsEmpty())
                return;
            fSecondText->SetText(text);
            fSecondText->SetColor(p_resolve_color(color));
            // Measured after the text is set, since the right corner text must end 2 pixels before
            // the frame's right edge.
            int width = 0, height = 0;
            fSecondText->GetTransformedExtents(&width, &height);
            const float x = right ? fFrame.right - float(width) - 2 : fFrame.left + 2;
            fSecondText->Render(buffer, PPoint(x, fFrame.bottom - float(height)), 1);
        };
        corner(fLeftCornerText, fLeftCornerColor, false);
        corner(fRightCornerText, fRightCornerColor, true);
        buffer->clip = savedClip;
        // The next drawing measures the second text in step 4, so a corner text left in it would
        // shift the shortcut or second line and be shown in its place.
        fSecondText->SetText(kept);
        fSecondText->SetColor(keptColor);
    }

    // 13: the image.
    if ((fLayout & kLayoutImage) != 0) {
        PBufferWindow* drawn = nullptr;
        int imageAlpha = 255;
        if (enabled && !on) {
            drawn = checkLook ? nullptr : fImages[0];
            imageAlpha = int(alpha);
        } else if (enabled) {
            drawn = fImages[1];
        } else {
            // A disabled image of its own is drawn at full alpha; without one, the state's image
            // is drawn at 128. The place was computed from the state's image, so a disabled image
            // of another size would sit off centre.
            drawn = fImages[2] != nullptr && !checkLook ? fImages[2] : image;
            if (checkLook && !on)
                drawn = nullptr;
            if (drawn != fImages[2])
                imageAlpha = 128;
        }
        if (drawn != nullptr)
            p_copy_image_fast_global_alpha(*buffer, *drawn, ImageRect(imageX, imageY, *drawn),
                                           kCopyModeBlend, imageAlpha);
    }

    // 14, 17: the down arrow and the submenu arrow, one unit high, at the
    // box's right end.
    auto drawArrow = [&](std::uint32_t code) {
        const std::uint32_t color = enabled ? labelColor : disabledIconColor(labelColor);
        PBufferWindow* icon = GetCachedSVGImage(code, color, int(UIElement::Unit(1)), 0);
        if (icon == nullptr)
            return;
        const float x = box.right - float(icon->width);
        const float y = box.top + std::floor((boxHeight - float(icon->height)) / 2);
        p_copy_image_fast_global_alpha(*buffer, *icon, ImageRect(x, y, *icon), kCopyModeBlend,
                                       enabled ? 255 : disabledAlpha);
    };
    // Only the low four bits count, so kind 23, which is 0x17, gets the arrow too.
    if ((fLayout & 0xF) == 7)
        drawArrow(IconCode("arrv"));

    // 15: the underline.
    if (fUnderlineColor != 0)
        p_bufferfill_rectangle(buffer,
                               PRect(fFrame.left, fFrame.bottom - 1, fFrame.right, fFrame.bottom),
                               kDrawModeBlend, fUnderlineColor);

    // 16: the value look's arrows.
    if (fLayout == kValueLook) {
        const std::uint32_t lit = p_resolve_color(0xC00000);
        // Unlit arrows contrast with the background: translucent white on a grey value below 140,
        // translucent black otherwise.
        const std::uint32_t plain = OverlayColor(
            background, ConvertToGreyscale(background) < 140 ? 0x60FFFFFFu : 0x60000000u);
        // A box 20 high ending at 100 gives x0 = 85 and a width of 11, so each arrow has rows of
        // 11 down to 1. The upper starts 8 below the box's top and grows upwards, the lower starts
        // at 11 and grows downwards. A box 9 high or less leaves no width and draws none.
        const float x0 = box.right - boxHeight + 5;
        const float width = box.right - 4 - x0;
        if (width > 0) {
            const float y0 = std::floor(boxHeight / 2) + box.top - 2;
            FillTriangle(buffer, x0, y0, width, -1, fArrowHighlight == 1 ? lit : plain);
            FillTriangle(buffer, x0, y0 + 3, width, 1, fArrowHighlight == 2 ? lit : plain);
        }
    }

    if ((fBehaviour & kSubmenuArrow) != 0)
        drawArrow(IconCode("arr>"));

    // 18: the mouse-over mark, a small downward triangle in the box's
    // bottom-right corner.
    if ((fBehaviour & kMouseOverMark) != 0 && fHover && enabled) {
        const std::uint32_t color = (fBehaviour & kMouseOverMarkSelected) != 0 && fState > 0
                                        ? p_resolve_color(0xF10000)
                                        : labelColor;
        // A box 20 high gives s = 4: rows of 5, 3 and 1 pixels, starting 3 above the bottom and
        // ending on the box's last row. Below a height of 10, s is 0 and a single pixel remains.
        const float s = std::floor(boxHeight / 10) * 2;
        float y = box.bottom - s / 2 - 1;
        float x = box.right - s - 1;
        for (float width = s + 1; width > 0 && y < box.bottom; width -= 2, x += 1, y += 1)
            p_bufferfill_rectangle(buffer, PRect(x, y, x + width, y + 1), kDrawModeBlend, color);
    }

    // 19: the separator of a row segment followed by another.
    if (drawsBox && (fBehaviour & (kRowFirst | kRowMiddle)) != 0 && (fBehaviour & kRowLast) == 0)
        p_bufferfill_rectangle(buffer, PRect(box.right - 1, box.top + 1, box.right, box.bottom - 1),
                               kDrawModeBlend, 0x30FFFFFFu);
}
