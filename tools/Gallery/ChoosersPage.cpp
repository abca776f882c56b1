// The gallery's page of universal choosers: one chooser at several widths
// (buttons, then its menu field, then nothing), the label beside, above or
// given way, the check-box forms, the button looks the options choose, a
// bit mask and a disabled chooser.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIUniversalController.h"

namespace
{

// A chooser in a column of fixed width: the width its layout chooses by.
UIElement* ChooserAtWidth(float width, UIElement* chooser)
{
    // Equal lower and upper limits pin the width, so what the chooser shows depends on the number
    // passed in and not on the room in the row.
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->SetSizeLimits(width, width, -1, -1, 0, 0);
    column->AddElement(chooser);
    return column;
}

UIElement* ChooserCaptioned(const char* caption, float width, UIElement* chooser)
{
    // The caption goes around the fixed column, not into it, so a long caption cannot change the
    // width the chooser gets.
    return GalleryCaptioned(caption, ChooserAtWidth(width, chooser));
}

// A template because each chooser class wants a callback that takes its own type.
template <typename Chooser> void ChooserReports(Chooser* chooser)
{
    // The cast makes the value match %lld whatever integer type GetValue returns.
    chooser->fChangeFunction = [](Chooser* changed, ui_action) {
        GalleryReport(changed->Name(), "value=%lld", static_cast<long long>(changed->GetValue()));
    };
}

UIUniversalController* Waves(const char* name, const char* label, UniOption options, int value = 2)
{
    auto* chooser = new UIUniversalController(kUniSingleChoice, options);
    chooser->SetName(name);
    chooser->SetLabel(label);
    // The text alternates labels and values, so the default value 2 selects Saw.
    chooser->AddStates("Sine|0|Triangle|1|Saw|2|Square|3");
    chooser->SetValue(value);
    // Attached after SetValue, so the starting value is set before there is a function to report
    // it.
    ChooserReports(chooser);
    return chooser;
}

UIUniversalControllerT<int>* WavesT(const char* name, const char* label, UniOption options)
{
    auto* chooser = new UIUniversalControllerT<int>(kUniSingleChoice, options);
    chooser->SetName(name);
    chooser->SetLabel(label);
    // The template class gets the same four states one at a time; AddState returns the chooser,
    // which allows the chain. Value 1 selects Triangle.
    chooser->AddState("Sine", 0)->AddState("Triangle", 1)->AddState("Saw", 2);
    chooser->AddState("Square", 3);
    chooser->SetValue(1);
    ChooserReports(chooser);
    return chooser;
}

UIElement* BuildChoosersPage()
{
    UIElement* page = GalleryPageColumn("Choosers");
    GalleryUseDrawnMenus();
    // Widths are counted in interface units, not pixels, so they follow the unit's size.
    const float wide = UIElement::Unit(30);
    const float middle = UIElement::Unit(16);
    const float narrow = UIElement::Unit(8);
    const float tight = UIElement::Unit(6);

    // The first two choosers have the same options, and just the width separates them: 30 units
    // hold the buttons, 16 lead to the menu. The third allows buttons alone, so at 16 units it has
    // no menu to fall back on.
    page->AddElement(GallerySection(
        "One chooser, three widths (buttons and menu)",
        GalleryRow({ChooserCaptioned("wide: buttons", wide, Waves("ch-wide", "Wave", 6)),
                    ChooserCaptioned("middle: menu", middle, Waves("ch-middle", "Wave", 6)),
                    ChooserCaptioned("buttons only, too narrow", middle,
                                     Waves("ch-none", "Wave", kUniButtonsOneRow))})));

    auto* stacked = new UIUniversalControllerT<int>(kUniSingleChoice, 6 | kUniButtonsHalfUnitExtra);
    stacked->SetName("ch-above-buttons");
    stacked->SetLabel("Oscillator shape");
    stacked->AddState("Up", 0)->AddState("Down", 1);
    ChooserReports(stacked);
    // "ch-above" and "ch-hidden" have the same label, options and width but different classes: the
    // template moves the label above, the other class drops it.
    page->AddElement(GallerySection(
        "Label beside, above, given way",
        GalleryRow(
            {ChooserCaptioned("beside", wide, WavesT("ch-beside", "Oscillator", 6)),
             ChooserCaptioned("template: above", tight, WavesT("ch-above", "Oscillator", 6)),
             ChooserCaptioned("above the buttons", UIElement::Unit(8.5f), stacked),
             ChooserCaptioned("class: given way", tight, Waves("ch-hidden", "Oscillator", 6)),
             ChooserCaptioned("no label", middle, Waves("ch-nolabel", nullptr, 6))})));

    // Two states, 0 and 1, are what a box can show; the value 1 starts it checked.
    auto* filter = new UIUniversalController(kUniSingleChoice, kUniCheckBox);
    filter->SetName("ch-box");
    filter->SetLabel("Filter");
    filter->AddStates("Off|0|On|1");
    filter->SetValue(1);
    ChooserReports(filter);
    // The helper returns a chooser with its label already in place, so just the name and the
    // reports are added.
    UIUniversalControllerT<int>* traditional = MakeTraditionalCheckBox("Use the filter", nullptr);
    traditional->SetName("ch-traditional");
    ChooserReports(traditional);
    // 7 is the usual 6 with the lowest bit added. At 6 units this chooser shows its box.
    auto* boxOrButtons = new UIUniversalController(kUniSingleChoice, 7);
    boxOrButtons->SetName("ch-box-narrow");
    boxOrButtons->SetLabel("Sync");
    boxOrButtons->AddStates("Free|0|Synced|1");
    ChooserReports(boxOrButtons);
    page->AddElement(GallerySection(
        "Check boxes",
        GalleryRow({ChooserCaptioned("label beside", middle, filter),
                    ChooserCaptioned("carrying the label", middle, traditional),
                    ChooserCaptioned("narrow: the box", UIElement::Unit(6), boxOrButtons)})));

    auto* mask = new UIUniversalController(kUniBitMask, 6);
    mask->SetName("ch-mask");
    mask->SetLabel("Voices");
    // Labels and values differ here: voice 3 has the value 4 and voice 4 the value 8, one bit
    // each. The value 5 is 1 + 4, so voices 1 and 3 start on.
    mask->AddStates("1|1|2|2|3|4|4|8");
    mask->SetValue(5);
    ChooserReports(mask);
    auto* maskMenu = new UIUniversalController(kUniBitMask, 6);
    maskMenu->SetName("ch-mask-menu");
    maskMenu->AddStates("Left|1|Right|2|Centre|4");
    // 3 is 1 + 2, so Left and Right are both chosen.
    maskMenu->SetValue(3);
    ChooserReports(maskMenu);
    auto* rows = new UIUniversalController(kUniSingleChoice, kUniButtonsTwoRows);
    rows->SetName("ch-rows");
    rows->AddStates("Whole|1|Half|2|Quarter|4|Eighth|8|Sixteenth|16|Thirty-second|32");
    // These values are powers of two as well, but the chooser is a single choice: 4 means Quarter
    // alone.
    rows->SetValue(4);
    ChooserReports(rows);
    auto* disabled = Waves("ch-disabled", "Wave", 6);
    disabled->SetEnabled(false);
    // The options 0x404 and 0x804 share the 4 and differ in one higher bit, which selects the flat
    // or the narrow buttons.
    page->AddElement(GallerySection(
        "Button looks and bit masks",
        GalleryColumn({GalleryRow({ChooserCaptioned("flat", wide, Waves("ch-flat", nullptr, 0x404)),
                                   ChooserCaptioned("narrow buttons", wide,
                                                    Waves("ch-narrow", nullptr, 0x804)),
                                   ChooserCaptioned("two rows", UIElement::Unit(29), rows)}),
                       GalleryRow({ChooserCaptioned("bit mask", wide, mask),
                                   ChooserCaptioned("bit mask menu", narrow, maskMenu),
                                   ChooserCaptioned("disabled", middle, disabled)})})));
    return page;
}

// The builder is handed over uncalled; its choosers come into being when it runs.
const GalleryPageEntry sChoosers("choosers", "Choosers", BuildChoosersPage, 180);

} // namespace
