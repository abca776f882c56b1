/*
 * Drives the module canvas of a sound editor through menus, scripted pointer input, drops and
 * detached windows, and checks what that does to the sound's graph, the panels and the layout. A
 * test usually builds a sound, shows it, which builds panels and layout from the graph, then acts
 * and reads back both sides: the graph through FindInputOf and FindOutputOf, the canvas through
 * Panels and Layout. Scripted input takes effect only at ReplayScript, and zooming runs as an
 * animation, so a test has to settle before it reads widths or frames. Positions are absolute and
 * rest on the fixture's canvas of 1200 x 800 with modules 320 wide.
 */
#include "tests/editor/workspace/WorkspaceFixture.h"

#include "editor/workspace/UIWorkspacePrivate.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/graph/ProcessorQueue.h"
#include "presets/ProcessorPresetDB.h"
#include "tests/support/Checked.h"
#include "tests/support/TempFolder.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIString.h"

#include <fstream>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::Choose;
using test_support::InsertText;
using test_support::LinkTexts;
using test_support::WorkspaceInWindow;

// A source feeding a filter, in one queue.
struct Chain {
    Sound sound;
    PartialProcessor* source = nullptr;
    PartialProcessor* filter = nullptr;
    Chain()
    {
        // The order matters: the source goes in with nothing in front of it, and the filter then
        // names it as its predecessor, which makes the connection. That leaves one free junction,
        // the filter's output, and several tests count on it.
        source = CreateProcessorForClass(kClassSimpleWaveforms);
        EXPECT_TRUE(sound.InsertProcessorAfter(source, nullptr, nullptr));
        filter = CreateProcessorForClass(kClassFilter);
        EXPECT_TRUE(sound.InsertProcessorAfter(filter, source, nullptr));
    }
    // Counts by walking the graph rather than the panel list, so a test can tell a module missing
    // from the sound from a panel missing on the canvas.
    int Count()
    {
        int n = 0;
        sound.ForEachProcessor([&n](PartialProcessor*) { n++; });
        return n;
    }
};

// --- Menus, checked on the sound's graph ---------------------------------------------------------

TEST(WorkspaceMenus, InsertBehindAModuleFromItsFreeOutput)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    // The second argument picks the side of the module: false is its output junction, true its
    // input junction. The caller owns the menu that is returned, hence the unique_ptr.
    std::unique_ptr<UIElement> menu(w.workspace->BuildJunctionMenu(w.PanelOf(c.filter), false));
    ASSERT_TRUE(Choose(menu.get(), InsertText(kClassADSREnvelope)));
    PartialProcessor* added = c.sound.FindOutputOf(c.filter);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->processor_class, kClassADSREnvelope);
    EXPECT_EQ(w.workspace->Panels().CountItems(), 3);
    EXPECT_NE(w.PanelOf(added), nullptr);
    // The new panel follows the filter's in the list.
    EXPECT_EQ(w.workspace->Panels().ItemAt(2)->fProcessor, added);
}

// Starts from source -> filter, inserts a Gain to get source -> gain -> filter, then cuts only the
// second connection, which must leave source -> gain alone.
TEST(WorkspaceMenus, InsertIntoAConnectionAndDisconnectIt)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    std::unique_ptr<UIElement> menu(
        w.workspace->BuildConnectionMenu(w.PanelOf(c.source), w.PanelOf(c.filter)));
    ASSERT_TRUE(Choose(menu.get(), InsertText(kClassVolume)));
    PartialProcessor* gain = c.sound.FindOutputOf(c.source);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->processor_class, kClassVolume);
    EXPECT_EQ(c.sound.FindOutputOf(gain), c.filter);

    // The Gain's panel exists only since the insertion, so the second menu is built from panels
    // looked up afresh and stands for the new connection between gain and filter.
    std::unique_ptr<UIElement> again(
        w.workspace->BuildConnectionMenu(w.PanelOf(gain), w.PanelOf(c.filter)));
    ASSERT_TRUE(Choose(again.get(), "Disconnect"));
    // A connection is recorded at both ends, so the cut is checked from the Gain's side and from
    // the filter's. The third check shows that the Gain kept its own input.
    EXPECT_EQ(c.sound.FindOutputOf(gain), nullptr);
    EXPECT_EQ(c.sound.FindInputOf(c.filter), nullptr);
    EXPECT_EQ(c.sound.FindInputOf(gain), c.source);
    // The filter's free input now shows its warning.
    EXPECT_EQ(w.PanelOf(c.filter)->fInputWarning, PString("Input must be connected!"));
}

TEST(WorkspaceMenus, ConnectOffersOnlyModulesThatCanTakeTheConnection)
{
    Chain c;
    WorkspaceInWindow w;
    PartialProcessor* lone = CreateProcessorForClass(kClassDetune); // no input
    ASSERT_TRUE(c.sound.InsertProcessorAfter(lone, nullptr, nullptr));
    w.Show(&c.sound);
    // The entry's text is put together from the panel's name and index, as two modules of one
    // class could not be told apart by the class name alone.
    std::string detune = std::string("Connect to [b]") +
                         w.PanelOf(lone)->GetProcessorNameAndIndex().String() + "[/b] input";
    std::unique_ptr<UIElement> fromFilter(
        w.workspace->BuildJunctionMenu(w.PanelOf(c.filter), false));
    std::vector<std::string> texts = LinkTexts(fromFilter.get());
    EXPECT_NE(std::find(texts.begin(), texts.end(), detune), texts.end());
    // No other \"Connect to\" entry may turn up, neither for the source, which takes no input, nor
    // for the filter itself. The text is streamed so that a failure names the entry at fault.
    for (std::string const& t : texts)
        EXPECT_EQ(t.find("Connect to") != std::string::npos && t != detune, false) << t;

    ASSERT_TRUE(Choose(fromFilter.get(), detune));
    EXPECT_EQ(c.sound.FindOutputOf(c.filter), lone);
    EXPECT_EQ(c.sound.FindInputOf(lone), c.filter);
}

