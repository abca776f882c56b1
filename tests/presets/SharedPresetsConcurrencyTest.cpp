// Shared presets: what a database publishes when it is destroyed, how a
// fetch's result reaches the lists only through AdoptFetchedPresets, the
// closing flag against a running callback, and fetches from HTTP servers on
// the loopback interface that fail in every way a network can.

#include "platform/net/PlatformHTTP.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "presets/PresetRepository.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PresetRepositoryServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using test_support::LoopbackServer;
using test_support::WaitUntil;

constexpr std::uint32_t kSharedUser = SynthPreset::kFlagShared | SynthPreset::kFlagUser;

// What a transport was asked, recorded from the fetch and publication
// threads.
struct Exchanges {
    struct Request {
        signed char code = 0;
        std::string query;
        std::vector<std::uint8_t> body;
    };
    std::mutex mutex;
    std::vector<Request> requests;
    PBuffer reply; // what a fetch answers
    int fetchStatus = 0;
    int publishStatus = 0;

    std::vector<Request> Taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    // What was asked so far, forgetting it.
    std::vector<Request> TakenAndCleared()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(requests, {});
    }
    void SetPublishStatus(int status)
    {
        std::lock_guard<std::mutex> lock(mutex);
        publishStatus = status;
    }
};

PresetDB::Transport Recording(std::shared_ptr<Exchanges> exchanges)
{
    return [exchanges](signed char code, PBuffer& buffer, char const* query,
                       std::atomic<bool> const*) {
        std::lock_guard<std::mutex> lock(exchanges->mutex);
        Exchanges::Request request;
        request.code = code;
        request.query = query != nullptr ? query : "";
        request.body.assign(buffer.Data(), buffer.Data() + buffer.Position());
        exchanges->requests.push_back(request);
        if (code == PresetDB::kFetchSharedRequest && exchanges->fetchStatus == 0) {
            const int size = exchanges->reply.Position();
            buffer.SetPosition(0);
            // An empty reply has no storage to copy from.
            if (size > 0) {
                EXPECT_EQ(buffer.MakeAvailable(size), 0);
                std::memcpy(buffer.Data(), exchanges->reply.Data(), static_cast<std::size_t>(size));
            }
            buffer.SetPosition(size);
        }
        return code == PresetDB::kPublishSharedRequest ? exchanges->publishStatus
                                                       : exchanges->fetchStatus;
    };
}

// A 'B100' container of presets with these names, authors and ids.
struct Published {
    char const* name;
    char const* author;
    std::uint64_t id;
};

PBuffer Container(std::vector<Published> const& presets)
{
    PresetDB scratch{PString()};
    PBuffer content;
    for (Published const& p : presets) {
        SynthPreset preset;
        preset.name = p.name;
        preset.author = p.author;
        preset.id = p.id;
        preset.flags = kSharedUser;
        scratch.FlattenSynthPreset(preset, content, false);
    }
    return PresetDB::EncodePresetBuffer(content, PresetDB::kExchangeContainerTag);
}

std::vector<std::string> Names(TList<SynthPreset*> const& list)
{
    std::vector<std::string> names;
    for (SynthPreset* preset : list) {
        if (preset != nullptr)
            names.emplace_back(preset->name.String());
    }
    return names;
}

// The names of the presets in a container's bytes.
std::vector<std::string> NamesIn(std::vector<std::uint8_t> bytes)
{
    PresetDB scratch{PString()};
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(scratch.AddAllPresetsFromBuffer(scratch.RootNode(), input, PString("x")), 0);
    return Names(scratch.Presets());
}

