#include "ui/widgets/UIValueMenu.h"

#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr char kInvalid[] = "<Invalid>";

bool IsSeparatorOrHeading(const char* label)
{
    return label[0] == '-' && label[1] == '-';
}

// The longest head of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence (continuation bytes are never cut from their lead).
std::size_t CharacterCut(const char* text, std::size_t maxBytes)
{
    const std::size_t length = std::strlen(text);
    if (length <= maxBytes)
        return length;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut--;
    return cut;
}

// The parts of a format with one integer conversion: the text before and
// after it, and the conversion's flags, width and letter.
struct IntegerFormat {
    std::string before;
    std::string after;
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    char conversion = 0;
};

constexpr int kMaxFormatWidth = 64;

// Parses a format that holds exactly one integer conversion; false for any
// other (a %s or %n among them, which would read or write what the call
// never passed).
bool ParseIntegerFormat(const char* format, IntegerFormat* parsed)
{
    if (format == nullptr || std::strlen(format) > 127)
        return false;
    IntegerFormat result;
    std::string* text = &result.before;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%') {
            *text += *p;
            continue;
        }
        p++;
        if (*p == '%') {
            *text += '%';
            continue;
        }
        if (result.conversion != 0)
            return false;
        for (;; p++) {
            if (*p == '-')
                result.leftAlign = true;
            else if (*p == '0')
                result.zeroPad = true;
            else if (*p == '+')
                result.plus = true;
            else if (*p == ' ')
                result.space = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9') {
            result.width = result.width * 10 + (*p - '0');
            if (result.width > kMaxFormatWidth)
                return false;
            p++;
        }
        if (*p != 'd' && *p != 'i' && *p != 'u' && *p != 'x' && *p != 'X')
            return false;
        result.conversion = *p;
        text = &result.after;
    }
    if (result.conversion == 0)
        return false;
    *parsed = result;
    return true;
}

// The value printed as the format says, as printf would with an int (d, i)
// or its unsigned reinterpretation (u, x, X).
std::string ApplyIntegerFormat(const IntegerFormat& f, int value)
{
    std::string digits;
    std::size_t signLength = 0;
    if (f.conversion == 'd' || f.conversion == 'i') {
        const long long v = value;
        digits = std::to_string(v < 0 ? -v : v);
        const char sign = v < 0 ? '-' : f.plus ? '+' : f.space ? ' ' : '\0';
        if (sign != '\0') {
            digits.insert(digits.begin(), sign);
            signLength = 1;
        }
    } else {
        unsigned int v = static_cast<unsigned int>(value);
        if (f.conversion == 'u') {
            digits = std::to_string(v);
        } else {
            const char* set = f.conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            do {
                digits.insert(digits.begin(), set[v & 0xF]);
                v >>= 4;
            } while (v != 0);
        }
    }
    std::string body = digits;
    const std::size_t width = std::size_t(f.width);
    if (body.size() < width) {
        const std::size_t pad = width - body.size();
        if (f.leftAlign)
            body.append(pad, ' ');
        else if (f.zeroPad)
            body.insert(signLength, pad, '0');
        else
            body.insert(0, pad, ' ');
    }
    return f.before + body + f.after;
}

} // namespace

// Shared by the menu and its wheel task: the task puts the arrow out only
// while the link still names the menu. Both sides use it under the window's
// view lock; the menu unlinks it when a newer wheel step, its removal from
// the window or its deletion makes the task moot.
template <typename T> struct UIUniversalMenu<T>::HighlightLink {
    std::atomic<UIUniversalMenu<T>*> menu{nullptr};
};

// --- construction ---------------------------------------------------------------

template <typename T>
UIUniversalMenu<T>::UIUniversalMenu(int flags)
    : UIButton("", static_cast<PMessage*>(nullptr), nullptr), fFlags(flags), fPopUp(new UIPopUp())
{
    SetBehaviour(static_cast<long long>(kBoxSpansFrame));
    SetLayout((flags & kArrows) != 0 ? kValueLook : kMenuLook);
    SetFlags((Flags() & ~UI_ADJUST_MINIMUM_WIDTH) | UI_ADJUST_MINIMUM_HEIGHT);
}

template <typename T> UIUniversalMenu<T>::~UIUniversalMenu()
{
    CancelHighlightTask();
    fShownMenus.LetGo(fPopUp, true);
}

