// The gallery's page of the keyframe strips over timelines of partial sets:
// a partial source of three keyframes under its partial editor, a noise
// source of three keyframes under its noise editor, and the wave morpher's
// timeline under a view of its active keyframe, each strip reporting the
// keyframes after every edit.

#include "editor/spectral/NoiseTimeline.h"
#include "editor/spectral/PartialTimeline.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UINoiseEditor.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Gallery/Gallery.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace
{

constexpr float kKeyframePageWidth = 560;
constexpr float kKeyframePageEditorHeight = 120;

// Taken both by the generic strip, through sound_mutex, and by WaveMorphPreview::Update. It is not
// recursive: calling Update on a thread that already holds it would deadlock.
std::mutex& KeyframePageMutex()
{
    static std::mutex mutex;
    return mutex;
}

// "keyframes=<n> positions=<p0>,<p1>,... active=<flagged index>
// current=<module's index> edited=<index of the set the editor edits>".
void ReportKeyframes(KeyframeTimeline* strip, int current, const Partials* edited)
{
    // A strip without keyframes to show reports nothing at all, rather than a count of zero.
    const PartialBreakpointArray* array = strip->Keyframes();
    if (array == nullptr)
        return;
    std::string positions;
    // Stays -1 when the edited set is null or is not one of the timeline's keyframes. The match is
    // by address, so a set with equal contents does not count.
    int editedIndex = -1;
    for (int i = 0; i < array->breakpoints.CountItems(); i++) {
        const Partials* keyframe = array->breakpoints.ItemAt(i);
        char item[32];
        // Positions 0, 0.3 and 0.7 become "0.000,0.300,0.700". The widest usual item, a comma and
        // five characters, fits the buffer easily, and snprintf would cut a longer one instead of
        // overrunning it.
        std::snprintf(item, sizeof item, "%s%.3f", i > 0 ? "," : "",
                      double(keyframe->keyframe_position));
        positions += item;
        if (keyframe == edited)
            editedIndex = i;
    }
    // The three indices come from different places: active from the strip, current from the
    // module, edited from the address match above. Printing them side by side shows whether strip,
    // module and editor agree on the keyframe after an edit.
    GalleryReport(strip->Name(), "keyframes=%d positions=%s active=%d current=%d edited=%d",
                  array->breakpoints.CountItems(), positions.c_str(), strip->ActiveIndex(), current,
                  editedIndex);
}

// The place in the list is the harmonic number, counted from 1. A zero amplitude is still added
// and keeps its place: {0.2, 0, 0.8} puts 0.8 on harmonic 3, not 2.
void FillHarmonics(Partials& set, std::initializer_list<float> amplitudes)
{
    // Empties the set first, since a keyframe just added to a timeline may already hold partials
    // copied from its neighbour.
    set.Reset();
    float k = 1;
    for (float a : amplitudes)
        set.AddPartial(k++, a, 0);
    // Once, after the last partial is in, so the result covers the whole set.
    set.RecalculateAmplitudes();
}

// The modules outlive every page built from them: the gallery may build the
// page more than once and the editors only observe them.
SourcePartials& KeyframedPartials()
{
    static SourcePartials* module = [] {
        // The tables must exist before the module is made and its partials are computed. Every
        // module factory on this page does this itself, so none relies on another having run
        // first.
        p_build_lookup_tables();
        auto* made = new SourcePartials();
        FillHarmonics(made->partials, {1, 0.5f, 0.33f, 0.25f, 0.2f, 0.17f, 0.14f, 0.12f});
        const float positions[] = {0.3f, 0.7f};
        // Keyframes are added in rising position after the one at 0, so 0.3 lands at index 1 and
        // 0.7 at index 2. The ItemAt calls below rely on that order.
        made->timeline.AddPartials(positions[0], true, false);
        FillHarmonics(*made->timeline.breakpoints.ItemAt(1), {0.3f, 1, 0.2f, 0.6f, 0.1f, 0.4f});
        made->timeline.AddPartials(positions[1], true, false);
        FillHarmonics(*made->timeline.breakpoints.ItemAt(2), {0.2f, 0, 0.8f, 0, 1, 0, 0.5f});
        // Leaves exactly one keyframe flagged, the first, whatever flags the additions set.
        for (int i = 0; i < made->timeline.breakpoints.CountItems(); i++)
            made->timeline.breakpoints.ItemAt(i)->keyframe_flag = i == 0;
        // Comes last because the keyframes and flags were changed behind the module's back; the
        // module has to catch up with all of it.
        made->PartialsChanged(true);
        return made;
    }();
    return *module;
}

NoisePartials& KeyframedNoise()
{
    static NoisePartials* module = [] {
        p_build_lookup_tables();
        auto* made = new NoisePartials();
        // The timeline is a pointer here, unlike the partial source's member, and it is
        // dereferenced on the next line, so it has to be enabled first.
        made->EnableTimeline(true);
        PartialBreakpointArray& timeline = *made->timeline;
        // A band that climbs and widens along the timeline (harmonic numbers).
        const float lows[] = {2, 8, 16};
        const float highs[] = {5, 14, 30};
        const float positions[] = {0, 0.4f, 0.8f};
        for (int i = 0; i < 3; i++) {
            // The enabled timeline already has its first keyframe, so i = 0 reuses it and only i =
            // 1 and 2 add one. A failed addition shows up as a null set and is skipped below.
            Partials* set =
                i == 0
                    ? timeline.breakpoints.ItemAt(0)
                    : timeline.breakpoints.ItemAt(timeline.AddPartials(positions[i], true, false));
            if (set == nullptr)
                continue;
            // An added keyframe may start with the bands of its neighbour. Emptying it first
            // leaves exactly one band in each keyframe.
            set->noise_segments.MakeEmpty();
            auto* band = new NoiseSegment();
            // The bands run from 2 to 5 at 0.6, from 8 to 14 at 0.45 and from 16 to 30 at 0.3, so
            // the width grows from 3 to 6 to 14 while the level falls.
            band->Init(4, lows[i], highs[i], 0.6f - 0.15f * float(i));
            band->partial_count = 40;
            set->AddNoiseSegment(band, false);
        }
        for (int i = 0; i < timeline.breakpoints.CountItems(); i++)
            timeline.breakpoints.ItemAt(i)->keyframe_flag = i == 0;
        made->PartialsChanged(true);
        return made;
    }();
    return *module;
}

WaveformsWithTimeline& WaveMorpher()
{
    static WaveformsWithTimeline* module = [] {
        p_build_lookup_tables();
        auto* made = new WaveformsWithTimeline();
        made->Reset();
        // The strip shows the active flags: only the keyframe shown carries one.
        for (int i = 0; i < made->timeline.breakpoints.CountItems(); i++)
            if (Partials* keyframe = made->timeline.breakpoints.ItemAt(i); keyframe != nullptr)
                keyframe->keyframe_flag = i == made->active_keyframe;
        made->PartialsChanged(true);
        return made;
    }();
    return *module;
}

UIElement* PartialSourceStrip()
{
    SourcePartials& source = KeyframedPartials();
    auto* editor = new UIPartialEditor(&source);
    editor->SetSizeLimits(kKeyframePageWidth, kKeyframePageWidth, kKeyframePageEditorHeight,
                          kKeyframePageEditorHeight, 0, 0);
    editor->SetName("kt-partial-editor");
    // The strip is given the editor and not the keyframes, so it works on whatever source the
    // editor shows. The editor must therefore be made first.
    auto* strip = new PartialTimeline(editor);
    strip->AddLayoutRuleForceWidth(kKeyframePageWidth);
    strip->SetName("kt-partial-timeline");
    // The source is captured by reference and never destroyed. The editor is captured as a plain
    // pointer, so it has to live as long as the strip that calls this; both go into the same
    // column.
    strip->on_change = [&source, editor](KeyframeTimeline* changed) {
        ReportKeyframes(changed, source.active_keyframe, editor->ActivePartials());
    };
    auto* column = GalleryColumn({editor, strip});
    column->SetMinimumViewDistance(0);
    return GalleryCaptioned("Partial source: keyframes at 0, 30 and 70 %", column);
}

UIElement* NoiseSourceStrip()
{
    NoisePartials& source = KeyframedNoise();
    auto* editor = new UINoiseEditor(&source);
    editor->SetSizeLimits(kKeyframePageWidth, kKeyframePageWidth, kKeyframePageEditorHeight,
                          kKeyframePageEditorHeight, 0, 0);
    editor->SetName("kt-noise-editor");
    // Same arrangement as the partial source: the strip reaches the noise module through its
    // editor, and its report compares the module's index with the set the editor is working on.
    auto* strip = new NoiseTimeline(editor);
    strip->AddLayoutRuleForceWidth(kKeyframePageWidth);
    strip->SetName("kt-noise-timeline");
    strip->on_change = [&source, editor](KeyframeTimeline* changed) {
        ReportKeyframes(changed, source.active_keyframe, editor->ActivePartials());
    };
    auto* column = GalleryColumn({editor, strip});
    column->SetMinimumViewDistance(0);
    return GalleryCaptioned("Noise source: a band climbing over keyframes at 0, 40 and 80 %",
                            column);
}

// The harmonics of a set as bars over the frame, scaled to `largest`.
void DrawHarmonics(PBufferWindow* buffer, PRect frame, const Partials& set, int harmonics,
                   float largest)
{
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, 0xFF20242Au);
    // One extra step keeps the last harmonic clear of the right edge. At 560 wide with 24
    // harmonics a step is 22.4, so harmonic 3 stands at 67 and harmonic 24 at 537.
    const float step = frame.Width() / float(harmonics + 1);
    // The largest amplitude reaches 4 short of the top: 116 in a frame 120 high. A largest of zero
    // gives scale 0 instead of a division by zero, and the bars are then dropped as too low.
    const float scale = largest > 0 ? (frame.Height() - 4) / largest : 0;
    for (int i = 0; i < set.GetPartialCount(); i++) {
        const float x = frame.left + std::floor(set.GetFrequency(i) * step);
        // Negative amplitudes are drawn upwards too and differ only in colour. The limit holds a
        // bar inside the frame when an amplitude exceeds the given largest.
        const float h = std::min(std::fabs(set.GetAmplitude(i)) * scale, frame.Height());
        // Skips bars that would leave the frame, such as harmonic 25 at 560 in the example above,
        // and bars lower than one pixel. Written as !(h >= 1) and not h < 1, the test also rejects
        // a height that is not a number.
        if (x < frame.left || x + 2 > frame.right || !(h >= 1))
            continue;
        p_bufferfill_rectangle(buffer, PRect(x, frame.bottom - std::floor(h), x + 2, frame.bottom),
                               kDrawModeOpaque,
                               set.GetAmplitude(i) < 0 ? 0xFFB060E0u : 0xFF60C0FFu);
    }
}

