// The host's notes reach the editor's keyboard from the audio thread while
// the main thread opens, replaces, closes and ends the editor: the audio
// thread must never find an editor that is going, and never wait. The
// editor's window and its preset database outlive an editor that ends: the
// window's looper never delivers to it, and the next editor gets the
// database's fetches. And the sound preview's worker plays into the manager
// while the instance ends.

#include "plugin/Plugin/QorinPluginUnit.h"

#include "editor/preview/SoundPreviewManager.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PLooper.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PBuffer.h"
#include "platform/net/PlatformHTTP.h"
#include "presets/PresetDB.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST(QorinPluginUnitConcurrencyTest, KeysFromTheAudioThreadWhileTheEditorComesAndGoes)
{
    std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser> unit(new QorinPluginUnit());
    ASSERT_TRUE(unit->HasEditor());

    std::atomic<bool> stop{false};
    std::atomic<long> keys{0};
    std::thread audio([&]() {
        while (!stop.load(std::memory_order_acquire)) {
            unit->EditorKeyPress(0x643C90u);   // note-on 60, velocity 100
            unit->EditorKeyRelease(0x403C80u); // its note-off
            keys.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (int round = 0; round < 6; round++) {
        auto* first = new test_support::TestWindow(400, 300);
        unit->CreateEditorWindow(first);
        ASSERT_NE(unit->GetEditor(), nullptr);
        if (round % 2 == 1) {
            // A host that opens a second window over the first: the
            // editor is replaced under the audio thread's feet.
            auto* second = new test_support::TestWindow(400, 300);
            unit->CreateEditorWindow(second);
            // The host closes whichever window the editor did not take
            // (Quit frees it).
            test_support::TestWindow* stray =
                unit->EditorWindow() == static_cast<UIWindowBase*>(second) ? first : second;
            stray->Quit();
        }
        unit->CloseEditorWindow();
        EXPECT_TRUE(unit->IsDetached());
        EXPECT_EQ(unit->EditorWindow(), nullptr);
    }
    // The end of the editor with notes still coming.
    unit->Cleanup();
    EXPECT_EQ(unit->GetEditor(), nullptr);
    const long before = keys.load();
    while (keys.load() < before + 100)
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
}

namespace
{

using UnitPtr = std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser>;

constexpr std::uint32_t kLiveOn = 0x6C697665u; // 'live', which the editor's handler takes

// The codes of the messages that reach a handler registered before the
// editor's: the editor's handler, newer, takes every message first.
struct Unclaimed {
    std::mutex mutex;
    std::vector<std::uint32_t> codes;

    static bool Record(void* cookie, PMessage* message)
    {
        auto* unclaimed = static_cast<Unclaimed*>(cookie);
        std::lock_guard<std::mutex> lock(unclaimed->mutex);
        unclaimed->codes.push_back(message->what);
        return true;
    }
    bool Heard(std::uint32_t code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};

} // namespace

// The editor ends while its window stays up, and while the window's looper
// is busy (this thread holds its lock, as a delivery of an earlier message
// would) with messages for the editor queued behind: once the looper goes
// on, they must not reach the editor's handler, whose cookie is the ended
// editor (the sanitizer build sees a call into freed memory; without it,
// the ended editor's handler takes the message the older handler waits for).
TEST(QorinPluginUnitConcurrencyTest, TheWindowsLooperNeverDeliversToAnEditorThatEnded)
{
    struct Case {
        char const* name;
        // Shows the editor in the window.
        std::function<void(QorinPluginUnit&, test_support::TestWindow*)> open;
        // Ends that editor; the window stays the host's.
        std::function<void(QorinPluginUnit&)> end;
    };
    const std::vector<Case> cases = {
        {"a second window over the window the kept editor went back to",
         [](QorinPluginUnit& unit, test_support::TestWindow* window) {
             unit.CreateEditorWindow(new test_support::TestWindow(400, 300));
             unit.CloseEditorWindow();
             // Given back to the kept editor, which posts to it at once.
             unit.CreateEditorWindow(window);
         },
         [](QorinPluginUnit& unit) {
             // The window had the kept tree: a new editor is made in this
             // one (the unit quits it as the instance ends).
             unit.CreateEditorWindow(new test_support::TestWindow(400, 300));
         }},
        {"the end of the editor with the instance's clean-up",
         [](QorinPluginUnit& unit, test_support::TestWindow* window) {
             unit.CreateEditorWindow(window);
         },
         [](QorinPluginUnit& unit) { unit.Cleanup(); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPtr unit(new QorinPluginUnit());
        ASSERT_TRUE(unit->HasEditor());
        auto* window = new test_support::TestWindow(400, 300);
        Unclaimed unclaimed;
        (void)window->AddMessageHandler(PLooper::kAnyMessage, &Unclaimed::Record, &unclaimed);
        c.open(*unit, window);
        QorinEditor* editor = unit->GetEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->Window(), static_cast<UIWindowBase*>(window));

        ASSERT_TRUE(window->Lock());
        ASSERT_EQ(window->PostMessage(static_cast<int>(kLiveOn)), 0);
        c.end(*unit);
        EXPECT_NE(unit->EditorWindow(), static_cast<UIWindowBase*>(window));
        window->Unlock();
        // The older handler hears it: no handler of the ended editor took it.
        EXPECT_TRUE(test_support::WaitUntil([&] { return unclaimed.Heard(kLiveOn); }));
        window->Quit();
    }
}

// The first-run welcome panel of an editor that a second window replaces:
// the unit quits the first window after the editor ended, which closes the
// panel and runs its close callback, kept by the window (the sanitizer
// build sees a read of the ended editor).
TEST(QorinPluginUnitConcurrencyTest, TheWelcomePanelOfAReplacedEditorClosesWithoutIt)
{
    UnitPtr unit(new QorinPluginUnit());
    ASSERT_TRUE(unit->HasEditor());
    // A first run: the editor's settings say the panel was never shown.
    PMessage never;
    never.AddInt32("welcome_msg_shown", 0);
    unit->Settings()->RemoveName("Editor");
    unit->Settings()->AddMessage("Editor", &never);
    auto* first = new test_support::TestWindow(400, 300);
    unit->CreateEditorWindow(first);
    ASSERT_NE(unit->GetEditor(), nullptr);
    ASSERT_TRUE(first->LockViewHierarchy());
    const int layers = first->CountLayers();
    first->UnlockViewHierarchy();
    ASSERT_GE(layers, 1) << "the welcome panel is shown";

    auto* second = new test_support::TestWindow(400, 300);
    unit->CreateEditorWindow(second);
    EXPECT_EQ(unit->EditorWindow(), static_cast<UIWindowBase*>(second));
}

namespace
{

// The application object with its Documents folder (the preset database's
// home) in a fresh temporary folder, and a repository on the loopback
// interface whose answer waits for the test.
class UnitSharedPresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PlatformHTTPAvailable())
            GTEST_SKIP() << "libcurl.so.4 is not installed";
        // A proxy of the environment must not take loopback requests.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_NE(PApplication::AcquireShared(), nullptr);
        fHoldsApplication = true;
        fSavedDocuments = p_app->DocumentsFolder();
        p_app->SetDocumentsFolder(PString(fDocuments.Path().c_str()));
        p_app->Settings()->MakeEmpty();
        ASSERT_TRUE(std::filesystem::create_directories(fDocuments.At("Vaxo/Presets")));
        ASSERT_TRUE(fServer.Listening());
    }
    void TearDown() override
    {
        if (!fHoldsApplication)
            return;
        p_app->SetDocumentsFolder(fSavedDocuments);
        p_app->Settings()->MakeEmpty();
        PApplication::ReleaseShared();
    }

    // The editor's settings: the repository (none for false) and no
    // welcome panel.
    void StoreEditorSettings(bool withRepository)
    {
        PMessage editor;
        editor.AddInt32("welcome_msg_shown", 1);
        editor.AddInt32("load_online_presets", 1);
        if (withRepository)
            editor.AddString("preset_repository_url", fServer.Base().c_str());
        p_app->Settings()->RemoveName("Editor");
        p_app->Settings()->AddMessage("Editor", &editor);
    }

    // Ends the editor with its window, as a window that closes on another
    // thread's watch (its view lock reserved for that thread) has the unit
    // do: the tree goes with the window, and the next opening makes a new
    // editor over the same databases.
    static void EndEditorWithItsWindow(QorinPluginUnit* unit)
    {
        UIWindowBase* window = unit->EditorWindow();
        ASSERT_NE(window, nullptr);
        thread_id other = 0;
        std::thread([&other] { other = PThread::FindCurrent(); }).join();
        window->ViewHierarchyLocker()->AllowLockingForOneThread(other);
        unit->CloseEditorWindow();
        ASSERT_EQ(unit->KeptRoot(), nullptr);
        ASSERT_EQ(unit->GetEditor(), nullptr);
    }

    // Whether the database holds the preset of the repository's answer,
    // with the favourite mark User.db gives it; read under the view lock of
    // the editor's window, under which the editor takes fetched presets in.
    static bool HasTheFetchedFavourite(QorinPluginUnit* unit)
    {
        UIWindowBase* window = unit->EditorWindow();
        if (window == nullptr || !window->LockViewHierarchy())
            return false;
        bool found = false;
        for (SynthPreset* preset : unit->GetPresetDB()->Presets()) {
            if (preset != nullptr && preset->id == kFetchedID &&
                (preset->flags & SynthPreset::kFlagOnline) != 0 &&
                (preset->flags & SynthPreset::kFlagFavourite) != 0)
                found = true;
        }
        window->UnlockViewHierarchy();
        return found;
    }

    // The repository's answer: one shared preset of another machine.
    static std::string Answer()
    {
        PresetDB scratch{PString()};
        PBuffer content;
        SynthPreset preset;
        preset.name = "From Afar";
        preset.author = "Remote";
        preset.id = kPublishedID;
        preset.flags = SynthPreset::kFlagShared | SynthPreset::kFlagUser;
        scratch.FlattenSynthPreset(preset, content, false);
        const PBuffer container =
            PresetDB::EncodePresetBuffer(content, PresetDB::kExchangeContainerTag);
        return test_support::LoopbackServer::Ok(
            std::string(reinterpret_cast<char const*>(container.Data()),
                        static_cast<std::size_t>(container.Position())),
            "application/octet-stream");
    }

    // User.db: one record, the fetched preset's id (bit 31 marks an online
    // preset) and the favourite flag, native byte order.
    void StoreFavourite()
    {
        std::ofstream file(fDocuments.At("Vaxo/Presets/User.db"), std::ios::binary);
        const std::uint64_t id = kFetchedID;
        const std::uint32_t flags = SynthPreset::kFlagFavourite;
        file.write(reinterpret_cast<char const*>(&id), sizeof id);
        file.write(reinterpret_cast<char const*>(&flags), sizeof flags);
        ASSERT_TRUE(file.good());
    }

    static constexpr std::uint64_t kPublishedID = 0x1234ull << 32 | 7;
    static constexpr std::uint64_t kFetchedID = kPublishedID | 0x80000000ull;

    test_support::TempFolder fDocuments{"vaxo-unit-shared"};
    test_support::LoopbackServer fServer{test_support::LoopbackServer::Mode::kHeld, Answer()};
    PString fSavedDocuments;
    bool fHoldsApplication = false;
};

// An editor of the instance ends and a new one takes the same preset
// database: the new editor must get the shared presets, whether the fetch
// was started by the editor that ended (and ends only under the new one) or
// is started by the new one (its repository set on its settings page).
TEST_F(UnitSharedPresetsTest, ALaterEditorOfTheInstanceReceivesTheSharedPresets)
{
    for (const bool firstEditorFetches : {true, false}) {
        SCOPED_TRACE(firstEditorFetches ? "fetch started by the editor that ended"
                                        : "fetch started by the later editor");
        StoreFavourite();
        UnitPtr unit(new QorinPluginUnit());
        ASSERT_TRUE(unit->HasEditor());
        // After the unit read the settings file an earlier round left.
        StoreEditorSettings(firstEditorFetches);
        const int requestsBefore = fServer.Requests();
        unit->CreateEditorWindow(new test_support::TestWindow(600, 400));
        ASSERT_NE(unit->GetEditor(), nullptr);
        if (firstEditorFetches) {
            ASSERT_TRUE(
                test_support::WaitUntil([&] { return fServer.Requests() > requestsBefore; }));
        }
        ASSERT_NO_FATAL_FAILURE(EndEditorWithItsWindow(unit.get()));

        unit->CreateEditorWindow(new test_support::TestWindow(600, 400));
        QorinEditor* later = unit->GetEditor();
        ASSERT_NE(later, nullptr);
        if (!firstEditorFetches) {
            {
                std::lock_guard<std::mutex> link(later->fWindowLinkMutex);
                later->preset_repository_url = PString(fServer.Base().c_str());
            }
            later->ApplyPresetRepository();
        }
        fServer.Release();
        EXPECT_TRUE(test_support::WaitUntil([&] { return HasTheFetchedFavourite(unit.get()); }));
        unit->CloseEditorWindow();
    }
}

std::atomic<int> sPreviewNoteOns{0};

MIDIInputResult CountNoteOns(void*, unsigned int message)
{
    if ((message & 0xF0u) == 0x90u && (message >> 16 & 0x7Fu) != 0)
        sPreviewNoteOns.fetch_add(1);
    return kMIDIInputGoOn;
}

} // namespace

// The instance ends while the sound preview plays a long arpeggio: the
// preview's worker, sending notes to the sound manager, must be gone before
// the manager is (the sanitizer build sees a call into a freed manager).
TEST(QorinPluginUnitConcurrencyTest, EndsWhileThePreviewPlaysAnArpeggio)
{
    std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser> unit(new QorinPluginUnit());
    ASSERT_TRUE(unit->HasEditor());
    EXPECT_EQ(unit->GetSoundPreview(), nullptr);
    unit->CreateEditorWindow(new test_support::TestWindow(400, 300));
    QorinEditor* editor = unit->GetEditor();
    SoundPreviewManager* preview = unit->GetSoundPreview();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetSoundManager(), unit->GetSoundManager());

    sPreviewNoteOns.store(0);
    unit->GetSoundManager()->AddMIDIInputCallback(&CountNoteOns, nullptr);
    for (int note = 30; note < 90; note++)
        editor->PreviewNotes()[note] = 1;
    *editor->PreviewMode() = 1;
    preview->StartPreview();
    ASSERT_TRUE(test_support::WaitUntil([] { return sPreviewNoteOns.load() >= 2; }));
    unit.reset();
}
