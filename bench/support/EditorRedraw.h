#pragma once

// The redraw of a spectral editor, measured against the least a redraw does.

#include "bench/support/PairedRatio.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/colour/UIColorManager.h"

#include <benchmark/benchmark.h>

namespace bench_support
{

// Times `editor->Render` into a buffer of `rect` (after `beforeEach(*editor)`
// in every round) against an opaque fill of the same rectangle, side by
// side: the counter "vs_background_fill". The editor comes from `make`,
// called with the editors' colour entries registered at their defaults (so
// that the redraw takes the paths real colours take) and the default font
// in place; it has drawn once before the timing starts.
template <typename Make, typename BeforeEach>
void RunEditorRedraw(benchmark::State& state, PRect rect, Make&& make, BeforeEach&& beforeEach)
{
    UIColorManager::Acquire(nullptr, nullptr);
    RegisterSpectralEditorColors();
    {
        test_support::DefaultFontEngine fonts;
        PBufferWindow buffer;
        if (buffer.SetTo(rect, 4) != 0) {
            state.SkipWithError("no buffer");
            UIColorManager::Release(nullptr);
            return;
        }
        auto editor = make();
        editor->Render(&buffer);
        PairedRatio paired(state);
        paired.AddReference(
            [&] { p_bufferfill_rectangle(&buffer, rect, kDrawModeOpaque, 0xFF202020u); });
        paired.Run([&] {
            beforeEach(*editor);
            editor->Render(&buffer);
        });
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_background_fill"] = *ratio;
        state.SetItemsProcessed(state.iterations());
    }
    UIColorManager::Release(nullptr);
}

} // namespace bench_support
