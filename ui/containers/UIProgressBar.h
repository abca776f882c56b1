#pragma once

#include "framework/RenderingKit/PColorSpace.h"
#include "ui/elements/UIElement.h"

// UIProgressBar: a thin horizontal bar with rounded ends showing a fraction
// from 0 to 1 as a filled part growing from the left. Feedback entries put
// one under their text and feed it their progress.
//
// Threads: as every element, under the window's view-hierarchy lock.
class UIProgressBar : public UIElement
{
public:
    // `color` is the filled part's colour (token or ARGB); users pass 0xF10000.
    explicit UIProgressBar(ui_color color);
    ~UIProgressBar() override;

    // Stored as given; drawing clamps it into 0..1 (NaN draws as 0).
    void SetProgress(float progress);
    float Progress() const { return fProgress; }
    int Radius() const { return fRadius; }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;

private:
    float fProgress = 0;
    int fRadius = 3;
    ui_color fColor;
};
