#pragma once

#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/AudioFileWriter.h"
#include "engine/audiofile/ChunkFile.h"

#include <cstdint>

// One RIFF INFO tag (a multi-character constant such as 'INAM') and its
// display name.
struct INFOName {
    uint32_t tag;
    char name[32];
};
inline constexpr int kINFONameCount = 23;
extern const INFOName INFONames[kINFONameCount];

// WAVFile: reads and writes RIFF/WAVE files through the chunk directory. It
// is the WAV half of the SoundFile facade, and the sample writer uses it
// directly: construct in kAudioFileModeCreate, Init, WriteFrames, then delete
// (or WriteWAV), which completes the headers. Reading: construct in
// kAudioFileModeRead, check InitCheck, then Format and ReadFrames.
//
// PCM and IEEE float open, also as WAVE_FORMAT_EXTENSIBLE (the real format
// is the sub-format GUID); every other format opens with
// kAudioFileUnsupportedFormat and delivers no frames. Frames are delivered
// and taken exactly as stored: little-endian, channels interleaved.
//
// Used by one thread at a time.
class WAVFile : public AudioFileWriter
{
public:
    // Without a path the object stays closed (status kAudioFileError).
    WAVFile(const char* path, int mode);
    // Completes a written file like WriteWAV, then closes it.
    ~WAVFile();

    // Opens the file (discarding what this object held) and returns the
    // status.
    [[nodiscard]] int SetTo(const char* path, int mode);

    // Null without a "fmt " chunk.
    const AudioFormat* Format();
    // Reads up to *frames frames (the buffer must hold *frames x frame size
    // bytes) from the current frame; *frames becomes the count read. Whole
    // frames only. 0, or -1 with *frames 0 at the end of the data, for a file
    // that did not open with status 0 and on failure; -1 without touching
    // *frames for bad arguments or mode 1.
    [[nodiscard]] int ReadFrames(void* buffer, int64_t* frames);
    // Sets the frame the next ReadFrames starts at; returns 0.
    int SeekToFrame(int64_t frame);
    // The file position of the frame; -1 for a negative frame or without
    // "data" and "fmt ".
    int64_t FindOffsetForFrame(int64_t frame, int* frameSize = nullptr);
    // -1 without "data" and "fmt " or with a frame size of 0.
    int64_t LengthInFrames();
    int FrameSize();

    // Builds the directory of a new file ("RIFF"/"WAVE", "fmt ", "data"), or
    // rewrites the format record of an existing "fmt " entry. Returns 0; -1
    // for a parsed file without "fmt ". Every format code is taken (unsigned
    // PCM and unknown codes are written with tag 0). A new float "fmt " chunk
    // is 18 bytes, the record and an extension size of 0; the others are the
    // 16-byte record.
    [[nodiscard]] int Init(const AudioFormat& format);
    // Appends interleaved frames as passed. -1 for bad arguments, mode 0 or a
    // failed write.
    [[nodiscard]] int WriteFrames(const void* data, int64_t frames);
    // Adds a RIFF INFO text (a "LIST"/"INFO" child). -1 without text, with a
    // text of 65534 bytes or more, or before the "RIFF" entry exists.
    [[nodiscard]] int AddInfo(uint32_t tag, const char* text);
    // The text of the first chunk with the tag's id; null when none.
    const char* GetInfo(uint32_t tag);
    // The text of the index-th child of the INFO list, its id stored as a
    // multi-character tag when asked; null past the last.
    const char* GetInfoAt(int index, uint32_t* tag = nullptr);
    // Completes the headers of a written file without closing it. 0, or -1
    // when a write failed.
    int WriteWAV();

    // True when the file has at least 100 bytes and starts "RIFF"...."WAVE".
    static bool Identify(const char* path);
    // A one-line description such as "WAV stereo 16-bit PCM @ 44100 Hz";
    // `text` must hold 128 bytes. False with "WAV [prg error]" or
    // "WAV [open error]" on failure.
    static bool GetInfo(const char* path, char* text);

    RIFFDirEntry* RIFFEntry() const { return fRIFF; }
    RIFFDirEntry* INFOEntry() const { return fINFO; }
    RIFFDirEntry* FormatEntry() const { return fFormatEntry; }
    RIFFDirEntry* DataEntry() const { return fData; }
    RIFFDirEntry* JunkEntry() const { return fJunk; }
    RIFFDirEntry* SampleEntry() const { return fSample; }

private:
    static int VisitList(void* context, RIFFDirEntry& entry, bool& info);
    static bool VisitChunk(void* context, RIFFDirEntry& entry, bool info, uint32_t& dataKind);
    void Reset();
    // Refreshes fFormat from the "fmt " entry; false without one.
    bool ReadFormat();
    bool CanLayOutInPlace();

    AudioFormat fFormat{};
    int64_t fCurrentFrame = 0;
    // The "data" size the file holds now (as parsed or last completed).
    uint32_t fFoundDataSize = 0;
    bool fInfoAdded = false;
    RIFFDirEntry* fRIFF = nullptr;
    RIFFDirEntry* fINFO = nullptr;
    RIFFDirEntry* fFormatEntry = nullptr;
    RIFFDirEntry* fData = nullptr;
    RIFFDirEntry* fJunk = nullptr;
    RIFFDirEntry* fSample = nullptr;
};

// Reads the first loop of the "smpl" chunk: start and end in frames. True
// when the file opens, has such a loop and start < end; the outputs are
// written whenever a loop was found and left alone otherwise.
bool ReadLoopInfoFromWAV(const char* path, uint32_t* start, uint32_t* end);
