/*
 * Keeps the list of virtual controllers and computes their current values from elapsed time. Key
 * events stamp start times into the instances; a value request looks up the instance by id, turns
 * its start time into elapsed time and hands it to the formula of its kind. One mutex guards the
 * list and the next id, while the macro values are atomics read and written without it. Methods
 * ending in _Private expect the caller to hold the mutex. Removed instances are gathered in a
 * local list and released after the unlock, so no instance is destroyed under the mutex there.
 */
#include "engine/parameters/VirtualControllerRoster.h"

#include "engine/parameters/EngineClock.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Conversions.h"
#include "engine/partials/LookupTables.h"
#include "engine/shaping/MultiSegmentCurve.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace
{

using Guard = std::lock_guard<std::mutex>;

// sin(2 pi x) from the sine table, for any x: the table is read at the
// fractional part, and a phase that is not a finite number reads entry 0.
double TableSin(double x)
{
    double f = x - std::floor(x);
    // The upper bound matters too: for x = -1e-20 the floor is -1 and the difference rounds to
    // exactly 1.0, which would index one past the last phase step. The negated test also catches
    // NaN.
    if (!(f >= 0.0 && f < 1.0))
        f = 0.0;
    if (sine_table == nullptr)
        return 0.0;
    return sine_table[static_cast<int>(f * kLookupTableSize)];
}

// Evaluates the LFO around a midline of 0.5 at t milliseconds into the run. Rate and depth move
// linearly from settings 0 and 1 to settings 3 and 4 over finalTimeMs, then stay there. Setting 2
// is the start phase in degrees.
double LFOValue(VirtualControllerInstance const& instance, double t, double finalTimeMs)
{
    static constexpr double kSine[] = {1.0};
    static constexpr double kRandomSine[] = {1.0, 1.213, 1.452, 1.781};
    const double* factors;
    int count;
    switch (instance.SettingA()) {
    case kAutomationLFOSine:
        factors = kSine;
        count = 1;
        break;
    case kAutomationLFORandomSine:
        factors = kRandomSine;
        count = 4;
        break;
    default:
        // An unknown waveform gives 0, not the 0.5 midline.
        return 0.0;
    }

    const double r0 = instance.Setting(0) * 0.001; // cycles per ms
    const double r1 = instance.Setting(3) * 0.001;
    const double d0 = instance.Setting(1);
    const double d1 = instance.Setting(4);
    const double p = instance.Setting(2) / 360.0;
    const double T = finalTimeMs;

    // The phase of component k is p + k x cycles: the integral of the rate.
    double cycles;
    double depth;
    // A zero setting 5 means no ramp: the first rate and depth hold for the whole run, and the
    // divisions by T below are not reached.
    if (instance.Setting(5) == 0.0f) {
        depth = d0;
        cycles = r0 * t;
    } else if (t <= T) {
        const double start =
            (count > 1 && r0 <= 0.0) ? 0.001 : r0; // the random sine never stands still
        const double rate = start + (r1 - start) * t / T;
        depth = d0 + (d1 - d0) * t / T;
        // The mean of the start rate and the current rate, times t, keeps the phase continuous
        // while the rate changes. From 1 to 3 Hz over 2000 ms, at t = 1000 the rate is 0.002
        // cycles per ms, so cycles = (0.001 + 0.002) / 2 * 1000 = 1.5.
        cycles = (start + rate) / 2.0 * t;
    } else {
        depth = d1;
        // The whole ramp's cycles plus the time since at the final rate. With 1 to 3 Hz over 2000
        // ms, t = 3000 gives 4 + 3 = 7 cycles.
        cycles = (r0 + r1) / 2.0 * T + r1 * (t - T);
    }

    double sum = 0.0;
    for (int k = 0; k < count; k++)
        sum += TableSin(p + factors[k] * cycles);
    if (count == 1)
        return 0.5 + 0.5 * depth * sum;
    // Four sines sum to between -4 and 4, so dividing by 8 gives the same swing of half the depth
    // as the single sine.
    return 0.5 + depth / 8.0 * sum;
}

// Picks a random table entry that stays the same for holdMs at a time. The entry depends only on
// t, so there is no state to keep and equal elapsed times give equal values.
double SampleAndHoldValue(VirtualControllerInstance const& instance, double t, double holdMs)
{
    // The floor of 0.1 ms prevents a division by zero. The argument order matters: with NaN as the
    // second argument std::max returns the first, 0.1.
    const double hold = std::max(0.1, holdMs);
    const double step = std::floor(t / hold);
    int index = 0;
    // The wrap is done in floating point, before the cast, because a long run with a short hold
    // could exceed the range of int.
    if (step >= 0.0 && std::isfinite(step))
        index = static_cast<int>(std::fmod(step, kRandomTableSize));
    const double v = random_table != nullptr ? random_table[index] : 0.0;
    const double levels = instance.Setting(0);
    if (levels > 0.0) {
        // One level (or less) has no spacing: it stays at the lowest.
        if (levels <= 1.0)
            return 0.0;
        // Quantizes to evenly spaced levels whose top is 1: with 4 levels, v = 0.6 gives
        // floor(2.4) / 3 = 2/3.
        return std::floor(v * levels) / (levels - 1.0);
    }
    return v;
}

// Maps the time since the start to a ramp over D milliseconds; setting A selects what happens once
// D has passed.
double PassingTimeValue(VirtualControllerInstance const& instance, double t, double D)
{
    const std::int32_t repeat = instance.SettingA();
    // A duration of 0 (or one that is not a number) is over at once: the
    // ramp holds its end, the repeating modes their start. No division.
    if (!(D > 0.0))
        return repeat == kRepeatNo ? 1.0 : 0.0;
    // A triangle with period 2D: with D = 1000, t = 1500 is on the way down and gives (2000 -
    // 1500) / 1000 = 0.5.
    auto bounce = [D](double time) {
        const double m = std::fmod(time, 2.0 * D);
        return m <= D ? m / D : (2.0 * D - m) / D;
    };
    switch (repeat) {
    case kRepeatNo:
        return t < D ? t / D : 1.0;
    case kRepeatBounce:
        return bounce(t);
    case kRepeatLoop:
        return std::fmod(t, D) / D;
    case kRepeatBounceOnce:
        // One trip up and down, then 0 for good; the test on t keeps bounce() from starting a
        // second period.
        return t < 2.0 * D ? bounce(t) : 0.0;
    default:
        return 0.0;
    }
}

} // namespace

