#pragma once

#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class Partials;
class PBufferWindow;

// UILineSegmentView: a small passive display of the module panels. It
// draws a sequence of values as a connected line (a waveform's cycle, a
// wavetable frame) and over it a set of partials as vertical bars whose
// height is the amplitude, partials of negative sign in a second colour.
// It takes no input and never invalidates itself: whoever sets new data
// invalidates it.
//
// Colour tokens: 0x260000 background, 0x2D0000 line, 0x2E0000 bars,
// 0x2F0000 bars of negative partials.
//
// Threads: the setters may run on any thread (a panel's worker) while the
// window's main thread draws. fLock, a plain mutex, guards the values, the
// ranges and the bars; the setters prepare their copies outside it and
// swap them in under it, so the drawing waits only for a swap. fDrawing
// keeps a Render nested in a Render from taking the lock twice: the inner
// one draws the background only.
class UILineSegmentView : public UIElement
{
public:
    // One partial as a bar.
    struct Bar {
        float frequency;
        float amplitude; // negated for a partial of negative sign
    };

    static constexpr std::uint32_t kBackgroundColour = 0x260000;
    static constexpr std::uint32_t kLineColour = 0x2D0000;
    static constexpr std::uint32_t kBarColour = 0x2E0000;
    static constexpr std::uint32_t kNegativeBarColour = 0x2F0000;
    // The bar storage grows in steps of this many bars.
    static constexpr int kBarGrowthStep = 512;

    UILineSegmentView();
    ~UILineSegmentView() override;
    UILineSegmentView(const UILineSegmentView&) = delete;
    UILineSegmentView& operator=(const UILineSegmentView&) = delete;

    // Copies the values (none for an empty array). Index xFrom..xTo spans
    // the width and value yFrom..yTo the height; with `raw` an index is a
    // pixel column from the left and a value is pixels above the bottom.
    void SetYArray(const TArray<float>& values, float xFrom, float xTo, float yFrom, float yTo,
                   bool raw);
    // One bar per partial of the set, in index order. A partial whose
    // stored phase is exactly half a cycle (0.5 with `phasesInCycles`, 8192
    // table units without) has negative sign. The bars' heights are scaled
    // to the largest amplitude, or to `fixedMaximum` when that is not 0.
    void SetPartialDisplay(const Partials& partials, bool phasesInCycles, float fixedMaximum);

    // What the view holds, for its owner and tests.
    int CountValues();
    int CountBars();
    Bar BarAt(int index);
    float MaximumAmplitude();
    float MaximumFrequency();

    void Render(PBufferWindow* buffer) override;

private:
    void RenderLine(PBufferWindow* buffer);
    void RenderBars(PBufferWindow* buffer);

    std::mutex fLock;
    TArray<float> fValues;
    float fXFrom = 0;
    float fXTo = 100;
    float fYFrom = -1;
    float fYTo = 1;
    bool fRaw = false;
    TArray<Bar> fBars{0, kBarGrowthStep};
    float fMaximumAmplitude = 0;
    float fMaximumFrequency = 0;
    std::atomic<bool> fDrawing{false};
};
