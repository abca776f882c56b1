#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PList;
class PLooper;
class PMessage;
class UIWindowBase;

// UIFilePanel: asks the user for a file to open, a name to save under or a
// folder. The chooser is the desktop's own where it offers one (the XDG
// portal's file chooser, else zenity or kdialog; see
// platform/dialogs/PlatformFileChooser.h, and VAXO_FILE_PANEL to pick one),
// else the toolkit's panel drawn inside the window (UIRunFileBrowser).
//
// Threads: the owner configures the panel, then calls Show from any thread
// (the host's main thread included: Show never waits). The chooser runs on
// the panel's looper "filepanell", which calls the callback there, only when
// the user confirmed. Go waits on the calling thread and is refused (-1) on
// the main thread (the window's, else the application's), which is the
// host's and must never block.
// While shown, the panel's fields belong to the looper: the owner reads
// them in the callback or after the run ended.
//
// Lifetime: the panel may be deleted at any time, from the callback too.
// The destructor cancels a chooser still open (no callback comes then),
// waits for a callback in progress, and waits for the looper to end except
// on the main thread: there the looper ends by itself at its next poll (the
// panel drawn in the window goes then too, taken away by its asker). Closing
// the window also ends an open chooser without a callback.
//
// Locks: each run's mutex guards its panel pointer; the looper holds it
// while it writes the answer and calls the callback.
class UIFilePanel
{
public:
    // Bit 0: save panel; bits 1 and 2 equal to 4: choose one folder; bit 3:
    // an open panel accepts several files.
    static constexpr int kKindSave = 0x1;
    static constexpr int kKindFolderMask = 0x6;
    static constexpr int kKindFolder = 0x4;
    static constexpr int kKindMultiple = 0x8;
    // 'GO!!': runs the chooser on the looper.
    static constexpr std::uint32_t kGoMessage = 0x474F2121u;

    // A label and its extensions, from the filter text (empty: every file).
    struct FilterGroup {
        std::string label;
        std::vector<std::string> extensions;
    };

    // The texts may be null.
    UIFilePanel(int kind, const char* directory, const char* save_name, const char* title,
                std::function<void(UIFilePanel*)> callback);
    virtual ~UIFilePanel();
    UIFilePanel(const UIFilePanel&) = delete;
    UIFilePanel& operator=(const UIFilePanel&) = delete;

    // Groups "Label:*.a;*.b:Label 2:*.*": only the pattern lists count, and
    // a list that begins with "*.*" adds no type (every file stays allowed).
    void SetFilters(const char* filters);
    void SetPanelDirectory(const char* directory); // null clears
    void SetSaveName(const char* name);            // null clears

    // Starts the looper and posts it 'GO!!': the status of that post, or -1
    // when the panel is already shown or the looper could not start.
    int Show(UIWindowBase* window);
    // Runs the chooser on the calling thread: 0 when the user chose, -1
    // otherwise. No callback.
    int Go(UIWindowBase* window);
    // The chooser itself, on the calling thread (not the main thread: -1
    // there).
    int GoFromAppThread();

    // Empties the list (its MakeEmpty) and appends copies made with malloc
    // (the caller frees them): every chosen path for kind bit 3, else the
    // first; nothing when none was chosen.
    void GetSelectedFiles(PList* list);
    // The (first) chosen path; "" before a choice.
    const char* GetSaveFullPathAndFile() const { return fChosenPath.c_str(); }
    // The chosen path after its last "/"; null when it has none.
    const char* GetSaveFile() const;
    // The chosen path cut at its last "/" (the whole path without one); kept
    // until the next call or the panel's end.
    const char* PanelDirectory();

    int Result() const { return fResult.load(std::memory_order_acquire); }
    bool HasRun() const { return fHasRun.load(std::memory_order_acquire); }
    // True once the chooser of the last Show has ended (before its callback).
    bool IsFinished() const { return fFinished.load(std::memory_order_acquire); }
    int Kind() const { return fKind; }
    const std::vector<std::string>& FileTypes() const { return fFileTypes; }
    const std::vector<FilterGroup>& FilterGroups() const { return fFilterGroups; }

private:
    friend bool filepanel_handler(void* panel, PMessage* message);
    struct Run;
    struct Shown {
        PLooper* looper; // one reference of ours
        std::shared_ptr<Run> run;
        std::shared_ptr<Run>* cookie; // the handler's; it frees it on 'GO!!'
    };
    // Detaches every run from the panel and lets go of the loopers: waits
    // for their threads unless on the main thread (the host's, which never
    // waits) or on a looper's own thread (from its callback).
    void EndRuns();
    // Chooses on the calling thread; the desktop's chooser, else the panel
    // in the window.
    static int Choose(const Run& run, std::vector<std::string>* paths,
                      const std::function<bool()>& cancelled);
    void BuildRun(Run* run) const;

    int fKind;
    std::string fDirectory;
    std::string fSaveName;
    std::string fTitle;
    std::function<void(UIFilePanel*)> fCallback;
    std::atomic<bool> fHasRun{false};
    std::atomic<int> fResult{0};
    std::atomic<bool> fFinished{false};
    std::string fChosenPath;
    std::vector<std::string> fSelectedFiles;
    std::vector<std::string> fFileTypes;
    std::vector<FilterGroup> fFilterGroups;
    std::string fFilterText;
    std::string fLastFolder;
    UIWindowBase* fWindow = nullptr;
    // The runs of Show, the current one last. A run outlives the panel
    // while its looper still delivers: the panel may go on the main thread
    // without waiting for it.
    std::vector<Shown> fShown;
};

// The looper's handler: 'GO!!' runs the chooser, calls the callback on a
// choice and quits the looper; every other message is accepted and ignored.
bool filepanel_handler(void* panel, PMessage* message);

// A main-thread task's record and body: runs GoFromAppThread and stores its
// result. Refused (-1) on the window's main thread, like Go.
struct UIFilePanelTask {
    UIFilePanel* panel = nullptr;
    int result = -1;
};
int open_filepanel_task(unsigned int code, void* record);
