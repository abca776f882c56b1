#pragma once

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include <cstring>

// Bounds-checked reading and writing for the parameter and automation
// records. PBuffer itself reads zeros past the end and writes nothing when
// it cannot grow; these helpers turn both into a failure that the record
// code can see and report.

// Reads values only when all of their bytes remain. Once a read falls
// short, it and every later one fail and nothing more is consumed.
class CheckedReader
{
public:
    explicit CheckedReader(PBuffer& buffer) : fBuffer(buffer) {}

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
    bool GetText(PString& text)
    {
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

    void Fail() { fFailed = true; }
    bool Failed() const { return fFailed; }
    int Remaining() const { return fBuffer.Remaining(); }
    PBuffer& Buffer() { return fBuffer; }

private:
    PBuffer& fBuffer;
    bool fFailed = false;
};

// Appends values and notices an append that wrote nothing.
class CheckedWriter
{
public:
    explicit CheckedWriter(PBuffer& buffer) : fBuffer(buffer), fStart(buffer.Position()) {}

    template <typename T> CheckedWriter& Put(T value)
    {
        const int before = fBuffer.Position();
        fBuffer += value;
        Expect(before, static_cast<int>(sizeof(T)));
        return *this;
    }

    CheckedWriter& PutText(PString const& text)
    {
        const int before = fBuffer.Position();
        fBuffer += text;
        Expect(before, text.Length() + 1);
        return *this;
    }

    // For nested records written by others.
    void Merge(int status)
    {
        if (status != 0)
            fFailed = true;
    }

    // 0, or -1 with the buffer's position back where this writer started.
    int Finish()
    {
        if (!fFailed)
            return 0;
        fBuffer.SetPosition(fStart);
        return -1;
    }

private:
    void Expect(int before, int count)
    {
        if (fBuffer.Position() != before + count)
            fFailed = true;
    }

    PBuffer& fBuffer;
    int fStart;
    bool fFailed = false;
};
