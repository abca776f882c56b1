#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class PBufferWindow;
class PMessage;
class PText2;
class Context;
class RecentItemsHandler;
class UIFlyingTextControl;
class UIWindowBase;

// UITextControl: the toolkit's one-line text entry. An optional caption
// (left of a divider, or above the field with kCaptionAbove) and a box that
// shows the text. The field does not edit text itself: a press in the box
// opens the window's text editor over the box (UIWindowBase::StartEditing),
// and the field reports what happens there: every change through its typing
// callback or its message ("enterpressed" false), Tab through its tab
// callback, and the end of the edit through its enter callback or its
// message ("enterpressed" true when accepted; false with "cancelled" true
// when the edit ended without acceptance, e.g. Escape).
//
// Ownership: the field owns its caption and text objects and its message
// copy; its parent owns the field. The window keeps the field's two edit
// functions; they reach the field through a shared link that the destructor
// cuts, so a late call after the field is gone does nothing.
//
// Threads: presses arrive on the window's input thread; the editor reports
// changes and the end of an edit on the main thread (an edit ended because
// another starts: on the thread starting it). Layout and drawing run on the
// main thread under the view-hierarchy lock. The field's text, the edited
// text and the marks are guarded by fStateMutex, a leaf lock never held
// while calling out or taking the view lock; so Text and String may be
// called on any thread. The view lock is taken (when granted) to change the
// shown text object and is let go before a callback runs or a message is
// posted.
class UITextControl : public UIElement
{
public:
    // --- flag word -------------------------------------------------------------
    static constexpr int kFixedHeight = 0x1;
    static constexpr int kFramed = 0x40;
    static constexpr int kRemovedAtConstruction = 0x80;
    static constexpr int kCaptionAbove = 0x100;
    static constexpr int kClearedWhenDrawn = 0x400;
    static constexpr int kReadOnly = 0x800;

    // UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
    // UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT.
    static constexpr UIFlags kElementFlags = 0xC004A;

    // Colour tokens; the editing look takes the next entry of each.
    static constexpr std::uint32_t kCaptionColor = 0xFF0000;
    static constexpr std::uint32_t kTextColor = 0xEA0000;
    static constexpr std::uint32_t kBackgroundColor = 0xE80000;
    static constexpr std::uint32_t kOutlineColor = 0xEC0000;
    // The recents arrow, and the field's right end while its menu is open.
    static constexpr std::uint32_t kRecentsArrowColor = 0xB20000;
    static constexpr std::uint32_t kRecentsOpenColor = 0xF10000;

    using Callback = std::function<void(UITextControl*)>;

    // Keeps a copy of the message (none for null); the width is at least 32.
    UITextControl(float width, const char* label, float divider, int flags, PMessage* message);
    // A width of 10.
    UITextControl(const char* label, float divider, int flags);
    // The width is at least 10.
    UITextControl(float width, const char* label, float divider, int flags);
    // No caption; the width is at least 10.
    UITextControl(float width, int flags);
    // Closes the window's edit when this field opened it, without an end
    // call.
    ~UITextControl() override;
    UITextControl(const UITextControl&) = delete;
    UITextControl& operator=(const UITextControl&) = delete;

    // --- text ------------------------------------------------------------------
    // While this field's edit is open, the text in the editor; otherwise the
    // shown text. The pointer stays valid until the calling thread next calls
    // Text on this field (each thread has its own copy), or the field goes.
    const char* Text();
    // The same as a copy.
    PString String();
    // Sets the shown text and clears the editing mark; null changes nothing.
    UITextControl* SetText(const char* text);
    UITextControl* SetText(const PString& text);

    // --- caption and divider -----------------------------------------------------
    PString Label() const;
    UITextControl* SetLabel(const char* label);
    UITextControl* SetDivider(float divider);
    float Divider() const { return fDivider; }

    // --- reporting -----------------------------------------------------------------
    // Replaces the message copy; null deletes it.
    UITextControl* SetMessage(PMessage* message);
    PMessage* Message() const { return fMessage.get(); }
    UITextControl* OnEnter(Callback callback);
    UITextControl* OnTab(Callback callback);
    UITextControl* OnTyping(Callback callback);
    void DoOnEnter();
    void DoOnTyping();
    // Whether the last edit of this field ended without acceptance (Escape,
    // or the window closing the edit as cancelled); false again once a new
    // edit starts. Enter callbacks read it to tell a cancel from a commit.
    bool WasCancelled() const;
    // Whether this field's edit is open in its window.
    bool IsEditing() const;

