/*
 * Runs an editable text field with an optional caption, frame and recents list. A press in the box
 * makes MouseDown mark a new edit and start it in the window, whose functions come back through
 * the Link to EditChanged and EndEdit; these store the text and call Report. The accepted text and
 * the text being typed live under fStateMutex, while the drawn text object is changed under the
 * window's view lock. Where both are needed the view lock is taken first, and owner callbacks run
 * with the mutex released. Presses, edits and drawing share the box that RecalculateTextView
 * derives.
 */
#include "ui/widgets/UITextControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/window/UIFlyingTextControl.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The window's edit functions hold this, not the field: the destructor cuts
// it, so that an edit function called after the field was deleted (by a
// window that kept it) finds no field.
struct UITextControl::Link {
    // Atomic, because the destructor may clear it on one thread while an edit function loads it on
    // another.
    std::atomic<UITextControl*> field{nullptr};
};

namespace
{

constexpr float kNoLimit = 64000;
// Room between a caption and the field, and below a caption above it.
constexpr float kCaptionGap = 8;
constexpr float kTextInset = 4;

// The colour to draw in: the token (or its editing neighbour) through the
// colour table, `fallback` while no table resolves it.
std::uint32_t Drawable(std::uint32_t token, std::uint32_t fallback)
{
    const std::uint32_t color = p_resolve_color(token);
    return p_is_color_token(color) ? fallback : color;
}

float StandardButtonHeight(float* offset)
{
    float textOffset = 0;
    const float height = PFontEngine::Default()->GetStandardButtonHeight(&textOffset, nullptr);
    if (offset != nullptr)
        *offset = textOffset;
    return height;
}

} // namespace

// --- construction ----------------------------------------------------------------

UITextControl::UITextControl(float width, const char* label, float divider, int flags,
                             PMessage* message)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kElementFlags, 1, kNoLimit, 1, kNoLimit, 0, 0)
{
    Init(label, divider, flags, std::max(width, 32.0f));
    if (message != nullptr)
        fMessage = std::make_unique<PMessage>(*message);
}

UITextControl::UITextControl(const char* label, float divider, int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kElementFlags, 1, kNoLimit, 1, kNoLimit, 0, 0)
{
    Init(label, divider, flags, 10);
}

UITextControl::UITextControl(float width, const char* label, float divider, int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kElementFlags, 1, kNoLimit, 1, kNoLimit, 0, 0)
{
    Init(label, divider, flags, std::max(width, 10.0f));
}

UITextControl::UITextControl(float width, int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kElementFlags, 1, kNoLimit, 1, kNoLimit, 0, 0)
{
    Init(nullptr, -1, flags, std::max(width, 10.0f));
}

void UITextControl::Init(const char* label, float divider, int flags, float width)
{
    fLink = std::make_shared<Link>();
    fLink->field.store(this);
    fDivider = divider;
    fFlagWord = flags & ~kRemovedAtConstruction;
    fCaptionAbove = (fFlagWord & kCaptionAbove) != 0 ? 1 : 0;
    fWidth = width;
    fButtonHeight = StandardButtonHeight(nullptr);
    fHeight = fButtonHeight;
    // An empty label makes no caption object, so no room is set aside for a caption or its gap.
    if (label != nullptr && label[0] != 0)
        fCaption = std::make_unique<PText2>(label, nullptr, kCaptionColor);
    fText = std::make_unique<PText2>("", nullptr, kTextColor);
    RecalculateTextView();
}

UITextControl::~UITextControl()
{
    // The link is cut before anything else, so that edit functions called from here on find no
    // field. The edit's window is only noted under the mutex and called after its release, so that
    // no window code runs with it held.
    fLink->field.store(nullptr);
    UIWindowBase* editWindow = nullptr;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fDestroyed = true;
        if (fEditOpen)
            editWindow = fEditWindow;
        fEditOpen = false;
    }
    // Our edit only: another field's edit is none of this field's business.
    if (editWindow != nullptr)
        editWindow->EndEditingAsync();
}

