#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "ui/elements/UIFlags.h"

#include <cstdint>

class PFont;
class UIRoundedBackground;
class UIString;
class UIWindowBase;

// Where a TextLayer's point lies on its background.
enum TextLayerLayout : std::int32_t {
    TEXT_LAYER_TOP_LEFT = 0,
    TEXT_LAYER_TOP_CENTER = 1,
    TEXT_LAYER_BOTTOM_CENTER = 2,
};

// TextLayer: a floating text in a topmost layer of its own that ignores the
// pointer (drag readouts, value pop-ups). Lives on the stack or in its owner,
// which must let it go before the window; its destructor removes the layer,
// deleting the background and the text. Once the window has dropped the
// layer (an outside click, RemoveAllLayers), every operation does nothing.
//
// Threads: those of the window's trees; SetText takes the view lock when it
// may, the others expect the caller to hold it.
class TextLayer
{
public:
    // A text colour of 0 is opaque black.
    TextLayer(UIWindowBase* window, PPoint point, const char* text, std::uint32_t background,
              PFont* font, std::uint32_t textColor, TextLayerLayout anchor, int cornerRadius,
              std::uint32_t edgeColor, int edgeStyle, int margin);
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    // Colours of 0 keep the current ones.
    void SetText(const char* text, std::uint32_t background, std::uint32_t textColor);
    void SetTextColor(std::uint32_t color);
    void SetPos(PPoint point);
    bool IsLayerValid();
    layer_id Layer() const { return fLayer; }

private:
    PPoint Anchored(PPoint point, float width, float height) const;
    void SizeBackground();

    UIWindowBase* fWindow;            // not owned
    UIRoundedBackground* fBackground; // owned by the layer
    layer_id fLayer = 0;
    UIString* fText; // the background's only child
    TextLayerLayout fAnchor;
};
