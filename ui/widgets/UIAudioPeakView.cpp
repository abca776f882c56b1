#include "ui/widgets/UIAudioPeakView.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/widgets/UIValueText.h"

#include <algorithm>
#include <cmath>

const std::array<const char*, 11> dBtexts = {"0",   "-3",  "-6",  "-9",  "-12", "-15",
                                             "-18", "-21", "-24", "-27", "-∞"};
const std::array<float, 11> dBoffsets = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f,
                                         0.4f, 0.3f, 0.2f, 0.1f, 0.0f};

namespace
{

constexpr std::uint32_t kPeakViewBlack = 0xFF000000u;
constexpr std::uint32_t kLevelGreen = 0xFF00FF00u;
constexpr std::uint32_t kLevelYellow = 0xFFFFFF00u;
constexpr std::uint32_t kLevelRed = 0xFFFF0000u;

// A colour token that no colour manager resolves is drawn black, the texts'
// own colour.
std::uint32_t PeakViewDrawable(std::uint32_t color)
{
    color = p_resolve_color(color);
    return p_is_color_token(color) ? kPeakViewBlack : color;
}

// A length in whole pixels for the cell arithmetic: an empty or NaN one is
// 0, and none exceeds what a buffer could show, so the conversion stays
// defined whatever frame the view was given.
int PeakViewPixels(float length)
{
    if (!(length > 0))
        return 0;
    return length < 1.0e6f ? int(length) : 1000000;
}

PFont* PeakViewFont()
{
    return PFontEngine::Default()->GetFont("system", 0, UIAudioPeakView::kFontSize, 0);
}

// The colour of the level bar's column that stands for `dB`.
std::uint32_t LevelColumnColor(float dB)
{
    if (dB < -12.0f)
        return kLevelGreen;
    if (dB < -6.0f) {
        const auto alpha = std::uint32_t(int((dB + 12.0f) * 42.4f));
        return OverlayColor(kLevelGreen, (alpha << 24) | (kLevelYellow & 0xFFFFFFu));
    }
    if (dB < 0.0f) {
        const auto alpha = std::uint32_t(int((dB + 6.0f) * 42.4f));
        return OverlayColor(kLevelYellow, (alpha << 24) | (kLevelRed & 0xFFFFFFu));
    }
    return kLevelRed;
}

// Columns of a bar `width` pixels wide for a level in dB, the level held
// inside the span first.
int LevelColumns(float dB, float minimumdB, float maximumdB, int width)
{
    const float span = maximumdB - minimumdB;
    const float held = std::min(maximumdB, std::max(minimumdB, dB));
    const float columns = std::floor(float(width) * (held - minimumdB) / span + 0.5f);
    // NaN (a NaN level) and anything outside the bar count as the nearest
    // end, so that the conversion below stays defined.
    if (!(columns > 0))
        return 0;
    return columns >= float(width) ? width : int(columns);
}

} // namespace

float pcmtodB(float x)
{
    if (x < 0.0001f)
        return 1000.0f;
    return 20.0f * std::log10(1.0f / x);
}

