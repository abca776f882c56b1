#include "engine/sound/Tuning.h"
#include "engine/tuningfiles/TuningFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Feeds arbitrary text to the AnaMark .tun reader. A refusal must leave the
// tuning alone; an accepted tuning maps every key to a playable frequency
// that the engine's tuning takes.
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
    MicroTuning tuning;
    tuning.name = "untouched";
    tuning.hz[5] = 1.0;
    const int status = ReadAnaMarkTuning(text.data(), text.size(), tuning);
    Check(TuningFileStatusText(status) != nullptr);
    if (status != kTuningFileOK) {
        Check(status < 0 && tuning.name == "untouched" && tuning.hz[5] == 1.0);
        return 0;
    }
    for (int n = 0; n < kTuningKeyCount; n++)
        Check(tuning.mapped[n] && Tuning::IsUsableFrequency(tuning.hz[n]));
    TuningDef definition;
    const int handed = MakeTuningDef(tuning, definition);
    Check(handed == kTuningFileOK || handed == kTuningFileBadFrequency);
    if (handed == kTuningFileOK) {
        Tuning engine;
        engine.SetTuning(&definition);
        Check(Tuning::IsUsableFrequency(engine.GetFrequencyForNote(64, 1200.0f)));
    }
    return 0;
}
