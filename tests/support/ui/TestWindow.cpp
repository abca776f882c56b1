/*
 * Stands in for a platform window in memory. Input steps collect in a script, and replaying it
 * feeds them to the window base's handlers on the calling thread, while GetMouse holds tracking
 * loops on other threads in step with the replay through a pair of generation counters. Tasks and
 * resizes are only noted when they are requested; a main-thread pass later picks them up, lays out
 * and renders the dirty area into the buffer. Buffer contents are protected by the view lock and
 * bookkeeping by fStateMutex, and code here that needs both takes the view lock first. The rest
 * builds on this: elements that record their drawing, a thread that runs passes continuously, and
 * a helper that adds and removes children.
 */
#include "tests/support/ui/TestWindow.h"

#include "ui/widgets/UIMenuPresenter.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "tests/support/BoundedWait.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace test_support
{

namespace
{

constexpr std::uint32_t kKeyMessage = 0x5F4B5944u; // '_KYD'

// Converts a script coordinate for the integer input handlers. The clamp comes before the cast
// because converting a float outside int's range is undefined behaviour; the cast then drops the
// fraction, so 10.9 becomes 10 and 1e9 becomes 1000000.
int WholePixel(float value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -1.0e6f, 1.0e6f));
}

// Keeps the stored window size finite and non-negative: NaN, infinities and negative sizes all
// become 0, so the later casts to int do not start from a NaN or a negative value.
float SafePoints(float value)
{
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

} // namespace

TestWindow::TestWindow(float widthPoints, float heightPoints, float scale, int behaviour,
                       const char* name)
    : UIWindowBase(PRect(0, 0, widthPoints, heightPoints), name, name, 0, behaviour),
      fMainThread(PThread::FindCurrent()), fWidth(SafePoints(widthPoints)),
      fHeight(SafePoints(heightPoints))
{
    // The scale must be set before the bitmap is allocated, since AllocateNewBitmap multiplies the
    // point size by ScaleFactor().
    SetScaleFactor(scale);
    AllocateNewBitmap(int(fWidth), int(fHeight));
}

TestWindow::~TestWindow()
{
    // The input thread may be polling GetMouse, which goes with this part.
    EndInput();
}

// --- the main thread's tick ----------------------------------------------------

void TestWindow::SetMainThread(thread_id thread)
{
    fMainThread.store(thread, std::memory_order_relaxed);
}

bool TestWindow::RunMainThreadPass()
{
    // The queue and the resize flag are taken over in one locked step. Whatever a task queues or
    // resizes while this pass runs lands in the emptied members and waits for the next pass, and
    // several resizes between two passes collapse into one with the latest size.
    std::vector<std::function<void()>> tasks;
    bool resize = false;
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        tasks.swap(fTasks);
        resize = fResizePending;
        fResizePending = false;
        width = int(fWidth);
        height = int(fHeight);
    }
    // Tasks run without fStateMutex held: one that calls ExecuteFromMainThread, ResizeTo or Bounds
    // takes that non-recursive mutex itself and would otherwise deadlock.
    for (auto& task : tasks)
        task();
    tasks.clear();
    // The platform reports its own size change as an event of the tick.
    if (resize)
        HandleFrameResized(width, height, true);
    // On failure the pass ends without drawing, but the tasks have run and the resize has been
    // handed over; neither is repeated by the next pass.
    if (!LockViewHierarchy())
        return false;
    // Layout goes before the dirty rectangle is read, so that any area it invalidates is painted
    // in this same pass.
    if (IsLayoutPending())
        RecalculateLayout2();
    bool rendered = false;
    PRect dirty = DirtyRect();
    // A valid dirty rectangle counts as a render even if clipping it to the buffer's frame leaves
    // nothing to paint.
    if (dirty.IsValid()) {
        Render(dirty & fBuffer.FrameRectangle());
        rendered = true;
        std::lock_guard<std::mutex> guard(fStateMutex);
        fRenders++;
    }
    UnlockViewHierarchy();
    return rendered;
}

