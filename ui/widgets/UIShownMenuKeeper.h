#pragma once

#include <memory>
#include <mutex>

class UIPopUp;

// UIShownMenuKeeper: keeps a control's menus alive while one of them is
// shown. The showing runs on the thread of the control's press, while
// other code may replace the control's menu or delete the control: a menu
// let go of meanwhile is kept until the showing has ended, as the showing
// still draws it and its pick may be one of its items, and is deleted
// then.
//
// A member of the control; a showing is shared with the press that runs
// it, which ends it even when the control has gone. Threads: any; the
// keeper's lock and each showing's lock are leaves.
class UIShownMenuKeeper
{
public:
    class Showing;
    // What happened while a showing ran.
    struct Ended {
        bool ownerGone = false; // the control was deleted
        bool menuLetGo = false; // a menu was let go of (replaced, or with the control)
    };

    UIShownMenuKeeper();
    ~UIShownMenuKeeper();
    UIShownMenuKeeper(const UIShownMenuKeeper&) = delete;
    UIShownMenuKeeper& operator=(const UIShownMenuKeeper&) = delete;

    // Before a menu is shown: menus let go of from now on wait for the
    // showing's end.
    std::shared_ptr<Showing> Begin();
    // Once the menu has closed: deletes the menus kept for the showing.
    // Nothing of the control may be touched when `ownerGone` comes back.
    static Ended End(const std::shared_ptr<Showing>& showing);
    // The control lets go of `menu` (owned): deleted here, or kept until
    // the running showing ends. `ownerGone`: the control is being deleted.
    void LetGo(UIPopUp* menu, bool ownerGone);

private:
    std::mutex fLock; // guards fShowing
    std::shared_ptr<Showing> fShowing;
};
