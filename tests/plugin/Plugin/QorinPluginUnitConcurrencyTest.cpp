// The host's notes reach the editor's keyboard from the audio thread while
// the main thread opens, replaces, closes and ends the editor: the audio
// thread must never find an editor that is going, and never wait. And the
// sound preview's worker plays into the manager while the instance ends.

#include "plugin/Plugin/QorinPluginUnit.h"

#include "editor/preview/SoundPreviewManager.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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
