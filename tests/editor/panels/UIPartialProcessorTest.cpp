/*
 * Drives module panels with scripted clicks in a test window and checks their header, the layers
 * its buttons open, module presets and detached windows. The effect of a click may arrive late, as
 * a message to the editor, a changed layer count or a changed module, so the tests wait for it.
 * SetUp installs a sender that records editor messages in a global list behind a mutex instead of
 * delivering them. A panel has to be laid out by Show before Click can aim at its items, and
 * TearDown lets go of the editor before it quits the window.
 */
#include "editor/panels/UIPartialProcessor.h"

#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/ProcessorPresetDB.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBorder.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::TestWindow;
using test_support::WaitUntil;

constexpr std::uint32_t kDeleteProcessor = 0x44656C50u; // 'DelP'
constexpr int kControl = 2;

// What reached the editor's context: the code and the panel it named.
struct SentMessage {
    std::uint32_t what;
    // Only compared with a panel's address, not followed, so it may outlive the panel.
    void* panel;
};
// Guards sSent, which the sender fills and the test body reads, so the two may run on different
// threads.
std::mutex sSentMutex;
std::vector<SentMessage> sSent;

// Takes the place of the real sender. It copies what the tests need and delivers nothing, so after
// a recorded deletion the module and its panel are still there and can be clicked again.
void RecordSent(Context*, PMessage* message)
{
    std::lock_guard<std::mutex> guard(sSentMutex);
    sSent.push_back({message->what, message->FindPointer("uiprocessor")});
}

// Hands out a copy made under the lock, so callers can index it without holding the mutex. Two
// calls in a row may see different lengths.
std::vector<SentMessage> Sent()
{
    std::lock_guard<std::mutex> guard(sSentMutex);
    return sSent;
}

// Counts the refreshes the base asks its panel for.
class CountingPanel : public UIPartialProcessor
{
public:
    using UIPartialProcessor::UIPartialProcessor;
    // Does not call the base method: in this class a refresh is counted and nothing else. The
    // count is atomic so that a test can wait on it while another thread raises it.
    void ProcessorInternalsChanged() override { refreshes++; }
    std::atomic<int> refreshes{0};
};

// Visits a parent before its children and the children in index order, so the matches come out in
// tree order. Derived types match as well, because the check is a dynamic_cast. Results are
// appended to what the vector already holds, and a null element adds nothing, which lets callers
// pass TopLayerRoot() unchecked.
template <typename T> void Collect(UIElement* element, std::vector<T*>& found)
{
    if (element == nullptr)
        return;
    if (auto* match = dynamic_cast<T*>(element))
        found.push_back(match);
    for (int i = 0; i < element->CountChildren(); i++)
        Collect(element->ChildAt(i), found);
}

// The first match in tree order, or null when there is none or the element itself is null.
template <typename T> T* First(UIElement* element)
{
    std::vector<T*> found;
    Collect(element, found);
    return found.empty() ? nullptr : found.front();
}

// A header item named by what it is: buttons by their help texts, which
// say what each one does.
std::string Describe(UIElement* item)
{
    if (dynamic_cast<UIString*>(item) != nullptr)
        return "title";
    auto* button = dynamic_cast<UIButton*>(item);
    // An item that is neither text nor button counts as filler only if it has no children;
    // anything else gives "?" and so fails a comparison with the expected names.
    if (button == nullptr)
        return item->CountChildren() == 0 ? "filler" : "?";
    // A std::string must not be built from a null pointer, so a missing help text becomes an empty
    // one.
    const std::string help = button->HelpText() != nullptr ? button->HelpText() : "";
    if (help == "Delete module.\nCtrl-click to delete immediately")
        return "delete";
    // Both wordings mean the same button: which one it carries depends on whether the module was
    // muted when the panel was built.
    if (help == "Click to mute module" || help == "Click to unmute module")
        return "mute";
    if (help == "Open module in a detached window")
        return "detach";
    if (help == "Information about this module")
        return "info";
    // With position 0, rfind can match only at the start, so this is a prefix test and the help
    // text may go on after that sentence.
    if (help.rfind("Live envelope view during playback.", 0) == 0)
        return "live";
    if (help == "Reset settings\nCtrl-click to reset immediately")
        return "reset";
    if (help == "Load or save module presets")
        return "presets";
    // Keeps an unexpected button's help text, so a failed comparison prints which button it was.
    return "button: " + help;
}

