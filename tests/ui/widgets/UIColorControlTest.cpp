#include "ui/widgets/UIColorControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UISliderControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The tests live in a namespace of their own: the test programs may be
// compiled in unity batches, where file-local helpers of the same name
// (Hex, Marks) in other test files would clash.
namespace
{
namespace colour_control_test
{

using test_support::GuardedCanvas;
using test_support::PlainElement;
using test_support::PresenterScope;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// --- the test's colour table ------------------------------------------------------

// The entries the tests edit and pick, beside the default table and theme
// (which fill entry numbers up to 0x6F at most). "Edited"
// is the entry under test; three entries take their colour from it,
// directly, through a transformation and through another entry, so none of
// them may become its source.
constexpr std::uint32_t kEdited = 0x700000;
constexpr std::uint32_t kBase = 0x710000;
constexpr std::uint32_t kFollower = 0x720000;
constexpr std::uint32_t kFollowerLight = 0x730000;
constexpr std::uint32_t kChained = 0x740000;
constexpr std::uint32_t kOther = 0x750000;
constexpr std::uint32_t kEditedSize = 0x76FFFF;
constexpr std::uint32_t kNameless = 0x770000;

constexpr std::uint32_t kEditedColor = 0xFF336699;
constexpr std::uint32_t kBaseColor = 0xFFCC8844;

void RegisterTestEntries(UIColorManager& manager)
{
    manager.RegisterRGBColor(kEdited, kEditedColor, "Edited");
    manager.RegisterRGBColor(kBase, kBaseColor, "Base");
    manager.RegisterRGBColor(kFollower, kEdited, "Follower");
    manager.RegisterRGBColor(kFollowerLight, kEdited | 0x134, "Follower light");
    manager.RegisterRGBColor(kChained, kFollowerLight, "Chained");
    manager.RegisterRGBColor(kOther, kBase | 0x20D, "Other");
    manager.RegisterRGBColor(kEditedSize, 5, "Edited size");
    manager.RegisterRGBColor(kNameless, 0xFF00FF00, "");
}

// "A B* C": the labels of a menu's items, the marked ones with '*',
// separators left out.
std::string Marks(UIPopUp* menu)
{
    std::string out;
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        if (item->IsSeparator())
            continue;
        if (!out.empty())
            out += '|';
        out += item->Label().String();
        if (item->IsMarked())
            out += '*';
    }
    return out;
}

std::vector<std::string> MarkedLabels(UIPopUp* menu)
{
    std::vector<std::string> marked;
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++)
        if (item->IsMarked())
            marked.emplace_back(item->Label().String());
    return marked;
}

// --- percentages -------------------------------------------------------------------

// Amount bytes worked out by hand: p >= 0 gives (p / 5) x 13 capped at
// 255, -100 < p < 0 gives 255 - (|p| / 5) x 13, p <= -100 gives 1.
TEST(UIColorControlPercentage, EncodesAndDecodesTheAmountByte)
{
    struct Case {
        int percentage;
        int amount;
        int decoded;
    };
    const Case cases[] = {
        {0, 0, 0},          {5, 13, 5},         {50, 130, 50},   {95, 247, 95}, {100, 255, 100},
        {150, 255, 100},    {-5, 242, -5},      {-50, 125, -50}, {-95, 8, -95}, {-100, 1, -100},
        {-150, 1, -100},    {7, 13, 5},         {-7, 242, -5},   {30, 78, 30},  {-30, 177, -30},
        {100000, 255, 100}, {-100000, 1, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        EXPECT_EQ(PercentageToValue255(c.percentage), c.amount);
        EXPECT_EQ(Value255ToPercentage(c.amount), c.decoded);
    }
    // Every step of 5 survives the round trip.
    for (int p = -100; p <= 100; p += 5)
        EXPECT_EQ(Value255ToPercentage(PercentageToValue255(p)), p) << p;
    // "Auto Black Or White" stores 140, which reads as -40.
    EXPECT_EQ(Value255ToPercentage(140), -40);
}

// --- token mode without input ---------------------------------------------------------

class UIColorControlTokens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterTestEntries(manager);
        control = std::make_unique<UIColorControl>(&manager, 0, 20, false, true, true, "Color", -1);
        source = control->SourceField();
        transform = control->TransformationField();
        ASSERT_NE(source, nullptr);
        ASSERT_NE(transform, nullptr);
    }

    // The menu as the field shows it on opening.
    UIPopUp* OpenTransformMenu()
    {
        transform->fOpeningFunction(transform->Menu());
        return transform->Menu();
    }
    UIPopUp* OpenSourceMenu()
    {
        source->fOpeningFunction(source->Menu());
        return source->Menu();
    }
    // What the field does on a pick with its flags (3): the label goes into
    // the box, then the hook runs.
    void PickTransform(const char* label)
    {
        UIMenuItem* item = OpenTransformMenu()->FindItem(label);
        ASSERT_NE(item, nullptr) << label;
        transform->SetMenuLabel(label);
        color_control_xform_hook(transform, item);
    }

    test_support::DefaultFontEngine engine;
    UIColorManager manager{nullptr, nullptr};
    std::unique_ptr<UIColorControl> control;
    UIMenuField* source = nullptr;
    UIMenuField* transform = nullptr;
};

