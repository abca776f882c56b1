// The gallery's page of the button list and the element hider: an editable
// list of chords (a "+" before each chooses where the next chord goes, a
// right click offers to remove one), a list without "+" buttons, and a
// triangle that opens and closes a small panel. With --log the lists report
// their picks and the triangle its state.

#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/lists/UIElementHider.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonList2.h"
#include "ui/widgets/UIString.h"

namespace
{

constexpr std::uint32_t kGalleryChordPicked = 0x43687264u; // 'Chrd'

const char* const kGalleryChords[] = {"C", "Dm7", "Em", "Fmaj7", "G7", "Am", "Bdim", "Csus4"};

UIButtonList2* ChordList(const char* name, bool editable, int count, float width)
{
    PMessage picked(kGalleryChordPicked);
    picked.SetHandlerFunction([name](PMessage* message, void*) {
        const char* label = message->FindString("label");
        GalleryReport(name, "label=%s", label != nullptr ? label : "");
        return true;
    });
    auto* list = new UIButtonList2(editable, false, false, false, 60, 22, &picked, nullptr, 4);
    for (int i = 0; i < count; i++)
        list->AddItem(kGalleryChords[i], const_cast<char*>(kGalleryChords[i]), unsigned(i), false);
    list->SetSizeLimits(width, width, -1, -1, 0, 0);
    return list;
}

// The hider's panel: two lines on a rounded background.
UIElement* HiderPanel()
{
    auto* panel = new UIRoundedBackground(0xB00000, 0);
    panel->fEdgeStyle = 1;
    panel->fEdgeColor = 0x60808080u;
    panel->SetGroupKind(UI_GROUP_VERTICAL);
    panel->UseStandardMargins();
    panel->AddElement(new UIString("Voicing: close, root position", false));
    panel->AddElement(new UIString("Strum: down, 40 ms between strings", false));
    return panel;
}

UIElement* HiderSample(const char* name, bool open)
{
    // The bound state lives as long as the program: the page may be built
    // again for every theme.
    static int sOpenStates[2] = {1, 0};
    int* state = &sOpenStates[open ? 0 : 1];
    UIElement* panel = HiderPanel();
    auto* hider = new UIElementHider(panel, open, state, nullptr);
    hider->SetName(name);
    UIElement* heading = GalleryRow({hider, new UIString("Strumming details", false)});
    UIElement* column = GalleryColumn({heading, panel});
    // Hidden once in its column: adding gives a child its group's count.
    if (!open)
        panel->Hide();
    return column;
}

// Presses a button of the list the way its click reaches the list, so that
// the page starts with a chosen "+" or a selected chord.
void PressInList(UIButtonList2* list, UIButton* button, std::uint32_t what)
{
    PMessage press(what);
    press.AddPointer("button", button);
    press.AddBool("mousedown", true);
    uibuttonlist2_message_handler(list, &press);
}

UIElement* BuildButtonListPage()
{
    UIElement* page = GalleryPageColumn("Button list");
    UIButtonList2* editable = ChordList("chords", true, 8, 440);
    PressInList(editable, editable->InsertButtonAt(3), UIButtonList2::kInsertMessage);
    page->AddElement(
        GallerySection("Editable, 440 wide, the \"+\" before Fmaj7 chosen for the next chord",
                       GalleryRow({editable})));
    UIButtonList2* fixed = ChordList("chords-fixed", false, 6, 300);
    PressInList(fixed, fixed->ItemButtonAt(1), UIButtonList2::kItemMessage);
    page->AddElement(
        GallerySection("Without insert buttons, 300 wide, Dm7 selected", GalleryRow({fixed})));
    page->AddElement(GallerySection(
        "Element hider",
        GalleryRow({HiderSample("hider-open", true), HiderSample("hider-closed", false)})));
    return page;
}

const GalleryPageEntry sButtonList("buttonlist", "Button list", BuildButtonListPage, 63);

} // namespace
