// The colour control's selector bubbles: a press on the swatch opens a
// bubble of sliders beside it (hue, saturation or chroma, brightness or
// lightness, transparency), and every slider step rewrites the colour.

#include "framework/UtilityKit/PColorConversion.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIColorControl.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
namespace colour_selector
{

// Window background, and the look of modal pop-ups (sizes read through
// their colour tokens).
constexpr std::uint32_t kBubbleColorToken = 0xF00000;
constexpr std::uint32_t kBubbleFallbackColor = 0xFF888888;
constexpr std::uint32_t kEdgeColorToken = 0x3B0000;
constexpr std::uint32_t kEdgeWidthToken = 0x3C0000;
constexpr std::uint32_t kCornerRadiusToken = 0x3D0000;
constexpr float kArrowSize = 12;
constexpr float kSliderWidth = 256;
// LAYER_MODAL | LAYER_CLOSE_ON_OUTSIDE_CLICK | LAYER_RAISE_ON_CLICK |
// LAYER_ABOVE_NORMAL.
constexpr std::uint32_t kSelectorLayerFlags = 0x584;

// One slider of a selector: what it shows and how its value reaches the
// edited colour.
struct SliderSetup {
    const char* name;
    float minimum;
    float maximum;
    const char* leftText;
    const char* rightText;
    int colorMode; // -1: the slider's default
    int parameter1;
    int parameter2;
    const char* help;
    float initial;
};

// A size entry read through its colour token, as a whole number of pixels
// within a sane range.
int SizeFromTable(const UIColorManager* manager, std::uint32_t token, int fallback)
{
    if (manager == nullptr)
        return fallback;
    const std::uint32_t value = manager->GetRGBColor(token);
    return value <= 64 ? static_cast<int>(value) : fallback;
}

} // namespace colour_selector
} // namespace

// Short for the helpers above; an alias, not a using-directive, so that
// nothing leaks into the files a unity batch puts after this one.
namespace csel = colour_selector;

// --- placement ------------------------------------------------------------------

UIColorSelectorPlacement UIColorControl::PlaceSelectorBubble(PRect bounds, PRect swatch,
                                                             float width, float height,
                                                             float cornerRadius, float arrowSize)
{
    UIColorSelectorPlacement placement;
    const float tipY = swatch.top + std::floor(swatch.Height() * 0.5f);

    // Right of the swatch, the arrow on the bubble's left side; left of it
    // when only that side has room; else as far right as fits.
    float left = swatch.right;
    placement.arrowSide = UI_SIDE_LEFT;
    if (left + width > bounds.right) {
        if (swatch.left - width >= bounds.left) {
            left = swatch.left - width;
            placement.arrowSide = UI_SIDE_RIGHT;
        } else {
            left = bounds.right - width;
        }
    }
    left = std::max(left, bounds.left);

    // The tip near the top (offset 0), the bubble hanging down from it;
    // moved up when it would leave the bottom, down when the top.
    float top = tipY - (cornerRadius + arrowSize);
    top = std::min(top, bounds.bottom - height);
    top = std::max(top, bounds.top);
    placement.frame = PRect(std::floor(left), std::floor(top), std::floor(left) + width,
                            std::floor(top) + height);

    // Slide the arrow along its side so that its tip still points at the
    // swatch's middle where the side reaches it (the bubble floors the
    // place: the half pixel keeps a whole-pixel target whole).
    const float free = height - 2 * cornerRadius - 2 * arrowSize;
    const float along = tipY - placement.frame.top - cornerRadius - arrowSize;
    if (free > 0)
        placement.arrowOffset = std::clamp((along + 0.5f) / free, 0.0f, 1.0f);
    return placement;
}

// --- opening ------------------------------------------------------------------------