// --- text --------------------------------------------------------------------------

const char* UITextControl::Text()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    // Each calling thread has its own copy, so a change made by another thread does not alter the
    // string this one was given. The next call on the same thread rewrites it, so callers that
    // keep the text longer should use String.
    std::string& copy = fTextCopies[std::this_thread::get_id()];
    copy = fEditingMark ? fEditedText.String() : fValue.String();
    return copy.c_str();
}

PString UITextControl::String()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fEditingMark ? fEditedText : fValue;
}

UITextControl* UITextControl::SetText(const char* text)
{
    if (text == nullptr)
        return this;
    {
        // Clearing the mark makes Text and String answer the new value at once, even while an edit
        // is open. That edit keeps running, and if it is accepted later its text replaces this
        // value.
        std::lock_guard<std::mutex> guard(fStateMutex);
        fValue = text;
        fEditingMark = false;
    }
    ShowValue();
    return this;
}

UITextControl* UITextControl::SetText(const PString& text)
{
    return SetText(text.String());
}

void UITextControl::ShowValue()
{
    UIElementWindow* window = fWindow;
    const UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked())
        return; // the lock's holder may be drawing the text object
    PString value;
    {
        // The value is read again here instead of being passed in, so that with two setters at
        // once the text drawn last is the one stored last. The mutex is taken inside the view
        // lock; taking the two in the opposite order elsewhere could deadlock.
        std::lock_guard<std::mutex> guard(fStateMutex);
        value = fValue;
    }
    // Typed or given text shows as written: brackets are not mark-up.
    fText->SetText(p_escape_text_markup(value));
    Invalidate(false);
}

// --- caption and divider ---------------------------------------------------------------

PString UITextControl::Label() const
{
    return fCaption != nullptr ? PString(fCaption->Text()) : PString();
}

UITextControl* UITextControl::SetLabel(const char* label)
{
    UIElementWindow* window = fWindow;
    const UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked())
        return this;
    if (fCaption == nullptr)
        fCaption = std::make_unique<PText2>(label, nullptr, kCaptionColor);
    else
        fCaption->SetText(label);
    // With a negative divider the box starts after the caption's measured width, and with the
    // caption above it starts below the measured height, so a new label can move the box.
    RecalculateTextView();
    Invalidate(false);
    return this;
}

UITextControl* UITextControl::SetDivider(float divider)
{
    // Counts only for a caption at the side: with the caption above, RecalculateTextView replaces
    // it with the caption's height plus the gap.
    fDivider = divider;
    RecalculateTextView();
    Invalidate(false);
    return this;
}

void UITextControl::CaptionSize(float* width, float* height) const
{
    *width = 0;
    *height = 0;
    if (fCaption == nullptr)
        return;
    int w = 0, h = 0;
    fCaption->GetExtents(&w, &h);
    *width = float(w);
    *height = float(h);
}

// --- reporting ------------------------------------------------------------------------------

UITextControl* UITextControl::SetMessage(PMessage* message)
{
    // The field keeps its own copy and the caller keeps the original. Null removes the message.
    std::unique_ptr<PMessage> copy =
        message != nullptr ? std::make_unique<PMessage>(*message) : nullptr;
    std::lock_guard<std::mutex> guard(fStateMutex);
    fMessage = std::move(copy);
    return this;
}

UITextControl* UITextControl::OnEnter(Callback callback)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fEnter = std::move(callback);
    return this;
}

UITextControl* UITextControl::OnTab(Callback callback)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fTab = std::move(callback);
    return this;
}

UITextControl* UITextControl::OnTyping(Callback callback)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fTyping = std::move(callback);
    return this;
}

void UITextControl::DoOnEnter()
{
    Callback callback;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // Called from a copy after the mutex is released: a callback that asks for Text or String
        // takes the same mutex, which is not recursive.
        callback = fEnter;
    }
    if (callback)
        callback(this);
}

