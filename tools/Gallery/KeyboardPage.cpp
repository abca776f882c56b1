// The gallery's page of on-screen keyboards: the sound preview's keyboard,
// the panels' quick-preview keyboard (enabled and disabled), and one with
// labels, a base and a bass note that no screen of the instrument uses yet.

#include "editor/keyboard/UIKeyboard.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/TArray.h"
#include "tools/Gallery/Gallery.h"

#include <string>

namespace
{

// The instrument's keyboards are twice a standard button high.
float ProgramKeyHeight()
{
    return 2 * PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
}

// Installed as fChangedFunction on the page's keyboards, so it serves them all and tells them
// apart by name. It reads the whole set of pressed notes again instead of tracking what changed,
// so a report never depends on an earlier one.
void ReportSelection(UIKeyboard* keyboard)
{
    TArray<unsigned char> notes;
    keyboard->GetListOfNotesPressed(notes);
    std::string text;
    // The comma goes in front of every note but the first, so no trailing separator has to be cut
    // off. With no note pressed the loop does not run and the report reads "notes=".
    for (int i = 0; i < notes.CountItems(); i++)
        text += (i > 0 ? "," : "") + std::string(Chord_GetNoteName(notes[i], true).String());
    GalleryReport(keyboard->Name(), "notes=%s", text.c_str());
}

// Builds a keyboard of the instrument's height with nothing selected by this function; the callers
// add their own notes afterwards. The name has to be set because ReportSelection identifies the
// keyboard by it.
UIKeyboard* ProgramKeyboard(const char* name, int lowest, int highest,
                            KeyboardEditingOptions option)
{
    auto* keyboard = new UIKeyboard(lowest, highest, ProgramKeyHeight(), option, nullptr);
    keyboard->SetName(name);
    keyboard->DisplayNotesBelowKeyboard();
    keyboard->fChangedFunction = ReportSelection;
    return keyboard;
}

UIElement* PreviewKeyboard()
{
    UIKeyboard* keyboard = ProgramKeyboard("kb-preview", 24, 108, kKeyboardToggle);
    // Counting 60 as C4, these are C, E and G from C2 and again from C4, closed by C5 (72): a C
    // major chord in both hands' range. The toggle option lets all seven stay selected together.
    for (int note : {36, 40, 43, 60, 64, 67, 72})
        keyboard->SetNote(note, true);
    return keyboard;
}

UIElement* QuickPreviewKeyboard(const char* name, bool enabled)
{
    UIKeyboard* keyboard = ProgramKeyboard(name, 12, 120, kKeyboardSingle);
    // The two variants select neighbouring notes, a white key (60, C4) when enabled and a black
    // key (61, C#4) when disabled. The note is set before SetEnabled, so the selection does not
    // depend on a disabled keyboard accepting changes.
    keyboard->SetNote(enabled ? 60 : 61, true);
    keyboard->SetEnabled(enabled);
    return keyboard;
}

UIElement* LabelledKeyboard(const char* name, int labelMode)
{
    // Two octaves, 48 to 71, at a fixed height of 48 instead of the height taken from the font
    // engine.
    auto* keyboard = new UIKeyboard(48, 71, 48, kKeyboardToggle, nullptr);
    keyboard->SetName(name);
    keyboard->fLabelMode = labelMode;
    keyboard->DisplayNotesBelowKeyboard();
    const int chord[] = {48, 52, 55, 58, 62, 66, 69};
    // Labels count up in the order of the chord: note 48 gets 1, 52 gets 2, and so on to 69 with
    // 7. The label mode passed in decides whether they appear as numbers (3) or as names (4).
    unsigned char label = 1;
    for (int note : chord)
        keyboard->SetNoteLabel(note, label++, false);
    keyboard->SetNote(52, true);
    keyboard->SetNote(58, true);
    keyboard->SetBaseNote(60, true);
    keyboard->SetBassNote(43, true);
    keyboard->fChangedFunction = ReportSelection;
    keyboard->SetOctavePopupForRightClick(-1, 1);
    return keyboard;
}

UIElement* MarkedKeyboard()
{
    // The keyboard starts with exactly two notes selected, 40 and 46, to suit the keep-two option.
    // The base (36) and bass (49) lie on other keys within 36 to 59, so no key carries two marks
    // at the start.
    auto* keyboard = new UIKeyboard(36, 59, 48, kKeyboardToggleKeepTwo, nullptr);
    keyboard->SetName("kb-marks");
    keyboard->DisplayNotesBelowKeyboard();
    keyboard->SetNote(40, true);
    keyboard->SetNote(46, true);
    keyboard->SetBaseNote(36, true);
    keyboard->SetBassNote(49, true);
    keyboard->fChangedFunction = ReportSelection;
    return keyboard;
}

UIElement* BuildKeyboardPage()
{
    UIElement* page = GalleryPageColumn("On-screen keyboard");
    page->AddElement(GallerySection("Sound preview options: notes 24 to 108, notes toggle",
                                    GalleryCaptioned("seven notes selected", PreviewKeyboard())));
    page->AddElement(GallerySection(
        "Quick preview: notes 12 to 120, one note",
        GalleryColumn({GalleryCaptioned("C4 selected", QuickPreviewKeyboard("kb-quick", true)),
                       GalleryCaptioned("disabled, C#4 selected",
                                        QuickPreviewKeyboard("kb-quick-off", false))})));
    page->AddElement(GallerySection(
        "Labels, base and bass notes",
        GalleryRow(
            {GalleryCaptioned("labels as numbers", LabelledKeyboard("kb-numbers", 3)),
             GalleryCaptioned("labels as names", LabelledKeyboard("kb-names", 4)),
             GalleryCaptioned("base C2 (teal), bass C#3 (blue), keep two", MarkedKeyboard())})));
    return page;
}

const GalleryPageEntry sKeyboard("keyboard", "On-screen keyboard", BuildKeyboardPage, 250);

} // namespace