std::uint32_t ReadWord(std::vector<std::uint8_t> const& bytes, std::size_t at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

std::uint64_t LocalID(std::uint32_t counter)
{
    return (static_cast<std::uint64_t>(GetVaxoHardwareID()) << 32) | counter;
}

// A database over an empty temporary folder with presets made in memory;
// the test owns them and they outlive the database (its destructor reads
// them to publish and to save the favourites).
class SharedPresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
        ASSERT_NE(db->RootNode(), nullptr);
        exchanges = std::make_shared<Exchanges>();
        ASSERT_TRUE(PresetDB::WaitForSharedPublications(10000));
    }
    void TearDown() override
    {
        db.reset();
        EXPECT_TRUE(PresetDB::WaitForSharedPublications(10000));
    }

    SynthPreset* Add(char const* name, char const* author, std::uint64_t id, std::uint32_t flags)
    {
        presets.push_back(std::make_unique<SynthPreset>());
        SynthPreset* preset = presets.back().get();
        preset->name = name;
        preset->author = author;
        preset->id = id;
        preset->flags = flags;
        preset->folder = db->LocalPresetsNode();
        db->Presets().AddItem(preset);
        return preset;
    }

    // Destroys the database (which publishes) and waits for the
    // publication.
    std::vector<Exchanges::Request> Close()
    {
        db.reset();
        EXPECT_TRUE(PresetDB::WaitForSharedPublications(10000));
        return exchanges->Taken();
    }

    // Runs a fetch through the database and waits for its callback.
    int Fetch()
    {
        std::atomic<int> status{1};
        std::atomic<bool> called{false};
        EXPECT_EQ(db->LoadSharedPresets([&](int result) {
            status.store(result);
            called.store(true);
        }),
                  0);
        EXPECT_TRUE(WaitUntil([&] { return called.load(); }));
        return status.load();
    }

    test_support::TempFolder folder{"vaxo-shared"};
    std::vector<std::unique_ptr<SynthPreset>> presets;
    std::unique_ptr<PresetDB> db;
    std::shared_ptr<Exchanges> exchanges;
};

// --- publication --------------------------------------------------------------------------

TEST(SharedPresetsQuery, MachineNumberInUpperCaseHexAndAuthorWithUnderscores)
{
    EXPECT_STREQ(PresetDB::SharedPublicationQuery(0x0ABCDEF1u, PString("Two Words")).String(),
                 "id=ABCDEF1&nm=Two_Words");
    EXPECT_STREQ(PresetDB::SharedPublicationQuery(0xFEDCBA98u, PString("")).String(),
                 "id=FEDCBA98&nm=");
    // Only spaces change.
    EXPECT_STREQ(PresetDB::SharedPublicationQuery(0x1u, PString(" a&b ")).String(),
                 "id=1&nm=_a&b_");
}

TEST_F(SharedPresetsTest, AUserWhoNeverSharedSendsNothing)
{
    db->SetTransport(Recording(exchanges));
    Add("Mine", "Me", LocalID(1), SynthPreset::kFlagUser);
    // Shared but with its checksum already published.
    Add("Old", "Me", LocalID(2), kSharedUser);
    db->SetSharedChecksum(LocalID(2));
    EXPECT_TRUE(Close().empty());
}

TEST_F(SharedPresetsTest, SharedPresetsArePublishedWithTheFirstAuthorNamed)
{
    db->SetTransport(Recording(exchanges));
    Add("Not shared", "Nobody", LocalID(1), SynthPreset::kFlagUser);
    Add("Bell", "", LocalID(2), kSharedUser);
    Add("Pad", "Two Words", LocalID(3), kSharedUser);
    Add("Lead", "Other", LocalID(4), kSharedUser);
    const auto requests = Close();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, PresetDB::kPublishSharedRequest);
    EXPECT_EQ(requests[0].query,
              PresetDB::SharedPublicationQuery(GetVaxoHardwareID(), PString("Two Words")).String());
    EXPECT_NE(requests[0].query.find("&nm=Two_Words"), std::string::npos);
    ASSERT_GE(requests[0].body.size(), 12u);
    EXPECT_EQ(ReadWord(requests[0].body, 0), PresetDB::kExchangeContainerTag);
    EXPECT_EQ(NamesIn(requests[0].body), (std::vector<std::string>{"Bell", "Pad", "Lead"}));
}

