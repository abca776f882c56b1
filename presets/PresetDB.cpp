#include "presets/PresetDB.h"

#include "framework/ApplicationKit/PFile.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{

// Longest preset-name part of a file name, in bytes. eCryptfs takes 143-byte
// names and most other file systems 255; the ".vaxo" suffix and the
// temporary name of an atomic save must fit beside it.
constexpr int kMaxFileNameStemBytes = 128;
// Longest file name any of the supported file systems takes.
constexpr int kMaxFileNameBytes = 255;

bool IsControlCharacter(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The part of `path` after `parent` + "/", or null when the path does not
// lie below the parent. A plain text prefix would take ".../Bass2" for a
// path below ".../Bass".
char const* ChildRest(PString const& parent, char const* path)
{
    std::size_t const length = std::strlen(parent.String());
    if (std::strncmp(path, parent.String(), length) != 0 || path[length] != '/')
        return nullptr;
    return path + length + 1;
}

char const* ChildRest(PString const& parent, PString const& path)
{
    return ChildRest(parent, path.String());
}

// The result points into the path: a temporary would leave it dangling.
char const* ChildRest(PString const& parent, PString&& path) = delete;

// A folder name that this database may create or write below: not empty,
// not "." or "..", without '/' or control characters. With `strict`, names
// beginning with '.' are refused too: the scan never lists them, so presets
// stored there would vanish on the next start.
bool IsPlainFolderName(char const* name, std::size_t length, bool strict)
{
    if (length == 0 || length > static_cast<std::size_t>(kMaxFileNameBytes))
        return false;
    if (name[0] == '.' && (strict || length == 1 || (length == 2 && name[1] == '.')))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        auto const c = static_cast<unsigned char>(name[i]);
        if (c == '/' || IsControlCharacter(c))
            return false;
    }
    return true;
}

// True when the node's path is its parent's path, "/" and one plain name.
bool IsPlainChildOf(PresetNode const& child, PresetNode const& parent)
{
    char const* rest = ChildRest(parent.path, child.path);
    return rest != nullptr && IsPlainFolderName(rest, std::strlen(rest), false);
}

PresetNode* NewChildNode(PresetNode* parent, PString const& path)
{
    auto* node = new PresetNode;
    node->parent = parent;
    node->path = path;
    parent->children.AddItem(node); // takes ownership
    return node;
}

PresetNode* ChildWithPath(PresetNode const* node, PString const& path)
{
    return node->children.FindFirst([&path](PresetNode* child) { return child->path == path; });
}

// Folder order: "Local Presets", then "Online Presets", then byte order.
bool FolderNameBefore(PString const& a, PString const& b)
{
    bool const aLocal = a == PresetDB::kLocalPresetsFolder;
    bool const bLocal = b == PresetDB::kLocalPresetsFolder;
    if (aLocal || bLocal)
        return aLocal && !bLocal;
    bool const aOnline = a == PresetDB::kOnlinePresetsFolder;
    bool const bOnline = b == PresetDB::kOnlinePresetsFolder;
    if (aOnline || bOnline)
        return aOnline && !bOnline;
    return std::strcmp(a.String(), b.String()) < 0;
}

// True when the preset's file is the file at `path`, compared without
// building the joined path: the scan asks this for every preset and file.
bool IsFileOfPreset(SynthPreset const& preset, char const* path)
{
    if (preset.folder == nullptr)
        return false;
    char const* rest = ChildRest(preset.folder->path, path);
    return rest != nullptr && std::strcmp(rest, preset.file_name.String()) == 0;
}

} // namespace

// --- PresetNode ---------------------------------------------------------------

void PresetNode::ResetNumberOfPresetsForChildren()
{
    // A worklist rather than recursion: the tree's depth follows folder
    // paths typed by the user.
    std::vector<PresetNode*> pending;
    for (PresetNode* child : children)
        pending.push_back(child);
    while (!pending.empty()) {
        PresetNode* node = pending.back();
        pending.pop_back();
        node->total_count = 0;
        node->visible_count = 0;
        for (PresetNode* child : node->children)
            pending.push_back(child);
    }
}

PString PresetNode::Name() const
{
    return path.FromLastChar('/', false, false);
}

