#include "ui/lists/UIListFilterer.h"

#include "tests/support/ui/ListWindowFixtures.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UITextControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

class UIListFiltererTest : public test_support::ListWindowTest
{
protected:
    // A list of a small outline and a filterer over it in the same window.
    void MakeFilteredList()
    {
        MakeList(1);
        Add("apple");
        Add("banana");
        Add("cherry", "banana");
        Add("grape", "banana");
        Add("melon");
        list->ExpandItem(rows.at("banana"), false);
        filterer = new UIListFilterer(list);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(filterer);
        filterer->SetFrame(PRect(0, 120, 220, 150));
        window->UnlockViewHierarchy();
    }

    // A keystroke as the field reports it: the whole new text, then the
    // typing function.
    void Type(const char* text)
    {
        filterer->Field()->SetText(text);
        filterer->Field()->DoOnTyping();
    }

    UIListFilterer* filterer = nullptr; // owned by the root
};

TEST_F(UIListFiltererTest, BuildsIconFieldAndClearButtonInOrder)
{
    MakeFilteredList();
    ASSERT_EQ(filterer->CountChildren(), 3);
    EXPECT_EQ(filterer->GroupKind(), UI_GROUP_HORIZONTAL);
    EXPECT_EQ(filterer->ChildAt(1), filterer->Field());
    EXPECT_EQ(filterer->ChildAt(2), filterer->ClearButton());
    EXPECT_STREQ(filterer->Field()->Text(), "");
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = -1, ortho = -1;
    filterer->Field()->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_EQ(minW, 80);
    EXPECT_EQ(maxW, 2000);
}

TEST_F(UIListFiltererTest, EveryKeystrokeFiltersFromTheWholeTextAndClearRestores)
{
    MakeFilteredList();
    const std::string unfiltered = "apple banana (cherry) (grape) melon";
    ASSERT_EQ(Order(), unfiltered);
    struct Step {
        const char* typed;
        const char* order;
    };
    // Matching ignores case; a match keeps its ancestors; a non-empty
    // filter expands every row, so the collapsed child can match.
    const Step steps[] = {
        {"a", "apple banana (cherry) grape (melon)"},
        {"ap", "apple banana (cherry) grape (melon)"},
        {"app", "apple (banana) (cherry) (grape) (melon)"},
        {"CH", "(apple) banana cherry (grape) (melon)"},
        {"zz", "(apple) (banana) (cherry) (grape) (melon)"},
        {"", "apple banana cherry grape melon"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        Type(step.typed);
        EXPECT_STREQ(list->FilterText(), step.typed);
        EXPECT_EQ(Order(), step.order);
    }

    Type("mel");
    EXPECT_EQ(Order(), "(apple) (banana) (cherry) (grape) melon");
    filterer->Clear();
    EXPECT_STREQ(filterer->Field()->Text(), "");
    EXPECT_STREQ(list->FilterText(), "");
    EXPECT_EQ(Order(), "apple banana cherry grape melon");
}

TEST_F(UIListFiltererTest, WithoutListOrWindowTypingAndClearingDoNothing)
{
    MakeList(1);
    Add("apple");
    // No list at all.
    auto lone = std::make_unique<UIListFilterer>(nullptr);
    lone->Field()->SetText("x");
    lone->Field()->DoOnTyping();
    EXPECT_FALSE(lone->FilterNow());
    lone->Clear();
    EXPECT_STREQ(lone->Field()->Text(), "");

    // A list outside any window: the keystroke is dropped.
    auto detached = std::make_unique<UIList>(1, nullptr);
    UIListFilterer overDetached(detached.get());
    overDetached.Field()->SetText("a");
    EXPECT_FALSE(overDetached.FilterNow());
    EXPECT_STREQ(detached->FilterText(), "");
}

} // namespace
