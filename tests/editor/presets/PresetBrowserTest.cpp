/*
 * Tests the presets screen from files on disk up to the rows a user sees. The fixture writes
 * preset files, a database scans them, and an editor in a scripted window builds its lists from
 * that database. The tests then press rows and buttons, publish list events or call the editor
 * directly, and compare the lists, the layers' texts, the database and the files with the expected
 * result. Presets have to be stored before the editor opens, because opening is what scans the
 * folder. Rows are mostly looked up afresh before use, since a filter or bank change rebuilds the
 * lists.
 */
#include "editor/presets/UINodeListItem.h"

#include "editor/controls/UIOptionsListItem.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "tests/editor/presets/PresetBrowserFixture.h"
#include "tests/editor/shell/LinkOrder.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace preset_browser_test
{

// Vocabulary bits (independent of the code under test: the stored values).
constexpr std::uint32_t kBass = 0x2;
// Each type is a single bit, and a preset row matches a type filter through such a mask; TypeRow()
// finds a row by the same value.
constexpr std::uint32_t kLead = 0x400;
constexpr std::uint32_t kPad = 0x1000;
// Tags are 64-bit masks, so a preset with two tags stores them OR-ed: kAmbient | kSoft is
// 0x400001.
constexpr std::uint64_t kAmbient = 0x1;
constexpr std::uint64_t kSoft = 0x400000;

using Names = std::vector<std::string>;

// A few banks: "Local Presets" with a sub-folder, and a factory bank.
class PresetBrowserTest : public PresetBrowserFixture
{
public:
    void SetUp() override
    {
        PresetBrowserFixture::SetUp();
        // The channel has to exist before Store() runs: Store() flattens the first channel's sound
        // into each preset's data and skips that step when there is no channel, and the loading
        // tests need that data.
        fSoundManager.AddChannel(new SoundChannel(0, new Sound()));
        // The expected lists below follow from this table. "Local Presets" holds three presets of
        // its own and one in Sub, four in total. kPad matches Soft PAD alone, kBass matches Padded
        // Bass and Deep Sub, and kSoft matches Soft PAD and Padded Bass. The capitals in "Soft
        // PAD" serve the search that ignores case. A new row here changes the counts and lists in
        // many tests.
        Store({
            {"Local Presets", "Soft PAD", "Ann", kPad, kAmbient | kSoft},
            {"Local Presets", "Padded Bass", "Bob", kBass, kSoft},
            {"Local Presets", "Lead One", "Ann", kLead, kAmbient},
            {"Local Presets/Sub", "Deep Sub", "Bob", kBass, 0},
            {"Factory", "Factory Bell", "Factory Preset", 0x4, 0, SynthPreset::kFlagFactory},
        });
    }
};

// --- The PRESETS list -------------------------------------------------------------------

TEST_F(PresetBrowserTest, BankListsItsFoldersThenPresetsWithCountsThatFollowTheFilter)
{
    // Without stored settings the editor is expected to start on "Local Presets": the list shows
    // that bank's four presets and not Factory Bell.
    QorinEditor* editor = Open();
    ASSERT_NE(editor->fPresetList, nullptr);
    // Sub-folders come before the folder's own presets, each in name order.
    EXPECT_EQ(ListedPresets(), (Names{"Deep Sub", "Lead One", "Padded Bass", "Soft PAD"}));

    // Looks the row up on each call instead of keeping a pointer, because the press on a type
    // below rebuilds the list. A missing row gives "no row", so the comparison fails with a
    // readable text and no null pointer is followed.
    auto subText = [&] {
        auto* row = dynamic_cast<UINodeListItem*>(
            FolderRow(editor->fPresetList, Folder("Local Presets/Sub")));
        return row != nullptr ? std::string(row->Text()) : std::string("no row");
    };
    // The counts are visible/total. Deep Sub is the one preset in Sub and no filter is set yet,
    // hence 1/1.
    EXPECT_EQ(subText(), "['fold'] [m]Sub[/m] (1/1)");

    // A folder whose presets all fail the filter stays, counting none.
    Press(TypeRow(kPad));
    EXPECT_EQ(ListedPresets(), Names{"Soft PAD"});
    // Deep Sub is a bass, so the pad filter takes the visible count to 0 while the total stays 1.
    EXPECT_EQ(subText(), "['fold'] [m]Sub[/m] (0/1)");

    // The BANKS rows count the whole bank and follow the filter too.
    auto* local =
        dynamic_cast<UINodeListItem*>(FolderRow(editor->fBanksList, Folder("Local Presets")));
    ASSERT_NE(local, nullptr);
    // The bank's total takes in its sub-folder: three own presets plus Deep Sub make 4, of which
    // Soft PAD alone passes the pad filter.
    EXPECT_STREQ(local->Text(), "['fold'] [m]Local Presets[/m] (1/4)");
}

TEST_F(PresetBrowserTest, FiltersNarrowThePresetsAndPressingAgainOrTheBackgroundWidens)
{
    // One way of filtering: the steps are run on a newly opened editor, and `listed` is what the
    // PRESETS list has to show afterwards, in list order.
    struct Case {
        char const* name;
        std::function<void(PresetBrowserTest&)> steps;
        Names listed;
    };
    std::vector<Case> const cases = {
        {"Type",
         [](PresetBrowserTest& t) { Press(t.TypeRow(kBass)); },
         {"Deep Sub", "Padded Bass"}},
        {"TypePressedAgain",
         [](PresetBrowserTest& t) {
             Press(t.TypeRow(kBass));
             // The row is looked up again for the second press. It is already selected by then, so
             // the list reports "pressed again" and the type filter is dropped, which brings back
             // all four presets.
             Press(t.TypeRow(kBass));
         },
         {"Deep Sub", "Lead One", "Padded Bass", "Soft PAD"}},
        {"TwoTagsNeedBoth",
         [](PresetBrowserTest& t) {
             Press(t.TagRow(kAmbient));
             // Tags narrow together. Ambient alone leaves Lead One and Soft PAD, soft alone leaves
             // Padded Bass and Soft PAD, and Soft PAD is the one preset with both.
             Press(t.TagRow(kSoft));
         },
         {"Soft PAD"}},
        {"TagPressedAgainDropsItsCondition",
         [](PresetBrowserTest& t) {
             Press(t.TagRow(kAmbient));
             Press(t.TagRow(kSoft));
             // The third press takes ambient out of the mask and leaves soft in it, so Padded Bass
             // returns while Lead One and Deep Sub, which lack soft, stay out.
             Press(t.TagRow(kAmbient));
         },
         {"Padded Bass", "Soft PAD"}},
        {"TagBackgroundClearsAllTags",
         [](PresetBrowserTest& t) {
             Press(t.TagRow(kAmbient));
             Press(t.TagRow(kSoft));
             // The background event is published directly, so the test needs no empty spot in the
             // list to press on.
             t.fEditor->fTagList->PublishEvent(UIList::kEventBackgroundLeft, 0);
         },
         {"Deep Sub", "Lead One", "Padded Bass", "Soft PAD"}},
        {"Author",
         [](PresetBrowserTest& t) { Press(t.AuthorRow("Ann")); },
         {"Lead One", "Soft PAD"}},
        {"AuthorBackgroundClears",
         [](PresetBrowserTest& t) {
             Press(t.AuthorRow("Ann"));
             t.fEditor->fAuthorList->PublishEvent(UIList::kEventBackgroundLeft, 0);
         },
         {"Deep Sub", "Lead One", "Padded Bass", "Soft PAD"}},
        {"SearchIgnoresCase",
         [](PresetBrowserTest& t) {
             UITextControl* field = t.fEditor->fPresetSearchField;
             // A failed ASSERT inside a lambda returns from the lambda only; here it keeps the
             // null field from being used in the next lines.
             ASSERT_NE(field, nullptr);
             field->SetText("pad");
             // The text is set by code, so the typing handler is called by hand to make the search
             // run as it would after a keystroke.
             field->DoOnTyping();
         },
         {"Padded Bass", "Soft PAD"}},
        {"TypeAndAuthorTogether",
         [](PresetBrowserTest& t) {
             Press(t.TypeRow(kBass));
             Press(t.AuthorRow("Bob"));
         },
         {"Deep Sub", "Padded Bass"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new database and a new editor, so no filter carries over from the case
        // before.
        Open();
        c.steps(*this);
        EXPECT_EQ(ListedPresets(), c.listed);
        // Has to come before the next Open(), which replaces fDB and so destroys the database this
        // editor was given a pointer to.
        CloseEditor();
    }
}

TEST_F(PresetBrowserTest, AuthorFilterMatchesWholeNamesOnly)
{
    QorinEditor* editor = Open();
    editor->SetupPresetsBrowser(PString(Folder("Factory").c_str()));
    EXPECT_EQ(ListedPresets(), Names{"Factory Bell"});

    // "Fac" is the beginning of "Factory Preset", so a prefix or substring match would wrongly
    // list Factory Bell. The field is set directly because no author row carries this name.
    editor->fBrowserAuthor = "Fac";
    // Assigning the field changes nothing on screen by itself; this call applies the filter and
    // rebuilds the list.
    editor->UpdatePresetsForFilteringAndRebuildPresetList();
    EXPECT_EQ(ListedPresets(), Names{});
    editor->fBrowserAuthor = "Factory Preset";
    editor->UpdatePresetsForFilteringAndRebuildPresetList();
    EXPECT_EQ(ListedPresets(), Names{"Factory Bell"});
}

TEST_F(PresetBrowserTest, ChoosingASubFolderOpensItAndTheBankAloneOpensNothing)
{
    // Adds a third folder level, and has to run before Open() scans the files. Sub-folders come
    // first at each level, so Far Down is listed ahead of Sub's own Deep Sub.
    Store({{"Local Presets/Sub/Deeper", "Far Down", "Ann", 0, 0}});
    PMessage stored;
    // 15 sets all four of the browser's bits. The one needed here is 0x8, which gives sub-folders
    // their own rows in BANKS; without it there would be no row for Deeper to press below.
    stored.AddInt32("preset_browser_show_lists", 15);
    QorinEditor* editor = Open(stored);
    // Folded by the user; the bank chosen again keeps them folded.
    for (char const* folder : {"Local Presets/Sub/Deeper", "Local Presets/Sub"}) {
        UIListItem* row = FolderRow(editor->fPresetList, Folder(folder));
        ASSERT_NE(row, nullptr);
        // Folding changes the rows in place, so it is done under the view lock, like the other
        // direct work on the lists.
        ASSERT_TRUE(Window()->LockViewHierarchy());
        editor->fPresetList->ExpandItem(row, false);
        Window()->UnlockViewHierarchy();
    }
    Press(FolderRow(editor->fBanksList, Folder("Local Presets")));
    EXPECT_FALSE(Expanded(FolderRow(editor->fPresetList, Folder("Local Presets/Sub"))));

    // The sub-folder's BANKS row, as a click chooses it.
    UIListItem* bankRow = FolderRow(editor->fBanksList, Folder("Local Presets/Sub/Deeper"));
    ASSERT_NE(bankRow, nullptr);
    Press(bankRow);
    EXPECT_EQ(editor->fBrowserFolder, PString(Folder("Local Presets/Sub/Deeper").c_str()));
    // The parent has to open as well as the chosen folder, or Deeper would be open inside a closed
    // Sub.
    EXPECT_TRUE(Expanded(FolderRow(editor->fPresetList, Folder("Local Presets/Sub"))));
    EXPECT_TRUE(Expanded(FolderRow(editor->fPresetList, Folder("Local Presets/Sub/Deeper"))));
    // The whole bank is listed.
    EXPECT_EQ(ListedPresets(),
              (Names{"Far Down", "Deep Sub", "Lead One", "Padded Bass", "Soft PAD"}));
}

TEST_F(PresetBrowserTest, FolderOfOnlinePresetsShowsTheCloud)
{
    // The node is filled in by hand, with no database or editor behind it: the row's text depends
    // on the last part of the path and the two counts.
    PresetNode online;
    online.path = "/x/Presets/Online Presets";
    online.visible_count = 2;
    online.total_count = 3;
    EXPECT_EQ(std::string(UINodeListItem::TextForNode(&online).String()),
              "['clou'] [m]Online Presets[/m] (2/3)");
    // The cloud goes with the exact folder name. With "(Error)" added, the row falls back to the
    // plain folder icon although the name still starts with "Online Presets".
    online.path = "/x/Presets/Online Presets (Error)";
    EXPECT_EQ(std::string(UINodeListItem::TextForNode(&online).String()),
              "['fold'] [m]Online Presets (Error)[/m] (2/3)");
}

// --- Selecting, loading, describing, deleting ---------------------------------------------

TEST_F(PresetBrowserTest, SelectingAPresetHighlightsItsTypeTagsAndAuthorAndLeavesTheFilter)
{
    QorinEditor* editor = Open();
    // Selects a bank row first, so that the later check for no selected bank proves that choosing
    // a preset cleared it.
    Press(FolderRow(editor->fBanksList, Folder("Local Presets")));
    ASSERT_EQ(editor->fBanksList->CountSelectedItems(), 1);

    Press(PresetRow("Soft PAD"));
    ASSERT_NE(fDB->SelectedPreset(), nullptr);
    EXPECT_STREQ(fDB->SelectedPreset()->name.String(), "Soft PAD");
    EXPECT_TRUE(Selected(TypeRow(kPad)));
    EXPECT_FALSE(Selected(TypeRow(kBass)));
    EXPECT_TRUE(Selected(TagRow(kAmbient)));
    EXPECT_TRUE(Selected(TagRow(kSoft)));
    // Together with the two checks above, this shows that exactly the preset's own tags are
    // highlighted: 0x400001 has two bits set, so two rows.
    EXPECT_EQ(editor->fTagList->CountSelectedItems(), 2);
    EXPECT_TRUE(Selected(AuthorRow("Ann")));
    EXPECT_FALSE(Selected(AuthorRow("Bob")));
    EXPECT_EQ(editor->fBanksList->CountSelectedItems(), 0);
    // The highlighted rows only describe the preset. The three filter fields have to stay empty,
    // or selecting a preset would shorten the list it was chosen from.
    EXPECT_EQ(editor->fBrowserInstrumentType, 0u);
    EXPECT_EQ(editor->fBrowserTagMask, 0u);
    EXPECT_TRUE(editor->fBrowserAuthor.IsEmpty());

    // The selection survives a rebuild: the row shows it.
    editor->UpdatePresetsForFilteringAndRebuildPresetList();
    // The row is looked up again after the rebuild, so its selected state must have been restored
    // from the database's selected preset rather than from the old row.
    EXPECT_TRUE(Selected(PresetRow("Soft PAD")));
}

TEST_F(PresetBrowserTest, DoubleClickLoadsThePresetAndReportsARefusal)
{
    QorinEditor* editor = Open();
    // A folder row loads nothing.
    PString const before = editor->CurrentPresetCopy().name;
    // Invoking an item stands for the double click. The row's dictionary has a node but no preset,
    // so the current preset has to keep its name.
    editor->fPresetList->InvokeItem(FolderRow(editor->fPresetList, Folder("Local Presets/Sub")));
    EXPECT_EQ(editor->CurrentPresetCopy().name, before);

    editor->fPresetList->InvokeItem(PresetRow("Lead One"));
    EXPECT_STREQ(editor->CurrentPresetCopy().name.String(), "Lead One");
    ASSERT_NE(editor->LinkedPreset(), nullptr);
    EXPECT_STREQ(editor->LinkedPreset()->name.String(), "Lead One");
    // A failed load shows its message in a layer of the window, so the absence of that text is
    // part of what success means here.
    Names const loaded = LayerTexts();
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), "Error Loading Preset 'Lead One'"),
              loaded.end());

    SynthPreset* newer =
        fDB->FindPresetByName(Folder("Local Presets").c_str(), PString("Soft PAD"));
    ASSERT_NE(newer, nullptr);
    // Changes the preset held by the database, not its file. That is enough for the load to be
    // refused, because the row refers to this same object.
    newer->version = 341;
    editor->fPresetList->InvokeItem(PresetRow("Soft PAD"));
    // A refused load must leave the earlier preset in place: the name is still that of the one
    // loaded before.
    EXPECT_STREQ(editor->CurrentPresetCopy().name.String(), "Lead One");
    Names const texts = LayerTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Error Loading Preset 'Soft PAD'"),
              texts.end());
}

