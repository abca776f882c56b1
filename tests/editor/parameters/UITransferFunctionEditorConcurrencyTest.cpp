#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UITransferFunction.h"

#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace transfer_function_editor_concurrency_test
{

using test_support::CollectElements;

// The engine reads an assignment on the audio thread while the user drags
// its curve, types its range and switches its mode: every value it reads
// is one the editor sent whole (a finished curve, the range of one mode),
// never a curve or range caught half changed.
TEST(TransferFunctionEditorConcurrency, EngineReadsWholeAssignmentsWhileTheEditorChangesThem)
{
    test_support::DefaultFontEngine fonts;
    test_support::ParameterSound sound;
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 0);
    ASSERT_NE(sound.module, nullptr);
    parameter->SetContext(sound.module->GetSound());
    const std::uint32_t key = parameter->AddMIDIController(91, -1);
    sound.manager.HandleExternalMIDIEvent(0xB0u | 91u << 8 | 127u << 16);

    auto container = std::make_unique<UIElement>(UI_GROUP_VERTICAL, nullptr, 0, 0);
    UIMIDIParameter::CreateTransferFunctionEditor(*parameter, container.get(), key, nullptr,
                                                  nullptr);
    std::vector<UITransferFunction*> curves;
    std::vector<UIUniversalControllerT<int>*> modes;
    CollectElements(container.get(), curves);
    CollectElements(container.get(), modes);
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_EQ(modes.size(), 1u);

    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::atomic<int> reads{0};
    std::thread audio([&] {
        while (!stop.load()) {
            // Replace: 0 to 100 at the curve's end, which the editor keeps
            // at a multiple of 10; add: the set value 0 plus 25 or 75 of the
            // span either way, within the range.
            const float value = parameter->GetValue(60);
            const float tenth = value / 10;
            if (!(value >= 0 && value <= 100) || std::fabs(tenth - std::round(tenth)) > 1e-3f)
                odd.fetch_add(1);
            reads.fetch_add(1);
        }
    });

    for (int round = 0; round < 200; round++) {
        UITransferFunction* curve = curves.front();
        const int count = curve->Curve().points.CountItems();
        curve->Curve().points[count - 1].y = float(round % 11) / 10;
        curve->fCurveChangedFunction(curve);
        if (round % 20 == 19)
            modes.front()->SetValueInternal(modes.front()->GetValue() ==
                                                    MIDIControllerInfo::kModeReplace
                                                ? MIDIControllerInfo::kModeAdd
                                                : MIDIControllerInfo::kModeReplace);
    }
    while (reads.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_EQ(odd.load(), 0);
    container.reset();
    parameter->SetContext(nullptr);
}

} // namespace transfer_function_editor_concurrency_test