void UITextControl::DoOnTyping()
{
    Callback callback;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        callback = fTyping;
    }
    if (callback)
        callback(this);
}

bool UITextControl::WasCancelled() const
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    // Describes the last edit that reached EndEdit; starting a new edit clears it.
    return fCancelled;
}

bool UITextControl::IsEditing() const
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fEditOpen;
}

void UITextControl::Report(Callback UITextControl::*which, bool enterPressed, bool cancelled)
{
    // A copy: the callback may replace the field's callbacks or delete it.
    Callback callback;
    std::unique_ptr<PMessage> message;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        callback = this->*which;
        // The message is the fallback for a missing callback, so a field with a typing callback
        // but no enter callback still posts it when an edit ends.
        if (!callback && fMessage != nullptr)
            message = std::make_unique<PMessage>(*fMessage);
    }
    // Nothing of the field is touched after the call, since it may be gone by then.
    if (callback) {
        callback(this);
        return;
    }
    UIWindowBase* window = Window();
    if (message == nullptr || window == nullptr)
        return;
    // Both flags are false for a change while typing. An accepted end sets the first and a
    // cancelled one the second, so one message code serves all three cases.
    message->ReplaceBool("enterpressed", enterPressed);
    message->ReplaceBool("cancelled", cancelled);
    message->ReplacePointer("element", this);
    (void)window->PostMessage(message.get(), GetContext());
}

// --- editing ------------------------------------------------------------------------------------

void UITextControl::RecalculateTextView()
{
    // Derives the box from the frame, in the frame's coordinates, so it must run again after a
    // change of frame, caption or divider. For a framed field from (0, 0) to (200, 24) with a
    // caption and divider 80 the box is (81, 1) to (199, 23). With divider -1 and a caption 50
    // wide it starts at 50 + 8 + 1 = 59.
    float captionWidth = 0, captionHeight = 0;
    CaptionSize(&captionWidth, &captionHeight);
    const float inset = (fFlagWord & kFramed) != 0 ? 1 : 0;
    fTextInset = kTextInset;
    float offset = 0;
    StandardButtonHeight(&offset);
    // Drawing adds this to the box's top, which already lies one pixel lower in a framed field.
    // Taking the inset off keeps the text at the same height with and without a frame.
    fTextOffset = offset - inset;
    if (fCaptionAbove != 0) {
        fCaptionHeight = captionHeight;
        // In this layout the divider is a height: a caption 14 high gives 22, and the box begins
        // below that.
        fDivider = fCaption != nullptr ? captionHeight + kCaptionGap : 0;
        fBox = PRect(fFrame.left + inset, fFrame.top + fDivider + inset, fFrame.right - inset,
                     fFrame.bottom - inset);
        return;
    }
    float x = 0;
    if (fCaption != nullptr)
        x = fDivider >= 0 ? fDivider : captionWidth + kCaptionGap;
    fBox = PRect(fFrame.left + x + inset, fFrame.top + inset, fFrame.right - inset,
                 fFrame.bottom - inset);
}

void UITextControl::EditNow()
{
    // Starts an edit as a press on the box's corner would, so the tests in MouseDown hold here
    // too: a disabled, read-only or windowless field does nothing. The box is computed first
    // because the corner is taken from it.
    RecalculateTextView();
    MouseDown(fBox.LeftTop(), 1, 0, 1);
}

