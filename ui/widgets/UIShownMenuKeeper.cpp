/*
 * Defers menu deletion: LetGo parks a menu in the latest showing Begin made, or deletes it itself
 * when there is none or End has finished it.
 */
#include "ui/widgets/UIShownMenuKeeper.h"

#include "ui/widgets/UIPopUp.h"

#include <vector>

class UIShownMenuKeeper::Showing
{
public:
    std::mutex lock; // guards the fields below
    bool finished = false;
    bool ownerGone = false;
    std::vector<UIPopUp*> kept; // owned
};

UIShownMenuKeeper::UIShownMenuKeeper() = default;

UIShownMenuKeeper::~UIShownMenuKeeper() = default;

std::shared_ptr<UIShownMenuKeeper::Showing> UIShownMenuKeeper::Begin()
{
    auto showing = std::make_shared<Showing>();
    std::lock_guard<std::mutex> guard(fLock);
    // An earlier showing still running lives on through its caller's pointer, but receives no more
    // menus.
    fShowing = showing;
    return showing;
}

UIShownMenuKeeper::Ended UIShownMenuKeeper::End(const std::shared_ptr<Showing>& showing)
{
    std::vector<UIPopUp*> kept;
    Ended ended;
    {
        std::lock_guard<std::mutex> guard(showing->lock);
        showing->finished = true;
        // Swapped out so that the deletes below run with no lock held.
        kept.swap(showing->kept);
        ended.ownerGone = showing->ownerGone;
    }
    ended.menuLetGo = !kept.empty();
    for (UIPopUp* menu : kept)
        delete menu;
    return ended;
}

void UIShownMenuKeeper::LetGo(UIPopUp* menu, bool ownerGone)
{
    std::shared_ptr<Showing> showing;
    {
        std::lock_guard<std::mutex> guard(fLock);
        showing = fShowing;
    }
    if (showing) {
        std::lock_guard<std::mutex> guard(showing->lock);
        // Checked under the lock End sets it under, so a menu is either kept before End's swap or
        // deleted below, never stranded.
        if (!showing->finished) {
            if (ownerGone)
                showing->ownerGone = true;
            showing->kept.push_back(menu);
            return;
        }
    }
    delete menu;
}