// The preset's description, and the button that deletes it, in the pop-up
// a right-button press opens.
TEST_F(PresetBrowserTest, RightClickDescribesThePresetAndOffersDeleteOnlyForTheUsersOwn)
{
    struct Case {
        char const* bank;
        char const* preset;
        bool deletable;
    };
    for (Case const c :
         {Case{"Local Presets", "Lead One", true}, Case{"Factory", "Factory Bell", false}}) {
        SCOPED_TRACE(c.preset);
        QorinEditor* editor = Open();
        editor->SetupPresetsBrowser(PString(Folder(c.bank).c_str()));
        UIListItem* row = PresetRow(c.preset);
        ASSERT_NE(row, nullptr);
        // Presses with button 2, the right one, at a point 40 to the right of and 2 below the
        // row's top left corner, so that the point lies inside the row.
        row->MouseDown(row->Frame().LeftTop() + PPoint(40, 2), 2, 0, 1);
        // The right press selects the preset too, so the pop-up and the database's selection speak
        // of the same one.
        EXPECT_EQ(fDB->SelectedPreset(), PresetOf(row));
        std::vector<UIButton*> deletes;
        Names texts;
        {
            ASSERT_TRUE(Window()->LockViewHierarchy());
            // Layers are numbered from the bottom up, so the last one is the pop-up just opened.
            // With no layer at all the pointer is null.
            UIElement* top = Window()->CountLayers() > 0
                                 ? Window()->LayerAt(Window()->CountLayers() - 1)->root
                                 : nullptr;
            Window()->UnlockViewHierarchy();
            // Checked after the unlock because a failed ASSERT leaves the test at once and would
            // skip an unlock placed after it.
            ASSERT_NE(top, nullptr);
            test_support::CollectElements(top, deletes);
            // Keeps the delete buttons only, so the size is 1 when deleting is offered and 0 when
            // it isn't.
            deletes.erase(
                std::remove_if(deletes.begin(), deletes.end(),
                               [](UIButton* b) { return b->Label() != "Delete Preset!"; }),
                deletes.end());
        }
        texts = LayerTexts();
        bool described = std::any_of(texts.begin(), texts.end(), [&](std::string const& text) {
            // The description shows the name in larger type, so the search includes the size tag
            // in front of it, as in "[*1.2]Lead One". The name alone could also match some other
            // text on the layers.
            return text.find(std::string("[*1.2]") + c.preset) != std::string::npos;
        });
        EXPECT_TRUE(described);
        EXPECT_EQ(deletes.size(), c.deletable ? 1u : 0u);
        CloseEditor();
    }
}

