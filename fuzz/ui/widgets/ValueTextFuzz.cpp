#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIValueText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Formats come from module and preset data, typed texts from the user: the
// input is a format, a NUL and a typed text (a missing NUL makes it all a
// format). Every value-text function must stay inside its buffers and
// terminate its text; the text of a mail link is composed from the same
// bytes, and what is handed on must be a URL of its own characters only.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr float kValues[] = {0.0f,    -0.5f,   0.257f,   60.0f,   -1.0f,     320.0f, -75.0f,
                             1e30f,   -1e30f,  INFINITY, NAN,     2147483648.0f, -4.0f};

void RenderAll(const char* format)
{
    char out[64];
    for (float value : kValues) {
        std::memset(out, 0x7F, sizeof out);
        const int status = RenderOneValue(out, sizeof out, format, value);
        Check(std::memchr(out, 0, sizeof out) != nullptr);
        Check(status == kValueTextOK || status < 0);
        for (float second : {0.0f, NAN, -1e30f}) {
            std::memset(out, 0x7F, sizeof out);
            (void)RenderTwoValues(out, sizeof out, format, value, second);
            Check(std::memchr(out, 0, sizeof out) != nullptr);
        }
        // A one-byte buffer still gets its terminator.
        char one = 0x7F;
        (void)RenderOneValue(&one, 1, format, value);
        Check(one == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string format = input.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);

    RenderAll(format.c_str());
    (void)ValueForString(text.c_str(), format.c_str());
    (void)ValueForString(text.c_str(), nullptr);
    (void)ValueForString(format.c_str(), "%8s");
    (void)ValueForString(format.c_str(), "%0dB dB");
    for (int eighths : {int(size) - 64, -int(size) * 977, int(size) * 131071})
        Check(std::strlen(ConvertEightsBeatsToString(eighths, true)) < 64 &&
              std::strlen(ConvertEightsBeatsToString2(eighths, false)) < 64);

    std::string launched;
    UIURLString::SetLauncher([&launched](const char* address) {
        launched = address;
        return UIURLString::kLaunchOK;
    });
    if (UIURLString::LaunchEMail(text.c_str(), format.c_str(), text.c_str()) ==
        UIURLString::kLaunchOK) {
        // One subject and one body: user text adds no field.
        Check(launched.rfind("mailto:", 0) == 0);
        Check(launched.find('?') == launched.rfind("?subject="));
        Check(launched.find('&') == launched.rfind("&body="));
        for (unsigned char c : launched)
            Check(c > 0x20 && c < 0x7F);
    }
    (void)UIURLString::LaunchWebBrowser(format.c_str());
    UIURLString::SetLauncher({});
    return 0;
}
