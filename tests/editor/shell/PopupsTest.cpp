/*
 * Drives the editor's two pop-up panels, one for volume and stereo width and one for the tempo,
 * opened from buttons placed in a scripted window. A typical test opens a panel, finds its
 * controls in the top window layer, sets a value, calls the control's change function itself and
 * then reads the engine and the button's label. Frames are read and control values set under the
 * window's view lock, the engine's volume, width and tempo under the manager's mutex, and neither
 * lock is held while a change function runs. The root context's name decides which tempo panel
 * appears.
 */
#include "editor/shell/QorinEditor.h"

#include "editor/controls/UITempoController2.h"
#include "editor/meters/UIAudioLevelDisplay.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UIString.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorInWindow;
using test_support::FindAll;
using test_support::UnderViewLock;

// The status line's two buttons, placed in the window's root.
class PopupsTest : public testing::Test
{
protected:
    explicit PopupsTest(char const* rootName = "TestUnit") : fixture(rootName)
    {
        // The volume button spans x 40 to 140 and ends at y 34, so its bottom centre is (90, 34);
        // the checks of the panel's position rely on these numbers.
        volumeButton = new UIButton("-6.0 dB", 0u);
        volumeButton->SetFrame(PRect(40, 10, 140, 34));
        tempoButton = new UIButton("120.00 BPM", 0u);
        tempoButton->SetFrame(PRect(300, 10, 400, 34));
        UnderViewLock(fixture.window, [&] { fixture.root->AddElement(volumeButton); });
        UnderViewLock(fixture.window, [&] { fixture.root->AddElement(tempoButton); });
    }

    // The top layer's root, or null.
    UIElement* TopLayer()
    {
        const std::vector<UIElement*> roots = fixture.LayerRoots();
        return roots.empty() ? nullptr : roots.back();
    }
    UISliderControl* Slider(char const* name)
    {
        for (UISliderControl* slider : FindAll<UISliderControl>(TopLayer())) {
            // The name leads the slider's label: "Name: format".
            const std::string label = slider->LabelFormat().String();
            // rfind with start position 0 can match only at the front, so this is a prefix test.
            // The colon ends the name: "Preset Volume" would not match a label starting "Preset
            // Volume Max:".
            if (label.rfind(std::string(name) + ":", 0) == 0)
                return slider;
        }
        return nullptr;
    }
    // What a drag of the slider to `value` reports.
    void Drag(UISliderControl* slider, float value)
    {
        // A failed ASSERT leaves only this helper, not the calling test. The lock is given back
        // before the change function runs, so that function starts without the view lock held by
        // the drag.
        ASSERT_TRUE(fixture.window->LockViewHierarchy());
        slider->SetValue(value, 3);
        fixture.window->UnlockViewHierarchy();
        slider->fChangeFunction(slider, kActionChange);
    }
    float Volume()
    {
        std::lock_guard<std::mutex> lock(fixture.manager.mutex);
        return fixture.manager.master_volume;
    }
    void SetVolume(float gain)
    {
        std::lock_guard<std::mutex> lock(fixture.manager.mutex);
        fixture.manager.master_volume = gain;
    }
    std::string Label(UIButton* button) { return button->Label().String(); }

    EditorInWindow fixture;
    UIButton* volumeButton = nullptr;
    UIButton* tempoButton = nullptr;
};

// The same buttons and helpers under a root context named "plugin", the name under which the tempo
// panel defers to the host.
class PluginPopupsTest : public PopupsTest
{
protected:
    PluginPopupsTest() : PopupsTest("plugin") {}
};

// Pixels per decibel and the slider's width, from the font unit.
float VolumePopupPixelsPerdB()
{
    // Rounded down so that the slider's range of 72 dB, from -60 to 12, is a whole number of
    // pixels wide: with a unit of 22, 0.3 * 22 = 6.6 becomes 6 and the slider 72 * 6 = 432.
    return std::floor(0.3f * PFontEngine::Unit(1));
}

