#include "engine/analysis/CSVFile.h"

#include "framework/KernelKit/PStatus.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using test_support::TempFolder;

namespace
{

const std::string kFixtures = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/csv/";

std::string WriteCSVFile(const TempFolder& folder, const std::string& name,
                         const std::string& bytes)
{
    const std::string path = folder.At(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::string ReadCSVText(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

std::vector<std::string> FolderEntries(const TempFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// A spreadsheet's export: CR LF, UTF-8 titles, quoted fields with a comma and
// a doubled quote, a blank line, padding around numbers.
TEST(CSVFileTest, ReadsSpreadsheetExportFieldByField)
{
    CSVFile file((kFixtures + "spectrum.csv").c_str(), false);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_STREQ(file.Header().String(),
                 "\"Partial, name\",Frequency (Hz),Amplitude (dB),Phase (\xc2\xb0)");

    EXPECT_STREQ(file.ReadString().String(), "fundamental");
    EXPECT_FLOAT_EQ(file.ReadFloat(), 100.0f);
    EXPECT_FLOAT_EQ(file.ReadFloat(), -6.5f);
    EXPECT_EQ(file.ReadInt32(), 90);
    EXPECT_TRUE(file.SkipToNextLine());

    EXPECT_STREQ(file.ReadString().String(), "2nd \"\"harmonic\"\"");
    EXPECT_EQ(file.ReadInt32(), 200);
    EXPECT_FLOAT_EQ(file.ReadFloat(), 0.0f);
    EXPECT_FLOAT_EQ(file.ReadFloat(), -45.25f);
    // The blank line is passed over with the line break.
    EXPECT_TRUE(file.SkipToNextLine());

    EXPECT_STREQ(file.ReadString().String(), "Gr\xc3\xb6\xc3\x9f" "e");
    EXPECT_FLOAT_EQ(file.ReadFloat(), 300.125f);
    EXPECT_FLOAT_EQ(file.ReadFloat(), -12.0f);
    EXPECT_FLOAT_EQ(file.ReadFloat(), 0.0f);
    EXPECT_FALSE(file.SkipToNextLine());
    EXPECT_STREQ(file.ReadLine().String(), "");
}

// The header, the next line, and what follows, for the shapes a file's
// start can take. Bytes of 128 and more and tabs are text: a UTF-8 title or
// a tab never splits a line.
TEST(CSVFileTest, HeaderAndLineBreakCases)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* header;
        const char* secondLine;
        bool moreAfterSecond;
    };
    const Case cases[] = {
        {"crlf", "a,b\r\n1,2\r\n3,4\r\n", "a,b", "1,2", true},
        {"lf", "a,b\n1,2\n", "a,b", "1,2", false},
        {"cr only", "a,b\r1,2\r3", "a,b", "1,2", true},
        {"blank lines between", "a\n\n\r\n\n1\n", "a", "1", false},
        {"starts with a line break", "\r\nx,y\r\n5\r\n", "", "x,y", true},
        {"no line break", "only,one,line", "only,one,line", "", false},
        {"utf-8 title", "Phase (\xc2\xb0),Amp\n1,2\n", "Phase (\xc2\xb0),Amp", "1,2", false},
        {"latin-1 byte", "Gr\xf6\xdf" "e\n\xe9t\xe9\n", "Gr\xf6\xdf" "e", "\xe9t\xe9", false},
        {"tab between titles", "freq,\tamp\n1,\t2\n", "freq,\tamp", "1,\t2", false},
        {"other control characters", "a\x0b\x0c" "b\x01\n", "a", "b", false},
    };
    TempFolder folder("csvfile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteCSVFile(folder, "lines.csv", c.bytes);
        CSVFile file(path.c_str(), false);
        ASSERT_EQ(file.InitCheck(), 0);
        EXPECT_STREQ(file.Header().String(), c.header);
        EXPECT_STREQ(file.ReadLine().String(), c.secondLine);
        // From the second line's start: whether a third line follows.
        CSVFile again(path.c_str(), false);
        EXPECT_EQ(again.SkipToNextLine(), c.moreAfterSecond);
    }
}

TEST(CSVFileTest, ReadsNumbersAcrossLines)
{
    TempFolder folder("csvfile");
    CSVFile file(WriteCSVFile(folder, "n.csv", "x,y\r\n1.5, 2.5\r\n3").c_str(), false);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_FLOAT_EQ(file.ReadFloat(), 1.5f);
    EXPECT_FLOAT_EQ(file.ReadFloat(), 2.5f);
    EXPECT_TRUE(file.SkipToNextLine());
    // Last field of the file: no line break and no terminator in the file.
    EXPECT_FLOAT_EQ(file.ReadFloat(), 3.0f);
    EXPECT_FALSE(file.SkipToNextLine());
}

// A field missing at the end of a line reads as 0 and leaves the cursor on
// that line: the number of the next line is not taken for it.
TEST(CSVFileTest, MissingFieldReadsZeroWithoutLeavingTheLine)
{
    const char* const files[] = {
        "h\n1\n7\n",
        "h\n1,\r\n7\r\n",
        "h\n1, \t\n7",
        "h\n1\r\n\r\n7\n",
        "h\n1\x0b\n7\n",
    };
    TempFolder folder("csvfile");
    for (const char* bytes : files) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        CSVFile file(WriteCSVFile(folder, "m.csv", bytes).c_str(), false);
        ASSERT_EQ(file.InitCheck(), 0);
        EXPECT_FLOAT_EQ(file.ReadFloat(), 1.0f);
        EXPECT_FLOAT_EQ(file.ReadFloat(), 0.0f);
        EXPECT_EQ(file.ReadInt32(), 0);
        EXPECT_STREQ(file.ReadString().String(), "");
        ASSERT_TRUE(file.SkipToNextLine());
        EXPECT_EQ(file.ReadInt32(), 7);
    }
}

// Each field is one line "h\n<field>,9\n": the field's value, then the 9
// that follows proves the cursor went past the field's comma.
TEST(CSVFileTest, NumericFieldCases)
{
    struct Case {
        const char* field;
        int integer;
        float number;
    };
    const Case cases[] = {
        {"42", 42, 42.0f},
        {"-7", -7, -7.0f},
        {"+3", 3, 3.0f},
        {" \t8", 8, 8.0f},
        {"3.75", 3, 3.75f},
        {".5", 0, 0.5f},
        {"1e3", 1, 1000.0f},
        {"12abc", 12, 12.0f},
        {"abc", 0, 0.0f},
        {"\"5\"", 0, 0.0f},
        {"-", 0, 0.0f},
        {"99999999999", INT_MAX, 99999999999.0f},
        {"-99999999999", INT_MIN, -99999999999.0f},
        {"1e39", 1, INFINITY},
        {"\xc2\xb0" "5", 0, 0.0f},
    };
    TempFolder folder("csvfile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string path =
            WriteCSVFile(folder, "f.csv", std::string("h\n") + c.field + ",9\n");
        CSVFile ints(path.c_str(), false);
        EXPECT_EQ(ints.ReadInt32(), c.integer);
        EXPECT_EQ(ints.ReadInt32(), 9);
        CSVFile floats(path.c_str(), false);
        EXPECT_FLOAT_EQ(floats.ReadFloat(), c.number);
        EXPECT_FLOAT_EQ(floats.ReadFloat(), 9.0f);
    }
}

// A field and what the rest of the line reads as afterwards.
TEST(CSVFileTest, StringFieldCases)
{
    struct Case {
        const char* line;
        const char* value;
        const char* rest;
    };
    const Case cases[] = {
        {"plain,next", "plain", "next"},
        {"  padded text ,next", "padded text ", "next"},
        {"\"a, b\",next", "a, b", "next"},
        {"\"say \"\"hi\"\"\",next", "say \"\"hi\"\"", "next"},
        {"\"back\\\"slash\",next", "back\\\"slash", "next"},
        {"\"\",next", "", "next"},
        {"\"spaced\" \t , next", "spaced", " next"},
        {"\"after\"x,next", "after", "x,next"},
        {"last", "last", ""},
        {",next", "", "next"},
    };
    TempFolder folder("csvfile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CSVFile file(WriteCSVFile(folder, "s.csv", std::string("h\n") + c.line + "\nz\n").c_str(),
                     false);
        EXPECT_STREQ(file.ReadString().String(), c.value);
        EXPECT_STREQ(file.ReadLine().String(), c.rest);
        EXPECT_STREQ(file.ReadLine().String(), "z");
    }
}

// Unclosed quotes and files that end inside a field stop at the end of the
// text, also when the file's last byte belongs to the field.
TEST(CSVFileTest, FieldsRunningToTheEndOfTheFile)
{
    TempFolder folder("csvfile");
    {
        CSVFile file(
            WriteCSVFile(folder, "q.csv", "h\n\"open, \"\"run\ninto the next line").c_str(), false);
        EXPECT_STREQ(file.ReadString().String(), "open, \"\"run\ninto the next line");
        EXPECT_FALSE(file.SkipToNextLine());
    }
    {
        CSVFile file(WriteCSVFile(folder, "b.csv", "h\n\"tail\\\"").c_str(), false);
        EXPECT_STREQ(file.ReadString().String(), "tail\\\"");
    }
    {
        CSVFile file(WriteCSVFile(folder, "d.csv", "h\n1.25e").c_str(), false);
        EXPECT_FLOAT_EQ(file.ReadFloat(), 1.25f);
        EXPECT_FLOAT_EQ(file.ReadFloat(), 0.0f);
    }
    {
        // A zero byte ends the text.
        CSVFile file(WriteCSVFile(folder, "z.csv",
                                  std::string("h\n12", 4) + std::string(1, '\0') + "34\n56\n")
                         .c_str(),
                     false);
        EXPECT_EQ(file.ReadInt32(), 12);
        EXPECT_FALSE(file.SkipToNextLine());
    }
    {
        // One line of 2 MiB without an end.
        const std::string line(2 << 20, 'x');
        CSVFile file(WriteCSVFile(folder, "long.csv", line).c_str(), false);
        ASSERT_EQ(file.InitCheck(), 0);
        EXPECT_EQ(file.Header().Length(), int(line.size()));
        EXPECT_FALSE(file.SkipToNextLine());
    }
}

// A reader that could not load its file has a failure status and reads as
// an empty file.
TEST(CSVFileTest, FailedLoadReadsAsEmpty)
{
    TempFolder folder("csvfile");
    const std::string fifo = folder.At("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string tooLarge = folder.At("large.csv");
    {
        // Sparse: no disk space and, for the reader, no allocation.
        std::ofstream out(tooLarge, std::ios::binary);
    }
    std::filesystem::resize_file(tooLarge, CSVFile::kMaxFileBytes + 1);

    struct Case {
        const char* name;
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"missing", folder.At("missing.csv"), kStatusEntryNotFound},
        {"empty", WriteCSVFile(folder, "empty.csv", ""), -1},
        {"folder", folder.Path(), kStatusIsAFolder},
        {"fifo", fifo, kStatusNotARegularFile},
        {"above the limit", tooLarge, kStatusFileTooLarge},
        {"empty path", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSVFile file(c.path.c_str(), false);
        EXPECT_EQ(file.InitCheck(), c.status);
        EXPECT_STREQ(file.Header().String(), "");
        EXPECT_STREQ(file.ReadLine().String(), "");
        EXPECT_EQ(file.ReadInt32(), 0);
        EXPECT_EQ(file.ReadFloat(), 0.0f);
        EXPECT_STREQ(file.ReadString().String(), "");
        EXPECT_FALSE(file.SkipToNextLine());
    }
    // The reader wrote nothing, not even into the file it could not read.
    EXPECT_EQ(std::filesystem::file_size(tooLarge), std::uintmax_t(CSVFile::kMaxFileBytes + 1));
    EXPECT_FALSE(std::filesystem::exists(folder.At("missing.csv")));
}

// Reading needs read permission only. Run in a child that drops root, which
// would otherwise be allowed to open the file for writing.
TEST(CSVFileTest, ReadsFileWithoutWritePermission)
{
    TempFolder folder("csvfile");
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    const std::string path = WriteCSVFile(folder, "readonly.csv", "a,b\n1,2\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // Where the fault cannot be shown (the file stays writable, or the
        // temporary folder is closed to this user), the test is skipped.
        const int writable = open(path.c_str(), O_RDWR);
        if (writable >= 0 || access(path.c_str(), R_OK) != 0)
            _exit(2);
        CSVFile file(path.c_str(), false);
        const bool read = file.InitCheck() == 0 && file.Header() == "a,b" &&
                          file.ReadInt32() == 1 && file.ReadInt32() == 2;
        _exit(read ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot make a file that this process may only read";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CSVFileTest, WriterProducesExactBytes)
{
    TempFolder folder("csvfile");
    const std::string path = folder.At("out.csv");
    {
        CSVFile file(path.c_str(), true);
        EXPECT_EQ(file.InitCheck(), 0);
        file.WriteLine(PString("Harmonic,Amplitude"));
        file.AddInt32(42);
        file.AddFloat(0.5f);
        file.AddString("x");
        file.AddNewline();
        file.AddInt32(INT_MIN);
        file.AddFloat(1234.5678f);
        file.AddFloat(-1.25f);
        file.AddFloat(1e-7f);
        file.AddFloat(-FLT_MAX);
        file.AddString(nullptr);
        file.AddString("a \"b\", c");
    }
    EXPECT_EQ(ReadCSVText(path), "Harmonic,Amplitude\r\n"
                                 "42,0.500000,\"x\"\r\n"
                                 "-2147483648,1234.567749,-1.250000,0.000000,"
                                 "-340282346638528859811704183484516925440.000000,"
                                 "\"\"\"a \"b\", c\"");
}

TEST(CSVFileTest, WrittenFileReadsBackIdentically)
{
    struct Row {
        const char* name;
        int harmonic;
        float amplitude;
        float phase;
    };
    const Row rows[] = {
        {"fundamental", 1, 1.0f, 0.0f},
        {"Gr\xc3\xb6\xc3\x9f" "e, zweite", 2, 0.5f, -0.25f},
        {"", -3, 0.015625f, 1000.125f},
        {"tab\there", INT_MAX, -123456.5f, 3.0f},
    };
    TempFolder folder("csvfile");
    const std::string path = folder.At("roundtrip.csv");
    {
        CSVFile writer(path.c_str(), true);
        writer.WriteLine(PString("Harmonic,Amplitude,Phase (\xc2\xb0),Name"));
        for (const Row& row : rows) {
            writer.AddInt32(row.harmonic);
            writer.AddFloat(row.amplitude);
            writer.AddFloat(row.phase);
            writer.AddString(row.name);
            writer.AddNewline();
        }
        ASSERT_EQ(writer.Save(), 0);
    }
    CSVFile reader(path.c_str(), false);
    ASSERT_EQ(reader.InitCheck(), 0);
    EXPECT_STREQ(reader.Header().String(), "Harmonic,Amplitude,Phase (\xc2\xb0),Name");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reader.ReadInt32(), row.harmonic);
        EXPECT_EQ(reader.ReadFloat(), row.amplitude);
        EXPECT_EQ(reader.ReadFloat(), row.phase);
        EXPECT_STREQ(reader.ReadString().String(), row.name);
        EXPECT_EQ(reader.SkipToNextLine(), &row != &rows[std::size(rows) - 1]);
    }
}

// The file is replaced whole through a temporary file: a failed save keeps
// the old content, and nothing is left beside it.
TEST(CSVFileTest, WriterReplacesFileWhole)
{
    TempFolder folder("csvfile");
    const std::string path = WriteCSVFile(folder, "data.csv", "old,content,that,is,longer\r\n");
    {
        CSVFile writer(path.c_str(), true);
        writer.WriteLine(PString("new"));
    }
    EXPECT_EQ(ReadCSVText(path), "new\r\n");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"data.csv"});

    // A writer with nothing added still stores its (empty) text.
    {
        CSVFile writer(path.c_str(), true);
    }
    EXPECT_EQ(ReadCSVText(path), "");

    CSVFile missingFolder(folder.At("no/such/folder.csv").c_str(), true);
    missingFolder.AddInt32(1);
    EXPECT_EQ(missingFolder.Save(), -1);

    // A reader never writes.
    WriteCSVFile(folder, "read.csv", "keep\n");
    {
        CSVFile reader(folder.At("read.csv").c_str(), false);
        EXPECT_EQ(reader.Save(), -1);
    }
    EXPECT_EQ(ReadCSVText(folder.At("read.csv")), "keep\n");
}

// A host may switch the process to a locale whose decimal separator is a
// comma; the file's numbers keep the point both ways.
TEST(CSVFileTest, NumbersKeepTheDecimalPointUnderACommaLocale)
{
    TempFolder folder("csvfile");
    const int made = test_support::MakeCommaLocale(folder.Path());
    if (setenv("LOCPATH", folder.Path().c_str(), 1) != 0 ||
        std::setlocale(LC_ALL, test_support::kCommaLocale) == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no comma locale can be made here (localedef: " << made << ")";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string formatted = probe;

    const std::string path = folder.At("locale.csv");
    {
        CSVFile writer(path.c_str(), true);
        writer.WriteLine(PString("v"));
        writer.AddFloat(0.5f);
        writer.AddFloat(-2.25f);
    }
    const std::string written = ReadCSVText(path);
    CSVFile reader(path.c_str(), false);
    const float first = reader.ReadFloat();
    const float second = reader.ReadFloat();
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");

    ASSERT_EQ(formatted, "0,5") << "the locale is not in effect";
    EXPECT_EQ(written, "v\r\n0.500000,-2.250000,");
    EXPECT_FLOAT_EQ(first, 0.5f);
    EXPECT_FLOAT_EQ(second, -2.25f);
}
