#include "ui/widgets/UIColorControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PString.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
namespace color_control
{

// Pick codes of the menus' items (the `what` of their messages).
constexpr std::uint32_t kWhatSource = 0x636F6C72;     // 'colr'
constexpr std::uint32_t kWhatNone = 0x6E6F6E65;       // 'none'
constexpr std::uint32_t kWhatLighten = 0x62726967;    // 'brig'
constexpr std::uint32_t kWhatDarken = 0x6461726B;     // 'dark'
constexpr std::uint32_t kWhatOpacity = 0x616C6661;    // 'alfa'
constexpr std::uint32_t kWhatSaturate = 0x73617475;   // 'satu'
constexpr std::uint32_t kWhatDesaturate = 0x64657361; // 'desa'
constexpr std::uint32_t kWhatAutoBW = 0x626C6163;     // 'blac'
constexpr std::uint32_t kWhatHue = 0x68756520;        // 'hue '

// The colour manager's modifier codes the menus offer.
constexpr int kCodeLighten = 1;
constexpr int kCodeDarken = 2;
constexpr int kCodeOpacity = 3;
constexpr int kCodeSaturate = 4;
constexpr int kCodeDesaturate = 5;
constexpr int kCodeAutoBW = 8;
constexpr int kCodeHue = 11;
// "Auto Black Or White" switches at this brightness.
constexpr int kAutoBWAmount = 140;

constexpr const char* kCustomItem = "Custom:";
constexpr const char* kCustomName = "Custom";
constexpr const char* kNoChange = "No Change";
constexpr const char* kAutoBW = "Auto Black Or White";
constexpr const char* kUnnamed = "(Unnamed)";

// One group of the transformation menu.
struct TransformGroup {
    std::uint32_t what;
    int code;
    int percentages[10];
    int count;
};

// In menu order. Opacity sits after the saturation groups, as the colour
// editor has always listed it.
constexpr TransformGroup kTransformGroups[] = {
    {kWhatLighten, kCodeLighten, {5, 10, 20, 30, 40, 50}, 6},
    {kWhatDarken, kCodeDarken, {5, 10, 20, 30, 40, 50}, 6},
    {kWhatSaturate, kCodeSaturate, {10, 20, 30, 40, 50}, 5},
    {kWhatDesaturate, kCodeDesaturate, {10, 20, 30, 40, 50}, 5},
    {kWhatOpacity, kCodeOpacity, {20, 30, 40, 50, 60, 70, 80, 90, 100}, 9},
    {kWhatHue, kCodeHue, {-50, -40, -30, -20, -10, 10, 20, 30, 40, 50}, 10},
};

// The menu text of transformation `code` by `percentage`; empty for a code
// the menu does not offer. Literal formats, so that the compiler checks them.
PString TransformText(int code, int percentage)
{
    switch (code) {
    case kCodeLighten:
        return PStringF("Lighten By %d%%", percentage);
    case kCodeDarken:
        return PStringF("Darken By %d%%", percentage);
    case kCodeOpacity:
        return PStringF("Set Opacity To %d%%", percentage);
    case kCodeSaturate:
        return PStringF("Saturate By %d%%", percentage);
    case kCodeDesaturate:
        return PStringF("Desaturate By %d%%", percentage);
    case kCodeAutoBW:
        return PString(kAutoBW);
    case kCodeHue:
        return PStringF("Change Hue By %d%%", percentage);
    default:
        return PString();
    }
}

// The percentage a stored amount is shown as. The menus write multiples of
// 13 (steps of 5 %), which decode exactly. Other amounts come from themes
// and imported tables: the signed decoding reads them as negative, which is
// right for the hue's turn but would call a lightening of 30 % "-70 %", so
// the one-sided transformations show their nearest whole percentage.
int ShownPercentage(int code, int amount)
{
    if (code == kCodeHue || amount == 255 || amount % 13 == 0)
        return Value255ToPercentage(amount);
    return (amount * 100 + 128) / 256;
}

// Colour entries have zero in bits 0 to 15; size entries 0xFFFF there.
constexpr bool IsColorEntryToken(std::uint32_t token)
{
    return token != 0 && token <= 0xFFFFFF && (token & 0xFFFF) == 0;
}

constexpr std::uint32_t SourceOf(std::uint32_t reference)
{
    return reference & 0x00FF0000u;
}

// A value the table would read as a reference (0x000100 to 0xFFFFFF) is a
// fully transparent colour here: alpha 1 keeps it a colour and looks the
// same.
constexpr std::uint32_t StorableColor(std::uint32_t argb)
{
    return (argb >= 0x100 && argb <= 0xFFFFFF) ? (argb | 0x01000000u) : argb;
}

// The entry's display name, "(Unnamed)" for an empty one; false when no
// entry has exactly that token.
bool FindEntryName(const UIColorManager* manager, std::uint32_t token, char* name, bool unnamedText)
{
    const int count = manager->CountColors();
    for (int i = 0; i < count; i++) {
        std::uint32_t entryToken = 0;
        manager->ColorAt(i, name, &entryToken);
        if (entryToken != token)
            continue;
        if (unnamedText && name[0] == '\0')
            std::strcpy(name, kUnnamed);
        return true;
    }
    name[0] = '\0';
    return false;
}

} // namespace color_control
} // namespace

