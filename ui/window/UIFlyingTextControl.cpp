/*
 * Runs a one-line text edit laid over a rectangle of a window: it takes the window's input as a
 * grab, edits a UTF-8 string by byte offsets and draws itself in Render. GoNonBlocking starts it.
 * The key and text handlers change the state under fMutex and note follow-up work in an After
 * record, which Finish carries out once the lock is free, so hooks may call back into the control.
 * Methods whose names end in Locked expect fMutex held. CloseInternal ends the edit once and
 * clears fWindow, after which redraws no longer reach the window.
 */
#include "ui/window/UIFlyingTextControl.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{

// The toolkit's key codes and modifier bits that the edit reads (the back
// end's translation table gives the same values).
constexpr int kKeyHome = 1;
constexpr int kKeyEnd = 4;
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 28;
constexpr int kKeyRight = 29;
constexpr int kKeyUp = 30;
constexpr int kKeyDown = 31;
constexpr int kKeyDelete = 127;
constexpr int kModShift = 0x1;
constexpr int kModControl = 0x2;
constexpr int kModOption = 0x4;
constexpr int kModCommand = 0x8;

// Colour tokens of the edit: the text field's selected look, the global
// selection.
constexpr std::uint32_t kBackgroundToken = 0xE90000;   // "Text field selected"
constexpr std::uint32_t kTextToken = 0xEB0000;         // "Text field text selected"
constexpr std::uint32_t kBorderToken = 0xED0000;       // "Text field border selected"
constexpr std::uint32_t kSelectionToken = 0xF10000;    // "Global selection active"
constexpr std::uint32_t kSelectedTextToken = 0xF40000; // "Text on active selection"

// An input method's composing text is shown, never stored; this bounds what
// a misbehaving one can make the edit measure and draw.
constexpr std::size_t kMaxComposition = 1024;

// A colour that is still a token after resolving has no drawable value, so the caller's fixed
// colour is used instead.
std::uint32_t EditDrawable(std::uint32_t token, std::uint32_t fallback)
{
    const std::uint32_t color = p_resolve_color(token);
    return p_is_color_token(color) ? fallback : color;
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx; the offset helpers step over
// them so that the caret does not land inside a character.
bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Bytes from 0x80 up count as word bytes, so accented and non-Latin letters belong to words and a
// word move cannot stop in the middle of a multi-byte character.
bool IsWordByte(unsigned char byte)
{
    return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') ||
           (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The length of the well-formed UTF-8 sequence at text[0, length), 0 when
// it is not one.
std::size_t SequenceLength(const unsigned char* text, std::size_t length)
{
    const unsigned char lead = text[0];
    std::size_t count = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // both fall through to the rejecting branch.
    if (lead >= 0xC2 && lead <= 0xDF)
        count = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        count = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        count = 4;
    else
        return 0;
    // A sequence cut off by the end of the input is rejected here, before the loop could read past
    // it.
    if (count > length)
        return 0;
    for (std::size_t i = 1; i < count; i++) {
        if (!IsContinuation(text[i]))
            return 0;
    }
    // Overlong forms and surrogates.
    if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] > 0x9F) ||
        (lead == 0xF0 && text[1] < 0x90) || (lead == 0xF4 && text[1] > 0x8F))
        return 0;
    return count;
}

} // namespace

// --- UTF-8 helpers -------------------------------------------------------------------

std::size_t UIFlyingTextControl::CutAtCharacterBoundary(const char* text, std::size_t length,
                                                        std::size_t maxBytes)
{
    if (text == nullptr)
        return 0;
    if (length <= maxBytes)
        return length;
    // Reading text[cut] is in range because length is greater than maxBytes here. Example: the
    // bytes 61 C3 A9 with a limit of 2 start at cut 2, a continuation byte, step back to the lead
    // at 1, and keep just the first byte.
    std::size_t cut = maxBytes;
    // Back onto the lead byte of the character that straddles the limit.
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut])))
        cut--;
    return cut;
}

// Steps over one byte, then over its continuation bytes. At or past the end it returns the text's
// size, so callers need no check of their own.
std::size_t UIFlyingTextControl::NextCharacter(const std::string& text, std::size_t offset)
{
    if (offset >= text.size())
        return text.size();
    offset++;
    while (offset < text.size() && IsContinuation(static_cast<unsigned char>(text[offset])))
        offset++;
    return offset;
}

// Mirror of NextCharacter: steps back one byte, then on to the lead byte. An offset past the end
// is first pulled back to the size, and 0 stays 0.
std::size_t UIFlyingTextControl::PreviousCharacter(const std::string& text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0)
        return 0;
    offset--;
    while (offset > 0 && IsContinuation(static_cast<unsigned char>(text[offset])))
        offset--;
    return offset;
}

