// The text field's answers read on another thread while the window's main
// thread types into one of two fields: each field answers its own text, and
// every answer is whole (run under ThreadSanitizer too).

#include "ui/widgets/UITextControl.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{

using test_support::TestWindow;

using test_support::kReturn;

TEST(UITextControlConcurrencyTest, ReadersOnAnotherThreadSeeEachFieldsOwnWholeText)
{
    test_support::DefaultFontEngine engine;
    auto* window = new TestWindow(400, 100);
    test_support::TestWindowHolder holder(window);
    ASSERT_NE(window->Run(), 0);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 400, 100), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* edited = new UITextControl(100, "A", -1, 0);
    auto* other = new UITextControl(100, "B", -1, 0);
    edited->SetFrame(PRect(10, 10, 250, 32));
    other->SetFrame(PRect(10, 50, 250, 72));
    {
        UIViewLock lock(window);
        root->AddElement(edited);
        root->AddElement(other);
        edited->SetText("alpha");
        other->SetText("beta");
    }

    edited->EditNow();
    std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
    ASSERT_NE(edit, nullptr);

    // Typed: x, xx, xxx, ... The edited field answers "alpha" (before the
    // first change) or a run of x; the other always "beta".
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string a = edited->Text();
            const std::string b = other->Text();
            const std::string s = edited->String().String();
            if (b != "beta" || (a != "alpha" && a.find_first_not_of('x') != std::string::npos) ||
                (s != "alpha" && s.find_first_not_of('x') != std::string::npos))
                wrong++;
        }
    });
    for (int i = 0; i < 200; i++)
        edit->GrabText("x");
    edit->GrabKey(kReturn, 0, 0);
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(edited->String(), std::string(200, 'x').c_str());
    EXPECT_STREQ(other->Text(), "beta");
}

} // namespace
