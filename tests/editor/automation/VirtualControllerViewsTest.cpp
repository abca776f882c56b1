/*
 * Builds automations in a roster and checks what the editor shows and draws for them: the settings
 * panel, the value preview and the small icon. The panel tests have the element tree generated for
 * an automation's id, search it for its controls, drive those through their callbacks or values,
 * and read the result back from the instance or the roster. The drawing tests render into an
 * in-memory window and judge the raw pixels with the helpers at the top. Tests that build panels
 * or icons create the font engine before anything else, so it outlives the elements and images
 * made after it.
 */
#include "editor/automation/VirtualControllerViews.h"

#include "editor/controls/UIDurationEntry.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace automation_views_test
{

using test_support::CollectElements;
using test_support::DefaultFontEngine;

// A roster on engine time 0 with one automation of the kind.
struct Automation {
    explicit Automation(VirtualControllerType kind)
    {
        id = roster.CreateVirtualController(kind, nullptr);
    }
    // Gives a borrowed pointer, or null when the roster does not know the id. It stays good only
    // while the roster holds the automation, so callers neither release it nor use it after the
    // roster is reset or destroyed.
    VirtualControllerInstance* Instance()
    {
        // The roster keeps its own reference; the test's is let go at once.
        VirtualControllerInstance* instance = roster.FindController(id);
        if (instance != nullptr)
            instance->ReleaseReference();
        return instance;
    }

    VirtualControllerRoster roster{nullptr};
    std::int32_t id = -1;
};

// The caller owns the window. Its pixels are read below as 32-bit values in rows of `width`, and
// the frame test relies on a new window holding only zeros.
std::unique_ptr<PBufferWindow> Image(int width, int height)
{
    return std::make_unique<PBufferWindow>(PRect(0, 0, float(width), float(height)), 4);
}

// The row of the brightest green pixel of the column; -1 for a dark column.
int BrightestRow(PBufferWindow const& image, int column)
{
    // Starting from green 0 with a strict comparison means that a column without green keeps -1,
    // and that of several equally bright rows the topmost wins.
    int best = -1;
    std::uint32_t bestGreen = 0;
    for (int y = 0; y < image.height; y++) {
        // Green is bits 8 to 15: the curve colour 0xFF00FF00 gives 255, the background 0xFF000000
        // gives 0.
        const std::uint32_t green = (image.pixels[y * image.width + column] >> 8) & 0xFF;
        if (green > bestGreen) {
            bestGreen = green;
            best = y;
        }
    }
    return best;
}

// Compares whole 32-bit pixels, alpha included, so `background` must be exactly the value the
// image was filled with.
int InkCount(PBufferWindow const& image, std::uint32_t background)
{
    int count = 0;
    for (int i = 0; i < image.width * image.height; i++)
        count += image.pixels[i] != background ? 1 : 0;
    return count;
}

// The width of the columns that hold ink.
int InkWidth(PBufferWindow const& image, std::uint32_t background)
{
    // The start values lie outside the image on opposite sides, so without ink `last` stays below
    // `first` and the result is 0. Gaps count as width: ink in columns 5 and 9 alone gives 5.
    int first = image.width;
    int last = -1;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.pixels[y * image.width + x] != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last >= first ? last - first + 1 : 0;
}

// Takes the first group whose label matches exactly and returns the first chooser inside it. A
// matching group without a chooser ends the search with null; later groups are not tried.
UIUniversalController* ChooserLabelled(UIElement* tree, const char* label)
{
    std::vector<UILabelGroup*> groups;
    CollectElements(tree, groups);
    for (UILabelGroup* group : groups) {
        if (std::strcmp(group->Label(), label) != 0)
            continue;
        std::vector<UIUniversalController*> choosers;
        CollectElements(group, choosers);
        return choosers.empty() ? nullptr : choosers.front();
    }
    return nullptr;
}

// Translates a state's visible text into the value the chooser works with, which need not be its
// place in the list. An unknown text gives -1, which callers would pass on to the chooser as it
// is.
int ValueOfState(UIUniversalController* chooser, const char* text)
{
    for (int i = 0; i < chooser->CountStates(); i++)
        if (chooser->StateAt(i)->text == text)
            return chooser->StateAt(i)->value;
    return -1;
}

// --- the settings panel ----------------------------------------------------------------

TEST(VirtualControllerViewsPanel, EachKindGetsItsPanelOrALabel)
{
    DefaultFontEngine engine;
    struct Case {
        const char* what;
        int kind; // -1: no automation of that id
        bool macro;
        bool panel;
        // Looked at only for cases that expect a panel.
        bool preview;
        // Null means that the element is not checked as a label; otherwise it must be a UIString
        // with exactly this text.
        const char* label;
    };
    const Case cases[] = {
        {"id 0", -1, false, false, false, ""},
        {"missing id", -1, false, false, false, ""},
        {"macro", -1, true, false, false, ""},
        {"unspecified", kVirtualControllerUnspecified, false, false, false,
         "(Unspecified, please create a new automation)"},
        {"LFO", kVirtualControllerLFO, false, true, true, nullptr},
        {"random", kVirtualControllerRandomSampleAndHold, false, true, true, nullptr},
        {"passing time", kVirtualControllerPassingTime, false, true, false, nullptr},
        {"envelope", kVirtualControllerCustomEnvelope, false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualControllerRoster roster(nullptr);
        // The "id 0" case keeps this value. Each case has its own empty roster, so 999 cannot
        // belong to an automation left by an earlier case.
        std::int32_t id = 0;
        if (c.macro)
            id = VirtualControllerRoster::kFirstMacroID;
        else if (c.kind >= 0)
            id = roster.CreateVirtualController(VirtualControllerType(c.kind), nullptr);
        else if (std::strcmp(c.what, "missing id") == 0)
            id = 999;
        // Declared after the roster, so the element is destroyed first, while the roster still
        // exists.
        std::unique_ptr<UIElement> element(VirtualControllerViews::GenerateUI(roster, id));
        ASSERT_NE(element, nullptr);
        auto* panel = dynamic_cast<VirtualControllerPanel*>(element.get());
        EXPECT_EQ(panel != nullptr, c.panel);
        if (c.label != nullptr) {
            auto* label = dynamic_cast<UIString*>(element.get());
            ASSERT_NE(label, nullptr);
            EXPECT_STREQ(label->Text(), c.label);
        }
        if (panel != nullptr) {
            EXPECT_EQ(panel->Preview() != nullptr, c.preview);
            // The panel keeps its automation alive after the roster let go.
            VirtualControllerInstance* instance = panel->Instance();
            // After the reset only the panel's reference is left, hence the count of 1. The raw
            // `instance` pointer is usable here just because `element` still owns the panel.
            roster.Reset();
            EXPECT_EQ(instance->ReferenceCount(), 1);
            EXPECT_EQ(instance->Kind(), c.kind);
        }
    }
}

// The user's changes reach the instance; opening writes nothing, even where
// a box shows a setting held to its range.
TEST(VirtualControllerViewsPanel, ControlsWriteTheSettingsTheyShow)
{
    DefaultFontEngine engine;
    Automation lfo(kVirtualControllerLFO);
    // Has to be set before the panel is generated, since the test is about what opening does with
    // a stored value out of range: the box shows 10 while the instance keeps 25.
    lfo.Instance()->SetSetting(0, 25.0f); // beyond the box's 10 Hz
    std::unique_ptr<UIElement> element(VirtualControllerViews::GenerateUI(lfo.roster, lfo.id));
    std::vector<UIValueSelector<float>*> boxes;
    CollectElements(element.get(), boxes);
    // The boxes are addressed by their order in the element tree, so a control added before or
    // between them shifts the indexes below. The assertion keeps indexes 0 to 4 valid.
    ASSERT_GE(boxes.size(), 5u);
    EXPECT_FLOAT_EQ(boxes[0]->fValue, 10.0f);
    EXPECT_FLOAT_EQ(lfo.Instance()->Setting(0), 25.0f) << "opening wrote the held value back";

    struct Case {
        int box;
        float value;
        int setting;
    };
    // The first five boxes write the setting of their own index. The first case also replaces the
    // 25 from above with 2.5, a value within the box's range.
    const Case cases[] = {{0, 2.5f, 0}, {1, 0.25f, 1}, {2, 180.0f, 2}, {3, 7.0f, 3}, {4, 0.75f, 4}};
    auto* panel = static_cast<VirtualControllerPanel*>(element.get());
    // A copy of the 400 by 64 pixels is needed, as the panel may redraw into the same memory;
    // comparing two pointers to it would then show no difference.
    std::vector<std::uint32_t> before(panel->PreviewImage()->pixels,
                                      panel->PreviewImage()->pixels + 400 * 64);
    for (const Case& c : cases) {
        boxes[c.box]->SetValue(c.value);
        // The test calls the change callback itself, as a user's edit would, and expects the
        // instance to hold the value once it returns.
        boxes[c.box]->fChangedFunction(boxes[c.box]);
        EXPECT_FLOAT_EQ(lfo.Instance()->Setting(c.setting), c.value) << "box " << c.box;
    }
    std::vector<std::uint32_t> after(panel->PreviewImage()->pixels,
                                     panel->PreviewImage()->pixels + 400 * 64);
    EXPECT_NE(before, after) << "the preview did not follow the settings";

    UIUniversalController* shape = ChooserLabelled(element.get(), "LFO Shape:");
    ASSERT_NE(shape, nullptr);
    // The choosers are driven by value alone, without a callback called from here; setting the
    // value must be enough to reach the instance.
    shape->SetValueInternal(ValueOfState(shape, "Random Sine"));
    EXPECT_EQ(lfo.Instance()->SettingA(), kAutomationLFORandomSine);

    Automation random(kVirtualControllerRandomSampleAndHold);
    std::unique_ptr<UIElement> randomPanel(
        VirtualControllerViews::GenerateUI(random.roster, random.id));
    UIUniversalController* values = ChooserLabelled(randomPanel.get(), "Discreet Values:");
    ASSERT_NE(values, nullptr);
    // A new automation starts at 12 values. "Continuous" is stored as 0 and a number as itself, so
    // the setting is both a count and a switch.
    EXPECT_EQ(values->GetValue(), 12);
    values->SetValueInternal(ValueOfState(values, "Continuous"));
    EXPECT_FLOAT_EQ(random.Instance()->Setting(0), 0.0f);
    values->SetValueInternal(ValueOfState(values, "3"));
    EXPECT_FLOAT_EQ(random.Instance()->Setting(0), 3.0f);
}

TEST(VirtualControllerViewsPanel, RepeatStoresItsOwnValueWhateverItsPlace)
{
    DefaultFontEngine engine;
    Automation passing(kVirtualControllerPassingTime);
    std::unique_ptr<UIElement> panel(
        VirtualControllerViews::GenerateUI(passing.roster, passing.id));
    UIUniversalController* repeat = ChooserLabelled(panel.get(), "Repeat:");
    ASSERT_NE(repeat, nullptr);
    // Listed in menu order. The last two show why the index cannot be stored: "Bounce Once" stands
    // third but stores 3, and "Loop" stands fourth but stores 2.
    const struct {
        const char* text;
        int stored;
    } states[] = {{"No", 0}, {"Bounce", 1}, {"Bounce Once", 3}, {"Loop", 2}};
    // Must stop the test on a mismatch, because the loop indexes both the chooser's states and the
    // table up to 3.
    ASSERT_EQ(repeat->CountStates(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(repeat->StateAt(i)->text, states[i].text) << "order";
        repeat->SetValueInternal(repeat->StateAt(i)->value);
        EXPECT_EQ(passing.Instance()->SettingA(), states[i].stored) << states[i].text;
    }
}

// A shorter duration hides the later points from the editor; the envelope
// still runs through them, and an edit in the editor reaches the sound.
TEST(VirtualControllerViewsPanel, EnvelopeDurationChangesOnlyTheView)
{
    DefaultFontEngine engine;
    Automation envelope(kVirtualControllerCustomEnvelope);
    MultiSegmentCurve curve;
    // Three points at 0, 1 and 4 s with the values -1, 0 and 1. The roster reports them moved to
    // the range 0 to 1 by (v + 1) / 2, so they read as 0, 0.5 and 1.
    curve.ResetTo(0.0f, -1.0f, 1.0f, CurveExponentialConnected);
    curve.AddPoint(1.0f, 0.0f, 1.0f, CurveExponentialConnected, true);
    curve.AddPoint(4.0f, 1.0f, 1.0f, CurveExponentialConnected, true);
    ASSERT_EQ(envelope.roster.SetCustomCurve(envelope.id, curve), 0);
    // The view has to start past the last point at 4 s, so that the change to 2 s below really
    // puts that point out of sight.
    ASSERT_FLOAT_EQ(envelope.Instance()->Setting(0), 5.0f);

    std::unique_ptr<UIElement> element(
        VirtualControllerViews::GenerateUI(envelope.roster, envelope.id));
    auto* panel = dynamic_cast<VirtualControllerPanel*>(element.get());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->CurveEditor(), nullptr);
    EXPECT_FLOAT_EQ(panel->CurveEditor()->HorizontalRangeMax(), 5.0f);
    std::vector<UIDurationEntry*> entries;
    CollectElements(element.get(), entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->UnitChooser(), nullptr) << "milliseconds only";

    // Plays the user typing 2 s. The setting, the editor's range and the ruler must all follow,
    // while the curve keeps its three points.
    entries[0]->fChangeFunction(2.0f);
    EXPECT_FLOAT_EQ(envelope.Instance()->Setting(0), 2.0f);
    EXPECT_FLOAT_EQ(panel->CurveEditor()->HorizontalRangeMax(), 2.0f);
    EXPECT_FLOAT_EQ(panel->Ruler()->Max(), 2.0f);
    EXPECT_EQ(panel->EditedCurve()->points.CountItems(), 3);
    // At 4 s the envelope is at its last point: (1 + 1) / 2.
    EXPECT_NEAR(envelope.roster.GetVirtualControllerValue(envelope.Instance(), 4000000), 1.0f,
                1e-4f);

    // A value typed into the editor's value editor reaches the roster's curve.
    const int saved = use_db_for_percent;
    // This switch is global, so it is turned off to have the 50 below taken as a percentage, and
    // put back right after the call so that other tests see the old value.
    use_db_for_percent = 0;
    // Index 2 is the point at 4 s, outside the visible 2 s. 50 becomes the curve value 0.5, which
    // the roster reports as (0.5 + 1) / 2 = 0.75.
    panel->CurveEditor()->EnterValue(2, 50.0f);
    use_db_for_percent = saved;
    EXPECT_NEAR(envelope.roster.GetVirtualControllerValue(envelope.Instance(), 4000000), 0.75f,
                1e-4f);
}

// A duration stored in quarter notes (negative) shows as such, within the
// entry's 0 to 128 quarter notes.
TEST(VirtualControllerViewsPanel, AnEnvelopeDurationInQuarterNotesShowsInItsRange)
{
    DefaultFontEngine engine;
    Automation envelope(kVirtualControllerCustomEnvelope);
    // Stored before the panel is generated, so that the entry opens on it. The box shows the
    // magnitude 8, and the sign comes back only through GetDuration.
    envelope.Instance()->SetSetting(0, -8.0f);
    std::unique_ptr<UIElement> element(
        VirtualControllerViews::GenerateUI(envelope.roster, envelope.id));
    std::vector<UIDurationEntry*> entries;
    CollectElements(element.get(), entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]->IsInQuarterNotes());
    EXPECT_FLOAT_EQ(entries[0]->ValueBox()->fMinimum, 0.0f);
    EXPECT_FLOAT_EQ(entries[0]->ValueBox()->fMaximum, 128.0f);
    EXPECT_FLOAT_EQ(entries[0]->ValueBox()->fValue, 8.0f);
    EXPECT_FLOAT_EQ(entries[0]->GetDuration(), -8.0f);
}

// --- the preview -----------------------------------------------------------------------

TEST(VirtualControllerViewsImage, PreviewSpansByKind)
{
    struct Case {
        const char* what;
        VirtualControllerType kind;
        // Used for LFOs only. Negative means quarter notes: -2 at 120 bpm is 2 * 60 / 120 = 1 s,
        // so that case expects the same span as the one given in seconds.
        float finalTime;
        // With a final time the span is stretched so that this time falls at three quarters of the
        // width: 1 s / 0.75 = 4/3 s. Without one, an LFO spans 5 s.
        double spanMicroseconds; // across the samples; 0: nothing drawn
        double atThreeQuarters;
    };
    const Case cases[] = {
        {"LFO without final time", kVirtualControllerLFO, 0.0f, 5e6, 3.75e6},
        {"LFO, final time 1 s", kVirtualControllerLFO, 1.0f, 4e6 / 3, 1e6},
        {"LFO, final time 2 quarter notes at 120 bpm", kVirtualControllerLFO, -2.0f, 4e6 / 3, 1e6},
        {"random", kVirtualControllerRandomSampleAndHold, 0.0f, 2e6, 1.5e6},
        {"envelope", kVirtualControllerCustomEnvelope, 0.0f, 5e6, 3.75e6},
        {"passing time", kVirtualControllerPassingTime, 0.0f, 0.0, 0.0},
    };
    const int n = VirtualControllerViews::SampleCount(400);
    EXPECT_EQ(n, 397);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Automation automation(c.kind);
        // Setting 5 is the final time of an LFO only, so the other kinds keep the settings they
        // were created with.
        if (c.kind == kVirtualControllerLFO)
            automation.Instance()->SetSetting(5, c.finalTime);
        const double step =
            VirtualControllerViews::PreviewStep(automation.roster, *automation.Instance(), n);
        // 397 samples have 396 gaps between them, so the last sample lies at step * 396. For 5 s
        // that is a step of about 12626 microseconds, and three quarters of the way is sample 297.
        EXPECT_NEAR(step * (n - 1), c.spanMicroseconds, 1.0);
        EXPECT_NEAR(step * 0.75 * (n - 1), c.atThreeQuarters, 1.0);
    }
}

