#pragma once

// Mono 32-bit float WAV files for tests, benchmarks and gallery pages,
// written through the engine's own writer. A file written here is a file
// the instrument itself would write.

#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/WAVFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_support {

// Writes the samples as one channel at the rate; false when the file could
// not be written.
inline bool WriteFloatWAV(const std::string& path, const std::vector<float>& samples,
                          int rate = 48000)
{
    WAVFile file(path.c_str(), kAudioFileModeCreate);
    AudioFormat format{kAudioFormatFloat, 1, 32, rate};
    if (file.InitCheck() != kAudioFileOk || file.Init(format) != 0)
        return false;
    if (!samples.empty() &&
        file.WriteFrames(samples.data(), static_cast<int64_t>(samples.size())) != 0)
        return false;
    return file.WriteWAV() == 0;
}

// The samples written to a fresh file under $TMPDIR (or /tmp); the path, or
// an empty string when nothing could be written. The caller removes it.
inline std::string WriteTemporaryFloatWAV(const std::vector<float>& samples,
                                          const char* prefix = "vaxo-wav")
{
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                       prefix + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    if (!WriteFloatWAV(path, samples)) {
        std::remove(path.c_str());
        return {};
    }
    return path;
}

} // namespace test_support
