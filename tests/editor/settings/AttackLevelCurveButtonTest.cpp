/*
 * Follows the curve button beside the attack-level choice from its first drawing to the redrawing
 * after an edit. The thumbnail is judged by sampling single pixels. A press must add one layer
 * holding one curve editor, and an edit there must reach the controller stored in the editor's
 * attack-level parameter. The layer has to be removed before the thumbnail is sampled again, since
 * its closing brings the redraw.
 */
#include "editor/parameters/UITransferFunction.h"
#include "editor/shell/QorinEditor.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/editor/settings/MiscSettingsPageFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace attack_level_curve_test
{

using test_support::FindAll;
using test_support::TestWindow;

class AttackLevelCurveButton : public test_support::MiscSettingsPageFixture
{
protected:
    // Null unless the row holds exactly one button labelled "M", so a missing button and a doubled
    // one both stop the test.
    UIButton* CurveButton()
    {
        std::vector<UIButton*> found;
        for (UIButton* button : FindAll<UIButton>(Row("Replace ADSR attack level in loaded presets:")))
            if (button->Label() == "M")
                found.push_back(button);
        return found.size() == 1 ? found.front() : nullptr;
    }
    // Whether the curve covers the thumbnail's column x in its top quarter
    // (the colour of the bottom row, which the curve always covers).
    static bool TopCovered(PBufferWindow* image, int x)
    {
        // With a height of 20, row 5 is compared with row 19.
        const int h = image->BufferHeight();
        return image->GetPixel(x, h / 4) == image->GetPixel(x, h - 1);
    }
};

TEST_F(AttackLevelCurveButton, OpensControllerSetupAndShowsTheCurve)
{
    QorinEditor* editor = OpenWith(PMessage());
    TestWindow* window = Window();
    MIDIParameter& attack = editor->AttackLevel();
    ASSERT_GE(attack.CountMIDIControllers(), 1);
    // The key finds the same controller again after the edit, without relying on its index.
    const std::uint32_t key = attack.MIDIControllerKeyAt(0);

    UIButton* button = CurveButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(window->LockViewHierarchy());
    PBufferWindow* image = button->Image();
    const int side = int(PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->BufferWidth(), side);
    EXPECT_EQ(image->BufferHeight(), side);
    // The velocity curve rises from (0, 0) to (1, 1): covered at the top
    // right, not at the top left.
    EXPECT_TRUE(TopCovered(image, side - 1));
    EXPECT_FALSE(TopCovered(image, 0));
    window->UnlockViewHierarchy();

    const int before = window->CountLayers();
    button->DoPress(1);
    ASSERT_TRUE(window->LockViewHierarchy());
    ASSERT_EQ(window->CountLayers(), before + 1);
    UIElement* layer = window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
    std::vector<UITransferFunction*> curves = FindAll<UITransferFunction>(layer);
    std::vector<std::string> texts = test_support::StringTexts(layer);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Controller Setup"), texts.end());
    // The user lowers the curve's end to half.
    curves.front()->Curve().points[curves.front()->Curve().points.CountItems() - 1].y = 0.5f;
    // The point was written directly, past the widget's own input handling, so the change has to
    // be reported by hand.
    curves.front()->fCurveChangedFunction(curves.front());
    window->UnlockViewHierarchy();

    MIDIControllerInfo stored;
    ASSERT_TRUE(attack.CopyMIDIController(key, stored));
    EXPECT_FLOAT_EQ(stored.transfer_function.GetValue(1), 0.5f);

    // Closing the layer draws the button's curve again.
    ASSERT_TRUE(window->LockViewHierarchy());
    window->RemoveTopLayer(true);
    // Fetched again because the redraw may have replaced the earlier bitmap.
    image = button->Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->BufferWidth(), side);
    // With its end at 0.5 the curve fills only about the lower half of the last column, so the
    // sample a quarter from the top is bare.
    EXPECT_FALSE(TopCovered(image, side - 1));
    EXPECT_EQ(button->State(), 0);
    window->UnlockViewHierarchy();
}

} // namespace attack_level_curve_test