void UIAudioLevelDisplay_Render(PBufferWindow* buffer, PRect r, float minimumdB, float maximumdB,
                                float leftGain, float rightGain, bool clipped)
{
    if (buffer == nullptr)
        return;
    const float leftdB = UIGainTodB(leftGain, minimumdB);
    const float rightdB = UIGainTodB(rightGain, minimumdB);
    p_bufferfill_rectangle(buffer, r, kDrawModeOpaque, kPeakViewBlack);
    if (clipped)
        p_bufferfill_rectangle(buffer, PRect(r.right - 2, r.top, r.right, r.bottom),
                               kDrawModeOpaque, kLevelRed);
    const float span = maximumdB - minimumdB;
    // An empty or inverted span (or a NaN bound) has no level to show.
    if (!(span > 0) || !std::isfinite(span))
        return;
    const float rectWidth = r.Width();
    // Held below any buffer's width, so that a huge rectangle costs no
    // more than a wide one.
    const int width = rectWidth > 0 ? int(std::min(rectWidth, 1.0e6f)) : 0;
    if (width <= 0)
        return;
    const float half = std::floor((r.Height() - 1) * 0.5f);
    const int upper = LevelColumns(leftdB, minimumdB, maximumdB, width);
    const int lower = LevelColumns(rightdB, minimumdB, maximumdB, width);
    for (int x = 0; x < std::max(upper, lower); x++) {
        const float d = minimumdB + float(x) * span / float(width);
        const std::uint32_t color = LevelColumnColor(d);
        const float left = r.left + float(x);
        if (x < upper)
            p_bufferfill_rectangle(buffer, PRect(left, r.top, left + 1, r.top + half),
                                   kDrawModeOpaque, color);
        if (x < lower)
            p_bufferfill_rectangle(buffer,
                                   PRect(left, r.top + half + 1, left + 1, r.top + 1 + 2 * half),
                                   kDrawModeOpaque, color);
    }
}

// --- UIAudioPeakView -----------------------------------------------------------

UIAudioPeakView::UIAudioPeakView(float preferredWidth, float preferredHeight)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0),
      fWantedWidth(preferredWidth), fWantedHeight(preferredHeight)
{
    fFont = PeakViewFont();
    fLeftText = std::make_unique<PText2>("L", fFont, kPeakViewBlack);
    fRightText = std::make_unique<PText2>("R", fFont, kPeakViewBlack);
    fUnitText = std::make_unique<PText2>("dB", fFont, kPeakViewBlack);
    for (std::size_t i = 0; i < fScaleTexts.size(); i++)
        fScaleTexts[i] = std::make_unique<PText2>(dBtexts[i], fFont, kPeakViewBlack);
    fLeftText->GetExtents(&fLabelWidth, &fLabelHeight);
}

UIAudioPeakView::~UIAudioPeakView()
{
    // The texts go first: they point at the font.
    fLeftText.reset();
    fRightText.reset();
    fUnitText.reset();
    for (auto& text : fScaleTexts)
        text.reset();
    if (fFont != nullptr)
        fFont->Release();
}

void UIAudioPeakView::SetMax(float left, float right)
{
    // std::max keeps the first argument when the second is NaN.
    fLevels[0] = std::max(fLevels[0], left);
    fLevels[2] = std::max(fLevels[2], right);
    fLevels[1] = std::max(fLevels[1], left);
    fLevels[3] = std::max(fLevels[3], right);
}

PRect UIAudioPeakView::DisplayFrame() const
{
    PRect r = Frame();
    r.left += kLabelStrip;
    r.bottom -= kLabelStrip;
    return r;
}

int UIAudioPeakView::LitCells(float level, int cells)
{
    if (cells <= 0)
        return 0;
    const float k = (pcmtodB(level) * -0.0333f + 1.0f) * float(cells);
    // Held in range before the conversion: an infinite level (or a NaN)
    // would make it undefined.
    if (!(k >= 2.0f))
        return 1;
    if (k >= float(cells))
        return cells;
    return int(k);
}

