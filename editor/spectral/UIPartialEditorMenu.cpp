// The partial editor's context menu: its items, and the commands they run
// on the active partial set.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/spectral/PartialCommands.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PLock.h"
#include "ui/containers/UIBorder.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <functional>
#include <memory>

namespace
{

using spectral_view::CloseMenuLater;
using spectral_view::MenuLink;
using spectral_view::MenuSeparator;

UIElement* NewRow()
{
    return new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
}

// One item of a row: its text and the command's value.
struct RowItem {
    // Not shown for the first item of a row: `row` gives that link its `first` text instead, so a
    // row's leading words and its first value have to be kept in step by hand.
    const char* text;
    // Handed unchanged to the command, which decides its meaning: degrees for SetPhases, a factor
    // for MultiplyFrequencies, decibels for SelectBelowThreshold.
    float value;
};

} // namespace

// Commands that PartialCommandEdits reports as not editing are applied directly and only redraw.
// The others go through StructuralEdit and then EditRefresh. No view lock is taken here: the menu
// items already hold it when they call. `index` is the partial the menu was opened on, or below 0
// when there was none.
void UIPartialEditor::RunPartialCommand(PartialCommand command, float value, int index)
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    if (!PartialCommandEdits(command)) {
        ApplyPartialCommand(*set, command, value, index);
        Invalidate();
        return;
    }
    // Reordering and removal move partials under the audio thread; the
    // whole command runs under the sound's mutex.
    StructuralEdit([&] { ApplyPartialCommand(*set, command, value, index); });
    // The index of the hovered partial may name another partial now.
    hovered_partial = -1;
    int steps = kRefreshPreview | kRefreshNotify | kRefreshInvalidate;
    // These three commands work on amplitudes or phases, so the highest frequency stays where it
    // was. Any other edit may move it, for example multiplying by 4 or removing the top partial,
    // and the axis has to be worked out again.
    if (command != PartialCommand::ZeroAmplitudes && command != PartialCommand::SetPhases &&
        command != PartialCommand::RandomizePhases)
        steps |= kRefreshMaxFrequency;
    EditRefresh(steps);
}