// The wave morpher's morph at the pointer while a press is held on its strip.
class WaveMorphPreview : public UIElement
{
public:
    // The set to draw is not filled here, so whoever creates a preview calls Update once before
    // showing it.
    explicit WaveMorphPreview(WaveformsWithTimeline& module)
        : UIElement(PRect(0, 0, kKeyframePageWidth, kKeyframePageEditorHeight), "kt-wave-preview",
                    UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0),
          fModule(module)
    {
    }
    // Computes the morph at a position into the preview's own set. The module's keyframes are read
    // but the active keyframe and the flags stay as they are, so holding a press does not count as
    // an edit.
    void Update(float position)
    {
        PartialBreakpointArray& timeline = fModule.timeline;
        // The set-up below needs the first keyframe; without one the previous picture stays.
        if (timeline.breakpoints.CountItems() == 0)
            return;
        // Held while the keyframes are read, so that an edit made under the same mutex cannot
        // change them halfway through.
        std::lock_guard<std::mutex> lock(KeyframePageMutex());
        // Sized for the largest count that interpolation can produce, not for the first keyframe's
        // own, so the set has room at whatever position is asked for.
        fSet.SetupAndClear(timeline.breakpoints.ItemAt(0),
                           timeline.GetBiggestInterpolatedPartialCount());
        // The result goes into the set's next state. The move that follows makes it the current
        // one, without which Render would go on drawing the earlier values.
        timeline.InterpolateIntoNext(position, fSet, false);
        fSet.MoveNextStateToCurrentState();
    }
    void Render(PBufferWindow* buffer) override
    {
        // Uses the same 24 harmonics and the same largest amplitude as the view of the active
        // keyframe, so bars in the two pictures can be compared directly.
        DrawHarmonics(buffer, fFrame, fSet, 24, fModule.largest_amplitude);
    }

private:
    WaveformsWithTimeline& fModule;
    Partials fSet;
};

