/*
 * Collects descriptive text about the build, the processor and the operating system. Missing
 * information shortens the text rather than failing: a build date that does not format, an empty
 * presenter name, an unreadable os-release or a failed uname simply leaves its part out.
 * GetSystemInfoLine reads the file and leaves the parsing to ParsePrettyName, which works on a
 * plain buffer and so needs no file.
 */
#include "editor/settings/ProcessorInfo.h"

#include "framework/KernelKit/PCPUFeatures.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/window/UIWindowBase.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

// The build passes both (editor/CMakeLists.txt); a build without them still
// compiles and says so.
#ifndef VAXO_VERSION_TEXT
#define VAXO_VERSION_TEXT "0.0.0"
#endif
#ifndef VAXO_BUILD_DATE
// Zero is no date: FormatBuildDate returns an empty text for it, and the "Built on" part is
// dropped.
#define VAXO_BUILD_DATE 0
#endif

namespace
{

// os-release is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxOSReleaseBytes = 64 * 1024;

} // namespace

char const* VaxoVersionText()
{
    return VAXO_VERSION_TEXT;
}

PString FormatBuildDate(long yyyymmdd)
{
    static constexpr char const* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 20250906 splits into year 2025, month 2009 % 100... that is, 202509 % 100 = 9, and day 6,
    // giving "Sep  6 2025".
    const long year = yyyymmdd / 10000;
    const long month = (yyyymmdd / 100) % 100;
    const long day = yyyymmdd % 100;
    // The month must be within 1 to 12 before it indexes kMonths below. The limit on the year
    // keeps it to four digits, so the text always fits its 16 bytes.
    if (yyyymmdd <= 0 || year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > 31)
        return PString();
    char text[16];
    std::snprintf(text, sizeof text, "%s %2ld %ld", kMonths[month - 1], day, year);
    return PString(text);
}

PString GetExtendedVersionInfo(UIWindowBase* window, bool withName, bool withVersion,
                               bool withBuildDate)
{
    std::string text;
    if (withName)
        text += "Vaxo ";
    if (withVersion) {
        text += "Version ";
        text += VaxoVersionText();
        text += " ";
    }
    text += "(VST3 Linux x64";
    // What presents the window: the renderer's name, or the window
    // surface's when the window has no renderer.
    if (auto* sdl = dynamic_cast<UIWindowSDL*>(window)) {
        const PString presenter = sdl->PresenterName();
        if (!presenter.IsEmpty()) {
            text += " ";
            text += presenter.String();
        }
    }
    text += ")";
    if (withBuildDate) {
        const PString date = FormatBuildDate(VAXO_BUILD_DATE);
        if (!date.IsEmpty()) {
            text += " (Built on ";
            text += date.String();
            text += ")";
        }
    }
    return PString(text);
}

PString GetProcessorInfo()
{
    auto d = [](CPUFeature feature) { return TestCPUFeature(feature) ? 1 : 0; };
    // The standard library returns 0 when it cannot tell the count, and the text then shows 0.
    const unsigned threads = std::thread::hardware_concurrency();
    PString text = "Processor Info: Vendor: ";
    text += CPUVendorIDString();
    text += PStringF(", Family: %d, Model: %d\r\n", CPUFamily(), CPUModelNum());
    text += PStringF("SSE3=%d, SSSE3=%d, SSE4_1=%d, SSE4_2=%d", d(CPUFeature::kSSE3),
                     d(CPUFeature::kSSSE3), d(CPUFeature::kSSE4_1), d(CPUFeature::kSSE4_2));
    text += PStringF(", AVX=%d, AVX2=%d, AVX512F=%d", d(CPUFeature::kAVX), d(CPUFeature::kAVX2),
                     d(CPUFeature::kAVX512F));
    text += PStringF("\r\nHardware concurrency: %d\r\n", static_cast<int>(threads));
    return text;
}

PString ParsePrettyName(char const* text, std::size_t length)
{
    if (text == nullptr)
        return PString();
    static constexpr char kKey[] = "PRETTY_NAME=";
    constexpr std::size_t kKeyLength = sizeof kKey - 1;
    std::size_t lineStart = 0;
    while (lineStart < length) {
        std::size_t lineEnd = lineStart;
        while (lineEnd < length && text[lineEnd] != '\n')
            lineEnd++;
        // The length is compared first, so that the key comparison stays inside the line; the
        // buffer need not end in a null. The key must stand at the very start of the line.
        if (lineEnd - lineStart >= kKeyLength &&
            std::string(text + lineStart, kKeyLength) == kKey) {
            std::size_t p = lineStart + kKeyLength;
            char quote = 0;
            if (p < lineEnd && (text[p] == '"' || text[p] == '\''))
                quote = text[p++];
            std::string value;
            // The limit counts the bytes kept, so dropped control bytes and undone backslashes do
            // not use it up.
            for (; p < lineEnd && value.size() < kMaxPrettyNameLength; p++) {
                char c = text[p];
                if (quote != 0 && c == quote)
                    break;
                // Takes the byte after a backslash literally, so an escaped quote does not end the
                // value: a\"b gives a"b. A backslash that ends the line has nothing to escape and
                // is kept.
                if (c == '\\' && p + 1 < lineEnd)
                    c = text[++p];
                // The text goes into a mail and onto the page: no control
                // bytes, which could start lines or fields of their own.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    continue;
                value += c;
            }
            // The first matching line decides, even if its value is empty.
            return PString(value);
        }
        // Steps over the newline. After a last line without one this lands past length, which ends
        // the loop.
        lineStart = lineEnd + 1;
    }
    return PString();
}

PString GetSystemInfoLine()
{
    std::string line = "Linux";
    for (char const* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue;
        std::string content(static_cast<std::size_t>(kMaxOSReleaseBytes), '\0');
        file.read(content.data(), kMaxOSReleaseBytes);
        // A file shorter than the buffer ends the read early and puts the stream in a failed
        // state, which is expected; gcount still tells how many bytes arrived, and the zero
        // padding after them is cut off.
        content.resize(static_cast<std::size_t>(file.gcount()));
        const PString name = ParsePrettyName(content.data(), content.size());
        // A file that opens but yields no name does not stop the search; the next path is tried.
        if (!name.IsEmpty()) {
            line += " ";
            line += name.String();
            break;
        }
    }
    utsname names{};
    if (uname(&names) == 0 && names.release[0] != '\0') {
        line += " (";
        line += names.release;
        line += ")";
    }
    return PString(line);
}
