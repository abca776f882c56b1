#pragma once

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"
#include "presets/PresetVocabulary.h"
#include "presets/SynthPreset.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// One folder of the preset tree (a bank of the browser). A folder's name is
// the part of its path after the last '/'.
struct PresetNode {
    PresetNode* parent = nullptr;    // null for the root node
    PString path;                    // full path: the root path, then "/<name>" per level
    std::uint32_t total_count = 0;   // presets here and below, as counted by the last filter
    std::uint32_t visible_count = 0; // how many of them passed it
    TObjectList<PresetNode*> children;
    PString cached_last_full_path;
    float list_position = 0.0f;        // the browser's scroll position
    std::uint8_t expanded[2] = {1, 0}; // the browser's expanded state, one per tree list

    // Sets both counts of every node below this one to 0, depth-first.
    void ResetNumberOfPresetsForChildren();
    // The part of the path after its last '/'.
    PString Name() const;
};

// The catalogue of whole-sound presets: the preset files found below the
// root folder ("Presets" of the data folder), mirrored as a tree of
// folders, one flat list of presets sorted by name, and the authors met.
//
// Files: every preset lives in "<folder path>/<file name>" where the folder
// is a node of this database's tree and the file name is "<name>.vaxo"
// made safe by PresetFileNameForName. Nothing is ever written, listed or
// removed outside the root folder.
//
// Threads: every operation runs on the editor's threads (one at a time),
// with two exceptions. LoadSharedPresets reads the repository's answer on a
// fetch thread into a database of its own and leaves it pending;
// AdoptFetchedPresets, called on the editor's thread, moves the presets into
// the lists and the tree, so nothing the editor reads changes under it. And
// a publication (SaveSharedPresets) is sent from a thread of its own with a
// copy of what it sends; one not accepted is kept (process-wide, and in the
// folder's kPendingPublicationFileName) and sent again by the next fetch.
//
// Lifetime: the database may outlive the editors that show it, one after
// the other (the plug-in unit keeps it for the instance). An editor opens
// it as it begins (Reopen, naming itself as the listener of fetches) and
// closes it as it goes (SetClosing), both on the editor's thread. Fetch
// callbacks run on the fetch thread under the fetch state's callback
// mutex, which SetClosing and Reopen take too: once SetClosing returns, no
// callback given so far runs or will run, so they may name the editor that
// goes. A fetch started before the last Reopen reports to that Reopen's
// listener, never to the callback it was started with.
class PresetDB
{
public:
    // The exchange with a preset repository: request kFetchSharedRequest
    // (the buffer comes back holding the reply, its position at the end) or
    // kPublishSharedRequest (the buffer holds a 'B100' container, `query`
    // "id=%X&nm=%s"). 0 for success. `cancel`, when set, asks a running
    // exchange to end early. Called on the fetch and publication threads.
    using Transport = std::function<int(signed char request, PBuffer& buffer, char const* query,
                                        std::atomic<bool> const* cancel)>;
    using FetchCallback = std::function<void(int status)>;
    static constexpr signed char kFetchSharedRequest = 100;
    static constexpr signed char kPublishSharedRequest = 101;

    // 'PRST', 'Prst', 'A100' and 'B100' as native 32-bit values.
    static constexpr std::uint32_t kRecordTag = 0x50525354u;
    static constexpr std::uint32_t kOldRecordTag = 0x50727374u;
    static constexpr std::uint32_t kFileContainerTag = 0x41313030u;
    static constexpr std::uint32_t kExchangeContainerTag = 0x42313030u;
    // Bit 31 of an id: the preset came from the preset repository.
    static constexpr std::uint64_t kOnlineIDBit = 0x80000000ull;
    static constexpr int kMaxScanDepth = 12;

    static constexpr char const* kFileExtension = ".vaxo";
    static constexpr char const* kFilePattern = "*.vaxo";
    static constexpr char const* kLocalPresetsFolder = "Local Presets";
    static constexpr char const* kOnlinePresetsFolder = "Online Presets";
    static constexpr char const* kOnlinePresetsErrorFolder = "Online Presets (Error)";
    static constexpr char const* kFavouritesFileName = "User.db";
    // A publication the repository has not accepted yet, kept for the next
    // fetch to send again: its 'B100' container, then its query text.
    static constexpr char const* kPendingPublicationFileName = "Publication.pending";
    static constexpr long long kMaxPendingPublicationBytes = 40ll << 20;
    // The largest files read: a preset file (one or a few presets), and the
    // favourites file (over a million records).
    static constexpr long long kMaxPresetFileBytes = 268435456;
    static constexpr long long kMaxFavouritesFileBytes = 16777216;
    static constexpr char const* kOnlineSource = "online";

