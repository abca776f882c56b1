/*
 * Drives an editor in a test window with keys, window messages and raw note calls, and checks the
 * state and pop-up layers they leave behind. Keys are replayed through the window and context
 * messages are handed straight to the editor, so their effects are checked at once. A message
 * posted to the window is handled by its looper instead, and the test has to let it settle before
 * reading the result. The last test runs the note calls under an allocation counter, since the
 * audio thread makes them.
 */
#include "editor/shell/QorinEditor.h"

#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/FourCharCode.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIString.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::AnyLayerShowsText;
using test_support::Code;
using test_support::EditorInWindow;
using test_support::kExpertOnText;
using test_support::kKeyEscape;
using test_support::kKeyF10;
using test_support::kModControl;
using test_support::kModShift;
using test_support::UnderViewLock;

constexpr char const* kExpertOffText = "Expert settings disabled (after restart)";

// Leftover message layers would satisfy the next text check and spoil the later expectation of no
// layers.
void CloseEveryLayer(EditorInWindow& fixture)
{
    fixture.window->RemoveAllLayers();
}

// --- Key commands ----------------------------------------------------------------------

TEST(EditorKeyCommands, ShiftControlF10FlipsExpertSettingsWithItsMessage)
{
    EditorInWindow fixture;
    QorinEditor* editor = fixture.editor;
    ASSERT_EQ(editor->allow_showing_expert_settings, 0);

    fixture.window->Key(kKeyF10, 0, "", kModShift | kModControl).ReplayScript();
    EXPECT_EQ(editor->allow_showing_expert_settings, 1);
    EXPECT_TRUE(AnyLayerShowsText(fixture, kExpertOnText));
    CloseEveryLayer(fixture);

    // Other modifier bits beside Shift and Control do not matter.
    fixture.window->Key(kKeyF10, 0, "", kModShift | kModControl | 0x8).ReplayScript();
    // The second press flips the setting from 1 back to 0 at once, even though its message speaks
    // of a restart.
    EXPECT_EQ(editor->allow_showing_expert_settings, 0);
    EXPECT_TRUE(AnyLayerShowsText(fixture, kExpertOffText));
    CloseEveryLayer(fixture);

    struct Miss {
        char const* name;
        int key;
        int modifiers;
    };
    // Each entry breaks one half of the combination: a modifier is missing, or the key is the
    // neighbour of F10. The setting is 0 by now, so a wrong hit would show as 1 and as a new
    // layer.
    const Miss misses[] = {
        {"Shift alone", kKeyF10, kModShift},
        {"Control alone", kKeyF10, kModControl},
        {"F9", kKeyF10 - 1, kModShift | kModControl},
    };
    for (Miss const& miss : misses) {
        SCOPED_TRACE(miss.name);
        fixture.window->Key(miss.key, 0, "", miss.modifiers).ReplayScript();
        EXPECT_EQ(editor->allow_showing_expert_settings, 0);
        EXPECT_EQ(fixture.window->CountLayers(), 0);
    }
}

TEST(EditorKeyCommands, EscapeClosesOnlyTheTopModalLayer)
{
    EditorInWindow fixture;
    // With nothing open it does nothing.
    fixture.window->Key(kKeyEscape, kKeyEscape, "").ReplayScript();
    EXPECT_EQ(fixture.window->CountLayers(), 0);

    auto open = [&fixture](char const* name) {
        return fixture.window->OpenStandardModalLayer(
            PRect(10, 10, 10, 10), UI_SIDE_TOP,
            test_support::PlainElement(PRect(0, 0, 40, 20), name), nullptr,
            UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false, false, false, -1, -1, nullptr,
            nullptr);
    };
    // Opened in this order, the second layer lies on top.
    const layer_id lower = open("lower");
    const layer_id upper = open("upper");
    ASSERT_NE(lower, 0);
    ASSERT_NE(upper, 0);

    fixture.window->Key(kKeyEscape, kKeyEscape, "").ReplayScript();
    ASSERT_TRUE(fixture.window->LockViewHierarchy());
    EXPECT_NE(fixture.window->LayerByID(lower), nullptr);
    EXPECT_EQ(fixture.window->LayerByID(upper), nullptr);
    fixture.window->UnlockViewHierarchy();
}

// --- Messages of the window ------------------------------------------------------------

