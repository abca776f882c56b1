#pragma once

#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class UIBubbleLayer;
class UIColorManager;
class UIMenuField;
class UIMenuItem;
class UIPopUp;
class UIWindowBase;

// The amount byte of a colour-table reference as a signed percentage in steps
// of 5, and back. Every multiple of 5 from -100 to 100 survives the round
// trip; 255 is 100 % and 1 is -100 %.
int PercentageToValue255(int percentage);
int Value255ToPercentage(int amount);

// The transformation field's pick function. Does nothing for a field that
// is not the transformation field of a colour control in token mode.
void color_control_xform_hook(UIMenuField* field, UIMenuItem* item);

// Where a colour selector bubble goes: its frame, which side carries the
// arrow and where along that side (0 to 1). Computed by
// UIColorControl::PlaceSelectorBubble.
struct UIColorSelectorPlacement {
    PRect frame;
    int arrowSide = 0; // UISide: 0 left (bubble right of the swatch), 2 right
    float arrowOffset = 0;
};

// UIColorControl: one colour shown as a swatch, changed through a selector
// bubble of sliders opened by a press on the swatch.
//
// Plain mode holds an ARGB colour of its own (SetColor). Token mode
// (SetColorToken) edits one entry of the colour table instead, so every
// element drawing with that entry follows: the optional source field picks
// "Custom" or another entry to take the colour from ("Same As '...'"), and
// the transformation field ("+") one transformation of that source. The
// table is never given a reference that would resolve through the edited
// entry itself, nor one to a size entry, nor a transformation without a
// source.
//
// Ownership: the two menu fields and the spacer that reserves the swatch's
// room are children and go with the control. An open selector bubble is a
// layer of the window, which owns it; the control keeps no pointer to it,
// and its sliders find the control through the window (HasElement) before
// each change, so a control deleted while its bubble is open is never
// touched.
//
// Threads: as every element, under the window's view lock; presses, menu
// picks and slider changes arrive on the window's input thread, wheel steps
// on the main thread. The selector bubble may outlast the control: its
// sliders take the view lock, then look for the control in the window,
// and change it only while it is there. The colour table has a lock of its own, and table
// writes only mark the window for redrawing: the main thread's next tick
// draws them, once for any number of changes.
class UIColorControl : public UIElement
{
public:
    using HSVApplyFunction = std::function<void(UIColorControl*, unsigned)>;
    using HCLApplyFunction = std::function<void(UIColorControl*, ui_hcl_color)>;

    // swatchWidth 0 draws a circular swatch as wide as it is tall. The
    // label (null or empty: none) is the source field's caption.
    UIColorControl(UIColorManager* manager, float swatchWidth, float swatchHeight,
                   bool alphaEditable, bool withMenus, bool horizontal, const char* label,
                   float divider);
    ~UIColorControl() override;

    // Token mode on the table entry registered as `token`; the menu fields
    // show where its colour comes from.
    void SetColorToken(unsigned token);
    void SetColor(unsigned color, bool redraw);
    void SetHCLColor(ui_hcl_color color, bool redraw);
    // In token mode the token, not a colour.
    unsigned GetColor() const;
    ui_hcl_color GetHCLColor() const { return fHCLColor; }
    void SetRectSize(float width, float height);
    // Edit in HCL instead of HSV. Switching it on in plain mode takes the
    // current colour over into the HCL colour.
    void SetHCLEditing(bool on);
    bool IsHCLEditing() const { return fHCLEditing; }
    bool IsTokenMode() const { return fTokenMode; }
    bool IsAlphaEditable() const { return fAlphaEditable; }

    UIMenuField* SourceField() const { return fSourceField; }
    UIMenuField* TransformationField() const { return fTransformationField; }
    // The value being edited by the last selector opened: 0xAAHHSSVV.
    unsigned LiveHSV() const { return fLiveHSV; }
    ui_hcl_color LiveHCL() const { return fLiveHCL; }
    // The swatch in window pixels.
    PRect SwatchRect() const;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

