#include "editor/preview/SoundPreviewManager.h"

#include "editor/keyboard/UIKeyboard.h"
#include "engine/sound/SoundManager.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"

#include <chrono>
#include <cstring>

namespace
{

constexpr int kKeyboardLowest = 24;
constexpr int kKeyboardHighest = 108;
constexpr std::int32_t kNoteOnStatus = 0x90;
constexpr std::int32_t kNoteOffStatus = 0x80;
constexpr std::int32_t kPauseStatus = 0xFF;
// What a note-on of velocity 0 becomes.
constexpr std::uint32_t kNoteOffVelocity = 64;
constexpr std::uint32_t kPanelLabelColor = UIString::kLabelColor;

} // namespace

SoundPreviewManager::SoundPreviewManager(SoundManager* soundManager)
    : fSoundManager(soundManager),
      fWorker(
          PString(), [this](const std::int32_t& item) { return ProcessItem(item); }, kStopGraceTime,
          false, kQueueCapacity)
{
}

SoundPreviewManager::~SoundPreviewManager()
{
    {
        std::lock_guard<std::mutex> lock(fPauseMutex);
        fClosing = true;
    }
    fPauseCondition.notify_all();
    // fWorker goes next (the last member): it lets the current item finish,
    // which is now quick, and waits for the thread.
}

void SoundPreviewManager::SetOptions(signed char* playMode, signed char* notes)
{
    fPlayMode.store(playMode, std::memory_order_release);
    fNotes.store(notes, std::memory_order_release);
}

void SoundPreviewManager::DetachOptions(signed char* playMode, signed char* notes)
{
    signed char* expected = playMode;
    fPlayMode.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    expected = notes;
    fNotes.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void SoundPreviewManager::StartPreview()
{
    const signed char* mode = PlayMode();
    if (mode == nullptr)
        return;
    const signed char* notes = Notes();
    for (int note = 0; note < kNoteCount; note++)
        fSelection[note].store(notes != nullptr ? notes[note] : 0, std::memory_order_relaxed);

    std::call_once(fStartOnce, [this] {
        // A refused thread leaves the items queued: the preview stays
        // silent and the worker's destruction frees them.
        if (fWorker.StartProcessing() == kStatusOk)
            fWorkerStarted.store(true, std::memory_order_release);
    });
    (void)fWorker.Process(Tagged(Generation(), *mode == 0 ? kChordBody : kArpeggioBody));
}

void SoundPreviewManager::StopPreview()
{
    // Every item queued so far now belongs to an older generation.
    fStopCount.fetch_add(1, std::memory_order_seq_cst);
    if (fSoundManager != nullptr)
        fSoundManager->AllNotesOff(0);
}

bool SoundPreviewManager::ProcessItem(std::int32_t item)
{
    {
        std::lock_guard<std::mutex> lock(fPauseMutex);
        if (fClosing)
            return false;
    }
    const auto value = static_cast<std::uint32_t>(item);
    const std::uint32_t generation = (value >> kGenerationShift) & kGenerationMask;
    if (generation != Generation())
        return true; // queued before a stop
    const auto body = static_cast<std::int32_t>(value & kBodyMask);
    if (body == kChordBody || body == kArpeggioBody) {
        QueueNotes(generation, body == kArpeggioBody);
        return true;
    }
    const std::int32_t status = (body >> 16) & 0xFF;
    if (status == kNoteOnStatus || status == kNoteOffStatus)
        SendNote(generation, body);
    else if (status == kPauseStatus)
        Pause(body & 0xFFFF);
    return true;
}

void SoundPreviewManager::QueueNotes(std::uint32_t generation, bool arpeggio)
{
    for (int note = 0; note < kPlayableNotes; note++) {
        if (fSelection[note].load(std::memory_order_relaxed) <= 0)
            continue;
        // Items queued after a stop would only be skipped.
        if (generation != Generation())
            return;
        // The queue holds a whole arpeggio; should it still be full, the
        // rest of the notes is left out rather than waited for.
        if (fWorker.Process(Tagged(generation, NoteOnBody(note))) != kStatusOk)
            return;
        if (arpeggio && fWorker.Process(Tagged(generation, kPauseBody)) != kStatusOk)
            return;
    }
}

void SoundPreviewManager::SendNote(std::uint32_t generation, std::int32_t body)
{
    if (fSoundManager == nullptr)
        return;
    const auto status = static_cast<std::uint32_t>((body >> 16) & 0xFF);
    const auto note = static_cast<std::uint32_t>((body >> 8) & 0x7F);
    const auto velocity = static_cast<std::uint32_t>(body & 0x7F);
    fSoundManager->HandleExternalMIDIEvent(status | (note << 8) | (velocity << 16));
    // A stop between the check of the generation and the note-on may have
    // sent its all-notes-off before this note started. A stop seen here
    // silences the note; one not yet seen comes after the note-on, and its
    // all-notes-off does.
    if (static_cast<std::int32_t>(status) == kNoteOnStatus && generation != Generation())
        fSoundManager->HandleExternalMIDIEvent(static_cast<std::uint32_t>(kNoteOffStatus) |
                                               (note << 8) | (kNoteOffVelocity << 16));
}

void SoundPreviewManager::Pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(fPauseMutex);
    fPauseCondition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return fClosing; });
}

UIElement* SoundPreviewManager::CreatePreviewOptions()
{
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetInsideMargins(10, 10, 10, 10);

    group->AddElement(new UIString("Sound Preview Options", nullptr, kPanelLabelColor, false));

    const float keyHeight = 2 * PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    auto* keyboard =
        new UIKeyboard(kKeyboardLowest, kKeyboardHighest, keyHeight, kKeyboardToggle, nullptr);
    keyboard->DisplayNotesBelowKeyboard();
    keyboard->SetNotes(Notes());
    keyboard->fChangedFunction = [this](UIKeyboard* changed) {
        if (signed char* notes = Notes())
            std::memcpy(notes, changed->GetNoteArray128(), kNoteCount);
    };
    group->AddElement(keyboard);

    auto* playAs = new UIUniversalController(kUniSingleChoice, kUniButtonsOneRow | kUniMenuField);
    playAs->AddState("Chord", 0);
    playAs->AddState("Arpeggio", 1);
    const signed char* mode = PlayMode();
    playAs->SetValue(mode != nullptr && *mode != 0 ? 1 : 0);
    playAs->SetHelpText(
        "Decide how the selected notes will play: simultaneously or with a small delay.");
    playAs->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        if (signed char* target = PlayMode())
            *target = static_cast<signed char>(chooser->GetValue());
    };
    group->AddElement(new UILabelGroup("Play as", -1.0f, playAs, 0, nullptr, kPanelLabelColor));
    return group;
}
