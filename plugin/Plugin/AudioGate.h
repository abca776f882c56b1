#pragma once

#include <atomic>
#include <thread>

// Keeps the audio thread from ever waiting for the main thread's long work
// on the sound manager (reading or writing a state, changing the sampling
// rate), which holds the manager's mutex for as long as a record takes.
//
// The main thread closes the gate and waits until the audio thread has left
// (at most the rest of one block); the audio thread that finds the gate
// closed does not enter and skips the engine for that call. Both sides use
// sequentially consistent operations: of an audio thread that announces
// itself and a main thread that closes the gate, at least one sees the
// other, so they are never inside together.
class AudioGate
{
public:
    // Audio thread. True when the engine may be used; pair with LeaveAudio.
    bool EnterAudio() noexcept
    {
        fAudioInside.store(true);
        if (fClosed.load() != 0) {
            fAudioInside.store(false);
            return false;
        }
        return true;
    }
    void LeaveAudio() noexcept { fAudioInside.store(false); }

    // Any thread but the audio thread; nests and may be used by several
    // threads at once.
    void Close() noexcept
    {
        fClosed.fetch_add(1);
        while (fAudioInside.load())
            std::this_thread::yield();
    }
    void Open() noexcept { fClosed.fetch_sub(1); }

    class Closed
    {
    public:
        explicit Closed(AudioGate& gate) noexcept : fGate(gate) { fGate.Close(); }
        ~Closed() { fGate.Open(); }
        Closed(Closed const&) = delete;
        Closed& operator=(Closed const&) = delete;

    private:
        AudioGate& fGate;
    };

private:
    std::atomic<int> fClosed{0};
    std::atomic<bool> fAudioInside{false};
};
