/*
 * Renders a ramp whose values are sample positions, so a test can tell from the output alone where
 * a block or a MIDI message fell. ProcessBlock and ProcessMidiMsg both stamp their records with
 * fRendered, which ProcessBlock advances, so spans and messages share one time line. Tests set
 * fWrite and fEcho beforehand and read the counters and arrays afterwards.
 */
#pragma once

// A tiny plug-in over the kit for the tests: two parameters, a state of its
// own, and records (fixed arrays, so the audio thread allocates nothing) of
// what the kit handed it.

#include "platform/iplug/IPlugVST3.h"

#include <atomic>
#include <cstring>

namespace test_host
{

inline iplug::Config MakeTestConfig(iplug::PlugType type)
{
    iplug::Config config;
    config.fParameterCount = 2;
    config.fChannelIO = "0-2";
    config.fPluginName = "Test";
    config.fMidiIn = true;
    config.fStateChunks = true;
    config.fLatency = 17;
    config.fPlugType = type;
    return config;
}

class TestPlug : public iplug::IPlugVST3
{
public:
    static constexpr std::uint32_t kStateMagic = 0x54535431u; // 'TST1'
    static constexpr int kCapacity = 512;

    struct Span {
        long long fStart;
        int fFrames;
    };
    struct Midi {
        long long fAt; // samples rendered before the message
        iplug::IMidiMsg fMsg;
    };

    explicit TestPlug(iplug::PlugType type = iplug::PlugType::kInstrument,
                      std::atomic<int>* destroyed = nullptr)
        : IPlugVST3(MakeTestConfig(type)), fDestroyed(destroyed)
    {
        GetParam(0)->InitDouble("Gain", 100.0, 0.0, 400.0, 0.01, "%");
        GetParam(1)->InitDouble("Mode", 1.0, 0.0, 3.0, 1.0, "", iplug::IParam::kFlagStepped,
                                "Setup");
    }
    ~TestPlug() override
    {
        if (fDestroyed != nullptr)
            ++*fDestroyed;
    }

    // Blocks of 64 and then 32 frames give the spans {0, 64} and {64, 32}. Once the record is
    // full, further spans are dropped but fRendered still advances, so the ramp stays continuous.
    void ProcessBlock(float**, float** outputs, int nFrames) override
    {
        if (fSpanCount < kCapacity)
            fSpans[fSpanCount++] = {fRendered, nFrames};
        if (fWrite) {
            // Left carries the running sample index, right its negation.
            for (int i = 0; i < nFrames; ++i) {
                // A float holds whole numbers exactly up to 16777216, so tests can compare for
                // equality until then.
                outputs[0][i] = static_cast<float>(fRendered + i);
                outputs[1][i] = -static_cast<float>(fRendered + i);
            }
        }
        fRendered += nFrames;
    }
    void ProcessMidiMsg(iplug::IMidiMsg const& msg) override
    {
        if (fMidiCount < kCapacity)
            fMidi[fMidiCount++] = {fRendered, msg};
        if (fEcho) {
            SendMidiMsg(msg);
            QueueMidiForEditor(msg);
        }
    }
    void OnParamChange(int index) override
    {
        if (index >= 0 && index < 2)
            ++fParamChanges[index];
    }
    void OnReset() override { ++fResets; }
    // The magic goes first because UnserializeState checks it before it reads the sound.
    bool SerializeState(iplug::IByteChunk& chunk) override
    {
        return chunk.Put(&kStateMagic) >= 0 && chunk.Put(&fSound) >= 0;
    }
    // Both values go into locals first, so a short chunk or a wrong magic returns 0 and leaves
    // fSound as it was. On success the result is the position after this state, where the caller
    // can go on reading.
    int UnserializeState(iplug::IByteChunk const& chunk, int startPos) override
    {
        std::uint32_t magic = 0;
        std::int32_t sound = 0;
        int pos = chunk.Get(&magic, startPos);
        if (pos < 0 || magic != kStateMagic)
            return 0;
        pos = chunk.Get(&sound, pos);
        if (pos < 0)
            return 0;
        fSound = sound;
        return pos;
    }

    std::atomic<int>* fDestroyed;
    bool fWrite = true;
    bool fEcho = false;
    std::int32_t fSound = 1;
    long long fRendered = 0;
    Span fSpans[kCapacity] = {};
    int fSpanCount = 0;
    Midi fMidi[kCapacity] = {};
    int fMidiCount = 0;
    int fParamChanges[2] = {};
    int fResets = 0;
};

} // namespace test_host
