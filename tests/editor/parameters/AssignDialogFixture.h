#pragma once

#include "editor/parameters/MIDILearn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/parameters/MIDIParameter.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support
{

// A shown window whose rows open the "Assign MIDI Controllers" dialog, over
// parameters of a sound of their own.
class AssignDialogWindow : public ShownWindowTest
{
protected:
    AssignDialogWindow() : ShownWindowTest(500, 400) {}

    void TearDown() override { holder.reset(); }

    UIMIDIParameter* AddRow(MIDIParameter& parameter)
    {
        auto* row = new UIMIDIParameter(parameter, 100);
        {
            UIViewLock lock(window);
            root->SetGroupKind(UI_GROUP_VERTICAL);
            root->AddElement(row);
            root->InvalidateLayout();
        }
        window->RunMainThreadPass();
        return row;
    }

    // Presses the row's "M" button: the dialog opens in a layer of its own.
    UIElement* OpenDialog(UIMIDIParameter* row)
    {
        const int before = CountLayers(window);
        row->AssignButton()->DoPress(1);
        Settle();
        EXPECT_EQ(CountLayers(window), before + 1);
        UIViewLock lock(window);
        UIWindowBase::layer_info* layer = window->LayerByID(window->TopLayer());
        return layer != nullptr ? layer->root : nullptr;
    }

    // The buttons of the dialog whose help or label is `text`, in order.
    std::vector<UIButton*> Buttons(UIElement* dialog, const char* text)
    {
        UIViewLock lock(window);
        std::vector<UIButton*> all, found;
        CollectElements(dialog, all);
        for (UIButton* button : all) {
            const char* help = button->HelpText();
            if (std::string(button->Label().String()) == text ||
                (help != nullptr && std::string(help) == text))
                found.push_back(button);
        }
        return found;
    }

    // The first of them; null without one.
    UIButton* Button(UIElement* dialog, const char* text)
    {
        const std::vector<UIButton*> found = Buttons(dialog, text);
        return found.empty() ? nullptr : found.front();
    }

    // The row's learn from its dialog, read under the view lock.
    std::shared_ptr<MIDILearnContext> DialogLearn(UIMIDIParameter* row)
    {
        UIViewLock lock(window);
        return row->DialogLearn();
    }

    DefaultFontEngine engine;
    ParameterSound sound;
};

} // namespace test_support
