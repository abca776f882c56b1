/*
 * Forwards audio file calls to a WAVFile or an AIFFFile. The constructor creates at most one of
 * them, and no later call adds or swaps it, so the type given there decides where everything goes.
 * The forwarding methods test fWAV, then fAIFF, and end in a fixed answer when neither exists.
 */
#include "engine/audiofile/SoundFile.h"

#include "engine/audiofile/AIFFFile.h"
#include "engine/audiofile/WAVFile.h"

// A file that fails to open still leaves a format object behind, so callers learn of the failure
// from InitCheck, which passes on that object's status.
SoundFile::SoundFile(const char* path, int type, int mode) : fFileType(type), fStatus(0)
{
    if (type == kSoundFileAIFF)
        fAIFF = std::make_unique<AIFFFile>(path, mode);
    else if (type == kSoundFileWAV)
        fWAV = std::make_unique<WAVFile>(path, mode);
    else
        fStatus = kAudioFileUnknownType;
}

// Defined here because deleting through the unique_ptr members needs the complete WAVFile and
// AIFFFile types, which the header only forward-declares.
SoundFile::~SoundFile() = default;

int SoundFile::InitCheck() const
{
    if (fWAV)
        return fWAV->InitCheck();
    if (fAIFF)
        return fAIFF->InitCheck();
    return kAudioFileUnknownType;
}

int SoundFile::SetTo(const char* path, int type, int mode)
{
    // Only the format object made at construction can re-open.
    if (type == kSoundFileWAV && fWAV) {
        fFileType = type;
        return fWAV->SetTo(path, mode);
    }
    if (type == kSoundFileAIFF && fAIFF) {
        fFileType = type;
        return fAIFF->SetTo(path, mode);
    }
    return kAudioFileUnknownType;
}

int SoundFile::Init(const AudioFormat& format)
{
    if (fWAV)
        return fWAV->Init(format);
    if (fAIFF) {
        // Only AIFFFile takes this flag; PCM and float formats pass false, any other code true.
        const bool aifc = format.format != kAudioFormatPCM && format.format != kAudioFormatFloat;
        return fAIFF->Init(format, aifc);
    }
    return kAudioFileUnknownType;
}

const AudioFormat* SoundFile::Format()
{
    if (fWAV)
        return fWAV->Format();
    if (fAIFF)
        return fAIFF->Format();
    return nullptr;
}

int SoundFile::AddInfo(uint32_t tag, const char* text)
{
    if (fWAV)
        return fWAV->AddInfo(tag, text);
    if (fAIFF)
        return fAIFF->AddInfo(tag, text);
    // Without a format object the text is dropped and the call still reports 0, unlike the seek,
    // read and write calls.
    return 0;
}

const char* SoundFile::GetInfo(uint32_t tag)
{
    if (fWAV)
        return fWAV->GetInfo(tag);
    if (fAIFF)
        return fAIFF->GetInfo(tag);
    return nullptr;
}

const char* SoundFile::GetInfoAt(int index, uint32_t* tag)
{
    if (fWAV)
        return fWAV->GetInfoAt(index, tag);
    if (fAIFF)
        return fAIFF->GetInfoAt(index, tag, nullptr);
    return nullptr;
}

int SoundFile::SeekToFrame(int64_t frame)
{
    if (fWAV)
        return fWAV->SeekToFrame(frame);
    if (fAIFF)
        return fAIFF->SeekToFrame(frame);
    return kAudioFileUnknownType;
}

// Without a format object neither the buffer nor *frames is touched, so the status must be tested
// before the count is used.
int SoundFile::ReadFrames(void* buffer, int64_t* frames)
{
    if (fWAV)
        return fWAV->ReadFrames(buffer, frames);
    if (fAIFF)
        return fAIFF->ReadFrames(buffer, frames);
    return kAudioFileUnknownType;
}

int SoundFile::WriteFrames(const void* data, int64_t frames)
{
    if (fWAV)
        return fWAV->WriteFrames(data, frames);
    if (fAIFF)
        return fAIFF->WriteFrames(data, frames);
    return kAudioFileUnknownType;
}
