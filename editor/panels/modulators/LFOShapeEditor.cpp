#include "editor/panels/modulators/LFOShapeEditor.h"

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

namespace lfo_shape_editor
{

// The tool buttons' icon colours (see SetupToolButton) and icon size.
constexpr unsigned kIconColorToken = 0xB00C00;
constexpr unsigned kSelectedColorToken = 0xF10000;
constexpr int kIconSize = -5;
// A text button follows the width of its label.
constexpr UIFlags kFollowLabelWidth =
    UI_ALLOW_H_RESIZE | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MAXIMUM_WIDTH;

// The button's parent takes the new label's width: measured again and laid
// out at its preferred size, under the view lock when the window grants it.
void RelayoutParent(UIButton* button)
{
    UIElement* parent = button->Parent();
    if (parent == nullptr)
        return;
    UIWindowBase* window = button->Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    parent->InvalidateLayout(UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    parent->CalculateLayoutBottomToTop();
    float width = 0;
    float height = 0;
    parent->GetPreferredSize(&width, &height);
    parent->CalculateLayoutTopToBottom(width, height);
    parent->Invalidate(false);
}

// The chooser is the top layer of the link's window. The link that was
// pressed lives in it, so the layer goes once the press has returned.
void CloseChooser(UIElement* link)
{
    UIWindowBase* window = link->Window();
    if (window == nullptr)
        return;
    (void)window->PostLambda([window] {
        AutoLock lock(window->ViewHierarchyLocker());
        window->RemoveTopLayer(true);
    });
}

} // namespace lfo_shape_editor

void ShowLFOShapeOnButton(UIButton* button, LFOShape shape, bool text)
{
    using namespace lfo_shape_editor;
    if (button == nullptr)
        return;
    if (text) {
        button->SetFlags(button->Flags() | kFollowLabelWidth);
        button->SetLabel(LFO::GetMenuLabel(shape), true);
        RelayoutParent(button);
        return;
    }
    // The icon cache owns its images.
    const unsigned icon = LFO::GetSVGGraphics(shape);
    PBufferWindow* normal = GetCachedSVGImage(icon, p_resolve_color(kIconColorToken), kIconSize, 0);
    PBufferWindow* selected = GetCachedSVGImage(icon, kSelectedColorToken, kIconSize, 0);
    button->SetImage(normal, selected, nullptr);
    button->Invalidate(false);
}

UIElement* CreateLFOShapeEditor(UIButton* button, LFOShape* shape, bool text,
                                std::weak_ptr<char> owner)
{
    using namespace lfo_shape_editor;
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    LFO::ForEach([&](LFOShape entry) {
        const PString label = LFO::GetMenuLabel(entry);
        group->AddElement(new UIURLString(
            label.String(),
            [button, shape, text, entry, owner](UIURLString* link) {
                {
                    UIViewLock lock(link->ElementWindow());
                    if (!owner.expired()) {
                        if (shape != nullptr)
                            *shape = entry;
                        ShowLFOShapeOnButton(button, entry, text);
                    }
                }
                CloseChooser(link);
            },
            true));
    });
    return group;
}
