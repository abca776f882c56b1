// The gallery's page of value menus: the menu look and the arrow look,
// hovered, with an arrow lit, disabled, an invalid value, range mode, and a
// live one whose menu, arrows and wheel work for real.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIValueMenu.h"

#include <vector>

namespace
{

using ControllerMenu = UIUniversalMenu<unsigned short>;

// Builds the menu used by nearly all samples here. The page passes flags 9 for the menu look and
// 13 for the arrow look; the two differ only in the bit of value 4.
ControllerMenu* Controller(const char* name, int flags, unsigned short value)
{
    auto* menu = new ControllerMenu(flags);
    menu->SetName(name);
    menu->AddEntry("Off", 0xFFFF);
    // The separator and the heading are entries too, so they need values of their own. 0xFFFE and
    // 0xFFFD lie far from the controller numbers below and cannot be mistaken for one.
    menu->AddEntry("--", 0xFFFE);
    menu->AddEntry("--Common", 0xFFFD);
    menu->AddEntry("Modulation wheel", 1);
    menu->AddEntry("Breath", 2);
    menu->AddEntry("Expression", 11);
    menu->AddEntry("Sustain", 64);
    // The entries are in place before the value is set, and the report function comes after it, so
    // the starting value is not reported as a selection.
    menu->SetValue(value);
    // The name is read from the menu itself, which leaves the lambda without captures. The cast
    // makes the unsigned short match the %u of the report.
    menu->OnSelection(
        [](ControllerMenu* m) { GalleryReport(m->Name(), "value=%u", unsigned(m->Value())); });
    return menu;
}

// Hands the menu an enter event without a real pointer, then returns the same menu so that the
// call can be nested inside a row.
ControllerMenu* HoveredMenu(ControllerMenu* menu)
{
    menu->MouseMoved(PPoint(), UI_TRANSIT_ENTERED, nullptr);
    return menu;
}

ControllerMenu* DisabledMenu(ControllerMenu* menu)
{
    menu->SetEnabled(false);
    return menu;
}

UIElement* MenuSample(const char* caption, UIElement* element)
{
    return GalleryCaptioned(caption, element);
}

UIElement* BuildValueMenusPage()
{
    UIElement* page = GalleryPageColumn("Value menus");

    // The value 99 matches none of the entries Controller adds, which gives the invalid sample;
    // 64, 1 and 2 each match one.
    page->AddElement(GallerySection(
        "The menu look: normal, hovered, disabled, a value no entry holds",
        GalleryRow({MenuSample("normal", Controller("menu", 9, 64)),
                    MenuSample("hovered", HoveredMenu(Controller("menu-hover", 9, 1))),
                    MenuSample("disabled", DisabledMenu(Controller("menu-disabled", 9, 2))),
                    MenuSample("invalid", Controller("menu-invalid", 9, 99))})));

    // Both menus hold 11, "Expression", so they differ only in the lit arrow: 1 stands for the
    // upper one and 2 for the lower.
    ControllerMenu* up = Controller("arrows-up", 13, 11);
    up->SetArrowHighlight(1);
    ControllerMenu* down = Controller("arrows-down", 13, 11);
    down->SetArrowHighlight(2);
    page->AddElement(GallerySection(
        "The arrow look: normal, hovered, upper arrow pressed, lower arrow pressed, disabled",
        GalleryRow({MenuSample("normal", Controller("arrows", 13, 64)),
                    MenuSample("hovered", HoveredMenu(Controller("arrows-hover", 13, 1))),
                    MenuSample("upper", up), MenuSample("lower", down),
                    MenuSample("disabled", DisabledMenu(Controller("arrows-disabled", 13, 2)))})));

    auto* range = new UIUniversalMenu<int>(13);
    range->SetName("range");
    // A result of 0 is taken as success, and only then is a value set. The range runs from 0 to
    // 127 in steps of 1, and its format writes the value 10 as "Channel 10".
    if (range->SetRange(0, 127, 1, "Channel %d") == 0)
        range->SetValue(10);
    range->OnSelection(
        [](UIUniversalMenu<int>* m) { GalleryReport(m->Name(), "value=%d", m->Value()); });
    ControllerMenu* narrow = Controller("arrows-narrow", 13, 1);
    // The forced width leaves too little room for "Modulation wheel", which brings out the
    // shortened text.
    narrow->AddLayoutRuleForceWidth(UIElement::Unit(8));
    page->AddElement(
        GallerySection("Range mode; shortened in a narrow place; live (click, arrows, wheel)",
                       GalleryRow({MenuSample("range", range), MenuSample("shortened", narrow),
                                   MenuSample("live", Controller("live", 13, 64))})));

    // Pressed: the menu open over the box, its current value marked (a
    // still; the menu is the one the press would open).
    ControllerMenu* pressed = Controller("menu-pressed", 9, 11);
    // The menu has to be generated first, because the next line takes its entries from the pop-up.
    pressed->GenerateMenu();
    const std::vector<UIMenuEntry> entries = pressed->PopUp()->Snapshot();
    // The lambda copies the vector of entries, so the still does not depend on the local variable
    // once this function has returned. The menu is drawn from the top-left corner of the canvas's
    // frame.
    auto* still = new GalleryCanvas(
        UIElement::Unit(16), UIElement::Unit(13), [entries](PBufferWindow* buffer, PRect frame) {
            UIMenuLayerPresenter::DrawStill(buffer, frame, PPoint(frame.left, frame.top), entries,
                                            {4});
        });
    page->AddElement(GallerySection(
        "Pressed: the menu open (a still): a separator, a disabled heading, the mark",
        GalleryRow({GalleryColumn({pressed, still})})));
    return page;
}

const GalleryPageEntry sValueMenus("valuemenus", "Value menus", BuildValueMenusPage, 160);

} // namespace