// --- Construction ----------------------------------------------------------

VirtualControllerRoster::VirtualControllerRoster(EngineClock const* clock) : fClock(clock)
{
    // The formulas read the sine and random tables.
    p_build_lookup_tables();
    for (std::atomic<float>& value : fMacroValues)
        value.store(0.0f, std::memory_order_relaxed);
    AddMacros(fInstances);
}

// Drops only the roster's own references, so an instance someone else still holds a reference to
// outlives the roster. No mutex is taken: other threads must have stopped using the roster by now.
VirtualControllerRoster::~VirtualControllerRoster()
{
    ReleaseAll(fInstances);
}

int VirtualControllerRoster::CountKinds()
{
    return 5;
}

// An index outside the table is clamped, so -1 gives the first entry and 99 the last. Macros are
// not listed, which is why FindKind() does not know them and CreateVirtualController() refuses
// them.
VirtualControllerInfo const& VirtualControllerRoster::KindAt(int index)
{
    static const VirtualControllerInfo kKinds[] = {
        {kVirtualControllerUnspecified, PString("Unspecified")},
        {kVirtualControllerLFO, PString("LFO")},
        {kVirtualControllerRandomSampleAndHold, PString("Random Sample And Hold")},
        {kVirtualControllerCustomEnvelope, PString("Custom Envelope")},
        {kVirtualControllerPassingTime, PString("Passing Time")},
    };
    static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == 5);
    return kKinds[std::clamp(index, 0, CountKinds() - 1)];
}

// Returns null for a kind that is not in the table. The result points into a static table, so
// callers may keep it.
VirtualControllerInfo const* VirtualControllerRoster::FindKind(std::int32_t kind)
{
    for (int i = 0; i < CountKinds(); i++) {
        if (KindAt(i).kind == kind)
            return &KindAt(i);
    }
    return nullptr;
}

