#pragma once

// A window of the toolkit that needs no display: it renders into memory, runs
// the main thread's tick when a test asks (on the test's thread), and replays
// a script of pointer positions, buttons, keys and text. Toolkit and widget
// tests build their trees in it.

#include "framework/KernelKit/ThreadID.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/ColourConstants.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support
{

// One step of an input script.
struct ScriptStep {
    enum Kind { kMove, kPress, kRelease, kWheel, kKey, kText, kComposition };
    Kind kind = kMove;
    PPoint point;
    unsigned int buttons = 0; // 1 left, 2 right, 4 middle
    int modifiers = 0;
    int clicks = 1; // kPress: the platform's click count
    float wheelDelta = 0;
    int key = 0;       // toolkit key code
    int character = 0; // typed character or 0
    std::string text;  // kKey: the key's mapped text; kText: typed text; kComposition:
                       // the composing text
    int start = 0;     // kComposition: the part being converted
    int length = 0;
};

// Threads: the thread that constructs the window is its main thread until
// SetMainThread names another; RunMainThreadPass belongs to it. The platform
// operations may be called from any thread; fStateMutex guards the size,
// position, records and the main-thread queue and is never held while
// calling into the window base. The main thread's id is an atomic: asking
// IsMainThread orders nothing between the asking thread and the main
// thread, so ThreadSanitizer still sees a race the code under test leaves.
class TestWindow : public UIWindowBase
{
public:
    // Size in points; the buffer is that size times the scale in pixels.
    TestWindow(float widthPoints, float heightPoints, float scale = 1.0f, int behaviour = 0,
               const char* name = "test window");
    ~TestWindow() override;

    // --- the main thread's tick --------------------------------------------
    void SetMainThread(thread_id thread);
    // Runs what the main-thread loop does for this window in one tick: the
    // queued functions, a pending resize of the platform window, then under
    // the view lock the pending layouts and the render of the dirty
    // rectangle. True when it rendered.
    bool RunMainThreadPass();
    int CountQueuedTasks();
    int RenderCount();

    // --- pixels ------------------------------------------------------------
    // Buffer pixel (x, y); 0 outside the buffer.
    std::uint32_t Pixel(int x, int y);
    // Fills the whole buffer with one colour, past its clipping rectangle,
    // as an earlier picture would have left it.
    void FillBuffer(std::uint32_t color);
    int BitmapAllocations();

    // --- records -----------------------------------------------------------
    std::vector<PRect> PlatformInvalidations();
    void ClearRecords();
    int DeleteWindowCalls();
    bool HideCalled();
    // The answer every question gets.
    void SetQuestionAnswer(int answer);
    // Screen size in pixels for the behaviour that limits the root to it;
    // invalid (the default): no screen.
    void SetScreenFramePixels(PRect frame);

    // --- input script --------------------------------------------------------
    TestWindow& Move(PPoint point);
    TestWindow& Press(PPoint point, unsigned int buttons = 1, int modifiers = 0, int clicks = 1);
    TestWindow& ReleaseButtons(PPoint point);
    TestWindow& Wheel(PPoint point, float delta, int modifiers = 0);
    TestWindow& Key(int key, int character, const char* mappedText, int modifiers = 0);
    TestWindow& Text(const char* text);
    // An input method's composing text (empty: the composition ends).
    TestWindow& Compose(const char* text, int start = 0, int length = 0);
    const std::vector<ScriptStep>& Script() const { return fScript; }
    // Delivers every step in order, as the back end does, and empties the
    // script; returns the number of steps delivered. A pointer step sets
    // what GetMouse reports, goes to the window's entry point (press,
    // release, move, wheel) and then to onPointerStep. Before the next step
    // the replay waits until a tracking loop has polled GetMouse from another
    // thread since the step, or until the window has handled every queued
    // press and release; and such a poll, once it saw a step, waits for the
    // next while the replay has any left. So a press handler that tracks the
    // pointer sees every step of the script, one poll at a time. Keys are
    // dispatched to the looper's handlers as '_KYD' messages on the calling
    // thread, text to onTextStep, each unless an input grab takes it first
    // (as the back end offers them); compositions go to the grabs only.
    int ReplayScript();
    // Makes the replay wait for a poll of every pointer step even when no
    // press or release is queued: for loops on threads of their own (a
    // panel drag) that the queue knows nothing of. Set before the replay.
    void SetReplayAwaitsPolls(bool await) { Write(&fAwaitPolls, await); }
    // Observes every pointer step after its delivery; nothing by default.
    std::function<void(const ScriptStep&)> onPointerStep;
    // Text entry's seam until the window edits text; nothing by default.
    std::function<void(const ScriptStep&)> onTextStep;
    // What CurrentModifiers answers (the keyboard's modifier keys).
    void SetCurrentModifiers(int modifiers);
    int CurrentModifiers() override;

    // --- platform operations -----------------------------------------------
    PRect Bounds() override;
    PRect Frame() override;
    void MoveTo(PPoint point) override;
    void ResizeTo(float width, float height, bool toolkit) override;
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) override;
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                       float* maxHeight) override;
    const char* Title() override;
    void SetTitle(const char* title) override;
    void Activate() override {}
    void SetAlwaysOnTop(bool) override {}
    void OpenWindow() override;
    void Hide() override;
    bool IsHidden() override;
    bool IsMinimized() override { return false; }
    void RestoreFromMinimized() override {}
    // Active unless SetActive(false) said otherwise.
    bool IsActive() override { return fActive.load(); }
    void SetActive(bool active) { fActive.store(active); }
    bool IsKeyboardFocus() override { return true; }
    void ForceKeyboardFocus(bool, bool) override {}
    void UpdateIfNeeded() override {}
    void AllocateNewBitmap(int width, int height) override;
    PBufferWindow* BufferWindow() override { return &fBuffer; }
    void PlatformInvalidate(PRect dirty) override;
    void PlatformBlit(PRect) override {}
    void DeleteWindow() override;
    void GetMouse(PPoint* point, unsigned int* buttons) override;
    void Drag(PMessage*, PBufferWindow*, PPoint, PBufferWindow*, PBufferWindow*) override {}
    PPoint ConvertToScreen(PPoint point) override;
    PPoint ConvertFromScreen(PPoint point) override;
    using UIWindowBase::ConvertFromScreen;
    using UIWindowBase::ConvertToScreen;
    int SimpleQuestionOKCancel(const char*, const char*) override { return QuestionAnswer(); }
    int SimpleQuestionYesNo(const char*, const char*) override { return QuestionAnswer(); }
    int SimpleQuestionYesNoCancel(const char*, const char*) override { return QuestionAnswer(); }
    void SimpleAlert(const char*, const char*, bool) override {}
    // The back ends' presentation: the installed menu presenter.
    UIMenuItem* OpenPopUp(PPoint point, UIPopUp* menu, UIElement* element) override;
    void PostMouseDownMessage(PPoint point) override;
    void* GetPlatformHandle() override { return this; }
    void* GetParentPlatformHandle() override { return nullptr; }
    void PlatformSmoothResize() override {}
    void ExecuteFromMainThread(std::function<void()> function) override;
    void SetTransparency(float) override {}
    void OSXHack_RedrawWindowDuringDragging() override {}
    bool IsMainThread() override;
    PRect ScreenFramePixels() override;

    // The largest buffer side in pixels; larger sizes give an empty buffer.
    static constexpr int kMaxSidePixels = 16384;