TEST(WorkspaceMenus, AddSourceListsFiveSourcesOrSixWithTheNoiseEditor)
{
    Sound sound;
    WorkspaceInWindow w;
    w.Show(&sound);
    // The editor's switch is read when the menu is built, so each round sets it first and then
    // builds a new menu. It stays at 1 after the loop, and the menu chosen from below is the
    // longer one.
    for (int noise : {0, 1}) {
        w.editor->exp_enable_noise_editor = noise;
        std::unique_ptr<UIElement> menu(w.workspace->BuildAddSourceMenu());
        EXPECT_EQ(LinkTexts(menu.get()).size(), noise != 0 ? 6u : 5u);
    }
    std::unique_ptr<UIElement> menu(w.workspace->BuildAddSourceMenu());
    ASSERT_TRUE(Choose(menu.get(), InsertText(kClassWaveformsWithTimeline)));
    std::vector<PartialProcessor*> all;
    sound.ForEachProcessor([&all](PartialProcessor* p) { all.push_back(p); });
    // The sound began empty, so exactly one module shows that the entry acted once and that
    // building the other menus added nothing.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->processor_class, kClassWaveformsWithTimeline);
    EXPECT_EQ(w.workspace->Panels().CountItems(), 1);
}

TEST(WorkspaceMenus, InputJunctionInsertsInFrontFromTheListBehindFromSubmenus)
{
    Chain c;
    WorkspaceInWindow w;
    PartialProcessor* lone = CreateProcessorForClass(kClassFilter);
    // Inserted without a predecessor, this filter stands beside the chain with its input free,
    // which is what gives it an input junction to open the menu on.
    ASSERT_TRUE(c.sound.InsertProcessorAfter(lone, nullptr, nullptr));
    w.Show(&c.sound);
    std::unique_ptr<UIElement> menu(w.workspace->BuildJunctionMenu(w.PanelOf(lone), true));
    ASSERT_TRUE(Choose(menu.get(), InsertText(kClassSimpleWaveforms)));
    PartialProcessor* in = c.sound.FindInputOf(lone);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->processor_class, kClassSimpleWaveforms);
}

TEST(WorkspaceMenus, RemoveTakesTheModuleOutAndRepairsTheChain)
{
    Chain c;
    WorkspaceInWindow w;
    PartialProcessor* envelope = CreateProcessorForClass(kClassADSREnvelope);
    // Extends the chain to source -> filter -> envelope, so that the module removed has a
    // neighbour on both sides to be joined up.
    ASSERT_TRUE(c.sound.InsertProcessorAfter(envelope, c.filter, nullptr));
    w.Show(&c.sound);
    w.workspace->RemoveProcessor(w.PanelOf(c.filter));
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.sound.FindOutputOf(c.source), envelope);
    EXPECT_EQ(w.workspace->Panels().CountItems(), 2);
    // The canvas's children must shrink with the panel list: a panel dropped from the list but
    // left as a child would still be drawn.
    EXPECT_EQ(w.workspace->CountChildren(), 2);
    // A panel that is not the workspace's (a stale 'DelP') changes nothing.
    w.workspace->RemoveProcessor(nullptr);
    // The address is that of a Chain, not of a panel, so RemoveProcessor has to find the pointer
    // in its own list by comparison before it reads anything through it.
    w.workspace->RemoveProcessor(reinterpret_cast<UIPartialProcessor*>(&c));
    EXPECT_EQ(c.Count(), 2);
}

// Pins the content and the order of each table, since the menus list their entries in table order.
// A class added, dropped or moved in a table has to be changed here too. The lists for a free
// output and for a connection are the same.
TEST(WorkspaceMenus, InsertTablesHoldTheirClassesInMenuOrder)
{
    struct Row {
        UIWorkspacePrivate::ClassTable table;
        std::vector<int> classes;
    };
    Row rows[] = {
        {UIWorkspacePrivate::InsertsAtInput(),
         {21, 35, 1, 32, 36, 23, 4, 27, 5, 6, 7, 9, 33, 19, 30, 20, 10}},
        {UIWorkspacePrivate::InsertsAtOutput(), {2, 3, 4, 27, 5, 6, 7, 9, 33, 19, 30, 20, 10, 8}},
        {UIWorkspacePrivate::InsertsIntoConnection(),
         {2, 3, 4, 27, 5, 6, 7, 9, 33, 19, 30, 20, 10, 8}},
        {UIWorkspacePrivate::MIDIControllerInserts(), {22, 15, 17, 18, 16, 24, 13, 14}},
        {UIWorkspacePrivate::ExperimentalInserts(), {11, 12, 28, 31, 29, 25, 26}},
        {UIWorkspacePrivate::SignalSources(), {21, 35, 1, 32, 23, 36}},
    };
    for (Row const& row : rows) {
        // The table is a bare pointer with a count. Copied into a vector, it is compared in length
        // and order at once, and a failure prints both lists.
        std::vector<int> got(row.table.classes, row.table.classes + row.table.count);
        EXPECT_EQ(got, row.classes) << row.table.name;
    }
}