// The owner's side of the generic strip, as the wave morpher's panel does
// it: option set k describes keyframe k, so every edit of the keyframes
// carries the option sets along.
struct WaveMorpherOwner {
    WaveformsWithTimeline& module;
    // Null until WaveMorpherStrip stores its canvas here; Select checks for that before redrawing.
    UIElement* view = nullptr;
    // The keyframes in the order the option sets follow.
    std::vector<Partials*> order;

    // Records which keyframe each option set belongs to. It has to run after every change of the
    // keyframes, since KeyframesChanged finds the old place of a keyframe in this list. The stored
    // pointers are only compared there, so one to a keyframe that is gone does no harm.
    void Remember()
    {
        order.clear();
        for (int i = 0; i < module.timeline.breakpoints.CountItems(); i++)
            order.push_back(module.timeline.breakpoints.ItemAt(i));
    }
    // Only moves the module's index and redraws the view; keyframes, flags and option sets are
    // left alone.
    void Select(int index)
    {
        module.active_keyframe = index;
        if (view != nullptr)
            view->Invalidate();
    }
    // Adds a keyframe and the option set that goes with it, and returns the new index for the
    // strip. With copy the new set repeats its left neighbour; otherwise it is blended from both
    // neighbours.
    int Add(float position, bool copy)
    {
        PartialBreakpointArray& timeline = module.timeline;
        const int before = timeline.breakpoints.CountItems();
        const int index = timeline.AddPartials(position, copy, true);
        // An unchanged count means the timeline added nothing. Returning here keeps the option
        // sets from growing past the keyframes.
        if (timeline.breakpoints.CountItems() == before)
            return 0;
        auto* options = new WaveformsWithTimeline::WaveformOptions;
        // The option list does not hold the new entry yet, so its neighbours are at index - 1 and
        // index. For a keyframe inserted at 1, those are sets 0 and 1. This needs an index of at
        // least 1, that is, a keyframe in front of the new one.
        WaveformsWithTimeline::WaveformOptions* previous =
            module.waveform_options.ItemAt(index - 1);
        WaveformsWithTimeline::WaveformOptions* next = index < module.waveform_options.CountItems()
                                                           ? module.waveform_options.ItemAt(index)
                                                           : nullptr;
        // Past the last option set there is nothing to blend towards, so the left neighbour is
        // copied even when no copy was asked for.
        if (copy || next == nullptr) {
            options->Setup(previous);
        } else {
            const float span = next->position - previous->position;
            // The weight is the position's share of the gap: 0.75 between neighbours at 0.5 and 1
            // gives 0.25 / 0.5 = 0.5. Neighbours at the same position give 0, which avoids
            // dividing by zero.
            options->SetupInterpolate(span > 0 ? (position - previous->position) / span : 0,
                                      previous, next);
        }
        options->position = position;
        // Inserted at the keyframe's own index, which restores the rule that set k describes
        // keyframe k before the module is notified.
        module.waveform_options.AddItem(options, index);
        module.active_keyframe = index;
        module.PartialsChanged(true);
        Remember();
        return index;
    }
    void Remove(int index)
    {
        // When the timeline refuses the removal, nothing else may change, or the option sets would
        // shift against their keyframes.
        if (!module.timeline.RemoveBreakpoint(index))
            return;
        module.waveform_options.RemoveItem(index);
        // The keyframe on the left becomes active: removing 2 selects 1. The flags are then
        // rewritten to match, so the strip shows the same keyframe as the module.
        module.active_keyframe = index - 1;
        for (int i = 0; i < module.timeline.breakpoints.CountItems(); i++)
            module.timeline.breakpoints.ItemAt(i)->keyframe_flag = i == index - 1;
        module.PartialsChanged(true);
        Remember();
    }
    // After a drag re-sorted the keyframes: the option sets take their
    // keyframes' order and positions (a keyframe the repair dropped takes
    // its option set with it).
    void KeyframesChanged()
    {
        TObjectList<WaveformsWithTimeline::WaveformOptions*>& options = module.waveform_options;
        // The pointers are saved before the list is emptied; from then until they are added again
        // this vector is the sole record of them.
        std::vector<WaveformsWithTimeline::WaveformOptions*> previous;
        for (int i = 0; i < options.CountItems(); i++)
            previous.push_back(options.ItemAt(i));
        // Ownership is switched off so that emptying the list forgets the sets without deleting
        // them, then on again so that the list owns what is added below.
        options.SetOwning(false);
        options.MakeEmpty();
        options.SetOwning(true);
        for (int i = 0; i < module.timeline.breakpoints.CountItems(); i++) {
            Partials* keyframe = module.timeline.breakpoints.ItemAt(i);
            // The old index of the keyframe is also the index of its option set. If A, B, C became
            // A, C, B, then C is found at 2 and set 2 moves to index 1. A keyframe not in the list
            // yields an index past its end, and with lists of equal length that means a fresh
            // option set.
            const auto at = std::find(order.begin(), order.end(), keyframe);
            const std::size_t from = std::size_t(at - order.begin());
            WaveformsWithTimeline::WaveformOptions* set =
                from < previous.size() ? previous[from]
                                       : new WaveformsWithTimeline::WaveformOptions;
            // Marks the set as taken, so the clean-up below does not delete one that is back in
            // the list.
            if (from < previous.size())
                previous[from] = nullptr;
            set->position = keyframe->keyframe_position;
            options.AddItem(set);
        }
        // What remains belonged to keyframes that no longer exist and has no owner any more.
        // Entries already taken are null, and deleting null does nothing.
        for (WaveformsWithTimeline::WaveformOptions* left : previous)
            delete left;
        module.PartialsChanged(true);
        Remember();
    }
};

