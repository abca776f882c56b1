#include "editor/meters/UIAudioLevelDisplay.h"

#include "engine/partials/Conversions.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PTime.h"
#include "framework/KernelKit/WorkerThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace
{

constexpr UIFlags kMeterFlags = UI_WILL_DRAW | UI_SHOW_HELP_TEXT | UI_REQUIRES_MOUSE_DOWN_EVENTS;
constexpr float kLevelFloordB = -100.0f;
constexpr std::int64_t kLockRetryPeriod = 5000; // microseconds
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kYellow = 0xFFFFFF00u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kScaleColorToken = 0xF30000;
// The scale's end labels; the right one's number is centred on its tick.
constexpr char const* kScaleRightEnd = "+12 dB";
constexpr char const* kScaleRightEndNumber = "+12";
constexpr char const* kScaleLeftEnd = "-∞";

float StandardButtonHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    const float height = engine != nullptr ? engine->GetStandardButtonHeight(nullptr, nullptr) : 0;
    return height > 0 ? height : 20.0f;
}

// A level the meter can draw: NaN, infinite and negative values (which the
// audio side never means to write) count as silence.
float SaneLevel(float level)
{
    return std::isfinite(level) && level > 0 ? level : 0.0f;
}

// The columns of a frame `width` pixels wide.
int ColumnsOf(float width)
{
    return std::isfinite(width) ? int(std::clamp(width, 0.0f, 64000.0f)) : 0;
}

// Columns lit for a level in dB on a scale of `columns` pixels.
int LitColumns(float dB, float minimum, float maximum, int columns)
{
    const float range = maximum - minimum;
    if (!(dB > minimum))
        return 0;
    if (dB >= maximum)
        return columns;
    const int n = int(std::floor((dB - minimum) * float(columns) / range + 0.5f));
    return std::clamp(n, 0, columns);
}

// Lets the level fall, unless the audio side raised it meanwhile: its new
// peak then stays for the next render. Values too small to light a column
// become exactly 0 at once, so that a silent output turns the meter idle
// after the bars have gone rather than after the float has underflowed.
void Decay(std::atomic<float>* level, float seen, float factor, float silence)
{
    float next = SaneLevel(seen) * factor;
    if (!(next >= silence))
        next = 0.0f;
    level->compare_exchange_strong(seen, next, std::memory_order_relaxed);
}

} // namespace

// Shared by the meter and its worker's function; the last to let go frees
// it. `mutex` guards the two pointers, which StopWorker clears.
struct UIAudioLevelDisplay::WorkerState {
    std::mutex mutex;
    UIAudioLevelDisplay* meter = nullptr; // not owned
    UIWindowBase* window = nullptr;       // not owned
    std::function<void(std::int64_t)> sleep;
};

// --- UIAudioLevelDisplay -----------------------------------------------------------------

UIAudioLevelDisplay::UIAudioLevelDisplay(float minimumdB, float maximumdB)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kMeterFlags, 1, 64000, 1, 64000, 0, 0),
      fMinimumdB(minimumdB), fMaximumdB(maximumdB)
{
}

UIAudioLevelDisplay::~UIAudioLevelDisplay()
{
    StopWorker();
}

void UIAudioLevelDisplay::StartWorker()
{
    UIWindowBase* base = fWindow != nullptr ? fWindow->WindowBase() : nullptr;
    // Stand-ins that are not windows draw only when asked to.
    if (fWorker != nullptr || base == nullptr)
        return;
    auto state = std::make_shared<WorkerState>();
    state->meter = this;
    state->window = base;
    state->sleep = fSleep ? fSleep : [](std::int64_t microseconds) { p_snooze(microseconds); };
    auto step = [state](WorkerThread::WorkerThreadToken* token) {
        std::int64_t pause = kRepaintMicroseconds;
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            if (state->meter == nullptr || token->StopRequested())
                return false;
            if (state->meter->WantsStep()) {
                // Only tried: whoever holds the view lock may be waiting for
                // this mutex to stop the worker. The window lives at least
                // as long as the meter is in it, which the mutex secures.
                // The lock is taken past LockViewHierarchy so as not to
                // wait; the same checks apply.
                UIWindowBase* window = state->window;
                shared_mutex* lock = window->ViewHierarchyLocker();
                if (window->IsOpen() && lock->MayLock() && lock->try_lock()) {
                    if (window->IsOpen())
                        state->meter->StepLevels();
                    lock->unlock();
                } else {
                    pause = kLockRetryPeriod;
                }
            }
        }
        state->sleep(pause);
        return true;
    };
    fWorkerState = state;
    fWorker = std::make_unique<WorkerThread>(step, PString("audiolevel"), true);
}