TEST_F(SharedPresetsTest, UnsharingTheLastPresetWithdrawsThisMachinesPublication)
{
    exchanges->reply = Container({{"Pad", "Me", LocalID(3)}, {"Theirs", "Them", 0x1234ull << 32}});
    db->SetTransport(Recording(exchanges));
    SynthPreset* pad = Add("Pad", "Me", LocalID(3), kSharedUser);
    db->SetSharedChecksum(pad->id);
    ASSERT_EQ(Fetch(), 0);
    ASSERT_TRUE(db->AdoptFetchedPresets());
    pad->flags &= ~SynthPreset::kFlagShared;

    const auto requests = Close();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].code, PresetDB::kPublishSharedRequest);
    EXPECT_EQ(requests[1].query,
              PresetDB::SharedPublicationQuery(GetVaxoHardwareID(), PString()).String());
    // A 'B100' container whose content is empty.
    ASSERT_GE(requests[1].body.size(), 12u);
    EXPECT_EQ(ReadWord(requests[1].body, 0), PresetDB::kExchangeContainerTag);
    EXPECT_EQ(ReadWord(requests[1].body, 4), 0u);
    EXPECT_TRUE(NamesIn(requests[1].body).empty());
}

TEST_F(SharedPresetsTest, WithoutATransportNothingIsFetchedOrPublished)
{
    Add("Pad", "Me", LocalID(3), kSharedUser);
    EXPECT_FALSE(db->HasTransport());
    EXPECT_EQ(db->LoadSharedPresets([](int) { ADD_FAILURE() << "no fetch may report"; }), -1);
    db.reset();
    EXPECT_EQ(PresetDB::CountSharedPublications(), 0);
}

// The codes of the requests, in order.
std::vector<int> Codes(std::vector<Exchanges::Request> const& requests)
{
    std::vector<int> codes;
    for (auto const& request : requests)
        codes.push_back(request.code);
    return codes;
}

TEST_F(SharedPresetsTest, AFailedPublicationIsKeptAndSentFirstAtEachFetchUntilAccepted)
{
    constexpr int kPublish = PresetDB::kPublishSharedRequest;
    constexpr int kFetch = PresetDB::kFetchSharedRequest;
    const std::string pending = folder.At(PresetDB::kPendingPublicationFileName);
    const auto reopen = [&] {
        db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
        db->SetTransport(Recording(exchanges));
    };
    exchanges->SetPublishStatus(kRepositoryFailed); // e.g. answered 503
    db->SetTransport(Recording(exchanges));
    Add("Pad", "Me", LocalID(3), kSharedUser);
    const auto refused = Close();
    ASSERT_EQ(Codes(refused), std::vector<int>{kPublish});
    EXPECT_TRUE(std::filesystem::exists(pending));
    (void)exchanges->TakenAndCleared();

    // A newer publication, refused too, takes the older one's place.
    reopen();
    Add("Lead", "Me", LocalID(4), kSharedUser);
    const auto newer = Close();
    ASSERT_EQ(Codes(newer), std::vector<int>{kPublish});
    EXPECT_EQ(NamesIn(newer[0].body), std::vector<std::string>{"Lead"});
    (void)exchanges->TakenAndCleared();

    // A later process finds it on disk: a second preset folder with a copy
    // of the file has nothing kept in this process's memory.
    test_support::TempFolder later{"vaxo-shared-later"};
    std::filesystem::copy_file(pending, later.At(PresetDB::kPendingPublicationFileName));

    // Each fetch sends it first, as it was, until the repository takes it.
    reopen();
    EXPECT_TRUE(db->HasKeptPublication());
    for (int status : {kRepositoryFailed, 0}) {
        SCOPED_TRACE(status);
        exchanges->SetPublishStatus(status);
        ASSERT_EQ(Fetch(), 0);
        const auto requests = exchanges->TakenAndCleared();
        ASSERT_EQ(Codes(requests), (std::vector<int>{kPublish, kFetch}));
        EXPECT_EQ(requests[0].query, newer[0].query);
        EXPECT_EQ(requests[0].body, newer[0].body);
    }
    EXPECT_FALSE(db->HasKeptPublication());
    EXPECT_FALSE(std::filesystem::exists(pending));
    ASSERT_EQ(Fetch(), 0);
    EXPECT_EQ(Codes(exchanges->TakenAndCleared()), std::vector<int>{kFetch})
        << "accepted: not again";

    db = std::make_unique<PresetDB>(PString(later.Path().c_str()));
    db->SetTransport(Recording(exchanges));
    ASSERT_EQ(Fetch(), 0);
    const auto fromDisk = exchanges->TakenAndCleared();
    ASSERT_EQ(Codes(fromDisk), (std::vector<int>{kPublish, kFetch}));
    EXPECT_EQ(fromDisk[0].query, newer[0].query);
    EXPECT_EQ(fromDisk[0].body, newer[0].body);
    EXPECT_FALSE(std::filesystem::exists(later.At(PresetDB::kPendingPublicationFileName)));
    EXPECT_TRUE(Close().empty());
}

