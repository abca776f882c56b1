// The "Preset Properties" pop-up of the status line's preset-name button:
// the current preset's texts, flags, type and tags, the sound's voicing, and
// the new, save-as-new and save commands with their confirmations and
// reports; and its "More voicing options" pop-up.
//
// Handlers run on the window's input thread (see PresetPropertiesPanel.h),
// a button's report under the window's view lock. They change elements of
// the panel under that lock (skipped, with the change, when it is reserved
// for another thread), and only while the panel is open: its close marks
// the controls closed before its elements go, so a handler that finds them
// closed under the lock touches nothing. The current preset's record is
// read as a copy and changed in one step (QorinEditor::ChangeCurrentPreset);
// the preset operations lock what they need.

#include "editor/presets/PresetPropertiesPanel.h"

#include "editor/shell/EditorShellPrivate.h"
#include "editor/shell/QorinEditor.h"
#include "engine/shaping/FunctionTable.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace preset_properties_panel
{

constexpr std::uint32_t kLabelColour = 0xFF0000; // token: the labels of both pop-ups
constexpr std::uint32_t kWarningColour = 0xFFFF8080;
constexpr std::uint32_t kLinkColour = 0xF30000;
constexpr std::uint32_t kLinkHoverColour = 0x3A0000;
// UI_WILL_DRAW and the adjust-to-text flags of the warnings.
constexpr UIFlags kWarningFlags = 0xC3000;
// Framed, fixed height, as the editor's other one-line fields.
constexpr int kFieldFlags = 195;
constexpr float kFieldWidth = 200;
constexpr float kPanelMargin = 10;
constexpr float kOpenerAnchorOffset = 24;
constexpr std::uint64_t kReportShowTime = 2000000; // microseconds
constexpr std::uint32_t kIconBackground = 0xFF000000;
constexpr std::uint32_t kIconCurve = 0xFF00FF00;

constexpr char const* kSavedText = "['chck'] Preset Saved";
constexpr char const* kSaveFailedText = "['warn'] Error When Saving Preset";
constexpr char const* kNoTypeText = "['warn'] No instrument type set!";
constexpr char const* kNoTagsText = "['warn'] No tags set!";
constexpr char const* kOverwriteText = "Overwrite preset?";
constexpr char const* kSaveQuestionText = "Save Preset?";

constexpr char const* kAuthorHelp =
    "Original author name.\nWhen you save a preset, your name will be placed in the preset as "
    "the author.";
constexpr char const* kSharedHelp =
    "Share this preset with other users.\nWhen set, the preset will be uploaded to the "
    "online\npreset repository when you exit the program.";
constexpr char const* kCentsHelp =
    "Set cents per octave. The center is the middle A note\n(around 440 Hz depending on your "
    "tuning settings).\nIn most cases you should not change this setting, only for sound effects "
    "or percussion sounds.";

// The default font's width of a text.
float PanelTextWidth(char const* text)
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine->GetSystemFont();
    if (font == nullptr)
        return 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    engine->GetTextExtents(text, 1 << 20, font, &width, &height);
    font->Release();
    return static_cast<float>(width);
}

// Runs `change` under the view lock of the element's window, or without a
// lock while the element is in no window (being built, or a preview). A
// window whose lock is reserved for another thread (closing) gets nothing.
template <typename Change> void UnderViewLock(UIElement* element, Change change)
{
    UIWindowBase* window = element != nullptr ? element->Window() : nullptr;
    if (window == nullptr) {
        change();
        return;
    }
    if (!window->LockViewHierarchy())
        return;
    change();
    window->UnlockViewHierarchy();
}

PRect FrameUnderViewLock(UIElement* element)
{
    PRect frame;
    UnderViewLock(element, [&] { frame = element->Frame(); });
    return frame;
}

// The flags a preset takes when it is saved: a user preset that keeps what
// the user chose in the panel (favourite, shared). The online and factory
// marks belong to the copy they came from, never to the user's file.
std::uint32_t SavedPresetFlags(std::uint32_t flags)
{
    return (flags & (SynthPreset::kFlagFavourite | SynthPreset::kFlagShared)) |
           SynthPreset::kFlagUser;
}

