// The Natural Envelope panel as a user meets it: the envelope imported from
// a recording through the open panel and the import dialog, the dialog's
// choices for mono and multichannel files, the sustain chooser and its
// marker, "Smooth" and "Downscale Envelope" with their refusals, and the
// settings the panel remembers.

#include "editor/panels/envelopes/UIInstrumentEnvelope.h"

#include "editor/panels/envelopes/EnvelopeImport.h"
#include "editor/panels/envelopes/UINaturalEnvelopeEditor.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/sound/SoundChannel.h"
#include "tests/editor/workspace/WorkspaceFixture.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIFilePanel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace instrument_envelope_test
{

using test_support::CollectElements;
using test_support::TempFolder;
using test_support::WaitUntil;

#define REQUIRE_SOX()                                                                              \
    do {                                                                                           \
        if (!test_support::ToolIsInstalled("sox"))                                                 \
            GTEST_SKIP() << "sox is not installed";                                                \
    } while (false)

// A Natural Envelope module in a sound of channel 0, its panel made by the
// workspace's factory.
class EnvelopePanel : public testing::Test
{
protected:
    void SetUp() override { Build(); }

    void Build(int sustainMode = InstrumentEnvelope::kNoSustain, float sustainPoint = -1.0f)
    {
        module = new InstrumentEnvelope();
        module->sustain_mode.Set(sustainMode);
        module->sustain_point = sustainPoint;
        for (int i = 0; i < 40; i++)
            module->envelope.AddItem(1.0f - float(i) / 40.0f);
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(module, nullptr);
        sound = new Sound();
        sound->AddProcessorQueue(queue);
        w.manager.AddChannel(new SoundChannel(0, sound));
        w.Show(sound);
        panel = dynamic_cast<UIInstrumentEnvelope*>(w.PanelOf(module));
        ASSERT_NE(panel, nullptr);
    }

    std::string Sox(const std::string& name, const std::string& arguments)
    {
        const std::string path = folder.At(name);
        std::string command = "sox -R " + arguments;
        command.replace(command.find('@'), 1, test_support::ShellQuote(path));
        return test_support::RunCommand(command) == 0 ? path : std::string();
    }

    // Chooses the file as the open panel's answer does, on this thread
    // under the view lock; the dialog's content, null when none opened.
    UIElement* Choose(const std::string& path)
    {
        {
            UIViewLock lock(w.window);
            panel->FileChosen(path.c_str(), PRect(20, 20, 120, 40));
        }
        w.Pass();
        return Dialog();
    }

    // The import dialog in the window's layers: the layer holding "Import!".
    UIElement* Dialog()
    {
        UIViewLock lock(w.window);
        for (int i = w.window->CountLayers() - 1; i >= 0; i--) {
            UIWindowBase::layer_info* layer = w.window->LayerAt(i);
            if (layer != nullptr && ButtonIn(layer->root, "Import!") != nullptr)
                return layer->root;
        }
        return nullptr;
    }

    static UIButton* ButtonIn(UIElement* tree, const std::string& label)
    {
        std::vector<UIButton*> buttons;
        CollectElements(tree, buttons);
        for (UIButton* button : buttons)
            if (label == button->Label().String())
                return button;
        return nullptr;
    }

    static std::vector<std::string> Labels(UIElement* tree)
    {
        std::vector<UILabelGroup*> groups;
        CollectElements(tree, groups);
        std::vector<std::string> labels;
        for (UILabelGroup* group : groups)
            labels.emplace_back(group->Label() != nullptr ? group->Label() : "");
        return labels;
    }

    static std::vector<std::string> Texts(UIElement* tree)
    {
        std::vector<UIString*> strings;
        CollectElements(tree, strings);
        std::vector<std::string> texts;
        for (UIString* string : strings)
            texts.emplace_back(string->Text() != nullptr ? string->Text() : "");
        return texts;
    }

    // The chooser labelled `label` in the dialog; null without one.
    static UIUniversalControllerT<int>* ChooserLabelled(UIElement* dialog, const std::string& label)
    {
        std::vector<UILabelGroup*> groups;
        CollectElements(dialog, groups);
        for (UILabelGroup* group : groups) {
            if (group->Label() == nullptr || label != group->Label())
                continue;
            std::vector<UIUniversalControllerT<int>*> choosers;
            CollectElements(group, choosers);
            return choosers.empty() ? nullptr : choosers[0];
        }
        return nullptr;
    }

    // Whether any layer shows `text` (an animated message).
    bool Shows(const std::string& text)
    {
        UIViewLock lock(w.window);
        for (int i = 0; i < w.window->CountLayers(); i++) {
            UIWindowBase::layer_info* layer = w.window->LayerAt(i);
            if (layer == nullptr)
                continue;
            for (const std::string& shown : Texts(layer->root))
                if (shown.find(text) != std::string::npos)
                    return true;
        }
        return false;
    }

    // Presses "Import!" as a user does; the dialog closes on the looper.
    void PressImport(UIElement* dialog)
    {
        UIButton* button = ButtonIn(dialog, "Import!");
        ASSERT_NE(button, nullptr);
        Click(button);
        EXPECT_TRUE(WaitUntil([&] { return Dialog() == nullptr; }));
    }

    void Click(UIElement* element)
    {
        PRect f;
        {
            UIViewLock lock(w.window);
            f = element->Frame();
        }
        test_support::ClickAt(w.window,
                              PPoint((f.left + f.right) * 0.5f, (f.top + f.bottom) * 0.5f));
        w.Pass();
    }

    std::string Info()
    {
        UIViewLock lock(w.window);
        return panel->InfoText()->Text();
    }

    void CloseLayers()
    {
        UIViewLock lock(w.window);
        while (w.window->CountLayers() > 0)
            w.window->RemoveTopLayer(true);
    }

    void TearDown() override { CloseLayers(); }

    TempFolder folder{"vaxo-natural-envelope"};
    test_support::WorkspaceInWindow w;
    Sound* sound = nullptr;                // owned by its channel
    InstrumentEnvelope* module = nullptr;  // owned by the sound
    UIInstrumentEnvelope* panel = nullptr; // owned by the workspace
};

// --- the import -----------------------------------------------------------------

// A second of 440 Hz fading out along a quarter sine (sox's "fade q"): the
// level of each 10 ms point is the fade's gain at the start of its step,
// sin((1 - t) x pi / 2), whose peak the step's first cycle reaches.
TEST_F(EnvelopePanel, ImportFollowsTheRecordingsFade)
{
    REQUIRE_SOX();
    const std::string path = Sox("fade.wav", "-r 44100 -n -b 32 -e floating-point @ synth 1 "
                                             "sine 440 fade q 0 1 1");
    ASSERT_FALSE(path.empty());
    UIElement* dialog = Choose(path);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(w.editor->GetString("last_envelope_path", ""), path.c_str());
    PressImport(dialog);

    ASSERT_EQ(module->sample_length.Value(), 10.0f);
    const int count = module->envelope.CountItems();
    // The quiet end falls below the silent level and goes.
    EXPECT_GE(count, 97);
    EXPECT_LE(count, 100);
    for (int i = 0; i < count; i++) {
        const double t = i * 0.010;
        const double expected = std::sin((1.0 - t) * std::numbers::pi / 2);
        ASSERT_NEAR(module->envelope[i], expected, 0.02) << "point " << i;
    }
    EXPECT_EQ(panel->Editor()->CountPoints(), count);
    EXPECT_EQ(Info(), "[*0.9]" + std::to_string(count) + " envelope points, each 10 msec[/*]");
}

// What the dialog offers for a file, and what its import then sets.
TEST_F(EnvelopePanel, TheDialogFollowsTheFile)
{
    REQUIRE_SOX();
    struct Case {
        const char* name;
        const char* sox;
        int resolution;
        const char* description;
        std::vector<std::string> channels; // empty: no "Channel:" chooser
        int points;
    };
    const Case cases[] = {
        {"mono, one second",
         "-r 44100 -c 1 -n -b 16 @ synth 44100s sine 441",
         10,
         "44100 samples, 1000.00 msec at 44100 Hz",
         {},
         100},
        {"six channels at 20 ms",
         "-r 48000 -c 6 -n -b 16 @ synth 24000s sine 480",
         20,
         "24000 samples, 500.00 msec at 48000 Hz",
         {"Channel 0", "Channel 1", "Channel 2", "Channel 3"},
         25},
        {"stereo AIFF",
         "-r 22050 -c 2 -n -b 16 -t aiff @ synth 2205s sine 220",
         100,
         "2205 samples, 100.00 msec at 22050 Hz",
         {"Channel 0", "Channel 1"},
         1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name =
            "file" + std::to_string(index++) +
            (std::string(c.sox).find("aiff") != std::string::npos ? ".aif" : ".wav");
        const std::string path = Sox(name, c.sox);
        ASSERT_FALSE(path.empty());
        UIElement* dialog = Choose(path);
        ASSERT_NE(dialog, nullptr);
        const std::vector<std::string> texts = Texts(dialog);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.description), texts.end());
        const std::vector<std::string> labels = Labels(dialog);
        const bool hasChannels =
            std::find(labels.begin(), labels.end(), "Channel:") != labels.end();
        EXPECT_EQ(hasChannels, !c.channels.empty());
        if (UIUniversalControllerT<int>* channel = ChooserLabelled(dialog, "Channel:")) {
            ASSERT_EQ(channel->CountStates(), int(c.channels.size()));
            for (int i = 0; i < channel->CountStates(); i++)
                EXPECT_EQ(channel->StateAt(i)->text.String(), c.channels[i]);
        }
        UIUniversalControllerT<int>* resolution = ChooserLabelled(dialog, "Resolution (msec):");
        ASSERT_NE(resolution, nullptr);
        ASSERT_EQ(resolution->CountStates(), 9);
        resolution->SetValueInternal(c.resolution);
        EXPECT_EQ(w.editor->GetInt32("last_envelope_reso", 0), c.resolution);
        PressImport(dialog);
        EXPECT_EQ(module->sample_length.Value(), float(c.resolution));
        EXPECT_EQ(module->envelope.CountItems(), c.points);
        EXPECT_EQ(Info(), "[*0.9]" + std::to_string(c.points) + " envelope points, each " +
                              std::to_string(c.resolution) + " msec[/*]");
    }
}

