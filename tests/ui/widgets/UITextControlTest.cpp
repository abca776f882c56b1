#include "ui/widgets/UITextControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"

#include "framework/ApplicationKit/Context.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

constexpr std::uint32_t kFieldWhat = 0x54585446; // 'TXTF'
// The edit's key codes.
using test_support::kEscape;
using test_support::kReturn;
using test_support::kTab;

class UITextControlLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { fFont = fEngine->GetSystemFont(); }
    void TearDown() override { fFont->Release(); }

    float Measure(const char* text) const
    {
        return float(fEngine.Measure(text, int(std::strlen(text)), fFont));
    }
    float ButtonHeight() const { return fEngine->GetStandardButtonHeight(nullptr, nullptr); }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
};

TEST_F(UITextControlLayoutTest, AutomaticDividerPutsTheBoxEightPixelsRightOfTheCaption)
{
    struct Case {
        const char* name;
        int flags;
        float inset; // the framed box stands 1 pixel inside the frame
    };
    const Case cases[] = {{"plain", 0, 0}, {"framed", UITextControl::kFramed, 1}};
    const PRect frame(10, 20, 250, 44);
    const float caption = Measure("Name");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UITextControl field(120, "Name", -1, c.flags);
        field.SetFrame(frame);
        field.RecalculateTextView();
        const PRect box = field.TextBox();
        EXPECT_FLOAT_EQ(box.left, frame.left + caption + 8 + c.inset);
        EXPECT_FLOAT_EQ(box.top, frame.top + c.inset);
        EXPECT_FLOAT_EQ(box.right, frame.right - c.inset);
        EXPECT_FLOAT_EQ(box.bottom, frame.bottom - c.inset);
    }
}

TEST_F(UITextControlLayoutTest, FixedDividerAndCaptionAboveShiftTheBox)
{
    const PRect frame(0, 0, 200, 60);
    UITextControl atLeft(120, "Name", 70, 0);
    atLeft.SetFrame(frame);
    atLeft.RecalculateTextView();
    EXPECT_FLOAT_EQ(atLeft.TextBox().left, 70);

    UITextControl above(120, "Name", -1, UITextControl::kCaptionAbove);
    above.SetFrame(frame);
    above.RecalculateTextView();
    // The caption's height as its text object lays it out.
    PText2 oracle("Name", fFont, 0xFF000000);
    int w = 0, h = 0;
    oracle.GetExtents(&w, &h);
    // The caption block: the caption's height and 8 pixels.
    EXPECT_FLOAT_EQ(above.Divider(), float(h) + 8);
    EXPECT_EQ(above.TextBox(), PRect(0, float(h) + 8, 200, 60));
}

TEST_F(UITextControlLayoutTest, FixedHeightHoldsEveryHeightAtTheButtonHeight)
{
    UITextControl field(100, "Name", -1, UITextControl::kFixedHeight);
    field.CalculatePreferredSize();
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    field.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    float prefW = 0, prefH = 0;
    field.GetPreferredSize(&prefW, &prefH);
    EXPECT_FLOAT_EQ(prefH, ButtonHeight());
    EXPECT_FLOAT_EQ(minH, ButtonHeight());
    EXPECT_FLOAT_EQ(maxH, ButtonHeight());
    // The width: the field's own and the caption's with its gap.
    EXPECT_FLOAT_EQ(prefW, 100 + Measure("Name") + 8);
    EXPECT_FLOAT_EQ(minW, Measure("Name") + 8 + 32);
}

TEST_F(UITextControlLayoutTest, ConstructionDropsBit0x80AndMakesACaptionOnlyForAText)
{
    UITextControl plain(5, 0);
    UITextControl empty(5, "", -1, 0);
    UITextControl labelOnly("Name", -1, 0x80 | UITextControl::kFramed);
    // 0x80 never stays in the flag word.
    EXPECT_EQ(labelOnly.FlagWord(), UITextControl::kFramed);
    EXPECT_EQ(labelOnly.Label(), "Name");
    EXPECT_EQ(plain.Label(), "");
    empty.SetFrame(PRect(0, 0, 100, 20));
    empty.RecalculateTextView();
    EXPECT_FLOAT_EQ(empty.TextBox().left, 0);
}

