// A module's panel inside a sound: the default Waveforms source shown by a
// workspace in a test window, rendered on the test's thread between the
// user's changes, and the user's wheel and clicks on the panel's controls.

#pragma once

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace panel_in_sound
{

constexpr int kRate = 48000;
constexpr int kBlock = 256;

// The sound and its workspace; each test's fixture adds the play it hears.
class PanelSoundFixture
{
public:
    PanelSoundFixture()
    {
        p_build_lookup_tables();
        w.manager.CreatePresetWithAPartialSource();
        w.manager.SetSamplingRate(kRate);
        w.manager.master_volume = 1.0f;
        SoundChannel* first = w.manager.channels.ItemAt(0);
        sound = first != nullptr ? first->sound : nullptr;
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        source = queue != nullptr ? queue->FirstProcessor() : nullptr;
        w.Show(sound);
    }

    // Inserts a module of `id` behind the source (behind a module of
    // `behind` when given; a source on a line of its own) and returns its
    // panel.
    UIPartialProcessor* Insert(ProcessorClass id, ProcessorClass behind = ProcessorClass(0))
    {
        PartialProcessor* parent = source;
        if (behind != ProcessorClass(0)) {
            PartialProcessor* shaper = CreateProcessorForClass(behind);
            if (w.workspace->InsertProcessor(shaper, source, nullptr, nullptr) == nullptr)
                return nullptr;
            parent = shaper;
        }
        module = CreateProcessorForClass(id);
        if (module == nullptr)
            return nullptr;
        if (module->kind == PartialProcessor::kKindSource)
            parent = nullptr;
        UIPartialProcessor* panel = w.workspace->InsertProcessor(module, parent, nullptr, nullptr);
        w.Pass();
        return panel;
    }

    int Layers()
    {
        int count = 0;
        if (w.window->LockViewHierarchy()) {
            count = w.window->CountLayers();
            w.window->UnlockViewHierarchy();
        }
        return count;
    }

    UIElement* TopLayerRoot()
    {
        UIElement* found = nullptr;
        if (w.window->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* layer = w.window->LayerByID(w.window->TopLayer()))
                found = layer->root;
            w.window->UnlockViewHierarchy();
        }
        return found;
    }

    // Waits until the window's looper has run what was posted before.
    void Settle()
    {
        std::atomic<bool> reached{false};
        ASSERT_EQ(w.window->PostLambda([&reached] { reached.store(true); }), 0);
        ASSERT_TRUE(test_support::WaitUntil([&reached] { return reached.load(); }));
        w.Pass();
    }

    test_support::WorkspaceInWindow w;
    Sound* sound = nullptr;
    PartialProcessor* source = nullptr;
    PartialProcessor* module = nullptr;
    std::uint64_t time = 0;

protected:
    // Renders `blocks` blocks onto the end of `out`.
    void Render(int blocks, std::vector<float>& out)
    {
        float block[kBlock];
        for (int b = 0; b < blocks; b++) {
            w.manager.RenderFloat(time, kBlock, block);
            time += kBlock;
            out.insert(out.end(), block, block + kBlock);
        }
    }

    // Ends the note's tail: renders a few blocks that are not heard.
    void RenderUnheard(int blocks)
    {
        std::vector<float> settle;
        Render(blocks, settle);
    }
};

// The share of two plays' energy in which they differ.
inline double Difference(const std::vector<float>& a, const std::vector<float>& b)
{
    double apart = 0, total = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) {
        apart += double(a[i] - b[i]) * double(a[i] - b[i]);
        total += double(a[i]) * a[i] + double(b[i]) * b[i];
    }
    return total > 0 ? apart / total : 0;
}

inline PPoint Centre(PRect r)
{
    return PPoint((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
}

// Turns the wheel over `at` in bursts until `done` or 40 bursts.
inline void WheelUntil(PanelSoundFixture& p, PPoint at, float direction,
                       const std::function<bool()>& done)
{
    for (int burst = 0; burst < 40 && !done(); burst++) {
        p.w.window->Move(at);
        for (int notch = 0; notch < 50; notch++)
            p.w.window->Wheel(at, direction, 0);
        test_support::ReplayAndWait(p.w.window);
        p.w.Pass();
    }
}

inline void Click(PanelSoundFixture& p, UIElement* element)
{
    ASSERT_NE(element, nullptr);
    p.w.Pass();
    test_support::ClickAt(p.w.window, Centre(element->Frame()));
    p.w.Pass();
}

} // namespace panel_in_sound
