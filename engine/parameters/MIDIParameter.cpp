/*
 * Works out a parameter's value at the moment it is read: the set value, with each enabled
 * controller assignment applied in list order. MIDI state and virtual controllers come through the
 * context; without one the set value alone counts. Changes to the assignments are prepared on a
 * copy while fEditMutex is held and then swapped in under fLock, so a reader waits for the swap
 * and not for the editing. Assignments are named by a key that stays the same while positions
 * shift.
 */
#include "engine/parameters/MIDIParameter.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Stands in when a caller names no note; it then also selects the channel, through the last
// note-on of note 60.
constexpr std::uint8_t kDefaultNote = 60;
// Pitch bend and 14-bit control changes.
constexpr float kFourteenBitMaximum = 16383.0f;

// The input 0 to 1 of a MIDI source on a channel.
float SourceInput(MIDIControllerHandler const& handler, std::uint8_t controller, int channel,
                  std::uint8_t note)
{
    switch (controller) {
    case kControllerPitchBend: {
        // Full up reads as exactly 1, the centre 8192 as 0.5.
        const int bend = handler.PitchBend(channel);
        return (bend == 16383 ? 16384.0f : float(bend)) / 16384.0f;
    }
    case kControllerNoteOnVelocity:
        return handler.NoteOnVelocity(channel, note) / 127.0f;
    case kControllerNoteOffVelocity:
        return handler.NoteOffVelocity(channel, note) / 127.0f;
    case kControllerChannelAftertouch:
        return handler.ChannelPressure(channel) / 127.0f;
    case kControllerKeyPressure:
        return handler.KeyPressure(channel) / 127.0f;
    case kControllerNoteNumber:
        return note / 127.0f;
    default:
        break;
    }
    // Control changes, and numbers that name no source (which read the
    // table's last entry: no value of their own).
    const int number = std::min<int>(controller, kControlChangeCount - 1);
    const int offset = fourteen_bit_controllers_LSB_offsets[number];
    if (offset == -128)
        return 0.0f;
    // A high half on its own is the whole 7-bit value: CC 127 reaches 1.
    if (offset == 0 || !handler.LowHalfSinceHighHalf(channel, number))
        return handler.ControllerValue(channel, number) / 127.0f;
    const int low = std::clamp(number + offset, 0, kControlChangeCount - 1);
    // Both halves at 127 give 127 * 128 + 127 = 16383 and so exactly 1; 64 with a low half of 0
    // gives 8192 / 16383, just above 0.5.
    return float(handler.ControllerValue(channel, number) * 128 +
                 handler.ControllerValue(channel, low)) /
           kFourteenBitMaximum;
}

} // namespace

MIDIParameter::MIDIParameter(PString const& name, PString const& displayFormat, PString const& unit,
                             float minimum, float maximum, float fineStep, float coarseStep,
                             float defaultValue, PartialProcessor* owner, char const* helpText)
    : fName(name), fDisplayFormat(displayFormat), fUnit(unit), fHelpText(helpText),
      fMinimum(minimum), fMaximum(maximum), fValue(defaultValue), fDefaultValue(defaultValue),
      fFineStep(fineStep), fCoarseStep(coarseStep), fOwner(owner)
{
    // The module's list is how the sound finds the parameters to register.
    if (owner != nullptr)
        owner->parameters.AddItem(this);
}

MIDIParameter::~MIDIParameter()
{
    // Out of the module's list first, so that nothing reached through the
    // context finds a parameter that is going away.
    if (fOwner != nullptr)
        fOwner->parameters.RemoveItem(this);
    // The body runs before the fields are destroyed, so the context can still read them during
    // this call.
    if (MIDIParameterContext* context = Context())
        context->ParameterDestroyed(this);
}

// --- Values ------------------------------------------------------------------

float MIDIParameter::Clamp(float value) const
{
    // std::clamp needs its bounds in ascending order, and a range may be given upside down: 10 to
    // -10 is limited as -10 to 10.
    const float lowest = std::min(fMinimum, fMaximum);
    const float highest = std::max(fMinimum, fMaximum);
    // A NaN fails both comparisons in std::clamp and would come straight through.
    if (std::isnan(value))
        return lowest;
    return std::clamp(value, lowest, highest);
}

