#pragma once

#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class PFont;
class PMessage;
class PText2;

// UIURLString: a one-line text that takes a hover colour under the pointer
// and, when pressed, calls its function, posts its message to the window's
// looper, or hands an address to the system (a web address to the browser,
// an address with an at sign to the mail program). The editor builds its
// web and mail links and the entries of its in-window menus from it.
//
// Threats of the launch functions: addresses come from link texts, preset
// and module data and user text. Nothing goes through a shell: SDL_OpenURL
// runs xdg-open with the address as its one argument, and only http, https
// and mailto addresses made of URL characters get there (no file paths, no
// options, no other schemes, no blanks or control bytes). Mail fields are
// percent-encoded, so a subject or body cannot add fields ('&', '=', '?',
// '#') or break the encoding ('%'). Composed addresses are bounded by
// kMaxAddressLength.
//
// Owns its text object, its message copy and its functions. Threads: those
// of the owning window: presses come on its input thread without the view
// lock, moves and drawing under it; the hovered flag is shared between
// them. The launch functions may be called from any thread.
class UIURLString : public UIElement
{
public:
    using PressFunction = std::function<void(UIURLString*)>;
    // Hands an address to the system; 0 when it was taken.
    using Launcher = std::function<int(const char* address)>;

    static constexpr std::uint32_t kDefaultColor = 0xF30000; // token: normal text
    static constexpr std::uint32_t kDefaultHoverColor = 0xFF9BC0FF;

    // Statuses of the launch functions.
    static constexpr int kLaunchOK = 0;
    // Not an address a link may hand on: no http, https or mailto scheme, a
    // byte outside the URL characters, a bad escape; a null mail address.
    static constexpr int kLaunchRefused = -1;
    static constexpr int kLaunchTooLong = -2;
    // The system did not take it.
    static constexpr int kLaunchFailed = -3;
    // The longest address handed on, in bytes, composed mail links included.
    static constexpr std::size_t kMaxAddressLength = 65535;

    // The shown text is the address.
    UIURLString(const char* text, PFont* font, std::uint32_t color, std::uint32_t hoverColor,
                bool buttonHeight);
    // Posts a copy of `message` (when not null) on a press.
    UIURLString(const char* text, PMessage* message, PFont* font, std::uint32_t color);
    // Opens `url` (the shown text when null) on a press.
    UIURLString(const char* text, const char* url, PFont* font, std::uint32_t color,
                std::uint32_t hoverColor, bool buttonHeight);
    UIURLString(const char* text, bool buttonHeight);
    UIURLString(const char* text, PressFunction function, bool buttonHeight);
    ~UIURLString() override;

    void OnPress(PressFunction function);
    // Does nothing for the current text; otherwise fits the frame to the new
    // text (when the flags allow resizing), asks for a layout and redraws.
    void SetText(const char* text);
    void SetFont(PFont* font);
    // The angle is not used: the frame is fitted to the text again.
    void SetRotation(float angle);
    float Rotation() const;
    const char* Text() const;
    PFont* Font() const;
    PText2* TextObject() const { return fText.get(); }
    void SetColor(std::uint32_t color);
    void SetHoverColor(std::uint32_t color);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void CalculatePreferredSize() override;

    [[nodiscard]] static int LaunchWebBrowser(const char* address);
    // Null subject or body count as empty.
    [[nodiscard]] static int LaunchEMail(const char* address, const char* subject,
                                         const char* body);
    // Replaces the function the launch functions hand addresses to; an empty
    // function restores SDL_OpenURL.
    static void SetLauncher(Launcher launcher);

    // Called by a press with two or more clicks in place of the press
    // function; assigned directly by the creator.
    PressFunction fMultiClickFunction;

private:
    UIURLString(const char* text, PFont* font, std::uint32_t color, std::uint32_t hoverColor,
                bool buttonHeight, const char* url, PMessage* message, PressFunction function);
    void SetHovered(bool hovered);
    // After a font change: the frame fitted to the text where the flags allow
    // it, a layout of the window, a redraw.
    void FitToText();

    std::unique_ptr<PText2> fText;
    PString fURL; // empty: the shown text
    bool fButtonHeight;
    std::uint32_t fHoverColor;
    std::uint32_t fColor;
    std::atomic<bool> fHovered{false};
    std::unique_ptr<PMessage> fMessage; // null: none
    PressFunction fPressFunction;
};
