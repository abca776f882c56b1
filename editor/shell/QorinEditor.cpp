#include "editor/shell/QorinEditor.h"

#include "editor/presets/PresetGeneration.h"
#include "editor/preview/SoundPreviewManager.h"
#include "editor/settings/PerformanceMeasure.h"
#include "editor/settings/PresetAuthorName.h"
#include "editor/settings/UpdateCheck.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "presets/PresetRepository.h"
#include "presets/ProcessorPresetDB.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// The page items that switch something on or off offer these two choices.
constexpr char const* kNo = "No";
constexpr char const* kYes = "Yes";

int Clamp(int value, int minimum, int maximum)
{
    return std::clamp(value, minimum, maximum);
}

// NaN and infinities (a damaged or hand-edited settings file) take the
// fallback; finite values are held to the range.
float ClampFinite(float value, float minimum, float maximum, float fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, minimum, maximum);
}

// The author name of a user who has not chosen one: "User" and the machine
// number in upper-case hexadecimal.
PString DerivedUserName()
{
    char text[16];
    std::snprintf(text, sizeof text, "User%X", static_cast<unsigned>(GetVaxoHardwareID()));
    return PString(text);
}

} // namespace

QorinEditor::QorinEditor(Context* parent, SoundManager* soundManager, SoundPreviewManager* preview,
                         PresetDB* presetDB, ProcessorPresetDB* processorPresetDB,
                         UIWindowBase* window)
    : Context(parent, "Editor", false, kDefaultOrderPriority),
      max_lfo_rate_pref(this, &max_lfo_rate, sizeof max_lfo_rate, "max_lfo_rate", 10.0f),
      max_lfo_rate_prefitem(this, &max_lfo_rate, "Editing",
                            "Default maximum LFO rate in editors:", "%.0f Hz", 5.0f, 100.0f,
                            "Default maximum 'LFO Rate' in the editors.\nNote that you can use a "
                            "higher LFO rate by dragging a point over the maximum."),
      use_degrees_for_labels_pref(this, &use_degrees_for_labels, sizeof use_degrees_for_labels,
                                  "use_degrees_for_labels", 0),
      pref_frequency_scale_kind_pref(this, &pref_frequency_scale_kind,
                                     sizeof pref_frequency_scale_kind, "pref_frequency_scale_kind",
                                     0),
      pref_enable_popup_help_prefitem(
          this, &pref_enable_popup_help, "Help", "Enable pop-up help",
          PreferenceCollectionItem::ChangeFunction([this](std::int32_t value) {
              // Controls report without the view lock; the window may be
              // changing under the link.
              std::lock_guard<std::mutex> link(fWindowLinkMutex);
              if (fWindow != nullptr)
                  fWindow->SetHelpMode(value != 0 ? 2 : 0, 0, nullptr);
          }),
          kNo, 0, kYes, 1, ":Leave the mouse pointer over an element to see a help message."),
      pref_popup_help_delay_pref(this, &pref_popup_help_delay, sizeof pref_popup_help_delay,
                                 "pref_popup_help_delay", 0,
                                 [](int value) { UIWindowBase::SetHelpWindowDelay(value); }),
      pref_popup_help_delay_prefitem(
          this, &pref_popup_help_delay, "Help", "Pop-up help delay",
          PreferenceCollectionItem::ChangeFunction(
              [](std::int32_t value) { UIWindowBase::SetHelpWindowDelay(value); }),
          "Short", 0, "Medium", 1, "Long", 2,
          // The delays UIWindowBase::SetHelpWindowDelay gives the three
          // choices: 128, 512 and 1024 ms.
          ":Specify the delay before the pop-up help appears.\nShort: 0.13 sec\nMedium: 0.5 "
          "sec\nLong: 1 sec"),
      use_dB_for_amplitude_pref(this, &use_dB_for_amplitude, sizeof use_dB_for_amplitude,
                                "use_dB_for_amplitude", -1),
      use_dB_for_amplitude_prefitem(
          this, &use_dB_for_amplitude, "Editing", "Show partial amplitude as dB:", kNo, 0, kYes, 1,
          ":Partial amplitude can be displayed linearly or logarithmically (in decibels)."),
      dB_for_maximum_amplitude_pref(this, &dB_for_maximum_amplitude,
                                    sizeof dB_for_maximum_amplitude, "dB_for_maximum_amplitude", 0),
      dB_for_maximum_amplitude_prefitem(
          this, &dB_for_maximum_amplitude, "Editing", "Maximum amplitude dB:", "0dB", 0, "60dB", 60,
          "80dB", 80, "100dB", 100, ":Decibel displayed for the biggest amplitude partial."),
      number_of_decibels_to_display_pref(this, &number_of_decibels_to_display,
                                         sizeof number_of_decibels_to_display,
                                         "number_of_decibels_to_display", 60),
      number_of_decibels_to_display_prefitem(
          this, &number_of_decibels_to_display, "Editing",
          "dB's to display for partial amplitude:", "60dB", 60, "80dB", 80, "100dB", 100,
          ":Number of decibels to display for partial amplitude if dB display is enabled."),
      midi_slider_precision_mode_pref(this, &midi_slider_precision_mode,
                                      sizeof midi_slider_precision_mode,
                                      "midi_slider_precision_mode", 0),
      midi_slider_precision_mode_prefitem(
          this, &midi_slider_precision_mode, "Editing", "Increase slider precision:", kNo, 0, kYes,
          1,
          ":The small parameter sliders change values by 1 pixel or 1/10 pixel (when this setting "
          "is enabled).\nHolding down the left or right Shift keys also work for finer control."),
      fAttackLevel("Attack Level", "%.3p", "%", 0.0f, 1.0f, 0.001f, 0.01f, 1.0f, nullptr,
                   "Envelope attack level\nUsually this should depend on Note On velocity"),
      sdl_render_driver_pref(this, &sdl_render_driver, sizeof sdl_render_driver,
                             "sdl_render_driver", "")
{
    fUpdaterStop.store(true, std::memory_order_release);
    fWindow = window;
    fSoundManager = soundManager;
    fSoundPreview = preview;
    fPresetDB = presetDB;
    fProcessorPresetDB = processorPresetDB;

    ResetPreviewNotes();

    ReadPreferences(this);
    // The framework copies as many bytes as were stored; a record of
    // another length (cut short, or from some other writer) would leave a
    // mix of stored flags and defaults, so it counts as missing.
    void const* storedNotes = nullptr;
    std::uint32_t storedNotesSize = 0;
    if (Settings()->FindData("preview_notes", kTypeBuffer, &storedNotes, &storedNotesSize, 0) ==
            0 &&
        storedNotesSize != static_cast<std::uint32_t>(kPreviewNoteCount))
        ResetPreviewNotes();
    SanitisePreferences();
    ReadAttackLevel();
    ReadGenerationIDs();

    if (fSoundManager != nullptr)
        fSoundManager->SetRenderSlice(rendering_granularity);

    // An editor before this one closed the database as it went: this one
    // takes it over, and hears of a fetch that one started and left running.
    if (fPresetDB != nullptr)
        fPresetDB->Reopen([this](int status) { SharedPresetsLoaded(status); });
    ApplyPresetRepository();

    // The preview reads both settings each time it plays, and its options
    // panel writes them.
    if (fSoundPreview != nullptr)
        fSoundPreview->SetOptions(PreviewMode(), PreviewNotes());

    if (user_name.IsEmpty())
        user_name = DerivedUserName();

    // From here on the screens hear of every change of the sound.
    if (fSoundManager != nullptr)
        fSoundManager->SetSoundWatcher(&fSoundWatcher);
}