// --- The canvas
// ------------------------------------------------------------------------------------

TEST(WorkspaceCanvas, EmptySoundShowsTheMessageAndNothingElse)
{
    // With no modules there are no panels, so the single child has to be the message, and the
    // layout must hold no junction, segment or container.
    Sound sound;
    WorkspaceInWindow w;
    w.Show(&sound);
    ASSERT_EQ(w.workspace->CountChildren(), 1);
    UIElement* message = w.workspace->ChildAt(0);
    EXPECT_EQ(message->Frame().left, 10);
    EXPECT_EQ(message->Frame().top, 44);
    EXPECT_TRUE(w.workspace->Layout().junctions.empty());
    EXPECT_TRUE(w.workspace->Layout().segments.empty());
    EXPECT_EQ(w.workspace->Layout().CountContainers(), 0);
    // Centring an empty canvas starts nothing.
    w.workspace->CenterAllComponents();
    EXPECT_FALSE(w.workspace->IsAnimating());
    EXPECT_EQ(w.workspace->ModuleWidth(), 320);
}

TEST(WorkspaceCanvas, RegistersItsColoursAndDrawsConnectionsAndJunctions)
{
    WorkspaceInWindow w;
    EXPECT_EQ(UIWorkspacePrivate::CountRegisteredColors(), 44);
    Chain c;
    w.Show(&c.sound);
    // The filter is placed straight below the source, so one segment is enough for the connection.
    // A connection routed around other modules takes three, as the hover test further down shows.
    ASSERT_EQ(w.workspace->Layout().segments.size(), 1u);
    LayoutSegment s = w.workspace->Layout().segments[0];
    // Floods the buffer with a colour of its own and then has the whole canvas redrawn, so that
    // the pixels read below come from this pass and not from an earlier one.
    w.window->FillBuffer(0xFF123456);
    w.workspace->Invalidate();
    w.Pass();
    std::uint32_t connection = UIColorManager::ResolveWithDefault(0x060000);
    // Within a step of the colour: the line's centre is fully covered but
    // blended.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        // Compares the four 8-bit channels one by one and allows a difference of 2 in each: 0x80
        // against 0x82 passes, 0x80 against 0x83 does not. Comparing whole words would let a small
        // step in a high channel look huge.
        for (int shift : {0, 8, 16, 24}) {
            int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d < -2 || d > 2)
                return false;
        }
        return true;
    };
    PPoint mid((s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2);
    EXPECT_TRUE(near(w.window->Pixel(int(mid.x), int(mid.y)), connection));
    // The filter's free output: an 8 x 8 square just below its bottom centre.
    ASSERT_EQ(w.workspace->Layout().junctions.size(), 1u);
    PPoint j = w.workspace->Layout().junctions[0].position;
    EXPECT_TRUE(near(w.window->Pixel(int(j.x), int(j.y) + 4), connection));
    EXPECT_FALSE(near(w.window->Pixel(int(j.x), int(j.y) + 12), connection));
}

// A driver aims at the icons, the free junctions and the connections from
// the window's listing: each is a target whose centre a press reaches, the
// junctions and connections named by the panels' titles.
TEST(WorkspaceCanvas, ListsJunctionsAndConnectionPiecesAsTargetsWherePressesReachThem)
{
    WorkspaceInWindow w;
    Chain c;
    w.Show(&c.sound);
    std::vector<UITarget> targets;
    // The targets are read from the view tree, so the listing is made under the hierarchy lock.
    // The lock is given back before any check that could leave the test early.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.workspace->ListTargets(targets);
    w.window->UnlockViewHierarchy();
    // Three icons, one free junction and one connection of a single piece, listed in that order.
    // The checks below go by index and depend on it.
    ASSERT_EQ(targets.size(), 5u);
    const char* const icons[] = {"zoom in", "zoom out", "hints"};
    const PRect frames[] = {w.workspace->MagnifierPlusFrame(), w.workspace->MagnifierMinusFrame(),
                            w.workspace->InfoFrame()};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(targets[std::size_t(i)].kind, "button");
        EXPECT_EQ(std::string(targets[std::size_t(i)].text.String()), icons[i]);
        EXPECT_EQ(targets[std::size_t(i)].rect, frames[i]);
    }
    // Drops the icons, so that index 0 is now the junction and index 1 the connection.
    targets.erase(targets.begin(), targets.begin() + 3);
    const std::string source = w.PanelOf(c.source)->Title()->Text();
    const std::string filter = w.PanelOf(c.filter)->Title()->Text();
    // With empty titles the names expected below would shrink to \"output of \" and \" to \", and
    // matching them would no longer show that the titles are used.
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(filter.empty());
    auto centre = [](const UITarget& target) {
        return PPoint((target.rect.left + target.rect.right) / 2,
                      (target.rect.top + target.rect.bottom) / 2);
    };

    EXPECT_STREQ(targets[0].kind, "junction");
    EXPECT_EQ(std::string(targets[0].text.String()), "output of " + filter);
    EXPECT_EQ(centre(targets[0]), w.workspace->Layout().junctions[0].position);
    EXPECT_EQ(w.workspace->Layout().JunctionAt(centre(targets[0])), 0);

    EXPECT_STREQ(targets[1].kind, "connection");
    EXPECT_EQ(std::string(targets[1].text.String()), source + " to " + filter);
    // The middle of the connection must find no junction and segment 0. A target whose centre fell
    // on a junction would send the press to the wrong thing.
    EXPECT_EQ(w.workspace->Layout().JunctionAt(centre(targets[1])), -1);
    EXPECT_EQ(w.workspace->Layout().SegmentAt(centre(targets[1])), 0);
}