void UITextControl::MouseDown(PPoint point, int /*buttons*/, int /*modifiers*/, int /*clicks*/)
{
    UIWindowBase* window = Window();
    if (window == nullptr || !IsEnabled() || (fFlagWord & kReadOnly) != 0)
        return;
    {
        const UIViewLock lock(fWindow);
        // A layout may have moved the frame since the box was computed.
        RecalculateTextView();
    }
    if (!fBox.Contains(point))
        return;
    // The last unit of the box belongs to the recents arrow, so a press there opens the list
    // instead of an edit.
    if (fRecents != nullptr && point.x > fBox.right - Unit(1)) {
        ShowRecents();
        return;
    }
    // Only read under the mutex. EndEditing must be called without it, because the end of the edit
    // comes back to EndEdit, which takes it.
    bool ownEditOpen = false;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        ownEditOpen = fEditOpen;
    }
    // Our own edit ends (accepted) and is reported before the new one's
    // marks are set, so that its end cannot clear them.
    if (ownEditOpen)
        window->EndEditing(true);
    PString initial;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // The number ties the edit functions below to this edit. If edit 1 ends late, after edit 2
        // has begun, its functions still carry 1, and EditChanged and EndEdit drop the call. The
        // marks are all set before StartEditing, so that a function called at once finds them in
        // place.
        generation = ++fGeneration;
        fEditingLook = true;
        fEditingMark = true;
        fEditOpen = true;
        fHandled = false;
        fCancelled = false;
        fEditedText = fValue;
        fEditWindow = window;
        initial = fValue;
    }
    {
        const UIViewLock lock(fWindow);
        PRect grown = fBox;
        // The frame line lies one pixel outside the box and changes colour during an edit too, so
        // the area redrawn is larger than the box.
        grown.InsetBy(-2, -2);
        Invalidate(grown, false, 0);
    }
    std::shared_ptr<Link> link = fLink;
    // Captures the link and the window, never the field itself. It answers null once the
    // destructor has cut the link, and also while the field is no longer an element of the window
    // that holds the edit.
    auto reach = [link, window]() -> UITextControl* {
        UITextControl* field = link->field.load();
        return field != nullptr && window->HasElement(field) ? field : nullptr;
    };
    // Both the view lock and the mutex are released by now, as the edit functions take them
    // themselves.
    window->StartEditing(
        fBox, initial.String(),
        [reach, generation](const PString& text, bool accepted) {
            if (UITextControl* field = reach())
                field->EditEnded(generation, text, accepted);
        },
        [reach, generation](const PString& text, char key) {
            if (UITextControl* field = reach())
                field->EditChanged(generation, text, key);
        },
        false, nullptr, false, fFlagWord);
}

void UITextControl::EditChanged(const PString& text, char key)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // This form is for callers that carry no edit number, such as ftc_modhook: it stands for
        // whichever edit is current.
        generation = fGeneration;
    }
    EditChanged(generation, text, key);
}

void UITextControl::EditEnded(const PString& text, bool accepted)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        generation = fGeneration;
    }
    EditEnded(generation, text, accepted);
}

void UITextControl::EditConfirmed()
{
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        generation = fGeneration;
    }
    // No text comes with this form. The null tells EndEdit to leave fValue as it stands while
    // still reporting an accepted end.
    EndEdit(generation, nullptr, true);
}

void UITextControl::EditChanged(std::uint64_t generation, const PString& text, char key)
{
    bool tab = false;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // A late change of an edit that has ended is no news.
        if (fDestroyed || generation != fGeneration || !fEditOpen)
            return;
        fEditedText = text;
        // A tab counts as one only when a tab callback is set; otherwise it is reported as
        // ordinary typing.
        tab = key == '\t' && fTab;
    }
    if (tab)
        Report(&UITextControl::fTab, false, false);
    else
        Report(&UITextControl::fTyping, false, false);
}

void UITextControl::EditEnded(std::uint64_t generation, const PString& text, bool accepted)
{
    EndEdit(generation, &text, accepted);
}

