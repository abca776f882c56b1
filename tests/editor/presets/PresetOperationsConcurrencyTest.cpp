// The current preset's record is shared by the host's main thread (saving
// and restoring the state) and the editor's threads (the Name field, a
// generation published): each reads a whole copy and changes it in one step.

#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{

TEST(PresetOperationsConcurrencyTest, TheHostSavesAndRestoresWhileTheEditorRenames)
{
    test_support::TempFolder folder{"vaxo-preset-record"};
    PresetDB db(PString(folder.At("Presets").c_str()));
    SoundManager manager;
    (void)manager.CreatePresetWithAPartialSource();
    PMessage settings;
    Context root(&settings, "TestUnit");
    auto* editor = new QorinEditor(&root, &manager, nullptr, &db, nullptr, nullptr);
    editor->StartNewPresetRecord();

    // Names longer than a string keeps inside itself, so that a torn copy
    // would free or read a buffer another thread replaced.
    const PString names[2] = {"A name long enough for the heap, the first one",
                              "Another name long enough for the heap, the second"};
    std::atomic<bool> stop{false};
    std::thread host([&] {
        while (!stop.load()) {
            PBuffer state;
            EXPECT_EQ(editor->FlattenSynthPresetMetadata(state), 0);
            state.SetPosition(0);
            EXPECT_EQ(editor->UnflattenSynthPresetMetadata(state), 0);
        }
    });
    for (int i = 0; i < 2000; i++) {
        PString const name = names[i % 2];
        editor->ChangeCurrentPreset([&name](SynthPreset& preset) { preset.name = name; });
        PString const read = editor->CurrentPresetName();
        EXPECT_TRUE(read == names[0] || read == names[1]) << read.String();
    }
    stop.store(true);
    host.join();
    (void)editor->Release();
}

} // namespace