float MIDIParameter::GetValue(std::uint8_t note) const
{
    // Without assignments the read takes no lock. The acquire load pairs with the release store in
    // PublishAssignments.
    if (fAssignmentCount.load(std::memory_order_acquire) == 0)
        return Clamp(Value());
    MIDIParameterContext const* context = Context();
    MIDIControllerHandler const* handler =
        context != nullptr ? context->ControllerHandler() : nullptr;
    // Outside a sound manager there is no MIDI state to follow: modules
    // rendering on their own use the set value.
    if (handler == nullptr)
        return Clamp(Value());
    VirtualControllerRoster const* roster = context->VirtualControllers();

    if (note == kNoNote)
        note = kDefaultNote;
    // The channel that last played the note; for a note never played, the
    // channel of the last channel message.
    int channel = handler->NoteChannel(note);
    if (channel == MIDIControllerHandler::kNone) {
        // The last channel can itself be kNone; 255 then passes through here, and the range check
        // below turns it into channel 0.
        const int last = handler->RTLastChannelUsed();
        channel = last > 0 ? last : 0;
    }
    if (channel >= MIDIControllerHandler::kChannelCount)
        channel = 0;

    float value = Value();
    // Held over the whole loop, because a swap in PublishAssignments hands the old array to a
    // thread that frees it.
    AutoLock lock(&fLock);
    for (MIDIControllerInfo const& info : fAssignments) {
        if (info.disabled != 0)
            continue;
        const float span = info.maximum - info.minimum;
        float mapped;
        // An automation keeps its virtual controller's identifier in the channel field and skips
        // the transfer function. Without a roster it reads 0 and so maps to its minimum.
        if (info.controller == kControllerAutomation) {
            const float x =
                roster != nullptr ? roster->GetVirtualControllerValue(info.channel, note) : 0.0f;
            mapped = info.minimum + span * x;
        } else {
            // The channel is the one found from the note; info.channel is not consulted for MIDI
            // sources.
            const float x = SourceInput(*handler, info.controller, channel, note);
            mapped = info.minimum + span * info.transfer_function.GetValue(x);
        }
        // A replacing assignment discards the set value and all that came before it, so list order
        // matters: set value 0.2, add 0.5, replace with 0.7, add 0.1 ends at 0.8.
        value = info.mode == MIDIControllerInfo::kModeReplace ? mapped : value + mapped;
    }
    // Limited once, at the end. In a 0 to 1 range, 0.9 + 0.4 - 0.5 gives 0.8; limiting after each
    // step would give 0.5.
    return Clamp(value);
}

// Runs the same fold as GetValue on the two ends of each assignment and reads no controller, so
// the note is ignored. A set value of 0.5 with one added assignment of -0.25 to 0.25 gives 0.25 to
// 0.75.
void MIDIParameter::GetValueRange(float& lowest, float& highest, std::uint8_t) const
{
    lowest = Value();
    highest = lowest;
    {
        AutoLock lock(&fLock);
        for (MIDIControllerInfo const& info : fAssignments) {
            if (info.disabled != 0)
                continue;
            if (info.mode == MIDIControllerInfo::kModeReplace) {
                lowest = info.minimum;
                highest = info.maximum;
            } else {
                lowest += info.minimum;
                highest += info.maximum;
            }
        }
    }
    lowest = Clamp(lowest);
    highest = Clamp(highest);
}

// Moves the current value only; fDefaultValue is left alone, and RestoreDefaultValue still goes
// back to it.
void MIDIParameter::SetDefaultValueAndCheckRange(float value)
{
    if (value < fMinimum)
        value = fMinimum;
    if (value > fMaximum)
        value = fMaximum;
    SetValue(value);
}

float MIDIParameter::RestoreDefaultValue()
{
    SetValue(fDefaultValue);
    return fDefaultValue;
}

// The set value and the existing assignments are not rescaled: GetValue limits to the new range,
// while each assignment keeps the minimum and maximum it had.
void MIDIParameter::SetRangeAndFormat(float minimum, float maximum, float fineStep,
                                      float coarseStep, PString const& displayFormat,
                                      PString const& unit)
{
    fMinimum = minimum;
    fMaximum = maximum;
    fFineStep = fineStep;
    fCoarseStep = coarseStep;
    fDisplayFormat = displayFormat;
    fUnit = unit;
}

// --- Assignments -------------------------------------------------------------

std::uint32_t MIDIParameter::NextAssignmentKey()
{
    // Wrapping past 2^32 - 1 keys would need that many additions to one
    // parameter; 0 stays reserved for "none" anyway.
    if (++fLastAssignmentKey == 0)
        ++fLastAssignmentKey;
    return fLastAssignmentKey;
}

