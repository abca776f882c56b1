// The noise source panel over a real module in a sound: its tool bar's
// timeline switch, editing tools and "Noise Settings" layer change the
// module as the panel promises (a fixed fundamental is heard moving the
// band), a drop changes nothing, and settings loaded from outside take the
// timeline row away.

#include "editor/panels/sources/UINoisePartials.h"
#include "editor/panels/sources/QuickPreview.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/NoiseTimeline.h"
#include "editor/spectral/UINoiseEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "engine/sound/SoundChannel.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/FourCharCode.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace noise_panel_test
{

using test_support::TestWindow;

constexpr float kRate = 48000;
constexpr int kBlock = 256;
constexpr int kWindow = 4800;

class NoisePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One band from harmonic 2 to 4.
        auto* band = new NoiseSegment();
        band->Init(4, 2, 4, 0.5f);
        sound.source->partials.AddNoiseSegment(band, false);
        sound.source->PartialsChanged(true);
        window = new TestWindow(800, 500);
        ASSERT_NE(window->Run(), 0);
        root = new UIBackground(0xFF202020u, 0);
        root->SetGroupKind(UI_GROUP_VERTICAL);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        Show();
    }
    void TearDown() override { window->Quit(); }

    void Show()
    {
        panel = new UINoisePartials(sound.source, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(panel);
        window->UnlockViewHierarchy();
        root->InvalidateLayout();
        (void)window->RunMainThreadPass();
    }

    // The power-weighted mean frequency (Hz) of a held note, from a
    // spectrum in 50 Hz steps up to 12 kHz.
    double Centroid(unsigned note)
    {
        sound.manager.HandleExternalMIDIEvent(0x90u | note << 8 | 100u << 16);
        std::vector<float> samples(std::size_t(kWindow) * 2, 0.0f);
        for (std::size_t at = 0; at < samples.size(); at += kBlock) {
            const int frames = int(std::min<std::size_t>(kBlock, samples.size() - at));
            sound.manager.RenderFloat(fTime, frames, samples.data() + at);
            fTime += (unsigned long long)frames;
        }
        sound.manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        const std::vector<double> levels =
            test_support::HarmonicLevels(samples.data() + kWindow, kWindow, 50.0, kRate, 240);
        // Power weights: the skirts a band leaks into fall off fast.
        double weighted = 0, total = 0;
        for (std::size_t k = 0; k < levels.size(); k++) {
            weighted += levels[k] * levels[k] * 50.0 * double(k + 1);
            total += levels[k] * levels[k];
        }
        return total > 0 ? weighted / total : 0;
    }

    // The mix of every channel (the edited sound plays no note; the
    // preview is on channel 16): its RMS over the last `listen` of
    // `frames` samples, and the centroid there.
    struct Heard {
        double rms = 0;
        double centroid = 0;
    };
    Heard Listen(int frames = 3 * kWindow)
    {
        std::vector<float> samples(std::size_t(frames), 0.0f);
        for (std::size_t at = 0; at < samples.size(); at += kBlock) {
            const int n = int(std::min<std::size_t>(kBlock, samples.size() - at));
            sound.manager.RenderFloat(fTime, n, samples.data() + at);
            fTime += (unsigned long long)n;
        }
        const float* last = samples.data() + frames - kWindow;
        Heard heard;
        for (int i = 0; i < kWindow; i++)
            heard.rms += double(last[i]) * last[i];
        heard.rms = std::sqrt(heard.rms / kWindow);
        const std::vector<double> levels =
            test_support::HarmonicLevels(last, kWindow, 50.0, kRate, 240);
        double weighted = 0, total = 0;
        for (std::size_t k = 0; k < levels.size(); k++) {
            weighted += levels[k] * levels[k] * 50.0 * double(k + 1);
            total += levels[k] * levels[k];
        }
        heard.centroid = total > 0 ? weighted / total : 0;
        return heard;
    }

    void Click(UIButton* button, unsigned buttons = 1)
    {
        const PRect f = button->Frame();
        const PPoint at((f.left + f.right) / 2, (f.top + f.bottom) / 2);
        window->Move(at).Press(at, buttons).ReleaseButtons(at);
        window->ReplayScript();
        (void)window->RunMainThreadPass();
    }

    // Takes the panel out of the window and deletes it.
    void RemovePanel(UINoisePartials*& which)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        EXPECT_EQ(root->RemoveElement(which, false), 0);
        window->UnlockViewHierarchy();
        which = nullptr;
    }

    // Moves every band of the edited set up by `factor`, as the editor's
    // edits do, and tells the module (the editor's commit reports it).
    void MoveBands(float factor)
    {
        panel->Editor()->Edit([&] {
            Partials* set = panel->Editor()->ActivePartials();
            ASSERT_NE(set, nullptr);
            for (int k = 0; k < set->noise_segments.CountItems(); k++)
                if (NoiseSegment* segment = set->noise_segments.ItemAt(k); segment != nullptr)
                    for (auto& point : segment->points)
                        point.frequency *= factor;
        });
        panel->Editor()->CommitToModule();
    }

    test_support::DefaultFontEngine fonts;
    test_support::NoiseSourceSound sound{kRate};
    TestWindow* window = nullptr;
    UIBackground* root = nullptr;
    UINoisePartials* panel = nullptr;
    unsigned long long fTime = 0;
};

