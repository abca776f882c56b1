#pragma once

#include "ui/window/UIFileBrowserLayer.h"

#include <cstddef>
#include <string>
#include <vector>

// What the toolkit's own file panel shows and does, without a window: the
// listing of a folder (read once per visit), the selection, the scroll
// position, the name field of a save panel and what Return, a double click
// and the confirming button mean. The panel element draws it and the input
// grab feeds it (UIFileBrowserLayer.cpp); tests drive it directly.
//
// Threads: one at a time. In a window it lives in the panel's layer and is
// guarded by the window's view lock; there its reads are deferred (see
// SetDeferredReads): the asking thread reads each folder off the lock and
// hands the listing in, so the main thread (the host's) never waits for a
// slow folder.

// One row of the list.
struct UIFileBrowserEntry {
    std::string name;    // ".." for the parent row
    bool folder = false; // folders and links to folders; the parent row too
    bool parent = false;
};

// The panel kinds (bit 0 save, bits 1-2 equal to 4 a folder, bit 3 several
// files); a folder panel wins over the save bit.
bool ui_file_browser_is_folder_kind(int kind);
bool ui_file_browser_is_save_kind(int kind);
bool ui_file_browser_allows_several(int kind);

// Whether a file name ends in "." and one of the extensions, compared
// without case; every name matches an empty list.
bool ui_file_browser_matches(const std::string& name, const std::vector<std::string>& extensions);

// The most rows a listing keeps: a folder larger than that shows its first
// entries (in the folder's order, then sorted) and a notice.
inline constexpr std::size_t kFileBrowserMaxEntries = 100000;

// Reads the folder once: ".." (unless it is "/"), then its folders, then,
// with `withFiles`, its regular files that match the extensions, each group
// sorted by name without case. Hidden entries (a leading '.') are left out;
// links count as what they point to, and links that point nowhere, sockets,
// pipes and devices are left out (opening a pipe could block its reader).
// 0; -1 when the folder cannot be read (only ".." then); 1 when the listing
// was cut at kFileBrowserMaxEntries.
int ui_file_browser_list(const std::string& folder, bool withFiles,
                         const std::vector<std::string>& extensions,
                         std::vector<UIFileBrowserEntry>* entries);

// One read of a folder, made on any thread without a lock: `status` is that
// of ui_file_browser_list.
struct UIFileBrowserListing {
    std::string folder;
    std::vector<UIFileBrowserEntry> entries;
    int status = 0;
};
UIFileBrowserListing ui_file_browser_read(const std::string& folder, bool withFiles,
                                          const std::vector<std::string>& extensions);

// Tests only: called with the folder at the start of every folder read, on
// the reading thread (null: none). It may block to stand for a slow folder.
using UIFileBrowserReadHook = void (*)(const std::string& folder);
void ui_file_browser_set_read_hook(UIFileBrowserReadHook hook);

// Path arithmetic on absolute, normalised folder paths (no trailing '/'
// except "/" itself).
std::string ui_file_browser_parent(const std::string& folder);
std::string ui_file_browser_join(const std::string& folder, const std::string& name);
// The folder a panel starts in: the request's folder made canonical; when it
// does not exist, its nearest existing parent below "/"; else the home
// folder ($HOME) when it is a folder; else "/". Empty or relative: the home
// folder, else "/".
std::string ui_file_browser_start_folder(const std::string& requested);

// Why a typed save name is refused (a short text for the panel), or null
// when it is a bare name: not empty, no '/', not "." or "..", at most 255
// bytes.
const char* ui_file_browser_name_problem(const std::string& name);

// The longest full path handed back: the system's PATH_MAX (4096 with the
// terminating zero); a longer one could not be opened by name anyway.
inline constexpr std::size_t kFileBrowserMaxPath = 4095;

class UIFileBrowserModel
{
public:
    // What an action asks of the panel.
    enum Outcome {
        kNothing = 0, // the model changed (or not); redraw
        kConfirmed,   // the answer is in Paths()
        kAskReplace,  // a save onto an existing file: ask, then Confirm
    };

    explicit UIFileBrowserModel(const UIFileBrowserRequest& request);

    int Kind() const { return fKind; }
    bool IsSave() const { return ui_file_browser_is_save_kind(fKind); }
    bool IsFolderPanel() const { return ui_file_browser_is_folder_kind(fKind); }
    const std::string& Title() const { return fTitle; }

