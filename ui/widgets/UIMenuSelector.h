#pragma once

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIShownMenuKeeper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Context;
class PFont;
class PMessage;
class UIMenuItem;
class UIPopUp;
class UIWindowBase;

// UIMenuSelector: a value button whose caption reads "label: value". The
// value is one of four kinds: the selected item of a menu the owner gives
// (kind 0), an integer or a float range with optional named special values
// (kinds 1 and 2), or one entry of a table of up to 128 names with integer
// or float values (kinds 3 and 4), which the fillers can make MIDI note
// names, pitch classes or roman scale degrees. The user picks from a menu,
// steps with the arrows at the right end of the box (repeating while held),
// turns the wheel or types. A change by the user is reported through the
// change function, then the notification message (when there is no hook)
// and the plain hook; changes made through the setters report nothing.
//
// Table names: "-" is a separator, "-text" a disabled item "text"; both
// are skipped by stepping.
//
// Ownership: the selector owns its menu, its message copy and its function
// objects; its parent owns the selector. A selector deleted while its menu
// is open leaves the menu to the showing, which deletes it once it has
// closed. The window keeps the typed entry's end function; it reaches the
// selector only through a shared link that the destructor cuts.
//
// Threads: presses arrive on the window's input thread, which waits here
// while an arrow is held (the window's tracking loop, on the window's input
// clock) and while a menu is open. The wheel arrives on the main thread,
// which never waits here: the arrow it lit is put out by a task on the
// window's low-resolution timer. The typed entry ends on the thread that
// closes the edit and takes the view lock itself (when the lock is kept
// from that thread, on the window's low-resolution timer once it is free). Setters and fillers run
// on the thread that builds or updates the panel, with the view lock held
// while the selector is in a running window. Reports are made without the
// view lock, except the wheel's (the window holds it while it dispatches a
// wheel event), so report functions must not wait for the main thread.
// After a report the selector looks for itself in its window, and touches
// itself, under one hold of the view lock (under which it would be deleted).
class UIMenuSelector : public UIButton
{
public:
    // --- constructor flags ------------------------------------------------------
    static constexpr int kArrowSteps = 0x2;
    static constexpr int kClickDoesNothing = 0x4;
    static constexpr int kClickOpensValueMenu = 0x8;
    static constexpr int kLeftButtonOnly = 0x10;
    static constexpr int kDoubleClickEdits = 0x40;
    static constexpr int kWholeFrameBox = 0x80; // button behaviour kBoxSpansFrame
    static constexpr int kTableRunsUp = 0x100;
    static constexpr int kTitleFormat = 0x200;

    // --- value kinds --------------------------------------------------------------
    static constexpr std::uint32_t kMenuItems = 0;
    static constexpr std::uint32_t kIntRange = 1;
    static constexpr std::uint32_t kFloatRange = 2;
    static constexpr std::uint32_t kIntPairs = 3;
    static constexpr std::uint32_t kFloatPairs = 4;

    static constexpr int kMaxEntries = 128;
    // Bytes of a name, terminator included.
    static constexpr int kNameSize = 128;

    // Note styles of the note fillers.
    static constexpr int kSharpsAndFlats = 0;
    static constexpr int kSharps = 1;

    // The arrow stepping: the waits before the second and third steps and
    // the shortest wait, in polls of kArrowPollTime.
    static constexpr int kArrowFirstPolls = 40;
    static constexpr int kArrowSecondPolls = 20;
    static constexpr int kArrowLastPolls = 5;
    static constexpr std::int64_t kArrowPollTime = 10000; // microseconds
    // How long the wheel keeps its arrow lit, and the pause between a menu
    // pick and the hook.
    static constexpr std::int64_t kWheelHighlightTime = 50000;
    static constexpr std::int64_t kPickHookPause = 100000;
    // The right-hand part of the box that steps with kArrowSteps.
    static constexpr float kArrowZoneWidth = 20;

    using Hook = void (*)(UIMenuSelector* selector, int index);
    using ChangeFunction = std::function<void(UIMenuSelector*)>;

    struct Entry {
        char name[kNameSize] = {};
        char shortName[kNameSize] = {};
        std::int32_t intValue = 0;
        float floatValue = 0;
    };

