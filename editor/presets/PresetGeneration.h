#pragma once

// The pieces of random preset generation that need no window: the
// generation list and its stored form, the configurations, the drawing of
// a plan, the building of a sound that belongs to no sound manager, and the
// level measurement that sets its volume. QorinEditor::GenerateNewPreset
// (PresetGeneration.cpp) strings them together and publishes the result;
// the tests and the gallery call them directly.

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class ProcessorPresetDB;
class QorinEditor;
class UIElement;
class PartialProcessor;
class Sound;
class Tuning;

namespace preset_generation
{

// --- Generation entries --------------------------------------------------------
// One 32-bit value per module class: the class id in bits 0-15, bits 16-27
// zero, and four flags.
constexpr std::uint32_t kClassMask = 0xFFFFu;
// The module draws its own settings (Generate); taken from the built-in
// table, never from the user or a stored list.
constexpr std::uint32_t kCanRandomise = 1u << 28;
// Drawing the module's parameters is allowed (the 'dice' toggle).
constexpr std::uint32_t kAllowRandom = 1u << 29;
// Choosing one of the module's stored presets is allowed (the 'hear' toggle).
constexpr std::uint32_t kAllowPreset = 1u << 30;
// The module may appear in generated sounds.
constexpr std::uint32_t kUsable = 1u << 31;
constexpr std::uint32_t kFlagMask = kCanRandomise | kAllowRandom | kAllowPreset | kUsable;

constexpr int EntryClass(std::uint32_t entry)
{
    return static_cast<int>(entry & kClassMask);
}

// The built-in entries, in the order of a fresh list and of the options
// panel.
int CountBuiltinEntries();
std::uint32_t BuiltinEntryAt(int index);
// The built-in entry of the class; 0 when the class has none (the routers,
// the partial viewer, unknown ids).
std::uint32_t BuiltinEntryFor(int classID);
// Source classes; the envelope class is neither source nor modifier.
bool IsSourceClass(int classID);

// Completes the list from the built-in table: an entry of a built-in class
// gets the built-in bit 28 back, a missing class is appended. Entries of
// classes without a built-in entry are dropped: no module of theirs can be
// made.
void CompleteGenerationList(TArray<std::uint32_t>& list);

// The stored form ("GenID"): four native-order bytes per entry.
// The most entries a stored list may hold; more is not a list this program
// wrote (there is one entry per class).
constexpr std::size_t kMaxStoredEntries = 1024;
// Reads the bytes into `list` (emptied first): whole entries only, with
// bits 16-27 cleared, classes without a built-in entry and repeated classes
// dropped. 0 for a clean item; -1 for a damaged one (a length that is no
// multiple of 4, more than kMaxStoredEntries entries, or null data with a
// length): the whole entries of a cut-short item are kept, an oversized item
// is read as empty. Either way the list is then complete enough to be
// completed (CompleteGenerationList) and used.
[[nodiscard]] int ReadGenerationList(void const* data, std::size_t size,
                                     TArray<std::uint32_t>& list);
void WriteGenerationList(TArray<std::uint32_t> const& list, PBuffer& buffer);

// --- Configurations --------------------------------------------------------------
constexpr int kConfigurationCount = 17;
constexpr int kAllConfigurations = (1 << kConfigurationCount) - 1;

// The slots of a configuration's queues.
enum Slot : std::int8_t {
    kSlotEnd = 0,
    kSlotSource1,
    kSlotSource2,
    kSlotEnvelope1,
    kSlotEnvelope2,
    kSlotModifier1,
    kSlotModifier2,
    kSlotModifier3,
    kSlotModifier4,
    kSlotModifier5,
    kSlotAdder,
};

struct Configuration {
    char const* label; // the menu item, two leading blanks
    int sources;
    int modifiers;
    int envelopes;
    // Up to three queues of up to seven slots, each ended by kSlotEnd; an
    // empty queue is not made. Queues 1 and 2 feed the Adder that starts
    // queue 3 whenever there are two sources.
    Slot queues[3][8];
};
Configuration const& ConfigurationAt(int index); // index held to 0..16

// The k-th set bit of the mask (bits above 16 ignored), k from the draw
// x in [0, count]: the whole part of x kept within 0..count-1. -1 for an
// empty mask.
int ChooseConfiguration(int mask, float draw);

// 0 when the fraction is below 0, count - 1 above 0.999, otherwise the
// whole part of count x fraction.
float IndexByPercent(float fraction, int count);

// --- A plan and its sound --------------------------------------------------------
enum PlanStatus : int {
    kPlanReady = 0,
    kNoConfigurations = -1, // "No valid configurations?"
    kNoSources = -2,        // "No sources to choose from?"
    kNoModules = -3,        // "No modules to choose from?"
};
// The message an editor shows for a status; null for kPlanReady.
char const* PlanFailureMessage(int status);

struct Plan {
    int configuration = -1;
    // The drawn entries, in drawing order.
    std::vector<std::uint32_t> sources;
    std::vector<std::uint32_t> modifiers;
    std::uint32_t envelope = 0;
};
// Draws a configuration and its modules from the global random context, as
// the generation does; nothing is drawn when a check fails. The list is read
// as it is (complete it first).
int DrawPlan(int mask, TArray<std::uint32_t> const& list, Plan& plan);

// The stored module presets of the classes a plan uses, copied out of the
// database (which belongs to the editor's thread) so that a sound can be
// built on another thread.
class ModulePresets
{
public:
    // Null database: no presets.
    static ModulePresets CopyFor(Plan const& plan, ProcessorPresetDB const* database);
    int Count(int classID) const;
    // Null outside 0..Count-1.
    PBuffer const* At(int classID, int index) const;

private:
    struct Class {
        int id = 0;
        std::vector<PBuffer> records;
    };
    std::vector<Class> fClasses;
};

// A new sound of 32 voices with the plan's queues and connections, every
// module but the Adder given its settings (a random stored preset or its own
// Generate, as its entry's flags say). It belongs to no sound manager: its
// sampling rate, tuning and tempo come from the arguments, which must
// outlive its use until it is attached. Null only when a module could not
// be made. `presets` may be null (no stored presets). Any one thread; the
// random draws come from the global context.
Sound* BuildSound(Plan const& plan, ModulePresets const* presets, int samplingRate, Tuning* tuning,
                  float* tempo);
// The same, with the presets copied from the database first (its thread).
Sound* BuildSound(Plan const& plan, ProcessorPresetDB const* database, int samplingRate,
                  Tuning* tuning, float* tempo);
// The settings step of one module: a random stored preset of its class or
// its own Generate, as the entry's flags say. The sound is the module's; its
// mutex is held for each change.
void ApplyModuleSettings(Sound* sound, PartialProcessor* module, std::uint32_t entry,
                         ModulePresets const* presets);

// The preset gain for a sound, measured as the host will play it: the sound
// attached to a manager of its own (the sound's sampling rate, tuning and
// tempo, a MIDI state as a new session has it), so that its modules read
// their parameters as they will when played (assigned controllers and the
// velocity included; a sound on its own reads only the values set). Three
// takes, one after the other on the same voices: notes 60, 64 and 67 sent
// as MIDI at velocity 127, twice, then note 60 alone, each held for five
// seconds and released in its last slice, the voices ended after each.
// Sounds with random parts (phases, decays, copies) peak differently every
// take: the peak is the largest take's, raised by the difference between
// the two chords. The gain is 0.85 / peak within -40 dB and +12 dB (+12 dB
// for silence or a rate of 0). Afterwards the sound is in no manager again,
// its voices ended and its tuning, tempo and volume references as before.
// `cancel` (may be null) is read between slices; a cancelled run returns a
// negative value. The sound must be in no manager (one in a manager gives
// 1, unmeasured) and be one no other thread renders.
constexpr float kTargetPeak = 0.85f;
constexpr float kMinGaindB = -40.0f;
constexpr float kMaxGaindB = 12.0f;
constexpr int kLevelSeconds = 5;
constexpr int kLevelTakes = 3;
float MeasurePresetGain(Sound* sound, std::atomic<bool> const* cancel = nullptr,
                        float* peakOut = nullptr);
float GainForPeak(float peak);

} // namespace preset_generation

// The content of the "Preset Generation/Mutation" pop-up, not yet opened:
// its buttons and slider act on the editor (OpenPresetGenerationPanel
// opens it under the status line's button; the gallery shows it).
UIElement* PrepareGenerationPopup(QorinEditor& editor);
