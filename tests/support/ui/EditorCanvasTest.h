#pragma once

// A test that paints an editor of a source module into a guarded canvas.

#include "editor/shell/EditorSharedPreferences.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/AmplitudeDisplaySettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace test_support
{

// A module of type Source with its own set and no sound, an Editor on it
// with a frame of W 400 and H 202 at (20, 10), colours from `colours`, a
// canvas of `fill` with room around the frame, and linear amplitudes over
// a 60 dB span topped at 0 dB until TearDown restores the display
// settings. Prepare runs before the editor is made.
template <class Source, class Editor, PColorResolverFunction colours, std::uint32_t fill>
class EditorCanvasTest : public ::testing::Test
{
protected:
    static constexpr float L = 20;
    static constexpr float T = 10;
    static constexpr float W = 400;
    static constexpr float H = 202;
    static constexpr float B = T + H;

    void SetUp() override
    {
        savedResolver = p_set_color_resolver(colours);
        amplitudeDisplay.Apply();
        Prepare();
        editor = std::make_unique<Editor>(&source);
        Place(PRect(L, T, L + W, B));
    }
    void TearDown() override
    {
        p_set_color_resolver(savedResolver);
        amplitudeDisplay.Restore();
    }
    virtual void Prepare() {}
    void Place(PRect frame)
    {
        editor->SetFrame(frame);
        editor->RecalculateAmplitudeZoom();
    }
    // Draws into the canvas and expects its guards intact.
    void Draw()
    {
        PBufferWindow buffer = canvas.View();
        editor->Render(&buffer);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
    std::uint32_t At(float x, float y) { return canvas.At(int(x), int(y)); }
    // The run of `colour` upwards from the frame's bottom row in column x.
    int Run(float x, std::uint32_t colour)
    {
        int h = 0;
        for (float y = B - 1; y >= T && At(x, y) == colour; y--)
            h++;
        return h;
    }

    DefaultFontEngine fonts;
    Source source;
    std::unique_ptr<Editor> editor;
    GuardedCanvas canvas{int(L + W + 40), int(B + 40), fill};
    PColorResolverFunction savedResolver = nullptr;
    test_support::AmplitudeDisplaySettings amplitudeDisplay;
};

} // namespace test_support
