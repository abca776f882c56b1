#include "editor/panels/sources/QuickPreview.h"

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quick_preview
{
namespace
{
// The previews whose sounds exist, by manager and serial. Guarded by
// sRegistryMutex, which a preview sound's destructor takes before anything
// of the sound is freed.
struct LivePreview {
    SoundManager* manager;
    std::uint64_t serial;
    Sound* sound;
    SourcePartials* source;   // Start's module; null for StartWith's
    PartialProcessor* module; // owned by the sound's graph
    Partials* played;         // inside `module`
    void (*changed)(PartialProcessor*);
};

std::mutex sRegistryMutex;
std::vector<LivePreview> sLivePreviews;
std::uint64_t sLastSerial = 0;

// Serialises starts and the stops of a ticket's notes, so that the channel
// is created once and a stop reaches the preview it checked. Taken before
// the manager's mutex; the registry mutex is never held while taking it.
std::mutex sStartMutex;

// The sound of a preview: leaves the registry before its graph goes.
class PreviewSound : public Sound
{
public:
    ~PreviewSound() override
    {
        std::lock_guard<std::mutex> lock(sRegistryMutex);
        std::erase_if(sLivePreviews, [this](const LivePreview& p) { return p.sound == this; });
    }
};

LivePreview* FindLocked(const Ticket& ticket)
{
    for (LivePreview& p : sLivePreviews)
        if (p.manager == ticket.manager && p.serial == ticket.serial)
            return &p;
    return nullptr;
}
} // namespace

Ticket Start(SoundManager* manager, const Setup& setup)
{
    if (manager == nullptr)
        return {};
    auto* module = new SourcePartials();
    if (setup.like != nullptr)
        module->editing_unit = setup.like->editing_unit;
    if (setup.partials != nullptr)
        setup.partials->CopyTo(module->partials, 0, 0.0f, false);
    else
        module->partials.SetPartialCount(0);
    module->PartialsChanged(true);
    return StartWith(
        manager, module, &module->partials,
        [](PartialProcessor* changed) {
            static_cast<SourcePartials*>(changed)->PartialsChanged(true);
        },
        setup.note, setup.velocity);
}

std::optional<Ticket> StartForPanel(UIWindowBase* window, const std::weak_ptr<char>& life,
                                    SoundManager* manager, const Setup& setup)
{
    Ticket started;
    {
        UIWindowBase::ViewLockSetAside aside(window);
        if (!aside.IsSetAside())
            return std::nullopt;
        started = Start(manager, setup);
    }
    if (life.expired()) {
        (void)StopIfAlive(started);
        return std::nullopt;
    }
    return started;
}

Ticket StartWith(SoundManager* manager, PartialProcessor* module, Partials* played,
                 void (*changed)(PartialProcessor* module), unsigned char note, float velocity)
{
    if (module == nullptr)
        return {};
    if (manager == nullptr || played == nullptr) {
        module->Release();
        return {};
    }
    auto* queue = new ProcessorQueue();
    queue->AddProcessor(module, nullptr);
    // A soft start of its own, not the module's defaults (10 ms, shape 25):
    // attack 200 ms (shape 75), decay 20 ms, sustain 0.8, release 100 ms.
    auto* envelope = new ADSREnvelopeProcessor();
    envelope->attack_time.SetDefaultValueAndCheckRange(200.0f);
    envelope->attack_shape.SetDefaultValueAndCheckRange(75.0f);
    envelope->decay_time.SetDefaultValueAndCheckRange(20.0f);
    envelope->release_time.SetDefaultValueAndCheckRange(100.0f);
    envelope->sustain_level.SetDefaultValueAndCheckRange(0.8f);
    queue->AddProcessor(envelope, module);
    auto* sound = new PreviewSound();
    sound->SetMaximumPolyphony(SoundManager::kDefaultPolyphony);
    sound->AddProcessorQueue(queue);
    auto* source = module->processor_class == kClassSourcePartials
                       ? static_cast<SourcePartials*>(module)
                       : nullptr;

    std::lock_guard<std::mutex> start(sStartMutex);
    Ticket ticket{manager, 0};
    {
        std::lock_guard<std::mutex> lock(sRegistryMutex);
        ticket.serial = ++sLastSerial;
        sLivePreviews.push_back({manager, ticket.serial, sound, source, module, played, changed});
    }
    // The channel takes the sound and deletes the one it held, which takes
    // that preview out of the registry.
    if (SoundChannel* channel = manager->FindChannel(kChannel))
        manager->SetChannelSound(channel, sound);
    else
        manager->AddChannel(new SoundChannel(kChannel, sound));
    manager->KeyPress(0, kChannel, note, velocity);
    return ticket;
}

bool IsAlive(const Ticket& ticket)
{
    std::lock_guard<std::mutex> lock(sRegistryMutex);
    return FindLocked(ticket) != nullptr;
}

bool Access(const Ticket& ticket, void (*visit)(SourcePartials* module, void* user), void* user)
{
    if (!ticket.Valid() || visit == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(sRegistryMutex);
    LivePreview* preview = FindLocked(ticket);
    if (preview == nullptr || preview->source == nullptr)
        return false;
    std::lock_guard<std::mutex> soundLock(preview->sound->mutex);
    visit(preview->source, user);
    return true;
}

bool Visit(const Ticket& ticket, void (*visit)(PartialProcessor* module, void* user), void* user)
{
    if (!ticket.Valid() || visit == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(sRegistryMutex);
    LivePreview* preview = FindLocked(ticket);
    if (preview == nullptr)
        return false;
    std::lock_guard<std::mutex> soundLock(preview->sound->mutex);
    visit(preview->module, user);
    return true;
}

bool Update(const Ticket& ticket, const Partials& partials)
{
    if (!ticket.Valid())
        return false;
    std::lock_guard<std::mutex> lock(sRegistryMutex);
    LivePreview* preview = FindLocked(ticket);
    if (preview == nullptr)
        return false;
    std::lock_guard<std::mutex> soundLock(preview->sound->mutex);
    partials.CopyTo(*preview->played, 0, 0.0f, false);
    if (preview->changed != nullptr)
        preview->changed(preview->module);
    return true;
}

bool StopIfAlive(const Ticket& ticket)
{
    if (!ticket.Valid())
        return false;
    std::lock_guard<std::mutex> start(sStartMutex);
    if (!IsAlive(ticket))
        return false;
    // Starts wait for sStartMutex, so channel 16 still plays this preview
    // (unless an editor outside these functions replaced it just now).
    ticket.manager->AllNotesOff(kChannel);
    return true;
}

void StopNotes(SoundManager* manager)
{
    if (manager != nullptr)
        manager->AllNotesOff(kChannel);
}

void PlayNote(SoundManager* manager, unsigned char note, float velocity)
{
    if (manager == nullptr)
        return;
    std::lock_guard<std::mutex> start(sStartMutex);
    manager->AllNotesOff(kChannel);
    manager->KeyPress(0, kChannel, note, velocity);
}
} // namespace quick_preview