TEST_F(SharedPresetsTest, AnAcceptedPublicationLeavesNothingKept)
{
    db->SetTransport(Recording(exchanges));
    Add("Pad", "Me", LocalID(3), kSharedUser);
    ASSERT_EQ(Close().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.At(PresetDB::kPendingPublicationFileName)));
    db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
    EXPECT_FALSE(db->HasKeptPublication());
}

// --- fetch and hand-over --------------------------------------------------------------------

TEST_F(SharedPresetsTest, AFetchChangesTheListsOnlyWhenAdopted)
{
    exchanges->reply = Container(
        {{"zither", "Zed", 0x5555ull << 32 | 7}, {"Alpha", "alpha", 0x6666ull << 32 | 8}});
    db->SetTransport(Recording(exchanges));
    Add("Mine", "Me", LocalID(1), SynthPreset::kFlagUser);
    ASSERT_NE(db->OnlinePresetsNode(), nullptr);

    std::atomic<int> seenInCallback{-1};
    std::atomic<bool> called{false};
    ASSERT_EQ(db->LoadSharedPresets([&](int status) {
        EXPECT_EQ(status, 0);
        seenInCallback.store(db->Presets().CountItems());
        called.store(true);
    }),
              0);
    ASSERT_TRUE(WaitUntil([&] { return called.load(); }));
    EXPECT_EQ(seenInCallback.load(), 1);
    EXPECT_EQ(db->Presets().CountItems(), 1);

    int status = 1;
    ASSERT_TRUE(db->AdoptFetchedPresets(&status));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(db->AdoptFetchedPresets());
    // Sorted by name, case-insensitively.
    EXPECT_EQ(Names(db->Presets()), (std::vector<std::string>{"Alpha", "Mine", "zither"}));
    PresetNode* online = db->OnlinePresetsNode();
    for (SynthPreset* preset : db->Presets()) {
        if (preset == nullptr || preset->name == "Mine")
            continue;
        SCOPED_TRACE(preset->name.String());
        EXPECT_EQ(preset->folder, online);
        EXPECT_EQ(preset->flags & 0x1E, SynthPreset::kFlagOnline | SynthPreset::kFlagFactory);
        EXPECT_NE(preset->id & PresetDB::kOnlineIDBit, 0u);
        // Fetched presets cannot be deleted.
        EXPECT_EQ(db->DeletePreset(preset), -1);
    }
    // Authors byte-wise: upper case before lower case.
    std::vector<std::string> authors;
    for (PString* author : db->Authors()) {
        if (author != nullptr)
            authors.emplace_back(author->String());
    }
    EXPECT_EQ(authors, (std::vector<std::string>{"Zed", "alpha"}));
}

TEST_F(SharedPresetsTest, ClosingWaitsForARunningCallbackAndSilencesLaterOnes)
{
    exchanges->reply = Container({});
    db->SetTransport(Recording(exchanges));

    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    ASSERT_EQ(db->LoadSharedPresets([&](int) {
        entered.store(true);
        while (!release.load())
            std::this_thread::yield();
        finished.store(true);
    }),
              0);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        db->SetClosing();
        // The callback had ended before SetClosing returned.
        EXPECT_TRUE(finished.load());
        closed.store(true);
    });
    release.store(true);
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_TRUE(db->IsClosing());
    // No fetch starts any more once closing.
    EXPECT_EQ(db->LoadSharedPresets([](int) { ADD_FAILURE(); }), -1);
}

