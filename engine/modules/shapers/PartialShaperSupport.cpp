/*
 * Picks the note that shaper parameters are read for, loads shaper presets and sets parameters
 * whose bounds are reversed. Loading walks the record twice: a first pass checks every part, and a
 * second reads the parameters for real.
 */
#include "engine/modules/shapers/PartialShaperSupport.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>

std::uint8_t ShaperNote(PartialProcessor::ProcessorInstance const* instance, bool orNoteOffNote)
{
    // A negative note means the voice has none, so note 0 is a valid note here.
    if (instance == nullptr)
        return 0;
    if (instance->note >= 0)
        return static_cast<std::uint8_t>(instance->note);
    if (orNoteOffNote && instance->note_off_note >= 0)
        return static_cast<std::uint8_t>(instance->note_off_note);
    return 0;
}

int ReadShaperRecord(PBuffer& buffer, ShaperRecordLayout const& layout, std::int32_t* setting,
                     MIDIParameter* const* parameters, int count)
{
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, layout.tag, layout.oldest, layout.newest, &version) != 0)
        return -1;
    std::int32_t value = 0;
    if (layout.accept != nullptr) {
        PCheckedReader in(buffer);
        if (!in.Get(value) || !layout.accept(value))
            return RefuseRecord(buffer, start);
    }
    const int parameterStart = buffer.Position();
    // This pass checks the parameter records and moves past them, which puts the position at the
    // trailer.
    if (CheckParameterRecords(buffer, parameters, count) != 0)
        return RefuseRecord(buffer, start);
    // The trailer is judged before any parameter changes, so a bad one leaves the module as it
    // was.
    if (layout.trailer && !layout.trailer(buffer, version))
        return RefuseRecord(buffer, start);
    const int end = buffer.Position();
    buffer.SetPosition(parameterStart);
    // The records read whole on trial; they read the same way for real.
    if (UnflattenParameters(buffer, parameters, count) != 0)
        return RefuseRecord(buffer, start);
    // The second pass stops after the parameters; this skips the trailer already read.
    buffer.SetPosition(end);
    if (layout.accept != nullptr && setting != nullptr)
        *setting = value;
    return 0;
}

void SetWithinPlayedInterval(MIDIParameter& parameter, float value)
{
    const float low = std::min(parameter.Minimum(), parameter.Maximum());
    const float high = std::max(parameter.Minimum(), parameter.Maximum());
    // NaN is tested first because std::clamp would let it through. With bounds 50 and 1, a value
    // of 60 becomes 50.
    parameter.SetValue(std::isnan(value) ? low : std::clamp(value, low, high));
}
