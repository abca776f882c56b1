#pragma once

#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PText2;
class WorkerThread;

// UIAudioLevelDisplay: a two-channel peak meter drawn as horizontal bars
// coloured by level, with a clip indicator. The owner points it at the
// sound manager's output meters before it is shown (and changes them only
// while it is not); those values must outlive the meter. The audio side
// raises the levels; every 50 ms the meter's worker lets them fall by
// fDecay (StepLevels) and invalidates the meter when what it would draw
// (the lit columns of either bar, the clip bar) differs from what it drew
// last: a steady level and a silent output redraw nothing, and the fall
// does not speed up when something else redraws the meter.
//
// Threads: rendering and layout on the window's main thread, presses on its
// input thread, the help text on its help timer, each under the window's
// view lock (MouseDown takes it itself). While the meter sits in a window
// and has been drawn, a worker thread of its own ("audiolevel") steps it
// every 50 ms as long as there is a level to show. The worker never
// touches the meter or its window once StopWorker has returned: both share
// the worker's state, whose mutex the worker holds for every step and
// StopWorker takes to cut the link. The worker only tries the view lock
// while holding that mutex (never waits for it), so a thread that holds the
// view lock may stop the worker; stopping never waits for the thread
// itself. Lock order: the view lock, then the state's mutex.
class UIAudioLevelDisplay : public UIElement
{
public:
    UIAudioLevelDisplay(float minimumdB, float maximumdB);
    ~UIAudioLevelDisplay() override;
    UIAudioLevelDisplay(const UIAudioLevelDisplay&) = delete;
    UIAudioLevelDisplay& operator=(const UIAudioLevelDisplay&) = delete;

    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;
    void EventOccured(int code) override;

    // The colour of the bar's column that stands for `dB`.
    static std::uint32_t ColumnColor(float dB);
    // Whether a worker is running for this meter (tests and diagnostics).
    bool HasWorker() const { return fWorker != nullptr; }
    // One step of the worker (every kRepaintMicroseconds): invalidates the
    // meter when what it would draw now differs from what it drew last,
    // then lets the levels fall. Under the view lock.
    void StepLevels();
    // The worker's period: 20 steps, at most 20 redraws, a second.
    static constexpr std::int64_t kRepaintMicroseconds = 50000;
    // The worker's sleep (microseconds), p_snooze unless set; set before
    // the first render (tests give a clock of their own).
    void SetWorkerSleep(std::function<void(std::int64_t)> sleep) { fSleep = std::move(sleep); }

    // The inputs, null until the owner sets them.
    std::atomic<float>* fLeftLevel = nullptr;
    std::atomic<float>* fRightLevel = nullptr;
    std::atomic<float>* fLeftPeak = nullptr;
    std::atomic<float>* fRightPeak = nullptr;
    std::atomic<bool>* fClip = nullptr;

    float fMinimumdB;
    float fMaximumdB;
    float fDecay = 0.85f;
    bool fWide = false;
    // Both levels were exactly 0 at the last render.
    std::atomic<bool> fIdle{false};

private:
    struct WorkerState;
    // What one look at the inputs shows: the lit columns of each bar and
    // the clip bar.
    struct Shown {
        int left = 0;
        int right = 0;
        bool clip = false;
    };

    void StartWorker();
    void StopWorker();
    // What the inputs show now on this frame's width. Under the view lock.
    Shown ShownNow(float leftLevel, float rightLevel) const;
    // Whether the worker has anything to do: a level to show or to let
    // fall, or a picture that no longer matches. Takes no lock.
    bool WantsStep() const;

    std::shared_ptr<WorkerState> fWorkerState;
    std::unique_ptr<WorkerThread> fWorker;
    std::function<void(std::int64_t)> fSleep;
    // What the last render drew (-1: nothing yet). Written by the render,
    // read by the worker.
    std::atomic<int> fDrawnLeft{-1};
    std::atomic<int> fDrawnRight{-1};
    std::atomic<bool> fDrawnClip{false};
    int fPartialRenders = 0; // in a row; under the view lock
};

// UIHorizontaldBScale: a ruler of decibel ticks and labels drawn under a
// meter of the same width: a tick every 3 dB, tall at every other one, "-∞"
// at the left end and "+12 dB" at the right end. The tall ticks are labelled
// as far as the labels have room: where the 6 dB labels would touch, every
// second (third, ...) one is drawn, counted from 0 dB, and none touches an
// end's label; every label lies inside the element's frame.
//
// Threads: those of its window, under the view lock.
class UIHorizontaldBScale : public UIElement
{
public:
    UIHorizontaldBScale(float minimumdB, float maximumdB, float width, float margin,
                        float pixelsPerdB);
    ~UIHorizontaldBScale() override;
    UIHorizontaldBScale(const UIHorizontaldBScale&) = delete;
    UIHorizontaldBScale& operator=(const UIHorizontaldBScale&) = delete;

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;

    // One mark of the ruler, x relative to the element's left edge in whole
    // pixels; a label is centred on x, apart from the right end's, whose
    // first three characters are.
    struct Tick {
        int x = 0;
        bool tall = false;
        std::string label; // empty: none
    };
    // The marks in drawing order: the 3 dB steps from the left, then the two
    // ends. Every tall tick carries its label, drawn or not (see Labels).
    std::vector<Tick> Ticks() const;

    // A label as drawn: its text and its box along the scale, relative to
    // the element's left edge.
    struct Label {
        std::string text;
        int left = 0;
        int width = 0;
    };
    // The pixels between two labels, at the least.
    static constexpr int kLabelGap = 3;
    // The labels of `ticks` that are drawn, in x order, each `measure`d and
    // placed inside [0, frameWidth) and kLabelGap apart: the two ends, and
    // of the labels between them every n-th counted from the one reading
    // "0" (or from the first), with the smallest n for which they fit.
    static std::vector<Label> PlaceLabels(std::vector<Tick> const& ticks, int frameWidth,
                                          std::function<int(char const*)> const& measure);
    // The labels this scale draws, measured in its font.
    std::vector<Label> Labels() const;

private:
    float fMinimumdB;
    float fMaximumdB;
    float fWidth;
    float fMargin;
    float fPixelsPerdB;
    std::unique_ptr<PText2> fText;
};
