// The settings screen's User Interface page, built by the editor inside its
// main window in a scripted test window: the rows it makes from the colour
// table, what its shape menus, radio buttons and choosers write, the theme
// actions through the file panel (a fake zenity answers), and the window a
// change reaches after the tree moved to another window.

#include "editor/settings/QorinEditorUIPagePrivate.h"
#include "editor/shell/QorinEditor.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIStringItem.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIColorControl.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitUntil;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMagic = 0x73633456u; // "V4cs" as a little-endian word

// A file that is missing or can't be opened gives an empty vector, not an error: the stream fails
// and both iterators compare equal at once. Runs() counts on this before the fake zenity has
// written its first line.
Bytes ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Token -> value of a V4cs table, decoded here rather than by the code
// under test.
std::map<std::uint32_t, std::uint32_t> Decode(std::uint8_t const* data, int length)
{
    // Reads four bytes, lowest first, so 56 34 63 73 gives 0x73633456. The top byte is widened to
    // unsigned before its shift, since 0xFF shifted by 24 does not fit a signed int; the cast also
    // makes the whole result unsigned.
    auto word = [data](int at) {
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
               static_cast<std::uint32_t>(data[at + 3]) << 24;
    };
    std::map<std::uint32_t, std::uint32_t> pairs;
    // The magic is read before the length is looked at, so the data must hold at least four bytes.
    // EXPECT is used because ASSERT returns without a value and can't stand in a function that
    // returns one.
    EXPECT_EQ(word(0), kMagic);
    // Pairs of token and value, eight bytes together, follow the four-byte magic. A length of 12
    // gives one pair, a length of 4 none, and a tail shorter than eight bytes is not read. Should
    // a token occur twice, emplace keeps the first value.
    for (int at = 4; at + 8 <= length; at += 8)
        pairs.emplace(word(at), word(at + 4));
    return pairs;
}

// The entries' own values (not resolved), by token.
std::map<std::uint32_t, std::uint32_t> TableNow()
{
    UIColorManager* colors = UIColorManager::Default();
    // The buffer is sized by the table's own count, and the length written is then held against
    // it, so a disagreement between the two calls fails the test that asked for the table.
    Bytes flat(static_cast<std::size_t>(colors->FlattenedSize()));
    const int length = colors->FlattenMem(flat.data(), static_cast<int>(flat.size()));
    EXPECT_EQ(length, static_cast<int>(flat.size()));
    return Decode(flat.data(), length);
}

// The value of the entry registered as exactly `token`. GetRGBColor goes by
// entry number, which a colour entry of the same number may answer first.
std::uint32_t EntryValue(std::uint32_t token)
{
    // A token that is not in the table makes at() throw, which fails the test instead of passing
    // off a zero as the stored value.
    return TableNow().at(token);
}

// The rows under the page's header of that title, in list order.
std::vector<UIListItem*> RowsUnder(UIList* list, char const* title)
{
    std::vector<UIListItem*> rows;
    // The list is flat: a row without a parent is a header, and its rows follow it. This remembers
    // the wanted header while the scan is below it and falls back to null at the next header, so a
    // title that is not found gives an empty vector.
    UIListItem* header = nullptr;
    // The scan has no count; it ends at the first null that ItemAt returns.
    for (int i = 0; UIListItem* row = list->ItemAt(i); i++) {
        if (row->ParentItem() == nullptr) {
            auto* text = dynamic_cast<UIStringItem*>(row);
            header = text != nullptr && std::strcmp(text->Text(), title) == 0 ? row : nullptr;
        } else if (header != nullptr && row->ParentItem() == header) {
            // Direct children are collected; a row nested deeper has another parent and is passed
            // over.
            rows.push_back(row);
        }
    }
    return rows;
}

class UISettingsPageTest : public EditorWindowFixture
{
protected:
    void TearDown() override
    {
        // The editor is ended before the base fixture takes down what it was built on. A test that
        // closed the editor itself comes through here as well, so CloseEditor has to bear a second
        // call.
        CloseEditor();
        EditorWindowFixture::TearDown();
        // The driver name is a global that the render driver test changes through the settings and
        // the chooser. It is emptied here so that the next test does not start with it.
        sdl_render_driver = PString();
    }

    // As the fixture's OpenEditor, with these settings stored first.
    QorinEditor* OpenEditorWith(PMessage stored)
    {
        // The message came in by value, so this addition does not show in the caller's copy.
        stored.AddInt32("welcome_msg_shown", 1);
        // The old "Editor" message is taken out first, so that the one added next stands alone
        // under that name.
        fSettings->RemoveName("Editor");
        fSettings->AddMessage("Editor", &stored);
        auto* window = new TestWindow(kWidth, kHeight);
        fWindow = std::make_unique<TestWindowHolder>(window);
        // The order matters: the settings are in place before the editor is constructed, the
        // window exists because the constructor takes it, and the view tree is built before the
        // window opens.
        fEditor = new QorinEditor(fRoot.get(), &fSoundManager, nullptr, nullptr, nullptr, window);
        fEditor->BuildEditorWindow(kWidth, kHeight);
        window->OpenWindow();
        return fEditor;
    }
    QorinEditor* Open() { return OpenEditorWith(PMessage()); }

    // The list is null until the page has been built, as the test without a window shows.
    UIList* List() const { return fEditor->fUISettingsList; }

