#include "plugin/Plugin/QorinPluginUnit.h"

#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PCPUFeatures.h"

#include <cstring>
#include <limits>
#include <mutex>

QorinPluginUnit::QorinPluginUnit() : Context(nullptr, kContextName, false, kDefaultOrderPriority)
{
    if (!TestCPUFeature(CPUFeature::kSSE3)) {
        (void)PSimpleAlertImmediate(kNoSSE3Title, kNoSSE3Text, true);
        return;
    }

    (void)Init();
    ReadPreferences(static_cast<ContextLink*>(this));
    PMessage editor;
    if (GetMessage("Editor", &editor) == 0) {
        char const* driver = nullptr;
        if (editor.FindString("sdl_render_driver", &driver) == 0 && driver != nullptr)
            fRenderDriver = driver;
    }

    fSoundManager = std::make_unique<SoundManager>();
    (void)fSoundManager->CreatePresetWithAPartialSource();
}

QorinPluginUnit::~QorinPluginUnit()
{
    if (fSoundManager != nullptr) {
        if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
            roster->StopAnimations();
        (void)SaveSettings();
        CloseEditorWindow();
        Cleanup();
        // Whatever renders through the manager besides the host (the sound
        // preview, once the editor has one) must have stopped by now.
        fSoundManager.reset();
    }
    CloseAllChildren();
}

PMessage* QorinPluginUnit::Init()
{
    if (p_app == nullptr)
        return nullptr;
    const PString path = p_app->DefaultSettingsPath(); // <Documents>/Vaxo/Settings/settings
    // A missing or unreadable file leaves the settings as they are: the
    // preferences then take their defaults.
    (void)p_app->LoadSettings(path.String(), true);
    InstallSettings(p_app->Settings());
    return p_app->Settings();
}

int QorinPluginUnit::SaveSettings()
{
    if (p_app == nullptr)
        return -1;
    GetState(p_app->Settings());
    // The application shows the "File Write Error" alert itself.
    return p_app->SaveSettings(true) == 0 ? 0 : -1;
}

void QorinPluginUnit::SetHostSampleRate(int rate)
{
    if (fSoundManager != nullptr)
        fSoundManager->SetSamplingRate(rate);
}

void QorinPluginUnit::SetHostTempo(float bpm)
{
    if (fSoundManager == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(fSoundManager->mutex);
        fSoundManager->tempo = bpm;
    }
    fSoundManager->GetVirtualControllerRoster()->SetTempo(bpm);
}

void QorinPluginUnit::UpdateHostTempoFromAudio(double bpm)
{
    if (fSoundManager == nullptr)
        return;
    // The manager's tempo is read by its sounds under the manager's mutex
    // and written by Unflatten under it; taking it here keeps that promise
    // without ever waiting on the main thread.
    std::unique_lock<std::mutex> lock(fSoundManager->mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // An unordered comparison (a NaN on either side) counts as a change.
    const double current = static_cast<double>(fSoundManager->tempo);
    if (current == bpm)
        return;
    const float value = static_cast<float>(bpm);
    fSoundManager->tempo = value;
    lock.unlock();
    fSoundManager->GetVirtualControllerRoster()->SetTempo(value);
}

void QorinPluginUnit::EditorKeyPress(unsigned int) {}

void QorinPluginUnit::EditorKeyRelease(unsigned int) {}

void QorinPluginUnit::CloseEditorWindow() {}

void QorinPluginUnit::Cleanup()
{
    if (fCleanedUp)
        return;
    fCleanedUp = true;
}

void QorinPluginUnit::SetLastWindowSize(float width, float height)
{
    fLastWindowWidth = width;
    fLastWindowHeight = height;
}

void QorinPluginUnit::SetLastWindowPosition(float x, float y)
{
    fLastWindowX = x;
    fLastWindowY = y;
}

void QorinPluginUnit::Flatten(PBuffer& buffer) const
{
    (void)FlattenPayload(buffer);
}

int QorinPluginUnit::FlattenPayload(PBuffer& buffer) const
{
    if (fSoundManager == nullptr)
        return 0;
    if (fSoundManager->Flatten(buffer) != 0)
        return -1;
    if (fHasMetadataCache != 0) {
        const int before = buffer.Position();
        buffer += fMetadataCache;
        if (buffer.Position() - before != fMetadataCache.Position())
            return -1;
    }
    return 0;
}

int QorinPluginUnit::Unflatten(PBuffer& buffer)
{
    if (fSoundManager == nullptr)
        return -1;

    // A damaged state must not cost the user the sound they were playing:
    // keep the current one, and put it back when the new record fails
    // (the manager alone would fall back to its default sound).
    PBuffer current;
    const bool haveCurrent = fSoundManager->Flatten(current) == 0;
    if (fSoundManager->Unflatten(buffer) != 0) {
        current.SetPosition(0);
        if (!haveCurrent || fSoundManager->Unflatten(current) != 0)
            (void)fSoundManager->CreatePresetWithAPartialSource();
        return -1;
    }

    // No editor: the rest of the payload is the preset metadata, kept as it
    // is for the next state written or the editor's first opening.
    PBuffer metadata;
    buffer -= metadata;
    fMetadataCache = std::move(metadata);
    fHasMetadataCache = 1;
    return 0;
}

// --- The host state chunk -------------------------------------------------------

namespace
{

std::uint32_t ReadUInt32(std::uint8_t const* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

int p_find_state_payload(std::uint8_t const* data, int size, int start, int& payloadOffset,
                         int& payloadLength)
{
    payloadOffset = 0;
    payloadLength = 0;
    if (data == nullptr || size < 0 || start < 0 || start > size || size - start < 4)
        return kStateChunkNotOurs;
    if (ReadUInt32(data + start) != kStateChunkMagic)
        return kStateChunkNotOurs;
    if (size - start < kStateChunkHeaderBytes)
        return kStateChunkDamaged;
    const auto length = static_cast<std::int32_t>(ReadUInt32(data + start + 4));
    const int offset = start + kStateChunkHeaderBytes;
    if (length < 0 || length > size - offset)
        return kStateChunkDamaged;
    payloadOffset = offset;
    payloadLength = length;
    return kStateChunkOk;
}

int p_write_state_chunk(QorinPluginUnit* unit, PBuffer& chunk)
{
    PBuffer payload;
    if (unit != nullptr && unit->FlattenPayload(payload) != 0)
        return -1;
    const int length = payload.Position();
    const int before = chunk.Position();
    if (length > std::numeric_limits<int>::max() - kStateChunkHeaderBytes - before)
        return -1;
    chunk += kStateChunkMagic;
    chunk += static_cast<std::int32_t>(length);
    chunk += payload;
    // An append that cannot grow writes nothing; a chunk cut short would be
    // read as damaged, so report it instead of handing it to the host.
    if (chunk.Position() != before + kStateChunkHeaderBytes + length) {
        chunk.SetPosition(before);
        return -1;
    }
    return 0;
}

int p_read_state_chunk(QorinPluginUnit* unit, std::uint8_t const* data, int size, int start)
{
    int offset = 0;
    int length = 0;
    // A damaged frame is refused before the unit sees anything: an empty
    // or cut payload would only fail in the reader after all.
    if (p_find_state_payload(data, size, start, offset, length) != kStateChunkOk)
        return 0;
    if (unit != nullptr) {
        // Extractions never write: borrowing the host's bytes is safe.
        PBuffer payload(const_cast<std::uint8_t*>(data) + offset, length);
        if (unit->Unflatten(payload) != 0)
            return 0;
    }
    return offset + length;
}
