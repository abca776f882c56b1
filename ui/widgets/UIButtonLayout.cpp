// The button's measuring (the box and label places the drawing uses, and the
// element's sizes) and the presets that turn a plain button into a tool
// button, a hover button, an icon graphic, a radio button or an operations
// button.

#include "ui/widgets/UIButton.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/icons/Bitmaps.h"

#include <algorithm>
#include <cmath>

namespace
{

float StandardButtonHeight()
{
    return PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
}

// Tool-button sizes of 7 and less are offsets to the button height.
int ToolSize(int size)
{
    // With a button height of 24, size 2 becomes 26 and -4 becomes 20, while 8 and above are taken
    // as they are.
    if (size <= 7)
        size += static_cast<int>(StandardButtonHeight());
    return size;
}

// Rounds the scaled size to the nearest pixel: 21 at 0.75 is 15.75 and gives 16.
int PixelSize(int size, float scale)
{
    return scale == 1.0f ? size : static_cast<int>(scale * static_cast<float>(size) + 0.5f);
}

int TextWidth(PText2& text)
{
    int width = 0, height = 0;
    text.GetTransformedExtents(&width, &height);
    return width;
}

} // namespace

// Works in stages: the box from the font metrics, the content size w by h from the texts or the
// image, then the limits and preferred size from w, h and the extras. The box and label fields it
// writes are also what drawing uses, so a change of text, font or layout code needs a new
// measuring. fLabelText must exist, as it is used without a check.
void UIButton::CalculatePreferredSize()
{
    // The limits start from the declared ones on every measuring, as the
    // layout pass does, so a measuring outside the pass (a new label) is not
    // held to the sizes of the last one.
    fMinWidth = fDeclaredMinWidth;
    fMaxWidth = fDeclaredMaxWidth;
    fMinHeight = fDeclaredMinHeight;
    fMaxHeight = fDeclaredMaxHeight;

    PFontEngine* engine = PFontEngine::Default();
    PFont* font = fLabelText->Font();
    // Set only for the fallback font fetched here. A font that belongs to the text is not released
    // at the end.
    PFont* ownFont = nullptr;
    if (font == nullptr)
        font = ownFont = engine->GetFont("system", 0, 0, 0);
    std::int32_t ascent = 0, minusDescent = 0, gap = 0;
    if (font != nullptr)
        font->GetHeight(&ascent, &minusDescent, &gap);
    const float A = static_cast<float>(ascent);
    // The line height: an ascent of 12, a minusDescent of -3 and a gap of 1 give 16, which puts
    // checkLabelX at 24.
    const float L = A - static_cast<float>(minusDescent) + static_cast<float>(gap);
    const float B = engine->GetStandardButtonHeight(nullptr, font);
    const float checkLabelX = std::floor(1.5f * L);

    // The box's x after a prefix text (menu and prefix check-box looks).
    auto boxAfterPrefix = [this]() {
        // Uses fSecondText without a check, so the callers below test it first. A prefix 50 wide
        // puts the box at 60; a divider of 80 moves it to 80, while one of 40 changes nothing.
        float prefix = 0;
        if (!fSelectedLabel.IsEmpty())
            prefix = static_cast<float>(TextWidth(*fSecondText)) + 10;
        return fDivider > 0 && fDivider > prefix ? fDivider : prefix;
    };

    switch (fLayout) {
    case kMenuLook:
    case kValueLook:
        if (fSecondText)
            fBoxX = boxAfterPrefix();
        else
            fBoxX = fDivider > 0 ? fDivider : 0;
        fBoxY = fBoxWidth = fBoxHeight = 0;
        break;
    case kCheckBoxLook:
    case kRadioLook: {
        // With a line height of 16 and a button height of 24 the square is 18 wide and starts 3
        // below the top.
        const float side = std::floor(L + 2);
        fBoxX = fDivider > 0 ? fDivider + 1 : 1;
        fBoxY = std::floor((B - side) / 2);
        fBoxWidth = fBoxHeight = side;
        break;
    }
    case kPrefixCheckBoxLook: {
        const float side = std::floor(L + 2);
        if (fSecondText) {
            fBoxX = boxAfterPrefix();
            fBoxY = std::floor((B - side) / 2);
        } else {
            fBoxX = fDivider > 0 ? fDivider : 0;
            fBoxY = 0;
        }
        fBoxWidth = fBoxHeight = side;
        break;
    }
    default:
        fBoxX = fBoxY = fBoxWidth = fBoxHeight = 0;
        break;
    }

    // fLabelText may still hold a shortened text. Measuring that would make the button ask for the
    // cut width, so the full label goes back first.
    if (fLabelShortened) {
        fLabelText->SetText(fLabel);
        fLabelShortened = false;
    }
    int labelWidth = 0, labelHeight = 0;
    fLabelText->GetTransformedExtents(&labelWidth, &labelHeight);
    fLabelWidth = static_cast<float>(labelWidth);
    fLabelHeight = static_cast<float>(labelHeight);
    const float W = fLabelWidth;
    const float H = fLabelHeight;

    const int kind = fLayout & 0x7F;
    float w = 0, h = 0;
    float firstHeight = 0; // the check-box looks' height before the button height
    if (fLayout == kMenuLook || fLayout == kValueLook) {
        fLabelX = 8;
        fLabelY = -1;
        // The box size has to wait until the label is measured: an ascent of 12 and a label 40
        // wide give 24 + 40 + 8 = 72.
        fBoxWidth = 2 * A + W + 8;
        fBoxHeight = B;
        w = fBoxWidth + fBoxX;
        h = B;
    } else if (fLayout == kCheckBoxLook || fLayout == kRadioLook) {
        fLabelX = checkLabelX;
        fLabelY = 1;
        // Without a label the width ends just after the box, 1 + 18 + 1 = 20. A label 40 wide with
        // checkLabelX at 24 gives 65.
        w = (W < 1 ? fBoxX + fBoxWidth : W + checkLabelX) + 1;
        firstHeight = H + 4;
    } else if (fLayout == kPrefixCheckBoxLook) {
        fLabelX = fLabelY = 1;
        // From here on the label size fields describe the second text when there is one. With
        // checkLabelX at 24, a second text 50 wide gives w = 76, and a divider of 80 raises it to
        // 104.
        if (fSecondText) {
            int secondWidth = 0, secondHeight = 0;
            fSecondText->GetTransformedExtents(&secondWidth, &secondHeight);
            fLabelWidth = static_cast<float>(secondWidth);
            fLabelHeight = static_cast<float>(secondHeight);
        }
        w = fLabelX + fLabelWidth + 1 + checkLabelX;
        if (fDivider > 0 && fDivider + checkLabelX > w)
            w = fDivider + checkLabelX;
        firstHeight = fLabelHeight + fLabelY + 3;
    } else if (kind == 53) {
        const float g = fImages[0] != nullptr ? static_cast<float>(fImages[0]->width) : 0;
        fLabelX = g + 6;
        fLabelY = -1;
        w = (W > 0 ? W + g + 6 : fBoxX + fBoxWidth) + 1;
        h = H + 2 < B ? B : H + 2;
    } else if (kind == 20) {
        // MakeToolButton's layout 148 lands here, as 148 AND 0x7F is 20. A missing image gives 1
        // by 1, which makes the preferred size below fall back to the frame's.
        w = fImages[0] != nullptr ? static_cast<float>(fImages[0]->width) : 1;
        h = fImages[0] != nullptr ? static_cast<float>(fImages[0]->height) : 1;
    } else {
        fLabelX = fLabelY = -1;
        // Fills a single line up to the button height: B of 24 and H of 14 leave 10, which kind 33
        // adds to h for a preferred height of 24.
        fExtraHeight = B - H;
        if ((fBehaviour & kTwoLines) != 0 && fSecondText) {
            int secondWidth = 0, secondHeight = 0;
            fSecondText->GetTransformedExtents(&secondWidth, &secondHeight);
            w = std::max(W, static_cast<float>(secondWidth));
            h = B + static_cast<float>(secondHeight);
        } else if ((fBehaviour & kShortcut) != 0 && fSecondText) {
            w = std::max(W, W + static_cast<float>(TextWidth(*fSecondText)) + 12);
            h = H;
        } else {
            w = W;
            h = H;
        }
    }
    if (fLayout == kCheckBoxLook || fLayout == kRadioLook || fLayout == kPrefixCheckBoxLook) {
        float offset = 0;
        engine->GetStandardButtonHeight(&offset, font);
        // Replaces the provisional fLabelY. Content that fits takes the button height; a label 30
        // high at offset 4 gives 37 instead.
        fLabelY = offset;
        // The label's height here is the second text's for the prefix look.
        h = firstHeight < B ? B : fLabelY + fLabelHeight + 3;
    }
    if (ownFont != nullptr)
        ownFont->Release();

    // An explicit extra wins over the derived one, so this has to follow the branch that computes
    // fExtraHeight.
    if (fExtraHeightOverride >= 0)
        fExtraHeight = fExtraHeightOverride;
    if (fExtraWidthOverride >= 0)
        fExtraWidth = fExtraWidthOverride;
    // Cleared only now, because the menu and value looks have already used fBoxWidth to get w.
    if ((fBehaviour & kBoxSpansFrame) != 0)
        fBoxWidth = 0;

    if (w <= 1 && h <= 1) {
        fPreferredWidth = fFrame.Width();
        fPreferredHeight = fFrame.Height();
    } else {
        // Label kinds get room around the content. With both width flags set, w of 40 and
        // fExtraWidth of 30 give a minimum of 50 and a maximum of 70; kind 33 then prefers 70,
        // kinds 53 and 54 prefer 50.
        const bool labelBox = kind == 33 || kind == 53 || kind == 54;
        if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            fMinWidth = w + (labelBox ? 10 : 0);
        if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            fMinHeight = h + (labelBox ? 4 : 0);
        if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
            fMaxWidth = w + (labelBox ? fExtraWidth : 0);
        else if (fMaxWidth < fMinWidth)
            fMaxWidth = fMinWidth;
        if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
            fMaxHeight = h + (labelBox ? fExtraHeight : 0);
        else if (fMaxHeight < fMinHeight)
            fMaxHeight = fMinHeight;
        if (kind == 33) {
            fPreferredWidth = w + fExtraWidth;
            fPreferredHeight = h + fExtraHeight;
        } else {
            fPreferredWidth = std::max(w, fMinWidth);
            fPreferredHeight = h;
        }
    }
    if ((fFlags & UI_SET_PREFERRED_WIDTH_TO_MINIMUM) != 0)
        fPreferredWidth = fMinWidth;
    ApplyLayoutPostProcessing();
}

