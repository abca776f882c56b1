// The gallery's page of texts: labels in their fonts, colours and mark-up.

#include "framework/RenderingKit/PFontEngine.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"

namespace
{

constexpr std::uint32_t kLabelColor = 0xFF0000; // the table's label colour
constexpr std::uint32_t kTextColor = 0xF30000;  // the table's normal text colour

UIElement* Label(const char* text, const char* font, float size, std::uint32_t color)
{
    PFont* face = PFontEngine::Default()->GetFont(font, 0, size, 0);
    auto* label = new UIString(text, face, color, false);
    if (face != nullptr)
        face->Release();
    return label;
}

UIElement* BuildLabelsPage()
{
    UIElement* page = GalleryPageColumn("Labels");
    page->AddElement(
        GallerySection("Sizes", GalleryRow({Label("Label 9", "system", 9, kLabelColor),
                                            Label("Label 12", "system", 12, kLabelColor),
                                            Label("Label 16", "system", 16, kLabelColor),
                                            Label("Bold 16", "systembold", 16, kLabelColor),
                                            Label("Label 24", "system", 24, kTextColor)})));
    page->AddElement(GallerySection(
        "Mark-up",
        GalleryColumn({Label("Plain, [b]bold[/b], [i]italic[/i] and "
                             "[c:ff8040]coloured[/c] words",
                             "system", 12, kTextColor),
                       Label("An icon ['info'] inside a text", "system", 12, kTextColor)})));
    auto* web = new UIURLString("A web link", "https://example.org/vaxo?a=1", nullptr, kTextColor,
                                UIURLString::kDefaultHoverColor, false);
    web->SetName("link-web");
    auto* mail = new UIURLString("someone@example.org", false);
    mail->SetName("link-mail");
    auto* function = new UIURLString(
        "A link that calls a function",
        [](UIURLString* link) { GalleryReport(link->Name(), "pressed"); }, false);
    function->SetName("link-function");
    page->AddElement(GallerySection("Links", GalleryRow({web, mail, function})));
    return page;
}

const GalleryPageEntry sLabels("labels", "Labels", BuildLabelsPage, 10);

} // namespace
