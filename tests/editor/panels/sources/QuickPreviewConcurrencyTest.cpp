// The quick preview while the audio thread renders: previews of two panels
// replacing each other and the first panel going afterwards; a live preview
// while the source's set is regenerated, its keyframes replaced and removed
// and the module itself removed; and the preview registry's tickets.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "editor/panels/sources/QuickPreview.h"
#include "editor/panels/sources/UISourcePartials.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/RenderingThread.h"
#include "ui/icons/Bitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace quick_preview_test
{

using test_support::WorkspaceInWindow;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

SourcePartials* NewSource()
{
    auto* source = new SourcePartials();
    source->Reset();
    return source;
}

// A workspace over a sound of one partial source, channel 0.
struct PreviewFixture {
    PreviewFixture()
    {
        p_build_lookup_tables();
        source = NewSource();
        sound = w.ShowSourceAlone(source, kRate);
    }

    UISourcePartials* Panel(SourcePartials* module)
    {
        return dynamic_cast<UISourcePartials*>(w.PanelOf(module));
    }

    // The RMS of what the manager renders next (no rendering thread running).
    double Level(int frames)
    {
        std::vector<float> out(std::size_t(kBlock), 0.0f);
        double sum = 0;
        for (int at = 0; at < frames; at += kBlock) {
            w.manager.RenderFloat(time, kBlock, out.data());
            time += kBlock;
            for (float s : out)
                sum += double(s) * s;
        }
        return std::sqrt(sum / std::max(1, frames));
    }

    WorkspaceInWindow w;
    Sound* sound = nullptr;
    SourcePartials* source = nullptr;
    std::uint64_t time = 0;
};

TEST(QuickPreviewConcurrency, TwoPanelsPreviewInTurnAndTheFirstGoesAfterwards)
{
    PreviewFixture f;
    SourcePartials* second = NewSource();
    {
        UIViewLock lock(f.w.window);
        ASSERT_NE(f.w.workspace->InsertProcessor(second, nullptr, nullptr, nullptr), nullptr);
    }
    f.w.Pass();
    UISourcePartials* first = f.Panel(f.source);
    UISourcePartials* other = f.Panel(second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    {
        test_support::RenderingThread audio(f.w.manager, kBlock, nullptr);
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 4; }));
        {
            UIViewLock lock(f.w.window);
            first->SetupPartialPreview(nullptr);
        }
        const std::int64_t started = audio.Rounds();
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > started + 4; }));
        {
            UIViewLock lock(f.w.window);
            // Replaces (and deletes) the first panel's preview sound.
            other->SetupPartialPreview(nullptr);
            EXPECT_FALSE(quick_preview::IsAlive(first->preview));
            EXPECT_TRUE(quick_preview::IsAlive(other->preview));
            // An edit in the first panel reaches no preview now.
            first->partial_editor->ReportChange();
            EXPECT_FALSE(first->preview_live);
        }
        const std::int64_t replaced = audio.Rounds();
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > replaced + 4; }));
        // The first panel goes with its module while the second preview plays.
        {
            UIViewLock lock(f.w.window);
            f.w.workspace->RemoveProcessor(first);
        }
        f.w.Pass();
        const std::int64_t removed = audio.Rounds();
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > removed + 4; }));
        audio.Stop();
        EXPECT_TRUE(audio.AllFinite());
    }
    // The second panel's preview still sounds.
    EXPECT_TRUE(quick_preview::IsAlive(other->preview));
    EXPECT_GT(f.Level(kRate / 4), 1e-3);
}

