// Imports into a partial source while the audio thread plays it: complete
// wavetables, single frames and spectrum files replace the keyframes and
// the edited set under the sound's mutex, and every block stays finite.

#include "editor/panels/sources/WaveTableImport.h"

#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/FloatWAV.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace wavetable_import_concurrency_test
{

namespace wi = wavetable_import;

// A float WAV of `frames` cycles of 1,024 samples, each brighter than the
// last.
std::string WriteTable(const test_support::TempFolder& folder, int frames)
{
    std::vector<float> samples(std::size_t(frames) * 1024);
    for (int f = 0; f < frames; f++)
        for (int i = 0; i < 1024; i++) {
            const double x = 2 * std::numbers::pi * i / 1024;
            double v = 0;
            // Frame f sums harmonics 1 to 1 + 3f at amplitude 1/k: frame 0 is a plain sine, and
            // frame 23 reaches harmonic 70, far below the 512 a cycle can hold.
            for (int k = 1; k <= 1 + 3 * f; k++)
                v += std::sin(k * x) / k;
            samples[std::size_t(f) * 1024 + std::size_t(i)] = float(0.4 * v);
        }
    const std::string path = folder.At("table.wav");
    EXPECT_TRUE(test_support::WriteFloatWAV(path, samples));
    return path;
}

TEST(WaveTableImportConcurrency, ImportsWhileTheAudioThreadPlaysTheSource)
{
    test_support::TempFolder folder("vaxo-import-threads");
    FileBuffer buffer;
    ASSERT_EQ(wi::ReadAudioFile(WriteTable(folder, 24).c_str(), buffer), wi::kOK);
    const std::string spectrum = folder.At("frames.txt");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loop reads it.
    std::ofstream(spectrum) << "par-text-frame-format\npoint-type index frequency amplitude\n"
                               "partials-count 2\nframe-count 3\nframe-data\n"
                               "0 2 0 277.18 0.5 1 554.36 0.25\n"
                               "0.5 1 0 831.54 0.5\n"
                               "1 2 0 277.18 0.25 1 1108.72 0.5\n";

    test_support::PartialSourceSound played(48000.0f);
    SourcePartials& module = *played.source;
    // The imports must lock the mutex of the very sound being played; any other would let them
    // replace keyframes in the middle of a block.
    std::mutex* mutex = &played.sound->mutex;
    // The timeline sweeps while notes come and go, so voices read every
    // keyframe pair.
    test_support::RenderingThread audio(
        played.manager, 128, [&module](SoundManager& manager, unsigned round) {
            // 16 % 5 is 1, so successive note-ons step through notes 57 to 61. Controller 123, all
            // notes off, follows 12 rounds later and leaves four rounds before the next note.
            if (round % 16 == 0)
                manager.HandleExternalMIDIEvent(
                    test_support::MIDIMessage(0x90, 57 + round % 5, 100));
            if (round % 16 == 12)
                manager.HandleExternalMIDIEvent(test_support::MIDIMessage(0xB0, 123, 0));
            module.timeline_parameter.SetValue(float(round % 100));
        });
    // Blocks must already be rendering, or the first imports would overlap nothing. A failed
    // assertion returns from here; audio is declared after played, so it is destroyed before the
    // source its callback refers to.
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 4; }));

    for (int i = 0; i < 12; i++) {
        const int cycle = i % 2 == 0 ? 1024 : 2048;
        const wi::Framing framing = wi::FrameSamples(buffer.CountFrames(), cycle, true);
        // The 24,576 samples give 24 frames of 1,024 or 12 of 2,048, so the keyframe count changes
        // from pass to pass while the partial limit grows from 20 to 130.
        EXPECT_EQ(wi::ImportWaveTable(buffer, framing, 20 + 10 * i, module, mutex), wi::kOK);
        EXPECT_EQ(
            wi::ImportWaveTableFrame(buffer, cycle, i % framing.frame_count, 60, module, mutex),
            wi::kOK);
        TArray<time_frame> frames;
        bool inHertz = false;
        PString error;
        ASSERT_EQ(wi::ReadSpectrumFile(spectrum.c_str(), frames, inHertz, error), 0);
        EXPECT_EQ(wi::ImportSpectrumFrames(frames, inHertz, module, mutex), wi::kOK);
        // At least three more rounds must pass, so each imported state is played before the next
        // import replaces it.
        const std::int64_t seen = audio.Rounds();
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > seen + 2; }));
    }
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
}

} // namespace wavetable_import_concurrency_test
