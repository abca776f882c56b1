#pragma once

// An "audio thread" for concurrency tests: round after round it sends the
// round's MIDI messages, renders one stereo block of the sound manager and
// checks every left sample, until told to stop. Counts its rounds so that
// the other thread can wait until it runs.

#include "engine/sound/SoundManager.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace test_support
{

constexpr unsigned MIDIMessage(unsigned status, unsigned d1, unsigned d2)
{
    return status | d1 << 8 | d2 << 16;
}

class RenderingThread
{
public:
    // Called with the round's number before and after its block.
    using Round = std::function<void(SoundManager&, unsigned)>;

    // `limit`: the largest magnitude a sample may have.
    RenderingThread(SoundManager& manager, int block, Round before, Round after = nullptr,
                    float limit = std::numeric_limits<float>::max())
        : fManager(manager), fBlock(block), fBefore(std::move(before)), fAfter(std::move(after)),
          fLimit(limit), fThread([this] { Run(); })
    {
    }
    ~RenderingThread() { Stop(); }
    RenderingThread(const RenderingThread&) = delete;
    RenderingThread& operator=(const RenderingThread&) = delete;

    void Stop()
    {
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
    }
    std::int64_t Rounds() const { return fRounds.load(); }
    // Every sample so far finite and within the limit.
    bool AllFinite() const { return fAllFinite.load(); }

private:
    void Run()
    {
        const auto frames = static_cast<std::size_t>(fBlock);
        std::vector<float> left(frames), right(frames);
        std::uint64_t time = 0;
        for (unsigned i = 0; !fStop.load(); i++) {
            if (fBefore)
                fBefore(fManager, i);
            fManager.RenderFloatStereo(time, fBlock, left.data(), right.data());
            if (fAfter)
                fAfter(fManager, i);
            time += std::uint64_t(fBlock);
            for (float sample : left) {
                if (!std::isfinite(sample) || std::fabs(sample) > fLimit)
                    fAllFinite.store(false);
            }
            fRounds.fetch_add(1);
        }
    }

    SoundManager& fManager;
    const int fBlock;
    const Round fBefore;
    const Round fAfter;
    const float fLimit;
    std::atomic<bool> fStop{false};
    std::atomic<std::int64_t> fRounds{0};
    std::atomic<bool> fAllFinite{true};
    std::thread fThread;
};

// A round that strikes MIDI note 57 afresh every eight blocks (off, then on
// at velocity 100): the sound keeps playing while a test edits it.
inline void RestrikeNote(SoundManager& manager, unsigned block)
{
    if (block % 8 == 0) {
        manager.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
        manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
    }
}

} // namespace test_support
