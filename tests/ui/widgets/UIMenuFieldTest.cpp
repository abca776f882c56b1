#include "ui/widgets/UIMenuField.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIPopUp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::EventLog;
using test_support::PlainElement;
using test_support::PresenterScope;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

using Lines = std::vector<std::string>;

constexpr std::uint32_t kPick = 0x5049434B; // 'PICK'

// True when `text` is well-formed UTF-8 (no stray, truncated, overlong or
// surrogate sequence), checked byte by byte against the encoding's table.
bool IsValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            i++;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if (c == 0xE0)
            n = 2, lo = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            n = 2;
        else if (c == 0xED)
            n = 2, hi = 0x9F;
        else if (c == 0xF0)
            n = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            n = 3;
        else if (c == 0xF4)
            n = 3, hi = 0x8F;
        else
            return false;
        if (i + n >= text.size())
            return false;
        const unsigned char first = static_cast<unsigned char>(text[i + 1]);
        if (first < lo || first > hi)
            return false;
        for (std::size_t k = 2; k <= n; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

// Answers a path of titles looked up in what it is shown (empty:
// dismissed), and counts its showings.
class ScriptedPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase*, PPoint point,
                             const std::vector<UIMenuEntry>& entries) override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fCalls++;
        fPoint = point;
        std::vector<int> path;
        const std::vector<UIMenuEntry>* level = &entries;
        for (const std::string& title : fTitles) {
            int found = -1;
            for (std::size_t i = 0; i < level->size() && found < 0; i++)
                if (title == (*level)[i].title.String())
                    found = int(i);
            if (found < 0)
                return {};
            path.push_back(found);
            level = &(*level)[std::size_t(found)].submenu;
        }
        return path;
    }
    void Answer(std::vector<std::string> titles)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fTitles = std::move(titles);
    }
    int Calls()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fCalls;
    }
    PPoint Point()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fPoint;
    }

private:
    std::mutex fMutex;
    std::vector<std::string> fTitles;
    PPoint fPoint;
    int fCalls = 0;
};

// "A", "B*", ... for the items of a menu (a marked one with '*'), a submenu
// in brackets.
std::string Marks(UIPopUp* menu)
{
    std::string out;
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        if (!out.empty())
            out += ' ';
        out += item->Label().String();
        if (item->IsMarked())
            out += '*';
        if (UIPopUp* sub = item->SubMenu())
            out += "[" + Marks(sub) + "]";
    }
    return out;
}

// A menu from a compact description: "A B* C" marks B; "S[x y*]" is a
// submenu S holding x and y (one level); "-" is a separator; '_' stands for a
// blank inside a label.
UIPopUp* MakeMenu(const std::string& layout)
{
    auto* menu = new UIPopUp();
    UIPopUp* current = menu;
    std::string word;
    std::string submenuLabel;
    auto flush = [&] {
        if (word.empty())
            return;
        if (word == "-") {
            current->AddSeparatorItem();
            word.clear();
            return;
        }
        const bool marked = word.back() == '*';
        if (marked)
            word.pop_back();
        for (char& c : word)
            if (c == '_')
                c = ' ';
        UIMenuItem* item = current->AddItem(new UIMenuItem(word.c_str(), kPick));
        item->SetMarked(marked);
        word.clear();
    };
    for (char c : layout) {
        if (c == ' ') {
            flush();
        } else if (c == '[') {
            submenuLabel = word;
            word.clear();
            current = new UIPopUp();
        } else if (c == ']') {
            flush();
            menu->AddSubMenu(submenuLabel.c_str(), current);
            current = menu;
        } else {
            word += c;
        }
    }
    flush();
    return menu;
}

class UIMenuFieldInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(300, 100);
        ASSERT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 300, 100), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override { window->Quit(); }

    UIMenuField* AddField(UIMenuField* field)
    {
        field->SetFrame(PRect(10, 10, 210, 34));
        UnderViewLock(window, [&] { root->AddElement(field); });
        return field;
    }

    // A point inside the field's box, and one on the caption left of it.
    PPoint InBox(UIMenuField* field)
    {
        float x = 0, y = 0, w = 0, h = 0;
        field->GetBoxXYWH(&x, &y, &w, &h);
        return PPoint(field->Frame().left + x + w / 2, field->Frame().top + y + h / 2);
    }

    void Click(PPoint point)
    {
        window->Press(point).ReleaseButtons(point);
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        window->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    test_support::DefaultFontEngine engine;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    EventLog log;
};

