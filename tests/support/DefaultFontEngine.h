#pragma once

#include "framework/RenderingKit/PFontEngine.h"

namespace test_support
{

// The default font engine as the plug-in sets it up (the built-in faces,
// "system" bound to Roboto), for the life of the value. Fonts taken from it
// are given back before it goes.
class DefaultFontEngine
{
public:
    DefaultFontEngine()
    {
        PFontEngine::Acquire();
        fEngine = PFontEngine::Default();
        fEngine->LoadAvailableFonts(PString("/nonexistent/Fonts"));
        fEngine->AssignFontForFunction("system", PString("Roboto"));
    }
    ~DefaultFontEngine() { PFontEngine::Release(); }
    DefaultFontEngine(const DefaultFontEngine&) = delete;
    DefaultFontEngine& operator=(const DefaultFontEngine&) = delete;

    PFontEngine* operator->() const { return fEngine; }
    PFontEngine* Get() const { return fEngine; }

    // Width of the first length bytes in the font, measured by the engine.
    int Measure(const char* text, int length, PFont* font) const
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        fEngine->GetTextExtents(text, length, font, &width, &height);
        return width;
    }

private:
    PFontEngine* fEngine = nullptr;
};

} // namespace test_support
