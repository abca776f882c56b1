#include "engine/sound/Tuning.h"
#include "framework/UtilityKit/PBuffer.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'Tuni' reader. A refused record must leave the
// tuning and the position alone; an accepted one must hand out playable
// frequencies for every note a sound can ask for, and read back from its own
// record to the same bytes.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const Tuning& tuning)
{
    PBuffer buffer;
    Check(tuning.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

bool Playable(float hz)
{
    return std::isnormal(hz) && hz > 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    Tuning tuning;
    Check(tuning.SetReferenceFrequency(415.0f) == 0);
    const std::vector<uint8_t> before = Flat(tuning);
    if (tuning.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(Flat(tuning) == before);
        return 0;
    }
    Check(input.Position() > 0 && input.Position() <= static_cast<int>(size));
    // Never an empty table, never more than one entry per note.
    Check(!tuning.values.IsEmpty() && tuning.values.CountItems() <= Tuning::kMaxValueCount);

    for (float c : {1200.0f, 600.0f, 0.0f, 1e30f})
        for (int note = -128; note <= 128; note++)
            Check(Playable(tuning.GetFrequencyForNote(note, c)));
    for (int note : {INT_MIN, INT_MAX})
        Check(Playable(tuning.GetFrequencyForNote(note, 1200.0f)));
    Check(Playable(tuning.GetReferenceFrequency()));
    for (int pc = -13; pc <= 13; pc++)
        (void)tuning.GetTuningCentOffsetForNote(pc);

    const std::vector<uint8_t> written = Flat(tuning);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    Tuning reread;
    Check(reread.Unflatten(again) == 0);
    Check(again.Position() == static_cast<int>(copy.size()));
    Check(Flat(reread) == written);

    // The editor's changes on what was read.
    (void)tuning.SetFrequencyForNote(300, 0.0f);
    tuning.SetTuningCentOffsetForNote(-7, NAN);
    Check(Playable(tuning.GetFrequencyForNote(60, 1200.0f)));
    TuningDef def;
    def.absolute = tuning.absolute ? 0 : 1;
    for (int i = 0; i < tuning.values.CountItems() && i < 200; i++)
        def.values.AddItem(tuning.values[i]);
    // An empty definition is refused; a longer one is cut to a note each.
    Check((tuning.SetTuning(&def) == 0) == !def.values.IsEmpty());
    Check(!tuning.values.IsEmpty() && tuning.values.CountItems() <= Tuning::kMaxValueCount);
    Check(Playable(tuning.GetFrequencyForNote(69, 1200.0f)));
    return 0;
}