TEST(WorkspaceCanvas, WarningJunctionIsRedAndItsBubbleOpensOnHover)
{
    Sound sound;
    WorkspaceInWindow w;
    PartialProcessor* lone = CreateProcessorForClass(kClassFilter);
    ASSERT_TRUE(sound.InsertProcessorAfter(lone, nullptr, nullptr));
    w.Show(&sound);
    // The lone filter's junctions are told apart by their input flag, so the search goes by the
    // flag and not by an index that depends on the layout's order.
    LayoutJunction input;
    for (LayoutJunction const& j : w.workspace->Layout().junctions)
        if (j.input)
            input = j;
    w.window->FillBuffer(0);
    w.workspace->Invalidate();
    w.Pass();
    // An input's square lies above the position, where an output's lies below it, hence -4. The
    // colour is compared exactly here, without the tolerance used for connections.
    EXPECT_EQ(w.window->Pixel(int(input.position.x), int(input.position.y) - 4), 0xFFFF4040u);

    // The bubble shows up as one more window layer, so the count taken beforehand serves twice:
    // one more while hovering, and the same number again once the pointer has left.
    int layers = w.window->CountLayers();
    w.window->Move(PPoint(input.position.x + 3, input.position.y - 2));
    w.window->ReplayScript();
    EXPECT_GE(w.workspace->HoveredJunction(), 0);
    EXPECT_EQ(w.window->CountLayers(), layers + 1);
    w.window->Move(PPoint(600, 700));
    w.window->ReplayScript();
    EXPECT_EQ(w.workspace->HoveredJunction(), -1);
    EXPECT_EQ(w.window->CountLayers(), layers);
}

TEST(WorkspaceCanvas, CentredRebuildsPlaceTheRootAtTheTopCentreEveryTime)
{
    Chain c;
    WorkspaceInWindow w(UIWorkspace::kCenterOnRegenerate);
    w.Show(&c.sound);
    PRect first = w.PanelOf(c.source)->Frame();
    // One column 320 wide in a canvas 1200 wide.
    EXPECT_EQ(first.left, 440);
    EXPECT_EQ(first.top, 16);
    // The x offset carries the whole centring, (1200 - 320) / 2 = 440, while the y offset stays 0
    // and the top of 16 is the margin alone.
    EXPECT_EQ(w.workspace->ScrollOffset(), PPoint(440, 0));
    // Two rebuilds in a row bring out drift: if centring added to the offset it had already set,
    // the frame would move with every call. The panel is looked up again because a rebuild may
    // replace it.
    w.workspace->RegenerateUI();
    w.workspace->RegenerateUI();
    EXPECT_EQ(w.PanelOf(c.source)->Frame(), first);

    // Without the bit the root sits at (16, 16) plus the offset.
    w.editor->auto_center = 0;
    // Showing the sound again must also drop the offset of 440 from the centred layout: a left
    // edge of 16 is the margin with nothing added.
    w.Show(&c.sound);
    EXPECT_EQ(w.PanelOf(c.source)->Frame().left, 16);
}

// Below a strip in a vertical root, as on the Edit screen: the parent's
// layout gives the canvas its frame, and the panels follow it.
TEST(WorkspaceCanvas, PanelsFollowTheFrameTheParentsLayoutGives)
{
    test_support::DefaultFontEngine fonts;
    Chain c;
    auto* window = new test_support::TestWindow(1200, 800);
    ASSERT_NE(window->Run(), 0);
    auto* root = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
    // Both height limits are 40, which pins the strip, so the canvas below cannot begin above 40.
    // A canvas that placed its panels from the window's origin would fail the checks on top.
    auto* strip = new UIElement(UI_FLAGS_NONE, 1, UIElement::kNoLimit, 40, 40, 0, 0);
    auto* workspace = new UIWorkspace(&c.sound, nullptr);
    workspace->SetSizeLimits(1, UIElement::kNoLimit, 1, UIElement::kNoLimit, 1, 0);
    root->AddElement(strip);
    root->AddElement(workspace);
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    (void)window->RunMainThreadPass();
    PRect canvas = workspace->Frame();
    EXPECT_GE(canvas.top, 40);
    ASSERT_EQ(workspace->Panels().CountItems(), 2);
    // Without an editor "auto_center" is 31: centred at the top.
    UIPartialProcessor* panel = workspace->Panels().ItemAt(0);
    ASSERT_NE(panel, nullptr);
    PRect first = panel->Frame();
    EXPECT_EQ(first.top, canvas.top + 16);
    // The free width is halved and rounded down, which keeps panels on whole pixels: 1200 gives
    // 440, and 1201 gives 440.5 and so 440 as well.
    EXPECT_EQ(first.left, canvas.left + std::floor((canvas.Width() - 320) / 2));
    // The connection leaves at the source's bottom edge, so this shows that the segments moved
    // along with the panels and were not left at an earlier frame.
    EXPECT_EQ(workspace->Layout().segments[0].start.y, first.bottom);
    window->Quit();
}