    // --- recent entries --------------------------------------------------------------
    // Gives the field a recents menu: the handler of that name under
    // `parent` (found there, else made as its child; the parent releases
    // it). The field then shows an arrow at the right end of its box; a
    // press on it shows the recent entries, and a chosen one becomes the
    // field's text, after which `chosen` runs with the handler. Every edit
    // that ends accepted with a non-empty text is stored as an entry.
    using RecentsCallback = std::function<void(RecentItemsHandler*)>;
    void AddRecentsMenu(const char* name, Context* parent, RecentsCallback chosen);
    RecentItemsHandler* RecentsHandler() const { return fRecents; }

    // --- editing -------------------------------------------------------------------
    // Opens the editor at once, as a press in the box does.
    void EditNow();
    void RecalculateTextView();
    PRect TextBox() const { return fBox; }
    int FlagWord() const { return fFlagWord; }

    // What the window's editor calls (also through ftc_modhook and
    // ftc_enterhook): every change with key 0 and Tab with '\t'; the end of
    // the edit with whether it was accepted. Main thread.
    void EditChanged(const PString& text, char key);
    void EditEnded(const PString& text, bool accepted);
    // The end of the edit as confirmed, the shown text left alone (the enter
    // hook's form).
    void EditConfirmed();

    // --- element --------------------------------------------------------------------
    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void CalculatePreferredSize() override;
    void EventOccured(int code) override;
    // Nothing when the frame is already there or of that size; otherwise
    // the element's move or resize and a new box.
    virtual void MoveTo(PPoint point, bool redraw);
    virtual void ResizeTo(float width, float height, bool redraw);

    // The link the window's edit functions hold (see the class comment).
    struct Link;

private:
    void Init(const char* label, float divider, int flags, float width);
    // The caption's drawn width and height; 0 without a caption.
    void CaptionSize(float* width, float* height) const;
    // Reports one change or end through the callback, else the message.
    void Report(Callback UITextControl::*which, bool enterPressed, bool cancelled);
    // The editor's reports for the edit of that generation; those of an
    // edit that is no longer this field's current one do nothing.
    void EditChanged(std::uint64_t generation, const PString& text, char key);
    void EditEnded(std::uint64_t generation, const PString& text, bool accepted);
    // The press on the recents arrow: shows the menu and takes the choice.
    void ShowRecents();
    // Once per edit: the marks cleared, the text taken when accepted and
    // `text` is given, the field redrawn, the end reported.
    void EndEdit(std::uint64_t generation, const PString* text, bool accepted);
    // The shown text object follows fValue; under the view lock when
    // granted.
    void ShowValue();

    float fDivider = -1;
    std::unique_ptr<PText2> fCaption;
    PRect fBox;
    float fTextInset = 4;
    float fTextOffset = 0;
    std::unique_ptr<PText2> fText;
    float fCaptionHeight = 0;
    std::unique_ptr<PMessage> fMessage;
    int fFlagWord = 0;
    float fWidth = 10;
    float fHeight = 0;
    float fButtonHeight = 0;
    std::int32_t fCaptionAbove = 0;
    Callback fEnter;
    Callback fTab;
    Callback fTyping;
    std::shared_ptr<Link> fLink;
    RecentItemsHandler* fRecents = nullptr; // not owned
    RecentsCallback fRecentChosen;
    std::atomic<bool> fRecentsOpen{false};

    // Guarded by fStateMutex.
    mutable std::mutex fStateMutex;
    PString fValue;      // the shown text
    PString fEditedText; // the editor's text while this field edits
    bool fEditingLook = false;
    bool fEditingMark = false; // String/Text answer the edited text
    bool fEditOpen = false;    // this field's edit is open in the window
    bool fHandled = false;     // the end of this edit was handled
    bool fCancelled = false;
    bool fDestroyed = false;
    std::uint64_t fGeneration = 0;       // counts this field's edits
    UIWindowBase* fEditWindow = nullptr; // where the open edit is; not owned
    // Text's answers, one copy per calling thread.
    std::map<std::thread::id, std::string> fTextCopies;
};

// Hook forms for driving a UIFlyingTextControl directly, with the field as
// the hook's user pointer: the change hook reports as EditChanged; the enter
// hook reports the end of the edit as accepted without touching the text.
void ftc_modhook(UIFlyingTextControl* control, char key, void* field);
void ftc_enterhook(UIFlyingTextControl* control, void* field);
