#include "engine/audiofile/AudioFileWriter.h"

#include <cstdint>
#include <memory>

AudioFileWriter::AudioFileWriter(bool bigEndianSizes, bool formIsContainer)
    : ChunkFile(bigEndianSizes, formIsContainer)
{
}

void AudioFileWriter::ResetWriteState()
{
    fHeaderReserved = false;
    fFramesWritten = 0;
    fBytesWritten = 0;
    fBytesBefore = 0;
}

bool AudioFileWriter::ReserveHeader(RIFFDirEntry* samples, int64_t presentBytes,
                                    int64_t headerBytes)
{
    if (fHeaderReserved)
        return true;
    if (fMode == kAudioFileModeReadWrite) {
        // Frames go after the present ones; whatever follows the sample data
        // must be rewritable from memory, or it would be overwritten.
        const int index = fDirectory.IndexOf(samples);
        for (int i = index + 1; i < fDirectory.CountItems(); i++) {
            RIFFDirEntry* entry = fDirectory.ItemAt(i);
            if (!IsContainerID(entry->id) && entry->data == nullptr && entry->size > 0)
                return false;
        }
        fBytesBefore = presentBytes;
    } else {
        // The header area holds zeros until the file is completed.
        const auto zeros = std::make_unique<uint8_t[]>(static_cast<size_t>(headerBytes));
        if (WriteAt(0, zeros.get(), headerBytes) != headerBytes)
            return false;
    }
    fHeaderReserved = true;
    return true;
}

bool AudioFileWriter::HasRoomFor(int64_t sampleStart, int64_t frames, int frameSize) const
{
    const int64_t room = int64_t{UINT32_MAX} - sampleStart - 1 - SampleBytes();
    return frameSize > 0 && frames <= room / frameSize;
}

int AudioFileWriter::CountWritten(int64_t written, int64_t bytes, int frameSize)
{
    if (written <= 0)
        return kAudioFileError;
    const int64_t whole = written / frameSize * frameSize;
    fFramesWritten += whole / frameSize;
    fBytesWritten += whole;
    return written == bytes ? kAudioFileOk : kAudioFileError;
}

int AudioFileWriter::CompleteChunks(RIFFDirEntry* samples)
{
    // Every header is written: the header area of a new file holds zeros,
    // and in an updated file the chunks after the samples may have moved.
    const int index = fDirectory.IndexOf(samples);
    for (int i = 1; i < fDirectory.CountItems(); i++) {
        RIFFDirEntry* entry = fDirectory.ItemAt(i);
        entry->headerDirty = true;
        if (i > index && entry->data != nullptr)
            entry->dataDirty = true;
    }
    int status = kAudioFileOk;
    // Odd sample data is followed by a pad byte, so that the file is as long
    // as its container says and a chunk after it starts where readers look.
    if ((samples->size & 1) != 0) {
        const uint8_t pad = 0;
        if (WriteAt(samples->offset + samples->size, &pad, 1) != 1)
            status = kAudioFileError;
    }
    WriteRIFF();
    return status;
}
