// User journeys on the real editor inside vaxo-host's window on a virtual X
// server: while each screen shows (Edit, Controllers, Presets and every
// Settings page), the sound is replaced by every path a user or the host
// has ("New Preset!", a double click in the browser, "Save As New Preset",
// "Generate New Preset!", "Mutate Preset By" and the host restoring a
// state), and then the screen is used: hovered, clicked, wheeled over and
// one of its rows changed. After each step the editor is alive (the audio
// goes on, the editor settles) and the screen shows what it should: the
// current preset's name, the Edit screen the sound's modules, the
// Controllers screen the sound's assignments. Run under AddressSanitizer,
// every use of a screen element or a module the replaced sound took with it
// stops the host.
//
// Targets are found in the served host's "elements" listing and each step
// waits for "idle", never for a picture.

#include "tests/tools/VaxoHost/DrivenEditor.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"
#include "tools/VaxoHost/StateLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

// Named: the batched test build compiles several test files together.
namespace host_journeys_test
{

using test_support::ElementRecord;
using Records = std::vector<ElementRecord>;
namespace fs = std::filesystem;

// --- what the plug-in's state holds --------------------------------------------

// The state chunk's frame (the plug-in kit's header and parameter values,
// then the instrument's chunk 'Vaxo' and its length) around the sound and
// the preset's record.
constexpr std::uint32_t kKitMagic = 0x69706B63u;        // 'ipkc'
constexpr std::uint32_t kInstrumentMagic = 0x5661786Fu; // 'Vaxo'
constexpr std::uint32_t kPresetRecordTag = 0x50525354u; // 'PRST'

std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t word = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// What a state chunk says the editor should show.
struct StateView {
    bool read = false;
    std::string presetName;
    // The display name of every module of the sound, sorted.
    std::vector<std::string> modules;
    // The display names of the modules with a parameter that has a MIDI
    // controller assigned.
    std::set<std::string> assigned;
};

StateView ReadState(const std::string& digits)
{
    StateView view;
    std::vector<std::uint8_t> bytes = StateLineBytes(digits);
    if (Word(bytes, 0) != kKitMagic)
        return view;
    const std::size_t chunk = 12 + std::size_t(Word(bytes, 8)) * 8;
    const std::size_t length = Word(bytes, chunk + 4);
    if (Word(bytes, chunk) != kInstrumentMagic || chunk + 8 + length > bytes.size())
        return view;
    SoundManager manager;
    {
        PBuffer buffer(bytes.data() + chunk + 8, int(length));
        if (manager.Unflatten(buffer) != 0)
            return view;
    }
    for (SoundChannel* channel : manager.channels) {
        Sound* sound = channel != nullptr ? channel->sound : nullptr;
        if (sound == nullptr)
            continue;
        for (ProcessorQueue* queue : sound->queues) {
            if (queue == nullptr)
                continue;
            for (PartialProcessor* module : queue->processors) {
                if (module == nullptr)
                    continue;
                const std::string name =
                    ProcessorNameByID(ProcessorClass(module->processor_class)).String();
                view.modules.push_back(name);
                for (MIDIParameter* parameter : module->parameters)
                    if (parameter != nullptr && parameter->CountMIDIControllers() > 0)
                        view.assigned.insert(name);
            }
        }
        // The first channel's sound is the one the editor shows.
        break;
    }
    std::sort(view.modules.begin(), view.modules.end());
    // The last record tag in the chunk starts the preset's record.
    for (std::size_t at = bytes.size() >= 4 ? bytes.size() - 4 : 0; at-- > 0;) {
        if (Word(bytes, at) != kPresetRecordTag)
            continue;
        PBuffer buffer(bytes.data(), int(bytes.size()));
        buffer.SetPosition(int(at));
        PresetDB reader{PString()};
        SynthPreset preset;
        if (reader.UnflattenSynthPreset(preset, buffer, true) != 0)
            return view;
        view.presetName = preset.name.String();
        view.read = true;
        break;
    }
    return view;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "\"" + name + "\" ";
    return text;
}

// --- the table -------------------------------------------------------------------

// A screen, how a user reaches it and a text only it shows.
struct Screen {
    const char* name;
    const char* button; // on the status line
    const char* tab;    // a page of the Settings screen, or null
    const char* marker;
    // Run in the AddressSanitizer build too: the screens that show the
    // sound (and one settings page), which its replacement can leave
    // pointing at freed memory. The whole table there would take several
    // minutes of the test run.
    bool underSanitizer;
};

// gcc names the sanitizer with a macro, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

const Screen kScreens[] = {
    {"Edit", "Edit", nullptr, nullptr, true},
    {"Controllers", "Controllers", nullptr, "MIDI CC", true},
    {"Presets", "Presets", nullptr, "INSTRUMENT TYPE", true},
    {"Tuning", "Settings", "Tuning", "Import Tuning (.tun, .scl, .vxt)", true},
    {"Miscellaneous", "Settings", "Miscellaneous", "Enable pop-up help", false},
    {"UserInterface", "Settings", "User Interface", "Colors", false},
    {"About", "Settings", "About", "Modular Additive Synthesis", false},
};

// A failure names the screen, not the table entry's bytes.
void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name;
}

