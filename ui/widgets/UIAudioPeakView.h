#pragma once

#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <array>
#include <cstdint>
#include <memory>

class PBufferWindow;
class PFont;
class PText2;

// How far a linear level lies below full scale, in dB (positive below full
// scale, negative above it): 20 log10(1 / x), or 1000 for a level below
// 0.0001 (silence, and any negative level).
float pcmtodB(float x);

// The peak view's scale: the texts under the meter and where each sits, as
// a fraction of the meter's width, one per 3 dB from 0 dB down to -27 dB and
// minus infinity at the left end.
extern const std::array<const char*, 11> dBtexts;
extern const std::array<float, 11> dBoffsets;

// Draws a two-channel level bar into r on black: the left channel in the
// upper half, the right in the lower, each as many one-pixel columns as its
// level's share of the minimumdB..maximumdB span of r's width, coloured by
// the level each column stands for (green, turning yellow over the 12 dB
// below 0 dB, then red at 0 dB and above). `clipped` lights a two-pixel red
// strip at the right end before the bars. A span that is not a positive
// finite number draws no bars.
void UIAudioLevelDisplay_Render(PBufferWindow* buffer, PRect r, float minimumdB, float maximumdB,
                                float leftGain, float rightGain, bool clipped);

// UIAudioPeakView: a stereo peak meter: two rows of small cells over the top
// 30 dB below full scale (left channel above, right below), each with a
// lighter peak-hold cell, "L" and "R" to the left and a dB scale beneath.
// The caller feeds the peaks of each audio block through SetMax and
// invalidates the view; every paint lets the levels fall back (levels by
// 0.6, peaks by 0.9), so a meter that is no longer fed drops to its first
// cell, which is always lit.
//
// Ownership: the view owns its texts and holds one reference to its font.
//
// Threads: as every element: rendering, layout and SetMax under the
// window's view lock (SetMax is not for the audio thread: the caller hands
// the block peaks over to a user-interface thread first).
class UIAudioPeakView : public UIElement
{
public:
    static constexpr std::uint32_t kBackgroundColor = 0xFF000000u;
    static constexpr std::uint32_t kCellColor = 0xFF00B200u;
    static constexpr std::uint32_t kPeakColor = 0x8032FF00u;
    static constexpr std::uint32_t kSpareColor = 0x80FF0000u;
    static constexpr std::uint32_t kStripColor = 0xF00000u; // window background token
    static constexpr std::uint32_t kTextColor = 0xF30000u;  // text token
    static constexpr float kFontSize = 9;
    // The strips that the labels take, left of and below the meter area.
    static constexpr float kLabelStrip = 14;
    static constexpr float kLevelDecay = 0.6f;
    static constexpr float kPeakDecay = 0.9f;

    // A preferred size of 0 or less stands for the default (200 x 18).
    UIAudioPeakView(float preferredWidth, float preferredHeight);
    ~UIAudioPeakView() override;
    UIAudioPeakView(const UIAudioPeakView&) = delete;
    UIAudioPeakView& operator=(const UIAudioPeakView&) = delete;

    void Render(PBufferWindow* buffer) override;
    void FontSizeChanged() override;
    void CalculatePreferredSize() override;

    // Raises each channel's level and peak to the given level where it is
    // higher. A NaN leaves them as they are.
    void SetMax(float left, float right);
    // The frame less the label strips: where the cells are drawn.
    PRect DisplayFrame() const;

    // Left level, left peak, right level, right peak.
    float Level(int index) const { return index >= 0 && index < 4 ? fLevels[index] : 0.0f; }
    // Cells lit for a linear level in a row of `cells` cells: the top 30 dB
    // below full scale spread over the row, never fewer than one, never more
    // than `cells` (0 for a row without cells).
    static int LitCells(float level, int cells);
    PFont* Font() const { return fFont; }

private:
    float fLevels[4] = {0, 0, 0, 0};
    std::uint32_t fColors[4] = {kBackgroundColor, kCellColor, kPeakColor, kSpareColor};
    std::unique_ptr<PText2> fLeftText;
    std::unique_ptr<PText2> fRightText;
    std::unique_ptr<PText2> fUnitText;
    std::array<std::unique_ptr<PText2>, 11> fScaleTexts;
    int fLabelWidth = 0;
    int fLabelHeight = 0;
    float fWantedWidth;
    float fWantedHeight;
    PFont* fFont = nullptr; // one reference, released by the destructor
};
