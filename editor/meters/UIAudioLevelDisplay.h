#pragma once

#include "ui/elements/UIElement.h"

#include <atomic>
#include <memory>

class PText2;

// UIAudioLevelDisplay: a two-channel peak meter drawn as horizontal bars
// coloured by level, with a clip indicator. The owner points it at the
// sound manager's output meters before it is shown; the audio side only
// raises those values, the meter lets them fall.
class UIAudioLevelDisplay : public UIElement
{
public:
    UIAudioLevelDisplay(float minimumdB, float maximumdB);
    ~UIAudioLevelDisplay() override;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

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
    bool fIdle = false;
};

// UIHorizontaldBScale: a ruler of decibel ticks and labels drawn under a
// meter of the same width.
class UIHorizontaldBScale : public UIElement
{
public:
    UIHorizontaldBScale(float minimumdB, float maximumdB, float width, float margin,
                        float pixelsPerdB);
    ~UIHorizontaldBScale() override;

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;

private:
    float fMinimumdB;
    float fMaximumdB;
    float fWidth;
    float fMargin;
    float fPixelsPerdB;
};