// A panel of one real module in a window of its own, the module in a sound,
// the editor with a module-preset database in a temporary data folder.
class PanelInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sender is set on the class, not on one panel, so it is in place before any panel of
        // the test exists and TearDown takes it out again.
        UIPartialProcessor::SetEditorMessageSender(&RecordSent);
        {
            // The list is global and still holds what an earlier test in this process recorded.
            std::lock_guard<std::mutex> guard(sSentMutex);
            sSent.clear();
        }
        window = new TestWindow(360, 240);
        ASSERT_NE(window->Run(), 0);
        root = new UIBackground(0xFF202020u, 0);
        root->SetGroupKind(UI_GROUP_VERTICAL);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        editor = new QorinEditor(fRoot.get(), &fManager, nullptr, nullptr, &presets, window);
        workspace = std::make_unique<UIWorkspace>(&sound, editor);
    }

    void TearDown() override
    {
        // The editor replaces the window's tree, deleting the panels, while
        // the modules are still there.
        (void)editor->Release();
        window->Quit();
        // The panels were given a plain pointer to the workspace, so it goes only after the editor
        // has been released and the window told to quit.
        workspace.reset();
        UIPartialProcessor::SetEditorMessageSender(nullptr);
    }

    // Each module gets a queue of its own. The sound takes the queue, and the caller keeps a
    // borrowed pointer that is good for as long as the sound holds the module.
    PartialProcessor* AddModule(ProcessorClass id)
    {
        PartialProcessor* module = CreateProcessorForClass(id);
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(module, nullptr);
        sound.AddProcessorQueue(queue);
        return module;
    }

    // The panel type is a template argument so that a test can put a CountingPanel in place of the
    // plain panel. Module and workspace are passed the same way for both.
    template <typename Panel = UIPartialProcessor> Panel* Show(PartialProcessor* module)
    {
        auto* panel = new Panel(module, workspace.get());
        EXPECT_TRUE(window->LockViewHierarchy());
        root->AddElement(panel);
        window->UnlockViewHierarchy();
        Layout();
        return panel;
    }

    void Layout()
    {
        root->InvalidateLayout();
        (void)window->RunMainThreadPass();
    }

    // A left click in the middle of the element, with the keys held.
    void Click(UIElement* element, int modifiers = 0)
    {
        // The middle of the frame serves directly as the window position: a frame from 10 to 30
        // across is clicked at 20. An element without a layout has no useful frame, so Show or
        // Layout comes first.
        const PRect frame = element->Frame();
        const PPoint centre((frame.left + frame.right) * 0.5f, (frame.top + frame.bottom) * 0.5f);
        // The keys are set on the window as well as on the press, so both sources agree during the
        // replay.
        window->SetCurrentModifiers(modifiers);
        window->Press(centre, 1, modifiers).ReleaseButtons(centre);
        (void)window->ReplayScript();
        // Lets the keys go again; otherwise the next plain click would still meet a held Control
        // key on the window.
        window->SetCurrentModifiers(0);
        (void)window->RunMainThreadPass();
    }

    // Returns null when the panel has no header, as with adders and splitters, and when no item
    // has that description.
    UIButton* HeaderButton(UIPartialProcessor* panel, const char* what)
    {
        UIElement* header = panel->Header();
        for (int i = 0; header != nullptr && i < header->CountChildren(); i++) {
            if (Describe(header->ChildAt(i)) == what)
                return dynamic_cast<UIButton*>(header->ChildAt(i));
        }
        return nullptr;
    }

    // Null when no layer is open or the lock is refused. The pointer is used after the lock is
    // released, so it holds only as long as that layer stays open.
    UIElement* TopLayerRoot()
    {
        UIElement* found = nullptr;
        if (window->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* layer = window->LayerByID(window->TopLayer()))
                found = layer->root;
            window->UnlockViewHierarchy();
        }
        return found;
    }

    // Gives 0 for a refused lock as well as for no open layer.
    int Layers()
    {
        int count = 0;
        if (window->LockViewHierarchy()) {
            count = window->CountLayers();
            window->UnlockViewHierarchy();
        }
        return count;
    }

    // Records the module as it is at the moment of the call, so a test sets the parameter values
    // first and calls this afterwards.
    PBuffer PresetOf(PartialProcessor* module)
    {
        PBuffer buffer;
        sound.FlattenProcessorPreset(module, buffer);
        return buffer;
    }

    test_support::DefaultFontEngine fonts;
    // The two members after this one are built from its path, so it has to be declared before
    // them. It is also destroyed after them.
    test_support::TempFolder data{"vaxo-panel"};
    test_support::ScopedEnv documents{"VAXO_DOCUMENTS_DIR", data.Path().c_str()};
    ProcessorPresetDB presets{PString((data.Path() + "/Module Presets").c_str())};
    // Declared before the context, which is built with its address.
    PMessage fSettings;
    std::unique_ptr<Context> fRoot = std::make_unique<Context>(&fSettings, "TestUnit");
    SoundManager fManager;
    Sound sound;
    TestWindow* window = nullptr;
    UIBackground* root = nullptr;
    QorinEditor* editor = nullptr;
    std::unique_ptr<UIWorkspace> workspace;
};

// --- The frame -----------------------------------------------------------------------------