// Makes a macro with a fixed id; the caller takes over its reference. Setting A holds the index
// under which the value is later read: index 0 becomes "Macro 1" with id kFirstMacroID and reads
// macro value 0.
VirtualControllerInstance* VirtualControllerRoster::MakeMacro(int index)
{
    auto* macro = new VirtualControllerInstance();
    macro->SetDefaultsForKind(kVirtualControllerMacro);
    macro->SetTrigger(kTriggerFreeRunning);
    macro->SetSettingA(index);
    macro->id = kFirstMacroID + index;
    macro->name = PStringF("Macro %d", index + 1);
    return macro;
}

void VirtualControllerRoster::AddMacros(TList<VirtualControllerInstance*>& list)
{
    for (int i = 0; i < kMacroCount; i++)
        list.AddItem(MakeMacro(i));
}

// Gives up one reference per entry and empties the list. Entries must not be null. Call it without
// the mutex on a list no other thread can see, since the last release destroys the instance.
void VirtualControllerRoster::ReleaseAll(TList<VirtualControllerInstance*>& list)
{
    for (int i = 0; i < list.CountItems(); i++)
        list.ItemAt(i)->ReleaseReference();
    list.MakeEmpty();
}

std::int64_t VirtualControllerRoster::Now() const
{
    // Kept at 0 or above, so that start times are never negative and the
    // elapsed time cannot overflow.
    return fClock != nullptr ? std::max<std::int64_t>(fClock->GetCurrentTimeInMicrosecs(), 0) : 0;
}

// --- Instances -------------------------------------------------------------

void VirtualControllerRoster::Reset()
{
    // The fresh macros are made before the lock, and after the swap this list holds the old
    // instances for release. The macro values the host has set are left as they are.
    TList<VirtualControllerInstance*> list;
    AddMacros(list);
    {
        Guard guard(fMutex);
        fInstances.SwapLists(&list);
        fNextID = 1;
    }
    ReleaseAll(list);
}

// Adds a key-triggered instance and returns its id, or -1 for an unlisted kind or when the ids
// have run out. The pointer in out carries no reference of its own, unlike the one from
// FindController(), so it lasts only as long as something else keeps the instance.
std::int32_t VirtualControllerRoster::CreateVirtualController(VirtualControllerType kind,
                                                              VirtualControllerInstance** out)
{
    VirtualControllerInfo const* info = FindKind(kind);
    if (info == nullptr)
        return -1;
    // Declared before the guard, so that on an early return the mutex is unlocked before the
    // instance is freed.
    VirtualControllerReference instance(new VirtualControllerInstance());
    instance->SetDefaultsForKind(kind);
    instance->SetTrigger(kTriggerKeyPress);

    Guard guard(fMutex);
    // INT32_MAX marks the id range as used up; incrementing it would overflow.
    if (fNextID == INT32_MAX)
        return -1;
    // Numbers the name by the instances of this kind present now. Names can therefore repeat after
    // a removal; the id is what identifies an instance.
    int sameKind = 0;
    for (VirtualControllerInstance* other : fInstances) {
        if (other->Kind() == kind)
            sameKind++;
    }
    instance->id = fNextID++;
    instance->name = PStringF("%s #%d", info->name.String(), sameKind + 1);
    if (out != nullptr)
        *out = instance.get();
    const std::int32_t id = instance->id;
    fInstances.AddItem(instance.release());
    return id;
}

std::int32_t VirtualControllerRoster::CreateMacroParameter(int index,
                                                           VirtualControllerInstance** out)
{
    Guard guard(fMutex);
    return CreateMacroParameter_Private(index, out);
}

std::int32_t VirtualControllerRoster::CreateMacroParameter_Private(int index,
                                                                   VirtualControllerInstance** out)
{
    if (index < 0 || index >= kMacroCount)
        return -1;
    VirtualControllerInstance* macro = MakeMacro(index);
    if (out != nullptr)
        *out = macro;
    fInstances.AddItem(macro);
    return macro->id;
}

