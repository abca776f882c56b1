/*
 * Builds and runs the editing panel for a source that keeps a timeline of keyframes and, in a
 * parallel list, one waveform mix per keyframe: item k of waveform_options belongs to breakpoint
 * k. A change in the column is applied to the module under the sound's mutex; once that is free,
 * ProcessorInternalsChanged redraws the preview and loads the controls from the module. The mutex
 * is a std::mutex and must not be taken twice by one thread, so the functions that add, remove and
 * move keyframes, called with it held, neither lock nor refresh, while selection and previews lock
 * for themselves. Each full refresh notes which mix goes with which keyframe, and KeyframesMoved
 * uses these notes to put the mixes back in step after a drag.
 */
#include "editor/panels/sources/UIWaveformsWithTimeline.h"

#include "editor/controls/UILineSegmentView.h"
#include "editor/panels/TimeModeMenu.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/panels/sources/WaveformPanelColumn.h"
#include "editor/spectral/PartialTimeline.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PRandom.h"
#include "ui/containers/UIBackground.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

// Named: the batched build compiles several panels together.
namespace wave_morpher_panel
{

using Options = WaveformsWithTimeline::WaveformOptions;

constexpr const char* kGenerateAllHelp =
    "Set parameters randomly to get new waveforms for all keyframes.\nPlease note that you can "
    "use the 'Mutate' function in the top\nbar to modify or generate a new waveform with more "
    "options.";
constexpr const char* kTimeModeHelp =
    "The timeline can be controlled by MIDI CC's or automation (e.g. 'Passing Time')";

// An index without a case of its own ends at odd_damping, so callers check the range first, as
// ValueChanged does. A new ValueIndex needs a case here, or its box would edit the odd damping.
TData<float>& ValueOf(Options& options, int index)
{
    switch (index) {
    case UIWaveformsWithTimeline::kSine:
        return options.sine;
    case UIWaveformsWithTimeline::kTriangle:
        return options.triangle;
    case UIWaveformsWithTimeline::kSaw:
        return options.saw;
    case UIWaveformsWithTimeline::kSquare:
        return options.square;
    case UIWaveformsWithTimeline::kEven:
        return options.even;
    case UIWaveformsWithTimeline::kOdd:
        return options.odd;
    case UIWaveformsWithTimeline::kOctaves:
        return options.octaves;
    case UIWaveformsWithTimeline::kFifths:
        return options.fifths;
    case UIWaveformsWithTimeline::kFifthsDamping:
        return options.fifths_damping;
    case UIWaveformsWithTimeline::kOctavesDamping:
        return options.octaves_damping;
    case UIWaveformsWithTimeline::kEvenDamping:
        return options.even_damping;
    default:
        return options.odd_damping;
    }
}

// Works like ValueOf, with odd_flip_sign as the fallback. The reference points into the mix, so
// the handlers use it at once and under the mutex.
TData<int>& FlagOf(Options& options, int index)
{
    switch (index) {
    case UIWaveformsWithTimeline::kWipe:
        return options.ignore_negative;
    case UIWaveformsWithTimeline::kEvenFlip:
        return options.even_flip_sign;
    default:
        return options.odd_flip_sign;
    }
}

// Runs `work` holding `mutex`, or unlocked without one.
template <typename Work> void RunLocked(std::mutex* mutex, Work&& work)
{
    // The lock starts out empty and takes the mutex only if there is one; it is released on
    // return, also when the work throws. The work must not reach another RunLocked on the same
    // mutex, since locking a std::mutex again on its own thread is undefined and usually hangs.
    std::unique_lock<std::mutex> lock;
    if (mutex != nullptr)
        lock = std::unique_lock<std::mutex>(*mutex);
    work();
}

// Answers 0 for an index outside the timeline or an empty slot. That is also a legal position, so
// the result does not tell whether the keyframe exists.
float KeyframePosition(const PartialBreakpointArray& timeline, int index)
{
    if (index < 0 || index >= timeline.breakpoints.CountItems())
        return 0;
    const Partials* keyframe = timeline.breakpoints.ItemAt(index);
    return keyframe != nullptr ? keyframe->keyframe_position : 0;
}

} // namespace wave_morpher_panel