TEST_F(NoisePanel, TimelineSwitchBuildsAndRemovesTheRowWithTheModulesTimeline)
{
    EXPECT_EQ(panel->Timeline(), nullptr);
    EXPECT_EQ(panel->TimelineToggle()->State(), 0);
    panel->TimelineToggle()->SetState(1);
    panel->TimelineToggled(true);
    ASSERT_NE(sound.source->timeline, nullptr);
    ASSERT_NE(panel->Timeline(), nullptr);
    EXPECT_EQ(panel->Timeline()->Keyframes(), sound.source->timeline.get());
    panel->TimelineToggle()->SetState(0);
    panel->TimelineToggled(false);
    EXPECT_EQ(sound.source->timeline, nullptr);
    EXPECT_EQ(panel->Timeline(), nullptr);
    // Off again, with no row: only laid out again.
    panel->TimelineToggled(false);
    EXPECT_EQ(panel->Timeline(), nullptr);
    (void)window->RunMainThreadPass();
}

TEST_F(NoisePanel, TheToggleFollowsTheModuleAndSettingsWithoutTimelineRemoveTheRow)
{
    panel->TimelineToggle()->SetState(1);
    panel->TimelineToggled(true);
    ASSERT_NE(panel->Timeline(), nullptr);
    // A second panel over a module with a timeline starts with it on.
    {
        UINoisePartials second(sound.source, nullptr);
        EXPECT_EQ(second.TimelineToggle()->State(), 1);
        EXPECT_NE(second.Timeline(), nullptr);
    }
    // A reset (as the panel's header offers) switches the timeline off.
    {
        std::lock_guard<std::mutex> lock(sound.sound->mutex);
        sound.source->Reset();
    }
    ASSERT_EQ(sound.source->timeline, nullptr);
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(panel->Timeline(), nullptr);
    EXPECT_EQ(panel->TimelineToggle()->State(), 0);
    EXPECT_EQ(panel->Editor()->ActivePartials(), &sound.source->partials);
}

TEST_F(NoisePanel, EditingToolsSetTheEditorsModeAsARadioPair)
{
    EXPECT_EQ(panel->SelectButton()->State(), 1);
    EXPECT_EQ(panel->PencilButton()->State(), 0);
    const PRect pencil = panel->PencilButton()->Frame();
    const PPoint at((pencil.left + pencil.right) / 2, (pencil.top + pencil.bottom) / 2);
    window->Move(at).Press(at).ReleaseButtons(at);
    window->ReplayScript();
    EXPECT_TRUE(test_support::WaitUntil([&] { return panel->Editor()->pencil_mode == 1; }));
    EXPECT_EQ(panel->PencilButton()->State(), 1);
    EXPECT_EQ(panel->SelectButton()->State(), 0);
    panel->SetEditingMode(0);
    EXPECT_EQ(panel->Editor()->pencil_mode, 0);
}

TEST_F(NoisePanel, ADropChangesNothing)
{
    const int sections = sound.source->partials.noise_segments.CountItems();
    PMessage drop(test_support::Code("DATA"));
    drop.AddString("refs", "/tmp/nothing.wav");
    panel->MessageDropped(PPoint(10, 10), &drop);
    EXPECT_EQ(sound.source->partials.noise_segments.CountItems(), sections);
}

TEST_F(NoisePanel, SettingsLayerWritesTheModuleAndAFixedFundamentalMovesTheBand)
{
    std::unique_ptr<UIElement> menu(panel->BuildNoiseSetupMenu());
    std::vector<UIUniversalController*> choosers;
    test_support::CollectElements(menu.get(), choosers);
    ASSERT_EQ(choosers.size(), 2u);
    std::vector<UIValueSelector<float>*> boxes;
    test_support::CollectElements(menu.get(), boxes);
    ASSERT_EQ(boxes.size(), 1u);
    UIValueSelector<float>* fundamental = boxes[0];

    choosers[0]->SetValueInternal(1);
    EXPECT_EQ(sound.source->pitch_bend_enabled, 1);

    const double following = Centroid(57); // harmonics 2 to 4 of 220 Hz
    EXPECT_NEAR(following, 660, 200);
    EXPECT_FALSE(fundamental->IsEnabled());
    choosers[1]->SetValueInternal(1);
    EXPECT_EQ(sound.source->fixed_fundamental_enabled, 1);
    EXPECT_TRUE(fundamental->IsEnabled());
    fundamental->SetValue(1500.004f);
    EXPECT_FLOAT_EQ(sound.source->fixed_fundamental, 1500.0f);
    // Another key: the band stays at harmonics 2 to 4 of 1500 Hz.
    const double fixed = Centroid(60);
    EXPECT_NEAR(fixed, 4500, 1200);
    fundamental->SetValue(20000);
    EXPECT_FLOAT_EQ(sound.source->fixed_fundamental, 10000.0f);
    choosers[1]->SetValueInternal(0);
    EXPECT_FALSE(fundamental->IsEnabled());
}

