// The gallery's settings page: a miscellaneous-settings screen generated
// from preference items, one heading per group, with every kind of item
// (on/off, integer range, choices, float range, bit mask, own format, text
// with and without a label, signed 8-bit choices).

#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PString.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/PreferenceCollection.h"

#include <cstdint>

namespace
{

// The preferences of an editor-like object. The page's rows bind its
// members, so it lives as long as the program.
class SettingsModel : public Object
{
public:
    // The values stand ahead of the items that bind them: members are built in the order they are
    // declared, so each value is set before an item takes its address. Keep new values above the
    // items.
    int fSnap = 1;
    int fUndoLevels = 40;
    // Holds the number paired with a choice, not its position in the list: 4 is "Beats", the
    // second of 1, 4 and 16.
    int fGridDivisions = 4;
    float fZoomSpeed = 0.35f;
    int fScrollDelay = 250;
    PString fUserName{"Ada"};

    int fShowTips = 1;
    float fTooltipDelay = 0.8f;
    int fHelpLanguage = 0;

    int fAutosave = 0;
    PString fPresetFolder{"Vaxo Presets"};
    int fPresetColumns = 3;
    // Matches the value of the "60dB" choice, so a new default should be one of 0, 60, 80 or 100.
    int fHeadroom = 60;

    // A sum of the bits that fExperimentsItem lists: 5 is 1 + 4, so "Morph" and "MPE" start on and
    // "Granular" (2) starts off.
    int fExperiments = 5;
    // Kept as a signed char on purpose of the sample: its item binds a one-byte member where the
    // other choices bind an int. The 1 selects "2x".
    signed char fOversampling = 1;
    float fSpreadDb = -6;

    // Shared by the two items that have a change callback. The callback receives only the new
    // value, so each lambda supplies the name to report.
    static void Report(const char* what, std::int32_t value)
    {
        // The value goes through a variable argument list, where "%d" needs exactly an int; the
        // cast holds even where std::int32_t is another type.
        GalleryReport(what, "changed value=%d", static_cast<int>(value));
    }

    // The constructor's arguments decide the kind of item. An int pointer with no range and no
    // choices makes this the on/off one.
    PreferenceCollectionItem fSnapItem{this, &fSnap, "Editing", "Snap to grid",
                                       "Moves dragged points to the nearest grid line"};
    // The lambda captures nothing and names the row itself. The numbers after it are the bounds, 1
    // to 200, and the starting value of 40 lies between them.
    PreferenceCollectionItem fUndoItem{this,
                                       &fUndoLevels,
                                       "Editing",
                                       "Undo levels",
                                       [](std::int32_t value) { Report("undo-levels", value); },
                                       1,
                                       200,
                                       "How many steps Undo remembers"};
    // Choices come as pairs of a label and the number stored for it. In these lists the help text
    // begins with a colon, unlike the help of the other items; a list without help ends in
    // nullptr.
    PreferenceCollectionItem fGridItem{
        this, &fGridDivisions,     "Editing", "Grid", "Bars", 1, "Beats", 4, "Sixteenths",
        16,   ":Grid for snapping"};
    // For a float the display format comes first, then the lower and upper bound; 0.35 would read
    // "0.35" with this format.
    PreferenceCollectionItem fZoomItem{
        this,   &fZoomSpeed, "Editing", "Zoom speed",
        "%.2f", 0.0f,        1.0f,      "How far one wheel step zooms"};
    // Differs from the undo item by the format between the callback and the bounds, so the number
    // is shown with its unit: 250 reads "250 ms".
    PreferenceCollectionItem fScrollItem{this,
                                         &fScrollDelay,
                                         "Editing",
                                         "Auto-scroll delay",
                                         [](std::int32_t value) { Report("scroll-delay", value); },
                                         "%d ms",
                                         0,
                                         2000,
                                         "Time before dragging past the edge scrolls"};
    PreferenceCollectionItem fUserItem{this, &fUserName, "Editing", "User name",
                                       "Stored with new presets"};

    PreferenceCollectionItem fTipsItem{this, &fShowTips, "Help", "Show tips at start", nullptr};
    PreferenceCollectionItem fTooltipItem{this,     &fTooltipDelay, "Help", "Tooltip delay",
                                          "%.1f s", 0.0f,           5.0f,   nullptr};
    PreferenceCollectionItem fLanguageItem{
        this, &fHelpLanguage, "Help", "Help language", "English", 0, "Deutsch",
        1,    "Français",     2,      nullptr};