bool SharedAllowed(QorinEditor& editor, std::uint32_t flags)
{
    return (flags & SynthPreset::kFlagUser) != 0 && editor.load_online_presets != 0;
}

bool SaveExistingAllowed(SynthPreset const* entry)
{
    return entry != nullptr &&
           (entry->flags & (SynthPreset::kFlagOnline | SynthPreset::kFlagFactory)) == 0;
}

UIElement* Spacer(float width, float height, float weight)
{
    return new UIElement(UI_FLAGS_NONE, width, width, height, height, weight, 0);
}

UIElement* Row()
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(-1);
    return row;
}

// The controls the handlers update; owned by the panel's tree, alive while
// its handlers can run.
struct PanelControls {
    // Set by the panel's close, before its elements are deleted.
    std::atomic<bool> closed{false};
    QorinEditor* editor = nullptr;
    UIButton* opener = nullptr;
    UITextControl* name = nullptr;
    UITextControl* author = nullptr;
    UITextControl* notes = nullptr;
    UIButton* favourite = nullptr;
    UIButton* shared = nullptr;
    UIUniversalController* type = nullptr;
    UIUniversalControllerT<unsigned long long>* tags = nullptr;
    UIButton* saveExisting = nullptr;
};
using Controls = std::shared_ptr<PanelControls>;

// Runs `change` under the view lock while the panel is open (see the file
// comment); a panel built outside a window changes at once.
template <typename Change> void UnderPanelLock(Controls const& controls, Change change)
{
    UnderViewLock(controls->name, [&] {
        if (!controls->closed.load(std::memory_order_acquire))
            change();
    });
}

// The opener shows the current preset's name, escaped: a name is the user's
// text, never mark-up.
void RelabelOpener(UIButton* opener, PString const& name)
{
    if (opener == nullptr)
        return;
    PString const label = p_escape_text_markup(name);
    UnderViewLock(opener, [&] { opener->SetLabel(label, true); });
}

// The panel's controls follow the current preset (after "New Preset!").
void ShowCurrentPreset(Controls const& controls)
{
    QorinEditor& editor = *controls->editor;
    SynthPreset const preset = editor.CurrentPresetCopy();
    bool const saveExisting = SaveExistingAllowed(editor.LinkedPreset());
    bool const shared = SharedAllowed(editor, preset.flags);
    UnderPanelLock(controls, [&] {
        controls->name->SetText(preset.name);
        controls->author->SetText(preset.author);
        controls->notes->SetText(preset.notes);
        controls->favourite->SetState((preset.flags & SynthPreset::kFlagFavourite) != 0 ? 1 : 0);
        controls->shared->SetState((preset.flags & SynthPreset::kFlagShared) != 0 ? 1 : 0);
        controls->shared->SetEnabled(shared);
        controls->saveExisting->SetEnabled(saveExisting);
        controls->type->SetValue(static_cast<std::int32_t>(preset.instrument_type));
        controls->tags->SetValue(preset.tags);
    });
}

// Removes the layer at once, its elements deleted and its close function
// called (the panel's releases the opener).
void RemoveLayerOf(UIWindowBase* window, layer_id id)
{
    if (window != nullptr && id != 0)
        window->RemoveLayer(id, true, true);
}

// The bubble under `button` that tells how a save went, for two seconds;
// then the browser shows the saved preset and the confirmation (when one
// was open) goes.
void ReportSave(Controls const& controls, int status, UIButton* button, layer_id confirmation)
{
    QorinEditor& editor = *controls->editor;
    UIWindowBase* window = button->Window();
    if (window != nullptr) {
        PRect const frame = FrameUnderViewLock(button);
        bool const saved = status == 0;
        layer_id const bubble = window->OpenStandardHelpLayer(
            PPoint((frame.left + frame.right) * 0.5f, frame.bottom), UI_SIDE_TOP,
            PString(saved ? kSavedText : kSaveFailedText), nullptr, saved ? 0 : kWarningColour,
            nullptr);
        if (editor.fPresetsScreen != nullptr)
            editor.SetupPresetsBrowser(editor.fBrowserFolder);
        RemoveLayerOf(window, confirmation);
        if (bubble != 0)
            window->AnimateLayer(bubble, kReportShowTime, false, 1, 1, false, false, PRect(),
                                 PRect(), true, true, false);
    } else if (editor.fPresetsScreen != nullptr) {
        editor.SetupPresetsBrowser(editor.fBrowserFolder);
    }
}

