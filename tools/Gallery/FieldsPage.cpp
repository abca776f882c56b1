// The gallery's page of text fields: captions at the left and above, framed
// and plain, read-only and disabled, and a field that reports its edits.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UITextControl.h"

namespace
{

// Builds one sample field. The name serves twice: as the element's name and as the key its reports
// carry, so it has to be unique on the page for the reports to be told apart. With logging on, a
// field accepted with its first text prints a line such as: report: field-left text="Warm pad"
// accepted.
UITextControl* TextFieldSample(const char* name, const char* label, int flags, const char* text,
                               float width = 160)
{
    auto* field = new UITextControl(width, label, -1, flags);
    field->SetName(name);
    // At their own width, as in a settings row, not stretched to the page.
    field->SetFlags(field->Flags() | UI_ADJUST_MAXIMUM_WIDTH);
    // The text goes in before the callback is set, so filling the sample cannot produce a report
    // of its own.
    field->SetText(text);
    // The callback captures nothing and reads the field it is handed, so it holds no pointer that
    // could outlive its target.
    field->OnEnter([](UITextControl* edited) {
        GalleryReport(edited->Name(), "text=\"%s\" %s", edited->String().String(),
                      edited->WasCancelled() ? "cancelled" : "accepted");
    });
    return field;
}

// Changes the field in place and hands the same pointer back, so that the call can stand inside a
// list of children.
UITextControl* DisabledField(UITextControl* field)
{
    field->SetEnabled(false);
    return field;
}

UIElement* BuildFieldsPage()
{
    UIElement* page = GalleryPageColumn("Text fields");
    constexpr int kFramed = UITextControl::kFramed;
    constexpr int kAbove = UITextControl::kCaptionAbove;
    constexpr int kReadOnly = UITextControl::kReadOnly;
    constexpr int kFixed = UITextControl::kFixedHeight;

    page->AddElement(GallerySection(
        "Caption at the left: plain, framed, fixed divider",
        GalleryColumn({TextFieldSample("field-left", "Name", kFixed, "Warm pad"),
                       TextFieldSample("field-left-framed", "Author", kFixed | kFramed, "Someone"),
                       [] {
                           // A lambda called on the spot: the divider needs a call after
                           // construction, and this keeps the field in its place in the list.
                           UITextControl* field =
                               TextFieldSample("field-divider", "Tag", kFixed | kFramed, "bright");
                           field->SetDivider(80);
                           return field;
                       }()})));

    page->AddElement(GallerySection(
        "Caption above: plain and framed",
        GalleryRow(
            {TextFieldSample("field-above", "Notes", kAbove | kFixed, "Slow attack"),
             TextFieldSample("field-above-framed", "Filter", kAbove | kFixed | kFramed, "")})));

    // The last field passes a null label for no caption, and 120 in place of the default width of
    // 160.
    page->AddElement(GallerySection(
        "Read-only, disabled, without a caption",
        GalleryRow(
            {TextFieldSample("field-readonly", "Id", kFixed | kFramed | kReadOnly, "0x5A3C"),
             DisabledField(TextFieldSample("field-disabled", "Name", kFixed | kFramed, "Locked")),
             TextFieldSample("field-bare", nullptr, kFixed | kFramed, "No caption", 120)})));
    return page;
}

// The static object holds nothing; its constructor adds the page to the registry. The 70 is a sort
// key, so this page is listed before those with a larger one.
const GalleryPageEntry sFields("fields", "Text fields", BuildFieldsPage, 70);

} // namespace