    // Waits until the window's looper handled everything posted before.
    static void Settle(TestWindow* window)
    {
        // The flag is set on the looper's thread and read on this one, hence the atomic. The
        // lambda holds a reference to this local, so the function has to stay until it has run.
        std::atomic<bool> reached{false};
        // A failed ASSERT in a helper like this leaves the helper, not the test that called it;
        // the test goes on with the failure recorded.
        ASSERT_EQ(window->PostLambda([&reached] { reached.store(true); }), 0);
        ASSERT_TRUE(WaitUntil([&reached] { return reached.load(); }));
    }

    // The shape row whose kind names `token`'s entry.
    UIMenuField* ShapeField(std::uint32_t token)
    {
        for (UIListItem* row : RowsUnder(List(), "Shapes And Other Properties")) {
            // A shape row's kind is the upper half of its token: 0x84ffff gives 0x840000. The
            // button height chooser in the same section has kind 0, so no shape token used here
            // finds it.
            if (row->Kind() == static_cast<std::int32_t>(token & 0xffff0000))
                return dynamic_cast<UIMenuField*>(row->Element());
        }
        // Null means that the table had no such entry when the page was built, or that the row's
        // element is not a menu field. Callers check for it before they use the field.
        return nullptr;
    }

    // The texts of the window's layers (messages), bottom to top.
    static std::vector<std::string> LayerTexts(TestWindow* window)
    {
        std::vector<std::string> texts;
        // A window that can't be locked shows up as having no texts, so ShowsText answers false
        // and a caller that waits simply asks again.
        if (!window->LockViewHierarchy())
            return texts;
        for (int i = 0; i < window->CountLayers(); i++) {
            if (UIWindowBase::layer_info* layer = window->LayerAt(i); layer && layer->root) {
                // The texts are copied into strings while the lock is held, so the result stays
                // usable after the looper is free to change the layers.
                for (std::string const& text : test_support::StringTexts(layer->root))
                    texts.push_back(text);
            }
        }
        window->UnlockViewHierarchy();
        return texts;
    }
    static bool ShowsText(TestWindow* window, std::string const& text)
    {
        for (std::string const& shown : LayerTexts(window)) {
            // A part of a text is enough, so a test may look for the beginning of a longer
            // message.
            if (shown.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // What a pick in the field does: the item's message, posted to the
    // window's looper for the field's context.
    static void Pick(TestWindow* window, UIMenuField* field, char const* label)
    {
        UIMenuItem* item = field->Menu()->FindItem(label);
        ASSERT_NE(item, nullptr) << label;
        ASSERT_NE(item->Message(), nullptr);
        // The posted message is a copy, so the menu item keeps its own for the next pick. The
        // function returns before the looper has handled it; call Settle before looking at what
        // the pick wrote.
        PMessage copy(*item->Message());
        ASSERT_EQ(window->PostMessage(&copy, field->GetContext()), 0);
    }
};

// --- the tables behind the rows ---------------------------------------------------

TEST(UISettingsPageTables, ShapeMenusOfferExactlyTheRangeTheTableHolds)
{
    // Written out here, not generated by the page.
    EXPECT_EQ(
        ui_page_shape_labels(UIShapeMenu::kSeparators),
        (std::vector<std::string>{"1-Pixel Separator", "2-Pixel Separator", "3-Pixel Separator"}));
    // The blank at the end of "Light Shading " belongs to the label, and lookups by label must
    // include it.
    EXPECT_EQ(ui_page_shape_labels(UIShapeMenu::kShadings),
              (std::vector<std::string>{"No Shading", "Light Shading ", "Medium Shading",
                                        "Strong Shading", "Glassy Light", "Glassy Medium",
                                        "Glassy Dark"}));
    EXPECT_EQ(ui_page_shape_labels(UIShapeMenu::kBorders),
              (std::vector<std::string>{"No Border", "1-Pixel Border", "2-Pixel Border",
                                        "3-Pixel Border", "4-Pixel Border"}));
    // A label's position is the value that the table stores. In the radius and width menus
    // position and pixels agree, from "None" at 0 to 16 here, which makes 17 labels; in the
    // separator menu they don't, as "1-Pixel Separator" stands at 0.
    std::vector<std::string> const radii = ui_page_shape_labels(UIShapeMenu::kRadii16);
    ASSERT_EQ(radii.size(), 17u);
    EXPECT_EQ(radii[0], "None");
    EXPECT_EQ(radii[12], "12-Pixel Radius");
    // Percentages go in steps of ten, so eleven labels cover 0 to 100 and position 3 means 30 %.
    std::vector<std::string> const percent = ui_page_shape_labels(UIShapeMenu::kPercentages);
    ASSERT_EQ(percent.size(), 11u);
    EXPECT_EQ(percent[1], "10 %");
    EXPECT_EQ(percent[10], "100 %");
    std::vector<std::string> const widths = ui_page_shape_labels(UIShapeMenu::kWidths);
    ASSERT_EQ(widths.size(), 21u);
    EXPECT_EQ(widths[20], "20-Pixel Width");
    EXPECT_EQ(ui_page_shape_labels(UIShapeMenu::kRadii8).back(), "8-Pixel Radius");

    // The colour table clamps imported and chosen values to the same ranges
    // the menus offer, for exactly these eighteen entries.
    int shapeTokens = 0;
    // Tries the size token of each entry number from 1 to 255, for example 0xb3ffff for 0xb3. This
    // checks both directions: a number without a menu row must have no range either, which
    // ShapeValueHighest reports as -1.
    for (std::uint32_t number = 1; number <= 0xff; number++) {
        const std::uint32_t token = number << 16 | 0xffff;
        const UIShapeRow* row = ui_page_shape_row(token);
        const int highest = UIColorManager::ShapeValueHighest(token);
        if (row == nullptr) {
            EXPECT_EQ(highest, -1) << std::hex << token;
            continue;
        }
        shapeTokens++;
        // The highest value is the last label's position: 21 width labels allow 0 to 20. A label
        // added to a menu therefore needs the table's range changed with it.
        EXPECT_EQ(highest, static_cast<int>(ui_page_shape_labels(row->menu).size()) - 1)
            << std::hex << token;
    }
    // The loop alone would still pass if an entry were dropped from both the page and the table;
    // the count catches that.
    EXPECT_EQ(shapeTokens, 18);
}

// The ending is compared with its case: "dark.theme" and "x.THEME" don't count as ending in
// ".Theme" and get it appended. A null path is treated like an empty one and gives ".Theme".
TEST(UISettingsPageTables, ExportedThemesEndInDotThemeByteForByte)
{
    struct Case {
        char const* chosen;
        char const* written;
    } const cases[] = {
        {"/t/dark", "/t/dark.Theme"},
        {"/t/dark.theme", "/t/dark.theme.Theme"},
        {"/t/x.Theme", "/t/x.Theme"},
        {"/t/x.THEME", "/t/x.THEME.Theme"},
        {"", ".Theme"},
        {nullptr, ".Theme"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.chosen != nullptr ? c.chosen : "(null)");
        EXPECT_STREQ(ui_page_theme_file_path(c.chosen).String(), c.written);
    }
}

// --- the rows -----------------------------------------------------------------------

TEST_F(UISettingsPageTest, ShapesShowTheTenDefaultEntriesWithButtonHeightAfterShading)
{
    Open();
    // The tree is read under the window's lock, because the window is open by now and its looper
    // may work on the same views.
    ASSERT_TRUE(Window()->LockViewHierarchy());
    ASSERT_NE(List(), nullptr);
    // Headers in order, none selectable.
    std::vector<std::string> headers;
    for (int i = 0; UIListItem* row = List()->ItemAt(i); i++) {
        if (row->ParentItem() == nullptr) {
            auto* text = dynamic_cast<UIStringItem*>(row);
            // Each top-level row has to be a string item, which is also what RowsUnder relies on
            // to recognise a header.
            ASSERT_NE(text, nullptr);
            headers.emplace_back(text->Text());
            EXPECT_FALSE(row->IsSelectable());
        }
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"Theme", "Colors", "Shapes And Other Properties",
                                                 "Font", "Rendering"}));

    // The default table's shape entries in its order, the chooser after the
    // button shading.
    struct Expected {
        // The upper half of the row's token, or 0 for the button height chooser, which has no
        // entry in the colour table and is checked as another type of element below.
        std::int32_t kind;
        char const* label;
    } const expected[] = {
        {0xb50000, "Button edge width"},
        {0xb30000, "Button corner rounding"},
        {0xb60000, "Button shading"},
        {0, "Button Height:"},
        {0xc50000, "Selected button edge width"},
        {0xc30000, "Selected button corner rounding"},
        {0xc60000, "Selected button shading"},
        {0x840000, "Scrollbar width"},
        {0x850000, "Scrollbar bevel strength"},
        {0x3c0000, "Modal pop-up edge width"},
        {0x3d0000, "Modal pop-up corner rounding"},
    };
    std::vector<UIListItem*> const rows = RowsUnder(List(), "Shapes And Other Properties");
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(rows[i]->Kind(), expected[i].kind);
        if (expected[i].kind == 0) {
            auto* height = dynamic_cast<UIUniversalController*>(rows[i]->Element());
            ASSERT_NE(height, nullptr);
            EXPECT_STREQ(height->Label().String(), expected[i].label);
            continue;
        }
        auto* field = dynamic_cast<UIMenuField*>(rows[i]->Element());
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field->Label().String(), expected[i].label);
    }
    // Shading rows carry their element name; "Dark" stores shading 1.
    UIMenuField* shading = ShapeField(0xb6ffff);
    ASSERT_NE(shading, nullptr);
    EXPECT_STREQ(shading->Name(), "UIPREFShadestyle");
    // The stored shading 1 is the second label of the shading menu, trailing blank included.
    EXPECT_STREQ(shading->MenuLabel().String(), "Light Shading ");
    Window()->UnlockViewHierarchy();
}

