#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Feeds arbitrary bytes to the preset readers: the buffer reader of the
// database (containers, nested containers, records) and the single-record
// reader in both modes. Any input must end in a status without a crash, an
// out-of-bounds access or a large allocation; a record that reads must
// store and read back to the same fields, and one that does not must leave
// the preset as it was. Seeds: copies of tests/fixtures/presets.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool SameFields(SynthPreset const& a, SynthPreset const& b)
{
    return a.name == b.name && a.author == b.author && a.notes == b.notes && a.id == b.id &&
           a.flags == b.flags && a.instrument_type == b.instrument_type && a.tags == b.tags &&
           a.version == b.version && a.data.Position() == b.data.Position() &&
           (a.data.Position() == 0 ||
            std::memcmp(a.data.Data(), b.data.Data(),
                        static_cast<std::size_t>(a.data.Position())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The readers only extract, so the fuzzer's bytes can be borrowed.
    auto* bytes = const_cast<std::uint8_t*>(data);
    const int length = static_cast<int>(size);

    {
        PresetDB db{PString()};
        PresetNode node;
        PBuffer input(bytes, length);
        const int status = db.AddAllPresetsFromBuffer(&node, input, PString("/f/fuzz.vaxo"));
        Check(status == 0 || status == -1);
        Check(input.Position() >= 0 && input.Position() <= input.Size());
        for (SynthPreset const* preset : db.Presets()) {
            Check(preset != nullptr && preset->folder == &node);
            Check((preset->flags & (SynthPreset::kFlagFavourite | SynthPreset::kFlagShared)) == 0);
            Check((preset->tags & SynthPreset::kTagDropped) == 0);
        }
    }

    for (bool metadataOnly : {false, true}) {
        PresetDB db{PString()};
        PBuffer input(bytes, length);
        SynthPreset preset;
        preset.name = "sentinel";
        preset.id = 7;
        if (db.UnflattenSynthPreset(preset, input, metadataOnly) != 0) {
            Check(preset.name == "sentinel" && preset.id == 7 && !preset.metadata.HasRegistry());
            continue;
        }
        PBuffer record;
        db.FlattenSynthPreset(preset, record, false);
        const int written = record.Position();
        record.SetPosition(0);
        SynthPreset again;
        Check(db.UnflattenSynthPreset(again, record, false) == 0);
        Check(SameFields(preset, again));
        Check(record.Position() == written);
    }
    return 0;
}