TEST_F(UITextControlLayoutTest, MoveToTheSamePlaceDoesNotEvenRecomputeTheBox)
{
    UITextControl field(100, 0);
    field.SetFrame(PRect(0, 0, 100, 20));
    field.RecalculateTextView();
    // The element moved behind the field's back: its box is stale until
    // the field itself moves or is resized.
    field.SetFrame(PRect(50, 50, 150, 70));
    field.MoveTo(PPoint(50, 50), false);
    EXPECT_EQ(field.TextBox(), PRect(0, 0, 100, 20));
    field.ResizeTo(100, 20, false);
    EXPECT_EQ(field.TextBox(), PRect(0, 0, 100, 20));

    field.MoveTo(PPoint(60, 40), false);
    EXPECT_EQ(field.TextBox(), PRect(60, 40, 160, 60));
    field.ResizeTo(80, 24, false);
    EXPECT_EQ(field.TextBox(), PRect(60, 40, 140, 64));
}

TEST_F(UITextControlLayoutTest, SetTextShowsTheTextAndNullChangesNothing)
{
    UITextControl field(100, 0);
    field.SetText("abc");
    EXPECT_STREQ(field.Text(), "abc");
    field.SetText(static_cast<const char*>(nullptr));
    EXPECT_EQ(field.String(), "abc");
}

TEST_F(UITextControlLayoutTest, FramedFieldDrawsItsTokensInsideItsFrameOnly)
{
    UIColorManager::Acquire(nullptr, "no such theme");
    const std::uint32_t background = ui_color_manager->GetRGBColor(0xE80000);
    const std::uint32_t outline = ui_color_manager->GetRGBColor(0xEC0000);
    constexpr std::uint32_t kPaper = 0xFF123456;
    test_support::GuardedCanvas canvas(240, 40, kPaper);
    UITextControl field(120, "Name", -1, UITextControl::kFramed);
    field.SetFrame(PRect(10, 8, 230, 32));
    field.SetText("wave");
    PBufferWindow view = canvas.View(PRect(0, 0, 240, 40));
    field.Render(&view);
    const int left = int(10 + Measure("Name") + 8); // the field part's left edge
    // Opaque tokens over the paper: the blend may lose a little per channel.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d < -3 || d > 3)
                return false;
        }
        return true;
    };
    EXPECT_PRED2(near, canvas.At(left, 20), outline);
    EXPECT_PRED2(near, canvas.At(229, 20), outline);
    EXPECT_PRED2(near, canvas.At(left + 60, 8), outline);
    EXPECT_PRED2(near, canvas.At(225, 27), background);
    // Nothing outside the frame, and no write past the buffer.
    EXPECT_EQ(canvas.At(9, 20), kPaper);
    EXPECT_EQ(canvas.At(230, 20), kPaper);
    EXPECT_EQ(canvas.At(100, 7), kPaper);
    EXPECT_EQ(canvas.At(100, 32), kPaper);
    EXPECT_TRUE(canvas.GuardsIntact());
    UIColorManager::Release(nullptr);
}

