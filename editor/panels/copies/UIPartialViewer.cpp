#include "editor/panels/copies/UIPartialViewer.h"

#include "editor/spectral/UICurveEditor.h"
#include "engine/sound/Sound.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PTime.h"
#include "framework/KernelKit/WorkerThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace partial_viewer
{

constexpr UIFlags kViewerFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                 UI_SHOW_HELP_TEXT | UI_WILL_DRAW;
constexpr float kMinimumHeight = 20;
// The vertical scale needs this much height to be readable.
constexpr float kScaleMinimumHeight = 60;
constexpr float kMinimumComputedMaximum = 20;

// The height the amplitude axis fits into.
float FitHeight(float frameHeight)
{
    const float height = frameHeight - 2;
    return height > 0 ? height : 10;
}

bool SameRecords(const std::vector<PartialScope::Record>& shown, int shownCount,
                 const PartialScope::Sample& sample)
{
    if (sample.count != shownCount)
        return false;
    return shownCount == 0 ||
           std::memcmp(shown.data(), sample.records.data(),
                       sizeof(PartialScope::Record) * static_cast<std::size_t>(shownCount)) == 0;
}

// Sampling blocks alive in the process.
std::atomic<int> live_blocks{0};

} // namespace partial_viewer

using partial_viewer::FitHeight;

// Shared by the viewer and its sampling thread; the last to let go frees it.
// `mutex` guards every field.
struct UIPartialViewer::SamplingBlock {
    SamplingBlock() { partial_viewer::live_blocks.fetch_add(1, std::memory_order_relaxed); }
    ~SamplingBlock() { partial_viewer::live_blocks.fetch_sub(1, std::memory_order_relaxed); }
    SamplingBlock(const SamplingBlock&) = delete;
    SamplingBlock& operator=(const SamplingBlock&) = delete;

    std::mutex mutex;
    UIPartialViewer* viewer = nullptr; // null once the viewer stops sampling
    PartialScope* module = nullptr;    // null likewise
    UIWindowBase* window = nullptr;    // null without a window, or once stopped
    bool stop = false;
    // The viewer has drawn the last set and wants the next one.
    bool request = true;
    // A request to the module is open.
    bool pending = false;
    // A set arrived that the viewer has not been asked to draw yet.
    bool fresh = false;
    // When the open request was made (p_system_time).
    std::int64_t requestedAt = 0;
    std::int64_t sets = 0;
    // The shown set: records[0 .. count), and its maxima.
    std::vector<PartialScope::Record> records;
    int count = 0;
    float maxAmplitude = 0;
    float maxFrequency = 0;

    void Take(const PartialScope::Sample& sample)
    {
        const int n = std::clamp(sample.count, 0, static_cast<int>(sample.records.size()));
        records.assign(sample.records.begin(), sample.records.begin() + n);
        // The module zeroes the records of a set whose sound has ended
        // since it was taken: they stand for no partial.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](const PartialScope::Record& r) {
                                         return r.frequency == 0.0f && r.amplitude == 0.0f;
                                     }),
                      records.end());
        count = static_cast<int>(records.size());
        maxAmplitude = sample.max_amplitude;
        maxFrequency = sample.max_frequency;
        sets++;
        fresh = true;
    }
};

UIPartialViewer::UIPartialViewer(PartialScope* module)
    : UIElement(PRect(0, 0, 1, 1), nullptr, partial_viewer::kViewerFlags, 1, kNoLimit, 1, kNoLimit,
                1, 1),
      fBlock(std::make_shared<SamplingBlock>()), fModule(module),
      fScaleLabelText(std::make_unique<PText2>("", nullptr, 0xFF000000u))
{
    RecalculateAmplitudeZoom();
    Sound* sound = module != nullptr ? module->GetSound() : nullptr;
    if (sound != nullptr && sound->sampling_rate > 0)
        fExplicitMaximum = static_cast<float>(sound->sampling_rate >> 1);
    Invalidate();
    AddLayoutRule(UI_SET_MINH, partial_viewer::kMinimumHeight);
}

UIPartialViewer::~UIPartialViewer()
{
    StopSampling();
}

// --- sampling ------------------------------------------------------------------------