TEST_F(PresetBrowserTest, DeleteRemovesTheFileTheRowAndEveryLinkToIt)
{
    QorinEditor* editor = Open();
    SynthPreset* lead = fDB->FindPresetByName(Folder("Local Presets").c_str(), PString("Lead One"));
    ASSERT_NE(lead, nullptr);
    // Marked as shared in memory, so that what gets deleted is a shared preset, the case the
    // checksum check below is about.
    lead->flags |= SynthPreset::kFlagShared;
    // Loading the preset creates the editor's link to it, which the delete then has to clear.
    editor->fPresetList->InvokeItem(PresetRow("Lead One"));
    ASSERT_EQ(editor->LinkedPreset(), lead);

    UIListItem* row = PresetRow("Lead One");
    row->MouseDown(row->Frame().LeftTop() + PPoint(40, 2), 2, 0, 1);
    std::vector<UIButton*> buttons;
    {
        ASSERT_TRUE(Window()->LockViewHierarchy());
        for (int i = 0; i < Window()->CountLayers(); i++)
            test_support::CollectElements(Window()->LayerAt(i)->root, buttons);
        Window()->UnlockViewHierarchy();
    }
    auto found = std::find_if(buttons.begin(), buttons.end(),
                              [](UIButton* b) { return b->Label() == "Delete Preset!"; });
    ASSERT_NE(found, buttons.end());
    // Counted while the pop-up is open, so the final wait expects one layer fewer.
    int const layersBefore = test_support::CountLayers(Window());
    // As the input thread reports it, while the status line's updater waits
    // for the view lock holding the window link.
    test_support::PressWhileTheLinkWaitsForTheViewLock(editor, Window(),
                                                       [&] { (*found)->DoPress(1); });

    EXPECT_FALSE(std::filesystem::exists(Folder("Local Presets/Lead One.vaxo")));
    EXPECT_EQ(ListedPresets(), (Names{"Deep Sub", "Padded Bass", "Soft PAD"}));
    // All 64 bits set is the value the checksum of the shared presets has to hold after a shared
    // one is deleted.
    EXPECT_EQ(fDB->SharedChecksum(), ~std::uint64_t{0});
    EXPECT_EQ(editor->LinkedPreset(), nullptr);
    // `lead` is compared as an address only; its preset has been deleted, so it must not be
    // dereferenced from here on.
    EXPECT_NE(fDB->SelectedPreset(), lead);
    // Counted again without it.
    EXPECT_EQ(fDB->FindNode(PString(Folder("Local Presets").c_str()))->total_count, 3u);
    // The pop-up goes once the press has returned.
    EXPECT_TRUE(test_support::WaitUntil(
        [&] { return test_support::CountLayers(Window()) == layersBefore - 1; }));
}