void UITextControl::EndEdit(std::uint64_t generation, const PString* text, bool accepted)
{
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fDestroyed || generation != fGeneration || fHandled)
            return;
        // Tested and set under one hold of the mutex, so when two ends arrive for the same edit
        // only the first passes and the field reports once.
        fHandled = true;
        fEditOpen = false;
        fEditingLook = false;
        // Every end clears the mark: an edit that was not accepted leaves
        // no edited text behind for String to answer.
        fEditingMark = false;
        fCancelled = !accepted;
        // A cancelled edit leaves the earlier value, which the drawing step below then shows
        // again.
        if (accepted && text != nullptr)
            fValue = *text;
    }
    {
        UIElementWindow* window = fWindow;
        const UIViewLock lock(window);
        // Without a window there is no lock to wait for. When a window refuses the lock only the
        // drawn text is left alone; the value is already stored and the report still goes out.
        if (window == nullptr || lock.IsLocked()) {
            PString value;
            {
                std::lock_guard<std::mutex> guard(fStateMutex);
                value = fValue;
            }
            fText->SetText(p_escape_text_markup(value));
            Invalidate(false);
            if (UIWindowBase* base = Window())
                base->Invalidate();
        }
    }
    // Cancelled and empty entries stay out of the recents list.
    if (accepted && fRecents != nullptr) {
        PString entry;
        {
            std::lock_guard<std::mutex> guard(fStateMutex);
            entry = fValue;
        }
        if (!entry.IsEmpty())
            fRecents->AddItem(entry.String());
    }
    // Comes last because the enter callback may delete the field.
    Report(&UITextControl::fEnter, accepted, !accepted);
}

void UITextControl::AddRecentsMenu(const char* name, Context* parent, RecentsCallback chosen)
{
    if (name == nullptr || parent == nullptr)
        return;
    // Fields given the same name and parent share one handler and so one list. The cast gives null
    // when nothing is found or when the context of that name is of another class, and a new
    // handler is then made. The field stores only the pointer and does not delete the handler.
    RecentItemsHandler* handler = dynamic_cast<RecentItemsHandler*>(parent->FindContext(name));
    if (handler == nullptr)
        handler = new RecentItemsHandler(name, parent);
    fRecents = handler;
    fRecentChosen = std::move(chosen);
    Invalidate(false);
}

void UITextControl::ShowRecents()
{
    UIWindowBase* window = Window();
    if (window == nullptr || fRecents == nullptr)
        return;
    // Render fills the arrow's place while this is set, hence the redraw before and after Go. No
    // view lock is held across Go itself, so the window can be drawn while the list is up.
    fRecentsOpen = true;
    PPoint where;
    {
        const UIViewLock lock(fWindow);
        where = PPoint(fBox.right, fBox.top);
        Invalidate(false);
    }
    const char* picked = fRecents->Go(where, window, this);
    PString text = picked != nullptr ? PString(picked) : PString();
    fRecentsOpen = false;
    {
        const UIViewLock lock(fWindow);
        Invalidate(false);
    }
    if (picked == nullptr)
        return;
    // Choosing an entry does not pass through EndEdit, so the enter callback and the message are
    // not used; the owner hears of it through fRecentChosen, which receives the handler and not
    // the field.
    SetText(text);
    if (fRecentChosen)
        fRecentChosen(fRecents);
}

void UITextControl::DetachedFromWindow()
{
    // A field that leaves its window takes its edit with it; the window
    // makes no end call for that, so the field ends its own edit here.
    UIWindowBase* editWindow = nullptr;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fEditOpen) {
            editWindow = fEditWindow;
            fEditOpen = false;
            fEditingLook = false;
            fEditingMark = false;
            // Makes EndEdit drop any later end of this edit, so leaving the window reports nothing
            // and the typed text is discarded in favour of fValue.
            fHandled = true;
        }
    }
    if (editWindow != nullptr)
        editWindow->EndEditingAsync();
    UIElement::DetachedFromWindow();
}

// --- element ------------------------------------------------------------------------------

void UITextControl::MouseMoved(PPoint /*point*/, UITransitMode /*mode*/, PMessage* /*message*/) {}

void UITextControl::EventOccured(int /*code*/) {}

void UITextControl::MoveTo(PPoint point, bool redraw)
{
    // An unchanged place returns early. Otherwise the base class must move the frame first,
    // because the box is computed from it.
    if (fFrame.left == point.x && fFrame.top == point.y)
        return;
    UIElement::MoveTo(point, redraw);
    RecalculateTextView();
}

