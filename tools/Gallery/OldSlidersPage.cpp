// The gallery's page of the lightweight, older and three-value sliders: the
// lightweight slider linear, in level mode and empty; the older slider in
// each colour mode, as a range, vertical and disabled; the three-value
// slider alone and with a second slider. With --log each reports its
// changes.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UILightWeightSlider.h"
#include "ui/widgets/UISlider3Control.h"
#include "ui/widgets/UISliderControl2.h"

#include <string>

namespace
{

// An element that shows one lightweight slider over its whole frame.
class GalleryLightSlider : public UIElement
{
public:
    // Passing width and height twice, as both minimum and maximum, pins the element to one size,
    // so the layout of the rows cannot stretch it. The mouse-down flag is requested here because
    // the slider gets its clicks only through this element.
    GalleryLightSlider(const char* name, float width, float height)
        : UIElement(PRect(0, 0, width, height), name, UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS,
                    width, width, height, height, 0, 0)
    {
        // The lambda captures this to reach Name(). The slider is a member and so dies with the
        // element, but copying its fChangeFunction into a longer-lived object would leave a
        // dangling pointer.
        slider.fChangeFunction = [this](UILightWeightSlider*, ui_action action, float value) {
            GalleryReport(Name(), "action=%d value=%g", int(action), double(value));
        };
    }
    // The slider is handed the element's current frame on each draw, and the mouse methods pass
    // the same Frame(), so what is drawn and what is hit stay in step after a layout change.
    void Render(PBufferWindow* buffer) override { slider.Render(Frame(), buffer); }
    void MouseDown(PPoint point, int buttons, int, int clicks) override
    {
        slider.MouseDown(Frame(), Window(), point, buttons, clicks);
    }
    void MouseWheel(PPoint point, float delta, int) override
    {
        slider.MouseWheel(Frame(), Window(), point, delta);
    }