// Skips separators first, then the word: in "ab  cd" offset 2 goes over the two spaces to 4 and
// ends at 6. From inside a word it ends at that word's end.
std::size_t UIFlyingTextControl::NextWordEnd(const std::string& text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    while (offset < text.size() && !IsWordByte(static_cast<unsigned char>(text[offset])))
        offset++;
    while (offset < text.size() && IsWordByte(static_cast<unsigned char>(text[offset])))
        offset++;
    return offset;
}

// Looks at the byte before the offset, so the result is the first byte of a word: in "ab  cd"
// offset 4 passes the spaces to 2 and ends at 0. From 6 it ends at 4.
std::size_t UIFlyingTextControl::PreviousWordStart(const std::string& text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    while (offset > 0 && !IsWordByte(static_cast<unsigned char>(text[offset - 1])))
        offset--;
    while (offset > 0 && IsWordByte(static_cast<unsigned char>(text[offset - 1])))
        offset--;
    return offset;
}

// Makes outside text fit for a single line: line breaks and tabs become spaces, other control
// characters and malformed UTF-8 are dropped. The result is never longer than the input, so one
// reserve is enough. Null gives an empty string.
std::string UIFlyingTextControl::SanitizeSingleLine(const char* text, std::size_t length)
{
    std::string result;
    if (text == nullptr)
        return result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    result.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const unsigned char byte = bytes[i];
        // A CR LF pair is one line break and gives one space; handled apart, its two bytes would
        // give two.
        if (byte == '\r' && i + 1 < length && bytes[i + 1] == '\n') {
            result += ' ';
            i += 2;
            continue;
        }
        if (byte == '\r' || byte == '\n' || byte == '\t') {
            result += ' ';
            i++;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            i++;
            continue;
        }
        const std::size_t count = SequenceLength(bytes + i, length - i);
        // Just the offending byte is dropped and decoding resumes at the next one, so a stray byte
        // does not take the valid characters after it along.
        if (count == 0) {
            i++;
            continue;
        }
        result.append(text + i, count);
        i += count;
    }
    return result;
}

// --- life cycle ----------------------------------------------------------------------

UIFlyingTextControl::UIFlyingTextControl(PRect rect, const char* text, int maxLength, int flags,
                                         EnterHook enterHook, ChangeHook changeHook, void* argument)
    : fMaxLength(std::max(maxLength, kMinimumBufferSize)), fRect(rect), fEnterHook(enterHook),
      fChangeHook(changeHook), fFlags(flags), fHookArgument(argument)
{
    // The limit counts bytes, so the starting text is cut at a character boundary rather than in
    // the middle of a character. A null text leaves the edit empty.
    if (text != nullptr) {
        const std::size_t length = std::strlen(text);
        fText.assign(text, CutAtCharacterBoundary(text, length, LimitLocked()));
    }
    fCaret = fText.size();
    fAnchor = 0; // the whole text selected, ready to be typed over
}

UIFlyingTextControl::~UIFlyingTextControl() = default;

// Largest text size in bytes, not characters, one less than fMaxLength: a value of 256 admits 255
// bytes.
std::size_t UIFlyingTextControl::LimitLocked() const
{
    return std::size_t(fMaxLength - 1);
}

// Stores the plain callback and its argument, then starts through the other overload with an empty
// function. That overload keeps an earlier fClosingFunction when given an empty one, and Finish
// prefers the function over this callback.
void UIFlyingTextControl::GoNonBlocking(UIWindowBase* window, CloseNotification notification,
                                        void* argument)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fCloseNotification = notification;
        fCloseArgument = argument;
    }
    GoNonBlocking(window, ClosingFunction());
}