// The transformation menu both ways: picking an item stores that code and
// amount on the entry's source; an entry holding a code and amount shows the
// item's text and marks it when the menu opens again.
TEST_F(UIColorControlTokens, TransformationMenuMapsEachItemToItsReference)
{
    struct Row {
        const char* label;
        int code;
        int amount;
    };
    const Row rows[] = {
        {"No Change", 0, 0},
        {"Auto Black Or White", 8, 140},
        {"Lighten By 5%", 1, 13},
        {"Lighten By 10%", 1, 26},
        {"Lighten By 20%", 1, 52},
        {"Lighten By 30%", 1, 78},
        {"Lighten By 40%", 1, 104},
        {"Lighten By 50%", 1, 130},
        {"Darken By 5%", 2, 13},
        {"Darken By 10%", 2, 26},
        {"Darken By 20%", 2, 52},
        {"Darken By 30%", 2, 78},
        {"Darken By 40%", 2, 104},
        {"Darken By 50%", 2, 130},
        {"Saturate By 10%", 4, 26},
        {"Saturate By 20%", 4, 52},
        {"Saturate By 30%", 4, 78},
        {"Saturate By 40%", 4, 104},
        {"Saturate By 50%", 4, 130},
        {"Desaturate By 10%", 5, 26},
        {"Desaturate By 20%", 5, 52},
        {"Desaturate By 30%", 5, 78},
        {"Desaturate By 40%", 5, 104},
        {"Desaturate By 50%", 5, 130},
        {"Set Opacity To 20%", 3, 52},
        {"Set Opacity To 30%", 3, 78},
        {"Set Opacity To 40%", 3, 104},
        {"Set Opacity To 50%", 3, 130},
        {"Set Opacity To 60%", 3, 156},
        {"Set Opacity To 70%", 3, 182},
        {"Set Opacity To 80%", 3, 208},
        {"Set Opacity To 90%", 3, 234},
        {"Set Opacity To 100%", 3, 255},
        {"Change Hue By -50%", 11, 125},
        {"Change Hue By -40%", 11, 151},
        {"Change Hue By -30%", 11, 177},
        {"Change Hue By -20%", 11, 203},
        {"Change Hue By -10%", 11, 229},
        {"Change Hue By 10%", 11, 26},
        {"Change Hue By 20%", 11, 52},
        {"Change Hue By 30%", 11, 78},
        {"Change Hue By 40%", 11, 104},
        {"Change Hue By 50%", 11, 130},
    };
    // Every item of the menu has a row (and the menu has no other items).
    manager.SetRGBColor(kOther, kBase);
    control->SetColorToken(kOther);
    int items = 0;
    for (int i = 0; UIMenuItem* item = OpenTransformMenu()->ItemAt(i); i++)
        items += item->IsSeparator() ? 0 : 1;
    EXPECT_EQ(items, int(std::size(rows)));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::uint32_t reference =
            kBase | std::uint32_t(row.code) << 8 | std::uint32_t(row.amount);
        // Menu pick -> value.
        manager.SetRGBColor(kOther, kBase | 0x50A); // something else first
        control->SetColorToken(kOther);
        PickTransform(row.label);
        EXPECT_EQ(Hex(manager.IsTokenAnIndirectionOf(kOther)), Hex(reference));
        EXPECT_EQ(std::string(transform->MenuLabel().String()), row.code == 0 ? "+" : row.label);

        // Value -> menu entry.
        manager.SetRGBColor(kOther, reference);
        transform->SetMenuLabel("stale");
        control->SetColorToken(kOther);
        EXPECT_EQ(std::string(transform->MenuLabel().String()), row.code == 0 ? "+" : row.label);
        EXPECT_TRUE(transform->IsEnabled());
        EXPECT_EQ(MarkedLabels(OpenTransformMenu()), std::vector<std::string>{row.label});
    }

    // Amounts a theme stored, not steps of 5 %: the one-sided
    // transformations read amount x 100 / 256, rounded; the hue its signed
    // turn (-((255 - 120) / 13) x 5).
    struct Stored {
        std::uint32_t code;
        std::uint32_t amount;
        const char* text;
    };
    for (const Stored& stored :
         {Stored{2, 76, "Darken By 30%"}, Stored{1, 64, "Lighten By 25%"},
          Stored{3, 128, "Set Opacity To 50%"}, Stored{11, 120, "Change Hue By -50%"}}) {
        SCOPED_TRACE(stored.text);
        manager.SetRGBColor(kOther, kBase | stored.code << 8 | stored.amount);
        control->SetColorToken(kOther);
        EXPECT_EQ(std::string(transform->MenuLabel().String()), stored.text);
    }

    // The hook is public: a field that is not this control's
    // transformation field (whatever its user data claims) changes nothing.
    manager.SetRGBColor(kOther, kBase);
    UIMenuField stranger(nullptr, "+", -1, nullptr, 3);
    stranger.SetUserData(control.get());
    UIMenuItem* darken = OpenTransformMenu()->FindItem("Darken By 50%");
    ASSERT_NE(darken, nullptr);
    color_control_xform_hook(&stranger, darken);
    color_control_xform_hook(nullptr, darken);
    EXPECT_EQ(Hex(manager.IsTokenAnIndirectionOf(kOther)), Hex(kBase));

    // Codes the menu does not offer leave the text and mark nothing.
    for (std::uint32_t code : {6u, 7u, 9u, 12u, 13u}) {
        SCOPED_TRACE(code);
        manager.SetRGBColor(kOther, kBase | code << 8 | 40);
        transform->SetMenuLabel("kept");
        control->SetColorToken(kOther);
        EXPECT_EQ(std::string(transform->MenuLabel().String()), "kept");
        EXPECT_TRUE(MarkedLabels(OpenTransformMenu()).empty());
    }
}