int TestWindow::CountQueuedTasks()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return int(fTasks.size());
}

int TestWindow::RenderCount()
{
    return Read(&fRenders);
}

// --- pixels -----------------------------------------------------------------------

std::uint32_t TestWindow::Pixel(int x, int y)
{
    // The view lock keeps a pass on another thread from painting or replacing the buffer during
    // the read.
    AutoLock guard(ViewHierarchyLocker());
    return fBuffer.GetPixel(x, y);
}

void TestWindow::FillBuffer(std::uint32_t color)
{
    AutoLock guard(ViewHierarchyLocker());
    // The clip is widened to the full frame for the fill and then put back, so the next drawing
    // sees the clip it had before. Nothing is invalidated here, so the colour stays until
    // something paints over it.
    PRect clip = fBuffer.clip;
    fBuffer.clip = fBuffer.FrameRectangle();
    p_bufferfill_rectangle(&fBuffer, fBuffer.FrameRectangle(), 0, color);
    fBuffer.clip = clip;
}

int TestWindow::BitmapAllocations()
{
    return Read(&fBitmapAllocations);
}

void TestWindow::AllocateNewBitmap(int width, int height)
{
    // Called by the window base under the view lock (and by the
    // constructor, before any other thread knows the window).
    const float scale = ScaleFactor();
    // Sizes are rounded down to whole pixels, with negative sides taken as 0: 101 x 50 points at
    // scale 1.5 give 151 x 75 pixels.
    const double w = std::floor(double(std::max(width, 0)) * scale);
    const double h = std::floor(double(std::max(height, 0)) * scale);
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // Counted before the size check, so a request that ends in an empty buffer is included.
        fBitmapAllocations++;
    }
    // A side of exactly kMaxSidePixels is still accepted. The empty buffer gets a null pointer,
    // while fStorage keeps its memory for a later size that fits.
    if (w > kMaxSidePixels || h > kMaxSidePixels || w < 1 || h < 1) {
        fBuffer.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
        return;
    }
    const std::size_t count = std::size_t(w) * std::size_t(h);
    // Storage only grows here and is not cleared. Going from 200 x 100 to 100 x 100 keeps all
    // 20000 pixels and shows the first 10000 with their old colours. Growing may move the memory,
    // which is why the buffer is always pointed at data() again below.
    if (fStorage.size() < count)
        fStorage.resize(count);
    PRect frame(0, 0, float(w), float(h));
    fBuffer.SetTo(frame, frame, 4, fStorage.data());
}

// --- records ---------------------------------------------------------------------

std::vector<PRect> TestWindow::PlatformInvalidations()
{
    return Read(&fInvalidations);
}

void TestWindow::ClearRecords()
{
    // Only the invalidation list and the hide flag are reset; the counts of renders, bitmap
    // allocations and DeleteWindow calls run on, so a test compares those with an earlier reading.
    std::lock_guard<std::mutex> guard(fStateMutex);
    fInvalidations.clear();
    fHideCalled = false;
}

int TestWindow::DeleteWindowCalls()
{
    return Read(&fDeleteWindowCalls);
}

bool TestWindow::HideCalled()
{
    return Read(&fHideCalled);
}

void TestWindow::SetQuestionAnswer(int answer)
{
    Write(&fQuestionAnswer, answer);
}

int TestWindow::QuestionAnswer()
{
    return Read(&fQuestionAnswer);
}

void TestWindow::SetScreenFramePixels(PRect frame)
{
    Write(&fScreen, frame);
}

PRect TestWindow::ScreenFramePixels()
{
    return Read(&fScreen);
}

// --- input script ------------------------------------------------------------------