QorinEditor::~QorinEditor()
{
    // First: a delivery of the window's looper may be running in any part
    // of the editor. Once revoked, none runs and none will.
    StopListeningToWindow();
    // A generation's worker and its publishing reach into the editor.
    EndGeneration();
    // Waits for a change of the sound in progress: none reaches the editor
    // afterwards.
    if (fSoundManager != nullptr)
        fSoundManager->SetSoundWatcher(nullptr);
    // The tuning file panels call back on threads of their own into the
    // tree and the preferences: ended before either goes.
    EndTuningPage();

    if (fPresetDB != nullptr)
        fPresetDB->SetClosing();
    // Before anything they write into goes: the measurement uses the sound
    // manager and both write into the About page.
    StopAboutPageWork();

    // The preview outlives the editor (the unit keeps it for the next one):
    // silenced, and let go of the settings it reads before they go.
    if (fSoundPreview != nullptr) {
        fSoundPreview->StopPreview();
        fSoundPreview->DetachOptions(PreviewMode(), PreviewNotes());
    }

    // It must be gone before the window's tree is replaced.
    StopStatusUpdater();

    if (fWindow != nullptr) {
        UIWindowBase* window = fWindow;
        // A window that has already closed refuses the lock; its tree is
        // then gone with it.
        if (window->LockViewHierarchy()) {
            window->RemoveAllLayers();
            window->CleanupAnimationThread();
            auto* closing = new UIString("Closing...", nullptr, UIString::kLabelColor, false);
            window->SetRootElement(closing, false, true, false);
            if (window->RootElement() != closing)
                delete closing;
            window->UnlockViewHierarchy();
        }
        // The old tree held the element pointers.
        fWindow = nullptr;
    }

    // Writes the preferences (after UpdatePreferences) and stores the
    // settings in the parent's, unless Release already did.
    PrepareForDeletion();
}

