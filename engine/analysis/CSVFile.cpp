/*
 * Reads and writes comma-separated text that is held in memory as a whole. In read mode the
 * constructor loads the file and takes its first line as the header; field reads then advance one
 * cursor, and SkipToNextLine moves it to the next row. Field reads do not step over a line break
 * that ends a field, so a row that is too short yields zeros or empty strings until SkipToNextLine
 * is called. In write mode text is only appended, and the file changes in Save, which the
 * destructor calls for unsaved text.
 */
#include "engine/analysis/CSVFile.h"

#include "framework/UtilityKit/PCLocale.h"
#include "framework/UtilityKit/PReadFile.h"
#include "framework/UtilityKit/PSaveFile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace
{

// Tab and every byte from space up are text: UTF-8 sequences (bytes of 128
// and above) belong to their line, and tabs may stand between fields.
bool IsText(unsigned char c)
{
    return c >= 32 || c == '\t';
}

// The end of the text (zero) is neither text nor a line break.
bool IsLineBreak(unsigned char c)
{
    return c != 0 && !IsText(c);
}

// Zero counts as an end too, so scans over the last field stop at the terminator of the text.
bool EndsField(char c)
{
    return c == ',' || c == '\r' || c == '\n' || c == '\0';
}

} // namespace

CSVFile::CSVFile(char const* path, bool write) : fWrite(write), fPath(path)
{
    if (!fWrite) {
        fStatus = LoadFile();
        if (fStatus == 0)
            fHeader = ReadLine();
    }
}

// The status is dropped here, so a caller who needs to know whether writing worked has to call
// Save first.
CSVFile::~CSVFile()
{
    if (fWrite && fUnsaved)
        (void)Save();
}

int CSVFile::LoadFile()
{
    // Read-only: reading needs no write permission.
    int descriptor = -1;
    long long size = 0;
    int status = p_open_file_for_reading(fPath.String(), kMaxFileBytes, &descriptor, &size);
    if (status != 0)
        return status;
    // An empty file has no header line and counts as a failure; the descriptor is closed on this
    // path as well.
    if (size == 0) {
        close(descriptor);
        return -1;
    }
    fText.resize(static_cast<std::size_t>(size));
    status = p_read_file_bytes(descriptor, fText.data(), fText.size());
    close(descriptor);
    if (status != 0) {
        // Swapping with an empty string releases the memory and leaves no partly read text for the
        // read methods.
        std::string().swap(fText);
        return status;
    }
    // A zero byte ends the text, as in any C text.
    fText.resize(::strnlen(fText.c_str(), fText.size()));
    return 0;
}

// --- reading -----------------------------------------------------------------

PString CSVFile::ReadLine()
{
    char const* text = fText.c_str();
    const std::size_t start = fCursor;
    std::size_t end = start;
    while (IsText(static_cast<unsigned char>(text[end])))
        end++;
    // The cursor passes the whole line and all breaks after it, so CR LF counts as one break and
    // empty lines vanish. The cut to PString::kMaxLength below shortens only the result.
    fCursor = end;
    while (IsLineBreak(static_cast<unsigned char>(text[fCursor])))
        fCursor++;
    const std::size_t length = std::min(end - start, static_cast<std::size_t>(PString::kMaxLength));
    return PString(text + start, static_cast<int>(length));
}

void CSVFile::SkipBlanks()
{
    while (fText.c_str()[fCursor] == ' ' || fText.c_str()[fCursor] == '\t')
        fCursor++;
}

void CSVFile::FinishNumericField()
{
    // Drops whatever the number parser did not use: "12abc,7" reads as 12, and the cursor lands on
    // the 7.
    char const* text = fText.c_str();
    while (!EndsField(text[fCursor]))
        fCursor++;
    if (text[fCursor] == ',')
        fCursor++;
}

bool CSVFile::NumberMayStartAtCursor() const
{
    // strtol and strtod skip line breaks as white space. Without this test an empty field at the
    // end of a row would return the first number of the next row.
    const unsigned char c = static_cast<unsigned char>(fText.c_str()[fCursor]);
    return c != 0 && c != ' ' && !(c >= '\t' && c <= '\r');
}

