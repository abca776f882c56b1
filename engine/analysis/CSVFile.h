#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstddef>
#include <string>

// CSVFile: a comma-separated text file, either read from the file field by
// field and line by line (reader), or built up in memory and stored as the
// file's whole content (writer). The spectrum-frame import reads its CSV
// files with it.
//
// Reader: the whole file is loaded at construction (read-only access, at
// most kMaxFileBytes; a zero byte ends the text) and its first line becomes
// the header; the cursor then stands at the start of the second line. A
// line is a run of text bytes: tab and every byte from space up, so UTF-8
// text never breaks a line. Every other byte but zero (CR, LF and the other
// control characters) is a line break, and runs of them (blank lines
// included) separate two lines. Numbers are read with the decimal point '.'
// whatever the process's locale.
//
// Writer: the Add and Write calls append to the text in memory; Save, or
// else the destructor, replaces the file by the text through a temporary
// file and a rename, so a failed write never damages an existing file.
//
// Used by one thread at a time. Not copyable: a writer owns its pending file.
class CSVFile
{
public:
    // Larger files are refused (kStatusFileTooLarge) before anything is
    // allocated, which bounds the memory of one reader.
    static constexpr long long kMaxFileBytes = 64LL << 20;

    // Stores the path; a reader loads the file.
    CSVFile(char const* path, bool write);
    CSVFile(const CSVFile&) = delete;
    CSVFile& operator=(const CSVFile&) = delete;
    // A writer whose text changed since its last Save stores it now; errors
    // go unreported here (call Save to learn of them). A reader writes
    // nothing.
    ~CSVFile();

    // 0 when the reader holds the file's text (a writer: 0). Otherwise the
    // file layer's status (framework/KernelKit/PStatus.h), or -1 for an empty
    // file; the text and header are then empty, reads give 0 or empty
    // texts and SkipToNextLine gives false.
    [[nodiscard]] int InitCheck() const { return fStatus; }
    // The reader's first line; empty for a file that begins with a line break.
    const PString& Header() const { return fHeader; }

    // --- reading ------------------------------------------------------------
    // The rest of the current line; the cursor moves to the start of the
    // next line. Empty at the end of the text.
    PString ReadLine();
    // The next field as a decimal integer (clamped into 32 bits) or a number.
    // Leading spaces and tabs are skipped; a field that does not begin with a
    // number, and a field missing at the end of a line, read as 0. The cursor
    // moves to the next ',', CR, LF or the end and past that ','; it never
    // leaves the current line.
    int ReadInt32();
    float ReadFloat();
    // The next field as text, after leading spaces and tabs. A field that
    // begins with '"' runs to the next '"' that is neither preceded by a
    // backslash nor doubled (a doubled quote is passed over as a pair; an
    // unclosed field runs to the end of the text); the characters between the
    // quotes come back unchanged, and the closing quote, spaces, tabs and one
    // ',' are skipped. Any other field runs up to the next ',', CR, LF or the
    // end, and a ',' that follows is skipped.
    PString ReadString();
    // Moves to the start of the next line; false when no text follows.
    bool SkipToNextLine();

    // --- writing ------------------------------------------------------------
    // The line followed by "\r\n".
    void WriteLine(const PString& line);
    void AddNewline();
    // The value in decimal followed by ','.
    void AddInt32(int value);
    // The value as "%.6f," with the decimal point '.'.
    void AddFloat(float value);
    // The text between double quotes, no ',' after it; quotes inside are not
    // escaped. A null text writes "".
    void AddString(char const* text);
    // Replaces the file by the text now. 0, or -1 when the file could not be
    // written (the old file, if any, is then untouched) and for a reader.
    [[nodiscard]] int Save();

private:
    int LoadFile();
    // Skips spaces and tabs from the cursor.
    void SkipBlanks();
    // Moves the cursor to the next ',', CR, LF or the end and past that ','.
    void FinishNumericField();
    // True when a number may be read at the cursor: the converters would
    // otherwise skip white space, line breaks included, and read a number of
    // a later line.
    bool NumberMayStartAtCursor() const;

    bool fWrite;
    // The file's text (reader) or the text built so far (writer); its
    // terminating zero marks the end for every reading operation.
    std::string fText;
    PString fHeader;
    std::size_t fCursor = 0;
    PString fPath;
    int fStatus = 0;
    // A writer's text has changed since it was last stored.
    bool fUnsaved = true;
};