// After "Save As New Preset" stored the preset: the author field shows the
// stored author (the user), the Shared toggle follows the stored flags and
// "Save Preset" is offered for the new link.
void ShowSavedAsNew(Controls const& controls)
{
    QorinEditor& editor = *controls->editor;
    SynthPreset const preset = editor.CurrentPresetCopy();
    std::uint32_t const flags = preset.flags;
    PString const author = preset.author;
    bool const saveExisting = SaveExistingAllowed(editor.LinkedPreset());
    UnderPanelLock(controls, [&] {
        controls->author->SetText(author);
        controls->shared->SetState((flags & SynthPreset::kFlagShared) != 0 ? 1 : 0);
        controls->shared->SetEnabled(SharedAllowed(editor, flags));
        controls->saveExisting->SetEnabled(saveExisting);
    });
}

int SaveAsNew(Controls const& controls)
{
    QorinEditor& editor = *controls->editor;
    if (editor.GetPresetDB() == nullptr)
        return -1;
    int const status = editor.SaveNewPreset(PString(), editor.CurrentSound());
    if (status == 0)
        ShowSavedAsNew(controls);
    return status;
}

int SaveExisting(Controls const& controls)
{
    QorinEditor& editor = *controls->editor;
    SynthPreset* entry = editor.LinkedPreset();
    // The link may have gone since the panel opened (the preset was
    // deleted): nothing is written and the failure is reported.
    if (editor.GetPresetDB() == nullptr || !SaveExistingAllowed(entry))
        return -1;
    // Only a confirmed save makes the preset the user's own.
    PString const author = editor.user_name;
    editor.ChangeCurrentPreset([&author](SynthPreset& preset) {
        preset.author = author;
        preset.flags = SavedPresetFlags(preset.flags);
    });
    int const status = editor.SaveExistingPreset(entry, editor.CurrentSound());
    UnderPanelLock(controls, [&] { controls->author->SetText(author); });
    return status;
}

// The question beside `button` before a save: the warnings for a missing
// type or tags, and the link that saves.
void Confirm(Controls const& controls, UIButton* button, char const* question,
             std::function<int()> save)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    SynthPreset const preset = controls->editor->CurrentPresetCopy();
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetMinimumViewDistance(0);
    if (preset.instrument_type == 0)
        group->AddElement(new UIString(kNoTypeText, kWarningColour, UI_SHADOW_NONE, 0, nullptr, 0,
                                       kWarningFlags));
    if (preset.tags == 0)
        group->AddElement(new UIString(kNoTagsText, kWarningColour, UI_SHADOW_NONE, 0, nullptr, 0,
                                       kWarningFlags));
    // The layer to close is this one, known once it is open: the window's
    // top layer at the click could be a help bubble over it.
    auto layer = std::make_shared<layer_id>(0);
    auto* link = new UIURLString(question, UIURLString::PressFunction(), true);
    link->SetColor(kLinkColour);
    link->SetHoverColor(kLinkHoverColour);
    link->OnPress([controls, button, layer, save = std::move(save)](UIURLString* pressed) {
        UIWindowBase* linkWindow = pressed->Window();
        // The panel may have gone meanwhile, and the button with it: the
        // button is looked for, and used, only with the view lock held
        // (under which it would be deleted); the save runs without it.
        auto buttonShown = [linkWindow, button] {
            return linkWindow != nullptr && linkWindow->HasElement(button);
        };
        {
            UIViewLock lock(linkWindow);
            if (!buttonShown())
                return;
        }
        int const status = save();
        UIViewLock lock(linkWindow);
        if (buttonShown())
            ReportSave(controls, status, button, *layer);
    });
    group->AddElement(link);
    *layer = window->OpenStandardModalLayer(FrameUnderViewLock(button), UI_SIDE_LEFT, group,
                                            nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr,
                                            true, false, false, false, -1, -1, nullptr, nullptr);
}