// Brackets in a field's text are what was typed, not mark-up: a colour tag
// shows as its own characters, in the text colour, and the text reads back
// unchanged.
TEST_F(UITextControlLayoutTest, BracketsInTheTextShowAsWritten)
{
    constexpr std::uint32_t kPaper = 0xFFFFFFFF;
    test_support::GuardedCanvas canvas(240, 40, kPaper);
    UITextControl field(200, 0);
    field.SetFrame(PRect(0, 0, 240, 40));
    field.SetText("[c:FF0000]red");
    EXPECT_STREQ(field.Text(), "[c:FF0000]red");
    PBufferWindow view = canvas.View(PRect(0, 0, 240, 40));
    field.Render(&view);
    int reddish = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 240; x++) {
            const std::uint32_t pixel = canvas.At(x, y);
            const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF);
            if (r > 150 && g < 100)
                reddish++;
        }
    EXPECT_EQ(reddish, 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Fields in a running window, edited through the window's own edit: a press
// in the box opens it on the input thread, and the test, the window's main
// thread, types into it as the back end's events would.
class UITextControlEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fWindow = new TestWindow(400, 100);
        ASSERT_NE(fWindow->Run(), 0);
        fRoot = test_support::PlainElement(PRect(0, 0, 400, 100), "root");
        fWindow->SetRootElement(fRoot, false, true, false);
        fWindow->OpenWindow();
    }
    void TearDown() override { fWindow->Quit(); }

    // A field at `frame` whose message logs what it carries.
    UITextControl* AddField(PRect frame, int flags = 0, bool withMessage = true)
    {
        PMessage message(kFieldWhat);
        message.SetHandlerFunction([this](PMessage* delivered, void*) {
            auto* field = static_cast<UITextControl*>(delivered->FindPointer("element"));
            // The message may be handled after the field went (a quitting
            // window deletes its elements while messages are still queued):
            // the pointer is used only while the window still holds it.
            if (!fWindow->LockViewHierarchy())
                return true;
            if (fWindow->HasElement(field))
                fLog.Add(std::string("enterpressed=") +
                         (delivered->FindBool("enterpressed") ? "1" : "0") +
                         " cancelled=" + (delivered->FindBool("cancelled") ? "1" : "0") +
                         " text=" + field->String().String());
            fWindow->UnlockViewHierarchy();
            return true;
        });
        auto* field = new UITextControl(100, "Name", -1, flags, withMessage ? &message : nullptr);
        field->SetFrame(frame);
        UnderViewLock(fWindow, [&] { fRoot->AddElement(field); });
        return field;
    }

    // Presses in the field's box and waits for the press to be handled.
    std::shared_ptr<UIFlyingTextControl> Edit(UITextControl* field)
    {
        field->RecalculateTextView();
        const PRect box = field->TextBox();
        fWindow->Press(PPoint(box.left + 5, box.top + 5))
            .ReleaseButtons(PPoint(box.left + 5, box.top + 5));
        fWindow->ReplayScript();
        WaitForInputIdle(fWindow);
        fWindow->RunMainThreadPass(); // the edit's set-up
        return fWindow->CurrentEditControl();
    }

    // Everything the looper was sent so far has been delivered.
    void Settle()
    {
        std::promise<void> done;
        fWindow->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    DefaultFontEngine fEngine;
    TestWindow* fWindow = nullptr;
    UIElement* fRoot = nullptr;
    EventLog fLog;
};

TEST_F(UITextControlEditTest, TypingPostsChangesAndReturnCommitsTheText)
{
    UITextControl* field = AddField(PRect(10, 10, 250, 32));
    field->SetText("old");
    auto edit = Edit(field);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(field->IsEditing());
    // The whole text starts selected: typing replaces it.
    // The messages carry no text: each is logged with the field's text
    // before the next change.
    for (const char* typed : {"a", "b", "c"}) {
        edit->GrabText(typed);
        Settle();
    }
    edit->GrabKey(kReturn, 0, 0);
    Settle();
    const std::vector<std::string> expected = {
        "enterpressed=0 cancelled=0 text=a", "enterpressed=0 cancelled=0 text=ab",
        "enterpressed=0 cancelled=0 text=abc", "enterpressed=1 cancelled=0 text=abc"};
    EXPECT_EQ(fLog.Lines(), expected);
    EXPECT_STREQ(field->Text(), "abc");
    EXPECT_FALSE(field->WasCancelled());
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(fWindow->TextEditingState(), 0);
}

