// The gallery's page of the "Preset Properties" pop-up and its "More voicing
// options" pop-up, built by a real editor over a sound that plays nothing:
// the panel of a described user preset, and the voicing rows of a sound in
// Mono mode with an exponential glide (the portamento rows and the icon)
// beside those of a polyphonic one. There is no preset database, so the
// save commands report failures here and write nothing.

#include "editor/presets/PresetPropertiesPanel.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/SynthPreset.h"
#include "tools/Gallery/Gallery.h"

namespace
{

// The page's editor and sounds, for the gallery's whole run, left to the end
// of the process on purpose (as the other editor pages' are).
struct PresetPropertiesSample {
    SoundManager* sounds = new SoundManager;
    Sound* mono = new Sound;
    Sound* poly = new Sound;
    QorinEditor* editor = nullptr;

    PresetPropertiesSample()
    {
        sounds->AddChannel(new SoundChannel(0, mono));
        mono->SetVoicesMode(Sound::kVoicesMono);
        mono->EnablePortamento(1);
        mono->SetPortamentoShape(Sound::kPortamentoCurveExponential);
        mono->SetPortamentoShapeFactor(70);
        auto* unit = new Context(new PMessage, "GalleryPresetUnit");
        editor = new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
        editor->user_name = "Ada Lovelace";
        editor->ChangeCurrentPreset([](SynthPreset& preset) {
            preset.name = "Glass [Pad]";
            preset.author = "Ada Lovelace";
            preset.notes = "Soft attack, long release";
            preset.id = 1;
            preset.flags = SynthPreset::kFlagUser | SynthPreset::kFlagFavourite;
            preset.instrument_type = 0x1;
            preset.tags = 0x3;
        });
    }
};

PresetPropertiesSample& PresetPropertiesPageSample()
{
    static PresetPropertiesSample* sample = new PresetPropertiesSample;
    return *sample;
}

UIElement* BuildPresetPropertiesPage()
{
    PresetPropertiesSample& sample = PresetPropertiesPageSample();
    UIElement* page = GalleryPageColumn("Preset properties");
    page->AddElement(GallerySection(
        "The preset-name button's pop-up: a favourite user preset with a type and two tags",
        GalleryCaptioned("\"Preset Properties\"",
                         PreparePresetPropertiesPanel(*sample.editor, nullptr))));
    Sound* mono = sample.mono;
    Sound* poly = sample.poly;
    page->AddElement(GallerySection(
        "\"More \xE2\xAF\x88\": the voicing rows",
        GalleryRow(
            {GalleryCaptioned("Mono, exponential glide",
                              PrepareMoreVoicingOptions([mono] { return mono; })),
             GalleryCaptioned("Poly", PrepareMoreVoicingOptions([poly] { return poly; }))})));
    return page;
}

const GalleryPageEntry sPresetProperties("preset-properties", "Preset properties",
                                         BuildPresetPropertiesPage, 320);

} // namespace
