// The graph walk: how a sound turns its queues into partial sets for one
// voice and one slice, and hands them to the oscillator bank.
//
// Audio thread, under Sound::mutex. Nothing here allocates in steady state:
// the pending lists live on the stack within their eight inline slots, and
// texts are formatted only when an error is reported.

#include "engine/graph/Adder.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

#include <algorithm>

namespace
{

// A module without voice records (never sized) cannot take part in a walk;
// it counts as already rendered so that nothing waits for it.
bool IsRendered(PartialProcessor* processor, int voice)
{
    PartialProcessor::ProcessorInstance const* instance = processor->InstanceAt(voice);
    return instance == nullptr || instance->rendered;
}

void MarkRendered(PartialProcessor* processor, int voice)
{
    if (PartialProcessor::ProcessorInstance* instance = processor->InstanceAt(voice))
        instance->rendered = true;
}

// Whether the module has just finished its part of the voice and that has
// not been counted yet; marks it counted.
bool TakeFinish(PartialProcessor* processor, int voice)
{
    PartialProcessor::ProcessorInstance* instance = processor->InstanceAt(voice);
    if (instance == nullptr || !instance->finished || instance->finish_counted)
        return false;
    instance->finish_counted = true;
    return true;
}

void RenderSetsIntoSlice(PartialList* list, int count, float* out, bool settleMorphing,
                         std::int32_t& partialCount)
{
    std::int32_t sum = 0;
    for (Partials* set : *list) {
        if (set == nullptr)
            continue;
        sum += set->GetPartialCount();
        if (settleMorphing) {
            if (set->morph_list_count_1 > 0 || set->morph_list_count_2 > 0)
                set->AdjustPartialsBeingCreated();
        }
        set->ComputeDeltaValues(count);
        if (settleMorphing) {
            set->morph_list_count_1 = 0;
            set->morph_list_count_2 = 0;
        }
        set->RenderFloat(count, out);
    }
    partialCount = sum;
}

// The first slice of a voice starts at the evaluated state, silent, and
// fades in from there.
void SilenceStart(PartialList* list)
{
    if (list == nullptr)
        return;
    for (Partials* set : *list) {
        if (set == nullptr)
            continue;
        set->MoveNextStateToCurrentState();
        set->ZeroAllThisAmplitudes();
    }
}

// A broken graph keeps the voice silent; it ends once as many slices
// failed as stoppers were counted at its start (the first, without any).
void EndByError(Sound& sound, int voice)
{
    Sound::SoundInstance& instance = sound.VoiceAt(voice);
    const std::int32_t before = instance.stoppers_left--;
    if (before > 1)
        return;
    sound.EndSound(voice, true, nullptr);
}

// After a module rendered: counts its finish against the voice's stoppers
// and ends the voice when none is left. True when the voice ended.
bool CheckStopper(Sound& sound, int voice, PartialProcessor* processor)
{
    if (!TakeFinish(processor, voice))
        return false;
    Sound::SoundInstance& instance = sound.VoiceAt(voice);
    const std::int32_t before = instance.stoppers_left--;
    if (before > 1)
        return false;
    sound.EndSound(voice, true, processor);
    return true;
}

// A head queue that does not begin with a source.
void ReportWrongConnections(Sound& sound, ProcessorQueue* queue)
{
    PartialProcessor* first = queue->FirstProcessor();
    const PString name =
        queue->sound != nullptr
            ? queue->sound->GetProcessorNameAndIndexInternal(first)
            : ProcessorNameByID(static_cast<ProcessorClass>(first->processor_class));
    const PStringF text("Wrong connections, source not found for '%s'", name.String());
    sound.SetError(first, text);
    if (SoundManager* manager = sound.GetSoundManager())
        manager->last_error = text;
}

} // namespace

// --- Per-voice rendering ---------------------------------------------------------