void SaveAsNewPressed(Controls const& controls, UIButton* button)
{
    QorinEditor& editor = *controls->editor;
    SynthPreset const preset = editor.CurrentPresetCopy();
    PresetDB* db = editor.GetPresetDB();
    SynthPreset* existing = nullptr;
    if (db != nullptr)
        existing = db->FindPresetByName(db->LocalPresetsNode(), preset.name);
    if (existing == nullptr && preset.instrument_type != 0 && preset.tags != 0) {
        ReportSave(controls, SaveAsNew(controls), button, 0);
        return;
    }
    Confirm(controls, button, existing != nullptr ? kOverwriteText : kSaveQuestionText,
            [controls] { return SaveAsNew(controls); });
}

void NewPresetPressed(Controls const& controls, UIButton* button)
{
    QorinEditor& editor = *controls->editor;
    // The button's window, while the panel is surely open: the change below
    // lets go of the window's lock for a while (see ViewLockSetAside), and
    // the panel is followed again only once found open under it.
    UIWindowBase* window = button->Window();
    editor.NewPreset();
    ShowCurrentPreset(controls);
    RelabelOpener(controls->opener, editor.CurrentPresetName());
    if (window == nullptr)
        return;
    layer_id layer = 0;
    if (window->LockViewHierarchy()) {
        if (!controls->closed.load(std::memory_order_acquire))
            layer = window->LayerForElement(button);
        window->UnlockViewHierarchy();
    }
    RemoveLayerOf(window, layer);
}

UILabelGroup* Labelled(char const* label, float divider, UIElement* child)
{
    return new UILabelGroup(label, divider, child, 0, nullptr, kLabelColour);
}

UITextControl* TextField(char const* label, float divider, PString const& text, char const* help)
{
    auto* field = new UITextControl(kFieldWidth, label, divider, kFieldFlags);
    field->SetText(text);
    field->SetHelpText(help);
    return field;
}

UIButton* ToggleButton(char const* label, bool on, char const* help)
{
    auto* button = new UIButton(label, 0u);
    button->SetBehaviour(UIButton::kToggle);
    button->SetStateInternal(on ? 1 : 0);
    button->AddLayoutRule_NoResize();
    button->SetHelpText(help);
    return button;
}

// --- More voicing options ------------------------------------------------------------

// The sound's voicing values, read together under its lock.
struct Voicing {
    int voicesMode = Sound::kVoicesPoly;
    int pitchBendRange = 2;
    float centsPerOctave = 1200.0f;
    int portamentoEnabled = 0;
    int portamentoTime = 100;
    int portamentoShape = Sound::kPortamentoCurveLinear;
    float portamentoShapeFactor = 50.0f;
};

Voicing ReadVoicing(Sound* sound)
{
    Voicing voicing;
    if (sound == nullptr)
        return voicing;
    std::lock_guard<std::mutex> lock(sound->mutex);
    voicing.voicesMode = sound->voices_mode;
    voicing.pitchBendRange = sound->pitch_bend_range;
    voicing.centsPerOctave = sound->cents_per_octave;
    voicing.portamentoEnabled = sound->portamento_enabled;
    voicing.portamentoTime = sound->portamento_time;
    voicing.portamentoShape = sound->portamento_shape;
    voicing.portamentoShapeFactor = sound->portamento_shape_factor;
    return voicing;
}

// The plain stores of the sound's settings, which rendering reads under the
// sound's lock: written under it too.
template <typename Store> void StoreUnderSoundLock(Sound* sound, Store store)
{
    if (sound == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sound->mutex);
    store(*sound);
}