void UIAudioLevelDisplay::StopWorker()
{
    if (fWorkerState) {
        // Waits at most for one step of the worker, which waits for nothing.
        std::lock_guard<std::mutex> guard(fWorkerState->mutex);
        fWorkerState->meter = nullptr;
        fWorkerState->window = nullptr;
    }
    fWorkerState.reset();
    // The thread ends by itself after its current step; nothing waits for
    // it (this is often the main thread, holding the view lock).
    if (fWorker)
        fWorker->Stop();
    fWorker.reset();
}

bool UIAudioLevelDisplay::WantsStep() const
{
    if (fLeftLevel == nullptr)
        return false;
    // A level to show or to let fall, a bar still drawn, or a clip bar that
    // came or went.
    const float left = fLeftLevel->load(std::memory_order_relaxed);
    const float right =
        fRightLevel != nullptr ? fRightLevel->load(std::memory_order_relaxed) : 0.0f;
    const bool clip = fClip != nullptr && fClip->load(std::memory_order_relaxed);
    return SaneLevel(left) > 0 || SaneLevel(right) > 0 ||
           fDrawnLeft.load(std::memory_order_relaxed) != 0 ||
           fDrawnRight.load(std::memory_order_relaxed) != 0 ||
           clip != fDrawnClip.load(std::memory_order_relaxed);
}

UIAudioLevelDisplay::Shown UIAudioLevelDisplay::ShownNow(float leftLevel, float rightLevel) const
{
    Shown shown;
    shown.clip = fClip != nullptr && fClip->load(std::memory_order_relaxed);
    const int columns = ColumnsOf(Frame().Width());
    const float range = fMaximumdB - fMinimumdB;
    if (columns <= 0 || !(range > 0) || !std::isfinite(range))
        return shown;
    shown.left =
        LitColumns(GainTodB(SaneLevel(leftLevel), kLevelFloordB), fMinimumdB, fMaximumdB, columns);
    shown.right =
        LitColumns(GainTodB(SaneLevel(rightLevel), kLevelFloordB), fMinimumdB, fMaximumdB, columns);
    return shown;
}

void UIAudioLevelDisplay::StepLevels()
{
    if (fLeftLevel == nullptr)
        return;
    const float leftLevel = fLeftLevel->load(std::memory_order_relaxed);
    const float rightLevel =
        fRightLevel != nullptr ? fRightLevel->load(std::memory_order_relaxed) : 0.0f;
    const Shown now = ShownNow(leftLevel, rightLevel);
    if (now.left != fDrawnLeft.load(std::memory_order_relaxed) ||
        now.right != fDrawnRight.load(std::memory_order_relaxed) ||
        now.clip != fDrawnClip.load(std::memory_order_relaxed))
        // Ambient: the meter follows the sound for as long as it plays, and
        // a driver waiting for the window does not wait for it.
        Invalidate(Frame(), false, UIWindowBase::kInvalidateAmbient);
    const float silence = std::isfinite(fMinimumdB) ? dBToGain(fMinimumdB, kLevelFloordB) : 0.0f;
    Decay(fLeftLevel, leftLevel, fDecay, silence);
    if (fRightLevel != nullptr)
        Decay(fRightLevel, rightLevel, fDecay, silence);
}

void UIAudioLevelDisplay::DetachedFromWindow()
{
    StopWorker();
    UIElement::DetachedFromWindow();
}

