/*
 * Stores, restores, reads and randomly draws an array of harmonic levels for the modules that own
 * one. Writing puts down an optional mode, the count and the levels; reading walks the same order
 * and tries the levels once before changing anything. While rendering, the voice's note selects
 * the value taken from each level. Nothing in the record says whether a mode is present, so a
 * module must pass a mode pointer to both the writer and the reader or to neither.
 */
#include "engine/modules/filters/HarmonicLevelModules.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

namespace
{

// Pointers to the levels, as the parameter record helpers take them; count
// is held to 0..kMaxHarmonicLevels.
struct LevelPointers {
    // The pointers refer into the caller's array, which must hold the clamped number of levels and
    // outlive this object.
    LevelPointers(MIDIParameter* levels, int count)
    {
        size = count < 0 ? 0 : (count > kMaxHarmonicLevels ? kMaxHarmonicLevels : count);
        for (int i = 0; i < size; i++)
            items[i] = &levels[i];
    }
    MIDIParameter* items[kMaxHarmonicLevels] = {};
    int size = 0;
};

} // namespace

void FlattenHarmonicLevels(PBuffer& buffer, std::int32_t const* mode, MIDIParameter const* levels,
                           int count)
{
    // The clamped number is both stored and looped over, so the count always matches the level
    // records after it: 20 would store 13 and write thirteen.
    count = count < 0 ? 0 : (count > kMaxHarmonicLevels ? kMaxHarmonicLevels : count);
    if (mode != nullptr)
        buffer += static_cast<std::uint32_t>(*mode);
    buffer += static_cast<std::uint32_t>(count);
    for (int i = 0; i < count; i++)
        (void)levels[i].Flatten(buffer);
}

int UnflattenHarmonicLevels(PBuffer& buffer, int recordStart, std::int32_t* mode,
                            MIDIParameter* levels, int count)
{
    const LevelPointers pointers(levels, count);
    PCheckedReader in(buffer);
    std::uint32_t storedMode = 0;
    std::uint32_t storedCount = 0;
    if (mode != nullptr)
        in.Get(storedMode);
    in.Get(storedCount);
    // The count only repeats what the version fixes; any other value means
    // a record this reader does not know how to walk. The levels are read
    // on trial first, so that a refused one leaves all of them unchanged.
    const int levelsStart = buffer.Position();
    // The tests run left to right, so the trial read starts only once the count is known to match.
    if (in.Failed() || storedCount != static_cast<std::uint32_t>(pointers.size) ||
        CheckParameterRecords(buffer, pointers.items, pointers.size) != 0) {
        buffer.SetPosition(recordStart);
        return -1;
    }
    // The real read has to begin at the first level again, wherever the trial left the position.
    buffer.SetPosition(levelsStart);
    if (UnflattenParameters(buffer, pointers.items, pointers.size) != 0) {
        // Not reached while the trial and the real read agree.
        buffer.SetPosition(recordStart);
        return -1;
    }
    // Set last, so a refusal above leaves the mode alone. A stored 7 becomes 1 (Replace), and so
    // does a mode of -1, which was written as a large unsigned number.
    if (mode != nullptr)
        *mode = storedMode > 0 ? kHarmonicLevelModeReplace : kHarmonicLevelModeChange;
    return 0;
}

std::uint8_t HarmonicLevelNote(PartialProcessor const& module, int voice)
{
    PartialProcessor::ProcessorInstance const* record = module.InstanceAt(voice);
    // A negative note has to be caught before the cast, which would turn -1 into 255.
    if (record == nullptr || record->note < 0)
        return 0;
    return static_cast<std::uint8_t>(record->note);
}

// The count is used as given, so both arrays must hold that many entries.
void ReadHarmonicLevels(PartialProcessor const& module, int voice, MIDIParameter const* levels,
                        int count, float* values)
{
    const std::uint8_t note = HarmonicLevelNote(module, voice);
    for (int i = 0; i < count; i++)
        values[i] = levels[i].GetValue(note);
}

void FlattenHarmonicLevelPreset(PBuffer& buffer, std::uint32_t tag, std::uint32_t version,
                                std::int32_t const* mode, MIDIParameter const* levels, int count)
{
    WriteModulePresetHeader(buffer, tag, version);
    FlattenHarmonicLevels(buffer, mode, levels, count);
}

int UnflattenHarmonicLevelPreset(PBuffer& buffer, std::uint32_t tag, std::uint32_t oldest,
                                 std::uint32_t newest, std::int32_t* mode, MIDIParameter* levels,
                                 int count)
{
    // Taken before the header is read, so a refusal in the levels also rewinds over tag and
    // version.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, tag, oldest, newest, nullptr) != 0)
        return -1;
    return UnflattenHarmonicLevels(buffer, start, mode, levels, count);
}

void DrawHarmonicLevels(MIDIParameter* levels, int count)
{
    for (int i = 0; i < count; i++)
        DrawParameter(levels[i], levels[i].Minimum(), levels[i].Maximum());
}
