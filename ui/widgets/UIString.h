#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <memory>

class PFont;
class PText2;

// UIString: a one-line text element, the plain label of panels and bubbles.
// Shows its text object at the element's frame, measured to the text's size.
// The colour may be a colour token, resolved when drawing.
//
// Owns its text object. Threads: those of the owning window, under its
// view-hierarchy lock; SetText takes the lock itself.
class UIString : public UIElement
{
public:
    // A null font takes the system font. The last argument is accepted for
    // the callers' sake and has no effect here.
    UIString(const char* text, PFont* font, std::uint32_t color, bool unused);
    ~UIString() override;

    const char* Text() const;
    // Replaces a different text under the view lock (not at all when the lock
    // cannot be taken) and redraws; with `resize`, asks for a layout when the
    // measured size changes.
    void SetText(const char* text, bool resize);
    void SetColor(std::uint32_t color);
    std::uint32_t Color() const { return fColor; }

    void CalculatePreferredSize() override;
    void Render(PBufferWindow* buffer) override;

    // Written directly by its owners: 0 (or below) no wrapping; 1 wraps at
    // the element's own width; larger values wrap at that many pixels.
    std::int32_t fWrapWidth = 0;

private:
    // Hands the wrap width to the text object before it is measured or drawn.
    void ApplyWrapWidth();

    std::unique_ptr<PText2> fText;
    std::uint32_t fColor;
};
