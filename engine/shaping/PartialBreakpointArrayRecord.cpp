// The 'PBrk' and 'PBro' records of a breakpoint timeline.

#include "engine/shaping/PartialBreakpointArray.h"

#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

void PartialBreakpointArray::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<int32_t>(kRecordTag);
    buffer += kRecordVersion;
    buffer += interpolation_type;
    buffer += max_partial_distance;
    buffer += int32_t{0};
    int32_t n = 0;
    for (int k = 0; k < breakpoints.CountItems(); k++)
        if (breakpoints.ItemAt(k) != nullptr)
            n++;
    buffer += n;
    for (int k = 0; k < breakpoints.CountItems(); k++)
        if (const Partials* p = breakpoints.ItemAt(k))
            p->Flatten(buffer);
}

int PartialBreakpointArray::Unflatten(PBuffer& buffer)
{
    // Everything is read aside first: a damaged record leaves the array (and
    // the buffer position) as they were.
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRecordHeaderBytes) != 0)
        return -1;
    int32_t type = 0;
    float distance = 0.0f;
    int32_t reserved = 0;
    int32_t n = 0;
    in.Get(type);
    in.Get(distance);
    in.Get(reserved);
    in.Get(n);
    if (n < 0 || n > buffer.Remaining() / kMinPartialsRecordBytes)
        return in.Reject();

    // A breakpoint record that fails leaves the buffer where it was, so every
    // later one would fail on the same bytes: the record is damaged.
    TObjectList<Partials*> loaded;
    for (int k = 0; k < n; k++) {
        auto* p = new Partials;
        loaded.AddItem(p);
        if (p->Unflatten(buffer) != 0)
            return in.Reject();
    }

    NoteOwnerSet();
    for (int k = 0; k < breakpoints.CountItems(); k++)
        DeleteIfOwned(breakpoints.ItemAt(k));
    breakpoints.MakeEmpty();
    breakpoints.SwapLists(&loaded);
    fCreatedFirst = breakpoints.FirstItem();
    interpolation_type = type;
    max_partial_distance = distance;
    RenderInterpolationData(-1);
    return 0;
}

void PartialBreakpointArray::FlattenOptions(PBuffer& buffer) const
{
    buffer += static_cast<int32_t>(kOptionsTag);
    buffer += kRecordVersion;
    buffer += interpolation_type;
    buffer += max_partial_distance;
    buffer += int32_t{0};
}

int PartialBreakpointArray::UnflattenOptions(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kOptionsTag, kRecordVersion, kOptionsBytes) != 0)
        return -1;
    int32_t type = 0;
    float distance = 0.0f;
    int32_t reserved = 0;
    in.Get(type);
    in.Get(distance);
    in.Get(reserved);
    interpolation_type = type;
    max_partial_distance = distance;
    return 0;
}
