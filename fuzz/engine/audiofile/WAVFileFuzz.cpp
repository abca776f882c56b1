#include "engine/audiofile/SoundFile.h"
#include "engine/audiofile/WAVFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Feeds arbitrary bytes to the WAV reader. The reader works on files, so
// each input is written to one temporary file of this process. Whatever the
// input, opening must give one of the defined statuses, and reading may
// deliver no more frames than the file can hold.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string& TempPath()
{
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/wavfuzz-XXXXXX";
        const int descriptor = mkstemp(pattern.data());
        Check(descriptor >= 0);
        close(descriptor);
        return pattern;
    }();
    return path;
}

void WriteInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(TempPath().c_str(), "wb");
    Check(file != nullptr);
    Check(size == 0 || std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteInput(data, size);
    const char* path = TempPath().c_str();
    {
        WAVFile file(path, kAudioFileModeRead);
        const int status = file.InitCheck();
        Check(status == 0 || status == -2 || status == -3 || status == -4);
        Check(file.CountDirectoryEntries() <= ChunkFile::kMaxChunkCount + 1);
        const AudioFormat* format = file.Format();
        if (status == 0 && format != nullptr) {
            const int frameSize = format->FrameSize();
            Check(frameSize > 0);
            std::vector<uint8_t> buffer(size + static_cast<size_t>(frameSize));
            int64_t frames = static_cast<int64_t>(buffer.size()) / frameSize;
            if (file.ReadFrames(buffer.data(), &frames) == 0)
                Check(frames > 0 && static_cast<size_t>(frames * frameSize) <= size);
            (void)file.SeekToFrame(1);
            frames = 1;
            (void)file.ReadFrames(buffer.data(), &frames);
        }
        for (int i = 0; i < 8; i++) {
            uint32_t tag = 0;
            if (const char* text = file.GetInfoAt(i, &tag))
                Check(std::strlen(text) <= size);
        }
        (void)file.GetInfo(0x494E414Du); // 'INAM'
    }
    uint32_t start = 0;
    uint32_t end = 0;
    (void)ReadLoopInfoFromWAV(path, &start, &end);
    char text[128];
    (void)WAVFile::GetInfo(path, text);
    SoundFile facade(path, kSoundFileWAV, kAudioFileModeRead);
    (void)facade.InitCheck();
    return 0;
}
