// The gallery's page of buttons: push buttons and toggles in their states,
// the looks of the layout codes, tool and hover buttons, and sizes.

#include "framework/RenderingKit/PFontEngine.h"
#include "tools/Gallery/Gallery.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

#include <string>

namespace
{

// Every button reports its state through its change function.
UIButton* Button(const char* name, const char* label, long long behaviour = 4)
{
    // The lambda captures nothing and asks the pressed button for its name when it runs, so the
    // name set just below is the one reported.
    auto* button = new UIButton(label, [](UIButton* pressed) {
        GalleryReport(pressed->Name(), "state=%d", pressed->State());
    });
    button->SetName(name);
    // A behaviour given by the caller replaces the default 4 as a whole. Callers that want to keep
    // it join their flag to it with a bitwise or, as "submenu" and "mouse-over-mark" do.
    button->SetBehaviour(behaviour);
    // With --log a driver sees which help is about to pop up.
    button->OnHelpWillShow([](UIElement* shown, PPoint) {
        // The help text can be null, which %s must not be given, so an empty text takes its place.
        GalleryReport(shown->Name(), "help=%s",
                      shown->HelpText() != nullptr ? shown->HelpText() : "");
    });
    return button;
}

UIButton* Helped(UIButton* button, const char* help)
{
    // Returns its argument, as the next two helpers do, so that calls nest inside the braces of a
    // row and still yield one element.
    button->SetHelpText(help);
    return button;
}

UIButton* HoveredButton(UIButton* button)
{
    // Plays the pointer's entry by hand, so the hovered look shows without a mouse. No matching
    // exit is sent here.
    button->MouseMoved(PPoint(), UI_TRANSIT_ENTERED, nullptr);
    return button;
}

UIButton* DisabledButton(UIButton* button)
{
    button->SetEnabled(false);
    return button;
}

UIButton* ToolButton(const char* name, std::uint32_t icon, bool push, int size, int state = 0)
{
    // With push true this is a push button, with false a toggle: "tool-toggle-on" passes false and
    // starts in state 1.
    auto* button = new UIButton(icon, push, nullptr, size, 1.0f, 0, 0);
    button->SetName(name);
    button->SetChangeFunction(
        [](UIButton* pressed) { GalleryReport(pressed->Name(), "state=%d", pressed->State()); });
    button->SetState(state);
    return button;
}

UIElement* BuildButtonsPage()
{
    UIElement* page = GalleryPageColumn("Buttons");

    // The elements stand in the order the title names them. SetState hands back the button, which
    // lets it end a chain inside the list; for the last one it runs after the button has been
    // disabled.
    page->AddElement(GallerySection(
        "Push buttons: normal, hovered, on, disabled, disabled and on",
        GalleryRow({Helped(Button("push", "Render"), "Renders the sound into an audio file"),
                    HoveredButton(Button("push-hovered", "Hovered")),
                    Button("push-on", "Pressed")->SetState(1),
                    DisabledButton(Button("push-disabled", "Disabled")),
                    DisabledButton(Button("push-disabled-on", "Disabled"))->SetState(1)})));

    UIButton* shortened = Button("push-shortened", "A label far too long for its button");
    // Both long labels get the same 120 px, too little for the text, so that the two ways of
    // shortening can be compared. This one keeps the default mode, which cuts at the end.
    shortened->AddLayoutRuleForceWidth(120);
    UIButton* shortenedStart =
        Button("push-shortened-start", "A label far too long for its button");
    // Mode 1 cuts the label at its start, so its last words stay readable.
    shortenedStart->SetStringWidthLimitMode(1);
    shortenedStart->AddLayoutRuleForceWidth(120);
    page->AddElement(GallerySection(
        "Toggles, three states, momentary; shortened labels (end, start)",
        GalleryRow(
            {Helped(Button("toggle", "Toggle", UIButton::kToggle),
                    "Switches the effect on and off ([b]Shift[/b] for all)"),
             Button("toggle-on", "Toggle", UIButton::kToggle)->SetState(1),
             Button("three-states", "Three states", UIButton::kToggle | UIButton::kThreeStates)
                 ->SetState(2),
             Button("momentary", "Momentary", UIButton::kToggle | UIButton::kMomentary), shortened,
             shortenedStart})));

    UIButton* menuLook = Button("menu-look", "Menu field");
    menuLook->SetLayout(39);
    UIButton* value = Button("value-look", "440 Hz", UIButton::kBoxSpansFrame);
    value->SetLayout(40);
    // The three value boxes share layout and behaviour and differ just in the arrow highlight: not
    // set for "value-look", 1 for the upper arrow, 2 for the lower.
    UIButton* valueUp = Button("value-up", "440 Hz", UIButton::kBoxSpansFrame);
    valueUp->SetLayout(40);
    valueUp->SetArrowHighlight(1);
    UIButton* valueDown = Button("value-down", "440 Hz", UIButton::kBoxSpansFrame);
    valueDown->SetLayout(40);
    valueDown->SetArrowHighlight(2);
    UIButton* submenu = Button("submenu", "Submenu", 4 | UIButton::kSubmenuArrow);
    UIButton* shortcut = Helped(Button("shortcut", "Save"), "Saves the preset under its name");
    shortcut->SetShortcutDisplay(PString("Ctrl+S"));
    UIButton* twoLines = Button("two-lines", "Attack");
    twoLines->Set2LineMode(true);
    // The second text of the two-line button: "Attack" is its label, "120 ms" the selected label.
    twoLines->SetSelectedLabel("120 ms");
    UIButton* underline = Button("underline", "Underlined");
    underline->SetUnderlineColor(0xFF0085E3);
    // The mark belongs to the hovered state, so the button is sent the pointer's entry as well as
    // given the flag.
    UIButton* mark = HoveredButton(Button("mouse-over-mark", "Mark", 4 | UIButton::kMouseOverMark));
    UIButton* noBox = Button("no-box", "No box");
    noBox->SetLayout(161);
    page->AddElement(GallerySection(
        "Looks: menu field, value box (no arrow lit, upper, lower), submenu, shortcut, two lines, "
        "underline, mouse-over mark, no box",
        GalleryRow({menuLook, value, valueUp, valueDown, submenu, shortcut, twoLines, underline,
                    mark, noBox})));

    // Starts empty because a loop makes the first four buttons. Their names follow the sizes:
    // tool-0, tool-16, tool-24 and tool-32.
    UIElement* tools = GalleryRow();
    for (int size : {0, 16, 24, 32})
        tools->AddElement(
            ToolButton(("tool-" + std::to_string(size)).c_str(), IconCode("add!"), true, size));
    tools->AddElement(ToolButton("tool-toggle", IconCode("powr"), false, 24));
    tools->AddElement(ToolButton("tool-toggle-on", IconCode("powr"), false, 24, 1));
    tools->AddElement(HoveredButton(ToolButton("tool-hovered", IconCode("info"), true, 24)));
    tools->AddElement(DisabledButton(ToolButton("tool-disabled", IconCode("remo"), true, 24)));
    // Built directly and given neither a name nor a change function here, so unlike its neighbours
    // it has no report set up by this page.
    auto* graphic = new UIButton("", 0u);
    graphic->MakeIconGraphics(IconCode("star"), 24, 1.0f, 0xFFFFC040);
    tools->AddElement(graphic);
    UIButton* operations = Button("operations", "Operations");
    // This button and the hover button below begin as ordinary ones from Button(), with name and
    // reports in place, and are converted afterwards.
    operations->MakeOperationsButton("An operations button");
    tools->AddElement(operations);
    UIButton* hover = Button("hover", "Hover background");
    hover->MakeHoverBackground(0xA30000, -1, false);
    tools->AddElement(HoveredButton(hover));
    page->AddElement(GallerySection(
        "Tool buttons (16 to 32 px, toggles, hovered, disabled), icon graphic, operations and "
        "hover buttons",
        tools));

    UIElement* sizes = GalleryRow();
    for (float points : {9.0f, 12.0f, 16.0f, 20.0f}) {
        // The cast to int keeps decimals out of the texts: 9.0f gives "size-9" and "Size 9", where
        // to_string on the float would give "9.000000".
        UIButton* sized = Button(("size-" + std::to_string(int(points))).c_str(),
                                 ("Size " + std::to_string(int(points))).c_str());
        PFont* font = PFontEngine::Default()->GetFont("system", 0, points, 0);
        sized->SetFont(font, nullptr);
        // The reference obtained from GetFont is given back once SetFont has run, so the font is
        // still held during that call. A null font has no reference to release.
        if (font != nullptr)
            font->Release();
        sizes->AddElement(sized);
    }
    page->AddElement(GallerySection("Sizes", sizes));
    return page;
}

// The one use of BuildButtonsPage. The entry receives the function itself, not a finished page, so
// the building is left to whoever calls it.
const GalleryPageEntry sButtons("buttons", "Buttons", BuildButtonsPage, 30);

} // namespace