// --- Marks kept ------------------------------------------------------------------------------

TEST_F(PresetBrowserTest, StarAndCloudMarksAreStoredAtOnceAndSurviveARestart)
{
    PMessage stored;
    stored.AddInt32("load_online_presets", 1);
    QorinEditor* editor = Open(stored);
    auto* soft = dynamic_cast<UIOptionsListItem*>(PresetRow("Soft PAD"));
    ASSERT_NE(soft, nullptr);
    ASSERT_NE(soft->StarButton(), nullptr);
    ASSERT_NE(soft->ClipButton(), nullptr);
    // The state is set before the press is reported, so the press handler finds the button already
    // at 1.
    soft->StarButton()->SetStateInternal(1);
    soft->StarButton()->DoPress(1);
    soft->ClipButton()->SetStateInternal(1);
    soft->ClipButton()->DoPress(1);
    // A factory preset has the star alone.
    editor->SetupPresetsBrowser(PString(Folder("Factory").c_str()));
    auto* bell = dynamic_cast<UIOptionsListItem*>(PresetRow("Factory Bell"));
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->ClipButton(), nullptr);
    bell->StarButton()->SetStateInternal(1);
    bell->StarButton()->DoPress(1);

    // Written at once: a second scan of the folder sees the marks while the
    // first database still lives (a crash would lose nothing).
    {
        PresetDB again{PString(fRootPath.c_str())};
        SynthPreset* readSoft =
            again.FindPresetByName(Folder("Local Presets").c_str(), PString("Soft PAD"));
        SynthPreset* readBell =
            again.FindPresetByName(Folder("Factory").c_str(), PString("Factory Bell"));
        ASSERT_NE(readSoft, nullptr);
        ASSERT_NE(readBell, nullptr);
        // The star is 0x1 and the cloud mark 0x2, so a preset with both has 0x3. Masking leaves
        // the preset's other flags out of the comparison.
        EXPECT_EQ(readSoft->flags & 0x3u, 0x3u);
        EXPECT_EQ(readBell->flags & 0x1u, 0x1u);
    }
    // And after the usual end and a restart, in a new editor's rows.
    CloseEditor();
    // The editor was given a pointer to this database, so it is closed first. Open() then scans
    // the files again, and the marks seen below can come from disk alone.
    fDB.reset();
    Open(stored);
    auto* reread = dynamic_cast<UIOptionsListItem*>(PresetRow("Soft PAD"));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->StarButton()->State(), 1);
    EXPECT_EQ(reread->ClipButton()->State(), 1);
}

