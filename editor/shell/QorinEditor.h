#pragma once

#include "editor/controllers/ControllersScreen.h"
#include "editor/presets/ProcessorMutateOption.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/Preference.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"
#include "presets/HardwareID.h" // GetVaxoHardwareID, the machine number
#include "presets/SynthPreset.h"
#include "ui/widgets/PreferenceCollection.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PBuffer;
class PMessage;
class PThread;
struct PresetNode;
class UIListItem;
class PerformanceMeasure;
class PresetDB;
class ProcessorPresetDB;
class Sound;
class SoundManager;
class SoundPreviewManager;
class UIButton;
class UIElement;
class UIList;
class UIRasterGraphics;
class UIRoundedBackground;
class UIString;
class UITextControl;
class UIWindowBase;
class UIWorkspace;
class UpdateCheck;
struct TuningDef;

// QorinEditor: the root of the instrument's editor, a context named "Editor"
// under the plug-in unit's context. The unit creates it when the host first
// opens the view, keeps it while the view is closed and ends it with the
// instance (Release or delete; either writes it back). It holds the
// editor preferences, bound to its settings: read at construction, range
// checked before anything uses them, and written back (checked again) when
// the editor goes. The window contents, status line and message routing
// hang off the members below.
//
// Threads: construction, destruction and the preferences belong to the
// host's main thread. The status-line updater signals fUpdaterStopped from
// its own thread; KeyPress and KeyRelease write the held-note atomics from
// the audio thread.
//
// What outlives what:
// - The window's looper calls mainwindow_message_handler with this editor
//   as its cookie, from ListenToWindow on. StopListeningToWindow revokes
//   the handlers, waiting for a delivery in progress, before the editor's
//   memory goes (the destructor's first step); the unit stops the listening
//   as it quits a window the editor outlives. So no delivery ever reaches a
//   deleted editor. The editor holds a reference on the window it listens
//   to, so the window's memory outlives the listening. Callbacks the window
//   keeps beyond that (a layer's close callback) reach the editor only by
//   posting to the window, through the same handler.
// - The preset database outlives the editor (the unit keeps it for the
//   instance): the constructor reopens it (PresetDB::Reopen) with this
//   editor as the listener of its fetches, the destructor closes it
//   (PresetDB::SetClosing, which waits for a fetch callback in progress).
//   One editor at a time per database: the next opens it after the last
//   closed it.
//
// Lock order, each taken only after those above it:
//   1. fStatusRefreshMutex (the status-line refresh, before everything);
//   2. the delivery of a message by the window's looper (its looper lock):
//      MessageHandler runs inside it and waits for the link;
//   3. fWindowLinkMutex;
//   4. a window's view lock (LockViewHierarchy).
// What each side may wait for:
// - Holding the link, a thread may wait for a view lock (the unit moving the
//   tree, the About and tuning pages' reports) and may post to a window, but
//   never waits for a window's looper (Quit, PLooper::Lock,
//   StopListeningToWindow, an answer from the looper or the main thread):
//   the looper's handler waits for the link, so that no key or notice of
//   the window is lost.
// - Holding a view lock, no thread waits for the link (buttons and other
//   controls report under it): such callers try the link, or act through
//   the window whose lock they hold.
// - The status-line updater takes the link and only tries the view lock;
//   when the lock is busy it lets go of both and tries again a moment later.
// - The unit stops the updater before it takes the link to close a window,
//   and quits the window only after it let go of the link.
// The sound manager's and the sounds' mutexes are never held together with
// the link or a view lock by this class's own code.
class QorinEditor : public Context
{
public:
    // The ranges the preferences are held to (see SanitisePreferences).
    static constexpr int kMinRenderingGranularity = 1;
    static constexpr int kMaxRenderingGranularity = 200;
    static constexpr int kDefaultRenderingGranularity = 100;
    // The settings page offers 11 to 24 points (deltas -1 to 12); a
    // stored value outside that would make the window unreadable or its
    // layout overflow.
    static constexpr float kMinFontSizeDelta = -1.0f;
    static constexpr float kMaxFontSizeDelta = 12.0f;
    // The page offers 0, -2 and -4; larger heights stay usable up to 16.
    static constexpr int kMinStandardButtonSizeDelta = -4;
    static constexpr int kMaxStandardButtonSizeDelta = 16;
    static constexpr int kPreviewNoteCount = 128;
    static constexpr int kDefaultPreviewNote = 60;
    // 'tria'
    static constexpr int kDefaultWaveformPreset = 0x74726961;
    // MIDI controller number of Note On Velocity, given to the attack
    // level when no stored assignment exists.
    static constexpr std::uint8_t kNoteOnVelocityController = 129;

    // Any link may be null (tests, a unit without presets); the window is
    // null while the view is closed.
    QorinEditor(Context* parent, SoundManager* soundManager, SoundPreviewManager* preview,
                PresetDB* presetDB, ProcessorPresetDB* processorPresetDB, UIWindowBase* window);
    ~QorinEditor() override;
    QorinEditor(QorinEditor const&) = delete;
    QorinEditor& operator=(QorinEditor const&) = delete;

    // Stores the attack-level parameter as "attack_level", then collects
    // the context's state.
    void GetState(PMessage* state) override;
    // Holds the preferences to their ranges and stores "attack_level"
    // before the context writes them back.
    void UpdatePreferences() override;