// Each flag combination: how one pick changes the marks and the menu text,
// and that it is reported (the pick function gets the picked item).
TEST_F(UIMenuFieldInput, PickUpdatesMarksAndTextAsTheFlagsSay)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    PresenterScope scope(presenter);
    struct Case {
        const char* name;
        int flags;
        const char* menu;
        std::vector<std::string> pick;
        const char* marks;
        const char* text; // after the pick; the constructor's text is "Start"
        const char* reported;
    };
    const Case cases[] = {
        {"flags 0: reported, nothing changes", 0, "A B* C", {"C"}, "A B* C", "Start", "C"},
        {"single choice", 3, "A B* C", {"C"}, "A B C*", "C", "C"},
        {"text from the mark at construction only", 2, "A B* C", {"C"}, "A B* C", "B", "C"},
        {"single choice without text", 1, "A B* C", {"A"}, "A* B C", "B", "A"},
        {"cut at parenthesis",
         0x13,
         "A* Word_(remark)",
         {"Word (remark)"},
         "A Word (remark)*",
         "Word ",
         "Word (remark)"},
        {"several choices toggle on", 0x800, "A* B C", {"C"}, "A* B C*", "Start", "C"},
        {"several choices toggle off", 0x800, "A* B C", {"A"}, "A B C", "Start", "A"},
        {"several choices listed", 0x1800, "A* B C", {"C"}, "A* B C*", "A, C", "C"},
        {"single choice in a submenu",
         0x8000,
         "A* S[x* y]",
         {"S", "y"},
         "A* S[x y*]",
         "Start",
         "y"},
        {"single choice, pick in a submenu", 3, "A* S[x y]", {"S", "x"}, "A S[x* y]", "x", "x"},
        {"dismissed", 3, "A B* C", {}, "A B* C", "B", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reported;
        UIMenuField* field = AddField(new UIMenuField(
            "Wave", "Start", 60, MakeMenu(c.menu), c.flags,
            [&reported](UIMenuField*, UIMenuItem* item) { reported = item->Label().String(); }));
        presenter->Answer(c.pick);
        Click(InBox(field));
        EXPECT_EQ(Marks(field->Menu()), c.marks);
        EXPECT_EQ(std::string(field->MenuLabel().String()), c.text);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(std::string(field->Label().String()), "Wave");
        ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(field, true); }), 0);
    }
}

// Without the press-anywhere bit only a press in the box opens the menu. The
// menu opens at the box's top-left corner.
TEST_F(UIMenuFieldInput, OnlyAPressInTheBoxOpensTheMenu)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    PresenterScope scope(presenter);
    for (int flags : {3, 3 | UIMenuField::kPressAnywhere}) {
        SCOPED_TRACE(flags);
        const int before = presenter->Calls();
        UIMenuField* field =
            AddField(new UIMenuField("Caption", "Start", 80, MakeMenu("A B"), flags));
        float x = 0, y = 0, w = 0, h = 0;
        field->GetBoxXYWH(&x, &y, &w, &h);
        ASSERT_GT(x, 20.0f); // the caption lies left of the box
        Click(PPoint(field->Frame().left + 5, InBox(field).y));
        EXPECT_EQ(presenter->Calls() - before, (flags & UIMenuField::kPressAnywhere) ? 1 : 0);
        Click(InBox(field));
        EXPECT_EQ(presenter->Point(), PPoint(field->Frame().left + x, field->Frame().top + y));
        ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(field, true); }), 0);
    }
}