void UIAudioLevelDisplay::EventOccured(int code)
{
    if (code == kEventRemoved)
        StopWorker();
    UIElement::EventOccured(code);
}

std::uint32_t UIAudioLevelDisplay::ColumnColor(float dB)
{
    if (dB < -12.0f)
        return kGreen;
    if (dB < -6.0f) {
        const auto alpha = std::uint32_t(int((dB + 12.0f) * 42.4f));
        return OverlayColor(kGreen, (alpha << 24) | 0xFFFF00u);
    }
    if (dB < 0.0f) {
        const auto alpha = std::uint32_t(int((dB + 6.0f) * 42.4f));
        return OverlayColor(kYellow, (alpha << 24) | 0xFF0000u);
    }
    return kRed;
}

void UIAudioLevelDisplay::Render(PBufferWindow* buffer)
{
    StartWorker();
    if (fLeftLevel == nullptr || buffer == nullptr)
        return;
    const float leftLevel = fLeftLevel->load(std::memory_order_relaxed);
    const float rightLevel =
        fRightLevel != nullptr ? fRightLevel->load(std::memory_order_relaxed) : 0.0f;
    fIdle.store(leftLevel == 0.0f && rightLevel == 0.0f, std::memory_order_relaxed);
    const Shown shown = ShownNow(leftLevel, rightLevel);

    const PRect frame = Frame();
    const float L = std::floor(frame.left);
    const float T = std::floor(frame.top);
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, kBlack);
    if (shown.clip)
        p_bufferfill_rectangle(buffer, PRect(frame.right - 2, frame.top, frame.right, frame.bottom),
                               kDrawModeOpaque, kRed);

    const int columns = ColumnsOf(frame.Width());
    const float range = fMaximumdB - fMinimumdB;
    if (columns > 0 && range > 0 && std::isfinite(range)) {
        const float dBPerPixel = range / float(columns);
        const float hh = std::floor((frame.Height() - 1) * 0.5f);
        for (int i = 0; i < std::max(shown.left, shown.right); i++) {
            const std::uint32_t color = ColumnColor(fMinimumdB + float(i) * dBPerPixel);
            const float x = L + float(i);
            if (i < shown.left)
                p_bufferfill_rectangle(buffer, PRect(x, T, x + 1, T + hh), kDrawModeOpaque, color);
            if (i < shown.right)
                p_bufferfill_rectangle(buffer, PRect(x, T + hh + 1, x + 1, T + 2 * hh + 1),
                                       kDrawModeOpaque, color);
        }
    }
    // A render clipped to part of the frame (a dirty rectangle reaching
    // into it, a layer fading over it) leaves the rest as it was: the next
    // step redraws the whole meter. A meter that cannot be drawn whole (a
    // container shows part of it) is taken as drawn after the second try.
    const PRect visible = frame & buffer->FrameRectangle();
    const PRect clip = buffer->clip;
    const bool whole =
        !visible.IsValid() || (clip.left <= visible.left && clip.top <= visible.top &&
                               clip.right >= visible.right && clip.bottom >= visible.bottom);
    fPartialRenders = whole ? 0 : fPartialRenders + 1;
    const bool known = whole || fPartialRenders >= 2;
    fDrawnLeft.store(known ? shown.left : -1, std::memory_order_relaxed);
    fDrawnRight.store(known ? shown.right : -1, std::memory_order_relaxed);
    fDrawnClip.store(shown.clip, std::memory_order_relaxed);
}

