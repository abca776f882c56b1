#include "engine/sound/Tuning.h"
#include "engine/tuningfiles/TuningFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Feeds arbitrary text to the keyboard-mapping reader. A refusal must leave
// the mapping alone; an accepted mapping is within its ranges, and laid over
// two scales (equal temperament and a short just one) it gives playable
// frequencies on its mapped keys with the reference frequency exactly on the
// reference note when that note is retuned.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Lay(ScalaScale const& scale, KeyboardMapping const& mapping)
{
    MicroTuning tuning;
    tuning.name = "untouched";
    const int status = MapScale(scale, mapping, tuning);
    if (status != kTuningFileOK) {
        Check(status == kTuningFileBadMapping || status == kTuningFileBadFrequency);
        Check(tuning.name == "untouched");
        return;
    }
    for (int n = 0; n < kTuningKeyCount; n++) {
        Check(Tuning::IsUsableFrequency(tuning.hz[n]));
        if (n < mapping.firstNote || n > mapping.lastNote)
            Check(!tuning.mapped[n]);
    }
    const int reference = mapping.referenceNote;
    if (tuning.mapped[reference])
        Check(tuning.hz[reference] == mapping.referenceHz);
    TuningDef definition;
    Check(MakeTuningDef(tuning, definition) == kTuningFileOK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<char const*>(data), size);
    KeyboardMapping mapping;
    mapping.referenceHz = 123.0;
    const int status = ReadKeyboardMapping(text.data(), text.size(), mapping);
    if (status != kTuningFileOK) {
        Check(status < 0 && mapping.referenceHz == 123.0 && mapping.map.empty());
        return 0;
    }
    Check(mapping.mapSize >= 0 && mapping.mapSize <= kKeyboardMapMaxSize);
    Check(mapping.map.size() <= static_cast<std::size_t>(mapping.mapSize));
    Check(mapping.firstNote >= 0 && mapping.firstNote <= mapping.lastNote &&
          mapping.lastNote < kTuningKeyCount);
    Check(Tuning::IsUsableFrequency(mapping.referenceHz));
    for (int degree : mapping.map)
        Check(degree >= -1);

    ScalaScale equal;
    for (int i = 1; i <= 12; i++)
        equal.cents.push_back(100.0 * i);
    ScalaScale just;
    just.cents = {386.3137, 701.955, 1200.0};
    Lay(equal, mapping);
    Lay(just, mapping);
    return 0;
}