TEST_F(PanelInWindow, HeaderItemsFollowTheCapabilityFlags)
{
    struct Case {
        ProcessorClass id;
        std::vector<std::string> items;
    };
    // By the flags noted here the last two rows differ in 0x80 alone (0xC7 against 0x47), and
    // their item lists differ in "live" alone.
    const Case cases[] = {
        // 0x02 only: the partial viewer.
        {kClassPartialScope, {"delete", "detach", "title", "filler", "info"}},
        // 0x47: the partial editor source.
        {kClassSourcePartials,
         {"delete", "mute", "detach", "title", "filler", "info", "reset", "presets"}},
        // 0xC7: live view too.
        {kClassFilter,
         {"delete", "mute", "detach", "title", "filler", "info", "live", "reset", "presets"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UIPartialProcessor* panel = Show(AddModule(c.id));
        ASSERT_NE(panel->Header(), nullptr);
        std::vector<std::string> items;
        for (int i = 0; i < panel->Header()->CountChildren(); i++)
            items.push_back(Describe(panel->Header()->ChildAt(i)));
        // Comparing whole lists catches a wrong order and an extra item as well as a missing one.
        EXPECT_EQ(items, c.items);
        ASSERT_EQ(panel->CountChildren(), 2);
        EXPECT_EQ(panel->ChildAt(0), panel->Header());
        EXPECT_EQ(panel->ChildAt(1), panel->Body());
        // The base panel supplies an empty body; filling it is left to derived panels.
        EXPECT_EQ(panel->Body()->CountChildren(), 0);
        EXPECT_EQ(panel->fReferenceWidth, 320.0f);
        EXPECT_EQ(panel->fReferenceHeight, 160.0f);
        ASSERT_NE(panel->Title(), nullptr);
        EXPECT_EQ(PString(panel->Title()->Text()),
                  ProcessorNameByID(static_cast<ProcessorClass>(c.id)));
        EXPECT_EQ(panel->DetachButton() != nullptr, true);
        EXPECT_EQ(panel->LiveButton() != nullptr, c.id == kClassFilter);
    }
}

// The header icons keep the colour the first panel resolved, whatever the
// colour table says later.
TEST_F(PanelInWindow, HeaderIconsKeepTheFirstResolvedColour)
{
    (void)Show(AddModule(kClassVolume));
    // The colour is a global, so an earlier test may have resolved it already. The check is
    // therefore that it is set and stays the same from here on, not that it has a certain value.
    const std::uint32_t fixed = icon_color.load();
    ASSERT_NE(fixed, 0u);
    UIColorManager* colors = UIColorManager::Default();
    ASSERT_NE(colors, nullptr);
    colors->SetRGBColor(0xB00C00, 0xFF123456u);
    UIPartialProcessor* later = Show(AddModule(kClassVolume));
    EXPECT_EQ(icon_color.load(), fixed);
    UIButton* mute = HeaderButton(later, "mute");
    ASSERT_NE(mute, nullptr);
    // Images are compared by address, which works because the cache is asked with the same icon,
    // colour and numbers. A panel that had picked up the new table colour would hold a different
    // image.
    EXPECT_EQ(mute->Image(), GetCachedSVGImage(IconCode("powr"), fixed, -4, 0));
    EXPECT_EQ(mute->SelectedImage(), GetCachedSVGImage(IconCode("powr"), 0xFFFF8080u, -4, 0));
    UIButton* remove = HeaderButton(later, "delete");
    ASSERT_NE(remove, nullptr);
    // The delete icon has a fixed colour of its own and does not use icon_color.
    EXPECT_EQ(remove->Image(), GetCachedSVGImage(IconCode("clsC"), 0xFFFF4040u, -4, 0));
}

// These panels have no header, body or title, and they take their size from the bitmap. With the
// frame checked too, a layout that stretched the button across the 360 wide window would fail.
TEST_F(PanelInWindow, AddersAndSplittersAreOneImageButton)
{
    struct Case {
        ProcessorClass id;
        std::uint32_t image;
        const char* help;
    };
    const Case cases[] = {
        {kClassAdder, IconCode("Addr"), "Adder: adds all incoming partials"},
        {kClassSplitter, IconCode("Splt"), "Splitter: splits data path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help);
        UIPartialProcessor* panel = Show(AddModule(c.id));
        EXPECT_EQ(panel->Header(), nullptr);
        EXPECT_EQ(panel->Body(), nullptr);
        EXPECT_EQ(panel->Title(), nullptr);
        ASSERT_EQ(panel->CountChildren(), 1);
        auto* button = dynamic_cast<UIButton*>(panel->ChildAt(0));
        ASSERT_NE(button, nullptr);
        PBufferWindow* image = GetCachedImage(c.image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(button->Image(), image);
        // Both states share one bitmap, so pressing the button does not change its picture.
        EXPECT_EQ(button->SelectedImage(), image);
        EXPECT_STREQ(panel->HelpText(), c.help);
        EXPECT_EQ(panel->fReferenceWidth, float(image->BufferWidth()));
        EXPECT_EQ(panel->fReferenceHeight, float(image->BufferHeight()));
        EXPECT_EQ(panel->Frame().Width(), float(image->BufferWidth()));
        EXPECT_EQ(panel->Frame().Height(), float(image->BufferHeight()));
    }
}

// The title counts modules of a class once the graph holds several, and
// follows the graph when asked.
TEST_F(PanelInWindow, TitlesNumberModulesOfOneClass)
{
    PartialProcessor* first = AddModule(kClassVolume);
    UIPartialProcessor* panel = Show(first);
    EXPECT_STREQ(panel->Title()->Text(), "Gain");
    (void)AddModule(kClassVolume);
    // Adding a second module does not rename the first panel by itself in this test; the title is
    // brought up to date by this call. Numbers start at 1, so the first of two becomes "Gain #1".
    panel->UpdateNameInTitle();
    EXPECT_STREQ(panel->Title()->Text(), "Gain #1");
    EXPECT_EQ(panel->GetProcessorNameAndIndex(), PString("Gain #1"));

    // Outside any sound: the bare class name.
    PartialProcessor* loose = CreateProcessorForClass(kClassVolume);
    UIPartialProcessor* free = Show(loose);
    EXPECT_STREQ(free->Title()->Text(), "Gain");
    EXPECT_TRUE(window->LockViewHierarchy());
    // The panel leaves the tree before its module is released, since it points at the module. No
    // sound holds this one, so the test gives up the reference itself.
    root->RemoveElement(free, false);
    window->UnlockViewHierarchy();
    loose->Release();
}

// --- Header actions --------------------------------------------------------------------------

TEST_F(PanelInWindow, ControlClickDeletesAtOnceAndAPlainClickAsksFirst)
{
    // A panel with a header and one that is a single button have to treat deletion alike.
    for (ProcessorClass id : {kClassVolume, kClassAdder}) {
        SCOPED_TRACE(id);
        {
            // Each round leaves two messages behind, and the counts below start from zero.
            std::lock_guard<std::mutex> guard(sSentMutex);
            sSent.clear();
        }
        UIPartialProcessor* panel = Show(AddModule(id));
        UIButton* remove = id == kClassAdder ? dynamic_cast<UIButton*>(panel->ChildAt(0))
                                             : HeaderButton(panel, "delete");
        ASSERT_NE(remove, nullptr);

        Click(remove, kControl);
        ASSERT_TRUE(WaitUntil([] { return !Sent().empty(); }));
        EXPECT_EQ(Sent().size(), 1u);
        EXPECT_EQ(Sent()[0].what, kDeleteProcessor);
        EXPECT_EQ(Sent()[0].panel, panel);
        // With Control held the message goes out without a question, so no layer may be open.
        EXPECT_EQ(Layers(), 0);

        // The first request was only recorded, so the same panel can be asked again, this time
        // without a key.
        Click(remove);
        ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));
        EXPECT_EQ(Sent().size(), 1u); // nothing until the link is clicked
        auto* link = First<UIURLString>(TopLayerRoot());
        ASSERT_NE(link, nullptr);
        EXPECT_STREQ(link->Text(),
                     id == kClassAdder ? "Remove [b]Adder[/b]" : "Remove [b]Gain[/b]");
        Click(link);
        ASSERT_TRUE(WaitUntil([] { return Sent().size() == 2; }));
        EXPECT_EQ(Sent()[1].what, kDeleteProcessor);
        EXPECT_EQ(Sent()[1].panel, panel);
        EXPECT_TRUE(WaitUntil([this] { return Layers() == 0; }));
    }
}

TEST_F(PanelInWindow, ResetReturnsTheModuleToItsDefaultsAndRefreshesThePanel)
{
    PartialProcessor* module = AddModule(kClassVolume);
    ASSERT_GT(module->parameters.CountItems(), 0);
    MIDIParameter* gain = module->parameters.ItemAt(0);
    const float initial = gain->Value();
    auto* panel = Show<CountingPanel>(module);
    UIButton* reset = HeaderButton(panel, "reset");
    ASSERT_NE(reset, nullptr);

    // Moves the value away from its default; otherwise a reset that did nothing would pass.
    gain->SetValue(initial + 0.5f);
    Click(reset, kControl);
    // The value is read without a further wait, so the reset has to be done by the time the
    // refresh is counted.
    ASSERT_TRUE(WaitUntil([&] { return panel->refreshes.load() == 1; }));
    EXPECT_EQ(gain->Value(), initial);
    EXPECT_EQ(Layers(), 0);

    gain->SetValue(initial + 0.5f);
    Click(reset);
    ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));
    // Opening the question alone must leave both the value and the refresh count as they were.
    EXPECT_EQ(gain->Value(), initial + 0.5f);
    EXPECT_EQ(panel->refreshes.load(), 1);
    auto* link = First<UIURLString>(TopLayerRoot());
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->Text(), "Reset [b]Gain[/b]");
    Click(link);
    ASSERT_TRUE(WaitUntil([&] { return panel->refreshes.load() == 2; }));
    EXPECT_EQ(gain->Value(), initial);
    EXPECT_TRUE(WaitUntil([this] { return Layers() == 0; }));
}

