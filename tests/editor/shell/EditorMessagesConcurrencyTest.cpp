// Messages of the window's looper that arrive while another thread holds
// the editor's window link: the handler waits for the link instead of
// dropping them (ThreadSanitizer sees the handler, the link's holder and
// the window's lock together).

#include "editor/shell/QorinEditor.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/LinkOrder.h"
#include "tests/support/FourCharCode.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIString.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace editor_messages_concurrency_test
{

using test_support::AnyLayerShowsText;
using test_support::Code;
using test_support::EditorInWindow;
using test_support::kExpertOnText;
using test_support::kKeyEscape;
using test_support::kKeyF10;
using test_support::kModControl;
using test_support::kModShift;
using test_support::UnderViewLock;

// The looper's handler waits for the window link: a key or notice that
// arrives while another thread holds the link (and waits for the view lock,
// as the unit closing a window does) is acted on once the link is free,
// not dropped.
TEST(EditorWindowMessages, MessagesArrivingWhileTheLinkIsHeldAreActedOn)
{
    struct Case {
        char const* name;
        std::function<void(EditorInWindow&)> prepare;
        std::function<void(PMessage&)> fill;
        std::function<bool(EditorInWindow&)> actedOn;
    };
    UIString* helpLine = nullptr;
    const Case cases[] = {
        {"Escape closes the top pop-up",
         [](EditorInWindow& fixture) {
             ASSERT_NE(fixture.window->OpenStandardModalLayer(
                           PRect(10, 10, 10, 10), UI_SIDE_TOP,
                           test_support::PlainElement(PRect(0, 0, 40, 20), "pop-up"), nullptr,
                           UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false, false, false,
                           -1, -1, nullptr, nullptr),
                       0);
         },
         [](PMessage& key) {
             key.AddInt32("key", kKeyEscape);
             key.AddInt32("modifiers", 0);
         },
         [](EditorInWindow& fixture) { return fixture.window->CountLayers() == 0; }},
        {"Shift+Control+F10 shows its message", [](EditorInWindow&) {},
         [](PMessage& key) {
             key.AddInt32("key", kKeyF10);
             key.AddInt32("modifiers", kModShift | kModControl);
         },
         [](EditorInWindow& fixture) { return AnyLayerShowsText(fixture, kExpertOnText); }},
        {"MPE notice",
         [&helpLine](EditorInWindow& fixture) {
             helpLine = new UIString("", false);
             UnderViewLock(fixture.window, [&] { fixture.root->AddElement(helpLine); });
             fixture.window->SetHelpMode(1, 0, helpLine);
         },
         [](PMessage& notice) {
             notice.what = Code("MPE!");
             notice.AddInt32("channels", 4);
         },
         [&helpLine](EditorInWindow& fixture) {
             if (!fixture.window->LockViewHierarchy())
                 return false;
             const std::string text = helpLine->Text() != nullptr ? helpLine->Text() : "";
             fixture.window->UnlockViewHierarchy();
             return text == "MPE enabled (4 channels)";
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EditorInWindow fixture;
        c.prepare(fixture);
        PMessage message(Code("_KYD"));
        c.fill(message);
        test_support::PostWhileTheLinkWaitsForTheViewLock(fixture.editor, fixture.window, [&] {
            EXPECT_EQ(fixture.window->PostMessage(&message), 0);
        });
        fixture.Settle();
        EXPECT_TRUE(c.actedOn(fixture));
    }
}

} // namespace editor_messages_concurrency_test
