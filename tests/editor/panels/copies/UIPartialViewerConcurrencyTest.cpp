// The partial viewer between real threads (run under ThreadSanitizer too):
// an audio thread renders the sound manager block after block, the
// viewer's own "PartialScope" thread samples the module, and the test's
// thread is the window's main thread, drawing whenever asked. What is drawn
// is the sounding voice's partials, at their frequencies and heights, and
// nothing of a voice that has stopped; viewers deleted at any moment leave
// the threads and the module sound.

#include "editor/panels/copies/UIPartialViewer.h"

#include "engine/modules/copies/PartialScope.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/RenderingThread.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace partial_viewer_concurrency_test
{

using test_support::ManagedSound;
using test_support::RenderingThread;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitUntil;

constexpr int kHarmonics = 4;
constexpr float kWidth = 400;
constexpr float kHeight = 160;
const PRect kFrame(0, 0, kWidth, kHeight);

class ViewerThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sound.PlayHarmonics(kHarmonics, false);
        scope = sound.Add(new PartialScope());
        ASSERT_NE(scope, nullptr);
        window = new TestWindow(kWidth, kHeight);
        ASSERT_NE(window->Run(), 0);
        root = test_support::PlainElement(kFrame, "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        audio = std::make_unique<RenderingThread>(sound.manager, ManagedSound::kBlock, nullptr);
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        audio.reset();
    }

    UIPartialViewer* AddViewer()
    {
        auto* viewer = new UIPartialViewer(scope);
        viewer->SetFrame(kFrame);
        UnderViewLock(window, [&] { root->AddElement(viewer); });
        return viewer;
    }

    // Draws until the viewer's set satisfies `done`; the set drawn last.
    template <typename Done>
    bool DrawUntil(UIPartialViewer* viewer, Done done, std::vector<PartialScope::Record>& drawn)
    {
        return WaitUntil([&] {
            const std::int64_t before = viewer->SetsReceived();
            {
                UIViewLock lock(window);
                viewer->Invalidate(false);
            }
            window->RunMainThreadPass();
            drawn = viewer->SampledSet();
            // A set that arrived during the render may not be the one drawn.
            return viewer->SetsReceived() == before && before > 0 && done(drawn);
        });
    }

    void Note(unsigned status, int note)
    {
        sound.manager.HandleExternalMIDIEvent(
            test_support::MIDIMessage(status, unsigned(note), 127));
    }

    ManagedSound sound{44100};
    PartialScope* scope = nullptr;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    std::unique_ptr<RenderingThread> audio;
};

// The harmonics 1..4 of `hz`, each once, all of one voice.
bool IsNote(const std::vector<PartialScope::Record>& set, float hz)
{
    if (set.size() != size_t(kHarmonics))
        return false;
    for (int k = 1; k <= kHarmonics; k++) {
        bool found = false;
        for (const PartialScope::Record& r : set)
            found = found || std::fabs(r.frequency - hz * float(k)) < 0.01f * hz;
        if (!found || set[size_t(k - 1)].voice != set[0].voice)
            return false;
    }
    return true;
}