    // Runs when the shared-preset fetch ends (status 0: loaded), on the
    // database's fetch thread: hands the result to the window's thread
    // (SharedPresetsArrived). While the view is closed the result waits in
    // the database until the next window is built.
    void SharedPresetsLoaded(int status);
    // On the window's thread: takes a fetch's result into the database
    // under the view lock, refreshes the filter, reports a failure.
    void SharedPresetsArrived();
    // Gives the preset database the repository of preset_repository_url
    // (none for an empty address) and asks for the shared presets when
    // load_online_presets is on. Any editor thread.
    void ApplyPresetRepository();

    // The status-line updater (started when the window is built) calls
    // this as it leaves, once; StopStatusUpdater waits for it.
    void SignalUpdaterStopped();
    // The updater runs while the editor has a window: the unit stops it as
    // the window closes and starts it again with the next, so that a closed
    // view leaves no thread of the editor in the host's process. Starting
    // does nothing before the window is built or while an updater runs;
    // stopping waits until the updater's thread has ended. Host's main
    // thread, holding neither fWindowLinkMutex nor a window's lock (the
    // updater takes both).
    void StartStatusUpdater();
    void StopStatusUpdater();

    // --- The window's contents --------------------------------------------------
    // The screens below the status line.
    enum ActiveScreen : std::int32_t {
        kEditScreen = 0,
        kControllersScreen = 1,
        kSettingsScreen = 2,
        kPresetsScreen = 3,
    };
    // Fills the window once, right after construction (the unit calls it
    // with the window's initial size); later calls do nothing.
    void BuildEditorWindow(float width, float height);
    void SetupSettings();
    // The first-run welcome panel, not yet placed.
    UIRoundedBackground* PrepareWelcomeMessage();
    void UpdateEditorForPreset();
    void UpdateEditorTitleBarForPreset();
    void SetMainScreen(ActiveScreen screen);
    // The strip at the top; stores its element pointers in the editor.
    UIElement* CreateStatusLine();
    // One round of the status-line updater: counts, tempo and the engine's
    // error text into the status line (see info_updater_thread). The error
    // text is taken from the engine and kept until a window has shown it
    // (dropped while the view is closed). False when the window's view
    // lock was busy and nothing was written: the updater comes back soon.
    // True otherwise, also when the window refuses its lock for good
    // (closing, or reserved for another thread).
    bool RefreshStatusLine();
    // The preset volume on the status line: the volume button's text and
    // the speaker beside it. Under the view lock of the window that shows
    // the line (or with the link held while there is none).
    void ShowPresetVolume(float gain);
    // The speaker alone (the pop-up labels the button it was opened from).
    void ShowPresetVolumeIcon(float gain);
    // The window's element tree built without a window, for a preview of
    // the editor (the gallery): root, status line and screens, not
    // installed anywhere; the caller owns it. BuildEditorWindow builds the
    // same tree inside the window (and does nothing after this was called).
    UIElement* BuildMainTree();
    // Where BuildEditorWindow reads the main display's width in pixels
    // (UIScreen::FramePixels by default; tests put a fixed width here).
    // Returns the previous source; null restores the default.
    using DisplayWidthSource = float (*)();
    static DisplayWidthSource SetDisplayWidthSource(DisplayWidthSource source);
    // The font size delta "auto_set_font_size" picks for a display width.
    static int FontSizeDeltaForDisplayWidth(float widthPixels);
    // Entry of the "infoupdater" thread; the argument is the editor.
    static int info_updater_thread(void* editor);
    // The window's handlers, cookie: the editor (see ListenToWindow).
    static bool mainwindow_message_handler(void* cookie, PMessage* message);
    static bool quitrequested_message_handler(void* cookie, PMessage* message);
    // Registers the two handlers above with the window's looper, after
    // stopping the listening to an earlier window, and holds a reference on
    // the window (PLooper::Acquire) until the listening stops, so that its
    // memory outlives the listening even when its owner quits it first.
    // StopListeningToWindow revokes them (PLooper::RevokeMessageHandler): a
    // delivery in progress ends first, and messages queued or posted later
    // no longer reach this editor; then it lets the reference go. Host's
    // main thread, holding neither fWindowLinkMutex nor a view lock (a
    // delivery waits for both).
    void ListenToWindow(UIWindowBase* window);
    void StopListeningToWindow();
    // The window the handlers are registered with; null when none.
    UIWindowBase* ListenedWindow() const { return fListenedWindow; }

    // --- Messages and key commands ----------------------------------------------
    int MessageReceived(PMessage* message) override;
    bool MessageHandler(PMessage* message);
    // Audio thread: note-ons and note-offs echoed from the host's MIDI input
    // (status | data1 << 8 | data2 << 16). Lock-free and allocation-free.
    void KeyPress(std::uint32_t message);
    void KeyRelease(std::uint32_t message);
    // Any thread but the audio thread (the status-line updater, the unit
    // after re-attaching): posts 'live' or 'liv0' when the automatic live
    // mode wants a state the window has not been told yet; nothing while
    // the view is closed. Takes fWindowLinkMutex (never call it holding
    // that); while notes are held it first asks the sound manager, under
    // the manager's mutex, whether the engine still holds any.
    void DeliverLiveMode();