    // Scans the root folder (no scan for an empty path).
    explicit PresetDB(PString const& rootPath);
    // Marks the database closing, cancels a running fetch and waits for it
    // a fraction of a second at most (a fetch still running then finishes
    // on its own and its result is dropped), then Cleanup (which may
    // publish) and frees everything.
    ~PresetDB();
    PresetDB(PresetDB const&) = delete;
    PresetDB& operator=(PresetDB const&) = delete;

    // --- Records and containers -------------------------------------------
    // Copies the fields into the property list and appends a 'PRST' record
    // (without the data when metadataOnly). Sets the preset's version to
    // the stored version.
    void FlattenSynthPreset(SynthPreset& preset, PBuffer& output, bool metadataOnly);
    // Reads one 'PRST' or 'Prst' record at the buffer's position into the
    // preset. 0, or -1 when no record could be read (the preset unchanged).
    [[nodiscard]] int UnflattenSynthPreset(SynthPreset& preset, PBuffer& input, bool metadataOnly);
    static void WrapSynthPreset(Object const& metadata, PBuffer const& data, PBuffer& output,
                                bool metadataOnly);
    [[nodiscard]] static int UnwrapSynthPreset(Object& metadata, PBuffer& data, PBuffer& input,
                                               bool metadataOnly);
    // The container ('A100' or 'B100') of the content's bytes [0, position),
    // exactly its length and positioned at its end; empty on failure.
    static PBuffer EncodePresetBuffer(PBuffer content, std::uint32_t tag);
    // Reads every container and record from the buffer's position on and
    // adds the presets to the list under the folder; `source` is the file's
    // path (its last component becomes the file name) or kOnlineSource.
    // 0, or -1 on a container that does not decompress or an unknown tag;
    // presets read before the fault stay.
    [[nodiscard]] int AddAllPresetsFromBuffer(PresetNode* folder, PBuffer& input,
                                              PString const& source);
    // Machine number in the upper half, the counter in the lower half. The
    // lower half of a local id never has bit 31, so local ids never equal
    // an online one.
    std::uint64_t GetUniquePresetID();
    // A new preset owned by the caller: a new id, "New Preset", user flag and
    // the creation date and time in its "datetime" item.
    SynthPreset* CreateNewPreset();

    // --- Tree, scan, files ---------------------------------------------------
    void ScanPresets(PString const& rootPath);
    // Writes the favourites file, then clears the shared-fetch flag.
    void Cleanup();
    PresetNode* FindNode(PString const& path) const;
    PresetNode* CreateNodeForPath(PString const& path);
    PresetNode* AddNode(PString const& path);
    PresetNode* AddNode_recursor(PresetNode* node, PString const& path);
    PresetNode* FindNode_recursor(PresetNode* node, PString const& path) const;
    PresetNode* LocalPresetsNode();
    PresetNode* OnlinePresetsNode();
    PString ConvertPathToRelative(PString const& path) const;

    void ScanPresetFiles_recursor(PString const& rootPath, PString const& folderPath, int depth,
                                  int maximumDepth);
    void LoadPresetFile(PresetNode* node, PString const& filePath);
    // Writes the preset's file into the node's folder through a temporary
    // file and a rename. 0, or -1 when the file name or the folder is not
    // safe or the file could not be written whole.
    [[nodiscard]] int WritePreset(SynthPreset& preset, PresetNode* node);
    // Stores the preset under the folder ("Local Presets" for an empty
    // path): replaces the preset of the same file name there or adds a copy,
    // gives it a new id (written to the preset and to *outID) and writes the
    // file. 0, or -1 when the folder or name is refused or the write failed.
    int AddNewUnsavedPreset(SynthPreset& preset, PString const& folderPath, std::uint64_t* outID);
    // Renames the stored preset's file to the file name of `newName` and
    // rewrites it: the old file is removed only after the new one was written
    // whole. 0, or -1 with the preset's name, file name and old file as they
    // were.
    [[nodiscard]] int SavePresetUnderNewName(SynthPreset& preset, PString const& newName);
    // Removes a user preset's file and takes it out of the list (the record
    // stays valid). -1 for factory and online presets, presets without a
    // file and unsafe paths.
    [[nodiscard]] int DeletePreset(SynthPreset* preset);
    SynthPreset* FindPreset(PresetNode* node, PString const& fileName) const;
    SynthPreset* FindPresetByName(PresetNode* node, PString const& name) const;
    SynthPreset* FindPresetByName(char const* folderPath, PString const& name) const;
    SynthPreset* FindPresetByID(std::uint64_t id) const;

    void SortPresets();
    void SortNodes(PresetNode* node);