TEST_F(ViewerThreads, DrawsTheSoundingVoiceAndNothingOfAStoppedOne)
{
    UIPartialViewer* viewer = AddViewer();
    {
        UIViewLock lock(window);
        ASSERT_FLOAT_EQ(viewer->CalculateMaximumFrequency(), 22050.0f);
        // 0 to 2205 Hz across the frame: the harmonics of A4 well apart.
        viewer->SetFromTo(0.0f, 0.1f, false);
    }
    Note(0x90, 69);
    std::vector<PartialScope::Record> drawn;
    ASSERT_TRUE(DrawUntil(
        viewer, [](auto& set) { return IsNote(set, 440.0f); }, drawn));
    EXPECT_TRUE(viewer->IsSampling());

    // Each line where its partial lies, as high as its amplitude on the
    // fitted scale, which the loudest partial so far fits into the frame.
    float scale = 0;
    {
        UIViewLock lock(window);
        scale = viewer->AmplitudeScale();
    }
    ASSERT_LT(scale, UIPartialViewer::kMaximumAmplitudeScale);
    const std::uint32_t colour = UIPartialViewer::kVoiceColors[drawn[0].voice % 7];
    for (const PartialScope::Record& r : drawn) {
        SCOPED_TRACE(r.frequency);
        const int x = int(std::floor(r.frequency / 2205.0f * kWidth + 0.5f));
        const int height = std::max(1, int(std::floor(r.amplitude * scale)));
        ASSERT_LE(height, int(kHeight) - 2);
        const int bottom = int(kHeight);
        EXPECT_EQ(window->Pixel(x, bottom - 1), colour);
        EXPECT_EQ(window->Pixel(x, bottom - height), colour);
        EXPECT_NE(window->Pixel(x, bottom - height - 1), colour);
        EXPECT_NE(window->Pixel(x + 2, bottom - 1), colour);
    }

    // All sounds off (controller 120): the voice ends, and what showed it
    // goes with it.
    sound.manager.HandleExternalMIDIEvent(test_support::MIDIMessage(0xB0, 120, 0));
    ASSERT_TRUE(DrawUntil(
        viewer, [](auto& set) { return set.empty(); }, drawn));
    // The picture follows within the wait: on a busy machine the pass that
    // saw the empty set may have drawn the one before it.
    EXPECT_TRUE(WaitUntil([&] {
        {
            UIViewLock lock(window);
            viewer->Invalidate(false);
        }
        window->RunMainThreadPass();
        for (int x = 0; x < int(kWidth); x++)
            if (window->Pixel(x, int(kHeight) - 1) == colour)
                return false;
        return true;
    })) << "the stopped voice stays drawn";

    // Another note: only its partials.
    Note(0x90, 76);
    const float e5 = 440.0f * std::pow(2.0f, 7.0f / 12.0f);
    ASSERT_TRUE(DrawUntil(
        viewer, [&](auto& set) { return IsNote(set, e5); }, drawn));

    ASSERT_EQ(
        UnderViewLock(window, [&] { return root->RemoveElementButDontDelete(viewer, false); }), 0);
    EXPECT_FALSE(viewer->IsSampling());
    delete viewer;
}

// Viewers deleted at every point of the sampling cycle while the audio
// thread renders: removed under the view lock, with the window, with the
// tree, before or after their first set. The threads never touch a viewer
// or window that has gone (ThreadSanitizer and the allocator watch), and
// the module keeps handing out sets to the next viewer.
TEST_F(ViewerThreads, ViewersGoWhileTheAudioThreadRenders)
{
    Note(0x90, 69);
    Note(0x90, 72);
    for (int round = 0; round < 24; round++) {
        SCOPED_TRACE(round);
        UIPartialViewer* viewer = AddViewer();
        window->RunMainThreadPass();
        if (round % 2 == 0) {
            std::vector<PartialScope::Record> drawn;
            ASSERT_TRUE(DrawUntil(
                viewer, [](auto& set) { return !set.empty(); }, drawn));
        }
        switch (round % 4) {
        case 0:
        case 1: // removed and deleted under the view lock
            ASSERT_TRUE(window->LockViewHierarchy());
            root->RemoveElement(viewer, false);
            window->UnlockViewHierarchy();
            break;
        case 2: // deleted with the window's tree
            window->Quit();
            window = new TestWindow(kWidth, kHeight);
            ASSERT_NE(window->Run(), 0);
            root = test_support::PlainElement(kFrame, "root");
            window->SetRootElement(root, false, true, false);
            window->OpenWindow();
            break;
        default: // the tree is replaced, the viewer with it
            root = test_support::PlainElement(kFrame, "root");
            window->SetRootElement(root, false, true, false);
            break;
        }
        window->RunMainThreadPass();
    }
    // Every sampling thread ends: none holds its block any more.
    EXPECT_TRUE(WaitUntil([] { return UIPartialViewer::CountSamplingBlocks() == 0; }));
    // No request left open by a viewer that went: a new one gets its sets.
    UIPartialViewer* viewer = AddViewer();
    std::vector<PartialScope::Record> drawn;
    EXPECT_TRUE(DrawUntil(
        viewer, [](auto& set) { return set.size() == 2 * kHarmonics; }, drawn));
    EXPECT_TRUE(audio->AllFinite());
}

} // namespace partial_viewer_concurrency_test