// Builds the menu for the place that was pressed. With `index` below 0, "Edit Partial" is left out
// and the last group of selection commands is a different one. `index` is copied into the items
// when the menu is built, so it is only good while the set keeps its order. `point` is used just
// for placing the value editor.
UIElement* UIPartialEditor::GenerateContextMenu(PPoint point, int index)
{
    auto* menu = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    menu->SetMinimumViewDistance(0);
    const bool onPartial = index >= 0;

    // Every item but "Edit Partial" runs its command, then closes the menu.
    // The menu lives in a layer of its own: its items check that the
    // editor still exists, under the view lock, before they touch it.
    const std::weak_ptr<char> alive = life_token;
    // Fetched now and copied into the items, because an item that finds the editor gone can't ask
    // it for its window any more, yet still needs it for the lock and for closing the menu.
    UIWindowBase* window = Window();
    // Captures by value throughout, since the returned closure runs on a click, long after this
    // method's locals are gone.
    auto command = [this, index, alive, window](PartialCommand c, float value) {
        return [this, index, alive, window, c, value] {
            UIViewLock lock(window);
            if (!alive.expired())
                RunPartialCommand(c, value, index);
            // Outside the check on purpose: the menu closes even when the editor has gone and the
            // command was skipped.
            CloseMenuLater(window);
        };
    };
    // Adds one row of links that share a command and differ in value. For the phase row, "Set
    // Phases To Zero" runs SetPhases with 0 and "90°" runs it with 90. `trailing` is plain text
    // after the links, or null for none. Capturing by reference is fine here because the lambda is
    // called only while this method runs.
    auto row = [&](const char* first, PartialCommand c, std::initializer_list<RowItem> items,
                   const char* trailing) {
        UIElement* r = NewRow();
        bool isFirst = true;
        for (const RowItem& item : items) {
            r->AddElement(MenuLink(isFirst ? first : item.text, command(c, item.value)));
            isFirst = false;
        }
        if (trailing != nullptr)
            r->AddElement(new UIString(trailing, false));
        menu->AddElement(r);
    };

    if (onPartial) {
        menu->AddElement(
            MenuLink("Edit Partial   [i](Option+click)[/i]", [this, index, point, alive, window] {
                UIViewLock lock(window);
                if (window == nullptr || alive.expired())
                    return;
                // Read before the value editor opens, as the top layer may be a different one
                // afterwards. The menu is hidden at once but removed by a posted call, because
                // this closure belongs to an item of that very menu.
                const layer_id menuLayer = window->TopLayer();
                window->HideLayer(menuLayer);
                OpenPartialValueEditor(point, index);
                (void)window->PostLambda(
                    [window, menuLayer] { window->RemoveLayer(menuLayer, true, true); });
            }));
        menu->AddElement(MenuSeparator());
    }
    using C = PartialCommand;
    menu->AddElement(MenuLink("Remove Selected Partials", command(C::RemoveSelected, 0)));
    menu->AddElement(
        MenuLink("Set Amplitudes To Zero For Selection", command(C::ZeroAmplitudes, 0)));
    row("Set Phases To Zero", C::SetPhases, {{"", 0}, {"90°", 90}, {"180°", 180}, {"270°", 270}},
        " For Selection");
    menu->AddElement(MenuLink("Randomize Phases For Selection", command(C::RandomizePhases, 0)));
    row("Snap Partials To Harmonics: Whole", C::SnapToHarmonics,
        {{"", 1}, {"Half", 0.5f}, {"Quarter", 0.25f}}, nullptr);
    const float third = 1.0f / 3.0f;
    // Shared by the multiply and the duplicate-and-multiply rows. The first value, 0.25, belongs
    // to the "1/4" written in both row titles, so changing it means changing both texts.
    const std::initializer_list<RowItem> factors = {{"", 0.25f}, {"1/3", third}, {"1/2", 0.5f},
                                                    {"2", 2},    {"3", 3},       {"4", 4}};
    // Shared in the same way by the two offset rows, whose titles carry the "-1" of the first
    // value.
    const std::initializer_list<RowItem> offsets = {
        {"", -1}, {"-1/2", -0.5f}, {"+1/2", 0.5f}, {"+1", 1}};
    row("Multiply Frequencies By 1/4", C::MultiplyFrequencies, factors, nullptr);
    row("Offset Harmonics By -1", C::OffsetHarmonics, offsets, nullptr);
    row("Duplicate And Multiply Frequencies By 1/4", C::DuplicateAndMultiply, factors, nullptr);
    row("Duplicate And Offset Harmonics By -1", C::DuplicateAndOffset, offsets, nullptr);
    menu->AddElement(MenuSeparator());
    menu->AddElement(MenuLink("Select All Partials", command(C::SelectAll, 0)));
    menu->AddElement(MenuLink("Deselect All Partials", command(C::DeselectAll, 0)));
    // Both branches pass the same `index` along; in the second one it is below 0, so commands
    // placed there can't count on a partial under the pointer.
    if (onPartial) {
        menu->AddElement(MenuLink("Select Every Second Partial", command(C::SelectEverySecond, 0)));
        menu->AddElement(
            MenuLink("Deselect Every Second Partial", command(C::DeselectEverySecond, 0)));
        menu->AddElement(
            MenuLink("Select Partials In Octave Distance", command(C::SelectOctaves, 0)));
        menu->AddElement(
            MenuLink("Deselect Partials In Octave Distance", command(C::DeselectOctaves, 0)));
    } else {
        menu->AddElement(
            MenuLink("Select Even Harmonics (2x, 4x, 6x...)", command(C::SelectEvenHarmonics, 0)));
        menu->AddElement(
            MenuLink("Select Odd Harmonics (3x, 5x, 7x...)", command(C::SelectOddHarmonics, 0)));
        menu->AddElement(MenuLink("Select Inharmonic Partials", command(C::SelectInharmonic, 0)));
        row("Select Partials Below Threshold -30dB", C::SelectBelowThreshold,
            {{"", -30}, {"-40dB", -40}, {"-50dB", -50}, {"-60dB", -60}, {"-70dB", -70}}, nullptr);
    }
    return menu;
}