// The panel deleted (its module removed elsewhere, the sound replaced)
// while one of its layers is open: the layer's items find the panel gone
// and change nothing through it; the two links still close their layer.
TEST_F(PanelInWindow, LayersThatOutlastThePanelChangeNothing)
{
    // The last column is the number of layers left after the click: the links close theirs, while
    // the preset items keep it open once the panel is gone. The links show the bare class name
    // although later rounds have several such modules in the sound.
    struct Case {
        const char* button;
        const char* item;
        int layersAfter;
    } const cases[] = {
        {"delete", "Remove [b]Gain[/b]", 0},
        {"reset", "Reset [b]Gain[/b]", 0},
        {"presets", "Louder", 1},
        {"presets", "Save as ", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << ": " << c.item);
        PartialProcessor* module = AddModule(kClassVolume);
        MIDIParameter* gain = module->parameters.ItemAt(0);
        const float initial = gain->Value();
        gain->SetValue(initial + 0.25f);
        // The database lives through all four rounds, so the preset is stored in the first one
        // only, with the value that was set just above.
        if (presets.CountProcessorPresets(PString("Gain")) == 0) {
            ASSERT_EQ(presets.AddProcessorPreset(PString("Gain"), PString("Louder"),
                                                 PString("tester"), PresetOf(module)),
                      0);
        }
        // Three values tell the outcomes apart: a reset would give initial, the preset initial +
        // 0.25, and an untouched module keeps initial + 0.5.
        gain->SetValue(initial + 0.5f);
        // Counted from here instead of clearing the list, so only messages sent after this point
        // matter.
        const std::size_t sent = Sent().size();
        const int stored = presets.CountProcessorPresets(PString("Gain"));
        UIPartialProcessor* panel = Show(module);
        Click(HeaderButton(panel, c.button));
        ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));

        UIElement* item = nullptr;
        std::vector<UIElement*> elements;
        // Asking for UIElement matches every element of the layer. Links and plain texts are then
        // tried separately, so the search works whether or not a link is also a UIString.
        Collect(TopLayerRoot(), elements);
        for (UIElement* e : elements) {
            auto* link = dynamic_cast<UIURLString*>(e);
            auto* text = dynamic_cast<UIString*>(e);
            if ((link != nullptr && std::string(link->Text()) == c.item) ||
                (text != nullptr && std::string(text->Text()) == c.item))
                item = e;
        }
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        // Takes away the panel only. The item found above belongs to the layer, so it can still be
        // clicked.
        ASSERT_EQ(root->RemoveElement(panel, false), 0);
        window->UnlockViewHierarchy();

        Click(item);
        EXPECT_TRUE(WaitUntil([&] { return Layers() == c.layersAfter; }));
        EXPECT_EQ(Sent().size(), sent) << "no deletion asked for";
        EXPECT_EQ(gain->Value(), initial + 0.5f) << "neither reset nor preset applied";
        EXPECT_EQ(presets.CountProcessorPresets(PString("Gain")), stored) << "nothing saved";
        ASSERT_TRUE(window->LockViewHierarchy());
        // Two of the cases leave a layer open, and the next round waits for exactly one.
        while (window->CountLayers() > 0)
            window->RemoveTopLayer(true);
        window->UnlockViewHierarchy();
    }
}

