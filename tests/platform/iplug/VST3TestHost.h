/*
 * Plays the host's part of a process call with objects a test can keep on its stack. A test fills
 * EventList through NoteOn and NoteOff and ParameterChanges through Add, wraps a StereoOutput with
 * MakeProcessData, and the plug-in reads it all back through the interface methods. The process
 * data holds raw pointers, so these objects must outlive the call. MemoryStream serves saved state
 * and keeps one position for reading and writing, hence the need to rewind between the two.
 */
#pragma once

// Host-side objects for driving a plug-in through its VST3 interfaces in
// tests: a memory stream (with switches for misbehaving streams), an event
// list and parameter changes of fixed capacity (so process allocates
// nothing on the host side either), a host context that counts references
// and may offer a run loop.

#include "platform/vst3/VST3Interfaces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace test_host
{

// Objects on the test's stack: counting is checked, nothing is deleted.
template <typename TInterface> class StackObject : public TInterface
{
public:
    virtual ~StackObject() = default;

    // Asking for FUnknown or for the object's own interface gives the same pointer and one more
    // reference, which the caller must release; another identifier gives null. The cast comes
    // before the conversion to void* because the caller will use the result as an interface
    // pointer.
    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override
    {
        if (vst3::IIDEqual(iid, vst3::FUnknown::kIID) || vst3::IIDEqual(iid, TInterface::kIID)) {
            *obj = static_cast<TInterface*>(this);
            addRef();
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++fRefs; }
    vst3::uint32 release() override { return --fRefs; }
    int References() const { return static_cast<int>(fRefs.load()); }

protected:
    // Starts at 1 for the test's own hold, so References() is back at 1 once the plug-in has
    // released all it took.
    std::atomic<vst3::uint32> fRefs{1};
};

class MemoryStream final : public StackObject<vst3::IBStream>
{
public:
    std::vector<unsigned char> fBytes;
    std::size_t fPos = 0;
    // Misbehaviours.
    vst3::int32 fMaxPiece = 0x7FFFFFFF; // at most this much per read or write
    bool fEndless = false;              // reads never end (zero bytes)
    bool fLieAboutRead = false;         // reports more bytes read than asked
    bool fRefuseWrite = false;
    bool fFailReadAfterFirst = false; // the second read fails after giving bytes

    // With 10 bytes stored and fPos at 8, asking for 4 copies 2 and moves to 10. The next read
    // gives 0 bytes and still kResultOk, so a reader must recognise the end by the count.
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override
    {
        ++fReads;
        vst3::int32 n = std::min(numBytes, fMaxPiece);
        if (fEndless) {
            std::memset(buffer, 0, static_cast<std::size_t>(n));
        } else {
            n = static_cast<vst3::int32>(std::min<std::size_t>(
                static_cast<std::size_t>(std::max(0, n)), fBytes.size() - fPos));
            if (n > 0)
                std::memcpy(buffer, fBytes.data() + fPos, static_cast<std::size_t>(n));
            fPos += static_cast<std::size_t>(n);
        }
        // Only the reported count is false: a request for 8 reports 24, while the copy above stays
        // within 8 bytes.
        if (numBytesRead != nullptr)
            *numBytesRead = fLieAboutRead ? numBytes + 16 : n;
        // The bytes and their count are already delivered, so a reader that looks only at the
        // count misses the failure. Rewind does not reset fReads, so reads made before it count
        // too.
        if (fFailReadAfterFirst && fReads > 1)
            return vst3::kInternalError;
        return vst3::kResultOk;
    }
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override
    {
        if (fRefuseWrite) {
            if (numBytesWritten != nullptr)
                *numBytesWritten = 0;
            return vst3::kResultFalse;
        }
        vst3::int32 const n = std::min(numBytes, fMaxPiece);
        auto const* bytes = static_cast<unsigned char const*>(buffer);
        // Grows only past the end, so writing in the middle overwrites: 4 bytes at position 8 of
        // 10 make the size 12.
        if (fPos + static_cast<std::size_t>(n) > fBytes.size())
            fBytes.resize(fPos + static_cast<std::size_t>(n));
        std::memcpy(fBytes.data() + fPos, bytes, static_cast<std::size_t>(n));
        fPos += static_cast<std::size_t>(n);
        if (numBytesWritten != nullptr)
            *numBytesWritten = n;
        return vst3::kResultOk;
    }
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override
    {
        vst3::int64 base = mode == vst3::kIBSeekSet   ? 0
                           : mode == vst3::kIBSeekCur ? static_cast<vst3::int64>(fPos)
                                                      : static_cast<vst3::int64>(fBytes.size());
        // Seeking from the end usually takes a negative offset: -4 on 10 bytes gives 6. A target
        // below zero is refused before fPos or the result changes.
        vst3::int64 const target = base + pos;
        if (target < 0)
            return vst3::kInvalidArgument;
        fPos = static_cast<std::size_t>(target);
        if (result != nullptr)
            *result = target;
        return vst3::kResultOk;
    }
    vst3::tresult tell(vst3::int64* pos) override
    {
        if (pos != nullptr)
            *pos = static_cast<vst3::int64>(fPos);
        return vst3::kResultOk;
    }

    void Rewind() { fPos = 0; }
    int fReads = 0;
};

class EventList final : public StackObject<vst3::IEventList>
{
public:
    static constexpr int kCapacity = 256;
    vst3::Event fEvents[kCapacity] = {};
    int fCount = 0;

    vst3::int32 getEventCount() override { return fCount; }
    vst3::tresult getEvent(vst3::int32 index, vst3::Event& e) override
    {
        if (index < 0 || index >= fCount)
            return vst3::kInvalidArgument;
        e = fEvents[index];
        return vst3::kResultOk;
    }
    vst3::tresult addEvent(vst3::Event& e) override
    {
        if (fCount >= kCapacity)
            return vst3::kOutOfMemory;
        fEvents[fCount++] = e;
        return vst3::kResultOk;
    }

    void NoteOn(int offset, int pitch, float velocity, int channel = 0)
    {
        vst3::Event e{};
        e.sampleOffset = offset;
        e.type = vst3::kNoteOnEvent;
        e.noteOn.channel = static_cast<vst3::int16>(channel);
        e.noteOn.pitch = static_cast<vst3::int16>(pitch);
        e.noteOn.velocity = velocity;
        // In VST3, -1 says that no note identifier is given, so a note-off has to be matched by
        // channel and pitch.
        e.noteOn.noteId = -1;
        addEvent(e);
    }
    void NoteOff(int offset, int pitch, float velocity, int channel = 0)
    {
        vst3::Event e{};
        e.sampleOffset = offset;
        e.type = vst3::kNoteOffEvent;
        e.noteOff.channel = static_cast<vst3::int16>(channel);
        e.noteOff.pitch = static_cast<vst3::int16>(pitch);
        e.noteOff.velocity = velocity;
        e.noteOff.noteId = -1;
        addEvent(e);
    }
};

class ParamValueQueue final : public StackObject<vst3::IParamValueQueue>
{
public:
    static constexpr int kCapacity = 16;
    vst3::ParamID fID = 0;
    vst3::int32 fOffsets[kCapacity] = {};
    double fValues[kCapacity] = {};
    int fCount = 0;

    vst3::ParamID getParameterId() override { return fID; }
    vst3::int32 getPointCount() override { return fCount; }
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                           vst3::ParamValue& value) override
    {
        if (index < 0 || index >= fCount)
            return vst3::kInvalidArgument;
        sampleOffset = fOffsets[index];
        value = fValues[index];
        return vst3::kResultOk;
    }
    // Points stay in call order and are not sorted, while VST3 expects rising offsets within a
    // queue, so tests should add them that way.
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                           vst3::int32& index) override
    {
        if (fCount >= kCapacity)
            return vst3::kOutOfMemory;
        fOffsets[fCount] = sampleOffset;
        fValues[fCount] = value;
        index = fCount++;
        return vst3::kResultOk;
    }
};