// --- presets ------------------------------------------------------------------------------

UIButton::UIButton(unsigned int icon, bool push, const char* help, int size, float scale,
                   unsigned int color, unsigned int selectedColor)
    : UIButton(static_cast<const char*>(nullptr), 0.0f)
{
    // Runs first because it assigns fBehaviour and fLayout whole; the hover look is laid over the
    // result. Clearing kLayoutNoBox turns 148 into 20, which is measured the same way.
    MakeToolButton(icon, icon, push, help, size, scale, color, selectedColor);
    fLayout &= ~kLayoutNoBox;
    fMouseOverBackgroundColor = 0xA30000;
    fBackgroundColor = fSelectedBackgroundColor = fDisabledBackgroundColor = 0;
    const int radius = static_cast<int>(std::floor(StandardButtonHeight() / 2));
    SetEdgeStyle(0, 0, radius);
    SetSelectedEdgeStyle(0, 0, radius);
    fFillStyle = fSelectedFillStyle = 0;
    fBehaviour |= kHoverBackground;
}

void UIButton::MakeToolButton(unsigned int icon, unsigned int selectedIcon, bool push,
                              const char* help, int size, float scale, unsigned int color,
                              unsigned int selectedColor)
{
    fBehaviour = push ? kReportAtRelease : kToggle;
    fLayout = 148;
    size = ToolSize(size);
    // The scale affects only the image; the element itself is forced to the unscaled size further
    // down.
    const int pixels = PixelSize(size, scale);
    if (color == 0)
        color = p_resolve_color(0xA00000);
    PBufferWindow* normal = GetCachedSVGImage(icon, color, pixels, 0);
    // The icon cache owns its images.
    ReplaceImage(0, normal, false);
    // Without a normal image the selected and disabled slots stay as they were.
    if (normal != nullptr) {
        if (icon == IconCode("clea")) {
            ReplaceImage(1, GetCachedSVGImage(selectedIcon, 0xFFFF6060u, pixels, 0), false);
            ReplaceImage(2, nullptr, false);
        } else if (icon == IconCode("flsh")) {
            ReplaceImage(1,
                         GetCachedSVGImage(selectedIcon,
                                           selectedColor != 0 ? selectedColor : 0xA10000u, pixels,
                                           0),
                         false);
            // The disabled image starts from the default icon colour, whatever `color` was passed.
            ReplaceImage(2,
                         GetCachedSVGImage(
                             icon, OverlayColor(p_resolve_color(0xA00000), 0x40000000u), pixels, 0),
                         false);
        } else {
            ReplaceImage(1,
                         GetCachedSVGImage(selectedIcon,
                                           selectedColor != 0 ? selectedColor : 0xA10000u, pixels,
                                           0),
                         false);
            ReplaceImage(2, nullptr, false);
        }
    }
    AddLayoutRuleForceWidth(static_cast<float>(size));
    AddLayoutRuleForceHeight(static_cast<float>(size));
    fOrtho = 0.5f;
    if (help != nullptr && help[0] != '\0')
        SetHelpText(help);
}

