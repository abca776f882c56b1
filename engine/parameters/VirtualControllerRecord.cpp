// The 'VCC!' record of the roster and the instance record that 'MPar'
// records embed.
//
// Instance record: u32 kind (0: nothing follows), u32 trigger, u32 id, the
// name with its NUL, f32 S1 to S6, u32 A, u32 B, and for kind 100 the custom
// curve's 'Mcrv' record. Start times and owners are not stored.

#include "engine/parameters/VirtualControllerRoster.h"

#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <climits>
#include <utility>
#include <vector>

namespace
{

using Guard = std::lock_guard<std::mutex>;

// What an instance record needs after its kind and trigger: id, the NUL of
// an empty name, six settings, A and B.
constexpr int kInstanceBodyMinBytes = 4 + 1 + 6 * 4 + 4 + 4;

// Tag, version and instance count of the roster record.
constexpr int kRosterHeaderBytes = 4 + 4 + 4;

// The kinds the engine gives an instance (and 2, the gap in the numbering,
// which older rosters may hold). Where a parameter record has no instance
// after an automation, the next assignment (its controller byte, then its
// id) or the data after the record start there instead, and never read as
// one of these.
bool IsEmbeddedInstanceKind(std::uint32_t kind)
{
    switch (kind) {
    case kVirtualControllerLFO:
    case 2:
    case kVirtualControllerRandomSampleAndHold:
    case kVirtualControllerPassingTime:
    case kVirtualControllerMacro:
    case kVirtualControllerCustomEnvelope:
        return true;
    default:
        return false;
    }
}

enum class Embedding {
    InParameter, // a missing instance is a normal end of the data
    InRoster,    // every instance the count announces must be there
};

// 1 parsed, 0 no instance, -1 damaged. On -1 the caller restores the
// position.
int ParseInstance(PBuffer& buffer, Embedding embedding, VirtualControllerReference& out,
                  int& randomValues)
{
    PCheckedReader in(buffer);
    std::uint32_t kind = 0;
    if (buffer.Remaining() < 4)
        return embedding == Embedding::InParameter ? 0 : -1;
    in.Get(kind);
    if (kind == 0)
        return 0;
    if (embedding == Embedding::InParameter && !IsEmbeddedInstanceKind(kind)) {
        in.Reject();
        return 0;
    }
    std::uint32_t trigger = 0;
    if (!in.Get(trigger) || trigger >= 3) {
        // A parameter record whose automation was written without its
        // instance: what follows belongs to the next assignment.
        in.Reject();
        return embedding == Embedding::InParameter ? 0 : -1;
    }
    if (buffer.Remaining() < kInstanceBodyMinBytes)
        return -1;

    VirtualControllerReference instance(new VirtualControllerInstance());
    std::uint32_t id = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    in.Get(id);
    in.GetText(instance->name);
    for (int i = 0; i < VirtualControllerInstance::kSettingCount; i++) {
        float value = 0.0f;
        in.Get(value);
        instance->SetSetting(i, value);
    }
    in.Get(a);
    in.Get(b);
    if (in.Failed())
        return -1;
    instance->SetKind(static_cast<std::int32_t>(kind));
    instance->SetTrigger(static_cast<std::int32_t>(trigger));
    instance->id = static_cast<std::int32_t>(id);
    instance->SetSettingA(static_cast<std::int32_t>(a));
    instance->SetSettingB(static_cast<std::int32_t>(b));
    if (kind == static_cast<std::uint32_t>(kVirtualControllerCustomEnvelope)) {
        instance->custom_curve = std::make_unique<MultiSegmentCurve>();
        if (instance->custom_curve->Unflatten(buffer) != 0)
            return -1;
        randomValues += instance->custom_curve->random_values.CountItems();
        if (randomValues > VirtualControllerRoster::kMaxRandomValuesPerRecord)
            return -1;
    }
    out = std::move(instance);
    return 1;
}

} // namespace

int VirtualControllerRoster::FlattenVirtualController(VirtualControllerInstance const* instance,
                                                      PBuffer& buffer)
{
    PCheckedWriter out(buffer);
    const std::int32_t kind = instance != nullptr ? instance->Kind() : 0;
    out.Put(static_cast<std::uint32_t>(kind));
    // The reader stops after a zero kind, so nothing else may follow it.
    if (kind == kVirtualControllerUnspecified)
        return out.Finish();
    out.Put(static_cast<std::uint32_t>(instance->Trigger()));
    out.Put(static_cast<std::uint32_t>(instance->id));
    out.PutText(instance->name);
    for (int i = 0; i < VirtualControllerInstance::kSettingCount; i++)
        out.Put(instance->Setting(i));
    out.Put(static_cast<std::uint32_t>(instance->SettingA()));
    out.Put(static_cast<std::uint32_t>(instance->SettingB()));
    if (kind == kVirtualControllerCustomEnvelope) {
        // A custom envelope without a curve is written with an empty one, so
        // the record stays readable.
        MultiSegmentCurve empty;
        MultiSegmentCurve const* curve =
            instance->custom_curve != nullptr ? instance->custom_curve.get() : &empty;
        out.Merge(curve->Flatten(buffer));
    }
    return out.Finish();
}

