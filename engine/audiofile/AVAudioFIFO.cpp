#include "engine/audiofile/AVAudioFIFO.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{

// The converting copies work through a block on the stack, so that no call
// allocates scratch memory and two callers never share any.
constexpr int32_t kBlockFrames = 1024;

// 0..modulus - 1 for any value; modulus > 0.
int32_t Wrap(int64_t value, int32_t modulus)
{
    const int64_t rest = value % modulus;
    return static_cast<int32_t>(rest < 0 ? rest + modulus : rest);
}

// A float sample as a 16-bit one: limited to -1..+1 first, since a float
// beyond the range of int16_t converts with undefined behaviour.
int16_t ToInt16(float value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int16_t>(clampf(value, -1.0f, 1.0f) * 32767.0f);
}

} // namespace

AVAudioFIFO::AVAudioFIFO(int32_t initialFrames, int32_t maximumFrames, int32_t frameSize)
    : fMaximumFrames(maximumFrames)
{
    if (frameSize <= 0)
        return;
    const int64_t bytes = int64_t{std::max(initialFrames, 0)} * frameSize;
    if (bytes > kMaxBytes)
        return;
    if (bytes > 0) {
        fRing.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        if (fRing == nullptr)
            return;
    }
    fCapacity = static_cast<int32_t>(bytes);
    fFrameSize = frameSize;
}

AVAudioFIFO::~AVAudioFIFO() = default;

void AVAudioFIFO::Reset()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fReadPosition = 0;
    fWritePosition = 0;
    fFull = false;
    fStatistics = Statistics{};
}

// --- Sizes ----------------------------------------------------------------------------

int32_t AVAudioFIFO::UsedBytesLocked() const
{
    if (fCapacity <= 0)
        return 0;
    if (fReadPosition != fWritePosition)
        return Wrap(int64_t{fWritePosition} - fReadPosition, fCapacity);
    return fFull ? fCapacity : 0;
}

int32_t AVAudioFIFO::MaximumBytes() const
{
    if (fMaximumFrames <= 0)
        return kMaxBytes;
    return static_cast<int32_t>(std::min<int64_t>(int64_t{fMaximumFrames} * fFrameSize, kMaxBytes));
}

int32_t AVAudioFIFO::Used()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fFrameSize > 0 ? UsedBytesLocked() / fFrameSize : 0;
}

int32_t AVAudioFIFO::Free()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fFrameSize > 0 ? (fCapacity - UsedBytesLocked()) / fFrameSize : 0;
}

// Bytes from `from` up to `to` without passing the end of the ring; when
// the two are equal, up to the end if `equalMeansAll`, else none.
int32_t AVAudioFIFO::SpanLocked(int32_t from, int32_t to, bool equalMeansAll) const
{
    if (from < to)
        return to - from;
    if (from > to || equalMeansAll)
        return fCapacity - from;
    return 0;
}

int32_t AVAudioFIFO::BiggestUsedBlock()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fFrameSize > 0 ? SpanLocked(fReadPosition, fWritePosition, fFull) / fFrameSize : 0;
}

int32_t AVAudioFIFO::BiggestFreeBlock()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fFrameSize > 0 ? SpanLocked(fWritePosition, fReadPosition, !fFull) / fFrameSize : 0;
}

int32_t AVAudioFIFO::Capacity()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fCapacity;
}

AVAudioFIFO::Statistics AVAudioFIFO::GetStatistics()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fStatistics;
}

// --- Copying in -------------------------------------------------------------------------

int32_t AVAudioFIFO::FramesThatFitLocked() const
{
    const int32_t freeFrames = (fCapacity - UsedBytesLocked()) / fFrameSize;
    const int32_t growth = std::max(MaximumBytes() - fCapacity, 0) / fFrameSize;
    return freeFrames + growth;
}