TEST_F(PanelInWindow, MuteWritesTheDisabledFlag)
{
    PartialProcessor* module = AddModule(kClassVolume);
    UIPartialProcessor* panel = Show(module);
    UIButton* mute = HeaderButton(panel, "mute");
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->State(), 0);
    EXPECT_STREQ(mute->HelpText(), "Click to mute module");
    Click(mute);
    // The flag is written on the module itself, as 1 for muted and 0 for not.
    ASSERT_TRUE(WaitUntil([&] { return module->muted == 1; }));
    Click(mute);
    ASSERT_TRUE(WaitUntil([&] { return module->muted == 0; }));
    EXPECT_STREQ(mute->HelpText(), "Click to mute module"); // the wording stays

    // A module muted before its panel is built shows it.
    PartialProcessor* muted = AddModule(kClassVolume);
    // Has to be set before Show, because state and help text are chosen while the button is being
    // built.
    muted->muted = 1;
    UIButton* other = HeaderButton(Show(muted), "mute");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->State(), 1);
    EXPECT_STREQ(other->HelpText(), "Click to unmute module");
}

TEST_F(PanelInWindow, LiveModeShowsOnTheLiveButtonOnly)
{
    UIPartialProcessor* filter = Show(AddModule(kClassFilter));
    ASSERT_NE(filter->LiveButton(), nullptr);
    filter->EnableLiveMode(true);
    EXPECT_EQ(filter->LiveButton()->State(), 1);
    filter->EnableLiveMode(false);
    EXPECT_EQ(filter->LiveButton()->State(), 0);
    UIPartialProcessor* volume = Show(AddModule(kClassVolume));
    EXPECT_EQ(volume->LiveButton(), nullptr);
    // Must cope with the missing button: the call passes simply by returning.
    volume->EnableLiveMode(true); // nothing to show it on
}

// Checks that a layer opens, not what it says.
TEST_F(PanelInWindow, InformationOpensAHelpBubble)
{
    UIPartialProcessor* panel = Show(AddModule(kClassFilter));
    Click(HeaderButton(panel, "info"));
    EXPECT_TRUE(WaitUntil([this] { return Layers() == 1; }));
}

// In its own window the detach button asks that window to close (its close
// handler puts the panel back) instead of opening another.
TEST_F(PanelInWindow, DetachedPanelsAskTheirWindowToClose)
{
    PartialProcessor* module = AddModule(kClassPartialScope);
    // Built without Show, because this panel becomes the root of a second window instead of a
    // child of the fixture's root.
    auto* panel = new UIPartialProcessor(module, workspace.get());
    auto* detached = new TestWindow(400, 300);
    ASSERT_NE(detached->Run(), 0);
    // Static because the handler captures nothing and could not reach a local. It therefore keeps
    // its value if the test is repeated in one process, hence the reset to 0.
    static std::atomic<int> closeRequests{0};
    closeRequests = 0;
    // Counts the request and keeps the window, as no close handler would.
    auto handler = [](void*, PMessage*) {
        closeRequests++;
        return false;
    };
    ASSERT_EQ(detached->AddMessageHandler(0x5F515251u, handler, nullptr), 0);
    detached->SetRootElement(panel, false, true, false);
    detached->OpenWindow();
    // Set by hand, as no workspace has detached this panel. The flag has to be there before the
    // click, since it decides what the button does.
    panel->fDetached = 1;
    (void)detached->RunMainThreadPass();
    ASSERT_NE(panel->DetachButton(), nullptr);
    const PRect frame = panel->DetachButton()->Frame();
    const PPoint centre((frame.left + frame.right) * 0.5f, (frame.top + frame.bottom) * 0.5f);
    detached->Press(centre).ReleaseButtons(centre);
    (void)detached->ReplayScript();
    EXPECT_TRUE(WaitUntil([] { return closeRequests.load() == 1; }));
    // The handler refused, so the window must still be running with the panel as its root.
    EXPECT_FALSE(detached->IsQuitting());
    EXPECT_EQ(detached->RootElement(), panel);
    detached->Quit(); // the panel goes with the window here
}

// --- Module presets ----------------------------------------------------------------------------