void UITextControl::ResizeTo(float width, float height, bool redraw)
{
    if (fFrame.Width() == width && fFrame.Height() == height)
        return;
    UIElement::ResizeTo(width, height, redraw);
    RecalculateTextView();
}

void UITextControl::CalculatePreferredSize()
{
    float captionWidth = 0, captionHeight = 0;
    CaptionSize(&captionWidth, &captionHeight);
    // The caption's share of the width is the larger of its measured width plus the gap and the
    // divider. With a caption 50 wide, divider 80 gives 80 and divider -1 gives 58; a field width
    // of 100 then prefers 180 or 158.
    const float cw = std::max(fCaption != nullptr ? captionWidth + kCaptionGap : 0.0f, fDivider);
    const float ch = captionHeight;

    fButtonHeight = StandardButtonHeight(nullptr);
    // A fixed-height field gets the button height as its preferred, least and greatest height. In
    // the other case the heights only grow here, so larger limits set by the owner survive
    // repeated layouts.
    if ((fFlagWord & kFixedHeight) != 0) {
        fHeight = fMinHeight = fMaxHeight = fButtonHeight;
    } else {
        fHeight = std::max(fHeight, fButtonHeight);
        fMinHeight = std::max(fMinHeight, fHeight);
        fMaxHeight = std::max(fMaxHeight, fHeight);
    }

    if (fCaptionAbove == 0) {
        fPreferredWidth = fWidth + cw;
        fPreferredHeight = std::max(fHeight, ch);
        // Leaves at least 32 for the box beside the caption.
        if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            fMinWidth = cw + 32;
        if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            fMinHeight = std::max(fButtonHeight, ch);
    } else {
        fPreferredWidth = std::max(fWidth, cw);
        // A caption above adds its height and the gap: 14 + 8 = 22, so a box 24 high prefers 46 in
        // all.
        const float block = fCaption != nullptr ? ch + kCaptionGap : 0;
        fPreferredHeight = fHeight + block;
        if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            fMinWidth = cw;
        if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            fMinHeight = fButtonHeight + block;
    }

    // With the flag the maximum is pinned to the preferred size. Without it the maximum is only
    // raised where it would fall below the minimum just computed; the height follows the same
    // rule.
    if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
        fMaxWidth = fPreferredWidth;
    else
        fMaxWidth = std::max(fMaxWidth, fMinWidth);
    if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
        fMaxHeight = fPreferredHeight;
    else
        fMaxHeight = std::max(fMaxHeight, fMinHeight);
    ApplyLayoutPostProcessing();
}

