#pragma once

#include "engine/audiofile/AudioFormat.h"

#include <cstdint>
#include <memory>

class AIFFFile;
class WAVFile;

// File types of the facade.
inline constexpr int kSoundFileWAV = 3;
inline constexpr int kSoundFileAIFF = 4;

// SoundFile: a small facade that owns one format object, a WAVFile or an
// AIFFFile chosen by the file type, and forwards every call to it. A facade
// built with any other type holds no format object and answers
// kAudioFileUnknownType (-10), 0 or none.
//
// The frames are interleaved and in the file's own byte order.
//
// Both format objects answer the same calls, which is all the facade needs:
//   X(const char* path, int mode); int SetTo(const char* path, int mode);
//   int InitCheck() const; const AudioFormat* Format();
//   int AddInfo(uint32_t tag, const char* text); const char* GetInfo(uint32_t tag);
//   int SeekToFrame(int64_t frame); int ReadFrames(void* buffer, int64_t* frames);
//   int WriteFrames(const void* data, int64_t frames);
// with WAVFile::Init(const AudioFormat&), AIFFFile::Init(const AudioFormat&, bool aifc),
// WAVFile::GetInfoAt(int index, uint32_t* tag) and
// AIFFFile::GetInfoAt(int index, uint32_t* tag, pointer extra), called with a
// null extra.
//
// Used by one thread at a time. Not copyable: the format object owns a
// descriptor.
class SoundFile
{
public:
    // `mode`: kAudioFileModeRead, kAudioFileModeCreate or
    // kAudioFileModeReadWrite.
    SoundFile(const char* path, int type, int mode);
    // Deletes the format object, which completes a file written through it.
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    int InitCheck() const;
    // Re-opens through the format object made at construction; -10 for any
    // other type (nothing changes then).
    [[nodiscard]] int SetTo(const char* path, int type, int mode);
    // Prepares a new file for writing; AIFF files are written as AIFC unless
    // the format code is PCM or float.
    [[nodiscard]] int Init(const AudioFormat& format);
    // Null without a format object or when the file has no format chunk.
    const AudioFormat* Format();
    // 0 without a format object.
    [[nodiscard]] int AddInfo(uint32_t tag, const char* text);
    const char* GetInfo(uint32_t tag);
    const char* GetInfoAt(int index, uint32_t* tag);
    [[nodiscard]] int SeekToFrame(int64_t frame);
    // Reads up to *frames frames into the buffer, which must hold *frames x
    // frame size bytes; *frames becomes the count read.
    [[nodiscard]] int ReadFrames(void* buffer, int64_t* frames);
    [[nodiscard]] int WriteFrames(const void* data, int64_t frames);
    void PrintToStream() const {}

    int FileType() const { return fFileType; }

private:
    std::unique_ptr<WAVFile> fWAV;
    std::unique_ptr<AIFFFile> fAIFF;
    int fFileType;
    int fStatus;
};