// Short for the helpers above; a namespace alias, not a using-directive, so
// that nothing leaks into the files a unity batch puts after this one.
namespace cctl = color_control;

// --- percentages -------------------------------------------------------------

int PercentageToValue255(int percentage)
{
    if (percentage >= 0)
        return std::min(255, (std::min(percentage, 1000) / 5) * 13);
    if (percentage <= -100)
        return 1;
    return 255 - (-percentage / 5) * 13;
}

int Value255ToPercentage(int amount)
{
    amount &= 0xFF;
    if (amount == 255)
        return 100;
    if (amount == 1)
        return -100;
    if (amount % 13 == 0)
        return (amount / 13) * 5;
    return -(((255 - amount) / 13) * 5);
}

// --- construction ----------------------------------------------------------------

UIColorControl::UIColorControl(UIColorManager* manager, float swatchWidth, float swatchHeight,
                               bool alphaEditable, bool withMenus, bool horizontal,
                               const char* label, float divider)
    : UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0), fManager(manager), fAlphaEditable(alphaEditable),
      fHorizontal(horizontal), fSwatchWidth(swatchWidth), fSwatchHeight(swatchHeight),
      fWithMenus(withMenus)
{
    SetFlags(UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    const float w = SwatchLayoutWidth();
    if (!withMenus) {
        SetGroupKind(UI_GROUP_NONE);
        SetSizeLimits(w, w, swatchHeight, swatchHeight, -2, 0);
        return;
    }
    SetGroupKind(horizontal ? UI_GROUP_HORIZONTAL : UI_GROUP_VERTICAL);

    auto* sourceMenu = new UIPopUp();
    {
        PMessage custom(cctl::kWhatSource);
        custom.AddInt32("token", 0);
        custom.AddString("name", cctl::kCustomName);
        sourceMenu->AddItem(new UIMenuItem(cctl::kCustomItem, &custom, 0, 4));
    }
    auto sourcePick = [this](UIMenuField*, UIMenuItem* item) { PickSource(item); };
    if (label != nullptr && label[0] != '\0') {
        fSourceField = new UIMenuField(label, nullptr, divider, sourceMenu, 3, sourcePick);
    } else {
        fSourceField = new UIMenuField(3, sourcePick);
        fSourceField->SetMenu(sourceMenu);
    }
    fSourceField->SetUserData(this);
    fSourceField->SetHelpText("Set color, or use another color with an optional "
                              "transformation.\nPlease avoid circular dependency.");

    auto* transformMenu = new UIPopUp();
    transformMenu->AddItem(new UIMenuItem(cctl::kNoChange, cctl::kWhatNone));
    transformMenu->AddSeparatorItem();
    fTransformationField =
        new UIMenuField(nullptr, "+", -1.0f, transformMenu, 3, color_control_xform_hook);
    fTransformationField->SetUserData(this);
    fTransformationField->SetHelpText(
        "It is possible to apply one transformation on the source color.");

    auto* spacer =
        new UIElement(PRect(0, 0, 1, 1), nullptr, 0, w, w, swatchHeight, swatchHeight, 0, 0);
    AddElement(fSourceField);
    AddElement(fTransformationField);
    AddElement(spacer);
}

UIColorControl::~UIColorControl() = default;

float UIColorControl::SwatchLayoutWidth() const
{
    return fSwatchWidth == 0 ? fSwatchHeight : fSwatchWidth;
}

// --- plain colour --------------------------------------------------------------------

void UIColorControl::SetColor(unsigned color, bool redraw)
{
    fColorOrToken = color;
    if (fHCLEditing)
        fHCLColor = ui_hcl_color::RGBToHCL(color);
    fTokenMode = false;
    if (redraw)
        Invalidate();
}

void UIColorControl::SetHCLColor(ui_hcl_color color, bool redraw)
{
    fHCLColor = color;
    fTokenMode = false;
    if (redraw)
        Invalidate();
}

unsigned UIColorControl::GetColor() const
{
    // In token mode the token, HCL editing or not: the settings panel
    // hands it back to SetColorToken after a theme change.
    if (fHCLEditing && !fTokenMode)
        return ui_hcl_color::HCLToRGB(fHCLColor);
    return fColorOrToken;
}

void UIColorControl::SetRectSize(float width, float height)
{
    fSwatchWidth = width;
    fSwatchHeight = height;
}

void UIColorControl::SetHCLEditing(bool on)
{
    if (on && !fHCLEditing && !fTokenMode)
        fHCLColor = ui_hcl_color::RGBToHCL(fColorOrToken);
    fHCLEditing = on;
}

// --- swatch ----------------------------------------------------------------------------

PRect UIColorControl::SwatchRect() const
{
    const PRect frame = Frame();
    const float w = SwatchLayoutWidth();
    const bool menus = fWithMenus && fSourceField != nullptr && fTransformationField != nullptr;
    if (fHorizontal) {
        float left = frame.left;
        if (menus)
            left += fSourceField->Frame().Width() + fTransformationField->Frame().Width() +
                    2 * MinimumViewDistance();
        return PRect(left, frame.top, left + w, frame.top + frame.Height());
    }
    float top = frame.top;
    if (menus)
        top += fSourceField->Frame().Height() + fTransformationField->Frame().Height() +
               2 * MinimumViewDistance();
    return PRect(frame.left, top, frame.left + w, top + fSwatchHeight);
}

void UIColorControl::Render(PBufferWindow* buffer)
{
    std::uint32_t c = fColorOrToken;
    if (fTokenMode)
        c = fManager != nullptr ? fManager->GetRGBColor(fColorOrToken) : 0xFF888888u;
    c |= 0xFF000000u;
    const PRect r = SwatchRect();
    if (fSwatchWidth == 0) {
        const float radius = std::floor((fSwatchHeight - 1) * 0.5f);
        ui_render_rounded_rectangle(buffer, r, 1, 0xFF000000u,
                                    radius > 0 ? static_cast<unsigned>(radius) : 0u, c,
                                    kRoundedFillLightShade, false, false, kRoundedCornersAll);
        return;
    }
    p_bufferfill_rectangle(buffer, r, 0, c);
    const std::uint32_t edge =
        ConvertToGreyscale(c) >= 141 ? OverlayColor(c, 0x40000000u) : OverlayColor(c, 0x40FFFFFFu);
    p_bufferfill_rectangle(buffer, PRect(r.left, r.top, r.right, r.top + 1), 0, edge);
    p_bufferfill_rectangle(buffer, PRect(r.left, r.bottom - 1, r.right, r.bottom), 0, edge);
    p_bufferfill_rectangle(buffer, PRect(r.left, r.top, r.left + 1, r.bottom), 0, edge);
    p_bufferfill_rectangle(buffer, PRect(r.right - 1, r.top, r.right, r.bottom), 0, edge);
}

// --- token mode --------------------------------------------------------------------------

void UIColorControl::SetColorToken(unsigned token)
{
    fColorOrToken = token;
    fTokenMode = true;
    if (fSourceField != nullptr)
        fSourceField->fOpeningFunction = [this, token](UIPopUp* menu) {
            BuildSourceMenu(menu, token);
        };
    if (fTransformationField != nullptr)
        fTransformationField->fOpeningFunction = [this, token](UIPopUp* menu) {
            BuildTransformationMenu(menu, token);
        };
    ShowEntryState();
    Invalidate();
}

void UIColorControl::ShowEntryState()
{
    if (!fTokenMode || fManager == nullptr || fSourceField == nullptr ||
        fTransformationField == nullptr)
        return;
    const std::uint32_t token = fColorOrToken;
    char name[UIColorManager::kNameSize];
    if (cctl::FindEntryName(fManager, token, name, true))
        fSourceField->SetLabel(name);

    const std::uint32_t reference = fManager->IsTokenAnIndirectionOf(token);
    if (reference == 0) {
        fSourceField->SetMenuLabel(cctl::kCustomName);
        fTransformationField->SetMenuLabel("+");
        fTransformationField->SetEnabled(false);
        return;
    }
    if (cctl::FindEntryName(fManager, cctl::SourceOf(reference), name, false))
        fSourceField->SetMenuLabel(PStringF("Same As '%s'", name).String());
    const int code = static_cast<int>((reference >> 8) & 0xFF);
    const int percentage = cctl::ShownPercentage(code, static_cast<int>(reference & 0xFF));
    fTransformationField->SetEnabled(true);
    if (code != 0 || percentage != 0) {
        const PString text = cctl::TransformText(code, percentage);
        if (!text.IsEmpty())
            fTransformationField->SetMenuLabel(text.String());
    } else {
        fTransformationField->SetMenuLabel("+");
    }
}

void UIColorControl::ShowCustomEntry()
{
    if (fSourceField == nullptr || fTransformationField == nullptr)
        return;
    UIPopUp* menu = fSourceField->Menu();
    menu->UnmarkAllItems();
    if (UIMenuItem* custom = menu->ItemAt(0))
        custom->SetMarked(true);
    fSourceField->UpdateMenuLabel();
    fTransformationField->SetMenuLabel("+");
    fTransformationField->SetEnabled(false);
}

bool UIColorControl::IsAllowedSource(std::uint32_t source, bool listed) const
{
    if (fManager == nullptr || !cctl::IsColorEntryToken(source))
        return false;
    const std::uint32_t edited = fColorOrToken & 0x00FF0000u;
    if (cctl::SourceOf(source) == edited)
        return false;
    char name[UIColorManager::kNameSize];
    if (!listed && !cctl::FindEntryName(fManager, source, name, false))
        return false;
    // Follow the source's own references: reaching the edited entry would
    // make a cycle; a chain deeper than the table resolves would fail too.
    std::uint32_t current = source;
    for (int depth = 0; depth < UIColorManager::kMaxIndirectionDepth; depth++) {
        const std::uint32_t reference = fManager->IsTokenAnIndirectionOf(current);
        if (reference == 0)
            return true;
        current = cctl::SourceOf(reference);
        if (current == edited || current == 0)
            return false;
    }
    return false;
}

void UIColorControl::BuildSourceMenu(UIPopUp* menu, unsigned token)
{
    if (menu == nullptr || fManager == nullptr)
        return;
    menu->RemoveAllItems();
    {
        PMessage custom(cctl::kWhatSource);
        custom.AddInt32("token", 0);
        custom.AddString("name", cctl::kCustomName);
        menu->AddItem(new UIMenuItem(cctl::kCustomItem, &custom, 0, 4));
    }
    const int count = fManager->CountColors();
    for (int i = 0; i < count; i++) {
        char name[UIColorManager::kNameSize];
        std::uint32_t entryToken = 0;
        fManager->ColorAt(i, name, &entryToken);
        if (entryToken == token || !IsAllowedSource(entryToken, true))
            continue;
        if (name[0] == '\0')
            std::strcpy(name, cctl::kUnnamed);
        PMessage message(cctl::kWhatSource);
        message.AddInt32("token", static_cast<std::int32_t>(entryToken));
        message.AddString("name", name);
        menu->AddItem(new UIMenuItem(PStringF("Same As '%s'", name).String(), &message, 0, 4));
    }

    menu->UnmarkAllItems();
    const std::uint32_t reference = fManager->IsTokenAnIndirectionOf(token);
    if (reference != 0) {
        for (int i = 1; UIMenuItem* item = menu->ItemAt(i); i++) {
            const PMessage* message = item->Message();
            if (message != nullptr && static_cast<std::uint32_t>(message->FindInt32("token")) ==
                                          cctl::SourceOf(reference)) {
                item->SetMarked(true);
                break;
            }
        }
    } else if (UIMenuItem* custom = menu->ItemAt(0)) {
        custom->SetMarked(true);
    }
    if (fSourceField != nullptr && menu == fSourceField->Menu())
        fSourceField->UpdateMenuLabel();
}

void UIColorControl::BuildTransformationMenu(UIPopUp* menu, unsigned token)
{
    if (menu == nullptr || fManager == nullptr)
        return;
    menu->RemoveAllItems();
    const std::uint32_t reference = fManager->IsTokenAnIndirectionOf(token);
    const int code = static_cast<int>((reference >> 8) & 0xFF);
    const int percentage = cctl::ShownPercentage(code, static_cast<int>(reference & 0xFF));

    UIMenuItem* none = menu->AddItem(new UIMenuItem(cctl::kNoChange, cctl::kWhatNone));
    none->SetMarked(reference == 0 || (code == 0 && percentage == 0));
    menu->AddSeparatorItem();
    UIMenuItem* autoBW = menu->AddItem(new UIMenuItem(cctl::kAutoBW, cctl::kWhatAutoBW));
    autoBW->SetMarked(code == cctl::kCodeAutoBW);
    for (const cctl::TransformGroup& group : cctl::kTransformGroups) {
        menu->AddSeparatorItem();
        for (int i = 0; i < group.count; i++) {
            const int value = group.percentages[i];
            PMessage message(group.what);
            message.AddInt32("value", value);
            UIMenuItem* item = menu->AddItem(
                new UIMenuItem(cctl::TransformText(group.code, value).String(), &message, 0, 4));
            item->SetMarked(code == group.code && percentage == value);
        }
    }
}

void UIColorControl::PickSource(UIMenuItem* item)
{
    if (!fTokenMode || fManager == nullptr || item == nullptr || item->Message() == nullptr)
        return;
    const PMessage* message = item->Message();
    const std::uint32_t token = fColorOrToken;
    const char* name = message->FindString("name");
    if (name != nullptr && std::strcmp(name, cctl::kCustomName) == 0) {
        const std::uint32_t shown = fManager->GetRGBColor(token);
        // A reference that does not resolve answers the token itself:
        // writing that back would make the entry refer to itself.
        if (shown != token)
            fManager->SetRGBColor(token, cctl::StorableColor(shown));
    } else {
        const auto source = static_cast<std::uint32_t>(message->FindInt32("token"));
        // Checked again here: the table may have changed since the menu
        // was built (themes, other controls).
        if (IsAllowedSource(source, false))
            fManager->SetRGBColor(token, source);
    }
    ShowEntryState();
    Invalidate();
    if (UIWindowBase* window = Window())
        window->Invalidate();
}

void UIColorControl::PickTransformation(UIMenuItem* item)
{
    if (!fTokenMode || fManager == nullptr || item == nullptr)
        return;
    const std::uint32_t token = fColorOrToken;
    const std::uint32_t source = cctl::SourceOf(fManager->IsTokenAnIndirectionOf(token));
    // A transformation applies to a source; an entry with a colour of its
    // own has none, and writing the bare transformation would point it at
    // entry 0 and lose its colour. Such a pick changes nothing.
    if (source == 0) {
        ShowEntryState();
        return;
    }
    const PMessage* message = item->Message();
    const std::uint32_t what = message != nullptr ? message->what : 0;
    const int value = message != nullptr ? message->FindInt32("value") : 0;
    int code = 0;
    int amount = 0;
    for (const cctl::TransformGroup& group : cctl::kTransformGroups)
        if (group.what == what) {
            code = group.code;
            amount = PercentageToValue255(value);
        }
    if (what == cctl::kWhatAutoBW) {
        code = cctl::kCodeAutoBW;
        amount = cctl::kAutoBWAmount;
    }
    if (what == cctl::kWhatNone && fTransformationField != nullptr)
        fTransformationField->SetMenuLabel("+");
    fManager->SetRGBColor(token, static_cast<std::uint32_t>(amount) |
                                     (static_cast<std::uint32_t>(code) << 8) | source);
    ShowEntryState();
    Invalidate();
    if (UIWindowBase* window = Window())
        window->Invalidate();
}

void color_control_xform_hook(UIMenuField* field, UIMenuItem* item)
{
    if (field == nullptr)
        return;
    // The field's user data is only a claim: the control must be the
    // field's parent and hold it as its transformation field.
    auto* control = dynamic_cast<UIColorControl*>(field->Parent());
    if (control == nullptr || field->UserData() != control ||
        control->fTransformationField != field)
        return;
    control->PickTransformation(item);
}