// Starts the edit on the window. The control must be owned by a shared_ptr, since shared_from_this
// is used for the grab. A null window, or a control that has already been closed, makes the call
// do nothing.
void UIFlyingTextControl::GoNonBlocking(UIWindowBase* window, ClosingFunction closing)
{
    if (window == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing)
            return;
        if (closing)
            fClosingFunction = std::move(closing);
        // The state is set before the grab goes in, because input may arrive as soon as the window
        // knows the control. fState stays -1 while the edit runs and turns 0 on enter, escape or
        // close.
        fWindow = window;
        fState = -1;
        fCancelled = false;
    }
    // Called without fMutex, so the window may call into the control from here without a deadlock.
    window->PushInputGrab(shared_from_this());
    bool closed = false;
    {
        // Another thread may have closed the edit after fWindow was set but before the grab was in
        // place. Its RemoveInputGrab then came too early to find the grab, so it is taken out
        // again below.
        std::lock_guard<std::mutex> guard(fMutex);
        closed = fClosing;
    }
    if (closed) {
        // Ended by another thread while the grab went in.
        window->RemoveInputGrab(this);
        return;
    }
    window->DisableHelpUntilNextClick();
    std::weak_ptr<UIFlyingTextControl> weak = weak_from_this();
    // The blink runs on the window's animation thread; it holds the control
    // only weakly and ends with the edit. It lasts as long as the edit: an
    // ambient animation, which a driver waiting for the window does not
    // wait for.
    (void)window->AddAmbientAnimation([weak](unsigned long long elapsed) {
        std::shared_ptr<UIFlyingTextControl> control = weak.lock();
        return control != nullptr && control->StepCaretBlink(elapsed);
    });
    // Platform text input is started from the main thread, whichever thread began the edit. The
    // weak reference lets the control go before the task runs; the task then does nothing.
    window->ExecuteFromMainThread([weak]() {
        if (std::shared_ptr<UIFlyingTextControl> control = weak.lock())
            control->SetupFTC();
    });
    Redraw();
}

// Tells the platform that text input begins, at most once per control. It does nothing when the
// edit has closed before the queued task came round.
void UIFlyingTextControl::SetupFTC()
{
    UIWindowBase* window = nullptr;
    PRect rect;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing || fWindow == nullptr || fSetUp)
            return;
        // Set under the lock before the platform call, because CloseInternal reads it to decide
        // whether a matching PlatformTextInputEnded is due.
        fSetUp = true;
        window = fWindow;
        rect = fRect;
    }
    window->PlatformTextInputStarted(rect);
}

void UIFlyingTextControl::SetupFTC(void* control)
{
    if (control != nullptr)
        static_cast<UIFlyingTextControl*>(control)->SetupFTC();
}

// Adapter with a task's signature; the code is ignored and the record is the control itself.
void UIFlyingTextControl::SetupFTCTask(unsigned int, void* control)
{
    SetupFTC(control);
}

// Ends the edit from outside. Neither the enter hook nor the closing callbacks run on this path;
// accept is merely recorded, inverted, in fCancelled.
void UIFlyingTextControl::ForceClose(bool accept)
{
    CloseInternal(accept, true);
}

// Same path as ForceClose with the edit counted as cancelled.
void UIFlyingTextControl::ForceCloseAsync()
{
    CloseInternal(false, true);
}

// The one place that ends the edit. The first caller sets fClosing and does the work; later calls
// return at once, so their accept value has no effect. With touchWindow false the grab is still
// removed, but the platform and the drawing are left alone.
void UIFlyingTextControl::CloseInternal(bool accept, bool touchWindow)
{
    UIWindowBase* window = nullptr;
    bool wasSetUp = false;
    PRect rect;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing)
            return;
        fClosing = true;
        fState = 0;
        fCancelled = !accept;
        fDragging = false;
        fComposition.clear();
        window = fWindow;
        // Clearing fWindow under the lock keeps a later Redraw, Finish or SetupFTC from using the
        // window; the local copy serves the rest of this call.
        fWindow = nullptr;
        wasSetUp = fSetUp;
        rect = fRect;
    }
    if (window == nullptr)
        return;
    // From here on only locals are read, no members, so the rest still works if giving up the grab
    // released the last reference to the control.
    window->RemoveInputGrab(this);
    if (!touchWindow)
        return;
    if (wasSetUp) {
        // The platform call belongs on the main thread: made directly when already there, else
        // queued. The queued task captures the window and not the control, which may be gone by
        // then.
        if (window->IsMainThread())
            window->PlatformTextInputEnded();
        else
            window->ExecuteFromMainThread([window]() { window->PlatformTextInputEnded(); });
    }
    window->Invalidate(rect, 0, nullptr);
}

// A size of 0 or less selects the system font, as the measuring and drawing code checks for a size
// above 0.
void UIFlyingTextControl::SetFontSize(float size)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fFontSize = size;
    }
    Redraw();
}

// --- readers -------------------------------------------------------------------------

PString UIFlyingTextControl::Text() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return PString(fText);
}

std::string UIFlyingTextControl::TextString() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fText;
}

PRect UIFlyingTextControl::Rect() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fRect;
}

float UIFlyingTextControl::FontSize() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fFontSize;
}

std::int32_t UIFlyingTextControl::State() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fState;
}

bool UIFlyingTextControl::IsCancelled() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fCancelled;
}

bool UIFlyingTextControl::IsClosing() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fClosing;
}

bool UIFlyingTextControl::IsSetUp() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fSetUp;
}