    // --- Pop-ups of the status line ---------------------------------------------
    void OpenMasterVolumePanel(UIButton* button);
    void OpenTempoPanel(UIButton* button);
    // The sound preview's options under the button; nothing without a
    // preview.
    void OpenSoundPreviewOptions(UIButton* button);

    // --- Settings pages (editor/settings/) ------------------------------------
    // Each builds its page once per window, under the view lock held by
    // SetupSettings; the settings tab group owns what they return.
    // Tuning (QorinEditorTuningPage.cpp).
    UIElement* CreateTuningSettingsPanel();
    void ShowOctaveTuningUI(bool octave);
    void UpdateNoteTuningList();
    // Miscellaneous (QorinEditorMiscPage.cpp).
    UIElement* CreateMiscSettingsPanel();
    // User Interface (QorinEditorUIPage.cpp).
    UIElement* CreateUISettingsPanel();
    void UpdateUISettingsPanelV3();
    // About (QorinEditorAboutPage.cpp). The button actions run on the
    // window's input thread (or any thread holding neither fWindowLinkMutex
    // nor a view lock); none of them waits for the network or the
    // measurement.
    UIElement* CreateAboutPanel();
    void AboutUpdateButtonPressed();
    void AboutMeasureButtonPressed();
    void AboutSendProblemReport();
    // Stops the measurement (joined) and drops a running update check's
    // report (the check ends by itself); the destructor calls it first.
    void StopAboutPageWork();

    // --- The current preset (editor/presets/PresetOperations.cpp) ----------------
    // Statuses: 0 for success. Window's user-interface threads, and the
    // host's main thread through the unit (metadata, NewPreset).
    void NewPreset();
    // -1 for a null argument; 0x80000011 for a preset newer than the
    // program (nothing changes); else the status of unflattening the sound.
    int LoadPreset(SynthPreset* entry, Sound* sound);
    int SaveNewPreset(PString const& folderPath, Sound* sound);
    int SaveExistingPreset(SynthPreset* entry, Sound* sound);
    // Every envelope's attack level takes the editor's attack-level
    // assignment ("replace_attack_level_in_adsr").
    void ExecutePostLoadModifications(Sound* sound);
    SynthPreset* FindPresetByName(char const* folderPath, PString const& name);
    int FlattenSynthPreset(PBuffer& buffer);
    int FlattenSynthPresetMetadata(PBuffer& buffer);
    int UnflattenSynthPresetMetadata(PBuffer& buffer);
    void ConnectCurrentPresetToPresetDB();
    // The database took this entry out (a delete in the browser): the link
    // and the database's selection no longer name it; the current preset
    // keeps its contents as an unsaved preset. A deleted shared preset has
    // the shared presets published again at the database's clean-up.
    void PresetDeleted(SynthPreset* entry);
    // The current preset becomes a new unsaved user preset ("New Preset", a
    // new id, the user as author) with no link, while the sound, its volume
    // and the workspace stay as they are: for a sound worth keeping whose
    // description is lost (a host state whose metadata cannot be read).
    void StartNewPresetRecord();
    // The database entry the current preset was loaded from or saved to;
    // null for a new preset. A pointer into the database: the entry stays
    // until the browser deletes it (PresetDeleted clears the link first).
    SynthPreset* LinkedPreset() const;

    // The current preset's record is read and written by the window's
    // threads (the browser, the properties pop-up, a generation being
    // published) and by the host's main thread (saving and restoring the
    // state). fCurrentPresetMutex guards it and its link; it is a leaf:
    // held only to copy or change fields, never while calling out. Whoever
    // reads takes a copy; whoever changes it does so in one step.
    SynthPreset CurrentPresetCopy() const;
    PString CurrentPresetName() const;
    // Runs `change` on the record under the mutex; `change` calls nothing
    // that takes a lock.
    template <typename Change> void ChangeCurrentPreset(Change&& change)
    {
        std::lock_guard<std::mutex> lock(fCurrentPresetMutex);
        change(fCurrentPreset);
    }

    // --- The sound the screens show (QorinEditorSound.cpp) --------------------------
    // The editor watches its sound manager. Before the sound of the current
    // channel loses its modules, whichever path does it (a preset loaded,
    // "New Preset!", a generation, the host restoring a state or a preset,
    // the default sounds, any later one: the engine tells its watcher from
    // every operation that empties, reads anew, replaces or deletes a sound),
    // every screen that points into the sound lets go: the detached module
    // windows close, the pop-ups opened from the Edit and Controllers
    // screens close (layers remember the element that opened them), a press
    // being handled ends, and the workspace drops its panels and the
    // Controllers screen its rows, under the view lock, before the old
    // sound goes. Once the change is over the workspace shows the sound
    // there is then and the Controllers screen, when shown, lists its
    // assignments; the shell's own pop-ups stay open and read the sound
    // anew when they act. Changes run on whichever thread makes them (the
    // host's main thread, the window's input or looper thread), one at a
    // time (the manager's change scope), never holding a view lock
    // (checked) nor the link. Code that changes the sound in several steps
    // opens one SoundManager::ChangeScope around them all, so that the
    // screens are rebuilt once, from the finished sound.
    void SoundWillChange(SoundChannel* channel);
    void SoundChanged();
    // A change of the sound starts holding no view lock (checked by
    // SoundManager::ChangeScope): the thread inside a change waits for the
    // view lock, so one that held it while waiting for the change would
    // never get it. The editor's paths that change the sound are reached
    // from buttons, which report under their window's lock: they set the
    // lock of the editor's window aside for the change (all its levels, as
    // for a menu) and take it again after; what the caller kept of the
    // window's elements is checked again under it before use.
    class ViewLockSetAside : public UIWindowBase::ViewLockSetAside
    {
    public:
        explicit ViewLockSetAside(QorinEditor* editor)
            : UIWindowBase::ViewLockSetAside(editor != nullptr ? editor->LinkedWindow() : nullptr)
        {
        }
    };
    // Under the view lock (or with the window's tree in no window): the
    // workspace and the Controllers screen show the current sound.
    void ShowCurrentSound();
    // The Controllers screen's rows go (under the view lock).
    void EmptyControllerList();
    // The window behind the link, read under it.
    UIWindowBase* LinkedWindow();
    // The sound manager's current channel (null: none); takes the manager's
    // mutex. Needs a sound manager.
    SoundChannel* CurrentChannel() const;

