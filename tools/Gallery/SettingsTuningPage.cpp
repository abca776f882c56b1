// The gallery's page of the editor's Tuning settings: the octave view of a
// relative tuning (base note D, one step bent, cents and ratio columns) and
// the note view of an absolute one, each from an editor of its own over a
// sound manager that plays nothing.

#include "editor/settings/SettingsPageScroller.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIScrollGroup.h"

#include <cmath>

namespace
{

constexpr float kTuningPageWidth = 1000;
constexpr float kOctaveHeight = 250;
constexpr float kNotesHeight = 500;

// Made on first use and left to the end of the process on purpose (see the
// editor-window page): the trees they build call back into them.
QorinEditor* MakeEditor(int notation, void (*tune)(SoundManager&))
{
    auto* settings = new PMessage;
    auto* unit = new Context(settings, "GalleryUnit");
    auto* sounds = new SoundManager;
    tune(*sounds);
    auto* editor = new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
    editor->edit_notes_as = notation;
    return editor;
}

void Relative(SoundManager& sounds)
{
    sounds.SetTuningBaseNote(2);
    sounds.SetTuningCentOffsetForNote(7, 1.955f);
}

void Absolute(SoundManager& sounds)
{
    TArray<float> values;
    for (int note = 0; note < 128; note++)
        values.AddItem(432.0f * std::pow(2.0f, (note - 69) / 12.0f));
    TuningDef definition("A432", values, true);
    (void)sounds.SetTuning(&definition);
}

UIElement* SizedPanel(UIElement* page, float height)
{
    page->SetSizeLimits(kTuningPageWidth, kTuningPageWidth, height, height, 0, 0);
    return page;
}

UIElement* BuildSettingsTuningPage()
{
    static QorinEditor* cents = MakeEditor(0, Relative);
    static QorinEditor* ratio = MakeEditor(1, Relative);
    static QorinEditor* notes = MakeEditor(0, Absolute);
    UIElement* page = GalleryPageColumn("Tuning settings");
    page->AddElement(GallerySection("Base note D, cents",
                                    SizedPanel(cents->CreateTuningSettingsPanel(), kOctaveHeight)));
    page->AddElement(
        GallerySection("Ratios", SizedPanel(ratio->CreateTuningSettingsPanel(), kOctaveHeight)));
    page->AddElement(GallerySection("Absolute tuning: the note list",
                                    SizedPanel(notes->CreateTuningSettingsPanel(), kNotesHeight)));
    // As the settings tab of an 800 x 500 window shows it.
    static QorinEditor* small = MakeEditor(0, Relative);
    UIElement* scrolled = MakeSettingsPageScroller(small->CreateTuningSettingsPanel());
    scrolled->SetSizeLimits(740, 740, 330, 330, 0, 0);
    page->AddElement(GallerySection("Cents in a tab of 740 x 330", scrolled));
    return page;
}

const GalleryPageEntry sSettingsTuning("settings-tuning", "Tuning settings",
                                       BuildSettingsTuningPage, 310);

} // namespace