// A plain colour may be made transparent if its alpha is below 0xFF or its name ends in a blank. A
// value that names another entry, such as 0x00710000, never may: neither the blank in its own
// name, nor its zero top byte, nor the alpha of the entry it points to counts.
TEST_F(UISettingsPageTest, ColourRowsAllowTransparencyByAlphaOrTrailingBlankButNeverForReferences)
{
    UIColorManager* colors = UIColorManager::Default();
    struct Case {
        std::uint32_t token;
        char const* name;
        std::uint32_t value;
        bool transparency;
    } const cases[] = {
        {0x700000, "Opaque", 0xFF102030, false},
        {0x710000, "Trailing blank ", 0xFF102030, true},
        {0x720000, "Half", 0x80102030, true},
        {0x730000, "Reference with blank ", 0x00710000, false},
        {0x740000, "Reference to half", 0x00720000, false},
    };
    // The entries are registered before the editor opens, because the page makes its rows from the
    // table as it stands when it is built.
    for (Case const& c : cases)
        colors->RegisterRGBColor(c.token, c.value, c.name);
    Open();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    std::map<std::uint32_t, UIColorControl*> controls;
    std::vector<std::uint32_t> order;
    for (UIListItem* row : RowsUnder(List(), "Colors")) {
        EXPECT_EQ(row->Kind(), 1);
        auto* control = dynamic_cast<UIColorControl*>(row->Element());
        ASSERT_NE(control, nullptr);
        // In token mode GetColor gives the entry's token and not its colour, so it serves as the
        // key here and as the order compared below.
        controls[control->GetColor()] = control;
        order.push_back(control->GetColor());
    }
    // Every colour entry in table order, no size entry.
    std::vector<std::uint32_t> entries;
    for (int i = 0; i < colors->CountColors(); i++) {
        std::uint32_t token = 0;
        colors->ColorAt(i, nullptr, &token);
        // The lower half of a token tells the two sorts of entry apart: 0x0000 for a colour,
        // 0xffff for a size such as 0x84ffff.
        if ((token & 0xffff) == 0)
            entries.push_back(token);
    }
    EXPECT_EQ(order, entries);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(controls.count(c.token), 1u);
        EXPECT_TRUE(controls[c.token]->IsTokenMode());
        EXPECT_EQ(controls[c.token]->IsAlphaEditable(), c.transparency);
    }
    Window()->UnlockViewHierarchy();
}

