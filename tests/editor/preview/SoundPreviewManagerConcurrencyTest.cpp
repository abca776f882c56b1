// The preview's worker against a real sound manager: what reaches the
// manager, in which order and roughly when, what a stop drops, and the end
// of a preview while an arpeggio plays. A note's arrival is seen by a MIDI
// input callback, stamped with the steady clock.
//
// Spacing is checked with wide margins only (the suites run on two loaded
// cores under the sanitizers): an arpeggio step is 256 ms, a chord has
// none.
//
// Whether the worker has finished with what it was given is told by a
// later start: the queue is first in, first out, so once a note of a later
// start has arrived, every item queued before that start has been played
// or dropped.

#include "editor/preview/SoundPreviewManager.h"

#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/SoundFile.h"
#include "engine/sound/SoundManager.h"
#include "tests/editor/preview/PreviewRecorder.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::MIDIRecorder;
using test_support::PreviewFixture;
using test_support::PreviewNoteOn;
using test_support::WaitUntil;

using Milliseconds = std::chrono::duration<double, std::milli>;

double MillisecondsBetween(const MIDIRecorder::Event& first, const MIDIRecorder::Event& second)
{
    return Milliseconds(second.time - first.time).count();
}

class SoundPreviewWorkerTest : public PreviewFixture
{
};

// Three notes at once, lowest first, velocity 100 on the first channel; note
// 127 is selected too and never plays. The start that follows shows that
// nothing else was queued.
TEST_F(SoundPreviewWorkerTest, ChordSendsTheSelectedNotesAscendingAtOnce)
{
    Select({67, 60, 64, 127}, kChord);
    fPreview->StartPreview();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(3));
    EXPECT_TRUE(fPreview->WorkerStarted());

    Select({72}, kChord);
    fPreview->StartPreview();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(4));

    const std::vector<MIDIRecorder::Event> events = fRecorder.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].message, PreviewNoteOn(60));
    EXPECT_EQ(events[1].message, PreviewNoteOn(64));
    EXPECT_EQ(events[2].message, PreviewNoteOn(67));
    EXPECT_EQ(events[3].message, PreviewNoteOn(72));
    // No pause inside a chord: far less than one arpeggio step.
    EXPECT_LT(MillisecondsBetween(events[0], events[2]), 200.0);
    EndPreview();
    EXPECT_EQ(fManager.CountActiveNotesHeld(), 4);
}

TEST_F(SoundPreviewWorkerTest, ArpeggioSendsOneNoteEveryStep)
{
    Select({67, 60, 64}, kArpeggio);
    fPreview->StartPreview();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(3));

    const std::vector<MIDIRecorder::Event> noteOns = fRecorder.NoteOns();
    ASSERT_EQ(noteOns.size(), 3u);
    EXPECT_EQ(noteOns[0].message, PreviewNoteOn(60));
    EXPECT_EQ(noteOns[1].message, PreviewNoteOn(64));
    EXPECT_EQ(noteOns[2].message, PreviewNoteOn(67));
    // 256 and 512 ms, within wide margins.
    const double second = MillisecondsBetween(noteOns[0], noteOns[1]);
    const double third = MillisecondsBetween(noteOns[0], noteOns[2]);
    EXPECT_GE(second, 200.0);
    EXPECT_LE(second, 600.0);
    EXPECT_GE(third, 450.0);
    EXPECT_LE(third, 1200.0);
}

// A release two notes into a four-note arpeggio silences both; the last two
// never start, and the next press plays from the first note again.
TEST_F(SoundPreviewWorkerTest, StopDropsTheRestAndTheNextStartBeginsAgain)
{
    Select({60, 62, 64, 65}, kArpeggio);
    fPreview->StartPreview();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(2));
    fPreview->StopPreview();
    ASSERT_TRUE(WaitForSilence());

    fPreview->StartPreview();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(3));
    EXPECT_EQ(fRecorder.NoteOnNumbers(), (std::vector<int>{60, 62, 60}));
    fPreview->StopPreview();
    EXPECT_TRUE(WaitForSilence());
}

