#pragma once

#include "framework/KernelKit/TimerThread.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIShownMenuKeeper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UIPopUp;

// One entry of a value menu: "--" is a separator line, "--text" a disabled
// heading "text", anything else a selectable item. Separators and headings
// carry values no selectable entry uses.
template <typename T> struct uiuni_value_info {
    static constexpr std::size_t kLabelSize = 248;
    std::uint8_t leading = 0;
    char label[kLabelSize] = {};
    T value{};
};

// UIUniversalMenu: a button that shows the label of its current value and,
// when clicked, opens a menu of labelled values of its own; a pick makes the
// picked value current and calls the subscribers. With option kArrows it
// shows an up and down arrow pair (the value look, layout 40) that steps
// through the values, repeating while the mouse button is held; the wheel
// steps too. Built once for each value type (unsigned char, unsigned short,
// int).
//
// Ownership: the menu owns its entries, its pop-up and its subscribers; its
// parent owns the menu. A menu deleted while its pop-up is open leaves the
// pop-up to the showing, which deletes it once it has closed.
//
// Threads: presses and releases arrive on the window's input thread, which
// waits here while an arrow is held (the window's tracking loop, whose clock
// the window's InputClock sets) and while the pop-up is open. The wheel
// arrives on the main thread, which is the host's: a wheel step never waits
// there; the arrow it lit is put out later by a task on the window's
// low-resolution timer, under the view lock, while the menu is still in the
// window. Subscribers run on the thread of the input that changed the value,
// under the view lock of the menu's window, where the menu is deleted: the
// menu is found in the window before each of them, so it stays while one
// runs (a subscriber may take the lock again, and must not wait for the
// main thread). Entries are added and SetValue is called by the thread that
// builds the panel.
template <typename T> class UIUniversalMenu : public UIButton
{
public:
    // --- options ---------------------------------------------------------------
    static constexpr int kArrows = 0x4;
    static constexpr int kClickOpens = 0x8;
    static constexpr int kOtherButtonsOpen = 0x10;
    static constexpr int kReversed = 0x40;

    // How long a wheel step keeps its arrow lit (microseconds).
    static constexpr std::int64_t kWheelHighlightTime = 50000;
    // The first waits of a held arrow, in 10 ms polls; after these the wait
    // shrinks by one poll per step down to kArrowLastPolls.
    static constexpr int kArrowFirstPolls = 40;
    static constexpr int kArrowSecondPolls = 20;
    static constexpr int kArrowLastPolls = 5;
    static constexpr std::int64_t kArrowPollTime = 10000;

    using Entry = uiuni_value_info<T>;
    using Subscriber = std::function<void(UIUniversalMenu*)>;

    explicit UIUniversalMenu(int flags);
    ~UIUniversalMenu() override;
    UIUniversalMenu(const UIUniversalMenu&) = delete;
    UIUniversalMenu& operator=(const UIUniversalMenu&) = delete;

    void DetachedFromWindow() override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;

    // Appends an entry (before the first SetValue); the label is cut to fit
    // its 247 bytes at a character boundary, null is the empty label.
    void AddEntry(const char* label, T value);
    int CountEntries() const { return int(fEntries.size()); }
    const Entry* EntryAt(int index) const;

    // Sets the value and shows its label; notifies no one.
    void SetValue(T value);
    T Value() const { return fValue; }
    // One step towards later (next) or earlier (previous) entries, past
    // separators and headings; option kReversed swaps them. In range mode
    // one step, held inside the range. Notify no one.
    void SetNextValue();
    void SetPrevValue();

    // Range mode: the value is a number from minimum to maximum, labelled
    // with `format`, which must hold exactly one integer conversion (%d, %i,
    // %u, %x or %X, with flags and a width) and may hold "%%"; at most 127
    // bytes. Answers 0, or -1 with nothing changed for another format or a
    // minimum above the maximum.
    [[nodiscard]] int SetRange(T minimum, T maximum, T step, const char* format);
    bool IsRangeMode() const { return fRangeMode; }

    // Rebuilds the pop-up from the entries: items marked for the value.
    void GenerateMenu();
    UIPopUp* PopUp() const { return fPopUp; }
    int LastChosen() const { return fLastChosen; }

    // Adds a subscriber; answers the menu so that calls chain.
    UIUniversalMenu* OnSelection(Subscriber function);
    // Oldest first, those there when the call starts; under the view lock
    // of the menu's window while the menu is in it, nothing once it has
    // left (a subscriber took it away).
    void CallAllSubscribers();

    int MenuFlags() const { return fFlags; }

    // The wait after the arrow step made with `polls` polls of waiting
    // before it (0 for the step at the press), in polls.
    static int NextArrowPolls(int polls);
    // True for a format SetRange accepts.
    static bool IsSafeIntegerFormat(const char* format);

private:
    struct HighlightLink;

    // Which entry holds `value`; -1 for none.
    int IndexOfValue(T value) const;
    void Step(bool towardsLater);
    void OpenPopUp();
    void ArrowStepping(PPoint point, PRect frame, float boxY, float boxHeight);
    // CallAllSubscribers for a menu that was in `window` when its input
    // began (it may have gone since: nothing of it is read before it is
    // found there again, under the lock).
    void CallSubscribersIn(UIWindowBase* window);
    void InvalidateFrame();
    bool InsideBox(PPoint point, PRect* frame, float* x, float* y, float* w, float* h) const;
    // Puts the wheel's arrow out after kWheelHighlightTime; any thread with
    // the view lock.
    void ScheduleHighlightOff();
    void CancelHighlightTask();

    int fFlags = 0;
    std::vector<std::unique_ptr<Entry>> fEntries;
    int fLastChosen = 0;
    T fValue{};
    bool fRangeMode = false;
    T fMinimum{};
    T fMaximum{};
    T fStep{};
    char fFormat[128] = {};
    bool fWidthFixed = false;
    UIPopUp* fPopUp = nullptr; // owned
    // Heap copies, so that a subscriber that adds one moves none that runs.
    std::vector<std::unique_ptr<Subscriber>> fSubscribers;
    // The wheel's pending highlight task, under the view lock.
    std::shared_ptr<HighlightLink> fHighlightLink;
    // A menu deleted while its pop-up is open leaves the pop-up to the
    // showing, which deletes it once it has closed.
    UIShownMenuKeeper fShownMenus;
};

extern template class UIUniversalMenu<unsigned char>;
extern template class UIUniversalMenu<unsigned short>;
extern template class UIUniversalMenu<int>;
