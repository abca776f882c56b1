#pragma once

// The User Interface settings page's test fixtures: an editor whose main
// window is built in a scripted test window, the page's rows, and the
// unit's move of the editor's tree between windows.

#include "editor/settings/QorinEditorUIPagePrivate.h"
#include "editor/shell/QorinEditor.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIStringItem.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIColorControl.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ui_page_test
{

using test_support::EditorWindowFixture;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitUntil;

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kMagic = 0x73633456u; // "V4cs" as a little-endian word

inline Bytes ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Token -> value of a V4cs table, decoded here rather than by the code
// under test.
inline std::map<std::uint32_t, std::uint32_t> Decode(std::uint8_t const* data, int length)
{
    auto word = [data](int at) {
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
               static_cast<std::uint32_t>(data[at + 3]) << 24;
    };
    std::map<std::uint32_t, std::uint32_t> pairs;
    EXPECT_EQ(word(0), kMagic);
    for (int at = 4; at + 8 <= length; at += 8)
        pairs.emplace(word(at), word(at + 4));
    return pairs;
}

// The entries' own values (not resolved), by token.
inline std::map<std::uint32_t, std::uint32_t> TableNow()
{
    UIColorManager* colors = UIColorManager::Default();
    Bytes flat(static_cast<std::size_t>(colors->FlattenedSize()));
    const int length = colors->FlattenMem(flat.data(), static_cast<int>(flat.size()));
    EXPECT_EQ(length, static_cast<int>(flat.size()));
    return Decode(flat.data(), length);
}

// The value of the entry registered as exactly `token`. GetRGBColor goes by
// entry number, which a colour entry of the same number may answer first.
inline std::uint32_t EntryValue(std::uint32_t token)
{
    return TableNow().at(token);
}

// The rows under the page's header of that title, in list order.
inline std::vector<UIListItem*> RowsUnder(UIList* list, char const* title)
{
    std::vector<UIListItem*> rows;
    UIListItem* header = nullptr;
    for (int i = 0; UIListItem* row = list->ItemAt(i); i++) {
        if (row->ParentItem() == nullptr) {
            auto* text = dynamic_cast<UIStringItem*>(row);
            header = text != nullptr && std::strcmp(text->Text(), title) == 0 ? row : nullptr;
        } else if (header != nullptr && row->ParentItem() == header) {
            rows.push_back(row);
        }
    }
    return rows;
}

class UISettingsPageTest : public EditorWindowFixture
{
protected:
    void TearDown() override
    {
        CloseEditor();
        EditorWindowFixture::TearDown();
        sdl_render_driver = PString();
    }

    // As the fixture's OpenEditor, with these settings stored first.
    QorinEditor* OpenEditorWith(PMessage stored)
    {
        stored.AddInt32("welcome_msg_shown", 1);
        return EditorWindowFixture::OpenEditorWith(stored);
    }
    QorinEditor* Open() { return OpenEditorWith(PMessage()); }

    UIList* List() const { return fEditor->fUISettingsList; }

    // Waits until the window's looper handled everything posted before.
    static void Settle(TestWindow* window)
    {
        std::atomic<bool> reached{false};
        ASSERT_EQ(window->PostLambda([&reached] { reached.store(true); }), 0);
        ASSERT_TRUE(WaitUntil([&reached] { return reached.load(); }));
    }

    // The shape row whose kind names `token`'s entry.
    UIMenuField* ShapeField(std::uint32_t token)
    {
        for (UIListItem* row : RowsUnder(List(), "Shapes And Other Properties")) {
            if (row->Kind() == static_cast<std::int32_t>(token & 0xffff0000))
                return dynamic_cast<UIMenuField*>(row->Element());
        }
        return nullptr;
    }

    // The texts of the window's layers (messages), bottom to top.
    static std::vector<std::string> LayerTexts(TestWindow* window)
    {
        std::vector<std::string> texts;
        if (!window->LockViewHierarchy())
            return texts;
        for (int i = 0; i < window->CountLayers(); i++) {
            if (UIWindowBase::layer_info* layer = window->LayerAt(i); layer && layer->root) {
                for (std::string const& text : test_support::StringTexts(layer->root))
                    texts.push_back(text);
            }
        }
        window->UnlockViewHierarchy();
        return texts;
    }
    static bool ShowsText(TestWindow* window, std::string const& text)
    {
        for (std::string const& shown : LayerTexts(window)) {
            if (shown.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // What a pick in the field does: the item's message, posted to the
    // window's looper for the field's context.
    static void Pick(TestWindow* window, UIMenuField* field, char const* label)
    {
        UIMenuItem* item = field->Menu()->FindItem(label);
        ASSERT_NE(item, nullptr) << label;
        ASSERT_NE(item->Message(), nullptr);
        PMessage copy(*item->Message());
        ASSERT_EQ(window->PostMessage(&copy, field->GetContext()), 0);
    }
};

// --- theme files through the file panel -----------------------------------------------

// A fake zenity first in PATH (VAXO_FILE_PANEL picks it): it counts its
// runs and prints the path in the reply file, as a user's choice.
class UISettingsThemeFileTest : public UISettingsPageTest
{
protected:
    void SetUp() override
    {
        UISettingsPageTest::SetUp();
        const char* path = std::getenv("PATH");
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = fFolder.At("zenity");
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << fFolder.At("runs") << "'\ncat '"
                              << fFolder.At("reply") << "'\n";
        chmod(script.c_str(), 0755);
    }

    int Runs()
    {
        Bytes const runs = ReadFile(fFolder.At("runs"));
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

    // Chooses the theme menu's action with the user answering `reply`, and
    // waits until the panel has run.
    void Choose(char const* action, std::string const& reply)
    {
        std::ofstream(fFolder.At("reply")) << reply << "\n";
        const int runs = Runs();
        UIMenuField* field = nullptr;
        for (UIListItem* row : RowsUnder(List(), "Theme"))
            field = dynamic_cast<UIMenuField*>(row->Element());
        ASSERT_NE(field, nullptr);
        UIMenuItem* item = field->Menu()->FindItem(action);
        ASSERT_NE(item, nullptr);
        item->ItemCallback()(item);
        ASSERT_TRUE(WaitUntil([&] { return Runs() > runs; }));
    }

    TempFolder fFolder{"vaxo-uipage"};
    TempFolder fThemes{"vaxo-themes"};
    std::optional<ScopedEnv> fPath, fDisplay, fBackend;
};

// --- a closed and reopened view ---------------------------------------------------------

} // namespace ui_page_test
