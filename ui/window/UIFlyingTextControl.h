#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/window/UIInputGrab.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UIWindowBase;

// One running text edit of a window, drawn by the toolkit itself exactly
// over the edited control's rectangle. It owns the UTF-8 text, the caret,
// the selection, a small undo stack and the input method's composing text;
// while it runs it is an input grab of its window (keys, typed and composed
// text, presses inside its rectangle) and the window draws it above
// everything else.
//
// Owner: the window (StartEditing) through a shared pointer; the window's
// grab list holds a second one, so a grab call that runs on the main thread
// while another thread ends the edit finishes on a live object.
//
// Threads: the grab calls come on the main thread; Render runs on the main
// thread under the window's view lock; ForceClose, the accessors and the
// set-up may run on any thread. fMutex guards every field below it; it is a
// leaf: nothing is called out of the control while it is held (hooks, the
// window, the clipboard and invalidation all run after it is let go), so the
// view lock may be held around it but never taken inside it.
class UIFlyingTextControl : public UIInputGrab,
                            public std::enable_shared_from_this<UIFlyingTextControl>
{
public:
    using EnterHook = void (*)(UIFlyingTextControl* control, void* argument);
    using ChangeHook = void (*)(UIFlyingTextControl* control, char key, void* argument);
    using CloseNotification = bool (*)(void* argument, bool accept);
    using ClosingFunction = std::function<bool(bool, UIFlyingTextControl*)>;

    // Buffers never hold less than this.
    static constexpr std::int32_t kMinimumBufferSize = 128;
    // Undo steps kept; the oldest goes first.
    static constexpr int kUndoDepth = 64;
    // Pixels between the rectangle's edges and the text.
    static constexpr float kTextInset = 3;

    // A null text counts as ""; a longer text is cut, at a character
    // boundary, to max(maxLength, kMinimumBufferSize) - 1 bytes.
    UIFlyingTextControl(PRect rect, const char* text, int maxLength, int flags, EnterHook enterHook,
                        ChangeHook changeHook, void* argument);
    ~UIFlyingTextControl() override;
    UIFlyingTextControl(const UIFlyingTextControl&) = delete;
    UIFlyingTextControl& operator=(const UIFlyingTextControl&) = delete;

    // Opens the edit in the window: records the notification, pushes the
    // grab, suppresses pop-up help and queues the set-up for the main
    // thread. The control must be owned by a shared pointer.
    void GoNonBlocking(UIWindowBase* window, CloseNotification notification, void* argument);
    void GoNonBlocking(UIWindowBase* window, ClosingFunction closing);
    // Main thread: asks for the keyboard and starts the input method over
    // the rectangle. Does nothing once the edit has ended.
    void SetupFTC();
    static void SetupFTC(void* control);
    static void SetupFTCTask(unsigned int, void* control);

    // Ends the edit: the grab goes, the drawing stops, later key, text,
    // press and hook calls do nothing. Never waits for another thread, so
    // it is safe under the view lock and on any thread. A second call does
    // nothing.
    void ForceClose(bool accept);
    // The same, from a control's destructor path: nothing is reported.
    void ForceCloseAsync();
    void SetFontSize(float size);

    // --- readers (any thread) --------------------------------------------------
    PString Text() const;
    std::string TextString() const;
    PRect Rect() const;
    std::int32_t MaxLength() const { return fMaxLength; }
    std::int32_t Flags() const { return fFlags; }
    float FontSize() const;
    // -1 while open, 0 once ended.
    std::int32_t State() const;
    bool IsCancelled() const;
    bool IsClosing() const;
    // Whether the main thread's set-up has run.
    bool IsSetUp() const;
    // Byte offsets of the caret and of the selection's other end (equal
    // when nothing is selected).
    void GetSelection(std::int32_t* caret, std::int32_t* anchor) const;
    // The composing text of the input method; empty when none.
    std::string Composition() const;
    // The horizontal scroll of the text in pixels (0: first character at
    // the left inset).
    float ScrollOffset() const;

    // --- editing (main thread; also for tests) ------------------------------------
    // Selects [anchor, caret), each clamped and moved back onto a character
    // boundary.
    void Select(std::int32_t anchor, std::int32_t caret);

    // --- drawing (main thread, under the window's view lock) ------------------------
    void Render(PBufferWindow* buffer, PRect area);
    // The caret's blink: the step of the window animation that the edit
    // runs, `elapsed` microseconds after its start. The caret shows for
    // kBlinkHalfPeriod, hides as long, and shows again at every change.
    // False (the animation ends) once the edit has ended.
    bool StepCaretBlink(unsigned long long elapsed);
    bool IsCaretVisible() const;
    static constexpr unsigned long long kBlinkHalfPeriod = 530000;

    // --- the grab ---------------------------------------------------------------
    bool GrabMouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    bool GrabMouseUp(PPoint point) override;
    bool GrabMouseMoved(PPoint point) override;
    bool GrabKey(int key, int character, int modifiers) override;
    bool GrabText(const char* text) override;
    bool GrabComposition(const char* text, int start, int length) override;

    // --- UTF-8 helpers (pure, public for tests) ----------------------------------
    // The longest prefix of text[0, length) of at most maxBytes bytes that
    // does not end inside a character.
    static std::size_t CutAtCharacterBoundary(const char* text, std::size_t length,
                                              std::size_t maxBytes);
    static std::size_t NextCharacter(const std::string& text, std::size_t offset);
    static std::size_t PreviousCharacter(const std::string& text, std::size_t offset);
    static std::size_t NextWordEnd(const std::string& text, std::size_t offset);
    static std::size_t PreviousWordStart(const std::string& text, std::size_t offset);
    // Text fit for a single-line field: line breaks and tabs become
    // spaces, other control bytes and malformed UTF-8 go.
    static std::string SanitizeSingleLine(const char* text, std::size_t length);

private:
    friend class UIWindowBase;

    // ForceClose's body; without `touchWindow` (the window is being
    // destroyed) it calls no virtual operation of the window.
    void CloseInternal(bool accept, bool touchWindow);

    struct UndoStep {
        std::string text;
        std::int32_t caret;
        std::int32_t anchor;
    };
    // What a grab call leaves to do once fMutex is let go.
    struct After {
        bool changed = false;
        bool tab = false;
        bool enter = false;
        bool escape = false;
        bool redraw = false;
        bool copy = false;
        bool paste = false;
        std::string clipboard;
    };

    void Finish(After& after);
    void Redraw();
    // Callers hold fMutex.
    bool HasSelectionLocked() const { return fCaret != fAnchor; }
    void PushUndoLocked();
    void ReplaceSelectionLocked(const std::string& insert);
    // Replaces with an undo step; false (text, selection and undo stack as
    // before) when nothing changed.
    bool ReplaceSelectionWithUndoLocked(const std::string& insert);
    void DeleteSelectionLocked();
    void MoveLocked(std::size_t to, bool extend);
    std::size_t OffsetForPointLocked(float x) const;
    float TextWidthLocked(const std::string& text, std::size_t length) const;
    void KeepCaretVisibleLocked();
    std::size_t LimitLocked() const;

    // Fields in the order of the window's edit control record; the native
    // field and window of other platforms have no counterpart here.
    mutable std::mutex fMutex;
    std::string fText; // UTF-8, at most fLimit bytes
    const std::int32_t fMaxLength;
    PRect fRect; // window pixels
    std::int32_t fState = 0;
    bool fCancelled = false;
    bool fClosing = false;
    bool fSetUp = false;
    UIWindowBase* fWindow = nullptr; // not owned; null once closed
    CloseNotification fCloseNotification = nullptr;
    void* fCloseArgument = nullptr;
    ClosingFunction fClosingFunction;
    const EnterHook fEnterHook;
    const ChangeHook fChangeHook;
    const std::int32_t fFlags;
    float fFontSize = -1;
    void* const fHookArgument;

    std::size_t fCaret = 0;  // byte offset, on a character boundary
    std::size_t fAnchor = 0; // the selection's other end
    std::vector<UndoStep> fUndo;
    std::string fComposition;
    float fScroll = 0;
    bool fCaretVisible = true;
    unsigned long long fBlinkNow = 0;  // the animation's last step
    unsigned long long fBlinkFrom = 0; // the last change, on the same clock
    bool fDragging = false;
    std::size_t fDragOrigin = 0;
};
