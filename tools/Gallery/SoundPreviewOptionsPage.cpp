// The gallery's page of the sound preview's options panel, as the status
// line's preview button opens it on a right click: once with a chord of
// three notes, once with an arpeggio of notes across the keyboard. The
// panels write into settings of their own here and report each change; no
// sound plays (the previews have no sound manager and are never started).

#include "editor/preview/SoundPreviewManager.h"
#include "tools/Gallery/Gallery.h"

#include <initializer_list>

namespace
{

// The editor's two settings and the preview that reads them, for as long
// as the program runs (the page's panels write into them).
struct PreviewSample {
    signed char mode = 0;
    signed char notes[SoundPreviewManager::kNoteCount] = {};
    SoundPreviewManager preview{nullptr};

    PreviewSample(std::initializer_list<int> selected, signed char playMode) : mode(playMode)
    {
        for (int note : selected)
            notes[note] = 1;
        preview.SetOptions(&mode, notes);
    }
};

UIElement* BuildSoundPreviewOptionsPage()
{
    static PreviewSample chord({60, 64, 67}, 0);
    static PreviewSample arpeggio({36, 48, 55, 64, 71, 79, 84, 95, 107}, 1);
    UIElement* page = GalleryPageColumn("Sound preview options");
    page->AddElement(GallerySection(
        "Right click on the preview button: notes 24 to 108, play mode",
        GalleryColumn(
            {GalleryCaptioned("C4, E4 and G4 as a chord", chord.preview.CreatePreviewOptions()),
             GalleryCaptioned("nine notes as an arpeggio",
                              arpeggio.preview.CreatePreviewOptions())})));
    return page;
}

const GalleryPageEntry sSoundPreviewOptions("sound-preview-options", "Sound preview options",
                                            BuildSoundPreviewOptionsPage, 255);

} // namespace