    UILightWeightSlider slider;
};

// Builds five sliders that differ only in the public fields set on them; a field not mentioned
// keeps the default of UILightWeightSlider. The element names are what the reports print, so each
// has to stay distinct.
UIElement* LightSection()
{
    auto* linear = new GalleryLightSlider("light-linear", 240, 18);
    linear->slider.fLabel = "Amount";
    linear->slider.fFormat = "%.0f %%";
    linear->slider.fMaximum = 100;
    linear->slider.fValue = 35;
    auto* level = new GalleryLightSlider("light-level", 240, 18);
    level->slider.fLabel = "Level";
    // In level mode the format here is only the unit, with no conversion for a number, unlike the
    // "%.0f %%" of the linear slider.
    level->slider.fFormat = "dB";
    level->slider.fLevelMode = true;
    level->slider.fMaximum = 2;
    level->slider.fValue = 0.5f;
    // Same set-up as the slider before it, except that fValue is left untouched, which gives the
    // "level mode at 0" case.
    auto* silent = new GalleryLightSlider("light-silent", 240, 18);
    silent->slider.fLabel = "Level";
    silent->slider.fFormat = "dB";
    silent->slider.fLevelMode = true;
    silent->slider.fMaximum = 2;
    auto* empty = new GalleryLightSlider("light-empty", 240, 18);
    empty->slider.fLabel = "Depth";
    empty->slider.fFormat = "%.2f";
    // No range is set on this slider, so the value 3 is measured against the default one; the flag
    // selects the empty look for a value outside it.
    empty->slider.fEmptyOutsideRange = true;
    empty->slider.fValue = 3;
    auto* whole = new GalleryLightSlider("light-label-format", 240, 18);
    // The label itself carries the conversion for the value and fFormat stays unset, so the number
    // appears in the middle of the text.
    whole->slider.fLabel = "Ratio %.2f : 1";
    whole->slider.fMinimum = 1;
    whole->slider.fMaximum = 8;
    whole->slider.fValue = 2.5f;
    return GalleryColumn(
        {GalleryRow({GalleryCaptioned("linear", linear), GalleryCaptioned("level mode", level),
                     GalleryCaptioned("level mode at 0", silent)}),
         GalleryRow({GalleryCaptioned("empty outside its range", empty),
                     GalleryCaptioned("label as the format", whole)})});
}

// Shared set-up of every older slider on the page. The constructor takes the name to show, then
// SetName puts the element name in place, which is the one the reports print. The length of 200 is
// a default that a caller may override afterwards, as the vertical slider does.
UISliderControl2* OlderSlider(const char* element, const char* name, const char* format,
                              float minimum, float maximum, const char* minimumLabel,
                              const char* maximumLabel, int flags)
{
    auto* slider =
        new UISliderControl2(name, format, minimum, maximum, minimumLabel, maximumLabel, flags);
    slider->SetName(element);
    slider->SetLength(200);
    // Captures nothing and works from the slider it is passed, so it cannot outlive what it uses.
    // Both values are reported because a range can change at either handle.
    slider->fChangeFunction = [](UISliderControl2* changed, ui_action action) {
        GalleryReport(changed->Name(), "action=%d value=%g second=%g", int(action),
                      double(changed->Value()), double(changed->Value2()));
    };
    return slider;
}

UIElement* OlderModesSection()
{
    struct Mode {
        SliderColorMode mode;
        const char* caption;
        // Their meaning depends on the mode: the hue ramp gets 200 and 230, while the two-colour
        // mode gets two ARGB colours. Modes that need neither pass 0.
        std::uint32_t parameter1, parameter2;
    };
    const Mode modes[] = {
        {kSliderColorSelectedRange, "0 bar", 0, 0},
        {kSliderColorHueRamp, "1 hue", 200, 230},
        {kSliderColorGreyRamp, "2 grey", 0, 0},
        {kSliderColorBevel, "3 shaded, as a range", 0, 0},
        {kSliderColorTwoColors, "4 two colours", 0xFF3A7BD5, 0xFF888888},
        {kSliderColorTrafficLight, "5 traffic light", 0, 0xFF888888},
        {kSliderColorOutsideRange, "6 shaded, as a range: three parts", 0, 0},
        {kSliderColorHCLRamp, "10 HCL hue", 0, 0},
        {kSliderColorHCLRampUpper, "12 HCL 220-360", 0, 0},
    };
    UIElement* column = GalleryColumn();
    UIElement* row = nullptr;
    int index = 0;
    for (const Mode& m : modes) {
        // Starts a new row at index 0, 3 and 6, so the nine modes fill three rows of three.
        if (index % 3 == 0) {
            row = GalleryRow();
            column->AddElement(row);
        }
        // The temporary string lives until the end of this whole expression, so its c_str() stays
        // valid throughout the call.
        auto* slider = OlderSlider(("old-mode-" + std::to_string(int(m.mode))).c_str(), "Mix",
                                   "%0F %%", 0, 1, "0", "100", 0);
        slider->SetColorMode(m.mode, m.parameter1, m.parameter2);
        // Spreads the values evenly from 0.2 to 0.8: index 0 gives 0.2, index 4 gives 0.5 and
        // index 8 gives 0.8. The divisor is the last index of the table, so it must follow when
        // modes are added. Index 3 gives 0.425 and thus a range of 0.275 to 0.575; the 0.15 to
        // either side keeps ranges inside 0 to 1.
        const float value = 0.2f + 0.6f * float(index) / 8.0f;
        // The shaded modes mark their parts only between two handles.
        if (m.mode == kSliderColorBevel || m.mode == kSliderColorOutsideRange)
            slider->SetRangeValues(value - 0.15f, value + 0.15f);
        else
            slider->SetValue(value, 3);
        row->AddElement(GalleryCaptioned(m.caption, slider));
        ++index;
    }
    return column;
}

UIElement* OlderRangeSection()
{
    auto* range = OlderSlider("old-range", "Keys", "%.0f", 0, 127, "lo", "hi", 0);
    range->SetRangeValues(36, 84);
    auto* percent = OlderSlider("old-range-percent", "", "%.0f %%", 0, 100, nullptr, nullptr, 0);
    percent->SetRangeValues(20, 80);
    // The starting ends, 20 and 80, already lie further apart than this minimum, so the limit only
    // matters once a handle is dragged.
    percent->SetMinimumDistance(10);
    auto* same = OlderSlider("old-range-same", "", "%.0f %%", 0, 100, nullptr, nullptr, 0);
    // Both handles start on one value, the edge case of a range with no width.
    same->SetRangeValues(40, 40);
    auto* hue = OlderSlider("old-range-hue", "Hue", "%.0f", 0, 360, nullptr, nullptr, 0);
    hue->SetColorMode(kSliderColorHCLRamp, 0, 0);
    hue->SetRangeValues(60, 200);
    auto* notes = OlderSlider("old-range-notes", "", "%s", 0, 127, "C-1", "G9",
                              UISliderControl2::kKeepEndLabelCase);
    notes->SetRangeValues(48, 72);
    auto* split = OlderSlider("old-split", "Dry", "%.0f %%", 0, 100, nullptr, nullptr, 0);
    // Replaces the single label with two formats, each with its own conversion, though the slider
    // holds one value and not a range.
    split->SetLabels("Dry %.0f %%", "Wet %.0f %%");
    split->SetValue(30, 1);
    return GalleryColumn({GalleryRow({GalleryCaptioned("range of keys", range),
                                      GalleryCaptioned("range, 10 apart", percent),
                                      GalleryCaptioned("range, one value", same)}),
                          GalleryRow({GalleryCaptioned("range on the hue", hue),
                                      GalleryCaptioned("range of notes", notes),
                                      GalleryCaptioned("second label", split)})});
}

UIElement* OlderStatesSection()
{
    auto* vertical = OlderSlider("old-vertical", "", "%.0f", 0, 100, nullptr, nullptr,
                                 UISliderControl2::kVertical);
    // Overrides the 200 set by OlderSlider; for a vertical slider the length runs along its
    // height.
    vertical->SetLength(100);
    vertical->SetThickness(28);
    vertical->SetValue(65, 1);
    auto* small = OlderSlider("old-small", "Amount", "%.0f", 0, 127, nullptr, nullptr,
                              UISliderControl2::kSmallValueText);
    small->SetValue(64, 1);
    auto* disabled = OlderSlider("old-disabled", "Stereo Width", "%0F %%", 0, 1, "Mono", "Max", 0);
    disabled->SetValue(0.6f, 1);
    // Disabled through a call after construction, whereas the read-only slider next to it is made
    // so by a constructor flag.
    disabled->SetEnabled(false);
    auto* readOnly = OlderSlider("old-read-only", "Fixed", "%.1f", 0, 10, nullptr, nullptr,
                                 UISliderControl2::kReadOnly);
    readOnly->SetValue(7.5f, 1);
    auto* stepped = OlderSlider("old-stepped", "Steps", "%.1f", 0, 2, nullptr, nullptr, 0);
    // The step is in place before the value. 1.25 is five steps of 0.25, so it already lies on the
    // grid.
    stepped->SetStep(0.25f);
    stepped->SetValue(1.25f, 1);
    return GalleryRow({GalleryCaptioned("vertical", vertical),
                       GalleryColumn({GalleryCaptioned("small value text", small),
                                      GalleryCaptioned("disabled", disabled)}),
                       GalleryColumn({GalleryCaptioned("read-only", readOnly),
                                      GalleryCaptioned("steps of 0.25", stepped)})});
}

// Shows the control in two forms: one slider split into three parts, and a plain first slider
// joined by a second one.
UIElement* ThreeValueSection()
{
    auto* shares = new UISlider3Control(300, false, "Low %.0f %%", "", "High %.0f %%", nullptr, 0,
                                        100, nullptr);
    shares->SetName("three-shares");
    // Only the first two values are set; the third is not given here but read back from the
    // control in the report.
    shares->SetValue1(20);
    shares->SetValue2(30);
    shares->fChangeFunction = [](UISlider3Control* changed, ui_action action) {
        GalleryReport(changed->Name(), "action=%d values=%g %g %g", int(action),
                      double(changed->Value1()), double(changed->Value2()),
                      double(changed->Value3()));
    };
    auto* pair = new UISlider3Control(300, false, "A %.0f", "", "", nullptr, 0, 100, nullptr);
    pair->SetName("three-pair");
    // Leaving three-part mode and choosing the selected-range colours turns the first slider into
    // an ordinary one, ready to be paired with the second.
    pair->FirstSlider()->fThreePartMode = false;
    pair->FirstSlider()->SetColorMode(kSliderColorSelectedRange, 0, 0);
    pair->SetValue1(60);
    auto* second = new UISliderControl(300, "B", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
    second->SetValue(30, 3);
    // The internal value is the position as a fraction of the range: 30 on a scale of 0 to 100 is
    // 0.3. Change both numbers together. With the first slider at 60, the pair starts at 90,
    // within the shared 100.
    second->SetValueInternal(0.3f);
    pair->SetSecondSlider(second);
    return GalleryRow({GalleryCaptioned("three shares", shares),
                       GalleryCaptioned("two sliders within 100", pair)});
}

// Makes a new tree of elements on each call and keeps no pointer to it, so the page can be built
// more than once.
UIElement* BuildOldSlidersPage()
{
    UIElement* page = GalleryPageColumn("Lightweight, older and three-value sliders");
    page->AddElement(GallerySection("Lightweight slider", LightSection()));
    page->AddElement(GallerySection("Older slider: colour modes", OlderModesSection()));
    page->AddElement(GallerySection("Older slider: ranges", OlderRangeSection()));
    page->AddElement(GallerySection("Older slider: states", OlderStatesSection()));
    page->AddElement(GallerySection("Three-value slider", ThreeValueSection()));
    return page;
}

// Nothing here refers to this object by name; constructing it is what hands over the page's name,
// title and builder. The builder is passed as a function and is not run at this point.
const GalleryPageEntry sOldSliders("oldsliders", "Older sliders", BuildOldSlidersPage, 67);

} // namespace
