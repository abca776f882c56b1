#include "engine/analysis/CSVFile.h"
#include "fuzz/support/FuzzInputFile.h"

#include <cstdint>
#include <cstring>

// Feeds arbitrary bytes to the CSV reader. The reader works on files, so each
// input is written to one temporary file of this process. Every line is read
// with a mix of field reads chosen by its line number; whatever the input,
// the reads stay within the text, a line's text holds no line break, and
// SkipToNextLine advances, so the walk ends within the input's length.
namespace
{

using fuzz_support::Check;

// Tab and bytes from space up are the text of a line.
bool HoldsOnlyLineText(const PString& text)
{
    for (const char* p = text.String(); *p != '\0'; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 && c != '\t')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_support::InputPath("csvfilefuzz", "input.csv");
    fuzz_support::WriteInput(path, data, size);
    CSVFile file(path.c_str(), false);
    // Only an empty file fails: every input is a small, readable file.
    if (file.InitCheck() != 0) {
        Check(size == 0 && file.InitCheck() == -1);
        Check(file.Header().IsEmpty() && !file.SkipToNextLine() && file.ReadFloat() == 0.0f);
        return 0;
    }
    const size_t textLength = strnlen(reinterpret_cast<const char*>(data), size);
    Check(size_t(file.Header().Length()) <= textLength);
    Check(HoldsOnlyLineText(file.Header()));

    size_t lines = 0;
    do {
        Check(lines++ <= textLength);
        switch (lines % 4) {
        case 0:
            (void)file.ReadFloat();
            (void)file.ReadInt32();
            Check(size_t(file.ReadString().Length()) <= textLength);
            break;
        case 1:
            (void)file.ReadFloat();
            (void)file.ReadFloat();
            (void)file.ReadFloat();
            break;
        case 2:
            Check(size_t(file.ReadString().Length()) <= textLength);
            (void)file.ReadInt32();
            break;
        default: {
            const PString line = file.ReadLine();
            Check(size_t(line.Length()) <= textLength && HoldsOnlyLineText(line));
            break;
        }
        }
    } while (file.SkipToNextLine());
    Check(file.ReadLine().IsEmpty());
    return 0;
}
