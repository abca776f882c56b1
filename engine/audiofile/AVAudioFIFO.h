#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

// `value` no lower than `low`, then no higher than `high`: with low above
// high the result is high. NaN passes through.
inline double clamp(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}
inline float clampf(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

// AVAudioFIFO: a growable ring of whole frames of any size between one
// producer thread and one consumer thread, with copies in and out, the
// conversions between 16-bit integer and float samples, and direct access to
// the read and write positions for a single thread that works in place.
//
// Threads: CopyIn, CopyOut and their converting variants, the size queries,
// Reset and the resizing calls take fMutex, which guards the ring, both
// positions, the full flag and the statistics; a producer and a consumer may
// call them at the same time. The pointer calls (NormalizePointers through
// IncrementPutPointer) take no lock: they hand out addresses inside the ring
// and serve one thread that owns the FIFO alone while it uses them.
//
// Sizes are 32-bit byte counts. The ring holds at most kMaxBytes, whatever
// the maximum given, so that no frame count can overflow a count or make the
// ring grow without bound; the capacity is always whole frames, so a frame
// never straddles the end of the ring.
//
// When the positions are equal the full flag tells a full ring from an empty
// one. Calls that move nothing (zero frames) leave it alone.
//
// Not copyable: it owns the ring and a mutex.
class AVAudioFIFO
{
public:
    // The most bytes the ring may hold (1 GiB).
    static constexpr int32_t kMaxBytes = int32_t{1} << 30;

    // A ring of initialFrames x frameSize bytes; a maximum of 0 or less lets
    // it grow up to kMaxBytes. A frame size of 0 or less, an initial size
    // beyond kMaxBytes or a failed allocation leaves the FIFO unusable:
    // InitCheck and every copy give -1.
    AVAudioFIFO(int32_t initialFrames, int32_t maximumFrames, int32_t frameSize);
    ~AVAudioFIFO();
    AVAudioFIFO(const AVAudioFIFO&) = delete;
    AVAudioFIFO& operator=(const AVAudioFIFO&) = delete;

    // 0, or -1 for bad sizes or when the ring could not be allocated.
    int InitCheck() const { return fFrameSize > 0 ? 0 : -1; }
    int32_t FrameSize() const { return fFrameSize; }

    // Positions 0, empty, statistics 0.
    void Reset();

    // Frames.
    int32_t Used();
    int32_t Free();
    int32_t BiggestUsedBlock();
    int32_t BiggestFreeBlock();
    // Bytes.
    int32_t Capacity();

    // Appends the frames, growing the ring to exactly the room needed when
    // the free frames do not suffice. 0; -1 when that would exceed the
    // maximum (nothing is appended) or for bad arguments.
    [[nodiscard]] int CopyIn(const void* source, int32_t frames);
    // Removes up to `frames` frames into the destination; *copiedOut (when
    // given) becomes the count. 0; -1 with nothing copied for bad arguments.
    int CopyOut(void* destination, int32_t frames, int32_t* copiedOut);

    // Each 16-bit sample x 2^-15 as a one-float frame (frame size 4). 0; -1
    // for another frame size, bad arguments, or at the first sample that
    // exceeds the maximum (the samples before it are appended).
    [[nodiscard]] int CopyInAndConvertInt16MonoToFloatMono(const int16_t* samples, int32_t count);
    // The left (even) or right (odd) samples of `count` interleaved stereo
    // frames, likewise.
    [[nodiscard]] int CopyInAndConvertInt16StereoLeftToFloatMono(const int16_t* samples,
                                                                 int32_t count);
    [[nodiscard]] int CopyInAndConvertInt16StereoRightToFloatMono(const int16_t* samples,
                                                                  int32_t count);
    // a[i] + b[i] as `count` one-float frames, all or none: -1 when they
    // would exceed the maximum. A count of 0 or less appends nothing (0).
    [[nodiscard]] int CopyInAdd2FloatMonoChannels(const float* a, const float* b, int32_t count);

    // Two-float frames (frame size 8) to two channels, each sample limited
    // to -1..+1.
    int CopyOutDeinterleavingFloat(float* left, float* right, int32_t frames, int32_t* copiedOut);
    // One-float frames to 16-bit samples: x 32767, truncated toward zero.
    // Samples beyond -1..+1 are limited to it first and NaN gives 0, so that
    // no value wraps around.
    int CopyOutAndConvertFloatMonoToInt16Mono(int16_t* samples, int32_t frames,
                                              int32_t* copiedOut);
    // Two-float frames to two 16-bit samples each, likewise.
    int CopyOutAndConvertFloatStereoToInt16Stereo(int16_t* samples, int32_t frames,
                                                  int32_t* copiedOut);

    // Sets the capacity in bytes and makes the content contiguous from the
    // start of the ring. -1, with the ring unchanged, for a size that is
    // negative, not whole frames, beyond kMaxBytes or below the bytes in
    // use, or when the new ring cannot be allocated.
    [[nodiscard]] int resizeto(int32_t bytes);
    [[nodiscard]] int ResizeTo(int32_t frames);
    [[nodiscard]] int ResizeBy(int32_t frames);

    // Brings both positions into 0..capacity - 1; when they are then equal,
    // mode 2 sets the full flag and mode 1 clears it. Either output may be
    // null.
    void NormalizePointers(int mode, int32_t* readPosition, int32_t* writePosition);
    // The next byte to read, or to write; the write position when asked.
    uint8_t* GetPointer(int32_t* writePosition = nullptr);
    uint8_t* PutPointer(int32_t* writePosition = nullptr);
    // Advance (or, negative, move back) the read or write position by whole
    // frames. A step is limited to what the ring holds: a read never passes
    // the written frames, a write never overruns the unread ones.
    void IncrementGetPointer(int32_t frames);
    void IncrementPutPointer(int32_t frames);

    struct Statistics {
        uint32_t readCalls;
        uint32_t writeCalls;
        uint32_t resizes;
        uint32_t bytesRead; // running totals, wrapping at 2^32
        uint32_t bytesWritten;
    };
    Statistics GetStatistics();

private:
    int32_t UsedBytesLocked() const;
    int32_t SpanLocked(int32_t from, int32_t to, bool equalMeansAll) const;
    int32_t StepLocked(int32_t* position, int32_t frames, int32_t ahead, int32_t back,
                       bool fullAhead);
    int32_t MaximumBytes() const;
    int CopyInLocked(const void* source, int32_t frames);
    // Frames that CopyInLocked would take now, growth included.
    int32_t FramesThatFitLocked() const;
    int ResizeLocked(int64_t bytes);
    template <typename Convert>
    int CopyInConverted(const int16_t* samples, int32_t count, int stride, Convert convert);
    template <typename Consume>
    int CopyOutWith(int32_t requiredFrameSize, bool hasDestination, int32_t frames,
                    int32_t* copiedOut, Consume consume);

    std::mutex fMutex;
    int32_t fFrameSize = 0;
    int32_t fMaximumFrames = 0;
    int32_t fCapacity = 0;
    int32_t fReadPosition = 0;
    int32_t fWritePosition = 0;
    std::unique_ptr<uint8_t[]> fRing;
    bool fFull = false;
    Statistics fStatistics{};
};