int AVAudioFIFO::CopyInLocked(const void* source, int32_t frames)
{
    fStatistics.writeCalls++;
    const int64_t bytes = int64_t{frames} * fFrameSize;
    fStatistics.bytesWritten += static_cast<uint32_t>(bytes);
    // Nothing to append: an empty ring must not turn full.
    if (frames == 0)
        return 0;

    const int32_t freeFrames = (fCapacity - UsedBytesLocked()) / fFrameSize;
    if (freeFrames < frames) {
        const int64_t grown = int64_t{fCapacity} + int64_t{frames - freeFrames} * fFrameSize;
        if (grown > MaximumBytes() || ResizeLocked(grown) != 0)
            return -1;
    } else if (fWritePosition >= fReadPosition && fCapacity - fWritePosition < bytes) {
        // The frames fit, but not before the end of the ring: make the
        // content contiguous from the start so that they follow it unbroken.
        (void)ResizeLocked(fCapacity);
    }

    const auto* from = static_cast<const uint8_t*>(source);
    int64_t done = 0;
    while (done < bytes) {
        const int64_t span = std::min<int64_t>(bytes - done, fCapacity - fWritePosition);
        std::memcpy(fRing.get() + fWritePosition, from + done, static_cast<size_t>(span));
        fWritePosition = Wrap(fWritePosition + span, fCapacity);
        done += span;
    }
    if (fWritePosition == fReadPosition)
        fFull = true;
    return 0;
}

int AVAudioFIFO::CopyIn(const void* source, int32_t frames)
{
    if (fFrameSize <= 0 || frames < 0 || (source == nullptr && frames > 0))
        return -1;
    std::lock_guard<std::mutex> lock(fMutex);
    return CopyInLocked(source, frames);
}

// Converts and appends a block at a time under one hold of the lock. When a
// block does not fit, the samples of it that do are appended before the
// failure is reported, as appending them one by one would.
template <typename Convert>
int AVAudioFIFO::CopyInConverted(const int16_t* samples, int32_t count, int stride,
                                 Convert convert)
{
    if (fFrameSize != static_cast<int32_t>(sizeof(float)) || count < 0 ||
        (samples == nullptr && count > 0))
        return -1;
    std::lock_guard<std::mutex> lock(fMutex);
    float block[kBlockFrames];
    for (int32_t done = 0; done < count;) {
        const int32_t frames = std::min(count - done, kBlockFrames);
        for (int32_t i = 0; i < frames; i++)
            block[i] = convert(samples[static_cast<int64_t>(done + i) * stride]);
        if (CopyInLocked(block, frames) != 0) {
            const int32_t fitting = std::min(FramesThatFitLocked(), frames);
            if (fitting > 0)
                (void)CopyInLocked(block, fitting);
            return -1;
        }
        done += frames;
    }
    return 0;
}

namespace
{

float Int16ToFloat(int16_t sample)
{
    return static_cast<float>(sample) * (1.0f / 32768.0f);
}

} // namespace

int AVAudioFIFO::CopyInAndConvertInt16MonoToFloatMono(const int16_t* samples, int32_t count)
{
    return CopyInConverted(samples, count, 1, Int16ToFloat);
}

int AVAudioFIFO::CopyInAndConvertInt16StereoLeftToFloatMono(const int16_t* samples, int32_t count)
{
    return CopyInConverted(samples, count, 2, Int16ToFloat);
}

int AVAudioFIFO::CopyInAndConvertInt16StereoRightToFloatMono(const int16_t* samples,
                                                              int32_t count)
{
    return CopyInConverted(samples == nullptr ? nullptr : samples + 1, count, 2, Int16ToFloat);
}