TEST_F(PanelInWindow, PresetLayerListsUpToTenPresetsDirectlyAndMoreInAList)
{
    PartialProcessor* module = AddModule(kClassVolume);
    UIPartialProcessor* panel = Show(module);
    const PBuffer record = PresetOf(module);
    struct Case {
        int presets;
        bool inList;
    };
    int stored = 0;
    // Tests both sides of the limit. The stored count carries over, so the rounds add 0, 10 and 1
    // presets.
    for (const Case c : {Case{0, false}, Case{10, false}, Case{11, true}}) {
        SCOPED_TRACE(c.presets);
        for (; stored < c.presets; stored++) {
            ASSERT_EQ(presets.AddProcessorPreset(PString("Gain"), PStringF("P%02d", stored),
                                                 PString("tester"), record),
                      0);
        }
        // Built directly, without a layer, so the test owns the menu and frees it after each
        // round.
        std::unique_ptr<UIElement> menu(panel->BuildPresetMenu());
        ASSERT_NE(menu, nullptr);
        auto* title = dynamic_cast<UIString*>(menu->ChildAt(0));
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(title->Text(), "Gain Presets");
        std::vector<UIURLString*> names;
        Collect(menu.get(), names);
        EXPECT_EQ(int(names.size()), c.presets);
        auto* scroller = First<UIScrollGroup>(menu.get());
        EXPECT_EQ(scroller != nullptr, c.inList);
        // Title, note, separator and save row make 4 children when nothing is stored. With 10
        // presets there are 1 + 10 + 2 = 13, and with 11 the list takes a single place, which
        // gives 4 again.
        if (c.presets == 0) {
            ASSERT_EQ(menu->CountChildren(), 4);
            auto* none = dynamic_cast<UIString*>(menu->ChildAt(1));
            ASSERT_NE(none, nullptr);
            EXPECT_STREQ(none->Text(), "(No presets found)");
        } else if (!c.inList) {
            // Title, one row per preset, separator, save row.
            EXPECT_EQ(menu->CountChildren(), 1 + c.presets + 2);
        } else {
            EXPECT_EQ(menu->CountChildren(), 4);
            auto* list = First<UIList>(menu.get());
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->CountItems(), c.presets);
            // This menu was never put into a window, so no layout pass has measured the list and
            // the test does it by hand.
            list->CalculatePreferredSize();
            list->ApplyLayoutPostProcessing();
            float width = 0, height = 0;
            list->GetPreferredSize(&width, &height);
            EXPECT_EQ(width, 240.0f);
            EXPECT_EQ(height, 232.0f);
        }
        // The save row comes last with the separator before it: of 13 children they are numbers 12
        // and 11, counted from 0.
        const int last = menu->CountChildren() - 1;
        EXPECT_NE(dynamic_cast<UIBorder*>(menu->ChildAt(last - 1)), nullptr);
        EXPECT_NE(First<UITextControl>(menu->ChildAt(last)), nullptr);
    }
}

TEST_F(PanelInWindow, ApplyingAPresetKeepsTheLayerOpenAndSavingWritesAFileAndClosesIt)
{
    PartialProcessor* module = AddModule(kClassVolume);
    MIDIParameter* gain = module->parameters.ItemAt(0);
    const float initial = gain->Value();
    gain->SetValue(initial + 0.25f);
    ASSERT_EQ(presets.AddProcessorPreset(PString("Gain"), PString("Louder"), PString("tester"),
                                         PresetOf(module)),
              0);
    // The record now holds initial + 0.25 while the module is back at initial, so applying the
    // preset shows in the value.
    gain->SetValue(initial);
    auto* panel = Show<CountingPanel>(module);

    Click(HeaderButton(panel, "presets"));
    ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));
    UIElement* menu = TopLayerRoot();
    auto* louder = First<UIURLString>(menu);
    ASSERT_NE(louder, nullptr);
    EXPECT_STREQ(louder->Text(), "Louder");
    Click(louder);
    ASSERT_TRUE(WaitUntil([&] { return panel->refreshes.load() == 1; }));
    EXPECT_EQ(gain->Value(), initial + 0.25f);
    EXPECT_EQ(Layers(), 1); // still open: another may be tried

    // The stored record reads the same the second time.
    gain->SetValue(initial);
    // Applies the same row again, which works only because the first click left the layer and its
    // elements in place.
    Click(louder);
    ASSERT_TRUE(WaitUntil([&] { return panel->refreshes.load() == 2; }));
    EXPECT_EQ(gain->Value(), initial + 0.25f);

    auto* field = First<UITextControl>(menu);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->String(), PString("New Preset"));
    field->SetText("Mine");
    UIString* saveAs = nullptr;
    std::vector<UIString*> strings;
    Collect(menu, strings);
    // The save action is a text, not a button, and is found by its exact wording, the trailing
    // blank included.
    for (UIString* s : strings) {
        if (std::string(s->Text()) == "Save as ")
            saveAs = s;
    }
    ASSERT_NE(saveAs, nullptr);
    Click(saveAs);
    ASSERT_TRUE(WaitUntil([this] { return Layers() == 0; }));
    // "Louder" from the start of the test and "Mine" make two.
    EXPECT_EQ(presets.CountProcessorPresets(PString("Gain")), 2);
    const PString path = presets.PresetFilePath(PString("Gain"), PString("Mine"));
    EXPECT_TRUE(std::filesystem::exists(path.String()));
    // The path is built from the preset folder, the module's class name and the preset's name.
    EXPECT_EQ(path.String(), data.Path() + "/Module Presets/Gain/Mine.pprst");
}