void TestWindow::DeliverPointerStep(const ScriptStep& step)
{
    {
        // Pointer state is updated before the handler is called, so a GetMouse made from inside
        // the handler already reports this step. Buttons add up over presses (1, then 2, gives 3),
        // and a release clears them all, whichever were down.
        std::lock_guard<std::mutex> guard(fStateMutex);
        fMouse = step.point;
        if (step.kind == ScriptStep::kPress)
            fButtons |= step.buttons;
        else if (step.kind == ScriptStep::kRelease)
            fButtons = 0;
        // The new generation marks this step as unseen, and the notification wakes a poll that is
        // waiting in GetMouse for it.
        fPointerGeneration++;
        fReplayStepsLeft--;
        fPolled.notify_all();
    }
    const int x = WholePixel(step.point.x);
    const int y = WholePixel(step.point.y);
    switch (step.kind) {
    case ScriptStep::kMove:
        // A move reports every button held so far, whereas a press below passes only the buttons
        // of its own step.
        HandleMouseMove(x, y, int(Read(&fButtons)), nullptr);
        break;
    case ScriptStep::kPress:
        HandleMouseDown(x, y, step.modifiers, step.clicks, int(step.buttons));
        break;
    case ScriptStep::kRelease:
        HandleMouseUp(x, y);
        break;
    default:
        HandleMouseWheel(x, y, step.modifiers, step.wheelDelta);
        break;
    }
    if (onPointerStep)
        onPointerStep(step);
    WaitUntilStepSeen();
}

void TestWindow::WaitUntilStepSeen()
{
    // A handler that neither polls nor returns would hold the replay for
    // ever; after this long the replay goes on and the test sees the rest.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock<std::mutex> lock(fStateMutex);
    // The wait ends once a poll has caught up with the generation or, unless fAwaitPolls is set,
    // once no input records are pending; with nothing queued it returns at once. The
    // one-millisecond timeout is needed because the pending count can fall without anyone
    // notifying fPolled.
    while (fPolledGeneration != fPointerGeneration && (fAwaitPolls || PendingInputRecords() > 0) &&
           std::chrono::steady_clock::now() < giveUp)
        fPolled.wait_for(lock, std::chrono::milliseconds(1));
}

// The returned reference points into fScript and is valid only until the next step is added or the
// script is replayed, so callers fill it in immediately.
ScriptStep& TestWindow::AddStep(ScriptStep::Kind kind, PPoint point)
{
    fScript.emplace_back();
    fScript.back().kind = kind;
    fScript.back().point = point;
    return fScript.back();
}

TestWindow& TestWindow::Move(PPoint point)
{
    AddStep(ScriptStep::kMove, point);
    return *this;
}

TestWindow& TestWindow::Press(PPoint point, unsigned int buttons, int modifiers, int clicks)
{
    ScriptStep& step = AddStep(ScriptStep::kPress, point);
    step.buttons = buttons;
    step.modifiers = modifiers;
    step.clicks = clicks;
    return *this;
}

TestWindow& TestWindow::ReleaseButtons(PPoint point)
{
    AddStep(ScriptStep::kRelease, point);
    return *this;
}

TestWindow& TestWindow::Wheel(PPoint point, float delta, int modifiers)
{
    ScriptStep& step = AddStep(ScriptStep::kWheel, point);
    step.wheelDelta = delta;
    step.modifiers = modifiers;
    return *this;
}

TestWindow& TestWindow::Key(int key, int character, const char* mappedText, int modifiers)
{
    ScriptStep& step = AddStep(ScriptStep::kKey, PPoint());
    step.key = key;
    step.character = character;
    // Constructing a std::string from a null pointer is undefined, so null is stored as empty
    // text.
    step.text = mappedText != nullptr ? mappedText : "";
    step.modifiers = modifiers;
    return *this;
}

TestWindow& TestWindow::Text(const char* text)
{
    AddStep(ScriptStep::kText, PPoint()).text = text != nullptr ? text : "";
    return *this;
}

