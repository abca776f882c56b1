// The gallery's page of value selectors: the value look for ints and floats
// with formats, units and value texts, its states (hover, a lit arrow,
// disabled, typed entry open), and the plain-text look.

#include "framework/UtilityKit/PString.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

namespace
{

// Sets up a selector in the value look and returns it ready to be placed. T is named at each call,
// so that whole-number literals such as 440 or 20 still give a float selector.
template <typename T>
UIValueSelector<T>* Selector(const char* name, T value, T minimum, T maximum, T step, T increment,
                             const char* format, const char* unit, UIVSFlags options = 0)
{
    UIValueSelector<T>* selector =
        CreateValueSelector<T>(nullptr, minimum, maximum, step, increment, format, unit, nullptr);
    // The options are added to those CreateValueSelector has set; a plain assignment would drop
    // them.
    selector->fOptions |= options;
    selector->SetName(name);
    // The value is set while no report function is installed, so building the page does not report
    // a change.
    selector->SetValue(value);
    // Both functions report the label as the user sees it, under the selector's name. The words
    // "changed" and "finished" let a driver tell a step on the way from the end of an adjustment.
    selector->fChangedFunction = [](UIValueSelector<T>* changed) {
        GalleryReport(changed->Name(), "changed label=\"%s\"", changed->Label().String());
    };
    selector->fFinishedFunction = [](UIValueSelector<T>* finished) {
        GalleryReport(finished->Name(), "finished label=\"%s\"", finished->Label().String());
    };
    return selector;
}

// A selector shown with the pointer over it.
class HoveredSelector : public UIValueSelector<int>
{
public:
    // Sets the hover flag directly instead of sending a pointer event, so the look does not depend
    // on where the selector lies. The limits come before the value, so that 64 is set against the
    // range 0 to 100.
    HoveredSelector() : UIValueSelector<int>(0)
    {
        fMinimum = 0;
        fMaximum = 100;
        SetValue(64);
        fHover = true;
    }
};

// A selector that opens its typed entry when first drawn, as a press on its
// number does; the entry ends with the selector when the page goes.
class EditingSelector : public UIValueSelector<float>
{
public:
    EditingSelector() : UIValueSelector<float>(0)
    {
        fMinimum = 20;
        fMaximum = 20000;
        fStep = 0.5f;
        fFormat = "%.1f";
        fUnit = "Hz";
        SetValue(440);
    }
    // Draws the selector normally and then, once only, sends it the press that opens the entry.
    // The press waits for drawing because it needs both a window and a frame with a real position.
    void Render(PBufferWindow* buffer) override
    {
        UIValueSelector<float>::Render(buffer);
        // Without a window nothing is marked as opened, so a later draw tries again.
        if (!fOpened && Window() != nullptr) {
            // Set before the press, so a draw caused by the press itself cannot send a second one.
            fOpened = true;
            // The point lies 8 to the right of the left edge and halfway down: a frame with left
            // 100, top 40 and height 20 is pressed at 108, 50.
            MouseDown(PPoint(fFrame.left + 8, fFrame.top + fFrame.Height() / 2), 1, 0, 1);
        }
    }

private:
    bool fOpened = false;
};

// Builds a selector in the plain-text look over -24 to 24. `options` adds only what differs
// between samples, such as the font or the baseline.
UIElement* PlainSelector(const char* name, int value, UIVSFlags options, bool hovered, bool enabled)
{
    auto* selector = new UIValueSelector<int>(kVSPlainText | options);
    selector->SetName(name);
    selector->fMinimum = -24;
    selector->fMaximum = 24;
    selector->fUnit = "semitone";
    // The unit is given in the singular and this flag asks for its plural where the value needs
    // one; the samples hold 7, 1, -12 and 2.
    selector->fOptions |= kVSPluralUnit;
    selector->SetValue(value);
    selector->fHovered = hovered ? 1 : 0;
    selector->SetEnabled(enabled);
    return selector;
}

UIElement* BuildValueSelectorsPage()
{
    UIElement* page = GalleryPageColumn("Value selectors");

    // The percent sample holds a fraction, 0.25 in a range of 0 to 1, so its step of 0.01 is one
    // percent and its increment of 0.05 is five.
    page->AddElement(GallerySection(
        "Int and float, formats and units",
        GalleryRow({GalleryCaptioned("int", Selector<int>("vs-int", 42, 0, 127, 1, 1, "%d", "")),
                    GalleryCaptioned("voices", Selector<int>("vs-voices", 3, 1, 64, 1, 1, "%d",
                                                             "voice", kVSPluralUnit)),
                    GalleryCaptioned("float Hz", Selector<float>("vs-hz", 440, 20, 20000, 0.5f, 10,
                                                                 "%.1f", "Hz")),
                    GalleryCaptioned("percent", Selector<float>("vs-percent", 0.25f, 0, 1, 0.01f,
                                                                0.05f, "%.0p", "%")),
                    GalleryCaptioned("adaptive", Selector<float>("vs-adaptive", -3.5f, -60, 12,
                                                                 0.01f, 0.5f, "%.Af", "dB"))})));

    auto* octave = new UIValueSelector<int>(kVSTextFunctions);
    octave->SetName("vs-octave");
    // The function supplies the word and fFormat the signed number: -1 has "Down " and "-1", 0 has
    // "Centre " and "+0", 2 has "Up " and "+2". The trailing space keeps the two apart.
    octave->fValueTextFunction = [](int x) {
        return PString(x < 0 ? "Down " : x > 0 ? "Up " : "Centre ");
    };
    octave->fTextParserFunction = [](PString text) { return int(text.ToLong()); };
    octave->fMinimum = -3;
    octave->fMaximum = 3;
    octave->fFormat = "%+d";
    // Set last, when the limits, the format and both text functions are in place.
    octave->SetValue(-1);
    auto* mode = new UIValueSelector<int>(kVSTextFunctions);
    mode->SetName("vs-mode");
    // The text alone stands for the value: 0 reads "Off" and every other number "Random", so the 1
    // set below shows "Random".
    mode->fValueTextFunction = [](int x) { return PString(x == 0 ? "Off" : "Random"); };
    mode->fTextParserFunction = [](PString) { return 0; };
    mode->fFormat = "";
    mode->SetValue(1);
    page->AddElement(
        GallerySection("Value texts", GalleryRow({GalleryCaptioned("text and number", octave),
                                                  GalleryCaptioned("text alone", mode)})));

    // The same value and range in both, so that only the lit arrow differs: 1 for the upper, 2 for
    // the lower.
    auto* upper = Selector<int>("vs-upper", 10, 0, 100, 1, 5, "%d", "ms");
    upper->SetArrowHighlight(1);
    auto* lower = Selector<int>("vs-lower", 10, 0, 100, 1, 5, "%d", "ms");
    lower->SetArrowHighlight(2);
    auto* disabled = Selector<float>("vs-disabled", 0.5f, 0, 1, 0.01f, 0.1f, "%.2f", "");
    disabled->SetEnabled(false);
    auto* editing = new EditingSelector();
    editing->SetName("vs-editing");
    page->AddElement(GallerySection(
        "States",
        GalleryRow(
            {GalleryCaptioned("normal", Selector<int>("vs-normal", 64, 0, 100, 1, 1, "%d", "")),
             GalleryCaptioned("hover", new HoveredSelector()),
             GalleryCaptioned("upper arrow", upper), GalleryCaptioned("lower arrow", lower),
             GalleryCaptioned("disabled", disabled), GalleryCaptioned("typing", editing)})));

    page->AddElement(GallerySection(
        "Plain text",
        GalleryRow(
            {GalleryCaptioned("header font", PlainSelector("vs-plain", 7, 0, false, true)),
             GalleryCaptioned("hover", PlainSelector("vs-plain-hover", 1, 0, true, true)),
             GalleryCaptioned("disabled", PlainSelector("vs-plain-disabled", -12, 0, false, false)),
             GalleryCaptioned("regular font",
                              PlainSelector("vs-plain-regular", 2, kVSRegularFont, false, true)),
             GalleryCaptioned("button baseline",
                              PlainSelector("vs-plain-baseline", 2,
                                            kVSRegularFont | kVSButtonBaseline, false, true))})));
    return page;
}

const GalleryPageEntry sValueSelectors("valueselectors", "Value selectors", BuildValueSelectorsPage,
                                       170);

} // namespace