    // `menu` (null: a new empty one) becomes the selector's: takes
    // ownership. `font` is not used.
    UIMenuSelector(const char* label, const char* title, UIPopUp* menu, int flags,
                   Hook hook = nullptr, PFont* font = nullptr);
    UIMenuSelector(const char* label, const char* title, UIPopUp* menu, int flags,
                   ChangeFunction function, PFont* font = nullptr);
    ~UIMenuSelector() override;
    UIMenuSelector(const UIMenuSelector&) = delete;
    UIMenuSelector& operator=(const UIMenuSelector&) = delete;

    // --- element ---------------------------------------------------------------------
    void DetachedFromWindow() override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;

    // --- reporting --------------------------------------------------------------------
    void SetHookFunction(Hook hook) { fHook = hook; }
    Hook GetHookFunction() const { return fHook; }
    void SetChangeFunction(ChangeFunction function) { fChange = std::move(function); }
    // Keeps a copy (null: none), replacing the previous one.
    void SetNotificationMessage(PMessage* message);
    PMessage* NotificationMessage() const { return fMessage.get(); }

    // --- label and the given menu -------------------------------------------------------
    const char* Label() const { return fLabel; }
    // What the button shows.
    const PString& Caption() const { return UIButton::Label(); }
    const char* Title() const { return fTitle; }
    // Null label: empty; null title: the label. With kind 0 the caption
    // becomes "title: selected item".
    void SetLabel(const char* label, const char* title = nullptr);
    UIPopUp* Menu() const { return fMenu; }
    int Selection() const { return fSelection; }
    // Selects item `index` of the menu: the caption shows it and the mark
    // moves there.
    void SetSelection(int index);

    // --- ranges -------------------------------------------------------------------------------
    // Kind 1: the range, step and whether texts carry a sign. A minimum
    // above the maximum is refused (-1, nothing changed); otherwise 0.
    [[nodiscard]] int SetIntRange(std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                                  bool plusSign = false);
    // Kind 2: the range, step, the format of the texts and whether stepping
    // starts from a whole number. Refused (-1, nothing changed) for a
    // minimum above the maximum, a NaN bound or step, or a format that is
    // not one number conversion (see PNumberFormat.h); otherwise 0.
    [[nodiscard]] int SetFloatRange(float minimum, float maximum, float step, const char* format,
                                    bool wholeSteps = false);
    std::uint32_t Kind() const { return fKind; }

    // --- the table --------------------------------------------------------------------------
    // Each appends an entry and answers the new count; a full table takes
    // no more and answers kMaxEntries. Names are cut to 127 bytes at a
    // character boundary.
    int AssignStringValuePair(const char* name, std::int32_t value,
                              const char* shortName = nullptr);
    int AssignStringFloatValuePair(const char* name, float value);
    // Named special values of a range; the kind stays.
    int AssignSpecialStringValuePair(const char* name, std::int32_t value);
    int AssignSpecialStringFloatValuePair(const char* name, float value);
    // Empties the table first; nothing when last < first. Notes outside
    // 0 to 127 are left out.
    void AssignMIDINotes(int first, int last, int unused, int noteStyle);
    void AssignTwelveNotes(int noteStyle);
    void AssignTwelveRelativeNotes();
    // `count` is held within 0 to 12.
    void AssignTwelveRelativeNotesWithBs(int count);
    void AssignTwelveScaleDegrees();
    void Reset();
    int Count() const { return int(fEntries.size()); }
    const Entry* EntryAt(int index) const;
    int Current() const { return fCurrent; }

    // --- values -----------------------------------------------------------------------------
    void SetInt(std::int32_t value);
    void SetFloat(float value);
    std::int32_t GetInt() const;
    float GetFloat() const;
    void SetAssignedInt(std::int32_t value);
    void SetAssignedFloat(float value);
    std::int32_t GetAssignedIntValue() const;
    float GetAssignedFloatValue() const;
    int LocateSpecialValueIndex(std::int32_t value) const;
    int LocateSpecialValueIndex(float value) const;
    void SetNextValue();
    void SetPrevValue();

    // Rebuilds the menu from the table when it changed, else moves the mark.
    void GenerateMenu();
    bool IsMenuOutdated() const { return fMenuOutdated; }
    // The value box in window pixels.
    PRect PopupFrame() const;
    int SelectorFlags() const { return fFlags; }