    PreferenceCollectionItem fAutosaveItem{this,
                                           &fAutosave,
                                           "Presets",
                                           "Autosave",
                                           "Off",
                                           0,
                                           "Every minute",
                                           1,
                                           "On close",
                                           2,
                                           ":When edited presets are saved"};
    // "nolabel" stands where the other items give their title; this is the text item shown without
    // a label.
    PreferenceCollectionItem fFolderItem{this, &fPresetFolder, "Presets", "nolabel",
                                         "Folder of the user presets"};
    PreferenceCollectionItem fColumnsItem{this, &fPresetColumns, "Presets", "Browser columns", 1,
                                          6,    nullptr};
    PreferenceCollectionItem fHeadroomItem{this,
                                           &fHeadroom,
                                           "Presets",
                                           "Headroom",
                                           "0dB",
                                           0,
                                           "60dB",
                                           60,
                                           "80dB",
                                           80,
                                           "100dB",
                                           100,
                                           ":Level reserved above the loudest preset"};

    // The true ahead of the pairs sets this item apart from a plain list of choices: the numbers
    // are bits that combine in one int. A further feature needs an unused power of two, the next
    // being 8.
    PreferenceCollectionItem fExperimentsItem{this,
                                              &fExperiments,
                                              "Experimental Features",
                                              "Enabled",
                                              true,
                                              "Morph",
                                              1,
                                              "Granular",
                                              2,
                                              "MPE",
                                              4,
                                              ":Features that may change"};
    PreferenceCollectionItem fOversamplingItem{
        this, &fOversampling, "Experimental Features", "Oversampling", "Off", 0, "2x", 1, "4x",
        2,    nullptr};
    PreferenceCollectionItem fSpreadItem{
        this,  &fSpreadDb, "Experimental Features", "Partial spread", "%.Af dB", -60.0f,
        12.0f, nullptr};
};

// The model is built on the first call, which comes from BuildSettingsPage, and not during the
// program's static initialisation. Later calls return the same object, so values changed on the
// page are still there if it is built again.
SettingsModel& Model()
{
    static SettingsModel model;
    return model;
}

// Turns one group of the collection into a titled section. The divider is handed unchanged to each
// item, so all rows of the group are laid out with the same split.
UIElement* PreferenceGroup(PreferenceCollection& collection, const char* group, float divider)
{
    UIElement* rows = GalleryColumn();
    // There is no count to loop to: the index runs within the group, and the first null item marks
    // its end.
    for (int i = 0;; i++) {
        PreferenceCollectionItem* item = collection.ItemAt(i, group);
        if (item == nullptr)
            break;
        // An item may yield no element; it is then left out and the loop goes on, unlike a null
        // item, which ends it.
        if (UIElement* row = item->GenerateUI(divider))
            rows->AddElement(row);
    }
    return GallerySection(group, rows);
}

// Every group's rows in a panel of at most `width` pixels, as the settings
// screen shows them beside its list.
UIElement* PreferencePanel(PreferenceCollection& collection, float width, float divider)
{
    UIElement* panel = GalleryColumn();
    panel->SetSizeLimits(width, width, -1, -1, 0, 0);
    // These names select the items, so they must be spelled as in the model. Their order is the
    // order of the sections, and a group added to the model appears only once it is listed here.
    for (const char* group : {"Editing", "Help", "Presets", "Experimental Features"})
        panel->AddElement(PreferenceGroup(collection, group, divider));
    return panel;
}

// Each item generates two rows here, one per panel, and both rows are bound to the same member of
// the model.
UIElement* BuildSettingsPage()
{
    UIElement* page = GalleryPageColumn("Settings");
    // Without a collection for the model the page still opens, with its heading alone.
    PreferenceCollection* collection = PreferenceCollection::Of(&Model());
    if (collection == nullptr)
        return page;
    // The same items twice: a narrow panel shows the choices that no longer
    // fit in a row of buttons as menu fields.
    page->AddElement(
        GalleryRow({GalleryCaptioned("panel", PreferencePanel(*collection, 560, 170)),
                    GalleryCaptioned("narrow panel", PreferencePanel(*collection, 300, 110))}));
    return page;
}

// Only the address of the build function is passed, so constructing this entry at start-up creates
// neither the model nor any elements.
const GalleryPageEntry sSettings("settings", "Settings", BuildSettingsPage, 190);

} // namespace
