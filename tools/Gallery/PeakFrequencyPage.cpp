// The gallery's page of the audio peak view, the level bar and the
// frequency entry: peak views held at several levels (the view itself falls
// back between paints), clipping included; level bars with and without the
// clip strip; frequency entries under the default and a 432 Hz tuning,
// reporting their changes.

#include "editor/controls/UIFrequencyEntry.h"
#include "engine/sound/Tuning.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIAudioPeakView.h"

namespace
{

// A peak view fed the same levels before every paint, so that the picture
// stays put.
class SteadyPeakView : public UIAudioPeakView
{
public:
    SteadyPeakView(float width, float height, float left, float right)
        : UIAudioPeakView(width, height), fLeft(left), fRight(right)
    {
    }
    void Render(PBufferWindow* buffer) override
    {
        SetMax(fLeft, fRight);
        UIAudioPeakView::Render(buffer);
    }

private:
    float fLeft, fRight;
};

UIElement* PeakView(const char* caption, float left, float right, float width = 200,
                    float height = 40)
{
    auto* view = new SteadyPeakView(width, height, left, right);
    view->AddLayoutRule_NoResize();
    return GalleryCaptioned(caption, view);
}

UIElement* LevelBar(const char* caption, float left, float right, bool clipped)
{
    return GalleryCaptioned(
        caption, new GalleryCanvas(160, 13, [=](PBufferWindow* buffer, PRect frame) {
            UIAudioLevelDisplay_Render(buffer, frame, -60, 12, left, right, clipped);
        }));
}

UIFrequencyEntry* FrequencyEntry(const char* name, float hz, const char* help, Tuning* tuning)
{
    auto* entry = new UIFrequencyEntry(hz, help, tuning);
    entry->SetName(name);
    entry->fChangeFunction = [entry](float changed) {
        GalleryReport(entry->Name(), "frequency=%.3f", double(changed));
    };
    return entry;
}

UIElement* BuildPeakFrequencyPage()
{
    UIElement* page = GalleryPageColumn("Peak view and frequency entry");

    page->AddElement(GallerySection(
        "Audio peak view",
        GalleryColumn(
            {GalleryRow({PeakView("silence", 0, 0), PeakView("-20 dB / -6 dB", 0.1f, 0.5f),
                         PeakView("-3 dB / -12 dB", 0.708f, 0.25f)}),
             GalleryRow({PeakView("full scale", 1, 1), PeakView("clipping", 1.6f, 2.5f),
                         PeakView("240 x 48", 0.5f, 0.3f, 240, 48)})})));

    page->AddElement(GallerySection("Level bars, -60 to +12 dB",
                                    GalleryRow({LevelBar("-20 dB / -30 dB", 0.1f, 0.0316f, false),
                                                LevelBar("-6 dB / -9 dB", 0.5f, 0.355f, false),
                                                LevelBar("+6 dB, clipped", 2.0f, 1.0f, true)})));

    // Lives as long as the program: the entry keeps a pointer to it.
    static Tuning sBaroque;
    (void)sBaroque.SetReferenceFrequency(432);
    page->AddElement(GallerySection(
        "Frequency entry",
        GalleryRow({GalleryCaptioned("440 Hz, default tuning",
                                     FrequencyEntry("frequency-default", 440, nullptr, nullptr)),
                    GalleryCaptioned(
                        "under a 432 Hz tuning",
                        FrequencyEntry("frequency-tuned", 432, "Oscillator pitch", &sBaroque))})));
    return page;
}

const GalleryPageEntry sPeakFrequency("peakfreq", "Peak view and frequency entry",
                                      BuildPeakFrequencyPage, 66);

} // namespace