// The first match wins. The caller must hold the mutex, and the pointer is good only until the
// unlock unless a reference is acquired first.
VirtualControllerInstance* VirtualControllerRoster::FindController_Private(std::int32_t id) const
{
    for (VirtualControllerInstance* instance : fInstances) {
        if (instance != nullptr && instance->id == id)
            return instance;
    }
    return nullptr;
}

// The reference is acquired under the mutex, before another thread can remove the instance. The
// caller must release it.
VirtualControllerInstance* VirtualControllerRoster::FindController(std::int32_t id)
{
    Guard guard(fMutex);
    VirtualControllerInstance* instance = FindController_Private(id);
    if (instance != nullptr)
        instance->AcquireReference();
    return instance;
}

// Returns a reference the caller must release, or null. Indexes shift when instances are removed,
// so an index is not a lasting handle; the id is.
VirtualControllerInstance* VirtualControllerRoster::InstanceAt(int index)
{
    Guard guard(fMutex);
    VirtualControllerInstance* instance = fInstances.ItemAt(index);
    if (instance != nullptr)
        instance->AcquireReference();
    return instance;
}

int VirtualControllerRoster::CountInstances() const
{
    Guard guard(fMutex);
    return fInstances.CountItems();
}

std::int32_t VirtualControllerRoster::NextID() const
{
    Guard guard(fMutex);
    return fNextID;
}

PString VirtualControllerRoster::GetVirtualControllerInstanceName(std::int32_t id) const
{
    if (id == 0)
        return PString("Unspecified Automation");
    Guard guard(fMutex);
    VirtualControllerInstance const* instance = FindController_Private(id);
    if (instance == nullptr)
        return PString("Not found");
    if (instance->owner == nullptr)
        return instance->name;
    // This reads through the owner, so a parameter must stay alive while an instance names it.
    // RemoveLocalVCCFor() takes out such instances.
    return instance->name + " (in " + instance->owner->Name() + ")";
}

int VirtualControllerRoster::RenameVirtualController(std::int32_t id, PString const& name)
{
    // Copied before the lock; the old name leaves in `copy` and is freed
    // after the unlock.
    PString copy(name);
    {
        Guard guard(fMutex);
        VirtualControllerInstance* instance = FindController_Private(id);
        if (instance == nullptr)
            return -1;
        std::swap(instance->name, copy);
    }
    return 0;
}

bool VirtualControllerRoster::ControllerHasGlobalSetting(std::int32_t id) const
{
    Guard guard(fMutex);
    VirtualControllerInstance const* instance = FindController_Private(id);
    if (instance == nullptr)
        return false;
    const std::int32_t kind = instance->Kind();
    // The custom envelope's number lies outside the 1 to 4 range and needs its own test.
    return (kind >= 1 && kind <= 4) || kind == kVirtualControllerCustomEnvelope;
}

// Clears the owner when a parameter other than the owner asks; a request by the owner itself
// changes nothing. Once global, the instance is no longer removed along with its former owner.
void VirtualControllerRoster::MakeVCCGlobal(std::int32_t id, MIDIParameter const* parameter)
{
    Guard guard(fMutex);
    VirtualControllerInstance* instance = FindController_Private(id);
    if (instance != nullptr && instance->owner != nullptr && instance->owner != parameter)
        instance->owner = nullptr;
}

// Moves the instances that pick accepts, with the roster's references, into removed. The caller
// holds the mutex and releases them after unlocking.
template <typename Predicate>
void VirtualControllerRoster::TakeOut_Private(TList<VirtualControllerInstance*>& removed,
                                              Predicate&& pick)
{
    // Runs backwards because a removal shifts the later entries down; those have already been
    // visited, so none is skipped.
    for (int i = fInstances.CountItems() - 1; i >= 0; i--) {
        VirtualControllerInstance* instance = fInstances.ItemAt(i);
        if (instance != nullptr && pick(*instance))
            removed.AddItem(fInstances.RemoveItem(i));
    }
}

void VirtualControllerRoster::RemoveLocalVCCFor(MIDIParameter const* parameter)
{
    // Global instances have a null owner, so a null parameter would match them all, macros
    // included.
    if (parameter == nullptr)
        return;
    TList<VirtualControllerInstance*> removed;
    {
        Guard guard(fMutex);
        TakeOut_Private(removed, [parameter](VirtualControllerInstance const& instance) {
            return instance.owner == parameter;
        });
    }
    ReleaseAll(removed);
}

