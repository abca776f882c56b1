// Shared presets: the fetch of every user's publications into "Online
// Presets", and the publication of this machine's shared user presets.

#include "framework/KernelKit/PThread.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "presets/PresetRepository.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>

namespace
{

// A user preset the user publishes: shared and user, not online.
constexpr std::uint32_t kPublishedUserMask = 0xE;
constexpr std::uint32_t kPublishedUserBits = SynthPreset::kFlagShared | SynthPreset::kFlagUser;

bool IsPublishedUserPreset(SynthPreset const* preset)
{
    return preset != nullptr && (preset->flags & kPublishedUserMask) == kPublishedUserBits;
}

// A publication the repository has not accepted yet: sent again at the
// next fetch until it is, unless a newer one replaces it first.
struct KeptPublication {
    PBuffer container;
    PString query;
    std::uint64_t generation = 0; // tells a newer publication from this one
};

// Publications in flight, process-wide: a library must not be unloaded
// under one. The kept publications by preset folder (an empty path for a
// database without one), mirrored in the folder's kPendingPublicationFileName
// so that they outlive the process.
struct Publications {
    std::mutex mutex;
    std::condition_variable condition;
    int running = 0;
    std::atomic<bool> cancel{false};
    std::map<std::string, KeptPublication> kept;
    std::uint64_t generation = 0;
    // Held for a whole exchange and the kept publications' files: sent one
    // at a time, an older publication never reaches the repository (or the
    // disk) after a newer one.
    std::mutex sendMutex;
};

Publications& PublicationsInFlight()
{
    static Publications sPublications;
    return sPublications;
}

// The kept publication's file: its 'B100' container as sent, then the
// query text. Empty for a database without a folder.
std::string PendingPublicationPath(std::string const& root)
{
    return root.empty() ? std::string() : root + "/" + PresetDB::kPendingPublicationFileName;
}

// The kept publication of `root`, taken from its file; false when there is
// none or the file is not one this code wrote.
bool ReadPendingPublication(std::string const& root, PBuffer& container, PString& query)
{
    if (root.empty())
        return false;
    PBuffer file;
    if (file.Load(PendingPublicationPath(root).c_str(), false,
                  PresetDB::kMaxPendingPublicationBytes) != 0 ||
        file.Size() < 12)
        return false;
    std::uint32_t header[3] = {0, 0, 0};
    std::memcpy(header, file.Data(), sizeof header);
    const long long containerBytes = 12 + static_cast<long long>(header[2]);
    if (header[0] != PresetDB::kExchangeContainerTag || containerBytes > file.Size())
        return false;
    const auto queryBytes = static_cast<std::size_t>(file.Size() - containerBytes);
    char const* text = reinterpret_cast<char const*>(file.Data()) + containerBytes;
    if (queryBytes < 3 || std::memchr(text, '\0', queryBytes) != nullptr ||
        std::strncmp(text, "id=", 3) != 0)
        return false;
    // An owned copy of the container's bytes (the file's go with it),
    // positioned at their end as a container built for sending is.
    const PBuffer bytes(file.Data(), static_cast<int>(containerBytes));
    container = bytes;
    if (container.Size() != bytes.Size())
        return false;
    container.SetPosition(static_cast<int>(containerBytes));
    query = PString(std::string(text, queryBytes).c_str());
    return true;
}

// Makes `container` and `query` the kept publication of `root`, replacing
// an older one: its generation. The caller holds the publications' mutex.
std::uint64_t KeepPublication(Publications& publications, std::string const& root,
                              PBuffer const& container, PString const& query)
{
    const std::uint64_t generation = ++publications.generation;
    KeptPublication& kept = publications.kept[root];
    kept.container = container; // a copy keeps the position
    kept.query = query;
    kept.generation = generation;
    return generation;
}

// Whether `generation` is still the kept publication of `root`.
bool IsKeptPublication(Publications& publications, std::string const& root,
                       std::uint64_t generation)
{
    std::lock_guard<std::mutex> lock(publications.mutex);
    auto found = publications.kept.find(root);
    return found != publications.kept.end() && found->second.generation == generation;
}

// Sends the publication `generation` of `root`, unless a newer one has
// taken its place: kept (in memory and, with `writeFile`, on disk) until the
// repository accepts it. 0 when it did. The caller holds the send mutex.
int SendPublication(PresetDB::Transport const& transport, std::string const& root,
                    PBuffer const& container, PString const& query, std::uint64_t generation,
                    std::atomic<bool> const* cancel, bool writeFile)
{
    Publications& publications = PublicationsInFlight();
    if (!IsKeptPublication(publications, root, generation))
        return -1;
    if (writeFile && !root.empty()) {
        PBuffer file(container);
        file += query.String();
        // Without its closing NUL: the query runs to the end of the file.
        file.SetPosition(file.Position() - 1);
        // Not saved, the publication is still kept in memory.
        (void)file.Save(PendingPublicationPath(root).c_str());
    }
    PBuffer sent(container);
    const int status = transport(PresetDB::kPublishSharedRequest, sent, query.String(), cancel);

    std::lock_guard<std::mutex> lock(publications.mutex);
    auto found = publications.kept.find(root);
    if (status != 0 || found == publications.kept.end() || found->second.generation != generation)
        return status; // refused, or a newer publication took its place
    publications.kept.erase(found);
    if (!root.empty()) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(PendingPublicationPath(root)), error);
    }
    return status;
}

} // namespace