// Creates the column, the preview and the strip, and refreshes last, because the refresh uses the
// boxes and choosers without null checks. Without a body or a module nothing is built and fView
// stays null, which ProcessorInternalsChanged tests before it touches a control.
UIWaveformsWithTimeline::UIWaveformsWithTimeline(WaveformsWithTimeline* module,
                                                 UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module), fScratch(std::make_unique<Partials>())
{
    if (Body() == nullptr || module == nullptr)
        return;
    using namespace waveform_panel;
    const float labelWidth = ColumnLabelWidth();
    UIElement* column = CreateColumn();
    // The boxes and choosers are built from a mix for their ranges, steps,
    // formats and help, and then unbound (see the class comment).
    wave_morpher_panel::Options descriptors;
    // Weak on purpose: the handlers stored in the controls copy it, and a strong copy there could
    // keep the token alive after the panel.
    const std::weak_ptr<char> alive = fLifeToken;

    fHarmonicCount =
        CreateValueSelector<int>(nullptr, 1, 1000, 1, 1, "%d", "", waveform_panel::kHarmonicsHelp);
    // The number is copied out of the box when the change is reported, because the work may run
    // later on the looper, when the box may show something else.
    fHarmonicCount->fChangedFunction = [this, alive](UIValueSelector<int>* box) {
        const int count = box->fValue;
        RunOffMainThread(box, alive, [this, count] { HarmonicCountChanged(count); });
    };
    column->AddElement(Labelled("Harmonics:", labelWidth, fHarmonicCount));

    // The index decides which field a box edits and where it is kept in fValues; the order of the
    // calls below decides only the row on screen. That is why the rows can differ from the order
    // of the enum.
    auto value = [&](int index, const char* label) {
        auto* box = new UIValueSelector<float>(wave_morpher_panel::ValueOf(descriptors, index),
                                               kVSReportWhileTracking);
        // The descriptors end with this constructor, so a box still bound to one would point at
        // freed stack memory. From here on values come in through SetValue in the refresh and go
        // out through ValueChanged.
        box->fDataItem = nullptr;
        box->fChangedFunction = [this, index, alive](UIValueSelector<float>* changed) {
            const float to = changed->fValue;
            RunOffMainThread(changed, alive, [this, index, to] { ValueChanged(index, to); });
        };
        fValues[index] = box;
        column->AddElement(Labelled(label, labelWidth, box));
    };
    // Only makes the chooser; storing it and adding its row is left to the calls below, because
    // the wipe chooser carries its own label while the two sign choosers get a labelled row. The
    // state values 0 and 1 are the ones FlagChanged stores.
    auto flag = [&](int index) {
        auto* chooser = new UIUniversalControllerT<int>(kUniSingleChoice, kUniCheckBox);
        chooser->AddState("No", 0)->AddState("Yes", 1);
        chooser->SetHelpText(wave_morpher_panel::FlagOf(descriptors, index).Help());
        chooser->AddLayoutRule_NoResize();
        chooser->fChangeFunction = [this, index, alive](UIUniversalControllerT<int>* changed,
                                                        ui_action) {
            const int to = changed->GetValue();
            RunOffMainThread(changed, alive, [this, index, to] { FlagChanged(index, to); });
        };
        return chooser;
    };

    value(kSine, "Sine:");
    value(kTriangle, "Triangle:");
    value(kSaw, "Saw:");
    value(kSquare, "Square:");
    value(kOctaves, "Octaves:");
    value(kOctavesDamping, "Octaves Damping:");
    value(kFifths, "Fifths:");
    value(kFifthsDamping, "Fifths Damping:");
    value(kEven, "Even:");
    value(kEvenDamping, "Even Damping:");
    fEvenFlip = flag(kEvenFlip);
    column->AddElement(Labelled("Even Flip Sign:", labelWidth, fEvenFlip));
    value(kOdd, "Odd:");
    value(kOddDamping, "Odd Damping:");
    fOddFlip = flag(kOddFlip);
    column->AddElement(Labelled("Odd Flip Sign:", labelWidth, fOddFlip));
    fWipe = flag(kWipe);
    fWipe->SetLabel("Wipe Negative Amplitudes:");
    column->AddElement(fWipe);

    // Unlike the boxes above, this one stays bound to the module's own octave_adjustment. Its
    // handler therefore passes no value on and only refreshes.
    fOctaveOffset = new UIValueSelector<int>(module->octave_adjustment, kVSReportWhileTracking);
    fOctaveOffset->AddLayoutRule_NoResize();
    fOctaveOffset->fChangedFunction = [this, alive](UIValueSelector<int>* box) {
        RunOffMainThread(box, alive, [this] { ProcessorInternalsChanged(); });
    };
    column->AddElement(Labelled("Octave Offset:", labelWidth, fOctaveOffset));

    column->AddElement(CreateGap());
    fAutoAdjust = CreateColumnButton("Auto Adjust Levels", kAutoAdjustHelp);
    fAutoAdjust->SetChangeFunction([this, alive](UIButton* button) {
        RunOffMainThread(button, alive, [this] { AutoAdjustLevels(); });
    });
    column->AddElement(fAutoAdjust);
    fGenerate =
        CreateColumnButton("Generate Random Waveform", wave_morpher_panel::kGenerateAllHelp);
    fGenerate->SetChangeFunction([this, alive](UIButton* button) {
        RunOffMainThread(button, alive, [this] { GenerateRandomWaveform(); });
    });
    column->AddElement(fGenerate);
    column->AddElement(CreateFiller());

    fView = CreatePreviewView();

    // The strip edits the module's timeline directly, which covers the breakpoints only. The add,
    // remove and changed functions set below bring waveform_options in line with it.
    fTimeline = new GenericTimeline(&module->timeline);
    fTimeline->sound_mutex = SoundMutex();
    fTimeline->select_function = [this](int index) { SelectKeyframe(index); };
    fTimeline->add_function = [this](float position, bool shift) {
        return AddKeyframe(position, shift);
    };
    fTimeline->remove_function = [this](int index) { RemoveKeyframe(index); };
    fTimeline->keyframes_changed_function = [this] { KeyframesMoved(); };
    fTimeline->preview_create_function = [this](float position) { return CreatePreview(position); };
    fTimeline->preview_update_function = [this](float position, UIElement* preview) {
        UpdatePreview(position, preview);
    };

    PFontEngine* engine = PFontEngine::Default();
    // The icon follows the font: a standard string height of 14 gives 17, the same as the fallback
    // without a font engine. The cast drops any fraction.
    const int iconSize = engine != nullptr ? int(engine->GetStandardStringHeight(nullptr) + 3) : 17;
    fTimeModeButton = CreateToolButton(IconCode("timl"), IconCode("timl"), true,
                                       wave_morpher_panel::kTimeModeHelp, iconSize, 0, 0);
    fTimeModeButton->SetChangeFunction([this](UIButton* button) {
        UIWindowBase* window = button->Window();
        UIElement* menu = CreateTimeModeMenu();
        // Either can be missing. A menu that no layer has taken still belongs to this handler and
        // is deleted here; deleting null does nothing.
        if (window == nullptr || menu == nullptr) {
            delete menu;
            return;
        }
        window->OpenStandardModalLayer(button->Frame(), UISide(0), menu, true, -1, -1, nullptr,
                                       nullptr);
    });
    auto* timelineRow = new UIBackground(kSynthBackground, 0);
    timelineRow->SetGroupKind(UI_GROUP_HORIZONTAL);
    timelineRow->SetMinimumViewDistance(0);
    timelineRow->AddElement(fTimeModeButton);
    auto* gap = new UIElement(PRect(0, 0, 2, 1), nullptr, UI_FLAGS_NONE, 2, 2, 1, 1, -2, 0);
    gap->SetPreferredSize(2, 1);
    timelineRow->AddElement(gap);
    timelineRow->AddElement(fTimeline);

    auto* previewSide = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
    previewSide->SetMinimumViewDistance(0);
    previewSide->AddElement(fView);
    previewSide->AddElement(timelineRow);
    FillBody(Body(), column, previewSide);
    KeepColumnShown(this, column);
    ProcessorInternalsChanged();
}