void VirtualControllerRoster::RemoveVirtualControllersNotInArray(TArray<int> const& ids)
{
    TList<VirtualControllerInstance*> removed;
    {
        Guard guard(fMutex);
        TakeOut_Private(removed, [&ids](VirtualControllerInstance const& instance) {
            // The built-in macros stay even when unlisted, so an empty array leaves just them.
            // Both kind and id are checked: a macro with an id outside the reserved range must be
            // listed to stay.
            if (instance.Kind() == kVirtualControllerMacro && instance.id >= kFirstMacroID &&
                instance.id < kFirstMacroID + kMacroCount)
                return false;
            for (int id : ids) {
                if (id == instance.id)
                    return false;
            }
            return true;
        });
    }
    ReleaseAll(removed);
}

// Compares by IsSameAs() rather than by pointer, so a separately loaded copy counts as present.
// Code that holds the mutex must call this version: the public one would lock the same
// non-recursive mutex again.
bool VirtualControllerRoster::IsVirtualControllerAlreadyAdded_Private(
    VirtualControllerInstance const* instance) const
{
    if (instance == nullptr)
        return false;
    for (VirtualControllerInstance const* other : fInstances) {
        if (other->IsSameAs(*instance))
            return true;
    }
    return false;
}

bool VirtualControllerRoster::IsVirtualControllerAlreadyAdded(
    VirtualControllerInstance const* instance) const
{
    Guard guard(fMutex);
    return IsVirtualControllerAlreadyAdded_Private(instance);
}

int VirtualControllerRoster::SetCustomCurve(std::int32_t id, MultiSegmentCurve const& curve)
{
    // Copying the curve can allocate, so it is done before the lock to keep value requests from
    // waiting on it.
    auto copy = std::make_unique<MultiSegmentCurve>(curve);
    {
        Guard guard(fMutex);
        VirtualControllerInstance* instance = FindController_Private(id);
        if (instance == nullptr)
            return -1;
        // The old curve leaves in `copy` and is freed after the unlock.
        std::swap(instance->custom_curve, copy);
    }
    return 0;
}

// --- Host values -----------------------------------------------------------

void VirtualControllerRoster::SetMacroParameter(int index, float value)
{
    if (index < 0 || index >= kMacroCount)
        return;
    // Relaxed order is enough because each macro value stands alone and announces no other data.
    fMacroValues[index].store(value, std::memory_order_relaxed);
}

float VirtualControllerRoster::MacroParameter(int index) const
{
    // This check also covers indexes from loaded instances, whose setting A ParseInstance() does
    // not range-check.
    if (index < 0 || index >= kMacroCount)
        return 0.0f;
    return fMacroValues[index].load(std::memory_order_relaxed);
}

// --- Values ----------------------------------------------------------------

double VirtualControllerRoster::DurationToMilliseconds(float duration) const
{
    // Positive durations are seconds and negative ones quarter notes: 0.5 gives 500 ms, and -2
    // gives 1000 ms at tempo 120. NaN takes this branch and stays NaN, which the formulas have to
    // cope with.
    if (!(duration < 0.0f))
        return double(duration) * 1000.0;
    float tempo = Tempo();
    // A tempo of 0 would make every quarter note endless.
    if (!(tempo > 0.0f) || !std::isfinite(tempo))
        tempo = kDefaultTempo;
    return QuarterNotesToMilliseconds(-duration, tempo);
}

