// The 'MPar' record of a parameter (version 3): u32 tag, u32 version, the
// name with its NUL, f32 set value, u32 count, then per assignment u8
// controller, i32 channel or id (not in version 1), u8 disabled, u8 mode,
// f32 minimum, f32 maximum, the transfer function's 'Mcrv' record and, for
// an automation of a parameter that reaches a roster, the automation's
// instance record (or a u32 0 when the roster no longer has it).

#include "engine/parameters/MIDIParameter.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <utility>
#include <vector>

namespace
{

// Controller, disabled, mode, minimum and maximum, plus the smallest curve
// record; the channel or id comes on top from version 2 on.
constexpr int kAssignmentMinBytes = 1 + 1 + 1 + 4 + 4 + MultiSegmentCurve::kRecordHeaderBytes +
                                    MultiSegmentCurve::kRecordTrailerBytes;

} // namespace

int MIDIParameter::Flatten(PBuffer& buffer) const
{
    VirtualControllerRoster const* roster = ReachableVirtualControllers();
    PCheckedWriter out(buffer);
    // Changes are held off, so the array stays as it is under the walk;
    // the audio thread goes on reading it meanwhile.
    std::lock_guard<std::mutex> edit(fEditMutex);
    out.Put(kRecordTag);
    out.Put(kRecordVersion);
    out.PutText(fName);
    out.Put(Value());
    out.Put(static_cast<std::uint32_t>(fAssignments.CountItems()));
    for (MIDIControllerInfo const& info : fAssignments) {
        out.Put(info.controller);
        out.Put(info.channel);
        out.Put(info.disabled);
        out.Put(info.mode);
        out.Put(info.minimum);
        out.Put(info.maximum);
        out.Merge(info.transfer_function.Flatten(buffer));
        if (info.controller == kControllerAutomation && roster != nullptr)
            out.Merge(roster->FlattenVirtualController(info.channel, buffer));
    }
    return out.Finish();
}

int MIDIParameter::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    std::uint32_t tag = 0;
    std::uint32_t version = 0;
    if (!in.Get(tag) || tag != kRecordTag)
        return -1;
    if (!in.Get(version) || version < 1 || version > kRecordVersion)
        return -1;

    PString name;
    float value = 0.0f;
    std::uint32_t count = 0;
    in.GetText(name);
    in.Get(value);
    in.Get(count);
    if (in.Failed())
        return in.Reject();
    const int assignmentBytes = kAssignmentMinBytes + (version >= 2 ? 4 : 0);
    if (count > static_cast<std::uint32_t>(buffer.Remaining() / assignmentBytes))
        return in.Reject();

    // Reached the same way as by the writer, so that an automation's
    // instance record is looked for exactly where one was written.
    VirtualControllerRoster* roster = ReachableVirtualControllers();
    struct PendingInstance {
        int assignment;
        VirtualControllerReference instance;
    };
    std::vector<PendingInstance> instances;
    int randomValues = 0;
    TArray<MIDIControllerInfo> read(static_cast<int>(count), 4);
    for (std::uint32_t i = 0; i < count; i++) {
        MIDIControllerInfo* info = read.AddItemDirect();
        in.Get(info->controller);
        if (version >= 2)
            in.Get(info->channel);
        in.Get(info->disabled);
        in.Get(info->mode);
        in.Get(info->minimum);
        in.Get(info->maximum);
        if (in.Failed())
            return in.Reject();
        // A curve that cannot be read leaves the rest of the record out of
        // step: the record is damaged.
        if (info->transfer_function.Unflatten(buffer) != 0)
            return in.Reject();
        randomValues += info->transfer_function.random_values.CountItems();
        if (randomValues > VirtualControllerRoster::kMaxRandomValuesPerRecord)
            return in.Reject();
        if (version >= 3 && info->controller == kControllerAutomation && roster != nullptr) {
            VirtualControllerReference instance;
            const int status =
                VirtualControllerRoster::ParseVirtualController(buffer, instance, randomValues);
            if (status < 0)
                return in.Reject();
            if (status > 0)
                instances.push_back({static_cast<int>(i), std::move(instance)});
        }
    }

    // The whole record is read: now it may change things.
    if (fName.IsEmpty())
        fName = name;
    for (PendingInstance& pending : instances)
        roster->AdoptVirtualController(std::move(pending.instance),
                                       read[pending.assignment].channel, this);
    SetValue(value);
    {
        std::lock_guard<std::mutex> edit(fEditMutex);
        for (MIDIControllerInfo& info : read)
            info.key = NextAssignmentKey();
        PublishAssignments(read);
    }
    // The old assignments leave with `read`, after the unlock.
    return 0;
}