// The drawn curve follows the values: an LFO whose depth grows to its final
// depth within 1 s reaches the top at three quarters of the width; with no
// final time, one 0.2 Hz period fills the five seconds.
TEST(VirtualControllerViewsImage, CurveFollowsTheValues)
{
    // The two rows are 62 apart, so a value v is expected at row 63 - 62 * v; 0.5 lands on row 32.
    const int top = 1;     // value 1
    const int bottom = 63; // value 0
    {
        Automation lfo(kVirtualControllerLFO);
        VirtualControllerInstance* instance = lfo.Instance();
        // Clears the defaults, so that only the settings named below shape the curve.
        for (int i = 0; i < VirtualControllerInstance::kSettingCount; i++)
            instance->SetSetting(i, 0.0f);
        // With the rate at 0 the phase never moves and the sine stays at its top, so the height of
        // the curve depends on the depth alone.
        instance->SetSetting(2, 90.0f); // the sine at its top
        instance->SetSetting(4, 1.0f);  // final depth
        instance->SetSetting(5, 1.0f);  // final time
        auto image = Image(400, 64);
        VirtualControllerViews::RenderImage(lfo.roster, lfo.id, image.get(), PRect(0, 0, 400, 64),
                                            0xFF000000, 0xFF00FF00);
        // Depth 1 (the top row) at 1 s, three quarters of the way; at 0.9 s
        // depth 0.9 lies three rows lower.
        EXPECT_EQ(BrightestRow(*image, 297), top);
        // Column 267 is 267 / 297, about 0.9 of the final time. Depth 0.9 gives the value 0.5 +
        // 0.45 = 0.95, and 63 - 62 * 0.95 = 4.1 is row 4.
        EXPECT_EQ(BrightestRow(*image, 267), top + 3);
        EXPECT_EQ(BrightestRow(*image, 396), top) << "the final depth holds";
        EXPECT_NEAR(BrightestRow(*image, 0), 32, 1) << "half way at depth 0";
    }
    {
        Automation lfo(kVirtualControllerLFO);
        VirtualControllerInstance* instance = lfo.Instance();
        for (int i = 0; i < VirtualControllerInstance::kSettingCount; i++)
            instance->SetSetting(i, 0.0f);
        // A period of 1 / 0.2 = 5 s fills the width, so the sine peaks after a quarter, at column
        // 99 of 396, and is lowest after three quarters, at column 297.
        instance->SetSetting(0, 0.2f);
        instance->SetSetting(1, 1.0f);
        auto image = Image(400, 64);
        VirtualControllerViews::RenderImage(lfo.roster, lfo.id, image.get(), PRect(0, 0, 400, 64),
                                            0xFF000000, 0xFF00FF00);
        EXPECT_NEAR(BrightestRow(*image, 99), top, 1);
        EXPECT_NEAR(BrightestRow(*image, 297), bottom, 1);
    }
    {
        // Sample and hold and envelopes: one level per column, exactly.
        Automation random(kVirtualControllerRandomSampleAndHold);
        random.Instance()->SetSetting(0, 2.0f); // levels 0 and 1
        auto image = Image(400, 64);
        VirtualControllerViews::RenderImage(random.roster, random.id, image.get(),
                                            PRect(0, 0, 400, 64), 0xFF000000, 0xFF00FF00);
        const int n = VirtualControllerViews::SampleCount(400);
        const double step =
            VirtualControllerViews::PreviewStep(random.roster, *random.Instance(), n);
        // Looks at every 37th column, 0 to 370. The expected level is asked from the roster at the
        // column's own time, so the test does not depend on which random values come up.
        for (int x = 0; x < n; x += 37) {
            const float v = random.roster.GetVirtualControllerValue(
                random.Instance(), static_cast<std::int64_t>(x * step));
            EXPECT_EQ(BrightestRow(*image, x), v > 0.5f ? top : bottom) << "column " << x;
        }
    }
}