// Adds to the existing behaviour, so it belongs after a preset that assigns it, such as
// MakeToolButton or MakeIconGraphics. A negative radius becomes half the button height rounded
// down, 12 for a height of 25.
void UIButton::MakeHoverBackground(unsigned int color, int radius, bool keepSelected)
{
    fLayout &= ~kLayoutNoBox;
    if (color != 2)
        fMouseOverBackgroundColor = color;
    fBackgroundColor = 0;
    if (!keepSelected)
        fSelectedBackgroundColor = 0;
    fDisabledBackgroundColor = 0;
    if (radius < 0)
        radius = static_cast<int>(std::floor(StandardButtonHeight() / 2));
    SetEdgeStyle(0, 0, radius);
    SetSelectedEdgeStyle(0, 0, radius);
    fFillStyle = fSelectedFillStyle = 0;
    fBehaviour |= kHoverBackground;
}

void UIButton::MakeIconGraphics(unsigned int icon, int size, float scale, unsigned int color)
{
    // Assigned rather than added, so behaviour bits set earlier are dropped.
    fBehaviour = kToggle | kPassive;
    fLayout = 148;
    size = ToolSize(size);
    const int pixels = PixelSize(size, scale);
    PBufferWindow* image =
        GetCachedSVGImage(icon, color != 0 ? color : p_resolve_color(0xA00000), pixels, 0);
    ReplaceImage(0, image, false);
    if (image != nullptr) {
        ReplaceImage(1, nullptr, false);
        ReplaceImage(2, nullptr, false);
    }
    AddLayoutRuleForceWidth(static_cast<float>(size));
    AddLayoutRuleForceHeight(static_cast<float>(size));
    fOrtho = 0.5f;
}