// The channel and "Start From Zero:" choices reach the conversion.
TEST_F(EnvelopePanel, TheChosenChannelAndALeadingZeroAreImported)
{
    REQUIRE_SOX();
    const std::string steady = Sox("steady.wav", "-r 8000 -n -b 16 @ synth 8000s sine 400");
    const std::string rising =
        Sox("rising.wav", "-r 8000 -n -b 16 @ synth 8000s sine 400 fade t 1");
    ASSERT_FALSE(steady.empty());
    ASSERT_FALSE(rising.empty());
    // Channel 0 steady, channel 1 rising from silence over the second.
    const std::string halves = Sox("halves.wav", "-M " + test_support::ShellQuote(steady) + " " +
                                                     test_support::ShellQuote(rising) + " @");
    ASSERT_FALSE(halves.empty());
    UIElement* dialog = Choose(halves);
    ASSERT_NE(dialog, nullptr);
    ChooserLabelled(dialog, "Resolution (msec):")->SetValueInternal(100);
    ChooserLabelled(dialog, "Channel:")->SetValueInternal(1);
    ChooserLabelled(dialog, "Start From Zero:")->SetValueInternal(1);
    PressImport(dialog);
    ASSERT_EQ(module->envelope.CountItems(), 11);
    EXPECT_EQ(module->envelope[0], 0.0f);
    // The rising channel: a tenth of the way up after its first 100 ms.
    EXPECT_NEAR(module->envelope[1], 0.1f, 0.02f);
    EXPECT_NEAR(module->envelope[10], 1.0f, 1e-6f);
}