// A cancelled fetch brings nothing, even when the reply had arrived whole.
TEST_F(SharedPresetsTest, ACancelledFetchAdoptsNothing)
{
    const PBuffer reply = Container({{"Theirs", "Them", 0x1234ull << 32 | 1}});
    Add("Mine", "Me", LocalID(1), SynthPreset::kFlagUser);
    std::atomic<bool> cancel{true};
    EXPECT_EQ(db->SetFetchReply(0, reply, &cancel), kRepositoryCancelled);
    int status = 0;
    ASSERT_TRUE(db->AdoptFetchedPresets(&status));
    EXPECT_EQ(status, kRepositoryCancelled);
    EXPECT_EQ(Names(db->Presets()), (std::vector<std::string>{"Mine"}));
}

// A transport that stays in the exchange until it is cancelled (if it
// listens) or released by the test; it tells when the fetch thread has let
// go of its last copy.
struct StuckTransport {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancel{false};

    static PresetDB::Transport Make(std::shared_ptr<StuckTransport> const& stuck,
                                    bool honoursCancel)
    {
        return [stuck, honoursCancel](signed char, PBuffer&, char const*,
                                      std::atomic<bool> const* cancel) {
            stuck->entered.store(true);
            // Small steps, as a transfer that waits on the network.
            for (int step = 0; step < 6000 && !stuck->release.load(); step++) {
                if (cancel != nullptr && cancel->load()) {
                    stuck->sawCancel.store(true);
                    if (honoursCancel)
                        return kRepositoryCancelled;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return kRepositoryFailed;
        };
    }
};

// Closing an instrument during a fetch returns at once, whether or not the
// network listens to the cancellation; the fetch that goes on touches
// nothing of the destroyed database and makes no callback.
TEST_F(SharedPresetsTest, DestroyingTheDatabaseDuringAStuckFetchReturnsAtOnce)
{
    for (const bool honoursCancel : {true, false}) {
        SCOPED_TRACE(honoursCancel ? "honours cancel" : "ignores cancel");
        db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
        auto stuck = std::make_shared<StuckTransport>();
        std::weak_ptr<StuckTransport> held = stuck;
        db->SetTransport(StuckTransport::Make(stuck, honoursCancel));
        auto callbacks = std::make_shared<std::atomic<int>>(0);
        ASSERT_EQ(db->LoadSharedPresets([callbacks](int) { callbacks->fetch_add(1); }), 0);
        ASSERT_TRUE(WaitUntil([&] { return stuck->entered.load(); }));

        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            db.reset();
            destroyed.store(true);
        });
        // A hang guard only: the wait is a fraction of a second.
        EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }, 3000000));
        EXPECT_TRUE(stuck->sawCancel.load());
        stuck->release.store(true);
        destroyer.join();
        stuck.reset();
        // The fetch thread ends and frees its copy of the transport.
        EXPECT_TRUE(WaitUntil([&] { return held.expired(); }));
        EXPECT_EQ(callbacks->load(), 0);
    }
}

// The editor that started a fetch goes and the next one takes the database
// over before the fetch ends: the fetch reports to the next editor's
// listener, never to the callback of the editor that went, and fetches
// start again.
TEST_F(SharedPresetsTest, AFetchThatOutlivesItsEditorReportsToTheNextOne)
{
    auto stuck = std::make_shared<StuckTransport>();
    db->SetTransport(StuckTransport::Make(stuck, true));
    auto gone = std::make_shared<std::atomic<int>>(0);
    ASSERT_EQ(db->LoadSharedPresets([gone](int) { gone->fetch_add(1); }), 0);
    ASSERT_TRUE(WaitUntil([&] { return stuck->entered.load(); }));
    db->SetClosing();
    EXPECT_EQ(db->LoadSharedPresets([](int) { ADD_FAILURE() << "closing"; }), -1);

    auto heard = std::make_shared<std::atomic<int>>(0);
    auto status = std::make_shared<std::atomic<int>>(0);
    db->Reopen([heard, status](int result) {
        status->store(result);
        heard->fetch_add(1);
    });
    EXPECT_FALSE(db->IsClosing());
    stuck->release.store(true);
    ASSERT_TRUE(WaitUntil([&] { return heard->load() == 1; }));
    EXPECT_EQ(status->load(), kRepositoryFailed);
    int adopted = 0;
    ASSERT_TRUE(db->AdoptFetchedPresets(&adopted));
    EXPECT_EQ(adopted, kRepositoryFailed);

    // A fetch of the next editor's own reports to its own callback.
    exchanges->reply = Container({{"Theirs", "Them", 0x1234ull << 32 | 1}});
    db->SetTransport(Recording(exchanges));
    EXPECT_EQ(Fetch(), 0);
    ASSERT_TRUE(db->AdoptFetchedPresets());
    EXPECT_EQ(Names(db->Presets()), std::vector<std::string>{"Theirs"});
    EXPECT_EQ(heard->load(), 1);
    EXPECT_EQ(gone->load(), 0);
}