int AVAudioFIFO::CopyInAdd2FloatMonoChannels(const float* a, const float* b, int32_t count)
{
    if (count <= 0)
        return 0;
    if (fFrameSize != static_cast<int32_t>(sizeof(float)) || a == nullptr || b == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(fMutex);
    // All or none, as one append of the whole sum would be.
    if (FramesThatFitLocked() < count) {
        fStatistics.writeCalls++;
        fStatistics.bytesWritten += static_cast<uint32_t>(int64_t{count} * fFrameSize);
        return -1;
    }
    float sum[kBlockFrames];
    for (int32_t done = 0; done < count;) {
        const int32_t frames = std::min(count - done, kBlockFrames);
        for (int32_t i = 0; i < frames; i++)
            sum[i] = a[done + i] + b[done + i];
        if (CopyInLocked(sum, frames) != 0)
            return -1;
        done += frames;
    }
    return 0;
}

// --- Copying out ------------------------------------------------------------------------

// Takes up to `frames` frames from the read position and hands them to
// `consume` (bytes, frame count, frames already handed over), one span per
// side of the end of the ring; every span holds whole frames.
template <typename Consume>
int AVAudioFIFO::CopyOutWith(int32_t requiredFrameSize, bool hasDestination, int32_t frames,
                             int32_t* copiedOut, Consume consume)
{
    if (copiedOut != nullptr)
        *copiedOut = 0;
    if (fFrameSize <= 0 || (requiredFrameSize > 0 && fFrameSize != requiredFrameSize) ||
        frames < 0 || (!hasDestination && frames > 0))
        return -1;
    std::lock_guard<std::mutex> lock(fMutex);
    const int32_t count = std::min(frames, UsedBytesLocked() / fFrameSize);
    const int64_t bytes = int64_t{count} * fFrameSize;
    int32_t handed = 0;
    while (handed < count) {
        const int32_t spanFrames =
            std::min(count - handed, (fCapacity - fReadPosition) / fFrameSize);
        consume(fRing.get() + fReadPosition, spanFrames, handed);
        fReadPosition = Wrap(int64_t{fReadPosition} + int64_t{spanFrames} * fFrameSize, fCapacity);
        handed += spanFrames;
    }
    fStatistics.readCalls++;
    fStatistics.bytesRead += static_cast<uint32_t>(bytes);
    // Only a read that took something empties the ring: a full ring read
    // for zero frames stays full.
    if (count > 0 && fReadPosition == fWritePosition)
        fFull = false;
    if (copiedOut != nullptr)
        *copiedOut = count;
    return 0;
}

int AVAudioFIFO::CopyOut(void* destination, int32_t frames, int32_t* copiedOut)
{
    auto* to = static_cast<uint8_t*>(destination);
    return CopyOutWith(0, destination != nullptr, frames, copiedOut,
                       [&](const uint8_t* span, int32_t spanFrames, int32_t done) {
                           std::memcpy(to + static_cast<int64_t>(done) * fFrameSize, span,
                                       static_cast<size_t>(spanFrames) * fFrameSize);
                       });
}

int AVAudioFIFO::CopyOutDeinterleavingFloat(float* left, float* right, int32_t frames,
                                            int32_t* copiedOut)
{
    return CopyOutWith(2 * sizeof(float), left != nullptr && right != nullptr, frames, copiedOut,
                       [&](const uint8_t* span, int32_t spanFrames, int32_t done) {
                           for (int32_t i = 0; i < spanFrames; i++) {
                               float pair[2];
                               std::memcpy(pair, span + i * sizeof(pair), sizeof(pair));
                               left[done + i] = clampf(pair[0], -1.0f, 1.0f);
                               right[done + i] = clampf(pair[1], -1.0f, 1.0f);
                           }
                       });
}

int AVAudioFIFO::CopyOutAndConvertFloatMonoToInt16Mono(int16_t* samples, int32_t frames,
                                                       int32_t* copiedOut)
{
    return CopyOutWith(sizeof(float), samples != nullptr, frames, copiedOut,
                       [&](const uint8_t* span, int32_t spanFrames, int32_t done) {
                           for (int32_t i = 0; i < spanFrames; i++) {
                               float value;
                               std::memcpy(&value, span + i * sizeof(float), sizeof(float));
                               samples[done + i] = ToInt16(value);
                           }
                       });
}

int AVAudioFIFO::CopyOutAndConvertFloatStereoToInt16Stereo(int16_t* samples, int32_t frames,
                                                           int32_t* copiedOut)
{
    return CopyOutWith(2 * sizeof(float), samples != nullptr, frames, copiedOut,
                       [&](const uint8_t* span, int32_t spanFrames, int32_t done) {
                           for (int32_t i = 0; i < 2 * spanFrames; i++) {
                               float value;
                               std::memcpy(&value, span + i * sizeof(float), sizeof(float));
                               samples[2 * static_cast<int64_t>(done) + i] = ToInt16(value);
                           }
                       });
}

// --- Resizing ---------------------------------------------------------------------------

int AVAudioFIFO::ResizeLocked(int64_t bytes)
{
    const int32_t used = UsedBytesLocked();
    if (fFrameSize <= 0 || bytes < 0 || bytes > kMaxBytes || bytes % fFrameSize != 0 ||
        bytes < used)
        return -1;
    const auto capacity = static_cast<int32_t>(bytes);

    if (capacity == fCapacity) {
        // The content, made contiguous from the start. A full ring has no
        // gap to close and stays as it is.
        if (used == 0) {
            fReadPosition = 0;
            fWritePosition = 0;
        } else if (!fFull) {
            uint8_t* ring = fRing.get();
            if (fReadPosition < fWritePosition)
                std::memmove(ring, ring + fReadPosition, static_cast<size_t>(used));
            else
                // Wrapped: [read, end) then [0, write) is the content; the
                // rotation puts it in that order at the start, in place.
                std::rotate(ring, ring + fReadPosition, ring + fCapacity);
            fReadPosition = 0;
            fWritePosition = used;
        }
        return 0;
    }

    fStatistics.resizes++;
    std::unique_ptr<uint8_t[]> ring;
    if (capacity > 0) {
        ring.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
        if (ring == nullptr)
            return -1;
    }
    for (int32_t done = 0; done < used;) {
        const int32_t span = std::min(used - done, fCapacity - fReadPosition);
        std::memcpy(ring.get() + done, fRing.get() + fReadPosition, static_cast<size_t>(span));
        fReadPosition = Wrap(int64_t{fReadPosition} + span, fCapacity);
        done += span;
    }
    fRing = std::move(ring);
    fCapacity = capacity;
    fReadPosition = 0;
    // A ring exactly as large as its content is full; its write position
    // wraps to the start.
    fWritePosition = capacity > 0 ? used % capacity : 0;
    fFull = used > 0 && used == capacity;
    return 0;
}

int AVAudioFIFO::resizeto(int32_t bytes)
{
    std::lock_guard<std::mutex> lock(fMutex);
    return ResizeLocked(bytes);
}

int AVAudioFIFO::ResizeTo(int32_t frames)
{
    std::lock_guard<std::mutex> lock(fMutex);
    return ResizeLocked(int64_t{frames} * fFrameSize);
}

int AVAudioFIFO::ResizeBy(int32_t frames)
{
    std::lock_guard<std::mutex> lock(fMutex);
    return ResizeLocked(int64_t{fCapacity} + int64_t{frames} * fFrameSize);
}

// --- In-place access --------------------------------------------------------------------

void AVAudioFIFO::NormalizePointers(int mode, int32_t* readPosition, int32_t* writePosition)
{
    if (fCapacity > 0) {
        fReadPosition = Wrap(fReadPosition, fCapacity);
        fWritePosition = Wrap(fWritePosition, fCapacity);
    } else {
        fReadPosition = 0;
        fWritePosition = 0;
    }
    if (fReadPosition == fWritePosition) {
        if (mode == 2)
            fFull = true;
        else if (mode == 1)
            fFull = false;
    }
    if (readPosition != nullptr)
        *readPosition = fReadPosition;
    if (writePosition != nullptr)
        *writePosition = fWritePosition;
}

uint8_t* AVAudioFIFO::GetPointer(int32_t* writePosition)
{
    int32_t read = 0;
    NormalizePointers(0, &read, writePosition);
    return fRing != nullptr ? fRing.get() + read : nullptr;
}

uint8_t* AVAudioFIFO::PutPointer(int32_t* writePosition)
{
    int32_t write = 0;
    NormalizePointers(0, nullptr, &write);
    if (writePosition != nullptr)
        *writePosition = write;
    return fRing != nullptr ? fRing.get() + write : nullptr;
}

// Moves `position` by whole frames, at most `ahead` frames on or `back`
// frames back. When the positions then meet, the ring is full if the step
// went the way `fullAhead` names, else empty.
int32_t AVAudioFIFO::StepLocked(int32_t* position, int32_t frames, int32_t ahead, int32_t back,
                                bool fullAhead)
{
    const int32_t step = frames > 0 ? std::min(frames, ahead) : std::max(frames, -back);
    if (step == 0)
        return 0;
    const int64_t bytes = int64_t{step} * fFrameSize;
    *position = Wrap(*position + bytes, fCapacity);
    if (fReadPosition == fWritePosition)
        fFull = (step > 0) == fullAhead;
    return static_cast<int32_t>(bytes);
}

void AVAudioFIFO::IncrementGetPointer(int32_t frames)
{
    if (frames == 0 || fFrameSize <= 0 || fCapacity <= 0)
        return;
    const int32_t used = UsedBytesLocked() / fFrameSize;
    const int32_t bytes =
        StepLocked(&fReadPosition, frames, used, fCapacity / fFrameSize - used, false);
    if (bytes != 0) {
        fStatistics.readCalls++;
        fStatistics.bytesRead += static_cast<uint32_t>(bytes);
    }
}

void AVAudioFIFO::IncrementPutPointer(int32_t frames)
{
    if (frames == 0 || fFrameSize <= 0 || fCapacity <= 0)
        return;
    const int32_t used = UsedBytesLocked() / fFrameSize;
    const int32_t bytes =
        StepLocked(&fWritePosition, frames, fCapacity / fFrameSize - used, used, true);
    if (bytes != 0) {
        fStatistics.writeCalls++;
        fStatistics.bytesWritten += static_cast<uint32_t>(bytes);
    }
}
