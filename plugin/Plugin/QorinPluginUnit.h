#pragma once

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/Preference.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstdint>
#include <memory>

class PMessage;
class PresetDB;
class ProcessorPresetDB;
class QorinEditor;
class SoundManager;
class SoundPreviewManager;
class UIElement;
class UIWindowBase;

// The per-instance core of the plug-in: a root context named "plugin" whose
// settings are the application's settings message (window preferences and
// the editor's settings live there), the owner of the sound manager with its
// default sound, and the producer and consumer of the host state payload.
//
// The instance's first-use work (the settings file, the processor check, the
// sound manager and its default sound) all happens in the constructor, on the
// host's main thread, so that nothing on the audio path ever reaches the
// application object or the settings.
//
// Threads: everything runs on the host's main thread except
// UpdateHostTempoFromAudio, which the audio block calls. The sound manager's
// mutex separates reading a state from rendering.
//
// Lifetime: a context, reference counted; its owner ends it with Release()
// (see Releaser), never with a plain delete.
class QorinPluginUnit : public Context
{
public:
    static constexpr char const* kContextName = "plugin";
    static constexpr char const* kNoSSE3Title = "Fatal error!";
    static constexpr char const* kNoSSE3Text =
        "Processor with at least SSE3 support is required for Vaxo!";
    // The face of the editor's texts when its settings name none.
    static constexpr char const* kDefaultFontFamily = "Roboto";
    static constexpr float kDefaultWindowWidth = 1200.0f;
    static constexpr float kDefaultWindowHeight = 800.0f;
    static constexpr float kDefaultWindowX = 80.0f;
    static constexpr float kDefaultWindowY = 80.0f;

    // Loads the settings through p_app (defaults when there is no
    // application object or no settings file) and builds the sound manager
    // unless the processor lacks SSE3.
    QorinPluginUnit();
    ~QorinPluginUnit() override;

    // For owners: std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser>.
    struct Releaser {
        void operator()(QorinPluginUnit* unit) const
        {
            if (unit != nullptr)
                (void)unit->Release();
        }
    };

    // Loads the settings file below the application's Documents folder and
    // makes the application's settings message this context's settings.
    // Returns that message, or null without an application object.
    PMessage* Init();
    // Writes the window preferences into the settings and saves the
    // settings file; -1 when it could not be saved (the application has
    // told the user already).
    int SaveSettings();

    void SetHostSampleRate(int rate);
    // Main thread: the tempo of the sound manager and of its automations.
    void SetHostTempo(float bpm);
    // Audio thread, at the start of a block: the same when the host's tempo
    // differs from the sound manager's. Never waits: when the main thread
    // holds the manager (reading a state), the next block tries again.
    void UpdateHostTempoFromAudio(double bpm);

    // --- The editor ------------------------------------------------------------
    // The editor object lives from the first opening of the view to the
    // instance's end; while the view is closed it keeps its element tree
    // (KeptRoot) and has no window. Main thread, except the key entries.
    // Some paths end it (Cleanup) or end it and make a new one (a tree lost
    // with a closing window, a second window over the first); the preset
    // databases and the sound preview outlive it, for the next. The editor
    // reopens the preset database as it begins and closes it as it goes.
    // The window's looper delivers to the editor it shows
    // (QorinEditor::ListenToWindow): the unit stops that listening before it
    // quits a window the editor outlives, and the editor stops it before it
    // goes, each holding neither the editor's window link nor a view lock.

    // Whether the instance can show an editor (it has a sound manager).
    bool HasEditor() const { return fSoundManager != nullptr; }
    // Creates the editor in `window` (with the preset databases, on first
    // use), or gives the kept editor and its tree to it. A second window
    // while the editor's first is still open is a host fault: the user is
    // told, and the old editor and its window go.
    void CreateEditorWindow(UIWindowBase* window);
    // Takes the tree out of the editor's window (it keeps the editor) and
    // quits the window.
    void CloseEditorWindow();
    // Ends the editor and the user-interface services it took, once.
    void Cleanup();
    // Audio thread: the host's note-ons and note-offs for the editor's
    // keyboard. Lock-free; nothing without an editor.
    void EditorKeyPress(unsigned int message);
    void EditorKeyRelease(unsigned int message);

    // Takes the font registry and the colour manager for the editor, once
    // (Cleanup lets them go). Before anything sets the registry's sizes:
    // the first taker makes the registry anew.
    void AcquireUIServices();

    QorinEditor* GetEditor() const { return fEditor; }
    UIWindowBase* EditorWindow() const;
    bool IsEditorReady() const { return fEditorReady; }
    bool IsDetached() const { return fDetached != 0; }
    UIElement* KeptRoot() const { return fKeptRoot; }
    PresetDB* GetPresetDB() const { return fPresetDB.get(); }
    ProcessorPresetDB* GetProcessorPresetDB() const { return fProcessorPresetDB.get(); }

    // The host state payload: the sound manager's record, then the preset
    // metadata (the cache while no editor exists). Without a sound manager
    // nothing is written.
    void Flatten(PBuffer& buffer) const override;
    // The same with a status: 0, or -1 when the buffer could not take it.
    [[nodiscard]] int FlattenPayload(PBuffer& buffer) const;
    // Reads a payload from the buffer's position to its size. 0 on success.
    // -1 without a sound manager (nothing touched) or when the sound
    // manager's record cannot be read: then the sound that was playing
    // before the call is put back (the default sound only when even that
    // fails) and the metadata cache is left as it was. The preset metadata
    // after the record goes to the editor's current preset when the editor
    // exists (a record that cannot be read starts a new preset around the
    // state's sound, which stays), else into the metadata cache.
    [[nodiscard]] int Unflatten(PBuffer& buffer) override;

