// The settings pages in a small editor window (800 x 500): each page either
// fits its tab or scrolls to its last control, and a page that fits shows
// no bar of the scroller around it.

#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UITabGroup.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UITextControl.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;
using test_support::FindAll;

class SettingsPagesScrollTest : public EditorWindowFixture
{
protected:
    // The settings screen showing `title`, the window `width` x `height`;
    // the tab's element.
    UIScrollGroup* ShowTab(QorinEditor* editor, const char* title, float width, float height)
    {
        Window()->ResizeTo(width, height, false);
        editor->SetMainScreen(QorinEditor::kSettingsScreen);
        EXPECT_TRUE(Window()->LockViewHierarchy());
        auto* tabs = static_cast<UITabGroup*>(editor->fSettingsTabGroup);
        const int tab = tabs->FindTab(title);
        EXPECT_GE(tab, 0);
        tabs->Select(tab);
        Window()->UnlockViewHierarchy();
        // Twice: the bars settle as they are drawn.
        Window()->Invalidate();
        Window()->RunMainThreadPass();
        Window()->Invalidate();
        Window()->RunMainThreadPass();
        EXPECT_TRUE(Window()->LockViewHierarchy());
        auto* group = dynamic_cast<UIScrollGroup*>(tabs->TabElement(tab));
        Window()->UnlockViewHierarchy();
        return group;
    }
    // The page's button labelled `label`; under the view lock.
    static UIButton* Button(UIElement* page, const char* label)
    {
        for (UIButton* button : FindAll<UIButton>(page)) {
            if (std::string(button->Label().String()) == label)
                return button;
        }
        return nullptr;
    }
    // Scrolls the page to its end, as the bar's end does.
    void ScrollToEnd(UIScrollGroup* group, PPoint end)
    {
        ASSERT_TRUE(Window()->LockViewHierarchy());
        group->Target()->SetDataPositionReverse(end, true);
        Window()->UnlockViewHierarchy();
        Window()->Invalidate();
        Window()->RunMainThreadPass();
    }
};

// In the smallest window (600 x 400) and, at 18 points, in one of 800 x
// 500: the About page's last button is below the window's bottom, and the
// Tuning page's last step column fits or lies beyond the right edge; where
// a page does not fit its scroller has a bar that way, and scrolled to the
// end the control is in view.
TEST_F(SettingsPagesScrollTest, PagesTooLargeScrollToTheirLastControl)
{
    struct Size {
        float delta, width, height;
    } const sizes[] = {{0, 600, 400}, {6, 800, 500}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.delta) + " points more, " +
                     std::to_string(int(size.width)));
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", 1);
        stored.AddInt32("auto_set_font_size", 0);
        stored.AddFloat("font_size_delta", size.delta);
        QorinEditor* editor = OpenEditorWith(stored);
        for (const char* tab : {"About", "Tuning"}) {
            SCOPED_TRACE(tab);
            UIScrollGroup* group = ShowTab(editor, tab, size.width, size.height);
            ASSERT_NE(group, nullptr) << "the page is not in a scroller";
            ASSERT_TRUE(Window()->LockViewHierarchy());
            const bool about = std::string(tab) == "About";
            UIElement* last = nullptr;
            if (about)
                last = Button(group, "['mail'] Send Bug Report");
            else
                last = editor->fTuningStepFields.ItemAt(11);
            ASSERT_NE(last, nullptr);
            const PRect view = group->ContentFrame();
            // Along the axis the page outgrows: down for the About page,
            // across for the twelve step columns.
            const int bar = about ? 1 : 0;
            const bool fits = about ? last->Frame().bottom <= view.bottom
                                    : last->Frame().right <= view.right;
            EXPECT_EQ(group->ScrollbarMode(bar) != 0, !fits);
            EXPECT_EQ(group->Scrollbar(bar)->IsHiddenComparedTo(), fits);
            if (about) {
                EXPECT_FALSE(fits) << "the case shows no scrolling";
            }
            Window()->UnlockViewHierarchy();
            ScrollToEnd(group, about ? PPoint(0, 1e6f) : PPoint(1e6f, 0));
            ASSERT_TRUE(Window()->LockViewHierarchy());
            const PRect shown = last->Frame();
            EXPECT_GE(shown.top, view.top);
            EXPECT_LE(shown.bottom, view.bottom);
            EXPECT_GE(shown.left, view.left);
            EXPECT_LE(shown.right, view.right);
            group->Target()->SetDataPositionReverse(PPoint(0, 0), true);
            Window()->UnlockViewHierarchy();
        }
        CloseEditor();
        PFontEngine::Default()->SetSystemFontDeltaSize(0, 1);
    }
}

// Pages that fit show no bar of their scroller: at 800 x 500 the two list
// pages (their lists scroll themselves), at 1200 x 800 every page.
TEST_F(SettingsPagesScrollTest, PagesThatFitShowNoBar)
{
    QorinEditor* editor = OpenEditor();
    struct Case {
        const char* tab;
        float width, height;
    } const cases[] = {{"Miscellaneous", 800, 500}, {"User Interface", 800, 500},
                       {"Miscellaneous", 1200, 800}, {"User Interface", 1200, 800},
                       {"Tuning", 1200, 800},        {"About", 1200, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + std::to_string(int(c.width)));
        UIScrollGroup* group = ShowTab(editor, c.tab, c.width, c.height);
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        EXPECT_LE(group->Target()->Frame().Height(), group->ContentFrame().Height() + 1);
        EXPECT_EQ(group->ScrollbarMode(1), 0) << "a bar with nothing to scroll";
        EXPECT_EQ(group->ScrollbarMode(0), 0) << "a bar with nothing to scroll";
        Window()->UnlockViewHierarchy();
    }
}

} // namespace