// The fetch lock is a counting semaphore of one, so that one fetch runs at a
// time; the closing flag is decided on under the callback mutex.
struct PresetDB::FetchState {
    std::mutex mutex; // guards the fetch lock's fields
    std::condition_variable condition;
    int count = 1;
    int starting = 0; // started by LoadSharedPresets, not yet holding the lock
    // Set when the database ends: the transport and the reading of the
    // reply stop early.
    std::atomic<bool> cancel{false};
    // Held while the fetch thread decides on and runs its callback, and by
    // SetClosing and Reopen.
    std::mutex callbackMutex;
    // Set under callbackMutex; read without it by IsClosing.
    std::atomic<bool> closing{false};
    // Under callbackMutex: the count of reopenings, and the listener of the
    // last, which hears the fetches started before it.
    std::uint64_t opening = 0;
    FetchCallback listener;
    std::mutex resultMutex;
    std::unique_ptr<FetchResult> result; // under resultMutex

    void Take()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return count > 0; });
        count--;
        starting--;
    }
    void GiveBack()
    {
        std::lock_guard<std::mutex> lock(mutex);
        count++;
        condition.notify_all();
    }
    // True when no fetch runs or is on its way within the wait.
    bool WaitIdle(std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, wait, [this] { return count > 0 && starting == 0; });
    }
    // Reads a reply into the pending result; see SetFetchReply.
    int SetReply(int status, PBuffer const& reply, std::atomic<bool> const* stop);
};

std::shared_ptr<PresetDB::FetchState> PresetDB::NewFetchState()
{
    return std::make_shared<FetchState>();
}

void PresetDB::SetClosing()
{
    FetchCallback dropped;
    {
        // Under the callback mutex: a fetch deciding on its callback either
        // saw the flag clear and has finished the callback when this
        // returns, or sees it set and makes none.
        std::lock_guard<std::mutex> lock(fFetch->callbackMutex);
        fFetch->closing.store(true, std::memory_order_release);
        dropped = std::exchange(fFetch->listener, nullptr);
    }
}

void PresetDB::Reopen(FetchCallback listener)
{
    FetchCallback dropped;
    {
        // A fetch that decides after this sees the new opening: one started
        // before reports to the new listener, not to its own callback,
        // whose editor may have gone.
        std::lock_guard<std::mutex> lock(fFetch->callbackMutex);
        dropped = std::exchange(fFetch->listener, std::move(listener));
        fFetch->opening++;
        fFetch->closing.store(false, std::memory_order_release);
    }
}