int CSVFile::ReadInt32()
{
    SkipBlanks();
    long long value = 0;
    if (NumberMayStartAtCursor()) {
        char const* start = fText.c_str() + fCursor;
        const locale_t cLocale = p_c_locale();
        value = cLocale != static_cast<locale_t>(0) ? ::strtoll_l(start, nullptr, 10, cLocale)
                                                    : std::strtoll(start, nullptr, 10);
    }
    FinishNumericField();
    // Limits instead of wrapping: 3000000000 becomes INT_MAX.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

float CSVFile::ReadFloat()
{
    SkipBlanks();
    double value = 0.0;
    if (NumberMayStartAtCursor()) {
        char const* start = fText.c_str() + fCursor;
        const locale_t cLocale = p_c_locale();
        value = cLocale != static_cast<locale_t>(0) ? ::strtod_l(start, nullptr, cLocale)
                                                    : std::strtod(start, nullptr);
    }
    FinishNumericField();
    return static_cast<float>(value);
}

PString CSVFile::ReadString()
{
    SkipBlanks();
    char const* text = fText.c_str();
    std::size_t start = fCursor;
    std::size_t end = start;
    // Between quotes, commas and line breaks are ordinary text. A quote after a backslash or a
    // doubled quote does not end the field, and both marks stay in the result as written. Without
    // a closing quote the field runs to the end of the text.
    if (text[start] == '"') {
        start++;
        end = start;
        while (text[end] != '\0') {
            if (text[end] == '"') {
                // text[end - 1] is at worst the opening quote.
                if (text[end - 1] == '\\') {
                    end++;
                    continue;
                }
                if (text[end + 1] == '"') {
                    end += 2;
                    continue;
                }
                break;
            }
            end++;
        }
        fCursor = end;
        if (text[fCursor] == '"')
            fCursor++;
        SkipBlanks();
    } else {
        // Blanks before the comma belong to an unquoted field; only leading ones are skipped.
        while (!EndsField(text[end]))
            end++;
        fCursor = end;
    }
    if (text[fCursor] == ',')
        fCursor++;
    const std::size_t length = std::min(end - start, static_cast<std::size_t>(PString::kMaxLength));
    return PString(text + start, static_cast<int>(length));
}

// False means no row is left, either because the cursor was at the end already or because the row
// just passed was the last. At the start of an unread row this skips that row.
bool CSVFile::SkipToNextLine()
{
    char const* text = fText.c_str();
    if (text[fCursor] == '\0')
        return false;
    while (IsText(static_cast<unsigned char>(text[fCursor])))
        fCursor++;
    while (IsLineBreak(static_cast<unsigned char>(text[fCursor])))
        fCursor++;
    return text[fCursor] != '\0';
}

// --- writing -----------------------------------------------------------------

void CSVFile::WriteLine(const PString& line)
{
    fText += line.String();
    fText += "\r\n";
    fUnsaved = true;
}

void CSVFile::AddNewline()
{
    fText += "\r\n";
    fUnsaved = true;
}

void CSVFile::AddInt32(int value)
{
    // The longest value, -2147483648 with comma and zero, takes 13 characters.
    char number[16];
    std::snprintf(number, sizeof number, "%d,", value);
    fText += number;
    fUnsaved = true;
}

void CSVFile::AddFloat(float value)
{
    // The widest value, -FLT_MAX, takes 48 characters with its comma.
    char number[64];
    const locale_t cLocale = p_c_locale();
    // snprintf takes its decimal separator from the current locale, and a comma there would split
    // the field. uselocale switches this thread only, and the previous locale is put back right
    // after.
    const locale_t previous = cLocale != static_cast<locale_t>(0) ? ::uselocale(cLocale)
                                                                   : static_cast<locale_t>(0);
    std::snprintf(number, sizeof number, "%.6f,", static_cast<double>(value));
    if (previous != static_cast<locale_t>(0))
        ::uselocale(previous);
    fText += number;
    fUnsaved = true;
}

void CSVFile::AddString(char const* text)
{
    fText += '"';
    // Null text becomes an empty pair of quotes.
    if (text != nullptr)
        fText += text;
    fText += '"';
    fUnsaved = true;
}

int CSVFile::Save()
{
    if (!fWrite)
        return -1;
    const int status = p_save_file_atomically(fPath.String(), fText.data(), fText.size());
    // After a failure the text stays marked as unsaved, so a later Save or the destructor tries
    // again.
    if (status == 0)
        fUnsaved = false;
    return status;
}
