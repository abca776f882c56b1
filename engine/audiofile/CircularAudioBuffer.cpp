/*
 * Keeps the newest float samples of a stream in a ring and finds them again by absolute stream
 * position. Both writers add to a running count, pass their samples through Store, which wraps at
 * the end of the array, and then record the position after the newest sample. Readers work back
 * from that position and the write index, so the two must advance together: a position that does
 * not grow by the count written shifts what readers get. AvailableSamples limits every read to
 * what has been written since the last clearing.
 */
#include "engine/audiofile/CircularAudioBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

uint32_t AddSaturating(uint32_t total, int32_t count)
{
    // The sum is formed in 64 bits so it cannot wrap before the cap: 4294967290 + 10 gives
    // 4294967295, not 4.
    const uint64_t sum = uint64_t{total} + static_cast<uint64_t>(std::max(count, 0));
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

} // namespace

CircularAudioBuffer::CircularAudioBuffer() = default;

CircularAudioBuffer::~CircularAudioBuffer() = default;

float* CircularAudioBuffer::SetSize(int32_t samples)
{
    // The old array goes before the new one is allocated, so a failure leaves no samples, and
    // pointers returned earlier dangle.
    fSamples.reset();
    fCapacity = 0;
    fWriteIndex = 0;
    fSamplesWritten = 0;
    if (samples > kMaxSamples)
        return nullptr;
    // One float even for no capacity, so that the array always exists.
    const int32_t length = std::max(samples, 1);
    fSamples.reset(new (std::nothrow) float[static_cast<size_t>(length)]());
    if (fSamples == nullptr)
        return nullptr;
    fCapacity = std::max(samples, 0);
    return fSamples.get();
}

void CircularAudioBuffer::Reset()
{
    fWriteIndex = 0;
    fSamplesWritten = 0;
}

template <typename Sample>
void CircularAudioBuffer::Store(int32_t count, Sample sample)
{
    if (count <= 0 || fCapacity <= 0)
        return;
    // Of a write longer than the ring only the newest samples stay.
    const int32_t skip = count > fCapacity ? count - fCapacity : 0;
    // The index advances over the dropped samples too, ending where a full write would: capacity
    // 4, index 1 and count 6 skip 2, start at 3, fill 3, 0, 1, 2 and end at 3.
    fWriteIndex = static_cast<int32_t>((int64_t{fWriteIndex} + skip) % fCapacity);
    for (int32_t i = skip; i < count;) {
        const int32_t span = std::min(count - i, fCapacity - fWriteIndex);
        for (int32_t k = 0; k < span; k++)
            fSamples[static_cast<size_t>(fWriteIndex + k)] = sample(i + k);
        fWriteIndex = (fWriteIndex + span) % fCapacity;
        i += span;
    }
}

void CircularAudioBuffer::CopyIn(const float* source, int32_t count, uint64_t position)
{
    if (source == nullptr || count < 0)
        return;
    if (count > fCapacity) {
        const int32_t length = std::min(count, kMaxSamples);
        // Allocated before the old ring is let go, so a failure keeps its contents.
        std::unique_ptr<float[]> samples(new (std::nothrow) float[static_cast<size_t>(length)]());
        if (samples != nullptr) {
            fSamples = std::move(samples);
            fCapacity = length;
            fWriteIndex = 0;
            fSamplesWritten = 0;
        }
    }
    // Must follow the replacement above, which zeroes the total.
    fSamplesWritten = AddSaturating(fSamplesWritten, count);
    Store(count, [source](int32_t i) { return source[i]; });
    fPosition = position;
}

void CircularAudioBuffer::CopyInAdd2FloatMonoChannels(const float* a, const float* b,
                                                      int32_t count, uint64_t position)
{
    if (a == nullptr || b == nullptr || count < 0)
        return;
    fSamplesWritten = AddSaturating(fSamplesWritten, count);
    Store(count, [a, b](int32_t i) { return a[i] + b[i]; });
    fPosition = position;
}

int32_t CircularAudioBuffer::AvailableSamples() const
{
    return static_cast<int32_t>(std::min<uint64_t>(fSamplesWritten, static_cast<uint64_t>(fCapacity)));
}

uint64_t CircularAudioBuffer::OldestPosition() const
{
    // A writer whose positions ran behind its sample count cannot hold
    // positions below 0.
    const auto held = static_cast<uint64_t>(AvailableSamples());
    return fPosition >= held ? fPosition - held : 0;
}

int64_t CircularAudioBuffer::AvailableSamplesFrom(uint64_t start) const
{
    if (start < OldestPosition() || start > fPosition)
        return 0;
    return static_cast<int64_t>(fPosition - start);
}

bool CircularAudioBuffer::CopyOut(uint64_t start, float* destination, int32_t count) const
{
    // Testing start against fPosition first keeps the unsigned subtraction from wrapping, and
    // start + count, which could overflow, is never formed.
    if (count < 0 || start > fPosition || static_cast<uint64_t>(count) > fPosition - start ||
        start < OldestPosition())
        return false;
    if (count == 0)
        return true;
    if (destination == nullptr)
        return false;
    // Position p sits at index (write index - (position - p)) modulo the
    // capacity; position - start is at most the capacity here.
    const int64_t back = static_cast<int64_t>(fPosition - start);
    // Adding the capacity keeps the dividend from going negative: capacity 8, index 2 and back 5
    // give 5. A count above 0 that passed the range check implies a capacity above 0.
    int32_t index = static_cast<int32_t>((int64_t{fWriteIndex} - back + fCapacity) % fCapacity);
    for (int32_t done = 0; done < count;) {
        const int32_t span = std::min(count - done, fCapacity - index);
        std::memcpy(destination + done, fSamples.get() + index, static_cast<size_t>(span) * sizeof(float));
        index = (index + span) % fCapacity;
        done += span;
    }
    return true;
}

bool CircularAudioBuffer::CopyOutLastSamples(float* destination, int32_t count) const
{
    if (count < 0 || count > AvailableSamples())
        return false;
    // If fPosition is below count, the subtraction wraps to a huge start, which CopyOut refuses.
    return CopyOut(fPosition - static_cast<uint64_t>(count), destination, count);
}