    // --- The controllers screen (editor/controllers/ControllersScreen.cpp) -----
    // Builds the screen's frame in the controllers-screen element and fills
    // its list; called while the editor window is built.
    void SetupControllersList();
    // Empties the list and fills it again from the parameter roster.
    void UpdateControllerList();
    UIList* ControllersList() const { return fControllersList; }

    // --- The presets screen (editor/presets/PresetBrowser.cpp) -----------------
    void SetupPresetsBrowser(PString const& path);
    void AddInstrumentTypeList();
    void AddTagList();
    void AddAuthorList();
    void AddBanks();
    void AddNodesToListRecursively(PresetNode* node, UIList* list, UIListItem* parent, bool slot,
                                   bool recursive);
    void RebuildBanksList();
    void UpdatePresetsForFiltering();
    void UpdatePresetsForFilteringAndRebuildPresetList();
    void UpdateInstrumentTypeTagsAuthorsAfterPresetSelection();
    void DeselectAllInPresetBrowser(UIList* except);

    // --- The preset properties pop-up (editor/presets/PresetPropertiesPanel.cpp)
    void OpenPresetPanel(UIButton* opener);

    // --- Generation and mutation (editor/presets/PresetGeneration.cpp,
    // PresetMutation.cpp) ----------------------------------------------------
    void OpenPresetGenerationPanel(UIButton* anchor);
    void GenerateNewPreset();
    // The same for a caller that holds the view lock of `window`, the
    // window that shows the editor (its buttons report under it): the link
    // mutex ranks before that lock, so it is not taken here.
    void GenerateNewPresetFromWindow(UIWindowBase* window);
    void UpdateGenerationOptions();
    UIElement* PrepareGenerationOptions();
    UIElement* PrepareProcessorGenerationOptions();
    void UpdateMutationOptions();
    void MutateCurrentPreset(float amount);
    UIElement* PrepareMutationOptions();
    // With a window the generated sound is built and measured on a worker
    // and published on the window's looper thread; a request while one is
    // built is refused. EndGeneration drops a run (its worker joined, its
    // sound never published); the destructor calls it first.
    // GenerationRunning: a run is built or waits to be published. Any
    // editor thread but the worker's.
    void EndGeneration();
    bool GenerationRunning();
    // Window's threads: the sound (takes ownership) replaces every channel
    // as channel 0 with the gain as its preset volume, under the name
    // "Generated" as a new, unsaved preset.
    void PublishGeneratedSound(Sound* sound, float gain);
    struct GenerationRun;
    std::mutex fGenerationMutex; // guards fGenerationRun; held alone, never with the window link or a run's mutex
    std::shared_ptr<GenerationRun> fGenerationRun;
    // The generation list's settings item "GenID" (QorinEditor.cpp).
    void ReadGenerationIDs();
    void StoreGenerationIDs();

    UIWindowBase* Window() const { return fWindow; }
    // The Edit screen's canvas (fWorkspace); null until the window is built.
    UIWorkspace* Workspace() const;
    // The sound of the sound manager's current channel; null without one.
    // Takes the manager's mutex: never call it holding a sound's.
    Sound* CurrentSound() const;
    // The caller holds fWindowLinkMutex. Every call counts as a new link:
    // DeliverLiveMode tells the window behind it the live state afresh.
    void SetWindow(UIWindowBase* window)
    {
        fWindow = window;
        fWindowLinkGeneration++;
    }
    SoundManager* GetSoundManager() const { return fSoundManager; }
    SoundPreviewManager* GetSoundPreview() const { return fSoundPreview; }
    PresetDB* GetPresetDB() const { return fPresetDB; }
    ProcessorPresetDB* GetProcessorPresetDB() const { return fProcessorPresetDB; }
    MIDIParameter& AttackLevel() { return fAttackLevel; }
    // What the sound preview reads whenever it plays (SetOptions).
    signed char* PreviewNotes() { return preview_notes; }
    signed char* PreviewMode() { return &preview_mode; }