// --- Lifetime -----------------------------------------------------------------

PresetDB::PresetDB(PString const& rootPath)
{
    ScanPresets(rootPath);
}

PresetDB::~PresetDB()
{
    // A running fetch is asked to end and waited for briefly: the host's
    // thread closing the instrument must not wait for the network. Cleanup
    // comes after it, so that a publication knows what a fetch that ended
    // brought.
    EndFetches();
    Cleanup();
    fAuthors.MakeEmpty();
    fPresets.MakeEmpty();
    DeleteTree();
    fOwnedPresets.MakeEmpty();
    fRootPath = "";
}

void PresetDB::Cleanup()
{
    // A fetch that finished while nobody took it in: its presets decide
    // whether this machine's publication must be withdrawn.
    (void)AdoptFetchedPresets();
    // Without a root the favourites file would land in the file-system root.
    if (!fRootPath.IsEmpty())
        SaveFavouriteFlags();
    std::uint64_t checksum = 0;
    for (SynthPreset* preset : fPresets) {
        if (preset != nullptr &&
            (preset->flags & 0xE) == (SynthPreset::kFlagShared | SynthPreset::kFlagUser))
            checksum += preset->id;
    }
    if (checksum != fSharedChecksum) {
        SaveSharedPresets();
        // Published, or kept until the repository accepts it (the next
        // fetch sends it again): the next clean-up publishes only after
        // another change.
        fSharedChecksum = checksum;
    }
    fSharedFetchStarted = false;
}

void PresetDB::DeleteTree()
{
    if (fRootNode == nullptr)
        return;
    // Iterative, so a deep tree cannot exhaust the stack: each node's
    // children are detached before the node is deleted.
    std::vector<PresetNode*> pending{fRootNode};
    fRootNode = nullptr;
    while (!pending.empty()) {
        PresetNode* node = pending.back();
        pending.pop_back();
        for (PresetNode* child : node->children)
            pending.push_back(child);
        node->children.CustomMethod<0>();
        delete node;
    }
}

// --- Scan ---------------------------------------------------------------------

void PresetDB::ScanPresets(PString const& rootPath)
{
    PString root(rootPath);
    while (root.Length() > 1 && root.LastChar() == '/')
        root -= 1;
    fRootPath = root;
    fPresets.MakeEmpty();
    // Records of an earlier scan stay valid, but their folders go with the
    // old tree.
    for (SynthPreset* preset : fOwnedPresets) {
        if (preset != nullptr)
            preset->folder = nullptr;
    }
    DeleteTree();
    fRootNode = new PresetNode;
    fRootNode->path = fRootPath;

    if (fRootPath.IsEmpty())
        return;
    ScanPresetFiles_recursor(fRootPath, fRootPath, 0, kMaxScanDepth);
    SortPresets();
    SortNodes(fRootNode);
    LoadFavouriteFlags();

    std::uint64_t checksum = 0;
    for (SynthPreset* preset : fPresets) {
        if (preset != nullptr &&
            (preset->flags & 0xE) == (SynthPreset::kFlagShared | SynthPreset::kFlagUser))
            checksum += preset->id;
    }
    fSharedChecksum = checksum;
}

void PresetDB::ScanPresetFiles_recursor(PString const& rootPath, PString const& folderPath,
                                        int depth, int maximumDepth)
{
    // Presets always get a folder node: filtering and the queries rely on
    // it, so a folder outside the tree is not read.
    PresetNode* node = nullptr;
    if (fRootNode != nullptr && !fRootNode->path.IsEmpty() &&
        (folderPath == fRootNode->path || ChildRest(fRootNode->path, folderPath) != nullptr))
        node = AddNode_recursor(fRootNode, folderPath);
    if (node == nullptr)
        return;

    PFile folder(folderPath, PFile::kReadOnly);
    if (folder.InitCheck() != 0 || !folder.IsDirectory())
        return;
    TObjectList<PString*> files;
    folder.GetFiles(files, PString(kFilePattern), true);
    for (PString* file : files)
        LoadPresetFile(node, *file);

    if (depth >= maximumDepth)
        return;
    TObjectList<PString*> folders;
    folder.GetFolders(folders, true);
    folder.Unset();
    for (PString* subFolder : folders)
        ScanPresetFiles_recursor(rootPath, *subFolder, depth + 1, maximumDepth);
}

