/*
 * Wraps one file or folder path in a handle and adds path-level helpers for creating, copying,
 * matching and removing. SetTo is the centre: the constructors, the Create methods and the
 * reopening after a rename go through it, and it leaves either a descriptor, a folder stream or a
 * failure status behind. Reading and writing first pass FileCheck, while creating entries first
 * passes FolderCheck, so a handle of the wrong kind is turned away before a system call. Listing
 * shares one stream and one pattern per handle, so FindFirst has to come before FindNext, and a
 * new FindFirst restarts a walk in progress. Recursive emptying works from open descriptors, and
 * single-file copying builds a temporary file that is named last.
 */
#include "framework/ApplicationKit/PFile.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PReadFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(PFile::kReadOnly == O_RDONLY && PFile::kReadWrite == O_RDWR &&
                  PFile::kReadWriteCreate == (O_RDWR | O_CREAT),
              "the flag constants are the platform's open flags");

namespace
{

// RemoveAllEntries goes no deeper than this: every level holds one open
// descriptor, and a deeper tree is left as it is rather than exhausting them.
constexpr int kMaxRemoveDepth = 256;

DIR* AsDir(void* stream)
{
    return static_cast<DIR*>(stream);
}

// Folds the 26 ASCII letters without asking the locale. Bytes of multi-byte characters pass
// unchanged, so accented letters in names compare case-sensitively.
char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameFolded(char a, char b)
{
    return FoldAscii(a) == FoldAscii(b);
}

// Uses lstat, so a symbolic link counts as existing even when it points at nothing.
bool Exists(char const* path)
{
    struct stat status;
    return ::lstat(path, &status) == 0;
}

// The path without trailing '/' (a lone "/" stays).
std::string WithoutTrailingSlashes(char const* path)
{
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// True when every component fits the file system's name limit and the whole
// path its path limit, so the kernel sees exactly this path.
bool FitsFileSystem(std::string const& path)
{
    // PATH_MAX counts the terminating zero, so a text of exactly PATH_MAX bytes is already one too
    // long.
    if (path.size() >= PATH_MAX)
        return false;
    std::size_t start = 0;
    // The last component has no slash after it: its end is taken as the text's size, and start
    // then becomes size + 1, which ends the loop. Empty components, as in "a//b", have length 0
    // and pass.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash - start > NAME_MAX)
            return false;
        start = slash + 1;
    }
    return true;
}

// Tells a folder from other entries without following links, so a link to a folder is not a folder
// here. Some file systems leave d_type unknown, and only then is the extra fstatat paid for.
bool EntryIsFolder(DIR* folder, dirent const* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat status;
    return ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

// Empties the folder open at `descriptor` (which it takes over). Every entry
// is examined without following links and reached through the folder's own
// descriptor, so a link — or an entry swapped for one meanwhile — is removed
// as a link and never leads out of the folder.
void EmptyFolder(int descriptor, int depth)
{
    // On success the stream owns the descriptor and the closedir at the end closes both. On
    // failure the descriptor is still ours and has to be closed here.
    DIR* folder = ::fdopendir(descriptor);
    if (folder == nullptr) {
        ::close(descriptor);
        return;
    }
    // Names first, removals after: removing entries while the stream is
    // being read may make some file systems skip entries.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // Borrowed from the stream, so it is valid until closedir; the removals below must come before
    // that call.
    const int folderDescriptor = ::dirfd(folder);
    for (std::string const& name : names) {
        struct stat status;
        if (::fstatat(folderDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            ::unlinkat(folderDescriptor, name.c_str(), 0);
        } else if (S_ISDIR(status.st_mode)) {
            // The folder first passed in has depth 0, so folders down to depth 256 are emptied and
            // a subfolder found inside one at 256 is skipped. The folders above it then stay too,
            // since they are not empty.
            if (depth >= kMaxRemoveDepth)
                continue;
            const int child = ::openat(folderDescriptor, name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            // The recursive call closes child itself. Removing the folder afterwards works only if
            // it is empty, so a folder in which something had to be left survives with that
            // content.
            EmptyFolder(child, depth + 1);
            ::unlinkat(folderDescriptor, name.c_str(), AT_REMOVEDIR);
        } else {
            // Only what can be opened read-write is removed. O_NONBLOCK keeps
            // the probe from waiting on a FIFO.
            const int probe =
                ::openat(folderDescriptor, name.c_str(),
                         O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (probe < 0)
                continue;
            ::close(probe);
            ::unlinkat(folderDescriptor, name.c_str(), 0);
        }
    }
    ::closedir(folder);
}

// Copies the open file `source` into the open file `target`; false on error.
bool CopyBytes(int source, int target)
{
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(source, block, sizeof block);
        if (got == 0)
            return true;
        if (got < 0) {
            // A signal that arrived before any byte was read is not an error; the read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        ssize_t done = 0;
        // A write may take fewer bytes than offered. If 65536 were read and 40000 written, the
        // next turn offers the remaining 25536 starting at block + 40000.
        while (done < got) {
            const ssize_t put = ::write(target, block + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// Gives the finished temporary file its final name, failing rather than
// replacing an entry that exists.
bool PlaceWithoutReplacing(char const* temporary, char const* path)
{
    if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the no-replace flag or the call itself is unsupported, which is
    // the only case for the fallback. Others, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace rename: a hard link fails on an
    // existing name as well.
    if (::link(temporary, path) != 0)
        return false;
    ::unlink(temporary);
    // After the link both names meant the same file, so dropping the temporary name leaves the
    // data under the final one.
    return true;
}

} // namespace

// --- Opening -----------------------------------------------------------------

PFile::PFile(PString const& path, int flags)
{
    (void)SetTo(path.String(), flags);
}

PFile::PFile(char const* path, int flags)
{
    (void)SetTo(path, flags);
}

PFile::PFile(char const* folder, char const* name, int flags)
{
    (void)SetTo(folder, name, flags);
}

PFile::~PFile()
{
    Close();
}

// Releases the descriptor and the listing stream and resets both, so a second call does nothing.
// Path, kind, status and the exists flag stay as they were, because Remove still needs the path
// and kind after closing.
void PFile::Close()
{
    if (fDescriptor >= 0)
        ::close(fDescriptor);
    fDescriptor = -1;
    fOpen = false;
    if (fFolder != nullptr)
        ::closedir(AsDir(fFolder));
    fFolder = nullptr;
}

// Points the handle at a new path, dropping what it held before. On return the handle is in one of
// three states: open with a descriptor, a folder with only a stream, or failed with the reason in
// fStatus and, for a failed open, the system error in fError.
int PFile::SetTo(char const* path, int flags)
{
    // Copied first: the caller may pass this handle's own path.
    PString newPath(path != nullptr ? path : "");
    Close();
    // Everything is put back to the failed state first, so each early return below leaves a
    // consistent handle, and nothing from the previous path shows through.
    fPath = "";
    fStatus = -1;
    fError = 0;
    fExists = false;
    fKind = kKindFile;
    fPattern = "";
    if (path == nullptr)
        return fStatus;
    fPath = std::move(newPath);
    path = fPath.String();

    if (flags == kForeignReadWriteCreate)
        flags = kReadWriteCreate;
    // Folders and regular files are kept; the open never waits on a FIFO.
    POpenedFile file;
    const int status = p_open_file(path, flags, 0666, true, &file);
    if (status == 0) {
        fKind = file.isFolder ? kKindFolder : kKindFile;
        fDescriptor = file.descriptor;
        fOpen = true;
        fExists = true;
        fStatus = 0;
        return fStatus;
    }
    // No open error together with a failing status means that something is there but was not kept,
    // which is why the exists flag is set in this branch.
    if (file.openError == 0) {
        // It opened and was refused: a FIFO, a device or a socket, or a
        // descriptor whose status could not be read.
        fExists = true;
        if (status == kStatusNotARegularFile) {
            fStatus = status;
            return fStatus;
        }
        fError = EIO;
        fStatus = kStatusFileNotOpen;
        return fStatus;
    }
    const int openError = file.openError;
    // The system refuses to open a folder for writing (EISDIR), so a folder asked for with
    // read-write flags can still be taken here through its stream. Such a handle has no
    // descriptor, and fOpen stays false.
    if (DIR* folder = ::opendir(path)) {
        fFolder = folder;
        fExists = true;
        fKind = kKindFolder;
        fStatus = 0;
        return fStatus;
    }
    fError = openError;
    // ENOENT and ENOTDIR already say that nothing can be reached at the path. For other errors,
    // such as a missing permission, lstat decides, so a file that exists but may not be opened is
    // reported as existing.
    fExists = openError != ENOENT && openError != ENOTDIR && Exists(path);
    fStatus = kStatusFileNotOpen;
    return fStatus;
}

int PFile::SetTo(char const* folder, char const* name, int flags)
{
    // Without a name the folder itself is opened; a null folder passes on as a null path and gives
    // -1.
    if (folder == nullptr || name == nullptr)
        return SetTo(folder, flags);
    PString path(folder);
    path += "/";
    path += name;
    return SetTo(path.String(), flags);
}

void PFile::Unset()
{
    Close();
    fPath = "";
    fStatus = -1;
    fError = 0;
    fExists = false;
    fKind = kKindFile;
}

// The result points into the handle's own path and must not be kept across a SetTo or Unset. A
// path ending in '/' gives an empty leaf.
char const* PFile::Leaf() const
{
    char const* path = fPath.String();
    char const* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// --- File operations ------------------------------------------------------------

int PFile::FileCheck() const
{
    // The kind is tested before the status, so a folder that opened well is still refused for byte
    // access.
    if (fKind == kKindFolder || fKind == kKindLink)
        return kStatusIsAFolder;
    if (fStatus != 0)
        return fStatus;
    // Status 0 alone does not prove an open file: Remove, Rename and MoveTo close the descriptor
    // before their system call and leave the status untouched if that call fails.
    if (!fOpen || fDescriptor < 0)
        return kStatusFileNotOpen;
    return 0;
}

// Returns the number of bytes read, which may be less than count, 0 at the end of the file, or -1
// on a read error. A refused handle returns its FileCheck status through the same value.
int PFile::Read(void* buffer, int count)
{
    if (const int check = FileCheck(); check != 0)
        return check;
    if (count < 0 || (buffer == nullptr && count > 0))
        return -1;
    return static_cast<int>(::read(fDescriptor, buffer, static_cast<std::size_t>(count)));
}

// Reads at an absolute offset without moving the position that Read, Write and Position use.
// WriteAt does the same for writing.
int PFile::ReadAt(long long offset, void* buffer, int count)
{
    if (const int check = FileCheck(); check != 0)
        return check;
    if (count < 0 || (buffer == nullptr && count > 0))
        return -1;
    return static_cast<int>(::pread(fDescriptor, buffer, static_cast<std::size_t>(count), offset));
}

int PFile::Write(void const* buffer, int count)
{
    if (const int check = FileCheck(); check != 0)
        return check;
    if (count < 0 || (buffer == nullptr && count > 0))
        return -1;
    return static_cast<int>(::write(fDescriptor, buffer, static_cast<std::size_t>(count)));
}

int PFile::WriteAt(long long offset, void const* buffer, int count)
{
    if (const int check = FileCheck(); check != 0)
        return check;
    if (count < 0 || (buffer == nullptr && count > 0))
        return -1;
    return static_cast<int>(::pwrite(fDescriptor, buffer, static_cast<std::size_t>(count), offset));
}

long long PFile::Seek(long long offset, unsigned int whence)
{
    if (const int check = FileCheck(); check != 0)
        return check;
    return ::lseek(fDescriptor, offset, static_cast<int>(whence));
}

long long PFile::Position()
{
    return Seek(0, SEEK_CUR);
}

long long PFile::Size()
{
    if (const int check = FileCheck(); check != 0)
        return check;
    struct stat status;
    if (::fstat(fDescriptor, &status) != 0)
        return -1;
    return status.st_size;
}

// Cuts the file at the current position, not at its start: after Seek(100, SEEK_SET) the first 100
// bytes remain. With the position beyond the end, ftruncate extends the file with zeros instead.
void PFile::Truncate()
{
    if (FileCheck() != 0)
        return;
    const off_t position = ::lseek(fDescriptor, 0, SEEK_CUR);
    if (position >= 0 && ::ftruncate(fDescriptor, position) != 0) {
        // Nothing to report: Truncate has no result.
    }
}

// Loads the whole file into a calloc block that the caller releases with free. The size handed
// back counts the bytes read and leaves out the extra zeros. Empty files and those above
// kMaxLoadSize fail with -1.
int PFile::LoadBlock(void** block, long long* size, int extraZeros)
{
    // Cleared before the checks, so the caller's pointer is null after every failure and can be
    // passed to free.
    if (block != nullptr)
        *block = nullptr;
    if (const int check = FileCheck(); check != 0)
        return check;
    const long long fileSize = Size();
    if (fileSize <= 0 || fileSize > kMaxLoadSize)
        return -1;
    // With no place for the block the call only answers whether the file has a loadable size;
    // nothing is read.
    if (block == nullptr)
        return 0;

    // Zeroed, so the bytes after a file that shrank meanwhile are defined and
    // the terminating zeros follow whatever was read.
    auto* bytes = static_cast<char*>(std::calloc(static_cast<std::size_t>(fileSize) + extraZeros, 1));
    if (bytes == nullptr)
        return -1;
    std::size_t done = 0;
    if (p_read_file_prefix(fDescriptor, bytes, static_cast<std::size_t>(fileSize), &done) != 0) {
        // A read error is a failure, not a short file.
        std::free(bytes);
        return -1;
    }
    *block = bytes;
    if (size != nullptr)
        *size = static_cast<long long>(done);
    return 0;
}

int PFile::Load(void** block, long long* size)
{
    return LoadBlock(block, size, 0);
}

// Two zero bytes follow the data, so the block can be scanned as text without checking its size.
int PFile::LoadZ(void** block, long long* size)
{
    return LoadBlock(block, size, 2);
}

// --- Folder listing -----------------------------------------------------------

int PFile::FindFirst(char* name, char const* pattern, bool* isFolder, bool /*unused*/)
{
    // The name buffer must hold kMaxNameBuffer bytes, as NextMatch may fill it up to and including
    // the terminating zero.
    if (fKind != kKindFolder || fStatus != 0 || name == nullptr)
        return -1;
    // A stream left from SetTo or an earlier listing is rewound rather than opened again. A handle
    // that holds only a descriptor opens its stream here on first use, and Close releases it.
    if (fFolder != nullptr) {
        ::rewinddir(AsDir(fFolder));
    } else {
        fFolder = ::opendir(fPath.String());
        if (fFolder == nullptr)
            return -1;
    }
    fPattern = pattern != nullptr ? pattern : "";
    return NextMatch(name, isFolder);
}

int PFile::FindNext(char* name, bool* isFolder, bool /*unused*/)
{
    if (fKind != kKindFolder || fStatus != 0 || name == nullptr || fFolder == nullptr)
        return -1;
    return NextMatch(name, isFolder);
}

// Advances the shared stream to the next entry that fits fPattern and copies its name out; -1
// means the listing is over. Entries come in the order the file system gives them, unsorted.
int PFile::NextMatch(char* name, bool* isFolder)
{
    DIR* folder = AsDir(fFolder);
    while (dirent* entry = ::readdir(folder)) {
        char const* entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strncmp(entryName, "..", 2) == 0)
            continue;
        if (!fPattern.IsEmpty() && !FilespecIsValidForFilename(fPattern.String(), entryName))
            continue;
        // Linux names are at most 255 bytes, so nothing is cut here.
        const std::size_t length = ::strnlen(entryName, kMaxNameBuffer - 1);
        std::memcpy(name, entryName, length);
        name[length] = '\0';
        if (isFolder != nullptr)
            *isFolder = EntryIsFolder(folder, entry);
        return 0;
    }
    return -1;
}

// Compares only the end of the name, ignoring ASCII case. A leading "*." or "*" is dropped, so
// "*.txt" leaves "txt" and accepts "NOTES.TXT", while "*" leaves an empty suffix that fits each
// name. Later wildcards count as plain characters here; WildcardMatch is the one that interprets
// them.
bool PFile::FilespecIsValidForFilename(char const* pattern, char const* name)
{
    if (name == nullptr)
        return false;
    if (pattern == nullptr)
        return true;
    char const* suffix = pattern;
    if (pattern[0] == '*')
        suffix = pattern[1] == '.' ? pattern + 2 : pattern + 1;
    const std::size_t suffixLength = std::strlen(suffix);
    const std::size_t nameLength = std::strlen(name);
    // This check must come first: with a longer suffix, the tail pointer below would lie before
    // the start of the name.
    if (nameLength < suffixLength)
        return false;
    char const* tail = name + nameLength - suffixLength;
    for (std::size_t i = 0; i < suffixLength; ++i) {
        if (!SameFolded(tail[i], suffix[i]))
            return false;
    }
    return true;
}

// Restarts the handle's own listing, so it must not be called in the middle of a FindFirst and
// FindNext walk. Names beginning with '.' are left out, and each match is appended as a new
// PString that is not freed here.
void PFile::GetFolders(TList<PString*>& list, bool fullPath, bool /*unused*/)
{
    char name[kMaxNameBuffer];
    bool isFolder = false;
    for (int result = FindFirst(name, "*", &isFolder); result == 0;
         result = FindNext(name, &isFolder)) {
        if (!isFolder || name[0] == '.')
            continue;
        list.AddItem(fullPath ? new PString(fPath + "/" + name) : new PString(name));
    }
}

// Links to folders are not folders for this listing, so they appear among the files.
void PFile::GetFiles(TList<PString*>& list, PString const& pattern, bool fullPath)
{
    char name[kMaxNameBuffer];
    bool isFolder = false;
    for (int result = FindFirst(name, pattern.String(), &isFolder); result == 0;
         result = FindNext(name, &isFolder)) {
        if (isFolder || name[0] == '.')
            continue;
        list.AddItem(fullPath ? new PString(fPath + "/" + name) : new PString(name));
    }
}

std::unique_ptr<TObjectList<PString*>> PFile::GetFolders(bool fullPath)
{
    auto list = std::make_unique<TObjectList<PString*>>();
    GetFolders(*list, fullPath);
    return list;
}

std::unique_ptr<TObjectList<PString*>> PFile::GetFiles(PString const& pattern, bool fullPath)
{
    auto list = std::make_unique<TObjectList<PString*>>();
    GetFiles(*list, pattern, fullPath);
    return list;
}

// Counts hidden folders too, so it can return true where GetFolders adds nothing. It uses up the
// handle's listing like the other walks.
bool PFile::IncludesFolders()
{
    char name[kMaxNameBuffer];
    bool isFolder = false;
    for (int result = FindFirst(name, nullptr, &isFolder); result == 0;
         result = FindNext(name, &isFolder)) {
        if (isFolder)
            return true;
    }
    return false;
}

// --- Folder operations --------------------------------------------------------

int PFile::FolderCheck() const
{
    if (fKind != kKindFolder)
        return kStatusNotAFolder;
    return fStatus;
}

// Opens or creates the entry; an existing file is opened with its content kept, since the flags do
// not truncate. Without a result handle a local one is used, and it closes the file on return.
int PFile::CreateFile(char const* name, PFile* result)
{
    if (const int check = FolderCheck(); check != 0)
        return check;
    if (name == nullptr)
        return -1;
    PFile temporary;
    PFile* handle = result != nullptr ? result : &temporary;
    return handle->SetTo(fPath.String(), name, kReadWriteCreate) == 0 ? 0 : -1;
}

// Unlike CreateFile this fails with -1 when the name is already taken, because mkdir does not
// accept an existing entry.
int PFile::CreateDir(char const* name, PFile* result)
{
    if (const int check = FolderCheck(); check != 0)
        return check;
    if (name == nullptr)
        return -1;
    const PString path = fPath + "/" + name;
    if (::mkdir(path.String(), 0777) != 0)
        return -1;
    PFile temporary;
    PFile* handle = result != nullptr ? result : &temporary;
    return handle->SetTo(path.String(), kReadWrite) == 0 ? 0 : -1;
}

int PFile::CreateLink(char const* name, PFile* target, PFile* result)
{
    if (target == nullptr)
        return -1;
    if (const int check = FolderCheck(); check != 0)
        return check;
    if (name == nullptr)
        return -1;
    const PString path = fPath + "/" + name;
    // The link stores the target's path exactly as that handle holds it. A relative path is
    // therefore looked up from the link's folder, not from the process's current one.
    if (::symlink(target->Path().String(), path.String()) != 0)
        return -1;
    PFile temporary;
    PFile* handle = result != nullptr ? result : &temporary;
    return handle->SetTo(path.String(), kReadWrite) == 0 ? 0 : -1;
}

// Empties the given folder, or this one when none is given, and keeps the folder itself. The work
// is done as far as possible: 0 does not promise that nothing is left, as EmptyFolder passes over
// what it cannot remove.
int PFile::RemoveAllEntries(PFile* folder)
{
    PFile* handle = folder != nullptr ? folder : this;
    if (handle->fKind == kKindFile)
        return -1;
    if (!handle->fExists)
        return kStatusFileNotOpen;
    if (handle->fDescriptor >= 0)
        ::close(handle->fDescriptor);
    handle->fDescriptor = -1;
    handle->fOpen = false;

    // EmptyFolder takes over and closes the descriptor it gets, so it is given a fresh one instead
    // of the handle's own.
    const int descriptor = ::open(handle->fPath.String(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
        EmptyFolder(descriptor, 0);
    return 0;
}

// --- Removing, renaming, moving -------------------------------------------------

int PFile::Remove()
{
    // Works by path after closing the handle. A folder has to be empty, since rmdir refuses
    // others; RemoveAllEntries can be called first.
    if (!fExists)
        return kStatusFileNotOpen;
    Close();
    const int result =
        fKind == kKindFolder ? ::rmdir(fPath.String()) : ::unlink(fPath.String());
    if (result != 0)
        return -1;
    fExists = false;
    return 0;
}

// Reopens read-write whatever flags the handle had before. Rename and MoveTo return this status,
// so a result other than 0 can also mean that the entry was moved but could not be opened at its
// new place.
int PFile::ReopenAt(PString const& path)
{
    return SetTo(path.String(), kReadWrite);
}

int PFile::Rename(char const* name)
{
    if (!fExists)
        return kStatusFileNotOpen;
    if (name == nullptr || name[0] == '\0')
        return -1;
    // Trailing slashes go first so that the last component is found: "/a/b/" renamed to "c"
    // becomes "/a/b", keeps "/a/" and gives "/a/c". A path without a slash is replaced by the bare
    // name.
    const std::string oldPath = WithoutTrailingSlashes(fPath.String());
    const std::size_t slash = oldPath.rfind('/');
    const std::string newPath =
        slash == std::string::npos ? std::string(name) : oldPath.substr(0, slash + 1) + name;
    // Checked before Close, so a name that cannot fit leaves the handle open and unchanged.
    if (!FitsFileSystem(newPath))
        return -1;
    Close();
    if (::rename(oldPath.c_str(), newPath.c_str()) != 0)
        return -1;
    return ReopenAt(PString(newPath));
}

int PFile::MoveTo(char const* folder, char const* /*unused*/)
{
    if (!fExists)
        return kStatusFileNotOpen;
    if (folder == nullptr || folder[0] == '\0')
        return -1;
    const std::string oldPath = WithoutTrailingSlashes(fPath.String());
    const std::size_t slash = oldPath.rfind('/');
    const std::string leaf = slash == std::string::npos ? oldPath : oldPath.substr(slash + 1);
    std::string target = WithoutTrailingSlashes(folder);
    // The root already ends in a slash, so a move to "/" gives "/leaf" and not "//leaf".
    if (target != "/")
        target += '/';
    const std::string newPath = target + leaf;
    // The leaf is empty when the handle's path is "/", which cannot be moved.
    if (leaf.empty() || !FitsFileSystem(newPath))
        return -1;
    // The rename below does not copy data, so a target on another file system fails with -1.
    Close();
    if (::rename(oldPath.c_str(), newPath.c_str()) != 0)
        return -1;
    return ReopenAt(PString(newPath));
}

// --- Static helpers ---------------------------------------------------------------

int PFile::CreateFullPath(char const* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    // Walk up to the first path that opens, then make the missing ones
    // outermost first. Every parent is shorter than its child, so the walk
    // ends.
    std::vector<std::string> missing;
    std::string current(path);
    for (;;) {
        PFile probe;
        if (probe.SetTo(current.c_str(), kReadWrite) == 0)
            break;
        // For "/a/b/c" where only "/a" exists, this collects "/a/b/c" and then "/a/b"; the loop at
        // the end walks the list backwards and makes "/a/b" first.
        missing.push_back(current);
        std::size_t separator = current.rfind('/');
        if (separator == std::string::npos)
            separator = current.rfind('\\');
        // No separator, or one at position 0, means there is no parent left to try: a bare
        // relative name, or an entry directly under the root.
        if (separator == std::string::npos || separator == 0)
            break;
        current.resize(separator);
    }
    // Results of mkdir are not looked at, and the method returns 0 either way. A caller learns of
    // a folder that could not be made when it next uses the path.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        ::mkdir(it->c_str(), 0777);
    return 0;
}

void PFile::MakeUniqueFilename(PString& path)
{
    // Taken is whatever exists, not only what this process could open: a
    // read-only file or a dangling link must not be chosen and then replaced.
    if (!Exists(path.String()))
        return;
    // The number goes before the extension: a taken "/x/settings.damaged" becomes
    // "/x/settings(1).damaged". A dot in a folder name does not count, so "/v1.2/notes" becomes
    // "/v1.2/notes(1)".
    const std::string text(path.String());
    const std::size_t leafStart = text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1;
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot < leafStart)
        dot = text.size();
    const std::string base = text.substr(0, dot);
    const std::string extension = text.substr(dot);
    std::string candidate;
    for (int n = 1; n <= kMaxUniqueNumber; ++n) {
        candidate = base + "(" + std::to_string(n) + ")" + extension;
        if (!Exists(candidate.c_str()))
            break;
    }
    path = candidate.c_str();
}

namespace
{

// Compares a fixed run of pattern characters with the start of name, ignoring ASCII case. A '?'
// stands for one byte other than '.', and a name that ends inside the run does not match.
bool SegmentMatchesAt(char const* segment, std::size_t length, char const* name)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '\0')
            return false;
        if (segment[i] == '?') {
            if (name[i] == '.')
                return false;
        } else if (!SameFolded(segment[i], name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Matches the whole name against a pattern with '*' and '?'. For "a*b*c" and "aXbYc", 'a' is
// matched directly, the run "b" is found at index 2, and the last run "c" is compared with the end
// of the name. Null arguments never match.
bool PFile::WildcardMatch(char const* pattern, char const* name)
{
    if (pattern == nullptr || name == nullptr)
        return false;
    char const* p = pattern;
    char const* n = name;
    while (*p != '\0') {
        if (*p != '*') {
            // A run of one also fails at the end of the name, so n never moves past the
            // terminating zero.
            if (!SegmentMatchesAt(p, 1, n))
                return false;
            ++p;
            ++n;
            continue;
        }
        while (*p == '*')
            ++p;
        if (*p == '\0')
            return true;
        char const* nextStar = std::strchr(p, '*');
        const std::size_t length = nextStar != nullptr ? std::size_t(nextStar - p) : std::strlen(p);
        const std::size_t remaining = std::strlen(n);
        // Must precede the comparison with the end of the name, where n + remaining - length would
        // otherwise point before n.
        if (remaining < length)
            return false;
        if (nextStar == nullptr) {
            // The last run must end the name.
            return SegmentMatchesAt(p, length, n + remaining - length);
        }
        char const* found = nullptr;
        // The leftmost match is enough and needs no backtracking: it leaves the most text for the
        // runs that follow, and the next star can absorb any surplus.
        for (char const* at = n; std::size_t(at - n) + length <= remaining; ++at) {
            if (SegmentMatchesAt(p, length, at)) {
                found = at;
                break;
            }
        }
        if (found == nullptr)
            return false;
        n = found + length;
        p += length;
    }
    return *n == '\0';
}

bool PFile::IsDirectory(char const* path)
{
    if (path == nullptr)
        return false;
    // The overload with an error code returns false on a failure instead of throwing. Links are
    // followed, unlike in the listing methods.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Follows links, so the values describe the file a link names. Each output may be null, and none
// is written when the call returns false. Times are whole seconds since 1970.
bool PFile::GetFileInfo(char const* path, int* isFolder, long long* size, unsigned int* changeTime,
                        unsigned int* modificationTime)
{
    if (path == nullptr)
        return false;
    struct stat status;
    if (::stat(path, &status) != 0)
        return false;
    if (isFolder != nullptr)
        *isFolder = S_ISDIR(status.st_mode) ? 1 : 0;
    if (size != nullptr)
        *size = status.st_size;
    if (changeTime != nullptr)
        *changeTime = static_cast<unsigned int>(status.st_ctim.tv_sec);
    if (modificationTime != nullptr)
        *modificationTime = static_cast<unsigned int>(status.st_mtim.tv_sec);
    return true;
}

bool PFile::CopyOneFolder(char const* folder, char const* targetFolder, bool /*unused*/)
{
    if (folder == nullptr || targetFolder == nullptr)
        return false;
    // Without stripping, a path such as "/a/b/" would have an empty file name, and the target
    // would be the target folder itself instead of "b" inside it.
    const std::filesystem::path source(WithoutTrailingSlashes(folder));
    const std::filesystem::path target = std::filesystem::path(targetFolder) / source.filename();
    std::error_code error;
    // With no copy options the files directly in the folder are copied but subfolders are not
    // entered, and a file already present in the target is an error.
    std::filesystem::copy(source, target, error);
    return !error;
}

bool PFile::CopyOneFile(char const* file, char const* targetFolder, bool /*unused*/)
{
    if (file == nullptr || targetFolder == nullptr)
        return false;
    const std::string sourcePath = WithoutTrailingSlashes(file);
    const std::size_t slash = sourcePath.rfind('/');
    const std::string leaf = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    std::string folder = WithoutTrailingSlashes(targetFolder);
    if (folder != "/")
        folder += '/';
    const std::string path = folder + leaf;
    // An early refusal that saves the copying. The name may still be taken while the copy runs, so
    // the final step refuses to replace as well.
    if (leaf.empty() || !FitsFileSystem(path) || Exists(path.c_str()))
        return false;

    // A FIFO must not make the copy wait for a writer; only a regular file
    // is copied.
    POpenedFile opened;
    if (p_open_file(sourcePath.c_str(), O_RDONLY, 0, false, &opened) != 0)
        return false;
    const int source = opened.descriptor;
    // The copy is made under a temporary name beside its final place and
    // given that name only when complete, so an interrupted copy never
    // leaves a partial file under the real name.
    std::string temporary = folder + ".copy-XXXXXX";
    // mkstemp writes the chosen name back into temporary, which the calls below then use. It sits
    // in the target folder because neither a rename nor a hard link can cross file systems.
    const int target = ::mkstemp(temporary.data());
    if (target < 0) {
        ::close(source);
        return false;
    }
    // mkstemp creates the file readable and writable by its owner only, so the source's mode is
    // applied here. The fsync comes before the renaming, so the final name is not given to data
    // that failed to reach the disk.
    bool ok = CopyBytes(source, target) && ::fchmod(target, opened.mode) == 0 &&
              ::fsync(target) == 0;
    ::close(source);
    // close comes first in the expression so that it runs even after a failed copy; a late write
    // error it reports also fails the copy.
    ok = ::close(target) == 0 && ok;
    if (ok)
        ok = PlaceWithoutReplacing(temporary.c_str(), path.c_str());
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}