class ParameterChanges final : public StackObject<vst3::IParameterChanges>
{
public:
    static constexpr int kCapacity = 16;
    ParamValueQueue fQueues[kCapacity];
    int fCount = 0;
    bool fNullQueues = false; // getParameterData answers null

    vst3::int32 getParameterCount() override { return fCount; }
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) override
    {
        if (fNullQueues || index < 0 || index >= fCount)
            return nullptr;
        return &fQueues[index];
    }
    vst3::IParamValueQueue* addParameterData(vst3::ParamID const& id, vst3::int32& index) override
    {
        // Keeps one queue per parameter: calling Add for ids 5, 9 and 5 gives two queues, the
        // first with two points.
        for (int i = 0; i < fCount; ++i) {
            if (fQueues[i].fID == id) {
                index = i;
                return &fQueues[i];
            }
        }
        if (fCount >= kCapacity)
            return nullptr;
        fQueues[fCount].fID = id;
        // The slot may still hold points from earlier use if a test has set the outer fCount back
        // to 0.
        fQueues[fCount].fCount = 0;
        index = fCount++;
        return &fQueues[index];
    }

    void Add(vst3::ParamID id, int offset, double value)
    {
        vst3::int32 index = 0;
        // index first receives the queue's place and is then overwritten with the point's; neither
        // is used. A full list or queue drops the value silently.
        if (vst3::IParamValueQueue* queue = addParameterData(id, index))
            queue->addPoint(offset, value, index);
    }
};

// Stereo output buffers of a block, filled with a marker so untouched
// samples show.
struct StereoOutput {
    // fBus points at fChannels, and that at the vectors' storage, so the object must stay in place
    // and the vectors keep their size while the bus is in use.
    explicit StereoOutput(int frames, float fill = 7.0f)
        : fLeft(static_cast<std::size_t>(frames), fill),
          fRight(static_cast<std::size_t>(frames), fill)
    {
        fChannels[0] = fLeft.data();
        fChannels[1] = fRight.data();
        fBus.numChannels = 2;
        // Both channels start out flagged silent, one bit each, so a plug-in that produces sound
        // has to clear the flags itself.
        fBus.silenceFlags = 3;
        fBus.channelBuffers32 = fChannels;
    }
    std::vector<float> fLeft;
    std::vector<float> fRight;
    float* fChannels[2];
    vst3::AudioBusBuffers fBus{};
};

inline vst3::ProcessData MakeProcessData(int frames, vst3::AudioBusBuffers* outputs,
                                         int numOutputs = 1)
{
    // Zeroed first, so inputs, events and parameter changes are null until the test sets them.
    vst3::ProcessData data{};
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = frames;
    data.numOutputs = numOutputs;
    data.outputs = outputs;
    return data;
}

} // namespace test_host
