#include "engine/sound/Tuning.h"
#include "engine/tuningfiles/TuningFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Feeds arbitrary text to the Scala scale reader. A refusal must leave the
// scale alone; an accepted scale holds between 1 and the cap of finite
// pitches, and laid on the keys it either gives 128 playable frequencies
// with middle C where the default mapping puts it, or a refusal that leaves
// the result alone.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<char const*>(data), size);
    ScalaScale scale;
    scale.description = "untouched";
    const int status = ReadScalaScale(text.data(), text.size(), scale);
    Check(TuningFileStatusText(status) != nullptr);
    if (status != kTuningFileOK) {
        Check(status < 0);
        Check(scale.description == "untouched" && scale.cents.empty());
        return 0;
    }
    Check(!scale.cents.empty() && scale.cents.size() <= static_cast<std::size_t>(kScalaMaxNotes));
    for (double cents : scale.cents)
        Check(std::isfinite(cents));

    MicroTuning tuning;
    tuning.name = "untouched";
    const int mapped = MapScale(scale, DefaultKeyboardMapping(scale), tuning);
    if (mapped != kTuningFileOK) {
        Check(mapped == kTuningFileBadFrequency && tuning.name == "untouched");
        return 0;
    }
    Check(tuning.name == scale.description);
    Check(std::fabs(tuning.hz[60] - kMiddleCHz) <= kMiddleCHz * 1e-12);
    for (int n = 0; n < kTuningKeyCount; n++)
        Check(tuning.mapped[n] && Tuning::IsUsableFrequency(tuning.hz[n]));
    TuningDef definition;
    const int handed = MakeTuningDef(tuning, definition);
    Check(handed == kTuningFileOK || handed == kTuningFileBadFrequency);
    if (handed == kTuningFileOK)
        Check(definition.values.CountItems() == kTuningKeyCount && definition.absolute == 1);
    (void)FormatCents(CentsFromEqualTemperament(tuning.hz[67], 67));
    return 0;
}