    // A bubble of sliders at `point` (the arrow's tip) in `window`; `apply`
    // gets the control and the whole edited value after every slider change.
    void OpenHSVColorSelectorLayer(std::uint32_t hsv, UIWindowBase* window, PPoint point,
                                   bool secondAndThird, bool transparency, HSVApplyFunction apply);
    void OpenHCLColorSelectorLayer(ui_hcl_color color, UIWindowBase* window, PPoint point,
                                   bool secondAndThird, bool transparency, HCLApplyFunction apply);

    // The bubble of `size` for a swatch `swatch` in a window of `bounds`:
    // right of the swatch, or left of it when there is no room on the right;
    // the arrow's tip level with the swatch's middle where the bubble can
    // reach it. The frame lies inside the bounds whenever it fits at all
    // (else it starts at their left or top). Pure; exposed for the tests.
    static UIColorSelectorPlacement PlaceSelectorBubble(PRect bounds, PRect swatch, float width,
                                                        float height, float cornerRadius,
                                                        float arrowSize);

    // Called after every colour change made through a selector; assigned by
    // the owner.
    std::function<void(UIColorControl*)> fChangeFunction;

private:
    friend void color_control_xform_hook(UIMenuField* field, UIMenuItem* item);

    // Layout width of the swatch.
    float SwatchLayoutWidth() const;
    void BuildSourceMenu(UIPopUp* menu, unsigned token);
    void BuildTransformationMenu(UIPopUp* menu, unsigned token);
    void PickSource(UIMenuItem* item);
    void PickTransformation(UIMenuItem* item);
    // The menu fields' texts and enabling from the entry as it is now.
    void ShowEntryState();
    // The source field on "Custom:", the transformation field on a disabled
    // "+": the entry holds its own colour now.
    void ShowCustomEntry();
    // Whether `source` may become the edited entry's source: a colour entry
    // of the table other than the edited one whose own chain of references
    // does not lead back to it. `listed`: the caller took the token from the
    // table just now, so its presence is not looked up again.
    bool IsAllowedSource(std::uint32_t source, bool listed) const;
    // After a change of the colour: the change function, then the redraw
    // (see the class comment).
    void ColorChanged();
    void ApplyHSV(unsigned hsv);
    void ApplyHCL(ui_hcl_color color);
    // The colour when a selector opened, which dismissing it restores.
    struct SavedColor {
        bool tokenMode = false;
        std::uint32_t color = 0; // the colour, or the token in token mode
        ui_hcl_color hcl{0, 0, 0, 1.0f};
        bool hasEntry = false;        // token mode: the entry was found
        std::uint32_t entryValue = 0; // its own value, a reference included
    };
    // Sizes the bubble, places it beside the swatch (PlaceSelectorBubble)
    // and adds it to the window as a layer; deletes it when refused. The
    // layer's cancel callback (Escape) restores the colour it found.
    void ShowSelectorBubble(UIBubbleLayer* bubble, UIWindowBase* window, PPoint point);
    // Puts back the colour saved at the opening, shows it and reports the
    // change. Under the window's view lock.
    void RestoreColor(const SavedColor& saved);

    std::uint32_t fLiveHSV = 0;
    ui_hcl_color fLiveHCL{0, 0, 0, 1.0f};
    UIColorManager* fManager = nullptr; // not owned
    bool fTokenMode = false;
    bool fAlphaEditable = false;
    bool fHorizontal = false;
    std::uint32_t fColorOrToken = 0xFFFFFFFF;
    float fSwatchWidth = 0;
    float fSwatchHeight = 0;
    bool fWithMenus = false;
    bool fHCLEditing = false;
    ui_hcl_color fHCLColor{0, 0, 0, 1.0f};
    UIMenuField* fSourceField = nullptr;         // child
    UIMenuField* fTransformationField = nullptr; // child
};
