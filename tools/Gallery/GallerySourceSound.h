#pragma once

// A sound manager whose channel 0 plays one source module in a queue of its
// own, for the gallery's pages that are heard: a spectral editor edits the
// module, and the page renders a note of it after every edit as the plug-in
// renders it.

#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <algorithm>
#include <vector>

template <class Module> struct GallerySourceSound {
    static constexpr int kRate = 48000;
    static constexpr int kNote = 57; // 220 Hz
    static constexpr int kBlock = 256;
    // Blocks rendered before the note starts (the last one's tail ends)
    // and after, before what is listened to.
    static constexpr int kLeadBlocks = 4;

    SoundManager manager;
    Sound* sound = nullptr;   // owned by its channel
    Module* source = nullptr; // owned by the sound's graph
    unsigned long long time = 0;
    std::vector<float> out;

    GallerySourceSound()
    {
        p_build_lookup_tables();
        source = new Module();
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(source, nullptr);
        sound = new Sound();
        sound->SetMaximumPolyphony(4);
        sound->AddProcessorQueue(queue);
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(kRate);
    }

    // `listen` samples of a note started after every other has ended; the
    // samples stay in `out` until the next note.
    const float* PlayNote(int listen)
    {
        manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        const int lead = 2 * kLeadBlocks * kBlock;
        const int total = lead + listen;
        out.assign(std::size_t(total), 0.0f);
        for (int at = 0; at < total; at += kBlock) {
            if (at == kLeadBlocks * kBlock)
                manager.HandleExternalMIDIEvent(0x90u | unsigned(kNote) << 8 | 100u << 16);
            manager.RenderFloatMono(time + (unsigned long long)at, std::min(kBlock, total - at),
                                    out.data() + at);
        }
        time += (unsigned long long)total;
        return out.data() + lead;
    }
};