// The source menu offers "Custom:" and the colour entries the edited entry
// may take its colour from: never itself, a size entry, or an entry whose
// colour comes from the edited one (directly, through a transformation or
// through another entry), since that would close a cycle.
TEST_F(UIColorControlTokens, SourceMenuOffersOnlyColourEntriesThatCloseNoCycle)
{
    control->SetColorToken(kEdited);
    const std::string menu = Marks(OpenSourceMenu());
    EXPECT_EQ(menu.rfind("Custom:*|", 0), 0u) << menu;
    for (const char* offered : {"Same As 'Base'", "Same As 'Other'", "Same As '(Unnamed)'",
                                "Same As 'Window background'"})
        EXPECT_NE(menu.find(offered), std::string::npos) << offered;
    for (const char* left : {"'Edited'", "'Follower'", "'Follower light'", "'Chained'",
                             "'Edited size'", "'Slider corner rounding'", "'Button edge width'"})
        EXPECT_EQ(menu.find(left), std::string::npos) << left;

    // The caption names the entry; a referencing entry marks its source.
    EXPECT_EQ(std::string(source->Label().String()), "Edited");
    control->SetColorToken(kChained);
    EXPECT_EQ(MarkedLabels(OpenSourceMenu()), std::vector<std::string>{"Same As 'Follower light'"});
    EXPECT_EQ(std::string(source->MenuLabel().String()), "Same As 'Follower light'");
    // The settings panel hands GetColor back to SetColorToken: the token,
    // also with HCL editing on.
    control->SetHCLEditing(true);
    EXPECT_EQ(control->GetColor(), kChained);
}

// --- picks through the window ------------------------------------------------------------

// Answers one pick by title; runs `beforeAnswer` while the menu is shown
// (the table may change meanwhile).
class PickPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (beforeAnswer)
            beforeAnswer();
        for (std::size_t i = 0; i < entries.size(); i++)
            if (title == entries[i].title.String())
                return {int(i)};
        return {};
    }
    std::string title;
    std::function<void()> beforeAnswer;

private:
    std::mutex fMutex;
};

class UIColorControlInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterTestEntries(manager);
        window = new TestWindow(600, 400);
        ASSERT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 600, 400), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override { window->Quit(); }

    // A horizontal token-mode control with menus, laid out at `left, top`.
    UIColorControl* AddControl(std::uint32_t token, float left = 10, float top = 10,
                               bool alpha = false, bool menus = true)
    {
        auto* control = new UIColorControl(&manager, 0, 22, alpha, menus, true, "Color", -1);
        {
            UIViewLock lock(window);
            root->AddElement(control);
            control->CalculateLayoutBottomToTop();
            float w = 0, h = 0;
            control->GetPreferredSize(&w, &h);
            control->SetFrame(PRect(left, top, left + w, top + h));
            control->CalculateLayoutTopToBottom(w, h);
        }
        if (token != 0)
            control->SetColorToken(token);
        return control;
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
    static PPoint Middle(const UIElement* element)
    {
        const PRect frame = element->Frame();
        return PPoint(frame.right - 6, frame.top + frame.Height() / 2);
    }

    test_support::DefaultFontEngine engine;
    UIColorManager manager{nullptr, nullptr};
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

// Picks in both menus: what they write to the table and what the fields
// show after. A transformation needs a source: on an entry with its own
// colour it is refused and the colour stays; "No Change" keeps the colour;
// a source that would close a cycle by the time it is picked is refused.
TEST_F(UIColorControlInput, TokenModePicksWriteTheColourTable)
{
    auto presenter = std::make_shared<PickPresenter>();
    PresenterScope scope(presenter);
    // Darken by 13/256 of 0xCC8844, worked out per channel: x (256 - 13) >> 8.
    constexpr std::uint32_t kBaseDarkened = 0xFFC18140;
    struct Case {
        const char* name;
        std::uint32_t before;
        bool sourceField; // else the transformation field
        const char* pick;
        std::function<void(UIColorManager&)> meanwhile;
        std::uint32_t after;
        const char* sourceText;
        const char* transformText;
        bool transformEnabled;
    };
    const Case cases[] = {
        {"own colour to a source", kEditedColor, true, "Same As 'Base'", nullptr, kBase,
         "Same As 'Base'", "+", true},
        {"reference to its own colour", kBase | 0x20D, true, "Custom:", nullptr, kBaseDarkened,
         "Custom", "+", false},
        {"source with its transformation replaced", kBase | 0x20D, true, "Same As 'Other'", nullptr,
         kOther, "Same As 'Other'", "+", true},
        {"transformation on a source", kBase, false, "Darken By 5%", nullptr, kBase | 0x20D,
         "Same As 'Base'", "Darken By 5%", true},
        {"no change drops the transformation", kBase | 0x134, false, "No Change", nullptr, kBase,
         "Same As 'Base'", "+", true},
        {"transformation without a source is refused", kEditedColor, false, "Lighten By 20%",
         nullptr, kEditedColor, "Custom", "+", false},
        {"no change without a source keeps the colour", kEditedColor, false, "No Change", nullptr,
         kEditedColor, "Custom", "+", false},
        {"a source that became a cycle is refused", kEditedColor, true, "Same As 'Base'",
         [](UIColorManager& m) { m.SetRGBColor(kBase, kFollower); }, kEditedColor, "Custom", "+",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.SetRGBColor(kBase, kBaseColor);
        manager.SetRGBColor(kEdited, c.before);
        UIColorControl* control = AddControl(kEdited);
        UIMenuField* field =
            c.sourceField ? control->SourceField() : control->TransformationField();
        // A disabled field takes no press; the refused picks come from a
        // field that still showed itself enabled.
        field->SetEnabled(true);
        presenter->title = c.pick;
        presenter->beforeAnswer =
            c.meanwhile ? std::function<void()>([&] { c.meanwhile(manager); }) : nullptr;
        Click(Middle(field));
        // The stored value: a reference, or the entry's own colour.
        std::uint32_t stored = manager.IsTokenAnIndirectionOf(kEdited);
        if (stored == 0)
            stored = manager.GetRGBColor(kEdited);
        EXPECT_EQ(Hex(stored), Hex(c.after));
        EXPECT_EQ(std::string(control->SourceField()->MenuLabel().String()), c.sourceText);
        EXPECT_EQ(std::string(control->TransformationField()->MenuLabel().String()),
                  c.transformText);
        EXPECT_EQ(control->TransformationField()->IsEnabled(), c.transformEnabled);
        ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(control, true); }), 0);
    }
}

// --- the selector ------------------------------------------------------------------------

class UIColorSelector : public UIColorControlInput
{
protected:
    void SetUp() override
    {
        UIColorControlInput::SetUp();
        window->SetInputClock(clock.Clock());
    }

