#pragma once

// MemoryStream: the host's IBStream over a byte array, used to carry a
// plug-in's state chunk in and out, and to keep it in a file.
//
// Bounded: the stream never grows past kMaxBytes (a write that would is
// refused with kOutOfMemory and writes nothing), a seek before the start is
// refused, a seek past the end is allowed (reads there give 0 bytes; a later
// write fills the gap with zeros). Owned by the host and handed to one call
// at a time, so addRef and release only count. One thread at a time.

#include "platform/vst3/VST3Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MemoryStream final : public vst3::IBStream
{
public:
    static constexpr vst3::int64 kMaxBytes = vst3::int64{256} << 20;

    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() = default;

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* pos) override;

    const std::vector<uint8_t>& Bytes() const { return fBytes; }
    // Replaces the content and moves to the start.
    void SetBytes(std::vector<uint8_t> bytes);
    void Rewind() { fPosition = 0; }
    vst3::int64 Position() const { return fPosition; }
    int References() const { return fReferences; }

    // The whole content of a file (at most kMaxBytes), position 0. The open
    // never waits: a FIFO, a device or a folder is refused at once. 0, or
    // with the content left empty the status of p_open_file_for_reading or
    // p_read_file_bytes (framework/UtilityKit/PReadFile.h), which
    // p_read_status_text puts in words.
    [[nodiscard]] int ReadFile(const char* path);
    // Writes the content to `path` through a temporary file beside it and a
    // rename, so a failed write never leaves half a file under the name.
    [[nodiscard]] int WriteFile(const char* path) const;

private:
    std::vector<uint8_t> fBytes;
    vst3::int64 fPosition = 0;
    int fReferences = 0;
};