// Without a pick function the item's message goes to the looper; an item
// with its own callback, or one the field is told to ignore, is left to that.
TEST_F(UIMenuFieldInput, ReportsThroughMessageUnlessTheItemHandlesIt)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    PresenterScope scope(presenter);
    auto* menu = new UIPopUp();
    PMessage message(kPick);
    message.SetHandlerFunction([this](PMessage*, void*) {
        log.Add("message");
        return true;
    });
    menu->AddItem(new UIMenuItem("Message", &message));
    menu->AddItem(new UIMenuItem(
        "Callback", [this](UIMenuItem*) { log.Add("callback"); }, false));
    menu->AddItem(new UIMenuItem(
        "Ignored", [this](UIMenuItem*) { log.Add("ignored"); }, true));
    UIMenuField* field = AddField(new UIMenuField("", "Start", -1, menu, 3));
    for (const char* pick : {"Message", "Callback", "Ignored"}) {
        presenter->Answer({pick});
        Click(InBox(field));
    }
    EXPECT_EQ(log.Lines(), (Lines{"message", "callback", "ignored"}));
    // Only the plain item was marked and shown: the callback items end
    // before the field acts.
    EXPECT_EQ(Marks(field->Menu()), "Message* Callback Ignored");
    EXPECT_EQ(std::string(field->MenuLabel().String()), "Message");
}

// A field removed from its window, deleted, or given another menu while its
// menu is open takes no action on the pick; the menu shown stays valid
// until it has closed.
TEST_F(UIMenuFieldInput, FieldChangedWhileTheMenuIsOpenDoesNothing)
{
    class HookPresenter : public UIMenuPresenter
    {
    public:
        std::function<void()> onShow;
        std::vector<int> Present(UIWindowBase*, PPoint, const std::vector<UIMenuEntry>&) override
        {
            onShow();
            return {0};
        }
    };
    auto presenter = std::make_shared<HookPresenter>();
    PresenterScope scope(presenter);
    enum Change { kRemoved, kDeleted, kMenuReplaced };
    for (Change change : {kRemoved, kDeleted, kMenuReplaced}) {
        SCOPED_TRACE(int(change));
        std::string reported;
        UIMenuField* field =
            AddField(new UIMenuField("", "Start", -1, MakeMenu("A B"), 3,
                                     [&](UIMenuField*, UIMenuItem*) { reported = "picked"; }));
        presenter->onShow = [&] {
            UIViewLock lock(window);
            if (change == kRemoved)
                EXPECT_EQ(root->RemoveElementButDontDelete(field, false), 0);
            else if (change == kDeleted)
                EXPECT_EQ(root->RemoveElement(field, false), 0);
            else
                field->SetMenu(MakeMenu("X Y"));
        };
        Click(InBox(field));
        EXPECT_EQ(reported, "");
        if (change == kDeleted)
            continue;
        EXPECT_EQ(std::string(field->MenuLabel().String()), "Start");
        if (change == kRemoved) {
            EXPECT_EQ(Marks(field->Menu()), "A B");
            delete field;
        } else {
            EXPECT_EQ(Marks(field->Menu()), "X Y");
            ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(field, false); }), 0);
        }
    }
}