    // Presses the control's swatch; answers the bubble it opened.
    UIBubbleLayer* OpenSelector(UIColorControl* control)
    {
        const PRect swatch = control->SwatchRect();
        const int before = window->CountLayers();
        Click(PPoint(swatch.left + swatch.Width() / 2, swatch.top + swatch.Height() / 2));
        if (window->CountLayers() != before + 1)
            return nullptr;
        return dynamic_cast<UIBubbleLayer*>(window->LayerAt(window->CountLayers() - 1)->root);
    }
    static UISliderControl* Slider(UIBubbleLayer* bubble, const char* name)
    {
        for (int i = 0; i < bubble->CountChildren(); i++) {
            auto* slider = dynamic_cast<UISliderControl*>(bubble->ChildAt(i));
            if (slider != nullptr &&
                std::string(slider->LabelFormat().String()).rfind(name, 0) == 0)
                return slider;
        }
        return nullptr;
    }
    // Presses the slider's bar at `from` (0 to 1 of its width) and drags
    // to each of `to` in turn, then lets go; positions outside 0..1 lie
    // beyond the bar's ends.
    void Drag(UISliderControl* slider, float from, std::vector<float> to)
    {
        const PRect bar = slider->Frame();
        const float y = bar.top + 3;
        auto at = [&](float share) { return PPoint(bar.left + 1 + share * bar.Width(), y); };
        window->Press(at(from));
        for (float share : to)
            window->Move(at(share));
        window->ReleaseButtons(at(to.back()));
        window->ReplayScript();
        WaitForInputIdle(window);
    }

    test_support::InputTestClock clock;
};

// A drag writes the table entry at every step, while the button is still
// down: the brightness falls step by step to black. The entry stops being a
// reference, the menus say so, and every colour written is opaque (the
// control edits no alpha). Saturation to its left end gives the grey of the
// colour's value (its largest channel, 0x99 of 0x336699).
TEST_F(UIColorSelector, SliderDragsWriteTheColourTableLive)
{
    manager.SetRGBColor(kBase, kEditedColor);
    manager.SetRGBColor(kEdited, kBase | 0x100); // Base's colour, through a reference
    UIColorControl* control = AddControl(kEdited);
    std::vector<std::uint32_t> written;
    control->fChangeFunction = [&](UIColorControl*) {
        written.push_back(
            manager.IsTokenAnIndirectionOf(kEdited) != 0 ? 0 : manager.GetRGBColor(kEdited));
    };
    UIBubbleLayer* bubble = OpenSelector(control);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(Slider(bubble, "Transparency"), nullptr);
    UISliderControl* brightness = Slider(bubble, "Brightness");
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->Value(), 0x99); // the value of 0x336699

    const int rendersBefore = window->RenderCount();
    Drag(brightness, 0.55f, {0.45f, 0.3f, 0.15f, -0.2f});
    // At least the press, four moves and the release, each a colour of
    // its own until black; never a reference, never translucent.
    ASSERT_GE(written.size(), 6u);
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t color : written) {
        EXPECT_EQ(color >> 24, 0xFFu) << Hex(color);
        if (distinct.empty() || distinct.back() != color)
            distinct.push_back(color);
    }
    EXPECT_GE(distinct.size(), 5u);
    for (std::size_t i = distinct.size() - 4; i < distinct.size(); i++)
        EXPECT_LT(distinct[i] & 0xFF, distinct[i - 1] & 0xFF) << Hex(distinct[i]);
    EXPECT_EQ(Hex(manager.GetRGBColor(kEdited)), Hex(0xFF000000));
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(kEdited), 0u);
    EXPECT_EQ(std::string(control->SourceField()->MenuLabel().String()), "Custom:");
    EXPECT_EQ(std::string(control->TransformationField()->MenuLabel().String()), "+");
    EXPECT_FALSE(control->TransformationField()->IsEnabled());
    // Marked, not drawn: the whole window (anything may use the entry),
    // drawn once by the next tick.
    EXPECT_EQ(window->RenderCount(), rendersBefore);
    EXPECT_TRUE(window->NeedsRedraw());
    EXPECT_EQ(window->DirtyRect(), window->Bounds());
    EXPECT_TRUE(window->RunMainThreadPass());
    EXPECT_EQ(window->RenderCount(), rendersBefore + 1);
    EXPECT_FALSE(window->RunMainThreadPass());

    // A new bubble starts from the entry as it is now.
    window->RemoveAllLayers();
    manager.SetRGBColor(kEdited, kEditedColor);
    bubble = OpenSelector(control);
    ASSERT_NE(bubble, nullptr);
    Drag(Slider(bubble, "Saturation"), 0.5f, {0.2f, -0.5f});
    EXPECT_EQ(Hex(manager.GetRGBColor(kEdited)), Hex(0xFF999999));
}