// The portamento table drawn as a curve. Wheel turns and presses on it go to
// the "Portamento Curve:" box while that box is enabled.
class PortamentoIcon : public UIRasterGraphics
{
public:
    PortamentoIcon(std::unique_ptr<PBufferWindow> pixels, UIValueSelector<float>* curve)
        : UIRasterGraphics(PRect(0, 0, kPortamentoIconSize, kPortamentoIconSize), nullptr,
                           pixels.get(), true, PPoint(0, 0), PRect(0, 0, -1, -1),
                           kPortamentoIconSize, kPortamentoIconSize),
          fPixels(pixels.release()), fCurve(curve)
    {
    }

    // Draws the sound's current table; a sound that is gone leaves the
    // icon as it was.
    void Redraw(Sound* sound)
    {
        if (sound == nullptr)
            return;
        // Copied under the lock, drawn outside it: the audio thread waits
        // only for the copy.
        FunctionTable table;
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            table = sound->portamento_table;
        }
        UnderViewLock(this, [&] {
            table.RenderIcon(fPixels, fPixels->FrameRectangle(), kIconBackground, kIconCurve);
            Invalidate();
        });
    }

    void MouseWheel(PPoint /*point*/, float delta, int modifiers) override
    {
        if (fCurve->IsEnabled())
            fCurve->MouseWheel(fCurve->Frame().LeftTop(), delta, modifiers);
    }

    void MouseDown(PPoint /*point*/, int /*buttons*/, int modifiers, int /*clicks*/) override
    {
        if (fCurve->IsEnabled())
            fCurve->MouseDown(fCurve->Frame().LeftTop(), 2, modifiers, 1);
    }

private:
    PBufferWindow* fPixels;         // owned by the graphics (given with `owns`)
    UIValueSelector<float>* fCurve; // a sibling in the same pop-up
};

template <typename T>
UIValueSelector<T>* ValueBox(T minimum, T maximum, char const* format, char const* unit,
                             char const* help, T value)
{
    UIValueSelector<T>* box =
        CreateValueSelector<T>(nullptr, minimum, maximum, T(1), T(1), format, unit, help);
    box->SetValue(value);
    return box;
}

UIElement* BuildMoreVoicingOptions(std::function<Sound*()> const& soundOf);

// Opens the voicing pop-up to the right of the "More" button.
void OpenMoreVoicingOptions(QorinEditor* editor, UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    UIElement* content = BuildMoreVoicingOptions([editor] { return editor->CurrentSound(); });
    PRect const frame = FrameUnderViewLock(button);
    float const y = (frame.top + frame.bottom) * 0.5f;
    (void)window->OpenStandardModalLayer(PRect(frame.right, y, frame.right, y), UI_SIDE_LEFT,
                                         content, "More voicing options",
                                         UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false,
                                         false, false, -1, -1, nullptr, nullptr);
}

