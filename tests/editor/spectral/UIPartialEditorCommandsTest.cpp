// The partial editor's context menu, value dialog and pencil, on the active
// set of a partial source in a sound of a sound manager: each item and
// field used as the user uses it, the set read back from the module, and
// one command heard in what the manager renders.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/PartialCommands.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/containers/UIBorder.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace partial_editor_commands_test
{

using test_support::CollectElements;
using test_support::FieldLabelled;
using test_support::TestWindow;

// These tests drive a partial editor that sits in a real window on the active set of a live
// source. A test fills the set, acts through a menu link, a dialog field, a pencil stroke,
// scripted window input or a direct command, and reads the set back to compare it with values
// worked out by hand. The display preferences are process-wide globals, so the fixture sets them
// and puts them back. Building menus and dialogs and searching the window's layers happen between
// LockViewHierarchy and UnlockViewHierarchy, while edits reach the set under the sound's mutex.
constexpr int kRate = 48000;
// The two modifier bits handed to BeginPencilStroke: kShift draws a straight line from the press
// point, kOption limits the stroke to the selection.
constexpr int kShift = 1;
constexpr int kOption = 4;

// One partial as a test writes and compares it. Phase is not part of it, so ExpectSet says nothing
// about phases and tests on them read the set directly.
struct P {
    // Frequency in harmonics of the note, not in hertz.
    float f;
    // Linear amplitude, also in the tests that type or show decibels.
    float a;
    bool selected;
};

// --- fixture ----------------------------------------------------------------------------------

// A sound with one partial source, its editor at (10, 10)-(610, 310) in a
// window: W 600, H 300. The axis runs from 0 to 10 harmonics (an explicit
// maximum), so harmonic f lies at x = 10 + 60 f.
class PartialEditorCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p_build_lookup_tables();
        // The three preferences are globals that outlive a test. They are set before the editor
        // and any dialog exist, because labels and shown values depend on them.
        use_dB_for_amplitude = 0;
        use_degrees_for_labels = 1;
        dB_for_maximum_amplitude = 0;
        // Set() dereferences this pointer without a check, so a source without an active set has
        // to stop the test here.
        ASSERT_NE(source->GetActivePartials(), nullptr);

        window = new TestWindow(620, 320);
        // The looper runs what the menu's items post (the menu's removal).
        ASSERT_NE(window->Run(), 0);
        root = new UIElement(PRect(0, 0, 620, 320), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        // The editor is made before the lock is taken, since it is not yet in the window's tree.
        // Adding it to the root changes that tree and needs the lock. From then on the root owns
        // the editor.
        editor = new UIPartialEditor(source);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        // The frame fixes the numbers in At(): the bottom edge lies at y = 310, and the height of
        // 300 less 2 gives the 298 pixels of the loudest amplitude.
        editor->SetFrame(PRect(10, 10, 610, 310));
        editor->scale_kind = kFrequencyScaleLinear;
        // The explicit maximum keeps the axis at 10 whatever partials a test fills in. Without it
        // a partial at 12 would widen the axis and move the other x positions.
        editor->SetHorizontalRange(0, 10);
        window->UnlockViewHierarchy();
    }
    void TearDown() override
    {
        // Some tests leave a preference changed, such as decibels or radians, so the defaults come
        // back here for whatever runs next in the process.
        use_dB_for_amplitude = 0;
        use_degrees_for_labels = 1;
        dB_for_maximum_amplitude = 0;
        window->Quit();
    }

    // The active set is looked up on each call, as it depends on the source's active keyframe. The
    // result may only be used while that keyframe exists, because a null set is dereferenced here.
    Partials& Set() { return *source->GetActivePartials(); }

    // Replaces the active set as one step under the sound's mutex, so that rendering cannot meet a
    // half-filled set. The caller must not hold that mutex already, since it is not recursive.
    // Fill does not sort, so the tests list their partials in ascending order.
    void Fill(const std::vector<P>& partials)
    {
        std::lock_guard<std::mutex> lock(sound->mutex);
        Partials& set = Set();
        set.Reset();
        for (const P& p : partials)
            set.AddPartial(p.f, p.a, 0.0f, false, false, p.selected);
        // The amplitudes are brought up to date before the module hears of the change, and both
        // happen while the mutex is still held.
        set.RecalculateAmplitudes();
        source->PartialsChanged(false);
    }

    // The set read back from the module, ascending by frequency then
    // amplitude: commands may leave equal frequencies in either order.
    std::vector<P> ReadBack()
    {
        // The list keeps the order in which the set stores its partials. ExpectSet relies on that
        // to check the order before it sorts its own copy.
        std::vector<P> out;
        Partials* set = source->GetActivePartials();
        // With no active set the loop does not run, and the result is an empty list.
        for (int i = 0; set != nullptr && i < set->GetPartialCount(); i++)
            out.push_back(
                {set->GetFrequency(i), set->GetAmplitude(i), set->partial_records[i].selected});
        return out;
    }

    // Compares in two steps: the stored order must be ascending by frequency, then both lists are
    // sorted alike and compared pair by pair. The expected list is taken by value because it is
    // sorted here too.
    void ExpectSet(std::vector<P> expected)
    {
        const std::vector<P> got = ReadBack();
        // This looks at the order as stored, before any sorting, so a command that moves a partial
        // without sorting the set again is caught. Equal neighbours pass.
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_LE(got[i - 1].f, got[i].f) << "not ascending at " << i;
        std::vector<P> sorted = got;
        // Amplitude settles ties in frequency. Multiplying 1 by 4 beside an untouched 4 gives {4,
        // 0.2} and {4, 0.5}, which may be stored either way round but always compare in this
        // order.
        auto order = [](const P& x, const P& y) { return x.f < y.f || (x.f == y.f && x.a < y.a); };
        std::stable_sort(sorted.begin(), sorted.end(), order);
        std::stable_sort(expected.begin(), expected.end(), order);
        // A wrong count ends the comparison here, before the loop would index past the shorter
        // list.
        ASSERT_EQ(sorted.size(), expected.size());
        for (size_t i = 0; i < sorted.size(); i++) {
            // The tolerance leaves room for float rounding in results such as a third of a
            // harmonic or an interpolated amplitude.
            EXPECT_NEAR(sorted[i].f, expected[i].f, 1e-5f) << i;
            EXPECT_NEAR(sorted[i].a, expected[i].a, 1e-5f) << i;
            EXPECT_EQ(sorted[i].selected, expected[i].selected) << i;
        }
    }

    // The element tree of the top layer.
    UIElement* TopLayerRoot()
    {
        // Only the returned tree is wanted, so the outputs of LayerInfo are passed as null. The
        // callers hold the view lock while they search the tree.
        return window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
    }

    // Window position of a harmonic and an amplitude, with y growing downwards: At(3, 0.5) is (10
    // + 180, 310 - 149) = (190, 161). The height is right only while the loudest partial has
    // amplitude 1, because the editor scales its bars to the loudest. With other sets the result
    // only says where a menu opens.
    static PPoint At(float harmonic, float amplitude)
    {
        return PPoint(10 + 60 * harmonic, 310 - 298 * amplitude);
    }

    // Members are built from top to bottom and destroyed in reverse, so the font engine is there
    // before the sound is made and outlasts it.
    test_support::DefaultFontEngine fonts;
    // One queue with the partial source alone, on MIDI channel 0.
    test_support::PartialSourceSound played{float(kRate)};
    // This reference and the two pointers below are read from `played`, so they have to be
    // declared after it.
    SoundManager& manager = played.manager;
    Sound* sound = played.sound;
    SourcePartials* source = played.source;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    // Belongs to the root element once SetUp has added it. A test that removes the editor from the
    // root sets this to null.
    UIPartialEditor* editor = nullptr;
};

