#pragma once

#include <cstdint>
#include <memory>

// CircularAudioBuffer: a fixed ring of float samples addressed by absolute
// stream position. The writer gives with every write the position just after
// its newest sample; the ring keeps the most recent samples, so readers that
// lag behind can still fetch the positions from LastPosition() -
// AvailableSamples() up to LastPosition().
//
// No lock: the caller serialises the writer and the readers. Not copyable:
// it owns its array.
class CircularAudioBuffer
{
public:
    // The most samples the ring holds (1 GiB of floats).
    static constexpr int32_t kMaxSamples = int32_t{1} << 28;

    CircularAudioBuffer();
    ~CircularAudioBuffer();
    CircularAudioBuffer(const CircularAudioBuffer&) = delete;
    CircularAudioBuffer& operator=(const CircularAudioBuffer&) = delete;

    // Replaces the array by a zeroed one of that many samples (capacity 0
    // for 0 or less) and forgets what was written; the position stays. Null
    // for a size beyond kMaxSamples or a failed allocation, which leave the
    // capacity at 0.
    float* SetSize(int32_t samples);
    // Forgets what was written; the array and the position stay.
    void Reset();

    // Writes `count` samples and records `position`. A write longer than
    // the ring replaces it by one of `count` samples (old samples dropped);
    // beyond kMaxSamples, or when that allocation fails, only the newest
    // samples that the ring holds are kept.
    void CopyIn(const float* source, int32_t count, uint64_t position);
    // Writes a[i] + b[i] for `count` samples into the ring as it is (a
    // longer write keeps its newest samples) and records `position`.
    void CopyInAdd2FloatMonoChannels(const float* a, const float* b, int32_t count,
                                     uint64_t position);
    // The samples of stream positions start up to start + count; false, with
    // nothing copied, when part of that range is not held.
    bool CopyOut(uint64_t start, float* destination, int32_t count) const;
    // The `count` newest samples; false when fewer are held.
    bool CopyOutLastSamples(float* destination, int32_t count) const;
    // LastPosition() - start for a start in the held range, else 0.
    int64_t AvailableSamplesFrom(uint64_t start) const;
    // min(samples written, capacity).
    int32_t AvailableSamples() const;
    uint64_t LastPosition() const { return fPosition; }
    int32_t Capacity() const { return fCapacity; }

private:
    // The oldest position held.
    uint64_t OldestPosition() const;
    // Stores `count` samples from `sample(i)` at the write index, wrapping.
    template <typename Sample>
    void Store(int32_t count, Sample sample);

    std::unique_ptr<float[]> fSamples;
    int32_t fCapacity = 0;
    int32_t fWriteIndex = 0;
    // Running total, held at UINT32_MAX rather than wrapping, so that a long
    // stream never seems to hold fewer samples than the ring.
    uint32_t fSamplesWritten = 0;
    uint64_t fPosition = 0;
};