// --- fetches over HTTP ------------------------------------------------------------------------

class SharedPresetsOverHTTPTest : public SharedPresetsTest
{
protected:
    void SetUp() override
    {
        if (!PlatformHTTPAvailable())
            GTEST_SKIP() << "libcurl.so.4 is not installed";
        // A proxy of the environment must not take loopback requests.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        SharedPresetsTest::SetUp();
    }

    static PresetDB::Transport Over(std::string const& base, long timeoutMilliseconds)
    {
        const PString address(base.c_str());
        return [address, timeoutMilliseconds](signed char code, PBuffer& buffer, char const* query,
                                              std::atomic<bool> const* cancel) {
            return PresetRepositoryExchange(address, code, buffer, query, cancel,
                                            timeoutMilliseconds);
        };
    }
};

TEST_F(SharedPresetsOverHTTPTest, FailedFetchesShowTheErrorFolderAndChangeNothingLocal)
{
    const PBuffer good = Container(
        {{"Online one", "Them", 0x1234ull << 32 | 1}, {"Online two", "Them", 0x1234ull << 32 | 2}});
    const std::string goodBytes(reinterpret_cast<char const*>(good.Data()),
                                static_cast<std::size_t>(good.Position()));
    struct Case {
        char const* name;
        LoopbackServer::Mode mode;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"does not answer", LoopbackServer::Mode::kSilent, ""},
        {"answers slowly", LoopbackServer::Mode::kTrickle, LoopbackServer::Ok(goodBytes)},
        {"garbage", LoopbackServer::Mode::kAnswer, LoopbackServer::Ok("<html>no presets</html>")},
        {"truncated container", LoopbackServer::Mode::kAnswer,
         LoopbackServer::Ok(goodBytes.substr(0, goodBytes.size() / 2))},
        {"100 MB", LoopbackServer::Mode::kEndless, ""},
        {"not found", LoopbackServer::Mode::kAnswer,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
        Add("Mine", "Me", LocalID(1), SynthPreset::kFlagUser);
        LoopbackServer server(c.mode, c.answer);
        ASSERT_TRUE(server.Listening());
        db->SetTransport(Over(server.Base(), 1500));
        ASSERT_NE(db->OnlinePresetsNode(), nullptr);
        EXPECT_NE(Fetch(), 0);
        ASSERT_TRUE(db->AdoptFetchedPresets());
        std::string const errorPath = folder.Path() + "/" + PresetDB::kOnlinePresetsErrorFolder;
        EXPECT_NE(db->FindNode(PString(errorPath.c_str())), nullptr);
        ASSERT_GE(db->Presets().CountItems(), 1);
        EXPECT_NE(db->Presets().IndexOf(presets.back().get()), -1);
        for (SynthPreset* preset : db->Presets()) {
            if (preset != nullptr && preset != presets.back().get()) {
                EXPECT_NE(preset->flags & SynthPreset::kFlagOnline, 0u);
            }
        }
        db.reset();
    }
    // The good answer itself reads whole.
    db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
    LoopbackServer server(LoopbackServer::Mode::kAnswer, LoopbackServer::Ok(goodBytes));
    db->SetTransport(Over(server.Base(), 5000));
    EXPECT_EQ(Fetch(), 0);
    ASSERT_TRUE(db->AdoptFetchedPresets());
    EXPECT_EQ(db->Presets().CountItems(), 2);
}

