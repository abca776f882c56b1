#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

// FileBuffer: one audio file decoded into memory, one float array per
// channel in file channel order, all of the same length. The analyses read
// their samples from it; editor panels and the instrument model import files
// into one and test the result.
//
// Integer samples are scaled to nominally -1 .. +1 (16-bit by 1/32767, 24-bit
// by 1/8388607, 8- and 32-bit by 2^-7 and 2^-31); floating-point samples are
// copied unchanged, so they may exceed that range.
//
// Owned by the code that created it and used by one thread at a time.
class FileBuffer
{
public:
    // Longer files are cut after this many frames, which bounds the memory
    // of one import.
    static constexpr int kMaxFrames = 10000000;

    FileBuffer();
    // Constructs empty and imports the file; the result is dropped (callers
    // that need it construct empty and call ImportAudioFile).
    explicit FileBuffer(const PString& path);
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Reads a WAV, AIFF or AIFC file: names ending in ".wav" or ".WAV" are
    // tried as WAV first, all others as AIFF first, and a file the first
    // reader does not recognise is tried with the other. 0 on success; -1
    // when not one frame could be decoded (missing, unreadable, damaged or
    // truncated file, unsupported sample format), which leaves the name,
    // rate and samples as they were.
    [[nodiscard]] int ImportAudioFile(const PString& path);

    // Path of the last successful import; empty before.
    const PString& FileName() const { return fFileName; }
    // Frames per second of the file; 0 before the first successful import.
    float SamplingRate() const { return fSamplingRate; }
    int CountChannels() const { return fChannels.CountItems(); }
    // Frames of every channel; 0 without channels.
    int CountFrames() const;
    // The channel's samples. Indices are clamped into the channels; without
    // channels an empty array.
    const TArray<float>& Channel(int channel) const;
    // Both indices clamped into the arrays; 0 without samples.
    float Sample(int channel, int frame) const;

private:
    PString fFileName;
    float fSamplingRate = 0.0f;
    TArray<TArray<float>> fChannels;
};

// The equal-tempered frequency of a MIDI note: 440 x 2^((note - 69) / 12).
// No tuning table is consulted.
float FrequencyForNote(int note);