TEST(EditorWindowMessages, MPEReportGoesToThePopUpHelp)
{
    EditorInWindow fixture;
    // The status-line help mode: the text lands in this string.
    auto* line = new UIString("", false);
    UnderViewLock(fixture.window, [&] { fixture.root->AddElement(line); });
    fixture.window->SetHelpMode(1, 0, line);

    struct Case {
        char const* name;
        bool withChannels;
        std::int32_t channels;
        char const* text;
    };
    // A missing or negative count reads as disabled, like 0. The missing field comes right after
    // fifteen channels, so the text has to change back and a dropped message would show.
    const Case cases[] = {
        {"none", true, 0, "MPE disabled"},
        {"fifteen", true, 15, "MPE enabled (15 channels)"},
        {"missing field", false, 0, "MPE disabled"},
        {"negative count", true, -3, "MPE disabled"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PMessage message(Code("MPE!"));
        if (c.withChannels)
            message.AddInt32("channels", c.channels);
        EXPECT_EQ(fixture.window->PostMessage(&message), 0);
        fixture.Settle();
        ASSERT_TRUE(fixture.window->LockViewHierarchy());
        EXPECT_STREQ(line->Text(), c.text);
        fixture.window->UnlockViewHierarchy();
    }
}

// --- Messages of the editor's context --------------------------------------------------

TEST(EditorContextMessages, PresetsLinkAndStartingSound)
{
    EditorInWindow fixture;
    QorinEditor* editor = fixture.editor;
    SoundManager& manager = fixture.manager;
    (void)manager.CreatePresetWithAPartialSource();

    PMessage presets(Code("Res1"));
    EXPECT_TRUE(editor->MessageReceived(&presets));
    EXPECT_EQ(editor->fActiveScreen, QorinEditor::kPresetsScreen);

    // A partial source, a filter and an envelope, on one channel.
    PMessage starting(Code("Res2"));
    EXPECT_TRUE(editor->MessageReceived(&starting));
    ASSERT_EQ(manager.channels.CountItems(), 1);
    SoundChannel* channel = manager.channels.ItemAt(0);
    ASSERT_NE(channel, nullptr);
    Sound* sound = channel->sound;
    ASSERT_NE(sound, nullptr);
    int processors = 0;
    sound->ForEachProcessor([&processors](PartialProcessor*) { processors++; });
    EXPECT_EQ(processors, 3);

    // Codes without a meaning here, and those whose panels come later, are
    // handled and change nothing.
    for (std::uint32_t code : {Code("DelP"), Code("GnPr"), Code("xxxx")}) {
        SCOPED_TRACE(code);
        PMessage other(code);
        EXPECT_TRUE(editor->MessageReceived(&other));
        EXPECT_TRUE(editor->MessageHandler(&other));
        // Screen and channel keep what Res1 and Res2 set above, so a code that did something to
        // them would show.
        EXPECT_EQ(editor->fActiveScreen, QorinEditor::kPresetsScreen);
        EXPECT_EQ(manager.channels.CountItems(), 1);
    }
}

// --- The audio thread's calls ----------------------------------------------------------

TEST(EditorLiveMode, NoteCallsAllocateNothing)
{
    EditorInWindow fixture;
    QorinEditor* editor = fixture.editor;
    editor->auto_enable_live_mode = 1;
    test_support::AllocationScope scope;
    // 4096 rounds go twice through the 2048 pairs of 128 notes and 16 channels.
    for (std::uint32_t round = 0; round < 4096; round++) {
        // Bits 0 to 6 of round give the note, bits 7 to 10 the channel. Round 130 is note 2 with
        // channel bits 1, so this value is 0x201 and, with velocity 4, the press is 0x040291.
        const std::uint32_t note = (round & 0x7fu) << 8 | (round >> 7 & 0xfu);
        // The velocity runs from 1 to 127 and is never 0, because a MIDI note-on with velocity 0
        // is a note-off; even rounds use that form to let go.
        editor->KeyPress(0x90u | note | (1u + round % 127u) << 16);
        if (round % 2 == 0)
            editor->KeyPress(0x90u | note);
        else
            editor->KeyRelease(0x80u | note);
    }
    EXPECT_EQ(scope.Count(), 0u);
    // Each press has its release, so a count other than 0 would mean that one of the two release
    // forms was not counted.
    EXPECT_EQ(editor->fHeldNoteCount.load(), 0);
}

} // namespace
