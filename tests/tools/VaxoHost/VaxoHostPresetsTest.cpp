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

    static std::string Listed(std::vector<std::string> const& names)
    {
        std::string text;
        for (std::string const& name : names)
            text += "\"" + name + "\" ";
        return text;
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
        for (Seed const& seed :
             {Seed{"Seed Bass", "Bass", "Fat"}, Seed{"Seed Keys", "Keys", "Soft"}}) {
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

    // Clicks there; the picture once the editor has settled, which must
    // differ from `before` in the area (a menu opens, a row is chosen).
    Picture ClickUntilChanged(int x, int y, const Picture& before, int left, int top, int right,
                              int bottom, const std::string& name)
    {
        HoverAndClick(x, y);
        return ShotWhenChanged(before, left, top, right, bottom, 20, name);
    }

    void Key(const std::string& keys) { Input(keys); }

    // Types into the text field there, replacing its text, and presses
    // Enter.
    void TypeInto(int x, int y, const std::string& text)
    {
        HoverAndClick(x, y);
        Key("key --repeat 24 BackSpace");
        Key("type " + test_support::Quoted(text));
        Key("key Return");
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

    // A double click on the PRESETS row loads its preset. Tried again when
    // the load did not follow: the toolkit counts clicks by when it reads
    // them, and xdotool itself may be held up between the two on a loaded
    // machine.
    bool DoubleClickLoads(int y, const char* name, SynthPreset* preset)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            Move(700, y);
            BeforeAPress(700, y);
            Key("click --repeat 2 --delay 60 1");
            PressHandled();
            if (CurrentPreset(preset) && preset->name == PString(name))
                return true;
        }
        return CurrentNameBecomes(name, preset);
    }

    // Where the PRESETS row's name starts.
    static int RowTextLeft(const Picture& picture, int y)
    {
        for (int x = kRowTextLeft; x < kRowTextRight; x++)
            for (int py = y - 6; py <= y + 6; py++)
                if (Bright(picture.At(x, py)))
                    return x;
        return kRowTextLeft;
    }

    // The sum of the channels of the star's brightest pixel there.
    static int StarBrightness(const Picture& picture, int x, int y)
    {
        int best = 0;
        for (int py = y - 6; py <= y + 6; py++)
            for (int px = x - 6; px <= x + 6; px++) {
                std::uint32_t const c = picture.At(px, py);
                best = std::max(best, int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF));
            }
        return best;
    }

    // The rows of the PRESETS list that show text, from the top.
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
    static constexpr int kRowTextLeft = 575, kRowTextRight = 1180;
    static constexpr int kStarToText = 32; // from the star's centre to the name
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
    (void)ClickUntilChanged(kNameButtonX, kStatusY, start, 380, 30, 780, 330, "panel.png");
    TypeInto(kNameFieldX, kNameFieldY, "Driven Pad");
    SynthPreset current;
    ASSERT_TRUE(CurrentNameBecomes("Driven Pad", &current)) << fProgram.Output();
    Picture typed = Settled("typed.png");
    Picture menu =
        ClickUntilChanged(kTypeMenuX, kTypeMenuY, typed, 450, 200, 560, 680, "typemenu.png");
    Picture chosen = ClickUntilChanged(kTypeMenuX, kTypePadY, menu, 450, 200, 560, 680, "type.png");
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
    EXPECT_TRUE(WaitWhileShown("Preset Saved")) << "the report goes";
    TypeInto(kNameFieldX, kNameFieldY, "Renamed Pad");
    ASSERT_TRUE(CurrentNameBecomes("Renamed Pad", &current));
    Picture const beforeRename = Settled("renamed.png");
    Picture const question = ClickUntilChanged(kSavePresetX, kSaveButtonsY, beforeRename, 745, 240,
                                               1200, 340, "question.png");
    // The question is right of the button (the button itself is lit).
    Box asked = Changed(beforeRename, question);
    asked.left = std::max(asked.left, kSavePresetX + 60);
    std::vector<Box> const questionLines = TextLines(question, asked);
    ASSERT_FALSE(questionLines.empty()) << "no \"Overwrite preset?\"";
    HoverAndClick(questionLines.back().CentreX(), questionLines.back().CentreY());
    files[0] = "Local Presets/Renamed Pad.vaxo";
    std::sort(files.begin(), files.end());
    ASSERT_TRUE(FilesBecome(files))
        << "renamed on disk, the old file removed: " << Listed(PresetFiles());
    ASSERT_TRUE(CurrentPreset(&current));
    EXPECT_EQ(current.id, savedID) << "still the same entry";

    // The presets screen: the three presets.
    Key("key Escape");
    Key("key Escape");
    Picture const edit = Settled("edit.png");
    Picture browser =
        ClickUntilChanged(kPresetsScreenX, kStatusY, edit, 0, 30, 1200, 800, "browser.png");
    EXPECT_EQ(ShownRows(browser), 3) << "the three presets";

    // Found by name: the search field lists the one preset.
    TypeInto(kSearchX, kSearchY, "renamed");
    Picture found = Settled("search.png");
    EXPECT_EQ(ShownRows(found), 1) << "\"Renamed Pad\"";
    TypeInto(kSearchX, kSearchY, "nothing like it");
    EXPECT_EQ(ShownRows(Settled("nothing.png")), 0);
    TypeInto(kSearchX, kSearchY, "");
    browser = Settled("all.png");
    EXPECT_EQ(ShownRows(browser), 3);

    // By tag: Ambient is the saved preset's alone.
    Picture tagged =
        ClickUntilChanged(kAmbientRowX, kFilterRowY, browser, 560, 40, 1200, 800, "ambient.png");
    EXPECT_EQ(ShownRows(tagged), 1) << "\"Renamed Pad\"";
    browser =
        ClickUntilChanged(kAmbientRowX, kFilterRowY, tagged, 560, 40, 1200, 800, "untagged.png");
    EXPECT_EQ(ShownRows(browser), 3);

    // By author: the first author of the list is the seeds' ("Seed
    // Author" sorts before the user's generated name).
    Picture byAuthor =
        ClickUntilChanged(kAuthorsX, kFilterRowY, browser, 560, 40, 1200, 800, "author.png");
    EXPECT_EQ(ShownRows(byAuthor), 2) << "the two seeds";
    browser =
        ClickUntilChanged(kAuthorsX, kFilterRowY, byAuthor, 560, 40, 1200, 800, "noauthor.png");
    EXPECT_EQ(ShownRows(browser), 3);

    // Another preset loaded with a double click, and back.
    // Sorted by name, below no folder row (the bank has no sub-folders).
    int const renamedY = kFirstRowY;
    int const bassY = kFirstRowY + kRowHeight;
    int const keysY = kFirstRowY + 2 * kRowHeight;
    ASSERT_TRUE(DoubleClickLoads(bassY, "Seed Bass", &current)) << fProgram.Output();
    ASSERT_TRUE(DoubleClickLoads(renamedY, "Renamed Pad", &current)) << current.name.String();
    EXPECT_EQ(current.id, savedID);
    EXPECT_EQ(PresetFiles(), files) << "loading writes nothing";

    // Marked as favourite with the row's star, left of its name (the
    // columns change their widths as the filters highlight).
    browser = Settled("loaded.png");
    int const starX = RowTextLeft(browser, renamedY) - kStarToText;
    Picture const starred = ClickUntilChanged(starX, renamedY, browser, starX - 8, renamedY - 8,
                                              starX + 8, renamedY + 8, "starred.png");

    // "Seed Keys" deleted from its description.
    Move(700, keysY);
    Key("click 3");
    Picture const described = ShotWhenChanged(starred, 0, 30, 1200, 800, 400, "described.png");
    Box description = Changed(starred, described, keysY + 10);
    description.left = std::max(description.left, RowTextLeft(starred, keysY));
    std::vector<Box> const descriptionLines = TextLines(described, description);
    ASSERT_FALSE(descriptionLines.empty());
    HoverAndClick(descriptionLines.back().CentreX(), descriptionLines.back().CentreY());
    files.erase(std::find(files.begin(), files.end(), "Local Presets/Seed Keys.vaxo"));
    ASSERT_TRUE(FilesBecome(files)) << "deleted";
    EXPECT_EQ(ShownRows(Settled("deleted.png")), 2);

    // A restart shows the same: the renamed preset, its star, no "Seed
    // Keys".
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    EXPECT_EQ(PresetFiles(), files);
    ASSERT_NO_FATAL_FAILURE(Start(""));
    Click(600, 760);
    Picture const restarted = Settled("restarted.png");
    Picture const browserAgain = ClickUntilChanged(kPresetsScreenX, kStatusY, restarted, 0, 30,
                                                   1200, 800, "browseragain.png");
    EXPECT_EQ(ShownRows(browserAgain), 2) << "\"Renamed Pad\" and \"Seed Bass\"";
    // Its star is lit, the other's is not (found from the other's name: a
    // lit star is as bright as a name).
    int const starAgainX = RowTextLeft(browserAgain, bassY) - kStarToText;
    EXPECT_GT(StarBrightness(browserAgain, starAgainX, renamedY),
              StarBrightness(browserAgain, starAgainX, bassY) + 150)
        << "the star is kept";
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace host_presets_test

#endif