TestWindow& TestWindow::Compose(const char* text, int start, int length)
{
    ScriptStep& step = AddStep(ScriptStep::kComposition, PPoint());
    step.text = text != nullptr ? text : "";
    step.start = start;
    step.length = length;
    return *this;
}

int TestWindow::ReplayScript()
{
    std::vector<ScriptStep> script;
    // Swapping the script out empties it and protects the loop: a handler that adds a step during
    // the replay, for instance through PostMouseDownMessage, appends to the fresh fScript, and
    // that step waits for the next replay.
    script.swap(fScript);
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // GetMouse compares its caller with this thread to decide whether a poll may block.
        fReplayThread = PThread::FindCurrent();
        fReplayStepsLeft = 0;
        // Only pointer steps count, because they are what a blocked poll waits for: a script of
        // press, key, move and release starts at 3. DeliverPointerStep takes one off for each.
        for (const ScriptStep& step : script)
            fReplayStepsLeft += step.kind != ScriptStep::kKey && step.kind != ScriptStep::kText &&
                                        step.kind != ScriptStep::kComposition
                                    ? 1
                                    : 0;
    }
    int delivered = 0;
    for (const ScriptStep& step : script) {
        switch (step.kind) {
        case ScriptStep::kMove:
        case ScriptStep::kPress:
        case ScriptStep::kRelease:
        case ScriptStep::kWheel:
            DeliverPointerStep(step);
            break;
        case ScriptStep::kKey: {
            // A key taken by a grab leaves the switch here and still counts as delivered; the
            // window's handlers do not get it.
            if (OfferToInputGrabs([&](UIInputGrab& grab) {
                    return grab.GrabKey(step.key, step.character, step.modifiers);
                }))
                break;
            PMessage message(kKeyMessage);
            message.AddInt32("key", step.key);
            message.AddInt32("char", step.character);
            message.AddString("mappedchar", step.text.c_str());
            message.AddInt32("modifiers", step.modifiers);
            // If the looper cannot be locked, the key is dropped and left out of the returned
            // count.
            if (!Lock())
                continue;
            DispatchMessage(&message);
            Unlock();
            break;
        }
        case ScriptStep::kText:
            if (OfferToInputGrabs(
                    [&](UIInputGrab& grab) { return grab.GrabText(step.text.c_str()); }))
                break;
            if (onTextStep)
                onTextStep(step);
            break;
        case ScriptStep::kComposition:
            (void)OfferToInputGrabs([&](UIInputGrab& grab) {
                return grab.GrabComposition(step.text.c_str(), step.start, step.length);
            });
            break;
        }
        delivered++;
    }
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fReplayStepsLeft = 0;
        fPolled.notify_all();
    }
    return delivered;
}

// --- platform operations -------------------------------------------------------------

PRect TestWindow::Bounds()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    // In pixels with the origin at 0, whereas Frame gives points offset by the window's position.
    return PRect(0, 0, std::floor(fWidth * ScaleFactor()), std::floor(fHeight * ScaleFactor()));
}

PRect TestWindow::Frame()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PRect(fPosition.x, fPosition.y, fPosition.x + fWidth, fPosition.y + fHeight);
}

void TestWindow::MoveTo(PPoint point)
{
    Write(&fPosition, point);
}

// Records the new size and leaves the rest to the next RunMainThreadPass. Until then Bounds and
// Frame already report the new size while the buffer still has the old one. The size is sanitised
// before the comparison, so a negative width on a window of width 0 is no change and raises no
// resize.
void TestWindow::ResizeTo(float width, float height, bool)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    width = SafePoints(width);
    height = SafePoints(height);
    if (width == fWidth && height == fHeight)
        return;
    fWidth = width;
    fHeight = height;
    fResizePending = true;
}

void TestWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fLimits[0] = minWidth;
    fLimits[1] = maxWidth;
    fLimits[2] = minHeight;
    fLimits[3] = maxHeight;
}

void TestWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    *minWidth = fLimits[0];
    *maxWidth = fLimits[1];
    *minHeight = fLimits[2];
    *maxHeight = fLimits[3];
}

