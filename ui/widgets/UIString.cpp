#include "ui/widgets/UIString.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// The frame every label starts with, before a layout places it.
constexpr PRect kInitialFrame(0, 0, 64, 10);

// A wrapping label that has not been measured yet assumes at least this
// much room, so that its first guess is a short text rather than a tall
// column.
constexpr float kFirstWrapWidth = 600;

// The adaptive shadow's test: 76 R + 152 G + 28 B above this is a light
// background, which gets the shadow.
constexpr std::uint32_t kLightBackground = 0x9FFF;
// A label in this grey over a dark background is lifted to stay readable.
constexpr std::uint32_t kDimGrey = 0xFF787878;
constexpr std::uint32_t kDimGreyOnDark = 0xFFBBBBBB;
constexpr std::uint32_t kDimGreyOnDarkDisabled = 0xFF808080;

constexpr UIFlags kResizeFlags = UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE;
constexpr UIFlags kAdjustFlags = UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                                 UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;

struct Offset {
    float x;
    float y;
};
constexpr Offset kOutline[] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
constexpr Offset kThickOutline[] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1},
                                    {2, 0}, {-2, 0}, {0, -2}, {0, 2}};
constexpr Offset kDrop[] = {{2, 2}};
constexpr Offset kAdaptive[] = {{1, 1}};

// A colour to draw in: tokens resolved; one that stays a token (no colour
// manager, or no such entry) is drawn in opaque black.
std::uint32_t DrawableColor(std::uint32_t color)
{
    color = p_resolve_color(color);
    return p_is_color_token(color) ? 0xFF000000u : color;
}

// The text object keeps 16 bits; a wider wrap width wraps nothing anyway.
// An empty or corrupt width still wraps, as tightly as it can.
float ClampWrapWidth(float width)
{
    constexpr float kWidest = std::numeric_limits<std::int16_t>::max();
    width = std::floor(width);
    return width >= 1 ? std::min(width, kWidest) : 1;
}

} // namespace