// --- Outside texts -----------------------------------------------------------------------------

// True when the text holds no mark-up tag but the ones named.
bool OnlyTheseTags(std::string const& text, std::vector<std::string> const& allowed)
{
    // Tries each '[' in turn. The scanner returns the length of the tag that starts there, or 0
    // when the bracket is plain text. For "[b]x" it gives 3 at position 0, so "[b]" is looked up
    // among the allowed tags. The search goes on one character further, so a bracket inside a tag
    // is tried as well.
    for (std::size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        PTextMarkupTag tag;
        int const length = p_scan_text_markup_tag(text.c_str(), static_cast<int>(text.size()),
                                                  static_cast<int>(at), &tag);
        if (length == 0)
            continue;
        std::string const found = text.substr(at, static_cast<std::size_t>(length));
        if (std::find(allowed.begin(), allowed.end(), found) == allowed.end())
            return false;
    }
    return true;
}

bool HasControlCharacters(std::string const& text)
{
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
    // negative there and count as below 0x20.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

TEST_F(PresetBrowserTest, NamesFromSavesAndSharedRepliesNeverBecomeMarkup)
{
    // The names cover different kinds of trouble: complete tags, an icon tag, a line break and a
    // tab, a path separator, the parent folder's name, and tags left open.
    std::vector<std::string> const hostile = {
        "[b]x[/b]", "['warn']", "line\nbreak\ttab", "a/b", "..", "[c:FF0000]red", "[*8]big"};
    // A folder's name comes from outside as well.
    Store({{"Local Presets/[i]odd", "In Odd", "Ann", 0, 0}});
    QorinEditor* editor = Open();
    // Saved by the user.
    for (std::string const& name : hostile) {
        SynthPreset preset;
        preset.name = name.c_str();
        preset.author = "[i]Mallory[/i]";
        preset.flags = SynthPreset::kFlagUser;
        std::uint64_t id = 0;
        (void)fDB->AddNewUnsavedPreset(preset, PString(), &id);
    }
    // Fetched from a repository.
    {
        PresetDB scratch{PString()};
        PBuffer content;
        // Counts up from here so that the seven presets don't share an id.
        std::uint64_t id = 0x1234;
        for (std::string const& name : hostile) {
            SynthPreset preset;
            preset.name = name.c_str();
            // The hex escape ends at the bracket, which is no hex digit, so the author holds a
            // real control character inside a tag.
            preset.author = "[u]Remote\x01[/u]";
            preset.id = id++;
            preset.flags = SynthPreset::kFlagUser | SynthPreset::kFlagShared;
            // The presets are written one after another into the same buffer, so a single reply
            // carries all seven.
            scratch.FlattenSynthPreset(preset, content, false);
        }
        PBuffer reply = PresetDB::EncodePresetBuffer(content, PresetDB::kExchangeContainerTag);
        ASSERT_EQ(fDB->SetFetchReply(0, reply), 0);
    }
    // Called once the reply is in the database, because the editor fills its lists from there.
    editor->SharedPresetsArrived();

    auto checkList = [&](UIList* list, std::vector<std::string> const& allowed) {
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        for (int i = 0; i < list->CountItems(); i++) {
            UIListItem* row = list->ItemAt(i);
            std::string text;
            if (auto* options = dynamic_cast<UIOptionsListItem*>(row))
                text = options->Text();
            else if (auto* string = dynamic_cast<UIStringItem*>(row))
                text = string->Text();
            EXPECT_TRUE(OnlyTheseTags(text, allowed)) << text;
            EXPECT_FALSE(HasControlCharacters(text)) << text;
        }
        Window()->UnlockViewHierarchy();
    };
    // The tags the rows add themselves: bold and the folder name's own tag, plus the folder and
    // cloud icons.
    std::vector<std::string> const rowTags = {"[b]", "[/b]", "[m]", "[/m]", "['fold']", "['clou']"};
    for (char const* bank : {"Local Presets", "Online Presets"}) {
        SCOPED_TRACE(bank);
        editor->SetupPresetsBrowser(PString(Folder(bank).c_str()));
        // At least, not exactly: "Local Presets" also lists the presets stored as files, while the
        // online bank has the fetched ones.
        EXPECT_GE(ListedPresets().size(), hostile.size());
        checkList(editor->fPresetList, rowTags);
    }
    checkList(editor->fAuthorList, rowTags);
    checkList(editor->fBanksList, rowTags);

    // The description pop-up shows them as written too.
    UIListItem* row = PresetRow("['warn']");
    ASSERT_NE(row, nullptr);
    row->MouseDown(row->Frame().LeftTop() + PPoint(40, 2), 2, 0, 1);
    Names const texts = LayerTexts();
    ASSERT_FALSE(texts.empty());
    // Texts are collected from the bottom layer to the top, so the last one belongs to the pop-up.
    EXPECT_EQ(texts.back().find("['warn']"), std::string::npos);
}

// --- Authors -------------------------------------------------------------------------------------

TEST_F(PresetBrowserTest, AuthorsColumnTakesInAuthorsOfNewAndFetchedPresets)
{
    QorinEditor* editor = Open();
    EXPECT_EQ(AuthorRow("Zed"), nullptr);
    SynthPreset saved;
    saved.name = "New One";
    saved.author = "Zed";
    saved.flags = SynthPreset::kFlagUser;
    std::uint64_t id = 0;
    ASSERT_EQ(fDB->AddNewUnsavedPreset(saved, PString(), &id), 0);
    // The preset went straight into the database, so the browser is set up again on the same
    // folder to take in the new author.
    editor->SetupPresetsBrowser(editor->fBrowserFolder);
    ASSERT_NE(AuthorRow("Zed"), nullptr);
    Press(AuthorRow("Zed"));
    EXPECT_EQ(ListedPresets(), Names{"New One"});

    PresetDB scratch{PString()};
    PBuffer content;
    SynthPreset fetched;
    fetched.name = "From Afar";
    fetched.author = "Remote";
    fetched.id = 0x77;
    fetched.flags = SynthPreset::kFlagUser | SynthPreset::kFlagShared;
    scratch.FlattenSynthPreset(fetched, content, false);
    ASSERT_EQ(fDB->SetFetchReply(
                  0, PresetDB::EncodePresetBuffer(content, PresetDB::kExchangeContainerTag)),
              0);
    editor->SharedPresetsArrived();
    EXPECT_NE(AuthorRow("Remote"), nullptr);
    // The filter's row stays chosen through the refill.
    EXPECT_TRUE(Selected(AuthorRow("Zed")));
    // The new bank is in BANKS.
    EXPECT_NE(FolderRow(editor->fBanksList, Folder("Online Presets")), nullptr);
}

// --- Set-up
// ---------------------------------------------------------------------------------------

TEST_F(PresetBrowserTest, SetupSwitchesShowHideAndRefillAndStartFromTheirBits)
{
    PMessage stored;
    // The bits are 0x1 for instrument types, 0x2 for attributes, 0x4 for authors and 0x8 for
    // folders in BANKS. This sum is 0xB, which lacks 0x4.
    stored.AddInt32("preset_browser_show_lists", 0x8 | 0x1 | 0x2); // authors hidden
    Store({{"Local Presets/Sub/Deeper", "Far Down", "Ann", 0, 0}});
    QorinEditor* editor = Open(stored);
    // The element that is shown or hidden is the whole column, two levels above its list.
    auto column = [](UIList* list) { return list->Parent()->Parent(); };
    EXPECT_TRUE(column(editor->fAuthorList)->IsHiddenComparedTo());
    EXPECT_FALSE(column(editor->fTagList)->IsHiddenComparedTo());
    EXPECT_NE(FolderRow(editor->fBanksList, Folder("Local Presets/Sub/Deeper")), nullptr);

    // The gear button's pop-up.
    std::vector<UIButton*> buttons;
    test_support::CollectElements(column(editor->fBanksList), buttons);
    auto gear = std::find_if(buttons.begin(), buttons.end(), [](UIButton* b) {
        // Buttons without help text return null, which strcmp must not be given.
        return b->HelpText() != nullptr && std::strcmp(b->HelpText(), "Set up preset browser") == 0;
    });
    ASSERT_NE(gear, buttons.end());
    (*gear)->DoPress(1);
    std::vector<UIUniversalController*> switches;
    {
        ASSERT_TRUE(Window()->LockViewHierarchy());
        ASSERT_GT(Window()->CountLayers(), 0);
        test_support::CollectElements(Window()->LayerAt(Window()->CountLayers() - 1)->root,
                                      switches);
        Window()->UnlockViewHierarchy();
    }
    ASSERT_EQ(switches.size(), 4u);
    auto named = [&](char const* label) {
        for (UIUniversalController* s : switches) {
            if (s->Label() == label)
                return s;
        }
        // The cast gives both returns the same type; a bare nullptr would stop the compiler from
        // deducing the lambda's return type.
        return static_cast<UIUniversalController*>(nullptr);
    };
    struct Case {
        char const* label;
        int startsAs;
        int set;
        std::function<bool()> applied;
        int bits;
    };
    // The cases run in this order on one editor, so `bits` adds up. From 0xB, authors on gives
    // 0xF, attributes off 0xD, instrument types off 0xC, and folders off 0x4. Moving a case
    // changes the values after it.
    std::vector<Case> const cases = {
        {"Show Authors", 0, 1, [&] { return !column(editor->fAuthorList)->IsHiddenComparedTo(); },
         0xF},
        {"Show Attributes", 1, 0, [&] { return column(editor->fTagList)->IsHiddenComparedTo(); },
         0xD},
        {"Show Instrument Types", 1, 0,
         [&] { return column(editor->fInstrumentTypeList)->IsHiddenComparedTo(); }, 0xC},
        {"Show Folders In 'Banks'", 1, 0,
         [&] {
             return FolderRow(editor->fBanksList, Folder("Local Presets/Sub")) == nullptr &&
                    FolderRow(editor->fBanksList, Folder("Local Presets")) != nullptr;
         },
         0x4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        UIUniversalController* s = named(c.label);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetValue(), c.startsAs);
        s->SetValueInternal(c.set);
        // Checked right after the value is set, with no wait or main-thread pass between, so the
        // switch has to take effect within the call.
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(editor->preset_browser_show_lists, c.bits);
    }
}

// --- Threads
// ---------------------------------------------------------------------------------------

// The host may close the view right after a bank click: the click's rebuild
// is done on the thread that delivered it, so nothing of it runs after the
// window has gone, and the kept tree shows the browser in the next window.
TEST_F(PresetBrowserTest, ClosingRightAfterABankClickLeavesAWorkingBrowser)
{
    PMessage stored;
    stored.AddInt32("preset_browser_show_lists", 15);
    QorinEditor* editor = Open(stored);
    test_support::TestWindow* window = Window();
    editor->SetMainScreen(QorinEditor::kPresetsScreen);
    // Runs after the switch of screens and before the row's frame is read, since the click below
    // depends on where the row lies.
    window->RunMainThreadPass();
    PPoint click;
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        UIListItem* factory = FolderRow(editor->fBanksList, Folder("Factory"));
        ASSERT_NE(factory, nullptr);
        // The point is copied out under the lock, so the row itself isn't needed when the script
        // is replayed.
        click = PPoint(factory->Frame().left + 20, factory->Frame().top + 3);
        window->UnlockViewHierarchy();
    }
    window->Press(click).ReleaseButtons(click);
    window->ReplayScript();

    // The unit's close: the tree leaves the window under the link, then the
    // window quits.
    UIElement* kept = nullptr;
    {
        // The window link is taken before the view lock, the same order in which the status line's
        // updater takes them. The reverse order could leave two threads waiting for each other.
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        ASSERT_TRUE(window->LockViewHierarchy());
        // Fetched before the placeholder takes its place as root, because this pointer is the
        // test's one way back to the tree.
        kept = window->RootElement();
        window->SetRootElement(new UIString("Closing...", false), false, false, false);
        editor->SetWindow(nullptr);
        window->UnlockViewHierarchy();
    }
    // Destroys the first window, so `window` is invalid from here on. The editor was detached
    // above and no longer points to it.
    fWindow.reset();

    // The next window gets the tree, and the browser works in it.
    auto* next = new test_support::TestWindow(kWidth, kHeight);
    // Replaces the holder's content, so that Window(), and with it ListedPresets(), locks the new
    // window.
    fWindow = std::make_unique<test_support::TestWindowHolder>(next);
    {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        ASSERT_TRUE(next->LockViewHierarchy());
        next->SetRootElement(kept, false, true, false);
        next->UnlockViewHierarchy();
        // The editor learns of the window once the tree is in it, still under the link, so a
        // thread that takes the link finds both or neither.
        editor->SetWindow(next);
    }
    next->OpenWindow();
    editor->SetupPresetsBrowser(PString(Folder("Local Presets").c_str()));
    EXPECT_EQ(ListedPresets(), (Names{"Deep Sub", "Lead One", "Padded Bass", "Soft PAD"}));
    // A second bank is chosen to show that the lists are still rebuilt in the new window and
    // aren't just the rows carried over with the tree.
    editor->SetupPresetsBrowser(PString(Folder("Factory").c_str()));
    EXPECT_EQ(ListedPresets(), Names{"Factory Bell"});
}

} // namespace preset_browser_test
