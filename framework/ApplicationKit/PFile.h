#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>
#include <memory>

// PFile: the handle on one file-system path, either a file opened through a
// POSIX descriptor or a folder opened for listing. Every file the system
// reads or writes as a whole goes through it (byte buffers, the settings
// file, presets, tunings, audio files).
//
// Status: -1 before a path is set, 0 when the path opened (as a file or as a
// folder), kStatusNotARegularFile for a FIFO, a device or a socket (refused
// without waiting: the open never blocks), else kStatusFileNotOpen
// (framework/KernelKit/PStatus.h). A handle whose open failed keeps its path
// and that code, and the file operations return it; DoesExist tells a
// missing entry from one that is there but could not be opened, and
// OpenError gives the system's error number of that open.
//
// Paths are held at full length; nothing here cuts a name to a fixed size,
// so a rename or a move can never land on a different, shorter name.
//
// A handle is used by one thread at a time; the static helpers keep no
// state. Not copyable: it owns a descriptor and a directory stream.
class PFile
{
public:
    // The open flags the system passes (the POSIX open flags of Linux).
    static constexpr int kReadOnly = 0;         // O_RDONLY
    static constexpr int kReadWrite = 2;        // O_RDWR
    static constexpr int kReadWriteCreate = 0x42; // O_RDWR | O_CREAT
    // Read-write-create as other systems number it (O_CREAT is 0x200 there).
    // On Linux 0x200 is O_TRUNC, so SetTo takes this exact value as
    // kReadWriteCreate: an existing file opened with it is never emptied.
    static constexpr int kForeignReadWriteCreate = 0x202;

    // Kinds.
    static constexpr int kKindFile = 0;
    static constexpr int kKindFolder = 1;
    static constexpr int kKindLink = 2;

    // Load and LoadZ refuse files above this size (256 MiB).
    static constexpr long long kMaxLoadSize = 268435456;
    // The name buffer of FindFirst and FindNext holds this many bytes.
    static constexpr int kMaxNameBuffer = 256;
    // MakeUniqueFilename tries the numbers 1 to this.
    static constexpr int kMaxUniqueNumber = 300;

    PFile() = default;
    PFile(PString const& path, int flags);
    PFile(char const* path, int flags);
    // The folder path and the name joined as "folder/name"; a null name
    // opens the folder path itself.
    PFile(char const* folder, char const* name, int flags);
    PFile(PFile const&) = delete;
    PFile& operator=(PFile const&) = delete;
    virtual ~PFile();

    // Closes what the handle holds, then opens the path with the POSIX open
    // flags (mode 0666 for a created file), or as a folder stream when that
    // open fails. Returns the status.
    int SetTo(char const* path, int flags);
    int SetTo(char const* folder, char const* name, int flags);
    // Closes what the handle holds and empties the path; status -1.
    void Unset();

    int InitCheck() const { return fStatus; }
    PString const& Path() const { return fPath; }
    // The text after the last '/', or the whole path.
    char const* Leaf() const;
    bool DoesExist() const { return fExists; }
    // The errno of the failed open; 0 after a successful one.
    int OpenError() const { return fError; }
    bool IsFile() const { return fKind == kKindFile; }
    bool IsDirectory() const { return fKind == kKindFolder; }
    bool IsLink() const { return fKind == kKindLink; }

    // File operations. Each refuses a folder or link handle with
    // kStatusIsAFolder, returns a non-zero status as it is, and gives
    // kStatusFileNotOpen without an open descriptor; otherwise the platform
    // call's result (-1 on error).
    [[nodiscard]] virtual int Read(void* buffer, int count);
    [[nodiscard]] virtual int ReadAt(long long offset, void* buffer, int count);
    [[nodiscard]] virtual int Write(void const* buffer, int count);
    [[nodiscard]] virtual int WriteAt(long long offset, void const* buffer, int count);
    // The new position; `whence` is the POSIX whence.
    virtual long long Seek(long long offset, unsigned int whence);
    virtual long long Position();
    // The file size in bytes; -1 when the descriptor's status cannot be read.
    virtual long long Size();
    // Cuts an open file at the current position; nothing otherwise.
    void Truncate();

    // Reads the whole file from its start, whatever the position (at most
    // kMaxLoadSize bytes), into a new block from the C heap that the caller
    // frees with free(). -1 for an empty, oversized or unreadable file, the
    // block then null. A null block pointer only checks the size. The count
    // read goes through `size` when given (less than the size taken when the
    // file shrank meanwhile).
    [[nodiscard]] int Load(void** block, long long* size);
    // The same with two zero bytes after the data, so text can be used as a
    // zero-terminated string.
    [[nodiscard]] int LoadZ(void** block, long long* size);

