#include "editor/parameters/ControllerSetup.h"

#include "editor/automation/VirtualControllerViews.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UITransferFunction.h"
#include "editor/shell/EditorShellPrivate.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <memory>

namespace controller_setup
{

namespace setup_detail
{

constexpr std::uint32_t kThumbnailCurveToken = 0xF10000; // "Global selection active"
constexpr std::uint32_t kPlusSignColour = 0xFFFF8080u;
constexpr std::uint8_t kAutomationController = 254;
constexpr const char* kSetupTitle = "Controller Setup";
constexpr int kMaxThumbnailSide = 512;

// The side of a thumbnail when the caller gives none: that of the small
// icons the rows show beside it.
PPoint DefaultThumbnailSize()
{
    PBufferWindow* icon = GetCachedSVGImage(IconCode("clea"), kThumbnailCurveToken, 0, 0);
    if (icon == nullptr || icon->BufferWidth() <= 0 || icon->BufferHeight() <= 0)
        return PPoint(16, 16);
    return PPoint(float(icon->BufferWidth()), float(icon->BufferHeight()));
}

} // namespace setup_detail

using namespace setup_detail;

void RenderAssignmentThumbnail(UIButton* button, MIDIControllerInfo const& info,
                               VirtualControllerRoster* roster, std::uint32_t background,
                               bool plusInAddMode, int side)
{
    if (button == nullptr)
        return;
    // A thumbnail sits on a small button: a side beyond any button's is a
    // caller's slip, not a reason for a huge image.
    const int clamped = std::min(side, kMaxThumbnailSide);
    const PPoint size =
        clamped > 0 ? PPoint(float(clamped), float(clamped)) : DefaultThumbnailSize();
    // Always a new image: the button's current one may be a shared icon of
    // the cache, which must never be drawn into. The button frees the image
    // it owned before.
    auto image = std::make_unique<PBufferWindow>();
    const PRect frame(0, 0, size.x, size.y);
    if (image->SetTo(frame, 4) != 0)
        return;
    if (info.controller == kAutomationController) {
        const std::uint32_t fill = p_resolve_color(background);
        p_bufferfill_rectangle(image.get(), frame, kDrawModeOpaque, fill);
        if (roster != nullptr)
            VirtualControllerViews::RenderIcon(*roster, info.channel, image.get(), frame,
                                               background, kThumbnailCurveToken);
    } else {
        UITransferFunction::RenderTransferFunction(image.get(), frame, info.transfer_function,
                                                   background, kThumbnailCurveToken, 0, 0, 0,
                                                   false);
    }
    if (plusInAddMode && info.mode != MIDIControllerInfo::kModeReplace)
        UITransferFunction::RenderSmallPlusSign(image.get(), PPoint(2, 2), kPlusSignColour);

    UIViewLock lock(button->ElementWindow());
    PBufferWindow* shown = image.release();
    button->SetImageWithOwnerShip(shown, true, shown, false, nullptr, false);
    button->Invalidate();
}

UIButton* LiveButton(UIElement* anyEditorElement, UIButton* button)
{
    if (button == nullptr)
        return nullptr;
    UIWindowBase* window = anyEditorElement != nullptr ? anyEditorElement->Window() : nullptr;
    if (window == nullptr)
        return button;
    UIElement* element = button;
    return window->HasElement(element) ? button : nullptr;
}

void OpenControllerSetup(MIDIParameter& parameter, std::uint32_t key, UIButton* button,
                         UIMenuField* automationMenu, std::function<void()> closed)
{
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr)
        return;
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    UIMIDIParameter::CreateTransferFunctionEditor(parameter, group, key, button, automationMenu);
    PRect anchor;
    {
        UIViewLock lock(window);
        anchor = button->Frame();
    }
    // The layer owns the group, or deletes it when the window refuses.
    const layer_id id = window->OpenStandardModalLayer(
        anchor, UISide(0), group, kSetupTitle, UIWindowBase::MODAL_NO_BUTTONS, 0,
        std::function<void()>(), true, true, false, false, -1, -1, nullptr, nullptr);
    if (closed)
        editor_shell::InstallLayerCloseCallback(window, id, std::move(closed));
}

} // namespace controller_setup
