#pragma once

// An editor whose presets screen shows a preset database stored in a
// temporary folder: the presets are written as files first, then the
// database scans them as the plug-in's would, and the editor builds its
// window in a scripted test window. The data folder points into the
// temporary folder too.

#include "editor/shell/QorinEditor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/Dictionary.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/PresetDB.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/widgets/UIString.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace preset_browser_test
{

// One preset file to write: folder below the root, name, author, type,
// tags and flags.
struct StoredPreset {
    std::string folder;
    std::string name;
    std::string author;
    std::uint32_t type = 0;
    std::uint64_t tags = 0;
    std::uint32_t flags = SynthPreset::kFlagUser;
};

class PresetBrowserFixture : public testing::Test
{
public:
    static constexpr float kWidth = 1200;
    static constexpr float kHeight = 800;

    void SetUp() override
    {
        ASSERT_FALSE(fTemp.Path().empty());
        fRootPath = fTemp.At("Presets");
        std::filesystem::create_directories(fRootPath);
        fSettings = std::make_unique<PMessage>();
        fUnit = std::make_unique<Context>(fSettings.get(), "TestUnit");
        fPreviousWidth = QorinEditor::SetDisplayWidthSource([] { return 1600.0f; });
    }
    void TearDown() override
    {
        CloseEditor();
        fDB.reset();
        fUnit.reset();
        fSettings.reset();
        QorinEditor::SetDisplayWidthSource(fPreviousWidth);
    }

    // Writes the presets' files below the root.
    void Store(std::vector<StoredPreset> const& presets)
    {
        PresetDB writer{PString(fRootPath.c_str())};
        for (StoredPreset const& stored : presets) {
            SynthPreset preset;
            preset.name = stored.name.c_str();
            preset.author = stored.author.c_str();
            preset.instrument_type = stored.type;
            preset.tags = stored.tags;
            preset.flags = stored.flags;
            preset.id = writer.GetUniquePresetID();
            // An empty sound of the manager's channel, so that loading the
            // preset into it succeeds (a sound of no manager writes no
            // automations, which the channel's sound reads).
            if (fSoundManager.channels.CountItems() > 0)
                fSoundManager.channels.ItemAt(0)->sound->Flatten(preset.data);
            preset.file_name = PresetDB::PresetFileNameForName(preset.name);
            PresetNode* node =
                writer.CreateNodeForPath(PString((fRootPath + "/" + stored.folder).c_str()));
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(writer.WritePreset(preset, node), 0) << stored.name;
        }
    }

    // Scans the root and opens the editor over it; `stored` are the
    // editor's settings.
    QorinEditor* Open(PMessage const& stored = PMessage())
    {
        fDB = std::make_unique<PresetDB>(PString(fRootPath.c_str()));
        return OpenOver(fDB.get(), stored);
    }
    QorinEditor* OpenOver(PresetDB* db, PMessage const& stored = PMessage())
    {
        PMessage settings(stored);
        std::int32_t shown = 0;
        if (settings.FindInt32("welcome_msg_shown", &shown) != 0)
            settings.AddInt32("welcome_msg_shown", 1);
        fSettings->RemoveName("Editor");
        fSettings->AddMessage("Editor", &settings);
        auto* window = new test_support::TestWindow(kWidth, kHeight);
        fWindow = std::make_unique<test_support::TestWindowHolder>(window);
        fEditor =
            new QorinEditor(fUnit.get(), &fSoundManager, nullptr, db, nullptr, window);
        fEditor->BuildEditorWindow(kWidth, kHeight);
        window->OpenWindow();
        return fEditor;
    }
    void CloseEditor()
    {
        if (fEditor != nullptr)
            (void)fEditor->Release();
        fEditor = nullptr;
        fWindow.reset();
    }

    test_support::TestWindow* Window() const { return fWindow->get(); }
    std::string Folder(std::string const& below) const { return fRootPath + "/" + below; }

    // --- reading the lists (under the window's lock) --------------------------------

    static SynthPreset* PresetOf(UIListItem* row)
    {
        return static_cast<SynthPreset*>(row->GetDictionary()["preset"].GetPointer());
    }
    static PresetNode* NodeOf(UIListItem* row)
    {
        return static_cast<PresetNode*>(row->GetDictionary()["node"].GetPointer());
    }

    // The names of the preset rows of the PRESETS list, in list order.
    std::vector<std::string> ListedPresets()
    {
        std::vector<std::string> names;
        UIList* list = fEditor->fPresetList;
        if (list == nullptr || !Window()->LockViewHierarchy())
            return names;
        for (int i = 0; i < list->CountItems(); i++) {
            if (SynthPreset* preset = PresetOf(list->ItemAt(i)))
                names.emplace_back(preset->name.String());
        }
        Window()->UnlockViewHierarchy();
        return names;
    }

    // The row of a list whose dictionary holds the value under the key.
    template <typename Match> UIListItem* RowWhere(UIList* list, Match match)
    {
        if (list == nullptr)
            return nullptr;
        for (int i = 0; i < list->CountItems(); i++) {
            if (match(list->ItemAt(i)))
                return list->ItemAt(i);
        }
        return nullptr;
    }
    UIListItem* TypeRow(std::uint32_t bits)
    {
        return RowWhere(fEditor->fInstrumentTypeList, [bits](UIListItem* row) {
            return row->GetDictionary()["type"].GetUInt64() == bits;
        });
    }
    UIListItem* TagRow(std::uint64_t bits)
    {
        return RowWhere(fEditor->fTagList, [bits](UIListItem* row) {
            return row->GetDictionary()["tag"].GetUInt64() == bits;
        });
    }
    UIListItem* AuthorRow(char const* author)
    {
        return RowWhere(fEditor->fAuthorList, [author](UIListItem* row) {
            return row->GetDictionary()["author"].GetPString() == author;
        });
    }
    UIListItem* PresetRow(char const* name)
    {
        return RowWhere(fEditor->fPresetList, [name](UIListItem* row) {
            SynthPreset* preset = PresetOf(row);
            return preset != nullptr && preset->name == name;
        });
    }
    UIListItem* FolderRow(UIList* list, std::string const& path)
    {
        return RowWhere(list, [&path](UIListItem* row) {
            PresetNode* node = NodeOf(row);
            return node != nullptr && node->path == path.c_str();
        });
    }

    static bool Selected(UIListItem* row) { return row != nullptr && row->IsSelected(); }
    static bool Expanded(UIListItem* row) { return row != nullptr && row->IsExpanded(); }

    // A press on the row as the list reports it: its selection policy
    // decides between "selected" and "pressed again".
    static void Press(UIListItem* row)
    {
        ASSERT_NE(row, nullptr);
        row->List()->SelectItem(row, false, true, false, false);
    }

    // The texts of the strings in the window's layers, bottom to top.
    std::vector<std::string> LayerTexts()
    {
        std::vector<std::string> texts;
        if (!Window()->LockViewHierarchy())
            return texts;
        for (int i = 0; i < Window()->CountLayers(); i++) {
            UIWindowBase::layer_info* layer = Window()->LayerAt(i);
            if (layer != nullptr && layer->root != nullptr)
                Collect(layer->root, texts);
        }
        Window()->UnlockViewHierarchy();
        return texts;
    }
    static void Collect(UIElement* tree, std::vector<std::string>& texts)
    {
        if (auto* string = dynamic_cast<UIString*>(tree))
            texts.emplace_back(string->Text() != nullptr ? string->Text() : "");
        for (int i = 0; i < tree->CountChildren(); i++)
            Collect(tree->ChildAt(i), texts);
    }

    test_support::TempFolder fTemp{"vaxo-browser"};
    test_support::ScopedEnv fDocuments{"VAXO_DOCUMENTS_DIR", fTemp.Path().c_str()};
    test_support::DefaultFontEngine fFonts;
    SoundManager fSoundManager;
    std::string fRootPath;
    std::unique_ptr<PMessage> fSettings;
    std::unique_ptr<Context> fUnit;
    std::unique_ptr<PresetDB> fDB;
    std::unique_ptr<test_support::TestWindowHolder> fWindow;
    QorinEditor* fEditor = nullptr;
    QorinEditor::DisplayWidthSource fPreviousWidth = nullptr;
};

} // namespace preset_browser_test