// The menu as text, top to bottom: links and plain texts by their text,
// separators as "--".
void Describe(UIElement* tree, std::vector<std::string>& out)
{
    // A missing menu leaves the list empty, so the comparison with the expected items fails
    // instead of the test crashing.
    if (tree == nullptr)
        return;
    // A recognised element ends the descent: its text or a separator mark is recorded and its
    // children are not looked at. Only other elements, such as rows and columns, are opened
    // further down.
    if (auto* link = dynamic_cast<UIURLString*>(tree)) {
        out.emplace_back(link->Text());
        return;
    }
    if (auto* text = dynamic_cast<UIString*>(tree)) {
        out.emplace_back(text->Text());
        return;
    }
    if (dynamic_cast<UIBorder*>(tree) != nullptr) {
        out.emplace_back("--");
        return;
    }
    // Visiting the children in order, depth first, gives the items in the order of the tree, so a
    // row of links reads from its first link to its last.
    for (int i = 0; i < tree->CountChildren(); i++)
        Describe(tree->ChildAt(i), out);
}

// The link `item` of the row that starts with `first` (the link `first`
// itself when item is null).
UIURLString* FindLink(UIElement* menu, const char* first, const char* item)
{
    // A short label such as "2" stands in more than one row, so a link is found by the first label
    // of its row and then by its own label.
    std::vector<UIURLString*> links;
    CollectElements(menu, links);
    for (size_t i = 0; i < links.size(); i++) {
        if (std::string(links[i]->Text()) != first)
            continue;
        if (item == nullptr)
            return links[i];
        UIElement* row = links[i]->Parent();
        // The search goes on only while links share the parent of the first one. Looking for "2"
        // after "Multiply Frequencies By 1/4" therefore cannot run on into the row that
        // duplicates.
        for (size_t j = i; j < links.size() && links[j]->Parent() == row; j++)
            if (std::string(links[j]->Text()) == item)
                return links[j];
    }
    // Null means that the row or the item is not in this menu, for instance an item of the
    // empty-space menu sought in the menu of a partial.
    return nullptr;
}

// --- the menu ---------------------------------------------------------------------------------

const std::vector<std::string> kCommonItems = {
    "Remove Selected Partials",
    "Set Amplitudes To Zero For Selection",
    "Set Phases To Zero",
    "90°",
    "180°",
    "270°",
    " For Selection",
    "Randomize Phases For Selection",
    "Snap Partials To Harmonics: Whole",
    "Half",
    "Quarter",
    "Multiply Frequencies By 1/4",
    "1/3",
    "1/2",
    "2",
    "3",
    "4",
    "Offset Harmonics By -1",
    "-1/2",
    "+1/2",
    "+1",
    "Duplicate And Multiply Frequencies By 1/4",
    "1/3",
    "1/2",
    "2",
    "3",
    "4",
    "Duplicate And Offset Harmonics By -1",
    "-1/2",
    "+1/2",
    "+1",
    "--",
    "Select All Partials",
    "Deselect All Partials",
};

// The menu has two variants, picked by the index of the pressed partial, with -1 for empty space.
// Both share kCommonItems; the menu of a partial adds the edit entry in front and the relative
// selections at the end, the other one the harmonic and threshold selections.
TEST_F(PartialEditorCommands, MenuOnAPartialAndOnEmptySpace)
{
    Fill({{1, 0.5f, true}, {2, 0.5f, false}});
    ASSERT_TRUE(window->LockViewHierarchy());
    std::vector<std::string> onPartial = {"Edit Partial   [i](Option+click)[/i]", "--"};
    onPartial.insert(onPartial.end(), kCommonItems.begin(), kCommonItems.end());
    onPartial.insert(onPartial.end(),
                     {"Select Every Second Partial", "Deselect Every Second Partial",
                      "Select Partials In Octave Distance",
                      "Deselect Partials In Octave Distance"});
    std::vector<std::string> onEmpty = kCommonItems;
    onEmpty.insert(onEmpty.end(),
                   {"Select Even Harmonics (2x, 4x, 6x...)", "Select Odd Harmonics (3x, 5x, 7x...)",
                    "Select Inharmonic Partials", "Select Partials Below Threshold -30dB", "-40dB",
                    "-50dB", "-60dB", "-70dB"});
    struct Case {
        int index;
        const std::vector<std::string>* items;
    } const cases[] = {{0, &onPartial}, {-1, &onEmpty}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // GenerateContextMenu only builds the tree and opens no layer, so the test owns the result
        // and deletes it.
        UIElement* menu = editor->GenerateContextMenu(At(1, 0.5f), c.index);
        std::vector<std::string> shown;
        Describe(menu, shown);
        // The whole list is compared, order and separators included, so a new or renamed menu item
        // has to be entered in the lists above as well.
        EXPECT_EQ(shown, *c.items);
        delete menu;
    }
    window->UnlockViewHierarchy();
}

