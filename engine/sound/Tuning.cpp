#include "engine/sound/Tuning.h"

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{

// Tag, version, base note, reference, an empty name's NUL, the flag and the
// count: no record of either version is shorter.
constexpr int kTuningRecordMinBytes = 4 + 4 + 4 + 4 + 1 + 1 + 4;

// The remainder of `value` by 12 with a negative remainder counting as 0, as
// the offset table is addressed.
int OffsetIndex(std::int64_t value)
{
    const std::int64_t remainder = value % 12;
    return remainder < 0 ? 0 : static_cast<int>(remainder);
}

} // namespace

Tuning::Tuning()
{
    values.SetCount(kOffsetCount);
}

void Tuning::Swap(Tuning& other) noexcept
{
    std::swap(reference_frequency, other.reference_frequency);
    std::swap(values, other.values);
    std::swap(base_note, other.base_note);
    std::swap(absolute, other.absolute);
    std::swap(name, other.name);
}

float Tuning::EqualTemperament(int note)
{
    const int held = std::clamp(note, 0, 127);
    return static_cast<float>(440.0 * std::exp2((held - 69) / 12.0));
}

float Tuning::GetReferenceFrequency() const
{
    return Tuning::IsUsableFrequency(reference_frequency) ? reference_frequency
                                                          : kDefaultReferenceHz;
}

bool Tuning::IsSilentNote(int note) const
{
    if (!absolute || note < 0 || note >= values.CountItems())
        return false;
    return values[note] == 0.0f;
}

float Tuning::GetFrequencyForNote(int note, float centsPerOctave) const
{
    if (absolute) {
        const int count = values.CountItems();
        if (count <= 0)
            return EqualTemperament(note);
        const int index = std::clamp(note, 0, count - 1);
        const float hz = values[index];
        return Tuning::IsUsableFrequency(hz) ? hz : EqualTemperament(index);
    }
    if (!(centsPerOctave > 0.0f))
        return GetReferenceFrequency();

    // The base note enters only as a pitch class, so that a stored base note
    // far outside 0..11 neither overflows the index arithmetic nor sends
    // every note to offset 0.
    const std::int64_t baseClass = ((std::int64_t{base_note} % 12) + 12) % 12;
    const int k = OffsetIndex(std::int64_t{note} - baseClass + 12);
    const double cents = values.IsEmpty() ? 0.0 : static_cast<double>(values[k]);
    const double exponent = static_cast<double>(centsPerOctave) *
                            (cents * 0.01 + (static_cast<double>(note) - 69.0)) / 14400.0;
    const double hz = static_cast<double>(GetReferenceFrequency()) * std::exp2(exponent);
    // NaN or infinite offsets, and notes or scales whose result leaves the
    // float range, fall back rather than hand the oscillators 0, inf or NaN.
    if (!Tuning::IsUsableFrequency(hz))
        return EqualTemperament(note);
    return static_cast<float>(hz);
}

float Tuning::GetTuningCentOffsetForNote(int pitchClass) const
{
    if (absolute || values.IsEmpty())
        return 0.0f;
    return values[OffsetIndex(pitchClass)];
}

float Tuning::SetFrequencyForNote(int note, float hz)
{
    if (absolute && !values.IsEmpty())
        values[note] = hz;
    return hz;
}

void Tuning::SetTuningCentOffsetForNote(int pitchClass, float cents)
{
    if (absolute)
        return;
    EnsureOffsetEntries();
    values[OffsetIndex(pitchClass)] = cents;
}

int Tuning::SetReferenceFrequency(float hz)
{
    if (!Tuning::IsUsableFrequency(hz))
        return -1;
    reference_frequency = hz;
    return 0;
}

void Tuning::EnsureOffsetEntries()
{
    const int count = values.CountItems();
    if (count >= kOffsetCount)
        return;
    values.resize(kOffsetCount);
    // Slots past the count may still hold values of an earlier, longer
    // table.
    for (int i = count; i < kOffsetCount; i++)
        values.Data()[i] = 0.0f;
    values.SetCount(kOffsetCount);
}

void Tuning::Reset()
{
    reference_frequency = kDefaultReferenceHz;
    base_note = 0;
    name = kDefaultName;
    values.SetCount(0);
    EnsureOffsetEntries();
    absolute = false;
}

int Tuning::SetTuning(TuningDef const* definition)
{
    if (definition == nullptr) {
        Reset();
        return 0;
    }
    const int count = std::min(definition->values.CountItems(), kMaxValueCount);
    if (count <= 0)
        return -1;
    values.resize(count);
    std::copy_n(definition->values.Data(), count, values.Data());
    values.SetCount(count);
    name = definition->name;
    absolute = definition->absolute;
    return 0;
}

int Tuning::Flatten(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kRecordTag).Put(kRecordVersion).Put(base_note).Put(reference_frequency);
    out.PutText(name);
    out.Put(static_cast<std::uint8_t>(absolute ? 1 : 0));
    out.Put(static_cast<std::uint32_t>(values.CountItems()));
    for (float value : values)
        out.Put(value);
    return out.Finish();
}

int Tuning::Unflatten(PBuffer& buffer)
{
    // Everything is read and checked before anything changes, so a record
    // cut short or a count beyond the bytes present leaves the tuning as it
    // was (rather than reading the missing values as zeros).
    PCheckedReader in(buffer);
    std::int32_t version = 0;
    if (in.GetRecordHeader(kRecordTag, kOldestRecordVersion, kRecordVersion, kTuningRecordMinBytes,
                           version) != 0)
        return -1;
    std::int32_t readBase = 0;
    float readReference = 0.0f;
    PString readName;
    in.Get(readBase);
    in.Get(readReference);
    in.GetText(readName);

    if (version == 1) {
        std::int16_t offsets[kOffsetCount] = {};
        for (std::int16_t& offset : offsets)
            in.Get(offset);
        if (in.Failed())
            return in.Reject();
        // Version 1 always carries twelve offsets; a shorter table would
        // fold the later ones onto its last entry, so it is grown first.
        // Entries past the twelfth (an absolute table) are kept.
        EnsureOffsetEntries();
        for (int i = 0; i < kOffsetCount; i++)
            values[i] = static_cast<float>(offsets[i]);
        absolute = false;
    } else {
        std::uint8_t flag = 0;
        std::uint32_t count = 0;
        in.Get(flag);
        in.Get(count);
        // The count is judged before anything is allocated for it: a table
        // is never empty, never longer than one entry per note, and never
        // longer than the bytes that follow.
        if (in.Failed() || count == 0 || count > static_cast<std::uint32_t>(kMaxValueCount) ||
            count > static_cast<std::uint32_t>(buffer.Remaining()) / 4u)
            return in.Reject();
        const int n = static_cast<int>(count);
        TArray<float> read(n, 128);
        read.SetCount(n);
        for (float& value : read)
            in.Get(value);
        if (in.Failed())
            return in.Reject();
        values = std::move(read);
        absolute = flag != 0;
    }
    base_note = readBase;
    reference_frequency =
        Tuning::IsUsableFrequency(readReference) ? readReference : kDefaultReferenceHz;
    name = std::move(readName);
    return 0;
}

int Tuning::Save(char const* path) const
{
    PBuffer buffer;
    if (Flatten(buffer) != 0)
        return -1;
    return buffer.Save(path);
}

int Tuning::Load(char const* path)
{
    PBuffer buffer;
    if (buffer.Load(path, false, kMaxFileBytes) != 0)
        return -1;
    return Unflatten(buffer);
}
