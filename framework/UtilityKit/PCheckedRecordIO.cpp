/*
 * Holds the parts of the checked reader and writer that need more than a template. Both latch a
 * failure flag and can put the buffer back to the position they were constructed at. Reject also
 * notes the failing record in a thread-local slot, so a caller clears that slot before a read and
 * queries it afterwards on the same thread.
 */
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include "framework/UtilityKit/PString.h"

#include <cstring>

bool PCheckedReader::GetText(PString& text)
{
    // The NUL is looked for before anything is extracted, so an unterminated text fails with the
    // position unmoved.
    const int remaining = fBuffer.Remaining();
    if (fFailed || remaining <= 0 ||
        std::memchr(fBuffer.Data() + fBuffer.Position(), 0, static_cast<size_t>(remaining)) ==
            nullptr) {
        fFailed = true;
        return false;
    }
    fBuffer -= text;
    return true;
}

int PCheckedReader::GetRecordHeader(std::uint32_t tag, std::int32_t version, int minBytes)
{
    std::int32_t readVersion = 0;
    return GetRecordHeader(tag, version, version, minBytes, readVersion);
}

int PCheckedReader::GetRecordHeader(std::uint32_t tag, std::int32_t oldestVersion,
                                    std::int32_t newestVersion, int minBytes, std::int32_t& version)
{
    version = 0;
    fTag = tag;
    std::uint32_t readTag = 0;
    std::int32_t readVersion = 0;
    // The size check comes first: a record too short to be whole is refused
    // before any of it is consumed.
    if (fFailed || fBuffer.Remaining() < minBytes || !Get(readTag) || !Get(readVersion))
        return Reject();
    if (readTag != tag || readVersion < oldestVersion || readVersion > newestVersion)
        return Reject();
    version = readVersion;
    return 0;
}

namespace
{

thread_local PRejectedRecord sRejected;

} // namespace

void p_forget_rejected_record() noexcept
{
    sRejected = PRejectedRecord();
}

PRejectedRecord p_rejected_record() noexcept
{
    return sRejected;
}

int PCheckedReader::Reject() noexcept
{
    // If an inner record at offset 40 is rejected and then its outer one at 8, 8 >= 40 is false
    // and the note on 40 stays.
    if (!sRejected.any || fStart >= sRejected.offset) {
        sRejected.any = true;
        sRejected.tag = fTag;
        sRejected.offset = fStart;
    }
    fFailed = true;
    fBuffer.SetPosition(fStart);
    return -1;
}

PCheckedWriter& PCheckedWriter::PutText(PString const& text)
{
    const int before = fBuffer.Position();
    fBuffer += text;
    // The extra byte is the terminating NUL.
    Expect(before, text.Length() + 1);
    return *this;
}

int PCheckedWriter::Finish() noexcept
{
    if (!fFailed)
        return 0;
    fBuffer.SetPosition(fStart);
    return -1;
}