UIWaveformsWithTimeline::~UIWaveformsWithTimeline() = default;

// Looked up at each use instead of being kept, as the answer depends on the sound the module has
// at that moment. Null means no module or no sound, and RunLocked then works unlocked.
std::mutex* UIWaveformsWithTimeline::SoundMutex() const
{
    Sound* sound = fModule != nullptr ? fModule->GetSound() : nullptr;
    return sound != nullptr ? &sound->mutex : nullptr;
}

// Null also for a valid index when the constructor returned early, because the array starts out
// filled with null.
UIValueSelector<float>* UIWaveformsWithTimeline::ValueBox(int index) const
{
    return index >= 0 && index < kValueCount ? fValues[index] : nullptr;
}

// The refresh walks from 0 to kFlagCount - 1 through this method and uses the answer unchecked, so
// each FlagIndex needs a case here.
UIUniversalControllerT<int>* UIWaveformsWithTimeline::FlagChooser(int index) const
{
    switch (index) {
    case kWipe:
        return fWipe;
    case kEvenFlip:
        return fEvenFlip;
    case kOddFlip:
        return fOddFlip;
    default:
        return nullptr;
    }
}

UIElement* UIWaveformsWithTimeline::CreateTimeModeMenu()
{
    if (fModule == nullptr)
        return nullptr;
    return CreateTimeModeMenuGeneric(fModule, 1, &fModule->timeline_parameter);
}