// Every item of the menu pressed on a selection; the menu closes after it.
TEST_F(PartialEditorCommands, EveryMenuItemOnASelection)
{
    // The selection: partials 1 and 3 of {1, 2.5, 3, 4}.
    const std::vector<P> s = {{1, .5f, true}, {2.5f, .4f, false}, {3, .3f, true}, {4, .2f, false}};
    // The same partials with nothing selected, used both as the start of the selecting items and
    // as the result of the deselecting ones.
    const std::vector<P> none = {
        {1, .5f, false}, {2.5f, .4f, false}, {3, .3f, false}, {4, .2f, false}};
    // The values land differently on each grid: 1.3 goes to 1, 1.5 or 1.25, and 2.26 to 2, 2.5 or
    // 2.25 for whole, half and quarter. On the half grid 2.26 also passes the unselected 2.4, so
    // the set has to be sorted again.
    const std::vector<P> snap = {{1.3f, .5f, true}, {2.26f, .4f, true}, {2.4f, .3f, false}};
    // -34, -46, -66 and -6 dB.
    const std::vector<P> quiet = {
        {1, .02f, false}, {2, .005f, false}, {3, .0005f, false}, {4, .5f, false}};
    // Three times this value rounds to exactly 1 in float. The tripled-down partial 3 therefore
    // ties with a partial at 1, and the comparison puts the two in order by amplitude.
    const float third = 1.0f / 3.0f;
    // One press: `first` and `item` name the link as FindLink wants them, and a null item means
    // the row's first link.
    struct Case {
        const char* first;
        const char* item;
        // Index of the partial the menu is opened on, or -1. It picks the menu variant and is the
        // reference for the relative selections: every second from index 1 adds 2.5 and 4 to the
        // selection, and octaves from index 0 (harmonic 1) reach 4 but neither 2.5 nor 3.
        int pressed;
        std::vector<P> before;
        // Duplicating leaves the originals unselected and selects the copies. An offset of -1
        // takes 3 to 2, but 1 would land on 0: it stays at 1 with amplitude 0, and when
        // duplicating it gets no copy. Partials that meet at one frequency, such as the two at 4
        // after multiplying by 4, are kept apart and not merged.
        std::vector<P> after;
    } const cases[] = {
        {"Remove Selected Partials", nullptr, -1, s, {{2.5f, .4f, false}, {4, .2f, false}}},
        {"Set Amplitudes To Zero For Selection",
         nullptr,
         -1,
         s,
         {{1, 0, true}, {2.5f, .4f, false}, {3, 0, true}, {4, .2f, false}}},
        {"Snap Partials To Harmonics: Whole",
         nullptr,
         -1,
         snap,
         {{1, .5f, true}, {2, .4f, true}, {2.4f, .3f, false}}},
        {"Snap Partials To Harmonics: Whole",
         "Half",
         -1,
         snap,
         {{1.5f, .5f, true}, {2.4f, .3f, false}, {2.5f, .4f, true}}},
        {"Snap Partials To Harmonics: Whole",
         "Quarter",
         -1,
         snap,
         {{1.25f, .5f, true}, {2.25f, .4f, true}, {2.4f, .3f, false}}},
        {"Multiply Frequencies By 1/4",
         nullptr,
         -1,
         s,
         {{.25f, .5f, true}, {.75f, .3f, true}, {2.5f, .4f, false}, {4, .2f, false}}},
        {"Multiply Frequencies By 1/4",
         "1/3",
         -1,
         s,
         {{third, .5f, true}, {1, .3f, true}, {2.5f, .4f, false}, {4, .2f, false}}},
        {"Multiply Frequencies By 1/4",
         "1/2",
         -1,
         s,
         {{.5f, .5f, true}, {1.5f, .3f, true}, {2.5f, .4f, false}, {4, .2f, false}}},
        {"Multiply Frequencies By 1/4",
         "2",
         0,
         s,
         {{2, .5f, true}, {2.5f, .4f, false}, {4, .2f, false}, {6, .3f, true}}},
        {"Multiply Frequencies By 1/4",
         "3",
         -1,
         s,
         {{2.5f, .4f, false}, {3, .5f, true}, {4, .2f, false}, {9, .3f, true}}},
        {"Multiply Frequencies By 1/4",
         "4",
         -1,
         s,
         {{2.5f, .4f, false}, {4, .2f, false}, {4, .5f, true}, {12, .3f, true}}},
        {"Offset Harmonics By -1",
         nullptr,
         -1,
         s,
         {{1, 0, true}, {2, .3f, true}, {2.5f, .4f, false}, {4, .2f, false}}},
        {"Offset Harmonics By -1",
         "-1/2",
         -1,
         s,
         {{.5f, .5f, true}, {2.5f, .3f, true}, {2.5f, .4f, false}, {4, .2f, false}}},
        {"Offset Harmonics By -1",
         "+1/2",
         -1,
         s,
         {{1.5f, .5f, true}, {2.5f, .4f, false}, {3.5f, .3f, true}, {4, .2f, false}}},
        {"Offset Harmonics By -1",
         "+1",
         -1,
         s,
         {{2, .5f, true}, {2.5f, .4f, false}, {4, .2f, false}, {4, .3f, true}}},
        {"Duplicate And Multiply Frequencies By 1/4",
         nullptr,
         -1,
         s,
         {{.25f, .5f, true},
          {.75f, .3f, true},
          {1, .5f, false},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false}}},
        {"Duplicate And Multiply Frequencies By 1/4",
         "1/3",
         -1,
         s,
         {{third, .5f, true},
          {1, .3f, true},
          {1, .5f, false},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false}}},
        {"Duplicate And Multiply Frequencies By 1/4",
         "1/2",
         -1,
         s,
         {{.5f, .5f, true},
          {1, .5f, false},
          {1.5f, .3f, true},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false}}},
        {"Duplicate And Multiply Frequencies By 1/4",
         "2",
         -1,
         s,
         {{1, .5f, false},
          {2, .5f, true},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false},
          {6, .3f, true}}},
        {"Duplicate And Multiply Frequencies By 1/4",
         "3",
         -1,
         s,
         {{1, .5f, false},
          {2.5f, .4f, false},
          {3, .3f, false},
          {3, .5f, true},
          {4, .2f, false},
          {9, .3f, true}}},
        {"Duplicate And Multiply Frequencies By 1/4",
         "4",
         -1,
         s,
         {{1, .5f, false},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false},
          {4, .5f, true},
          {12, .3f, true}}},
        {"Duplicate And Offset Harmonics By -1",
         nullptr,
         -1,
         s,
         {{1, .5f, false}, {2, .3f, true}, {2.5f, .4f, false}, {3, .3f, false}, {4, .2f, false}}},
        {"Duplicate And Offset Harmonics By -1",
         "-1/2",
         -1,
         s,
         {{.5f, .5f, true},
          {1, .5f, false},
          {2.5f, .3f, true},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false}}},
        {"Duplicate And Offset Harmonics By -1",
         "+1/2",
         -1,
         s,
         {{1, .5f, false},
          {1.5f, .5f, true},
          {2.5f, .4f, false},
          {3, .3f, false},
          {3.5f, .3f, true},
          {4, .2f, false}}},
        {"Duplicate And Offset Harmonics By -1",
         "+1",
         -1,
         s,
         {{1, .5f, false},
          {2, .5f, true},
          {2.5f, .4f, false},
          {3, .3f, false},
          {4, .2f, false},
          {4, .3f, true}}},
        {"Select All Partials",
         nullptr,
         -1,
         s,
         {{1, .5f, true}, {2.5f, .4f, true}, {3, .3f, true}, {4, .2f, true}}},
        {"Deselect All Partials", nullptr, -1, s, none},
        {"Select Every Second Partial",
         nullptr,
         1,
         s,
         {{1, .5f, true}, {2.5f, .4f, true}, {3, .3f, true}, {4, .2f, true}}},
        {"Deselect Every Second Partial", nullptr, 0, s, none},
        {"Select Partials In Octave Distance",
         nullptr,
         0,
         s,
         {{1, .5f, true}, {2.5f, .4f, false}, {3, .3f, true}, {4, .2f, true}}},
        {"Deselect Partials In Octave Distance",
         nullptr,
         0,
         s,
         {{1, .5f, false}, {2.5f, .4f, false}, {3, .3f, true}, {4, .2f, false}}},
        {"Select Even Harmonics (2x, 4x, 6x...)",
         nullptr,
         -1,
         none,
         {{1, .5f, false}, {2.5f, .4f, false}, {3, .3f, false}, {4, .2f, true}}},
        {"Select Odd Harmonics (3x, 5x, 7x...)",
         nullptr,
         -1,
         none,
         {{1, .5f, false}, {2.5f, .4f, false}, {3, .3f, true}, {4, .2f, false}}},
        {"Select Inharmonic Partials",
         nullptr,
         -1,
         none,
         {{1, .5f, false}, {2.5f, .4f, true}, {3, .3f, false}, {4, .2f, false}}},
        {"Select Partials Below Threshold -30dB",
         nullptr,
         -1,
         quiet,
         {{1, .02f, true}, {2, .005f, true}, {3, .0005f, true}, {4, .5f, false}}},
        {"Select Partials Below Threshold -30dB",
         "-40dB",
         -1,
         quiet,
         {{1, .02f, false}, {2, .005f, true}, {3, .0005f, true}, {4, .5f, false}}},
        {"Select Partials Below Threshold -30dB",
         "-50dB",
         -1,
         quiet,
         {{1, .02f, false}, {2, .005f, false}, {3, .0005f, true}, {4, .5f, false}}},
        {"Select Partials Below Threshold -30dB",
         "-60dB",
         -1,
         quiet,
         {{1, .02f, false}, {2, .005f, false}, {3, .0005f, true}, {4, .5f, false}}},
        {"Select Partials Below Threshold -30dB",
         "-70dB",
         -1,
         quiet,
         {{1, .02f, false}, {2, .005f, false}, {3, .0005f, false}, {4, .5f, false}}},
    };
    // The threshold rows measure against amplitude 1, not against the loudest partial. 0.02 is -34
    // dB and falls below -30 dB; measured against the loudest, 0.5, it would be -28 dB and stay
    // unselected.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + (c.item != nullptr ? c.item : ""));
        Fill(c.before);
        // Counted before the menu opens, so that the test can tell both that one layer came and
        // that it went again.
        const int layers = window->CountLayers();
        ASSERT_TRUE(window->LockViewHierarchy());
        // Unlike GenerateContextMenu, this puts the menu into a layer of the window, which then
        // owns it. The test must not delete it.
        editor->OpenContextMenu(At(1, 0.5f), c.pressed);
        ASSERT_EQ(window->CountLayers(), layers + 1);
        UIURLString* link = FindLink(TopLayerRoot(), c.first, c.item);
        window->UnlockViewHierarchy();
        ASSERT_NE(link, nullptr);
        // Pressed as a single click with the left button after the view lock is released, since
        // the window's looper then has to take the menu away.
        link->MouseDown(PPoint(), 1, 0, 1);
        // The set is checked straight after the press, so the command has to do its work within
        // the press itself. Only the removal of the menu is posted and may come later.
        ExpectSet(c.after);
        // The looper removes the layer on its own thread, so the count is waited for. The link
        // belongs to that layer and must not be used after the press.
        EXPECT_TRUE(test_support::WaitUntil([&] { return window->CountLayers() == layers; }));
    }
}