TEST_F(NoisePanel, QuickPreviewPlaysOnChannel16FollowsEditsAndStopsWhenThePanelGoes)
{
    EXPECT_LT(Listen().rms, 1e-6);
    Click(panel->PreviewToggle());
    ASSERT_EQ(panel->PreviewToggle()->State(), 1);
    ASSERT_TRUE(panel->PreviewTicket().Valid());
    SoundChannel* channel = sound.manager.FindChannel(quick_preview::kChannel);
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(channel->sound, sound.sound);
    const Heard playing = Listen();
    EXPECT_GT(playing.rms, 1e-3);
    // Note 45 is 110 Hz: the band at harmonics 2 to 4 lies near 330 Hz.
    EXPECT_NEAR(playing.centroid, 330, 120);
    // An edit during the preview is heard: the bands three times higher.
    MoveBands(3);
    EXPECT_NEAR(Listen().centroid, 990, 300);
    RemovePanel(panel);
    EXPECT_LT(Listen().rms, 1e-4);
}

TEST_F(NoisePanel, ARightClickOpensTheOptionsAndALeftClickWhilePlayingStops)
{
    Click(panel->PreviewToggle(), 2);
    EXPECT_EQ(panel->PreviewToggle()->State(), 0);
    EXPECT_FALSE(panel->PreviewTicket().Valid());
    EXPECT_EQ(sound.manager.FindChannel(quick_preview::kChannel), nullptr);
    window->CloseTopModalLayer();
    Click(panel->PreviewToggle());
    ASSERT_GT(Listen().rms, 1e-3);
    Click(panel->PreviewToggle());
    EXPECT_EQ(panel->PreviewToggle()->State(), 0);
    EXPECT_LT(Listen().rms, 1e-4);
}

TEST_F(NoisePanel, TwoPanelsPreviewInTurnAndTheFirstGoingLeavesTheSecondsPreview)
{
    UINoisePartials* first = panel;
    Show();
    UINoisePartials* second = panel;
    ASSERT_NE(first, second);
    first->SetupPartialPreview(nullptr);
    const quick_preview::Ticket firstTicket = first->PreviewTicket();
    second->SetupPartialPreview(nullptr);
    EXPECT_FALSE(quick_preview::IsAlive(firstTicket));
    EXPECT_TRUE(quick_preview::IsAlive(second->PreviewTicket()));
    // The first follows an edit and goes: neither touches the second's
    // preview (the first's sound is deleted already).
    panel = first;
    MoveBands(2);
    RemovePanel(first);
    EXPECT_GT(Listen().rms, 1e-3);
    panel = second;
    RemovePanel(second);
    EXPECT_LT(Listen().rms, 1e-4);
}

// The live preview while the audio thread renders: the timeline switched
// on and off, keyframes added and removed, bands moved and the module taken
// out of its sound never free what the preview reads (AddressSanitizer
// and ThreadSanitizer builds check it).
TEST_F(NoisePanel, LivePreviewSurvivesTimelineSwitchesKeyframeRemovalAndModuleRemoval)
{
    test_support::RenderingThread audio(sound.manager, kBlock, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 4; }));
    panel->TimelineToggle()->SetState(1);
    panel->TimelineToggled(true);
    panel->SetupPartialPreview(nullptr);
    for (int round = 0; round < 4; round++) {
        ASSERT_NE(panel->Timeline(), nullptr);
        EXPECT_EQ(panel->Timeline()->CreateKeyframe(0.5f, true), 1);
        MoveBands(1.1f);
        const std::int64_t at = audio.Rounds();
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > at + 2; }));
        EXPECT_EQ(panel->Timeline()->DeleteKeyframe(1), 0);
        panel->TimelineToggle()->SetState(0);
        panel->TimelineToggled(false);
        MoveBands(1 / 1.1f);
        panel->TimelineToggle()->SetState(1);
        panel->TimelineToggled(true);
    }
    EXPECT_TRUE(quick_preview::IsAlive(panel->PreviewTicket()));
    // The module removed as the workspace removes it (its panel first)
    // while the preview plays on.
    RemovePanel(panel);
    sound.sound->RemoveProcessor(sound.source); // takes the sound's mutex
    sound.source->Release();
    sound.source = nullptr;
    const std::int64_t at = audio.Rounds();
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > at + 4; }));
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
}

} // namespace noise_panel_test