void PresetDB::LoadPresetFile(PresetNode* node, PString const& filePath)
{
    for (SynthPreset* preset : fPresets) {
        if (IsFileOfPreset(*preset, filePath.String()))
            return;
    }
    // A preset file is a few kilobytes; whatever else carries the name (a
    // folder, a FIFO, a device, a huge file) is skipped without waiting on it
    // or loading it whole.
    PBuffer buffer;
    if (buffer.Load(filePath, false, kMaxPresetFileBytes) != 0)
        return;
    // A damaged file contributes the presets read before the damage.
    (void)AddAllPresetsFromBuffer(node, buffer, filePath);
}

// --- Tree ---------------------------------------------------------------------

PresetNode* PresetDB::FindNode(PString const& path) const
{
    if (fRootNode == nullptr)
        return nullptr;
    if (path == fRootNode->path)
        return fRootNode;
    return FindNode_recursor(fRootNode, path);
}

PresetNode* PresetDB::FindNode_recursor(PresetNode* node, PString const& path) const
{
    // Descends through the child whose path is a whole-component prefix of
    // the path; a loop, since paths may be deep.
    while (node != nullptr && ChildRest(node->path, path) != nullptr) {
        PresetNode* next = nullptr;
        for (PresetNode* child : node->children) {
            if (child->path == path)
                return child;
            if (next == nullptr && ChildRest(child->path, path) != nullptr)
                next = child;
        }
        node = next;
    }
    return nullptr;
}

PresetNode* PresetDB::AddNode(PString const& path)
{
    if (fRootNode == nullptr || fRootPath.IsEmpty())
        return nullptr;
    return AddNode_recursor(fRootNode, path);
}

PresetNode* PresetDB::AddNode_recursor(PresetNode* node, PString const& path)
{
    while (node != nullptr) {
        if (path == node->path)
            return node;
        char const* rest = ChildRest(node->path, path);
        if (rest == nullptr)
            return nullptr;
        char const* slash = std::strchr(rest, '/');
        std::size_t const length =
            slash != nullptr ? static_cast<std::size_t>(slash - rest) : std::strlen(rest);
        if (!IsPlainFolderName(rest, length, false))
            return nullptr;
        PString childPath = node->path + "/";
        childPath.Append(rest, static_cast<int>(length));
        PresetNode* child = ChildWithPath(node, childPath);
        // One call creates one level: the scan visits a folder before its
        // sub-folders.
        if (child == nullptr)
            return NewChildNode(node, childPath);
        node = child;
    }
    return nullptr;
}

PresetNode* PresetDB::CreateNodeForPath(PString const& path)
{
    if (fRootNode == nullptr || fRootPath.IsEmpty())
        return nullptr;
    if (PresetNode* existing = FindNode(path))
        return existing;
    // Only folders below the root, named plainly: the node's path is where
    // preset files will be written.
    char const* rest = ChildRest(fRootNode->path, path);
    if (rest == nullptr)
        return nullptr;
    for (char const* part = rest;;) {
        char const* slash = std::strchr(part, '/');
        std::size_t const length =
            slash != nullptr ? static_cast<std::size_t>(slash - part) : std::strlen(part);
        if (!IsPlainFolderName(part, length, true))
            return nullptr;
        if (slash == nullptr)
            break;
        part = slash + 1;
    }
    PresetNode* node = fRootNode;
    for (char const* part = rest;;) {
        char const* slash = std::strchr(part, '/');
        std::size_t const length =
            slash != nullptr ? static_cast<std::size_t>(slash - part) : std::strlen(part);
        PString childPath = node->path + "/";
        childPath.Append(part, static_cast<int>(length));
        PresetNode* child = ChildWithPath(node, childPath);
        node = child != nullptr ? child : NewChildNode(node, childPath);
        if (slash == nullptr)
            return node;
        part = slash + 1;
    }
}