const char* TestWindow::Title()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    // The pointer refers to fTitle's own storage and is good only until the next SetTitle.
    return fTitle.c_str();
}

void TestWindow::SetTitle(const char* title)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fTitle = title != nullptr ? title : "";
}

void TestWindow::OpenWindow()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fHidden = false;
}

void TestWindow::Hide()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fHidden = true;
    fHideCalled = true;
}

bool TestWindow::IsHidden()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fHidden;
}

void TestWindow::PlatformInvalidate(PRect dirty)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fInvalidations.push_back(dirty);
}

void TestWindow::DeleteWindow()
{
    // A render pass that still draws into the buffer finishes first.
    AutoLock lock(ViewHierarchyLocker());
    // The buffer lets go of the pixels before they are freed, so it does not keep a dangling
    // pointer. Swapping with a temporary vector releases the memory, which clear() would not do.
    fBuffer.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
    std::vector<std::uint32_t>().swap(fStorage);
    std::lock_guard<std::mutex> guard(fStateMutex);
    fDeleteWindowCalls++;
    fHidden = true;
}

void TestWindow::GetMouse(PPoint* point, unsigned int* buttons)
{
    std::unique_lock<std::mutex> lock(fStateMutex);
    // The replaying thread must not wait here, as it is the one that applies the next step; its
    // polls do not mark a step as seen either. For a press followed by a move, a tracking thread's
    // first poll sees generation 1 and its second blocks, with one step left, until the move
    // raises the generation to 2. After the last pointer step, polls return at once with the final
    // state.
    if (PThread::FindCurrent() != fReplayThread) {
        // A tracking loop sees every step: while the replay has steps left,
        // a poll that already saw the current one waits for the next.
        while (fPolledGeneration == fPointerGeneration && fReplayStepsLeft > 0)
            fPolled.wait(lock);
    }
    if (point != nullptr)
        *point = fMouse;
    if (buttons != nullptr)
        *buttons = fButtons;
    // Marking the step as seen and notifying lets WaitUntilStepSeen return, so the replay can go
    // on.
    if (fPolledGeneration != fPointerGeneration && PThread::FindCurrent() != fReplayThread) {
        fPolledGeneration = fPointerGeneration;
        fPolled.notify_all();
    }
}

void TestWindow::SetCurrentModifiers(int modifiers)
{
    Write(&fModifiers, modifiers);
}

int TestWindow::CurrentModifiers()
{
    return Read(&fModifiers);
}

PPoint TestWindow::ConvertToScreen(PPoint point)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PPoint(point.x + fPosition.x, point.y + fPosition.y);
}

PPoint TestWindow::ConvertFromScreen(PPoint point)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PPoint(point.x - fPosition.x, point.y - fPosition.y);
}

UIMenuItem* TestWindow::OpenPopUp(PPoint point, UIPopUp* menu, UIElement* element)
{
    return UIOpenPopUp(this, point, menu, element);
}

void TestWindow::PostMouseDownMessage(PPoint point)
{
    // Only appends a left press to the script; it reaches the window with the next ReplayScript.
    Press(point, 1, 0);
}

void TestWindow::ExecuteFromMainThread(std::function<void()> function)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    // The function is queued even when the caller is the main thread, and runs in queue order
    // during the next pass.
    fTasks.push_back(std::move(function));
}

bool TestWindow::IsMainThread()
{
    return PThread::FindCurrent() == fMainThread.load(std::memory_order_relaxed);
}

// --- test elements ------------------------------------------------------------------

