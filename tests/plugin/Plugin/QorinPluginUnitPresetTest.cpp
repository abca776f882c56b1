// The preset half of the host's state: what a project saved by the host
// brings back when it is opened again, with the editor open or not yet
// opened, and what a state whose preset record is damaged leaves.

#include "plugin/Plugin/QorinPluginUnit.h"

#include "editor/shell/PresetVolumeText.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace unit_preset_test
{

using Bytes = std::vector<std::uint8_t>;
using UnitPtr = std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser>;

Bytes ToBytes(PBuffer const& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

Bytes Join(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The sound manager's record alone: the sound, its volume and its tuning.
Bytes SoundRecord(QorinPluginUnit* unit)
{
    PBuffer record;
    EXPECT_EQ(unit->GetSoundManager()->Flatten(record), 0);
    return ToBytes(record);
}

float Volume(QorinPluginUnit* unit)
{
    SoundManager* manager = unit->GetSoundManager();
    std::lock_guard<std::mutex> lock(manager->mutex);
    return manager->master_volume;
}

// The application object with its Documents folder (the preset database's
// home) in a fresh temporary folder for each test.
class UnitPresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(PApplication::AcquireShared(), nullptr);
        fSavedDocuments = p_app->DocumentsFolder();
        p_app->SetDocumentsFolder(PString(fDocuments.Path().c_str()));
        p_app->Settings()->MakeEmpty();
        // The database writes only below a preset folder that exists.
        ASSERT_TRUE(std::filesystem::create_directories(fDocuments.At("Vaxo/Presets")));
    }
    void TearDown() override
    {
        p_app->SetDocumentsFolder(fSavedDocuments);
        p_app->Settings()->MakeEmpty();
        PApplication::ReleaseShared();
    }

    static UnitPtr MakeUnit() { return UnitPtr(new QorinPluginUnit()); }
    static QorinEditor* OpenEditor(QorinPluginUnit* unit)
    {
        unit->CreateEditorWindow(new test_support::TestWindow(600, 400));
        return unit->GetEditor();
    }
    static Bytes Chunk(QorinPluginUnit* unit)
    {
        PBuffer chunk;
        EXPECT_EQ(p_write_state_chunk(unit, chunk), 0);
        return ToBytes(chunk);
    }
    static Bytes Payload(QorinPluginUnit* unit)
    {
        PBuffer payload;
        EXPECT_EQ(unit->FlattenPayload(payload), 0);
        return ToBytes(payload);
    }
    static Bytes Frame(Bytes const& payload)
    {
        Bytes chunk = {'o', 'x', 'a', 'V'};
        auto const length = static_cast<std::uint32_t>(payload.size());
        for (int i = 0; i < 4; i++)
            chunk.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        return Join(chunk, payload);
    }
    static int Read(QorinPluginUnit* unit, Bytes const& chunk)
    {
        return p_read_state_chunk(unit, chunk.data(), static_cast<int>(chunk.size()), 0);
    }

    // A project as the user leaves it: a stored preset "Glass Pad" playing
    // three modules at a quarter of the full volume.
    static UnitPtr MakeProject()
    {
        UnitPtr unit = MakeUnit();
        QorinEditor* editor = OpenEditor(unit.get());
        EXPECT_NE(editor, nullptr);
        (void)unit->GetSoundManager()->CreatePresetWithPartialSourceFilterADS();
        {
            std::lock_guard<std::mutex> lock(unit->GetSoundManager()->mutex);
            unit->GetSoundManager()->master_volume = 0.25f;
        }
        editor->UpdateEditorForPreset();
        editor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "Glass Pad"; });
        EXPECT_EQ(editor->SaveNewPreset(PString(), editor->CurrentSound()), 0);
        return unit;
    }

    test_support::TempFolder fDocuments{"vaxo-unit-presets"};
    PString fSavedDocuments;
};