// Both results are byte offsets into the text, read under one lock so that they belong together.
// Either pointer may be null.
void UIFlyingTextControl::GetSelection(std::int32_t* caret, std::int32_t* anchor) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (caret != nullptr)
        *caret = std::int32_t(fCaret);
    if (anchor != nullptr)
        *anchor = std::int32_t(fAnchor);
}

std::string UIFlyingTextControl::Composition() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fComposition;
}

// The offset from the last drawing: Render updates it, so an edit made since is not reflected yet.
float UIFlyingTextControl::ScrollOffset() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fScroll;
}

// --- editing -------------------------------------------------------------------------

void UIFlyingTextControl::Select(std::int32_t anchor, std::int32_t caret)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        // Brings an offset from the caller into the text: negative becomes 0, too large becomes
        // the size, and one inside a character moves back to its lead byte. In a text of one
        // two-byte character, offset 1 becomes 0.
        auto onBoundary = [this](std::int32_t offset) {
            std::size_t at = std::min(std::size_t(std::max(offset, 0)), fText.size());
            while (at > 0 && at < fText.size() &&
                   IsContinuation(static_cast<unsigned char>(fText[at])))
                at--;
            return at;
        };
        fAnchor = onBoundary(anchor);
        fCaret = onBoundary(caret);
    }
    Redraw();
}

// Saves the whole text with caret and anchor, so it must run before the change it is to undo. At
// kUndoDepth steps the oldest is dropped to make room.
void UIFlyingTextControl::PushUndoLocked()
{
    if (fUndo.size() >= std::size_t(kUndoDepth))
        fUndo.erase(fUndo.begin());
    fUndo.push_back(UndoStep{fText, std::int32_t(fCaret), std::int32_t(fAnchor)});
}

// Caret and anchor may be in either order. With nothing selected the erase has length 0, and both
// end on the same offset.
void UIFlyingTextControl::DeleteSelectionLocked()
{
    const std::size_t from = std::min(fCaret, fAnchor);
    const std::size_t to = std::max(fCaret, fAnchor);
    fText.erase(from, to - from);
    fCaret = fAnchor = from;
}

// Deletes first, so the selected bytes count as free room for the insert. What does not fit is cut
// at a character boundary: with a limit of 255 and 253 bytes left in the text, five ASCII
// characters insert two.
void UIFlyingTextControl::ReplaceSelectionLocked(const std::string& insert)
{
    DeleteSelectionLocked();
    const std::size_t room = LimitLocked() > fText.size() ? LimitLocked() - fText.size() : 0;
    const std::size_t count = CutAtCharacterBoundary(insert.data(), insert.size(), room);
    fText.insert(fCaret, insert, 0, count);
    fCaret += count;
    fAnchor = fCaret;
}

bool UIFlyingTextControl::ReplaceSelectionWithUndoLocked(const std::string& insert)
{
    // A full buffer takes nothing: no undo step and no change report then.
    PushUndoLocked();
    ReplaceSelectionLocked(insert);
    // Comparing the text also catches a selection replaced by the very same characters. In either
    // case the saved caret and anchor come back, so the selection stays as it was.
    if (fText != fUndo.back().text)
        return true;
    fText = std::move(fUndo.back().text);
    fCaret = std::size_t(fUndo.back().caret);
    fAnchor = std::size_t(fUndo.back().anchor);
    fUndo.pop_back();
    return false;
}

// Extending leaves the anchor where it is, so the selection grows or shrinks with the caret;
// otherwise the anchor follows and the selection is empty.
void UIFlyingTextControl::MoveLocked(std::size_t to, bool extend)
{
    fCaret = std::min(to, fText.size());
    if (!extend)
        fAnchor = fCaret;
}

// Width of the first length bytes in the edit's font, 0 when there is no engine, no font or no
// text. The font reference obtained here is released before returning.
float UIFlyingTextControl::TextWidthLocked(const std::string& text, std::size_t length) const
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr || length == 0)
        return 0;
    PFont* font =
        fFontSize > 0 ? engine->GetFont("system", 0, fFontSize, 0) : engine->GetSystemFont();
    if (font == nullptr)
        return 0;
    std::int32_t width = 0, height = 0;
    engine->GetTextExtents(text.data(), std::int32_t(std::min(length, text.size())), font, &width,
                           &height);
    font->Release();
    return float(width);
}