// --- controls ------------------------------------------------------------------------

void UIWaveformsWithTimeline::HarmonicCountChanged(int count)
{
    if (fModule == nullptr)
        return;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        // A count of 0 or less becomes 1, and one above the module's maximum becomes that maximum.
        // The refresh afterwards writes the clamped count back into the box.
        fModule->harmonic_count = std::clamp(count, 1, WaveformsWithTimeline::kMaxHarmonicCount);
        // In this panel true goes with changes to the harmonic count or to the list of keyframes,
        // false with changes inside the current mix only.
        fModule->PartialsChanged(true);
    });
    ProcessorInternalsChanged();
}

void UIWaveformsWithTimeline::ValueChanged(int index, float value)
{
    // The finite test has to come before the clamp: std::clamp hands a NaN back unchanged, because
    // both of its comparisons are false, and the NaN would land in the mix.
    if (fModule == nullptr || index < 0 || index >= kValueCount || !std::isfinite(value))
        return;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        // Without a current mix nothing is written and PartialsChanged is not called, but the
        // refresh below still runs and disables the controls.
        wave_morpher_panel::Options* options = fModule->GetActiveWaveformOptions();
        if (options == nullptr)
            return;
        TData<float>& data = wave_morpher_panel::ValueOf(*options, index);
        data.SetFloat(std::clamp(value, data.Minimum(), data.Maximum()));
        fModule->PartialsChanged(false);
    });
    ProcessorInternalsChanged();
}

void UIWaveformsWithTimeline::FlagChanged(int index, int value)
{
    if (fModule == nullptr || index < 0 || index >= kFlagCount)
        return;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        wave_morpher_panel::Options* options = fModule->GetActiveWaveformOptions();
        if (options == nullptr)
            return;
        // Stored as exactly 0 or 1, since those are the chooser's two states: a 5 is kept as 1 and
        // shows as Yes.
        wave_morpher_panel::FlagOf(*options, index).SetInt32(value != 0 ? 1 : 0);
        fModule->PartialsChanged(false);
    });
    ProcessorInternalsChanged();
}

void UIWaveformsWithTimeline::AutoAdjustLevels()
{
    if (fModule == nullptr)
        return;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        wave_morpher_panel::Options* options = fModule->GetActiveWaveformOptions();
        if (options == nullptr)
            return;
        // The levels change inside the mix, behind the boxes' backs; the refresh at the end brings
        // the new numbers into the column.
        fModule->AdjustParametersToAvoidClipping(options);
        // The keyframe's spectrum follows its new levels.
        fModule->PartialsChanged(false);
    });
    ProcessorInternalsChanged();
}

void UIWaveformsWithTimeline::GenerateRandomWaveform()
{
    if (fModule == nullptr)
        return;
    // Drawn afresh in every session, not along the process-wide sequence.
    ClockSeededRandomScope random;
    // The random scope above is a local of the method, so it is still in force while Generate
    // draws. The refresh stays outside the lambda because it takes the mutex again.
    wave_morpher_panel::RunLocked(SoundMutex(), [&] { fModule->Generate(); });
    ProcessorInternalsChanged();
}

// --- keyframe strip ------------------------------------------------------------------------

void UIWaveformsWithTimeline::SelectKeyframe(int index)
{
    if (fModule == nullptr)
        return;
    // An index outside the timeline leaves the current keyframe as it was, though the refresh
    // still runs. That refresh locks the sound's mutex, so this must be called with the mutex
    // free.
    if (index >= 0 && index < fModule->timeline.breakpoints.CountItems())
        fModule->active_keyframe = index;
    ProcessorInternalsChanged();
}