void UITextControl::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    bool editing = false;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        editing = fEditingLook;
    }
    // Added to a colour token, this selects its editing neighbour. The background and outline of a
    // disabled field do not take the shift.
    const std::uint32_t shift = editing ? 0x010000 : 0;
    const bool enabled = IsEnabled();
    auto disabled = [this](std::uint32_t color) {
        return fWindow != nullptr ? fWindow->MakeDisabledColor(color)
                                  : UIElementWindow::MakeDefaultDisabledColor(color);
    };
    std::uint32_t caption = Drawable(kCaptionColor, 0xFF000000);
    std::uint32_t text = Drawable(kTextColor + shift, 0xFF000000);
    const std::uint32_t background = Drawable(kBackgroundColor + (enabled ? shift : 0), 0xFFFFFFFF);
    const std::uint32_t outline = Drawable(kOutlineColor + (enabled ? shift : 0), 0xFF0000FF);
    if (!enabled) {
        caption = disabled(caption);
        text = disabled(text);
    }
    const bool framed = (fFlagWord & kFramed) != 0;

    if (fCaption != nullptr) {
        fCaption->SetColor(caption);
        fCaption->Render(buffer, PPoint(fFrame.left, fFrame.top + (framed ? 4 : 3)),
                         kDrawModeBlend);
    }

    // Brings the box and text offset in line with the frame before either is used, as a layout can
    // change the frame between draws.
    RecalculateTextView();
    p_bufferfill_rectangle(buffer, fBox, kDrawModeBlend, background);

    const PRect savedClip = buffer->clip;
    PRect textArea = fBox;
    if (fRecents != nullptr)
        textArea.right -= Unit(1); // the recents arrow's place
    // Long text is cut at the box, and before the arrow when there is one. Intersecting with the
    // caller's clip keeps the drawing inside the area being redrawn, and the saved clip has to be
    // back before the arrow and the frame, which lie outside the text area.
    buffer->clip = savedClip & textArea;
    if (buffer->clip.IsValid()) {
        fText->SetColor(text);
        fText->Render(buffer, PPoint(fBox.left + fTextInset, fBox.top + fTextOffset),
                      kDrawModeBlend);
    }
    buffer->clip = savedClip;

    if (fRecents != nullptr) {
        // The recents arrow, one unit high, at the box's right end.
        const float unit = Unit(1);
        if (fRecentsOpen)
            p_bufferfill_rectangle(buffer, PRect(fBox.right - 16, fBox.top, fBox.right, fBox.bottom),
                                   kDrawModeBlend, Drawable(kRecentsOpenColor, 0xFFC8C8C8));
        std::uint32_t arrowColor = Drawable(kRecentsArrowColor, 0xFF000000);
        if (!enabled)
            arrowColor = disabled(arrowColor);
        if (PBufferWindow* arrow = GetCachedSVGImage(IconCode("arrv"), arrowColor, int(unit), 0)) {
            // Rounded down to a whole pixel: an arrow 16 high in a box 23 high starts 3 below the
            // box's top, not 3.5.
            const float top = fBox.top + std::floor((fBox.Height() - float(arrow->BufferHeight())) / 2);
            const PRect where(fBox.right - float(arrow->BufferWidth()), top, fBox.right,
                              top + float(arrow->BufferHeight()));
            p_copy_image_fast(*buffer, *arrow, where, kCopyModeBlend);
        }
    }

    if (framed) {
        // The frame starts where RecalculateTextView starts the box, less the one-pixel inset. The
        // two must use the same caption arithmetic, or the outline and the box drift apart.
        PRect part = fFrame;
        if (fCaptionAbove != 0) {
            part.top += fDivider;
        } else if (fCaption != nullptr) {
            float captionWidth = 0, captionHeight = 0;
            CaptionSize(&captionWidth, &captionHeight);
            part.left += fDivider >= 0 ? fDivider : captionWidth + kCaptionGap;
        }
        if (part.IsValid()) {
            // The top and bottom lines take the corners and the side lines stop one pixel short of
            // them, so that a translucent outline is not blended twice there.
            p_bufferfill_rectangle(buffer, PRect(part.left, part.top, part.right, part.top + 1),
                                   kDrawModeBlend, outline);
            p_bufferfill_rectangle(buffer,
                                   PRect(part.left, part.bottom - 1, part.right, part.bottom),
                                   kDrawModeBlend, outline);
            p_bufferfill_rectangle(buffer,
                                   PRect(part.left, part.top + 1, part.left + 1, part.bottom - 1),
                                   kDrawModeBlend, outline);
            p_bufferfill_rectangle(buffer,
                                   PRect(part.right - 1, part.top + 1, part.right, part.bottom - 1),
                                   kDrawModeBlend, outline);
        }
    }
    // These flags last for one drawing only; a call with a null buffer returns earlier and keeps
    // them.
    fFlagWord &= ~kClearedWhenDrawn;
}

// --- hook forms -----------------------------------------------------------------------------

void ftc_enterhook(UIFlyingTextControl* /*control*/, void* field)
{
    if (field == nullptr)
        return;
    // The cookie must be the UITextControl itself, as it is cast without a check. The hook carries
    // no edit number and therefore acts on the current edit.
    static_cast<UITextControl*>(field)->EditConfirmed();
}

void ftc_modhook(UIFlyingTextControl* control, char key, void* field)
{
    if (control == nullptr || field == nullptr)
        return;
    static_cast<UITextControl*>(field)->EditChanged(control->Text(), key);
}
