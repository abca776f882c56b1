// The served host's commands for drivers of the editor, on the real editor
// inside vaxo-host's window on a virtual X server: "elements" lists the
// controls where a click reaches them, "idle" answers once what a click
// started has reached the window, and "setstate" restores a state chunk
// saved earlier as a DAW restoring its project does.

#include "tests/tools/VaxoHost/DrivenEditor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_driver_commands_test
{

using test_support::ElementRecord;

class DriverCommands : public test_support::DrivenEditor
{
protected:
    // The status line's button with that label (layer 0, takes presses).
    static std::optional<ElementRecord> StatusButton(const std::vector<ElementRecord>& records,
                                                     const std::string& label)
    {
        for (const ElementRecord& record : records)
            if (!record.target && record.layer == 0 && record.kind == "UIButton" &&
                record.text == label && record.Has('p') && record.top < 30)
                return record;
        return std::nullopt;
    }

    static bool Shows(const std::vector<ElementRecord>& records, const std::string& text)
    {
        return test_support::FindByText(records, text).has_value();
    }
};

// Each screen button of the status line is listed where a click switches
// the screen: after the click and "idle", the listing shows that screen's
// own controls and no longer the last one's. The Edit screen shows the
// default sound's free output junction as a target.
TEST_F(DriverCommands, StatusLineButtonsAreListedWhereAClickSwitchesTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_TRUE(Idle());
    CloseWelcome();

    std::vector<ElementRecord> shown = Elements();
    const std::optional<ElementRecord> junction = test_support::FindByKind(shown, "junction");
    ASSERT_TRUE(junction.has_value()) << OutputTail();
    EXPECT_TRUE(junction->target);
    EXPECT_EQ(junction->text, "output of Waveforms");
    EXPECT_TRUE(junction->Has('p'));

    // A control each screen alone shows, written down from the editor's
    // screens.
    struct Screen {
        const char* button;
        const char* shows;
    };
    const Screen screens[] = {
        {"Controllers", "MIDI CC"},
        {"Settings", "Import Tuning (.tun, .scl, .vxt)"},
        {"Presets", "INSTRUMENT TYPE"},
        {"Edit", "Waveforms"},
    };
    const char* previous = "Waveforms";
    for (const Screen& screen : screens) {
        EXPECT_FALSE(Shows(shown, screen.shows)) << screen.button;
        const std::optional<ElementRecord> button = StatusButton(shown, screen.button);
        ASSERT_TRUE(button.has_value()) << screen.button << "\n" << OutputTail();
        ClickElement(*button);
        ASSERT_TRUE(Idle()) << screen.button;
        shown = Elements();
        EXPECT_TRUE(Shows(shown, screen.shows)) << screen.button << "\n" << OutputTail();
        EXPECT_FALSE(Shows(shown, previous)) << screen.button;
        previous = screen.shows;
    }
    EXPECT_TRUE(test_support::FindByKind(shown, "junction").has_value());
}

// "idle" answers at once on a quiet editor, and after a click on the
// volume button the very next listing already holds the "Preset Volume"
// pop-up's slider, in a layer above the root tree.
TEST_F(DriverCommands, IdleAnswersOnceAClickedPopUpShows)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_TRUE(Idle());
    CloseWelcome();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Ask("idle 0", "idle: ").rfind("idle: refused", 0), 0u);
    EXPECT_EQ(Ask("idle 60001", "idle: ").rfind("idle: refused", 0), 0u);

    const std::optional<ElementRecord> volume = StatusButton(Elements(), "0.0 dB");
    ASSERT_TRUE(volume.has_value()) << OutputTail();
    ClickElement(*volume);
    ASSERT_TRUE(Idle());
    const std::vector<ElementRecord> shown = Elements();
    std::optional<ElementRecord> slider;
    for (const ElementRecord& record : shown)
        if (record.kind == "UISliderControl" && record.text.rfind("Preset Volume: ", 0) == 0)
            slider = record;
    ASSERT_TRUE(slider.has_value()) << OutputTail();
    EXPECT_NE(slider->layer, 0);
    EXPECT_TRUE(slider->Has('e') && slider->Has('p') && slider->Has('w')) << slider->flags;
    // Topmost layer first: the pop-up's lines come before the root tree's.
    EXPECT_TRUE(shown.front().layer != 0);
}

// A state saved before the preset was renamed brings the old name back: in
// the plug-in's state and on the status line. Digits that are no state and
// a damaged chunk are refused, and the sound stays.
TEST_F(DriverCommands, SetStateBringsBackAStateSavedEarlier)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_TRUE(Idle());
    CloseWelcome();
    const std::string saved = StateDigits();
    ASSERT_FALSE(saved.empty()) << OutputTail();

    // Renamed in the "Preset Properties" pop-up that the preset's name on
    // the status line opens: its first text field is the name.
    const std::optional<ElementRecord> name = StatusButton(Elements(), "New Preset");
    ASSERT_TRUE(name.has_value()) << OutputTail();
    ClickElement(*name);
    ASSERT_TRUE(Idle());
    std::optional<ElementRecord> field;
    for (const ElementRecord& record : Elements())
        if (!field && record.layer != 0 && record.Has('t'))
            field = record;
    ASSERT_TRUE(field.has_value()) << OutputTail();
    ClickElement(*field);
    ASSERT_TRUE(Idle());
    std::string output;
    EXPECT_EQ(
        fProgram.RunOnDisplay("xdotool key --repeat 24 BackSpace type 'Journey Sound'", &output), 0)
        << output;
    EXPECT_EQ(fProgram.RunOnDisplay("xdotool key Return", &output), 0) << output;
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(StatusButton(Elements(), "Journey Sound").has_value()) << OutputTail();
    const std::string renamed = StateDigits();
    ASSERT_NE(renamed, saved);

    EXPECT_EQ(SetState(saved), "setstate: ok");
    ASSERT_TRUE(Idle());
    std::vector<ElementRecord> shown = Elements();
    EXPECT_TRUE(StatusButton(shown, "New Preset").has_value()) << OutputTail();
    EXPECT_FALSE(StatusButton(shown, "Journey Sound").has_value());
    EXPECT_EQ(StateDigits(), saved);

    // Refused whole: nothing reaches the plug-in, or the plug-in keeps what
    // it had.
    EXPECT_EQ(SetState("").rfind("setstate: refused (no digits", 0), 0u);
    EXPECT_EQ(SetState("0g").rfind("setstate: refused (not the state line's digits", 0), 0u);
    const std::string damaged = SetState(renamed.substr(0, renamed.size() - 8));
    EXPECT_EQ(damaged.rfind("setstate: refused (the plug-in refused the state", 0), 0u) << damaged;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(StateDigits(), saved);
    EXPECT_TRUE(StatusButton(Elements(), "New Preset").has_value()) << OutputTail();
}

} // namespace host_driver_commands_test

#endif
