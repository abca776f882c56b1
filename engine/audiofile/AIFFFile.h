#pragma once

#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/AudioFileWriter.h"
#include "engine/audiofile/ChunkFile.h"

#include <cstdint>
#include <memory>

// The AIFF sampling rate: an IEEE 754 80-bit extended number, big-endian
// (sign bit, 15-bit exponent with bias 16383, 64-bit mantissa with an
// explicit integer bit), ten bytes.
//
// An exponent field of 0x7FFF reads as infinity, or as NaN when the mantissa
// below the integer bit is not zero; zero of either sign is written as ten
// zero bytes, and numbers too large for the format (and NaN) as exponent
// 0x7FFF with a zero mantissa.
double ConvertFromIeeeExtended(const uint8_t bytes[10]);
void ConvertToIeeeExtended(double value, uint8_t bytes[10]);

// Turns `count` interleaved AIFF integer samples of `bytesPerSample` bytes,
// in place, into the host's order (little-endian: a 24-bit sample becomes
// its three bytes low byte first). AIFF and AIFC "NONE"/"twos" samples are
// big-endian and get their bytes reversed; "sowt" samples (`littleEndian`)
// and 8-bit samples are already in that order and stay as they are. Sample
// sizes other than 2, 3 and 4 bytes are left alone.
void ConvertAIFFSamplesToNative(void* samples, int64_t count, int bytesPerSample,
                                bool littleEndian);

// AIFFFile: reads and writes AIFF and AIFC files through the chunk directory.
// It is the AIFF half of the SoundFile facade. Reading: construct in
// kAudioFileModeRead, check InitCheck, then Format and ReadFrames (or
// ReadFramesNative, ReadFrames_s16). Writing: construct in
// kAudioFileModeCreate, Init, optional AddInfo, WriteFrames, then delete (or
// WriteAIFF), which completes the headers.
//
// Only integer PCM opens: AIFF, and AIFC with the compression "NONE",
// "twos" (both big-endian) or "sowt" (little-endian). Every other
// compression opens with kAudioFileUnsupportedFormat, and so does a "COMM"
// chunk whose numbers are unusable (no channels, no bits or more than 32, a
// rate that is not a finite number from 1 to 2^31 - 1). A "COMM" chunk too
// short for its fields, an "SSND" chunk too short for its offset and
// block-size fields (or whose offset points past it), and a frame count that
// claims more samples than "SSND" holds open with kAudioFileDamaged. A file
// that did not open with status 0 delivers no frames. The samples end where
// "SSND" ends, as other readers take it, even when the frame count says
// fewer.
//
// Byte order: ReadFrames delivers the sample bytes as stored, so a caller
// that decodes them must ask IsLittleEndian (true only for "sowt"), or read
// with ReadFramesNative, which hands over host-order samples. WriteFrames
// takes host-order samples and stores them big-endian, or little-endian when
// appending to a "sowt" file (unsigned PCM, format code 2, is stored as the
// signed samples AIFF holds).
//
// Used by one thread at a time; each object has its own conversion buffer.
class AIFFFile : public AudioFileWriter
{
public:
    // Without a path the object stays closed (status kAudioFileError).
    AIFFFile(const char* path, int mode);
    // Completes a written file like WriteAIFF, then closes it.
    ~AIFFFile();

    // Opens the file (completing and discarding what this object held) and
    // returns the status.
    [[nodiscard]] int SetTo(const char* path, int mode);

    // Null without a "COMM" chunk holding at least its 18 bytes of fields.
    // The rate is the stored rate truncated toward zero, 0 when that is not
    // a number from 1 to 2^31 - 1.
    const AudioFormat* Format();
    // The "COMM" chunk's count of sample frames (unsigned 32-bit); 0 without
    // "COMM" data.
    int64_t GetFrameCount() const;
    bool IsAIFC() const { return fAIFC; }
    // The samples are stored little-endian (AIFC "sowt").
    bool IsLittleEndian() const { return fLittleEndian; }

    // Reads up to *frames frames (the buffer must hold *frames x frame size
    // bytes) from the current frame, bytes as stored; *frames becomes the
    // count read. 0, or -1 with *frames 0 at the end of the data and on
    // failure; -1 without touching *frames for bad arguments or mode 1.
    [[nodiscard]] int ReadFrames(void* buffer, int64_t* frames);
    // The same, with the samples turned into the host's byte order.
    [[nodiscard]] int ReadFramesNative(void* buffer, int64_t* frames);
    // The same, converted to host-order signed 16-bit samples (*frames x
    // channels of them): 8-bit samples x 256, wider ones their top 16 bits.
    [[nodiscard]] int ReadFrames_s16(int16_t* buffer, int64_t* frames);
    // Sets the frame the next read starts at; returns 0.
    int SeekToFrame(int64_t frame);
    // The file position of the frame; -1 for a negative frame, without
    // "SSND" or "COMM", or with a frame size of 0.
    int64_t FindOffsetForFrame(int64_t frame, int* frameSize = nullptr);

