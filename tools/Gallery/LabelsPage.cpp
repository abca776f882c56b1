// The gallery's page of texts: labels in their fonts, colours, alignments,
// shadows, wrapping and states; links; bitmap elements.

#include "framework/RenderingKit/PFontEngine.h"
#include "tools/Gallery/Gallery.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"

namespace
{

constexpr std::uint32_t kLabelColor = UIString::kLabelColor;
constexpr std::uint32_t kTextColor = 0xF30000; // the table's normal text colour

UIString* Label(const char* text, const char* font, float size, std::uint32_t color)
{
    // GetFont hands out a reference that is released once the label is built, so the label has to
    // hold its own. A missing font is passed on as null and must not be released.
    PFont* face = PFontEngine::Default()->GetFont(font, 0, size, 0);
    auto* label = new UIString(text, face, color, false);
    if (face != nullptr)
        face->Release();
    return label;
}

// A sample of one shadow kind. The ground is part of the sample, because how a shadow reads, the
// adaptive kind above all, depends on what lies behind it.
UIElement* Shadowed(const char* caption, UIShadowType kind, std::uint32_t background)
{
    PFont* face = PFontEngine::Default()->GetFont("systembold", 0, 14, 0);
    auto* label =
        new UIString("Shadow", 0xFFE8E8E8, kind, 0xFF000000, face, 0, UIString::kDefaultFlags);
    if (face != nullptr)
        face->Release();
    label->SetBackgroundColor(background);
    label->SetInitialSize(70, 24);
    // Moves the text off the corner of its 70 by 24 ground, leaving room around the letters for a
    // shadow or outline.
    label->SetStringOffset(6, 3);
    return GalleryCaptioned(caption, label);
}

UIElement* Aligned(const char* text, int alignment)
{
    UIString* label = Label(text, "system", 12, kTextColor);
    // Wider than the texts used, so that left (0), centred (1) and right (2) can be told apart;
    // the half-transparent ground shows where the label begins and ends.
    label->SetInitialSize(150, 0);
    label->SetBackgroundColor(0x40808080);
    label->SetAlignment(alignment);
    return label;
}

UIElement* Icon(std::uint32_t code, std::uint32_t color, int size, bool opaque)
{
    PBufferWindow* image = GetCachedSVGImage(code, color, size, 0);
    // Without an image an empty element takes its place, so callers can put the result into a row
    // without checking it.
    if (image == nullptr)
        return new UIElement(UI_GROUP_NONE, nullptr, 0, 0);
    // The cache keeps its images: the element copies the whole of it.
    if (opaque)
        return new UIRasterGraphics(PRect(0, 0, float(size), float(size)), image, false);
    return new UIRasterGraphics(image, false);
}

// A caption of one size in front of a text of another: both on one
// baseline.
UIElement* Captioned(const char* caption, float captionSize, const char* text, float textSize)
{
    // The caption's font is released only after the group has been built with it; the text's font
    // is handled inside Label.
    PFont* face = PFontEngine::Default()->GetFont("system", 0, captionSize, 0);
    auto* group = new UILabelGroup(caption, -1.0f, Label(text, "system", textSize, kTextColor), 0,
                                   face, kLabelColor);
    if (face != nullptr)
        face->Release();
    return group;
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

    UIString* hovered = Label("Hovered", "system", 12, kTextColor);
    // No pointer is over the label while the page is built, so the entering move is delivered by
    // hand to put it into its hovered look. A real pointer passing over it later changes that
    // state again.
    hovered->MouseMoved(PPoint(), UI_TRANSIT_ENTERED, nullptr);
    UIString* disabled = Label("Disabled", "system", 12, kTextColor);
    disabled->SetEnabled(false);
    UIString* faint = Label("Opacity 96", "system", 12, kTextColor);
    faint->SetOpacity(96);
    UIString* clickable = Label("Click me", "system", 12, kTextColor);
    clickable->SetName("label-click");
    // Added to the label's existing flags, not put in their place, so its normal behaviour stays.
    // The label needs these events for the click functions below to be called.
    clickable->SetFlags(clickable->Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS |
                        UI_REQUIRES_MOUSE_DOWN_EVENTS);
    clickable->fClickFunction = [](UIString* label) { GalleryReport(label->Name(), "clicked"); };
    // Reports separately from the single click, and prints the flag as 0 or 1.
    clickable->fMultiClickFunction = [](UIString* label, bool other) {
        GalleryReport(label->Name(), "multi-clicked other=%d", int(other));
    };
    UIString* button = Label("Button height", "system", 12, kTextColor);
    button->SetBackgroundColor(0x40808080);
    // The same text built through the other route, with no font given and the last argument true
    // where Label passes false. Equal grounds behind both make the difference in height visible.
    auto* buttonHeight = new UIString("Button height", nullptr, kTextColor, true);
    buttonHeight->SetBackgroundColor(0x40808080);
    page->AddElement(
        GallerySection("States", GalleryRow({Label("Normal", "system", 12, kTextColor), hovered,
                                             disabled, faint, clickable, button, buttonHeight})));

    page->AddElement(GallerySection("Captions beside texts of other sizes: one baseline",
                                    GalleryRow({Captioned("Caption 20:", 20, "text 10", 10),
                                                Captioned("Caption 9:", 9, "text 24", 24),
                                                Captioned("Caption 12:", 12, "text 16", 16)})));

    page->AddElement(GallerySection(
        "Alignment", GalleryRow({Aligned("Left", 0), Aligned("Centred", 1), Aligned("Right", 2)})));

    UIElement* shadows = GalleryRow();
    // Indexed by the number that is cast to UIShadowType below, so the names must stay in the
    // order of that enumeration.
    static const char* const kKinds[] = {"none", "adaptive", "outline", "drop", "thick outline"};
    // Ten samples: the five kinds on the dark ground first, then the same five on the light one.
    for (std::uint32_t background : {0xFF303030u, 0xFFD8D8D8u})
        for (int kind = 0; kind <= 4; kind++)
            shadows->AddElement(Shadowed(kKinds[kind], UIShadowType(kind), background));
    page->AddElement(GallerySection("Shadows over dark and light grounds", shadows));

    UIString* wrapping = Label("A label that wraps its text to the width the layout gives it: "
                               "narrow the window and the lines grow, widen it and they shrink. "
                               "[b]Mark-up[/b] wraps with it.",
                               "system", 12, kTextColor);
    // The label takes its width from the layout, so it needs a parent that settles one; the column
    // below does that.
    wrapping->MakeAutoLayoutToFrame();
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    // Only the width is fixed, at 300. The height limits are left at -1, so the number of wrapped
    // lines can decide how tall the column becomes.
    column->SetSizeLimits(300, 300, -1, -1, 0, 0);
    column->AddElement(wrapping);
    page->AddElement(GallerySection(
        "Mark-up and wrapping",
        GalleryRow(
            {GalleryColumn({Label("Plain, [b]bold[/b], [i]italic[/i] and "
                                  "[c:ff8040]coloured[/c] words",
                                  "system", 12, kTextColor),
                            Label("An icon ['info'] inside a text", "system", 12, kTextColor)}),
             column})));

    // The three links cover the three ways to build one: a text with a separate target, a text
    // that is its own target, and a text with a function to call. Only the last one reports to the
    // gallery.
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

    // The star appears twice at the same size and colour, so blended and copied drawing can be
    // compared side by side.
    page->AddElement(GallerySection(
        "Bitmap elements: blended, and copied (opaque)",
        GalleryRow({GalleryCaptioned("16", Icon(IconCode("info"), 0xFFFFB040, 16, false)),
                    GalleryCaptioned("24", Icon(IconCode("info"), 0xFFFFB040, 24, false)),
                    GalleryCaptioned("48", Icon(IconCode("star"), 0xFF40C0FF, 48, false)),
                    GalleryCaptioned("48 copied", Icon(IconCode("star"), 0xFF40C0FF, 48, true))})));
    return page;
}

const GalleryPageEntry sLabels("labels", "Labels", BuildLabelsPage, 10);

} // namespace