TEST_F(SharedPresetsOverHTTPTest, DestroyingTheDatabaseDuringAFetchCancelsItAndMakesNoCallback)
{
    LoopbackServer silent(LoopbackServer::Mode::kSilent, "");
    // The repository's own time-out: the wait must not be it.
    PresetDB::Transport repository = MakePresetRepositoryTransport(PString(silent.Base().c_str()));
    // Held by the fetch thread's copy of the transport: expired once it ended.
    auto probe = std::make_shared<int>(0);
    std::weak_ptr<int> held = probe;
    db->SetTransport([repository, probe](signed char code, PBuffer& buffer, char const* query,
                                         std::atomic<bool> const* cancel) {
        return repository(code, buffer, query, cancel);
    });
    probe.reset();
    auto callbacks = std::make_shared<std::atomic<int>>(0);
    ASSERT_EQ(db->LoadSharedPresets([callbacks](int) { callbacks->fetch_add(1); }), 0);
    ASSERT_TRUE(WaitUntil([&] { return silent.Requests() >= 1; }));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        db.reset();
        destroyed.store(true);
    });
    // Well inside the fetch's own time-out.
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }, 8000000));
    destroyer.join();
    // The transfer sees the cancellation and ends well before its time-out.
    EXPECT_TRUE(WaitUntil([&] { return held.expired(); }, 8000000));
    EXPECT_EQ(callbacks->load(), 0);
}

// --- against the repository server ----------------------------------------------------------

class SharedPresetsRepositoryTest : public SharedPresetsOverHTTPTest
{
protected:
    void SetUp() override
    {
        SharedPresetsOverHTTPTest::SetUp();
        if (IsSkipped())
            return;
        store = folder.Path() + "/store";
        log = folder.Path() + "/server.log";
        ASSERT_TRUE(server.Start(store, log));
        base = "http://127.0.0.1:" + std::to_string(server.Port());
    }

    // A database over a folder of its own, bound to the server.
    std::unique_ptr<PresetDB> Open(char const* name)
    {
        const std::string path = folder.Path() + "/" + name;
        std::filesystem::create_directories(path);
        auto opened = std::make_unique<PresetDB>(PString(path.c_str()));
        opened->SetTransport(MakePresetRepositoryTransport(PString(base.c_str())));
        return opened;
    }

    static std::string Read(std::string const& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    int PostsLogged() const
    {
        const std::string text = Read(log);
        int count = 0;
        for (std::size_t at = text.find("\"POST "); at != std::string::npos;
             at = text.find("\"POST ", at + 1))
            count++;
        return count;
    }
    std::string Machine() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(GetVaxoHardwareID()));
        return text;
    }

    test_support::PresetRepositoryServer server;
    std::string store;
    std::string log;
    std::string base;
};

TEST_F(SharedPresetsRepositoryTest, PublishFetchAndWithdrawThroughTheServer)
{
    // A user who never shared sends nothing.
    db = Open("quiet");
    Add("Mine", "Me", LocalID(1), SynthPreset::kFlagUser);
    db.reset();
    ASSERT_TRUE(PresetDB::WaitForSharedPublications(10000));
    EXPECT_EQ(PostsLogged(), 0);

    // Two shared presets by an author of two words.
    db = Open("sharing");
    Add("Pad", "Two Words", LocalID(3), kSharedUser);
    Add("Bell", "Two Words", LocalID(4), kSharedUser);
    db.reset();
    ASSERT_TRUE(PresetDB::WaitForSharedPublications(10000));
    EXPECT_EQ(PostsLogged(), 1);
    EXPECT_TRUE(std::filesystem::exists(store + "/" + Machine() + ".b100"));
    EXPECT_NE(Read(store + "/" + Machine() + ".json").find("&nm=Two_Words"), std::string::npos);

    // Another database fetches them as online presets it cannot delete.
    db = Open("fetching");
    SynthPreset* pad = Add("Pad", "Two Words", LocalID(3), kSharedUser);
    db->SetSharedChecksum(pad->id);
    ASSERT_NE(db->OnlinePresetsNode(), nullptr);
    ASSERT_EQ(Fetch(), 0);
    ASSERT_TRUE(db->AdoptFetchedPresets());
    int online = 0;
    for (SynthPreset* preset : db->Presets()) {
        if (preset == nullptr || (preset->flags & SynthPreset::kFlagOnline) == 0)
            continue;
        online++;
        EXPECT_EQ(static_cast<std::uint32_t>(preset->id >> 32), GetVaxoHardwareID());
        EXPECT_EQ(db->DeletePreset(preset), -1);
    }
    EXPECT_EQ(online, 2);

    // Unsharing the last shared preset while the fetched presets still hold
    // this machine's sends an empty container, which withdraws them.
    pad->flags &= ~SynthPreset::kFlagShared;
    db.reset();
    ASSERT_TRUE(PresetDB::WaitForSharedPublications(10000));
    EXPECT_EQ(PostsLogged(), 2);
    EXPECT_FALSE(std::filesystem::exists(store + "/" + Machine() + ".b100"));

    db = Open("after");
    ASSERT_EQ(Fetch(), 0);
    ASSERT_TRUE(db->AdoptFetchedPresets());
    EXPECT_TRUE(db->Presets().IsEmpty());
}