    // Builds the directory of a new file: "FORM" of type "AIFF", or "AIFC"
    // when `aifc` is set (then with "FVER" and the compression "NONE"),
    // "COMM" and "SSND". With a "COMM" entry present it rewrites that
    // chunk's channels, bits and rate instead. kAudioFileUnsupportedFormat
    // for the format codes 0 and 3 to 6 (after "FORM" and "FVER" have been
    // made); kAudioFileError when the object is not open for writing or
    // holds a parsed directory without "COMM".
    [[nodiscard]] int Init(const AudioFormat& format, bool aifc);
    // Appends interleaved host-order frames. -1 for bad arguments, mode 0,
    // before Init, for samples wider than 4 bytes, when the sample data
    // would outgrow the chunk's 32-bit size, or for a failed write.
    [[nodiscard]] int WriteFrames(const void* data, int64_t frames);
    // Adds a text chunk for one of the tags 'IART' ("AUTH"), 'ICMT'
    // ("ANNO"), 'ICOP' ("(c) ") and 'INAM' ("NAME") as the last chunk of
    // "FORM". -1 without text, with a text of 65534 bytes or more, without a
    // "FORM" entry or for any other tag.
    [[nodiscard]] int AddInfo(uint32_t tag, const char* text);
    // The text of the first chunk with the tag's id; null for other tags or
    // when there is none. Texts read from a file are always terminated.
    const char* GetInfo(uint32_t tag);
    // The text of the index-th text chunk ("(c) ", "NAME", "AUTH", "ANNO",
    // "COMT") of "FORM", its id stored as a multi-character tag ('NAME')
    // when asked; `extra` is left untouched. Null past the last.
    const char* GetInfoAt(int index, uint32_t* tag = nullptr, void* extra = nullptr);
    // Completes the headers of a written file without closing it. 0, or -1
    // when a write failed.
    int WriteAIFF();

    // True when the file has at least 100 bytes and starts "FORM" with the
    // type "AIFF" or "AIFC".
    static bool Identify(const char* path);
    // A one-line description such as "AIFF stereo 16-bit PCM @ 44100 Hz";
    // `text` must hold 128 bytes. False with "AIFF [prg error]" or
    // "AIFF [open error]" on failure.
    static bool GetInfo(const char* path, char* text);

    RIFFDirEntry* FORMEntry() const { return fFORM; }
    RIFFDirEntry* INFOEntry() const { return fINFO; }
    RIFFDirEntry* CommonEntry() const { return fCommon; }
    RIFFDirEntry* SoundEntry() const { return fSound; }
    RIFFDirEntry* JunkEntry() const { return fJunk; }

private:
    static int VisitList(void* context, RIFFDirEntry& entry, bool& info);
    static bool VisitChunk(void* context, RIFFDirEntry& entry, bool info, uint32_t& dataKind);
    void Reset();
    // Checks the parsed "COMM" and "SSND" chunks; the open status.
    int CheckParsedChunks();
    // Refreshes fFormat from the "COMM" entry; false without usable data.
    bool ReadFormat();
    // The frame size of a file ready for frame operations, else 0.
    int ReadyFrameSize();
    // First and end position of the sample data in the file.
    int64_t SoundDataStart() const;
    int64_t SoundDataEnd() const;
    // Some entry's header or data waits to be written.
    bool HasChanges() const;
    // Makes room for `bytes` in the conversion buffer; false when it cannot.
    bool ReserveConversion(int64_t bytes);

    AudioFormat fFormat{};
    bool fAIFC = false;
    bool fLittleEndian = false;
    // Init was given unsigned PCM: "COMM" cannot say so, so it is kept here.
    bool fUnsignedSamples = false;
    int64_t fCurrentFrame = 0;
    // The "SSND" offset field: bytes between the block-size field and the
    // first sample frame.
    uint32_t fSoundOffset = 0;
    std::unique_ptr<uint8_t[]> fConversion;
    int64_t fConversionCapacity = 0;
    RIFFDirEntry* fFORM = nullptr;
    RIFFDirEntry* fINFO = nullptr;
    RIFFDirEntry* fCommon = nullptr;
    RIFFDirEntry* fSound = nullptr;
    RIFFDirEntry* fJunk = nullptr;
};