    // --- the folder ------------------------------------------------------------
    // Reads `folder` (an absolute folder path) now; the row named `select`
    // (when given) gets the cursor. Unreadable folders list only "..".
    void Visit(const std::string& folder, const std::string& select = std::string());
    // Shows a listing read elsewhere; the row named `select` gets the cursor.
    void Apply(UIFileBrowserListing listing, const std::string& select = std::string());
    // With deferred reads the actions that open a folder only record it as
    // wanted (WantedFolder) and show a notice; the listing comes through
    // ApplyWanted. Until then the old listing stays, and the actions that
    // open or confirm do nothing (they would act on a folder being left).
    void SetDeferredReads(bool deferred) { fDeferredReads = deferred; }
    bool IsReading() const { return !fWantedFolder.empty(); }
    const std::string& WantedFolder() const { return fWantedFolder; }
    // Shows `listing` when it is of the wanted folder (false, and nothing
    // changes, when another folder or none is wanted now).
    bool ApplyWanted(UIFileBrowserListing listing);
    // What a read for this panel needs: files too unless a folder panel,
    // matched against these extensions.
    bool ListsFiles() const { return !IsFolderPanel(); }
    const std::vector<std::string>& Extensions() const { return fExtensions; }
    const std::string& Folder() const { return fFolder; }
    const std::vector<UIFileBrowserEntry>& Entries() const { return fEntries; }
    // A notice under the list ("This folder cannot be read."), or a refusal
    // of the typed name; empty when none.
    const std::string& Message() const { return fMessage; }

    // --- selection and scrolling ---------------------------------------------------
    int Cursor() const { return fCursor; } // -1: none
    bool IsSelected(int index) const;
    std::vector<int> Selection() const;
    int Top() const { return fTop; }
    void SetVisibleRows(int rows);
    int VisibleRows() const { return fVisibleRows; }
    // Moves the cursor by `delta` rows (clamped), selecting that row alone.
    void MoveCursor(int delta);
    void MoveCursorTo(int index);
    // A click on a row: selects it alone, or with `add` (several files
    // allowed, a file row) toggles it in the selection.
    void Click(int index, bool add);
    // Scrolls by rows (negative: up); the cursor stays.
    void Scroll(int rows);

    // --- the name field of a save panel -------------------------------------------
    const std::string& Name() const { return fName; }
    std::size_t Caret() const { return fCaret; } // byte offset
    bool NameFocused() const { return fNameFocused; }
    void SetNameFocused(bool focused) { fNameFocused = focused && IsSave(); }
    void InsertText(const char* text);
    void DeleteBackward();
    void DeleteForward();
    void MoveCaret(int delta); // by characters
    void MoveCaretToEnd(bool end);

    // --- actions -----------------------------------------------------------------
    // Return, or a double click on the cursor row: opens a folder under the
    // cursor, else confirms.
    Outcome Activate();
    // The confirming button: a folder panel chooses the selected folder or
    // else the current one; an open panel takes the selected files (a
    // folder alone under the cursor opens); a save panel the typed name.
    Outcome Confirm();
    // Goes to the parent folder, with the cursor on the folder left.
    void GoToParent();
    // After kAskReplace was answered Yes: the path becomes the answer.
    void AcceptReplace();
    // The answer: full paths, one for save and folder panels.
    const std::vector<std::string>& Paths() const { return fPaths; }
    const std::string& PendingReplace() const { return fReplacePath; }

private:
    void KeepCursorVisible();
    void GoTo(const std::string& folder, const std::string& select);
    void SelectOnly(int index);
    Outcome ConfirmSave();
    Outcome Answer(std::vector<std::string> paths);

    int fKind;
    std::string fTitle;
    std::vector<std::string> fExtensions;
    std::string fFolder;
    std::vector<UIFileBrowserEntry> fEntries;
    std::vector<char> fSelected; // one flag per entry
    std::string fMessage;
    int fCursor = -1;
    int fTop = 0;
    int fVisibleRows = 1;
    std::string fName;
    std::size_t fCaret = 0;
    bool fNameFocused = false;
    std::vector<std::string> fPaths;
    std::string fReplacePath;
    bool fDeferredReads = false;
    std::string fWantedFolder; // empty: none
    std::string fWantedSelect;
};
