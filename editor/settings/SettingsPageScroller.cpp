#include "editor/settings/SettingsPageScroller.h"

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
};

} // namespace

UIScrollGroup* MakeSettingsPageScroller(UIElement* page)
{
    return new SettingsPageScrollGroup(page);
}