int UIWaveformsWithTimeline::AddKeyframe(float position, bool interpolate)
{
    if (fModule == nullptr)
        return 0;
    PartialBreakpointArray& timeline = fModule->timeline;
    // The keyframe enters the timeline first. Until the mix is added further down, the lists are
    // one apart: the keyframe now at index + 1 still has its mix at index.
    const int index = timeline.AddPartials(position, interpolate, true);
    // Past this test the index is at least 1, so index - 1 names an existing keyframe in front of
    // the new one.
    if (index <= 0 || index >= timeline.breakpoints.CountItems())
        return 0;
    auto* options = new wave_morpher_panel::Options();
    const float at = wave_morpher_panel::KeyframePosition(timeline, index);
    options->position = at;
    // Both neighbours are read from the list before it grows. With three mixes and a new keyframe
    // at 2, they are mixes 1 and 2, while their keyframes are already 1 and 3.
    wave_morpher_panel::Options* before = fModule->waveform_options.ItemAt(index - 1);
    wave_morpher_panel::Options* after = index < fModule->waveform_options.CountItems()
                                             ? fModule->waveform_options.ItemAt(index)
                                             : nullptr;
    // Asked of the timeline, which already counts the new keyframe: at index 3 of 4 there is
    // nothing after it, and the mix before is used alone.
    const bool between = index + 1 < timeline.breakpoints.CountItems();
    if (interpolate && between && before != nullptr && after != nullptr) {
        // The keyframes' own positions: a mix records its keyframe's
        // position only when it is made and saved, and drags move it since.
        const float from = wave_morpher_panel::KeyframePosition(timeline, index - 1);
        const float to = wave_morpher_panel::KeyframePosition(timeline, index + 1);
        // The share of the way from the earlier neighbour to the later one: a keyframe at 0.625
        // between 0.5 and 1 gives 0.125 / 0.5 = 0.25. Neighbours at the same position give 0
        // instead of a division by zero.
        const float x = to > from ? std::clamp((at - from) / (to - from), 0.0f, 1.0f) : 0.0f;
        options->SetupInterpolate(x, before, after);
    } else {
        options->Setup(before);
    }
    // Inserting at the same index closes the gap between the two lists; the list owns the mix from
    // here on.
    fModule->waveform_options.AddItem(options, index);
    fModule->active_keyframe = index;
    fModule->PartialsChanged(true);
    return index;
}

void UIWaveformsWithTimeline::RemoveKeyframe(int index)
{
    if (fModule == nullptr)
        return;
    PartialBreakpointArray& timeline = fModule->timeline;
    // Keyframe 0 cannot be removed, so one keyframe remains and index - 1 below is always valid.
    if (index <= 0 || index >= timeline.breakpoints.CountItems())
        return;
    // The timeline decides first. If it refuses, nothing else has been touched and both lists
    // still match.
    if (!timeline.RemoveBreakpoint(index))
        return;
    // Leaves exactly the keyframe before the removed one flagged: after removing 2 of four
    // keyframes, only 1 is flagged. KeyframesMoved finds the current keyframe by this flag, so it
    // has to agree with active_keyframe.
    for (int k = 0; k < timeline.breakpoints.CountItems(); k++)
        if (Partials* keyframe = timeline.breakpoints.ItemAt(k); keyframe != nullptr)
            keyframe->keyframe_flag = k == index - 1;
    if (index < fModule->waveform_options.CountItems())
        fModule->waveform_options.RemoveItem(index);
    fModule->active_keyframe = index - 1;
    // The morph's pairs still name the removed keyframe until rebuilt.
    fModule->PartialsChanged(true);
}