TEST(QuickPreviewConcurrency, LivePreviewWhileTheSourceChangesAndGoes)
{
    PreviewFixture f;
    UISourcePartials* panel = f.Panel(f.source);
    ASSERT_NE(panel, nullptr);
    test_support::RenderingThread audio(f.w.manager, kBlock, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 4; }));
    {
        UIViewLock lock(f.w.window);
        panel->SetupPartialPreview(nullptr);
    }
    ASSERT_TRUE(panel->preview_live);
    const unsigned codes[] = {IconCode("sawt"), IconCode("squa"), IconCode("sine")};
    std::mutex* mutex = &f.sound->mutex;
    for (int round = 0; round < 30; round++) {
        const std::int64_t at = audio.Rounds();
        UIViewLock lock(f.w.window);
        // A preset regenerates the active set (it grows and shrinks).
        f.w.editor->num_harmonics = 10 + 90 * (round % 3);
        panel->SetWaveform(codes[round % 3]);
        // An import: new keyframes, the last one made active and edited ...
        {
            std::lock_guard<std::mutex> sound(*mutex);
            f.source->timeline.MakeEmpty();
            for (int k = 1; k <= 3; k++) {
                Partials* keyframe = f.source->timeline.AddNewPartials(float(k) / 3, false);
                ASSERT_NE(keyframe, nullptr);
                keyframe->SetSawtooth(20 * k);
            }
            f.source->active_keyframe = 3;
            f.source->PartialsChanged(true);
        }
        panel->ProcessorInternalsChanged();
        // ... then removed again, the active one first.
        {
            std::lock_guard<std::mutex> sound(*mutex);
            ASSERT_TRUE(f.source->timeline.RemoveBreakpoint(3));
            f.source->active_keyframe = 0;
            f.source->timeline.MakeEmpty();
            f.source->PartialsChanged(true);
        }
        panel->partial_editor->ReportChange();
        (void)at;
    }
    const std::int64_t edited = audio.Rounds();
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > edited + 4; }));
    EXPECT_TRUE(panel->preview_live);
    const quick_preview::Ticket ticket = panel->preview;
    // The module goes while its live preview renders.
    {
        UIViewLock lock(f.w.window);
        f.w.workspace->RemoveProcessor(panel);
    }
    f.w.Pass();
    const std::int64_t removed = audio.Rounds();
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > removed + 8; }));
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
    // The preview sound stays on its channel, its notes ended with the panel.
    EXPECT_TRUE(quick_preview::IsAlive(ticket));
    (void)f.Level(kRate / 2);
    EXPECT_LT(f.Level(kRate / 10), 1e-5);
}

TEST(QuickPreviewConcurrency, TicketsNameOnlyThePreviewStillInstalled)
{
    p_build_lookup_tables();
    Partials sine;
    sine.SetSine(1);
    quick_preview::Setup setup;
    setup.partials = &sine;
    quick_preview::Ticket first, second;
    {
        SoundManager manager;
        manager.SetSamplingRate(kRate);
        EXPECT_FALSE(quick_preview::Start(nullptr, setup).Valid());
        first = quick_preview::Start(&manager, setup);
        ASSERT_TRUE(first.Valid());
        EXPECT_TRUE(quick_preview::IsAlive(first));
        second = quick_preview::Start(&manager, setup);
        // One channel 16, the second preview on it; the first one's sound gone.
        int channels = 0;
        for (SoundChannel* channel : manager.channels)
            channels += channel != nullptr && channel->midi_channel == quick_preview::kChannel;
        EXPECT_EQ(channels, 1);
        EXPECT_FALSE(quick_preview::IsAlive(first));
        EXPECT_FALSE(quick_preview::Update(first, sine));
        EXPECT_FALSE(quick_preview::StopIfAlive(first));
        EXPECT_TRUE(quick_preview::Update(second, sine));
        int visits = 0;
        auto count = [](PartialProcessor* module, void* user) {
            EXPECT_EQ(module->processor_class, kClassSourcePartials);
            ++*static_cast<int*>(user);
        };
        EXPECT_FALSE(quick_preview::Visit(first, count, &visits));
        EXPECT_TRUE(quick_preview::Visit(second, count, &visits));
        EXPECT_EQ(visits, 1);
        // A module the caller made plays its own set.
        auto* made = new SourcePartials();
        made->partials.SetSine(1);
        const quick_preview::Ticket own = quick_preview::StartWith(
            &manager, made, &made->partials,
            [](PartialProcessor* m) { static_cast<SourcePartials*>(m)->PartialsChanged(true); }, 57,
            1.0f);
        EXPECT_TRUE(quick_preview::IsAlive(own));
        EXPECT_FALSE(quick_preview::IsAlive(second));
        EXPECT_TRUE(quick_preview::Update(own, sine));
        EXPECT_FALSE(
            quick_preview::StartWith(nullptr, new SourcePartials(), nullptr, nullptr, 57, 1.0f)
                .Valid());
        second = quick_preview::Start(&manager, setup);
        // Another editor replacing the channel's sound ends the preview too.
        manager.SetChannelSound(manager.FindChannel(quick_preview::kChannel), new Sound());
        EXPECT_FALSE(quick_preview::IsAlive(second));
        second = quick_preview::Start(&manager, setup);
        EXPECT_TRUE(quick_preview::IsAlive(second));
    }
    // The manager took its channels with it.
    EXPECT_FALSE(quick_preview::IsAlive(second));
}

} // namespace quick_preview_test