int VirtualControllerRoster::FlattenVirtualController(std::int32_t id, PBuffer& buffer) const
{
    Guard guard(fMutex);
    return FlattenVirtualController(FindController_Private(id), buffer);
}

int VirtualControllerRoster::Flatten(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    Guard guard(fMutex);
    out.Put(kRecordTag);
    out.Put(kRecordVersion);
    out.Put(static_cast<std::uint32_t>(fInstances.CountItems()));
    for (VirtualControllerInstance const* instance : fInstances)
        out.Merge(FlattenVirtualController(instance, buffer));
    return out.Finish();
}

int VirtualControllerRoster::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    auto fail = [&]() {
        Reset();
        return in.Reject();
    };
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRosterHeaderBytes) != 0)
        return fail();
    std::uint32_t count = 0;
    in.Get(count);
    // Every instance record takes at least its 4-byte kind.
    if (count > static_cast<std::uint32_t>(buffer.Remaining() / 4))
        return fail();

    // Everything is read before the roster changes: a damaged record
    // leaves no half-read instances behind.
    std::vector<VirtualControllerReference> read;
    int randomValues = 0;
    for (std::uint32_t i = 0; i < count; i++) {
        VirtualControllerReference instance;
        const int status = ParseInstance(buffer, Embedding::InRoster, instance, randomValues);
        if (status < 0)
            return fail();
        if (status > 0)
            read.push_back(std::move(instance));
    }

    // The new list is built where nobody else sees it, then swapped in.
    TList<VirtualControllerInstance*> list;
    AddMacros(list);
    std::int32_t nextID = 1;
    for (VirtualControllerReference& instance : read) {
        bool duplicate = false;
        for (VirtualControllerInstance const* other : list) {
            if (other->IsSameAs(*instance)) {
                duplicate = true;
                break;
            }
        }
        if (duplicate)
            continue;
        if (instance->id >= nextID)
            nextID = instance->id == INT32_MAX ? INT32_MAX : instance->id + 1;
        if (instance->name.IsEmpty())
            continue;
        list.AddItem(instance.release());
    }
    {
        Guard guard(fMutex);
        fInstances.SwapLists(&list);
        fNextID = nextID;
    }
    ReleaseAll(list);
    return 0;
}

int VirtualControllerRoster::ParseVirtualController(PBuffer& buffer,
                                                    VirtualControllerReference& out,
                                                    int& randomValues)
{
    const int start = buffer.Position();
    const int status = ParseInstance(buffer, Embedding::InParameter, out, randomValues);
    if (status < 0)
        buffer.SetPosition(start);
    return status;
}

void VirtualControllerRoster::AdoptVirtualController(VirtualControllerReference instance,
                                                     std::int32_t& id, MIDIParameter* parameter)
{
    if (instance == nullptr)
        return;
    Guard guard(fMutex);
    if (parameter == nullptr) {
        if (IsVirtualControllerAlreadyAdded_Private(instance.get()))
            return;
        if (instance->id >= fNextID)
            fNextID = instance->id == INT32_MAX ? INT32_MAX : instance->id + 1;
    } else {
        // Loading a whole sound: the automations record came first, so the
        // parameter's copy is already there and the assignment refers to it.
        if (!IsLoadingModulePreset() && IsVirtualControllerAlreadyAdded_Private(instance.get()))
            return;
        instance->owner = parameter;
        if (FindController_Private(instance->id) != nullptr) {
            instance->id = fNextID;
            if (fNextID < INT32_MAX)
                fNextID++;
            id = instance->id;
        } else if (instance->id >= fNextID) {
            fNextID = instance->id == INT32_MAX ? INT32_MAX : instance->id + 1;
        }
    }
    if (instance->name.IsEmpty() || instance->Kind() == kVirtualControllerUnspecified)
        return;
    fInstances.AddItem(instance.release());
}

int VirtualControllerRoster::UnflattenVirtualController(std::int32_t& id, MIDIParameter* parameter,
                                                        PBuffer& buffer)
{
    VirtualControllerReference instance;
    int randomValues = 0;
    if (ParseVirtualController(buffer, instance, randomValues) < 0)
        return -1;
    AdoptVirtualController(std::move(instance), id, parameter);
    return 0;
}
