#include "editor/controls/UITempoController2.h"

#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UITypedEntry.h"
#include "ui/window/UIWindowBase.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{

// UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
// UI_SHOW_HELP_TEXT | UI_WILL_DRAW.
constexpr UIFlags kTempoFlags = 0x5A;
constexpr std::uint32_t kTempoTextColor = 0xFF000000;
constexpr std::uint32_t kTempoHoverToken = 0xF10000;  // active selection
constexpr std::uint32_t kTempoNormalToken = 0xB20000; // button text
constexpr std::uint32_t kTempoDisabledAlpha = 0x80000000;
// The preferred width is that of the tempo this large, so that the control
// keeps its width while the value changes.
constexpr float kTempoWidthSample = 200.0f;
// The typed entry's editor options: one line, select all, no frame.
constexpr int kTempoEditOptions = 0x603;
constexpr float kTempoEditInset = 2;
// Pixels per beat of a plain drag, and of a Shift drag.
constexpr double kTempoCoarseStep = 0.25;
constexpr double kTempoFineStep = 0.05;
constexpr int kShiftModifier = 0x1;
constexpr int kLeftButton = 1;
constexpr int kCursorArrowShape = 0;
constexpr int kCursorUpDownShape = 2;
// Four intervals of a run make a tempo.
constexpr int kTapsPerMeasure = 4;
constexpr double kMicrosecondsPerMinute = 60000000.0;
// Width and precision of an owner's format stay below this.
constexpr int kMaxFormatField = 100;

void TempoDefaultCursor(int shape, UIWindowBase* window)
{
    UICursor::SetTo(CursorShape(shape), window);
}

std::atomic<UITempoController2::CursorSetter> sTempoCursorSetter{&TempoDefaultCursor};

void TempoSetCursor(int shape, UIWindowBase* window)
{
    sTempoCursorSetter.load(std::memory_order_acquire)(shape, window);
}

// The view lock for a scope, when the window grants it (a window that is
// not running, or whose lock is reserved for another thread, does not; the
// control then goes on without, as the toolkit's controls do).
class TempoLockScope
{
public:
    explicit TempoLockScope(UIWindowBase* window)
        : fWindow(window), fHeld(window != nullptr && window->LockViewHierarchy())
    {
    }
    ~TempoLockScope() { Release(); }
    TempoLockScope(const TempoLockScope&) = delete;
    TempoLockScope& operator=(const TempoLockScope&) = delete;
    bool Held() const { return fHeld; }
    void Release()
    {
        if (fHeld)
            fWindow->UnlockViewHierarchy();
        fHeld = false;
    }

private:
    UIWindowBase* fWindow;
    bool fHeld;
};

// Whether a format holds exactly one floating conversion of printf
// ("%.2f", "%6.1e", "%g"; flags, width and precision below 100, no length
// modifier) and nothing else but text and "%%": the tempo is formatted with
// it as a double, so any other conversion would read an argument that is
// not there.
bool IsTempoFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9' && width < kMaxFormatField)
            width = width * 10 + (*p++ - '0');
        if (width >= kMaxFormatField)
            return false;
        if (*p == '.') {
            ++p;
            int precision = 0;
            while (*p >= '0' && *p <= '9' && precision < kMaxFormatField)
                precision = precision * 10 + (*p++ - '0');
            if (precision >= kMaxFormatField)
                return false;
        }
        if (*p == '\0' || std::strchr("fFeEgG", *p) == nullptr)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

bool TempoIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool TempoIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool TempoStartsWithNoCase(const char* text, const char* word)
{
    for (; *word != '\0'; ++text, ++word) {
        const char c = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
        if (c != *word)
            return false;
    }
    return true;
}

// later - earlier, 0 when the clock went backwards, without overflow.
std::int64_t TempoElapsed(std::int64_t later, std::int64_t earlier)
{
    if (later <= earlier)
        return 0;
    const auto difference = static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
    return difference > static_cast<std::uint64_t>(INT64_MAX)
               ? INT64_MAX
               : static_cast<std::int64_t>(difference);
}

} // namespace

struct UITempoController2::Link {
    // Cleared by the destructor, which runs under the view lock when the
    // control is in a window: a holder of the view lock that finds it set
    // may use it.
    std::atomic<UITempoController2*> control{nullptr};
    UITypedEntry entry;
};

UITempoController2::UITempoController2(const char* format)
    : UIElement(kTempoFlags, 1, kNoLimit, 1, kNoLimit, -2, 0),
      fText(std::make_unique<PText2>("", nullptr, kTempoTextColor)),
      fFormat(format != nullptr && IsTempoFormat(format) ? format : kDefaultFormat),
      fLink(std::make_shared<Link>())
{
    fLink->control.store(this);
    if (PFontEngine* engine = PFontEngine::Default(); engine != nullptr) {
        // The text takes a reference of its own.
        if (PFont* header = engine->GetSystemHeaderFont(); header != nullptr) {
            fText->SetFont(header);
            header->Release();
        }
    }
    AddLayoutRule_NoResize();
    fText->SetText(Formatted(fTempo));
}

