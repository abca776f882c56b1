#include "ui/widgets/UIURLString.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/colour/UIDrawingColor.h"
#include "ui/window/UIWindowBase.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace
{

constexpr UIFlags kLinkFlags = UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE |
                               UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                               UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS;

// --- addresses ---------------------------------------------------------------

char AsciiLowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (AsciiLowerCase(*text) != *prefix)
            return false;
    }
    return true;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The schemes a link may open; anything else (a file path above all, which
// xdg-open would open as such) is refused.
enum class Scheme { kNone, kWeb, kMail };

Scheme SchemeOf(const char* address)
{
    if (StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://"))
        return Scheme::kWeb;
    if (StartsWithIgnoringCase(address, "mailto:"))
        return Scheme::kMail;
    return Scheme::kNone;
}

// The bytes of a URL: printable ASCII without the blank and the characters
// a URL never holds unescaped.
bool IsURLByte(unsigned char c)
{
    return c > 0x20 && c < 0x7F && std::strchr("\"<>\\^`{|}", c) == nullptr;
}

int CheckAddress(const char* address)
{
    if (address == nullptr)
        return UIURLString::kLaunchRefused;
    const Scheme scheme = SchemeOf(address);
    if (scheme == Scheme::kNone)
        return UIURLString::kLaunchRefused;
    std::size_t length = 0;
    for (const char* p = address; *p != '\0'; ++p, ++length) {
        if (length >= UIURLString::kMaxAddressLength)
            return UIURLString::kLaunchTooLong;
        if (!IsURLByte(static_cast<unsigned char>(*p)))
            return UIURLString::kLaunchRefused;
        if (*p == '%' && !(IsHexDigit(p[1]) && IsHexDigit(p[2])))
            return UIURLString::kLaunchRefused;
    }
    if (scheme == Scheme::kWeb) {
        // A host must follow the two slashes.
        const char* host = std::strstr(address, "//") + 2;
        if (*host == '\0' || std::strchr("/?#", *host) != nullptr)
            return UIURLString::kLaunchRefused;
    }
    return UIURLString::kLaunchOK;
}

// Kept as they are in a mail link: the unreserved characters and a few that
// mean nothing inside a field; everything else is percent-encoded (the
// field separators '&', '=', '?', '#', the escape '%', '+' which some
// programs read as a blank, blanks, control bytes and UTF-8 bytes).
bool IsKeptInMail(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("-._~!$()*/;@", c) != nullptr);
}

// Appends the percent-encoded text. In the body line breaks (also the
// escaped "%0D%0A" that callers write) become "%0D%0A", as mail links carry
// them. False once the link would grow beyond the limit.
bool AppendEncoded(std::string& out, const char* text, bool body)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char* p = text; *p != '\0'; ++p) {
        if (out.size() > UIURLString::kMaxAddressLength)
            return false;
        const auto c = static_cast<unsigned char>(*p);
        if (body && (c == '\r' || c == '\n' || StartsWithIgnoringCase(p, "%0d%0a"))) {
            out += "%0D%0A";
            if (c == '%')
                p += 5;
            else if (c == '\r' && p[1] == '\n')
                ++p;
            continue;
        }
        if (IsKeptInMail(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out.size() <= UIURLString::kMaxAddressLength;
}

// --- the launcher --------------------------------------------------------------

// Guards sLauncher; held only to copy or replace it, never while it runs.
std::mutex sLauncherMutex;
UIURLString::Launcher sLauncher;

int Launch(const char* address)
{
    UIURLString::Launcher launcher;
    {
        std::lock_guard<std::mutex> guard(sLauncherMutex);
        launcher = sLauncher;
    }
    const int result = launcher ? launcher(address) : SDL_OpenURL(address);
    return result == 0 ? UIURLString::kLaunchOK : UIURLString::kLaunchFailed;
}

// The colour a colour token stands for now; black while it resolves to
// nothing.
std::uint32_t ResolvedColor(std::uint32_t color)
{
    color = p_resolve_color(color);
    return p_is_color_token(color) ? 0xFF000000u : color;
}

} // namespace

UIURLString::UIURLString(const char* text, PFont* font, std::uint32_t color,
                         std::uint32_t hoverColor, bool buttonHeight, const char* url,
                         PMessage* message, PressFunction function)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fText(std::make_unique<PText2>(text, font, color)), fURL(url != nullptr ? url : ""),
      fButtonHeight(buttonHeight), fHoverColor(hoverColor), fColor(color),
      fMessage(message != nullptr ? std::make_unique<PMessage>(*message) : nullptr),
      fPressFunction(std::move(function))
{
    // Limits kept; weight -2: the link takes its preferred size.
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
}

UIURLString::UIURLString(const char* text, PFont* font, std::uint32_t color,
                         std::uint32_t hoverColor, bool buttonHeight)
    : UIURLString(text, font, color, hoverColor, buttonHeight, nullptr, nullptr, nullptr)
{
}

UIURLString::UIURLString(const char* text, PMessage* message, PFont* font, std::uint32_t color)
    : UIURLString(text, font, color, kDefaultHoverColor, true, nullptr, message, nullptr)
{
}

UIURLString::UIURLString(const char* text, const char* url, PFont* font, std::uint32_t color,
                         std::uint32_t hoverColor, bool buttonHeight)
    : UIURLString(text, font, color, hoverColor, buttonHeight, url, nullptr, nullptr)
{
}

UIURLString::UIURLString(const char* text, bool buttonHeight)
    : UIURLString(text, nullptr, kDefaultColor, kDefaultHoverColor, buttonHeight, nullptr, nullptr,
                  nullptr)
{
}

UIURLString::UIURLString(const char* text, PressFunction function, bool buttonHeight)
    : UIURLString(text, nullptr, kDefaultColor, kDefaultHoverColor, buttonHeight, nullptr, nullptr,
                  std::move(function))
{
}

UIURLString::~UIURLString() = default;

void UIURLString::OnPress(PressFunction function)
{
    fPressFunction = std::move(function);
}

const char* UIURLString::Text() const
{
    return fText->Text();
}

PFont* UIURLString::Font() const
{
    return fText->Font();
}

float UIURLString::Rotation() const
{
    return static_cast<float>(fText->Rotation());
}

void UIURLString::SetColor(std::uint32_t color)
{
    fColor = color;
    Invalidate(false);
}

void UIURLString::SetHoverColor(std::uint32_t color)
{
    fHoverColor = color;
    Invalidate(false);
}

void UIURLString::SetText(const char* text)
{
    if (text == nullptr)
        text = "";
    if (std::strcmp(text, fText->Text()) == 0)
        return;
    fText->SetText(text);
    if ((fFlags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0) {
        CalculatePreferredSize();
        float width = 0, height = 0;
        GetPreferredSize(&width, &height);
        ResizeTo(width, height, true);
        if (fWindow != nullptr)
            InvalidateLayout(UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    }
    Invalidate(false);
}

void UIURLString::SetFont(PFont* font)
{
    fText->SetFont(font);
    FitToText();
}

void UIURLString::SetRotation(float /*angle*/)
{
    FitToText();
}

void UIURLString::FitToText()
{
    if ((fFlags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0) {
        CalculatePreferredSize();
        int width = 0, height = 0;
        fText->GetTransformedExtents(&width, &height);
        ResizeTo((fFlags & UI_ALLOW_H_RESIZE) != 0 ? float(width) : fFrame.Width(),
                 (fFlags & UI_ALLOW_V_RESIZE) != 0 ? float(height) : fFrame.Height(), true);
        if (fWindow != nullptr)
            fWindow->InvalidateLayout(nullptr, UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    }
    Invalidate(false);
}

void UIURLString::SetHovered(bool hovered)
{
    if (fHovered.exchange(hovered) != hovered)
        Invalidate(false);
}

void UIURLString::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    // A hovered link shows the hover colour even when disabled.
    const std::uint32_t color =
        fHovered.load() ? ResolvedColor(fHoverColor) : p_element_drawing_color(*this, fColor);
    fText->SetColor(color);
    PPoint origin = fFrame.LeftTop();
    if (fButtonHeight) {
        PFontEngine* engine = PFontEngine::Default();
        float offset = 0;
        if (engine != nullptr)
            engine->GetStandardButtonHeight(&offset, fText->Font());
        origin.y += offset;
    }
    fText->Render(buffer, origin, 1);
}

void UIURLString::CalculatePreferredSize()
{
    int textWidth = 0, textHeight = 0;
    fText->GetTransformedExtents(&textWidth, &textHeight);
    const auto width = static_cast<float>(textWidth);
    auto height = static_cast<float>(textHeight);
    PFontEngine* engine = PFontEngine::Default();
    if (fButtonHeight && engine != nullptr) {
        float offset = 0;
        const float buttonHeight = engine->GetStandardButtonHeight(&offset, fText->Font());
        height = height < buttonHeight ? buttonHeight : height + offset;
    }
    SetPreferredSizeAndAdjustedLimits(width, height);
    ApplyLayoutPostProcessing();
}

void UIURLString::MouseDown(PPoint /*point*/, int /*buttons*/, int /*modifiers*/, int clicks)
{
    SetHovered(true);
    // The functions are called through copies: one that deletes the link
    // (a menu entry closing its menu) would otherwise destroy itself while
    // it runs. Nothing here touches the link after a call.
    if (clicks >= 2 && fMultiClickFunction) {
        const PressFunction function = fMultiClickFunction;
        function(this);
        return;
    }
    if (fPressFunction) {
        const PressFunction function = fPressFunction;
        function(this);
        return;
    }
    if (fMessage != nullptr) {
        // A copy is posted, so that the stored message keeps no target: the
        // link's context is looked up at each press.
        if (UIWindowBase* window = Window(); window != nullptr) {
            PMessage message(*fMessage);
            (void)window->PostMessage(&message, GetContext());
        }
        SetHovered(false);
        return;
    }
    const PString address = fURL.IsEmpty() ? PString(fText->Text()) : fURL;
    // A bare address with an at sign is a mail address; one with its scheme
    // ("https://user@host", "mailto:...") is opened as it is.
    if (SchemeOf(address.String()) == Scheme::kNone &&
        std::strchr(address.String(), '@') != nullptr)
        (void)LaunchEMail(address.String(), nullptr, nullptr);
    else
        (void)LaunchWebBrowser(address.String());
}

void UIURLString::MouseMoved(PPoint /*point*/, UITransitMode mode, PMessage* /*message*/)
{
    if (mode == UI_TRANSIT_ENTERED)
        SetHovered(true);
    else if (mode == UI_TRANSIT_EXITED)
        SetHovered(false);
}

int UIURLString::LaunchWebBrowser(const char* address)
{
    const int status = CheckAddress(address);
    return status == kLaunchOK ? Launch(address) : status;
}

int UIURLString::LaunchEMail(const char* address, const char* subject, const char* body)
{
    if (address == nullptr)
        return kLaunchRefused;
    for (const char* p = address; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
            return kLaunchRefused;
    }
    if (subject == nullptr)
        subject = "";
    if (body == nullptr)
        body = "";
    // Encoding only grows a text: longer fields can be turned away unread.
    if (std::strlen(address) + std::strlen(subject) + std::strlen(body) > kMaxAddressLength)
        return kLaunchTooLong;
    std::string link = "mailto:";
    if (!AppendEncoded(link, address, false))
        return kLaunchTooLong;
    link += "?subject=";
    if (!AppendEncoded(link, subject, false))
        return kLaunchTooLong;
    link += "&body=";
    if (!AppendEncoded(link, body, true))
        return kLaunchTooLong;
    return LaunchWebBrowser(link.c_str());
}

void UIURLString::SetLauncher(Launcher launcher)
{
    std::lock_guard<std::mutex> guard(sLauncherMutex);
    sLauncher = std::move(launcher);
}
