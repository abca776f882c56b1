#pragma once

// What the Duplicate and Ring Modulator tests share: the steady spectrum of
// a sine played through the module (FilterSound), the copies the voices of
// a module keep, and the heap allocations of a note's very first slices.

#include "engine/graph/PartialList.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace test_support
{

// The amplitude at each frequency of the steady output of a sine at the
// note played through a module set up by `setup` (muted when `muted`).
template <typename Module>
std::vector<double> SineThrough(std::function<void(Module&)> const& setup, int note,
                                std::vector<double> const& hz, bool muted = false)
{
    auto* module = new Module();
    setup(*module);
    module->muted = muted ? 1 : 0;
    FilterSound sound(module, 1);
    EXPECT_TRUE(sound.inserted);
    sound.NoteOn(note);
    const SteadySpectrum spectrum(sound.RenderSteady());
    std::vector<double> amplitudes;
    for (double f : hz)
        amplitudes.push_back(spectrum.Amplitude(f));
    return amplitudes;
}

// Copies in use over all voices of the module; `copiesOf(voice)` gives a
// voice's record count.
template <typename Module, typename CopiesOf>
int CopiesInUse(Module const& module, CopiesOf copiesOf)
{
    int count = 0;
    for (int v = 0; v < module.instance_count; v++)
        count += copiesOf(module, v);
    return count;
}

// Allocations during a played note's first 16 blocks (note-on before the
// count starts), of a sound with the module and of one with it muted.
template <typename Module>
void ExpectFirstSlicesAllocateNoMoreThanWithoutTheModule(std::function<void(Module&)> const& setup)
{
    auto count = [&setup](bool muted) {
        auto* module = new Module();
        setup(*module);
        module->muted = muted ? 1 : 0;
        FilterSound sound(module);
        EXPECT_TRUE(sound.inserted);
        sound.NoteOn(57);
        std::vector<float> out(FilterSound::kBlock);
        AllocationScope scope;
        for (int i = 0; i < 16; i++) {
            sound.manager.RenderFloat(sound.time, FilterSound::kBlock, out.data());
            sound.time += FilterSound::kBlock;
        }
        return scope.Count();
    };
    EXPECT_EQ(count(false), count(true));
}

// One detached voice of a module with a list of `sets` sets of harmonics
// (the bench voice's shape), for what the sound cannot show directly.
struct DetachedSets {
    explicit DetachedSets(int sets, int partials)
    {
        p_build_lookup_tables();
        for (int s = 0; s < sets; s++) {
            owned.push_back(std::make_unique<Partials>());
            Fill(*owned.back(), partials);
        }
    }

    static void Fill(Partials& set, int partials)
    {
        set.Reset();
        for (int k = 1; k <= partials; k++)
            set.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
        set.RecalculateAmplitudes();
        set.ConvertPhasesFromEditing();
        set.SetBaseFrequency(220.0f, 48000.0f, true);
        for (int i = 0; i < partials; i++) {
            set.SetNextFrequency(i, set.GetFrequency(i));
            set.SetNextAmplitude(i, set.GetAmplitude(i));
        }
    }

    // A fresh list of the sets, rendered through the module's voice 0.
    PartialList* Render(PartialProcessor& module)
    {
        list.MakeEmpty();
        for (auto const& set : owned)
            list.AddItem(set.get());
        PartialList* out = nullptr;
        time += 100;
        module.RenderPartials(0, time, 100, &list, &out);
        return out;
    }

    std::vector<std::unique_ptr<Partials>> owned;
    PartialList list;
    std::uint64_t time = 0;
};

} // namespace test_support