// Files the panel refuses leave the module as it was, and say so in the
// editor's window; the path is remembered all the same.
TEST_F(EnvelopePanel, UnreadableFilesAreRefused)
{
    const std::string text = folder.At("notes.wav");
    std::ofstream(text) << "not audio";
    const std::vector<float> before(module->envelope.begin(), module->envelope.end());
    for (const std::string& path : {text, folder.At("missing.aif")}) {
        EXPECT_EQ(Choose(path), nullptr) << path;
        EXPECT_STREQ(w.editor->GetString("last_envelope_path", ""), path.c_str());
        EXPECT_TRUE(Shows("Cannot load this file.")) << path;
        EXPECT_EQ(std::vector<float>(module->envelope.begin(), module->envelope.end()), before);
        EXPECT_EQ(module->sample_length.Value(), 10.0f);
        CloseLayers();
    }
}

// A stored resolution the module cannot hold imports at 10 ms.
TEST_F(EnvelopePanel, AStoredResolutionOutOfRangeImportsAtTheDefault)
{
    REQUIRE_SOX();
    const std::string path = Sox("tone.wav", "-r 8000 -n -b 16 @ synth 8000s sine 400");
    ASSERT_FALSE(path.empty());
    for (std::int32_t stored : {0, 3, 101, -20, 1000000}) {
        w.editor->SetInt32("last_envelope_reso", stored);
        {
            UIViewLock lock(w.window);
            panel->FileChosen(path.c_str(), PRect(20, 20, 120, 40));
            panel->Import(0, 0);
        }
        EXPECT_EQ(module->sample_length.Value(), 10.0f) << stored;
        EXPECT_EQ(module->envelope.CountItems(), 100) << stored;
        CloseLayers();
    }
}