void UIAudioLevelDisplay::MouseDown(PPoint, int, int, int clicks)
{
    UIViewLock lock(fWindow);
    if (clicks == 1) {
        if (fClip != nullptr)
            fClip->store(false, std::memory_order_relaxed);
        if (fLeftPeak != nullptr)
            fLeftPeak->store(0.0f, std::memory_order_relaxed);
        if (fRightPeak != nullptr)
            fRightPeak->store(0.0f, std::memory_order_relaxed);
        // The clip bar goes at once, also on an idle meter.
        Invalidate(false);
        return;
    }
    fWide = !fWide;
    InvalidateLayout(UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    Invalidate(false);
}

void UIAudioLevelDisplay::CalculatePreferredSize()
{
    const float h = StandardButtonHeight();
    const float w = (fWide ? 6.0f : 2.0f) * h;
    // The measured limits, not the declared ones, which an owner's rules
    // and later measurements start from.
    SetPreferredSize(w, h);
    fMinWidth = fMaxWidth = w;
    fMinHeight = fMaxHeight = h;
    ApplyLayoutPostProcessing();
}

void UIAudioLevelDisplay::HelpWillShow(PPoint)
{
    if (fClip == nullptr)
        return;
    if (!fClip->load(std::memory_order_relaxed)) {
        SetHelpText("No clipping");
        return;
    }
    const float left = fLeftPeak != nullptr ? fLeftPeak->load(std::memory_order_relaxed) : 0.0f;
    const float right = fRightPeak != nullptr ? fRightPeak->load(std::memory_order_relaxed) : 0.0f;
    const float dB = GainTodB(std::max(SaneLevel(left), SaneLevel(right)), kLevelFloordB);
    char text[64];
    std::snprintf(text, sizeof text, "Clipping!\nDecrease volume by %.1f dB!", double(dB));
    SetHelpText(text);
}

// --- UIHorizontaldBScale -------------------------------------------------------------------

UIHorizontaldBScale::UIHorizontaldBScale(float minimumdB, float maximumdB, float width,
                                         float margin, float pixelsPerdB)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kMeterFlags, 1, 64000, 1, 64000, 0, 0),
      fMinimumdB(minimumdB), fMaximumdB(maximumdB), fWidth(width), fMargin(margin),
      fPixelsPerdB(pixelsPerdB), fText(std::make_unique<PText2>("1", nullptr, kBlack))
{
}

UIHorizontaldBScale::~UIHorizontaldBScale() = default;

std::vector<UIHorizontaldBScale::Tick> UIHorizontaldBScale::Ticks() const
{
    std::vector<Tick> ticks;
    const bool sane = std::isfinite(fWidth) && fWidth >= 0 && fWidth <= 64000 &&
                      std::isfinite(fMargin) && std::fabs(fMargin) <= 64000;
    if (!sane)
        return ticks;
    // Steps closer than a pixel would be drawn over each other, and a step
    // of zero would never reach the end.
    const float step = 3.0f * fPixelsPerdB;
    if (std::isfinite(step) && step >= 1.0f && std::isfinite(fMinimumdB)) {
        for (int k = 0;; k++) {
            const float x = fMargin + float(k) * step;
            if (!(x < fMargin + fWidth))
                break;
            const float d = fMinimumdB + 3.0f * float(k);
            Tick tick;
            tick.x = int(std::floor(x));
            if (k % 2 == 1) {
                ticks.push_back(tick);
            } else if (fMinimumdB < d && d < fMaximumdB) {
                char label[32];
                if (d == 0.0f)
                    std::snprintf(label, sizeof label, "0");
                else
                    std::snprintf(label, sizeof label, "%+.0f", double(d));
                tick.tall = true;
                tick.label = label;
                ticks.push_back(tick);
            }
        }
    }
    ticks.push_back({int(std::floor(fMargin)), true, kScaleLeftEnd});
    ticks.push_back({int(std::floor(fMargin + fWidth)), true, kScaleRightEnd});
    return ticks;
}