UITempoController2::~UITempoController2()
{
    fLink->control.store(nullptr);
    // Only our own edit: its end would come to a control that is gone.
    fLink->entry.Drop();
}

// --- value ------------------------------------------------------------------------

float UITempoController2::Clamped(float tempo) const
{
    const float low = fMinimum < fMaximum ? fMinimum : fMaximum;
    const float high = fMinimum < fMaximum ? fMaximum : fMinimum;
    return tempo < low ? low : tempo > high ? high : tempo;
}

PString UITempoController2::Formatted(float tempo) const
{
    // The format was checked to hold one floating conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return PStringF(fFormat.String(), double(tempo));
#pragma GCC diagnostic pop
}

void UITempoController2::SetTempo(float tempo)
{
    // A NaN passes every comparison of the clamp: it is kept out here.
    if (std::isnan(tempo))
        return;
    fTempo = Clamped(tempo);
    fText->SetText(Formatted(fTempo));
    Invalidate(false);
}

PString UITempoController2::TempoAsText() const
{
    return Formatted(fTempo);
}

int UITempoController2::ParseTypedTempo(const char* text, float* value)
{
    if (text == nullptr || value == nullptr)
        return kParseRefused;
    const char* p = text;
    while (TempoIsSpace(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    // The C library reads these as numbers; typed tempos must be decimal
    // and finite.
    if (TempoStartsWithNoCase(p, "nan") || TempoStartsWithNoCase(p, "inf") ||
        TempoStartsWithNoCase(p, "0x"))
        return kParseRefused;
    const char* digits = p;
    while (TempoIsDigit(*p))
        ++p;
    bool any = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (TempoIsDigit(*p))
            ++p;
        any = any || p != fraction;
    }
    if (!any) {
        *value = 0;
        return kParseOK;
    }
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (TempoIsDigit(*exponent)) {
            p = exponent;
            while (TempoIsDigit(*p))
                ++p;
        }
    }
    // from_chars takes no plus sign and is independent of the locale.
    const bool negative = *start == '-';
    if (*start == '+' || *start == '-')
        ++start;
    double number = 0;
    const std::from_chars_result result =
        std::from_chars(start, p, number, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(number) ||
        std::fabs(number) > double(std::numeric_limits<float>::max()))
        return kParseRefused;
    *value = static_cast<float>(negative ? -number : number);
    return kParseOK;
}

// --- size and drawing ---------------------------------------------------------------

void UITempoController2::CalculatePreferredSize()
{
    PText2 sample(*fText);
    sample.SetText(Formatted(kTempoWidthSample));
    int width = 0, height = 0;
    sample.GetExtents(&width, &height);
    fPreferredWidth = float(width);
    PFontEngine* engine = PFontEngine::Default();
    fPreferredHeight =
        engine != nullptr ? engine->GetStandardButtonHeight(nullptr, nullptr) : float(height);
    ApplyLayoutPostProcessing();
}

void UITempoController2::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    std::uint32_t color = p_resolve_color(fHover.load() ? kTempoHoverToken : kTempoNormalToken);
    if (p_is_color_token(color))
        color = kTempoTextColor;
    if (!IsEnabled())
        color = (color & 0x00FFFFFFu) | kTempoDisabledAlpha;
    fText->SetColor(color);
    fText->Render(buffer, fFrame.LeftTop(), 0);
}

void UITempoController2::HelpWillShow(PPoint /*point*/)
{
    const double tempo = fTempo;
    if (fHostMode)
        SetHelpText(PStringF("[b]Tempo[/b] is %.2f BPM (using host tempo).\n\nClick on  "
                             "'['morh']'  to override the host tempo.\nWhen the host tempo is "
                             "used, parts and lines cannot override the tempo.",
                             tempo));
    else
        SetHelpText(PStringF("[b]Tempo[/b] is %.2f BPM.\n\nUse the mouse wheel or "
                             "drag/Shift-drag for setting the tempo.\nDouble-click to enter a "
                             "value, right-click to set the tempo by tapping.",
                             tempo));
}

// --- pointer --------------------------------------------------------------------------

void UITempoController2::MouseMoved(PPoint point, UITransitMode mode, PMessage* message)
{
    if (int(mode) == 0)
        return;
    if (mode == UI_TRANSIT_EXITED) {
        // Also when disabled: a control disabled under the pointer must not
        // keep its hover look.
        fHover.store(false);
        if (message == nullptr)
            TempoSetCursor(kCursorArrowShape, Window());
        Invalidate(false);
        return;
    }
    if (!IsEnabled())
        return;
    const bool inside = fFrame.Contains(point);
    if (fHover.exchange(inside) != inside)
        Invalidate(false);
}

void UITempoController2::MouseWheel(PPoint /*point*/, float delta, int /*modifiers*/)
{
    if (!IsEnabled())
        return;
    const float whole = std::floor(fTempo);
    SetTempo(delta < 0 ? whole - 1 : whole + 1);
    if (fChangeFunction) {
        const ChangeFunction function = fChangeFunction;
        function(this);
    }
}

