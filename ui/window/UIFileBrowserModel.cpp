/*
 * Reads folders from disk and keeps the state of a file panel over them: rows, selection, scroll
 * position, name field and answer. The free functions at the top list a folder and do the path and
 * name checks; the model builds on them. Opening a folder goes through GoTo, which either reads at
 * once or records the folder until ApplyWanted brings its listing; both ways end in Apply, which
 * replaces the rows and resets the selection, cursor and scroll position. Activate and Confirm
 * turn the state into an outcome, and a path reaches Paths() through Answer.
 */
#include "ui/window/UIFileBrowserModel.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr std::size_t kMaxNameBytes = 255;

// Atomic because the hook may be set on one thread while another is reading a folder.
std::atomic<UIFileBrowserReadHook> sReadHook{nullptr};

char Lower(char c)
{
    // The cast matters: tolower is undefined for negative values, which bytes from 0x80 up are
    // where char is signed.
    return char(std::tolower(static_cast<unsigned char>(c)));
}

bool LessWithoutCase(const std::string& a, const std::string& b)
{
    // Compares the shared length first, so a name that is a prefix of another sorts before it.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; i++) {
        // Compared as unsigned bytes, so UTF-8 names sort after ASCII ones whatever the sign of
        // char.
        const char x = Lower(a[i]), y = Lower(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names equal without case still get one order: by their bytes.
    return a < b;
}

bool IsFolder(const std::string& path)
{
    struct stat info {
    };
    // stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
    // counts as none.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Strips trailing slashes and doubled ones; "" for a relative path.
std::string Normalised(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return std::string();
    std::string out;
    // "//a///b/" becomes "/a/b". Parts such as "." and ".." are kept here; Canonical resolves them
    // later.
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    // The size check keeps the root: "/" stays "/" and does not become empty.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string Canonical(const std::string& folder)
{
    char resolved[PATH_MAX];
    // When the path cannot be resolved, the folder is used as it was given.
    if (realpath(folder.c_str(), resolved) != nullptr)
        return resolved;
    return folder;
}

// The byte length of the UTF-8 character that starts at `at`.
std::size_t CharLength(const std::string& text, std::size_t at)
{
    // Starts at 1 so callers move on even over malformed text. Continuation bytes have the form
    // 10xxxxxx: "é" is C3 A9 and gives 2.
    std::size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
        n++;
    return n;
}

std::size_t PreviousChar(const std::string& text, std::size_t at)
{
    if (at == 0)
        return 0;
    // Steps back over continuation bytes to the lead byte: in "aé" from offset 3, byte 2 is A9, so
    // the result is 1.
    std::size_t i = at - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        i--;
    return i;
}

} // namespace

bool ui_file_browser_is_folder_kind(int kind)
{
    // The mask takes both bits, so 4, 5 and 12 are folder kinds and 6 is not.
    return (kind & 6) == 4;
}

bool ui_file_browser_is_save_kind(int kind)
{
    return (kind & 1) != 0 && !ui_file_browser_is_folder_kind(kind);
}

bool ui_file_browser_allows_several(int kind)
{
    // Kind 8 allows several; 9 (save) and 12 (folder) carry the same bit but do not.
    return (kind & 8) != 0 && (kind & 1) == 0 && !ui_file_browser_is_folder_kind(kind);
}

bool ui_file_browser_matches(const std::string& name, const std::vector<std::string>& extensions)
{
    if (extensions.empty())
        return true;
    for (const std::string& extension : extensions) {
        // Requires a character before the dot and keeps the subtraction below from wrapping:
        // ".wav" does not match "wav".
        if (extension.empty() || name.size() <= extension.size() + 1)
            continue;
        // For "a.wav" and "wav" this is 5 - 3 - 1 = 1, the place where the dot must be.
        const std::size_t dot = name.size() - extension.size() - 1;
        if (name[dot] != '.')
            continue;
        bool same = true;
        for (std::size_t i = 0; i < extension.size() && same; i++)
            same = Lower(name[dot + 1 + i]) == Lower(extension[i]);
        if (same)
            return true;
    }
    return false;
}

int ui_file_browser_list(const std::string& folder, bool withFiles,
                         const std::vector<std::string>& extensions,
                         std::vector<UIFileBrowserEntry>* entries)
{
    // Loaded once, so a hook cleared meanwhile cannot turn null between the test and the call.
    if (const UIFileBrowserReadHook hook = sReadHook.load(std::memory_order_acquire))
        hook(folder);
    entries->clear();
    // Added before the folder is opened, so an unreadable folder still offers the way up.
    if (folder != "/")
        entries->push_back(UIFileBrowserEntry{"..", true, true});
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return -1;
    std::vector<UIFileBrowserEntry> folders, files;
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    bool cut = false;
    while (dirent* item = readdir(directory)) {
        if (item->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        // Counts kept rows without "..". The flag is set when one more entry that is not hidden
        // turns up, even if the filters below would have dropped it. It breaks rather than
        // returns, so the directory is still closed and the rows sorted.
        if (folders.size() + files.size() >= kFileBrowserMaxEntries) {
            cut = true;
            break;
        }
        const std::string name = item->d_name;
        // The type from the directory entry saves a stat per row; only links and entries of
        // unknown type need one.
        bool isFolder = item->d_type == DT_DIR;
        bool isFile = item->d_type == DT_REG;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            // A link counts as what it points to.
            struct stat info {
            };
            if (stat((prefix + name).c_str(), &info) != 0)
                continue;
            isFolder = S_ISDIR(info.st_mode);
            isFile = S_ISREG(info.st_mode);
        }
        // Skipped entries take no place in the limit, so files that do not match cannot crowd out
        // later ones.
        if (isFolder)
            folders.push_back(UIFileBrowserEntry{name, true, false});
        else if (isFile && withFiles && ui_file_browser_matches(name, extensions))
            files.push_back(UIFileBrowserEntry{name, false, false});
    }
    closedir(directory);
    const auto byName = [](const UIFileBrowserEntry& a, const UIFileBrowserEntry& b) {
        return LessWithoutCase(a.name, b.name);
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    entries->insert(entries->end(), folders.begin(), folders.end());
    entries->insert(entries->end(), files.begin(), files.end());
    return cut ? 1 : 0;
}

UIFileBrowserListing ui_file_browser_read(const std::string& folder, bool withFiles,
                                          const std::vector<std::string>& extensions)
{
    UIFileBrowserListing listing;
    // The folder travels with its rows so that ApplyWanted can tell whether the listing is still
    // the wanted one.
    listing.folder = folder;
    listing.status = ui_file_browser_list(folder, withFiles, extensions, &listing.entries);
    return listing;
}

void ui_file_browser_set_read_hook(UIFileBrowserReadHook hook)
{
    sReadHook.store(hook, std::memory_order_release);
}

std::string ui_file_browser_parent(const std::string& folder)
{
    // "/a/b" gives "/a", while "/a" and "/" both give "/".
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

std::string ui_file_browser_join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ui_file_browser_start_folder(const std::string& requested)
{
    std::string folder = Normalised(requested);
    // Each pass drops the last part, so the loop ends at "/". A path to a file thus starts in the
    // folder that holds it. A request for "/" itself skips the loop and goes on to the home
    // folder.
    while (!folder.empty() && folder != "/") {
        if (IsFolder(folder))
            return Canonical(folder);
        folder = ui_file_browser_parent(folder);
    }
    // Nothing of the request exists but the root: the home folder is the
    // better guess. Tests set HOME to a folder of their own.
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        const std::string homeFolder = Normalised(home);
        if (!homeFolder.empty() && IsFolder(homeFolder))
            return Canonical(homeFolder);
    }
    return "/";
}

const char* ui_file_browser_name_problem(const std::string& name)
{
    // The texts are string literals, so the caller may keep the pointer and must not free it.
    // Length is counted in bytes: 128 two-byte characters are 256 bytes and too long.
    if (name.empty())
        return "Type a name for the file.";
    if (name.find('/') != std::string::npos)
        return "A name cannot contain \"/\".";
    if (name == "." || name == "..")
        return "That name is not allowed.";
    if (name.size() > kMaxNameBytes)
        return "The name is too long.";
    return nullptr;
}

// --- the model ------------------------------------------------------------------------

UIFileBrowserModel::UIFileBrowserModel(const UIFileBrowserRequest& request)
    : fKind(request.kind), fTitle(request.title), fExtensions(request.extensions)
{
    if (fTitle.empty())
        fTitle = IsFolderPanel() ? "Choose a Folder" : IsSave() ? "Save" : "Open";
    // Extensions given as "*.wav" or ".wav" still mean "wav".
    for (std::string& extension : fExtensions) {
        // Cuts through the last dot, so "*.tar.gz" becomes "gz" and "*." becomes empty.
        const std::size_t dot = extension.rfind('.');
        if (dot != std::string::npos)
            extension.erase(0, dot + 1);
    }
    // Empty extensions match no file, whereas an empty list matches every file. Without this step
    // a lone "*." would hide all files.
    fExtensions.erase(std::remove(fExtensions.begin(), fExtensions.end(), std::string()),
                      fExtensions.end());
    if (IsSave()) {
        fName = request.saveName;
        // A proposed name is only a name: a folder part would be refused.
        const std::size_t slash = fName.rfind('/');
        if (slash != std::string::npos)
            fName.erase(0, slash + 1);
        fCaret = fName.size();
        fNameFocused = true;
    }
    // Last, because the read uses the kind and the cleaned extensions. It runs at once, as
    // deferral can be switched on only after construction.
    Visit(ui_file_browser_start_folder(request.directory));
}

void UIFileBrowserModel::Visit(const std::string& folder, const std::string& select)
{
    // Reads on the calling thread even when reads are deferred; GoTo is the one that honours the
    // setting.
    Apply(ui_file_browser_read(folder, ListsFiles(), fExtensions), select);
}

void UIFileBrowserModel::GoTo(const std::string& folder, const std::string& select)
{
    if (!fDeferredReads) {
        Visit(folder, select);
        return;
    }
    // IsReading is derived from this string, so setting it is what blocks Activate, Confirm and
    // GoToParent until the listing arrives.
    fWantedFolder = folder;
    fWantedSelect = select;
    fMessage = "Reading the folder...";
}

bool UIFileBrowserModel::ApplyWanted(UIFileBrowserListing listing)
{
    // A late listing of a folder no longer wanted is dropped here and leaves the state untouched.
    if (fWantedFolder.empty() || listing.folder != fWantedFolder)
        return false;
    // Taken out before the wanted state is cleared, since Apply still needs it.
    const std::string select = std::move(fWantedSelect);
    fWantedFolder.clear();
    fWantedSelect.clear();
    Apply(std::move(listing), select);
    return true;
}

void UIFileBrowserModel::Apply(UIFileBrowserListing listing, const std::string& select)
{
    fFolder = std::move(listing.folder);
    fEntries = std::move(listing.entries);
    const int status = listing.status;
    // One flag per row: fSelected must change size together with fEntries, as other methods index
    // both with the same number.
    fSelected.assign(fEntries.size(), 0);
    fMessage = status < 0   ? "This folder cannot be read."
               : status > 0 ? "Only the first entries of this large folder are shown."
                            : "";
    fCursor = -1;
    fTop = 0;
    // The row may be missing, for example a hidden folder just left through its parent; then there
    // is no cursor.
    if (!select.empty()) {
        for (std::size_t i = 0; i < fEntries.size(); i++)
            if (!fEntries[i].parent && fEntries[i].name == select) {
                SelectOnly(int(i));
                break;
            }
    }
    KeepCursorVisible();
}

bool UIFileBrowserModel::IsSelected(int index) const
{
    return index >= 0 && std::size_t(index) < fSelected.size() && fSelected[std::size_t(index)];
}

std::vector<int> UIFileBrowserModel::Selection() const
{
    std::vector<int> selection;
    for (std::size_t i = 0; i < fSelected.size(); i++)
        if (fSelected[i])
            selection.push_back(int(i));
    return selection;
}

void UIFileBrowserModel::SetVisibleRows(int rows)
{
    // At least one row: with zero, KeepCursorVisible would put the top one row past the cursor.
    fVisibleRows = std::max(1, rows);
    KeepCursorVisible();
}

void UIFileBrowserModel::SelectOnly(int index)
{
    // Cleared before the range check, so an index out of range means no selection and no cursor.
    std::fill(fSelected.begin(), fSelected.end(), 0);
    fCursor = -1;
    if (index < 0 || std::size_t(index) >= fEntries.size())
        return;
    fCursor = index;
    fSelected[std::size_t(index)] = 1;
    // A file picked in a save panel proposes its name.
    const UIFileBrowserEntry& entry = fEntries[std::size_t(index)];
    if (IsSave() && !entry.folder) {
        fName = entry.name;
        fCaret = fName.size();
    }
}

void UIFileBrowserModel::MoveCursor(int delta)
{
    if (fEntries.empty())
        return;
    // Without a cursor any move lands on the first row, whatever the delta. The sum is made in a
    // wider type so that a huge delta is clamped instead of overflowing.
    const long long target = fCursor < 0 ? 0 : (long long)fCursor + delta;
    MoveCursorTo(int(std::clamp<long long>(target, 0, (long long)fEntries.size() - 1)));
}

void UIFileBrowserModel::MoveCursorTo(int index)
{
    if (fEntries.empty())
        return;
    SelectOnly(std::clamp(index, 0, int(fEntries.size()) - 1));
    fNameFocused = false;
    KeepCursorVisible();
}

void UIFileBrowserModel::Click(int index, bool add)
{
    if (index < 0 || std::size_t(index) >= fEntries.size())
        return;
    const UIFileBrowserEntry& entry = fEntries[std::size_t(index)];
    // A folder row clicked with `add` falls to the other branch and is selected alone.
    if (add && ui_file_browser_allows_several(fKind) && !entry.folder) {
        // Folders leave a selection of several files.
        for (std::size_t i = 0; i < fEntries.size(); i++)
            if (fEntries[i].folder)
                fSelected[i] = 0;
        fSelected[std::size_t(index)] = fSelected[std::size_t(index)] ? 0 : 1;
        // The cursor stays on the row even when the click has just deselected it, so cursor and
        // selection can differ.
        fCursor = index;
    } else {
        SelectOnly(index);
    }
    fNameFocused = false;
    KeepCursorVisible();
}

void UIFileBrowserModel::Scroll(int rows)
{
    // With 30 entries and 10 visible rows the last top is 20; a list that fits gives 0.
    const int last = std::max(0, int(fEntries.size()) - fVisibleRows);
    fTop = std::clamp(fTop + rows, 0, last);
}

void UIFileBrowserModel::KeepCursorVisible()
{
    // Moves the list as little as possible: cursor 12, top 0 and 10 visible rows give top 3,
    // showing rows 3 to 12.
    if (fCursor >= 0) {
        if (fCursor < fTop)
            fTop = fCursor;
        else if (fCursor >= fTop + fVisibleRows)
            fTop = fCursor - fVisibleRows + 1;
    }
    // Clamps the top again even without a cursor, for when the number of visible rows or entries
    // has changed.
    Scroll(0);
}

void UIFileBrowserModel::InsertText(const char* text)
{
    if (!IsSave() || text == nullptr)
        return;
    std::string typed;
    // The unsigned compare lets UTF-8 bytes through. A '/' also passes here and is refused when
    // the name is confirmed.
    for (const char* p = text; *p != 0; p++)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F)
            typed += *p; // no control characters in a file name
    // Bounded: a name longer than a file system takes is refused anyway.
    if (fName.size() + typed.size() > 4 * kMaxNameBytes)
        return;
    // Text that would take the name past 1020 bytes was dropped whole, not cut, so no character is
    // split. The caret must lie within the name, or insert throws.
    fName.insert(fCaret, typed);
    fCaret += typed.size();
    fNameFocused = true;
    fMessage.clear();
}

void UIFileBrowserModel::DeleteBackward()
{
    if (fCaret == 0)
        return;
    // Removes a whole character, not a byte, so the name stays valid UTF-8. In other panels the
    // name is empty and the caret 0, so nothing happens.
    const std::size_t start = PreviousChar(fName, fCaret);
    fName.erase(start, fCaret - start);
    fCaret = start;
    fMessage.clear();
}

void UIFileBrowserModel::DeleteForward()
{
    if (fCaret >= fName.size())
        return;
    fName.erase(fCaret, CharLength(fName, fCaret));
    fMessage.clear();
}

void UIFileBrowserModel::MoveCaret(int delta)
{
    // At most one of the two loops runs, and each stops at its end of the name, however large the
    // delta.
    for (; delta < 0 && fCaret > 0; delta++)
        fCaret = PreviousChar(fName, fCaret);
    for (; delta > 0 && fCaret < fName.size(); delta--)
        fCaret += CharLength(fName, fCaret);
}

void UIFileBrowserModel::MoveCaretToEnd(bool end)
{
    fCaret = end ? fName.size() : 0;
}

UIFileBrowserModel::Outcome UIFileBrowserModel::Answer(std::vector<std::string> paths)
{
    // One path that is too long refuses the whole answer and leaves the earlier paths as they
    // were.
    for (const std::string& path : paths)
        if (path.size() > kFileBrowserMaxPath) {
            fMessage = "The path is too long.";
            return kNothing;
        }
    fPaths = std::move(paths);
    return kConfirmed;
}

void UIFileBrowserModel::GoToParent()
{
    if (fFolder == "/" || IsReading())
        return;
    // Copied before GoTo, which may replace fFolder: leaving "/a/b" asks for the row "b" in "/a".
    const std::string left = fFolder.substr(fFolder.rfind('/') + 1);
    GoTo(ui_file_browser_parent(fFolder), left);
}

UIFileBrowserModel::Outcome UIFileBrowserModel::Activate()
{
    if (IsReading())
        return kNothing;
    // While the name field has the focus, the typed name wins over the row under the cursor.
    if (IsSave() && fNameFocused)
        return ConfirmSave();
    if (fCursor < 0 || std::size_t(fCursor) >= fEntries.size())
        return IsFolderPanel() ? Confirm() : kNothing;
    // A copy, because opening a folder may replace fEntries.
    const UIFileBrowserEntry entry = fEntries[std::size_t(fCursor)];
    if (entry.parent) {
        GoToParent();
        return kNothing;
    }
    if (entry.folder) {
        GoTo(ui_file_browser_join(fFolder, entry.name), std::string());
        return kNothing;
    }
    // Here the cursor is on a file. Confirm calls back into Activate only for a folder row, so the
    // two cannot call each other endlessly.
    return Confirm();
}

UIFileBrowserModel::Outcome UIFileBrowserModel::Confirm()
{
    if (IsReading())
        return kNothing;
    if (IsSave())
        return ConfirmSave();
    if (IsFolderPanel()) {
        // The parent row is not a choice: with the cursor on it, the current folder is the answer.
        if (fCursor >= 0 && std::size_t(fCursor) < fEntries.size() && IsSelected(fCursor) &&
            !fEntries[std::size_t(fCursor)].parent)
            return Answer({ui_file_browser_join(fFolder, fEntries[std::size_t(fCursor)].name)});
        return Answer({fFolder});
    }
    std::vector<std::string> paths;
    // Paths come in row order, not in the order of the clicks.
    for (std::size_t i = 0; i < fEntries.size(); i++)
        if (fSelected[i] && !fEntries[i].folder)
            paths.push_back(ui_file_browser_join(fFolder, fEntries[i].name));
    if (!ui_file_browser_allows_several(fKind) && paths.size() > 1)
        paths.resize(1);
    if (!paths.empty())
        return Answer(std::move(paths));
    // Only a folder selected: the button opens it, as Return does.
    if (fCursor >= 0 && std::size_t(fCursor) < fEntries.size() &&
        fEntries[std::size_t(fCursor)].folder)
        return Activate();
    return kNothing;
}

UIFileBrowserModel::Outcome UIFileBrowserModel::ConfirmSave()
{
    if (const char* problem = ui_file_browser_name_problem(fName)) {
        fMessage = problem;
        fNameFocused = true;
        return kNothing;
    }
    const std::string path = ui_file_browser_join(fFolder, fName);
    if (IsFolder(path)) {
        // The name of a folder here: go into it, as desktops do.
        GoTo(path, std::string());
        // The typed text named the folder now being opened; left in place, it would be taken as a
        // file name inside it.
        fName.clear();
        fCaret = 0;
        fNameFocused = true;
        return kNothing;
    }
    struct stat info {
    };
    // lstat does not follow links, so a link that points nowhere still counts as existing and the
    // user is asked.
    if (lstat(path.c_str(), &info) == 0) {
        fReplacePath = path;
        return kAskReplace;
    }
    return Answer({path});
}

void UIFileBrowserModel::AcceptReplace()
{
    // Without a pending path nothing happens, and the path is cleared afterwards, so a second call
    // does not answer again.
    if (!fReplacePath.empty())
        (void)Answer({fReplacePath});
    fReplacePath.clear();
}
