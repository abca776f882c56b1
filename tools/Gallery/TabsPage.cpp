// The gallery's page of tab groups: strips of several tabs with one
// selected, long titles, compact tabs, equal widths and wrapping rows.

#include "framework/RenderingKit/PBufferFill.h"
#include "tools/Gallery/Gallery.h"
#include "ui/containers/UITabGroup.h"

namespace
{

// A page of the group: a flat panel in a shade that tells the pages apart.
UIElement* TabsSamplePage(std::uint32_t color, float width, float height)
{
    // The colour is captured by value, so the drawing function keeps its own copy after
    // TabsSamplePage has returned.
    auto* page = new GalleryCanvas(width, height, [color](PBufferWindow* buffer, PRect frame) {
        p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, color);
    });
    // Width and height are each passed twice, so the lower and upper limits agree and the page
    // keeps one fixed size.
    page->SetSizeLimits(width, width, height, height, 0, 0);
    return page;
}

// Reports under the group's own name, so a driver can tell the samples apart; a group without a
// name reports as "tabs".
void TabsReportSelection(UITabGroup* group, int selection)
{
    GalleryReport(group->Name() != nullptr ? group->Name() : "tabs", "selected %d", selection);
}

// `selected` counts from 0, and `width` is the width of the pages inside the group, not of a
// single tab.
UIElement* TabsSample(const char* name, std::int32_t flags,
                      std::initializer_list<const char*> titles, int selected, float width)
{
    auto* group = new UITabGroup(flags);
    group->SetName(name);
    static const std::uint32_t kShades[] = {0xFF2A3540, 0xFF3A2A40, 0xFF2A402F,
                                            0xFF40382A, 0xFF402A2A, 0xFF2A3C40};
    int index = 0;
    for (const char* title : titles) {
        // The 6 must match the number of entries in kShades. Six tabs take shades 0 to 5; a
        // seventh would start again at the first.
        group->AddTab(title, TabsSamplePage(kShades[index % 6], width, 60));
        index++;
    }
    // The starting tab is chosen before the hook is set, so this call has no hook to run and the
    // reports begin with later selections.
    group->Select(selected, true);
    group->SetHookFunction(TabsReportSelection);
    return group;
}

UIElement* BuildTabsPage()
{
    UIElement* page = GalleryPageColumn("Tab groups");
    page->AddElement(GallerySection(
        "Four tabs, the second selected",
        GalleryRow({TabsSample("settings", 0,
                               {"Tuning", "Miscellaneous", "User Interface", "About"}, 1, 360)})));
    page->AddElement(GallerySection(
        "Long titles, the last selected",
        GalleryRow(
            {TabsSample("long", 0, {"A rather long tab title", "Another one that goes on", "Short"},
                        2, 420)})));
    page->AddElement(GallerySection(
        "Compact tabs of equal width, a single tab",
        GalleryRow({TabsSample("compact", UITabGroup::kTabsCompact | UITabGroup::kTabsEqualWidth,
                               {"One", "Two", "Three", "Four"}, 0, 220),
                    TabsSample("single", 0, {"Only tab"}, 0, 120)})));
    // Six titles share a width of 240 to make the strip wrap. Index 4 selects "Modulation", a tab
    // well past the first row's start.
    page->AddElement(GallerySection(
        "Wrapping into rows",
        GalleryRow({TabsSample(
            "wrap", UITabGroup::kTabsWrap,
            {"Oscillators", "Partials", "Noise", "Envelopes", "Modulation", "Effects"}, 4, 240)})));
    return page;
}

const GalleryPageEntry sTabs("tabs", "Tab groups", BuildTabsPage, 110);

} // namespace
