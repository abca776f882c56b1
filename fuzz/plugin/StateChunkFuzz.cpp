#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "plugin/Plugin/QorinPluginUnit.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds arbitrary bytes to the host state chunk reader of a plug-in unit.
// Whatever the bytes: a refused chunk leaves the unit's state exactly as it
// was (the user's sound is never thrown away), an accepted one ends where
// its length says, and the unit then renders finite samples within full
// scale.
//
// The unit lives for the whole run (its sound manager starts the parameter
// roster's threads). There is no application object, so no settings file
// is read or written.
namespace
{

#define Check(condition) CheckAt((condition), #condition, __LINE__)
void CheckAt(bool condition, char const* text, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, text);
    std::abort();
}

QorinPluginUnit& Unit()
{
    static QorinPluginUnit* unit = nullptr;
    if (unit == nullptr) {
        unit = new QorinPluginUnit();
        unit->SetHostSampleRate(44100);
    }
    return *unit;
}

std::vector<std::uint8_t> Payload(QorinPluginUnit& unit)
{
    PBuffer buffer;
    Check(unit.FlattenPayload(buffer) == 0);
    return std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    QorinPluginUnit& unit = Unit();
    SoundManager* manager = unit.GetSoundManager();
    Check(manager != nullptr);

    std::vector<std::uint8_t> const before = Payload(unit);
    int const end = p_read_state_chunk(&unit, data, static_cast<int>(size), 0);
    if (end == 0) {
        Check(Payload(unit) == before);
    } else {
        std::int32_t length = 0;
        Check(size >= 8);
        std::memcpy(&length, data + 4, sizeof length);
        Check(end == 8 + length);
    }

    manager->KeyPress(0, 0, 60, 1.0f);
    float left[64];
    float right[64];
    manager->RenderFloatStereo(0, 64, left, right);
    for (int i = 0; i < 64; i++)
        Check(std::isfinite(left[i]) && std::fabs(left[i]) <= 1.0f && left[i] == right[i]);
    manager->AllNotesOff(0);
    return 0;
}