TEST_F(UISettingsPageTest, ChoosingAShapeWritesItsValueAndRedrawsTheWindow)
{
    UIColorManager* colors = UIColorManager::Default();
    // These two entries have no row in the default table, so they are registered before Open to
    // get one.
    colors->RegisterRGBColor(0x39ffff, 3, "Inspector corner rounding");
    colors->RegisterRGBColor(0x5fffff, 2, "Track separator width");
    Open();
    struct Case {
        std::uint32_t token;
        char const* label;
        std::uint32_t value;
    } const cases[] = {
        {0x39ffff, "12-Pixel Radius", 12}, {0x5fffff, "1-Pixel Separator", 0},
        {0x85ffff, "100 %", 10},           {0x85ffff, "None", 0},
        {0xb6ffff, "Glassy Dark", 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        UIMenuField* field = ShapeField(c.token);
        ASSERT_NE(field, nullptr);
        // The last position in the menu that was really built must be the highest value the table
        // takes for the same token.
        EXPECT_EQ(static_cast<int>(field->Menu()->CountItems()) - 1,
                  UIColorManager::ShapeValueHighest(c.token));
        // A main thread pass uses up any redraw still pending from the build or the previous case,
        // so that the one seen after the pick comes from the pick.
        Window()->RunMainThreadPass();
        ASSERT_FALSE(Window()->NeedsRedraw());
        Pick(Window(), field, c.label);
        // The pick is carried out on the window's looper, so the table may be read only once that
        // has caught up.
        Settle(Window());
        EXPECT_EQ(EntryValue(c.token), c.value);
        EXPECT_TRUE(Window()->NeedsRedraw());
    }
    // A message from elsewhere with a value outside the range is held to it.
    PMessage forged(kUIShapeMessage);
    forged.AddInt32("token", 0x84ffff);
    forged.AddInt32("value", 1000);
    // The handler is called directly here, without a looper. The width menu runs from 0 to 20, so
    // 1000 is written as 20 and, further down, -3 as 0.
    ui_page_apply_shape_message(fEditor, &forged);
    EXPECT_EQ(EntryValue(0x84ffff), 20u);
    forged.ReplaceInt32("value", -3);
    ui_page_apply_shape_message(fEditor, &forged);
    EXPECT_EQ(EntryValue(0x84ffff), 0u);
}

TEST_F(UISettingsPageTest, StoredValueOutsideTheMenuMarksItsEndAtBuildAndNothingAtARefresh)
{
    UIColorManager* colors = UIColorManager::Default();
    // Both values lie outside their menus, one above 20 and one below 0, and are set before Open
    // so that the build meets them. The build marks the nearer end: 25 shows "20-Pixel Width" and
    // -1 shows "No Border".
    colors->SetRGBColor(0x84ffff, 25);
    colors->SetRGBColor(0x3cffff, 0xffffffff); // -1
    Open();
    UIMenuField* width = ShapeField(0x84ffff);
    UIMenuField* edge = ShapeField(0x3cffff);
    UIMenuField* rounding = ShapeField(0xb3ffff);
    ASSERT_TRUE(width != nullptr && edge != nullptr && rounding != nullptr);
    ASSERT_NE(width->Menu()->FindMarked(), nullptr);
    EXPECT_EQ(width->Menu()->FindMarked()->Label(), "20-Pixel Width");
    EXPECT_STREQ(width->MenuLabel().String(), "20-Pixel Width");
    EXPECT_STREQ(edge->MenuLabel().String(), "No Border");

    colors->SetRGBColor(0xb3ffff, 7);
    // A refresh looks for the label that fits the stored value exactly. It finds none for the two
    // bad values, so their marks go and the fields read "Select", while the rounding of 7 finds
    // its label.
    fEditor->UpdateUISettingsPanelV3();
    EXPECT_EQ(width->Menu()->FindMarked(), nullptr);
    EXPECT_STREQ(width->MenuLabel().String(), "Select");
    EXPECT_STREQ(edge->MenuLabel().String(), "Select");
    EXPECT_STREQ(rounding->MenuLabel().String(), "7-Pixel Radius");
    // Only one item is ever marked.
    int marked = 0;
    // The refresh has to clear the old mark when it sets the new one, or two items would be marked
    // here.
    for (int i = 0; UIMenuItem* item = rounding->Menu()->ItemAt(i); i++)
        marked += item->IsMarked() ? 1 : 0;
    EXPECT_EQ(marked, 1);
}

TEST_F(UISettingsPageTest, FontSizeRadioButtonsShowAndWriteTheDelta)
{
    PMessage stored;
    stored.AddInt32("auto_set_font_size", 0);
    // The sizes are stored as a distance from 12 pt: a delta of 2 marks "14 pt", and choosing "18
    // pt" must write 6.
    stored.AddFloat("font_size_delta", 2.0f);
    QorinEditor* editor = OpenEditorWith(stored);
    ASSERT_EQ(editor->font_size_delta, 2.0f);
    // The radio buttons may be spread over several rows of the section, so they are gathered in
    // list order; the tests below go by that order.
    std::vector<UICheckBox*> boxes;
    for (UIListItem* row : RowsUnder(List(), "Font"))
        for (UICheckBox* box : test_support::FindAll<UICheckBox>(row->Element()))
            boxes.push_back(box);
    std::vector<std::string> labels;
    for (UICheckBox* box : boxes)
        labels.emplace_back(box->Label().String());
    EXPECT_EQ(labels, (std::vector<std::string>{"11 pt", "12 pt", "13 pt", "14 pt", "15 pt",
                                                "16 pt", "18 pt", "20 pt", "22 pt", "24 pt",
                                                "28 pt", "32 pt", "36 pt"}));
    ASSERT_EQ(boxes.size(), 13u);
    for (UICheckBox* box : boxes)
        EXPECT_EQ(box->State(), box->Label() == "14 pt" ? 1 : 0) << box->Label().String();

    // A click on "18 pt": on, the others off, then reported.
    UICheckBox* eighteen = boxes[6];
    {
        // A click is played in two steps. The change of state and the clearing of the other
        // buttons happen under the window's lock; the report to the editor through DoPress comes
        // after it is released.
        ASSERT_TRUE(Window()->LockViewHierarchy());
        eighteen->SetState(1);
        eighteen->HandleRadioMode();
        Window()->UnlockViewHierarchy();
    }
    eighteen->DoPress(1);
    EXPECT_EQ(editor->font_size_delta, 6.0f);
    for (UICheckBox* box : boxes)
        EXPECT_EQ(box->State(), box == eighteen ? 1 : 0) << box->Label().String();
    EXPECT_TRUE(ShowsText(Window(), "Please restart the program for the changes to take effect"));
    // The font waits for the next build of the window.
    EXPECT_EQ(PFontEngine::Default()->Delta(), 2);
}

TEST_F(UISettingsPageTest, ButtonHeightBelowTheMenuIsRaisedToVeryNarrowAndChoicesWriteIt)
{
    PMessage stored;
    // The menu's lowest choice is -4, "Very Narrow". A stored -7 is raised to it in the editor's
    // own setting too, not just in what the chooser shows.
    stored.AddInt32("standard_button_size_delta", -7);
    QorinEditor* editor = OpenEditorWith(stored);
    EXPECT_EQ(editor->standard_button_size_delta, -4);
    UIUniversalController* height = nullptr;
    for (UIListItem* row : RowsUnder(List(), "Shapes And Other Properties"))
        if (auto* chooser = dynamic_cast<UIUniversalController*>(row->Element()))
            height = chooser;
    ASSERT_NE(height, nullptr);
    ASSERT_EQ(height->CountStates(), 3);
    EXPECT_STREQ(height->GetValueString(), "Very Narrow");
    // Setting the value also runs the chooser's report to the editor, which the next line reads
    // back.
    height->SetValueInternal(0);
    EXPECT_EQ(editor->standard_button_size_delta, 0);
    EXPECT_STREQ(height->GetValueString(), "Normal");
}

TEST_F(UISettingsPageTest, RenderDriverChooserListsSDLsDriversAndDefaultStoresTheEmptyName)
{
    PMessage stored;
    stored.AddString("sdl_render_driver", "software");
    OpenEditorWith(stored);
    UIUniversalControllerT<PString>* driver = nullptr;
    UILabelGroup* group = nullptr;
    for (UIListItem* row : RowsUnder(List(), "Rendering")) {
        // The variable is overwritten for each row, so after the loop it holds the last row's
        // group. A row of another type added below the driver group would leave it null and fail
        // the check that follows.
        group = dynamic_cast<UILabelGroup*>(row->Element());
        if (group != nullptr) {
            auto found = test_support::FindAll<UIUniversalControllerT<PString>>(group);
            if (!found.empty())
                driver = found.front();
        }
    }
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->Label(), "Render driver");
    std::vector<std::string> states, values;
    for (int i = 0; i < driver->CountStates(); i++) {
        states.emplace_back(driver->StateAt(i)->text.String());
        values.emplace_back(driver->StateAt(i)->value.String());
    }
    std::vector<std::string> expectedStates{"Default"}, expectedValues{""};
    // The expected list is asked of SDL on the machine at hand, as the drivers differ between
    // systems. "Default" with an empty value comes first, and a driver whose description can't be
    // read is left out.
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0) {
            expectedStates.emplace_back(info.name);
            expectedValues.emplace_back(info.name);
        }
    }
    EXPECT_EQ(states, expectedStates);
    EXPECT_EQ(values, expectedValues);
    EXPECT_EQ(driver->GetValue(), "software");
    // The scripted window draws without SDL: no renderer to name.
    std::vector<std::string> const texts = test_support::StringTexts(group);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Current driver used: ''  (software rendering may not support retina "
                        "displays)"),
              texts.end());

    // The empty name is the value of "Default". It has to reach the global setting, which TearDown
    // empties again in any case.
    driver->SetValueInternal(PString());
    EXPECT_TRUE(sdl_render_driver.IsEmpty());
    EXPECT_TRUE(ShowsText(Window(), "The selected driver will be used next time."));
}

