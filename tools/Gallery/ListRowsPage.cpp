// The gallery's page of the list's row kinds: rows with a slider or a
// button below their text, rows led by an image (one of them selected, one
// with an image taller than its text) and rows with a check box, a button,
// both or neither in front of their text, together in one striped list.

#include "framework/RenderingKit/PColorResolver.h"
#include "tools/Gallery/Gallery.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIImageItem.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIStringAndElementItem.h"
#include "ui/lists/UIStringCheckBoxItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UISliderControl.h"

namespace
{

constexpr float kListRowsWidth = 300;
constexpr float kListRowsHeight = 420;
// The list's own text and background tokens.
constexpr std::uint32_t kListRowsText = 0xF90000;
constexpr std::uint32_t kListRowsSelectedText = 0xFA0000;
constexpr std::uint32_t kListRowsBackground = 0xF60000;
constexpr std::uint32_t kListRowsSelectedBackground = 0xF70000;

// Image rows take plain colours: the theme's, as it stands when the page
// is built.
UIImageItem* ThemedImageRow(const char* text, PBufferWindow* image, bool owned, float position)
{
    auto* row = new UIImageItem(text, image, owned, position);
    row->SetColors(p_resolve_color(kListRowsText), p_resolve_color(kListRowsSelectedText),
                   p_resolve_color(kListRowsBackground),
                   p_resolve_color(kListRowsSelectedBackground));
    return row;
}

UIElement* RowKindsList()
{
    auto* list = new UIList(UIList::kStripedRows);
    list->SetName("lr-rows");
    list->SetSizeLimits(kListRowsWidth, kListRowsWidth, kListRowsHeight, kListRowsHeight, 0, 0);
    list->SetHookFunction([](UIList* changed, int code, int index) {
        GalleryReport(changed->Name(), "hook code=%d index=%d", code, index);
    });

    auto* detune = new UIStringAndElementItem("Detune", nullptr, kListRowsText);
    auto* slider = new UISliderControl(240, "Cents", "%.0f", -50, 50, "-50", "+50", nullptr, 0);
    slider->SetName("lr-slider");
    slider->SetValue(12, 3);
    detune->AssignElement(slider, false, 0);
    list->AddItem(detune);
    auto* voices =
        new UIStringAndElementItem("Voices, with a button below the text", nullptr, kListRowsText);
    auto* edit =
        new UIButton("Edit Voices", [](UIButton*) { GalleryReport("lr-edit", "pressed"); });
    voices->AssignElement(edit, false, 0);
    list->AddItem(voices);

    const std::uint32_t iconColour = p_resolve_color(kListRowsText);
    list->AddItem(
        ThemedImageRow("Sine", GetCachedSVGImage(IconCode("!sin"), iconColour, 0, 0), false, 0.5f));
    list->AddItem(ThemedImageRow("Square", RenderOwnImage(IconCode("!sqr"), 16, 16, iconColour),
                                 true, 0.5f))
        ->Select();
    auto* tall = ThemedImageRow("Saw, image taller than the text", nullptr, false, 0);
    tall->SetImage(GetCachedSVGImage(IconCode("!sau"), iconColour, 36, 0), false, 0.5f);
    list->AddItem(tall);

    list->AddItem(new UIStringCheckBoxItem("Text alone", nullptr, nullptr));
    auto* box = new UICheckBox("", 0u);
    box->SetState(1);
    list->AddItem(new UIStringCheckBoxItem("With a check box", box, nullptr));
    list->AddItem(new UIStringCheckBoxItem("With a button", nullptr, new UIButton("Solo", 0u)));
    list->AddItem(
        new UIStringCheckBoxItem("With both", new UICheckBox("", 0u), new UIButton("Mute", 0u)));
    return list;
}

UIElement* BuildListRowsPage()
{
    UIElement* page = GalleryPageColumn("List rows");
    page->AddElement(GallerySection(
        "Rows with an element, an image or a check box",
        GalleryRow({GalleryCaptioned("striped, \"Square\" selected", RowKindsList())})));
    return page;
}

const GalleryPageEntry sListRows("listrows", "List rows", BuildListRowsPage, 62);

} // namespace