// The caller holds fEditMutex. After the swap next holds the old array, which the caller frees
// once fLock is released, so freeing never holds up a reader.
void MIDIParameter::PublishAssignments(TArray<MIDIControllerInfo>& next)
{
    AutoLock lock(&fLock);
    std::swap(next, fAssignments);
    fAssignmentCount.store(fAssignments.CountItems(), std::memory_order_release);
}

std::uint32_t MIDIParameter::AddMIDIController(std::uint8_t controller, std::int32_t channel,
                                               AssignmentEdit const& setup)
{
    std::lock_guard<std::mutex> edit(fEditMutex);
    // Only changes write the array, and they are held off: reading it here
    // without fLock is safe, and the audio thread goes on meanwhile.
    TArray<MIDIControllerInfo> next(fAssignments);
    MIDIControllerInfo* info = next.AddItemDirect();
    info->controller = controller;
    info->channel = channel;
    SetupNewlyAddedMIDIControllerInfo(*info, next.CountItems());
    const std::uint32_t key = NextAssignmentKey();
    // Runs on the unpublished copy, so no reader sees a half-made assignment. fEditMutex is held
    // and is not recursive: the callback must not call a method of this parameter that takes it.
    if (setup)
        setup(*info);
    info->key = key;
    PublishAssignments(next);
    return key;
}

void MIDIParameter::SetupNewlyAddedMIDIControllerInfo(MIDIControllerInfo& info, int count) const
{
    info.disabled = 0;
    float low;
    float high;
    if (count <= 1) {
        info.mode = MIDIControllerInfo::kModeReplace;
        info.minimum = fMinimum;
        info.maximum = fMaximum;
        low = 0.0f;
        high = 1.0f;
    } else {
        // A further assignment moves the value by up to half the range each way. With a range of 0
        // to 10 it gets -10 to 10, a span of 20; curve values of 0.25 and 0.75 map to -10 + 5 = -5
        // and -10 + 15 = 5.
        const float range = fMaximum - fMinimum;
        info.mode = MIDIControllerInfo::kModeAdd;
        info.minimum = -range;
        info.maximum = range;
        low = 0.25f;
        high = 0.75f;
    }
    info.transfer_function.ResetTo(0.0f, low, 1.0f, CurveExponential);
    info.transfer_function.AddPoint(1.0f, high, 1.0f, CurveExponential, false);
}