void UIColorControl::MouseDown(PPoint point, int, int, int)
{
    const PRect swatch = SwatchRect();
    if (!swatch.Contains(point))
        return;
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    std::uint32_t c = fColorOrToken;
    if (fTokenMode)
        c = fManager != nullptr ? fManager->GetRGBColor(fColorOrToken) : 0xFF888888u;
    const PPoint tip(swatch.right, swatch.top + std::floor(swatch.Height() * 0.5f));
    if (fHCLEditing) {
        // In token mode the stored HCL colour is not the entry's: start
        // from the colour the swatch shows.
        const ui_hcl_color start = fTokenMode ? ui_hcl_color::RGBToHCL(c) : fHCLColor;
        OpenHCLColorSelectorLayer(
            start, window, tip, true, fAlphaEditable,
            [](UIColorControl* control, ui_hcl_color color) { control->ApplyHCL(color); });
    } else {
        OpenHSVColorSelectorLayer(
            RGBtoHSV_uint32(c), window, tip, true, fAlphaEditable,
            [](UIColorControl* control, unsigned hsv) { control->ApplyHSV(hsv); });
    }
}

void UIColorControl::ShowSelectorBubble(UIBubbleLayer* bubble, UIWindowBase* window, PPoint point)
{
    // The swatch the tip points at; a point elsewhere (a caller of its own)
    // counts as a swatch of no width there.
    PRect swatch = SwatchRect();
    if (point.x != swatch.right || !swatch.ContainsY(point.y))
        swatch = PRect(point.x, point.y, point.x, point.y + 1);

    PPoint at = point;
    if (window->LockViewHierarchy()) {
        bubble->CalculateLayoutBottomToTop();
        float width = 0, height = 0;
        bubble->GetPreferredSize(&width, &height);
        bubble->SetContext(nullptr);
        const UIColorSelectorPlacement placement =
            PlaceSelectorBubble(window->Bounds(), swatch, width, height,
                                float(bubble->fCornerRadius), bubble->ArrowSize());
        bubble->SetArrowPosition(UISide(placement.arrowSide), placement.arrowOffset,
                                 bubble->ArrowSize());
        bubble->MoveTo(placement.frame.LeftTop(), false);
        bubble->ResizeTo(placement.frame.Width(), placement.frame.Height(), false);
        bubble->CalculateLayoutTopToBottom(placement.frame.Width(), placement.frame.Height());
        at = placement.frame.LeftTop();
        window->UnlockViewHierarchy();
    } else {
        at = PPoint(point.x - bubble->ArrowOffset().x, point.y - bubble->ArrowOffset().y);
    }
    // What Escape brings back: the colour as the bubble found it (in token
    // mode the entry's own value, a reference included).
    SavedColor saved;
    saved.tokenMode = fTokenMode;
    saved.color = fColorOrToken;
    saved.hcl = fHCLColor;
    if (fTokenMode && fManager != nullptr)
        saved.hasEntry = fManager->GetEntryValue(fColorOrToken, &saved.entryValue);

    // The layer's own area is redrawn by AddLayer; nothing else changed.
    const layer_id id = window->AddLayer(bubble, at, 1.0f, csel::kSelectorLayerFlags, 0, false,
                                         window->CurrentLayerGroup(), 0);
    if (id == 0) {
        delete bubble;
        return;
    }
    if (!window->LockViewHierarchy())
        return;
    if (UIWindowBase::layer_info* layer = window->LayerByID(id)) {
        layer->cancelCallback = [this, window, saved](layer_id) {
            // The control may have gone while its bubble stayed open.
            UIViewLock lock(window);
            if (lock.IsLocked() && window->HasElement(this))
                RestoreColor(saved);
        };
    }
    window->UnlockViewHierarchy();
}

void UIColorControl::RestoreColor(const SavedColor& saved)
{
    if (saved.tokenMode != fTokenMode || (saved.tokenMode && saved.color != fColorOrToken))
        return; // the control edits something else now
    if (saved.tokenMode) {
        if (fManager == nullptr || !saved.hasEntry)
            return;
        fManager->SetRGBColor(fColorOrToken, saved.entryValue);
        ShowEntryState();
    } else {
        fColorOrToken = saved.color;
        fHCLColor = saved.hcl;
    }
    ColorChanged();
}