// A damaged record is refused and says so; a preset that cannot be stored
// leaves the layer open with its name, instead of closing as if saved.
TEST_F(PanelInWindow, PresetsThatCannotBeReadOrStoredSaySo)
{
    PartialProcessor* module = AddModule(kClassVolume);
    MIDIParameter* gain = module->parameters.ItemAt(0);
    const float initial = gain->Value();
    PBuffer good = PresetOf(module);
    // With more than 8 bytes the half kept below is at least 4, so the damaged record is short but
    // not empty.
    ASSERT_GT(good.Position(), 8);
    PBuffer cut;
    cut += good;
    cut.SetPosition(good.Position() / 2); // the record ends half-way
    // Storing succeeds, as the database takes the record without checking it. The damage shows
    // when the preset is applied.
    ASSERT_EQ(presets.AddProcessorPreset(PString("Gain"), PString("Cut"), PString("tester"), cut),
              0);
    auto* panel = Show<CountingPanel>(module);
    TList<ProcessorPreset*> stored;
    presets.GetProcessorPresets(PString("Gain"), stored);
    ASSERT_EQ(stored.CountItems(), 1);
    gain->SetValue(initial + 0.5f);
    EXPECT_NE(panel->ApplyPreset(*stored.ItemAt(0)), 0);
    // The refresh is expected even though applying failed.
    EXPECT_EQ(panel->refreshes.load(), 1); // the panel shows what the module kept

    // The module folder's place is taken by a file: nothing can be written.
    const std::string folder = data.Path() + "/Module Presets";
    // Clears the way for the blocker: a file cannot be created where the folder with the stored
    // preset still stands. The parent folder has to exist for the same reason.
    std::filesystem::remove_all(folder + "/Gain");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::FILE* blocker = std::fopen((folder + "/Gain").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_NE(panel->SavePreset(PString("Mine")), 0);
    EXPECT_NE(panel->SavePreset(PString("")), 0);

    Click(HeaderButton(panel, "presets"));
    ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));
    UIElement* menu = TopLayerRoot();
    std::vector<UIString*> strings;
    Collect(menu, strings);
    UIString* saveAs = nullptr;
    for (UIString* s : strings) {
        if (std::string(s->Text()) == "Save as ")
            saveAs = s;
    }
    ASSERT_NE(saveAs, nullptr);
    UITextControl* field = First<UITextControl>(menu);
    ASSERT_NE(field, nullptr);
    field->SetText("Mine");
    // Remembers the layer by its ID, because after the click it may no longer be the top one and a
    // layer count would not tell which is left.
    const layer_id layer = window->TopLayer();
    Click(saveAs);
    EXPECT_TRUE(window->LockViewHierarchy());
    EXPECT_TRUE(window->IsLayerValid(layer)); // an error message may sit above it
    window->UnlockViewHierarchy();
    EXPECT_EQ(field->String(), PString("Mine"));
}

TEST_F(PanelInWindow, RemovingTheLastPresetLeavesTitleSeparatorAndSaveRow)
{
    PartialProcessor* module = AddModule(kClassVolume);
    ASSERT_EQ(presets.AddProcessorPreset(PString("Gain"), PString("Only"), PString("tester"),
                                         PresetOf(module)),
              0);
    // Asked for while the preset exists, so the same path can prove later that the file is gone.
    const PString path = presets.PresetFilePath(PString("Gain"), PString("Only"));
    ASSERT_TRUE(std::filesystem::exists(path.String()));
    UIPartialProcessor* panel = Show(module);
    Click(HeaderButton(panel, "presets"));
    ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));
    UIElement* menu = TopLayerRoot();
    ASSERT_EQ(menu != nullptr ? First<UIURLString>(menu) != nullptr : false, true);

    std::vector<UIButton*> buttons;
    Collect(menu, buttons);
    UIButton* remove = nullptr;
    // Told apart from other buttons by its help text. With one preset stored there is one such
    // button to find.
    for (UIButton* b : buttons) {
        if (b->HelpText() != nullptr && std::string(b->HelpText()) == "Remove preset")
            remove = b;
    }
    ASSERT_NE(remove, nullptr);
    Click(remove);
    ASSERT_TRUE(WaitUntil([&] { return presets.CountProcessorPresets(PString("Gain")) == 0; }));
    EXPECT_FALSE(std::filesystem::exists(path.String()));
    // The row leaves the tree as a separate step from the database entry, so this needs a wait of
    // its own. Each look at the tree takes the lock, and a refused lock counts as not gone yet.
    ASSERT_TRUE(WaitUntil([&] {
        bool gone = false;
        if (window->LockViewHierarchy()) {
            gone = First<UIURLString>(menu) == nullptr;
            window->UnlockViewHierarchy();
        }
        return gone;
    }));
    EXPECT_TRUE(window->LockViewHierarchy());
    // The layer wraps the menu: the menu is the title's container.
    auto* title = First<UIString>(menu);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->Text(), "Gain Presets");
    UIElement* content = title->Parent();
    // Title, separator and save row. A menu built with nothing stored has a fourth child, the "(No
    // presets found)" note, which is not put in when the last row is removed.
    EXPECT_EQ(content->CountChildren(), 3);
    EXPECT_EQ(content->ChildAt(0), title);
    EXPECT_NE(dynamic_cast<UIBorder*>(content->ChildAt(1)), nullptr);
    EXPECT_NE(First<UITextControl>(content->ChildAt(2)), nullptr);
    window->UnlockViewHierarchy();
    EXPECT_EQ(Layers(), 1);
}