// Phases are stored in cycles, so 90 degrees reads back as 0.25 and 270 as 0.75.
TEST_F(PartialEditorCommands, PhaseItemsSetTheSelectedPhases)
{
    const struct {
        const char* item;
        float cycles;
    } cases[] = {{nullptr, 0}, {"90°", 0.25f}, {"180°", 0.5f}, {"270°", 0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycles);
        Fill({{1, .5f, true}, {2, .5f, false}});
        // Both partials start at 0.1, a phase that none of the items sets. A selected partial that
        // was not changed and an unselected one that was both show up.
        Set().SetPhaseInternal(0, 0.1f);
        Set().SetPhaseInternal(1, 0.1f);
        ASSERT_TRUE(window->LockViewHierarchy());
        UIElement* menu = editor->GenerateContextMenu(At(1, .5f), 0);
        UIURLString* link = FindLink(menu, "Set Phases To Zero", c.item);
        ASSERT_NE(link, nullptr);
        link->MouseDown(PPoint(), 1, 0, 1);
        delete menu;
        window->UnlockViewHierarchy();
        EXPECT_FLOAT_EQ(Set().GetPhaseInternal(0), c.cycles);
        EXPECT_FLOAT_EQ(Set().GetPhaseInternal(1), 0.1f);
        window->CloseTopModalLayer();
    }
}

TEST_F(PartialEditorCommands, CommandsWithoutAnActiveSetDoNothing)
{
    Fill({{1, .5f, true}});
    // The keyframe index is set directly, so nothing else about the source changes.
    source->active_keyframe = 7; // no such keyframe: GetActivePartials is null
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->RunPartialCommand(PartialCommand::DuplicateAndMultiply, 2, -1);
    editor->RunPartialCommand(PartialCommand::SelectAll, 0, -1);
    // The value dialog needs a partial to show, so without a set none is built and the result is
    // null.
    EXPECT_EQ(editor->GeneratePartialEditor(0), nullptr);
    window->UnlockViewHierarchy();
    // Put back before the check, because ReadBack goes through the active set and would return an
    // empty list with no keyframe in force.
    source->active_keyframe = 0;
    ExpectSet({{1, .5f, true}});
}

TEST_F(PartialEditorCommands, EditPartialReplacesTheMenuByTheValueDialog)
{
    Fill({{1, .5f, false}, {2, .25f, true}});
    const int layers = window->CountLayers();
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->OpenContextMenu(At(2, .25f), 1);
    UIURLString* link = FindLink(TopLayerRoot(), "Edit Partial   [i](Option+click)[/i]", nullptr);
    window->UnlockViewHierarchy();
    ASSERT_NE(link, nullptr);
    link->MouseDown(PPoint(), 1, 0, 1);
    // The menu goes and the dialog comes, so the count ends at one layer more than before. The
    // menu alone gives the same count, so what proves the dialog is the "Frequency:" field looked
    // up below.
    EXPECT_TRUE(test_support::WaitUntil([&] { return window->CountLayers() == layers + 1; }));
    ASSERT_TRUE(window->LockViewHierarchy());
    UITextControl* frequency = nullptr;
    {
        std::vector<UITextControl*> fields;
        CollectElements(TopLayerRoot(), fields);
        for (UITextControl* field : fields)
            if (field->Label() == "Frequency:")
                frequency = field;
    }
    ASSERT_NE(frequency, nullptr);
    // Opened on index 1, the dialog shows harmonic 2, written with six decimals.
    EXPECT_STREQ(frequency->Text(), "2.000000");
    window->UnlockViewHierarchy();
    window->CloseTopModalLayer();
}

// --- the value dialog --------------------------------------------------------------------------

UIButton* Button(UIElement* dialog, const char* label)
{
    std::vector<UIButton*> buttons;
    CollectElements(dialog, buttons);
    for (UIButton* button : buttons)
        if (button->Label() == label)
            return button;
    // Null when no button bears the label. Labels depend on the phase unit, so the half-cycle
    // button has to be sought as "180°" or "π" to match the preference in force.
    return nullptr;
}

// Does what a user does when typing a value and confirming it: the text is put in, then the
// field's Enter handler runs, which hands the value to the editor.
void Enter(UITextControl* field, const char* text)
{
    field->SetText(text);
    field->DoOnEnter();
}

