/*
 * Builds the subject, the body and finally the mailto link of a report. Text is escaped exactly
 * once: the body is escaped piece by piece while it is assembled, whereas the subject stays plain
 * until MakeProblemReportAddress escapes it. Passing a plain body or an escaped subject to that
 * function would break the link or garble the text.
 */
#include "editor/settings/ProblemReport.h"

#include "presets/SynthPreset.h"

#include <cinttypes>
#include <cstring>
#include <string>

namespace
{

bool IsKeptInReport(unsigned char c)
{
    // strchr also finds the terminating null of its string, so a zero byte has to be ruled out
    // first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("-._~!$'()*,;:@/=", c) != nullptr);
}

void AppendReportEscaped(std::string& out, char const* text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (text == nullptr)
        return;
    for (char const* p = text; *p != '\0'; ++p) {
        // As a signed char, a byte above 0x7F would be negative and index outside kHex. The byte
        // 0xC3 becomes "%C3": 0xC3 >> 4 is 12, 'C', and 0xC3 & 15 is 3.
        const auto c = static_cast<unsigned char>(*p);
        if (IsKeptInReport(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

} // namespace

void AppendMailEscaped(PString& out, char const* text)
{
    std::string escaped;
    AppendReportEscaped(escaped, text);
    out += escaped.c_str();
}

PString MakeProblemReportSubject(char const* version, unsigned machineNumber)
{
    return PStringF("Vaxo v%s (x64) Bug Report (#%X)", version != nullptr ? version : "",
                    machineNumber);
}

PString MakeProblemReportBody(PString const& systemLine, PString const& processorInfo,
                              SynthPreset const& preset)
{
    std::string body;
    AppendReportEscaped(body, systemLine.String());
    // Appended directly, as it is escaped already; the escaper would turn its '%' into "%25". The
    // line breaks inside presetLine are raw and do go through it.
    body += "%0D%0A";
    AppendReportEscaped(body, processorInfo.String());
    const PString presetLine =
        PStringF("Preset name: '%s', author: '%s', sw=%X, type=%X, tags=%" PRIX64 ", id=%" PRIX64
                 "\r\nPreset file name: '%s'\r\n",
                 preset.name.String(), preset.author.String(), unsigned{preset.version},
                 preset.instrument_type, preset.tags, preset.id, preset.file_name.String());
    AppendReportEscaped(body, presetLine.String());
    body += "%0D%0A";
    AppendReportEscaped(body,
                        "Explain issue here... (if you share a preset with the [Bug Report] tag, "
                        "only the author will see it)");
    return PString(body);
}

PString MakeProblemReportAddress(char const* address, PString const& subject,
                                 PString const& escapedBody)
{
    PString link = "mailto:";
    AppendMailEscaped(link, address);
    link += "?subject=";
    AppendMailEscaped(link, subject.String());
    link += "&body=";
    // Added as it stands, since a second pass would escape every '%' in it again.
    link += escapedBody;
    return link;
}
