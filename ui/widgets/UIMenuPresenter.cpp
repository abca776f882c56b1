#include "ui/widgets/UIMenuPresenter.h"

#include "ui/elements/UIElement.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/window/UIWindowBase.h"

#include <mutex>

namespace
{

std::mutex sPresenterMutex;
std::shared_ptr<UIMenuPresenter> sPresenter; // null: the drawn menu

} // namespace

void UISetMenuPresenter(std::shared_ptr<UIMenuPresenter> presenter)
{
    std::lock_guard<std::mutex> guard(sPresenterMutex);
    sPresenter = std::move(presenter);
}

std::shared_ptr<UIMenuPresenter> UIGetMenuPresenter()
{
    {
        std::lock_guard<std::mutex> guard(sPresenterMutex);
        if (sPresenter)
            return sPresenter;
    }
    static const std::shared_ptr<UIMenuPresenter> drawn = std::make_shared<UIMenuLayerPresenter>();
    return drawn;
}

UIMenuItem* UIOpenPopUp(UIWindowBase* window, PPoint point, UIPopUp* menu, UIElement* element)
{
    if (window == nullptr || menu == nullptr || element == nullptr)
        return nullptr;
    // Refused on the host's main thread: the menu's input is delivered there,
    // so a wait there could never end, and the host must not block.
    if (window->IsMainThread())
        return nullptr;
    UIWindowBase* shown = element->Window() != nullptr ? element->Window() : window;

    // Nothing that was copied below is freed before the pick is mapped back.
    UIPopUpShowing showing(menu);
    UIWindowMacOSResetReceiversInSubmenus(menu);
    const std::vector<UIMenuEntry> entries = menu->Snapshot();

    const int levels = shown->ReleaseViewLockForWait();
    if (levels < 0)
        return nullptr; // another window's lock is held: the wait could not end
    const std::vector<int> path = UIGetMenuPresenter()->Present(shown, point, entries);
    shown->RetakeViewLock(levels);

    // The entry the path names, and the menu that holds it.
    const std::vector<UIMenuEntry>* level = &entries;
    const UIMenuEntry* picked = nullptr;
    UIPopUp* holder = menu;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] < 0 || size_t(path[i]) >= level->size())
            return nullptr;
        picked = &(*level)[size_t(path[i])];
        if (i + 1 < path.size()) {
            if (!picked->hasSubmenu || !picked->enabled || picked->item == nullptr)
                return nullptr;
            holder = picked->item->SubMenu();
            level = &picked->submenu;
            if (holder == nullptr)
                return nullptr;
        }
    }
    if (picked == nullptr || picked->separator || !picked->enabled || picked->hasSubmenu ||
        picked->item == nullptr)
        return nullptr;
    holder->RecordSelection(picked->item);
    if (UIMenuItem* found = UIWindowMacOSLocateSelectedMenuItemInSubmenus(menu))
        return found;
    // Removed from the menu while it was shown: parked, so still valid.
    return picked->item;
}
