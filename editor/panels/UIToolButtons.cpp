#include "editor/panels/UIToolButtons.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

#include <algorithm>

namespace
{

constexpr unsigned kIconColorToken = 0xB00C00;
constexpr unsigned kSelectedColorToken = 0xF10000;
constexpr unsigned kTextColorToken = 0xB20000;
constexpr int kIconLayout = 148;
constexpr int kTextLayout = 161;
// A weight below -3 leaves the element's weight as it is.
constexpr float kKeepWeight = -4;

long long Behaviour(bool push)
{
    return push ? static_cast<long long>(UIButton::kReportAtRelease)
                : static_cast<long long>(UIButton::kToggle);
}

void CentreAcross(UIButton* button)
{
    button->SetSizeLimits(-1, -1, -1, -1, kKeepWeight, 0.5f);
}

float ToolButtonStandardHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    const float height = engine != nullptr ? engine->GetStandardButtonHeight(nullptr, nullptr) : 0;
    return height > 0 ? height : 20.0f;
}

// The side of a square icon of `size` (the icon sizes' rules: 7 or less is
// an offset to the standard button height): that of an icon every build
// has, else the standard height, within the sides an icon can have.
float FallbackSide(int size)
{
    if (PBufferWindow* probe = GetCachedSVGImage(IconCode("info"), 0xFF000000u, size, 0);
        probe != nullptr && probe->BufferHeight() > 0)
        return float(probe->BufferHeight());
    const float side = size > 7 ? float(size) : ToolButtonStandardHeight() + float(size);
    return std::clamp(side, 1.0f, float(kMaxIconSide));
}

} // namespace

UIButton* CreateToolButton(unsigned icon, unsigned selectedIcon, bool push, const char* help,
                           int size, unsigned colour, unsigned selectedColour)
{
    auto* button = new UIButton("X", 0u);
    SetupToolButton(button, icon, selectedIcon, push, help, size, colour, selectedColour);
    return button;
}

void SetupToolButton(UIButton* button, unsigned icon, unsigned selectedIcon, bool push,
                     const char* help, int size, unsigned colour, unsigned selectedColour)
{
    if (button == nullptr)
        return;
    button->SetBehaviour(Behaviour(push));
    button->SetLayout(kIconLayout);
    if (colour == 0)
        colour = p_resolve_color(kIconColorToken);

    // The icon cache and the embedded images own what they hand out.
    PBufferWindow* normal = GetCachedSVGImage(icon, colour, size, 0);
    PBufferWindow* selected = nullptr;
    PBufferWindow* disabled = nullptr;
    if (normal == nullptr) {
        normal = GetCachedImage(icon);
        selected = GetCachedImage(selectedIcon);
    } else if (icon == IconCode("clea")) {
        selected = GetCachedSVGImage(selectedIcon, 0xFFFF6060u, size, 0);
    } else if (icon == IconCode("flsh")) {
        selected = GetCachedSVGImage(selectedIcon, kSelectedColorToken, size, 0);
        disabled = GetCachedSVGImage(icon, OverlayColor(colour, 0x40000000u), size, 0);
    } else {
        selected = GetCachedSVGImage(
            selectedIcon, selectedColour != 0 ? selectedColour : kSelectedColorToken, size, 0);
    }
    if (normal == nullptr || normal->BufferWidth() <= 0 || normal->BufferHeight() <= 0) {
        // A code with neither an icon nor an embedded image (or a size no
        // icon can have) would leave a button sized from no image: it shows
        // "?" instead, as large as the icon it stands for.
        const float side = FallbackSide(size);
        button->SetImage(nullptr, nullptr, nullptr);
        button->SetLabel("?", true);
        button->SetLayout(kTextLayout);
        button->AddLayoutRuleForceWidth(side);
        button->AddLayoutRuleForceHeight(side);
    } else {
        button->SetImage(normal, selected, disabled);
        button->AddLayoutRuleForceWidth(float(normal->BufferWidth()));
        button->AddLayoutRuleForceHeight(float(normal->BufferHeight()));
    }
    CentreAcross(button);
    if (help != nullptr && help[0] != '\0')
        button->SetHelpText(help);
}

void SetupTextToolButton(UIButton* button, const char* label, bool push, const char* help)
{
    if (button == nullptr)
        return;
    button->SetLabel(label != nullptr ? label : "", true);
    button->SetBehaviour(Behaviour(push));
    button->SetLayout(kTextLayout);
    if (PFontEngine* engine = PFontEngine::Default(); engine != nullptr) {
        // The bold system font, sized for a standard-height button; the
        // texts keep references of their own.
        PFont* bold = engine->GetFont("systembold", 0, 0, 0);
        if (bold != nullptr) {
            button->SetFont(bold, bold);
            bold->Release();
        }
    }
    button->SetTextColor(kTextColorToken, kSelectedColorToken);
    button->CalculatePreferredSize();
    float minWidth = 0;
    float preferredWidth = 0;
    button->GetSizeLimits(&minWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    button->GetPreferredSize(&preferredWidth, nullptr);
    button->AddLayoutRuleForceWidth(std::max(minWidth, preferredWidth));
    button->AddLayoutRuleForceHeight(ToolButtonStandardHeight());
    CentreAcross(button);
    if (help != nullptr && help[0] != '\0')
        button->SetHelpText(help);
}