void UIAudioPeakView::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr || IsNotVisible())
        return;
    const PRect frame = Frame();
    const PRect area = DisplayFrame();
    const float L = area.left;
    const float T = area.top;
    const float B = area.bottom;
    const int w = PeakViewPixels(area.Width());
    const int h = PeakViewPixels(area.Height());
    const int n = (w - 1) >> 2;
    const float right = L + float(((w - 1) & ~3) + 1);
    const int u = h - 3;
    const int v = u >> 1;
    const int uEven = u & ~1;
    const std::uint32_t background = fColors[0];

    // Top line, then each row on the background with its cells and its
    // peak; the middle line between the rows.
    p_bufferfill_rectangle(buffer, PRect(L, T, right, T + 1), kDrawModeBlend, background);
    struct Row {
        float top, bottom;
        float level, peak;
    };
    const Row rows[2] = {{T, T + float(v) + 1, fLevels[0], fLevels[1]},
                         {T + float(v) + 2, T + float(uEven) + 2, fLevels[2], fLevels[3]}};
    for (int i = 0; i < 2; i++) {
        const Row& row = rows[i];
        p_bufferfill_rectangle(buffer, PRect(L, row.top, right, row.bottom), kDrawModeOpaque,
                               background);
        // The upper row's band starts on the top line; its cells below it.
        const float cellTop = i == 0 ? row.top + 1 : row.top;
        if (w > 4) {
            const int lit = std::min(LitCells(row.level, n), n);
            for (int j = 0; j < lit; j++) {
                const float x = L + float(4 * j);
                p_bufferfill_rectangle(buffer, PRect(x, cellTop, x + 3, row.bottom),
                                       kDrawModeOpaque, fColors[1]);
            }
            const float x = L + float(4 * std::min(LitCells(row.peak, n), n - 1));
            p_bufferfill_rectangle(buffer, PRect(x, cellTop, x + 3, row.bottom), kDrawModeOpaque,
                                   fColors[2]);
        }
        if (i == 0)
            p_bufferfill_rectangle(buffer, PRect(L, T + float(v) + 1, right, T + float(v) + 2),
                                   kDrawModeBlend, background);
    }
    p_bufferfill_rectangle(buffer, PRect(L, T + float(uEven) + 2, right, T + float(uEven) + 3),
                           kDrawModeBlend, background);

    // Between paints the meter falls back.
    fLevels[0] *= kLevelDecay;
    fLevels[2] *= kLevelDecay;
    fLevels[1] *= kPeakDecay;
    fLevels[3] *= kPeakDecay;

    // The label strips: left of the area, and below the rows (over the
    // bottom line).
    const std::uint32_t strip = PeakViewDrawable(kStripColor);
    p_bufferfill_rectangle(buffer, PRect(frame.left, frame.top, L, frame.bottom), kDrawModeOpaque,
                           strip);
    p_bufferfill_rectangle(buffer, PRect(L, T + float(uEven) + 2, frame.right, frame.bottom),
                           kDrawModeOpaque, strip);

    fLeftText->SetColor(PeakViewDrawable(kTextColor));
    const std::uint32_t textColor = fLeftText->Color();
    const float labelOffset = std::floor(float(v - fLabelHeight) * 0.5f);
    fLeftText->Render(buffer, PPoint(frame.left + 1, T + 2 + labelOffset), 1);
    fRightText->SetColor(textColor);
    fRightText->Render(buffer, PPoint(frame.left + 1, T + 3 + float(v) + labelOffset), 1);
    fUnitText->SetColor(textColor);
    fUnitText->Render(buffer, PPoint(frame.left + 1, B + 1), 1);
    const float span = area.Width() - float(fLabelWidth);
    for (std::size_t i = 0; i < fScaleTexts.size(); i++) {
        fScaleTexts[i]->SetColor(textColor);
        fScaleTexts[i]->Render(buffer, PPoint(L + std::floor(dBoffsets[i] * span), B + 1), 1);
    }
}

void UIAudioPeakView::FontSizeChanged()
{
    if (fFont == nullptr || fFont->Size() != kFontSize) {
        PFont* font = PeakViewFont();
        for (PText2* text : {fLeftText.get(), fRightText.get(), fUnitText.get()})
            text->SetFont(font);
        for (auto& text : fScaleTexts)
            text->SetFont(font);
        if (fFont != nullptr)
            fFont->Release();
        fFont = font;
        fLeftText->GetExtents(&fLabelWidth, &fLabelHeight);
    }
    UIElement::FontSizeChanged();
}

void UIAudioPeakView::CalculatePreferredSize()
{
    fPreferredWidth = fWantedWidth > 0 ? fWantedWidth : 200;
    fPreferredHeight = fWantedHeight > 0 ? fWantedHeight : 18;
    if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
        fMinWidth = 64;
    if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
        fMinHeight = 10;
    if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
        fMaxWidth = 1024;
    if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
        fMaxHeight = 32;
    ApplyLayoutPostProcessing();
}