std::size_t UIFlyingTextControl::OffsetForPointLocked(float x) const
{
    // Turns the x position into a distance from the text's start by taking off the left edge and
    // inset and adding what is scrolled out of view.
    const float target = x - (fRect.left + kTextInset) + fScroll;
    if (target <= 0)
        return 0;
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = nullptr;
    if (engine != nullptr)
        font = fFontSize > 0 ? engine->GetFont("system", 0, fFontSize, 0) : engine->GetSystemFont();
    if (font == nullptr)
        return fText.size();
    // Advances add up (the measured width is their sum), so one pass over
    // the characters finds the nearest boundary.
    float pen = 0;
    std::size_t offset = 0;
    std::size_t result = fText.size();
    while (offset < fText.size()) {
        const std::size_t next = NextCharacter(fText, offset);
        std::int32_t width = 0, height = 0;
        engine->GetTextExtents(fText.data() + offset, std::int32_t(next - offset), font, &width,
                               &height);
        // A point left of a character's middle picks the boundary before it. With characters 10
        // wide and a target of 14, the first test is 14 < 5, the second 14 < 15, so the result is
        // the offset after the first character. Past the last middle the text's end remains.
        if (target < pen + float(width) / 2) {
            result = offset;
            break;
        }
        pen += float(width);
        offset = next;
    }
    font->Release();
    return result;
}

// Marks the edit's rectangle for drawing. It takes fMutex itself, so callers must have released
// it, and the window is called after the lock is dropped again.
void UIFlyingTextControl::Redraw()
{
    UIWindowBase* window = nullptr;
    PRect rect;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        window = fWindow;
        rect = fRect;
        // A change shows the caret at once and restarts its blink.
        fCaretVisible = true;
        fBlinkFrom = fBlinkNow;
    }
    if (window != nullptr)
        window->Invalidate(rect, 0, nullptr);
}

// One step of the blink; returning false after closing ends the animation. The caret shows during
// even half periods counted from fBlinkFrom, the time of the last change, and hides during odd
// ones. The window is invalidated only when the visibility flips.
bool UIFlyingTextControl::StepCaretBlink(unsigned long long elapsed)
{
    UIWindowBase* window = nullptr;
    PRect rect;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing)
            return false;
        fBlinkNow = elapsed;
        // A time earlier than the restart counts as 0; the unsigned subtraction would otherwise
        // wrap to a huge value.
        const unsigned long long since = elapsed >= fBlinkFrom ? elapsed - fBlinkFrom : 0;
        const bool visible = (since / kBlinkHalfPeriod) % 2 == 0;
        if (visible == fCaretVisible)
            return true;
        fCaretVisible = visible;
        window = fWindow;
        rect = fRect;
    }
    if (window != nullptr)
        window->Invalidate(rect, UIWindowBase::kInvalidateAmbient, nullptr);
    return true;
}

bool UIFlyingTextControl::IsCaretVisible() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fCaretVisible;
}

// Carries out what a handler noted, without fMutex on entry. The order matters: the clipboard and
// paste come first, so that the change hook sees the final text, and enter or escape come last, as
// they may end the edit.
void UIFlyingTextControl::Finish(After& after)
{
    UIWindowBase* window = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        window = fWindow;
    }
    // The edit was closed after the handler released the lock; no hook is called then.
    if (window == nullptr)
        return;
    if (after.copy)
        window->SetClipboardText(after.clipboard.c_str());
    if (after.paste) {
        const PString pasted = window->GetClipboardText();
        const std::string clean = SanitizeSingleLine(pasted.String(), std::strlen(pasted.String()));
        // The clipboard was read without the lock, so fClosing is checked again before the text is
        // touched. The guard ends with this block, which lets Redraw below take the mutex.
        std::lock_guard<std::mutex> guard(fMutex);
        if (!fClosing && !clean.empty() && ReplaceSelectionWithUndoLocked(clean))
            after.changed = true;
    }
    if (after.changed || after.redraw)
        Redraw();
    if (after.changed && fChangeHook != nullptr)
        fChangeHook(this, 0, fHookArgument);
    // The change hook tells the two reports apart by its second argument: 0 for changed text, the
    // tab character for the Tab key, which itself inserts nothing.
    if (after.tab && fChangeHook != nullptr)
        fChangeHook(this, char(kKeyTab), fHookArgument);
    if (after.enter) {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            // A change or tab hook above, or another thread, may have closed the edit; enter is
            // then not reported.
            if (fClosing)
                return;
            fCancelled = false;
            fState = 0;
        }
        // Enter records an accepted result but leaves the grab and fWindow in place; the edit goes
        // on taking input until something closes it.
        if (fEnterHook != nullptr)
            fEnterHook(this, fHookArgument);
    }
    if (after.escape) {
        CloseNotification notification = nullptr;
        void* argument = nullptr;
        ClosingFunction closing;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            if (fClosing)
                return;
            fCancelled = true;
            fState = 0;
            notification = fCloseNotification;
            argument = fCloseArgument;
            // Copied under the lock and called outside it, so the callback can close the control,
            // which needs the same mutex.
            closing = fClosingFunction;
        }
        // Only one of the two is called, the function first. The false both receive says that the
        // edit was not accepted.
        if (closing)
            (void)closing(false, this);
        else if (notification != nullptr)
            (void)notification(argument, false);
    }
}