// Only the frame is drawn, whatever the values; a background of 0 leaves the
// frame's own pixels.
TEST(VirtualControllerViewsImage, DrawsOnlyInsideTheFrame)
{
    for (std::uint32_t background : {0xFF000000u, 0u}) {
        Automation lfo(kVirtualControllerLFO);
        lfo.Instance()->SetSetting(1, 1.0f);
        auto image = Image(200, 60);
        // The frame is 100 by 32 pixels, and its right and bottom edges are exclusive: columns 10
        // to 109 and rows 10 to 41 may be drawn.
        const PRect frame(10, 10, 110, 42);
        VirtualControllerViews::RenderImage(lfo.roster, lfo.id, image.get(), frame, background,
                                            0xFF00FF00);
        int inside = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 200; x++) {
                const bool in = x >= 10 && x < 110 && y >= 10 && y < 42;
                const std::uint32_t pixel = image->pixels[y * 200 + x];
                // Outside the frame the window must still hold its initial zeros, for both
                // backgrounds.
                if (!in)
                    ASSERT_EQ(pixel, 0u) << x << "," << y;
                else if (pixel != 0 && pixel != background)
                    inside++;
            }
        // Guards against passing with an empty drawing: more than one curve pixel per column of
        // the frame on average.
        EXPECT_GT(inside, 100);
        // The clipping must cover the full 200 columns again, or later drawing into the same
        // window would be cut to the frame.
        EXPECT_EQ(image->clip.left, 0) << "the clipping is given back";
        EXPECT_EQ(image->clip.right, 200);
    }
    // A missing automation leaves the filled background alone.
    VirtualControllerRoster roster(nullptr);
    auto image = Image(40, 20);
    VirtualControllerViews::RenderImage(roster, 999, image.get(), PRect(0, 0, 40, 20), 0xFF202020,
                                        0xFF00FF00);
    EXPECT_EQ(InkCount(*image, 0xFF202020), 0);
}

