#include "engine/audiofile/FileBuffer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Feeds arbitrary bytes to the audio-file import. The import works on files,
// so each input is written to one temporary file of this process, named
// ".wav": inputs that are not RIFF files reach the AIFF reader through the
// import's second try. Whatever the input, the import succeeds or fails
// with -1 and leaves nothing behind, and a success never holds more
// samples than the file has bytes.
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
        std::string folder = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                             "/filebufferfuzz-XXXXXX";
        Check(mkdtemp(folder.data()) != nullptr);
        return folder + "/input.wav";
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
    FileBuffer buffer;
    const int result = buffer.ImportAudioFile(PString(TempPath().c_str()));
    Check(result == 0 || result == -1);
    if (result != 0) {
        Check(buffer.CountChannels() == 0 && buffer.FileName().IsEmpty());
        return 0;
    }
    Check(buffer.CountChannels() > 0 && buffer.CountFrames() > 0);
    Check(int64_t(buffer.CountChannels()) * buffer.CountFrames() <= int64_t(size));
    Check(buffer.SamplingRate() > 0.0f);
    for (int c = 0; c < buffer.CountChannels(); c++)
        Check(buffer.Channel(c).CountItems() == buffer.CountFrames());
    return 0;
}