bool PresetDB::IsClosing() const
{
    return fFetch->closing.load(std::memory_order_acquire);
}

void PresetDB::SetTransport(Transport transport)
{
    std::lock_guard<std::mutex> lock(fTransportMutex);
    fTransport = std::move(transport);
}

bool PresetDB::HasTransport() const
{
    std::lock_guard<std::mutex> lock(fTransportMutex);
    return static_cast<bool>(fTransport);
}

void PresetDB::EndFetches()
{
    // Closing keeps new fetches from starting. A fetch that does not end
    // within the wait (a transport that ignores the request) keeps its own
    // reference to the state and reports into it; its result goes with it.
    SetClosing();
    fFetch->cancel.store(true, std::memory_order_release);
    (void)fFetch->WaitIdle(std::chrono::milliseconds(kCloseWaitMilliseconds));
}

int PresetDB::LoadSharedPresets(FetchCallback callback)
{
    Transport transport;
    {
        std::lock_guard<std::mutex> lock(fTransportMutex);
        transport = fTransport;
    }
    if (!transport)
        return -1;
    std::shared_ptr<FetchState> state = fFetch;
    std::uint64_t opening = 0;
    {
        std::lock_guard<std::mutex> lock(state->callbackMutex);
        if (state->closing.load(std::memory_order_acquire))
            return -1;
        opening = state->opening;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->starting++;
    }
    // The thread holds the state, the transport and the callback, nothing of
    // this database.
    Async fetch(
        [state, transport = std::move(transport), callback = std::move(callback), opening,
         root = std::string(fRootPath.String())] {
            RunSharedFetch(state, transport, callback, opening, root);
        },
        10);
    if (fetch.Status() == 0)
        return 0;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->starting--;
    state->condition.notify_all();
    return -1;
}

void PresetDB::RunSharedFetch(std::shared_ptr<FetchState> const& state, Transport const& transport,
                              FetchCallback const& callback, std::uint64_t opening,
                              std::string const& root)
{
    state->Take();
    // A publication the repository has not accepted yet goes first.
    if (!state->cancel.load(std::memory_order_acquire))
        (void)RetryKeptPublicationOf(root, transport, &state->cancel);
    PBuffer reply;
    int status = kRepositoryCancelled;
    if (!state->cancel.load(std::memory_order_acquire))
        status = transport(kFetchSharedRequest, reply, nullptr, &state->cancel);
    status = state->SetReply(status, reply, &state->cancel);
    {
        // Checked and acted on under the callback mutex, which SetClosing
        // and Reopen take: a closing editor never hears from a fetch after
        // it, and a fetch started before the last reopening reports to the
        // editor that reopened the database.
        std::lock_guard<std::mutex> lock(state->callbackMutex);
        FetchCallback const& hearer = opening == state->opening ? callback : state->listener;
        if (!state->closing.load(std::memory_order_acquire) && hearer)
            hearer(status);
    }
    state->GiveBack();
}

int PresetDB::SetFetchReply(int status, PBuffer const& reply, std::atomic<bool> const* cancel)
{
    return fFetch->SetReply(status, reply, cancel);
}