// --- sustain ---------------------------------------------------------------------

TEST_F(EnvelopePanel, TheSustainChooserPlacesAndRemovesTheMarker)
{
    // A menu field alone, as wide as the Release Shape row.
    EXPECT_EQ(panel->SustainChooser()->Options(), kUniMenuField);
    {
        AutoLock lock(w.window->ViewHierarchyLocker());
        EXPECT_NEAR(panel->SustainChooser()->Frame().Width(),
                    panel->ReleaseShapeRow()->Frame().Width(), 1.0f);
    }
    UINaturalEnvelopeEditor* editor = panel->Editor();
    EXPECT_EQ(editor->SustainPoint(), nullptr);
    // No position yet: the middle of the 40 points of 10 ms.
    panel->SustainChooser()->SetValueInternal(InstrumentEnvelope::kSustainContinueWithEnvelope);
    EXPECT_EQ(module->sustain_mode.Value(), InstrumentEnvelope::kSustainContinueWithEnvelope);
    EXPECT_EQ(module->sustain_point, 200.0f);
    EXPECT_EQ(editor->SustainPoint(), &module->sustain_point);
    EXPECT_EQ(editor->SampleLength(), 10.0f);
    // A set position stays where it is.
    module->sustain_point = 120.0f;
    panel->SustainChooser()->SetValueInternal(InstrumentEnvelope::kSustainContinueWithRelease);
    EXPECT_EQ(module->sustain_point, 120.0f);
    // "No Sustain" takes the marker away and keeps the position.
    panel->SustainChooser()->SetValueInternal(InstrumentEnvelope::kNoSustain);
    EXPECT_EQ(editor->SustainPoint(), nullptr);
    EXPECT_EQ(module->sustain_point, 120.0f);
}

// A module that already sustains shows its marker from the start, and after
// a downscale the editor converts with the doubled length, the position
// keeping its milliseconds.
class SustainingEnvelopePanel : public EnvelopePanel
{
protected:
    void SetUp() override { Build(InstrumentEnvelope::kSustainContinueWithRelease, 150.0f); }
};

TEST_F(SustainingEnvelopePanel, TheMarkerFollowsTheModule)
{
    UINaturalEnvelopeEditor* editor = panel->Editor();
    EXPECT_EQ(editor->SustainPoint(), &module->sustain_point);
    EXPECT_EQ(editor->SampleLength(), 10.0f);
    panel->Downscale(w.window);
    EXPECT_EQ(module->envelope.CountItems(), 20);
    EXPECT_EQ(module->sample_length.Value(), 20.0f);
    EXPECT_EQ(module->sustain_point, 150.0f);
    EXPECT_EQ(editor->SampleLength(), 20.0f);
    EXPECT_EQ(editor->CountPoints(), 20);
    // After a preset replaced the settings.
    module->sustain_mode.Set(InstrumentEnvelope::kNoSustain);
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(editor->SustainPoint(), nullptr);
}

// --- smoothing and downscaling -------------------------------------------------------

TEST_F(EnvelopePanel, DownscalingHalvesOrRefuses)
{
    struct Case {
        const char* name;
        int points;
        float lengthMs;
        const char* refusal; // null: done
    };
    for (const Case& c :
         {Case{"19 points", 19, 10.0f, kTooFewEnvelopePoints},
          Case{"20 points", 20, 10.0f, nullptr}, Case{"21 points", 21, 4.0f, nullptr},
          Case{"doubles to the largest length", 40, 50.0f, nullptr},
          Case{"would pass the largest length", 40, 60.0f, kTooBigSampleLength},
          Case{"at the largest length", 40, 100.0f, kTooBigSampleLength}}) {
        SCOPED_TRACE(c.name);
        module->envelope.SetCount(0);
        for (int i = 0; i < c.points; i++)
            module->envelope.AddItem(i % 2 == 0 ? 1.0f : 0.5f);
        module->sample_length.Set(c.lengthMs);
        panel->ProcessorInternalsChanged();
        const std::vector<float> before(module->envelope.begin(), module->envelope.end());
        panel->Downscale(w.window);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(Shows(c.refusal));
            EXPECT_EQ(std::vector<float>(module->envelope.begin(), module->envelope.end()), before);
            EXPECT_EQ(module->sample_length.Value(), c.lengthMs);
        } else {
            EXPECT_EQ(module->envelope.CountItems(), (c.points + 1) / 2);
            EXPECT_EQ(module->sample_length.Value(), c.lengthMs * 2.0f);
            EXPECT_LE(module->sample_length.Value(), InstrumentEnvelope::kMaximumSampleLengthMs);
        }
        EXPECT_EQ(panel->Editor()->CountPoints(), module->envelope.CountItems());
        EXPECT_EQ(Info(),
                  EnvelopeInfoText(module->envelope.CountItems(), module->sample_length.Value())
                      .String());
        CloseLayers();
    }
}