PresetNode* PresetDB::LocalPresetsNode()
{
    if (fRootNode == nullptr)
        return nullptr;
    PString const path = fRootNode->path + "/" + kLocalPresetsFolder;
    PresetNode* node = ChildWithPath(fRootNode, path);
    return node != nullptr ? node : NewChildNode(fRootNode, path);
}

PresetNode* PresetDB::OnlinePresetsNode()
{
    if (fRootNode == nullptr)
        return nullptr;
    PString const path = fRootNode->path + "/" + kOnlinePresetsFolder;
    PresetNode* node = ChildWithPath(fRootNode, path);
    return node != nullptr ? node : NewChildNode(fRootNode, path);
}

PString PresetDB::ConvertPathToRelative(PString const& path) const
{
    if (fRootPath.IsEmpty())
        return path;
    if (path == fRootPath)
        return PString();
    char const* rest = ChildRest(fRootPath, path);
    return rest != nullptr ? PString(rest) : path;
}

// --- File names -----------------------------------------------------------------

PString PresetDB::PresetFileNameForName(PString const& name)
{
    char const* text = name.String();
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(kMaxFileNameStemBytes)) {
        length = kMaxFileNameStemBytes;
        // Never cut a UTF-8 sequence in two.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            length--;
    }
    std::string stem(text, length);
    for (char& c : stem) {
        auto const byte = static_cast<unsigned char>(c);
        if (IsControlCharacter(byte) || std::strchr("/\\:*?\"<>|", c) != nullptr)
            c = '_';
    }
    // A leading '.' would hide the file from the scan; "." and ".." cannot
    // come out since the suffix always follows.
    if (stem.empty())
        stem.push_back('_');
    else if (stem[0] == '.')
        stem[0] = '_';
    stem += kFileExtension;
    return PString(stem);
}

bool PresetDB::IsSafePresetFileName(PString const& fileName)
{
    char const* text = fileName.String();
    std::size_t const length = std::strlen(text);
    std::size_t const extension = std::strlen(kFileExtension);
    if (length <= extension || length > static_cast<std::size_t>(kMaxFileNameBytes) ||
        text[0] == '.')
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '/' || IsControlCharacter(c))
            return false;
    }
    // The scan matches the suffix without case, so files it found may be
    // rewritten and removed as well.
    return fileName.EndsWith(PString(kFileExtension), false);
}

PString PresetDB::SafePresetPath(PresetNode const* node, PString const& fileName) const
{
    if (node == nullptr || fRootNode == nullptr || fRootPath.IsEmpty() ||
        fRootNode->path != fRootPath || !IsSafePresetFileName(fileName))
        return PString();
    // The node must hang below this database's root through plain folder
    // names; each step up is shorter, so the walk ends.
    for (PresetNode const* step = node; step != fRootNode; step = step->parent) {
        if (step->parent == nullptr || !IsPlainChildOf(*step, *step->parent))
            return PString();
    }
    return node->path + "/" + fileName;
}

// --- Writing and deleting -------------------------------------------------------

int PresetDB::WritePreset(SynthPreset& preset, PresetNode* node)
{
    PString const path = SafePresetPath(node, preset.file_name);
    if (path.IsEmpty())
        return -1;
    PBuffer record;
    FlattenSynthPreset(preset, record, false);
    PBuffer const container = EncodePresetBuffer(record, kFileContainerTag);
    if (container.Position() <= 0)
        return -1;
    // Nodes made by LocalPresetsNode and CreateNodeForPath may have no folder
    // yet, nor the root itself on a first save in a fresh data folder: the
    // path was checked to lie below the root through plain folder names.
    (void)PFile::CreateFullPath(node->path.String());
    return container.Save(path) == 0 ? 0 : -1;
}