    // The file name a preset of this name is stored under: the name with
    // path separators, control characters and the characters file systems
    // refuse replaced by '_', a leading '.' replaced by '_', cut to a length
    // every file system takes, then ".vaxo". Never empty, never "." or "..".
    static PString PresetFileNameForName(PString const& name);
    // True for a file name this database writes or removes: no '/', no
    // control characters, not beginning with '.', ending in ".vaxo".
    static bool IsSafePresetFileName(PString const& fileName);

    // --- Shared presets ------------------------------------------------------------
    // The repository exchange; an empty one (the default) means no
    // repository: nothing is fetched or published. Any thread.
    void SetTransport(Transport transport);
    bool HasTransport() const;
    // Starts the fetch on an "async" thread and returns at once: 0, or -1
    // when there is no transport, no thread or the database is closing
    // (nothing then happens). The callback runs on the fetch thread with the
    // transport's status once the result waits for AdoptFetchedPresets,
    // unless the database is closing by then or has been reopened since
    // (the listener of the reopening hears instead); SetClosing waits for a
    // callback that is running.
    int LoadSharedPresets(FetchCallback callback);
    // Takes in a finished fetch (the editor's thread): presets under
    // "Online Presets", or that folder renamed "Online Presets (Error)";
    // then sorts the lists and reads the favourites again. False when no
    // fetch result was waiting; else the fetch's status goes to *status.
    bool AdoptFetchedPresets(int* status = nullptr);
    // What the fetch thread does with the transport's answer: for status 0
    // reads the reply's bytes [0, position) into a pending result. A reply
    // that does not read whole keeps the presets read before the damage
    // and turns the status into kSharedReplyDamaged. Answers the status the
    // result holds. Replaces a result not yet adopted. When `cancel` (may be
    // null) is set before the read ends, the result is the status
    // kRepositoryCancelled of PresetRepository.h with no presets.
    int SetFetchReply(int status, PBuffer const& reply, std::atomic<bool> const* cancel = nullptr);
    static constexpr int kSharedReplyDamaged = -20;
    // Publishes the shared user presets, or withdraws this machine's earlier
    // publication when none is left; nothing when neither applies or there
    // is no transport. The exchange runs on a thread of its own. Until the
    // repository accepts it the publication is kept, for this folder and
    // process and in the folder's kPendingPublicationFileName, replacing an
    // older one kept; the next fetch sends it again first.
    void SaveSharedPresets();
    // Sends the kept publication of this database's folder again (from
    // memory, else from its file) and lets it go once it is accepted: the
    // transport's status, or -1 when none was kept or it is being sent
    // right now. Called by the fetch thread before it fetches.
    int RetryKeptPublication(Transport const& transport);
    // Whether a publication of this database's folder waits to be accepted.
    bool HasKeptPublication() const;
    // A new list (the caller's) of the shared user presets, in list order.
    TList<SynthPreset*>* QuerySharedPresets() const;
    // What SaveSharedPresets would send: false when nothing is to be sent.
    bool BuildSharedPublication(PBuffer& container, PString& query);
    // The publication's query text: "id=%X&nm=%s" with the author's spaces
    // turned into '_'.
    static PString SharedPublicationQuery(std::uint32_t machine, PString const& author);
    // Publications still being sent (by every database of the process).
    static int CountSharedPublications();
    // Waits until no publication is being sent, at most the time given:
    // true when none is. With `cancel`, publications still running after
    // the wait are asked to end and waited for as long again.
    static bool WaitForSharedPublications(int timeoutMilliseconds, bool cancel = false);

    // --- Vocabulary -------------------------------------------------------------
    static TArrayInit<InstrumentType> InstrumentTypesSorted();
    static TArrayInit<PresetTag> PresetTagsSorted();
    static TArrayInit<PresetTag> const& PresetSynthesizedTags();
    static TArrayInit<PresetTag> PresetSynthesizedTagsSorted();

    // --- Favourites, filter, queries, information text ------------------------
    void SaveFavouriteFlags();
    void LoadFavouriteFlags();
    void ApplyFilter(std::uint32_t instrumentType, std::uint64_t tagMask, PString const& author,
                     PString const& search);
    void QueryPresets(PresetNode* node, TList<SynthPreset*>& output) const;
    void QueryPresetsUnderRootNode(PresetNode* node, TList<SynthPreset*>& output) const;
    void QueryNodes(PresetNode* node, TList<PresetNode*>** output) const;
    void SetCachedLastFullPath(PString const& fullPath);
    void GetCachedLastFullPath(PString& fullPath) const;
    // The styled description; the preset's own texts are escaped so that
    // they show as written and cannot add mark-up. Each is shown up to a
    // length (kMostInfoFieldBytes, the notes kMostInfoNotesBytes) and then
    // "...", which bounds the cost of laying the description out; the
    // preset keeps its texts whole.
    PString GetPresetInfo(SynthPreset const& preset) const;
    static constexpr int kMostInfoFieldBytes = 256;
    static constexpr int kMostInfoNotesBytes = 8192;