UIElement* BuildMoreVoicingOptions(std::function<Sound*()> const& soundOf)
{
    Voicing const voicing = ReadVoicing(soundOf());
    float const divider = PanelTextWidth("Portamento Shape:XX");

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetInsideMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);

    auto* bend =
        ValueBox<int>(0, 48, "%d", "semitones", "Set pitch bend range in semitones for the preset",
                      voicing.pitchBendRange);
    bend->fChangedFunction = [soundOf](UIValueSelector<int>* box) {
        int const semitones = box->fValue;
        StoreUnderSoundLock(soundOf(),
                            [semitones](Sound& sound) { sound.SetPitchBendRange(semitones); });
    };
    group->AddElement(Labelled("Pitch Bend:", divider, bend));

    auto* cents = ValueBox<float>(0, 2400, "%.0f", "cents", kCentsHelp, voicing.centsPerOctave);
    cents->fChangedFunction = [soundOf](UIValueSelector<float>* box) {
        float const value = box->fValue;
        StoreUnderSoundLock(soundOf(), [value](Sound& sound) { sound.SetCentsPerOctave(value); });
    };
    group->AddElement(Labelled("Cents/Octave:", divider, cents));

    // The glide belongs to the mono modes: as the voices were when the
    // pop-up opened.
    if (voicing.voicesMode == Sound::kVoicesPoly)
        return group;

    auto* enabled =
        new UIUniversalControllerT<int>(kUniSingleChoice, kUniMenuField | kUniButtonsOneRow);
    enabled->AddState("No", 0)->AddState("Yes", 1);
    enabled->SetValue(voicing.portamentoEnabled != 0 ? 1 : 0);
    enabled->fChangeFunction = [soundOf](UIUniversalControllerT<int>* chooser, ui_action) {
        if (Sound* sound = soundOf())
            sound->EnablePortamento(chooser->GetValue());
    };
    group->AddElement(Labelled("Portamento:", divider, enabled));

    auto* time = ValueBox<int>(1, 2000, "%d", "msec", nullptr, voicing.portamentoTime);
    time->fChangedFunction = [soundOf](UIValueSelector<int>* box) {
        int const milliseconds = box->fValue;
        StoreUnderSoundLock(
            soundOf(), [milliseconds](Sound& sound) { sound.SetPortamentoTime(milliseconds); });
    };
    group->AddElement(Labelled("Portamento Time:", divider, time));

    auto* shape = new UIUniversalControllerT<int>(kUniSingleChoice, kUniMenuField);
    shape->AddState("Linear", Sound::kPortamentoCurveLinear)
        ->AddState("Exponential", Sound::kPortamentoCurveExponential)
        ->AddState("Exponential Symmetric", Sound::kPortamentoCurveExponentialConnected);
    shape->SetValue(voicing.portamentoShape);
    group->AddElement(Labelled("Portamento Shape:", divider, shape));

    auto* curve = ValueBox<float>(0, 100, "%.0f", "", nullptr, voicing.portamentoShapeFactor);
    curve->fOptions = kVSReportWhileTracking;
    curve->SetEnabled(voicing.portamentoShape != Sound::kPortamentoCurveLinear);
    group->AddElement(Labelled("Portamento Curve:", divider, curve));

    auto pixels =
        std::make_unique<PBufferWindow>(PRect(0, 0, kPortamentoIconSize, kPortamentoIconSize), 4);
    auto* icon = new PortamentoIcon(std::move(pixels), curve);
    icon->Redraw(soundOf());
    UIElement* iconRow = Row();
    iconRow->SetMinimumViewDistance(0);
    iconRow->AddElement(Spacer(divider, 1, 0));
    iconRow->AddElement(icon);
    group->AddElement(iconRow);

    shape->fChangeFunction = [soundOf, curve, icon](UIUniversalControllerT<int>* chooser,
                                                    ui_action) {
        int const value = chooser->GetValue();
        Sound* sound = soundOf();
        if (sound != nullptr)
            sound->SetPortamentoShape(static_cast<Sound::PortamentoCurve>(value));
        icon->Redraw(sound);
        UnderViewLock(curve, [&] { curve->SetEnabled(value != Sound::kPortamentoCurveLinear); });
    };
    curve->fChangedFunction = [soundOf, icon](UIValueSelector<float>* box) {
        Sound* sound = soundOf();
        if (sound != nullptr)
            sound->SetPortamentoShapeFactor(box->fValue);
        icon->Redraw(sound);
    };
    return group;
}