// Lives as long as the module, which outlives every page.
WaveMorpherOwner& WaveMorpherEditing()
{
    static WaveMorpherOwner* owner = [] {
        auto* made = new WaveMorpherOwner{WaveMorpher(), nullptr, {}};
        // The order has to be recorded before the first edit. With an empty list the first drag
        // would recognise no keyframe and replace every option set with a new one.
        made->Remember();
        return made;
    }();
    return *owner;
}

UIElement* WaveMorpherStrip()
{
    WaveformsWithTimeline& module = WaveMorpher();
    WaveMorpherOwner* owner = &WaveMorpherEditing();
    auto* view =
        new GalleryCanvas(kKeyframePageWidth, kKeyframePageEditorHeight,
                          [&module](PBufferWindow* buffer, PRect frame) {
                              // Asks for the active set at each drawing instead of keeping a
                              // pointer, so the view follows selections and removals. Nothing is
                              // drawn when there is none.
                              if (const Partials* set = module.GetActivePartials())
                                  DrawHarmonics(buffer, frame, *set, 24, module.largest_amplitude);
                          });
    view->SetName("kt-wave-view");
    // Registered with the owner so that selecting a keyframe on the strip redraws this view.
    owner->view = view;
    // This strip gets the bare timeline and no editor, so adding, removing and selecting go
    // through the callbacks below, which keep the option sets in step.
    auto* strip = new GenericTimeline(&module.timeline);
    strip->AddLayoutRuleForceWidth(kKeyframePageWidth);
    strip->SetName("kt-generic-timeline");
    strip->sound_mutex = &KeyframePageMutex();
    strip->select_function = [owner](int index) { owner->Select(index); };
    // The strip's shift flag becomes Add's copy argument: with it the new option set is a copy,
    // without it a blend.
    strip->add_function = [owner](float position, bool shift) {
        return owner->Add(position, shift);
    };
    strip->remove_function = [owner](int index) { owner->Remove(index); };
    strip->keyframes_changed_function = [owner] { owner->KeyframesChanged(); };
    // The first Update happens before the preview is handed over, so it already holds the morph at
    // the pressed position.
    strip->preview_create_function = [&module](float position) -> UIElement* {
        auto* preview = new WaveMorphPreview(module);
        preview->Update(position);
        return preview;
    };
    // The cast is valid because the previews passed in come from the create function above, which
    // makes no other type.
    strip->preview_update_function = [](float position, UIElement* preview) {
        static_cast<WaveMorphPreview*>(preview)->Update(position);
    };
    strip->on_change = [&module](KeyframeTimeline* changed) {
        ReportKeyframes(changed, module.active_keyframe, module.GetActivePartials());
    };
    auto* column = GalleryColumn({view, strip});
    column->SetMinimumViewDistance(0);
    return GalleryCaptioned("Wave morpher: a sine at 0 % morphing to a saw at 100 %", column);
}

UIElement* BuildKeyframeTimelinesPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Keyframe timelines");
    page->AddElement(GallerySection("Partial source", PartialSourceStrip()));
    page->AddElement(GallerySection("Noise source", NoiseSourceStrip()));
    page->AddElement(GallerySection("Generic timeline", WaveMorpherStrip()));
    return page;
}

const GalleryPageEntry sKeyframeTimelines("keyframe-timelines", "Keyframe timelines",
                                          BuildKeyframeTimelinesPage, 278);

} // namespace
