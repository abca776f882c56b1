/*
 * Makes the panel for a module and paints the canvas that the panels lie on. CreatePanel chooses
 * the widget from the module's class id alone. Render draws from data prepared before it runs: the
 * segments, junctions and nodes of fLayout, and the icon images with their highlight flags. It
 * paints from back to front: the background, the connection lines, the junction squares, then the
 * icons. The icon frames are worked out from the workspace's current frame on each call, so
 * nothing has to be updated when the canvas changes size.
 */
#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/copies/UIDelay.h"
#include "editor/panels/copies/UIDetune.h"
#include "editor/panels/copies/UIDuplicatePartials.h"
#include "editor/panels/copies/UIPartialScope.h"
#include "editor/panels/copies/UIRingModulator.h"
#include "editor/panels/envelopes/UIADSREnvelope.h"
#include "editor/panels/envelopes/UIDecay.h"
#include "editor/panels/envelopes/UIInstrumentEnvelope.h"
#include "editor/panels/envelopes/UIRandomDecay.h"
#include "editor/panels/filters/UIEvenOddHarmonicsCC.h"
#include "editor/panels/filters/UIFilter.h"
#include "editor/panels/filters/UIFilterCC.h"
#include "editor/panels/filters/UIHarmonicsSetterCC.h"
#include "editor/panels/filters/UIOctaveFilter.h"
#include "editor/panels/filters/UIOctaveFilterCC.h"
#include "editor/panels/filters/UIResonanceCC.h"
#include "editor/panels/graph/UIAdder.h"
#include "editor/panels/graph/UISplitter.h"
#include "editor/panels/modulators/UIIrregulator.h"
#include "editor/panels/modulators/UIPWM.h"
#include "editor/panels/modulators/UIPitchBendCC.h"
#include "editor/panels/modulators/UITremolo.h"
#include "editor/panels/modulators/UITremoloVibratoCC.h"
#include "editor/panels/modulators/UIVibrato.h"
#include "editor/panels/shapers/UICompressor.h"
#include "editor/panels/shapers/UIHarmonizer.h"
#include "editor/panels/shapers/UIInharmonicity.h"
#include "editor/panels/shapers/UIVolume.h"
#include "editor/panels/sources/UIFrequencyModulator.h"
#include "editor/panels/sources/UINoise.h"
#include "editor/panels/sources/UINoisePartials.h"
#include "editor/panels/sources/UISimpleWaveforms.h"
#include "editor/panels/sources/UISourcePartials.h"
#include "editor/panels/sources/UIWaveformsWithTimeline.h"
#include "editor/workspace/UIWorkspace.h"
#include "editor/workspace/UIWorkspacePrivate.h"
#include "engine/graph/Adder.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/copies/Delay.h"
#include "engine/modules/copies/Detune.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/copies/PartialScope.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/OctaveFilter.h"
#include "engine/modules/modulators/Irregulator.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/Vibrato.h"
#include "engine/modules/shapers/Compressor.h"
#include "engine/modules/shapers/Harmonizer.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/UtilityKit/PBufferWindow.h"

namespace
{

// The two connection colours are passed through p_resolve_color before use. The warning colour
// skips that step and goes to the fill routine as it stands, so it must be a final colour value
// and not an index like the other two.
constexpr std::uint32_t kConnection = 0x060000;
constexpr std::uint32_t kSelectedConnection = 0x070000;
constexpr std::uint32_t kWarningJunction = 0xFFFF4040;
// Neither the squares nor the line width follow the scaling factor.
constexpr float kJunctionHalf = 4.0f;
constexpr int kConnectionWidth = 4;

} // namespace