// --- the grab ------------------------------------------------------------------------

bool UIFlyingTextControl::GrabKey(int key, int /*character*/, int modifiers)
{
    // Collects the outcome while the lock is held. Finish locks the same non-recursive mutex, so
    // it must be called after the guard's block has ended.
    After after;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing)
            return false;
        // While an input method composes, the keys are its own.
        if (!fComposition.empty())
            return true;
        const bool extend = (modifiers & kModShift) != 0;
        // Control with Option is AltGr on some layouts: that key types a
        // character (its text follows) and is no shortcut.
        const bool command =
            (modifiers & (kModControl | kModCommand)) != 0 && (modifiers & kModOption) == 0;
        // The selection's ends in text order, taken before any change; the arrow keys, copy and
        // cut below use them.
        const std::size_t from = std::min(fCaret, fAnchor);
        const std::size_t to = std::max(fCaret, fAnchor);
        switch (key) {
        case kKeyReturn:
            after.enter = true;
            break;
        case kKeyEscape:
            after.escape = true;
            break;
        case kKeyTab:
            after.tab = true;
            break;
        case kKeyBackspace:
        case kKeyDelete:
            if (HasSelectionLocked()) {
                PushUndoLocked();
                DeleteSelectionLocked();
                after.changed = true;
            } else {
                // Without a selection the keys erase from the caret: Backspace leftwards, Delete
                // rightwards, by a word with a shortcut modifier. In "foo bar" with the caret at
                // 7, Backspace with Control has end 7 and start 4 and leaves "foo ".
                const std::size_t end =
                    key == kKeyBackspace
                        ? fCaret
                        : (command ? NextWordEnd(fText, fCaret) : NextCharacter(fText, fCaret));
                const std::size_t start = key == kKeyBackspace
                                              ? (command ? PreviousWordStart(fText, fCaret)
                                                         : PreviousCharacter(fText, fCaret))
                                              : fCaret;
                // At the text's start or end there is nothing to erase, so no undo step is saved
                // and no change is reported.
                if (end > start) {
                    PushUndoLocked();
                    fText.erase(start, end - start);
                    fCaret = fAnchor = start;
                    after.changed = true;
                }
            }
            break;
        case kKeyLeft:
            // The word move comes first. A plain arrow on a selection only drops it, leaving the
            // caret at the selection's left end; otherwise the caret moves one character.
            if (command)
                MoveLocked(PreviousWordStart(fText, fCaret), extend);
            else if (HasSelectionLocked() && !extend)
                MoveLocked(from, false);
            else
                MoveLocked(PreviousCharacter(fText, fCaret), extend);
            after.redraw = true;
            break;
        case kKeyRight:
            if (command)
                MoveLocked(NextWordEnd(fText, fCaret), extend);
            else if (HasSelectionLocked() && !extend)
                MoveLocked(to, false);
            else
                MoveLocked(NextCharacter(fText, fCaret), extend);
            after.redraw = true;
            break;
        // With a single line, Up and Down have no other line to go to and act as Home and End.
        case kKeyHome:
        case kKeyUp:
            MoveLocked(0, extend);
            after.redraw = true;
            break;
        case kKeyEnd:
        case kKeyDown:
            MoveLocked(fText.size(), extend);
            after.redraw = true;
            break;
        default:
            if (!command)
                break; // typed characters arrive as text
            switch (key) {
            case 'A':
                fAnchor = 0;
                fCaret = fText.size();
                after.redraw = true;
                break;
            case 'C':
            case 'X':
                if (!HasSelectionLocked())
                    break;
                after.copy = true;
                // Taken out before a cut deletes the selection; Finish hands it to the window's
                // clipboard after the lock is released.
                after.clipboard = fText.substr(from, to - from);
                if (key == 'X') {
                    PushUndoLocked();
                    DeleteSelectionLocked();
                    after.changed = true;
                }
                break;
            case 'V':
                // Only noted here, since reading the clipboard calls the window; Finish inserts
                // the text.
                after.paste = true;
                break;
            case 'Z':
                // The step is removed as it is applied and the present state is not saved, so an
                // undo cannot itself be undone. The change hook hears of it like any other edit.
                if (!fUndo.empty()) {
                    UndoStep step = std::move(fUndo.back());
                    fUndo.pop_back();
                    fText = std::move(step.text);
                    fCaret = std::min(std::size_t(step.caret), fText.size());
                    fAnchor = std::min(std::size_t(step.anchor), fText.size());
                    after.changed = true;
                }
                break;
            default:
                break;
            }
            break;
        }
    }
    Finish(after);
    // Every key belongs to the edit while it runs, used or not.
    return true;
}

