#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PText2;
class PBufferWindow;

// UIDropTarget: a hatched place to drop dragged messages on. While a drag
// hovers, the hatching is green for a message whose code is one of the four
// accepted kinds and red for any other; the drop itself goes to the
// element's ordinary drop hook (OnDrop). Shows either a centred label or a
// disclosure arrow; in arrow mode a click opens or closes the arrow and
// calls the open or close function.
//
// Threads: as every element (the input thread, under the view lock).
class UIDropTarget : public UIElement
{
public:
    static constexpr std::uint32_t kHatchNeutral = 0xFF999999u;
    static constexpr std::uint32_t kHatchAccepted = 0xFF44FF44u;
    static constexpr std::uint32_t kHatchRefused = 0xFFFF4444u;

    enum DropState { kDropNeutral = 0, kDropAccepted = 1, kDropRefused = 2 };

    // Label mode. A null label is shown as the empty text.
    UIDropTarget(const char* label, std::uint32_t kind1, std::uint32_t kind2 = 0,
                 std::uint32_t kind3 = 0, std::uint32_t kind4 = 0);
    // Arrow mode.
    UIDropTarget(std::uint32_t kind1, std::uint32_t kind2 = 0, std::uint32_t kind3 = 0,
                 std::uint32_t kind4 = 0);
    // An open arrow calls the close function with (this, 0) first.
    ~UIDropTarget() override;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MessageDropped(PPoint point, PMessage* message) override;
    void CalculatePreferredSize() override;

    void SetLabel(const char* text);
    // Nothing when equal; otherwise stores it, calls the open function
    // (non-zero) or the close function with 1 (zero) and redraws.
    void SetArrowState(int state);
    int ArrowState() const { return fArrowState; }
    int DropStateNow() const { return fDropState; }
    bool IsArrowMode() const { return fArrowMode; }

    void SetOpenFunction(std::function<void(UIDropTarget*)> function)
    {
        fOpenFunction = std::move(function);
    }
    void SetCloseFunction(std::function<void(UIDropTarget*, int)> function)
    {
        fCloseFunction = std::move(function);
    }
    void SetColors(std::uint32_t background, std::uint32_t border, std::uint32_t text);

private:
    void InitCommon(std::uint32_t kind1, std::uint32_t kind2, std::uint32_t kind3,
                    std::uint32_t kind4);
    bool Accepts(std::uint32_t code) const;

    std::function<void(UIDropTarget*)> fOpenFunction;
    std::function<void(UIDropTarget*, int)> fCloseFunction;
    std::uint32_t fBackgroundColor = 0xB00000;
    std::uint32_t fBorderColor = 0xB40000;
    std::uint32_t fTextColor = 0xB20000;
    int fArrowState = 0;
    std::uint32_t fHatchColors[3] = {kHatchNeutral, kHatchAccepted, kHatchRefused};
    int fDropState = kDropNeutral;
    std::unique_ptr<PText2> fLabel;
    int fLabelWidth = 0;
    int fLabelHeight = 0;
    bool fArrowMode = false;
    PBufferWindow* fOpenImage = nullptr;   // cached icon, not owned
    PBufferWindow* fClosedImage = nullptr; // cached icon, not owned
};