UIString::UIString(const char* text, PFont* font, std::uint32_t color, bool buttonHeight)
    : UIElement(kInitialFrame, nullptr, kDefaultFlags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fButtonHeight(buttonHeight)
{
    Init(text, font, color);
}

UIString::UIString(const char* text, bool buttonHeight)
    : UIElement(kInitialFrame, nullptr, kDefaultFlags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fButtonHeight(buttonHeight)
{
    Init(text, nullptr, kLabelColor);
}

UIString::UIString(const char* text, std::uint32_t color, UIShadowType shadow,
                   std::uint32_t shadowColor, PFont* font, int /*unused*/, UIFlags flags)
    : UIElement(kInitialFrame, nullptr, flags | UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fShadowColor(shadowColor), fShadowType(shadow)
{
    Init(text, font, color);
}

void UIString::Init(const char* text, PFont* font, std::uint32_t color)
{
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    fColor = color;
    fText = std::make_unique<PText2>(text, font, color);
    if ((fFlags & kResizeFlags) != 0)
        CalculatePreferredSize();
}

UIString::~UIString() = default;

const char* UIString::Text() const
{
    return fText->Text();
}

PFont* UIString::Font() const
{
    return fText->Font();
}

std::uint32_t UIString::Color() const
{
    return fText->Color();
}

// --- measuring -----------------------------------------------------------------

void UIString::SetTextWrapWidth(float pixels)
{
    const auto value = static_cast<std::int16_t>(pixels);
    if (fText->fWrapWidth != value) {
        fText->fWrapWidth = value;
        fText->ClearCachedFontSizes();
    }
}

void UIString::ApplyWrapMode()
{
    if (fWrapMode == 1)
        SetTextWrapWidth(ClampWrapWidth(fFrame.Width()));
    else if (fWrapMode > 1)
        SetTextWrapWidth(ClampWrapWidth(static_cast<float>(fWrapMode)));
    else
        SetTextWrapWidth(0);
}

void UIString::MeasureText(int* width, int* height) const
{
    *width = 0;
    *height = 0;
    fText->GetTransformedExtents(width, height);
}

float UIString::ButtonHeight(float* offset) const
{
    *offset = 0;
    return PFontEngine::Default()->GetStandardButtonHeight(offset, fText->Font());
}

float UIString::HeightForText(int textHeight) const
{
    const float height = static_cast<float>(textHeight);
    if (!fButtonHeight)
        return height;
    float offset = 0;
    const float buttonHeight = ButtonHeight(&offset);
    return height < buttonHeight ? buttonHeight : height + offset;
}

void UIString::CalculatePreferredSize()
{
    fText->ClearCachedFontSizes();
    ApplyWrapMode();
    int w = 0, h = 0;
    MeasureText(&w, &h);
    const float width = static_cast<float>(w);
    const float height = HeightForText(h);
    SetPreferredSizeAndAdjustedLimits(width, height);
    // The limits above keep following the text.
    if (fInitialWidth != 0)
        fPreferredWidth = static_cast<float>(fInitialWidth);
    if (fInitialHeight != 0)
        fPreferredHeight = static_cast<float>(fInitialHeight);
    ApplyLayoutPostProcessing();
}

bool UIString::CalculateLayoutTopToBottom(float width, float /*height*/)
{
    if (fGroupKind != UI_GROUP_WRAPPING_LABEL)
        return false;
    // Lays the text out at the width it is given, for the drawing that
    // follows. When the lines at this width need another height than the
    // bottom-up pass asked for (it measured at the frame's old width), the
    // passes run again, or the label would keep the wrong height until some
    // later layout.
    return WrappedHeight(width) != fPreferredHeight;
}

float UIString::WrappedHeight(float width, int* textWidth)
{
    SetTextWrapWidth(ClampWrapWidth(width));
    int w = 0, h = 0;
    MeasureText(&w, &h);
    if (textWidth != nullptr)
        *textWidth = w;
    float height = static_cast<float>(h);
    if (fButtonHeight) {
        float offset = 0;
        const float buttonHeight = std::trunc(ButtonHeight(&offset));
        height = height < buttonHeight ? buttonHeight : std::trunc(height + offset);
    }
    return height;
}

void UIString::CalculateLayoutBottomToTop()
{
    if (fGroupKind != UI_GROUP_WRAPPING_LABEL) {
        // Measured as the layout measures any leaf: from the declared
        // limits, so that the rules run once on fresh values.
        fMinWidth = fDeclaredMinWidth;
        fMaxWidth = fDeclaredMaxWidth;
        fMinHeight = fDeclaredMinHeight;
        fMaxHeight = fDeclaredMaxHeight;
        CalculatePreferredSize();
        return;
    }
    float width = fFrame.Width();
    if (fPreferredWidth < 0)
        width = std::max(width, kFirstWrapWidth);
    int w = 0;
    const float height = WrappedHeight(width, &w);
    fMinHeight = fMaxHeight = height;
    SetPreferredSize(static_cast<float>(w), height);
    ApplyLayoutPostProcessing();
}

void UIString::MakeAutoLayoutToFrame()
{
    fFlags = (fFlags & ~kAdjustFlags) | UI_FORWARD_MOUSE_WHEEL_TO_PARENT;
    fWrapMode = 1;
    SetGroupKind(UI_GROUP_WRAPPING_LABEL);
    SetSizeLimits(10, kNoLimit, 10, kNoLimit, 0, 0.5f);
    CalculatePreferredSize();
}

void UIString::SetInitialSize(int width, int height)
{
    fInitialWidth = width;
    fInitialHeight = height;
}

// --- changes -------------------------------------------------------------------

void UIString::SetText(const char* text, bool relayout)
{
    if (text == nullptr)
        text = "";
    UIElementWindow* window = fWindow;
    const UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked())
        return;
    if (std::strcmp(text, fText->Text()) != 0) {
        fText->SetText(text);
        if (relayout && (fFlags & kResizeFlags) == 0) {
            Invalidate(false);
        } else if (relayout) {
            CalculatePreferredSize();
            int w = 0, h = 0;
            MeasureText(&w, &h);
            const float width = (fFlags & UI_ALLOW_H_RESIZE) != 0 ? float(w) : fFrame.Width();
            const float height = (fFlags & UI_ALLOW_V_RESIZE) != 0 ? float(h) : fFrame.Height();
            // Still under the lock: the request searches the window's
            // layers for this label.
            if ((width != fFrame.Width() || height != fFrame.Height()) && window != nullptr)
                window->InvalidateLayout(this, UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
            Invalidate(false);
        }
    }
}

void UIString::SetFont(PFont* font)
{
    fText->SetFont(font);
    if ((fFlags & kResizeFlags) != 0) {
        CalculatePreferredSize();
        int w = 0, h = 0;
        MeasureText(&w, &h);
        ResizeTo((fFlags & UI_ALLOW_H_RESIZE) != 0 ? float(w) : fFrame.Width(),
                 (fFlags & UI_ALLOW_V_RESIZE) != 0 ? float(h) : fFrame.Height(), true);
        // Named, not null, so that a label in a layer gets its layer laid
        // out; for the root tree the whole tree is laid out either way.
        if (fWindow != nullptr)
            fWindow->InvalidateLayout(this, UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    }
    Invalidate(false);
}

UIString* UIString::SetColor(std::uint32_t color)
{
    if (color == fColor)
        return this;
    SetColorNoInvalidate(color);
    // A token's alpha is the theme's, and themes give text opaque colours;
    // counting it as transparent would take the shadow from every themed
    // label. A shadow colour that is itself a token is left to the theme:
    // writing an alpha byte into it would turn it into an unrelated ARGB
    // colour.
    const std::uint32_t alpha = p_is_color_token(color) ? 255 : color >> 24;
    if (!p_is_color_token(fShadowColor)) {
        const std::uint32_t shadowAlpha = 255 - std::min<std::uint32_t>(3 * (255 - alpha), 255);
        fShadowColor = (fShadowColor & 0x00FFFFFFu) | (shadowAlpha << 24);
    }
    Invalidate(false);
    return this;
}

void UIString::SetColorNoInvalidate(std::uint32_t color)
{
    fColor = color;
    fText->SetColor(color);
}

void UIString::SetOpacity(std::uint32_t opacity)
{
    fOpacity = std::min<std::uint32_t>(opacity, 255);
    fOpacitySet = true;
}

std::uint32_t UIString::Opacity() const
{
    return fOpacitySet ? fOpacity : 255;
}

void UIString::SetAlignment(int alignment)
{
    fAlignment = alignment;
    Invalidate(false);
}

UIString* UIString::SetStringOffset(float x, float y)
{
    fStringOffset = PPoint(x, y);
    return this;
}

// --- drawing -------------------------------------------------------------------

void UIString::DrawText(PBufferWindow* buffer, PPoint where, std::uint32_t color)
{
    fText->SetColor(color);
    fText->Render(buffer, where, 1);
}

float UIString::TextBaseline()
{
    PFont* font = fText != nullptr ? fText->Font() : nullptr;
    if (font == nullptr)
        return -1;
    float top = fStringOffset.y;
    if (fButtonHeight) {
        float offset = 0;
        ButtonHeight(&offset);
        top += offset;
    }
    std::int32_t ascent = 0, minusDescent = 0, gap = 0;
    font->GetHeight(&ascent, &minusDescent, &gap);
    return top + float(ascent);
}

void UIString::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    if (fBackgroundColor != 0) {
        // A token nothing resolves has no colour to fill with.
        const std::uint32_t background = p_resolve_color(fBackgroundColor);
        if (!p_is_color_token(background))
            p_bufferfill_rectangle(buffer, fFrame, kDrawModeBlend, background);
    }

    // Drawn at the wrap width the frame now asks for; a wrapping label's was
    // set by the layout's top-down pass to the width it was given.
    if (fGroupKind != UI_GROUP_WRAPPING_LABEL)
        ApplyWrapMode();
    const PPoint scroll = DataPosition();
    PRect r = fFrame;
    r.OffsetBy(-std::floor(scroll.x + 0.499f), -std::floor(scroll.y + 0.499f));
    int textWidth = 0, textHeight = 0;
    MeasureText(&textWidth, &textHeight);
    PPoint where = r.LeftTop();
    if (fAlignment == 1)
        where.x += std::floor((r.Width() - float(textWidth)) * 0.5f + 0.5f);
    else if (fAlignment == 2)
        where.x = r.right - float(textWidth);
    if (fButtonHeight) {
        float offset = 0;
        ButtonHeight(&offset);
        where.y += offset;
    }
    where += fStringOffset;

    std::uint32_t color = DrawableColor(fHovered ? fHoverColor : fColor);
    if (fOpacitySet)
        color = (color & 0x00FFFFFFu) | (fOpacity << 24);
    const bool enabled = IsEnabled();
    auto disabled = [this](std::uint32_t c) {
        return fWindow != nullptr ? fWindow->MakeDisabledColor(c)
                                  : UIElementWindow::MakeDefaultDisabledColor(c);
    };
    const std::uint32_t shown = enabled ? color : disabled(color);
    const std::uint32_t shadow = DrawableColor(fShadowColor);

    auto drawShadow = [&](const auto& offsets) {
        for (const Offset& o : offsets)
            DrawText(buffer, PPoint(where.x + o.x, where.y + o.y), shadow);
    };
    switch (fShadowType) {
    case UI_SHADOW_OUTLINE:
        drawShadow(kOutline);
        break;
    case UI_SHADOW_DROP:
        drawShadow(kDrop);
        break;
    case UI_SHADOW_THICK_OUTLINE:
        drawShadow(kThickOutline);
        break;
    case UI_SHADOW_ADAPTIVE: {
        // Read before the text covers it.
        const std::uint32_t below = buffer->GetPixel(where);
        if (p_color_luminance(below) > kLightBackground) {
            drawShadow(kAdaptive);
        } else if (fColor == kDimGrey) {
            DrawText(buffer, where, enabled ? kDimGreyOnDark : kDimGreyOnDarkDisabled);
            return;
        }
        break;
    }
    default:
        break;
    }
    DrawText(buffer, where, shown);
}

// --- pointer -------------------------------------------------------------------

void UIString::MouseDown(PPoint /*point*/, int buttons, int /*modifiers*/, int clicks)
{
    // Called through copies: a function may delete the label, and with it
    // the member it runs from.
    const bool secondary = buttons != 1;
    if (clicks == 1 && fSingleClickFunction) {
        auto function = fSingleClickFunction;
        function(this, secondary);
    } else if (clicks >= 2 && fMultiClickFunction) {
        auto function = fMultiClickFunction;
        function(this, secondary);
    } else if (fHovered && fClickFunction) {
        auto function = fClickFunction;
        function(this);
    }
}

void UIString::MouseMoved(PPoint /*point*/, UITransitMode mode, PMessage* /*message*/)
{
    if (mode == UI_TRANSIT_ENTERED)
        fHovered = true;
    else if (mode == UI_TRANSIT_EXITED)
        fHovered = false;
    else
        return;
    Invalidate(false);
}
