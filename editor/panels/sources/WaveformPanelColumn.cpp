/*
 * Builds the controls and preview of a waveform panel and keeps them up to date. The Create
 * functions and Labelled make the elements, FillBody sets column, separator and preview side by
 * side in the body, and KeepColumnShown raises the panel's reference height until the column fits.
 * RunOffMainThread carries a control's change to the main thread under the view lock. For the
 * preview, RenderCycle fills a sample array from a partial set and ShowCycle hands both to the
 * view.
 */
#include "editor/panels/sources/WaveformPanelColumn.h"

#include "editor/controls/UILineSegmentView.h"
#include "editor/panels/UIPartialProcessor.h"
#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace waveform_panel
{

namespace
{

constexpr float kColumnMargin = 10;
constexpr float kColumnMinimumHeight = 200;
constexpr float kLabelPadding = 16;
constexpr float kSeparatorWidth = 10;

} // namespace

float ColumnLabelWidth()
{
    // Without a font engine nothing can be measured, so the width is the padding alone. Otherwise
    // one fixed label sets the width: a text 90 wide gives 106. A longer label added to the column
    // would need to be measured here instead.
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return kLabelPadding;
    return float(engine->GetTextSize("Octaves Damping", nullptr, nullptr, nullptr)) + kLabelPadding;
}

UIElement* CreateColumn()
{
    auto* column = new UIBackground(kSynthBackground, 0);
    column->SetGroupKind(UI_GROUP_VERTICAL);
    column->SetInsideMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    column->SetFlags(column->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    column->SetSizeLimits(-1, -1, -1, -1, 0, 0);
    column->AddLayoutRule_NoResizeHorizontally();
    column->AddLayoutRule(UI_SET_MINH, kColumnMinimumHeight);
    return column;
}

UIElement* Labelled(const char* label, float labelWidth, UIElement* child)
{
    return new UILabelGroup(label, labelWidth, child, 0, nullptr, kLabelColour);
}

UIElement* CreateGap()
{
    // Weight -2: held at its preferred size.
    auto* gap = new UIElement(PRect(0, 0, 1, 2), nullptr, UI_FLAGS_NONE, 1, 1, 2, 2, -2, 0);
    gap->SetPreferredSize(1, 2);
    return gap;
}

UIElement* CreateFiller()
{
    return new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1, UIElement::kNoLimit, 1,
                         0);
}

UIButton* CreateColumnButton(const char* label, const char* help)
{
    auto* button = new UIButton(label, UIButton::ChangeFunction());
    button->SetSizeLimits(-1, -1, -1, -1, 0, 0);
    button->AddLayoutRule_NoResizeVertically();
    button->SetHelpText(help);
    return button;
}

UILineSegmentView* CreatePreviewView()
{
    auto* view = new UILineSegmentView();
    // The preview takes no input: presses on it reach the canvas, which
    // scrolls on a drag and zooms to the panel on a double click.
    view->SetFlags(view->Flags() & ~UI_REQUIRES_MOUSE_DOWN_EVENTS);
    return view;
}

void FillBody(UIElement* body, UIElement* column, UIElement* previewSide)
{
    body->SetMinimumViewDistance(0);
    body->SetFlags(body->Flags() | UI_USE_PARENTS_DATAPOSITION);
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 1, 0);
    row->SetMinimumViewDistance(0);
    row->SetFlags(body->Flags() | UI_USE_PARENTS_DATAPOSITION);
    auto* separator = new UIBackground(kSynthBackground, 0);
    separator->SetSizeLimits(1, 100, 1, UIElement::kNoLimit, 0, 0.5f);
    separator->AddLayoutRuleForceWidth(kSeparatorWidth);
    // The order of adding is the order in the row: column, separator, preview side.
    row->AddElement(column);
    row->AddElement(separator);
    row->AddElement(previewSide);
    body->AddElement(row);
}

void KeepColumnShown(UIPartialProcessor* panel, UIElement* column)
{
    if (panel == nullptr || column == nullptr || panel->fReferenceWidth <= 0)
        return;
    // The limits read below come from this layout pass, so it has to run first.
    panel->CalculateLayoutBottomToTop();
    float columnHeight = 0;
    column->GetSizeLimits(nullptr, nullptr, &columnHeight, nullptr, nullptr, nullptr);
    float headerHeight = 0;
    if (UIElement* header = panel->Header(); header != nullptr)
        header->GetSizeLimits(nullptr, nullptr, &headerHeight, nullptr, nullptr, nullptr);
    float panelHeight = 0;
    panel->GetSizeLimits(nullptr, nullptr, &panelHeight, nullptr, nullptr, nullptr);
    // With a panel minimum of 180, a header of 24 and a column of 200, 224 is needed. A reference
    // height of 210 rises to 224 and one of 300 stays, so repeated calls never shrink the panel.
    const float needed = std::max(panelHeight, headerHeight + columnHeight);
    if (std::isfinite(needed))
        panel->fReferenceHeight = std::max(panel->fReferenceHeight, std::ceil(needed));
}

// On a running window's main thread the change is posted and runs after this call, so it must not
// refer to the caller's locals. In the other cases it runs before the return. The posted task
// copies the weak pointer and the function, not the control, which may be gone by then.
void RunOffMainThread(UIElement* control, const std::weak_ptr<char>& alive,
                      std::function<void()> change)
{
    UIWindowBase* window = control != nullptr ? control->Window() : nullptr;
    if (window == nullptr || !window->IsRunning() || !window->IsMainThread()) {
        // A press reports on the input thread without the view lock; the
        // change updates the panel's other elements.
        UIViewLock lock(window);
        change();
        return;
    }
    // The task takes the lock before it checks the panel: the panel is
    // deleted under that lock, so one found alive stays so for the change.
    const int posted = window->PostLambda([window, alive, change] {
        UIViewLock lock(window);
        if (alive.expired())
            return;
        change();
    });
    // A nonzero result means the task was not queued, so the change is made at once on this
    // thread.
    if (posted != 0) {
        UIViewLock lock(window);
        change();
    }
}

// Changes the set as well as the samples: its phases are converted, its state is copied and its
// base frequency is set before rendering. Pass a set whose editing state may be altered.
void RenderCycle(Partials& set, TArray<float>& samples)
{
    set.ConvertPhasesFromEditing();
    set.CopyToNextState(set);
    set.SetBaseFrequency(kCycleFundamental, kCycleRate, true);
    samples.resize(kCycleSamples);
    samples.SetCount(kCycleSamples);
    // The array may be reused between calls, so it is cleared to keep an earlier cycle out of the
    // new one.
    std::fill(samples.begin(), samples.end(), 0.0f);
    set.RenderFloat(kCycleSamples, samples.Data());
}

// The sample range is given as kCycleSamples and not read from the array, so `samples` should come
// from RenderCycle or have that length. A null view is accepted and nothing is drawn.
void ShowCycle(UILineSegmentView* view, const TArray<float>& samples, const Partials& set,
               float fixedMaximum)
{
    if (view == nullptr)
        return;
    view->SetYArray(samples, 0, float(kCycleSamples), -1, 1, false);
    view->SetPartialDisplay(set, false, fixedMaximum);
    view->Invalidate();
}

} // namespace waveform_panel