// UpdateMenuLabel: the text from the marks; the last applicable rule wins.
TEST(UIMenuField, UpdateMenuLabelFollowsTheFlags)
{
    struct Case {
        const char* name;
        int flags;
        const char* menu;
        const char* text;
    };
    const Case cases[] = {
        {"nothing marked", 3, "A B", "Select"},
        {"marked in a submenu", 2, "A S[x y*]", "y"},
        {"cut at parenthesis, none there", 0x13, "A Lead_(2) C*", "C"},
        {"cut at parenthesis", 0x13, "A Lead_(2)* C", "Lead "},
        {"no cut without both bits", 0x12, "A Lead_(2)*", "Lead (2)"},
        {"marked listed", 0x1000, "A* B C* D*", "A, C, D"},
        {"none listed", 0x1000, "A B", "Select"},
        {"leading with count", 0x6000, "A B - C", "(2) A, B"},
        {"leading, nothing", 0x6000, "", "<none>"},
        {"leading without count, nothing", 0x2000, "", ""},
        {"leading without count", 0x2000, "A B", "A, B"},
        {"flags 0 keep the text", 0, "A*", "Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIPopUp* menu = MakeMenu(c.menu);
        UIMenuField field("", "Start", -1, menu, c.flags);
        field.UpdateMenuLabel();
        EXPECT_EQ(std::string(field.MenuLabel().String()), c.text);
    }
}

// Labels with characters beyond ASCII stay intact; only stray Latin-1 bytes
// are re-encoded, and the text stays valid UTF-8.
TEST(UIMenuField, LabelsStayValidUtf8)
{
    struct Case {
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                                     // é: C3 A9
        {"\xC3\xAEle", "\xC3\xAEle"},                                       // î: C3 AE
        {"\xC3\xB2", "\xC3\xB2"},                                           // ò: C3 B2
        {"\xC2\xA9 2026", "\xC2\xA9 2026"},                                 // © already UTF-8
        {"m\xC2\xB2", "m\xC2\xB2"},                                         // ²
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB9", "\xE2\x82\xAC \xF0\x9F\x8E\xB9"}, // € and a keyboard
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Through the field as the user sees it: a single choice and a list.
        for (int flags : {3, 0x1800}) {
            UIPopUp* menu = new UIPopUp();
            menu->AddItem(new UIMenuItem(c.label, kPick))->SetMarked(true);
            UIMenuField field("", "", -1, menu, flags);
            field.UpdateMenuLabel();
            EXPECT_EQ(std::string(field.MenuLabel().String()), c.text);
        }
    }
    // Stray bytes: the three Latin-1 signs become UTF-8, any other byte the
    // replacement character.
    EXPECT_EQ(std::string(UIMenuField::ReencodeLabel("\xA9 \xAE \xB2").String()),
              "\xC2\xA9 \xC2\xAE \xC2\xB2");
    EXPECT_EQ(std::string(UIMenuField::ReencodeLabel("a\xFF"
                                                     "b\xC3")
                              .String()),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

// A list of marked labels longer than the limit is cut between characters.
TEST(UIMenuField, LongListsAreCutBetweenCharacters)
{
    // Labels of two-byte characters; "é" * 100 + ", " makes a 202-byte
    // stride, so the 4095-byte cut (odd) falls inside a character unless it
    // steps back: 20 labels give 20 * 200 + 19 * 2 = 4038, the 21st ends
    // at 4238; 4095 - 4040 = 55 bytes into it: the cut keeps 54 bytes (27
    // characters).
    auto* menu = new UIPopUp();
    std::string label;
    for (int i = 0; i < 100; i++)
        label += "\xC3\xA9";
    for (int i = 0; i < 25; i++)
        menu->AddItem(new UIMenuItem(label.c_str(), kPick))->SetMarked(true);
    UIMenuField field("", "", -1, menu, 0x1000);
    field.UpdateMenuLabel();
    const std::string text = field.MenuLabel().String();
    EXPECT_EQ(text.size(), 4094u);
    EXPECT_TRUE(IsValidUtf8(text));

    struct Case {
        const char* text;
        std::size_t maxBytes;
        const char* expected;
    };
    const Case cases[] = {
        {"ab\xC3\xA9", 3, "ab"},
        {"ab\xE2\x82\xAC", 4, "ab"},
        {"ab\xF0\x9F\x8E\xB9z", 5, "ab"},
        {"ab\xF0\x9F\x8E\xB9z", 6, "ab\xF0\x9F\x8E\xB9"},
        {"abc", 3, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(UIMenuField::CutToBytes(PString(c.text), c.maxBytes).String()),
                  c.expected);
    }
}

int Width(PText2* text, const std::string& s)
{
    std::int32_t w = 0;
    std::int32_t h = 0;
    PFontEngine::Default()->GetTextExtents(s.c_str(), int(s.size()), text->Font(), &w, &h);
    return w;
}

// The code points of a valid UTF-8 text, each as its bytes.
std::vector<std::string> Characters(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Shortening to a width: the longest whole-character head (or tail) that
// fits beside "...", for labels whose multi-byte characters sit where a
// byte-wise cut would fall.
TEST(UIMenuField, LimitStringWidthCutsBetweenCharacters)
{
    test_support::DefaultFontEngine engine;
    PText2 text("", nullptr, 0xFF000000u);
    const std::string labels[] = {
        "S\xC3\xA4ge s\xC3\xBC\xC3\x9F",                      // Säge süß
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",   // éééééé
        "Tr\xC3\xAEs \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC x", // Trîs €€€ x
        "\xF0\x9F\x8E\xB9 Keys \xF0\x9F\x8E\xB9\xF0\x9F\x8E\xB9",
        "Plain ASCII label",
    };
    for (const std::string& label : labels) {
        const std::vector<std::string> chars = Characters(label);
        const int full = Width(&text, label);
        ASSERT_GT(full, 0);
        for (int keepEnd : {0, 1}) {
            for (int maxWidth = 1; maxWidth <= full + 1; maxWidth++) {
                SCOPED_TRACE(label + " keepEnd " + std::to_string(keepEnd) + " width " +
                             std::to_string(maxWidth));
                // Independently: grow whole characters until the next would
                // not fit beside the dots.
                std::string expected;
                if (full <= maxWidth) {
                    expected = label;
                } else if (keepEnd == 0) {
                    std::string head;
                    for (std::size_t i = 0; i + 1 < chars.size(); i++) {
                        if (Width(&text, head + chars[i]) + Width(&text, "...") > maxWidth)
                            break;
                        head += chars[i];
                    }
                    expected = head + "...";
                } else {
                    std::string tail;
                    for (std::size_t i = chars.size(); i-- > 0;) {
                        if (Width(&text, chars[i] + tail) + Width(&text, "...") > maxWidth)
                            break;
                        tail = chars[i] + tail;
                    }
                    expected = "..." + tail;
                }
                std::vector<char> out(label.size() + 4, 'x');
                ASSERT_TRUE(LimitStringWidth(&text, label.c_str(), out.data(), int(out.size()),
                                             maxWidth, keepEnd));
                EXPECT_EQ(std::string(out.data()), expected);
                EXPECT_TRUE(IsValidUtf8(out.data()));
            }
        }
    }
    // Bad arguments: a failure, and an empty result where there is room.
    char small[4] = "abc";
    EXPECT_FALSE(LimitStringWidth(&text, nullptr, small, 4, 10, 0));
    EXPECT_EQ(small[0], '\0');
    EXPECT_FALSE(LimitStringWidth(&text, "x", nullptr, 4, 10, 0));
    // An output too small for the result is cut between characters.
    char three[3];
    ASSERT_TRUE(LimitStringWidth(&text, "\xC3\xA9\xC3\xA9", three, 3, 100000, 0));
    EXPECT_STREQ(three, "\xC3\xA9");
}

// Bytes of the well-formed UTF-8 sequence at text[i] (the Unicode standard's
// table of well-formed byte sequences), 0 when none starts there.
std::size_t WellFormedAt(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0x100u;
    };
    const unsigned b0 = byte(i);
    auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    if (b0 < 0x80)
        return 1;
    if (in(b0, 0xC2, 0xDF))
        return in(byte(i + 1), 0x80, 0xBF) ? 2 : 0;
    unsigned low = 0x80, high = 0xBF;
    std::size_t n = 0;
    if (b0 == 0xE0)
        low = 0xA0, n = 3;
    else if (b0 == 0xED)
        high = 0x9F, n = 3;
    else if (in(b0, 0xE1, 0xEF))
        n = 3;
    else if (b0 == 0xF0)
        low = 0x90, n = 4;
    else if (b0 == 0xF4)
        high = 0x8F, n = 4;
    else if (in(b0, 0xF1, 0xF3))
        n = 4;
    else
        return 0;
    if (!in(byte(i + 1), low, high))
        return 0;
    for (std::size_t k = 2; k < n; k++)
        if (!in(byte(i + k), 0x80, 0xBF))
            return 0;
    return n;
}

// Broken UTF-8 (sequences cut short, stray continuation bytes, overlong
// forms, surrogates) measures as the font engine decodes it: a sequence cut
// short is one replacement sign, each stray byte another, so a longer tail
// can be narrower than a shorter one. The shortening gives what measuring
// every cut as a whole text gives.
TEST(UIMenuField, LimitStringWidthOfBrokenUtf8MatchesMeasuringEachCut)
{
    test_support::DefaultFontEngine engine;
    PText2 text("", nullptr, 0xFF000000u);
    const std::string labels[] = {
        "xy\xE2\x82"
        "ab",
        "\xF0\x9F\x8E"
        "abc\xF0\x9F",
        "a\x80\x80"
        "b\xC3",
        "\xE0\x80\x80zz\xED\xA0\x80q",
        "W\xF4\x90\x80\x80"
        "W\xC3\xA9\xE2\x82\xAC",
    };
    for (const std::string& label : labels) {
        // Cuts fall after a well-formed sequence or after a byte that
        // starts none.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < label.size();
             i += std::max<std::size_t>(1, WellFormedAt(label, i)))
            starts.push_back(i);
        const int full = Width(&text, label);
        const int dots = Width(&text, "...");
        for (int keepEnd : {0, 1}) {
            for (int maxWidth = 1; maxWidth <= full + 1; maxWidth++) {
                std::string expected;
                if (full <= maxWidth) {
                    expected = label;
                } else if (keepEnd == 0) {
                    std::size_t head = 0;
                    for (std::size_t i = 1; i < starts.size(); i++) {
                        if (Width(&text, label.substr(0, starts[i])) + dots > maxWidth)
                            break;
                        head = starts[i];
                    }
                    expected = label.substr(0, head) + "...";
                } else {
                    std::size_t tail = label.size();
                    for (std::size_t i = starts.size(); i-- > 0;) {
                        if (Width(&text, label.substr(starts[i])) + dots > maxWidth)
                            break;
                        tail = starts[i];
                    }
                    expected = "..." + label.substr(tail);
                }
                std::vector<char> out(label.size() + 4, 'x');
                ASSERT_TRUE(LimitStringWidth(&text, label.c_str(), out.data(), int(out.size()),
                                             maxWidth, keepEnd));
                EXPECT_EQ(std::string(out.data()), expected)
                    << "label " << &label - labels << " keepEnd " << keepEnd << " width "
                    << maxWidth;
            }
        }
    }
}

// The menu field's own settings: look, behaviour, size limits and menu.
TEST(UIMenuField, ConstructorsSetTheLookAndOwnTheMenu)
{
    UIMenuField full("Caption", "Text", 70, nullptr, 0x20000 | 0x40000);
    EXPECT_EQ(full.Layout(), UIButton::kMenuLook);
    EXPECT_EQ(full.Behaviour(), static_cast<long long>(UIButton::kSelectedLabelInSecondText |
                                                       UIButton::kBoxSpansFrame));
    EXPECT_EQ(full.Flags() & UI_ADJUST_MINIMUM_WIDTH, 0u);
    EXPECT_NE(full.Flags() & UI_ALLOW_H_RESIZE, 0u);
    EXPECT_EQ(std::string(full.Label().String()), "Caption");
    EXPECT_EQ(std::string(full.MenuLabel().String()), "Text");
    EXPECT_FLOAT_EQ(full.Divider(), 70);
    ASSERT_NE(full.Menu(), nullptr);

    UIMenuField plain(MakeMenu("A B* C"), 3);
    EXPECT_EQ(std::string(plain.MenuLabel().String()), "B");
    EXPECT_EQ(plain.Behaviour(), static_cast<long long>(UIButton::kSelectedLabelInSecondText));
    UIPopUp* same = plain.Menu();
    plain.SetMenu(same);
    EXPECT_EQ(plain.Menu(), same);
    plain.SetMenu(nullptr);
    EXPECT_EQ(plain.Menu(), same);
    plain.SetMenu(MakeMenu("X*"));
    EXPECT_EQ(std::string(plain.MenuLabel().String()), "B");
    plain.UpdateMenuLabel();
    EXPECT_EQ(std::string(plain.MenuLabel().String()), "X");

    UIMenuField command(0, nullptr);
    EXPECT_EQ(command.Menu()->CountItems(), 0);
    EXPECT_EQ(std::string(command.MenuLabel().String()), "");
}

} // namespace
