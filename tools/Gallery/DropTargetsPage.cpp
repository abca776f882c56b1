// The gallery's page of drop targets: labelled targets for internal drags
// and for files from other applications, and the arrow form. With --log
// each reports its drops and its arrow's opening and closing.

#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIDropTarget.h"

namespace
{

// Builds three labelled drop targets and two arrow ones, and wires callbacks that pass events to
// GalleryReport under the target's name. The two constants are the kinds of drag a target is made
// for.
constexpr std::uint32_t kGalleryFileDrop = 0x5F445250u; // '_DRP', files from outside
constexpr std::uint32_t kGalleryDragKind = 0x54455354u; // 'TEST'

// Reads the "file" entries by rising index until FindString returns nonzero, giving one report per
// file and none for a message without such entries.
void ReportFiles(UIElement* element, PMessage* message)
{
    const char* file = nullptr;
    for (int i = 0; message->FindString("file", &file, i) == 0; i++)
        GalleryReport(element->Name(), "file=%s", file);
}

// The callbacks read the name when they run, so it can be set after they are attached.
UIElement* Named(UIDropTarget* target, const char* name)
{
    target->SetName(name);
    return target;
}

UIElement* BuildDropTargetsPage()
{
    UIElement* page = GalleryPageColumn("Drop targets");

    auto* files = new UIDropTarget("Drop files here", kGalleryFileDrop);
    files->OnDrop(ReportFiles);
    files->SetSizeLimits(220, 220, 60, 60, 0, 0);
    auto* other = new UIDropTarget("Takes only 'TEST' drags", kGalleryDragKind);
    // Printed as eight hex digits: a message whose code is 'TEST' gives what=54455354.
    other->OnDrop([](UIElement* element, PMessage* message) {
        GalleryReport(element->Name(), "what=%08x", unsigned(message->what));
    });
    other->AddLayoutRule_NoResize();
    auto* narrow = new UIDropTarget("A label wider than its target", kGalleryFileDrop);
    // Fixes the width at 90 but leaves the height open from 1 to 64000; the rule after it stops
    // vertical resizing.
    narrow->SetSizeLimits(90, 90, 1, 64000, 0, 0);
    narrow->AddLayoutRule_NoResizeVertically();
    page->AddElement(GallerySection(
        "Labelled",
        GalleryRow({GalleryCaptioned("files", Named(files, "drop-files")),
                    GalleryCaptioned("other kind", Named(other, "drop-other")),
                    GalleryCaptioned("label cut at 90 px", Named(narrow, "drop-narrow"))})));

    auto* closed = new UIDropTarget(kGalleryFileDrop);
    closed->SetOpenFunction([](UIDropTarget* target) { GalleryReport(target->Name(), "open"); });
    closed->SetCloseFunction(
        [](UIDropTarget* target, int why) { GalleryReport(target->Name(), "close=%d", why); });
    // Shown open from the start and given no callbacks, unlike the closed one.
    auto* open = new UIDropTarget(kGalleryFileDrop);
    open->SetArrowState(1);
    page->AddElement(
        GallerySection("Arrow", GalleryRow({GalleryCaptioned("closed", Named(closed, "drop-arrow")),
                                            GalleryCaptioned("open", Named(open, "drop-open"))})));
    return page;
}

const GalleryPageEntry sDropTargets("droptargets", "Drop targets", BuildDropTargetsPage, 59);

} // namespace
