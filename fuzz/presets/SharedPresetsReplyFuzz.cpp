#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// Feeds arbitrary bytes to the database as a preset repository's answer to
// a fetch, and takes the result in as the editor does. Any answer must end
// in a status without a crash, an out-of-bounds access or a large
// allocation; whatever it adds is an online factory preset in the "Online
// Presets" folder (or its error name), and the local presets stay as they
// were; nested and empty containers cost time and memory in proportion to
// the answer's bytes. Seeds: the preset readers' seeds, and 'B100' answers
// of empty containers, alone, around a record and nested up to the depth
// the reader takes (16 of 16, and 16-ary four deep).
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
    if (size > (1u << 20))
        return 0;
    // The list does not own its presets: this one outlives the database.
    std::unique_ptr<SynthPreset> owned;
    PresetDB db{PString()};
    owned.reset(db.CreateNewPreset());
    SynthPreset* local = owned.get();
    local->name = "Local";
    db.Presets().AddItem(local);

    PBuffer reply;
    Check(reply.MakeAvailable(static_cast<int>(size)) == 0);
    if (size > 0)
        std::memcpy(reply.Data(), data, size);
    reply.SetPosition(static_cast<int>(size));
    const int status = db.SetFetchReply(0, reply);
    Check(status == 0 || status == PresetDB::kSharedReplyDamaged);

    int adopted = 1;
    Check(db.AdoptFetchedPresets(&adopted));
    Check(adopted == status);
    Check(!db.AdoptFetchedPresets());
    int locals = 0;
    for (SynthPreset const* preset : db.Presets()) {
        Check(preset != nullptr);
        if (preset == local) {
            locals++;
            continue;
        }
        Check((preset->flags & (SynthPreset::kFlagOnline | SynthPreset::kFlagFactory)) ==
              (SynthPreset::kFlagOnline | SynthPreset::kFlagFactory));
        Check((preset->id & PresetDB::kOnlineIDBit) != 0);
        Check(preset->folder != nullptr && preset->folder->parent == db.RootNode());
        Check(db.DeletePreset(const_cast<SynthPreset*>(preset)) == -1);
    }
    Check(locals == 1);
    return 0;
}
