// The preset flow driven as a user drives it, inside vaxo-host's window on a
// virtual X server: the current sound saved under a typed name from the
// "Preset Properties" pop-up, found in the presets screen by its name, tag
// and author, loaded, renamed, marked as favourite and deleted. After each
// step the preset files in the test's data folder, the plug-in's current
// preset (its state chunk, as a DAW saving its project reads it) and what
// the browser shows agree; after a restart of the host the browser shows the
// same.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"
#include "tools/VaxoHost/StateLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_presets_test
{

using test_support::Picture;
using namespace screen_search;
namespace fs = std::filesystem;

// 'PRST' as the record stores it (a native 32-bit value).
constexpr std::uint32_t kPresetRecordTag = 0x50525354u;

class DrivenPresets : public test_support::DrivenEditor
{
protected:
    std::string PresetsFolder() const { return documents.Path() + "/Vaxo/Presets"; }

    // The preset files below the data folder's presets folder, relative to
    // it, sorted.
    std::vector<std::string> PresetFiles() const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (auto const& entry : fs::recursive_directory_iterator(PresetsFolder(), error))
            if (entry.is_regular_file() && entry.path().extension() == ".vaxo")
                files.push_back(fs::relative(entry.path(), PresetsFolder()).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Waits (bounded) until the preset files are these.
    bool FilesBecome(std::vector<std::string> const& wanted)
    {
        auto const deadline = test_support::Clock::now() + test_support::kInputWait;
        while (test_support::Clock::now() < deadline) {
            if (PresetFiles() == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return PresetFiles() == wanted;
    }

    // The plug-in's current preset as its state chunk describes it: the
    // preset record that follows the sound's.
    bool CurrentPreset(SynthPreset* preset)
    {
        std::size_t const from = fProgram.Output().size();
        if (!fProgram.WriteLine("state") ||
            !fProgram.WaitFor("state: ", test_support::kInputWait, from))
            return false;
        std::size_t const line = fProgram.Output().find("state: ", from);
        if (!fProgram.WaitFor("\n", test_support::kInputWait, line))
            return false;
        std::size_t const end = fProgram.Output().find('\n', line);
        std::vector<std::uint8_t> bytes =
            StateLineBytes(fProgram.Output().substr(line + 7, end - line - 7));
        // The last record tag in the chunk starts the preset's record.
        for (std::size_t at = bytes.size() >= 4 ? bytes.size() - 4 : 0; at-- > 0;) {
            std::uint32_t tag = 0;
            std::memcpy(&tag, bytes.data() + at, 4);
            if (tag != kPresetRecordTag)
                continue;
            PBuffer buffer(bytes.data(), int(bytes.size()));
            buffer.SetPosition(int(at));
            PresetDB reader{PString()};
            return reader.UnflattenSynthPreset(*preset, buffer, true) == 0;
        }
        return false;
    }

    // Two presets of another author in "Local Presets", with an empty sound,
    // as if saved earlier: "Seed Bass" (Bass, Fat) and "Seed Keys" (Keys,
    // Soft).
    void StorePresetsOfAnotherAuthor()
    {
        fs::create_directories(PresetsFolder() + "/Local Presets");
        PresetDB db{PString(PresetsFolder().c_str())};
        struct Seed {
            char const* name;
            char const* type;
            char const* tag;
        };
        for (Seed const& seed : {Seed{"Seed Bass", "Bass", "Fat"}, Seed{"Seed Keys", "Keys", "Soft"}}) {
            SynthPreset preset;
            preset.name = seed.name;
            preset.author = "Seed Author";
            preset.flags = SynthPreset::kFlagUser;
            for (InstrumentType const& type : PresetDB::InstrumentTypesSorted())
                if (std::strcmp(type.name, seed.type) == 0)
                    preset.instrument_type = std::uint32_t(type.bits);
            for (PresetTag const& tag : PresetDB::PresetTagsSorted())
                if (std::strcmp(tag.name, seed.tag) == 0)
                    preset.tags = tag.bits;
            Sound sound;
            sound.Flatten(preset.data);
            std::uint64_t id = 0;
            ASSERT_EQ(db.AddNewUnsavedPreset(preset, PString(), &id), 0) << seed.name;
        }
    }

    // Clicks there until the picture changes in the area (a menu opens, a
    // row is chosen): under load a click can come too early to count.
    Picture ClickUntilChanged(int x, int y, const Picture& before, int left, int top, int right,
                              int bottom, const std::string& name)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            HoverAndClick(x, y);
            auto const deadline = test_support::Clock::now() + std::chrono::seconds(2);
            while (test_support::Clock::now() < deadline) {
                Picture picture = Shot(name);
                if (Differing(before, picture, left, top, right, bottom) > 20)
                    return Settled(name);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ADD_FAILURE() << name << ": the click at " << x << "," << y << " changed nothing";
        return Shot(name);
    }

    void Key(const std::string& keys)
    {
        std::string output;
        EXPECT_EQ(fProgram.RunOnDisplay("xdotool " + keys, &output), 0) << output;
    }

    // Types into the text field there, replacing its text, and presses
    // Enter.
    void TypeInto(int x, int y, const std::string& text)
    {
        HoverAndClick(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Key("key --repeat 24 BackSpace");
        Key("type " + test_support::Quoted(text));
        Key("key Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Waits (bounded) until the plug-in's current preset has this name.
    bool CurrentNameBecomes(const char* name, SynthPreset* preset)
    {
        auto const deadline = test_support::Clock::now() + test_support::kInputWait;
        do {
            if (CurrentPreset(preset) && preset->name == PString(name))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (test_support::Clock::now() < deadline);
        return false;
    }

    // The rows of the PRESETS list that show text, top to bottom (the
    // first is the folder's).
    static int ShownRows(const Picture& picture)
    {
        int rows = 0;
        for (int y = kFirstRowY; y < picture.height - 12; y += kRowHeight) {
            bool bright = false;
            for (int py = y - 6; py <= y + 6 && !bright; py++)
                for (int px = kRowTextLeft; px < kRowTextRight && !bright; px++)
                    bright = Bright(picture.At(px, py));
            if (!bright)
                break;
            rows++;
        }
        return rows;
    }

    // The window's places, as the editor lays itself out in the host's
    // 1200 x 800 view with the built-in fonts.
    static constexpr int kStatusY = 12;
    static constexpr int kNameButtonX = 460;
    static constexpr int kPresetsScreenX = 330;
    static constexpr int kNameFieldX = 600, kNameFieldY = 80;
    static constexpr int kTypeMenuX = 490, kTypeMenuY = 215;
    static constexpr int kTypePadY = 471; // "Pad" in the type menu
    static constexpr int kTagsMenuX = 490, kTagsMenuY = 242;
    static constexpr int kTagAmbientX = 500, kTagAmbientY = 198; // first tag of the menu
    static constexpr int kSaveAsNewX = 584, kSaveButtonsY = 286;
    static constexpr int kSavePresetX = 698;
    static constexpr int kSearchX = 440, kSearchY = 779;
    static constexpr int kAmbientRowX = 155, kFilterRowY = 57; // first rows of the filters
    static constexpr int kAuthorsX = 265;
    static constexpr int kFirstRowY = 57, kRowHeight = 24;
    static constexpr int kRowTextLeft = 600, kRowTextRight = 900;
    static constexpr int kStarX = 588;
};

// Save, find, load, rename, favourite and delete, then a restart.
TEST_F(DrivenPresets, APresetSavedFoundRenamedMarkedAndDeletedStaysSoAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StorePresetsOfAnotherAuthor());
    ASSERT_NO_FATAL_FAILURE(Start(""));
    std::vector<std::string> const seeds{"Local Presets/Seed Bass.vaxo",
                                         "Local Presets/Seed Keys.vaxo"};
    ASSERT_EQ(PresetFiles(), seeds);

    // The welcome panel goes with a click on the canvas.
    Picture const welcome = Shot("welcome.png");
    Click(600, 760);
    Picture const start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");

    // The panel: a name typed, Pad and Ambient chosen, saved as new.
    Picture panel = ClickUntilChanged(kNameButtonX, kStatusY, start, 380, 30, 780, 330,
                                      "panel.png");
    TypeInto(kNameFieldX, kNameFieldY, "Driven Pad");
    SynthPreset current;
    ASSERT_TRUE(CurrentNameBecomes("Driven Pad", &current)) << fProgram.Output();
    Picture typed = Settled("typed.png");
    Picture menu = ClickUntilChanged(kTypeMenuX, kTypeMenuY, typed, 450, 200, 560, 680,
                                     "typemenu.png");
    Picture chosen = ClickUntilChanged(kTypeMenuX, kTypePadY, menu, 450, 200, 560, 680,
                                       "type.png");
    menu = ClickUntilChanged(kTagsMenuX, kTagsMenuY, chosen, 450, 180, 600, 790, "tagsmenu.png");
    (void)ClickUntilChanged(kTagAmbientX, kTagAmbientY, menu, 450, 180, 600, 790, "tag.png");
    ASSERT_TRUE(CurrentPreset(&current));
    EXPECT_NE(current.instrument_type, 0u);
    EXPECT_NE(current.tags, 0u);
    HoverAndClick(kSaveAsNewX, kSaveButtonsY);
    std::vector<std::string> files = seeds;
    files.insert(files.begin(), "Local Presets/Driven Pad.vaxo");
    ASSERT_TRUE(FilesBecome(files)) << "saved as new";
    ASSERT_TRUE(CurrentPreset(&current));
    EXPECT_NE(current.flags & SynthPreset::kFlagUser, 0u);
    std::uint64_t const savedID = current.id;

    // Renamed from the Name field and saved over its entry, after the
    // question beside the button.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // the report goes
    Picture beforeRename = Settled("beforerename.png");
    TypeInto(kNameFieldX, kNameFieldY, "Renamed Pad");
    ASSERT_TRUE(CurrentNameBecomes("Renamed Pad", &current));
    beforeRename = Settled("renamed.png");
    Picture const question = ClickUntilChanged(kSavePresetX, kSaveButtonsY, beforeRename, 745,
                                               240, 1200, 340, "question.png");
    Box const asked = Changed(beforeRename, question);
    std::vector<Box> const questionLines = TextLines(question, asked);
    ASSERT_FALSE(questionLines.empty()) << "no \"Overwrite preset?\"";
    HoverAndClick(questionLines.back().CentreX(), questionLines.back().CentreY());
    files[0] = "Local Presets/Renamed Pad.vaxo";
    std::sort(files.begin(), files.end());
    ASSERT_TRUE(FilesBecome(files)) << "renamed on disk, the old file removed";
    ASSERT_TRUE(CurrentPreset(&current));
    EXPECT_EQ(current.id, savedID) << "still the same entry";

    // The presets screen: the folder and the three presets.
    Key("key Escape");
    Key("key Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Picture const edit = Settled("edit.png");
    Picture browser = ClickUntilChanged(kPresetsScreenX, kStatusY, edit, 0, 30, 1200, 800,
                                        "browser.png");
    EXPECT_EQ(ShownRows(browser), 4) << "the folder and three presets";

    // Found by name: the search field lists the one preset.
    TypeInto(kSearchX, kSearchY, "renamed");
    Picture found = Settled("search.png");
    EXPECT_EQ(ShownRows(found), 2) << "the folder and \"Renamed Pad\"";
    TypeInto(kSearchX, kSearchY, "nothing like it");
    EXPECT_EQ(ShownRows(Settled("nothing.png")), 1) << "the folder alone";
    TypeInto(kSearchX, kSearchY, "");
    browser = Settled("all.png");
    EXPECT_EQ(ShownRows(browser), 4);

    // By tag: Ambient is the saved preset's alone.
    Picture tagged = ClickUntilChanged(kAmbientRowX, kFilterRowY, browser, 560, 40, 1200, 800,
                                       "ambient.png");
    EXPECT_EQ(ShownRows(tagged), 2) << "the folder and \"Renamed Pad\"";
    browser = ClickUntilChanged(kAmbientRowX, kFilterRowY, tagged, 560, 40, 1200, 800,
                               "untagged.png");
    EXPECT_EQ(ShownRows(browser), 4);

    // By author: the first author of the list is the seeds' ("Seed
    // Author" sorts before the user's generated name).
    Picture byAuthor = ClickUntilChanged(kAuthorsX, kFilterRowY, browser, 560, 40, 1200, 800,
                                         "author.png");
    EXPECT_EQ(ShownRows(byAuthor), 3) << "the folder and the two seeds";
    browser = ClickUntilChanged(kAuthorsX, kFilterRowY, byAuthor, 560, 40, 1200, 800,
                               "noauthor.png");
    EXPECT_EQ(ShownRows(browser), 4);

    // Another preset loaded with a double click, and back.
    int const renamedY = kFirstRowY + kRowHeight;
    int const bassY = kFirstRowY + 2 * kRowHeight;
    int const keysY = kFirstRowY + 3 * kRowHeight;
    Move(700, bassY);
    Key("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(CurrentNameBecomes("Seed Bass", &current)) << fProgram.Output();
    Move(700, renamedY);
    Key("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(CurrentNameBecomes("Renamed Pad", &current));
    EXPECT_EQ(current.id, savedID);
    EXPECT_EQ(PresetFiles(), files) << "loading writes nothing";

    // Marked as favourite with the row's star.
    browser = Settled("loaded.png");
    Picture const starred = ClickUntilChanged(kStarX, renamedY, browser, kStarX - 8,
                                              renamedY - 8, kStarX + 8, renamedY + 8,
                                              "starred.png");

    // "Seed Keys" deleted from its description.
    Move(700, keysY);
    Key("click 3");
    Picture const described =
        ShotWhenChanged(starred, 0, 30, 1200, 800, 400, "described.png");
    Box const description = Changed(starred, described, keysY + 10);
    std::vector<Box> const descriptionLines = TextLines(described, description);
    ASSERT_FALSE(descriptionLines.empty());
    HoverAndClick(descriptionLines.back().CentreX(), descriptionLines.back().CentreY());
    files.erase(std::find(files.begin(), files.end(), "Local Presets/Seed Keys.vaxo"));
    ASSERT_TRUE(FilesBecome(files)) << "deleted";
    EXPECT_EQ(ShownRows(Settled("deleted.png")), 3);

    // A restart shows the same: the renamed preset, its star, no "Seed
    // Keys".
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    EXPECT_EQ(PresetFiles(), files);
    ASSERT_NO_FATAL_FAILURE(Start(""));
    Picture const again = Shot("again.png");
    Click(600, 760);
    Picture const restarted = Settled("restarted.png");
    Picture const browserAgain = ClickUntilChanged(kPresetsScreenX, kStatusY, restarted, 0, 30,
                                                   1200, 800, "browseragain.png");
    (void)again;
    EXPECT_EQ(ShownRows(browserAgain), 3) << "the folder, \"Renamed Pad\" and \"Seed Bass\"";
    EXPECT_EQ(Differing(starred, browserAgain, kStarX - 8, renamedY - 8, kStarX + 8,
                        renamedY + 8),
              0)
        << "the star is kept";
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace host_presets_test

#endif