    // --- Preferences ---------------------------------------------------------
    // Public as plain variables: the screens and panels read and write them
    // directly on the main thread; the page items and bindings point here.
    // Member order is the binding order.
    int last_waveform_preset_selected = kDefaultWaveformPreset;
    Preference last_waveform_preset_selected_pref{
        this, &last_waveform_preset_selected, sizeof last_waveform_preset_selected,
        "last_waveform_preset_selected", kDefaultWaveformPreset};
    int num_harmonics = 100;
    Preference num_harmonics_pref{this, &num_harmonics, sizeof num_harmonics, "num_harmonics", 100};
    int lock_frequency = 0;
    Preference lock_frequency_pref{this, &lock_frequency, sizeof lock_frequency, "lock_frequency",
                                   0};
    int auto_center = 31;
    Preference auto_center_pref{this, &auto_center, sizeof auto_center, "auto_center", 31};
    PreferenceCollectionItem auto_center_prefitem{
        this, &auto_center,      "Editing", "Center layout when:", true, "Adding module",
        1,    "Removing module", 2,         "Connection",          4,    "Disconnection",
        8,    "Loading preset",  16};
    int max_frequency_selected_by_user = 24000;
    Preference max_frequency_selected_by_user_pref{this, &max_frequency_selected_by_user,
                                                   sizeof max_frequency_selected_by_user,
                                                   "max_frequency_selected_by_user", 24000};
    float conversion_frequency = 440.0f;
    Preference conversion_frequency_pref{this, &conversion_frequency, sizeof conversion_frequency,
                                         "conversion_frequency", 440.0f};
    float duty_cycle = 30.0f;
    Preference duty_cycle_pref{this, &duty_cycle, sizeof duty_cycle, "duty_cycle", 30.0f};
    float asymmetric_triangle_m = 4.0f;
    Preference asymmetric_triangle_m_pref{
        this, &asymmetric_triangle_m, sizeof asymmetric_triangle_m, "asymmetric_triangle_m", 4.0f};
    PString last_csv_path;
    Preference last_csv_path_pref{this, &last_csv_path, sizeof last_csv_path, "last_csv_path", ""};
    PString last_snth_path;
    Preference last_snth_path_pref{this, &last_snth_path, sizeof last_snth_path, "last_snth_path",
                                   ""};
    PString last_wav_path;
    Preference last_wav_path_pref{this, &last_wav_path, sizeof last_wav_path, "last_wav_path", ""};
    PString last_wavetable_path;
    Preference last_wavetable_path_pref{this, &last_wavetable_path, sizeof last_wavetable_path,
                                        "last_wavetable_path", ""};
    signed char quick_preview_note = 45;
    Preference quick_preview_note_pref{this, &quick_preview_note, sizeof quick_preview_note,
                                       "quick_preview_note", static_cast<signed char>(45)};
    int detached_editors_always_on_top = 1;
    Preference detached_editors_always_on_top_pref{this, &detached_editors_always_on_top,
                                                   sizeof detached_editors_always_on_top,
                                                   "detached_editors_always_on_top", 1};
    PreferenceCollectionItem detached_editors_always_on_top_prefitem{
        this,
        &detached_editors_always_on_top,
        "Editing",
        "Make detached editors always on top:",
        "No",
        0,
        "Yes",
        1,
        ":The detached editor windows can be opened as a normal window or can be displayed "
        "always on top of other windows."};
    int exp_enable_noise_editor = 0;
    Preference exp_enable_noise_editor_pref{this, &exp_enable_noise_editor,
                                            sizeof exp_enable_noise_editor,
                                            "exp_enable_noise_editor", 0};
    PreferenceCollectionItem exp_enable_noise_editor_prefitem{
        this,
        &exp_enable_noise_editor,
        "Experimental Features",
        "Enable 'Noise Editor' module:",
        "No",
        0,
        "Yes",
        1,
        ":Enable 'Noise Editor' partial source."};

private:
    // The stopped event of the status-line updater: signalled once as the
    // updater leaves, taken once by the destructor.
    struct StoppedEvent {
        std::mutex mutex; // guards count and signalled
        std::condition_variable condition;
        std::int32_t count = 0;
        bool signalled = false;
    };

public:
    // Set while no updater runs: from construction until the window is
    // built, while the editor has no window, and again by the destructor.
    std::atomic<bool> fUpdaterStop{true};

private:
    StoppedEvent fUpdaterStopped;
    // One refresh at a time, from its read of the engine to its write of
    // the labels: a refresh that read before another must not write after
    // it (the updater and a caller on another thread would show the older
    // tempo). Taken before every other lock of the refresh.
    std::mutex fStatusRefreshMutex;
    // The engine's last error text until a window shows it (guarded by
    // fStatusRefreshMutex).
    PString fPendingStatusError;
    // The running updater, joined when it stops (main thread).
    std::unique_ptr<PThread> fUpdater;

public:
    // Status-line fields the updater writes (owned by the window's tree).
    UIString* fPartialCountLabel = nullptr;
    UIString* fPolyphonyLabel = nullptr;
    UIButton* fTempoButton = nullptr;

public:
    // Held while the window link changes (the unit detaching the tree from
    // a closing window or giving it to a new one) and while the status-line
    // updater writes into the tree, so that the updater always locks the
    // window that shows the tree it writes. Never held on the audio thread.
    // Lock order: the looper's delivery, this mutex, then the window's view
    // lock (see the class comment).
    std::mutex fWindowLinkMutex;

private:
    UIWindowBase* fWindow = nullptr; // not owned; null while the view is closed
    // The window whose looper calls this editor's handlers (main thread).
    UIWindowBase* fListenedWindow = nullptr;
    // Guarded by fWindowLinkMutex: SetWindow's count, and the live state
    // DeliverLiveMode last posted and the link it posted it to.
    std::uint32_t fWindowLinkGeneration = 0;
    std::uint32_t fLiveModePostedLink = 0;
    bool fLiveModePosted = false;

public:
    PString user_name;
    Preference user_name_pref{this, &user_name, sizeof user_name, "user_name", ""};
    int load_online_presets = 1;
    Preference load_online_presets_pref{this, &load_online_presets, sizeof load_online_presets,
                                        "load_online_presets", 1};
    PreferenceCollectionItem load_online_presets_prefitem{
        this,
        &load_online_presets,
        "Presets",
        "Load online presets:",
        "No",
        0,
        "Yes",
        1,
        ":You can disable loading on-line presets, e.g. on a computer without internet "
        "connection.\nYou won't be able to share presets and use other users contributed "
        "presets."};
    float font_size_delta = 0.0f;
    Preference font_size_delta_pref{this, &font_size_delta, sizeof font_size_delta,
                                    "font_size_delta", 0.0f};
    int auto_set_font_size = 1;
    Preference auto_set_font_size_pref{this, &auto_set_font_size, sizeof auto_set_font_size,
                                       "auto_set_font_size", 1};
    int standard_button_size_delta = -2;
    Preference standard_button_size_delta_pref{this, &standard_button_size_delta,
                                               sizeof standard_button_size_delta,
                                               "standard_button_size_delta", -2};
    int controller_list_sort_by = 0;
    Preference controller_list_sort_by_pref{this, &controller_list_sort_by,
                                            sizeof controller_list_sort_by,
                                            "controller_list_sort_by", 0};
    int controller_list_show_all = 0;
    Preference controller_list_show_all_pref{this, &controller_list_show_all,
                                             sizeof controller_list_show_all,
                                             "controller_list_show_all", 0};
    int welcome_msg_shown = 0;
    Preference welcome_msg_shown_pref{this, &welcome_msg_shown, sizeof welcome_msg_shown,
                                      "welcome_msg_shown", 0};
    // Shared variables (EditorSharedPreferences.h) and the editor's own,
    // bound in the constructor because their defaults must be set first.
    Preference max_lfo_rate_pref;
    PreferenceCollectionItem max_lfo_rate_prefitem;
    Preference use_degrees_for_labels_pref;
    Preference pref_frequency_scale_kind_pref;
    float default_preset_volume_db = -6.0f;
    Preference default_preset_volume_db_pref{this, &default_preset_volume_db,
                                             sizeof default_preset_volume_db,
                                             "default_preset_volume_db", -6.0f};
    PreferenceCollectionItem default_preset_volume_db_prefitem{
        this,      &default_preset_volume_db,
        "Editing", "Default volume for new presets:",
        "%.1f dB", -60.0f,
        12.0f,     "Default volume in decibels when creating a new preset from scratch."};
    int pref_enable_popup_help = 1;
    Preference pref_enable_popup_help_pref{
        this, &pref_enable_popup_help, sizeof pref_enable_popup_help, "pref_enable_popup_help", 1};
    PreferenceCollectionItem pref_enable_popup_help_prefitem;
    int pref_popup_help_delay = 0;
    Preference pref_popup_help_delay_pref;
    PreferenceCollectionItem pref_popup_help_delay_prefitem;
    int rendering_granularity = kDefaultRenderingGranularity;
    Preference rendering_granularity_pref{this, &rendering_granularity,
                                          sizeof rendering_granularity, "rendering_granularity",
                                          kDefaultRenderingGranularity};
    int allow_showing_expert_settings = 0;
    Preference allow_showing_expert_settings_pref{this, &allow_showing_expert_settings,
                                                  sizeof allow_showing_expert_settings,
                                                  "allow_showing_expert_settings", 0};
    Preference use_dB_for_amplitude_pref;
    PreferenceCollectionItem use_dB_for_amplitude_prefitem;
    Preference dB_for_maximum_amplitude_pref;
    PreferenceCollectionItem dB_for_maximum_amplitude_prefitem;
    Preference number_of_decibels_to_display_pref;
    PreferenceCollectionItem number_of_decibels_to_display_prefitem;
    Preference midi_slider_precision_mode_pref;
    PreferenceCollectionItem midi_slider_precision_mode_prefitem;
    int v11_colors_were_reset = 0;
    Preference v11_colors_were_reset_pref{this, &v11_colors_were_reset,
                                          sizeof v11_colors_were_reset, "v11_colors_were_reset", 0};
    int auto_enable_live_mode = 0;
    Preference auto_enable_live_mode_pref{this, &auto_enable_live_mode,
                                          sizeof auto_enable_live_mode, "auto_enable_live_mode", 0};
    PreferenceCollectionItem auto_enable_live_mode_prefitem{
        this,
        &auto_enable_live_mode,
        "Editing",
        "Automatically enable live mode:",
        "No",
        0,
        "Yes",
        1,
        ":In LIVE mode envelopes for all active notes are displayed.\nLIVE mode can be enabled "
        "automatically when there is a note sounding.\nWhen all notes are turned off, LIVE mode "
        "is disabled."};