void QorinEditor::StopStatusUpdater()
{
    if (!fUpdaterStop.exchange(true, std::memory_order_acq_rel)) {
        // The updater looks at the flag between rounds and signals as it
        // leaves. Its wait between rounds is on the same condition: woken
        // here, it leaves at once instead of sleeping out its period.
        std::unique_lock<std::mutex> lock(fUpdaterStopped.mutex);
        fUpdaterStopped.condition.notify_all();
        fUpdaterStopped.condition.wait(lock, [this] { return fUpdaterStopped.signalled; });
        fUpdaterStopped.count--;
        fUpdaterStopped.signalled = fUpdaterStopped.count > 0;
    }
    // Signalled is not yet gone: the thread itself ends a moment later.
    if (fUpdater != nullptr) {
        (void)fUpdater->WaitFor();
        fUpdater.reset();
    }
}

void QorinEditor::SignalUpdaterStopped()
{
    // Notified under the lock: the destructor may free the event as soon as
    // it sees the signal, so nothing here may touch it after the unlock.
    std::lock_guard<std::mutex> lock(fUpdaterStopped.mutex);
    fUpdaterStopped.count++;
    fUpdaterStopped.signalled = true;
    fUpdaterStopped.condition.notify_all();
}

void QorinEditor::GetState(PMessage* state)
{
    StoreAttackLevel();
    Context::GetState(state);
}

void QorinEditor::UpdatePreferences()
{
    SanitisePreferences();
    StoreAttackLevel();
    StoreGenerationIDs();
}

void QorinEditor::ReadGenerationIDs()
{
    // A damaged item yields what it holds whole; the list is completed
    // before any use.
    PBuffer stored;
    if (GetBuffer("GenID", &stored) == 0)
        (void)preset_generation::ReadGenerationList(
            stored.Data(), static_cast<std::size_t>(stored.Position()), fGenerationIDs);
}

void QorinEditor::StoreGenerationIDs()
{
    PBuffer record;
    preset_generation::WriteGenerationList(fGenerationIDs, record);
    SetBuffer("GenID", record);
}