int PresetDB::FetchState::SetReply(int status, PBuffer const& reply, std::atomic<bool> const* stop)
{
    auto cancelled = [stop] { return stop != nullptr && stop->load(std::memory_order_acquire); };
    auto fetched = std::make_unique<FetchResult>();
    fetched->status = status;
    if (status == 0 && !cancelled()) {
        // Read into a database of its own (no root, no scan): the editor
        // may be reading this one's lists meanwhile.
        fetched->presets = std::make_unique<PresetDB>(PString());
        const int received = std::max(0, reply.Position());
        if (received >= 2) {
            // A borrowed view of the bytes received, [0, position).
            PBuffer bytes(const_cast<std::uint8_t*>(reply.Data()), received);
            // A damaged reply keeps the presets read before the damage, and
            // shows as a failed fetch.
            if (fetched->presets->AddAllPresetsFromBuffer(fetched->presets->RootNode(), bytes,
                                                          PString(kOnlineSource), stop) != 0)
                fetched->status = kSharedReplyDamaged;
        }
    }
    // A cancelled fetch brings nothing, whatever it had read.
    if (status != kRepositoryCancelled && cancelled()) {
        fetched->status = kRepositoryCancelled;
        fetched->presets.reset();
    }
    status = fetched->status;
    std::lock_guard<std::mutex> lock(resultMutex);
    result = std::move(fetched);
    return status;
}

bool PresetDB::AdoptFetchedPresets(int* status)
{
    std::unique_ptr<FetchResult> result;
    {
        std::lock_guard<std::mutex> lock(fFetch->resultMutex);
        result = std::move(fFetch->result);
    }
    if (result == nullptr)
        return false;
    if (status != nullptr)
        *status = result->status;
    PresetNode* node = OnlinePresetsNode();
    if (node == nullptr)
        return true;
    if (result->status != 0)
        // The browser shows the folder under this name.
        node->path = fRootNode->path + "/" + kOnlinePresetsErrorFolder;
    if (result->presets != nullptr) {
        PresetDB& fetched = *result->presets;
        for (SynthPreset* preset : fetched.fPresets) {
            preset->folder = node;
            fOwnedPresets.AddItem(preset); // takes ownership
            fPresets.AddItem(preset);
        }
        // Owned here now: the fetched database lets go without deleting.
        fetched.fOwnedPresets.CustomMethod<0>();
        fetched.fPresets.MakeEmpty();
        for (PString* author : fetched.fAuthors) {
            bool known = false;
            for (PString* mine : fAuthors) {
                if (*mine == *author) {
                    known = true;
                    break;
                }
            }
            if (!known)
                fAuthors.AddItem(new PString(*author)); // takes ownership
        }
    }
    SortPresets();
    SortNodes(fRootNode);
    // Byte-wise, stable.
    fAuthors.Sort([](PString* a, PString* b) { return std::strcmp(a->String(), b->String()) < 0; });
    if (!IsClosing())
        LoadFavouriteFlags();
    return true;
}

TList<SynthPreset*>* PresetDB::QuerySharedPresets() const
{
    auto* shared = new TList<SynthPreset*>;
    for (SynthPreset* preset : fPresets) {
        if (IsPublishedUserPreset(preset))
            shared->AddItem(preset);
    }
    return shared;
}

bool PresetDB::BuildSharedPublication(PBuffer& container, PString& query)
{
    const std::uint32_t machine = GetVaxoHardwareID();
    bool published = false; // the fetched presets hold this machine's publication
    PBuffer content;
    PString author;
    for (SynthPreset* preset : fPresets) {
        if (preset == nullptr)
            continue;
        if ((preset->flags & SynthPreset::kFlagOnline) != 0 &&
            static_cast<std::uint32_t>(preset->id >> 32) == machine)
            published = true;
        if (!IsPublishedUserPreset(preset))
            continue;
        FlattenSynthPreset(*preset, content, false);
        if (author.IsEmpty())
            author = preset->author;
    }
    if (content.Position() == 0 && !published)
        return false;
    container = EncodePresetBuffer(content, kExchangeContainerTag);
    if (container.Position() == 0)
        return false;
    query = SharedPublicationQuery(machine, author);
    return true;
}

PString PresetDB::SharedPublicationQuery(std::uint32_t machine, PString const& author)
{
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(machine));
    // Spaces become '_'; nothing else is changed.
    return PString("id=") + id + "&nm=" + author.ReplaceChar(' ', '_');
}