    // Automatic live mode (QorinEditorMessages.cpp). The audio thread keeps
    // one bit per channel and note held, and the count of bits set; it never
    // locks, allocates or posts. DeliverLiveMode tells the window.
    static constexpr int kLiveNoteWords = 16 * 128 / 64;
    std::atomic<std::uint64_t> fHeldNotes[kLiveNoteWords] = {};
    std::atomic<std::int32_t> fHeldNoteCount{0};
    // What the window's handler last did with 'live' and 'liv0' (looper
    // thread), and how many it handled.
    std::atomic<bool> fLiveModeShown{false};
    std::atomic<std::int32_t> fLiveModeSwitches{0};

    int replace_attack_level_in_adsr = 1;
    Preference replace_attack_level_in_adsr_pref{this, &replace_attack_level_in_adsr,
                                                 sizeof replace_attack_level_in_adsr,
                                                 "replace_attack_level_in_adsr", 1};
    int generation_layout = 14;
    Preference generation_layout_pref{this, &generation_layout, sizeof generation_layout,
                                      "generation_layout", 14};

    // The generation list: one entry per module class, in display order
    // (class id in bits 0-15, flags in bits 28-31), kept as "GenID".
    TArray<std::uint32_t> fGenerationIDs{0, 128};
    // What "Mutate Preset By" changes, 0.01 to 1; not kept.
    float fMutationAmount = 0.1f;
    // One option set per module of the current sound, in graph order.
    TObjectList<ProcessorMutateOption*> fMutateOptions;
    // Sets whose modules left the sound while an options list that writes
    // to them may still be shown ("Mutation Options" stays open beside the
    // pop-up's buttons): kept, without their modules, until no list is.
    // Each list holds a copy of the token; the window's input thread, which
    // builds the lists and updates the sets, is the only one to touch both.
    std::vector<std::unique_ptr<ProcessorMutateOption>> fRetiredMutateOptions;
    std::shared_ptr<char> fMutationListsShown = std::make_shared<char>(0);