TEST_F(PartialEditorCommands, ValueDialogShowsThePartial)
{
    Fill({{2, .5f, false}, {3, .25f, false}});
    // Half a cycle, which the cases below expect as 180 degrees or as pi.
    Set().SetPhaseInternal(1, 0.5f);
    ASSERT_TRUE(window->LockViewHierarchy());
    // Fill changes the set behind the editor's back. Decibels are read against the loudest
    // partial, so the editor has to measure it again first.
    editor->RecalculateAmplitudeZoom();
    struct Case {
        int dB;
        int degrees;
        int dBForMaximum;
        const char* amplitudeLabel;
        // In decibels 0.25 against the loudest 0.5 is 20 log10(0.5), about -6.02. If the loudest
        // is shown at 80, the same partial reads about 73.98.
        double amplitude;
        double phase;
        const char* halfCycle;
    } const cases[] = {
        {0, 1, 0, "Amplitude:", 0.25, 180, "180°"},
        {0, 0, 0, "Amplitude:", 0.25, std::numbers::pi, "π"},
        {1, 1, 0, "Amplitude (dB):", 20 * std::log10(0.5), 180, "180°"},
        {1, 1, 80, "Amplitude (dB):", 80 + 20 * std::log10(0.5), 180, "180°"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitudeLabel);
        // The preferences are set before the dialog is built, as its labels, values and half-cycle
        // button are made from them.
        use_dB_for_amplitude = c.dB;
        use_degrees_for_labels = c.degrees;
        dB_for_maximum_amplitude = c.dBForMaximum;
        UIElement* dialog = editor->GeneratePartialEditor(1);
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(FieldLabelled(dialog, "Frequency:"), nullptr);
        EXPECT_STREQ(FieldLabelled(dialog, "Frequency:")->Text(), "3.000000");
        ASSERT_NE(FieldLabelled(dialog, c.amplitudeLabel), nullptr);
        EXPECT_NEAR(std::atof(FieldLabelled(dialog, c.amplitudeLabel)->Text()), c.amplitude, 1e-5);
        ASSERT_NE(FieldLabelled(dialog, "Phase:"), nullptr);
        EXPECT_NEAR(std::atof(FieldLabelled(dialog, "Phase:")->Text()), c.phase, 1e-5);
        EXPECT_NE(Button(dialog, "0"), nullptr);
        EXPECT_NE(Button(dialog, c.halfCycle), nullptr);
        // Each field, label and box, is as wide as "Frequency:21000.1234567"
        // and ten pixels.
        const float width = spectral_view::TextWidth("Frequency:21000.1234567") + 10;
        for (const char* label : {"Frequency:", c.amplitudeLabel, "Phase:"}) {
            UITextControl* field = FieldLabelled(dialog, label);
            // The dialog is in no window, so nothing has laid it out yet. The layout pass has to
            // run before the preferred size is asked for.
            field->CalculateLayoutBottomToTop();
            float preferred = 0, height = 0;
            field->GetPreferredSize(&preferred, &height);
            // The three labels differ in length, yet the total must be the same: the box takes up
            // what the label leaves, which lines up the fields' edges.
            EXPECT_FLOAT_EQ(preferred, width) << label;
        }
        delete dialog;
    }
    window->UnlockViewHierarchy();
}

// Typed values on the second partial of {1, 2, 3, 4}, one after another in
// one dialog: every entry goes to the partial the dialog was opened on,
// wherever sorting moved it.
TEST_F(PartialEditorCommands, ValueDialogEntriesFollowThePartial)
{
    Fill({{1, .1f, false}, {2, .2f, true}, {3, .3f, false}, {4, .4f, false}});
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->RecalculateAmplitudeZoom();
    // One dialog serves all the steps. It was opened on index 1, but the partial moves to index 2
    // with the first entry, so an entry that went by index would change the wrong partial.
    UIElement* dialog = editor->GeneratePartialEditor(1);
    ASSERT_NE(dialog, nullptr);
    UITextControl* frequency = FieldLabelled(dialog, "Frequency:");
    UITextControl* amplitude = FieldLabelled(dialog, "Amplitude:");
    UITextControl* phase = FieldLabelled(dialog, "Phase:");
    ASSERT_TRUE(frequency != nullptr && amplitude != nullptr && phase != nullptr);
    // The steps build on one another: `after` is the set as left by this entry and all those
    // before it.
    struct Step {
        const char* what;
        UITextControl* field;
        const char* typed;
        // The entry of 1 moves the partial onto an unselected one there. The two become one, which
        // keeps the unselected state, and their amplitudes add: 0.1 + 0.25 = 0.35.
        std::vector<P> after;
        // Text in the same field after Enter. A refused entry is replaced by the value still in
        // force, so "-5" and "inf" both turn back into 3.500000.
        const char* shown;
    } const steps[] = {
        {"up past two",
         frequency,
         "3.5",
         {{1, .1f, false}, {3, .3f, false}, {3.5f, .2f, true}, {4, .4f, false}},
         "3.500000"},
        {"amplitude follows",
         amplitude,
         "0.7",
         {{1, .1f, false}, {3, .3f, false}, {3.5f, .7f, true}, {4, .4f, false}},
         "0.700000"},
        {"negative refused",
         frequency,
         "-5",
         {{1, .1f, false}, {3, .3f, false}, {3.5f, .7f, true}, {4, .4f, false}},
         "3.500000"},
        {"infinite refused",
         frequency,
         "inf",
         {{1, .1f, false}, {3, .3f, false}, {3.5f, .7f, true}, {4, .4f, false}},
         "3.500000"},
        {"negative amplitude",
         amplitude,
         "-0.25",
         {{1, .1f, false}, {3, .3f, false}, {3.5f, .25f, true}, {4, .4f, false}},
         "0.250000"},
        {"down onto 1 merges",
         frequency,
         "1",
         {{1, .35f, false}, {3, .3f, false}, {4, .4f, false}},
         "1.000000"},
        {"the merged partial takes the next entry",
         amplitude,
         "0.5",
         {{1, .5f, false}, {3, .3f, false}, {4, .4f, false}},
         "0.500000"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Enter(step.field, step.typed);
        ExpectSet(step.after);
        EXPECT_STREQ(step.field->Text(), step.shown);
    }
    delete dialog;
    window->UnlockViewHierarchy();
}

// In decibels the amplitude field shows, after each Enter, what was stored,
// read against the loudest partial (0.5) and the level it is shown at:
// above the loudest is held to it, a refused entry keeps the amplitude.
TEST_F(PartialEditorCommands, ValueDialogDecibelEntriesShowWhatWasStored)
{
    // Stored values against the loudest 0.5: -12 dB gives about 0.1256, and 74 with the loudest
    // shown at 80 means -6 dB, about 0.2506. An entry of 6 is held to the loudest and shown as 0.
    const struct {
        int dBForMaximum;
        const char* typed;
        float stored;
        double shown;
    } steps[] = {
        {0, "-12", 0.5f * std::pow(10.0f, -12.0f / 20), -12},
        {0, "6", 0.5f, 0},
        {0, "inf", 0.5f, 0},
        {80, "74", 0.5f * std::pow(10.0f, -6.0f / 20), 74},
    };
    // Filled once, outside the loop, so partial 1 carries its amplitude from step to step. That is
    // why "inf" expects 0.5: the entry is refused and the value left by the step before it stays.
    Fill({{2, .5f, false}, {3, .25f, false}});
    use_dB_for_amplitude = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        dB_for_maximum_amplitude = step.dBForMaximum;
        ASSERT_TRUE(window->LockViewHierarchy());
        // The loudest is 0.5 again before each entry.
        Set().SetAmplitude(0, 0.5f);
        // Taken after the loudest is set, as the dialog reads its decibels against this
        // measurement.
        editor->RecalculateAmplitudeZoom();
        UIElement* dialog = editor->GeneratePartialEditor(1);
        ASSERT_NE(dialog, nullptr);
        UITextControl* amplitude = FieldLabelled(dialog, "Amplitude (dB):");
        ASSERT_NE(amplitude, nullptr);
        Enter(amplitude, step.typed);
        EXPECT_NEAR(Set().GetAmplitude(1), step.stored, 1e-5);
        EXPECT_NEAR(std::atof(amplitude->Text()), step.shown, 1e-3) << amplitude->Text();
        delete dialog;
        window->UnlockViewHierarchy();
    }
}