void QorinEditor::SanitisePreferences()
{
    // The engine renders in slices of this many samples: 0 or less would
    // render nothing (or loop forever), and the settings page offers 1-200.
    rendering_granularity =
        Clamp(rendering_granularity, kMinRenderingGranularity, kMaxRenderingGranularity);
    font_size_delta = ClampFinite(font_size_delta, kMinFontSizeDelta, kMaxFontSizeDelta, 0.0f);
    // Held here, before the window is built from it, not only when the
    // settings page is built.
    standard_button_size_delta =
        Clamp(standard_button_size_delta, kMinStandardButtonSizeDelta, kMaxStandardButtonSizeDelta);
    // The page items' ranges; a stored value outside them could not be set
    // back from the page.
    max_lfo_rate = ClampFinite(max_lfo_rate, 5.0f, 100.0f, 10.0f);
    default_preset_volume_db = ClampFinite(default_preset_volume_db, -60.0f, 12.0f, -6.0f);
    conversion_frequency = ClampFinite(conversion_frequency, -1e9f, 1e9f, 440.0f);
    duty_cycle = ClampFinite(duty_cycle, -1e9f, 1e9f, 30.0f);
    asymmetric_triangle_m = ClampFinite(asymmetric_triangle_m, -1e9f, 1e9f, 4.0f);
    // Short, Medium or Long; the window ignores any other index, which would
    // leave the page showing no choice.
    if (pref_popup_help_delay < 0 || pref_popup_help_delay > 2)
        pref_popup_help_delay = 0;
    // The page refuses reserved names and names with other characters than
    // letters, digits and spaces; one from a hand-edited or foreign settings
    // file would otherwise go into every saved preset.
    if (CheckPresetAuthorName(user_name) != PresetAuthorNameCheck::kAccepted)
        user_name = DerivedUserName();
    // "No" (0) or "Yes" (1): the default of -1, or any other value, shows
    // no choice on the page while the partial editor draws it linearly (dB
    // only for 1), so it reads as what is drawn.
    if (use_dB_for_amplitude != 0 && use_dB_for_amplitude != 1)
        use_dB_for_amplitude = 0;
    // MIDI notes are 0-127; a negative byte would index outside a note table.
    if (quick_preview_note < 0)
        quick_preview_note = 45;
    for (signed char& flag : preview_notes)
        flag = flag != 0 ? 1 : 0;
}

void QorinEditor::ResetPreviewNotes()
{
    std::fill(std::begin(preview_notes), std::end(preview_notes), static_cast<signed char>(0));
    preview_notes[kDefaultPreviewNote] = 1;
}

void QorinEditor::ReadAttackLevel()
{
    PBuffer stored;
    bool read = false;
    if (GetBuffer("attack_level", &stored) == 0) {
        stored.SetPosition(0);
        read = fAttackLevel.Unflatten(stored) == 0;
    }
    if (!read && fAttackLevel.CountMIDIControllers() == 0)
        (void)fAttackLevel.AddMIDIController(kNoteOnVelocityController, -1);
}

void QorinEditor::StoreAttackLevel()
{
    PBuffer record;
    if (fAttackLevel.Flatten(record) == 0)
        SetBuffer("attack_level", record);
}

void QorinEditor::ApplyPresetRepository()
{
    if (fPresetDB == nullptr)
        return;
    PString address;
    {
        std::lock_guard<std::mutex> link(fWindowLinkMutex);
        address = preset_repository_url;
    }
    fPresetDB->SetTransport(MakePresetRepositoryTransport(address));
    if (load_online_presets != 0)
        RequestSharedPresets();
}

void QorinEditor::RequestSharedPresets()
{
    // Without a repository nothing is fetched and no "Online Presets"
    // folder appears.
    if (fPresetDB == nullptr || fPresetDB->SharedFetchStarted() || !fPresetDB->HasTransport())
        return;
    if (fPresetDB->OnlinePresetsNode() == nullptr)
        return;
    if (fPresetDB->LoadSharedPresets([this](int status) { SharedPresetsLoaded(status); }) == 0)
        fPresetDB->SetSharedFetchStarted(true);
}