// On a high-density screen the module width, the gaps and the zoom limits
// follow the window's scaling factor.
TEST(WorkspaceCanvas, SizesFollowTheWindowsScalingFactor)
{
    test_support::DefaultFontEngine fonts;
    PMessage settings;
    Context unit(&settings, "ScaledUnit");
    SoundManager manager;
    auto* window = new test_support::TestWindow(600, 400, 2.0f);
    ASSERT_NE(window->Run(), 0);
    auto* editor = new QorinEditor(&unit, &manager, nullptr, nullptr, nullptr, window);
    // Centring is off so that only the scaling acts on the layout: at a factor of 2 a module is
    // 640 wide, more than the window's 600.
    editor->auto_center = 0;
    Chain c;
    auto* workspace = new UIWorkspace(&c.sound, editor);
    window->SetRootElement(workspace, false, true, false);
    window->OpenWindow();
    (void)window->RunMainThreadPass();
    EXPECT_EQ(workspace->ScalingFactor(), 2.0f);
    EXPECT_EQ(workspace->ModuleWidth(), 640);
    ASSERT_EQ(workspace->Panels().CountItems(), 2);
    UIPartialProcessor* first = workspace->Panels().ItemAt(0);
    UIPartialProcessor* second = workspace->Panels().ItemAt(1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    PRect a = first->Frame();
    PRect b = second->Frame();
    EXPECT_EQ(a.Width(), 640);
    EXPECT_EQ(b.top - a.bottom, 64); // the vertical gap, 32 x 2
    (void)editor->Release();
    window->Quit();
}

// Hovering one piece of a routed connection selects all three, and only
// them; moving off clears them.
TEST(WorkspaceCanvas, HoveringAPieceSelectsTheWholeConnection)
{
    Sound sound;
    // Adds a module behind the given one, or as a new start when that is null, and returns it so
    // that the graph below can be wired by hand.
    auto add = [&sound](ProcessorClass id, PartialProcessor* after) {
        PartialProcessor* p = CreateProcessorForClass(id);
        EXPECT_TRUE(sound.InsertProcessorAfter(p, after, nullptr));
        return p;
    };
    PartialProcessor* source = add(kClassSimpleWaveforms, nullptr);
    PartialProcessor* splitter = add(kClassSplitter, source);
    PartialProcessor* left = add(kClassFilter, splitter);
    PartialProcessor* right = add(kClassADSREnvelope, splitter);
    PartialProcessor* adder = add(kClassAdder, left);
    // The receiving module comes first. The adder ends up with three inputs: the filter, the
    // envelope and the splitter itself. The last of these has to pass the row between them, which
    // is why it is routed in three pieces.
    ASSERT_TRUE(sound.ConnectProcessors(adder, right));
    ASSERT_TRUE(sound.ConnectProcessors(adder, splitter));
    WorkspaceInWindow w;
    w.Show(&sound);
    // Held by reference, because hovering changes the selected flag in the layout itself; a copy
    // would keep the old flags.
    std::vector<LayoutSegment> const& segments = w.workspace->Layout().segments;
    int routedMiddle = -1;
    int routedCount = 0;
    // Segments carry node indices, not modules, so both ends are looked up in the node list. The
    // second match is taken as the middle piece, as the pieces of a connection are stored in the
    // order they run.
    for (std::size_t i = 0; i < segments.size(); i++) {
        LayoutNode const& from = w.workspace->Layout().nodes[std::size_t(segments[i].source)];
        LayoutNode const& to = w.workspace->Layout().nodes[std::size_t(segments[i].target)];
        if (from.processor == splitter && to.processor == adder) {
            routedCount++;
            if (routedCount == 2)
                routedMiddle = int(i);
        }
    }
    ASSERT_EQ(routedCount, 3);
    LayoutSegment middle = segments[std::size_t(routedMiddle)];
    // The point is moved 3 in x from the midpoint, so beside an upright piece it misses the line
    // itself and still has to count as a hit.
    PPoint on((middle.start.x + middle.end.x) / 2 + 3, (middle.start.y + middle.end.y) / 2);
    w.workspace->MouseMoved(on, UITransitMode(0), nullptr);
    int selected = 0;
    for (LayoutSegment const& seg : segments) {
        bool routed = w.workspace->Layout().nodes[std::size_t(seg.source)].processor == splitter &&
                      w.workspace->Layout().nodes[std::size_t(seg.target)].processor == adder;
        EXPECT_EQ(seg.selected, routed);
        selected += seg.selected ? 1 : 0;
    }
    // The loop compares flag by flag; the total also makes sure that it met all three pieces.
    EXPECT_EQ(selected, 3);
    w.workspace->MouseMoved(PPoint(1190, 790), UITransitMode(0), nullptr);
    for (LayoutSegment const& seg : segments)
        EXPECT_FALSE(seg.selected);
}

// --- View: wheel, icons, drag, double clicks
// --------------------------------------------------------

TEST(WorkspaceView, WheelNotchesStepFivePercentAndKeepThePointOverTheModule)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor* panel = w.PanelOf(c.filter);
    PRect before = panel->Frame();
    // On the header: a curve panel's editor takes the wheel over its body.
    PPoint point(before.left + 100, before.top + 8);
    // The pointer's place as a fraction of the module's width. 100 / 320 is 0.3125, which at a
    // width of 336 is 105, so the left edge has to move 5 to the left for the pointer to stay over
    // the same spot.
    float fx = (point.x - before.left) / 320.0f;

    w.window->Wheel(point, 1);
    w.window->ReplayScript();
    // The target changes as soon as the notch is handled, while the width itself follows by
    // animation. That is why the target is checked before Settle and the width after it.
    EXPECT_EQ(w.workspace->ModuleWidthTarget(), 336);
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(w.workspace->ModuleWidth(), 336);
    PRect after = panel->Frame();
    EXPECT_NEAR(after.left + fx * 336, point.x, 1.5);

    w.window->Wheel(point, -1);
    w.window->ReplayScript();
    // One notch back takes off the 16 that one notch added and lands on 320 again. Five percent of
    // 336 would be 16.8, and repeated zooming in and out would creep.
    EXPECT_EQ(w.workspace->ModuleWidthTarget(), 336 - 16);
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(w.workspace->ModuleWidth(), 320);
}