void Sound::RenderFloatAdd(std::uint64_t start, int count, float* out)
{
    if (count <= 0 || out == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    const int voiceCount = std::min<int>(voice_count, voices.CountItems());
    for (int voice = 0; voice < voiceCount; voice++) {
        if (voices[voice].active)
            RenderFloatAdd(voice, start, count, out);
    }
}

void Sound::RenderFloatAdd(int voice, std::uint64_t start, int count, float* out)
{
    if (voices.IsEmpty() || count <= 0 || out == nullptr)
        return;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    SoundInstance& instance = voices[voice];

    // A note-on inside the slice splits it: the part before the note-on
    // ramps towards the state at the note-on, the rest starts from there.
    if (instance.note != -1 && start < instance.note_on_time &&
        instance.note_on_time < start + static_cast<std::uint64_t>(count)) {
        if (instance.start_pending) {
            RenderPartials(voice, start, 0);
            if (instance.ended)
                return;
            SilenceStart(render_result);
            instance.start_pending = false;
        }
        const int k = static_cast<int>(instance.note_on_time - start);
        RenderPartials(voice, instance.note_on_time, static_cast<std::uint64_t>(k));
        if (instance.ended)
            return;
        if (render_result != nullptr)
            RenderSetsIntoSlice(render_result, k, out, false, instance.rendered_partial_count);
        start = instance.note_on_time;
        count -= k;
        out += k;
    }

    if (instance.start_pending) {
        RenderPartials(voice, start, 0);
        if (instance.ended)
            return;
        if (!error.IsEmpty()) {
            EndByError(*this, voice);
            return;
        }
        SilenceStart(render_result);
        instance.start_pending = false;
    }

    RenderPartials(voice, start + static_cast<std::uint64_t>(count),
                   static_cast<std::uint64_t>(count));
    if (instance.ended)
        return;
    if (!error.IsEmpty()) {
        EndByError(*this, voice);
        return;
    }
    if (render_result != nullptr)
        RenderSetsIntoSlice(render_result, count, out, true, instance.rendered_partial_count);
}

// --- The walk ----------------------------------------------------------------------

void Sound::RenderPartials(int voice, std::uint64_t time, std::uint64_t length)
{
    if (!error.IsEmpty())
        error = PString();
    // The result describes this walk only: a walk that ends early must not
    // leave the lists of an earlier walk (of another voice, or of modules
    // since removed) to be rendered.
    render_result = nullptr;
    ResetRendering(voice);

    SoundInstance& instance = VoiceAt(voice);
    if (capacity_status != 0) {
        // A refused sound plays nothing rather than sets its modules have
        // no room for; its message was given when it was refused.
        (void)EndSound(voice, true, nullptr);
        return;
    }
    TList<Adder*> adders;
    TList<Splitter*> splitters;
    PartialList* list = nullptr;

    // Head queues: those whose first module nothing feeds.
    const int queueCount = queues.CountItems();
    for (int q = 0; q < queueCount; q++) {
        ProcessorQueue* queue = queues.ItemAt(q);
        if (queue == nullptr || queue->CountProcessors() == 0)
            continue;
        PartialProcessor* first = queue->FirstProcessor();
        if (first == nullptr || first->sources.CountItems() > 0 || IsRendered(first, voice))
            continue;
        if (first->kind != PartialProcessor::kKindSource) {
            ReportWrongConnections(*this, queue);
            return;
        }
        PartialList* sourceList = nullptr;
        first->RenderPartials(voice, time, length, nullptr, &sourceList);
        MarkRendered(first, voice);
        if (CheckStopper(*this, voice, first))
            return;
        list = RenderQueueFromIndex(voice, queue, 1, sourceList, time, length, adders, splitters);
        if (instance.ended)
            return;
    }

    // Passes over the pending routers. Every splitter fans out at most once
    // and every adder renders at most once per walk, and a pass that moves
    // nothing on ends the walk, so the passes always come to an end.
    while (!adders.IsEmpty() || !splitters.IsEmpty()) {
        bool progress = false;

        const int splitterCount = splitters.CountItems();
        for (int s = 0; s < splitterCount; s++) {
            Splitter* splitter = splitters.ItemAt(s);
            if (IsRendered(splitter, voice))
                continue; // reached again after its fan-out: only a cycle does that
            progress = true;
            Splitter::SplitterInstance* record = splitter->SplitterInstanceAt(voice);
            const int targetCount = splitter->targets.CountItems();
            if (record == nullptr) {
                MarkRendered(splitter, voice);
                continue;
            }
            if (targetCount == 0) {
                list = record->input;
                MarkRendered(splitter, voice);
                continue;
            }
            PartialList* input = record->input;
            PartialList* firstInput = input != nullptr ? input : record->outputs.ItemAt(0);
            list = RenderQueueFromIndex(voice, splitter->targets.ItemAt(0), 0, firstInput, time,
                                        length, adders, splitters);
            MarkRendered(splitter, voice);
            if (instance.ended)
                return;
            for (int t = 1; t < targetCount; t++) {
                // ItemAt gives null past the end of the outputs.
                PartialList* branch =
                    input != nullptr ? record->outputs.ItemAt(t - 1) : record->outputs.ItemAt(t);
                list = RenderQueueFromIndex(voice, splitter->targets.ItemAt(t), 0, branch, time,
                                            length, adders, splitters);
                if (instance.ended)
                    return;
            }
        }
        for (int s = splitters.CountItems() - 1; s >= 0; s--) {
            if (IsRendered(splitters.ItemAt(s), voice))
                splitters.RemoveItem(s);
        }

        const int adderCount = adders.CountItems();
        for (int a = 0; a < adderCount; a++) {
            Adder* adder = adders.ItemAt(a);
            if (IsRendered(adder, voice) ||
                adder->CountInputs(voice) != adder->sources.CountItems())
                continue;
            progress = true;
            PartialList* merged = nullptr;
            adder->RenderPartials(voice, time, length, nullptr, &merged);
            list = merged;
            MarkRendered(adder, voice);
            ProcessorQueue* queue = adder->queue;
            const int index = queue != nullptr ? queue->processors.IndexOf(adder) : -1;
            if (queue == nullptr || index == queue->CountProcessors() - 1) {
                // Every target shares the merged list; none gets a copy.
                for (ProcessorQueue* target : adder->targets) {
                    list = RenderQueueFromIndex(voice, target, 0, merged, time, length, adders,
                                                splitters);
                    if (instance.ended)
                        return;
                }
            } else {
                list = RenderQueueFromIndex(voice, queue, index + 1, merged, time, length, adders,
                                            splitters);
            }
            if (instance.ended)
                return;
        }
        for (int a = adders.CountItems() - 1; a >= 0; a--) {
            if (IsRendered(adders.ItemAt(a), voice))
                adders.RemoveItem(a);
        }

        if (instance.ended)
            return;
        if (!progress) {
            // An adder waits for an input that cannot come in this slice.
            if (!adders.IsEmpty() || !splitters.IsEmpty())
                stalled_walks++;
            break;
        }
    }

    if (list != nullptr && use_builtin_envelope && builtin_envelope != nullptr) {
        builtin_envelope->RenderPartials(voice, time, length, list, &list);
        if (TakeFinish(builtin_envelope, voice))
            EndSound(voice, false, builtin_envelope);
    }
    render_result = list;
}

PartialList* Sound::RenderQueueFromIndex(int voice, ProcessorQueue* queue, int first,
                                         PartialList* list, std::uint64_t time,
                                         std::uint64_t length, TList<Adder*>& adders,
                                         TList<Splitter*>& splitters)
{
    // The graph holds no cycle, so a chain of single targets passes each
    // queue at most once; the bound keeps a damaged graph from looping.
    const int maxHops = queues.CountItems();
    int hops = 0;
    int index = std::max(first, 0);
    while (queue != nullptr) {
        const int count = queue->CountProcessors();
        for (int i = index; i < count; i++) {
            PartialProcessor* processor = queue->processors.ItemAt(i);
            if (processor == nullptr)
                continue;
            if (processor->kind == PartialProcessor::kKindSplitter) {
                Splitter* splitter = dynamic_cast<Splitter*>(processor);
                if (splitter == nullptr) {
                    SetError(processor, PStringTemp("Fatal error #2"));
                    return nullptr;
                }
                splitter->FanOut(voice, list);
                if (!splitters.HasItem(splitter))
                    splitters.AddItem(splitter);
                if (i == count - 1)
                    return nullptr;
                continue;
            }
            if (processor->kind == PartialProcessor::kKindAdder) {
                Adder* adder = dynamic_cast<Adder*>(processor);
                if (adder == nullptr) {
                    SetError(processor, PStringTemp("Fatal error #1"));
                    return nullptr;
                }
                adder->AddInput(voice, list);
                if (!adders.HasItem(adder))
                    adders.AddItem(adder);
                return nullptr;
            }
            if (processor->muted != 0)
                continue;
            processor->RenderPartials(voice, time, length, list, &list);
            MarkRendered(processor, voice);
            if (CheckStopper(*this, voice, processor))
                return list;
        }
        PartialProcessor* last = queue->LastProcessor();
        if (count == 0 || last == nullptr || last->targets.CountItems() != 1 || hops >= maxHops)
            return list;
        hops++;
        queue = last->targets.ItemAt(0);
        index = 0;
    }
    return list;
}

void Sound::ResetRendering(int voice)
{
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr)
                processor->ResetBeforeRendering(voice);
        }
    }
}

void Sound::SetError(PartialProcessor* processor, PString const& text)
{
    error += text;
    error_processor = processor;
}

// --- Counters ------------------------------------------------------------------------

int Sound::CountActiveRenderedPartials()
{
    std::lock_guard<std::mutex> lock(mutex);
    int sum = 0;
    for (SoundInstance const& instance : voices) {
        if (instance.active)
            sum += instance.rendered_partial_count;
    }
    return sum;
}

int Sound::CountActiveOriginalPartials()
{
    std::lock_guard<std::mutex> lock(mutex);
    int sum = 0;
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor == nullptr || processor->kind != PartialProcessor::kKindSource)
                continue;
            switch (processor->processor_class) {
            case kClassSourcePartials:
            case kClassSimpleWaveforms:
            case kClassNoise:
            case kClassNoisePartials:
            case kClassWaveformsWithTimeline:
            case kClassFrequencyModulator:
                break;
            default:
                continue;
            }
            for (int voice = 0; voice < processor->instances.CountItems(); voice++) {
                if (processor->instances[voice].note != -1)
                    sum += processor->CountVoicePartials(voice);
            }
        }
    }
    return sum;
}
