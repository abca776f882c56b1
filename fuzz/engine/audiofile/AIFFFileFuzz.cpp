#include "engine/audiofile/AIFFFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Feeds arbitrary bytes to the AIFF reader as a file. Whatever opens must
// deliver at most the samples the input holds; what opens with status 0 is
// written again through the writer and must read back to the same samples.
// The files live in memory (memfd), opened by path like real files.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct MemoryFile {
    int descriptor = -1;
    std::string path;

    explicit MemoryFile(const char* name)
    {
        descriptor = memfd_create(name, 0);
        Check(descriptor >= 0);
        path = "/proc/self/fd/" + std::to_string(descriptor);
    }

    void Fill(const uint8_t* data, size_t size) const
    {
        Check(ftruncate(descriptor, 0) == 0);
        Check(size == 0 || pwrite(descriptor, data, size, 0) == static_cast<ssize_t>(size));
    }
};

// Reads everything from the start with one of the readers.
std::vector<uint8_t> ReadAll(AIFFFile& file, int reader, int64_t frameBytes, size_t limit)
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(4096);
    Check(file.SeekToFrame(0) == 0);
    for (;;) {
        int64_t frames = static_cast<int64_t>(buffer.size()) / frameBytes;
        int status;
        if (reader == 0)
            status = file.ReadFrames(buffer.data(), &frames);
        else if (reader == 1)
            status = file.ReadFramesNative(buffer.data(), &frames);
        else
            status = file.ReadFrames_s16(reinterpret_cast<int16_t*>(buffer.data()), &frames);
        if (status != 0) {
            Check(frames == 0);
            break;
        }
        Check(frames > 0 && frames * frameBytes <= static_cast<int64_t>(buffer.size()));
        all.insert(all.end(), buffer.begin(), buffer.begin() + frames * frameBytes);
        Check(all.size() <= limit);
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const MemoryFile input("aiff-input");
    static const MemoryFile output("aiff-output");
    input.Fill(data, size);

    AIFFFile file(input.path.c_str(), kAudioFileModeRead);
    const int status = file.InitCheck();
    Check(status == kAudioFileOk || status == kAudioFileNotRecognized ||
          status == kAudioFileUnsupportedFormat || status == kAudioFileDamaged);
    const AudioFormat* format = file.Format();
    (void)file.GetFrameCount();
    for (int i = 0; i < 4; i++)
        (void)file.GetInfoAt(i);
    char text[128];
    (void)AIFFFile::GetInfo(input.path.c_str(), text);
    Check(std::strlen(text) < sizeof(text));
    if (status != kAudioFileOk || format == nullptr || file.SoundEntry() == nullptr) {
        int64_t frames = 16;
        uint8_t buffer[16 * 8];
        Check(file.ReadFrames(buffer, &frames) != 0 || status == kAudioFileOk);
        return 0;
    }

    const AudioFormat read = *format;
    const int64_t frameBytes = read.FrameSize();
    Check(frameBytes > 0 && read.rate > 0);
    const std::vector<uint8_t> raw = ReadAll(file, 0, frameBytes, size);
    const std::vector<uint8_t> native = ReadAll(file, 1, frameBytes, size);
    // 8-bit samples take two bytes each as 16-bit values.
    const std::vector<uint8_t> values = ReadAll(file, 2, read.channels * 2, 2 * size);
    Check(native.size() == raw.size());
    Check(values.size() / 2 == raw.size() / read.BytesPerSample());

    // Written again (as AIFF or AIFC), the samples read back unchanged.
    {
        AIFFFile writer(output.path.c_str(), kAudioFileModeCreate);
        Check(writer.InitCheck() == kAudioFileOk);
        Check(writer.Init(read, file.IsAIFC()) == kAudioFileOk);
        if (!native.empty())
            Check(writer.WriteFrames(native.data(),
                                     static_cast<int64_t>(native.size()) / frameBytes) == 0);
    }
    AIFFFile again(output.path.c_str(), kAudioFileModeRead);
    Check(again.InitCheck() == kAudioFileOk);
    Check(again.Format() != nullptr && again.Format()->rate == read.rate &&
          again.Format()->channels == read.channels && again.Format()->bits == read.bits);
    Check(again.GetFrameCount() == static_cast<int64_t>(native.size()) / frameBytes);
    Check(ReadAll(again, 1, frameBytes, native.size()) == native);
    return 0;
}