    // The wait after an arrow step made `polls` polls after the one before
    // (0 for the press's own step), in polls.
    static int NextArrowPolls(int polls);
    // "C#4", "C#4/Db4" or "Db4" for note 0 to 127 by note style; empty
    // outside.
    static PString NoteName(int note, int noteStyle);

    struct Link;

private:
    struct HighlightLink;

    void Construct(const char* label, const char* title, UIPopUp* menu, int flags);
    int Append(const char* name, const char* shortName, std::int32_t intValue, float floatValue);
    bool IsPairKind() const { return fKind == kIntPairs || fKind == kFloatPairs; }
    bool HasEntry(int index) const { return index >= 0 && index < int(fEntries.size()); }
    int NearestIntEntry(std::int32_t value) const;
    int NearestFloatEntry(float value) const;
    void StepEntries(bool towardsHigher);
    // The caption of the current value, through the button's label setter:
    // by the kind, or the current entry's (the pair kinds' form).
    void UpdateCaption();
    void UpdateEntryCaption();
    PString RangeText() const;
    bool InsideBox(PPoint point, PRect* box) const;
    void ArrowStepping(PPoint point, PRect box);
    // The given menu (kind 0); the value menu otherwise.
    void OpenGivenMenu();
    void OpenValueMenu();
    // Shows `menu` over the box with its marked item there; null when
    // dismissed or when the selector went meanwhile (`*gone` then set).
    UIMenuItem* ShowMenu(UIPopUp* menu, bool* gone);
    void StartTypedEntry();
    // The end of a typed entry, on the thread that closes the edit.
    static void EndTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                              const PString& text, bool accepted);
    // An accepted entry that found the view lock kept from its thread: a
    // task on the window's low-resolution timer ends it once the lock can be
    // taken, and drops it only when the selector or its window has gone.
    static void RetryTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                const PString& text);
    // Kind 1 and 2: the number at the start of the text (after a copy of
    // the label and its colon); text that is no number changes nothing.
    void ApplyTypedText(const char* typed);

    // A change report: the change function, then the message (a copy, only
    // without a hook), then the hook. Taken under the view lock, delivered
    // without it.
    struct Channels {
        ChangeFunction change;
        Hook hook = nullptr;
        std::unique_ptr<PMessage> message;
        Context* context = nullptr;
    };
    Channels TakeChannels() const;
    // False when a callback took the selector away: nothing of it may be
    // touched then.
    static bool Deliver(UIMenuSelector* selector, UIWindowBase* window,
                        const std::shared_ptr<Link>& link, const Channels& channels,
                        bool pauseBeforeHook, int hookIndex);
    bool ReportChange(bool pauseBeforeHook, int hookIndex);
    void ScheduleHighlightOff();
    void CancelHighlightTask();
    void DropOwnEdit();
    // What stepping compares to tell a change: the current entry, the
    // float value or the integer value, by the kind.
    struct Stamp {
        int current;
        float floatValue;
        std::int32_t intValue;
    };
    Stamp ValueStamp() const { return {fCurrent, fFloatValue, fIntValue}; }
    bool ChangedSince(const Stamp& before) const;

    int fSelection = 0;
    char fLabel[kNameSize] = {};
    char fTitle[kNameSize] = {};
    bool fMenuLabelsPrefixed = false;
    std::unique_ptr<PMessage> fMessage;
    std::uint32_t fKind = kMenuItems;
    std::int32_t fIntMinimum = 0;
    std::int32_t fIntMaximum = 1;
    std::int32_t fIntStep = 1;
    std::int32_t fIntValue = 0;
    bool fPlusSign = false;
    float fFloatMinimum = 0;
    float fFloatMaximum = 1;
    float fFloatStep = 1;
    char fFloatFormat[16] = {};
    bool fWholeSteps = false;
    float fFloatValue = 0;
    std::vector<Entry> fEntries; // at most kMaxEntries
    int fCurrent = 0;
    UIPopUp* fMenu = nullptr; // owned, never null
    int fFlags = 0;
    bool fMenuOutdated = true;
    Hook fHook = nullptr;
    ChangeFunction fChange;

    std::shared_ptr<Link> fLink;
    std::shared_ptr<HighlightLink> fHighlightLink; // under the view lock
    // Menus let go of while one is shown (the selector's deletion, a
    // rebuilt value menu) wait for the showing's end.
    UIShownMenuKeeper fShownMenus;
};