    SoundManager* GetSoundManager() const { return fSoundManager.get(); }
    // Null until the editor first opens.
    SoundPreviewManager* GetSoundPreview() const { return fSoundPreview.get(); }

    float LastWindowWidth() const { return fLastWindowWidth; }
    float LastWindowHeight() const { return fLastWindowHeight; }
    float LastWindowX() const { return fLastWindowX; }
    float LastWindowY() const { return fLastWindowY; }
    void SetLastWindowSize(float width, float height);
    void SetLastWindowPosition(float x, float y);

    // The preset metadata kept from the last state read while no editor
    // existed.
    bool HasMetadataCache() const { return fHasMetadataCache != 0; }
    PBuffer const& MetadataCache() const { return fMetadataCache; }
    // The render driver the editor's settings ask for ("Editor" /
    // "sdl_render_driver"); empty when they name none. The constructor
    // hands a stored one to the toolkit (sdl_render_driver), which reads it
    // when it makes the editor's window.
    PString const& RenderDriver() const { return fRenderDriver; }

private:
    // Ends the editor: the audio thread is let go of it first.
    void DestroyEditor();
    // Ends the editor after its preset record went into the metadata cache,
    // so that the next opening builds a new editor around the same preset.
    void EndEditorKeepingPreset();
    // The window's size and position into the window preferences.
    void StoreWindowFrame(UIWindowBase* window);

    std::unique_ptr<SoundManager> fSoundManager;
    // The editor's members (main thread, except fAudioEditor and
    // fAudioKeyUsers).
    std::unique_ptr<PresetDB> fPresetDB;
    std::unique_ptr<ProcessorPresetDB> fProcessorPresetDB;
    // Made with the first editor, kept for the later ones; destroyed before
    // the sound manager, which its worker plays into.
    std::unique_ptr<SoundPreviewManager> fSoundPreview;
    QorinEditor* fEditor = nullptr; // owned (a context: ended with Release)
    std::uint8_t fDetached = 0;
    bool fCleanedUp = false;
    UIElement* fKeptRoot = nullptr; // owned while no window shows it
    bool fEditorReady = false;
    // A state was read while the view was closed: the next opening shows
    // its preset (name, volume, the workspace's sound).
    bool fPresetChangedWhileClosed = false;
    // Whether the font registry and the colour manager were taken for the
    // editor (released by Cleanup).
    bool fHoldsUIServices = false;
    // The audio thread's view of the editor: it counts itself in, then
    // reads the pointer; the main thread clears the pointer, then waits for
    // the count to fall to 0 before the editor goes (one KeyPress at most).
    std::atomic<QorinEditor*> fAudioEditor{nullptr};
    std::atomic<int> fAudioKeyUsers{0};

    float fLastWindowWidth = kDefaultWindowWidth;
    float fLastWindowHeight = kDefaultWindowHeight;
    float fLastWindowX = kDefaultWindowX;
    float fLastWindowY = kDefaultWindowY;
    Preference fWidthPreference{this, &fLastWindowWidth, sizeof fLastWindowWidth,
                                "last_window_width", kDefaultWindowWidth};
    Preference fHeightPreference{this, &fLastWindowHeight, sizeof fLastWindowHeight,
                                 "last_window_height", kDefaultWindowHeight};
    Preference fXPreference{this, &fLastWindowX, sizeof fLastWindowX, "last_window_x",
                            kDefaultWindowX};
    Preference fYPreference{this, &fLastWindowY, sizeof fLastWindowY, "last_window_y",
                            kDefaultWindowY};

    PBuffer fMetadataCache;
    std::uint8_t fHasMetadataCache = 0;
    PString fRenderDriver;
};

// --- The host state chunk -------------------------------------------------------
//
// Appended to the plug-in kit's chunk: the magic 'Vaxo' (a 32-bit integer,
// first character in the most significant byte), a 32-bit signed payload
// length and the payload, all in native (little-endian) byte order.

inline constexpr std::uint32_t kStateChunkMagic = 0x5661786Fu; // 'Vaxo'
inline constexpr int kStateChunkHeaderBytes = 8;

// Where the payload of a chunk that starts at `start` lies.
enum StateChunkStatus : int {
    kStateChunkOk = 0,
    // A negative start, fewer than four bytes or another magic: not our
    // chunk; nothing is read and nothing changes.
    kStateChunkNotOurs = -1,
    // The magic, but no room for the length, a negative length or a payload
    // running past the end.
    kStateChunkDamaged = -2,
};

// Finds the payload: kStateChunkOk with its offset and length (payload bytes
// lie in [offset, offset + length) of data), otherwise a failure with offset
// and length 0. Never reads outside [0, size).
[[nodiscard]] int p_find_state_payload(std::uint8_t const* data, int size, int start,
                                       int& payloadOffset, int& payloadLength);

// Writes the chunk (magic, length, the unit's payload; an empty payload
// without a unit) at the chunk's position. 0, or -1 when the payload or the
// chunk could not be written (the chunk is then left as it was).
[[nodiscard]] int p_write_state_chunk(QorinPluginUnit* unit, PBuffer& chunk);

// Reads the chunk that starts at `start` into the unit. Returns the position
// just after the payload when the chunk is whole and the unit read it (an
// instance without a unit reads nothing and succeeds), otherwise 0. A chunk
// that is not ours or is damaged leaves the unit's sound as it was.
[[nodiscard]] int p_read_state_chunk(QorinPluginUnit* unit, std::uint8_t const* data, int size,
                                     int start);