    PString ui_font;
    Preference ui_font_pref{this, &ui_font, sizeof ui_font, "ui_font", "Roboto"};
    // One flag per MIDI note; the binding's default covers the missing
    // setting, the constructor sets note 60 before the read.
    signed char preview_notes[kPreviewNoteCount] = {};
    Preference preview_notes_pref{this, preview_notes, sizeof preview_notes, "preview_notes",
                                  static_cast<signed char>(0)};
    signed char preview_mode = 0;
    Preference preview_mode_pref{this, &preview_mode, sizeof preview_mode, "preview_mode",
                                 static_cast<signed char>(0)};
    int edit_notes_as = 0;
    Preference edit_notes_as_pref{this, &edit_notes_as, sizeof edit_notes_as, "edit_notes_as", 0};

private:
    // The sound manager's watcher: the editor's two steps of a change.
    class SoundScreensWatcher final : public SoundWatcher
    {
    public:
        explicit SoundScreensWatcher(QorinEditor* editor) : fEditor(editor) {}
        void SoundWillChange(SoundManager& manager, SoundChannel* channel) override;
        void SoundChanged(SoundManager& manager) override;

    private:
        QorinEditor* fEditor;
    };
    SoundScreensWatcher fSoundWatcher{this};
    // The sound the screens were last built for (null: none), and whether
    // the change under way made them let go. Written inside the manager's
    // change scope, and by the window's build before the window runs.
    Sound* fShownSound = nullptr;
    bool fScreensLetGo = false;

    // Engine links, not owned.
    SoundManager* fSoundManager = nullptr;
    PresetDB* fPresetDB = nullptr;
    ProcessorPresetDB* fProcessorPresetDB = nullptr;
    SoundPreviewManager* fSoundPreview = nullptr;