private:
    int QuestionAnswer();
    ScriptStep& AddStep(ScriptStep::Kind kind, PPoint point);
    void DeliverPointerStep(const ScriptStep& step);
    // Until a poll from another thread saw the step, or input is idle.
    void WaitUntilStepSeen();
    // Reads and writes of one field under fStateMutex.
    template <typename T> T Read(const T* field)
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        return *field;
    }
    template <typename T> void Write(T* field, T value)
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        *field = value;
    }

    std::mutex fStateMutex;
    std::atomic<bool> fActive{true};
    std::atomic<thread_id> fMainThread;
    float fWidth;  // points
    float fHeight; // points
    PPoint fPosition;
    float fLimits[4] = {-1, -1, -1, -1}; // min w, max w, min h, max h
    std::string fTitle;
    bool fHidden = true;
    bool fHideCalled = false;
    bool fResizePending = false;
    int fDeleteWindowCalls = 0;
    int fQuestionAnswer = 0;
    int fBitmapAllocations = 0;
    int fRenders = 0;
    PRect fScreen;
    PPoint fMouse;
    unsigned int fButtons = 0;
    int fModifiers = 0;
    // Pointer steps applied, and the last one a poll from a thread other
    // than the replaying one has seen.
    std::uint64_t fPointerGeneration = 0;
    std::uint64_t fPolledGeneration = 0;
    thread_id fReplayThread = 0;
    int fReplayStepsLeft = 0; // pointer steps of the replay not yet applied
    bool fAwaitPolls = false;
    std::condition_variable fPolled;
    std::vector<PRect> fInvalidations;
    std::vector<std::function<void()>> fTasks;
    std::vector<ScriptStep> fScript;
    // Kept between allocations that fit, as a platform surface is: a smaller
    // window reuses the memory of a larger one.
    std::vector<std::uint32_t> fStorage;
    PBufferWindow fBuffer;
};

