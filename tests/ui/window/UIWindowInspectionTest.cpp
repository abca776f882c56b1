/*
 * Checks the text listing of a window's elements and the answer to what a window still waits for.
 * Small element classes each add one trait that the listing marks, and the fixture opens a window
 * whose tree the tests fill. The listing tests compare whole lines, which pins order, clipping,
 * flags and escaping together. The last test makes a change, asks for the state, runs a main
 * thread pass and asks again.
 */
#include "ui/window/UIWindowInspection.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UITargetSource.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using test_support::PlainElement;
using test_support::TestWindow;

namespace
{

using W = UIWindowBase;

// Puts a 'p' in an element's flag column. It stays there when the element is disabled, which only
// takes the 'e' away.
constexpr UIFlags kDown = UI_REQUIRES_MOUSE_DOWN_EVENTS;

// Takes the wheel itself instead of passing it to its parent.
class WheelElement : public UIElement
{
public:
    WheelElement(PRect frame, const char* name)
        : UIElement(frame, name, 0, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
    }
    void MouseWheel(PPoint, float, int) override {}
};

class DropElement : public UIElement
{
public:
    DropElement(PRect frame, const char* name)
        : UIElement(frame, name, 0, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
        // Only the second slot is written. WheelElement uses the same base constructor and gets no
        // 'd', so the mark must come from this entry and not from slot 0.
        fAcceptedDropKinds[1] = 0x5F445250; // '_DRP'
    }
};

// Places inside it that are no elements.
class TargetElement : public UIElement, public UITargetSource
{
public:
    TargetElement(PRect frame, const char* name, std::vector<UITarget> targets)
        : UIElement(frame, name, 0, 0, kNoLimit, 0, kNoLimit, 0, 0), fTargets(std::move(targets))
    {
    }
    void ListTargets(std::vector<UITarget>& targets) override
    {
        targets.insert(targets.end(), fTargets.begin(), fTargets.end());
    }

private:
    std::vector<UITarget> fTargets;
};

// The rect is in window coordinates, like an element's frame, not relative to the element that
// lists it.
UITarget Target(const char* kind, PRect rect, const char* text, bool enabled)
{
    UITarget target;
    target.kind = kind;
    target.rect = rect;
    target.text = text;
    target.enabled = enabled;
    return target;
}

std::string Listed(W* window, int maxLines = 1000, bool* cut = nullptr)
{
    std::string text;
    EXPECT_GE(ui_list_window_elements(window, text, maxLines, cut), 0);
    return text;
}

// A 200 x 100 window with a root spanning it; nothing laid out or drawn.
class WindowInspectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(200, 100);
        root = PlainElement(PRect(0, 0, 200, 100), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override { window->Quit(); }

    UIElement* Add(UIElement* parent, UIElement* child)
    {
        parent->AddElement(child);
        return child;
    }
    // The element is built at the origin with the frame's size, and the layer's point moves it
    // into place. Children added later through `layerRoot` need window coordinates.
    layer_id AddLayer(PRect frame, const char* name, unsigned int group = 0,
                      UIElement** layerRoot = nullptr)
    {
        UIElement* element = PlainElement(PRect(0, 0, frame.Width(), frame.Height()), name);
        if (layerRoot != nullptr)
            *layerRoot = element;
        return window->AddLayer(element, frame.LeftTop(), 1, 0, 0, false, group, 0);
    }

    test_support::DefaultFontEngine fonts;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

// What shows is listed with the part of its frame that shows; what does
// not show is left out. The lines below are written from the tree built
// here.
TEST_F(WindowInspectionTest, ListsWhatShowsWithItsPlaceFlagsAndText)
{
    Add(root, PlainElement(PRect(10, 10, 50, 30), "press", kDown));
    Add(root, PlainElement(PRect(60, 10, 90, 30), "disabled", kDown))->SetEnabled(false);
    // This one and the next two have no line: one is hidden, one has no width, and one starts at x
    // 210, past the window's right edge at 200.
    Add(root, PlainElement(PRect(100, 10, 120, 30), "hidden"))->Hide();
    Add(root, PlainElement(PRect(130, 10, 130, 30), "no width"));
    Add(root, PlainElement(PRect(210, 10, 230, 30), "outside"));
    Add(root, PlainElement(PRect(190, 40, 220, 60), "edge"));
    UIElement* viewport = Add(root, PlainElement(PRect(10, 40, 60, 90), "viewport"));
    // The lower edge of what shows moves from 90 to 60, for the viewport and its children: "cut
    // away" starts at 70 and drops out, "half" runs from 50 to 70 and is listed as 50 to 60.
    viewport->SetVisibleAreaRectangle(PRect(10, 40, 60, 60));
    Add(viewport, PlainElement(PRect(10, 70, 60, 90), "cut away"));
    Add(viewport, PlainElement(PRect(20, 50, 40, 70), "half"));
    Add(root, new WheelElement(PRect(70, 40, 90, 60), "wheel"));
    Add(root, new DropElement(PRect(100, 40, 120, 60), "drop"));
    // One text with several characters that would upset a line: quotes, newline, tab and backslash
    // come out escaped, the bold markup is dropped, and the control byte is written as \x01.
    UIElement* text = Add(root, new UIString("Say \"hi\"\n\tback\\ [b]now[/b]\x01", false));
    text->SetFrame(PRect(130, 40, 180, 60));
    text->SetName("text");
    // Targets are cut to the element's frame: "second" ends at 190, 90 instead of 200, 100, and
    // "away" lies wholly outside and is left out.
    Add(root, new TargetElement(PRect(130, 70, 190, 90), "targets",
                                {Target("handle", PRect(135, 75, 145, 85), "first", true),
                                 Target("row", PRect(180, 80, 200, 100), "second", false),
                                 Target("point", PRect(0, 0, 5, 5), "away", true)}));

    UIElement* below = nullptr;
    const layer_id lower = AddLayer(PRect(150, 5, 190, 25), "lower", 0, &below);
    ASSERT_NE(lower, 0);
    Add(below, PlainElement(PRect(155, 10, 185, 20), "ok", kDown));
    const layer_id upper = AddLayer(PRect(0, 0, 20, 20), "upper");
    ASSERT_NE(upper, 0);
    // Neither this layer, in group 2, nor the hidden one may appear, though both lie at the same
    // place as "upper".
    ASSERT_NE(AddLayer(PRect(0, 0, 20, 20), "other group", 2), 0);
    const layer_id hidden = AddLayer(PRect(0, 0, 20, 20), "hidden layer");
    ASSERT_TRUE(window->LockViewHierarchy());
    window->HideLayer(hidden);
    window->UnlockViewHierarchy();

    const std::string l = " " + std::to_string(lower) + " ";
    const std::string u = " " + std::to_string(upper) + " ";
    // Layers come first, from the top one down, then the window's own tree as layer 0. A line
    // holds layer, depth, class, visible frame, flags, name and text. A target stands one level
    // below its element, gives its kind in place of the class and repeats the element's name; "-"
    // means no flag.
    const std::string expected =
        "element" + u + "0 UIElement 0 0 20 20 e \"upper\" \"\"\n" + "element" + l +
        "0 UIElement 150 5 190 25 e \"lower\" \"\"\n" + "element" + l +
        "1 UIElement 155 10 185 20 ep \"ok\" \"\"\n" +
        "element 0 0 UIElement 0 0 200 100 e \"root\" \"\"\n"
        "element 0 1 UIElement 10 10 50 30 ep \"press\" \"\"\n"
        "element 0 1 UIElement 60 10 90 30 p \"disabled\" \"\"\n"
        "element 0 1 UIElement 190 40 200 60 e \"edge\" \"\"\n"
        "element 0 1 UIElement 10 40 60 60 e \"viewport\" \"\"\n"
        "element 0 2 UIElement 20 50 40 60 e \"half\" \"\"\n"
        "element 0 1 WheelElement 70 40 90 60 ew \"wheel\" \"\"\n"
        "element 0 1 DropElement 100 40 120 60 ed \"drop\" \"\"\n"
        "element 0 1 UIString 130 40 180 60 e \"text\" \"Say \\\"hi\\\"\\n\\tback\\\\ now\\x01\"\n"
        "element 0 1 TargetElement 130 70 190 90 e \"targets\" \"\"\n"
        "target 0 2 handle 135 75 145 85 ep \"targets\" \"first\"\n"
        "target 0 2 row 180 80 190 90 - \"targets\" \"second\"\n";
    bool cut = true;
    EXPECT_EQ(Listed(window, 1000, &cut), expected);
    EXPECT_FALSE(cut);
}

// The line count is a bound: the lines up to it, and the cut said; a text
// is cut at a character's start.
TEST_F(WindowInspectionTest, ListingIsBoundedInLinesAndText)
{
    Add(root, PlainElement(PRect(10, 10, 20, 20), "a"));
    Add(root, PlainElement(PRect(30, 10, 40, 20), "b"));
    bool cut = false;
    std::string text;
    EXPECT_EQ(ui_list_window_elements(window, text, 2, &cut), 2);
    EXPECT_TRUE(cut);
    EXPECT_EQ(text, "element 0 0 UIElement 0 0 200 100 e \"root\" \"\"\n"
                    "element 0 1 UIElement 10 10 20 20 e \"a\" \"\"\n");
    // The root, "a" and "b" fill the bound exactly, which is not a cut.
    EXPECT_EQ(ui_list_window_elements(window, text, 3, &cut), 3);
    EXPECT_FALSE(cut);

    // 199 bytes, then a two-byte character across the bound.
    const std::string longText = std::string(199, 'x') + "\xC3\xA9" + "tail";
    UIElement* string = Add(root, new UIString(longText.c_str(), false));
    string->SetFrame(PRect(50, 10, 90, 20));
    text.clear();
    ASSERT_EQ(ui_list_window_elements(window, text, 4, &cut), 4);
    // The character would take bytes 200 and 201, so it goes as a whole and the dots follow the
    // 199th x.
    EXPECT_NE(text.find("\"" + std::string(199, 'x') + "...\"\n"), std::string::npos) << text;
}

// The window's own state, step by step: a layout or a change waits for the
// next pass; an ambient redraw (a caret's blink, a level meter) is drawn
// too but never waited for.
TEST_F(WindowInspectionTest, UnsettledUntilAPassLaysOutAndDrawsWhatChanged)
{
    window->RunMainThreadPass();
    ASSERT_EQ(ui_window_unsettled(window), "");

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* busy;
        bool redrawn; // the next pass draws something
    };
    const PRect area(10, 10, 30, 30);
    const Case cases[] = {
        {"layout asked for", [&] { root->InvalidateLayout(); }, "layout", false},
        {"area changed", [&] { window->Invalidate(area, 0, nullptr); }, "drawing", true},
        {"whole window", [&] { window->Invalidate(); }, "drawing", true},
        {"ambient redraw", [&] { window->Invalidate(area, W::kInvalidateAmbient, nullptr); }, "",
         true},
        {"ambient, then a change",
         [&] {
             // An ambient redraw that is already pending must not hide the real change that comes
             // after it.
             window->Invalidate(area, W::kInvalidateAmbient, nullptr);
             window->Invalidate(PRect(50, 50, 60, 60), 0, nullptr);
         },
         "drawing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(ui_window_unsettled(window), c.busy);
        // For the ambient case this shows that a redraw is pending although the answer is empty.
        // The layout case makes no claim about the dirty rectangle.
        if (c.redrawn) {
            EXPECT_TRUE(window->DirtyRect().IsValid());
        }
        // One pass must settle the window, which also gives the next case its clean start.
        window->RunMainThreadPass();
        EXPECT_EQ(ui_window_unsettled(window), "");
    }
}

} // namespace