// Escape (the window closes its top modal layer as dismissed) puts back
// the colour the control had when its bubble opened, a reference with its
// source included, shows it in the fields, reports it and redraws; a bubble
// closed otherwise (a click outside) keeps what the sliders did.
TEST_F(UIColorSelector, EscapeRestoresTheColourTheBubbleFound)
{
    manager.SetRGBColor(kBase, kEditedColor);
    manager.SetRGBColor(kEdited, kBase | 0x20D); // Base darkened, through a reference
    UIColorControl* control = AddControl(kEdited);
    EXPECT_STREQ(control->TransformationField()->HelpText(),
                 "It is possible to apply one transformation on the source color.");
    int reports = 0;
    control->fChangeFunction = [&](UIColorControl*) { reports++; };
    UIBubbleLayer* bubble = OpenSelector(control);
    ASSERT_NE(bubble, nullptr);
    Drag(Slider(bubble, "Brightness"), 0.5f, {-0.5f});
    ASSERT_EQ(Hex(manager.GetRGBColor(kEdited)), Hex(0xFF000000));
    const int reportsBefore = reports;
    window->RunMainThreadPass();
    window->CloseTopModalLayer();
    EXPECT_EQ(window->CountLayers(), 0);
    EXPECT_EQ(Hex(manager.IsTokenAnIndirectionOf(kEdited)), Hex(kBase | 0x20D));
    EXPECT_EQ(std::string(control->SourceField()->MenuLabel().String()), "Same As 'Base'");
    EXPECT_EQ(std::string(control->TransformationField()->MenuLabel().String()), "Darken By 5%");
    EXPECT_TRUE(control->TransformationField()->IsEnabled());
    EXPECT_EQ(reports, reportsBefore + 1);
    EXPECT_TRUE(window->NeedsRedraw());

    // A bubble that goes without Escape keeps the change (on a control laid
    // out anew for its fields' longer texts).
    ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(control, true); }), 0);
    control = AddControl(kEdited);
    bubble = OpenSelector(control);
    ASSERT_NE(bubble, nullptr);
    Drag(Slider(bubble, "Brightness"), 0.5f, {-0.5f});
    window->RemoveTopLayer(true);
    EXPECT_EQ(Hex(manager.GetRGBColor(kEdited)), Hex(0xFF000000));
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(kEdited), 0u);

    // A colour of its own, in HSV and in HCL.
    auto* plain = new UIColorControl(&manager, 40, 20, false, false, false, nullptr, 0);
    plain->SetFrame(PRect(10, 300, 50, 320));
    plain->SetColor(0xFF336699, false);
    UnderViewLock(window, [&] { root->AddElement(plain); });
    for (bool hcl : {false, true}) {
        SCOPED_TRACE(hcl ? "HCL" : "HSV");
        plain->SetHCLEditing(hcl);
        const std::uint32_t start = plain->GetColor();
        bubble = OpenSelector(plain);
        ASSERT_NE(bubble, nullptr);
        Drag(Slider(bubble, hcl ? "Lightness" : "Brightness"), 0.5f, {-0.5f});
        EXPECT_LT(p_color_luminance(plain->GetColor()), 0x0400u) << Hex(plain->GetColor());
        window->CloseTopModalLayer();
        EXPECT_EQ(Hex(plain->GetColor()), Hex(start));
    }
}