// The ways the sound is replaced, in the order each host runs them.
enum class Path { Generate, SaveAsNew, Mutate, NewPreset, BrowserDoubleClick, HostState };

const char* PathName(Path path)
{
    switch (path) {
    case Path::Generate:
        return "Generate New Preset!";
    case Path::SaveAsNew:
        return "Save As New Preset";
    case Path::Mutate:
        return "Mutate Preset By";
    case Path::NewPreset:
        return "New Preset!";
    case Path::BrowserDoubleClick:
        return "a double click in the browser";
    case Path::HostState:
        return "the host restoring a state";
    }
    return "";
}

// The name "Generate New Preset!" gives its preset, under which "Save As New
// Preset" stores it in "Local Presets".
constexpr const char* kGeneratedName = "Generated";
constexpr const char* kNewPresetName = "New Preset";

class Journeys : public test_support::DrivenEditor, public ::testing::WithParamInterface<Screen>
{
protected:
    // --- input -------------------------------------------------------------------

    void Xdotool(const std::string& arguments)
    {
        std::string output;
        EXPECT_EQ(fProgram.RunOnDisplay("xdotool " + arguments, &output), 0) << output;
    }

    // The pointer rests on the record (its help may open meanwhile).
    void Hover(const ElementRecord& record)
    {
        Xdotool("mousemove " + std::to_string(record.CentreX()) + " " +
                std::to_string(record.CentreY()));
        Idle();
    }

    void Press(const ElementRecord& record)
    {
        ClickElement(record);
        Idle();
    }

    // `notches` turns of the wheel over the record: up when positive.
    void Wheel(const ElementRecord& record, int notches)
    {
        Hover(record);
        Xdotool("click --repeat " + std::to_string(std::abs(notches)) + " --delay 30 " +
                (notches > 0 ? "4" : "5"));
        Idle();
    }

    void Key(const char* key)
    {
        Xdotool(std::string("key ") + key);
        Idle();
    }

    // --- the listing -------------------------------------------------------------

    // The status line's button with that label.
    static std::optional<ElementRecord> StatusButton(const Records& records,
                                                     const std::string& label)
    {
        for (const ElementRecord& record : records)
            if (IsStatusButton(record) && record.text == label)
                return record;
        return std::nullopt;
    }

    static bool IsStatusButton(const ElementRecord& record)
    {
        return !record.target && record.layer == 0 && record.kind == "UIButton" &&
               record.Has('p') && record.bottom <= 18;
    }

    // The status line's button that follows the one labelled `after`.
    static std::optional<ElementRecord> StatusButtonAfter(const Records& records,
                                                          const std::string& after)
    {
        bool found = false;
        for (const ElementRecord& record : records) {
            if (!IsStatusButton(record))
                continue;
            if (found)
                return record;
            found = record.text == after;
        }
        return std::nullopt;
    }

    // The preset's name on the status line, which opens "Preset Properties".
    static std::optional<ElementRecord> NameButton(const Records& records)
    {
        return StatusButtonAfter(records, "Presets");
    }

    // The first record of a layer above the root tree with that text.
    static std::optional<ElementRecord> InLayer(const Records& records, const std::string& text,
                                                const std::string& kind = "")
    {
        for (const ElementRecord& record : records)
            if (record.layer != 0 && record.text == text && (kind.empty() || record.kind == kind))
                return record;
        return std::nullopt;
    }

