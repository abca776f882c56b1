// The gallery's page of menus: a still of an open menu with a submenu, a
// check mark, a disabled item, separators and shortcuts, and a button that
// opens the same menu for real.

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/widgets/UIPopUp.h"

#include <memory>

namespace
{

// Cut, Copy, Paste (disabled), -, Show grid (marked), Recent > (Bell pad,
// Glass organ (marked), Warm strings), -, Preferences.
std::unique_ptr<UIPopUp> DemoMenu()
{
    auto menu = std::make_unique<UIPopUp>();
    menu->AddItem(new UIMenuItem("Cut", 0u, 'x'));
    menu->AddItem(new UIMenuItem("Copy", 0u, 'c'));
    menu->AddItem(new UIMenuItem("Paste", 0u, 'v'))->SetEnabled(false);
    menu->AddSeparatorItem();
    menu->AddItem(new UIMenuItem("Show grid", 0u, 'g'))->SetMarked(true);
    auto* recent = new UIPopUp();
    recent->AddItems("Bell pad|Glass organ|Warm strings");
    recent->SetMarked("Glass organ");
    menu->AddSubMenu("Recent", recent);
    menu->AddSeparatorItem();
    menu->AddItems("Preferences...");
    return menu;
}

// The menu the button opens; it lives as long as the program, since a
// showing may still run on the input thread when the page goes.
UIPopUp* LiveMenu()
{
    static UIPopUp* menu = DemoMenu().release();
    return menu;
}

UIElement* BuildMenusPage()
{
    UIElement* page = GalleryPageColumn("Menus");
    GalleryUseDrawnMenus();

    const std::vector<UIMenuEntry> entries = DemoMenu()->Snapshot();
    const float width = UIElement::Unit(28);
    const float height = UIElement::Unit(15);
    auto* still = new GalleryCanvas(width, height, [entries](PBufferWindow* buffer, PRect frame) {
        const float inset = UIElement::Unit(0.5f);
        // "Recent" and, in its submenu, "Glass organ" lit.
        UIMenuLayerPresenter::DrawStill(
            buffer, frame, PPoint(frame.left + inset, frame.top + inset), entries, {5, 1});
    });
    page->AddElement(GallerySection(
        "An open menu: shortcuts, a disabled item, separators, a check mark, a submenu", still));

    // Go2 runs on the window's input thread, where the button reports its
    // release, and waits there while the menu takes the main thread's input.
    auto* open = new UIButton("Open menu", [](UIButton* button) {
        const PRect frame = button->Frame();
        UIMenuItem* picked =
            LiveMenu()->Go2(PPoint(frame.left, frame.bottom + 2), button->Window(), button);
        if (picked != nullptr)
            GalleryReport(button->Name(), "picked=%s", picked->Label().String());
        else
            GalleryReport(button->Name(), "dismissed");
    });
    open->SetName("menu-open");
    page->AddElement(
        GallerySection("A live menu (arrow keys, Return, Escape, shortcuts)", GalleryRow({open})));
    return page;
}

const GalleryPageEntry sMenus("menus", "Menus", BuildMenusPage, 50);

} // namespace
