#pragma once

#include "engine/audiofile/ChunkFile.h"

#include <cstdint>

// AudioFileWriter: the write state that WAVFile and AIFFFile share, between
// the chunk directory (ChunkFile) and each format. Both write their samples
// the same way: the first frames reserve the header area (zeros up to the
// samples of a new file; in a file opened for reading and writing the check
// that everything after the sample chunk can be rewritten from memory), the
// frames go after the samples present, each write is checked against the
// 32-bit chunk sizes and counted by what reached the file, and completion
// writes every header again, the in-memory data that may have moved and the
// pad byte after odd sample data.
//
// The format names its sample chunk and where that chunk's first sample
// byte lies; what the sample chunk holds before its samples ("SSND"'s offset
// and block-size fields) is the format's own.
//
// Used by one thread at a time, like ChunkFile.
class AudioFileWriter : public ChunkFile
{
protected:
    AudioFileWriter(bool bigEndianSizes, bool formIsContainer);
    ~AudioFileWriter() = default;

    // Forgets what was written (a new file is being opened).
    void ResetWriteState();

    // Before the first frames of this object, once: in kAudioFileModeReadWrite
    // refuses when a chunk after `samples` holds data only in the file (it
    // would be overwritten) and records `presentBytes` sample bytes as already
    // there; otherwise writes zeros over the first `headerBytes` bytes, the
    // header area that completion fills in. False when it cannot.
    bool ReserveHeader(RIFFDirEntry* samples, int64_t presentBytes, int64_t headerBytes);
    bool HeaderReserved() const { return fHeaderReserved; }

    // Sample bytes in the file: those present before and those written here.
    int64_t SampleBytes() const { return fBytesBefore + fBytesWritten; }
    int64_t FramesWritten() const { return fFramesWritten; }

    // `frames` more frames still fit when the samples start at file position
    // `sampleStart`: the sample chunk's size and the container's size that
    // covers it are 32-bit fields.
    bool HasRoomFor(int64_t sampleStart, int64_t frames, int frameSize) const;
    // Counts what reached the file, in whole frames, so that the headers
    // match it even after a short write. 0 when all `bytes` were written; -1
    // otherwise (a short write is still a failure).
    int CountWritten(int64_t written, int64_t bytes, int frameSize);

    // Completion after the format has set the size of `samples` and laid out
    // the directory: marks every header for writing, and the in-memory data
    // of every chunk after `samples` (it may have moved), writes the pad byte
    // after odd sample data, then the directory. The format marks any other
    // data it needs written beforehand. 0, or -1 when the pad byte could not
    // be written.
    int CompleteChunks(RIFFDirEntry* samples);

private:
    bool fHeaderReserved = false;
    int64_t fFramesWritten = 0;
    int64_t fBytesWritten = 0;
    // Sample bytes present before this object started writing (mode 2).
    int64_t fBytesBefore = 0;
};