TEST(WorkspaceView, ZoomIconsStepWhileHeldAndStopAtTheLimits)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    PRect plus = w.workspace->MagnifierPlusFrame();
    PPoint at((plus.left + plus.right) / 2, (plus.top + plus.bottom) / 2);
    // The moves keep the button down over the icon without leaving it. A single step would give
    // 336, so a greater width shows that holding goes on stepping.
    w.window->Press(at).Move(at).Move(at).ReleaseButtons(at);
    w.window->ReplayScript();
    ASSERT_TRUE(w.Settle());
    EXPECT_GT(w.workspace->ModuleWidth(), 336);

    // Out to the lower limit: a step at the limit is ignored.
    for (int i = 0; i < 40; i++) {
        // Settling inside the loop lets each notch start from a width at rest. There are more
        // notches than the way down needs, so the last ones arrive at the limit and must leave the
        // width at exactly 200.
        w.window->Wheel(PPoint(5, 5), -1);
        w.window->ReplayScript();
        ASSERT_TRUE(w.Settle());
    }
    EXPECT_EQ(w.workspace->ModuleWidth(), 200);
}

TEST(WorkspaceView, DragScrollMovesEveryPanelAndConnection)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    PRect before = w.PanelOf(c.source)->Frame();
    PPoint segmentStart = w.workspace->Layout().segments[0].start;
    PPoint offset = w.workspace->ScrollOffset();
    // Starts on empty canvas, away from both panels. The two moves are (20, -10) and (30, 40),
    // together (50, 30), so what counts is the distance from the press, including the way back in
    // y.
    PPoint press(1000, 700);
    w.window->Press(press)
        .Move(PPoint(1020, 690))
        .Move(PPoint(1050, 730))
        .ReleaseButtons(PPoint(1050, 730));
    w.window->ReplayScript();
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return w.workspace->ScrollOffset().x == offset.x + 50; }));
    EXPECT_EQ(w.workspace->ScrollOffset().y, offset.y + 30);
    PRect after = w.PanelOf(c.source)->Frame();
    EXPECT_EQ(after.left, before.left + 50);
    EXPECT_EQ(after.top, before.top + 30);
    // The segments keep coordinates of their own, so they have to be shifted with the panels, or
    // the lines would come loose from the modules.
    EXPECT_EQ(w.workspace->Layout().segments[0].start,
              PPoint(segmentStart.x + 50, segmentStart.y + 30));
}

TEST(WorkspaceView, DoubleClicksZoomAModuleAndRestoreTheDefaultLayout)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor* panel = w.PanelOf(c.source);
    PRect f = panel->Frame();
    PPoint on(f.right - 10, f.bottom - 10);
    // The window counts a second press at the same spot as a double click.
    w.window->Press(on).ReleaseButtons(on).Press(on, 1, 0, 2).ReleaseButtons(on);
    w.window->ReplayScript();
    ASSERT_TRUE(test_support::WaitUntil([&] { return w.workspace->IsAnimating() == false; }));
    ASSERT_TRUE(w.Settle());
    PRect zoomed = panel->Frame();
    // Fitted to the canvas at the panel's proportions, then 95 % of that:
    // by its width while it is at most two thirds as high as wide, else by
    // its height (a panel of many parameter rows).
    const float aspect = panel->fReferenceHeight / panel->fReferenceWidth;
    // At an aspect of 0.5 the width limits: 800 / 0.5 is 1600, so 1200 x 0.95 gives 1140 by 570.
    // At an aspect of 1 the height limits: 800 x 0.95 gives 760 by 760. The two meet at an aspect
    // of 2/3.
    const float width = std::min(1200.0f, 800.0f / aspect) * 0.95f;
    EXPECT_NEAR(zoomed.Width(), width, 2);
    EXPECT_NEAR(zoomed.Height(), width * aspect, 2);

    // This spot near the lower left corner is meant to miss the panel even while it is zoomed,
    // since a double click on a module zooms and only one on the canvas restores 320.
    w.window->Press(PPoint(5, 790)).ReleaseButtons(PPoint(5, 790));
    w.window->Press(PPoint(5, 790), 1, 0, 2).ReleaseButtons(PPoint(5, 790));
    w.window->ReplayScript();
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(w.workspace->ModuleWidth(), 320);
}