TEST_F(UITextControlEditTest, EscapeIsReportedAsCancelledAndLeavesTheText)
{
    struct Case {
        const char* name;
        bool enterCallback;
    };
    for (const Case c : {Case{"message", false}, Case{"enter callback", true}}) {
        SCOPED_TRACE(c.name);
        fLog.Clear();
        UITextControl* field = AddField(PRect(10, 10, 250, 32));
        field->SetText("old");
        int enters = 0;
        bool cancelledSeen = false;
        if (c.enterCallback)
            field->OnEnter([&](UITextControl* ended) {
                enters++;
                cancelledSeen = ended->WasCancelled();
            });
        auto edit = Edit(field);
        ASSERT_NE(edit, nullptr);
        edit->GrabText("x");
        EXPECT_EQ(field->String(), "x");
        edit->GrabKey(kEscape, 0, 0);
        fWindow->RunMainThreadPass();
        Settle();
        if (c.enterCallback) {
            EXPECT_EQ(enters, 1);
            EXPECT_TRUE(cancelledSeen);
        } else {
            const std::vector<std::string> lines = fLog.Lines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "enterpressed=0 cancelled=1 text=old");
        }
        // The mark is gone with the edit: the field answers its own text.
        EXPECT_EQ(field->String(), "old");
        EXPECT_STREQ(field->Text(), "old");
        EXPECT_TRUE(field->WasCancelled());
        EXPECT_FALSE(field->IsEditing());
        ASSERT_EQ(UnderViewLock(fWindow, [&] { return fRoot->RemoveElement(field, false); }), 0);
    }
}

TEST_F(UITextControlEditTest, TabGoesToTheTabCallbackOrCountsAsAChange)
{
    UITextControl* withTab = AddField(PRect(10, 10, 250, 32));
    int tabs = 0;
    withTab->OnTab([&](UITextControl*) { tabs++; });
    auto edit = Edit(withTab);
    ASSERT_NE(edit, nullptr);
    edit->GrabKey(kTab, 0, 0);
    Settle();
    EXPECT_EQ(tabs, 1);
    EXPECT_TRUE(fLog.Lines().empty());
    // Tab does not end the edit.
    EXPECT_TRUE(withTab->IsEditing());
    edit->GrabKey(kReturn, 0, 0);
    Settle();
    fLog.Clear();

    UITextControl* plain = AddField(PRect(10, 50, 250, 72));
    plain->SetText("t");
    edit = Edit(plain);
    ASSERT_NE(edit, nullptr);
    edit->GrabKey(kTab, 0, 0);
    Settle();
    EXPECT_EQ(fLog.Lines(), std::vector<std::string>{"enterpressed=0 cancelled=0 text=t"});
}

TEST_F(UITextControlEditTest, ReadOnlyFieldNeverEdits)
{
    UITextControl* field = AddField(PRect(10, 10, 250, 32), UITextControl::kReadOnly);
    field->SetText("fixed");
    EXPECT_EQ(Edit(field), nullptr);
    field->EditNow();
    EXPECT_EQ(fWindow->CurrentEditControl(), nullptr);
    EXPECT_EQ(fWindow->TextEditingState(), 0);
    EXPECT_FALSE(field->IsEditing());
}

TEST_F(UITextControlEditTest, TextOfEachFieldIsItsOwnWhileAnotherEditsOnAnyThread)
{
    UITextControl* edited = AddField(PRect(10, 10, 250, 32));
    UITextControl* other = AddField(PRect(10, 50, 250, 72));
    edited->SetText("alpha");
    other->SetText("beta");
    auto edit = Edit(edited);
    ASSERT_NE(edit, nullptr);
    edit->GrabText("X");
    EXPECT_STREQ(edited->Text(), "X");
    EXPECT_STREQ(other->Text(), "beta");
    // Another thread's answers: its own copies, which this thread's later
    // calls do not overwrite.
    std::string seenEdited, seenOther;
    const char* mine = other->Text();
    std::thread reader([&] {
        seenEdited = edited->Text();
        seenOther = other->Text();
    });
    reader.join();
    EXPECT_EQ(seenEdited, "X");
    EXPECT_EQ(seenOther, "beta");
    EXPECT_STREQ(mine, "beta");
    edit->GrabKey(kReturn, 0, 0);
    Settle();
    EXPECT_STREQ(edited->Text(), "X");
}