void UIPartialViewer::StartSampling()
{
    UIElementWindow* window = ElementWindow();
    // Nothing to tell outside a window: a render into a buffer of its own
    // (a picture, a benchmark) draws the set it has.
    if (fSampler != nullptr || fModule == nullptr || window == nullptr ||
        window->WindowBase() == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(fBlock->mutex);
        fBlock->viewer = this;
        fBlock->module = fModule;
        fBlock->window = window->WindowBase();
        fBlock->stop = false;
        fBlock->request = true;
        fBlock->pending = false;
    }
    std::shared_ptr<SamplingBlock> block = fBlock;
    auto step = [block](WorkerThread::WorkerThreadToken* token) {
        if (token->StopRequested())
            return false;
        return SamplingStep(*block);
    };
    fSampler = std::make_unique<WorkerThread>(step, PString("PartialScope"), false);
}

void UIPartialViewer::StopSampling()
{
    if (fSampler == nullptr)
        return;
    {
        // Waits at most for one step of the thread, which waits for nothing
        // but the audio thread's write of one voice.
        std::lock_guard<std::mutex> guard(fBlock->mutex);
        if (fBlock->pending && fBlock->module != nullptr)
            fBlock->module->CancelSampling(); // nobody waits: withdrawn
        fBlock->pending = false;
        fBlock->stop = true;
        fBlock->viewer = nullptr;
        fBlock->module = nullptr;
        fBlock->window = nullptr;
    }
    // The thread ends at its next step; nothing waits for it (this is
    // often the main thread, holding the view lock).
    fSampler->Stop();
    fSampler.reset();
    // A later start shares nothing with the thread that is ending.
    std::shared_ptr<SamplingBlock> next = std::make_shared<SamplingBlock>();
    {
        std::lock_guard<std::mutex> guard(fBlock->mutex);
        next->records = fBlock->records;
        next->count = fBlock->count;
        next->maxAmplitude = fBlock->maxAmplitude;
        next->maxFrequency = fBlock->maxFrequency;
        next->sets = fBlock->sets;
    }
    fBlock = std::move(next);
}

bool UIPartialViewer::SamplingStep(SamplingBlock& block)
{
    std::int64_t pause = kSetPeriodMicroseconds;
    {
        std::lock_guard<std::mutex> guard(block.mutex);
        if (block.stop || block.module == nullptr)
            return false;
        PartialScope* module = block.module;
        if (block.pending) {
            if (module->SampleComplete()) {
                block.pending = false;
                block.request = false;
                block.Take(module->LastSample());
            } else {
                pause = kPollMicroseconds;
                // No render cycle answers while no voice sounds: the last
                // voice has ended (its end completed the previous set with
                // what it had), and the set it left is no longer heard.
                if (block.count > 0 && p_system_time() - block.requestedAt > kSilenceMicroseconds) {
                    block.count = 0;
                    block.maxAmplitude = 0;
                    block.maxFrequency = 0;
                    block.fresh = true;
                }
            }
        } else {
            // The module zeroes the set it handed over when a voice ends
            // before the next request: what it showed has stopped sounding.
            const PartialScope::Sample& last = module->LastSample();
            if (block.count > 0 && !partial_viewer::SameRecords(block.records, block.count, last)) {
                block.count = 0;
                block.maxAmplitude = 0;
                block.maxFrequency = 0;
                block.fresh = true;
            }
            if (block.request) {
                module->RequestSample();
                block.pending = true;
                block.requestedAt = p_system_time();
                pause = kPollMicroseconds;
            }
        }
        if (block.fresh) {
            UIWindowBase* window = block.window;
            {
                // Only tried: whoever holds the view lock may be waiting for
                // the block's mutex to stop this thread. The window outlives
                // the viewer's stay in it, which the mutex secures.
                shared_mutex* lock = window != nullptr ? window->ViewHierarchyLocker() : nullptr;
                if (lock != nullptr && window->IsOpen() && lock->MayLock() && lock->try_lock()) {
                    if (window->IsOpen() && block.viewer != nullptr)
                        block.viewer->Invalidate(false);
                    block.fresh = false;
                    lock->unlock();
                } else {
                    pause = kPollMicroseconds;
                }
            }
        }
    }
    p_snooze(pause);
    return true;
}