namespace
{
namespace colour_selector
{

// The bubble every selector starts from.
UIBubbleLayer* NewSelectorBubble(const UIColorManager* manager)
{
    std::uint32_t color = kBubbleFallbackColor;
    if (manager != nullptr) {
        color = manager->GetRGBColor(kBubbleColorToken);
        if (color == kBubbleColorToken)
            color = kBubbleFallbackColor;
    }
    auto* bubble = new UIBubbleLayer(color, 0);
    bubble->SetArrowPosition(UI_SIDE_LEFT, 0.0f, kArrowSize);
    bubble->fCornerRadius = SizeFromTable(manager, kCornerRadiusToken, 8);
    bubble->fEdgeColor = manager != nullptr ? manager->GetRGBColor(kEdgeColorToken) : 0xFF089EFDu;
    bubble->fEdgeStyle = 1;
    bubble->fEdgeWidth = SizeFromTable(manager, kEdgeWidthToken, 2);
    bubble->fResizeHandle = true;
    bubble->SetGroupKind(UI_GROUP_VERTICAL);
    bubble->SetMinimumViewDistance(4);
    bubble->SetInsideMargins(18, 6, 6, 6);
    return bubble;
}

} // namespace colour_selector
} // namespace

// A slider of the bubble; defined with the slider support below.
static UIElement* NewSelectorSlider(const csel::SliderSetup& setup,
                                    std::function<void(float)> changed);

void UIColorControl::OpenHSVColorSelectorLayer(std::uint32_t hsv, UIWindowBase* window,
                                               PPoint point, bool secondAndThird, bool transparency,
                                               HSVApplyFunction apply)
{
    if (window == nullptr || !apply)
        return;
    fLiveHSV = hsv;
    UIBubbleLayer* bubble = csel::NewSelectorBubble(fManager);
    struct Part {
        bool shown;
        csel::SliderSetup setup;
        int shift;
    };
    const Part parts[] = {
        {true, {"Hue", 0, 255, "0", "255", 1, 128, 206, "Set hue", 0}, 16},
        {secondAndThird, {"Saturation", 0, 255, "0", "255", -1, 0, 0, "Set saturation", 0}, 8},
        {secondAndThird, {"Brightness", 0, 255, "0", "255", 2, 64, 206, "Set brightness", 0}, 0},
        {transparency, {"Transparency", 0, 255, "0", "255", -1, 0, 0, "Set transparency", 0}, 24},
    };
    UIWindowBase* home = window;
    for (const Part& part : parts) {
        if (!part.shown)
            continue;
        csel::SliderSetup setup = part.setup;
        setup.initial = float((hsv >> part.shift) & 0xFF);
        const int shift = part.shift;
        UIElement* slider = NewSelectorSlider(setup, [this, home, shift, apply](float x) {
            // The control may have gone while its bubble stayed open: looked
            // for, and changed, under the view lock, under which it would be
            // deleted.
            UIViewLock lock(home);
            if (!home->HasElement(this))
                return;
            const auto byte = static_cast<std::uint32_t>(std::clamp(x, 0.0f, 255.0f));
            fLiveHSV = (fLiveHSV & ~(0xFFu << shift)) | (byte << shift);
            apply(this, fLiveHSV);
        });
        if (slider != nullptr)
            bubble->AddElement(slider);
    }
    ShowSelectorBubble(bubble, window, point);
}

