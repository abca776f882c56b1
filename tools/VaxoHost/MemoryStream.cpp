/*
 * Holds a stream of bytes in memory, which the plug-in uses as an IBStream and the host fills or
 * saves as a whole. read, write and seek share one position, so bytes just written can be read
 * only after seeking back. SetBytes and ReadFile start again at position 0, while WriteFile saves
 * all the bytes wherever the position is.
 */
#include "tools/VaxoHost/MemoryStream.h"

#include "framework/UtilityKit/PReadFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using namespace vst3;

tresult MemoryStream::queryInterface(TUID const iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IIDEqual(iid, FUnknown::kIID) || IIDEqual(iid, IBStream::kIID)) {
        addRef();
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 MemoryStream::addRef()
{
    return static_cast<uint32>(++fReferences);
}

uint32 MemoryStream::release()
{
    // Reaching zero deletes nothing: the stream belongs to whoever made it, such as the session's
    // functions, which keep it on the stack.
    return static_cast<uint32>(--fReferences);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const int64 size = static_cast<int64>(fBytes.size());
    // A seek may have left the position past the end, where nothing is available. Reading 4 bytes
    // at position 8 of 10 gives 2, and a read at the end succeeds with 0.
    const int64 available = fPosition < size ? size - fPosition : 0;
    const int32 count = static_cast<int32>(available < numBytes ? available : numBytes);
    if (count > 0) {
        std::memcpy(buffer, fBytes.data() + fPosition, static_cast<size_t>(count));
        fPosition += count;
    }
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    // Subtracting from the limit avoids overflow in the sum, and a refused write changes no bytes.
    if (fPosition > kMaxBytes - numBytes)
        return kOutOfMemory;
    const int64 end = fPosition + numBytes;
    // Growing fills any gap with zeros: with 4 bytes held, writing 2 at position 10 gives 12, of
    // which 4 to 9 are zero.
    if (end > static_cast<int64>(fBytes.size()))
        fBytes.resize(static_cast<size_t>(end), 0);
    if (numBytes > 0)
        std::memcpy(fBytes.data() + fPosition, buffer, static_cast<size_t>(numBytes));
    fPosition = end;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet:
        base = 0;
        break;
    case kIBSeekCur:
        base = fPosition;
        break;
    case kIBSeekEnd:
        base = static_cast<int64>(fBytes.size());
        break;
    default:
        return kInvalidArgument;
    }
    // Both terms lie in 0 ... kMaxBytes or come from the caller; checked
    // before adding so no overflow can occur.
    if (pos < -base || pos > kMaxBytes - base)
        return kInvalidArgument;
    fPosition = base + pos;
    if (result != nullptr)
        *result = fPosition;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = fPosition;
    return kResultOk;
}

void MemoryStream::SetBytes(std::vector<uint8_t> bytes)
{
    fBytes = std::move(bytes);
    fPosition = 0;
}

int MemoryStream::ReadFile(const char* path)
{
    // Emptied first, so a failed read does not leave the earlier contents behind.
    fBytes.clear();
    fPosition = 0;
    int descriptor = -1;
    long long size = 0;
    int status = p_open_file_for_reading(path, kMaxBytes, &descriptor, &size);
    if (status != 0)
        return status;
    // At most kMaxBytes: the open refused anything larger.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Read into a separate vector, so a partial read never becomes the contents.
    status = p_read_file_bytes(descriptor, bytes.data(), bytes.size());
    close(descriptor);
    if (status == 0)
        fBytes = std::move(bytes);
    return status;
}

int MemoryStream::WriteFile(const char* path) const
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    // The temporary file lies beside the target, so the rename stays within one directory and
    // replaces the old file in one step.
    std::string temporary = std::string(path) + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return -1;
    // mkstemp makes the file private; a state file is an ordinary document.
    fchmod(descriptor, 0644);
    size_t written = 0;
    while (written < fBytes.size()) {
        const ssize_t count = ::write(descriptor, fBytes.data() + written, fBytes.size() - written);
        // write may take fewer bytes than offered, hence the loop; an error ends it and shows up
        // as a short count below.
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    const bool complete = written == fBytes.size() && fsync(descriptor) == 0;
    // close comes first so that it runs in every case; the rename happens only if all before it
    // succeeded. On failure the temporary file is removed.
    if (close(descriptor) != 0 || !complete || std::rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return -1;
    }
    return 0;
}