// With alpha editing the transparency slider reaches 0; the colour stays a
// colour (alpha 1 where 0 would read as a reference to another entry). A
// control with its own colour redraws only what changed, not the window.
TEST_F(UIColorSelector, TransparencyAndPlainColours)
{
    manager.SetRGBColor(kEdited, kEditedColor);
    UIColorControl* tokens = AddControl(kEdited, 10, 10, true);
    UIBubbleLayer* bubble = OpenSelector(tokens);
    ASSERT_NE(bubble, nullptr);
    UISliderControl* transparency = Slider(bubble, "Transparency");
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->Value(), 255);
    Drag(transparency, 0.5f, {-0.5f});
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(kEdited), 0u);
    EXPECT_EQ(manager.GetRGBColor(kEdited) >> 24, 0x01u);
    window->RemoveAllLayers();
    window->RunMainThreadPass();

    auto* plain = new UIColorControl(&manager, 40, 20, false, false, false, nullptr, 0);
    plain->SetFrame(PRect(10, 300, 50, 320));
    plain->SetColor(0xFF336699, false);
    UnderViewLock(window, [&] { root->AddElement(plain); });
    window->RunMainThreadPass();
    bubble = OpenSelector(plain);
    ASSERT_NE(bubble, nullptr);
    window->RunMainThreadPass();
    Drag(Slider(bubble, "Brightness"), 0.5f, {-0.5f});
    EXPECT_EQ(Hex(plain->GetColor()), Hex(0xFF000000));
    EXPECT_EQ(Hex(manager.GetRGBColor(kEdited)).substr(0, 2), "01"); // the table untouched
    const PRect dirty = window->DirtyRect();
    EXPECT_TRUE(window->NeedsRedraw());
    EXPECT_FALSE(dirty.Contains(PPoint(590, 10))) << dirty.Dump().String();
    EXPECT_TRUE(dirty.Contains(PPoint(20, 310))) << dirty.Dump().String();

    // HCL editing: hue, chroma and lightness; no lightness is black.
    window->RemoveAllLayers();
    plain->SetHCLEditing(true);
    bubble = OpenSelector(plain);
    ASSERT_NE(bubble, nullptr);
    EXPECT_NE(Slider(bubble, "Chroma"), nullptr);
    EXPECT_EQ(Slider(bubble, "Transparency"), nullptr);
    Drag(Slider(bubble, "Lightness"), 0.5f, {-0.5f});
    EXPECT_EQ(plain->GetHCLColor().l, 0.0f);
    EXPECT_EQ(Hex(plain->GetColor()), Hex(0xFF000000));
}

// The bubble of 300 x 140 beside a swatch in a 600 x 400 window: right of
// it, left of it where the right has no room, inside the window at every
// edge and corner, its arrow's tip (corner radius 8 + arrow 12 + the slid
// place, floored) level with the swatch's middle where the side reaches.
TEST(UIColorSelectorPlacement, BubbleStaysInsideTheWindow)
{
    const PRect bounds(0, 0, 600, 400);
    struct Case {
        const char* name;
        PRect swatch;
        PRect frame;
        int side;
        float tipY;
    };
    const Case cases[] = {
        {"top left", PRect(0, 0, 20, 20), PRect(20, 0, 320, 140), 0, 20},
        {"top", PRect(290, 0, 310, 20), PRect(300, 0, 600, 140), 0, 20},
        {"top right", PRect(580, 0, 600, 20), PRect(280, 0, 580, 140), 2, 20},
        {"left", PRect(0, 190, 20, 210), PRect(20, 180, 320, 320), 0, 200},
        {"right", PRect(580, 190, 600, 210), PRect(280, 180, 580, 320), 2, 200},
        {"bottom left", PRect(0, 380, 20, 400), PRect(20, 260, 320, 400), 0, 380},
        {"bottom", PRect(290, 380, 310, 400), PRect(300, 260, 600, 400), 0, 380},
        {"bottom right", PRect(580, 380, 600, 400), PRect(280, 260, 580, 400), 2, 380},
        {"middle", PRect(100, 190, 120, 210), PRect(120, 180, 420, 320), 0, 200},
        {"near the bottom", PRect(100, 300, 120, 320), PRect(120, 260, 420, 400), 0, 310},
        {"partly outside", PRect(-10, 190, 10, 210), PRect(10, 180, 310, 320), 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIColorSelectorPlacement placed =
            UIColorControl::PlaceSelectorBubble(bounds, c.swatch, 300, 140, 8, 12);
        EXPECT_EQ(placed.frame, c.frame) << placed.frame.Dump().String();
        EXPECT_EQ(placed.arrowSide, c.side);
        const float free = 140 - 2 * 8 - 2 * 12;
        EXPECT_EQ(placed.frame.top + 8 + 12 + std::floor(placed.arrowOffset * free), c.tipY);
    }
    // Taller than the window: it starts at the top.
    const UIColorSelectorPlacement tall =
        UIColorControl::PlaceSelectorBubble(bounds, PRect(0, 190, 20, 210), 300, 500, 8, 12);
    EXPECT_EQ(tall.frame, PRect(20, 0, 320, 500));
}

// The same through the window: a press on a swatch at each corner opens a
// bubble that lies inside the window with its tip on the swatch's edge.
TEST_F(UIColorSelector, BubbleOpensInsideTheWindowAtEveryCorner)
{
    for (PPoint corner :
         {PPoint(0, 0), PPoint(578, 0), PPoint(0, 378), PPoint(578, 378), PPoint(300, 190)}) {
        SCOPED_TRACE(test_support::At(corner));
        auto* control = new UIColorControl(&manager, 0, 22, true, false, false, nullptr, 0);
        control->SetFrame(PRect(corner.x, corner.y, corner.x + 22, corner.y + 22));
        control->SetColor(0xFF336699, false);
        UnderViewLock(window, [&] { root->AddElement(control); });
        UIBubbleLayer* bubble = OpenSelector(control);
        ASSERT_NE(bubble, nullptr);
        const PRect frame = bubble->Frame();
        EXPECT_GE(frame.left, 0);
        EXPECT_GE(frame.top, 0);
        EXPECT_LE(frame.right, 600);
        EXPECT_LE(frame.bottom, 400);
        const PPoint tip(frame.left + bubble->ArrowOffset().x, frame.top + bubble->ArrowOffset().y);
        const PRect swatch = control->SwatchRect();
        EXPECT_TRUE(tip.x == swatch.right || tip.x == swatch.left) << test_support::At(tip);
        EXPECT_TRUE(swatch.ContainsY(tip.y)) << test_support::At(tip);
        window->RemoveAllLayers();
        ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(control, true); }), 0);
    }
}