// --- Volume pop-up ---------------------------------------------------------------------

TEST_F(PopupsTest, VolumePopUpOpensUnderItsButtonWithBothSliders)
{
    volumeButton->SetState(1);
    fixture.editor->OpenMasterVolumePanel(volumeButton);
    UIElement* layer = TopLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(fixture.window->LockViewHierarchy());
    const PRect panel = layer->Frame();
    fixture.window->UnlockViewHierarchy();
    // Below the button, its arrow pointing at the button's bottom centre.
    EXPECT_GE(panel.top, 34);
    EXPECT_LT(panel.left, 90);
    EXPECT_GT(panel.right, 90);

    UISliderControl* volume = Slider("Preset Volume");
    UISliderControl* stereo = Slider("Stereo Width");
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(volume->Minimum(), -60);
    EXPECT_EQ(volume->Maximum(), 12);
    EXPECT_EQ(stereo->Minimum(), 0);
    EXPECT_EQ(stereo->Maximum(), 1);
    EXPECT_STREQ(volume->HelpText(),
                 "Preset volume in decibels. Make sure the sound does not clip.\nThe volume is "
                 "saved with the preset.");
    // 0.5 is 20 log10(0.5) dB.
    EXPECT_NEAR(volume->Value(), 20 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(stereo->Value(), 0.5, 1e-6);

    // The meter reads the manager's output meters, and the slider, meter
    // and scale share one width.
    std::vector<UIAudioLevelDisplay*> meters = FindAll<UIAudioLevelDisplay>(layer);
    ASSERT_EQ(meters.size(), 1u);
    // Addresses are compared, not levels: the meter must point into this manager, which ties it to
    // the manager's lifetime.
    EXPECT_EQ(meters[0]->fLeftLevel, &fixture.manager.left_level);
    EXPECT_EQ(meters[0]->fRightLevel, &fixture.manager.right_level);
    EXPECT_EQ(meters[0]->fLeftPeak, &fixture.manager.left_peak_hold);
    EXPECT_EQ(meters[0]->fRightPeak, &fixture.manager.right_peak_hold);
    EXPECT_EQ(meters[0]->fClip, &fixture.manager.clipped);
    std::vector<UIHorizontaldBScale*> scales = FindAll<UIHorizontaldBScale>(layer);
    ASSERT_EQ(scales.size(), 1u);
    const float width = 72 * VolumePopupPixelsPerdB();
    ASSERT_TRUE(fixture.window->LockViewHierarchy());
    const PRect meter = meters[0]->Frame();
    const PRect scale = scales[0]->Frame();
    EXPECT_EQ(volume->Frame().Width(), width);
    EXPECT_EQ(stereo->Frame().Width(), width);
    EXPECT_EQ(meter.Width(), width);
    EXPECT_EQ(meter.Height(), 13);
    EXPECT_EQ(volume->Frame().left, meter.left);
    // The scale's ruler runs between its two 16-pixel margins, under the
    // meter.
    EXPECT_EQ(scale.Width(), width + 2 * 16);
    EXPECT_EQ(scale.left + 16, meter.left);
    EXPECT_GE(scale.top, meter.bottom);
    fixture.window->UnlockViewHierarchy();

    // Any closing returns the button to state 0.
    fixture.window->CloseTopModalLayer();
    EXPECT_EQ(fixture.window->CountLayers(), 0);
    EXPECT_EQ(volumeButton->State(), 0);
}

TEST_F(PopupsTest, VolumeSliderSetsGainAndTheButtonLabel)
{
    fixture.editor->OpenMasterVolumePanel(volumeButton);
    UISliderControl* volume = Slider("Preset Volume");
    ASSERT_NE(volume, nullptr);

    struct Case {
        char const* name;
        float decibels;
        float gain;
        char const* label;
    };
    // The gains follow 10^(dB / 20): 12 dB gives about 3.98 and -59.5 dB about 0.00106. The bottom
    // is the exception, where the formula would give 0.001 but true silence is expected.
    const Case cases[] = {
        {"bottom is silence", -60, 0.0f, "-\xE2\x88\x9E dB"},
        {"top", 12, std::pow(10.0f, 12.0f / 20.0f), "12.0 dB"},
        {"unity", 0, 1.0f, "0.0 dB"},
        {"just above the bottom", -59.5f, std::pow(10.0f, -59.5f / 20.0f), "-59.5 dB"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Drag(volume, c.decibels);
        // Silence must be exactly zero. Elsewhere the tolerance is a share of the gain, so near
        // the bottom, at 0.00106, it shrinks to about 1e-8 and a wrong small gain still fails.
        if (c.gain == 0.0f)
            EXPECT_EQ(Volume(), 0.0f);
        else
            EXPECT_NEAR(Volume(), c.gain, c.gain * 1e-5f);
        EXPECT_EQ(Label(volumeButton), c.label);
    }

    UISliderControl* stereo = Slider("Stereo Width");
    ASSERT_NE(stereo, nullptr);
    Drag(stereo, 0.25f);
    // Locked only after the drag has returned: a change function that takes this mutex would
    // otherwise block on the test's own lock.
    std::lock_guard<std::mutex> lock(fixture.manager.mutex);
    EXPECT_NEAR(fixture.manager.stereo_width, 0.25f, 1e-6f);
}

TEST_F(PopupsTest, VolumeBelowTheSliderOpensAtItsBottom)
{
    // A gain of 1e-4 is -80 dB, below the slider's range; zero, a negative gain and NaN have no
    // finite logarithm. All four must open at -60.
    for (float gain : {0.0f, 1e-4f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(gain);
        SetVolume(gain);
        fixture.editor->OpenMasterVolumePanel(volumeButton);
        UISliderControl* volume = Slider("Preset Volume");
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->Value(), -60);
        fixture.window->RemoveAllLayers();
    }
}

// The slider changes what the host hears: a rendered block scales by the
// gain the slider sets, and its bottom is silence.
TEST_F(PopupsTest, VolumeSliderChangesTheRenderedLevel)
{
    SoundManager& manager = fixture.manager;
    manager.SetSamplingRate(48000);
    (void)manager.CreatePresetWithAPartialSource();
    // One packed message: status 0x90 (note on) in the low byte, note 69 in the next and velocity
    // 100 in the third, together 0x644590.
    manager.HandleExternalMIDIEvent(0x90u | 69u << 8 | 100u << 16);

    fixture.editor->OpenMasterVolumePanel(volumeButton);
    UISliderControl* volume = Slider("Preset Volume");
    ASSERT_NE(volume, nullptr);

    constexpr int kFrames = 4800;
    std::vector<float> left(kFrames), right(kFrames);
    unsigned long long time = 0;
    auto rms = [&] {
        // Time moves on by one block per call, 4800 frames or 0.1 s at 48000, so successive calls
        // continue the same note. Only the left channel is measured.
        manager.RenderFloatStereo(time, kFrames, left.data(), right.data());
        time += kFrames;
        double sum = 0;
        for (float sample : left)
            sum += double(sample) * sample;
        return std::sqrt(sum / kFrames);
    };

    Drag(volume, -20);
    (void)rms(); // past the attack
    const double loud = rms();
    // Proves that the note sounds at all and keeps the ratio below from dividing by zero.
    ASSERT_GT(loud, 1e-4);
    Drag(volume, -40);
    const double quiet = rms();
    // Going from -20 to -40 dB is 20 dB down, a factor of 10^(-20 / 20) = 0.1; the margin leaves
    // room for the note's own change between blocks.
    EXPECT_NEAR(quiet / loud, 0.1, 0.005);
    Drag(volume, -60);
    EXPECT_EQ(rms(), 0.0);
}

// A window that refuses the layer (closing, or its lock reserved for
// another thread) leaves no pop-up and no button stuck pressed.
TEST_F(PopupsTest, RefusedPopUpLeavesItsButtonReleased)
{
    // The id belongs to a second thread, and join makes sure it is written before it is read here.
    // Reserving the lock for it shuts out the test's own thread, so the editor cannot add its
    // layer.
    thread_id elsewhere = 0;
    std::thread other([&elsewhere] { elsewhere = PThread::FindCurrent(); });
    other.join();
    struct Case {
        char const* name;
        UIButton* button;
        void (QorinEditor::*open)(UIButton*);
    };
    const Case cases[] = {
        {"volume", volumeButton, &QorinEditor::OpenMasterVolumePanel},
        {"tempo", tempoButton, &QorinEditor::OpenTempoPanel},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.button->SetState(1);
        fixture.window->AllowLockingForOneThread(elsewhere);
        (fixture.editor->*c.open)(c.button);
        fixture.window->AllowLockingForOneThread(0);
        EXPECT_EQ(fixture.window->CountLayers(), 0);
        EXPECT_EQ(c.button->State(), 0);
    }
}

// --- Tempo pop-up ----------------------------------------------------------------------

TEST_F(PopupsTest, TempoPopUpOutsideAHostChangesTheTempo)
{
    {
        // The inner block frees the mutex before the panel opens and reads the tempo. 97.5, 140.25
        // and 88 are exact in binary, so the equality checks on floats hold.
        std::lock_guard<std::mutex> lock(fixture.manager.mutex);
        fixture.manager.tempo = 97.5f;
    }
    tempoButton->SetState(1);
    fixture.editor->OpenTempoPanel(tempoButton);
    UIElement* layer = TopLayer();
    ASSERT_NE(layer, nullptr);
    std::vector<UITempoController2*> controls = FindAll<UITempoController2>(layer);
    ASSERT_EQ(controls.size(), 1u);
    UITempoController2* control = controls[0];
    EXPECT_EQ(control->Tempo(), 97.5f);
    const std::vector<std::string> texts = test_support::StringTexts(layer);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Tempo"), texts.end());

    ASSERT_TRUE(fixture.window->LockViewHierarchy());
    control->SetTempo(140.25f);
    fixture.window->UnlockViewHierarchy();
    control->fChangeFunction(control);
    {
        std::lock_guard<std::mutex> lock(fixture.manager.mutex);
        EXPECT_EQ(fixture.manager.tempo, 140.25f);
    }
    EXPECT_EQ(fixture.manager.GetVirtualControllerRoster()->Tempo(), 140.25f);
    EXPECT_EQ(Label(tempoButton), "140.25 BPM");

    // Closing refreshes the label from the engine and resets the button.
    {
        // Changed behind the panel's back, so the label can read 88.00 only if closing asks the
        // engine and not the control, which was last set to 140.25.
        std::lock_guard<std::mutex> lock(fixture.manager.mutex);
        fixture.manager.tempo = 88.0f;
    }
    fixture.window->CloseTopModalLayer();
    EXPECT_EQ(fixture.window->CountLayers(), 0);
    EXPECT_EQ(tempoButton->State(), 0);
    EXPECT_EQ(Label(tempoButton), "88.00 BPM");
}

TEST_F(PluginPopupsTest, TempoPopUpInsideAHostOnlySaysItFollowsTheHost)
{
    tempoButton->SetState(1);
    fixture.editor->OpenTempoPanel(tempoButton);
    UIElement* layer = TopLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(FindAll<UITempoController2>(layer).empty());
    EXPECT_EQ(test_support::StringTexts(layer),
              (std::vector<std::string>{"Tempo", "Synced to host tempo"}));

    // Closed by a removal of every layer (the window closing) as well.
    fixture.window->RemoveAllLayers();
    EXPECT_EQ(tempoButton->State(), 0);
}

} // namespace