std::vector<UIHorizontaldBScale::Label>
UIHorizontaldBScale::PlaceLabels(std::vector<Tick> const& ticks, int frameWidth,
                                 std::function<int(char const*)> const& measure)
{
    struct Placed {
        Label label;
        bool end = false;
        int x = 0;
    };
    std::vector<Placed> ends;
    std::vector<Placed> inner;
    for (Tick const& tick : ticks) {
        if (tick.label.empty())
            continue;
        Placed placed;
        placed.x = tick.x;
        placed.label.text = tick.label;
        placed.label.width = std::max(0, measure(tick.label.c_str()));
        placed.end = tick.label == kScaleRightEnd || tick.label == kScaleLeftEnd;
        // The right end's unit hangs past the end: its number is centred.
        const int centred = tick.label == kScaleRightEnd
                                ? std::max(0, measure(kScaleRightEndNumber))
                                : placed.label.width;
        placed.label.left = tick.x - centred / 2;
        // Inside the frame: an end label too near the edge moves in.
        placed.label.left =
            std::max(0, std::min(placed.label.left, frameWidth - placed.label.width));
        (placed.end ? ends : inner).push_back(placed);
    }
    auto byX = [](Placed const& a, Placed const& b) { return a.x < b.x; };
    std::sort(ends.begin(), ends.end(), byX);
    std::sort(inner.begin(), inner.end(), byX);
    auto apart = [](Label const& a, Label const& b) {
        return a.left + a.width + kLabelGap <= b.left || b.left + b.width + kLabelGap <= a.left;
    };
    // Two ends that touch: the left one alone.
    if (ends.size() == 2 && !apart(ends[0].label, ends[1].label))
        ends.pop_back();

    const int count = static_cast<int>(inner.size());
    int origin = 0;
    for (int i = 0; i < count; i++) {
        if (inner[std::size_t(i)].label.text == "0")
            origin = i;
    }
    std::vector<Placed> chosen;
    for (int n = 1; n <= std::max(1, count); n++) {
        chosen.clear();
        for (int i = 0; i < count; i++) {
            if ((i - origin) % n != 0)
                continue;
            Placed const& candidate = inner[std::size_t(i)];
            bool clear = true;
            for (Placed const& end : ends)
                clear = clear && apart(candidate.label, end.label);
            if (clear)
                chosen.push_back(candidate);
        }
        bool fits = true;
        for (std::size_t i = 1; i < chosen.size() && fits; i++)
            fits = apart(chosen[i - 1].label, chosen[i].label);
        if (fits)
            break;
        chosen.clear();
    }
    chosen.insert(chosen.end(), ends.begin(), ends.end());
    std::sort(chosen.begin(), chosen.end(), byX);
    std::vector<Label> labels;
    labels.reserve(chosen.size());
    for (Placed const& placed : chosen)
        labels.push_back(placed.label);
    return labels;
}

std::vector<UIHorizontaldBScale::Label> UIHorizontaldBScale::Labels() const
{
    const float w = 2 * fMargin + fWidth;
    const int frameWidth = std::isfinite(w) ? int(std::clamp(w, 1.0f, 64000.0f)) : 1;
    PText2* text = fText.get();
    return PlaceLabels(Ticks(), frameWidth, [text](char const* label) {
        text->SetText(label);
        return text->Width();
    });
}

void UIHorizontaldBScale::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const std::uint32_t color = p_resolve_color(kScaleColorToken);
    const PRect frame = Frame();
    const float L = std::floor(frame.left);
    const float T = std::floor(frame.top);
    for (const Tick& tick : Ticks()) {
        const float x = L + float(tick.x);
        p_bufferfill_rectangle(buffer, PRect(x, T, x + 1, T + (tick.tall ? 4 : 2)), kDrawModeOpaque,
                               color);
    }
    const std::vector<Label> labels = Labels();
    fText->SetColor(color);
    for (const Label& label : labels) {
        fText->SetText(label.text.c_str());
        fText->Render(buffer, PPoint(L + float(label.left), T + 4), 0);
    }
}

void UIHorizontaldBScale::CalculatePreferredSize()
{
    const float h = StandardButtonHeight();
    const float w = 2 * fMargin + fWidth;
    const float width = std::isfinite(w) ? std::clamp(w, 1.0f, 64000.0f) : 1.0f;
    SetPreferredSize(width, h);
    fMinWidth = fMaxWidth = width;
    fMinHeight = fMaxHeight = h;
    ApplyLayoutPostProcessing();
}