UIElement* BuildPanel(QorinEditor& editor, UIButton* opener, Controls* made = nullptr)
{
    auto controls = std::make_shared<PanelControls>();
    if (made != nullptr)
        *made = controls;
    controls->editor = &editor;
    controls->opener = opener;
    SynthPreset const preset = editor.CurrentPresetCopy();
    float const divider = PanelTextWidth("Author:X");

    auto* panel = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    panel->SetInsideMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);

    // 1-3: the texts. A name is taken on Enter only, and never empty: a
    // preset without a name would have no file name of its own.
    controls->name = TextField("Name:", divider, preset.name, "Preset name");
    controls->name->OnEnter([controls](UITextControl* field) {
        QorinEditor& owner = *controls->editor;
        if (field->WasCancelled())
            return;
        PString const typed = field->String();
        if (typed.IsEmpty()) {
            PString const kept = owner.CurrentPresetName();
            UnderPanelLock(controls, [&] { field->SetText(kept); });
            return;
        }
        owner.ChangeCurrentPreset([&typed](SynthPreset& record) { record.name = typed; });
        RelabelOpener(controls->opener, typed);
    });
    panel->AddElement(controls->name);

    controls->author = TextField("Author:", divider, preset.author, kAuthorHelp);
    controls->author->SetEnabled(false);
    panel->AddElement(controls->author);

    controls->notes = TextField("Notes:", divider, preset.notes, "Preset notes");
    controls->notes->OnEnter([controls](UITextControl* field) {
        if (field->WasCancelled())
            return;
        PString const notes = field->String();
        controls->editor->ChangeCurrentPreset(
            [&notes](SynthPreset& record) { record.notes = notes; });
    });
    panel->AddElement(controls->notes);

    // 4: the flags.
    UIElement* flagsRow = Row();
    flagsRow->AddElement(Spacer(std::max(divider - 8, 0.0f), 1, 0));
    controls->favourite =
        ToggleButton("['star'] Favourite", (preset.flags & SynthPreset::kFlagFavourite) != 0,
                     "Set as favourite preset");
    controls->favourite->SetChangeFunction([controls](UIButton* button) {
        bool const on = button->State() != 0;
        controls->editor->ChangeCurrentPreset([on](SynthPreset& record) {
            record.flags = on ? record.flags | SynthPreset::kFlagFavourite
                              : record.flags & ~SynthPreset::kFlagFavourite;
        });
    });
    flagsRow->AddElement(controls->favourite);
    controls->shared = ToggleButton("['clup'] Shared",
                                    (preset.flags & SynthPreset::kFlagShared) != 0, kSharedHelp);
    controls->shared->SetEnabled(SharedAllowed(editor, preset.flags));
    controls->shared->SetChangeFunction([controls](UIButton* button) {
        bool const on = button->State() != 0;
        controls->editor->ChangeCurrentPreset([on](SynthPreset& record) {
            record.flags = on ? record.flags | SynthPreset::kFlagShared
                              : record.flags & ~SynthPreset::kFlagShared;
        });
    });
    flagsRow->AddElement(controls->shared);
    panel->AddElement(flagsRow);

    // 5: the voices.
    Voicing const voicing = ReadVoicing(editor.CurrentSound());
    UIElement* voicesRow = Row();
    auto* voices = new UIUniversalController(kUniSingleChoice, kUniMenuField | kUniButtonsOneRow);
    voices->AddState("Poly", Sound::kVoicesPoly)
        ->AddState("Mono", Sound::kVoicesMono)
        ->AddState("Mono+Legato", Sound::kVoicesMonoLegato);
    voices->SetValue(voicing.voicesMode);
    voices->SetHelpText("Polyphonic/monophonic preset options");
    voices->fChangeFunction = [controls](UIUniversalController* chooser, ui_action) {
        if (Sound* sound = controls->editor->CurrentSound())
            sound->SetVoicesMode(static_cast<Sound::VoicesMode>(chooser->GetValue()));
    };
    voicesRow->AddElement(Labelled("Voices:", divider, voices));
    QorinEditor* owner = &editor;
    auto* more = new UIButton("More \xE2\xAF\x88",
                              [owner](UIButton* button) { OpenMoreVoicingOptions(owner, button); });
    more->AddLayoutRule_NoResize();
    voicesRow->AddElement(more);
    panel->AddElement(voicesRow);

    // 6-7: type and tags.
    controls->type = new UIUniversalController(kUniSingleChoice, kUniMenuField);
    for (InstrumentType const& type : PresetDB::InstrumentTypesSorted())
        controls->type->AddState(type.name, static_cast<std::int32_t>(type.bits));
    controls->type->SetValue(static_cast<std::int32_t>(preset.instrument_type));
    controls->type->SetHelpText("Instrument type");
    controls->type->fChangeFunction = [controls](UIUniversalController* chooser, ui_action) {
        auto const type = static_cast<std::uint32_t>(chooser->GetValue());
        controls->editor->ChangeCurrentPreset(
            [type](SynthPreset& record) { record.instrument_type = type; });
    };
    panel->AddElement(Labelled("Type:", divider, controls->type));

    controls->tags = new UIUniversalControllerT<unsigned long long>(kUniBitMask, kUniMenuField);
    for (PresetTag const& tag : PresetDB::PresetTagsSorted())
        controls->tags->AddState(tag.name, tag.bits);
    controls->tags->SetValue(preset.tags);
    controls->tags->SetHelpText("Preset tags");
    controls->tags->fChangeFunction = [controls](
                                          UIUniversalControllerT<unsigned long long>* chooser,
                                          ui_action) {
        std::uint64_t const tags = chooser->GetValue();
        controls->editor->ChangeCurrentPreset([tags](SynthPreset& record) { record.tags = tags; });
    };
    panel->AddElement(Labelled("Tags:", divider, controls->tags));

    panel->AddElement(Spacer(1, 10, -2));

    // 9: the commands.
    UIElement* commands = Row();
    auto* newPreset = new UIButton(
        "New Preset!", [controls](UIButton* button) { NewPresetPressed(controls, button); });
    newPreset->SetHelpText("Create new preset from scratch");
    newPreset->AddLayoutRule_NoResize();
    commands->AddElement(newPreset);
    commands->AddElement(new UIElement(UI_FLAGS_NONE, 1, 2000, 1, 1, 1, 0));
    auto* saveAsNew = new UIButton(
        "Save As New Preset", [controls](UIButton* button) { SaveAsNewPressed(controls, button); });
    saveAsNew->AddLayoutRule_NoResize();
    commands->AddElement(saveAsNew);
    controls->saveExisting = new UIButton("Save Preset", [controls](UIButton* button) {
        Confirm(controls, button, kOverwriteText, [controls] { return SaveExisting(controls); });
    });
    controls->saveExisting->AddLayoutRule_NoResize();
    controls->saveExisting->SetEnabled(SaveExistingAllowed(editor.LinkedPreset()));
    commands->AddElement(controls->saveExisting);
    panel->AddElement(commands);
    return panel;
}

