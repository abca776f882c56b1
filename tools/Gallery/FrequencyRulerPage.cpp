// The gallery's page of the frequency ruler: one ruler of every axis kind
// over the whole axis, and zoomable rulers showing a part of theirs, the
// visible range highlighted.

#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "tools/Gallery/Gallery.h"

namespace
{

constexpr float kRulerWidth = 560;

// The unit of max follows the kind: hertz, a number of harmonics, or seconds. The ends from and to
// are fractions of the axis, not values on it: on the linear axis of 20000, 0.3 to 0.6 shows 6000
// to 12000. The defaults 0 and 1 show the whole axis.
UIElement* Ruler(const char* caption, FrequencyScaleKind kind, float max, bool zoomable = false,
                 float from = 0, float to = 1)
{
    auto* ruler = new FrequencyScale(max, kind, nullptr);
    ruler->fZoomable = zoomable;
    ruler->SetFromTo(from, to, false);
    // One width for every ruler, so that the scales in a column can be compared position by
    // position.
    ruler->AddLayoutRuleForceWidth(kRulerWidth);
    return GalleryCaptioned(caption, ruler);
}

UIElement* BuildFrequencyRulerPage()
{
    // Registered before the first ruler is made, so that the colour entries are there by the time
    // one draws.
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Frequency ruler");
    page->AddElement(
        GallerySection("Frequency, 0 to 20 kHz",
                       GalleryColumn({Ruler("linear", kFrequencyScaleLinear, 20000),
                                      Ruler("log10", kFrequencyScaleLog10, 20000),
                                      Ruler("log2 (Hz)", kFrequencyScaleLog2Hz, 20000),
                                      Ruler("log2 (A+octave)", kFrequencyScaleLog2A, 20000),
                                      Ruler("log2 (C+octave)", kFrequencyScaleLog2C, 20000)})));
    page->AddElement(GallerySection(
        "Partials, octaves and time",
        GalleryColumn({Ruler("harmonics, 64", kFrequencyScaleHarmonics, 64),
                       Ruler("harmonic in one octave", kFrequencyScaleHarmonicOctave, 1),
                       Ruler("frequency in one octave", kFrequencyScaleNoteOctave, 1),
                       Ruler("time, 2 s in milliseconds", kFrequencyScaleTime, 2)})));
    // These rulers pass true for zoomable and a part of the axis. On the harmonics axis of 256,
    // 0.05 to 0.15 runs from 12.8 to 38.4. The last one takes its end from kMinimumSpan, so it
    // follows that constant if it changes.
    page->AddElement(GallerySection(
        "Zoomed", GalleryColumn({Ruler("linear, 0.3 to 0.6 of 20 kHz", kFrequencyScaleLinear, 20000,
                                       true, 0.3f, 0.6f),
                                 Ruler("harmonics, 0.05 to 0.15 of 256", kFrequencyScaleHarmonics,
                                       256, true, 0.05f, 0.15f),
                                 Ruler("linear at the minimum span", kFrequencyScaleLinear, 20000,
                                       true, 0.5f, 0.5f + FrequencyScale::kMinimumSpan)})));
    return page;
}

// The key 270 only has to sort the page among the others; gaps between keys leave room for new
// pages.
const GalleryPageEntry sFrequencyRuler("frequency-ruler", "Frequency ruler",
                                       BuildFrequencyRulerPage, 270);

} // namespace
