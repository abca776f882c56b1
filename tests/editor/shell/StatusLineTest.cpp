#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <climits>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;

// Worked out by hand from the rule: up to 9999 as it is, then thousands
// with two or one decimals, then millions with three.
TEST(PrepareNumberTill9999, ShortensLargeCounts)
{
    struct Case {
        int n;
        char const* text;
    };
    Case const cases[] = {
        {0, "0"},
        {-5, "-5"},
        {9999, "9999"},
        {10000, "10.00K"},
        {99999, "100.00K"},
        {100000, "100.0K"},
        {123456, "123.5K"},
        {999999, "1000.0K"},
        {1000000, "1.000M"},
        {1234567, "1.235M"},
        {INT_MAX, "2147.484M"},
        {INT_MIN, "-2147483648"},
    };
    for (Case const& entry : cases) {
        SCOPED_TRACE(entry.n);
        PString out("stale");
        PrepareNumberTill9999(entry.n, out);
        EXPECT_STREQ(out.String(), entry.text);
    }
}

class StatusLineTest : public EditorWindowFixture
{
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        editor = OpenEditor();
        // The refreshes are the test's own.
        editor->StopStatusUpdater();
    }
    // One refresh that wrote; a round that found the view lock busy (the
    // animation of a message shown) is taken again, as the updater does.
    void Refresh()
    {
        EXPECT_TRUE(test_support::WaitUntil([this] { return editor->RefreshStatusLine(); }));
    }
    int Layers() { return Window()->CountLayers(); }
    char const* Text(UIString* label)
    {
        Window()->LockViewHierarchy();
        fText = label->Text();
        Window()->UnlockViewHierarchy();
        return fText.c_str();
    }
    std::string Label(UIButton* button)
    {
        Window()->LockViewHierarchy();
        std::string text = button->Label().String();
        Window()->UnlockViewHierarchy();
        return text;
    }

    QorinEditor* editor = nullptr;
    std::string fText;
};

TEST_F(StatusLineTest, RefreshWritesCountsAndTempo)
{
    {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        fSoundManager.tempo = 97.125f;
    }
    Refresh();
    EXPECT_STREQ(Text(editor->fPolyphonyLabel), "0");
    EXPECT_STREQ(Text(editor->fPartialCountLabel), "0");
    EXPECT_EQ(Label(editor->fTempoButton), "97.12 BPM"); // round half to even of ...125
}

TEST_F(StatusLineTest, RefreshCountsTheVoicesAndPartialsOfANoteHeld)
{
    fSoundManager.SetSamplingRate(48000);
    fSoundManager.CreatePresetWithAPartialSource();
    fSoundManager.KeyPress(0, 0, 60, 1.0f);
    std::vector<float> block(256);
    fSoundManager.RenderFloat(0, int(block.size()), block.data());
    int source = 0;
    int rendered = 0;
    fSoundManager.CountPartials(source, rendered);
    ASSERT_GT(rendered, 0);
    PString expected;
    PrepareNumberTill9999(rendered, expected);

    Refresh();
    EXPECT_STREQ(Text(editor->fPolyphonyLabel), "1");
    EXPECT_STREQ(Text(editor->fPartialCountLabel), expected.String());
}

// The counters redraw their own labels when a count changes and nothing
// while the counts stay (the updater refreshes them ten times a second).
TEST_F(StatusLineTest, RefreshRedrawsOnlyTheLabelsWhoseCountChanged)
{
    Refresh();
    Window()->RunMainThreadPass();
    Window()->ClearRecords();
    Refresh();
    Refresh();
    EXPECT_TRUE(Window()->PlatformInvalidations().empty()) << "unchanged counts redrew";

    fSoundManager.SetSamplingRate(48000);
    // A new sound: the workspace shows it, and that is drawn first.
    fSoundManager.CreatePresetWithAPartialSource();
    Window()->RunMainThreadPass();
    Window()->ClearRecords();
    fSoundManager.KeyPress(0, 0, 60, 1.0f);
    std::vector<float> block(256);
    fSoundManager.RenderFloat(0, int(block.size()), block.data());
    Refresh();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    const PRect labels = editor->fPolyphonyLabel->Frame() | editor->fPartialCountLabel->Frame();
    Window()->UnlockViewHierarchy();
    const std::vector<PRect> redrawn = Window()->PlatformInvalidations();
    ASSERT_FALSE(redrawn.empty());
    for (const PRect& area : redrawn) {
        EXPECT_GE(area.left, labels.left);
        EXPECT_GE(area.top, labels.top);
        EXPECT_LE(area.right, labels.right);
        EXPECT_LE(area.bottom, labels.bottom);
    }
    Window()->RunMainThreadPass();
    Window()->ClearRecords();
    Refresh();
    EXPECT_TRUE(Window()->PlatformInvalidations().empty());
}

TEST_F(StatusLineTest, EngineErrorIsShownOnceThenCleared)
{
    {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        fSoundManager.last_error = "Wrong connections, source not found for 'Adder'";
    }
    int const before = Window()->CountLayers();
    Refresh();
    EXPECT_EQ(Window()->CountLayers(), before + 1);
    {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        EXPECT_TRUE(fSoundManager.last_error.IsEmpty());
    }
    Refresh();
    EXPECT_EQ(Window()->CountLayers(), before + 1);
}

TEST_F(StatusLineTest, WithoutWindowTheLabelsStillFollow)
{
    // The view closed: the unit took the tree out and cleared the link.
    UIElement* tree = nullptr;
    {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        tree = Window()->RootElement();
        Window()->SetRootElement(new UIString("Closing...", false), false, false, false);
        Window()->UnlockViewHierarchy();
        editor->SetWindow(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        fSoundManager.tempo = 140.0f;
        fSoundManager.last_error = "dropped";
    }
    Refresh();
    EXPECT_STREQ(editor->fTempoButton->Label().String(), "140.00 BPM");
    {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        EXPECT_TRUE(fSoundManager.last_error.IsEmpty());
    }
    // Give the tree back before the editor goes.
    {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        Window()->SetRootElement(tree, false, true, false);
        Window()->UnlockViewHierarchy();
        editor->SetWindow(Window());
    }
}

} // namespace
