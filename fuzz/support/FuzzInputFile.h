#pragma once

// Helpers of the fuzz targets whose readers take a path rather than bytes:
// each input is written to one temporary file of the process, which the
// target then hands to its reader.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support
{

// Aborts, which libFuzzer reports with the input, when a property fails.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The path of this process's input file, named `leaf` in a fresh folder
// under $TMPDIR (or /tmp); the first call fixes it.
inline const std::string& InputPath(const char* prefix, const char* leaf)
{
    static const std::string path = [prefix, leaf] {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                             "/" + prefix + "-XXXXXX";
        Check(mkdtemp(folder.data()) != nullptr);
        return folder + "/" + leaf;
    }();
    return path;
}

// Replaces the file at the path by the input's bytes.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(size == 0 || std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
}

} // namespace fuzz_support