TEST_F(EnvelopePanel, SmoothingAveragesNeighbours)
{
    module->envelope.SetCount(0);
    for (float level : {0.0f, 1.0f, 0.0f, 0.0f})
        module->envelope.AddItem(level);
    panel->Smooth();
    ASSERT_EQ(module->envelope.CountItems(), 4);
    // 0, 1/3, 1/3, 0 normalised.
    EXPECT_NEAR(module->envelope[1], 1.0f, 1e-6f);
    EXPECT_NEAR(module->envelope[2], 1.0f, 1e-6f);
    EXPECT_EQ(panel->Editor()->CountPoints(), 4);
    EXPECT_NEAR(panel->Editor()->Points()[2], 1.0f, 1e-6f);
}

// --- the open panel -------------------------------------------------------------------

// "Load Envelope..." answered by a fake zenity first in PATH (VAXO_FILE_PANEL
// picks it), which prints the path in its reply file.
class EnvelopeFilePanel : public EnvelopePanel
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        fPath.emplace("PATH", (folder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = folder.At("zenity");
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << folder.At("runs") << "'\n"
                              << "while [ -e '" << folder.At("hold") << "' ]; do sleep 0.05; done\n"
                              << "cat '" << folder.At("reply") << "'\n";
        chmod(script.c_str(), 0755);
        Build();
    }

    std::optional<test_support::ScopedEnv> fPath, fDisplay, fBackend;
};

TEST_F(EnvelopeFilePanel, TheChosenFileOpensTheDialogOnTheWindowsThread)
{
    REQUIRE_SOX();
    const std::string chosen = Sox("tone.aif", "-r 8000 -n -b 16 -t aiff @ synth 800s sine 400");
    ASSERT_FALSE(chosen.empty());
    std::ofstream(folder.At("reply")) << chosen << "\n";
    Click(panel->LoadButton());
    ASSERT_NE(panel->FilePanel(), nullptr);
    std::vector<std::string> types;
    for (const UIFilePanel::FilterGroup& group : panel->FilePanel()->FilterGroups())
        types.insert(types.end(), group.extensions.begin(), group.extensions.end());
    for (const char* type : {"wav", "aiff", "aif"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
    ASSERT_TRUE(WaitUntil([&] { return Dialog() != nullptr; }));
    EXPECT_STREQ(w.editor->GetString("last_envelope_path", ""), chosen.c_str());
    PressImport(Dialog());
    EXPECT_EQ(module->envelope.CountItems(), 10);
}

// The panel goes while its open panel is still up: the answer finds no
// panel and changes nothing.
TEST_F(EnvelopeFilePanel, APanelGoneWhileChoosingIgnoresTheAnswer)
{
    REQUIRE_SOX();
    const std::string chosen = Sox("tone.wav", "-r 8000 -n -b 16 @ synth 800s sine 400");
    ASSERT_FALSE(chosen.empty());
    std::ofstream(folder.At("reply")) << chosen << "\n";
    std::ofstream(folder.At("hold")) << "";
    Click(panel->LoadButton());
    ASSERT_TRUE(WaitUntil([&] { return std::ifstream(folder.At("runs")).good(); }));
    // The module goes with its panel (as a user's removal does).
    {
        UIViewLock lock(w.window);
        w.workspace->Clear();
    }
    std::remove(folder.At("hold").c_str());
    w.Pass();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_STRNE(w.editor->GetString("last_envelope_path", ""), chosen.c_str());
}

} // namespace instrument_envelope_test