TEST_F(UISettingsPageTest, DefaultChangesOnlyTheEntriesTheThemeAndTableShare)
{
    UIColorManager* colors = UIColorManager::Default();
    // Three changes before the build: an entry of the test's own, a colour and a rounding. Whether
    // an entry changes back depends on whether the theme holds its token.
    colors->RegisterRGBColor(0x700000, 0xFF123456, "Own colour");
    colors->SetRGBColor(0xf30000, 0xFF010203);
    colors->SetRGBColor(0xb3ffff, 7);
    Open();
    std::map<std::uint32_t, std::uint32_t> const before = TableNow();
    std::map<std::uint32_t, std::uint32_t> theme;
    for (int i = 0; i < ui_color_theme_count(); i++) {
        UIColorTheme const entry = ui_color_theme_at(i);
        // The built-in theme is decoded by the test itself, so the expected values don't come from
        // the import that is being checked.
        if (std::strcmp(entry.name, "Vaxo.Default") == 0)
            theme = Decode(entry.data, entry.length);
    }
    ASSERT_FALSE(theme.empty());

    UIMenuField* themeField = nullptr;
    for (UIListItem* row : RowsUnder(List(), "Theme"))
        themeField = dynamic_cast<UIMenuField*>(row->Element());
    ASSERT_NE(themeField, nullptr);
    EXPECT_STREQ(themeField->Label().String(), "Import/Export:");
    UIMenuItem* reset = themeField->Menu()->FindItem("Default");
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset->ItemCallback());
    // Clears the pending redraw, so that the check at the end sees the one caused by the action.
    Window()->RunMainThreadPass();
    reset->ItemCallback()(reset);

    // Tokens that the theme has and the table lacks must not be added, so the number of entries
    // stays the same.
    EXPECT_EQ(colors->CountColors(), static_cast<int>(before.size()));
    for (auto const& [token, value] : TableNow()) {
        auto const themed = theme.find(token);
        // An entry takes the theme's value if the theme has its token and otherwise keeps the
        // value it had before.
        EXPECT_EQ(value, themed != theme.end() ? themed->second : before.at(token))
            << std::hex << token;
    }
    EXPECT_EQ(colors->GetRGBColor(0x700000), 0xFF123456u);
    EXPECT_TRUE(Window()->NeedsRedraw());
    // The refresh shows the theme's value; the field keeps its text.
    ASSERT_EQ(theme.count(0xb3ffff), 1u);
    EXPECT_EQ(ShapeField(0xb3ffff)->MenuLabel(),
              PString((std::to_string(theme.at(0xb3ffff)) + "-Pixel Radius").c_str()));
    // The menu holds actions and not a choice, so using one leaves the field's text as it was,
    // trailing blank included.
    EXPECT_STREQ(themeField->MenuLabel().String(), "Select... ");
}