TEST(WorkspaceView, RightClickOnEmptyCanvasOpensTheAddSourceMenuNotOnAPanel)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    int layers = w.window->CountLayers();
    // The panel's body, away from its header's buttons.
    PRect f = w.PanelOf(c.source)->Frame();
    PPoint body(f.right - 10, f.bottom - 10);
    w.window->Press(body, 2).ReleaseButtons(body);
    w.window->ReplayScript();
    EXPECT_EQ(w.window->CountLayers(), layers);

    w.window->Press(PPoint(1100, 700), 2).ReleaseButtons(PPoint(1100, 700));
    w.window->ReplayScript();
    // The count is polled because the menu may open only after the replay has returned.
    EXPECT_TRUE(test_support::WaitUntil([&] { return w.window->CountLayers() == layers + 1; }));
}

// --- Drops
// --------------------------------------------------------------------------------------------

TEST(WorkspaceDrops, ModulePresetsApplyOrInsertAndOtherFilesChangeNothing)
{
    test_support::TempFolder folder("workspace-drops");
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    // A Gain preset written as the module-preset database writes it.
    std::string path;
    {
        // The database lives only in this block and leaves the file behind. The Gain is only a
        // source of preset data: it never joins a sound, so it is released here by hand.
        ProcessorPresetDB db(PString(folder.Path().c_str()));
        PartialProcessor* gain = CreateProcessorForClass(kClassVolume);
        PBuffer data;
        gain->FlattenPreset(data);
        gain->Release();
        ASSERT_EQ(db.AddProcessorPreset(ProcessorNameByID(kClassVolume), "Quiet", "tester", data),
                  0);
        path = db.PresetFilePath(ProcessorNameByID(kClassVolume), "Quiet").String();
    }
    // Calls the canvas's drop handler directly with a message that names the file, so no drag has
    // to be scripted. The point decides what the preset is applied to.
    auto drop = [&w](PPoint at, std::string const& file) {
        PMessage message(0x5F445250); // '_DRP'
        message.AddString("file", file.c_str());
        w.workspace->MessageDropped(at, &message);
    };

    // On the filter: a new Gain behind it.
    PRect f = w.PanelOf(c.filter)->Frame();
    drop(PPoint(f.right - 10, f.bottom - 10), path);
    PartialProcessor* added = c.sound.FindOutputOf(c.filter);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->processor_class, kClassVolume);
    EXPECT_EQ(c.Count(), 3);

    // On that Gain: applied to it, nothing added.
    PRect g = w.PanelOf(added)->Frame();
    // The Gain's own corner, looked up after the insertion. A preset of the module's own class is
    // loaded into it, while the same file on the filter, a different class, added a module.
    drop(PPoint(g.right - 10, g.bottom - 10), path);
    EXPECT_EQ(c.Count(), 3);

    // Something that is no module preset, and a missing file: nothing.
    std::string junk = folder.At("junk.pprst");
    // The file has the extension of a preset, so it must be turned down for its content. The
    // temporary stream closes at the end of the statement, before the drop reads the file.
    std::ofstream(junk) << "not a preset";
    drop(PPoint(1100, 700), junk);
    drop(PPoint(1100, 700), folder.At("missing.pprst"));
    EXPECT_EQ(c.Count(), 3);

    // Audio files are read and go to the importer's hook with the point;
    // a file that is no audio gives the error message instead.
    PPoint seen;
    int frames = 0;
    // The hook is handed ownership of the decoded file. It notes a frame count of -1 for a null
    // file, so that case cannot be mistaken for an empty one.
    w.workspace->SetAudioFileDropHandler(
        [&](UIWorkspace*, PPoint at, std::unique_ptr<FileBuffer> file) {
            seen = at;
            frames = file != nullptr ? file->CountFrames() : -1;
        });
    const std::string table = folder.At("table.wav");
    {
        // 16-bit mono PCM at 44.1 kHz, 600 frames of a ramp.
        std::vector<std::int16_t> samples(600);
        // The ramp ends at 599 x 50 = 29950, which still fits a signed 16-bit sample.
        for (std::size_t i = 0; i < samples.size(); i++)
            samples[i] = std::int16_t(i * 50);
        // 600 frames of 2 bytes are 1200 bytes, so the size in the RIFF header is 36 + 1200 =
        // 1236. The 36 covers what follows that field up to the samples.
        const std::uint32_t data = std::uint32_t(samples.size() * 2);
        // Writes the bytes as they lie in memory. WAV fields are little-endian, so the header
        // comes out right on a little-endian host.
        auto u32 = [](std::ofstream& out, std::uint32_t v) {
            out.write(reinterpret_cast<char*>(&v), 4);
        };
        auto u16 = [](std::ofstream& out, std::uint16_t v) {
            out.write(reinterpret_cast<char*>(&v), 2);
        };
        std::ofstream out(table, std::ios::binary);
        out.write("RIFF", 4);
        u32(out, 36 + data);
        out.write("WAVEfmt ", 8);
        u32(out, 16);
        u16(out, 1);
        u16(out, 1);
        u32(out, 44100);
        // Bytes per second: 44100 frames of one channel at 2 bytes. The 2 and 16 that follow,
        // bytes per frame and bits per sample, have to agree with it.
        u32(out, 88200);
        u16(out, 2);
        u16(out, 16);
        out.write("data", 4);
        u32(out, data);
        out.write(reinterpret_cast<char*>(samples.data()), std::streamsize(data));
    }
    const int layers = w.window->CountLayers();
    drop(PPoint(1000, 600), table);
    EXPECT_EQ(seen, PPoint(1000, 600));
    EXPECT_EQ(frames, 600);
    // Cleared so that the next drop shows whether the hook ran again: any call would store (900,
    // 500) here.
    seen = PPoint();
    std::ofstream(folder.At("notes.wav")) << "no audio";
    drop(PPoint(900, 500), folder.At("notes.wav"));
    EXPECT_EQ(seen, PPoint()) << "an unreadable file reached the importer";
    EXPECT_GT(w.window->CountLayers(), layers) << "no error message";
    // A drop message without a file is ignored.
    PMessage bare(0x5F445250);
    w.workspace->MessageDropped(PPoint(1, 1), &bare);
    EXPECT_EQ(c.Count(), 3);
}