// Runs `change` under `window`'s view lock and returns what it returns: the
// way a test's own thread, or a hook it gave the window's input thread,
// changes the trees of a running window (the tree rule, UIWindowBase.h). A
// null window (a tree in no window) needs no lock. Never put a wait for the
// window's threads inside (ReplayScript, a settle, a wait for a handler):
// they take the lock too.
template <typename Change> decltype(auto) UnderViewLock(UIElementWindow* window, Change&& change)
{
    UIViewLock lock(window);
    return std::forward<Change>(change)();
}

// Quits the window at the end of the scope (Quit frees it).
class TestWindowHolder
{
public:
    explicit TestWindowHolder(TestWindow* window) : fWindow(window) {}
    ~TestWindowHolder()
    {
        if (fWindow != nullptr)
            fWindow->Quit();
    }
    TestWindowHolder(const TestWindowHolder&) = delete;
    TestWindowHolder& operator=(const TestWindowHolder&) = delete;
    TestWindow* operator->() const { return fWindow; }
    TestWindow* get() const { return fWindow; }

private:
    TestWindow* fWindow;
};

// Colours the window tests paint and probe with (and kRed, kBlue, ... from
// ColourConstants.h).
inline constexpr std::uint32_t kStale = 0xFFFF00FF; // an earlier picture

// An element that draws nothing and has no size limits; the caller owns it
// until it is added somewhere.
UIElement* PlainElement(PRect frame, const char* name = nullptr, UIFlags flags = 0);

// An element that paints its clipping rectangle in one colour and records
// what it was asked to draw (the buffer's clip at each Render and
// PostRender): every call is counted, and the clips of the last kKeptClips
// calls are kept, oldest first, so that a long run does not grow memory.
// Written by the rendering thread under the view lock; read it under the
// lock or once that thread is done.
class RecordingElement : public UIElement
{
public:
    static constexpr std::size_t kKeptClips = 16;

    RecordingElement(PRect frame, std::uint32_t color, const char* name = nullptr);
    void Render(PBufferWindow* buffer) override;
    void PostRender(PBufferWindow* buffer) override;
    // Forgets the counts and the kept clips.
    void ClearDrawn();

    int drawCount = 0;
    int postDrawCount = 0;
    std::vector<PRect> drawn;
    std::vector<PRect> postDrawn;
    std::uint32_t color;
};

// Runs a window's ticks on a thread of its own, as the host's main thread
// does, until Stop (or the destructor), which joins it and gives the main
// thread back to the caller. With `invalidateEachTick` every tick first
// invalidates the whole window, so that every tick draws. Every fourth tick
// pauses briefly: a host ticks at a frame rate, and a thread that takes the
// lock back at once would starve the others (under ThreadSanitizer a yield
// alone leaves the lock to this thread most of the time).
class TickThread
{
public:
    TickThread(TestWindow* window, bool invalidateEachTick);
    ~TickThread();
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    void Stop();
    int Passes() const { return fPasses.load(); }
    // Waits, bounded, until more than `count` ticks ran; false on time-out.
    bool WaitForPassesAbove(int count);
    // Waits, bounded, until another tick has run, through a relaxed count:
    // the wait orders nothing between the tick's thread and the caller, so
    // that ThreadSanitizer still sees a race between what the tick read
    // and what the caller writes next without the lock. False on time-out.
    bool WaitForAnotherPassUnordered();

private:
    TestWindow* fWindow;
    std::atomic<bool> fStop{false};
    std::atomic<int> fPasses{0};
    std::atomic<int> fUnorderedPasses{0}; // relaxed only
    std::thread fThread;
};

// One step of element churn: adds a painted element at a place taken from
// `round` inside `area` (top-left spread, `side` pixels square) to `parent`,
// and removes and deletes the oldest of `live` beyond `keep`. The caller holds
// the view lock when another thread renders.
void ChurnChild(UIElement* parent, std::vector<UIElement*>& live, int round, PRect area, float side,
                std::size_t keep);

} // namespace test_support