template <typename T> void UIUniversalMenu<T>::DetachedFromWindow()
{
    CancelHighlightTask();
    UIButton::DetachedFromWindow();
}

template <typename T> void UIUniversalMenu<T>::AddEntry(const char* label, T value)
{
    auto entry = std::make_unique<Entry>();
    const char* text = label != nullptr ? label : "";
    const std::size_t length = CharacterCut(text, Entry::kLabelSize - 1);
    std::memcpy(entry->label, text, length);
    entry->label[length] = '\0';
    entry->value = value;
    fEntries.push_back(std::move(entry));
}

template <typename T> auto UIUniversalMenu<T>::EntryAt(int index) const -> const Entry*
{
    return index >= 0 && index < int(fEntries.size()) ? fEntries[std::size_t(index)].get()
                                                      : nullptr;
}

template <typename T> int UIUniversalMenu<T>::IndexOfValue(T value) const
{
    for (std::size_t i = 0; i < fEntries.size(); i++)
        if (fEntries[i]->value == value)
            return int(i);
    return -1;
}

// --- value --------------------------------------------------------------------------

template <typename T> void UIUniversalMenu<T>::SetValue(T value)
{
    if (!fWidthFixed) {
        float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
        GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
        SetSizeLimits(1, 64000, minHeight, maxHeight, weight, ortho);
        const char* longest = "";
        for (const auto& entry : fEntries)
            if (std::strlen(entry->label) > std::strlen(longest))
                longest = entry->label;
        UIButton::SetLabel(longest[0] != '\0' ? longest : kInvalid, true);
        // Every measuring starts from the declared limits, so the width of
        // the longest label is kept by declaring it the minimum: shorter
        // labels keep it, a wider one still grows the button.
        float width = 0, height = 0;
        GetPreferredSize(&width, &height);
        SetSizeLimits(std::max(1.0f, width), 64000, minHeight, maxHeight, weight, ortho);
        fWidthFixed = true;
    }
    fValue = value;
    PString label;
    if (fRangeMode) {
        if (fValue < fMinimum)
            fValue = fMinimum;
        if (fValue > fMaximum)
            fValue = fMaximum;
        IntegerFormat format;
        if (ParseIntegerFormat(fFormat, &format))
            label = PString(ApplyIntegerFormat(format, int(fValue)));
    } else {
        const int index = IndexOfValue(fValue);
        label = index >= 0 ? PString(fEntries[std::size_t(index)]->label) : PString(kInvalid);
    }
    if (label != UIButton::Label())
        UIButton::SetLabel(label, true);
}

template <typename T> void UIUniversalMenu<T>::Step(bool towardsLater)
{
    if (fRangeMode) {
        // In a wide type, so that a step past a limit of T clamps instead of
        // wrapping round.
        const long long next = towardsLater ? (long long)fValue + (long long)fStep
                                            : (long long)fValue - (long long)fStep;
        const long long clamped = std::clamp(next, (long long)fMinimum, (long long)fMaximum);
        SetValue(T(clamped));
        return;
    }
    const int count = int(fEntries.size());
    const int current = IndexOfValue(fValue);
    if (current < 0)
        return;
    const int direction = towardsLater ? 1 : -1;
    for (int i = current + direction; i >= 0 && i < count; i += direction) {
        if (!IsSeparatorOrHeading(fEntries[std::size_t(i)]->label)) {
            SetValue(fEntries[std::size_t(i)]->value);
            return;
        }
    }
    SetValue(fEntries[std::size_t(current)]->value);
}

template <typename T> void UIUniversalMenu<T>::SetNextValue()
{
    Step((fFlags & kReversed) == 0);
}

template <typename T> void UIUniversalMenu<T>::SetPrevValue()
{
    Step((fFlags & kReversed) != 0);
}

template <typename T> bool UIUniversalMenu<T>::IsSafeIntegerFormat(const char* format)
{
    IntegerFormat parsed;
    return ParseIntegerFormat(format, &parsed);
}

template <typename T>
int UIUniversalMenu<T>::SetRange(T minimum, T maximum, T step, const char* format)
{
    if (minimum > maximum || !IsSafeIntegerFormat(format))
        return -1;
    fMinimum = minimum;
    fMaximum = maximum;
    fStep = step;
    std::strncpy(fFormat, format, sizeof(fFormat) - 1);
    fFormat[sizeof(fFormat) - 1] = '\0';
    fRangeMode = true;
    return 0;
}