// --- the icons -------------------------------------------------------------------------

TEST(VirtualControllerViewsIcon, EveryKindDrawsItsIcon)
{
    DefaultFontEngine engine;
    constexpr std::uint32_t kBack = 0xFF000000;
    constexpr std::uint32_t kFore = 0xFFFFFFFF;
    VirtualControllerRoster roster(nullptr);
    // Each call draws into a new window and hands it over. An image used as `*icon(id)` or
    // `icon(id)->pixels` lives until the end of that statement, long enough for the comparison.
    auto icon = [&](std::int32_t id) {
        auto image = Image(32, 20);
        VirtualControllerViews::RenderIcon(roster, id, image.get(), PRect(0, 0, 32, 20), kBack,
                                           kFore);
        return image;
    };
    const VirtualControllerType kinds[] = {
        kVirtualControllerUnspecified, kVirtualControllerLFO, kVirtualControllerRandomSampleAndHold,
        kVirtualControllerPassingTime, kVirtualControllerCustomEnvelope};
    for (VirtualControllerType kind : kinds) {
        const std::int32_t id = roster.CreateVirtualController(kind, nullptr);
        EXPECT_GT(InkCount(*icon(id), kBack), 10) << "kind " << kind;
    }
    EXPECT_EQ(InkCount(*icon(999), kBack), 0) << "a missing automation draws nothing";

    // The random icons are the same every time, and the two differ.
    const std::int32_t random =
        roster.CreateVirtualController(kVirtualControllerRandomSampleAndHold, nullptr);
    const std::int32_t envelope =
        roster.CreateVirtualController(kVirtualControllerCustomEnvelope, nullptr);
    auto first = icon(random);
    auto second = icon(random);
    // Compares all 2560 bytes, so the random pattern must repeat exactly from one drawing to the
    // next.
    EXPECT_EQ(std::memcmp(first->pixels, second->pixels, 32 * 20 * 4), 0);
    EXPECT_NE(std::memcmp(first->pixels, icon(envelope)->pixels, 32 * 20 * 4), 0);

    // A macro and an unknown kind show "AUTO", wider than the "?" of an
    // unspecified automation.
    const std::int32_t unknown = roster.CreateVirtualController(kVirtualControllerLFO, nullptr);
    // The temporary reference takes over the one returned by FindController and drops it at the
    // end of the statement; the roster keeps the automation, now of a kind that has no icon of its
    // own.
    VirtualControllerReference(roster.FindController(unknown))->SetKind(77);
    auto macro = icon(VirtualControllerRoster::kFirstMacroID);
    EXPECT_EQ(std::memcmp(macro->pixels, icon(unknown)->pixels, 32 * 20 * 4), 0);
    const std::int32_t unspecified =
        roster.CreateVirtualController(kVirtualControllerUnspecified, nullptr);
    // Width is measured from the first to the last inked column, so the spaces between the letters
    // count. The factor 2 leaves room for differing glyph widths.
    EXPECT_GT(InkWidth(*macro, kBack), 2 * InkWidth(*icon(unspecified), kBack));
}

} // namespace automation_views_test