void OpenPanel(QorinEditor& editor, UIButton* opener)
{
    UIWindowBase* window = opener != nullptr ? opener->Window() : nullptr;
    if (window == nullptr)
        return;
    Controls controls;
    UIElement* panel = BuildPanel(editor, opener, &controls);
    PRect const frame = FrameUnderViewLock(opener);
    PPoint const anchor(frame.left + kOpenerAnchorOffset, frame.bottom);
    layer_id const id = window->OpenStandardModalLayer(
        PRect(anchor.x, anchor.y, anchor.x, anchor.y), UI_SIDE_TOP, panel, "Preset Properties",
        UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false, false, false, -1, -1, nullptr,
        nullptr);

    // However the panel goes, the opener shows the current name and is
    // released; a panel that never opened releases it at once.
    auto settle = [&editor, opener, controls] {
        // Before the panel's elements go: a handler still running finds the
        // controls closed under the lock.
        controls->closed.store(true, std::memory_order_release);
        PString const label = p_escape_text_markup(editor.CurrentPresetName());
        UIWindowBase* openerWindow = opener->Window();
        bool const locked = openerWindow != nullptr && openerWindow->LockViewHierarchy();
        if (openerWindow != nullptr && !locked)
            return;
        opener->SetLabel(label, true);
        opener->SetState(0);
        if (locked) {
            openerWindow->Invalidate();
            openerWindow->UnlockViewHierarchy();
        }
    };
    editor_shell::InstallLayerCloseCallback(window, id, settle);
}

} // namespace preset_properties_panel

UIElement* PreparePresetPropertiesPanel(QorinEditor& editor, UIButton* opener)
{
    return preset_properties_panel::BuildPanel(editor, opener);
}

UIElement* PrepareMoreVoicingOptions(std::function<Sound*()> sound)
{
    return preset_properties_panel::BuildMoreVoicingOptions(sound);
}

void QorinEditor::OpenPresetPanel(UIButton* opener)
{
    preset_properties_panel::OpenPanel(*this, opener);
}
