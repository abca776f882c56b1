// The gallery's page of the level meter, its decibel scale and the editor's
// tool buttons: meters at several levels (each held steady, where the
// instrument's meters fall back between peaks), clipping, the wide form
// over its scale as the volume pop-up shows them, and icon and text tool
// buttons in both states.

#include "editor/meters/UIAudioLevelDisplay.h"
#include "editor/panels/UIToolButtons.h"
#include "tools/Gallery/Gallery.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

#include <atomic>
#include <cmath>

namespace
{

// A meter whose levels are set again before every render, so that the
// picture stays put.
class SteadyMeter : public UIAudioLevelDisplay
{
public:
    SteadyMeter(float minimumdB, float maximumdB, float left, float right, bool clip)
        : UIAudioLevelDisplay(minimumdB, maximumdB), fLeft(left), fRight(right), fClipped(clip)
    {
        fLeftLevel = &fLeftValue;
        fRightLevel = &fRightValue;
        fLeftPeak = &fLeftValue;
        fRightPeak = &fRightValue;
        fClip = &fClipValue;
    }
    void Render(PBufferWindow* buffer) override
    {
        fLeftValue = fLeft;
        fRightValue = fRight;
        fClipValue = fClipped;
        UIAudioLevelDisplay::Render(buffer);
    }

private:
    float fLeft, fRight;
    bool fClipped;
    std::atomic<float> fLeftValue{0}, fRightValue{0};
    std::atomic<bool> fClipValue{false};
};

UIElement* Meter(const char* caption, float left, float right, bool clip = false)
{
    return GalleryCaptioned(caption, new SteadyMeter(-50, 12, left, right, clip));
}

// The volume pop-up's pair: a -60..+12 dB meter over its scale, both W =
// 72 x p pixels wide (p pixels per dB from the size unit), the meter
// indented by the scale's margin.
UIElement* MeterOverScale(float p)
{
    const float width = 72 * p;
    const float margin = 16;
    auto* meter = new SteadyMeter(-60, 12, 1.0f, 0.3f, false);
    meter->SetName("meter-popup");
    meter->AddLayoutRuleForceWidth(width);
    meter->AddLayoutRuleForceHeight(13);
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(0);
    row->AddElement(margin);
    row->AddElement(meter);
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->SetMinimumViewDistance(0);
    column->AddElement(row);
    column->AddElement(new UIHorizontaldBScale(-60, 12, width, margin, p));
    return column;
}

UIElement* ToolSample(const char* caption, const char (&icon)[5], bool push, int state,
                      unsigned colour = 0, unsigned selectedColour = 0)
{
    UIButton* button =
        CreateToolButton(IconCode(icon), IconCode(icon), push, caption, -4, colour, selectedColour);
    button->SetState(state);
    return GalleryCaptioned(caption, button);
}

UIElement* TextTool(const char* caption, const char* label, int state)
{
    auto* button = new UIButton("X", 0u);
    SetupTextToolButton(button, label, false, caption);
    button->SetState(state);
    return GalleryCaptioned(caption, button);
}

UIElement* BuildMetersPage()
{
    UIElement* page = GalleryPageColumn("Meters and tool buttons");
    page->AddElement(GallerySection(
        "Level meter, -50 to +12 dB",
        GalleryRow({Meter("silent", 0, 0), Meter("-30 / -40 dB", 0.0316f, 0.01f),
                    Meter("-9 / -3 dB", 0.355f, 0.708f), Meter("0 / +6 dB", 1.0f, 2.0f),
                    Meter("clipped", 1.5f, 1.2f, true)})));

    auto* wide = new SteadyMeter(-50, 12, 0.5f, 0.25f, false);
    wide->fWide = true;
    page->AddElement(GallerySection(
        "Wide, and over its scale",
        GalleryRow({GalleryCaptioned("wide (double click)", wide),
                    GalleryCaptioned("volume pop-up, -60 to +12 dB",
                                     MeterOverScale(std::floor(0.3f * UIElement::Unit(1))))})));

    // p pixels per dB for the font sizes 8, 18 and 24 points: the labels
    // thin out where they would touch and stay inside the scale.
    page->AddElement(
        GallerySection("Scales of the volume pop-up at other font sizes",
                       GalleryRow({GalleryCaptioned("2 pixels per dB", MeterOverScale(2)),
                                   GalleryCaptioned("5 pixels per dB", MeterOverScale(5)),
                                   GalleryCaptioned("7 pixels per dB", MeterOverScale(7))})));

    page->AddElement(GallerySection(
        "Tool buttons",
        GalleryRow({ToolSample("push", "info", true, 0), ToolSample("toggle off", "powr", false, 0),
                    ToolSample("toggle on", "powr", false, 1), ToolSample("clear", "clea", true, 0),
                    ToolSample("clear, selected", "clea", true, 1),
                    ToolSample("own colours", "star", false, 1, 0xFFE0A000u, 0xFF40C040u),
                    TextTool("text off", "Mono", 0), TextTool("text on", "Mono", 1)})));
    return page;
}

const GalleryPageEntry sMeters("meters", "Meters and tool buttons", BuildMetersPage, 265);

} // namespace