void UIWaveformsWithTimeline::KeyframesMoved()
{
    if (fModule == nullptr)
        return;
    // The strip has re-sorted the keyframes (and dropped any at one
    // position with another); the mixes follow their keyframes.
    PartialBreakpointArray& timeline = fModule->timeline;
    auto& list = fModule->waveform_options;
    const int keyframes = timeline.breakpoints.CountItems();
    // order collects the mix for each keyframe in the new sequence; unused holds the mixes not yet
    // given out. A mix moves from one to the other, so none can end up at two keyframes.
    std::vector<wave_morpher_panel::Options*> order;
    std::vector<wave_morpher_panel::Options*> unused;
    for (int i = 0; i < list.CountItems(); i++)
        unused.push_back(list.ItemAt(i));
    for (int k = 0; k < keyframes; k++) {
        const Partials* keyframe = timeline.breakpoints.ItemAt(k);
        wave_morpher_panel::Options* found = nullptr;
        for (auto const& pair : fPairs) {
            if (pair.first != keyframe)
                continue;
            // The noted pointer may be stale, so it counts only if the list still holds that mix.
            // The search compares addresses and never reads through the note.
            auto it = std::find(unused.begin(), unused.end(), pair.second);
            if (it != unused.end()) {
                found = *it;
                unused.erase(it);
            }
            break;
        }
        order.push_back(found);
    }
    // A keyframe the notes do not know (none should be) takes a mix left
    // over, else a copy of the one before.
    for (int k = 0; k < keyframes; k++) {
        if (order[std::size_t(k)] != nullptr)
            continue;
        // New mixes are made only once the leftovers have run out, so leftovers and new mixes
        // never exist together at the end. The cleanup below relies on this: what remains in
        // unused is exactly the surplus of the list.
        if (!unused.empty()) {
            order[std::size_t(k)] = unused.front();
            unused.erase(unused.begin());
        } else {
            auto* made = new wave_morpher_panel::Options();
            // Slots are filled from the front, so the one before is already set; the first
            // keyframe has none and passes null.
            made->Setup(k > 0 ? order[std::size_t(k) - 1] : nullptr);
            order[std::size_t(k)] = made;
        }
    }
    // The list is rewritten in place (ReplaceItem deletes nothing); what
    // is left over is deleted.
    for (int k = 0; k < keyframes; k++) {
        if (k < list.CountItems())
            (void)list.ReplaceItem(k, order[std::size_t(k)]);
        else
            list.AddItem(order[std::size_t(k)]);
        order[std::size_t(k)]->position = wave_morpher_panel::KeyframePosition(timeline, k);
    }
    // The slots past the last keyframe still hold old pointers, which may have moved to the front.
    // With mixes A, B, C and the order C, A, the list now reads C, A, C; putting the leftover B
    // into the last slot makes the removal below delete B and not the C in use.
    for (std::size_t i = 0; i < unused.size() && keyframes + int(i) < list.CountItems(); i++)
        (void)list.ReplaceItem(keyframes + int(i), unused[i]);
    while (list.CountItems() > keyframes)
        list.RemoveItem(list.CountItems() - 1);
    // The current keyframe may have a new index after the sort, so it is found again by its flag;
    // the first flagged one counts.
    for (int k = 0; k < keyframes; k++) {
        const Partials* keyframe = timeline.breakpoints.ItemAt(k);
        if (keyframe != nullptr && keyframe->keyframe_flag) {
            fModule->active_keyframe = k;
            break;
        }
    }
    fModule->PartialsChanged(true);
    // Noted here directly, because a full refresh would lock the mutex the caller already holds.
    // The next move then starts from the new order.
    NotePairs();
}

// Needs the mutex held, as it reads both lists. If their lengths differ, only the common part is
// noted: three keyframes and two mixes give two pairs, and KeyframesMoved treats the third
// keyframe as unknown.
void UIWaveformsWithTimeline::NotePairs()
{
    fPairs.clear();
    if (fModule == nullptr)
        return;
    const int pairs = std::min(fModule->timeline.breakpoints.CountItems(),
                               fModule->waveform_options.CountItems());
    for (int k = 0; k < pairs; k++)
        fPairs.emplace_back(fModule->timeline.breakpoints.ItemAt(k),
                            fModule->waveform_options.ItemAt(k));
}

// Shows the waveform between keyframes at a position. Only the interpolation into fScratch and the
// reading of the largest amplitude hold the mutex; rendering works on that private copy
// afterwards, so the sound is not held up by it. Without keyframes the view keeps what it showed.
void UIWaveformsWithTimeline::FillMorph(float position, UILineSegmentView* view)
{
    if (fModule == nullptr || view == nullptr)
        return;
    float largest = 0;
    bool filled = false;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        PartialBreakpointArray& timeline = fModule->timeline;
        if (timeline.breakpoints.CountItems() == 0)
            return;
        // Has to come before the interpolation: it clears what the last preview left in fScratch
        // and sets it up for the module's harmonic count.
        fScratch->SetupAndClear(timeline.breakpoints.ItemAt(0), fModule->harmonic_count);
        timeline.InterpolateIntoNext(position, *fScratch, true);
        largest = fModule->largest_amplitude;
        filled = true;
    });
    if (!filled)
        return;
    // The interpolation wrote the next state; this makes it the current one before the frequency
    // is set and the cycle rendered.
    fScratch->MoveNextStateToCurrentState();
    fScratch->SetBaseFrequency(waveform_panel::kCycleFundamental, waveform_panel::kCycleRate,
                               false);
    TArray<float> samples;
    samples.resize(waveform_panel::kCycleSamples);
    samples.SetCount(waveform_panel::kCycleSamples);
    std::fill(samples.begin(), samples.end(), 0.0f);
    fScratch->RenderFloat(waveform_panel::kCycleSamples, samples.Data());
    waveform_panel::ShowCycle(view, samples, *fScratch, largest);
}