TEST_F(UnitPresetTest, TheHostsStateBringsBackPresetSoundAndVolume)
{
    Bytes state;
    Bytes sound;
    std::uint64_t id = 0;
    {
        UnitPtr project = MakeProject();
        state = Chunk(project.get());
        sound = SoundRecord(project.get());
        id = project->GetEditor()->CurrentPresetCopy().id;
    }
    ASSERT_NE(id, 0u);

    struct Case {
        char const* name;
        bool openBeforeReading;
    };
    for (Case const& c : {Case{"EditorOpen", true}, Case{"EditorOpenedLater", false}}) {
        SCOPED_TRACE(c.name);
        UnitPtr unit = MakeUnit();
        if (c.openBeforeReading) {
            ASSERT_NE(OpenEditor(unit.get()), nullptr);
        }
        ASSERT_EQ(Read(unit.get(), state), static_cast<int>(state.size()));
        if (!c.openBeforeReading) {
            // Saved again before the editor ever opens: nothing is lost.
            EXPECT_EQ(Chunk(unit.get()), state);
            ASSERT_NE(OpenEditor(unit.get()), nullptr);
        }
        QorinEditor* editor = unit->GetEditor();
        EXPECT_STREQ(editor->CurrentPresetCopy().name.String(), "Glass Pad");
        EXPECT_EQ(editor->CurrentPresetCopy().id, id);
        ASSERT_NE(editor->LinkedPreset(), nullptr);
        EXPECT_EQ(editor->LinkedPreset()->id, id);
        EXPECT_EQ(SoundRecord(unit.get()), sound);
        EXPECT_EQ(Volume(unit.get()), 0.25f);
        // And the state it writes now is the one it read.
        EXPECT_EQ(Chunk(unit.get()), state);
    }
}

