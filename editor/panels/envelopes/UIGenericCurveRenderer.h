#pragma once

#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>

class PBufferWindow;

enum UIGenericCurveRendererMode : int {
    // The points are given (SetPoints) and stretched over the width.
    kCurvePointsStretched = 0,
    // One point per pixel column, made by GeneratePoints for the width.
    kCurvePointsPerColumn = 1,
};

// UIGenericCurveRenderer: an amplitude curve (levels 0..1) drawn as a shaded
// area under an anti-aliased outline, for the envelope panels. Subclasses
// either hand it their points or generate one point per column when the
// width changes.
//
// Colours are tokens or ARGB values, resolved at every render.
//
// Threads: the points and the generated width belong to the window's
// threads under the view-hierarchy lock (Render holds it; SetPoints callers
// take it). RequestRegeneration may be called from any thread: it only
// raises an atomic flag that the next render reads.
class UIGenericCurveRenderer : public UIElement
{
public:
    static constexpr int kPointGrowthStep = 128;
    // Pixels kept free above the highest level.
    static constexpr float kTopMargin = 6;
    // Columns left blank at each side.
    static constexpr int kSideMargin = 2;

    UIGenericCurveRenderer(UIGenericCurveRendererMode mode, std::uint32_t background,
                           std::uint32_t line, std::uint32_t shading);
    ~UIGenericCurveRenderer() override;
    UIGenericCurveRenderer(const UIGenericCurveRenderer&) = delete;
    UIGenericCurveRenderer& operator=(const UIGenericCurveRenderer&) = delete;

    // Copies the levels, forgets the generated width and invalidates.
    void SetPoints(const TArray<float>& points);
    const TArray<float>& Points() const { return fPoints; }
    int CountPoints() const { return fPoints.CountItems(); }

    // The next render generates the points again (mode 1). Any thread.
    void RequestRegeneration() { fRegenerate.store(true, std::memory_order_release); }
    float GeneratedWidth() const { return fGeneratedWidth; }

    void Render(PBufferWindow* buffer) override;
    // Mode 1: fills the points for a frame `width` pixels wide. The base
    // generates nothing.
    virtual void GeneratePoints(float width);

    // The level drawn in column x (relative to the frame's left, x >= 2),
    // as Render computes it; 0 without points.
    float LevelAtColumn(int x) const;

protected:
    UIGenericCurveRendererMode fMode;
    std::uint32_t fBackgroundColour;
    std::uint32_t fLineColour;
    std::uint32_t fShadingColour;
    TArray<float> fPoints{0, kPointGrowthStep};
    float fGeneratedWidth = 0;

private:
    std::atomic<bool> fRegenerate{false};
};
