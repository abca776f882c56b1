#pragma once

// A sound manager playing the default sound with a recorder of every MIDI
// message that reaches it (the preview's worker sends through
// HandleExternalMIDIEvent, so its note-ons pass the input callbacks first),
// and the editor's two preview settings.

#include "editor/preview/SoundPreviewManager.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace test_support
{

// A note-on of the first channel as the MIDI input sees it: status, note,
// velocity.
constexpr unsigned int PreviewNoteOn(int note, int velocity = 100)
{
    return 0x90u | static_cast<unsigned>(note) << 8 | static_cast<unsigned>(velocity) << 16;
}

class MIDIRecorder
{
public:
    struct Event {
        unsigned int message;
        std::chrono::steady_clock::time_point time;
    };

    static MIDIInputResult Record(void* user, unsigned int message)
    {
        auto* recorder = static_cast<MIDIRecorder*>(user);
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(recorder->fMutex);
        recorder->fEvents.push_back({message, now});
        return kMIDIInputGoOn;
    }

    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fEvents;
    }
    // The note-ons with a velocity, in arrival order.
    std::vector<Event> NoteOns()
    {
        std::vector<Event> noteOns;
        for (const Event& event : Events()) {
            if ((event.message & 0xF0u) == 0x90u && (event.message >> 16 & 0x7Fu) != 0)
                noteOns.push_back(event);
        }
        return noteOns;
    }
    std::vector<int> NoteOnNumbers()
    {
        std::vector<int> notes;
        for (const Event& event : NoteOns())
            notes.push_back(static_cast<int>(event.message >> 8 & 0x7Fu));
        return notes;
    }
    bool WaitForNoteOns(std::size_t count)
    {
        return WaitUntil([&] { return NoteOns().size() >= count; });
    }

private:
    std::mutex fMutex;
    std::vector<Event> fEvents;
};

// The notes the manager holds once it has rendered a short block: a note-off
// (and all-notes-off) takes effect at the time of the next rendered block.
// `time` is the caller's running sample time.
inline int NotesHeldAfterABlock(SoundManager& manager, unsigned long long& time)
{
    constexpr int kFrames = 64;
    float block[kFrames];
    manager.RenderFloatMono(time, kFrames, block);
    time += kFrames;
    return manager.CountActiveNotesHeld();
}

inline bool WaitForSilence(SoundManager& manager, unsigned long long& time)
{
    return WaitUntil([&] { return NotesHeldAfterABlock(manager, time) == 0; });
}

class PreviewFixture : public testing::Test
{
protected:
    static constexpr signed char kChord = 0;
    static constexpr signed char kArpeggio = 1;

    PreviewFixture()
    {
        fManager.SetSamplingRate(kRate);
        (void)fManager.CreatePresetWithAPartialSource();
        fManager.AddMIDIInputCallback(&MIDIRecorder::Record, &fRecorder);
        fPreview->SetOptions(&fMode, fNotes);
    }
    ~PreviewFixture() override
    {
        fManager.RemoveMIDIInputCallback(&MIDIRecorder::Record, &fRecorder);
    }

    void Select(std::initializer_list<int> notes, signed char mode)
    {
        for (signed char& flag : fNotes)
            flag = 0;
        for (int note : notes)
            fNotes[note] = 1;
        fMode = mode;
    }
    // Ends the worker: everything it took has reached the sound.
    void EndPreview() { fPreview.reset(); }
    bool WaitForSilence() { return test_support::WaitForSilence(fManager, fTime); }

    static constexpr int kRate = 48000;
    MIDIRecorder fRecorder;
    SoundManager fManager;
    signed char fNotes[SoundPreviewManager::kNoteCount] = {};
    signed char fMode = kChord;
    unsigned long long fTime = 0; // rendered samples
    // Last: its worker stops before the manager and the settings go.
    std::unique_ptr<SoundPreviewManager> fPreview =
        std::make_unique<SoundPreviewManager>(&fManager);
};

} // namespace test_support