// With more than ten presets the rows sit in a list; removing one takes its
// row out of the list and its file off the disk.
TEST_F(PanelInWindow, RemovingAPresetFromTheListTakesItsRowOut)
{
    PartialProcessor* module = AddModule(kClassVolume);
    const PBuffer record = PresetOf(module);
    for (int i = 0; i < 11; i++) {
        // Two digits keep the names in numeric order when sorted as text, P00 to P10. Eleven is
        // the smallest number that brings up the list.
        ASSERT_EQ(presets.AddProcessorPreset(PString("Gain"), PStringF("P%02d", i),
                                             PString("tester"), record),
                  0);
    }
    UIPartialProcessor* panel = Show(module);
    Click(HeaderButton(panel, "presets"));
    ASSERT_TRUE(WaitUntil([this] { return Layers() == 1; }));
    UIElement* menu = TopLayerRoot();
    auto* list = First<UIList>(menu);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->CountItems(), 11);
    std::vector<UIButton*> buttons;
    Collect(list, buttons);
    UIButton* remove = nullptr;
    for (UIButton* b : buttons) {
        if (b->HelpText() != nullptr && std::string(b->HelpText()) == "Remove preset") {
            // Stops at the first match in row order, which is the button of P00; the file check
            // below depends on that.
            remove = b;
            break;
        }
    }
    ASSERT_NE(remove, nullptr);
    // The list shows its first rows; the layout gave the button a frame.
    ASSERT_GT(remove->Frame().Width(), 0);
    Click(remove);
    ASSERT_TRUE(WaitUntil([&] { return presets.CountProcessorPresets(PString("Gain")) == 10; }));
    EXPECT_FALSE(
        std::filesystem::exists(presets.PresetFilePath(PString("Gain"), PString("P00")).String()));
    EXPECT_TRUE(WaitUntil([&] {
        // -1 stands for a refused lock, so it cannot be taken for the expected 10.
        int count = -1;
        if (window->LockViewHierarchy()) {
            count = list->CountItems();
            window->UnlockViewHierarchy();
        }
        return count == 10;
    }));
    EXPECT_EQ(Layers(), 1);
}

// --- Detached windows --------------------------------------------------------------------------

// The placeholder going while its panel sits in a detached window closes
// that window on the spot: the window's frame is kept with the module and
// the panel comes out of the window alive, instead of dying later with the
// window on its own thread.
TEST_F(PanelInWindow, PlaceholderClosesTheDetachedWindowAndKeepsItsFrame)
{
    PartialProcessor* module = AddModule(kClassVolume);
    auto* panel = new UIPartialProcessor(module, workspace.get());
    auto* detached = new TestWindow(400, 300);
    ASSERT_NE(detached->Run(), 0);
    // A reference of the test's: the window quits, but stays to be asked.
    detached->Acquire();
    detached->SetRootElement(panel, false, true, false);
    detached->OpenWindow();
    detached->MoveTo(PPoint(120, 80));
    // Read before the window closes, for comparison with what the module has kept.
    const PRect frame = detached->Frame();
    ASSERT_TRUE(frame.IsValid());

    auto* placeholder = new UIProcessorPlaceHolder(PRect(5, 5, 50, 50), panel);
    EXPECT_EQ(placeholder->Frame(), PRect(0, 0, 1, 1)); // the frame is the workspace's to set
    // Panel and placeholder are tied together by hand, as detaching would leave them. The
    // placeholder got the panel in its constructor; these lines add the way back.
    panel->fDetached = 1;
    panel->fPlaceHolder = placeholder;
    EXPECT_TRUE(window->LockViewHierarchy());
    root->AddElement(placeholder);
    window->UnlockViewHierarchy();
    Layout();
    EXPECT_NE(First<UIString>(placeholder), nullptr);

    EXPECT_TRUE(window->LockViewHierarchy());
    // This removal is the step under test: taking the placeholder out of the tree starts the
    // closing of the other window.
    root->RemoveElement(placeholder, false);
    window->UnlockViewHierarchy();

    // Checked without waiting, because saving the frame and taking out the panel have to be
    // finished when RemoveElement returns.
    EXPECT_EQ(module->window_frame, frame);
    EXPECT_EQ(panel->Window(), nullptr);
    EXPECT_EQ(panel->fPlaceHolder, nullptr);
    // A text has taken the panel's place as the window's root, so the window can go without taking
    // the panel along.
    auto* closing = dynamic_cast<UIString*>(detached->RootElement());
    ASSERT_NE(closing, nullptr);
    EXPECT_STREQ(closing->Text(), "Closing window...");
    // The quitting itself may come later, so this one is waited for. The window can still be asked
    // because of the extra reference, which is given back right after.
    EXPECT_TRUE(WaitUntil([&] { return detached->IsQuitting(); }));
    (void)detached->Release();
    // Still whole, and ours to delete.
    EXPECT_EQ(panel->CountChildren(), 2);
    // The panel is in no tree any more, so nothing else would free it.
    delete panel;
}

// The opposite order to the test above: the panel goes first, and neither of the two is in a
// window.
TEST_F(PanelInWindow, APanelDeletedBeforeItsPlaceholderLeavesItNothingToReach)
{
    PartialProcessor* module = AddModule(kClassVolume);
    auto* panel = new UIPartialProcessor(module, workspace.get());
    auto* placeholder = new UIProcessorPlaceHolder(PRect(), panel);
    // The panel finds its placeholder through this field, so it has to be set before the delete
    // for the link back to be cleared.
    panel->fPlaceHolder = placeholder;
    delete panel;
    EXPECT_EQ(placeholder->Panel(), nullptr);
    // A click on the leftover placeholder has to do nothing instead of following the old pointer.
    placeholder->MouseDown(PPoint(0, 0), 1, 0, 1);
    delete placeholder;
}

} // namespace
