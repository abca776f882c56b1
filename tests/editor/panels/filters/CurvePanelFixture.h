#pragma once

// A workspace over a sound of one partial source (a sine at harmonic 1,
// or a sawtooth of many harmonics) behind which a test inserts a curve
// module; notes on channel 0 are rendered as the plug-in renders them.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UIButton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace curve_panel_test
{

constexpr int kRate = 48000;
constexpr unsigned kNote = 57; // A3, 220 Hz
constexpr double kFundamental = 220.0;

struct CurvePanelSound {
    // `harmonics` above 1: a sawtooth of that many harmonics.
    explicit CurvePanelSound(int harmonics = 1)
    {
        p_build_lookup_tables();
        source = new SourcePartials();
        source->Reset();
        if (harmonics > 1) {
            source->partials.AddSawDown(harmonics, 0.5f, true);
            source->PartialsChanged(true);
        }
        sound = w.ShowSourceAlone(source, kRate);
    }

    template <class Panel> Panel* Insert(PartialProcessor* module)
    {
        UIPartialProcessor* panel = w.workspace->InsertProcessor(module, source, nullptr, nullptr);
        w.Pass();
        w.Pass();
        return dynamic_cast<Panel*>(panel);
    }

    static PPoint Centre(UIElement* element)
    {
        const PRect f = element->Frame();
        return PPoint((f.left + f.right) * 0.5f, (f.top + f.bottom) * 0.5f);
    }

    void Click(UIElement* element)
    {
        test_support::ClickAt(w.window, Centre(element));
        w.Pass();
    }

    // A press at `from` dragged in steps to `to` and released there.
    void Drag(PPoint from, PPoint to)
    {
        std::vector<PPoint> path;
        for (int i = 0; i <= 8; i++) {
            const float t = float(i) / 8;
            path.emplace_back(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        }
        test_support::PressAlong(w.window, path);
        w.Pass();
    }

    UIElement* TopLayer() { return w.TopLayer(); }
    void CloseLayers() { w.CloseLayers(); }

    // A fresh note, then `frames` of it.
    std::vector<float> Play(int frames)
    {
        w.manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        w.manager.HandleExternalMIDIEvent(0x90u | kNote << 8 | 100u << 16);
        std::vector<float> out(std::size_t(frames), 0.0f);
        for (int at = 0; at < frames; at += 256) {
            const int n = std::min(256, frames - at);
            w.manager.RenderFloat(time, n, out.data() + at);
            time += std::uint64_t(n);
        }
        return out;
    }

    // Harmonics 1..n of the note, a tenth of a second into a fresh note.
    std::vector<double> Harmonics(int n)
    {
        const std::vector<float> out = Play(kRate / 10 + 4800);
        return test_support::HarmonicLevels(out.data() + kRate / 10, 4800, kFundamental, kRate, n);
    }

    test_support::WorkspaceInWindow w;
    Sound* sound = nullptr;           // owned by its channel
    SourcePartials* source = nullptr; // owned by the sound's graph
    std::uint64_t time = 0;
};

} // namespace curve_panel_test