// --- Detached windows
// ---------------------------------------------------------------------------------

class DetachedWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory is set on the class, not on one canvas, and has to be in place before a
        // panel is detached. It captures the fixture to record each window it makes.
        UIWorkspace::SetDetachedWindowFactory([this](PRect, const char*) {
            auto* window = new test_support::TestWindow(400, 300);
            made.push_back(window);
            return static_cast<UIWindowBase*>(window);
        });
    }
    // The factory holds a pointer to this fixture, which is gone after the test, so it must be
    // taken out before the next one runs.
    void TearDown() override { UIWorkspace::SetDetachedWindowFactory(nullptr); }
    // The windows in the order they were made, kept only for looking at; nothing here deletes
    // them.
    std::vector<test_support::TestWindow*> made;
};

TEST_F(DetachedWindows, ClearStoresTheFrameAndTakesThePanelOutOfItsWindowAtOnce)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor* panel = w.PanelOf(c.filter);
    w.workspace->EditProcessor(panel);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(panel->fDetached, 1);
    // The window's root is the panel itself, not a copy, which is why the canvas has to get it
    // back or let go of it before the sound changes.
    EXPECT_EQ(made[0]->RootElement(), panel);
    // Not valid while the window is merely open: the frame is stored in the module when the window
    // is given up, which is what the check after Clear relies on.
    EXPECT_FALSE(c.filter->window_frame.IsValid());

    w.workspace->Clear();
    // By the time Clear returns, the window has let go of the panel and the
    // module holds the window's frame: nothing is left for the window's own
    // threads to do to the sound being replaced.
    EXPECT_TRUE(c.filter->window_frame.IsValid());
    EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
    EXPECT_EQ(w.workspace->Panels().CountItems(), 0);
}

TEST_F(DetachedWindows, TheSameButtonPutsThePanelBackWhereItsPlaceholderWas)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor* panel = w.PanelOf(c.filter);
    PRect frame = panel->Frame();
    w.workspace->EditProcessor(panel);
    // While the panel is away, the canvas answers for it with a placeholder: the rectangle is the
    // old one, but the element in it is another.
    EXPECT_EQ(w.workspace->CanvasRect(panel), frame);
    EXPECT_NE(w.workspace->CanvasElement(panel), panel);
    // EditProcessor toggles: on a detached panel the same call brings it home. The panel must be a
    // child of the canvas again at its old frame, with no window left in the count.
    w.workspace->EditProcessor(panel);
    EXPECT_EQ(panel->fDetached, 0);
    EXPECT_EQ(panel->Parent(), w.workspace);
    EXPECT_EQ(panel->Frame(), frame);
    EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
}

// Each panel comes home with its own body's flags: they were kept in one
// field of the canvas, so a second panel detached meanwhile gave the first
// its flags.
TEST_F(DetachedWindows, EachPanelComesHomeWithItsOwnBodyFlags)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor& source = test_support::Checked(w.PanelOf(c.source));
    UIPartialProcessor& filter = test_support::Checked(w.PanelOf(c.filter));
    UIBackground& sourceBody = test_support::Checked(source.fBody);
    UIBackground& filterBody = test_support::Checked(filter.fBody);
    // The two bodies get opposite settings of the same flag, so a mix-up shows whichever way it
    // goes. With equal settings swapped flags would look right.
    sourceBody.SetFlags(sourceBody.Flags() & ~UI_REQUIRES_MOUSE_DOWN_EVENTS);
    filterBody.SetFlags(filterBody.Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    w.workspace->EditProcessor(&source);
    w.workspace->EditProcessor(&filter);
    // The source returns while the filter is still detached. With one shared store, the filter's
    // flags would have overwritten the source's by now, and the source would come back with the
    // flag set.
    w.workspace->EditProcessor(&source);
    w.workspace->EditProcessor(&filter);
    EXPECT_EQ(sourceBody.Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, UIFlags(0));
    EXPECT_NE(filterBody.Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, UIFlags(0));
}

TEST_F(DetachedWindows, RemovingADetachedModuleClosesItsWindowFirst)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor* panel = w.PanelOf(c.filter);
    w.workspace->EditProcessor(panel);
    // The panel's element sits in another window at this point, so the removal has to end that
    // window as well as take the module out of the graph. Only the source is left in the sound and
    // on the canvas.
    w.workspace->RemoveProcessor(panel);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(w.workspace->Panels().CountItems(), 1);
    EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
}

} // namespace