    // Folder listing. `name` must hold kMaxNameBuffer bytes. The pattern is a
    // suffix (see FilespecIsValidForFilename); a null pattern accepts every
    // entry for this walk. "." and names beginning with ".." are skipped.
    // `isFolder` (may be null) receives whether the entry is a folder (a link
    // to a folder is a link, not a folder). 0, or -1 at the end of the folder
    // and for a handle that is not a folder. The last flag has no effect.
    [[nodiscard]] int FindFirst(char* name, char const* pattern, bool* isFolder, bool unused = false);
    [[nodiscard]] int FindNext(char* name, bool* isFolder, bool unused = false);
    // True when `name` ends with the suffix the pattern gives: the text after
    // a leading "*." or "*", or the whole pattern; ASCII letters compare
    // without case.
    static bool FilespecIsValidForFilename(char const* pattern, char const* name);

    // Appends a new PString for every entry that is a folder (GetFolders) or
    // not a folder and matching the pattern (GetFiles), skipping names that
    // begin with '.': the name, or the folder path + "/" + the name when
    // `fullPath` is set. The list receives the texts (an owning list frees
    // them). The last flags have no effect.
    void GetFolders(TList<PString*>& list, bool fullPath, bool unused = false);
    void GetFiles(TList<PString*>& list, PString const& pattern, bool fullPath);
    std::unique_ptr<TObjectList<PString*>> GetFolders(bool fullPath);
    std::unique_ptr<TObjectList<PString*>> GetFiles(PString const& pattern, bool fullPath);
    // True when the folder holds at least one folder; false when it cannot be
    // listed.
    bool IncludesFolders();

    // Folder operations: refuse a handle that is not a folder with
    // kStatusNotAFolder (a non-zero status is returned as it is). Each opens
    // what it made into `result` when given (it stays open), else into a
    // temporary handle. 0 or -1.
    [[nodiscard]] int CreateFile(char const* name, PFile* result = nullptr);
    [[nodiscard]] int CreateDir(char const* name, PFile* result = nullptr);
    // A symbolic link named `name` in this folder pointing at the target's
    // path; -1 without a target.
    [[nodiscard]] int CreateLink(char const* name, PFile* target, PFile* result = nullptr);
    // Empties the folder (this one when null) recursively; the folder itself
    // stays. Symbolic links are removed as links: nothing is ever followed
    // out of the folder. Entries that cannot be opened read-write are left
    // where they are, and so is a folder whose removal fails. -1 for a file
    // handle, kStatusFileNotOpen for one that does not exist; else 0.
    [[nodiscard]] int RemoveAllEntries(PFile* folder = nullptr);

    // Removes the entry (a folder must be empty); the exists flag is cleared.
    // kStatusFileNotOpen for a handle that does not exist, -1 when refused.
    [[nodiscard]] int Remove();
    // Renames the entry within its folder and re-opens it read-write there;
    // the status of that open, or -1 when the rename fails or the name is
    // empty or too long for the file system (names are never cut short).
    // A path without '/' is renamed in the current folder.
    [[nodiscard]] int Rename(char const* name);
    // Moves the entry into `folder` (a trailing '/' is ignored) under its
    // full leaf name and re-opens it read-write there; -1 when that fails or
    // the new path would be too long. The second argument has no effect.
    [[nodiscard]] int MoveTo(char const* folder, char const* unused = nullptr);

    // Creates every missing folder of the path, outermost first. Returns 0.
    static int CreateFullPath(char const* path);
    // When something exists at the path, replaces it by the first free
    // "name(n).ext" for n from 1 to kMaxUniqueNumber (the last is taken when
    // all are used).
    static void MakeUniqueFilename(PString& path);
    // True when the whole name matches: '*' any run (also empty), '?' any
    // single character but '.', ASCII letters without case. After a '*' the
    // first run that fits is taken, without going back to earlier stars.
    static bool WildcardMatch(char const* pattern, char const* name);
    // True when the path is a folder, following links.
    static bool IsDirectory(char const* path);
    // Reads the status of the path (following links): whether it is a
    // folder, its size, the status-change and modification times (seconds
    // since 1970, low 32 bits). False for a null path or a failure.
    static bool GetFileInfo(char const* path, int* isFolder, long long* size,
                            unsigned int* changeTime, unsigned int* modificationTime);
    // Copies the folder into `targetFolder` under its leaf name, with the
    // file-system library's default options (the folder's files, not its
    // sub-folders). True when no error was reported. The flag has no effect.
    static bool CopyOneFolder(char const* folder, char const* targetFolder, bool unused = false);
    // Copies the file into `targetFolder` under its leaf name. The copy is
    // written to a temporary file beside the target and put in place only
    // when complete, and never replaces an existing entry. True on success.
    static bool CopyOneFile(char const* file, char const* targetFolder, bool unused = false);

private:
    void Close();
    int FileCheck() const;
    int FolderCheck() const;
    int NextMatch(char* name, bool* isFolder);
    int LoadBlock(void** block, long long* size, int extraZeros);
    int ReopenAt(PString const& path);

    int fStatus = -1;
    int fError = 0;
    PString fPath;
    bool fOpen = false;
    bool fExists = false;
    int fDescriptor = -1;
    int fKind = kKindFile;
    // The platform's directory stream (a DIR*) of an opened folder; kept
    // opaque so that the header stays free of platform headers.
    void* fFolder = nullptr;
    // The pattern of the walk in progress; empty accepts every entry.
    PString fPattern;
};
