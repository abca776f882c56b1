#include "engine/parameters/MIDIParameterRoster.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRow.h"
#include "engine/parameters/ProcessorThread.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/KernelKit/TimerThread.h"
#include "framework/UtilityKit/TArray.h"

#include <algorithm>
#include <cstring>

namespace
{

// A controller change as queued for the worker: the controller in bits 0-7,
// the channel in bits 8-15 and the note in bits 16-23.
unsigned int PackChange(std::uint8_t controller, std::uint8_t channel, std::uint8_t note)
{
    return unsigned(controller) | unsigned(channel) << 8 | unsigned(note) << 16;
}

// Parameters of sounds on these MIDI channels and above are left off the
// controller screens.
constexpr std::uint8_t kFirstHiddenChannel = 16;

bool AssignmentHasCode(const MIDIControllerInfo& info, std::uint16_t code)
{
    if (code < kAutomationControllerBase)
        return info.controller == code;
    return info.controller == kControllerAutomation &&
           info.channel == std::int32_t(code) - kAutomationControllerBase;
}

bool LocationBefore(const PString& a, const PString& b)
{
    return std::strcmp(a.String(), b.String()) < 0;
}

} // namespace

MIDIParameterRoster::MIDIParameterRoster(VirtualControllerRoster* virtualControllers)
    : fVirtualControllers(virtualControllers)
{
    fWorker = std::make_unique<ProcessorThread<unsigned int>>(
        "midiccproc",
        [this](const unsigned int& change) {
            ControllerChanged(std::uint8_t(change & 0xFF), 0, std::uint8_t(change >> 16 & 0xFF));
            return true;
        },
        kStopGraceTime, false, kQueueCapacity);
    // Started here, on the owner's thread: the first controller change
    // arrives on the audio thread, which must not create a thread.
    (void)fWorker->StartProcessing();

    auto* timer = new TimerThread(true, kAnimationResolution);
    (void)timer->Execute(
        [this](int) {
            AnimateRows();
            return true;
        },
        0, 0, kAnimationInterval, TimerThread::kUnlimitedRuns, true);
    fAnimationTimer.store(timer, std::memory_order_release);
}

MIDIParameterRoster::~MIDIParameterRoster()
{
    // The worker's function and the timer's task use this object: both end
    // before anything of it goes.
    fWorker.reset();
    StopAnimations();
    Unsubscribe(nullptr);
    Reset();
}

void MIDIParameterRoster::AddParameter(MIDIParameter* parameter)
{
    if (parameter == nullptr)
        return;
    std::lock_guard<shared_mutex> guard(fParameterLock);
    if (!fParameters.HasItem(parameter))
        fParameters.AddItem(parameter);
}

void MIDIParameterRoster::RemoveParameter(MIDIParameter* parameter)
{
    if (parameter == nullptr)
        return;
    {
        std::lock_guard<shared_mutex> guard(fParameterLock);
        fParameters.RemoveItem(parameter);
    }
    // Outside the list lock: the virtual-controller roster's mutex is
    // innermost and needs nothing of this roster.
    if (fVirtualControllers != nullptr)
        fVirtualControllers->RemoveLocalVCCFor(parameter);
}

void MIDIParameterRoster::Reset()
{
    {
        std::lock_guard<shared_mutex> guard(fParameterLock);
        fParameters.MakeEmpty();
    }
    UIRemoveAllParameters();
}

bool MIDIParameterRoster::HasParameter(MIDIParameter* parameter) const
{
    std::lock_guard<shared_mutex> guard(fParameterLock);
    return fParameters.HasItem(parameter);
}

int MIDIParameterRoster::CountParameters() const
{
    std::lock_guard<shared_mutex> guard(fParameterLock);
    return fParameters.CountItems();
}

void MIDIParameterRoster::ControllerChangedAsync(std::uint8_t controller, std::uint8_t channel,
                                                 std::uint8_t note)
{
    // A full queue drops the change; the worker counts it.
    (void)fWorker->Process(PackChange(controller, channel, note));
}

void MIDIParameterRoster::ControllerChanged(std::uint8_t controller, std::uint8_t /*channel*/,
                                            std::uint8_t note)
{
    if (controller == kControllerNoteOnVelocity)
        fLastNoteOnNote.store(note, std::memory_order_relaxed);

    // Counted under the lock, published after it: the handlers may wait
    // for locks that a registering thread holds. The events name only the
    // controller, so a parameter that goes in between leaves nothing behind.
    int followers = 0;
    {
        std::lock_guard<shared_mutex> guard(fParameterLock);
        for (MIDIParameter* parameter : fParameters) {
            if (parameter != nullptr && parameter->IncludesController(controller))
                followers++;
        }
    }
    for (int i = 0; i < followers; i++)
        PublishEvent(kControllerChangedEvents, controller);
}

std::int64_t MIDIParameterRoster::DroppedControllerChanges() const
{
    return fWorker != nullptr ? fWorker->DroppedCount() : 0;
}

void MIDIParameterRoster::CopyParameters(TList<MIDIParameter*>& list) const
{
    std::lock_guard<shared_mutex> guard(fParameterLock);
    list = fParameters;
}