void PresetDB::SaveSharedPresets()
{
    Transport transport;
    {
        std::lock_guard<std::mutex> lock(fTransportMutex);
        transport = fTransport;
    }
    if (!transport)
        return;
    PBuffer container;
    PString query;
    if (!BuildSharedPublication(container, query))
        return;

    // Kept until the repository accepts it, replacing an older one not yet
    // accepted (the repository replaces a machine's earlier publication
    // anyway); a publication that fails is sent again at the next fetch.
    // Sent from a thread of its own with copies: the host may be closing the
    // instrument on its main thread, which must not wait for the network.
    Publications& publications = PublicationsInFlight();
    const std::string root(fRootPath.String());
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(publications.mutex);
        publications.running++;
        generation = KeepPublication(publications, root, container, query);
    }
    Async publish(
        [transport = std::move(transport), container = std::move(container), query, root,
         generation]() mutable {
            Publications& done = PublicationsInFlight();
            {
                std::lock_guard<std::mutex> sending(done.sendMutex);
                (void)SendPublication(transport, root, container, query, generation, &done.cancel,
                                      true);
            }
            std::lock_guard<std::mutex> lock(done.mutex);
            done.running--;
            done.condition.notify_all();
        },
        10);
    if (publish.Status() != 0) {
        std::lock_guard<std::mutex> lock(publications.mutex);
        publications.running--;
        publications.condition.notify_all();
    }
}

int PresetDB::RetryKeptPublication(Transport const& transport)
{
    return RetryKeptPublicationOf(std::string(fRootPath.String()), transport, &fFetch->cancel);
}

int PresetDB::RetryKeptPublicationOf(std::string const& root, Transport const& transport,
                                     std::atomic<bool> const* cancel)
{
    if (!transport)
        return -1;
    Publications& publications = PublicationsInFlight();
    // A publication being sent right now is not waited for: this thread
    // must stay free to be cancelled. The next fetch tries again.
    std::unique_lock<std::mutex> sending(publications.sendMutex, std::try_to_lock);
    if (!sending.owns_lock())
        return -1;
    PBuffer container;
    PString query;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(publications.mutex);
        auto found = publications.kept.find(root);
        if (found != publications.kept.end()) {
            container = found->second.container;
            query = found->second.query;
            generation = found->second.generation;
        }
    }
    if (generation == 0) {
        // None in memory: one an earlier run of the program left on disk.
        PBuffer stored;
        PString storedQuery;
        if (!ReadPendingPublication(root, stored, storedQuery))
            return -1;
        std::lock_guard<std::mutex> lock(publications.mutex);
        if (publications.kept.count(root) != 0)
            return -1; // a newer one arrived meanwhile
        generation = KeepPublication(publications, root, stored, storedQuery);
        container = std::move(stored);
        query = storedQuery;
    }
    return SendPublication(transport, root, container, query, generation, cancel, false);
}

bool PresetDB::HasKeptPublication() const
{
    Publications& publications = PublicationsInFlight();
    std::lock_guard<std::mutex> lock(publications.mutex);
    return publications.kept.count(std::string(fRootPath.String())) != 0;
}

int PresetDB::CountSharedPublications()
{
    Publications& publications = PublicationsInFlight();
    std::lock_guard<std::mutex> lock(publications.mutex);
    return publications.running;
}

bool PresetDB::WaitForSharedPublications(int timeoutMilliseconds, bool cancel)
{
    Publications& publications = PublicationsInFlight();
    std::unique_lock<std::mutex> lock(publications.mutex);
    const auto wait = std::chrono::milliseconds(std::max(0, timeoutMilliseconds));
    if (publications.condition.wait_for(lock, wait, [&] { return publications.running == 0; }))
        return true;
    if (!cancel)
        return false;
    publications.cancel.store(true, std::memory_order_release);
    const bool ended =
        publications.condition.wait_for(lock, wait, [&] { return publications.running == 0; });
    if (ended)
        publications.cancel.store(false, std::memory_order_release);
    return ended;
}