TEST(UISettingsPageWithoutWindow, RefreshBeforeThePageWasBuiltDoesNothing)
{
    test_support::DefaultFontEngine fonts;
    PMessage settings;
    Context root(&settings, "TestUnit");
    // The last argument is the window. With none, the page's list is not built, and the refresh
    // has to notice that and return.
    auto* editor = new QorinEditor(&root, nullptr, nullptr, nullptr, nullptr, nullptr);
    editor->UpdateUISettingsPanelV3();
    EXPECT_EQ(editor->fUISettingsList, nullptr);
    (void)editor->Release();
}

// --- theme files through the file panel -----------------------------------------------

// A fake zenity first in PATH (VAXO_FILE_PANEL picks it): it counts its
// runs and prints the path in the reply file, as a user's choice.
class UISettingsThemeFileTest : public UISettingsPageTest
{
protected:
    void SetUp() override
    {
        UISettingsPageTest::SetUp();
        const char* path = std::getenv("PATH");
        // The folder goes in front so that its zenity is found before an installed one. The old
        // path stays behind it because the script needs cat.
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = fFolder.At("zenity");
        // The stream is a temporary that closes at the end of this statement. That matters because
        // Linux refuses to run a file that is still open for writing.
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << fFolder.At("runs") << "'\ncat '"
                              << fFolder.At("reply") << "'\n";
        // Without the execute bit the search through PATH would not take the script.
        chmod(script.c_str(), 0755);
    }

