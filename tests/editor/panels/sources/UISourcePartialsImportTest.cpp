// The partial source panel's imports as a user reaches them: an audio file
// dropped on the panel, the completions of the "CSV..." and "Wavetable
// Frame..." file panels, and what each leaves in the module and on screen.

#include "editor/panels/sources/UISourcePartials.h"

#include "editor/panels/sources/UIWaveTableImporter.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/sound/SoundChannel.h"
#include "tests/editor/workspace/WorkspaceFixture.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace source_partials_import_test
{

namespace wi = wavetable_import;
using test_support::CollectElements;
using test_support::TempFolder;
using test_support::WaitUntil;

// A partial source in a sound of the manager's channel 0, its panel in a
// layer of the workspace's window.
class SourcePanelImports : public testing::Test
{
protected:
    void SetUp() override
    {
        for (auto kind : {wi::ImporterKind::kFrame, wi::ImporterKind::kComplete})
            wi::RememberedFor(kind) = wi::Remembered{};
        sound = new Sound();
        w.manager.AddChannel(new SoundChannel(0, sound));
        module = new SourcePartials();
        ASSERT_TRUE(sound->InsertProcessorAfter(module, nullptr, nullptr));
        w.Show(sound);
        panel = new UISourcePartials(module, w.workspace);
        panel->SetSizeLimits(400, 400, 300, 300, 0, 0);
        panelLayer = w.window->AddLayer(panel, PPoint(20, 20), 1, 0, 0, true, 0, 0);
        ASSERT_NE(panelLayer, 0);
        table = Sox("wt.wav", "-n -r 48000 -b 16 @ synth 65536s sawtooth 23.4375");
        ASSERT_FALSE(table.empty());
    }

    std::string Sox(const std::string& name, const std::string& arguments)
    {
        const std::string path = folder.At(name);
        std::string command = "sox -R " + arguments;
        command.replace(command.find('@'), 1, test_support::ShellQuote(path));
        return test_support::RunCommand(command) == 0 ? path : std::string();
    }

    // The importers open in the window's layers now.
    std::vector<UIWaveTableImporter*> Importers()
    {
        std::vector<UIWaveTableImporter*> found;
        if (!w.window->LockViewHierarchy())
            return found;
        for (int i = 0; i < w.window->CountLayers(); i++)
            CollectElements(w.window->LayerAt(i)->root, found);
        w.window->UnlockViewHierarchy();
        return found;
    }

    bool Has(layer_id id)
    {
        if (!w.window->LockViewHierarchy())
            return false;
        const bool valid = w.window->IsLayerValid(id);
        w.window->UnlockViewHierarchy();
        return valid;
    }

    void Drop(const std::string& file)
    {
        PMessage message(0x5F445250); // '_DRP'
        message.AddString("file", file.c_str());
        panel->MessageDropped(PPoint(200, 150), &message);
    }

    // Amplitudes of harmonics 1..n of one cycle by the plain DFT.
    static std::vector<double> CycleHarmonics(const FileBuffer& file, int first, int size, int n)
    {
        std::vector<double> out;
        for (int k = 1; k <= n; k++) {
            double re = 0, im = 0;
            for (int i = 0; i < size; i++) {
                const double x = file.Sample(0, first + i);
                re += x * std::cos(2 * std::numbers::pi * k * i / size);
                im -= x * std::sin(2 * std::numbers::pi * k * i / size);
            }
            out.push_back(std::sqrt(re * re + im * im) / (size / 2.0));
        }
        return out;
    }

    static void ExpectSpectrum(const Partials& set, const std::vector<double>& expected,
                               const std::string& what)
    {
        ASSERT_GE(set.GetPartialCount(), int(expected.size())) << what;
        for (std::size_t k = 0; k < expected.size(); k++) {
            EXPECT_NEAR(set.GetFrequency(int(k)), float(k + 1), 1e-4f) << what;
            EXPECT_NEAR(set.GetAmplitude(int(k)), expected[k], 2e-4 + 2e-3 * expected[k])
                << what << ", harmonic " << k + 1;
        }
    }

    // A reference the test holds on a module until after the window goes.
    struct Held {
        PartialProcessor* module = nullptr;
        ~Held()
        {
            if (module != nullptr)
                module->Release();
        }
    };

    TempFolder folder{"vaxo-panel-import"};
    Held held;
    test_support::WorkspaceInWindow w;
    Sound* sound = nullptr;            // owned by its channel
    SourcePartials* module = nullptr;  // owned by the sound
    UISourcePartials* panel = nullptr; // owned by its layer
    layer_id panelLayer = 0;
    std::string table;
};

TEST_F(SourcePanelImports, AFileDroppedOnThePanelBecomesItsKeyframes)
{
    Drop(table);
    std::vector<UIWaveTableImporter*> importers = Importers();
    ASSERT_EQ(importers.size(), 1u);
    UIWaveTableImporter* importer = importers[0];
    EXPECT_EQ(importer->ImporterKind(), wi::ImporterKind::kComplete);
    // Nothing changes before the button.
    EXPECT_EQ(module->timeline.breakpoints.CountItems(), 1);

    ASSERT_EQ(importer->Import(), wi::kOK);
    EXPECT_TRUE(WaitUntil([&] { return Importers().empty(); }));
    EXPECT_TRUE(Has(panelLayer));
    ASSERT_EQ(module->timeline.breakpoints.CountItems(), 32);
    EXPECT_TRUE(module->timeline_parameter.IncludesAnyCC());
    FileBuffer file;
    ASSERT_EQ(file.ImportAudioFile(PString(table.c_str())), 0);
    for (int f : {0, 13, 31})
        ExpectSpectrum(*module->timeline.breakpoints.ItemAt(f),
                       CycleHarmonics(file, f * 2048, 2048, 12), "keyframe " + std::to_string(f));

    // An AIFF that calls itself .wav is read by its header; a text file with
    // an audio name opens no importer.
    const std::string aiff =
        Sox("named.wav", "-n -r 48000 -b 16 -t aiff @ synth 4096s sine 23.4375");
    Drop(aiff);
    ASSERT_EQ(Importers().size(), 1u);
    EXPECT_EQ(Importers()[0]->Framing().frame_count, 2);
    w.window->RemoveTopLayer(true);
    EXPECT_TRUE(WaitUntil([&] { return Importers().empty(); }));
    std::ofstream(folder.At("notes.wav")) << "RIFF1234WAVE but nothing after";
    const int layers = test_support::CountLayers(w.window);
    Drop(folder.At("notes.wav"));
    EXPECT_TRUE(Importers().empty());
    EXPECT_GT(test_support::CountLayers(w.window), layers) << "no error message";
    // A file dropped on the partial editor reaches the panel's importer.
    if (panel->partial_editor != nullptr) {
        PMessage message(0x5F445250);
        message.AddString("file", table.c_str());
        panel->partial_editor->MessageDropped(PPoint(200, 150), &message);
        ASSERT_EQ(Importers().size(), 1u);
        EXPECT_EQ(Importers()[0]->ImporterKind(), wi::ImporterKind::kComplete);
    }
    // A drop without a file is ignored.
    PMessage bare(0x5F445250);
    panel->MessageDropped(PPoint(1, 1), &bare);
    EXPECT_EQ(module->timeline.breakpoints.CountItems(), 32);
}

TEST_F(SourcePanelImports, TheFilePanelsCompletionsImport)
{
    // "CSV...": a spectrum file into the edited set, its path remembered.
    const std::string csv = folder.At("three.csv");
    std::ofstream(csv) << "Harmonic,Amplitude (dB),Phase (deg)\n1,0,0\n2,-6.0206,90\n5,-20,0\n";
    {
        AutoLock lock(w.window->ViewHierarchyLocker());
        panel->ImportSpectrumFile(csv.c_str());
    }
    EXPECT_STREQ(w.editor->last_csv_path.String(), csv.c_str());
    ASSERT_EQ(module->partials.GetPartialCount(), 3);
    EXPECT_NEAR(module->partials.GetAmplitude(1), 0.5f, 1e-4f);
    EXPECT_NEAR(module->partials.GetFrequency(2), 5.0f, 1e-5f);

    // A text spectrum of three frames: three keyframes, frequencies in Hz
    // made harmonic numbers of 277.18 Hz.
    const std::string txt = folder.At("frames.TXT");
    std::ofstream(txt) << "par-text-frame-format\npoint-type index frequency amplitude\n"
                          "partials-count 2\nframe-count 3\nframe-data\n"
                          "0 1 0 277.18 1\n0.5 1 0 554.36 1\n2 2 0 277.18 0.5 1 831.54 0.5\n";
    {
        AutoLock lock(w.window->ViewHierarchyLocker());
        panel->ImportSpectrumFile(txt.c_str());
    }
    ASSERT_EQ(module->timeline.breakpoints.CountItems(), 3);
    EXPECT_NEAR(module->timeline.breakpoints.ItemAt(1)->keyframe_position, 0.25f, 1e-6f);
    EXPECT_NEAR(module->timeline.breakpoints.ItemAt(1)->GetFrequency(0), 2.0f, 1e-4f);

    // A file that cannot be read changes nothing.
    std::ofstream(folder.At("broken.txt")) << "par-text-frame-format\nnothing";
    {
        AutoLock lock(w.window->ViewHierarchyLocker());
        panel->ImportSpectrumFile(folder.At("broken.txt").c_str());
    }
    EXPECT_EQ(module->timeline.breakpoints.CountItems(), 3);

    // "Wavetable Frame...": the frame importer opens below the button, over
    // the "Set Up Partials" layer; its import writes the edited set and
    // closes both layers, and a layer beneath them stays.
    const layer_id beneath =
        w.window->AddLayer(new UIButton("Beneath", 1u), PPoint(5, 5), 1, 0, 0, true, 0, 0);
    auto* setup = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    setup->AddElement(new UIButton("Wavetable Frame...", 1u));
    setup->AddElement(new UIButton("Wavetable...", 1u));
    const layer_id setupLayer = w.window->AddLayer(setup, PPoint(100, 100), 1, 0, 0, true, 0, 0);
    {
        AutoLock lock(w.window->ViewHierarchyLocker());
        panel->ImportWaveTableFile(table.c_str(), false, PRect(100, 100, 200, 120));
    }
    EXPECT_STREQ(w.editor->last_wavetable_path.String(), table.c_str());
    std::vector<UIWaveTableImporter*> importers = Importers();
    ASSERT_EQ(importers.size(), 1u);
    EXPECT_EQ(importers[0]->ImporterKind(), wi::ImporterKind::kFrame);
    importers[0]->ChooseFrame(4);
    module->active_keyframe = 1;
    ASSERT_EQ(importers[0]->Import(), wi::kOK);
    EXPECT_TRUE(WaitUntil([&] { return !Has(setupLayer) && Importers().empty(); }));
    EXPECT_TRUE(Has(beneath));
    FileBuffer file;
    ASSERT_EQ(file.ImportAudioFile(PString(table.c_str())), 0);
    ExpectSpectrum(*module->timeline.breakpoints.ItemAt(1),
                   CycleHarmonics(file, 3 * 2048, 2048, 12), "frame 4");
    EXPECT_EQ(module->timeline.breakpoints.CountItems(), 3);

    // A file that is no audio opens nothing.
    {
        AutoLock lock(w.window->ViewHierarchyLocker());
        panel->ImportWaveTableFile(csv.c_str(), true, PRect(100, 100, 200, 120));
    }
    EXPECT_TRUE(Importers().empty());
}

// An import shows the module's partials over their whole range, and the
// ruler goes with the editor: a ruler left zoomed labelled the editor's
// whole range with the zoomed one's frequencies.
TEST_F(SourcePanelImports, AnImportShowsTheWholeRangeOnTheEditorAndTheRuler)
{
    const std::string csv = folder.At("three.csv");
    std::ofstream(csv) << "Harmonic,Amplitude (dB),Phase (deg)\n1,0,0\n2,-6,0\n9,-20,0\n";
    AutoLock lock(w.window->ViewHierarchyLocker());
    panel->ruler->SetFromTo(0.2f, 0.5f, false);
    ASSERT_FLOAT_EQ(panel->partial_editor->view_from, 0.2f);
    panel->ImportSpectrumFile(csv.c_str());
    EXPECT_FLOAT_EQ(panel->partial_editor->view_from, 0.0f);
    EXPECT_FLOAT_EQ(panel->partial_editor->view_to, 1.0f);
    EXPECT_FLOAT_EQ(panel->ruler->From(), 0.0f);
    EXPECT_FLOAT_EQ(panel->ruler->To(), 1.0f);
}

// The sound set-up's highest frequency in hertz stays what was chosen: the
// editor re-reads the module's set, which now keeps it, where it used to
// take the set's old value (100 Hz) over the choice.
TEST_F(SourcePanelImports, TheHighestFrequencyChosenInHertzStays)
{
    AutoLock lock(w.window->ViewHierarchyLocker());
    module->editing_unit = SourcePartials::kEditInHz;
    module->partials.harmonic_mode = 0;
    panel->ProcessorInternalsChanged();
    std::unique_ptr<UIElement> menu(panel->BuildSoundSetupMenu());
    ASSERT_NE(menu, nullptr);
    std::vector<UIValueSelector<int>*> selectors;
    CollectElements(menu.get(), selectors);
    ASSERT_EQ(selectors.size(), 1u);
    selectors[0]->fValue = 15000;
    selectors[0]->fChangedFunction(selectors[0]);
    EXPECT_FLOAT_EQ(panel->partial_editor->CalculateMaximumFrequency(), 15000.0f);
    EXPECT_FLOAT_EQ(module->partials.editor_setting, 15000.0f);
    panel->ProcessorInternalsChanged();
    EXPECT_FLOAT_EQ(panel->partial_editor->CalculateMaximumFrequency(), 15000.0f)
        << "kept when the module is read again";
}

TEST_F(SourcePanelImports, AnImporterOutlivesItsPanelAndModule)
{
    // The workspace's own panel of the module stays (taking it away would
    // close every pop-up, this importer's too): a reference of the test's
    // keeps the module for it until the window goes.
    module->Acquire();
    held.module = module;
    Drop(table);
    ASSERT_EQ(Importers().size(), 1u);
    UIWaveTableImporter* importer = Importers()[0];
    // The panel goes, and its module leaves the sound, while the importer
    // is still open: its import writes a module no one plays and refreshes
    // no panel.
    w.window->RemoveLayer(panelLayer, true, true);
    sound->RemoveProcessor(module);
    module->Release(); // the sound's reference
    EXPECT_EQ(importer->Import(), wi::kOK);
    EXPECT_TRUE(WaitUntil([&] { return Importers().empty(); }));
}

} // namespace source_partials_import_test