// Takes committed text, typed or from an input method. It replaces the selection and the composing
// text, and counts as one undo step when the text changes. Null is treated as empty.
bool UIFlyingTextControl::GrabText(const char* text)
{
    After after;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing)
            return false;
        if (!fComposition.empty()) {
            fComposition.clear();
            after.redraw = true;
        }
        const std::string clean = SanitizeSingleLine(text, text != nullptr ? std::strlen(text) : 0);
        if (!clean.empty())
            after.changed = ReplaceSelectionWithUndoLocked(clean);
    }
    Finish(after);
    return true;
}

// Replaces the composing text as a whole; fText and the undo steps stay untouched. Empty or null
// text ends the composition, and with it GrabKey's swallowing of keys.
bool UIFlyingTextControl::GrabComposition(const char* text, int /*start*/, int /*length*/)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing)
            return false;
        const std::size_t length = text != nullptr ? std::strlen(text) : 0;
        const std::string clean = SanitizeSingleLine(text, length);
        fComposition.assign(clean, 0,
                            CutAtCharacterBoundary(clean.data(), clean.size(), kMaxComposition));
    }
    Redraw();
    return true;
}

bool UIFlyingTextControl::GrabMouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing || !fRect.Contains(point))
            return false;
        // A press outside goes on to the window, which accepts the edit.
        if ((buttons & 1) == 0)
            return true;
        // The offset falls on a character boundary, so it can serve as caret or anchor directly.
        const std::size_t offset = OffsetForPointLocked(point.x);
        if (clicks >= 3) {
            fAnchor = 0;
            fCaret = fText.size();
        } else if (clicks == 2) {
            // A double click grows the offset both ways over word bytes: in "foo bar" offset 5
            // selects 4 to 7. Between two separators neither loop moves and the selection is
            // empty.
            std::size_t start = offset;
            std::size_t end = offset;
            while (start > 0 && IsWordByte(static_cast<unsigned char>(fText[start - 1])))
                start--;
            while (end < fText.size() && IsWordByte(static_cast<unsigned char>(fText[end])))
                end++;
            fAnchor = start;
            fCaret = end;
        } else if ((modifiers & kModShift) != 0) {
            // The anchor stays, so a press with Shift extends the selection to the point.
            fCaret = offset;
        } else {
            fAnchor = fCaret = offset;
        }
        // Set for each kind of click, so dragging after a double or triple click moves the caret
        // end while the anchor stays.
        fDragging = true;
    }
    Redraw();
    return true;
}

// There is no check against the rectangle: a drag may leave it, and OffsetForPointLocked then
// gives the text's start or end, or a position in the scrolled text. Without a press inside first,
// the move is not taken.
bool UIFlyingTextControl::GrabMouseMoved(PPoint point)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fClosing || !fDragging)
            return false;
        fCaret = OffsetForPointLocked(point.x);
    }
    Redraw();
    return true;
}

// Takes only the release that ends a drag begun here; other releases are reported as not handled.
bool UIFlyingTextControl::GrabMouseUp(PPoint /*point*/)
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (fClosing || !fDragging)
        return false;
    fDragging = false;
    return true;
}

// --- drawing -------------------------------------------------------------------------