    int Runs()
    {
        Bytes const runs = ReadFile(fFolder.At("runs"));
        // The script appends one line at each start, so the number of line ends is the number of
        // runs.
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

    // Chooses the theme menu's action with the user answering `reply`, and
    // waits until the panel has run.
    void Choose(char const* action, std::string const& reply)
    {
        // The reply is written and closed before the action starts the panel, since the script
        // prints whatever the file holds at that moment.
        std::ofstream(fFolder.At("reply")) << reply << "\n";
        // The count is taken before the action, so that a run which finishes quickly is still seen
        // as new.
        const int runs = Runs();
        UIMenuField* field = nullptr;
        for (UIListItem* row : RowsUnder(List(), "Theme"))
            field = dynamic_cast<UIMenuField*>(row->Element());
        ASSERT_NE(field, nullptr);
        UIMenuItem* item = field->Menu()->FindItem(action);
        ASSERT_NE(item, nullptr);
        item->ItemCallback()(item);
        // The script counts itself before it prints the path, so at this point the editor may not
        // have the answer yet. Callers must wait for the effect they expect, such as a file, a
        // value or a message.
        ASSERT_TRUE(WaitUntil([&] { return Runs() > runs; }));
    }

    TempFolder fFolder{"vaxo-uipage"};
    TempFolder fThemes{"vaxo-themes"};
    // The variables are set in SetUp because they need the folder's path. Being declared last,
    // they are destroyed before the two folders.
    std::optional<ScopedEnv> fPath, fDisplay, fBackend;
};

TEST_F(UISettingsThemeFileTest, ExportAppendsDotThemeUnlessThePathEndsInIt)
{
    Open();
    struct Case {
        char const* chosen;
        char const* written;
    } const cases[] = {
        {"dark", "dark.Theme"},
        {"dark.theme", "dark.theme.Theme"},
        {"x.Theme", "x.Theme"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.chosen);
        std::string const written = fThemes.At(c.written);
        Choose("Export...", fThemes.At(c.chosen));
        ASSERT_TRUE(WaitUntil([&] { return access(written.c_str(), F_OK) == 0; }));
        Bytes const bytes = ReadFile(written);
        // Twelve bytes are the magic and one pair, the least that Decode needs to return an entry.
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(Decode(bytes.data(), static_cast<int>(bytes.size())).at(0xb3ffff),
                  UIColorManager::Default()->GetRGBColor(0xb3ffff));
    }
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(fThemes.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    // Three exports must leave three files, so nothing was written under the chosen name beside
    // the one with the ending.
    EXPECT_EQ(files, 3);
    // The panel was offered the themes folder of the Documents folder.
    EXPECT_TRUE(std::filesystem::is_directory(ui_page_theme_folder().String()));
}

TEST_F(UISettingsThemeFileTest, ThemeExportedChangedAndImportedBackIsTheSameByteForByte)
{
    UIColorManager* colors = UIColorManager::Default();
    Open();
    std::string const first = fThemes.At("first.Theme"), second = fThemes.At("second.Theme");
    Choose("Export...", first);
    ASSERT_TRUE(WaitUntil([&] { return access(first.c_str(), F_OK) == 0; }));
    Bytes const exported = ReadFile(first);
    std::uint32_t const rounding = colors->GetRGBColor(0xb3ffff);

    // Two entries are changed: the rounding can be followed in its menu field, while the colour's
    // return is proved by the comparison of the files at the end.
    colors->SetRGBColor(0xf30000, 0xFF0A0B0C);
    colors->SetRGBColor(0xb3ffff, rounding + 2);
    // The field has to show the changed rounding first. Otherwise it would still carry the old
    // label, and the wait for the refresh after the import would succeed at once.
    fEditor->UpdateUISettingsPanelV3();
    Choose("Import...", first);
    ASSERT_TRUE(WaitUntil([&] { return colors->GetRGBColor(0xb3ffff) == rounding; }));
    // The refresh follows the import.
    ASSERT_TRUE(WaitUntil([&] {
        return ShapeField(0xb3ffff)->MenuLabel() ==
               PString((std::to_string(rounding) + "-Pixel Radius").c_str());
    }));

    Choose("Export...", second);
    ASSERT_TRUE(WaitUntil([&] { return access(second.c_str(), F_OK) == 0; }));
    // Equal bytes mean that the import brought back each exported value and left the order of the
    // entries alone.
    EXPECT_EQ(ReadFile(second), exported);
}

TEST_F(UISettingsThemeFileTest, FailedImportAndExportSayImportChangesNothing)
{
    UIColorManager* colors = UIColorManager::Default();
    Open();
    std::string const text = fThemes.At("notes.Theme");
    // The text does not begin with the table's magic, so it can't be read as a theme even though
    // its name has the right ending.
    std::ofstream(text) << "not a theme";
    std::map<std::uint32_t, std::uint32_t> const before = TableNow();
    Choose("Import...", text);
    // The message marks the end of the attempt; the table is compared after it, when a wrong
    // import would already have left its traces.
    ASSERT_TRUE(WaitUntil([&] { return ShowsText(Window(), "Could not import the theme file."); }));
    EXPECT_EQ(TableNow(), before);
    EXPECT_EQ(colors->CountColors(), static_cast<int>(before.size()));

    // The folders in this path don't exist, so the file can't be created and the export has to
    // report it.
    Choose("Export...", fThemes.At("missing/folder/x"));
    ASSERT_TRUE(WaitUntil([&] { return ShowsText(Window(), "Could not save the theme file."); }));
}

// --- a closed and reopened view ---------------------------------------------------------

// The unit's moves on closing and reopening the view: the tree leaves the
// closing window under the link, then goes into the new one.
void MoveEditorTree(QorinEditor* editor, TestWindow* from, TestWindow* to)
{
    // The link mutex is held for the whole move, so code that takes it to reach the editor's
    // window finds the state before or after the move. It is taken before a window's lock; taking
    // the two in the opposite order elsewhere could deadlock.
    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    UIElement* tree = nullptr;
    if (from->LockViewHierarchy()) {
        tree = from->RootElement();
        // A placeholder takes the tree's place, and this call must leave the old tree alive, as it
        // goes on into the other window.
        from->SetRootElement(new UIString("Closing...", false), false, false, false);
        from->UnlockViewHierarchy();
    }
    // The tree is null if the old window could not be locked. The move then stops here, with the
    // editor still linked to that window.
    ASSERT_NE(tree, nullptr);
    // While the tree is in neither window the editor is linked to none. The new link is made last,
    // when the tree is in place and the new window's lock has been released.
    editor->SetWindow(nullptr);
    ASSERT_TRUE(to->LockViewHierarchy());
    to->SetRootElement(tree, false, true, false);
    to->UnlockViewHierarchy();
    editor->SetWindow(to);
}

TEST_F(UISettingsPageTest, AfterTheViewReopensChangesReachTheNewWindowOnly)
{
    UIColorManager* colors = UIColorManager::Default();
    Open();
    UIMenuField* width = ShapeField(0x84ffff);
    ASSERT_NE(width, nullptr);
    // A pick still queued in the closing window's looper must not keep it.
    UIMenuItem* item = width->Menu()->FindItem("6-Pixel Width");
    ASSERT_NE(item, nullptr);
    // The message is copied from the menu item before the move and posted to the second window
    // after it.
    PMessage queued(*item->Message());

    auto* second = new TestWindow(kWidth, kHeight);
    TestWindowHolder secondHolder(second);
    second->OpenWindow();
    ASSERT_NE(second->Run(), 0);
    // From here on the test goes by its own pointer to the second window, because the fixture's
    // first one is destroyed next.
    MoveEditorTree(fEditor, Window(), second);
    // The first window goes for good; ASan reports any later use of it.
    fWindow.reset();

    second->RunMainThreadPass();
    ASSERT_FALSE(second->NeedsRedraw());
    // The field moved along with the tree, so it still exists and its context is still the one
    // that handles the message.
    ASSERT_EQ(second->PostMessage(&queued, width->GetContext()), 0);
    Settle(second);
    EXPECT_EQ(colors->GetRGBColor(0x84ffff), 6u);
    EXPECT_TRUE(second->NeedsRedraw());

    second->RunMainThreadPass();
    Pick(second, ShapeField(0x85ffff), "30 %");
    Settle(second);
    // "30 %" is the fourth label of the percentage menu, counted from "None" at 0, so 3 is stored.
    EXPECT_EQ(colors->GetRGBColor(0x85ffff), 3u);
    EXPECT_TRUE(second->NeedsRedraw());

    // The refresh, the "Default" action and the radio buttons reach it too.
    colors->SetRGBColor(0x84ffff, 9);
    fEditor->UpdateUISettingsPanelV3();
    EXPECT_STREQ(ShapeField(0x84ffff)->MenuLabel().String(), "9-Pixel Width");
    UICheckBox* box = nullptr;
    // Any size button will do, so the loop simply keeps the last one it finds.
    for (UIListItem* row : RowsUnder(List(), "Font"))
        for (UICheckBox* found : test_support::FindAll<UICheckBox>(row->Element()))
            box = found;
    ASSERT_NE(box, nullptr);
    box->DoPress(1);
    EXPECT_TRUE(ShowsText(second, "Please restart the program"));

    // With no window at all the value is still written.
    {
        // The editor's window is changed under the link mutex, here as in the move.
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        fEditor->SetWindow(nullptr);
    }
    PMessage closed(*ShapeField(0x3cffff)->Menu()->FindItem("3-Pixel Border")->Message());
    // There is no window whose looper could carry the message, so the handler is called directly.
    // It must write the value and skip the redraw.
    ui_page_apply_shape_message(fEditor, &closed);
    EXPECT_EQ(colors->GetRGBColor(0x3cffff), 3u);
    {
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        // The link is put back because the tree is still in the second window and the editor's end
        // needs to find it there. The holder of that window is a local of this test and would be
        // gone before TearDown, hence the explicit close below.
        fEditor->SetWindow(second);
    }
    // The editor ends with the tree in the second window, before it goes.
    CloseEditor();
}

} // namespace