UIElement* UIWaveformsWithTimeline::CreatePreview(float position)
{
    auto* preview = new UILineSegmentView();
    if (fView != nullptr)
        preview->SetFrame(fView->Frame());
    FillMorph(position, preview);
    return preview;
}

void UIWaveformsWithTimeline::UpdatePreview(float position, UIElement* preview)
{
    // Null or an element of another type gives null here and is ignored. The frame is copied anew
    // on each update, so the preview follows the main view when that changes size.
    auto* view = dynamic_cast<UILineSegmentView*>(preview);
    if (view == nullptr)
        return;
    if (fView != nullptr)
        view->SetFrame(fView->Frame());
    FillMorph(position, view);
}

// --- refresh --------------------------------------------------------------------------------

void UIWaveformsWithTimeline::RefreshPreview()
{
    // Uses fModule and fView unchecked and relies on ProcessorInternalsChanged having tested them.
    // The set is a local copy, so the cycle can be rendered and shown after the mutex is released.
    Partials set;
    bool built = false;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        wave_morpher_panel::Options* options = fModule->GetActiveWaveformOptions();
        if (options == nullptr)
            return;
        fModule->RenderCurrentWaveformIfChanged(&set, options, true);
        built = true;
    });
    TArray<float> samples;
    if (built) {
        waveform_panel::RenderCycle(set, samples);
    } else {
        // No current keyframe: a flat line and no bars.
        set.SetPartialCount(0);
        samples.resize(waveform_panel::kCycleSamples);
        samples.SetCount(waveform_panel::kCycleSamples);
        std::fill(samples.begin(), samples.end(), 0.0f);
    }
    waveform_panel::ShowCycle(fView, samples, set, 0);
    // Counts the flat line of a missing keyframe as well, so it tells how often the preview was
    // refreshed, not how often a waveform was built.
    fPreviewCount++;
}

void UIWaveformsWithTimeline::ProcessorInternalsChanged()
{
    if (fModule == nullptr || fView == nullptr)
        return;
    RefreshPreview();
    fHarmonicCount->SetValue(fModule->harmonic_count);
    fOctaveOffset->SetValue(fModule->octave_adjustment.Value());
    // The mix is copied into plain arrays under the mutex and the controls are set from those
    // after its release, so no control is touched while the sound is locked.
    float values[kValueCount] = {};
    int flags[kFlagCount] = {};
    bool present = false;
    wave_morpher_panel::RunLocked(SoundMutex(), [&] {
        wave_morpher_panel::Options* options = fModule->GetActiveWaveformOptions();
        if (options == nullptr)
            return;
        present = true;
        for (int i = 0; i < kValueCount; i++)
            values[i] = wave_morpher_panel::ValueOf(*options, i).Value();
        for (int i = 0; i < kFlagCount; i++)
            flags[i] = wave_morpher_panel::FlagOf(*options, i).Value();
    });
    for (int i = 0; i < kValueCount; i++) {
        // Without a current mix the boxes are disabled and keep their last numbers, as there is
        // nothing to load.
        fValues[i]->SetEnabled(present);
        if (present)
            fValues[i]->SetValue(values[i]);
    }
    for (int i = 0; i < kFlagCount; i++) {
        FlagChooser(i)->SetEnabled(present);
        if (present)
            FlagChooser(i)->SetValue(flags[i]);
    }
    wave_morpher_panel::RunLocked(SoundMutex(), [&] { NotePairs(); });
    if (fTimeline != nullptr) {
        // Handed over again at each refresh, because the module's sound, and with it the mutex,
        // may differ from the one present when the strip was built.
        fTimeline->sound_mutex = SoundMutex();
        fTimeline->Invalidate();
    }
}