// --- menu and subscribers -------------------------------------------------------------

template <typename T> void UIUniversalMenu<T>::GenerateMenu()
{
    delete fPopUp;
    fPopUp = new UIPopUp();
    for (const auto& entry : fEntries) {
        const char* label = entry->label;
        if (std::strcmp(label, "--") == 0) {
            fPopUp->AddSeparatorItem();
        } else if (IsSeparatorOrHeading(label)) {
            UIMenuItem* item = fPopUp->AddItem(new UIMenuItem(label + 2, 0u, 0, 4));
            item->SetEnabled(false);
        } else {
            UIMenuItem* item = fPopUp->AddItem(new UIMenuItem(label, 0u, 0, 4));
            if (entry->value == fValue)
                item->SetMarked(true);
        }
    }
}

template <typename T> UIUniversalMenu<T>* UIUniversalMenu<T>::OnSelection(Subscriber function)
{
    fSubscribers.push_back(std::make_unique<Subscriber>(std::move(function)));
    return this;
}

template <typename T> void UIUniversalMenu<T>::CallAllSubscribers()
{
    CallSubscribersIn(Window());
}

template <typename T> void UIUniversalMenu<T>::CallSubscribersIn(UIWindowBase* window)
{
    // The menu is deleted under its window's view lock: held here, a menu
    // found in the window stays until the lock goes, unless a subscriber
    // takes it away (a list rebuilt on the choice), which is why it is
    // looked for again after each. The subscribers are copied first, as the
    // one that deletes the menu deletes them too. A window that refuses the
    // lock is closing, and its menus with it: nothing is called.
    UIViewLock lock(window);
    if (window != nullptr && (!lock.IsLocked() || !window->HasElement(this)))
        return;
    std::vector<Subscriber> subscribers;
    subscribers.reserve(fSubscribers.size());
    for (const std::unique_ptr<Subscriber>& subscriber : fSubscribers)
        subscribers.push_back(*subscriber);
    for (std::size_t i = 0; i < subscribers.size(); i++) {
        if (i > 0 && window != nullptr && !window->HasElement(this))
            return;
        subscribers[i](this);
    }
}

// --- input ------------------------------------------------------------------------------

template <typename T>
bool UIUniversalMenu<T>::InsideBox(PPoint point, PRect* frame, float* x, float* y, float* w,
                                   float* h) const
{
    *frame = fFrame;
    GetBoxXYWH(x, y, w, h);
    return point.x >= frame->left + *x && point.x < frame->left + *x + *w &&
           point.y >= frame->top + *y && point.y < frame->top + *y + *h;
}

template <typename T> void UIUniversalMenu<T>::InvalidateFrame()
{
    Invalidate();
}

template <typename T> int UIUniversalMenu<T>::NextArrowPolls(int polls)
{
    if (polls <= 0)
        return kArrowFirstPolls;
    if (polls == kArrowFirstPolls)
        return kArrowSecondPolls;
    return polls >= kArrowLastPolls + 2 ? polls - 1 : kArrowLastPolls;
}

template <typename T> void UIUniversalMenu<T>::MouseDown(PPoint point, int buttons, int, int clicks)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    PRect frame;
    float x = 0, y = 0, w = 0, h = 0;
    {
        UIViewLock lock(window);
        if (!InsideBox(point, &frame, &x, &y, &w, &h))
            return;
    }
    window->DisableHelpUntilNextClick(true);
    if (buttons == 1) {
        const float arrowEdge = std::min(frame.left + x + w, frame.right) - (h - 4);
        if ((fFlags & kArrows) != 0 && point.x > arrowEdge) {
            ArrowStepping(point, frame, y, h);
            return;
        }
        if (clicks == 2)
            return;
        if ((fFlags & kClickOpens) != 0)
            OpenPopUp();
        return;
    }
    if ((fFlags & kOtherButtonsOpen) != 0)
        OpenPopUp();
}

