// The gallery's page of the module panels' small controls: duration
// entries as the Delay panel and a virtual controller's settings make them
// (milliseconds with the unit chooser, quarter notes, a fixed unit text),
// line-segment views of a waveform's cycle with its partials (one of them
// of negative sign) and of raw pixel values, and options rows in a list as
// the preset browser builds them (a star, a star and the 'clup' button, a
// second text, a name the row cuts off, one selected).

#include "editor/controls/UIDurationEntry.h"
#include "editor/controls/UILineSegmentView.h"
#include "editor/controls/UIOptionsListItem.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/partials/Partials.h"
#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIList.h"

#include <cmath>

namespace
{

constexpr float kViewWidth = 260;
constexpr float kViewHeight = 90;
constexpr float kListWidth = 260;
constexpr float kListHeight = 150;
// The preset browser's button colours: grey, and the selected token.
constexpr std::uint32_t kOptionsButtonColour = 0xFF666666;
constexpr std::uint32_t kOptionsButtonSelected = 0xF30000;

UIElement* Duration(const char* name, float duration, UIDurationEntryFlag flags, float maximum,
                    float quarterMaximum, float step)
{
    auto* entry = new UIDurationEntry(duration, flags, 0, maximum, step, 0, quarterMaximum, 0.001f,
                                      "Delay in milliseconds or quarter notes");
    entry->SetName(name);
    entry->fChangeFunction = [entry](float changed) {
        GalleryReport(entry->Name(), "duration=%.4f", double(changed));
    };
    return entry;
}

UIElement* View(const char* caption, bool raw)
{
    auto* view = new UILineSegmentView();
    view->SetSizeLimits(kViewWidth, kViewWidth, kViewHeight, kViewHeight, 0, 0);
    TArray<float> values;
    Partials partials(Partials::NoPartials{});
    if (raw) {
        for (int i = 0; i < int(kViewWidth); i++)
            values.AddItem(40 + 30 * std::sin(float(i) * 0.05f));
        view->SetYArray(values, 0, float(values.CountItems()), 0, 1, true);
    } else {
        // A band-limited saw of twelve harmonics, the fifth of them turned
        // over (stored at half a cycle, as the waveform panels see it).
        constexpr int kSamples = 1024;
        constexpr int kHarmonics = 12;
        for (int i = 0; i < kSamples; i++) {
            float sum = 0;
            for (int k = 1; k <= kHarmonics; k++) {
                const float sign = k == 5 ? -1.0f : 1.0f;
                sum += sign * std::sin(6.2831853f * float(k * i) / kSamples) / float(k);
            }
            values.AddItem(sum * 0.55f);
        }
        for (int k = 1; k <= kHarmonics; k++)
            partials.AddPartial(float(k), 1.0f / float(k), k == 5 ? 0.5f : 0.0f);
        view->SetYArray(values, 0, kSamples, -1, 1, false);
    }
    view->SetPartialDisplay(partials, true, 0);
    return GalleryCaptioned(caption, view);
}

UIElement* OptionsList()
{
    auto* list = new UIList(UIList::kSingleSelection);
    list->SetName("ec-options");
    list->SetSizeLimits(kListWidth, kListWidth, kListHeight, kListHeight, 0, 0);
    list->SetHookFunction([](UIList* changed, int code, int index) {
        GalleryReport(changed->Name(), "hook code=%d index=%d", code, index);
    });
    auto add = [list](const char* text, UIOptionsListItemFlags flags) {
        auto* row = new UIOptionsListItem(text, flags, kOptionsButtonColour, kOptionsButtonSelected,
                                          nullptr);
        list->AddItem(row);
        return row;
    };
    add("Glass Organ", 5);
    add("Bell Pad, both buttons", 7)->Select();
    add("Choir", 5)->SetText2(120, "Factory", nullptr);
    add("A preset name far too long for the row it stands in", 7);
    add("Plain row", 0);
    return list;
}

UIElement* BuildEditorControlsPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Panel controls");
    page->AddElement(GallerySection(
        "Duration entries",
        GalleryColumn(
            {GalleryCaptioned("milliseconds, 250 ms",
                              Duration("ec-delay", 0.25f, kDurationInMilliseconds, 1, 16, 0.0001f)),
             GalleryCaptioned("quarter notes, 2",
                              Duration("ec-quarters", -2, kDurationInMilliseconds, 1, 16, 0.0001f)),
             GalleryCaptioned("seconds, 1.5 s", Duration("ec-seconds", 1.5f, 0, 30, 128, 0.001f)),
             GalleryCaptioned("fixed unit, 1500 ms",
                              Duration("ec-fixed", 1.5f,
                                       kDurationInMilliseconds | kDurationFixedUnit, 30, 128,
                                       0.001f))})));
    page->AddElement(GallerySection(
        "Line-segment views", GalleryRow({View("1024 values, 12 partials, the 5th negative", false),
                                          View("raw pixel values", true)})));
    page->AddElement(GallerySection("Options rows", GalleryRow({OptionsList()})));
    return page;
}

const GalleryPageEntry sEditorControls("editorcontrols", "Panel controls", BuildEditorControlsPage,
                                       276);

} // namespace