void UITempoController2::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    if (!IsEnabled())
        return;
    UIWindowBase* window = Window();
    if (buttons != kLeftButton) {
        TapTempo(point, buttons, modifiers, clicks);
        return;
    }
    if (window == nullptr)
        return;
    if (clicks >= 2)
        StartTypedEntry(window);
    else
        TrackDrag(window, point, modifiers);
}

bool UITempoController2::Report(UIWindowBase* window)
{
    const std::shared_ptr<Link> link = fLink;
    if (fChangeFunction) {
        const ChangeFunction function = fChangeFunction;
        function(this);
    }
    TempoLockScope lock(window);
    return link->control.load() == this && (window == nullptr || window->HasElement(this));
}

std::int64_t UITempoController2::TapNow()
{
    return fTapClock ? fTapClock() : p_system_time();
}

void UITempoController2::SetTapClock(TapClock clock)
{
    fTapClock = std::move(clock);
}

void UITempoController2::SetCursorSetter(CursorSetter setter)
{
    sTempoCursorSetter.store(setter != nullptr ? setter : &TempoDefaultCursor,
                             std::memory_order_release);
}

void UITempoController2::TapTempo(PPoint /*point*/, int /*buttons*/, int /*modifiers*/,
                                  int /*clicks*/)
{
    UIWindowBase* window = Window();
    bool changed = false;
    {
        TempoLockScope lock(window);
        const std::int64_t now = TapNow();
        const std::int32_t previous = TempoElapsed(now, fLastTap) > kTapRunGap ? 0 : fTapCount;
        fTapCount = previous + 1;
        for (int i = kTapsPerMeasure - 1; i > 0; i--)
            fEarlierTaps[i] = fEarlierTaps[i - 1];
        fEarlierTaps[0] = fLastTap;
        fLastTap = now;
        if (previous >= kTapsPerMeasure) {
            const std::int64_t beat =
                TempoElapsed(now, fEarlierTaps[kTapsPerMeasure - 1]) / kTapsPerMeasure;
            // Four taps within 4 microseconds: as fast as the range allows.
            SetTempo(beat > 0 ? float(kMicrosecondsPerMinute / double(beat)) : fMaximum);
            changed = true;
        }
    }
    if (changed)
        (void)Report(window);
}

void UITempoController2::TrackDrag(UIWindowBase* window, PPoint point, int modifiers)
{
    bool idle = false;
    if (!fTracking.compare_exchange_strong(idle, true))
        return;
    const std::shared_ptr<Link> link = fLink;
    float startTempo = 0;
    {
        TempoLockScope lock(window);
        startTempo = fTempo;
    }
    const bool fine = (modifiers & kShiftModifier) != 0;
    TempoSetCursor(kCursorUpDownShape, window);
    bool gone = false;
    window->TrackMouse(
        [&](PPoint position) {
            if (gone)
                return;
            const double dy = double(point.y) - double(position.y);
            const double target = fine ? double(startTempo) + kTempoFineStep * dy
                                       : std::floor(double(startTempo) + kTempoCoarseStep * dy);
            bool changed = false;
            {
                TempoLockScope lock(window);
                // Only changes are reported: beyond an end of the range the
                // pointer moves on but the tempo stays.
                const float next = Clamped(float(target));
                if (next != fTempo) {
                    SetTempo(next);
                    changed = true;
                }
            }
            if (changed)
                gone = !Report(window);
        },
        true);
    TempoSetCursor(kCursorArrowShape, window);
    // A control deleted by its own report is not touched again.
    TempoLockScope lock(window);
    if (link->control.load() == this)
        fTracking.store(false);
}

// --- typed entry ---------------------------------------------------------------------

void UITempoController2::StartTypedEntry(UIWindowBase* window)
{
    PString text;
    PRect box;
    {
        TempoLockScope lock(window);
        text = Formatted(fTempo);
        box = fFrame;
    }
    if (text.EndsWith(PString(" BPM")))
        text = PString(text.String(), text.Length() - 4);
    box.InsetBy(kTempoEditInset, kTempoEditInset);

    const std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, box, text.String(), kTempoEditOptions,
                      [link, window](const PString& typed, bool accepted) {
                          FinishTypedEntry(link, window, typed, accepted);
                      });
}

void UITempoController2::FinishTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                          const PString& text, bool accepted)
{
    // The control is looked up and touched only under the view lock, and
    // only while the window still holds it.
    TempoLockScope lock(window);
    if (!lock.Held())
        return;
    UITempoController2* control = link->control.load();
    if (control == nullptr || !window->HasElement(control))
        return;
    float typed = 0;
    if (!accepted || text.IsEmpty() || ParseTypedTempo(text.String(), &typed) != kParseOK) {
        // Cancelled, empty or refused: the tempo stays as it was.
        control->Invalidate(false);
        return;
    }
    control->SetTempo(typed);
    lock.Release();
    if (!control->Report(window))
        return;
    TempoLockScope after(window);
    if (after.Held() && link->control.load() == control && window->HasElement(control))
        control->Invalidate(false);
}