template <typename T>
void UIUniversalMenu<T>::ArrowStepping(PPoint point, PRect frame, float boxY, float boxHeight)
{
    UIWindowBase* window = Window();
    const T before = fValue;
    const bool upper = point.y < frame.top + boxY + std::floor(boxHeight * 0.5f);
    {
        UIViewLock lock(window);
        SetArrowHighlight(upper ? 1 : 2);
    }
    // The first step is the press's own, so that a click shorter than the
    // first wait steps exactly once; the loop steps after each wait while
    // the button is held.
    upper ? SetNextValue() : SetPrevValue();
    InvalidateFrame();
    int polls = 0;
    window->TrackMouseButton([this, upper, &polls](PPoint) {
        if (polls > 0) {
            upper ? SetNextValue() : SetPrevValue();
            InvalidateFrame();
        }
        polls = NextArrowPolls(polls);
        return int(polls * kArrowPollTime);
    });
    {
        UIViewLock lock(window);
        SetArrowHighlight(0);
    }
    if (fValue != before)
        CallSubscribersIn(window);
    // A subscriber may have taken the menu away.
    UIViewLock lock(window);
    if (window->HasElement(this))
        InvalidateFrame();
}

template <typename T> void UIUniversalMenu<T>::OpenPopUp()
{
    UIWindowBase* window = Window();
    PPoint at;
    UIPopUp* popUp = nullptr;
    {
        UIViewLock lock(window);
        GenerateMenu();
        popUp = fPopUp;
        float t = 0;
        if (UIMenuItem* last = fPopUp->ItemAt(fLastChosen);
            last != nullptr && fPopUp->Parent() == nullptr)
            t = last->Frame().top;
        float x = 0, y = 0, w = 0, h = 0;
        GetBoxXYWH(&x, &y, &w, &h);
        at = PPoint(fFrame.left + x, std::max(1.0f, fFrame.top + y - t));
    }
    // The pop-up is rebuilt only here, on this thread, so it stays while the
    // menu is open, unless the menu itself goes meanwhile.
    const auto showing = fShownMenus.Begin();
    UIMenuItem* item = popUp->Go2(at, window, this);
    // The menu was deleted while its pop-up was open: nothing of it may be
    // touched.
    if (UIShownMenuKeeper::End(showing).ownerGone)
        return;
    if (item == nullptr)
        return;
    {
        UIViewLock lock(window);
        if (!window->HasElement(this))
            return;
        const int index = popUp->IndexOf(item);
        if (index < 0 || index >= int(fEntries.size()))
            return;
        fLastChosen = index;
        SetValue(fEntries[std::size_t(index)]->value);
    }
    CallSubscribersIn(window);
}

template <typename T> void UIUniversalMenu<T>::MouseUp(PPoint)
{
    if (ArrowHighlight() > 0) {
        SetArrowHighlight(0);
        Invalidate();
    }
}

template <typename T> void UIUniversalMenu<T>::MouseWheel(PPoint point, float delta, int)
{
    UIWindowBase* window = Window();
    PRect frame;
    float x = 0, y = 0, w = 0, h = 0;
    if (window == nullptr || !InsideBox(point, &frame, &x, &y, &w, &h))
        return;
    window->DisableHelpUntilNextClick(true);
    if (delta > 0) {
        SetArrowHighlight(1);
        InvalidateFrame();
        SetNextValue();
    } else if (delta < 0) {
        SetArrowHighlight(2);
        InvalidateFrame();
        SetPrevValue();
    }
    CallSubscribersIn(window);
    // The main thread is the host's: the arrow stays lit for a while without
    // holding it; a timer task puts it out. A subscriber may have taken the
    // menu away (then there is nothing to put out).
    if (delta != 0 && window->HasElement(this))
        ScheduleHighlightOff();
}

template <typename T> void UIUniversalMenu<T>::CancelHighlightTask()
{
    if (fHighlightLink) {
        fHighlightLink->menu.store(nullptr);
        fHighlightLink.reset();
    }
}

template <typename T> void UIUniversalMenu<T>::ScheduleHighlightOff()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    CancelHighlightTask();
    auto link = std::make_shared<HighlightLink>();
    link->menu.store(this);
    fHighlightLink = link;
    // Retried every poll while the view lock is reserved for another
    // thread; ends once it ran under the lock.
    window->GetLowResTimer()->Execute(
        [link, window](int) {
            if (!window->LockViewHierarchy())
                return true;
            if (UIUniversalMenu* menu = link->menu.load()) {
                menu->SetArrowHighlight(0);
                menu->Invalidate();
                menu->CancelHighlightTask();
            }
            window->UnlockViewHierarchy();
            return false;
        },
        0, kWheelHighlightTime, kArrowPollTime, TimerThread::kUnlimitedRuns, true);
}

template class UIUniversalMenu<unsigned char>;
template class UIUniversalMenu<unsigned short>;
template class UIUniversalMenu<int>;