// Module names and channels are read after the list lock is released:
// naming a module asks its sound, whose mutex ranks before the list lock.
void MIDIParameterRoster::GetParametersSortedByController(
    TObjectList<MIDICCAndParameter*>& list) const
{
    list.MakeEmpty();
    {
        std::lock_guard<shared_mutex> guard(fParameterLock);
        for (MIDIParameter* parameter : fParameters) {
            if (parameter == nullptr)
                continue;
            AutoLock parameterLock(&parameter->Lock());
            for (int i = 0; i < parameter->CountMIDIControllers(); i++) {
                if (MIDIControllerInfo const* info = parameter->MIDIControllerAt(i))
                    list.AddItem(new MIDICCAndParameter{*info, parameter, PString()});
            }
        }
    }

    MIDIParameter* previous = nullptr;
    bool shown = false;
    PString location;
    for (int i = 0; i < list.CountItems();) {
        MIDICCAndParameter* pair = list.ItemAt(i);
        if (pair == nullptr)
            break; // cannot happen below the count
        if (pair->parameter != previous) {
            previous = pair->parameter;
            shown = previous->MIDIChannel() < kFirstHiddenChannel;
            if (shown)
                location = previous->GetLocation();
        }
        if (!shown) {
            list.RemoveItem(i); // deletes the pair
            continue;
        }
        pair->location = location;
        i++;
    }
    list.Sort([](const MIDICCAndParameter* a, const MIDICCAndParameter* b) {
        if (a->info.controller != b->info.controller)
            return a->info.controller < b->info.controller;
        return LocationBefore(a->location, b->location);
    });
}

void MIDIParameterRoster::GetParametersSortedByProcessor(TList<MIDIParameter*>& list) const
{
    TList<MIDIParameter*> registered;
    CopyParameters(registered);
    struct Labelled {
        MIDIParameter* parameter;
        PString location;
    };
    TArray<Labelled> shown(registered.CountItems(), TArray<Labelled>::kDefaultGrowthStep);
    for (MIDIParameter* parameter : registered) {
        if (parameter != nullptr && parameter->MIDIChannel() < kFirstHiddenChannel)
            shown.AddItem(Labelled{parameter, parameter->GetLocation()});
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Labelled& a, const Labelled& b) {
        return LocationBefore(a.location, b.location);
    });
    list.MakeEmpty();
    for (const Labelled& entry : shown)
        list.AddItem(entry.parameter);
}

void MIDIParameterRoster::ReplaceCCInAllParameters(std::uint16_t oldCode, std::uint16_t newCode)
{
    std::lock_guard<shared_mutex> guard(fParameterLock);
    for (MIDIParameter* parameter : fParameters) {
        if (parameter == nullptr)
            continue;
        (void)parameter->EditAllMIDIControllers([oldCode, newCode](MIDIControllerInfo& info) {
            if (!AssignmentHasCode(info, oldCode))
                return false;
            if (newCode < kAutomationControllerBase) {
                info.controller = std::uint8_t(newCode);
            } else {
                info.controller = kControllerAutomation;
                info.channel = std::int32_t(newCode) - kAutomationControllerBase;
            }
            return true;
        });
    }
}

void MIDIParameterRoster::CheckVirtualControllerInstancesAndRemoveUnused()
{
    TArray<int> used;
    {
        std::lock_guard<shared_mutex> guard(fParameterLock);
        for (MIDIParameter* parameter : fParameters) {
            if (parameter == nullptr)
                continue;
            AutoLock parameterLock(&parameter->Lock());
            for (int i = 0; i < parameter->CountMIDIControllers(); i++) {
                const MIDIControllerInfo* info = parameter->MIDIControllerAt(i);
                if (info == nullptr || info->controller != kControllerAutomation)
                    continue;
                if (std::find(used.begin(), used.end(), info->channel) == used.end())
                    used.AddItem(info->channel);
            }
        }
    }
    // Outside the list lock: the virtual-controller roster's mutex is
    // innermost.
    if (fVirtualControllers != nullptr)
        fVirtualControllers->RemoveVirtualControllersNotInArray(used);
}

void MIDIParameterRoster::UIMIDIParameterCreated(MIDIParameterRow* row)
{
    if (row == nullptr)
        return;
    std::lock_guard<std::mutex> guard(fRowMutex);
    if (!fRows.HasItem(row))
        fRows.AddItem(row);
}

void MIDIParameterRoster::UIMIDIParameterDeleted(MIDIParameterRow* row)
{
    std::lock_guard<std::mutex> guard(fRowMutex);
    fRows.RemoveItem(row);
}

void MIDIParameterRoster::UIRemoveAllParameters()
{
    std::lock_guard<std::mutex> guard(fRowMutex);
    fRows.MakeEmpty();
}

bool MIDIParameterRoster::UIIsListEmpty() const
{
    std::lock_guard<std::mutex> guard(fRowMutex);
    return fRows.CountItems() == 0;
}

void MIDIParameterRoster::StopAnimations()
{
    // The exchange makes a second or concurrent call find nothing to stop.
    delete fAnimationTimer.exchange(nullptr, std::memory_order_acq_rel);
}

void MIDIParameterRoster::AnimateRows()
{
    // The row lock keeps every listed row (and so its window's lock) alive
    // for the pass. A row registers and unregisters under its view lock,
    // the reverse order, so the view lock is only tried here: a busy window
    // is skipped and repainted at the next pass.
    std::lock_guard<std::mutex> guard(fRowMutex);
    for (MIDIParameterRow* row : fRows) {
        shared_mutex* viewLock = row != nullptr ? row->RowViewLock() : nullptr;
        if (viewLock == nullptr || !viewLock->MayLock() || !viewLock->try_lock())
            continue;
        MIDIParameter* parameter = row->RowParameter();
        if (row->IsRowVisible() && parameter != nullptr && parameter->IncludesAnyVirtualCC())
            row->MakeSliderDirty();
        viewLock->unlock();
    }
}
