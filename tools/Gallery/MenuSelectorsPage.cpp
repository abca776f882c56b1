// The gallery's page of the menu selectors and the small value controls:
// selectors over note names, ranges and a table, one with a menu of its
// own and one with an arrow lit; the menu with text entry on a preset and
// on another value; the tempo controller with and without its tap button;
// the generic value controller; the accent controller on an accent and on a
// plain velocity. With --log each reports its changes.

#include "framework/UtilityKit/TArray.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIAccentController.h"
#include "ui/widgets/UIGenericValueController.h"
#include "ui/widgets/UIMenuSelector.h"
#include "ui/widgets/UIMenuWithTextEntry.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITempoController.h"

namespace
{

// Sets up selectors, text entry menus and tempo, value and accent controllers at fixed values that
// bring out how each shows its text. GallerySelector, GalleryTextMenu and GalleryTempoController
// give a control its name and a change function that reports the new value. The section functions
// then assign a selector's range or table first and its value afterwards, so the value has
// something to be shown by. Change functions capture nothing and read everything from the control
// passed to them. BuildMenuSelectorsPage stacks the three sections.
constexpr int kGallerySelectorFlags = UIMenuSelector::kArrowSteps |
                                      UIMenuSelector::kClickOpensValueMenu |
                                      UIMenuSelector::kDoubleClickEdits;

// Notes, integers, floats and tables all go through here, so the report gives the value as an
// integer, as a float and as the caption shown, and a reader can use whichever fits the kind.
UIMenuSelector* GallerySelector(const char* name, const char* label,
                                int flags = kGallerySelectorFlags)
{
    auto* selector = new UIMenuSelector(
        label, nullptr, nullptr, flags, UIMenuSelector::ChangeFunction([](UIMenuSelector* s) {
            GalleryReport(s->Name(), "int=%d float=%g caption=%s", int(s->GetInt()),
                          double(s->GetFloat()), s->Caption().String());
        }));
    selector->SetName(name);
    return selector;
}

UIElement* SelectorsSection()
{
    auto* note = GallerySelector("selector-note", "Key");
    // The range spans five octaves of MIDI notes. The value 61 is one semitone above middle C, a C
    // sharp, so the choice of sharps can be seen in the caption.
    note->AssignMIDINotes(36, 96, 0, UIMenuSelector::kSharps);
    note->SetInt(61);
    auto* both = GallerySelector("selector-both", "Root");
    both->AssignTwelveNotes(UIMenuSelector::kSharpsAndFlats);
    // Counted in semitones from C, 3 is the note called both D sharp and E flat, which brings out
    // the double naming.
    both->SetInt(3);
    auto* degree = GallerySelector("selector-degree", "");
    degree->AssignTwelveScaleDegrees();
    degree->SetInt(4);

    auto* voices = GallerySelector("selector-int", "Voices");
    (void)voices->SetIntRange(1, 64, 1);
    // Gives the lowest value of the range a word in place of its number. The selector starts at 8,
    // so "Mono" appears only once the value is brought down to 1.
    voices->AssignSpecialStringValuePair("Mono", 1);
    voices->SetInt(8);
    auto* detune = GallerySelector("selector-float", "Detune");
    (void)detune->SetFloatRange(-1, 1, 0.05f, "%+.2f ct");
    // The format has a forced sign and two decimals, so this reads "+0.25 ct". The value lies on
    // the grid of 0.05 steps, 25 steps above the lower end of -1.
    detune->SetFloat(0.25f);
    auto* transpose = GallerySelector("selector-plus", "Transpose");
    (void)transpose->SetIntRange(-24, 24, 1, true);
    // The last argument of the range asks for a sign, so 7 is shown as a positive offset; the
    // range runs equally far to both sides of 0.
    transpose->SetInt(7);

    auto* table = GallerySelector("selector-table", "Curve");
    // The two entries that start with a dash take values as well, 1 and 2, so the curves have 0, 3
    // and 4. Setting 3 below therefore picks "Exponential", whose short name is "Exp". Anyone
    // adding an entry must keep the values distinct, as SetInt finds an entry by value and not by
    // place.
    table->AssignStringValuePair("Linear", 0, "Lin");
    table->AssignStringValuePair("-", 1);
    table->AssignStringValuePair("-Curved", 2);
    table->AssignStringValuePair("Exponential", 3, "Exp");
    table->AssignStringValuePair("Logarithmic", 4, "Log");
    table->SetInt(3);
    auto* lit = GallerySelector("selector-lit", "Octave");
    (void)lit->SetIntRange(-3, 3, 1, true);
    lit->SetInt(1);
    // 1 means the upper arrow. It is lit by this call alone, with no pointer over it.
    lit->SetArrowHighlight(1);
    // Brings its own menu, so no range or table is assigned. The flags are 0, which leaves out the
    // arrow steps, the value menu on a click and the editing on a double click that the other
    // selectors have, and the report gives the selection instead of a value.
    auto* given = new UIMenuSelector(
        "Mode", "Mode", new UIPopUp(TArrayInit<const char*>({"Poly", "Mono", "Legato"})), 0,
        UIMenuSelector::ChangeFunction(
            [](UIMenuSelector* s) { GalleryReport(s->Name(), "selection=%d", s->Selection()); }));
    given->SetName("selector-menu");
    given->SetSelection(1);

    return GallerySection(
        "Menu selectors",
        GalleryColumn({GalleryRow({GalleryCaptioned("MIDI notes", note),
                                   GalleryCaptioned("pitch classes", both),
                                   GalleryCaptioned("scale degrees, no label", degree)}),
                       GalleryRow({GalleryCaptioned("integer range", voices),
                                   GalleryCaptioned("float range", detune),
                                   GalleryCaptioned("with a sign", transpose)}),
                       GalleryRow({GalleryCaptioned("table, short names", table),
                                   GalleryCaptioned("upper arrow lit", lit),
                                   GalleryCaptioned("menu of its own", given)})}));
}

// The value is text and need not be one of the three presets: "48000" is among them, "32000" is
// not, and the section shows one of each.
UIMenuWithTextEntry* GalleryTextMenu(const char* name, const char* value)
{
    auto* entry = new UIMenuWithTextEntry(TArrayInit<const char*>({"44100", "48000", "96000"}),
                                          PString(value), PString("22050"), PString());
    entry->SetName(name);
    entry->SetChangeFunction(
        [](UIMenuWithTextEntry* e) { GalleryReport(e->Name(), "value=%s", e->Value().String()); });
    return entry;
}

UIElement* TextMenusSection()
{
    return GallerySection(
        "Menu with text entry",
        GalleryRow(
            {GalleryCaptioned("a preset", GalleryTextMenu("textmenu-preset", "48000")),
             GalleryCaptioned("another value", GalleryTextMenu("textmenu-other", "32000"))}));
}

// Takes a controller already built, because the label and flags differ from sample to sample, and
// returns the same pointer so that a call can wrap the new expression. A tempo of 96.5 is reported
// as "tempo=96.50".
UITempoController* GalleryTempoController(UITempoController* tempo, const char* name)
{
    tempo->SetName(name);
    tempo->fChangeFunction = [](UITempoController* t) {
        GalleryReport(t->Name(), "tempo=%.2f", double(t->Tempo()));
    };
    return tempo;
}

UIElement* ControllersSection()
{
    auto* full = GalleryTempoController(new UITempoController("Tempo", 0), "tempo-full");
    auto* shortTap = GalleryTempoController(
        new UITempoController("Tempo", UITempoController::kShortTapLabel), "tempo-short");
    shortTap->SetTempo(96.5f);
    auto* bare = GalleryTempoController(
        new UITempoController(nullptr, UITempoController::kNoTapButton), "tempo-bare");
    // Set after the wrapper has attached the change function, as with the short label sample
    // above.
    bare->SetTempo(140);
    auto* disabled = GalleryTempoController(new UITempoController("Tempo", 0), "tempo-disabled");
    disabled->SetEnabled(false);

    // The format holds the singular, and kPlural adapts it to the value: 4 reads as "4 bars",
    // while the second controller, set to 1, keeps "1 bar".
    auto* bars =
        new UIGenericValueController(1, 16, 1, "%d bar", UIGenericValueController::kPlural);
    bars->SetName("generic-bars");
    bars->SetValue(4);
    bars->fChangeFunction = [](UIGenericValueController* c) {
        GalleryReport(c->Name(), "value=%d", c->GetValue());
    };
    auto* one = new UIGenericValueController(1, 16, 1, "%d bar", UIGenericValueController::kPlural);
    one->SetName("generic-one");
    one->SetValue(1);

    // One function serves both accent controllers, since the name comes from the argument. The
    // cast makes the accent match %d whatever type the field has.
    auto report = [](UIAccentController* a) {
        GalleryReport(a->Name(), "accent=%d", int(a->fAccent));
    };
    auto* medium = new UIAccentController(UIAccentController::kMedium, report);
    medium->SetName("accent-medium");
    // The same constructor argument takes a named accent or a plain velocity. Here it is 90, so
    // the report's accent number can be either kind.
    auto* velocity = new UIAccentController(90, report);
    velocity->SetName("accent-velocity");

    return GallerySection(
        "Tempo, value and accent controllers",
        GalleryColumn({GalleryRow({GalleryCaptioned("tap tempo", full),
                                   GalleryCaptioned("short tap label", shortTap)}),
                       GalleryRow({GalleryCaptioned("no label, no tap button", bare),
                                   GalleryCaptioned("disabled", disabled)}),
                       GalleryRow({GalleryCaptioned("plural \"%d bar\"", bars),
                                   GalleryCaptioned("the value 1", one)}),
                       GalleryCaptioned("medium accent", medium),
                       GalleryCaptioned("velocity 90", velocity)}));
}

UIElement* BuildMenuSelectorsPage()
{
    UIElement* page = GalleryPageColumn("Menu selectors and value controllers");
    // Sections are added from top to bottom, so the order of these calls is the order on the page.
    page->AddElement(SelectorsSection());
    page->AddElement(TextMenusSection());
    page->AddElement(ControllersSection());
    return page;
}

const GalleryPageEntry sMenuSelectors("menuselectors", "Menu selectors and value controllers",
                                      BuildMenuSelectorsPage, 68);

} // namespace