// The panel factory: each module class gets its own panel; an unknown class
// gets none.
UIPartialProcessor* UIWorkspacePrivate::CreatePanel(PartialProcessor* processor,
                                                    UIWorkspace* workspace)
{
    // Tested first because the switch reads processor_class through the pointer. Null therefore
    // has the same result as a class without a panel, and one check in the caller covers both.
    if (processor == nullptr)
        return nullptr;
    // The casts are unchecked: the id has to match the object's real type, or the panel would work
    // on the wrong layout in memory. A new module class needs its own case here, with the cast and
    // the panel type changed together.
    switch (processor->processor_class) {
    case kClassAdder:
        return new UIAdder(static_cast<Adder*>(processor), workspace);
    case kClassSplitter:
        return new UISplitter(static_cast<Splitter*>(processor), workspace);
    case kClassPartialScope:
        return new UIPartialScope(static_cast<PartialScope*>(processor), workspace);
    case kClassInharmonicity:
        return new UIInharmonicity(static_cast<Inharmonicity*>(processor), workspace);
    case kClassVolume:
        return new UIVolume(static_cast<Volume*>(processor), workspace);
    case kClassNoise:
        return new UINoise(static_cast<Noise*>(processor), workspace);
    case kClassDelay:
        return new UIDelay(static_cast<Delay*>(processor), workspace);
    case kClassHarmonizer:
        return new UIHarmonizer(static_cast<Harmonizer*>(processor), workspace);
    case kClassIrregulator:
        return new UIIrregulator(static_cast<Irregulator*>(processor), workspace);
    case kClassDuplicatePartials:
        return new UIDuplicatePartials(static_cast<DuplicatePartials*>(processor), workspace);
    case kClassCompressor:
        return new UICompressor(static_cast<Compressor*>(processor), workspace);
    case kClassRingModulator:
        return new UIRingModulator(static_cast<RingModulator*>(processor), workspace);
    case kClassDetune:
        return new UIDetune(static_cast<Detune*>(processor), workspace);
    case kClassFrequencyModulator:
        return new UIFrequencyModulator(static_cast<FrequencyModulator*>(processor), workspace);
    case kClassSourcePartials:
        return new UISourcePartials(static_cast<SourcePartials*>(processor), workspace);
    case kClassSimpleWaveforms:
        return new UISimpleWaveforms(static_cast<SimpleWaveforms*>(processor), workspace);
    case kClassNoisePartials:
        return new UINoisePartials(static_cast<NoisePartials*>(processor), workspace);
    case kClassWaveformsWithTimeline:
        return new UIWaveformsWithTimeline(static_cast<WaveformsWithTimeline*>(processor),
                                           workspace);
    // The CC modules have ids, module types and panels of their own. kClassFilterCC and
    // kClassFilter, for example, lead to different casts, so neither case can stand in for the
    // other.
    case kClassFilterCC:
        return new UIFilterCC(static_cast<FilterCC*>(processor), workspace);
    case kClassResonanceCC:
        return new UIResonanceCC(static_cast<ResonanceCC*>(processor), workspace);
    case kClassOctaveFilterCC:
        return new UIOctaveFilterCC(static_cast<OctaveFilterCC*>(processor), workspace);
    case kClassHarmonicsSetterCC:
        return new UIHarmonicsSetterCC(static_cast<HarmonicsSetterCC*>(processor), workspace);
    case kClassEvenOddHarmonicsCC:
        return new UIEvenOddHarmonicsCC(static_cast<EvenOddHarmonicsCC*>(processor), workspace);
    case kClassTremoloCC:
        return new UITremoloCC(static_cast<TremoloCC*>(processor), workspace);
    case kClassVibratoCC:
        return new UIVibratoCC(static_cast<VibratoCC*>(processor), workspace);
    case kClassPitchBendCC:
        return new UIPitchBendCC(static_cast<PitchBendCC*>(processor), workspace);
    case kClassPWM:
        return new UIPWM(static_cast<PWM*>(processor), workspace);
    case kClassFilter:
        return new UIFilter(static_cast<Filter*>(processor), workspace);
    case kClassOctaveFilter:
        return new UIOctaveFilter(static_cast<OctaveFilter*>(processor), workspace);
    case kClassTremolo:
        return new UITremolo(static_cast<Tremolo*>(processor), workspace);
    case kClassVibrato:
        return new UIVibrato(static_cast<Vibrato*>(processor), workspace);
    case kClassADSREnvelope:
        return new UIADSREnvelope(static_cast<ADSREnvelopeProcessor*>(processor), workspace);
    case kClassDecay:
        return new UIDecay(static_cast<Decay*>(processor), workspace);
    case kClassRandomDecay:
        return new UIRandomDecay(static_cast<RandomDecay*>(processor), workspace);
    case kClassInstrumentEnvelope:
        return new UIInstrumentEnvelope(static_cast<InstrumentEnvelope*>(processor), workspace);
    default:
        return nullptr;
    }
}