// Takes no mutex itself. For an instance in the roster the caller should hold it, because
// SetCustomCurve() can swap the curve out during the read.
float VirtualControllerRoster::GetVirtualControllerValue(VirtualControllerInstance const* instance,
                                                         std::int64_t elapsedMicrosecs) const
{
    if (instance == nullptr)
        return 0.0f;
    // A run cannot have started in the future; the formulas index tables
    // by the elapsed time and need it at 0 or above.
    const std::int64_t elapsed = std::max<std::int64_t>(elapsedMicrosecs, 0);
    const double t = double(elapsed) * 0.001; // ms
    switch (instance->Kind()) {
    case kVirtualControllerLFO:
        return float(LFOValue(*instance, t, DurationToMilliseconds(instance->Setting(5))));
    case kVirtualControllerRandomSampleAndHold:
        return float(
            SampleAndHoldValue(*instance, t, DurationToMilliseconds(instance->Setting(1))));
    case kVirtualControllerPassingTime:
        return float(PassingTimeValue(*instance, t, DurationToMilliseconds(instance->Setting(0))));
    case kVirtualControllerMacro:
        return MacroParameter(instance->SettingA());
    case kVirtualControllerCustomEnvelope: {
        MultiSegmentCurve const* curve = instance->custom_curve.get();
        // The curve takes seconds, whereas the other formulas take milliseconds.
        const float c = curve != nullptr ? curve->GetValue(float(double(elapsed) * 1e-6)) : 0.0f;
        // Maps -1 to 1 onto 0 to 1; a missing curve counts as 0 and gives 0.5.
        return (c + 1.0f) / 2.0f;
    }
    default:
        return 0.0f;
    }
}

float VirtualControllerRoster::GetVirtualControllerValue(std::int32_t id, std::uint8_t note) const
{
    const std::int64_t now = Now();
    // The value is computed under the mutex: an instance cannot be taken out
    // and freed meanwhile, and the audio thread never holds the last
    // reference, so it never frees one.
    Guard guard(fMutex);
    VirtualControllerInstance const* instance = FindController_Private(id);
    if (instance == nullptr)
        return 0.0f;
    std::int64_t start;
    // Free-running instances keep their single run in slot 0. A note outside the range also reads
    // slot 0, whatever the trigger.
    if (note >= VirtualControllerInstance::kNoteCount ||
        instance->Trigger() == kTriggerFreeRunning) {
        start = instance->start_times[0];
        // A run that has not started yet shows its value at time 0.
        if (start == VirtualControllerInstance::kNotStarted)
            start = now;
    } else {
        start = instance->start_times[note];
        if (start == VirtualControllerInstance::kNotStarted)
            return 0.0f;
    }
    // The clock was read before the mutex was taken, so a key event in between may have stored a
    // later start; that counts as no time elapsed.
    return GetVirtualControllerValue(instance, now > start ? now - start : 0);
}

// --- Runs ------------------------------------------------------------------

void VirtualControllerRoster::KeyPressed(std::uint8_t note)
{
    const std::int64_t now = Now();
    const int n = std::min<int>(note, VirtualControllerInstance::kNoteCount - 1);
    Guard guard(fMutex);
    for (VirtualControllerInstance* instance : fInstances) {
        switch (instance->Trigger()) {
        case kTriggerFreeRunning:
            // Only the first key starts a free-running instance; later keys must not restart it.
            if (instance->start_times[0] == VirtualControllerInstance::kNotStarted)
                instance->start_times[0] = now;
            break;
        case kTriggerKeyPress:
            instance->start_times[n] = now;
            break;
        case kTriggerKeyRelease:
            // Pressing the key again cancels the run of its last release, so the value is 0 until
            // the next release.
            instance->start_times[n] = VirtualControllerInstance::kNotStarted;
            break;
        default:
            break;
        }
    }
}

void VirtualControllerRoster::KeyReleased(std::uint8_t note)
{
    const std::int64_t now = Now();
    const int n = std::min<int>(note, VirtualControllerInstance::kNoteCount - 1);
    Guard guard(fMutex);
    for (VirtualControllerInstance* instance : fInstances) {
        if (instance->Trigger() == kTriggerKeyRelease)
            instance->start_times[n] = now;
    }
}

// Starts release-triggered runs in every note slot, whether or not that key was down, all with the
// same start time.
void VirtualControllerRoster::AllKeysReleased()
{
    const std::int64_t now = Now();
    Guard guard(fMutex);
    for (VirtualControllerInstance* instance : fInstances) {
        if (instance->Trigger() == kTriggerKeyRelease) {
            for (std::int64_t& start : instance->start_times)
                start = now;
        }
    }
}