// The sound of a state is the user's work: a preset record that cannot be
// read starts a new preset around it, never an empty sound.
TEST_F(UnitPresetTest, AStateWithDamagedMetadataKeepsItsSoundUnderANewPreset)
{
    Bytes sound;
    {
        UnitPtr project = MakeProject();
        sound = SoundRecord(project.get());
    }
    struct Case {
        char const* name;
        Bytes metadata;
        bool openBeforeReading;
    };
    // The record's tag as a little-endian word, then lengths past the end.
    Bytes const junk = {'T', 'S', 'R', 'P', 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    Case const cases[] = {
        {"JunkEditorOpen", junk, true},
        {"JunkEditorOpenedLater", junk, false},
        {"MissingEditorOpen", {}, true},
        {"MissingEditorOpenedLater", {}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UnitPtr unit = MakeUnit();
        if (c.openBeforeReading) {
            ASSERT_NE(OpenEditor(unit.get()), nullptr);
        }
        Bytes const state = Frame(Join(sound, c.metadata));
        ASSERT_EQ(Read(unit.get(), state), static_cast<int>(state.size()));
        if (!c.openBeforeReading) {
            ASSERT_NE(OpenEditor(unit.get()), nullptr);
        }
        QorinEditor* editor = unit->GetEditor();
        EXPECT_STREQ(editor->CurrentPresetCopy().name.String(), "New Preset");
        EXPECT_NE(editor->CurrentPresetCopy().id, 0u);
        EXPECT_EQ(editor->LinkedPreset(), nullptr);
        EXPECT_EQ(SoundRecord(unit.get()), sound);
        EXPECT_EQ(Volume(unit.get()), 0.25f);
    }
}

// An instance that never read a state opens on a new preset around the
// sound it plays; a damaged state read later keeps what the editor shows.
TEST_F(UnitPresetTest, FirstOpeningWithoutAStateStartsANewPresetAroundTheSound)
{
    UnitPtr unit = MakeUnit();
    Bytes const sound = SoundRecord(unit.get());
    float const volume = Volume(unit.get());
    QorinEditor* editor = OpenEditor(unit.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(editor->CurrentPresetCopy().name.String(), "New Preset");
    EXPECT_NE(editor->CurrentPresetCopy().id, 0u);
    EXPECT_EQ(editor->LinkedPreset(), nullptr);
    EXPECT_EQ(SoundRecord(unit.get()), sound);
    EXPECT_EQ(Volume(unit.get()), volume);
    Bytes const before = Chunk(unit.get());

    Bytes const payload = Payload(MakeProject().get());
    Bytes const cut(payload.begin(), payload.begin() + static_cast<long>(payload.size() / 2));
    EXPECT_EQ(Read(unit.get(), Frame(cut)), 0);
    EXPECT_STREQ(editor->CurrentPresetCopy().name.String(), "New Preset");
    EXPECT_EQ(Chunk(unit.get()), before);
}

// What the window that shows the editor shows: the preset's name and
// volume in the status line, and whether the status line, the workspace
// and the presets screen are in its tree.
struct Shown {
    std::string name;
    std::string volume;
    bool statusLine = false;
    bool workspace = false;
    bool presetsScreen = false;
};

Shown WhatTheWindowShows(QorinPluginUnit* unit)
{
    Shown shown;
    QorinEditor* editor = unit->GetEditor();
    UIWindowBase* window = unit->EditorWindow();
    if (editor == nullptr || window == nullptr || !window->LockViewHierarchy())
        return shown;
    shown.statusLine = editor->fStatusLine != nullptr && window->HasElement(editor->fStatusLine);
    shown.workspace = editor->fWorkspace != nullptr && window->HasElement(editor->fWorkspace);
    shown.presetsScreen =
        editor->fPresetsScreen != nullptr && window->HasElement(editor->fPresetsScreen);
    if (shown.statusLine) {
        shown.name = editor->fPresetNameButton->Label().String();
        shown.volume = editor->fPresetVolumeButton->Label().String();
    }
    window->UnlockViewHierarchy();
    return shown;
}

// A state the host restores while the view is closed (the editor kept,
// without a window) is what the view shows when it opens again.
TEST_F(UnitPresetTest, AStateReadWhileTheViewIsClosedShowsWhenItOpens)
{
    Bytes state;
    {
        UnitPtr project = MakeProject();
        state = Chunk(project.get());
    }
    UnitPtr unit = MakeUnit();
    ASSERT_NE(OpenEditor(unit.get()), nullptr);
    unit->CloseEditorWindow();
    ASSERT_EQ(Read(unit.get(), state), static_cast<int>(state.size()));

    unit->CreateEditorWindow(new test_support::TestWindow(600, 400));
    ASSERT_NE(unit->EditorWindow(), nullptr);
    const Shown shown = WhatTheWindowShows(unit.get());
    EXPECT_EQ(shown.name, "Glass Pad");
    EXPECT_EQ(shown.volume, FormatPresetVolume(0.25f).String());
    // The workspace shows the state's sound, not the one it was cleared of.
    QorinEditor* editor = unit->GetEditor();
    ASSERT_NE(editor->Workspace(), nullptr);
    EXPECT_EQ(editor->Workspace()->GetSound(), editor->CurrentSound());
    EXPECT_NE(editor->CurrentSound(), nullptr);
}

// A window that refuses to give the tree back as it closes (it closes on
// another thread's watch, which has its lock for itself) takes the tree
// with it: the next opening still shows the whole editor, on the preset it
// showed.
TEST_F(UnitPresetTest, AClosingWindowThatKeepsTheTreeLeavesTheNextOpeningAWholeEditor)
{
    UnitPtr unit = MakeProject();
    UIWindowBase* first = unit->EditorWindow();
    ASSERT_NE(first, nullptr);
    thread_id other = 0;
    std::thread([&other] { other = PThread::FindCurrent(); }).join();
    first->ViewHierarchyLocker()->AllowLockingForOneThread(other);
    unit->CloseEditorWindow();
    EXPECT_EQ(unit->KeptRoot(), nullptr);
    EXPECT_EQ(unit->EditorWindow(), nullptr);

    for (int opening = 0; opening < 2; opening++) {
        SCOPED_TRACE(opening);
        auto* window = new test_support::TestWindow(600, 400);
        unit->CreateEditorWindow(window);
        if (unit->EditorWindow() != window) {
            ADD_FAILURE() << "the window was left empty";
            window->Quit();
            return;
        }
        const Shown shown = WhatTheWindowShows(unit.get());
        EXPECT_TRUE(shown.statusLine);
        EXPECT_TRUE(shown.workspace);
        EXPECT_TRUE(shown.presetsScreen);
        EXPECT_EQ(shown.name, "Glass Pad");
        EXPECT_EQ(shown.volume, FormatPresetVolume(0.25f).String());
        EXPECT_STREQ(unit->GetEditor()->CurrentPresetCopy().name.String(), "Glass Pad");
        unit->CloseEditorWindow();
    }
}

} // namespace unit_preset_test