void UIFlyingTextControl::Render(PBufferWindow* buffer, PRect area)
{
    // Held for the whole drawing, so text, caret and scroll match. Nothing called below may lock
    // it again, which is why the widths are measured here directly.
    std::lock_guard<std::mutex> guard(fMutex);
    if (fClosing || buffer == nullptr)
        return;
    // The buffer's clip is narrowed several times below and must be put back on each way out after
    // that.
    const PRect saved = buffer->clip;
    const PRect clip = saved & area & fRect;
    if (!clip.IsValidAndNotEmpty())
        return;
    buffer->clip = clip;

    const std::uint32_t background = EditDrawable(kBackgroundToken, 0xFFFFFFFF);
    const std::uint32_t textColor = EditDrawable(kTextToken, 0xFF000000);
    p_bufferfill_rectangle(buffer, fRect, kDrawModeOpaque, background);
    p_bufferfill_border(buffer, fRect, kDrawModeOpaque, EditDrawable(kBorderToken, 0xFF089EFD));

    PFontEngine* engine = PFontEngine::Default();
    PFont* font = nullptr;
    if (engine != nullptr)
        font = fFontSize > 0 ? engine->GetFont("system", 0, fFontSize, 0) : engine->GetSystemFont();
    if (font == nullptr) {
        buffer->clip = saved;
        return;
    }

    // The composing text shows at the caret, in the text, until committed.
    std::string shown = fText;
    std::size_t caret = fCaret;
    std::size_t selFrom = std::min(fCaret, fAnchor);
    std::size_t selTo = std::max(fCaret, fAnchor);
    const std::size_t compFrom = fCaret;
    if (!fComposition.empty()) {
        shown.insert(fCaret, fComposition);
        // The caret sits behind the composing text, and the selection is shown as empty meanwhile,
        // although fCaret and fAnchor still hold it for the commit.
        caret = fCaret + fComposition.size();
        selFrom = selTo = caret;
    }
    // Measures the shown text, composition included, so offsets given to it must refer to that and
    // not to fText.
    auto widthOf = [&](std::size_t length) {
        if (length == 0)
            return 0;
        std::int32_t w = 0, h = 0;
        engine->GetTextExtents(shown.data(), std::int32_t(length), font, &w, &h);
        return int(w);
    };
    std::int32_t total = 0, lineHeight = 0;
    // An empty text is measured as one space to get a line height for the caret; its width is then
    // set back to 0.
    engine->GetTextExtents(shown.empty() ? " " : shown.data(),
                           std::int32_t(shown.empty() ? 1 : shown.size()), font, &total,
                           &lineHeight);
    if (shown.empty())
        total = 0;
    const float caretX = float(widthOf(caret));

    // Horizontal scroll: the caret stays inside, and no room is wasted
    // right of the text's end.
    PRect inner = fRect;
    inner.InsetBy(kTextInset, 1);
    // One pixel is kept free for the caret at the text's end, and the room is at least 1 however
    // narrow the edit is.
    const float room = std::max(1.0f, inner.Width() - 1);
    // With room 100 and text and caret at 250, the scroll becomes 150. If the text then shrinks to
    // 120 with the caret at its end, the second test sets 120, and the third, seeing 0 left
    // against 100, sets 20, which fills the room again.
    if (caretX - fScroll > room)
        fScroll = caretX - room;
    if (caretX < fScroll)
        fScroll = caretX;
    if (float(total) - fScroll < room)
        fScroll = std::max(0.0f, float(total) - room);

    // One pixel in from the edges, so that scrolled text does not run over the border drawn above.
    const PRect innerClip = clip & fRect.InsetByTmp(1, 1);
    buffer->clip = innerClip;
    const float originX = std::floor(inner.left - fScroll);
    const float textTop = std::floor(fRect.top + (fRect.Height() - float(lineHeight)) / 2);
    const std::int32_t penX = std::int32_t(originX);
    const std::int32_t penY = std::int32_t(textTop);

    if (selTo > selFrom) {
        const PRect selection(originX + float(widthOf(selFrom)), inner.top,
                              originX + float(widthOf(selTo)), inner.bottom);
        p_bufferfill_rectangle(buffer, selection, kDrawModeOpaque,
                               EditDrawable(kSelectionToken, 0xFF089EFD));
        // The whole text is drawn twice at the same position: first in the normal colour, then in
        // the selected colour clipped to the selection. The glyphs line up even where the
        // selection cuts the run.
        engine->RenderTextUsingFont(shown.data(), std::int32_t(shown.size()), font, total,
                                    lineHeight, textColor, buffer, penX, penY);
        buffer->clip = innerClip & selection;
        if (buffer->clip.IsValidAndNotEmpty())
            engine->RenderTextUsingFont(shown.data(), std::int32_t(shown.size()), font, total,
                                        lineHeight, EditDrawable(kSelectedTextToken, 0xFFFFFFFF),
                                        buffer, penX, penY);
        buffer->clip = innerClip;
    } else {
        engine->RenderTextUsingFont(shown.data(), std::int32_t(shown.size()), font, total,
                                    lineHeight, textColor, buffer, penX, penY);
        // The caret is drawn only without a selection, one pixel wide and as high as the line.
        // During a composition the selection counts as empty, so the caret shows then too.
        if (fCaretVisible) {
            const PRect caretRect(originX + caretX, textTop, originX + caretX + 1,
                                  textTop + float(lineHeight));
            p_bufferfill_rectangle(buffer, caretRect, kDrawModeOpaque, textColor);
        }
    }
    if (!fComposition.empty()) {
        // Underlines the composing text in the line's lowest pixel row, from where it was inserted
        // to the caret at its end.
        const float x0 = originX + float(widthOf(compFrom));
        const float y = textTop + float(lineHeight) - 1;
        p_bufferfill_rectangle(buffer, PRect(x0, y, originX + caretX, y + 1), kDrawModeOpaque,
                               textColor);
    }
    // Released after the last use, since widthOf still measures with the font for the underline.
    font->Release();
    buffer->clip = saved;
}
