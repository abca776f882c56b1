// The window's text edit on SDL: the clipboard, the input method's text
// input and the keyboard focus of an embedded window. All SDL calls here run
// on the main thread (the edit's grab and its set-up run there).

#include "ui/sdl/UIWindowSDL.h"

#include <SDL.h>

#include <cmath>
#include <string>

PString UIWindowSDL::GetClipboardText()
{
    if (!IsMainThread() || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return UIWindowBase::GetClipboardText();
    char* text = SDL_GetClipboardText();
    PString result(text != nullptr ? text : "");
    SDL_free(text);
    return result;
}

void UIWindowSDL::SetClipboardText(const char* text)
{
    if (!IsMainThread() || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        UIWindowBase::SetClipboardText(text);
        return;
    }
    if (SDL_SetClipboardText(text != nullptr ? text : "") != 0)
        UIWindowBase::SetClipboardText(text);
}

void UIWindowSDL::PlatformTextInputStarted(PRect rect)
{
    if (!IsMainThread()) {
        ExecuteFromMainThread([this, rect]() { PlatformTextInputStarted(rect); });
        return;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    fTextInputWasActive = SDL_IsTextInputActive() == SDL_TRUE;
    // SDL places the input method's window in window points.
    const float scale = ScaleFactor() > 0 ? ScaleFactor() : 1.0f;
    SDL_Rect area;
    area.x = int(std::floor(rect.left / scale));
    area.y = int(std::floor(rect.top / scale));
    area.w = int(std::ceil(rect.Width() / scale));
    area.h = int(std::ceil(rect.Height() / scale));
    SDL_SetTextInputRect(&area);
    SDL_StartTextInput();
    AskForInputFocus();
}

void UIWindowSDL::PlatformTextInputEnded()
{
    if (!IsMainThread()) {
        ExecuteFromMainThread([this]() { PlatformTextInputEnded(); });
        return;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // Key presses of the editor read their typed text from SDL's text
    // input: it stays on unless the edit switched it on.
    if (!fTextInputWasActive)
        SDL_StopTextInput();
    fTextInputWasActive = true;
}

void UIWindowSDL::AskForInputFocus()
{
    // A top-level window gets the focus from the window manager; a child of
    // the host's window only when it asks.
    if (fSDLWindow != nullptr && fParentView != nullptr)
        (void)SDL_SetWindowInputFocus(fSDLWindow);
}