// --- the swatch ---------------------------------------------------------------------------

// The swatch is drawn opaque whatever the alpha; a rectangle gets a one-pixel
// edge a quarter of the way to black on light colours (brightness 141 and
// up) and to white on dark ones; a width of 0 draws a disc.
TEST(UIColorControlRender, SwatchIsOpaqueWithAnEdgeByBrightness)
{
    UIColorManager manager(nullptr, nullptr);
    // Edge colours worked out per channel: (edge x 64 + c x 192) >> 8.
    struct Case {
        const char* name;
        std::uint32_t color;
        std::uint32_t fill;
        std::uint32_t edge;
    };
    const Case cases[] = {
        // Brightness (76 + 152 + 28) x 141 >> 8 = 141: the dark edge,
        // (0 x 64 + 141 x 192) >> 8 = 105.
        {"grey 141", 0xFF8D8D8D, 0xFF8D8D8D, 0xFF696969},
        // 140: the light edge, (255 x 64 + 140 x 192) >> 8 = 168.
        {"grey 140", 0xFF8C8C8C, 0xFF8C8C8C, 0xFFA8A8A8},
        // Red's brightness is 75: light edge; green and blue 255 x 64 >> 8.
        {"translucent red", 0x40FF0000, 0xFFFF0000, 0xFFFF3F3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIColorControl control(&manager, 20, 12, true, false, false, nullptr, 0);
        control.SetFrame(PRect(10, 10, 30, 22));
        control.SetColor(c.color, false);
        GuardedCanvas canvas(40, 30, 0xFF000000);
        PBufferWindow view = canvas.View();
        control.Render(&view);
        EXPECT_EQ(Hex(canvas.At(20, 16)), Hex(c.fill));
        for (PPoint edge : {PPoint(10, 10), PPoint(29, 21), PPoint(20, 10), PPoint(10, 16)})
            EXPECT_EQ(Hex(canvas.At(int(edge.x), int(edge.y))), Hex(c.edge));
        EXPECT_EQ(Hex(canvas.At(30, 16)), Hex(0xFF000000));
        EXPECT_EQ(canvas.CountChanged(0xFF000000), 20 * 12);
        EXPECT_TRUE(canvas.GuardsIntact());
    }

    // A disc 12 pixels across: its middle is the colour's, its corners stay.
    UIColorControl disc(&manager, 0, 12, true, false, false, nullptr, 0);
    disc.SetFrame(PRect(10, 10, 22, 22));
    disc.SetColor(0x80336699, false);
    GuardedCanvas canvas(40, 30, 0xFF000000);
    PBufferWindow view = canvas.View();
    disc.Render(&view);
    EXPECT_EQ(canvas.At(10, 10), 0xFF000000u);
    EXPECT_EQ(canvas.At(21, 21), 0xFF000000u);
    // The light shade stays near the colour in the middle, drawn opaque.
    const std::uint32_t middle = canvas.At(16, 16);
    EXPECT_EQ(middle >> 24, 0xFFu);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((middle >> shift) & 0xFF), int((0x336699u >> shift) & 0xFF), 48) << shift;
    EXPECT_EQ(canvas.At(22, 16), 0xFF000000u);
    EXPECT_TRUE(canvas.GuardsIntact());
}

} // namespace colour_control_test
} // namespace
