#pragma once

#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>

class PString;

// Bounds-checked reading and writing of records in a PBuffer. The buffer by
// itself reads zeros past its end and writes nothing when it cannot grow;
// these helpers turn both into a failure that the record code can see, and
// give a reader one way back to where its record started. Like the buffer,
// they are used by one thread at a time.

// Reads values only when all of their bytes remain. Once a read falls short,
// it and every later one fail and nothing more is consumed. The position at
// construction is the record's start, to which Reject returns.
class PCheckedReader
{
public:
    explicit PCheckedReader(PBuffer& buffer) noexcept : fBuffer(buffer), fStart(buffer.Position())
    {
    }

    template <typename T> bool Get(T& value)
    {
        if (fFailed || fBuffer.Remaining() < static_cast<int>(sizeof(T))) {
            fFailed = true;
            value = T();
            return false;
        }
        fBuffer -= value;
        return true;
    }

    // A text that ends with a NUL before the end of the data.
    bool GetText(PString& text);

    // The 4-byte tag and 4-byte version that open a record, read only once
    // `minBytes` remain: the fewest bytes any record of the kind takes, so
    // that the reader can take its fixed fields without further checks.
    // 0 when the tag matches and the version is the one given (or lies in
    // [oldestVersion, newestVersion], then stored in `version`); otherwise
    // -1 by way of Reject.
    [[nodiscard]] int GetRecordHeader(std::uint32_t tag, std::int32_t version, int minBytes);
    [[nodiscard]] int GetRecordHeader(std::uint32_t tag, std::int32_t oldestVersion,
                                      std::int32_t newestVersion, int minBytes,
                                      std::int32_t& version);

    // Fails the reader, puts the position back at the record's start and
    // returns -1, so that a reader can end with `return in.Reject();`.
    int Reject() noexcept;

    bool Failed() const noexcept { return fFailed; }

private:
    PBuffer& fBuffer;
    int fStart;
    std::uint32_t fTag = 0; // the tag GetRecordHeader was asked for
    bool fFailed = false;
};

// Where a reading failed, for the messages that name the damaged record of a
// file or state. Every Reject notes its record on the calling thread; of the
// records turned down since p_forget_rejected_record, the one that starts
// last is kept: the innermost of nested records that fail together (an
// outer record starts before the records inside it), and of several at one
// place the latest.
struct PRejectedRecord {
    bool any = false;
    std::uint32_t tag = 0; // the tag the reader expected; 0 before any header
    int offset = 0;        // the record's first byte in its buffer
};

void p_forget_rejected_record() noexcept;
PRejectedRecord p_rejected_record() noexcept;

// Appends values and notices an append that wrote nothing: the buffer
// cannot grow, and the record would come out shifted.
class PCheckedWriter
{
public:
    explicit PCheckedWriter(PBuffer& buffer) noexcept : fBuffer(buffer), fStart(buffer.Position())
    {
    }

    template <typename T> PCheckedWriter& Put(T value)
    {
        const int before = fBuffer.Position();
        fBuffer += value;
        Expect(before, static_cast<int>(sizeof(T)));
        return *this;
    }

    // The text's bytes and its NUL.
    PCheckedWriter& PutText(PString const& text);

    // The status of a nested record written by its own Flatten.
    void Merge(int status) noexcept
    {
        if (status != 0)
            fFailed = true;
    }

    bool Failed() const noexcept { return fFailed; }

    // 0, or -1 with the buffer's position back where this writer started.
    [[nodiscard]] int Finish() noexcept;

private:
    void Expect(int before, int count) noexcept
    {
        if (fBuffer.Position() != before + count)
            fFailed = true;
    }

    PBuffer& fBuffer;
    int fStart;
    bool fFailed = false;
};