// The icons are placed from the right edge inwards, and this one is the second from the right.
// With a frame whose right is 800 and top is 0, and icons of 32 by 32, it covers x 736 to 768 and
// y 0 to 32.
PRect UIWorkspace::MagnifierPlusFrame() const
{
    PRect f = Frame();
    float w = static_cast<float>(fIconWidth);
    float h = static_cast<float>(fIconHeight);
    return PRect(f.right - 2 * w, f.top, f.right - w, f.top + h);
}

// The outermost icon of the top row. Its left edge is the right edge of the plus icon, so the two
// touch without overlapping: in the same example it covers x 768 to 800.
PRect UIWorkspace::MagnifierMinusFrame() const
{
    PRect f = Frame();
    float w = static_cast<float>(fIconWidth);
    float h = static_cast<float>(fIconHeight);
    return PRect(f.right - w, f.top, f.right, f.top + h);
}

// Shares the minus icon's column against the right edge but starts lower. With the same 32 by 32
// icons it covers x 768 to 800 and y 32 to 64.
PRect UIWorkspace::InfoFrame() const
{
    PRect f = Frame();
    float w = static_cast<float>(fIconWidth);
    float h = static_cast<float>(fIconHeight);
    return PRect(f.right - w, f.top + w, f.right, f.top + w + h);
}

// The order of the steps decides what covers what. Squares drawn after the lines hide the line
// ends beneath them, and icons drawn last stay visible where a connection runs under them.
void UIWorkspace::Render(PBufferWindow* buffer)
{
    UIBackground::Render(buffer);
    // Resolved once per call, ahead of the loops, so that all lines and squares of one pass use
    // the same two colours and the lookup is not repeated for each segment.
    const std::uint32_t connection = p_resolve_color(kConnection);
    const std::uint32_t selected = p_resolve_color(kSelectedConnection);
    // Selection is a flag on the segment, not on the connection. A connection made of several
    // segments shows as selected along its whole length only if the layout has marked each of
    // them.
    for (LayoutSegment const& s : fLayout.segments)
        draw_antialiased_line_width(buffer, s.start.x, s.start.y, s.end.x, s.end.y,
                                    s.selected ? selected : connection, kConnectionWidth, 1);
    // The square is moved by half its size so that it touches the junction point with one edge
    // instead of being centred on it. An input at (100, 50) has dy -4 and fills x 96 to 104, y 42
    // to 50; an output at the same point fills y 50 to 58.
    for (LayoutJunction const& j : fLayout.junctions) {
        float dy = j.input ? -kJunctionHalf : kJunctionHalf;
        PRect square(j.position.x - kJunctionHalf, j.position.y - kJunctionHalf + dy,
                     j.position.x + kJunctionHalf, j.position.y + kJunctionHalf + dy);
        std::uint32_t colour = connection;
        // The index is used without a range check, so junctions and nodes must come from the same
        // layout pass. Replacing one list without the other would make this read the wrong node or
        // run past the end.
        LayoutNode const& node = fLayout.nodes[static_cast<std::size_t>(j.node)];
        // Highlighting wins over a warning, and a warning wins over the plain colour. A
        // highlighted junction with a warning text therefore shows the warning colour only once
        // the highlight has gone.
        if (j.highlighted)
            colour = selected;
        else if (!(j.input ? node.inputWarning : node.outputWarning).IsEmpty())
            colour = kWarningJunction;
        p_bufferfill_rectangle(buffer, square, 0, colour);
    }
    // The order here has to match the first index of fIcons and fIconHighlight: 0 is plus, 1 is
    // minus, 2 is info. Reordering one of them alone would draw an icon in another's place.
    PRect frames[3] = {MagnifierPlusFrame(), MagnifierMinusFrame(), InfoFrame()};
    for (int i = 0; i < 3; i++) {
        // The flag is read once through load(), and its value picks the second index: 0 for the
        // normal image, 1 for the highlighted one. An image that is not there is skipped, and the
        // other icons are still drawn.
        PBufferWindow* image = fIcons[i][fIconHighlight[i].load() ? 1 : 0];
        if (image != nullptr)
            p_copy_image_fast(*buffer, *image, frames[i], 1);
    }
}
