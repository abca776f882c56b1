// The sound manager's benchmarks and its rendering test: a sound of one
// "Partial Editor" source with a standard waveform, one note, and the
// interleaved renderer block after block.

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/StopWatch.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{

constexpr unsigned char kBenchmarkNote = 45;
constexpr unsigned char kSilentBenchmarkNote = 4;
constexpr unsigned char kTestNote = 69;
constexpr int kTestHarmonics = 50;
// MIDI velocity 100 on the 0..1 scale the engine takes.
constexpr float kVelocity = 100.0f / 127.0f;

bool IsRenderable(int rate, int block, long long frames)
{
    return rate > 0 && rate <= SoundManager::kMaxBenchmarkRate && block > 0 &&
           block <= SoundManager::kMaxBenchmarkBlock && frames > 0 &&
           frames <= SoundManager::kMaxBenchmarkFrames;
}

// The source and its partials for a type of SetupBenchmarkSound; null for a
// type without one.
SourcePartials* MakeBenchmarkSource(int type, int partials)
{
    if (type < SoundManager::kBenchmarkTriangle || type > SoundManager::kBenchmarkSawtooth)
        return nullptr;
    auto* source = new SourcePartials();
    Partials& set = source->partials;
    switch (type) {
    case SoundManager::kBenchmarkTriangle:
        set.SetTriangle(partials);
        break;
    case SoundManager::kBenchmarkSine:
        set.SetSine(1);
        break;
    case SoundManager::kBenchmarkSquare:
        set.SetSquare(partials);
        break;
    default:
        set.SetSawtooth(partials);
        break;
    }
    // Before the source joins the sound, which sizes its voices for this.
    source->PartialsChanged(true);
    return source;
}

// Sets up the triangle benchmark sound, the sampling rate and one note.
// False, with nothing set up, for settings the benchmarks do not render.
bool StartBenchmark(SoundManager& manager, int partials, int rate, int block, int blocks,
                    unsigned char note)
{
    if (!IsRenderable(rate, block, static_cast<long long>(block) * blocks) ||
        manager.SetupBenchmarkSound(SoundManager::kBenchmarkTriangle, partials) != 0)
        return false;
    manager.SetSamplingRate(rate);
    manager.KeyPress(0, 0, note, kVelocity);
    return true;
}

// A silent block for RenderBlocks: the interleaved renderer writes two
// floats per frame.
void PrepareBlock(TArray<float>& buffer, int block)
{
    buffer.SetCount(2 * block);
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

// Renders `blocks` blocks of `block` frames, one after the other, into the
// same block. False when `cancel` (may be null) stopped it.
bool RenderBlocks(SoundManager& manager, int block, int blocks, TArray<float>& buffer,
                  std::atomic<bool> const* cancel = nullptr)
{
    unsigned long long time = 0;
    for (int i = 0; i < blocks; i++, time += static_cast<unsigned long long>(block)) {
        if (cancel != nullptr && cancel->load(std::memory_order_acquire))
            return false;
        manager.RenderFloatStereoInterleaved(time, block, buffer.Data());
    }
    return true;
}

} // namespace

int SoundManager::SetupBenchmarkSound(int type, int partials)
{
    if (partials < 1 || partials > kMaxBenchmarkPartials)
        return -1;
    auto* queue = new ProcessorQueue();
    if (SourcePartials* source = MakeBenchmarkSource(type, partials))
        queue->AddProcessor(source, nullptr);
    auto* sound = new Sound();
    sound->SetMaximumPolyphony(kDefaultPolyphony);
    sound->AddProcessorQueue(queue);
    ChangeScope change(this, nullptr);
    Reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        AddChannelInternal(new SoundChannel(0, sound));
    }
    ResetTuning();
    return 0;
}

std::int64_t SoundManager::RunBenchmarkSilent(int partials, int rate, int block, int blocks,
                                              std::atomic<bool> const* cancel)
{
    if (!StartBenchmark(*this, partials, rate, block, blocks, kSilentBenchmarkNote))
        return -1;
    TArray<float> buffer(2 * block, 128);
    PrepareBlock(buffer, block);

    const std::int64_t start = p_system_time();
    if (!RenderBlocks(*this, block, blocks, buffer, cancel))
        return -1;
    return p_system_time() - start;
}

int SoundManager::RunBenchmark(int partials, int rate, int block, int blocks)
{
    if (!StartBenchmark(*this, partials, rate, block, blocks, kBenchmarkNote))
        return -1;
    TArray<float> buffer(2 * block, 128);
    PrepareBlock(buffer, block);

    const double seconds = static_cast<double>(block) * blocks / rate;
    // The first pass leaves "%lld" for the stopwatch's microseconds.
    StopWatch watch(PStringF("RunBenchmark took %%lld usec - rendered %.3f sec  (%d partials, "
                             "sampling_rate=%d  buffer size=%d  num_buffers=%d)\n",
                             seconds, partials, rate, block, blocks));
    RenderBlocks(*this, block, blocks, buffer);
    return 0;
}

int SoundManager::RunTest(int type, int rate, int block, float* out, int frames)
{
    int waveform = -1;
    int harmonics = 1;
    unsigned char note = kTestNote;
    if (type >= 0 && type <= 2) {
        static constexpr unsigned char kSineNotes[] = {69, 33, 117};
        waveform = kBenchmarkSine;
        note = kSineNotes[type];
    } else if (type >= 3 && type <= 5) {
        static constexpr int kWaveforms[] = {kBenchmarkTriangle, kBenchmarkSquare,
                                             kBenchmarkSawtooth};
        waveform = kWaveforms[type - 3];
        harmonics = kTestHarmonics;
    } else if (type > kTestSquareBase) {
        waveform = kBenchmarkSquare;
        harmonics = type - kTestSquareBase;
    }

    const bool outputUsable = out != nullptr && frames > 0;
    if (waveform < 0 || !outputUsable || !IsRenderable(rate, block, frames) ||
        SetupBenchmarkSound(waveform, harmonics) != 0) {
        if (outputUsable)
            std::fill(out, out + 2 * static_cast<long long>(frames), 0.0f);
        return -1;
    }
    SetSamplingRate(rate);
    KeyPress(0, 0, note, kVelocity);

    unsigned long long time = 0;
    while (frames > 0) {
        const int count = std::min(frames, block);
        RenderFloatStereoInterleaved(time, count, out);
        time += static_cast<unsigned long long>(count);
        out += 2 * count;
        frames -= count;
    }
    return 0;
}
