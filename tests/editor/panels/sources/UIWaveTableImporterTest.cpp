// The wavetable importer layer: its controls over a real file, the values
// each importer kind remembers, the layers its import closes, and the
// workspace's drop of an audio file, imported into a new source.

#include "editor/panels/sources/UIWaveTableImporter.h"

#include "editor/controls/UILineSegmentView.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/sound/SoundChannel.h"
#include "tests/editor/workspace/WorkspaceFixture.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/FloatWAV.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace wavetable_importer_test
{

namespace wi = wavetable_import;
using Kind = UIWaveTableImporter::Kind;
using test_support::TempFolder;
using test_support::WaitUntil;

// Every kind starts from its initial values.
void ForgetRememberedValues()
{
    // RememberedFor hands out a reference to state that outlives a single importer, so without
    // this reset a cycle size chosen in one test would decide the first framing in the next. A
    // kind missing from this list would keep its old values.
    for (Kind kind : {Kind::kFrame, Kind::kComplete, Kind::kWorkspace})
        wi::RememberedFor(kind) = wi::Remembered{};
}

// A sox-made file of `samples` samples at 48 kHz.
std::string SoxFile(const TempFolder& folder, const std::string& name, int samples,
                    const std::string& wave)
{
    const std::string path = folder.At(name);
    // The -R switch makes sox's dither repeat from run to run, and the "s" after the number makes
    // the length a count of samples instead of seconds.
    const std::string command = "sox -R -n -r 48000 -b 16 " + test_support::ShellQuote(path) +
                                " synth " + std::to_string(samples) + "s " + wave;
    // An empty path stands for a failed command; SetUp asserts on it, so no test goes on without
    // its files.
    return test_support::RunCommand(command) == 0 ? path : std::string();
}

// The caller receives a released raw pointer. A failed read is reported as a non-fatal failure and
// the buffer is still returned, so callers never get null here.
FileBuffer* Read(const std::string& path)
{
    auto buffer = std::make_unique<FileBuffer>();
    EXPECT_EQ(wi::ReadAudioFile(path.c_str(), *buffer), wi::kOK) << path;
    return buffer.release();
}

class WaveTableImporterLayer : public testing::Test
{
protected:
    void SetUp() override
    {
        ForgetRememberedValues();
        // At 48000 Hz a tone of 23.4375 Hz has a period of 48000 / 23.4375 = 2048 samples, so the
        // 65536 samples hold exactly 32 whole cycles.
        table = SoxFile(folder, "wt.wav", 65536, "sawtooth 23.4375");
        // 48000 / 48 = 1000 samples, which is one full period of the sine and not a power of two.
        single = SoxFile(folder, "cycle.wav", 1000, "sine 48");
        ASSERT_FALSE(table.empty());
        ASSERT_FALSE(single.empty());
    }
    // The import callback is null because the tests that use Build only look at the controls and
    // never call Import.
    std::unique_ptr<UIWaveTableImporter> Build(Kind kind, const std::string& path)
    {
        return std::make_unique<UIWaveTableImporter>(kind, Read(path), nullptr);
    }

    // Declared ahead of the other members, and in the base class, so the fonts exist before a
    // derived fixture's window is built and are destroyed after it.
    test_support::DefaultFontEngine fonts;
    TempFolder folder{"vaxo-importer"};
    std::string table, single;
};

TEST_F(WaveTableImporterLayer, TheControlsFollowTheCycleSizeAndTheFrame)
{
    auto importer = Build(Kind::kFrame, table);
    ASSERT_NE(importer->CycleMenu(), nullptr);
    EXPECT_EQ(importer->CycleMenu()->GetValue(), 2048);
    EXPECT_EQ(importer->FrameSelector()->fMaximum, 32);
    EXPECT_STREQ(importer->Information()->Text(), "32 frames");
    EXPECT_EQ(importer->ImportButton()->Label(), PString("Import Frame"));
    EXPECT_EQ(importer->HarmonicsSelector()->fMaximum, 500);
    EXPECT_EQ(importer->Preview()->CountValues(), 2048);
    EXPECT_GT(importer->Preview()->CountBars(), 0);

    // Frame 20 of 32, then 4096-sample cycles: 16 frames, the last shown.
    importer->ChooseFrame(20);
    // The selector counts frames from 1 and CurrentFrame from 0, so choosing 20 gives index 19.
    EXPECT_EQ(importer->CurrentFrame(), 19);
    EXPECT_EQ(importer->FrameSelector()->fValue, 20);
    importer->ChooseCycleSize(4096);
    EXPECT_EQ(importer->Framing().frame_count, 16);
    // Index 19 no longer exists among 65536 / 4096 = 16 frames, so it is held to the last index,
    // 15, which the selector shows as 16.
    EXPECT_EQ(importer->CurrentFrame(), 15);
    EXPECT_EQ(importer->FrameSelector()->fValue, 16);
    EXPECT_STREQ(importer->Information()->Text(), "16 frames");
    EXPECT_EQ(importer->Preview()->CountValues(), 4096);
    importer->ChooseCycleSize(256);
    // 65536 / 256 happens to give 256 frames as well; this number is the frame count, while the
    // one expected below is the cycle size.
    EXPECT_EQ(importer->Framing().frame_count, 256);
    // The choice is remembered as soon as it is made, without an import.
    EXPECT_EQ(wi::RememberedFor(Kind::kFrame).cycle_size, 256);

    // The next frame importer starts there; from 2048 a 1000-sample file
    // halves it to 512. A size longer than the file is refused: the menu
    // shows the old one.
    EXPECT_EQ(Build(Kind::kFrame, single)->Framing().frame_count, 3);
    // Set by hand because the choice above left 256 behind, which fits the short file and would
    // need no halving. From 2048 the size passes 1024, still more than 1000 samples, and stops at
    // 512.
    wi::RememberedFor(Kind::kFrame).cycle_size = 2048;
    auto shortFile = Build(Kind::kFrame, single);
    EXPECT_EQ(shortFile->Framing().cycle_size, 512);
    // 1000 / 512 gives one whole frame, with 488 samples left over.
    EXPECT_STREQ(shortFile->Information()->Text(), "1 frames (Not a wavetable file!)");
    shortFile->ChooseCycleSize(1024);
    EXPECT_EQ(shortFile->Framing().cycle_size, 512);
    EXPECT_EQ(shortFile->CycleMenu()->GetValue(), 512);
}

TEST_F(WaveTableImporterLayer, ASingleCycleDoesNotCutTheNextWavetable)
{
    // Both importers in this test are of the same kind and so share one remembered cycle size. The
    // 1000-sample length of this file must not end up there, since it would cut the next table
    // into 65 frames instead of 32.
    auto cycle = Build(Kind::kComplete, single);
    EXPECT_TRUE(cycle->Framing().single_cycle);
    // A single cycle has nothing to choose between, so the menu and the frame selector are not
    // created and their accessors return null.
    EXPECT_EQ(cycle->CycleMenu(), nullptr);
    EXPECT_EQ(cycle->FrameSelector(), nullptr);
    EXPECT_EQ(cycle->ImportButton()->Label(), PString("Import Single Cycle Waveform"));
    EXPECT_STREQ(cycle->Information()->Text(),
                 "(Not a wavetable file, importing as single cycle waveform!)");
    EXPECT_EQ(cycle->HarmonicsSelector()->fMaximum, 300);
    // The whole file is the cycle, so the preview has one value for each of its 1000 samples.
    EXPECT_EQ(cycle->Preview()->CountValues(), 1000);

    // The next complete importer: a size the menu offers, whole cycles.
    auto next = Build(Kind::kComplete, table);
    ASSERT_NE(next->CycleMenu(), nullptr);
    EXPECT_EQ(next->CycleMenu()->GetValue(), 2048);
    EXPECT_EQ(next->Framing().frame_count, 32);
    EXPECT_EQ(next->ImportButton()->Label(), PString("Import Wavetable"));
}

// A window with a layer beneath (the "Set Up Partials" layer that opened a
// file panel) and one that is no business of the importer's (a bubble).
class ImporterInWindow : public WaveTableImporterLayer
{
protected:
    layer_id AddPlainLayer(const char* text)
    {
        return w.window->AddLayer(new UIString(text, false), PPoint(10, 10), 1, 0, 0, true, 0, 0);
    }
    bool Has(layer_id id)
    {
        // The layer list is only read under the hierarchy lock. When the lock cannot be taken the
        // layer counts as absent.
        if (!w.window->LockViewHierarchy())
            return false;
        const bool valid = w.window->IsLayerValid(id);
        w.window->UnlockViewHierarchy();
        return valid;
    }

    // Belongs to the derived class, so it is torn down before the fonts and the temporary folder
    // of the base.
    test_support::WorkspaceInWindow w;
};

TEST_F(ImporterInWindow, AnImportClosesItsOwnLayerAndTheOneThatOpenedIt)
{
    int imports = 0;
    // The callback's result is what Import returns, and it decides whether the layers close. The
    // counter is captured by reference, so it has to outlive the importers given this callback.
    auto count = [&imports](UIWaveTableImporter&) {
        imports++;
        return int(wi::kOK);
    };
    // Opened by a drop: a bubble opened above it later stays.
    const layer_id below = AddPlainLayer("below");
    auto* dropped = new UIWaveTableImporter(Kind::kComplete, Read(table), count);
    // The last argument is the id of the layer that opened the importer; 0 means there is none to
    // close along with it.
    const layer_id importer = UIWaveTableImporter::Open(w.window, dropped, PPoint(600, 300), 0);
    ASSERT_NE(importer, 0);
    const layer_id bubble = AddPlainLayer("bubble");
    EXPECT_EQ(dropped->Import(), wi::kOK);
    // The layer may still be there when Import returns, so its removal is awaited. From here on
    // only layer ids are used, as the importer may go with its layer.
    EXPECT_TRUE(WaitUntil([&] { return !Has(importer); }));
    // One more pass gives a layer closed by mistake the chance to disappear before the checks that
    // the others are still there.
    w.Pass();
    EXPECT_TRUE(Has(bubble));
    EXPECT_TRUE(Has(below));
    EXPECT_EQ(imports, 1);

    // Opened from a layer: that layer closes with it, the others stay.
    const layer_id setup = AddPlainLayer("Set Up Partials");
    auto* chosen = new UIWaveTableImporter(Kind::kFrame, Read(table), count);
    // Passing the id of the setup layer is the only difference from the first case that concerns
    // closing, and it is why two layers go this time.
    const layer_id second = UIWaveTableImporter::Open(w.window, chosen, PPoint(600, 300), setup);
    ASSERT_NE(second, 0);
    EXPECT_EQ(chosen->Import(), wi::kOK);
    EXPECT_TRUE(WaitUntil([&] { return !Has(second) && !Has(setup); }));
    EXPECT_TRUE(Has(bubble));
    EXPECT_TRUE(Has(below));

    // A failed import keeps the importer open.
    auto* failing = new UIWaveTableImporter(
        Kind::kFrame, Read(table), [](UIWaveTableImporter&) { return int(wi::kNoSamples); });
    const layer_id third = UIWaveTableImporter::Open(w.window, failing, PPoint(600, 300), 0);
    EXPECT_EQ(failing->Import(), wi::kNoSamples);
    // A close that was wrongly queued for the main thread would run in this pass and make the
    // check below fail.
    w.Pass();
    EXPECT_TRUE(Has(third));
}

// The plain DFT of one cycle: |X[k]| / (N / 2) for harmonics 1..n.
std::vector<double> PlainHarmonics(const std::vector<float>& samples, int first, int n,
                                   int harmonics)
{
    // Entry 0 is harmonic 1, as the constant part at k = 0 is left out. Dividing by n / 2 makes a
    // sine of amplitude 1 come out as 1: over 2048 samples its sum is 1024, and 1024 / 1024 = 1.
    std::vector<double> out;
    for (int k = 1; k <= harmonics; k++) {
        double re = 0, im = 0;
        for (int i = 0; i < n; i++) {
            const double w = 2 * std::numbers::pi * k * i / n;
            re += samples[std::size_t(first + i)] * std::cos(w);
            im -= samples[std::size_t(first + i)] * std::sin(w);
        }
        out.push_back(std::sqrt(re * re + im * im) / (n / 2.0));
    }
    return out;
}

TEST_F(ImporterInWindow, AFileDroppedOnTheWorkspaceBecomesANewSource)
{
    // In a channel of the manager: the time controller needs its roster.
    auto* played = new Sound();
    w.manager.AddChannel(new SoundChannel(0, played));
    Sound& sound = *played;
    w.Show(played);
    auto drop = [this](PPoint at, const std::string& file) {
        PMessage message(0x5F445250); // '_DRP'
        message.AddString("file", file.c_str());
        w.workspace->MessageDropped(at, &message);
    };
    const int layers = test_support::CountLayers(w.window);
    drop(PPoint(600, 400), table);
    // Checked without waiting, since the importer's layer is open by the time the drop returns.
    ASSERT_EQ(test_support::CountLayers(w.window), layers + 1);
    std::vector<UIWaveTableImporter*> found;
    {
        // The layer added last has the highest index, so the importer is searched for there, under
        // the lock that guards the tree.
        ASSERT_TRUE(w.window->LockViewHierarchy());
        test_support::CollectElements(w.window->LayerAt(w.window->CountLayers() - 1)->root, found);
        w.window->UnlockViewHierarchy();
    }
    ASSERT_EQ(found.size(), 1u);
    UIWaveTableImporter* importer = found[0];
    EXPECT_EQ(importer->ImporterKind(), Kind::kWorkspace);
    EXPECT_EQ(importer->Framing().frame_count, 32);

    ASSERT_EQ(importer->Import(), wi::kOK);
    EXPECT_TRUE(WaitUntil([&] { return test_support::CountLayers(w.window) == layers; }));
    SourcePartials* added = nullptr;
    sound.ForEachProcessor([&added](PartialProcessor* p) {
        // The class id is compared before the static_cast, which does no check of its own.
        if (p->processor_class == kClassSourcePartials)
            added = static_cast<SourcePartials*>(p);
    });
    ASSERT_NE(added, nullptr);
    EXPECT_NE(w.PanelOf(added), nullptr);
    EXPECT_TRUE(added->timeline_parameter.IncludesAnyCC());
    ASSERT_EQ(added->timeline.breakpoints.CountItems(), 32);

    // The keyframes are the cycles' spectra, frame by frame.
    FileBuffer file;
    // The file is read afresh, so the expected spectra do not depend on the importer's own buffer.
    ASSERT_EQ(file.ImportAudioFile(PString(table.c_str())), 0);
    const std::vector<float> samples(file.Channel(0).begin(), file.Channel(0).end());
    // Steps of 7 check frames 0, 7, 14, 21 and 28, enough to notice shifted or swapped frames
    // without a DFT for each of the 32.
    for (int f = 0; f < 32; f += 7) {
        const std::vector<double> expected = PlainHarmonics(samples, f * 2048, 2048, 10);
        Partials* key = added->timeline.breakpoints.ItemAt(f);
        // The frames are spread evenly from 0 to 1, the last one included, hence the division by
        // 31: frame 7 lies at about 0.226.
        EXPECT_NEAR(key->keyframe_position, float(f) / 31.0f, 1e-6f);
        ASSERT_GE(key->GetPartialCount(), 10);
        for (int k = 0; k < 10; k++) {
            EXPECT_NEAR(key->GetFrequency(k), float(k + 1), 1e-4f);
            // The tolerance is part absolute and part relative: at an expected 0.5 it is 0.0001 +
            // 0.0005 = 0.0006, while a harmonic near zero still has 0.0001 to spare.
            EXPECT_NEAR(key->GetAmplitude(k), expected[std::size_t(k)],
                        1e-4 + 1e-3 * expected[std::size_t(k)])
                << "frame " << f << " harmonic " << k + 1;
        }
    }

    // Samples that are no numbers open no importer.
    const std::string nan = folder.At("nan.wav");
    {
        std::vector<float> bad(1024, 0.25f);
        // One bad sample among 1023 finite ones is enough for the file to be turned down.
        bad[100] = std::nanf("");
        ASSERT_TRUE(test_support::WriteFloatWAV(nan, bad));
    }
    drop(PPoint(600, 400), nan);
    EXPECT_GT(test_support::CountLayers(w.window), layers) << "no error message";
    // The vector still holds the pointer to the importer that closed above; without clearing it
    // the check for emptiness would fail.
    found.clear();
    ASSERT_TRUE(w.window->LockViewHierarchy());
    // The search covers all layers here, not just the top one, because an importer could lie
    // beneath the error message.
    for (int i = 0; i < w.window->CountLayers(); i++)
        test_support::CollectElements(w.window->LayerAt(i)->root, found);
    w.window->UnlockViewHierarchy();
    EXPECT_TRUE(found.empty());
}

} // namespace wavetable_importer_test