int PresetDB::AddNewUnsavedPreset(SynthPreset& preset, PString const& folderPath,
                                  std::uint64_t* outID)
{
    if (fRootPath.IsEmpty())
        return -1;
    PresetNode* node = folderPath.IsEmpty() ? LocalPresetsNode() : CreateNodeForPath(folderPath);
    if (node == nullptr || SafePresetPath(node, PresetFileNameForName(preset.name)).IsEmpty())
        return -1;
    preset.file_name = PresetFileNameForName(preset.name);
    preset.folder = node;

    SynthPreset* stored = FindPreset(node, preset.file_name);
    if (stored != nullptr) {
        *stored = preset;
    } else {
        stored = new SynthPreset(preset);
        fOwnedPresets.AddItem(stored); // takes ownership
        fPresets.AddItem(stored);
    }
    std::uint64_t const id = GetUniquePresetID();
    stored->id = id;
    preset.id = id;
    if (outID != nullptr)
        *outID = id;
    SortPresets();
    // The preset stays in the list when the write fails, as it is in memory.
    return WritePreset(*stored, node);
}

int PresetDB::SavePresetUnderNewName(SynthPreset& preset, PString const& newName)
{
    if (preset.folder == nullptr || (preset.flags & SynthPreset::kFlagOnline) != 0)
        return -1;
    PresetNode* node = preset.folder;
    PString const newFileName = PresetFileNameForName(newName);
    PString const newPath = SafePresetPath(node, newFileName);
    if (newPath.IsEmpty())
        return -1;
    PString oldPath;
    if (!preset.file_name.IsEmpty()) {
        oldPath = SafePresetPath(node, preset.file_name);
        if (oldPath.IsEmpty())
            return -1;
    }
    // Another preset's file is not overwritten: both would name one file.
    SynthPreset const* holder = FindPreset(node, newFileName);
    if (holder != nullptr && holder != &preset)
        return -1;

    // Written from a copy, so a failure leaves the preset as it was.
    SynthPreset renamed(preset);
    renamed.name = newName;
    renamed.file_name = newFileName;
    if (WritePreset(renamed, node) != 0)
        return -1;
    preset = renamed;
    if (!oldPath.IsEmpty() && oldPath != newPath) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(oldPath.String()), error);
    }
    SortPresets();
    return 0;
}

int PresetDB::DeletePreset(SynthPreset* preset)
{
    if (preset == nullptr ||
        (preset->flags & (SynthPreset::kFlagFactory | SynthPreset::kFlagOnline)) != 0 ||
        preset->folder == nullptr || preset->file_name.IsEmpty())
        return -1;
    PString const path = SafePresetPath(preset->folder, preset->file_name);
    if (path.IsEmpty())
        return -1;
    // A file already gone is fine; one that stays is reported, or the preset
    // would vanish from the list and come back with the next scan.
    std::filesystem::path const file(path.String());
    std::error_code error;
    auto const status = std::filesystem::symlink_status(file, error);
    if (std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status) || !std::filesystem::remove(file, error) || error)
            return -1;
    }
    fPresets.RemoveItem(preset);
    return 0;
}

// --- Finding --------------------------------------------------------------------

SynthPreset* PresetDB::FindPreset(PresetNode* node, PString const& fileName) const
{
    return fPresets.FindFirst([node, &fileName](SynthPreset* preset) {
        return preset->folder == node && preset->file_name == fileName;
    });
}

SynthPreset* PresetDB::FindPresetByName(PresetNode* node, PString const& name) const
{
    return fPresets.FindFirst([node, &name](SynthPreset* preset) {
        return preset->folder == node && preset->name == name;
    });
}

SynthPreset* PresetDB::FindPresetByName(char const* folderPath, PString const& name) const
{
    if (folderPath == nullptr)
        return nullptr;
    return fPresets.FindFirst([folderPath, &name](SynthPreset* preset) {
        return preset->folder != nullptr && preset->folder->path == folderPath &&
               preset->name == name;
    });
}

SynthPreset* PresetDB::FindPresetByID(std::uint64_t id) const
{
    return fPresets.FindFirst([id](SynthPreset* preset) { return preset->id == id; });
}

// --- Order ----------------------------------------------------------------------

void PresetDB::SortPresets()
{
    fPresets.Sort(
        [](SynthPreset* a, SynthPreset* b) { return a->name.CompareCaseInsensitive(b->name) < 0; });
}

void PresetDB::SortNodes(PresetNode* node)
{
    if (node == nullptr)
        node = fRootNode;
    if (node == nullptr)
        return;
    node->children.Sort(
        [](PresetNode* a, PresetNode* b) { return FolderNameBefore(a->Name(), b->Name()); });
}
