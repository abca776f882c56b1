// The gallery's page of standard panels: a modal bubble with a title and
// OK / Cancel beside its anchor, a centred modal over the dimming veil, a
// titled movable panel with its close button and resize grip, the one-line
// text entry and a recents panel. Panels are layers of the window, so the
// page opens them once it is in a window, at fixed places marked on the
// page, and closes every layer again when it leaves the window.

#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <memory>

namespace
{

// Anchors of the pointing panels (window pixels), marked on the page.
const PRect kModalAnchor(40, 120, 90, 150);
const PRect kTextAnchor(430, 560, 520, 585);
const PRect kRecentsAnchor(860, 120, 930, 150);

constexpr std::uint32_t kAnchorColor = 0xFF4A90D9;

void OpenPanels(UIWindowBase* window)
{
    window->RemoveAllLayers();

    // The anchors the bubbles point at: small layers of their own at the
    // anchors' places, since the page's own layout decides nothing there.
    for (const PRect& anchor : {kModalAnchor, kTextAnchor, kRecentsAnchor}) {
        auto* marker = new UIRoundedBackground(kAnchorColor, 0);
        marker->fCornerRadius = 4;
        marker->SetSizeLimits(anchor.Width(), anchor.Width(), anchor.Height(), anchor.Height(), 0,
                              0);
        marker->ResizeTo(anchor.Width(), anchor.Height(), false);
        if (window->AddLayer(marker, anchor.LeftTop(), 1.0f, UIWindowBase::LAYER_IGNORES_MOUSE, 0,
                             false, window->CurrentLayerGroup(), 0) == 0)
            delete marker;
    }

    window->OpenStandardModalLayer(
        kModalAnchor, UISide(0),
        new UIString("Set the tempo of every preset to 120 BPM?", nullptr, 0xF30000, false),
        "Tempo", UIWindowBase::ModalButtons(UIWindowBase::MODAL_OK | UIWindowBase::MODAL_CANCEL), 0,
        [] { GalleryReport("modal", "ok"); }, true, false, false, false, -1, -1, nullptr, nullptr);

    auto* movableContent = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    movableContent->SetInsideMargins(10, 6, 10, 10);
    movableContent->AddElement(new UIString("Drag the panel by its empty part;", false));
    movableContent->AddElement(new UIString("resize it from the corner.", false));
    // Room to grow into, so the panel is resizable and shows its grip.
    movableContent->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 600, 1, 400, 1, 0));
    window->OpenStandardMovableLayer(PPoint(40, 420), movableContent, "Partials", true, true,
                                     0xFF5A6270, 0xFF3A404A, 8, 0xFF202428, 1);

    window->OpenStandardModalTextEditingLayer2(
        "Preset name", "Warm Strings", 0, kTextAnchor, UISide(3),
        [](PString text) { GalleryReport("text-entry", "%s", text.String()); });

    PMessage items(0);
    const struct {
        const char* info;
        std::int64_t date;
        const char* info2;
        const char* info3;
    } recents[] = {
        {"Warm Strings.vxo", 1760000000, "Pad", "~/Presets/Pads"},
        {"Glass Bells.vxo", 1765000000, "", ""},
        {"Deep Bass.vxo", 1750000000, "Bass", ""},
    };
    for (const auto& item : recents) {
        items.AddString("info", item.info);
        items.AddInt64("date", item.date);
        items.AddString("info2", item.info2);
        items.AddString("info3", item.info3);
        items.AddString("path", item.info);
    }
    window->OpenRecentsPanel(
        nullptr, kRecentsAnchor, &items, 5, "Recent presets",
        [](const char* path) { GalleryReport("recents-open", "%s", path); },
        [](const char* path) { GalleryReport("recents-remove", "%s", path); });

    // Last, so that its veil dims the page and the movable panel (normal
    // layers) while the bubbles above normal stay clear. The still shows
    // the veil at the end of its fade.
    const layer_id centred = window->OpenStandardModalLayer2(
        new UIString("Replace the loaded sample?", nullptr, 0xF30000, false), "Sample",
        UIWindowBase::ModalButtons(UIWindowBase::MODAL_OK | UIWindowBase::MODAL_CANCEL), 0, nullptr,
        false, false, false, false, 260, -1, nullptr, nullptr);
    if (window->LockViewHierarchy()) {
        if (UIWindowBase::layer_info* panel = window->LayerByID(centred); panel != nullptr) {
            if (UIWindowBase::layer_info* veil = window->LayerByID(panel->relatedLayer)) {
                window->RemoveAnimationForLayer(veil);
                veil->animating = false;
                veil->opacity = 0.4f;
            }
        }
        window->UnlockViewHierarchy();
    }
    window->Invalidate();
}

UIElement* BuildPanelsPage()
{
    UIElement* page = GalleryPageColumn("Standard panels");
    page->AddElement(GallerySection(
        "Panels are layers",
        new UIString("A modal bubble (left), a recents panel (right), a movable panel, the text "
                     "entry and a centred modal over the veil.",
                     false)));
    page->OnAttachToWindow([](UIElement* element) {
        UIWindowBase* window = element->Window();
        if (window != nullptr)
            window->ExecuteFromMainThread([window] { OpenPanels(window); });
    });
    page->OnDetachFromWindow([](UIElement* element) {
        UIWindowBase* window = element->Window();
        if (window != nullptr)
            window->ExecuteFromMainThread([window] { window->RemoveAllLayers(); });
    });
    return page;
}

const GalleryPageEntry sPanels("panels", "Standard panels", BuildPanelsPage, 120);

} // namespace
