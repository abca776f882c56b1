#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PFont;
class PText2;

// The looks of a label's shadow: copies of the text drawn first in the
// shadow colour, the text itself always last.
enum UIShadowType : std::int32_t {
    UI_SHADOW_NONE = 0,
    // One copy at (+1, +1), only over a light background.
    UI_SHADOW_ADAPTIVE = 1,
    // Copies one pixel to either side, above and below.
    UI_SHADOW_OUTLINE = 2,
    // One copy at (+2, +2).
    UI_SHADOW_DROP = 3,
    // The outline, and four more copies two pixels away.
    UI_SHADOW_THICK_OUTLINE = 4,
};

// The group kind of a label that wraps its text to the width the layout
// gives it (MakeAutoLayoutToFrame). The layout treats it as a container, so
// that both passes reach the label's own.
inline constexpr UIGroupKind UI_GROUP_WRAPPING_LABEL = static_cast<UIGroupKind>(8);

// UIString: the static text element, the label of panels, headings, status
// texts and composite controls. Draws one text object (plain or bracket
// mark-up) at its top left, centred or right-aligned, in a colour token or
// ARGB colour, with an optional background fill, hover colour and shadow,
// and asks the layout for the size of its text. A label becomes clickable
// when its creator assigns a click function and adds the pointer flags
// (UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS).
//
// Owns its text object and its function objects; the font reference belongs
// to the text object. Threads: those of the owning window. SetText takes the
// window's view-hierarchy lock itself; every other operation expects the
// caller to hold it while other threads use the window. Presses and pointer
// moves arrive on the window's input thread without the lock, so the
// functions are called without it and may delete the label.
class UIString : public UIElement
{
public:
    // UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE |
    // UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT.
    static constexpr UIFlags kDefaultFlags = 0xC3040;
    // Drawn instead of the colour while the pointer is over the label.
    static constexpr std::uint32_t kDefaultHoverColor = 0xFF9BC0FF;
    // The colour table's label colour.
    static constexpr std::uint32_t kLabelColor = 0xFF0000;

    // A null font takes the system font. With `buttonHeight` the text is
    // placed and sized as on a standard button of its font.
    UIString(const char* text, PFont* font, std::uint32_t color, bool buttonHeight);
    // The system font in the label colour.
    UIString(const char* text, bool buttonHeight);
    // `flags` gain UI_WILL_DRAW. The int is accepted for the callers' sake
    // and has no effect.
    UIString(const char* text, std::uint32_t color, UIShadowType shadow, std::uint32_t shadowColor,
             PFont* font, int unused, UIFlags flags);
    ~UIString() override;
    UIString(const UIString&) = delete;
    UIString& operator=(const UIString&) = delete;

    const char* Text() const;
    PFont* Font() const;
    // Changes a different text under the view lock; when the lock cannot be
    // had (window closed, or reserved for another thread) nothing changes,
    // since the lock's holder may be drawing this text. Without `relayout`
    // nothing is redrawn. With it, a label that does not resize is redrawn;
    // one that does asks the window for a layout when the text no longer
    // fits its frame, and is redrawn either way.
    void SetText(const char* text, bool relayout);
    // Takes a reference to the font; resizes a resizing label to the text
    // and asks for a layout.
    void SetFont(PFont* font);

    // Also fades the shadow with the colour's alpha: the shadow keeps
    // 255 - min(3 x (255 - alpha), 255), so a text at alpha 0xAA or less has
    // none. A colour token counts as opaque.
    UIString* SetColor(std::uint32_t color);
    void SetColorNoInvalidate(std::uint32_t color);
    // The text object's colour: the one given, until a Render replaces it
    // with the one it last drew in.
    std::uint32_t Color() const;
    // As the shadow copies are drawn, before a token is resolved.
    std::uint32_t ShadowColor() const { return fShadowColor; }
    UIShadowType ShadowType() const { return fShadowType; }

    // 0 to 255; replaces the alpha of the drawn colour once set.
    void SetOpacity(std::uint32_t opacity);
    std::uint32_t Opacity() const;
    // 0: no fill. Not redrawn here.
    void SetBackgroundColor(std::uint32_t color) { fBackgroundColor = color; }
    std::uint32_t BackgroundColor() const { return fBackgroundColor; }
    // 0 left, 1 centred, 2 right; any other value draws as 0.
    void SetAlignment(int alignment);
    int Alignment() const { return fAlignment; }
    // Added to the text's place when drawing.
    UIString* SetStringOffset(float x, float y);
    // Non-zero values replace the measured preferred width or height.
    void SetInitialSize(int width, int height);
    void SetHoverColor(std::uint32_t color) { fHoverColor = color; }
    bool IsHovered() const { return fHovered; }

    // Lets the text follow the width the layout gives: wraps at the frame's
    // width, takes group kind UI_GROUP_WRAPPING_LABEL, gives up the
    // minimum- and maximum-adjusting flags and passes wheel events on.
    void MakeAutoLayoutToFrame();

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void CalculatePreferredSize() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;
    float TextBaseline() override;

    // Assigned by the creator. A press with a click count of 1 goes to the
    // single-click function, one of 2 or more to the multi-click function;
    // when the one that applies is not set, a press while hovered goes to
    // the click function. The bool is true for any button but the primary.
    std::function<void(UIString*)> fClickFunction;
    std::function<void(UIString*, bool)> fSingleClickFunction;
    std::function<void(UIString*, bool)> fMultiClickFunction;

    // 0 (or below): no wrapping; 1 wraps at the element's own width; larger
    // values wrap at that many pixels. Written directly by the owner.
    std::int32_t fWrapMode = 0;

private:
    void Init(const char* text, PFont* font, std::uint32_t color);
    // Hands `pixels` (0 none) to the text object as its wrap width,
    // forgetting its layout when that changes.
    void SetTextWrapWidth(float pixels);
    // The wrap width the wrap mode asks for now.
    void ApplyWrapMode();
    // The measured size as drawn.
    void MeasureText(int* width, int* height) const;
    // The standard button height of the text's font, and through `offset`
    // the vertical place of one line in it.
    float ButtonHeight(float* offset) const;
    // Lays the text out wrapped at `width` and returns the height it then
    // needs (grown to the button height with the flag set); its width
    // through `textWidth`.
    float WrappedHeight(float width, int* textWidth = nullptr);
    // The text's height, grown to the button height with the flag set.
    float HeightForText(int textHeight) const;
    // Draws the text at `where` in `color`, leaving it as the text object's
    // colour.
    void DrawText(PBufferWindow* buffer, PPoint where, std::uint32_t color);

    std::unique_ptr<PText2> fText;
    std::uint32_t fBackgroundColor = 0;
    bool fOpacitySet = false;
    std::uint32_t fOpacity = 255;
    std::uint32_t fColor = 0;
    std::uint32_t fShadowColor = 0;
    UIShadowType fShadowType = UI_SHADOW_NONE;
    std::int32_t fInitialWidth = 0;
    std::int32_t fInitialHeight = 0;
    std::int32_t fAlignment = 0;
    PPoint fStringOffset;
    bool fButtonHeight = false;
    bool fHovered = false;
    std::uint32_t fHoverColor = kDefaultHoverColor;
};