    // Guarded by fCurrentPresetMutex (see CurrentPresetCopy).
    mutable std::mutex fCurrentPresetMutex;
    SynthPreset fCurrentPreset;
    SynthPreset* fCurrentPresetRecord = nullptr; // the database's; null when unlinked

public:
    // The window's elements (owned by its tree; null until it is built).
    std::int32_t fActiveScreen = 0;
    UIElement* fWorkspace = nullptr;
    UIElement* fStatusLine = nullptr;
    UIButton* fPresetNameButton = nullptr;
    UIElement* fPresetsScreen = nullptr;
    UIElement* fControllersScreen = nullptr;
    UIElement* fSettingsTabGroup = nullptr;
    UIButton* fEditScreenButton = nullptr;
    UIButton* fControllersScreenButton = nullptr;
    UIButton* fSettingsScreenButton = nullptr;
    UIButton* fPresetsScreenButton = nullptr;
    UIButton* fPresetVolumeButton = nullptr;
    // The speaker beside it and the icon it shows (PresetVolumeIcon).
    UIRasterGraphics* fPresetVolumeIcon = nullptr;
    std::uint32_t fPresetVolumeIconCode = 0;
    UIButton* fGenerateButton = nullptr;
    // User Interface page.
    UIList* fUISettingsList = nullptr;
    // The page's theme file panel (QorinEditorUIPage.cpp). Declared after
    // everything its callback uses, so that it goes first: its end waits for
    // a callback still running.
    struct UIThemePanel;
    struct UIThemePanelDeleter {
        void operator()(UIThemePanel* panel) const;
    };
    std::unique_ptr<UIThemePanel, UIThemePanelDeleter> fUIThemePanel;
    // About page. The pointers, the state and the download address are
    // written by the page's builder (under the view lock SetupSettings
    // holds) and by the button actions and the reports of the update check
    // and the measurement (under fWindowLinkMutex, then the view lock of the
    // window showing the page; the link alone while the view is closed).
    UIElement* fAboutLogo = nullptr;
    UIButton* fAboutUpdateButton = nullptr;
    UIString* fAboutUpdateStatus = nullptr;
    std::int32_t fAboutUpdateState = 0;
    UIButton* fAboutMeasureButton = nullptr;
    UIString* fAboutMeasureResult = nullptr;
    UITextControl* fAboutUpdateAddressField = nullptr;
    PString fAboutDownloadAddress;
    // Cleared by the page as it goes: the reports write into the page only
    // while it is set. Replaced with each page built.
    std::shared_ptr<std::atomic<bool>> fAboutPageAlive;
    // The thread work of the page, owned here so that it never outlives
    // the editor (see StopAboutPageWork).
    std::unique_ptr<PerformanceMeasure> fPerformanceMeasure;
    // What the measurement renders in place of the real benchmark (tests);
    // empty: the real one.
    std::function<std::int64_t(std::atomic<bool> const&)> fMeasureBenchmark;
    std::unique_ptr<UpdateCheck> fUpdateCheck;
    // The address of the version document the update check reads; empty:
    // no update service, and nothing touches the network.
    PString update_check_url;
    Preference update_check_url_pref{this, &update_check_url, sizeof update_check_url,
                                     "update_check_url", ""};
    // The preset repository shared presets are fetched from and published
    // to (http:// or https://); empty: none, and nothing touches the network.
    PString preset_repository_url;
    Preference preset_repository_url_pref{
        this, &preset_repository_url, sizeof preset_repository_url, "preset_repository_url", ""};
    // Tuning page.
    UIElement* fOctaveTuningView = nullptr;
    TList<UITextControl*> fTuningStepFields;
    UIElement* fNoteTuningView = nullptr;
    UIList* fNoteTuningList = nullptr;
    bool fTuningPresetsRead = false;
    // The page's controls, its presets (which fTuningDefinitions lists) and
    // its file panels (QorinEditorTuningPage.cpp); made with the page, kept
    // as long as the editor.
    struct TuningPage;
    std::shared_ptr<TuningPage> fTuningPage;
    // Closes the page's file panels and waits for a callback in progress;
    // the destructor's first step, before the tree or the preferences go.
    void EndTuningPage();

    // Not owned.
    TList<UITextControl*> fTextControls;
    TList<UIList*> fLists;
    // The presets browser's state (editor/presets/PresetBrowser.cpp). The
    // lists and the search field belong to the window's tree.
    UIList* fInstrumentTypeList = nullptr;
    UIList* fTagList = nullptr;
    UIList* fAuthorList = nullptr;
    UIList* fBanksList = nullptr;
    UIList* fPresetList = nullptr;
    UITextControl* fPresetSearchField = nullptr;
    // The controllers screen's list (editor/controllers/ControllersScreen.cpp);
    // it belongs to the window's tree.
    UIList* fControllersList = nullptr;
    // What work on other threads holds of that list (the rebuild after a
    // removal, closing layers, a learn); dropped as the editor goes.
    controllers_screen::ScreenLinkHolder fControllersLink;
    // The lists a preset selection deselects (the banks list).
    TList<UIList*> fBrowserLists;
    // The full folder path of the last SetupPresetsBrowser.
    PString fBrowserFolder;
    std::uint32_t fBrowserInstrumentType = 0;
    std::uint64_t fBrowserTagMask = 0;
    PString fBrowserAuthor;
    PString fBrowserSearch;
    int preset_browser_show_lists = 7;
    Preference preset_browser_show_lists_pref{this, &preset_browser_show_lists,
                                              sizeof preset_browser_show_lists,
                                              "preset_browser_show_lists", 7};

private:
    MIDIParameter fAttackLevel;

public:
    // Tuning presets (not owned).
    TList<TuningDef*> fTuningDefinitions;
    PString last_tuning_directory;
    Preference last_tuning_directory_pref{
        this, &last_tuning_directory, sizeof last_tuning_directory, "last_tuning_directory", ""};
    Preference sdl_render_driver_pref;

private:
    // Holds every preference to the range its users can take; see the
    // constants above. Runs after each read and before each write.
    void SanitisePreferences();
    void ResetPreviewNotes();
    void StoreAttackLevel();
    void ReadAttackLevel();
    void RequestSharedPresets();
    // Steps of BuildEditorWindow shared with BuildMainTree.
    static UIElement* MakeRootElement();
    void FillMainTree(UIElement* root);
    // Under the view lock: the preset name, counts and volume.
    // The status line's preset texts; with the window's pending layouts
    // first when asked.
    void RefreshPresetTexts(bool runPendingLayouts);
    void UpdateStatusTexts(PString const& partials, PString const& voices, float volumeGain);
};

// The partial count as the status line shows it: up to 9999 as it is, then
// thousands ("10.00K", "123.5K") and millions ("1.235M").
void PrepareNumberTill9999(int n, PString& out);