UIElement* PlainElement(PRect frame, const char* name, UIFlags flags)
{
    return new UIElement(frame, name, flags, 0, UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
}

namespace
{

void Keep(std::vector<PRect>& clips, PRect clip)
{
    // Dropping the oldest clip before adding keeps the list at kKeptClips: after 20 calls it holds
    // the clips of calls 5 to 20.
    if (clips.size() >= RecordingElement::kKeptClips)
        clips.erase(clips.begin());
    clips.push_back(clip);
}

} // namespace

RecordingElement::RecordingElement(PRect frame, std::uint32_t fillColor, const char* name)
    : UIElement(frame, name, UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0), color(fillColor)
{
}

void RecordingElement::Render(PBufferWindow* buffer)
{
    drawCount++;
    Keep(drawn, buffer->clip);
    p_bufferfill_rectangle(buffer, buffer->clip, 0, color);
}

void RecordingElement::PostRender(PBufferWindow* buffer)
{
    postDrawCount++;
    Keep(postDrawn, buffer->clip);
}

void RecordingElement::ClearDrawn()
{
    drawCount = 0;
    postDrawCount = 0;
    drawn.clear();
    postDrawn.clear();
}

// --- churn drivers ----------------------------------------------------------------------

TickThread::TickThread(TestWindow* window, bool invalidateEachTick) : fWindow(window)
{
    fThread = std::thread([this, invalidateEachTick] {
        // The thread claims the main-thread role before its first pass, so IsMainThread is already
        // true for the tasks it runs.
        fWindow->SetMainThread(PThread::FindCurrent());
        while (!fStop.load()) {
            if (invalidateEachTick)
                fWindow->Invalidate();
            fWindow->RunMainThreadPass();
            fUnorderedPasses.fetch_add(1, std::memory_order_relaxed);
            // Passes 4, 8, 12 and so on sleep; the others only yield.
            if (++fPasses % 4 == 0)
                p_snooze(50);
            else
                std::this_thread::yield();
        }
    });
}

TickThread::~TickThread()
{
    Stop();
}

void TickThread::Stop()
{
    // Makes Stop repeatable: after an explicit Stop the destructor returns here without touching
    // the window. Without one, the window must outlive this object.
    if (!fThread.joinable())
        return;
    fStop = true;
    fThread.join();
    // The role changes hands only after the join, when no pass can still be running on the old
    // thread.
    fWindow->SetMainThread(PThread::FindCurrent());
}

bool TickThread::WaitForPassesAbove(int count)
{
    // fPasses uses the default sequentially consistent order, so once this returns true the caller
    // also sees what the counted passes wrote, unlike with the relaxed count below.
    return WaitUntil([this, count] { return fPasses.load() > count; });
}

bool TickThread::WaitForAnotherPassUnordered()
{
    // Two more: the one counted first may have begun before the call.
    const int start = fUnorderedPasses.load(std::memory_order_relaxed);
    // With a start of 5, the pass that brings the count to 6 may have been under way already; the
    // wait ends at 7, whose pass began after the call.
    return WaitUntil(
        [this, start] { return fUnorderedPasses.load(std::memory_order_relaxed) > start + 1; });
}

void ChurnChild(UIElement* parent, std::vector<UIElement*>& live, int round, PRect area, float side,
                std::size_t keep)
{
    // The lower bound of 1 avoids a modulo by zero when the area is no larger than the element.
    // With a width of 100, a height of 60 and a side of 20 there are 80 columns and 40 rows, so
    // round 83 lands at offset 3 across and 581 % 40 = 21 down. A negative round would fall
    // outside the area.
    const int columns = std::max(1, int(area.Width() - side));
    const int rows = std::max(1, int(area.Height() - side));
    const float x = area.left + float(round % columns);
    const float y = area.top + float((round * 7) % rows);
    auto* element =
        new RecordingElement(PRect(x, y, x + side, y + side), 0xFF000000u | unsigned(round));
    parent->AddElement(element);
    live.push_back(element);
    // New elements join at the back, so the front is the oldest. Every entry of live must be a
    // child of parent, and a keep of 0 removes even the element just added.
    while (live.size() > keep) {
        (void)parent->RemoveElement(live.front(), true);
        live.erase(live.begin());
    }
}

} // namespace test_support