TEST_F(UITextControlEditTest, RemovingTheFieldEndsOnlyItsOwnEdit)
{
    UITextControl* edited = AddField(PRect(10, 10, 250, 32));
    UITextControl* other = AddField(PRect(10, 50, 250, 72));
    ASSERT_NE(Edit(edited), nullptr);
    ASSERT_EQ(UnderViewLock(fWindow, [&] { return fRoot->RemoveElement(other, false); }), 0);
    EXPECT_NE(fWindow->CurrentEditControl(), nullptr);
    EXPECT_TRUE(edited->IsEditing());
    ASSERT_EQ(UnderViewLock(fWindow, [&] { return fRoot->RemoveElement(edited, false); }), 0);
    EXPECT_EQ(fWindow->CurrentEditControl(), nullptr);
    EXPECT_EQ(fWindow->TextEditingState(), 0);
}

// Answers a fixed pick of the menus shown and notes their titles.
class RecentsFieldPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        shown.clear();
        for (const UIMenuEntry& entry : entries)
            shown.emplace_back(entry.separator ? "---" : entry.title.String());
        return pick < 0 ? std::vector<int>() : std::vector<int>{pick};
    }
    int pick = -1;
    std::vector<std::string> shown;
};

// A field with a recents menu stores what its accepted edits end with and
// takes an entry picked from the arrow at its right end.
TEST_F(UITextControlEditTest, RecentsMenuStoresAcceptedTextsAndOffersThem)
{
    PMessage settings;
    auto* context = new Context(&settings, "root");
    auto presenter = std::make_shared<RecentsFieldPresenter>();
    UISetMenuPresenter(presenter);
    UITextControl* field = AddField(PRect(10, 10, 250, 32));
    int chosen = 0;
    field->AddRecentsMenu("find", context, [&](RecentItemsHandler* handler) {
        EXPECT_EQ(handler, field->RecentsHandler());
        chosen++;
    });
    ASSERT_NE(field->RecentsHandler(), nullptr);

    struct Step {
        const char* typed;
        int key;
    };
    // Accepted, accepted, cancelled, accepted empty, a twin in other case.
    for (const Step step : {Step{"pad", kReturn}, Step{"bell", kReturn}, Step{"lost", kEscape},
                            Step{"", kReturn}, Step{"PAD", kReturn}}) {
        auto edit = Edit(field);
        ASSERT_NE(edit, nullptr);
        if (step.typed[0] != '\0')
            edit->GrabText(step.typed);
        else
            edit->GrabKey(test_support::kBackspace, 0, 0);
        edit->GrabKey(step.key, 0, 0);
        fWindow->RunMainThreadPass();
        Settle();
    }
    std::vector<std::string> stored;
    for (const PString& entry : field->RecentsHandler()->Entries())
        stored.emplace_back(entry.String());
    EXPECT_EQ(stored, (std::vector<std::string>{"pad", "bell"}));

    // A press on the arrow shows the newest first; index 2 is "pad".
    presenter->pick = 2;
    field->RecalculateTextView();
    const PRect box = field->TextBox();
    fWindow->Press(PPoint(box.right - 3, box.top + 5))
        .ReleaseButtons(PPoint(box.right - 3, box.top + 5));
    fWindow->ReplayScript();
    WaitForInputIdle(fWindow);
    EXPECT_EQ(presenter->shown, (std::vector<std::string>{"Recent entries:", "bell", "pad", "---",
                                                          "Clear recent entries"}));
    EXPECT_EQ(field->String(), "pad");
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(field->IsEditing()); // the arrow opens no edit

    // Dismissed: the text stays and nothing is reported.
    presenter->pick = -1;
    fWindow->Press(PPoint(box.right - 3, box.top + 5))
        .ReleaseButtons(PPoint(box.right - 3, box.top + 5));
    fWindow->ReplayScript();
    WaitForInputIdle(fWindow);
    EXPECT_EQ(field->String(), "pad");
    EXPECT_EQ(chosen, 1);

    UISetMenuPresenter(nullptr);
    ASSERT_EQ(UnderViewLock(fWindow, [&] { return fRoot->RemoveElement(field, false); }), 0);
    context->Release();
}

} // namespace