// A typed frequency past the highest partial moves the axis maximum to its
// ceiling, unless an explicit maximum holds the axis.
TEST_F(PartialEditorCommands, ValueDialogFrequencyMovesTheAxisMaximum)
{
    // The ceiling of 12.3 is 13. An entry of 3 leaves the highest partial at 3, below the least
    // axis of 10, and an explicit 20 stands whatever is typed.
    const struct {
        float explicitMaximum;
        const char* typed;
        float axis;
    } cases[] = {{0, "12.3", 13}, {0, "3", 10}, {20, "12.3", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Fill({{1, .5f, false}, {2, .25f, false}});
        ASSERT_TRUE(window->LockViewHierarchy());
        // Zero means that no explicit maximum is in force, which undoes the 10 set in SetUp. The
        // maximum is then worked out afresh, so that one case does not pass its axis on to the
        // next.
        editor->explicit_maximum = c.explicitMaximum;
        editor->RecalculateMaxFrequency();
        UIElement* dialog = editor->GeneratePartialEditor(0);
        Enter(FieldLabelled(dialog, "Frequency:"), c.typed);
        EXPECT_FLOAT_EQ(editor->CalculateMaximumFrequency(), c.axis);
        delete dialog;
        window->UnlockViewHierarchy();
    }
}

// A negative amplitude is stored as its absolute value with the phase turned by half a cycle,
// which is the same wave: 0.25 + 0.5 = 0.75 cycles.
TEST_F(PartialEditorCommands, ValueDialogAmplitudeSignTurnsThePhase)
{
    Fill({{1, .5f, false}});
    Set().SetPhaseInternal(0, 0.25f);
    ASSERT_TRUE(window->LockViewHierarchy());
    UIElement* dialog = editor->GeneratePartialEditor(0);
    Enter(FieldLabelled(dialog, "Amplitude:"), "-0.5");
    EXPECT_FLOAT_EQ(Set().GetAmplitude(0), 0.5f);
    EXPECT_FLOAT_EQ(Set().GetPhaseInternal(0), 0.75f);
    // The entry was made in the amplitude field, yet the phase field of the open dialog has to
    // follow it.
    EXPECT_STREQ(FieldLabelled(dialog, "Phase:")->Text(), "270.000000");
    delete dialog;
    window->UnlockViewHierarchy();
}

TEST_F(PartialEditorCommands, ValueDialogDecibels)
{
    use_dB_for_amplitude = 1;
    // -6 dB against 0.5 is about 0.2506, and 3 is held to the loudest. -120 dB would come to
    // 0.0000005, which counts as 0 within the tolerance used below.
    const struct {
        int dBForMaximum;
        const char* typed;
        float amplitude;
    } cases[] = {
        {0, "-6", 0.5f * std::pow(10.0f, -0.3f)},
        {0, "3", 0.5f},
        {0, "-120", 0},
        {80, "74", 0.5f * std::pow(10.0f, -0.3f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dB_for_maximum_amplitude = c.dBForMaximum;
        // Filled anew for each case, so that the loudest is 0.5 again and no entry builds on the
        // one before.
        Fill({{1, .5f, false}, {2, .1f, false}});
        ASSERT_TRUE(window->LockViewHierarchy());
        editor->RecalculateAmplitudeZoom();
        UIElement* dialog = editor->GeneratePartialEditor(1);
        Enter(FieldLabelled(dialog, "Amplitude (dB):"), c.typed);
        delete dialog;
        window->UnlockViewHierarchy();
        EXPECT_NEAR(Set().GetAmplitude(1), c.amplitude, 1e-5f);
    }
}

TEST_F(PartialEditorCommands, ValueDialogPhaseFieldButtonsAndUnit)
{
    Fill({{1, .5f, false}});
    // Set before the dialog is built, so its half-cycle button reads "π" and its phase field shows
    // radians.
    use_degrees_for_labels = 0;
    ASSERT_TRUE(window->LockViewHierarchy());
    UIElement* dialog = editor->GeneratePartialEditor(0);
    UITextControl* phase = FieldLabelled(dialog, "Phase:");
    UIButton* half = Button(dialog, "π");
    ASSERT_TRUE(phase != nullptr && half != nullptr);
    half->DoPress(1);
    EXPECT_FLOAT_EQ(Set().GetPhaseInternal(0), 0.5f);
    EXPECT_STREQ(phase->Text(), "3.141593");

    std::vector<UIUniversalController*> units;
    CollectElements(dialog, units);
    // The unit switch is the only universal controller in the dialog, which is how it is found
    // without a label.
    ASSERT_EQ(units.size(), 1u);
    units[0]->SetValue(1);
    // The test sets the value and then calls the change function itself, in place of a user's
    // change to the control.
    units[0]->fChangeFunction(units[0], 0);
    // The switch writes the global preference, so the choice reaches beyond this dialog. The open
    // dialog converts its text and renames the button it already has, so `half` stays valid.
    EXPECT_EQ(use_degrees_for_labels, 1);
    EXPECT_STREQ(phase->Text(), "180.000000");
    EXPECT_EQ(half->Label(), "180°");

    // Whole turns are dropped: 450 - 360 = 90 degrees, a quarter cycle.
    Enter(phase, "450");
    EXPECT_FLOAT_EQ(Set().GetPhaseInternal(0), 0.25f);
    // A value that is no number is refused: the phase stays, and the field goes back to the 90
    // degrees in force.
    Enter(phase, "nan");
    EXPECT_FLOAT_EQ(Set().GetPhaseInternal(0), 0.25f);
    EXPECT_STREQ(phase->Text(), "90.000000");
    Button(dialog, "0")->DoPress(1);
    EXPECT_FLOAT_EQ(Set().GetPhaseInternal(0), 0.0f);
    EXPECT_STREQ(phase->Text(), "0.000000");
    delete dialog;
    window->UnlockViewHierarchy();
}

// The panel (and with it the editor) may go while its menu or value dialog
// is open: their items then change nothing.
TEST_F(PartialEditorCommands, MenuAndDialogOutlivingTheEditorDoNothing)
{
    Fill({{1, .5f, true}, {2, .25f, false}});
    ASSERT_TRUE(window->LockViewHierarchy());
    // Both trees are built while the editor lives but belong to the test, so they survive its
    // removal.
    UIElement* menu = editor->GenerateContextMenu(At(1, .5f), 0);
    UIElement* dialog = editor->GeneratePartialEditor(0);
    ASSERT_TRUE(menu != nullptr && dialog != nullptr);
    root->RemoveElement(editor, false); // deletes it
    // Cleared because the editor is gone. The source and its set live on, which is what makes an
    // unwanted change visible in the check at the end.
    editor = nullptr;
    FindLink(menu, "Remove Selected Partials", nullptr)->MouseDown(PPoint(), 1, 0, 1);
    FindLink(menu, "Duplicate And Multiply Frequencies By 1/4", "2")->MouseDown(PPoint(), 1, 0, 1);
    Enter(FieldLabelled(dialog, "Frequency:"), "7");
    Enter(FieldLabelled(dialog, "Amplitude:"), "0.1");
    Enter(FieldLabelled(dialog, "Phase:"), "90");
    Button(dialog, "0")->DoPress(1);
    delete menu;
    delete dialog;
    window->UnlockViewHierarchy();
    ExpectSet({{1, .5f, true}, {2, .25f, false}});
}

// --- the pencil --------------------------------------------------------------------------------

// A stroke through the pointer positions, as the tracking loop hands them.
void Stroke(UIPartialEditor* editor, const std::vector<PPoint>& path, int modifiers = 0)
{
    // The record carries the state of one stroke from the press through its steps, so each stroke
    // needs its own. The path must hold at least one position, the press; the remaining ones
    // become steps.
    UIPartialEditor::PencilRecord record;
    editor->BeginPencilStroke(record, path.front(), modifiers);
    for (size_t i = 1; i < path.size(); i++)
        editor->PencilStep(record, path[i]);
    // Ends the stroke and with it the display of the pencil's line, which other tests check
    // through pencil_line_visible.
    editor->EndPencilStroke();
}

TEST_F(PartialEditorCommands, PencilAcrossARangeLaysTheStrokeOnThePartials)
{
    // Nine partials at amplitude 1: the loudest is 1, as At() needs, and a partial that the stroke
    // did not touch is still at 1 afterwards.
    std::vector<P> nine;
    for (int k = 1; k <= 9; k++)
        nine.push_back({float(k), 1, false});
    struct Case {
        const char* name;
        std::vector<PPoint> path;
        int modifiers;
        // A step sets the partials between its two ends to the line joining them. In the first
        // case harmonic 2 gets 0.5 - 0.5 / 16 = 0.46875, while 1 and 6 lie outside the stroke and
        // keep their 1. In the last, harmonic 9 lies a third of the way from 8.5 to the edge at
        // 10, so it gets a third of the rise.
        std::vector<float> amplitudes; // of harmonics 1 to 9
    };
    // From (1.5, 0.5) to (5.5, 0.25) in four steps: a(f) = 0.5 - (f - 1.5) / 16.
    const std::vector<PPoint> across = {At(1.5f, .5f), At(2.5f, .4375f), At(3.5f, .375f),
                                        At(4.5f, .3125f), At(5.5f, .25f)};
    const Case cases[] = {
        {"left to right", across, 0, {1, .46875f, .40625f, .34375f, .28125f, 1, 1, 1, 1}},
        // A step that does not move along the axis gives the partials
        // there the value before it: each height lands one step late.
        {"straight up at one frequency takes the value before the step",
         {At(3, .5f), At(3, .2f), At(3, .8f)},
         0,
         {1, 1, .2f, 1, 1, 1, 1, 1, 1}},
        {"there and back: the way back wins",
         {At(1.5f, .5f), At(4.5f, .5f), At(1.5f, .1f)},
         0,
         {1, .1f + .4f / 3 * 0.5f, .1f + .4f / 3 * 1.5f, .1f + .4f / 3 * 2.5f, 1, 1, 1, 1, 1}},
        {"line mode: press point to the last position",
         {At(.5f, .9f), At(6.5f, .1f), At(4.5f, .5f)},
         kShift,
         // Harmonics 1 to 4 on the line from (0.5, 0.9) to (4.5, 0.5); 5
         // and 6 keep the line to (6.5, 0.1).
         {.85f, .75f, .65f, .55f, .9f - .8f / 6 * 4.5f, .9f - .8f / 6 * 5.5f, 1, 1, 1}},
        {"beyond the frame: clamped to the top and right edge",
         {At(8.5f, .5f), PPoint(700, -50)},
         0,
         // To (10, 300 pixels high): amplitude 300 / 298.
         {1, 1, 1, 1, 1, 1, 1, 1, .5f + .5f / 1.5f * (300.0f / 298.0f - .5f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set is filled again for each case, as a stroke overwrites amplitudes and a line
        // drawn over an earlier one does not bring the old values back.
        Fill(nine);
        ASSERT_TRUE(window->LockViewHierarchy());
        // Pointer heights turn into amplitudes through this zoom, so it has to be taken from the
        // new set before the stroke starts.
        editor->RecalculateAmplitudeZoom();
        Stroke(editor, c.path, c.modifiers);
        window->UnlockViewHierarchy();
        std::vector<P> expected;
        for (int k = 1; k <= 9; k++)
            expected.push_back({float(k), c.amplitudes[size_t(k - 1)], false});
        ExpectSet(expected);
    }
}

TEST_F(PartialEditorCommands, PencilWithOptionChangesTheSelectionOnlyAndNeverNoisePartials)
{
    Fill({{1, 1, true}, {2, 1, false}, {3, 1, true}, {4, 1, false}});
    {
        // The lock has its own block so that it is released before the stroke, whose edits take
        // the same mutex.
        std::lock_guard<std::mutex> lock(sound->mutex);
        Set().AddPartial(3.5f, 1, 0, true, false, true); // a noise partial
        // The noise partial was added after 4 although it belongs at 3.5, so the set is put in
        // order before the editor works on it.
        Set().Sort();
    }
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->RecalculateAmplitudeZoom();
    // The stroke passes over all five partials at 0.5. Only 1 and 3 change: 2 and 4 are not
    // selected, and 3.5 is selected but made from noise.
    Stroke(editor, {At(.5f, .5f), At(4.5f, .5f)}, kOption);
    window->UnlockViewHierarchy();
    ExpectSet({{1, .5f, true}, {2, 1, false}, {3, .5f, true}, {3.5f, 1, true}, {4, 1, false}});
}

TEST_F(PartialEditorCommands, PencilDrawsPhasesWhilePhasesAreEdited)
{
    Fill({{1, 1, false}, {2, 1, false}});
    // With this target the pencil's heights are phases and not amplitudes.
    editor->edit_target = 1;
    ASSERT_TRUE(window->LockViewHierarchy());
    // Heights 0 and 298 are 0 and 360 degrees.
    Stroke(editor, {PPoint(10 + 60 * .5f, 310), PPoint(10 + 60 * 2.5f, 12)});
    window->UnlockViewHierarchy();
    // The stroke rises 360 degrees over two harmonics, from 0.5 to 2.5. Harmonic 1 lies a quarter
    // of the way along, at 90 degrees, and harmonic 2 three quarters, at 270.
    EXPECT_NEAR(Set().GetPhaseDegrees(0), 90, 1e-3);
    EXPECT_NEAR(Set().GetPhaseDegrees(1), 270, 1e-3);
    EXPECT_EQ(editor->pencil_line_visible, 0);
}

// The same strokes through the window: presses and moves replayed from a
// script reach the editor's press on its input thread, which tracks them.
TEST_F(PartialEditorCommands, PencilThroughTheWindow)
{
    std::vector<P> nine;
    for (int k = 1; k <= 9; k++)
        nine.push_back({float(k), 1, false});
    struct Case {
        const char* name;
        std::vector<PPoint> path;
        std::vector<float> amplitudes; // of harmonics 1 to 9
    } const cases[] = {
        {"across a range",
         {At(1.5f, .5f), At(2.5f, .4375f), At(3.5f, .375f), At(4.5f, .3125f), At(5.5f, .25f)},
         {1, .46875f, .40625f, .34375f, .28125f, 1, 1, 1, 1}},
        {"up and down at one frequency: each height one step late",
         {At(6, .5f), At(6, .2f), At(6, .6f)},
         {1, 1, 1, 1, 1, .2f, 1, 1, 1}},
    };
    // In this mode a press on the editor starts a pencil stroke.
    editor->edit_mode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(nine);
        ASSERT_TRUE(window->LockViewHierarchy());
        editor->RecalculateAmplitudeZoom();
        // Released before the script runs, because the press is handled on the editor's input
        // thread and not on this one.
        window->UnlockViewHierarchy();
        // Press, Move and ReleaseButtons only write the script; the events reach the window when
        // ReplayScript runs.
        window->Press(c.path.front());
        for (size_t i = 1; i < c.path.size(); i++)
            window->Move(c.path[i]);
        // The release lies where the last move ended, and it must add no step of its own. In the
        // second case such a step would set harmonic 6 to 0.6 instead of 0.2.
        window->ReleaseButtons(c.path.back());
        window->ReplayScript();
        // The stroke runs on another thread, so the set may be read only after that thread has
        // finished with the input.
        test_support::WaitForInputIdle(window);
        std::vector<P> expected;
        for (int k = 1; k <= 9; k++)
            expected.push_back({float(k), c.amplitudes[size_t(k - 1)], false});
        ExpectSet(expected);
        EXPECT_EQ(editor->pencil_line_visible, 0);
    }
}

// A right press on an unselected partial adds it to the selection and
// opens the menu; its "2" of "Multiply Frequencies By 1/4" doubles the
// whole selection.
TEST_F(PartialEditorCommands, RightPressOnAPartialThenMultiply)
{
    Fill({{1, .5f, true}, {2.5f, .4f, false}, {3, .3f, false}});
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->RecalculateAmplitudeZoom();
    window->UnlockViewHierarchy();
    const int layers = window->CountLayers();
    // Half way up the bar of 3 (amplitude 0.3 is the loudest but one).
    const PPoint onBar(10 + 60 * 3, 310 - 298.0f / 0.5f * 0.15f);
    // Button 2 is the right one. The loudest partial is 0.5, so an amplitude unit is 596 pixels
    // high: the bar of 3 reaches about 179 pixels up, and the press at about 89 lies well inside
    // it.
    window->Press(onBar, 2).ReleaseButtons(onBar);
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    ASSERT_TRUE(test_support::WaitUntil([&] { return window->CountLayers() == layers + 1; }));
    ASSERT_TRUE(window->LockViewHierarchy());
    UIURLString* link = FindLink(TopLayerRoot(), "Multiply Frequencies By 1/4", "2");
    // Only the menu of a partial has this entry, so finding it shows that the press hit the bar
    // and not the empty space beside it.
    ASSERT_NE(FindLink(TopLayerRoot(), "Edit Partial   [i](Option+click)[/i]", nullptr), nullptr);
    window->UnlockViewHierarchy();
    ASSERT_NE(link, nullptr);
    link->MouseDown(PPoint(), 1, 0, 1);
    // The press added 3 to the selection without dropping 1, so both are doubled, while the
    // unselected 2.5 stays.
    ExpectSet({{2, .5f, true}, {2.5f, .4f, false}, {6, .3f, true}});
    EXPECT_TRUE(test_support::WaitUntil([&] { return window->CountLayers() == layers; }));
}

// --- heard -----------------------------------------------------------------------------------

// The level of `harmonic` of a 220 Hz note in the samples.
double Level(const std::vector<float>& samples, int harmonic)
{
    // Radians per sample. The samples should span whole periods of 220 Hz, as then the other
    // harmonics cancel out of the sums.
    const double w = 2 * std::numbers::pi * 220.0 * harmonic / kRate;
    double re = 0, im = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        re += samples[i] * std::cos(w * double(i));
        im -= samples[i] * std::sin(w * double(i));
    }
    return std::sqrt(re * re + im * im) / double(samples.size());
}

TEST_F(PartialEditorCommands, MultiplyIsHeardAtTheNewFrequency)
{
    Fill({{1, 1, true}, {3, .5f, false}});
    // Position in samples, carried on from one render call to the next so that the note runs on
    // without a gap.
    unsigned long long time = 0;
    auto render = [&] {
        // 22 periods of the note, after a settling block.
        std::vector<float> block(256, 0.0f);
        // This block is thrown away: it takes up the start of the note or the change after an
        // edit, so that the measured samples are steady.
        manager.RenderFloat(time, 256, block.data());
        time += 256;
        // 4800 samples at 48000 a second last 0.1 s, exactly 22 periods of 220 Hz, which is the
        // whole number of periods Level() depends on.
        std::vector<float> samples(4800, 0.0f);
        manager.RenderFloat(time, 4800, samples.data());
        time += 4800;
        return samples;
    };
    // A note-on packed into one word: status in the low byte, then key 57, then velocity 100. Key
    // 57 lies an octave below the A at 440 Hz. No note-off follows, so the same note sounds in
    // both measurements.
    manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16); // 220 Hz
    const std::vector<float> before = render();
    ASSERT_TRUE(window->LockViewHierarchy());
    // Factor 2, as if the menu had been opened on partial 0. Only the selected partial at 1 moves.
    editor->RunPartialCommand(PartialCommand::MultiplyFrequencies, 2, 0);
    window->UnlockViewHierarchy();
    ExpectSet({{2, 1, true}, {3, .5f, false}});
    // No new note is started, so this measures whether the edit reaches the note that is already
    // sounding.
    const std::vector<float> after = render();

    EXPECT_GT(Level(before, 1), 0.1);
    // Levels are compared with one another, since the overall gain is not what is tested. A
    // hundredth is 40 dB down, which counts as absent.
    EXPECT_LT(Level(before, 2), 0.01 * Level(before, 1));
    EXPECT_GT(Level(after, 2), 0.1);
    EXPECT_LT(Level(after, 1), 0.01 * Level(after, 2));
    // The untouched partial sounds on, at half the other's level.
    EXPECT_NEAR(Level(after, 3) / Level(after, 2), 0.5, 0.05);
}

} // namespace partial_editor_commands_test
