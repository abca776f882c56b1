// The gallery's page of sliders: one value with names, end texts and right
// texts, the states, a range and three parts, and every colour mode of the
// bar at widths 200 and 1000.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UISliderControl.h"

#include <string>

namespace
{

// Builds each slider on the page, so that all of them report changes the same way. Callers adjust
// the returned slider afterwards, for example with range values or a colour mode.
UISliderControl* GallerySlider(const char* element, float width, const char* name,
                               const char* format, float minimum, float maximum, float value,
                               const char* leftText = nullptr, const char* rightText = nullptr,
                               int flags = 0)
{
    auto* slider = new UISliderControl(width, name, format, minimum, maximum, leftText, rightText,
                                       nullptr, flags);
    slider->SetName(element);
    slider->SetValue(value, 3);
    // Set after the starting value, so this handler does not report that first SetValue. It
    // captures nothing and reads the name and both values from the slider it is given, which lets
    // one handler serve single values and ranges.
    slider->fChangeFunction = [](UISliderControl* changed, ui_action action) {
        // "%g" takes a double and "%d" an int, and a variable argument list does not convert to
        // them by itself, hence the casts.
        GalleryReport(changed->Name(), "action=%d value=%g second=%g", int(action),
                      double(changed->RangeMinimumValue()), double(changed->RangeMaximumValue()));
    };
    return slider;
}

UIElement* OneValueSection()
{
    auto* width =
        GallerySlider("sl-width", 260, "Stereo Width", "%0F %%", 0, 1, 0.6f, "Mono", "Max");
    auto* volume = GallerySlider("sl-volume", 260, "Master", "%0dB dB", -60, 12, -6, "-inf", "+12");
    volume->SetColors(0xE50000, 0xFF111111);
    // Name and format are left empty because SetLabels below supplies the left and right texts.
    auto* pan = GallerySlider("sl-pan", 260, "", "", 0, 1, 0.3f);
    pan->SetLabels("L %0R %%", "R %0F %%");
    // The mode's parameters are ints, while a colour with a full alpha byte is above the largest
    // int; the casts say that the conversion is meant.
    pan->SetColorMode(kSliderColorTwoColors, int(0xFF3A7BD5), int(0xFFD5793A));
    auto* markup = GallerySlider("sl-markup", 260, "", "[b]%0F%%[/b]", 0, 1, 0.42f, "0", "100",
                                 UISliderControl::kKeepEndTextCase);
    // The two null end texts are there to reach the flags, the last parameter.
    auto* small = GallerySlider("sl-small", 260, "Amount", "%.0f", 0, 127, 64, nullptr, nullptr,
                                UISliderControl::kSmallValueText);
    auto* bare = GallerySlider("sl-bare", 260, "Hidden", "%.0f", 0, 127, 90, "0", "127",
                               UISliderControl::kNoValueText);
    auto* disabled =
        GallerySlider("sl-disabled", 260, "Stereo Width", "%0F %%", 0, 1, 0.6f, "Mono", "Max");
    disabled->SetEnabled(false);
    // Without a name, unlike the disabled slider before it, so the disabled state can be seen on
    // the value text too.
    auto* disabledValue = GallerySlider("sl-disabled-value", 260, "", "%0F %%", 0, 1, 0.25f);
    disabledValue->SetEnabled(false);
    return GalleryColumn({GalleryRow({GalleryCaptioned("name and end texts", width),
                                      GalleryCaptioned("decibels, dark bar", volume),
                                      GalleryCaptioned("right text, two colours", pan)}),
                          GalleryRow({GalleryCaptioned("mark-up, end case kept", markup),
                                      GalleryCaptioned("small text above", small),
                                      GalleryCaptioned("no value text", bare)}),
                          GalleryRow({GalleryCaptioned("disabled: the name", disabled),
                                      GalleryCaptioned("disabled: the value", disabledValue)})});
}

UIElement* TwoHandleSection()
{
    // The 0 is only a starting value: range editing is switched on first, then SetRangeValues
    // gives both ends. The other range sliders here follow the same order.
    auto* keys = GallerySlider("sl-keys", 320, "Keys", "%s", 0, 127, 0, "C-1", "G9");
    keys->SetRangeEditingMode(true);
    keys->SetRangeValues(48, 72);
    auto* percent = GallerySlider("sl-range", 320, "", "%.0f %%", 0, 100, 0, "0", "100");
    percent->SetRangeEditingMode(true);
    percent->SetRangeValues(20, 80);
    auto* same = GallerySlider("sl-range-same", 320, "", "%.0f %%", 0, 100, 0);
    same->SetRangeEditingMode(true);
    // The edge case of an empty range, with both handles at 40.
    same->SetRangeValues(40, 40);
    // Does not use range editing: the first value is the 25 given here, the second is set to 30
    // through SetValue2, and SetLabels gives each its own text.
    auto* parts = GallerySlider("sl-parts", 320, "Attack", "%.0f ms", 0, 100, 25, nullptr, nullptr);
    parts->fThreePartMode = true;
    parts->SetLabels("Attack %.0f ms", "Release %.0f ms");
    parts->SetValue2(30, 3);
    parts->SetColorMode(kSliderColorOutsideRange, 0, 0);
    auto* bevel = GallerySlider("sl-range-bevel", 320, "Window", "%.0f", 0, 100, 0);
    bevel->SetRangeEditingMode(true);
    bevel->SetRangeValues(35, 65);
    bevel->SetColorMode(kSliderColorBevel, 0, 0);
    return GalleryColumn({GalleryRow({GalleryCaptioned("range of notes", keys),
                                      GalleryCaptioned("range, percent", percent),
                                      GalleryCaptioned("range, both ends at one value", same)}),
                          GalleryRow({GalleryCaptioned("three parts", parts),
                                      GalleryCaptioned("range, bevelled", bevel)})});
}

UIElement* ColourModeSection()
{
    // What the two parameters mean depends on the mode: colours for some, plain numbers for the
    // ramps, and 0 for both in several others.
    struct Mode {
        SliderColorMode mode;
        const char* name;
        int parameter1, parameter2;
    };
    // Nine entries; the divisor 8 in the value formulas below is this count less one, so change it
    // along with the table. The mode made from the number 7 is written as a cast instead of by
    // name.
    const Mode modes[] = {
        {kSliderColorSelectedRange, "Selected", 0, 0},
        {kSliderColorHueRamp, "Hue", 200, 230},
        {kSliderColorGreyRamp, "Grey", 64, 206},
        {kSliderColorBevel, "Bevel", 0, 0},
        {kSliderColorTwoColors, "Two colours", int(0xFF3A7BD5), int(0xFF888888)},
        {kSliderColorTrafficLight, "Traffic light", 0, int(0xFF888888)},
        {kSliderColorOutsideRange, "Outside", 0, 0},
        {SliderColorMode(7), "Plain", 0, 0},
        {kSliderColorHCLRamp, "HCL hue", 60, 206},
    };
    // Named by their mode, so that no captions take room: 200 pixels wide
    // five to a row, then each 1000 pixels wide.
    UIElement* column = GalleryColumn();
    // Null only until the first pass, since index 0 always starts a row. Nine modes give one row
    // of five and one of four.
    UIElement* row = nullptr;
    // Counts the sliders both for the row breaks and for the handle position: index 0 gives 0.2,
    // index 4 gives 0.5 and index 8 gives 0.8.
    int index = 0;
    for (const Mode& m : modes) {
        if (index % 5 == 0) {
            row = GalleryRow();
            column->AddElement(row);
        }
        // Spread the handles, so the traffic light shows its colours.
        const float value = 0.2f + 0.6f * float(index) / 8.0f;
        // The element's name carries the mode's number, not its place in the table, so reordering
        // the table leaves the names in the reports unchanged.
        auto* slider = GallerySlider(("sl-mode-" + std::to_string(int(m.mode))).c_str(), 200,
                                     m.name, "%0F %%", 0, 1, value, "0", "100");
        slider->SetColorMode(m.mode, m.parameter1, m.parameter2);
        row->AddElement(slider);
        ++index;
    }
    // Starts again from 0 so that each wide slider gets the same value as its narrow counterpart.
    index = 0;
    for (const Mode& m : modes) {
        const float value = 0.2f + 0.6f * float(index) / 8.0f;
        // The suffix keeps the wide slider's reports apart from those of the narrow one in the
        // same mode.
        auto* slider = GallerySlider(("sl-mode-" + std::to_string(int(m.mode)) + "-wide").c_str(),
                                     1000, m.name, "%0F %%", 0, 1, value, "0", "100");
        slider->SetColorMode(m.mode, m.parameter1, m.parameter2);
        // Goes straight into the column, without a row, so each wide slider has a line to itself.
        column->AddElement(slider);
        ++index;
    }
    return column;
}

// The sections are built anew on each call; nothing is kept between builds, so slider positions
// start over.
UIElement* BuildSlidersPage()
{
    UIElement* page = GalleryPageColumn("Sliders");
    page->AddElement(GallerySection("One value", OneValueSection()));
    page->AddElement(GallerySection("Range and three parts", TwoHandleSection()));
    page->AddElement(GallerySection("Colour modes", ColourModeSection()));
    return page;
}

const GalleryPageEntry sSliders("sliders", "Sliders", BuildSlidersPage, 200);

} // namespace
