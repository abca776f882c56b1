// The gallery's page of menu fields: a field with and without its caption,
// hovered, pressed, disabled, shortened in a narrow place, the list looks of
// its flag word, and one that opens its menu for real.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/widgets/UIPopUp.h"

#include <memory>
#include <vector>

namespace
{

// Puts menu fields into the states a user can meet and shows them section by section. Most come
// from MenuFieldSample, which gives each field its own menu from WaveMenu and the shared
// ReportMenuField; fields with other menus or flags are built directly. States are set by calls
// instead of input, such as a made-up MouseMoved for hovering. Fixed and Captioned then hold each
// field to a width, which the shortened samples depend on.
UIPopUp* WaveMenu(const char* marked)
{
    auto* menu = new UIPopUp();
    menu->AddItems("Sine|Triangle|Saw (bright)|Square|-|Noise|Sample & hold");
    menu->SetMarked(marked);
    return menu;
}

// Reads the item's label at once, so it has to be called with a real item.
void ReportMenuField(UIMenuField* field, UIMenuItem* item)
{
    GalleryReport(field->Name(), "picked=%s", item->Label().String());
}

// The defaults suit a field with a caption. Callers without one pass a divider of -1 and, for
// plain fields, the flags 3, which is 0x13 without the 0x10 bit. Each call makes a new menu, so a
// pick in one sample leaves the marks of the others alone.
UIMenuField* MenuFieldSample(const char* name, const char* caption, const char* marked,
                             int flags = 0x13, float divider = 70)
{
    auto* field =
        new UIMenuField(caption, "Select", divider, WaveMenu(marked), flags, ReportMenuField);
    field->SetName(name);
    return field;
}

// A field in a column of fixed width.
UIElement* Fixed(float width, UIElement* element)
{
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    // Equal minimum and maximum widths pin the column, whatever width the element inside would
    // prefer.
    column->SetSizeLimits(width, width, -1, -1, 0, 0);
    column->AddElement(element);
    return column;
}

// The fixed column goes inside the caption's element, so the width limit binds the field and not
// the caption text.
UIElement* Captioned(const char* caption, float width, UIElement* element)
{
    return GalleryCaptioned(caption, Fixed(width, element));
}

UIElement* BuildMenuFieldsPage()
{
    UIElement* page = GalleryPageColumn("Menu fields");
    GalleryUseDrawnMenus();
    const float wide = UIElement::Unit(22);
    const float plain = UIElement::Unit(13);

    UIMenuField* hovered = MenuFieldSample("field-hover", "Wave", "Triangle");
    // Stands in for a pointer coming over the field. No matching exit is sent here, so the hovered
    // look stays for the still.
    hovered->MouseMoved(PPoint(), UI_TRANSIT_ENTERED, nullptr);
    UIMenuField* disabled = MenuFieldSample("field-disabled", "Wave", "Sine");
    disabled->SetEnabled(false);
    page->AddElement(GallerySection(
        "With a caption: normal, hovered, disabled (the remark in parentheses is cut)",
        GalleryRow({Captioned("normal", wide, MenuFieldSample("field", "Wave", "Saw (bright)")),
                    Captioned("hovered", wide, hovered), Captioned("disabled", wide, disabled)})));

    UIMenuField* bare = MenuFieldSample("field-bare", "", "Noise", 3, -1);
    UIMenuField* bareHover = MenuFieldSample("field-bare-hover", "", "Noise", 3, -1);
    bareHover->MouseMoved(PPoint(), UI_TRANSIT_ENTERED, nullptr);
    UIMenuField* bareDisabled = MenuFieldSample("field-bare-disabled", "", "Noise", 3, -1);
    bareDisabled->SetEnabled(false);
    // No item is named as marked, so the text in the box is set by hand on the next line.
    UIMenuField* command = MenuFieldSample("field-command", "", "", 0x20000, -1);
    command->SetMenuLabel("Actions");
    page->AddElement(GallerySection(
        "Without a caption: normal, hovered, disabled; a command menu (box across the frame)",
        GalleryRow({Captioned("normal", plain, bare), Captioned("hovered", plain, bareHover),
                    Captioned("disabled", plain, bareDisabled),
                    Captioned("command", plain, command)})));

    auto* longMenu = new UIPopUp();
    // A hex escape swallows every hex digit that follows it, so an e, c or d straight after one is
    // written as an escape too. A plain e after \xA9 would be read as \xA9e, which does not fit a
    // char.
    longMenu->AddItems("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE2\x80\x94 "
                       "sp\xC3\xA9\x63ial \xC3\xA9\x64ition|Short");
    // The label is read back from the item, so the mark matches without spelling the long text
    // twice.
    longMenu->SetMarked(longMenu->ItemAt(0)->Label().String());
    auto* shortened = new UIMenuField("Preset", "", 60, longMenu,
                                      3 | UIMenuField::kNoMinimumWidthAdjust, ReportMenuField);
    shortened->SetName("field-shortened");
    // This width must agree with the 16 units given to the column below, just as the 10 units of
    // the next field must agree with its own column.
    shortened->AddLayoutRuleForceWidth(UIElement::Unit(16));
    auto* longEnd = new UIPopUp();
    // The text starts with characters of three bytes and ends with some of two, so a cut made
    // between bytes instead of characters would show as broken text.
    longEnd->AddItems("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC Tr\xC3\xAEs long \xC3\xA9t\xC3\xA9 "
                      "\xC3\xB2\xC3\xB2\xC3\xB2|Short");
    longEnd->SetMarked(longEnd->ItemAt(0)->Label().String());
    auto* shortenedStart = new UIMenuField("", "", -1, longEnd,
                                           3 | UIMenuField::kNoMinimumWidthAdjust, ReportMenuField);
    shortenedStart->SetName("field-shortened-start");
    // Only this field sets the mode, which moves the cut to the start; the one before it keeps the
    // default and loses its end.
    shortenedStart->SetStringWidthLimitMode(1);
    shortenedStart->AddLayoutRuleForceWidth(UIElement::Unit(10));
    page->AddElement(GallerySection(
        "Shortened in a narrow place (between characters): the end cut, the start cut",
        GalleryRow({Captioned("end cut", UIElement::Unit(16), shortened),
                    Captioned("start cut", UIElement::Unit(10), shortenedStart)})));

    auto* several = new UIPopUp();
    several->AddItems("Low|Mid|High|Air");
    // Marks are set on the items themselves because two are wanted at once, "Low" and "High".
    // UpdateMenuLabel comes later, when the field has its menu and can make its text from them.
    several->ItemAt(0)->SetMarked(true);
    several->ItemAt(2)->SetMarked(true);
    auto* list = new UIMenuField("Bands", "", 60, several, 0x1800, ReportMenuField);
    list->SetName("field-several");
    list->UpdateMenuLabel();
    auto* leading = new UIPopUp();
    leading->AddItems("Bell pad|Glass organ|-|Open...");
    auto* counted = new UIMenuField("Recent", "", 60, leading, 0x6000, ReportMenuField);
    counted->SetName("field-leading");
    counted->UpdateMenuLabel();
    // An empty menu with the same flags as the field before it shows the text for a count of
    // nothing.
    auto* none = new UIMenuField("Recent", "", 60, new UIPopUp(), 0x6000, ReportMenuField);
    none->SetName("field-none");
    none->UpdateMenuLabel();
    auto* select = new UIMenuField("Wave", "", 60, WaveMenu(""), 3, ReportMenuField);
    select->SetName("field-select");
    select->UpdateMenuLabel();
    page->AddElement(GallerySection(
        "Texts from the marks: several marked, leading items counted, none, nothing marked",
        GalleryRow(
            {Fixed(wide, list), Fixed(wide, counted), Fixed(wide, none), Fixed(wide, select)})));

    // Pressed: while its menu is open the field waits for the pick; the
    // still shows the menu where it opens, at the box's corner. The live
    // field opens the same menu for real.
    UIMenuField* pressed = MenuFieldSample("field-pressed", "Wave", "Square");
    // The page has not been laid out yet, so the field works out its size here before it is asked
    // where its box lies. Of the four values only boxX is used.
    pressed->CalculatePreferredSize();
    float boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    pressed->GetBoxXYWH(&boxX, &boxY, &boxW, &boxH);
    // The temporary pointer deletes the menu at the end of this statement, after Snapshot has
    // returned, so only the entries live on.
    const std::vector<UIMenuEntry> entries =
        std::unique_ptr<UIPopUp>(WaveMenu("Square"))->Snapshot();
    // The canvas draws after this function has returned, so the entries and the offset are
    // captured by value.
    auto* still = new GalleryCanvas(
        wide, UIElement::Unit(13), [entries, boxX](PBufferWindow* buffer, PRect frame) {
            // Adding boxX lines the menu up with the box of the field above, as both share a
            // column. Entries count from 0, so 2 lights "Saw (bright)" while the mark stays on
            // "Square".
            UIMenuLayerPresenter::DrawStill(buffer, frame, PPoint(frame.left + boxX, frame.top),
                                            entries, {2});
        });
    page->AddElement(GallerySection(
        "Pressed: the menu open at the box (a still), with a pick under the pointer; live",
        GalleryRow({GalleryColumn({Fixed(wide, pressed), still}),
                    Captioned("live", wide, MenuFieldSample("field-live", "Wave", "Square"))})));
    return page;
}

const GalleryPageEntry sMenuFields("menufields", "Menu fields", BuildMenuFieldsPage, 150);

} // namespace