// Releases as quick as clicks can be, each with the next press right after
// it: whatever an earlier press left queued never plays after its release.
TEST_F(SoundPreviewWorkerTest, QuickPressesNeverPlayAStoppedSelection)
{
    for (int round = 0; round < 20; round++) {
        Select({40, 41, 42}, round % 2 == 0 ? kChord : kArpeggio);
        fPreview->StartPreview();
        fPreview->StopPreview();
    }
    ASSERT_TRUE(WaitForSilence());
    Select({80}, kChord);
    fPreview->StartPreview();
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<int> notes = fRecorder.NoteOnNumbers();
        return !notes.empty() && notes.back() == 80;
    }));
    // Notes 40 to 42 may have sounded between a press and its release, but
    // never stay on: the last release silenced everything before 80.
    EndPreview();
    EXPECT_EQ(test_support::NotesHeldAfterABlock(fManager, fTime), 1);
}

// Nothing selected: a start plays nothing, and a stop still silences what
// sounds.
TEST_F(SoundPreviewWorkerTest, WithoutNotesNothingPlaysAndStopStillSilences)
{
    fManager.HandleExternalMIDIEvent(PreviewNoteOn(50));
    ASSERT_EQ(fManager.CountActiveNotesHeld(), 1);
    Select({}, kArpeggio);
    fPreview->StartPreview();
    fPreview->StopPreview();
    EXPECT_TRUE(WaitForSilence());

    // Nothing was held back either: the next start's note comes right after
    // the note played directly.
    Select({72}, kChord);
    fPreview->StartPreview();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(2));
    EXPECT_EQ(fRecorder.NoteOnNumbers(), (std::vector<int>{50, 72}));
}

// The unit's order: the preview (and its worker, in the middle of a long
// arpeggio) goes before the sound manager it plays into. The sanitizer
// build sees any call into a manager that is gone.
TEST(SoundPreviewLifetimeTest, DestroyedWhileAnArpeggioPlays)
{
    MIDIRecorder recorder;
    auto manager = std::make_unique<SoundManager>();
    manager->SetSamplingRate(48000);
    (void)manager->CreatePresetWithAPartialSource();
    manager->AddMIDIInputCallback(&MIDIRecorder::Record, &recorder);
    signed char notes[SoundPreviewManager::kNoteCount] = {};
    for (int note = 30; note < 90; note++)
        notes[note] = 1;
    signed char mode = 1;
    auto preview = std::make_unique<SoundPreviewManager>(manager.get());
    preview->SetOptions(&mode, notes);
    preview->StartPreview();
    ASSERT_TRUE(recorder.WaitForNoteOns(2));

    preview.reset();
    // Whatever was still queued went with the worker.
    const std::size_t played = recorder.NoteOns().size();
    EXPECT_LT(played, 60u);
    manager->RemoveMIDIInputCallback(&MIDIRecorder::Record, &recorder);
    manager.reset();
}

// --- The rendered sound ---------------------------------------------------------------------

// The power of one frequency in a Hann-windowed stretch (Goertzel).
double GoertzelPower(const float* samples, int count, double frequency, double rate)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (int i = 0; i < count; i++) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count - 1));
        const double current = hann * samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

// The start of the first window, in ms, whose power at `frequency` reaches
// a quarter of the strongest window's; -1 when the note never sounds.
double OnsetMilliseconds(const std::vector<float>& samples, double frequency, int rate)
{
    const int window = rate / 50; // 20 ms
    const int hop = rate / 100;   // 10 ms
    std::vector<double> powers;
    for (int start = 0; start + window <= static_cast<int>(samples.size()); start += hop)
        powers.push_back(GoertzelPower(samples.data() + start, window, frequency, rate));
    double strongest = 0;
    for (double power : powers)
        strongest = std::max(strongest, power);
    if (strongest <= 0)
        return -1;
    for (std::size_t i = 0; i < powers.size(); i++) {
        if (powers[i] >= strongest / 4)
            return 1000.0 * static_cast<double>(i) * hop / rate;
    }
    return -1;
}

double NoteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The manager rendered in real time (blocks of 10 ms paced by the wall
// clock, as a host's audio thread would) while a three-note arpeggio plays,
// written to a WAV file, read back and searched for each note's onset at its
// fundamental. C4, G4 and E5: none of them is a harmonic of a lower one.
TEST(SoundPreviewRenderTest, ArpeggioIsHeardNoteByNoteInTheRenderedFile)
{
    constexpr int kRate = 16000;
    constexpr int kBlock = kRate / 100;
    MIDIRecorder recorder;
    SoundManager manager;
    manager.SetSamplingRate(kRate);
    (void)manager.CreatePresetWithAPartialSource();
    manager.AddMIDIInputCallback(&MIDIRecorder::Record, &recorder);
    signed char notes[SoundPreviewManager::kNoteCount] = {};
    notes[60] = notes[67] = notes[76] = 1;
    signed char mode = 1;
    SoundPreviewManager preview(&manager);
    preview.SetOptions(&mode, notes);

    std::vector<float> rendered;
    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> block(kBlock);
        unsigned long long time = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; !stop.load(); k++) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * k));
            manager.RenderFloatMono(time, kBlock, block.data());
            time += kBlock;
            rendered.insert(rendered.end(), block.begin(), block.end());
            blocks.fetch_add(1);
        }
    });

    // Some silence first, then the arpeggio and some of its last note.
    ASSERT_TRUE(WaitUntil([&] { return blocks.load() >= 10; }));
    preview.StartPreview();
    ASSERT_TRUE(recorder.WaitForNoteOns(3));
    const int after = blocks.load();
    EXPECT_TRUE(WaitUntil([&] { return blocks.load() >= after + 30; }));
    stop.store(true);
    audio.join();
    preview.StopPreview();
    manager.RemoveMIDIInputCallback(&MIDIRecorder::Record, &recorder);

    test_support::TempFolder folder("vaxo-preview");
    const std::string path = folder.At("preview.wav");
    {
        SoundFile file(path.c_str(), kSoundFileWAV, kAudioFileModeCreate);
        ASSERT_EQ(file.InitCheck(), kAudioFileOk);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatFloat, 1, 32, kRate}), kAudioFileOk);
        ASSERT_EQ(file.WriteFrames(rendered.data(), static_cast<std::int64_t>(rendered.size())),
                  kAudioFileOk);
    }
    SoundFile file(path.c_str(), kSoundFileWAV, kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    const AudioFormat* format = file.Format();
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->rate, kRate);
    ASSERT_EQ(format->channels, 1);
    std::vector<float> samples(rendered.size());
    auto frames = static_cast<std::int64_t>(samples.size());
    ASSERT_EQ(file.ReadFrames(samples.data(), &frames), kAudioFileOk);
    ASSERT_EQ(frames, static_cast<std::int64_t>(samples.size()));

    const double c4 = OnsetMilliseconds(samples, NoteFrequency(60), kRate);
    const double g4 = OnsetMilliseconds(samples, NoteFrequency(67), kRate);
    const double e5 = OnsetMilliseconds(samples, NoteFrequency(76), kRate);
    ASSERT_GE(c4, 50.0) << "the file starts with silence";
    ASSERT_GT(g4, c4);
    ASSERT_GT(e5, g4);
    // One step of 256 ms each, within wide margins.
    EXPECT_GE(g4 - c4, 150.0);
    EXPECT_LE(g4 - c4, 600.0);
    EXPECT_GE(e5 - g4, 150.0);
    EXPECT_LE(e5 - g4, 600.0);
}

} // namespace