    // --- State ------------------------------------------------------------------
    PString const& RootPath() const { return fRootPath; }
    PresetNode* RootNode() const { return fRootNode; }
    TList<SynthPreset*>& Presets() { return fPresets; }
    TList<SynthPreset*> const& Presets() const { return fPresets; }
    TObjectList<PString*> const& Authors() const { return fAuthors; }
    std::uint32_t IdentifierCounter() const { return fIdentifierCounter; }
    // The preset the browser highlights (by id) and the editor selected,
    // loaded or saved last; a database record, or null. A deleted record
    // stays allocated, so the pointer stays valid while the database lives.
    SynthPreset* SelectedPreset() const { return fSelectedPreset; }
    void SetSelectedPreset(SynthPreset* preset) { fSelectedPreset = preset; }
    std::uint64_t SharedChecksum() const { return fSharedChecksum; }
    void SetSharedChecksum(std::uint64_t checksum) { fSharedChecksum = checksum; }
    bool SharedFetchStarted() const { return fSharedFetchStarted; }
    void SetSharedFetchStarted(bool started) { fSharedFetchStarted = started; }
    // The editor that showed the database goes: once it returns, no fetch
    // callback nor listener runs or will run (the listener is let go), no
    // fetch starts, and adopted presets keep the favourite flags they have.
    void SetClosing();
    // The next editor takes the database over: it is no longer closing, and
    // `listener` hears of the fetches that end from now on but were started
    // before (by an editor that has gone), in place of their callbacks; a
    // fetch still running then reaches the new editor. Replaces an earlier
    // listener. The editor's thread.
    void Reopen(FetchCallback listener);
    bool IsClosing() const;

private:
    friend class PresetDBTestAccess;

    // Reads the buffer as the public form does; when `cancel` (may be null)
    // is set, the read stops at the next container or record with -1.
    int AddAllPresetsFromBuffer(PresetNode* folder, PBuffer& input, PString const& source,
                                std::atomic<bool> const* cancel);

    // --- Records: reading helpers ------------------------------------------------
    // What one read may still spend (records, containers and the bytes they
    // inflate), in proportion to the input's bytes; the levels of nested
    // containers share it. Reads one buffer level; `depth` counts the
    // containers around it, so a file cannot drive the reader deep.
    struct ReadBudget;
    int AddAllPresetsFromBuffer(PresetNode* folder, PBuffer& input, PString const& source,
                                int depth, ReadBudget& budget);

    // The full path of a preset's file in the node's folder, or empty when
    // the node is not in this tree below the root or the name is not safe.
    PString SafePresetPath(PresetNode const* node, PString const& fileName) const;
    void DeleteTree();

    PString fRootPath;
    std::uint32_t fIdentifierCounter = 1;
    TList<SynthPreset*> fPresets;
    // Every preset record this database created; freed with the database,
    // so records taken out of the list stay valid while it lives.
    TObjectList<SynthPreset*> fOwnedPresets;
    PresetNode* fRootNode = nullptr;
    bool fSharedFetchStarted = false;
    std::uint64_t fSharedChecksum = 0;
    SynthPreset* fSelectedPreset = nullptr;
    TObjectList<PString*> fAuthors;

    mutable std::mutex fTransportMutex; // guards fTransport
    Transport fTransport;
    // A finished fetch waiting for AdoptFetchedPresets: the transport's
    // status and, for 0, the presets read from the reply, kept in a database
    // of their own so that reading them touched nothing of this one.
    struct FetchResult {
        int status = -1;
        std::unique_ptr<PresetDB> presets;
    };
    // What a fetch thread shares with the database, owned by both: a fetch
    // that outlives the database (a network that ignores cancellation)
    // reports into it and touches nothing else.
    struct FetchState;
    static std::shared_ptr<FetchState> NewFetchState();
    std::shared_ptr<FetchState> fFetch = NewFetchState();
    // The destructor's part: cancels a running fetch, keeps new ones from
    // starting and waits for the running one a fraction of a second at most.
    void EndFetches();

    // The fetch thread's work between taking and giving back the fetch lock.
    // `root` is the folder whose kept publication goes first.
    // `opening` is the count of reopenings when the fetch started.
    static void RunSharedFetch(std::shared_ptr<FetchState> const& state, Transport const& transport,
                               FetchCallback const& callback, std::uint64_t opening,
                               std::string const& root);
    // RetryKeptPublication for the folder `root`, cancelled by `cancel`.
    static int RetryKeptPublicationOf(std::string const& root, Transport const& transport,
                                      std::atomic<bool> const* cancel);
    // The most the destructor waits for a running fetch once it has been
    // asked to end.
    static constexpr int kCloseWaitMilliseconds = 250;
};