void UIColorControl::OpenHCLColorSelectorLayer(ui_hcl_color color, UIWindowBase* window,
                                               PPoint point, bool secondAndThird, bool transparency,
                                               HCLApplyFunction apply)
{
    if (window == nullptr || !apply)
        return;
    fLiveHCL = color;
    UIBubbleLayer* bubble = csel::NewSelectorBubble(fManager);
    enum Field { kHue, kChroma, kLightness, kAlpha };
    struct Part {
        bool shown;
        csel::SliderSetup setup;
        Field field;
    };
    const Part parts[] = {
        {true, {"Hue", 0, 360, "0", "360", 10, 60, 206, "Set hue", color.h}, kHue},
        {secondAndThird,
         {"Chroma", 0, 100, "0", "100", -1, 0, 0, "Set chroma", color.c * 100},
         kChroma},
        {secondAndThird,
         {"Lightness", 0, 100, "0", "100", 2, 64, 206, "Set luminosity", color.l * 100},
         kLightness},
        {transparency,
         {"Transparency", 0, 100, "0", "100", -1, 0, 0, "Set transparency", color.alpha * 100},
         kAlpha},
    };
    UIWindowBase* home = window;
    for (const Part& part : parts) {
        if (!part.shown)
            continue;
        const Field field = part.field;
        UIElement* slider = NewSelectorSlider(part.setup, [this, home, field, apply](float x) {
            UIViewLock lock(home);
            if (!home->HasElement(this))
                return;
            switch (field) {
            case kHue:
                fLiveHCL.h = x;
                break;
            case kChroma:
                fLiveHCL.c = x * 0.01f;
                break;
            case kLightness:
                fLiveHCL.l = x * 0.01f;
                break;
            case kAlpha:
                fLiveHCL.alpha = x * 0.01f;
                break;
            }
            apply(this, fLiveHCL);
        });
        if (slider != nullptr)
            bubble->AddElement(slider);
    }
    ShowSelectorBubble(bubble, window, point);
}

// --- applying a change -----------------------------------------------------------------

void UIColorControl::ApplyHSV(unsigned hsv)
{
    if (!fAlphaEditable)
        hsv |= 0xFF000000u;
    if (fTokenMode) {
        if (fManager != nullptr) {
            const bool wasReference = fManager->IsTokenAnIndirectionOf(fColorOrToken) != 0;
            std::uint32_t argb = HSVtoRGB_uint32(hsv);
            // A fully transparent colour would read as a reference to
            // another entry: alpha 1 keeps it a colour.
            if (argb >= 0x100 && argb <= 0xFFFFFF)
                argb |= 0x01000000u;
            fManager->SetRGBColor(fColorOrToken, argb);
            // The menus change only when the entry stops being a
            // reference; later steps leave them (and the layout) alone.
            if (wasReference)
                ShowCustomEntry();
        }
    } else {
        fColorOrToken = HSVtoRGB_uint32(hsv);
    }
    ColorChanged();
}

void UIColorControl::ApplyHCL(ui_hcl_color color)
{
    if (fTokenMode) {
        if (!fAlphaEditable)
            color.alpha = 1.0f;
        if (fManager != nullptr) {
            const bool wasReference = fManager->IsTokenAnIndirectionOf(fColorOrToken) != 0;
            std::uint32_t argb = ui_hcl_color::HCLToRGB(color);
            if (argb >= 0x100 && argb <= 0xFFFFFF)
                argb |= 0x01000000u;
            fManager->SetRGBColor(fColorOrToken, argb);
            if (wasReference)
                ShowCustomEntry();
        }
    } else {
        fHCLColor = color;
        fColorOrToken = ui_hcl_color::HCLToRGB(color);
    }
    ColorChanged();
}

void UIColorControl::ColorChanged()
{
    if (fChangeFunction)
        fChangeFunction(this);
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // Marks only: the main thread's next tick draws whatever many steps
    // changed since the last one, once. A table entry may colour anything
    // in the window; a plain colour only the swatch.
    if (fTokenMode)
        window->Invalidate();
    else
        Invalidate();
}

// --- the sliders ---------------------------------------------------------------------------

static UIElement* NewSelectorSlider(const csel::SliderSetup& setup,
                                    std::function<void(float)> changed)
{
    auto* slider = new UISliderControl(csel::kSliderWidth, setup.name, "%.0f", setup.minimum,
                                       setup.maximum, setup.leftText, setup.rightText, nullptr, 0);
    if (setup.colorMode >= 0)
        slider->SetColorMode(SliderColorMode(setup.colorMode), setup.parameter1, setup.parameter2);
    slider->SetValue(setup.initial, 3);
    // Press, drag and release alike: the value the slider shows now, whole
    // (its label format rounds it so).
    slider->fChangeFunction = [changed = std::move(changed)](UISliderControl* self, ui_action) {
        changed(std::floor(self->Value() + 0.5f));
    };
    slider->SetHelpText(setup.help);
    return slider;
}