bool MIDIParameter::EditMIDIController(std::uint32_t key, AssignmentEdit const& edit)
{
    if (key == 0)
        return false;
    std::lock_guard<std::mutex> guard(fEditMutex);
    int index = -1;
    for (int i = 0; i < fAssignments.CountItems(); i++) {
        if (fAssignments[i].key == key) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    TArray<MIDIControllerInfo> next(fAssignments);
    if (edit)
        edit(next[index]);
    // Restored because the callback may have overwritten the whole entry, and other callers hold
    // this key.
    next[index].key = key;
    PublishAssignments(next);
    return true;
}

int MIDIParameter::EditAllMIDIControllers(std::function<bool(MIDIControllerInfo&)> const& edit)
{
    if (!edit)
        return 0;
    std::lock_guard<std::mutex> guard(fEditMutex);
    TArray<MIDIControllerInfo> next(fAssignments);
    int changed = 0;
    for (int i = 0; i < next.CountItems(); i++) {
        const std::uint32_t key = next[i].key;
        if (edit(next[i]))
            changed++;
        next[i].key = key;
    }
    // When no callback reports a change the copy is dropped, with whatever was written to it. One
    // reported change publishes the whole copy, including entries for which the callback returned
    // false.
    if (changed > 0)
        PublishAssignments(next);
    return changed;
}

bool MIDIParameter::RemoveMIDIController(std::uint32_t key)
{
    if (key == 0)
        return false;
    std::lock_guard<std::mutex> guard(fEditMutex);
    // Rebuilt by appending, which keeps the order in which GetValue applies the rest.
    TArray<MIDIControllerInfo> next(0, 4);
    bool found = false;
    for (MIDIControllerInfo const& info : fAssignments) {
        if (info.key == key)
            found = true;
        else
            next.AddItem(info);
    }
    if (found)
        PublishAssignments(next);
    return found;
}

bool MIDIParameter::CopyMIDIController(std::uint32_t key, MIDIControllerInfo& out) const
{
    if (key == 0)
        return false;
    // Takes fEditMutex and not fLock, so the copying does not hold up GetValue. When the key is
    // not found, out is untouched.
    std::lock_guard<std::mutex> guard(fEditMutex);
    for (MIDIControllerInfo const& info : fAssignments) {
        if (info.key == key) {
            out = info;
            return true;
        }
    }
    return false;
}

TArray<MIDIControllerInfo> MIDIParameter::CopyMIDIControllers() const
{
    std::lock_guard<std::mutex> guard(fEditMutex);
    return TArray<MIDIControllerInfo>(fAssignments);
}

// Positions move when an earlier assignment is removed; the key does not.
std::uint32_t MIDIParameter::MIDIControllerKeyAt(int index) const
{
    std::lock_guard<std::mutex> guard(fEditMutex);
    if (index < 0 || index >= fAssignments.CountItems())
        return 0;
    return fAssignments[index].key;
}

void MIDIParameter::ResetMIDIControllers()
{
    // Swapped in with the growth step of a parameter's array.
    TArray<MIDIControllerInfo> removed(0, 4);
    {
        std::lock_guard<std::mutex> guard(fEditMutex);
        PublishAssignments(removed);
    }
    // The transfer functions are freed here, after the unlock.
}

void MIDIParameter::AddTimeController(float duration, VirtualControllerRoster* roster)
{
    if (roster == nullptr)
        return;
    const std::int32_t id = roster->CreateVirtualController(kVirtualControllerPassingTime, nullptr);
    if (id < 0)
        return;
    // Through a reference: another thread may remove the new instance at
    // any time.
    if (VirtualControllerReference instance{roster->FindController(id)})
        instance->SetSetting(0, duration);
    // Comes after the duration is set, so no reader meets the assignment without it. The
    // identifier travels in the channel field.
    AddMIDIController(kControllerAutomation, id);
}

VirtualControllerInstance* MIDIParameter::GetTimeController(VirtualControllerRoster* roster) const
{
    if (roster == nullptr)
        return nullptr;
    AutoLock lock(&fLock);
    for (MIDIControllerInfo const& info : fAssignments) {
        if (info.controller != kControllerAutomation)
            continue;
        // The wrapper gives its reference back when an iteration ends without a match; release()
        // passes it to the caller, who must then give it back.
        VirtualControllerReference instance(roster->FindController(info.channel));
        if (instance != nullptr && instance->Kind() == kVirtualControllerPassingTime)
            return instance.release();
    }
    return nullptr;
}

bool MIDIParameter::IncludesController(std::uint8_t controller) const
{
    AutoLock lock(&fLock);
    for (MIDIControllerInfo const& info : fAssignments) {
        if (info.controller == controller)
            return true;
    }
    return false;
}

bool MIDIParameter::IncludesAnyCC() const
{
    AutoLock lock(&fLock);
    return !fAssignments.IsEmpty();
}

bool MIDIParameter::IncludesAnyVirtualCC() const
{
    return IncludesController(kControllerAutomation);
}

bool MIDIParameter::IncludesCCInReplaceMode() const
{
    AutoLock lock(&fLock);
    for (MIDIControllerInfo const& info : fAssignments) {
        // Disabled assignments count here, though GetValue skips them.
        if (info.mode == MIDIControllerInfo::kModeReplace)
            return true;
    }
    return false;
}

// Takes no lock and points into the live array, so the pointer lasts only until the next change is
// published; the caller has to keep changes away while using it.
MIDIControllerInfo const* MIDIParameter::MIDIControllerAt(int index) const
{
    if (index < 0 || index >= fAssignments.CountItems())
        return nullptr;
    return &fAssignments[index];
}

// --- Where it lives ----------------------------------------------------------

void MIDIParameter::SetContext(MIDIParameterContext* context)
{
    fContext.store(context, std::memory_order_release);
}

VirtualControllerRoster* MIDIParameter::ReachableVirtualControllers() const
{
    // A set context decides, even when its roster is null; the owning module is asked only without
    // one.
    if (MIDIParameterContext const* context = Context())
        return context->VirtualControllers();
    return fOwner != nullptr ? fOwner->GetVirtualControllerRoster() : nullptr;
}

PString MIDIParameter::GetLocation() const
{
    MIDIParameterContext const* context = Context();
    return context != nullptr ? context->Location(*this) : PString("Global");
}

std::uint8_t MIDIParameter::MIDIChannel() const
{
    MIDIParameterContext const* context = Context();
    return context != nullptr ? context->MIDIChannel() : 0;
}