TEST_F(SharedPresetsRepositoryTest, APublicationTurnedAwayByABusyServerArrivesWithTheNextFetch)
{
    ASSERT_EQ(server.Stop(), 0);
    ASSERT_TRUE(server.Start(store, log, {"--max-connections", "1"}));
    base = "http://127.0.0.1:" + std::to_string(server.Port());
    // A slow client holds the only place: the publication hears 503.
    const int slow = test_support::ConnectLoopback(server.Port());
    ASSERT_GE(slow, 0);
    ASSERT_EQ(send(slow, "G", 1, MSG_NOSIGNAL), 1);

    db = Open("sharing");
    Add("Pad", "Me", LocalID(3), kSharedUser);
    db.reset();
    ASSERT_TRUE(PresetDB::WaitForSharedPublications(10000));
    const std::string published = store + "/" + Machine() + ".b100";
    EXPECT_FALSE(std::filesystem::exists(published));

    close(slow);
    EXPECT_TRUE(WaitUntil([&] {
        test_support::HTTPReply reply;
        (void)test_support::ExchangeRaw(server.Port(), "GET /presets HTTP/1.0\r\n\r\n", reply);
        return reply.status == 200;
    }));
    db = Open("sharing");
    EXPECT_TRUE(db->HasKeptPublication());
    // With one place, the fetch's own second connection can still find the
    // publication's place taken (the client has its whole answer before the
    // server's thread ends) and hear 503: each fetch sends it again first.
    EXPECT_TRUE(WaitUntil([&] { return Fetch() == 0 && !db->HasKeptPublication(); }));
    EXPECT_TRUE(std::filesystem::exists(published));
    // Sent before the fetch, it is among the presets fetched.
    ASSERT_TRUE(db->AdoptFetchedPresets());
    EXPECT_EQ(Names(db->Presets()), std::vector<std::string>{"Pad"});
}

TEST_F(SharedPresetsRepositoryTest, AMachineNumberWithALeadingZeroTravelsWithSevenDigits)
{
    PBuffer container = Container({{"Pad", "Two Words", 0x0ABCDEF1ull << 32 | 5}});
    const PString query = PresetDB::SharedPublicationQuery(0x0ABCDEF1u, PString("Two Words"));
    ASSERT_EQ(PresetRepositoryExchange(PString(base.c_str()), PresetDB::kPublishSharedRequest,
                                       container, query.String(), nullptr),
              0);
    EXPECT_TRUE(std::filesystem::exists(store + "/ABCDEF1.b100"));
    EXPECT_NE(Read(store + "/ABCDEF1.json").find("\"id=ABCDEF1&nm=Two_Words\""), std::string::npos);
    // An unknown request code or a query of another form never reaches it.
    EXPECT_EQ(
        PresetRepositoryExchange(PString(base.c_str()), 7, container, query.String(), nullptr),
        kRepositoryBadRequest);
    EXPECT_EQ(PresetRepositoryExchange(PString(base.c_str()), PresetDB::kPublishSharedRequest,
                                       container, "id=../x&nm=a", nullptr),
              kRepositoryBadRequest);
}

} // namespace