void UIButton::MakeTraditionalRadioButton()
{
    fBehaviour = kToggle | kStaysOn;
    fFlags |= UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD;
    // 57 is kRadioLook, so CalculatePreferredSize gives it the square box of the check-box branch.
    // Nothing is measured here; the sizes follow at the next measuring.
    fLayout = 57;
}

void UIButton::MakeRadioButton(int state, const char* help, bool first, bool last)
{
    // A middle member gets neither row bit from this preset; a lone one, passed as first and last,
    // gets both.
    fBehaviour = kToggle | kStaysOn;
    if (first)
        fBehaviour |= kRowFirst;
    if (last)
        fBehaviour |= kRowLast;
    fFlags |= UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT;
    fSelectedBackgroundColor = 0xC00000;
    fSelectedTextColor = 0xF40000;
    SetState(state);
    if (help != nullptr && help[0] != '\0')
        SetHelpText(help);
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    CalculatePreferredSize();
}

void UIButton::MakeOperationsButton(const char* help)
{
    fBackgroundColor = fSelectedBackgroundColor = 0;
    const float textHeight = PFontEngine::Default()->GetStandardStringHeight(nullptr);
    fLayout &= ~kLayoutNoBox;
    fMouseOverBackgroundColor = 0xF10000;
    fDisabledBackgroundColor = 0;
    // Whole-number division: a text height of 16 gives 18 / 4 = 4.
    int radius = static_cast<int>(textHeight + 2) / 4;
    if (radius < 0)
        radius = static_cast<int>(std::floor(StandardButtonHeight() / 2));
    SetEdgeStyle(0, 0, radius);
    SetSelectedEdgeStyle(0, 0, radius);
    fFillStyle = fSelectedFillStyle = 0;
    fBehaviour |= kHoverBackground;
    ClearLayoutRules();
    SetSizeLimits(32, 64000, 10, textHeight + 2, 0, 0);
    // 289 is kLayoutLabelAtLeft (256) plus 33, so the button is measured as the label kind 33.
    fLayout = 289;
    fFlags |= UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN;
    if (help != nullptr && help[0] != '\0')
        SetHelpText(help);
}
