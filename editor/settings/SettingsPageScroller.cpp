#include "editor/settings/SettingsPageScroller.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"

#include <cstdint>

namespace
{

// As the page lists scroll: 23 pixels an arrow step.
constexpr float kPageScrollStep = 23;
// Horizontal bar at the bottom, vertical bar on the right; 0: none.
constexpr std::int32_t kPageBarShown = 2;
constexpr std::int32_t kPageBarNone = 0;
constexpr float kPageMargin = 20;
// The window background: what shows beside a page narrower than the tab.
constexpr std::uint32_t kPageBackground = 0xF00000;

// Shows a bar only where the page does not fit: before each layout the
// page's least size (measured by the bottom-up pass) is set against the room
// the group has, and the bars that are not needed are hidden, which gives
// their room to the page.
class SettingsPageScrollGroup : public UIScrollGroup
{
public:
    explicit SettingsPageScrollGroup(UIElement* page)
        : UIScrollGroup(kMovingTarget | kFitTargetAtLeastMinimum, "pagescroller", kPageBarShown,
                        kPageBarShown, page, nullptr)
    {
        for (int vertical : {0, 1}) {
            if (UIScrollbar* bar = Scrollbar(vertical)) {
                bar->SetStep(kPageScrollStep, 0, 0);
                bar->SetBehaviour(UIScrollbar::kJumpOnDoubleClick);
            }
        }
    }

    bool CalculateLayoutTopToBottom(float width, float height) override
    {
        UIElement* page = Target();
        if (page != nullptr) {
            float minWidth = 0, minHeight = 0;
            page->GetSizeLimits(&minWidth, nullptr, &minHeight, nullptr, nullptr, nullptr);
            float const barWidth = Scrollbar(1)->ScrollbarWidth();
            float const barHeight = Scrollbar(0)->ScrollbarWidth();
            // A bar along one side takes room from the other direction.
            bool vertical = minHeight > height;
            bool const horizontal = minWidth > width - (vertical ? barWidth : 0);
            vertical = vertical || (horizontal && minHeight > height - barHeight);
            SetScrollbarMode(1, vertical ? kPageBarShown : kPageBarNone);
            SetScrollbarMode(0, horizontal ? kPageBarShown : kPageBarNone);
            // A page that fits again starts at its top.
            if (!vertical && !horizontal && page->DataPosition() != PPoint(0, 0))
                page->SetDataPositionReverse(PPoint(0, 0), true);
        }
        return UIScrollGroup::CalculateLayoutTopToBottom(width, height);
    }

    void Render(PBufferWindow* buffer) override
    {
        // A page may be narrower than the tab (its widest row is all it
        // takes); the rest must not show what was drawn there before.
        if (buffer != nullptr)
            p_bufferfill_rectangle(buffer, ContentFrame(), kDrawModeOpaque,
                                   p_resolve_color(kPageBackground));
        UIScrollGroup::Render(buffer);
    }
};

} // namespace

UIScrollGroup* MakeSettingsPageScroller(UIElement* page)
{
    // The room the settings tabs keep around a page, inside the scroller so
    // that the page's last control scrolls clear of the edge.
    if (page != nullptr)
        page->SetInsideMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    return new SettingsPageScrollGroup(page);
}