    // The records of the root tree below the status line, with `kind` when
    // given, that take presses (or the wheel: `flag`).
    static Records OnScreen(const Records& records, const std::string& kind = "", char flag = 'p')
    {
        Records found;
        for (const ElementRecord& record : records)
            if (record.layer == 0 && record.top >= 18 && record.Has(flag) &&
                (kind.empty() || record.kind == kind) && record.bottom - record.top >= 8)
                found.push_back(record);
        return found;
    }

    static bool HasLayers(const Records& records)
    {
        return std::any_of(records.begin(), records.end(), [](const ElementRecord& record) {
            return record.layer != 0 && record.kind != "UIRoundedBackground" &&
                   record.kind != "UIString";
        });
    }

    // The panels' titles on the Edit screen, sorted: the first string of
    // each panel's header (a panel is a child of the workspace), without
    // the number that tells two modules of a class apart.
    static std::vector<std::string> PanelTitles(const Records& records)
    {
        std::vector<std::string> titles;
        int workspace = -1;
        bool titled = true;
        for (const ElementRecord& record : records) {
            if (record.layer != 0 || record.target)
                continue;
            if (record.kind == "UIWorkspace") {
                workspace = record.depth;
                continue;
            }
            if (workspace < 0)
                continue;
            if (record.depth <= workspace) {
                workspace = -1;
                continue;
            }
            if (record.depth == workspace + 1) {
                // An empty sound's canvas shows its instructions instead.
                titled = record.name == "emptycanvas";
                continue;
            }
            if (!titled && record.depth == workspace + 3 && record.kind == "UIString") {
                // Two modules of a class are told apart by a number
                // ("Octave Filter #1"): the title without it names the module.
                std::string title = record.text;
                const std::size_t mark = title.rfind(" #");
                if (mark != std::string::npos && mark + 2 < title.size() &&
                    title.find_first_not_of("0123456789", mark + 2) == std::string::npos)
                    title.erase(mark);
                titles.push_back(title);
                titled = true;
            }
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    // True when the panels or connections on the canvas reach within a
    // panel gap of its bottom edge: a queue longer than the canvas goes on
    // below it, out of sight.
    static bool CanvasFilledToItsFoot(const Records& records)
    {
        constexpr int kPanelGap = 32;
        std::optional<ElementRecord> canvas;
        for (const ElementRecord& record : records)
            if (record.layer == 0 && !record.target && record.kind == "UIWorkspace")
                canvas = record;
        if (!canvas)
            return false;
        for (const ElementRecord& record : records) {
            const bool panel = !record.target && record.layer == 0 &&
                               record.depth == canvas->depth + 1;
            const bool connection = record.target && record.kind == "connection";
            if ((panel || connection) && record.bottom >= canvas->bottom - kPanelGap)
                return true;
        }
        return false;
    }

    // What the Edit screen shows wrongly of the sound's `modules`, as text;
    // empty when right: every panel is one of the modules, and every module
    // has a panel or, when its panel lies beyond the visible canvas, ends a
    // junction drawn there ("A to B"), or the canvas is filled to its foot
    // (a generated queue may be taller than the window).
    static std::string ModulesMisshown(const Records& records,
                                       const std::vector<std::string>& modules)
    {
        const std::vector<std::string> titles = PanelTitles(records);
        const bool filled = CanvasFilledToItsFoot(records);
        std::string wrong;
        for (const std::string& title : titles)
            if (std::find(modules.begin(), modules.end(), title) == modules.end())
                wrong += "a panel of no module: \"" + title + "\"\n";
        for (const std::string& module : modules) {
            bool shown = std::find(titles.begin(), titles.end(), module) != titles.end();
            for (const ElementRecord& record : records) {
                const std::string& text = record.text;
                if (shown || !record.target || record.kind != "connection")
                    continue;
                shown = text.rfind(module + " to ", 0) == 0 ||
                        (text.size() > module.size() + 4 &&
                         text.compare(text.size() - module.size() - 4, std::string::npos,
                                      " to " + module) == 0);
            }
            if (!shown && !filled)
                wrong += "a module not shown: \"" + module + "\"\n";
        }
        return wrong;
    }

    // The module rows of the Controllers screen's list (its rows with a
    // text; those of the parameters have none).
    static std::set<std::string> ControllerModules(const Records& records)
    {
        std::set<std::string> modules;
        int list = -1;
        for (const ElementRecord& record : records) {
            if (record.layer != 0 || record.target)
                continue;
            if (record.kind == "controllers_screen::ControllersListView") {
                list = record.depth;
                continue;
            }
            if (list < 0)
                continue;
            if (record.depth <= list)
                break;
            if (record.depth == list + 1 && record.kind == "UIStringItem" && !record.text.empty())
                modules.insert(record.text);
        }
        return modules;
    }

    // --- the screens -----------------------------------------------------------

    void ShowScreen(const Screen& screen)
    {
        Records shown = Elements();
        const std::optional<ElementRecord> button = StatusButton(shown, screen.button);
        ASSERT_TRUE(button.has_value()) << screen.button << "\n" << OutputTail();
        Press(*button);
        if (screen.tab == nullptr)
            return;
        shown = Elements();
        std::optional<ElementRecord> tab;
        for (const ElementRecord& record : shown)
            if (record.target && record.kind == "tab" && record.text == screen.tab)
                tab = record;
        ASSERT_TRUE(tab.has_value()) << screen.tab << "\n" << OutputTail();
        Press(*tab);
    }

    // Opens the status line's pop-up that the button there opens (the
    // preset's name: "Preset Properties"; the one after it: "Preset
    // Generation/Mutation") and presses the button labelled `label` in it.
    void PressInPopUp(bool generation, const char* label)
    {
        Records shown = Elements();
        std::optional<ElementRecord> opener = NameButton(shown);
        if (generation && opener)
            opener = StatusButtonAfter(shown, opener->text);
        ASSERT_TRUE(opener.has_value()) << OutputTail();
        Press(*opener);
        const std::optional<ElementRecord> button = InLayer(Elements(), label, "UIButton");
        ASSERT_TRUE(button.has_value()) << label << "\n" << OutputTail();
        Press(*button);
    }

    // The layers' records, as text for a failure's message.
    static std::string LayerLines(const Records& records)
    {
        std::string text;
        for (const ElementRecord& record : records)
            if (record.layer != 0)
                text += std::to_string(record.layer) + " " + record.kind + " " +
                        std::to_string(record.left) + "," + std::to_string(record.top) + " \"" +
                        record.text + "\"\n";
        return text;
    }

    // Closes the pop-ups left open, topmost first.
    void CloseLayers()
    {
        // The pointer leaves the window first: a help tip it raised would
        // stand above the pop-up and take the Escape key.
        Xdotool("mousemove 1599 999");
        Idle();
        for (int attempt = 0; attempt < 4 && HasLayers(Elements()); attempt++)
            Key("Escape");
        const Records shown = Elements();
        EXPECT_FALSE(HasLayers(shown)) << LayerLines(shown);
    }

    // Replaces the sound by the path (or, for "Save As New Preset", stores
    // it as a new preset) while `screen` shows.
    void Replace(const Screen& screen, Path path, const std::string& savedState)
    {
        switch (path) {
        case Path::Generate:
            PressInPopUp(true, "Generate New Preset!");
            CloseLayers();
            break;
        case Path::Mutate:
            PressInPopUp(true, "Mutate Preset By");
            CloseLayers();
            break;
        case Path::NewPreset:
            // The button closes its pop-up.
            PressInPopUp(false, "New Preset!");
            CloseLayers();
            break;
        case Path::SaveAsNew: {
            PressInPopUp(false, "Save As New Preset");
            // A generated preset has no type nor tags: the save asks first.
            if (std::optional<ElementRecord> confirm =
                    InLayer(Elements(), "Save Preset?", "UIURLString"))
                Press(*confirm);
            CloseLayers();
            break;
        }
        case Path::BrowserDoubleClick: {
            // The browser is the Presets screen: from another screen the
            // user goes there, double-clicks and comes back.
            const bool away = std::strcmp(screen.button, "Presets") != 0;
            if (away)
                ShowScreen(kScreens[2]);
            std::optional<ElementRecord> row;
            for (int attempt = 0; attempt < 2 && !row; attempt++) {
                // The type filter the screen's use pressed twice can stay on
                // (the second press read as a double click under load); it
                // hides the preset, which has no type: pressed off.
                if (attempt > 0)
                    if (std::optional<ElementRecord> filter =
                            First(Elements(), "UIStringItem", 'p', "Bass"))
                        Press(*filter);
                for (const ElementRecord& record : Elements())
                    if (record.kind == "UIOptionsListItem" && record.text == kGeneratedName)
                        row = record;
            }
            ASSERT_TRUE(row.has_value()) << OutputTail();
            // Tried again when the two clicks came too far apart under load.
            for (int attempt = 0; attempt < 3; attempt++) {
                Hover(*row);
                Xdotool("click --repeat 2 --delay 60 1");
                Idle();
                if (ReadState(StateDigits()).presetName == kGeneratedName)
                    break;
            }
            if (away)
                ShowScreen(screen);
            break;
        }
        case Path::HostState:
            EXPECT_EQ(SetState(savedState), "setstate: ok");
            Idle();
            break;
        }
    }

    // --- using a screen --------------------------------------------------------

    // Hovers over several of the screen's controls, spread over it.
    void HoverAround(const Records& shown)
    {
        const Records controls = OnScreen(shown);
        const std::size_t step = std::max<std::size_t>(1, controls.size() / 6);
        for (std::size_t i = 0; i < controls.size(); i += step)
            Hover(controls[i]);
    }

    // The first record of that kind on the screen, taking presses or (`flag`)
    // the wheel.
    static std::optional<ElementRecord> First(const Records& records, const std::string& kind,
                                              char flag = 'p', const std::string& text = "")
    {
        for (const ElementRecord& record : OnScreen(records, kind, flag))
            if (text.empty() || record.text == text)
                return record;
        return std::nullopt;
    }

    // Waits (bounded) until the plug-in's state differs from `before`.
    bool StateChangesFrom(const std::string& before)
    {
        for (int attempt = 0; attempt < 50; attempt++) {
            if (StateDigits() != before)
                return true;
            Idle();
        }
        return false;
    }

    // Uses the screen as a user would: hovers, presses, turns the wheel over
    // a list or the canvas and changes one of its rows, then checks that
    // the change reached what the row stands for.
    void UseScreen(const Screen& screen)
    {
        Records shown = Elements();
        HoverAround(shown);
        const std::string name = screen.name;
        if (name == "Edit") {
            for (const char* icon : {"zoom in", "zoom out"})
                for (const ElementRecord& record : shown)
                    if (record.target && record.kind == "button" && record.text == icon)
                        Press(record);
            // In the canvas's bottom left corner, where no panel lies.
            if (std::optional<ElementRecord> canvas = First(Elements(), "UIWorkspace", 'w')) {
                canvas->right = canvas->left + 20;
                canvas->top = canvas->bottom - 20;
                Wheel(*canvas, -2);
            }
            // A panel's MIDI controller dialog, opened and closed.
            if (std::optional<ElementRecord> learn = First(Elements(), "UIButton", 'p', "M")) {
                Press(*learn);
                CloseLayers();
            }
            ChangeSliderRow(Elements(), "a panel's slider");
        } else if (name == "Controllers") {
            for (const char* order : {"MIDI CC", "Module"})
                if (std::optional<ElementRecord> button = First(Elements(), "UIButton", 'p', order))
                    Press(*button);
            if (std::optional<ElementRecord> list =
                    First(Elements(), "controllers_screen::ControllersListView", 'w'))
                Wheel(*list, -2);
            if (std::optional<ElementRecord> learn = First(Elements(), "UIButton", 'p', "M")) {
                Press(*learn);
                CloseLayers();
            }
            ChangeSliderRow(Elements(), "an assignment's slider");
        } else if (name == "Presets") {
            for (const char* filter : {"Bass", "Bass"})
                if (std::optional<ElementRecord> row =
                        First(Elements(), "UIStringItem", 'p', filter))
                    Press(*row);
            if (std::optional<ElementRecord> attributes = First(Elements(), "UIList", 'w'))
                Wheel(*attributes, -3);
            ChangeFavourite();
        } else if (name == "Tuning") {
            for (const char* button : {"Ratio", "Cents", "D", "C"})
                if (std::optional<ElementRecord> record =
                        First(Elements(), "UIButton", 'p', button))
                    Press(*record);
            if (std::optional<ElementRecord> page =
                    First(Elements(), "SettingsPageScrollGroup", 'w'))
                Wheel(*page, -2);
            ChangeValueRow("UIValueSelector<float>", "440.0 Hz");
        } else if (name == "Miscellaneous") {
            for (const char* button : {"Removing module", "Removing module"})
                if (std::optional<ElementRecord> record =
                        First(Elements(), "UIButton", 'p', button))
                    Press(*record);
            if (std::optional<ElementRecord> list = First(Elements(), "UIList", 'w'))
                Wheel(*list, -2);
            ChangeValueRow("UIValueSelector<float>", "10 Hz");
        } else if (name == "UserInterface") {
            // Down and back up: the page's heading shows again.
            if (std::optional<ElementRecord> list = First(Elements(), "UIList", 'w')) {
                Wheel(*list, -2);
                Wheel(*list, 2);
            }
            ChangeColourRow();
        } else if (name == "About") {
            ChangeAddressRow();
        }
    }

    // Turns the wheel over the first slider of a parameter on the screen:
    // the sound's parameter follows (the state changes).
    void ChangeSliderRow(const Records& shown, const char* what)
    {
        const std::optional<ElementRecord> slider = First(shown, "UIMIDISlider", 'w');
        if (!slider)
            return; // a sound without such parameters shows none
        const std::string before = StateDigits();
        // Down, and up when the value already lay at the bottom.
        Wheel(*slider, -3);
        if (StateDigits() == before)
            Wheel(*slider, 6);
        EXPECT_TRUE(StateChangesFrom(before)) << what << " changed nothing\n" << OutputTail();
    }

    // Turns the wheel over the value box that shows `text`: it shows another.
    void ChangeValueRow(const char* kind, const char* text)
    {
        std::optional<ElementRecord> box = First(Elements(), kind, 'w', text);
        if (!box) // changed by an earlier cell of the same host
            box = First(Elements(), kind, 'w');
        ASSERT_TRUE(box.has_value()) << kind << "\n" << OutputTail();
        const std::string before = box->text;
        Wheel(*box, 1);
        std::optional<ElementRecord> after;
        for (const ElementRecord& record : OnScreen(Elements(), kind, 'w'))
            if (record.top == box->top && record.left == box->left)
                after = record;
        ASSERT_TRUE(after.has_value()) << OutputTail();
        EXPECT_NE(after->text, before) << OutputTail();
    }

    // Marks the first preset of the browser as a favourite or unmarks it:
    // the favourites file follows.
    void ChangeFavourite()
    {
        std::optional<ElementRecord> star;
        bool inRow = false;
        for (const ElementRecord& record : Elements()) {
            if (record.layer != 0 || record.target)
                continue;
            if (record.kind == "UIOptionsListItem")
                inRow = true;
            else if (inRow && record.kind == "UIButton") {
                star = record;
                break;
            }
        }
        if (!star)
            return; // no preset saved yet
        const std::string file = documents.Path() + "/Vaxo/Presets/User.db";
        std::error_code error;
        const auto before = fs::exists(file, error) ? fs::file_size(file, error) : 0;
        Press(*star);
        const auto after = fs::exists(file, error) ? fs::file_size(file, error) : 0;
        EXPECT_NE(before, after) << "the favourite mark was not stored";
    }

    // Picks another entry of the first colour row's menu: the row shows it.
    void ChangeColourRow()
    {
        const std::optional<ElementRecord> field = First(Elements(), "UIMenuField", 'p', "Custom");
        ASSERT_TRUE(field.has_value()) << OutputTail();
        // The field's box lies at its right end, after the row's label.
        ElementRecord box = *field;
        box.left = box.right - 12;
        Press(box);
        // The menu shows once the press has reached the window's input
        // thread, which then waits in it: its rows are waited for.
        std::optional<ElementRecord> row;
        for (int attempt = 0; attempt < 50 && !row; attempt++) {
            if (attempt > 0)
                Idle();
            for (const ElementRecord& record : Elements())
                if (record.target && record.kind == "row" && record.Has('p') &&
                    record.text.rfind("Same As", 0) == 0)
                    row = record;
        }
        if (!row) {
            ADD_FAILURE() << "no \"Same As\" row in the colour's menu\n" << LayerLines(Elements());
            CloseLayers();
            return;
        }
        Press(*row);
        CloseLayers();
        bool shown = false;
        for (const ElementRecord& record : OnScreen(Elements(), "UIMenuField"))
            shown = shown || (record.top == field->top && record.text == row->text);
        EXPECT_TRUE(shown) << row->text << "\n" << OutputTail();
    }

    // Types an address into the About page's update field.
    void ChangeAddressRow()
    {
        const std::optional<ElementRecord> field = First(Elements(), "UITextControl", 't');
        ASSERT_TRUE(field.has_value()) << OutputTail();
        Press(*field);
        const std::string address = "https://example.invalid/v" + std::to_string(fCells);
        Xdotool("key ctrl+a BackSpace type " + test_support::Quoted(address));
        Key("Return");
        bool shown = false;
        for (const ElementRecord& record : OnScreen(Elements(), "UITextControl", 't'))
            shown = shown || record.text == address;
        EXPECT_TRUE(shown) << address << "\n" << OutputTail();
    }

    // --- checks --------------------------------------------------------------

    // The editor is alive and shows the screen and the plug-in's sound.
    void CheckScreen(const Screen& screen, long long heardBefore)
    {
        EXPECT_TRUE(Idle());
        EXPECT_TRUE(HeardAtLeast(heardBefore + 1)) << OutputTail();
        const Records shown = Elements();
        const StateView state = ReadState(StateDigits());
        ASSERT_TRUE(state.read) << OutputTail();
        const std::optional<ElementRecord> name = NameButton(shown);
        ASSERT_TRUE(name.has_value()) << OutputTail();
        EXPECT_EQ(name->text, state.presetName);
        if (screen.marker != nullptr) {
            EXPECT_TRUE(test_support::FindByText(shown, screen.marker).has_value())
                << screen.marker << "\n"
                << OutputTail();
        }
        const std::string which = screen.name;
        if (which == "Edit") {
            EXPECT_EQ(ModulesMisshown(shown, state.modules), "") << Joined(state.modules);
        }
        if (which == "Controllers") {
            const std::set<std::string> listed = ControllerModules(shown);
            EXPECT_EQ(Joined({listed.begin(), listed.end()}),
                      Joined({state.assigned.begin(), state.assigned.end()}))
                << OutputTail();
        }
    }

    int fCells = 0;
};

// Each screen in a host of its own, the paths one after the other in it.
TEST_P(Journeys, SoundReplacedByEveryPathWhileTheScreenShowsThenTheScreenUsed)
{
    const Screen& screen = GetParam();
    if (kUnderSanitizer && !screen.underSanitizer)
        GTEST_SKIP() << "run in the plain build";
    // A note held throughout and one a second, so that voices play while
    // the sound changes under them.
    std::string notes = " 60:0:600:90";
    for (int second = 0; second < 240; second++)
        notes += " 67:" + std::to_string(second) + ":0.4:100";
    ASSERT_NO_FATAL_FAILURE(Start(notes));
    ASSERT_TRUE(Idle());
    CloseWelcome();
    ASSERT_NO_FATAL_FAILURE(ShowScreen(screen));

    std::string savedState;
    for (Path path : {Path::Generate, Path::SaveAsNew, Path::Mutate, Path::NewPreset,
                      Path::BrowserDoubleClick, Path::HostState}) {
        SCOPED_TRACE(std::string(screen.name) + ", " + PathName(path));
        fCells++;
        const long long heard = Heard();
        const std::string before = StateDigits();
        ASSERT_NO_FATAL_FAILURE(Replace(screen, path, savedState));
        const std::string after = StateDigits();
        const StateView state = ReadState(after);
        switch (path) {
        case Path::Generate:
        case Path::Mutate:
            EXPECT_NE(after, before);
            break;
        case Path::SaveAsNew:
            EXPECT_TRUE(fs::exists(documents.Path() + "/Vaxo/Presets/Local Presets/" +
                                   kGeneratedName + ".vaxo"));
            EXPECT_EQ(ReadState(before).modules, state.modules);
            break;
        case Path::NewPreset:
            EXPECT_EQ(state.presetName, kNewPresetName);
            EXPECT_TRUE(state.modules.empty()) << Joined(state.modules);
            break;
        case Path::BrowserDoubleClick:
            EXPECT_EQ(state.presetName, kGeneratedName);
            break;
        case Path::HostState:
            EXPECT_EQ(after, savedState);
            break;
        }
        // The state the host restores last: the mutated sound.
        if (path == Path::Mutate)
            savedState = after;
        ASSERT_NO_FATAL_FAILURE(CheckScreen(screen, heard));
        ASSERT_NO_FATAL_FAILURE(UseScreen(screen));
        ASSERT_NO_FATAL_FAILURE(CheckScreen(screen, heard));
    }
}

std::string ScreenName(const ::testing::TestParamInfo<Screen>& screen)
{
    return screen.param.name;
}

INSTANTIATE_TEST_SUITE_P(Screens, Journeys, ::testing::ValuesIn(kScreens), ScreenName);

} // namespace host_journeys_test

#endif