std::vector<PartialScope::Record> UIPartialViewer::SampledSet() const
{
    std::lock_guard<std::mutex> guard(fBlock->mutex);
    return {fBlock->records.begin(), fBlock->records.begin() + fBlock->count};
}

int UIPartialViewer::CountSamplingBlocks()
{
    return partial_viewer::live_blocks.load(std::memory_order_relaxed);
}

std::int64_t UIPartialViewer::SetsReceived() const
{
    std::lock_guard<std::mutex> guard(fBlock->mutex);
    return fBlock->sets;
}

void UIPartialViewer::SetSampledSet(const PartialScope::Record* records, int count)
{
    PartialScope::Sample sample;
    if (records != nullptr && count > 0) {
        sample.records.assign(records, records + count);
        sample.count = count;
        for (int i = 0; i < count; i++) {
            sample.max_amplitude = std::max(sample.max_amplitude, records[i].amplitude);
            sample.max_frequency = std::max(sample.max_frequency, records[i].frequency);
        }
    }
    std::lock_guard<std::mutex> guard(fBlock->mutex);
    fBlock->Take(sample);
    fBlock->fresh = false;
}

float UIPartialViewer::SetMaximumAmplitude() const
{
    return fBlock->maxAmplitude;
}

float UIPartialViewer::SetMaximumFrequency() const
{
    return fBlock->maxFrequency;
}

void UIPartialViewer::DetachedFromWindow()
{
    StopSampling();
    UIElement::DetachedFromWindow();
}

void UIPartialViewer::EventOccured(int code)
{
    if (code == kEventRemoved)
        StopSampling();
    UIElement::EventOccured(code);
}

// --- axis ----------------------------------------------------------------------------

float UIPartialViewer::CalculateMaximumFrequency()
{
    std::lock_guard<std::mutex> guard(fBlock->mutex);
    return MaximumFrequency();
}

float UIPartialViewer::MaximumFrequency()
{
    if (fExplicitMaximum > 0)
        return fExplicitMaximum;
    if (fComputedMaximum > 0)
        return fComputedMaximum;
    // A maximum that is no number would leave the axis without a scale.
    const float sampled = SetMaximumFrequency();
    fComputedMaximum = std::isfinite(sampled)
                           ? std::max(partial_viewer::kMinimumComputedMaximum, sampled)
                           : partial_viewer::kMinimumComputedMaximum;
    return fComputedMaximum;
}

float UIPartialViewer::FrequencyToX(float frequency)
{
    const float maximum = CalculateMaximumFrequency();
    return FrequencyToX(frequency, maximum);
}

float UIPartialViewer::FrequencyToX(float frequency, float maximum) const
{
    const PRect frame = Frame();
    switch (fKind) {
    case kFrequencyScaleLog2Hz:
    case kFrequencyScaleLog2A:
    case kFrequencyScaleLog2C:
        return UICurveEditor::ValueToLog2X(frequency, frame, maximum, fFrom, fTo);
    case kFrequencyScaleLog10:
        return UICurveEditor::ValueToLog10X(frequency, frame, maximum, fFrom, fTo);
    case kFrequencyScaleLinear:
        return UICurveEditor::ValueToLinearX(frequency, frame, fFrom * maximum, fTo * maximum);
    default:
        return 0;
    }
}

void UIPartialViewer::RecalculateAmplitudeZoom()
{
    float largest = 0;
    {
        std::lock_guard<std::mutex> guard(fBlock->mutex);
        largest = SetMaximumAmplitude();
    }
    const float height = Frame().Height();
    const float m = largest > 0 ? largest : 1;
    fAmplitudeScale = FitHeight(height) / m;
    if (!(fAmplitudeScale <= kMaximumAmplitudeScale) || !(largest > 0))
        fAmplitudeScale = kMaximumAmplitudeScale;
    fZoomHeight = height;
}

void UIPartialViewer::RenderVerticalScale(PBufferWindow* buffer)
{
    const PRect frame = Frame();
    if (frame.Height() < partial_viewer::kScaleMinimumHeight || !(fAmplitudeScale > 0))
        return;
    UICurveEditor::RenderVerticalScale(buffer, frame, kScaleLabelToken, 0,
                                       frame.Height() / fAmplitudeScale, nullptr,
                                       fScaleLabelText.get());
}

// --- drawing -------------------------------------------------------------------------

void UIPartialViewer::Render(PBufferWindow* buffer)
{
    StartSampling();
    if (buffer == nullptr)
        return;
    const PRect frame = Frame();
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque,
                           p_resolve_color(kBackgroundToken) | 0xFF000000u);

    std::lock_guard<std::mutex> guard(fBlock->mutex);
    const float largest = SetMaximumAmplitude();
    const float m = largest > 0 ? largest : 1;
    if (fAmplitudeScale > FitHeight(frame.Height()) / m || frame.Height() != fZoomHeight) {
        // Louder sets shrink the scale at once; quieter ones never grow it
        // back until the height changes.
        const float height = frame.Height();
        fAmplitudeScale = FitHeight(height) / m;
        if (!(fAmplitudeScale <= kMaximumAmplitudeScale) || !(largest > 0))
            fAmplitudeScale = kMaximumAmplitudeScale;
        fZoomHeight = height;
    }
    RenderVerticalScale(buffer);

    const float maximum = MaximumFrequency();
    float lo = 0;
    float hi = 0;
    switch (fKind) {
    case kFrequencyScaleLog2Hz:
    case kFrequencyScaleLog2A:
    case kFrequencyScaleLog2C:
        lo = std::exp2(std::log2(maximum) * fFrom);
        hi = std::exp2(std::log2(maximum) * fTo);
        break;
    case kFrequencyScaleLog10:
        lo = std::pow(10.0f, std::log10(maximum) * fFrom);
        hi = std::pow(10.0f, std::log10(maximum) * fTo);
        break;
    case kFrequencyScaleLinear:
        lo = fFrom * maximum;
        hi = fTo * maximum;
        break;
    default:
        break;
    }

    const float bottom = frame.bottom;
    const float height = frame.Height();
    const int count = std::min(fBlock->count, static_cast<int>(fBlock->records.size()));
    for (int i = 0; i < count; i++) {
        const PartialScope::Record& record = fBlock->records[static_cast<std::size_t>(i)];
        const float f = record.frequency;
        const float amplitude = record.amplitude;
        if (std::isnan(f) || std::isnan(amplitude))
            break;
        if (f < lo || f > hi)
            continue;
        const float x = std::floor(frame.left + FrequencyToX(f, maximum) + 0.5f);
        if (!(x >= frame.left && x < frame.right))
            continue;
        // At least one pixel; never taller than the frame (a hostile or
        // clipping amplitude would otherwise overflow the integer).
        float lineHeight = std::floor(amplitude * fAmplitudeScale);
        if (!(lineHeight >= 1))
            lineHeight = 1;
        lineHeight = std::min(lineHeight, height);
        const std::uint32_t color =
            kVoiceColors[static_cast<std::uint32_t>(record.voice) % 7u];
        p_bufferfill_rectangle(buffer, PRect(x, bottom - lineHeight, x + 1, bottom),
                               kDrawModeOpaque, color);
    }
    fBlock->request = true;
}

// --- input: none ---------------------------------------------------------------------

void UIPartialViewer::MouseDown(PPoint, int, int, int) {}
void UIPartialViewer::MouseUp(PPoint) {}
void UIPartialViewer::MouseMoved(PPoint, UITransitMode, PMessage*) {}
void UIPartialViewer::MouseWheel(PPoint, float, int) {}

void UIPartialViewer::HelpWillShow(PPoint)
{
    SetHelpText("");
}

// --- FrequencyScaleTarget ------------------------------------------------------------

void UIPartialViewer::SetFrom(float from)
{
    fFrom = from;
    Invalidate();
}

void UIPartialViewer::SetTo(float to)
{
    fTo = to;
    Invalidate();
}

void UIPartialViewer::SetFromTo(float from, float to, bool animating)
{
    fFrom = from;
    fTo = to;
    if (animating)
        Invalidate(Frame());
    else
        Invalidate();
}

void UIPartialViewer::SetFrequencyScaleKind(FrequencyScaleKind kind)
{
    fKind = kind;
    Invalidate();
}

void UIPartialViewer::SetHorizontalRange(float, float maximum)
{
    fExplicitMaximum = maximum;
}

float UIPartialViewer::HorizontalRangeMax()
{
    return fExplicitMaximum;
}
