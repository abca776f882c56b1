/*
 * Turns a configuration mask and a generation list into a random sound, and works out the gain
 * that brings that sound to a target level. A list read from bytes is completed from a built-in
 * table, then filtered into pools from which a plan is drawn; building creates the plan's modules,
 * links them into queues and gives them settings. Stored presets are copied beforehand, so
 * building itself does not touch the database. Measuring renders the finished sound inside a
 * temporary manager and hands it back detached. Random draws come from one shared context, so the
 * order of the drawing steps affects the result.
 */
#include "editor/presets/PresetGeneration.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/Conversions.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/TList.h"
#include "presets/ProcessorPresetDB.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace preset_generation
{

namespace
{

constexpr std::uint32_t U = kUsable;
constexpr std::uint32_t P = kAllowPreset;
constexpr std::uint32_t R = kAllowRandom;
// Entries without this bit in the table lose it in CompleteGenerationList, even when a stored list
// has it set.
constexpr std::uint32_t C = kCanRandomise;

// The built-in entries: which classes generation knows, what each may do
// by default and whether its module draws its own settings.
constexpr std::uint32_t kBuiltinEntries[] = {
    kClassSimpleWaveforms | U | P | R | C,
    kClassWaveformsWithTimeline | U | P | R | C,
    kClassNoise | P | C,
    kClassSourcePartials | P,
    kClassNoisePartials | P,
    kClassFrequencyModulator | U | P | R | C,
    kClassADSREnvelope | U | P | R | C,
    kClassFilter | U | P,
    kClassTremolo | U | P,
    kClassVibrato | U | P,
    kClassPWM | U | P | R | C,
    kClassInharmonicity | U | P | R | C,
    kClassOctaveFilter | U | P,
    kClassOctaveFilterCC | U | P | R | C,
    kClassHarmonicsSetterCC | U | P | R | C,
    kClassEvenOddHarmonicsCC | U | P | R | C,
    kClassResonanceCC | U | P | R | C,
    kClassPitchBendCC | U | P | R,
    kClassTremoloCC | U | P | R | C,
    kClassVibratoCC | U | P | R | C,
    kClassDetune | U | P | R | C,
    kClassVolume | P | R | C,
    kClassFilterCC | U | P | R | C,
    kClassDelay | P | C,
    kClassDecay | U | P,
    kClassRandomDecay | U | P | R | C,
    kClassInstrumentEnvelope | P,
    kClassHarmonizer | U | P | R | C,
    kClassIrregulator | U | P | R | C,
    kClassDuplicatePartials | U | P | R | C,
    kClassCompressor | U | P | R | C,
    kClassRingModulator | P | R | C,
};
constexpr int kBuiltinCount = static_cast<int>(sizeof kBuiltinEntries / sizeof kBuiltinEntries[0]);

constexpr Slot S1 = kSlotSource1, S2 = kSlotSource2, A1 = kSlotEnvelope1, A2 = kSlotEnvelope2,
               P1 = kSlotModifier1, P2 = kSlotModifier2, P3 = kSlotModifier3, P4 = kSlotModifier4,
               P5 = kSlotModifier5, AD = kSlotAdder, E = kSlotEnd;

// A row's position is its bit in the configuration mask. The three counts must match the slots
// named in the queues: BuildSound creates modules by count and places them by slot, so a surplus
// module would sit in no queue and a missing one would be looked up as null. The fifth row, for
// example, makes two sources, three modifiers and one envelope, runs S1-P1 and S2-P2 side by side,
// and continues from the Adder through A1 and P3.
constexpr Configuration kConfigurations[kConfigurationCount] = {
    {"  Src-ADSR-Proc", 1, 1, 1, {{S1, A1, P1, E}, {E}, {E}}},
    {"  Src-ADSR-Proc1-Proc2", 1, 2, 1, {{S1, A1, P1, P2, E}, {E}, {E}}},
    {"  Src-ADSR-Proc1-Proc2-Proc3", 1, 3, 1, {{S1, A1, P1, P2, P3, E}, {E}, {E}}},
    {"  Src-ADSR-Proc1-Proc2-Proc3-Proc4", 1, 4, 1, {{S1, A1, P1, P2, P3, P4, E}, {E}, {E}}},
    {"  ((Src1-Proc1)+(Src2-Proc2))-ADSR-Proc3",
     2,
     3,
     1,
     {{S1, P1, E}, {S2, P2, E}, {AD, A1, P3, E}}},
    {"  ((Src1-Proc1)+(Src2-Proc2))-ADSR-Proc3-Proc4",
     2,
     4,
     1,
     {{S1, P1, E}, {S2, P2, E}, {AD, A1, P3, P4, E}}},
    {"  ((Src1-Proc1)+(Src2-Proc2))-ADSR-Proc3-Proc4-Proc5",
     2,
     5,
     1,
     {{S1, P1, E}, {S2, P2, E}, {AD, A1, P3, P4, P5, E}}},
    {"  ((Src1-Proc1-Proc2)+(Src2-Proc3-Proc4))-ADSR",
     2,
     4,
     1,
     {{S1, P1, P2, E}, {S2, P3, P4, E}, {AD, A1, E}}},
    {"  ((Src1-Proc1-Proc2)+(Src2-Proc3-Proc4))-ADSR-Proc5",
     2,
     5,
     1,
     {{S1, P1, P2, E}, {S2, P3, P4, E}, {AD, A1, P5, E}}},
    {"  ((Src1-ADSR1)+(Src2-ADSR2))-Proc", 2, 1, 2, {{S1, A1, E}, {S2, A2, E}, {AD, P1, E}}},
    {"  ((Src1-ADSR1)+(Src2-ADSR2))-Proc1-Proc2",
     2,
     2,
     2,
     {{S1, A1, E}, {S2, A2, E}, {AD, P1, P2, E}}},
    {"  ((Src1-ADSR1)+(Src2-ADSR2))-Proc1-Proc2-Proc3",
     2,
     3,
     2,
     {{S1, A1, E}, {S2, A2, E}, {AD, P1, P2, P3, E}}},
    {"  ((Src1-ADSR1)+(Src2-ADSR2))-Proc1-Proc2-Proc3-Proc4",
     2,
     4,
     2,
     {{S1, A1, E}, {S2, A2, E}, {AD, P1, P2, P3, P4, E}}},
    {"  ((Src1-ADSR1-Proc1)+(Src2-ADSR2-Proc2))-Proc3",
     2,
     3,
     2,
     {{S1, A1, P1, E}, {S2, A2, P2, E}, {AD, P3, E}}},
    {"  ((Src1-ADSR1-Proc1)+(Src2-ADSR2-Proc2))-Proc3-Proc4",
     2,
     4,
     2,
     {{S1, A1, P1, E}, {S2, A2, P2, E}, {AD, P3, P4, E}}},
    {"  ((Src1-ADSR1-Proc1)+(Src2-ADSR2-Proc2))-Proc3-Proc4-Proc5",
     2,
     5,
     2,
     {{S1, A1, P1, E}, {S2, A2, P2, E}, {AD, P3, P4, P5, E}}},
    {"  ((Src1-ADSR1-Proc1-Proc2)+(Src2-ADSR2-Proc3-Proc4)",
     2,
     4,
     2,
     {{S1, A1, P1, P2, E}, {S2, A2, P3, P4, E}, {AD, E}}},
};

// An entry takes part when it is usable and has a way to get settings.
bool Drawable(std::uint32_t entry)
{
    // kCanRandomise plays no part here. The built-in noise entry, for example, allows presets but
    // is not usable, so it stays out of the pools until the list sets kUsable.
    return (entry & kUsable) != 0 && (entry & (kAllowPreset | kAllowRandom)) != 0 &&
           BuiltinEntryFor(EntryClass(entry)) != 0;
}

// Index = whole part of a draw between 0 and the pool size, held to the
// pool.
std::uint32_t DrawFrom(std::vector<std::uint32_t> const& pool)
{
    // The pool must not be empty, since there would be no valid index to clamp to; DrawPlan checks
    // both pools before drawing.
    const int size = static_cast<int>(pool.size());
    const float x = GetRandomValueBetween(0.0f, static_cast<float>(size), nullptr);
    int index = std::isfinite(x) ? static_cast<int>(x) : 0;
    // The draw may equal the upper bound: with 5 entries, 5.0 truncates to 5 and is held to 4,
    // while 3.7 gives 3.
    index = std::clamp(index, 0, size - 1);
    return pool[static_cast<size_t>(index)];
}

} // namespace

int CountBuiltinEntries()
{
    return kBuiltinCount;
}

std::uint32_t BuiltinEntryAt(int index)
{
    return index >= 0 && index < kBuiltinCount ? kBuiltinEntries[index] : 0;
}

std::uint32_t BuiltinEntryFor(int classID)
{
    // A linear search that returns the first match, so a class should appear once in the table.
    // The returned 0 doubles as the test for classes that generation does not know.
    for (std::uint32_t entry : kBuiltinEntries)
        if (EntryClass(entry) == classID)
            return entry;
    return 0;
}

bool IsSourceClass(int classID)
{
    switch (classID) {
    case kClassSourcePartials:
    case kClassSimpleWaveforms:
    case kClassNoise:
    case kClassNoisePartials:
    case kClassWaveformsWithTimeline:
    case kClassFrequencyModulator:
        return true;
    default:
        return false;
    }
}

void CompleteGenerationList(TArray<std::uint32_t>& list)
{
    // Runs backwards so that removing an item does not shift the ones still to be visited.
    for (int i = list.CountItems() - 1; i >= 0; i--)
        if (BuiltinEntryFor(EntryClass(list[i])) == 0)
            list.RemoveItem(i);
    for (std::uint32_t builtin : kBuiltinEntries) {
        bool found = false;
        for (int i = 0; i < list.CountItems(); i++) {
            if (EntryClass(list[i]) == EntryClass(builtin)) {
                // Only bit 28 is taken from the table; the user's usable, dice and hear choices in
                // the other flags survive. The search stops at the first entry of the class, so a
                // later duplicate would keep its old bit; ReadGenerationList lets no duplicates
                // through.
                list[i] = (list[i] & ~kCanRandomise) | (builtin & kCanRandomise);
                found = true;
                break;
            }
        }
        // A missing class arrives with its built-in defaults at the end of the list, so existing
        // entries keep their order.
        if (!found)
            list.AddItem(builtin);
    }
}

int ReadGenerationList(void const* data, std::size_t size, TArray<std::uint32_t>& list)
{
    list.SetCount(0);
    // Tested before the null check, so a null pointer with length 0 counts as a clean, empty item.
    if (size == 0)
        return 0;
    // The limit applies to whole entries: 4100 bytes make 1025 entries and are refused, while 4099
    // bytes make 1024, which are read and then reported as damaged for the 3 bytes left over.
    if (data == nullptr || size / 4 > kMaxStoredEntries)
        return -1;
    const std::size_t count = size / 4;
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (std::size_t i = 0; i < count; i++) {
        std::uint32_t entry = 0;
        // Copied through memcpy because the stored bytes need not be aligned for a 32-bit read.
        std::memcpy(&entry, bytes + i * 4, sizeof entry);
        entry &= kClassMask | kFlagMask;
        const int classID = EntryClass(entry);
        if (BuiltinEntryFor(classID) == 0)
            continue;
        // The first entry of a class wins; later ones are dropped whatever their flags.
        bool repeated = false;
        for (int j = 0; j < list.CountItems() && !repeated; j++)
            repeated = EntryClass(list[j]) == classID;
        if (!repeated)
            list.AddItem(entry);
    }
    // A trailing fragment is reported only after the whole entries were kept: 10 bytes yield up to
    // two entries and -1.
    return size % 4 == 0 ? 0 : -1;
}

void WriteGenerationList(TArray<std::uint32_t> const& list, PBuffer& buffer)
{
    // Entries are added to whatever the buffer already holds; it is not emptied here.
    for (int i = 0; i < list.CountItems(); i++)
        buffer += static_cast<unsigned int>(list[i]);
}

Configuration const& ConfigurationAt(int index)
{
    // Clamping means that -1, the answer for an empty mask, would select the first configuration.
    // Callers for whom that matters must test the index themselves, as BuildSound does.
    return kConfigurations[std::clamp(index, 0, kConfigurationCount - 1)];
}

int ChooseConfiguration(int mask, float draw)
{
    mask &= kAllConfigurations;
    int count = 0;
    for (int bit = 0; bit < kConfigurationCount; bit++)
        count += (mask >> bit) & 1;
    if (count == 0)
        return -1;
    int k = std::isfinite(draw) ? static_cast<int>(draw) : 0;
    // Covers a draw equal to the count. With bits 1, 2 and 4 set the count is 3, so a draw of 3.0
    // becomes 2 and picks bit 4, the same as a draw of 2.7.
    k = std::clamp(k, 0, count - 1);
    for (int bit = 0; bit < kConfigurationCount; bit++) {
        if (((mask >> bit) & 1) == 0)
            continue;
        // k counts down over set bits only, so the result is the position of the bit in the mask
        // and not its rank among the set ones.
        if (k-- == 0)
            return bit;
    }
    return -1;
}

float IndexByPercent(float fraction, int count)
{
    if (fraction < 0.0f)
        return 0.0f;
    // Keeps a fraction of 1.0 from producing an index equal to count. With 8 items, 0.5 gives 4
    // and 1.0 gives 7. A count of 0 can give -1 here, which ModulePresets::At answers with null.
    if (fraction > 0.999f)
        return static_cast<float>(count - 1);
    return std::floor(static_cast<float>(count) * fraction);
}

char const* PlanFailureMessage(int status)
{
    switch (status) {
    case kNoConfigurations:
        return "No valid configurations?";
    case kNoSources:
        return "No sources to choose from?";
    case kNoModules:
        return "No modules to choose from?";
    default:
        return nullptr;
    }
}

int DrawPlan(int mask, TArray<std::uint32_t> const& list, Plan& plan)
{
    // Clears the caller's plan first, so a refused draw leaves configuration at -1 and BuildSound
    // rejects it.
    plan = Plan();
    mask &= kAllConfigurations;
    if (mask == 0)
        return kNoConfigurations;

    // The pools are checked before the configuration is drawn, so that a
    // refusal draws nothing.
    std::vector<std::uint32_t> sources;
    std::vector<std::uint32_t> modifiers;
    // The built-in envelope stands in when the list has none. An envelope entry in the list
    // replaces it without the Drawable test, because each configuration needs an envelope even
    // when its entry is switched off.
    std::uint32_t envelope = BuiltinEntryFor(kClassADSREnvelope);
    for (int i = 0; i < list.CountItems(); i++) {
        const std::uint32_t entry = list[i];
        const int classID = EntryClass(entry);
        if (classID == kClassADSREnvelope) {
            envelope = entry;
            continue;
        }
        if (!Drawable(entry))
            continue;
        (IsSourceClass(classID) ? sources : modifiers).push_back(entry);
    }
    if (sources.empty())
        return kNoSources;
    if (modifiers.empty())
        return kNoModules;

    // The number of set bits is the upper bound of the draw; ChooseConfiguration counts them again
    // to turn the draw into a bit.
    int count = 0;
    for (int bit = 0; bit < kConfigurationCount; bit++)
        count += (mask >> bit) & 1;
    const float x = GetRandomValueBetween(0.0f, static_cast<float>(count), nullptr);
    plan.configuration = ChooseConfiguration(mask, x);
    Configuration const& configuration = ConfigurationAt(plan.configuration);
    // Entries are drawn with replacement, so both sources, or several modifiers, can be of the
    // same class. Configuration, sources and modifiers are drawn in this order; changing it would
    // give other plans for the same random state.
    for (int i = 0; i < configuration.sources; i++)
        plan.sources.push_back(DrawFrom(sources));
    for (int i = 0; i < configuration.modifiers; i++)
        plan.modifiers.push_back(DrawFrom(modifiers));
    plan.envelope = envelope;
    return kPlanReady;
}

ModulePresets ModulePresets::CopyFor(Plan const& plan, ProcessorPresetDB const* database)
{
    ModulePresets copies;
    if (database == nullptr)
        return copies;
    std::vector<int> classes;
    for (std::uint32_t entry : plan.sources)
        classes.push_back(EntryClass(entry));
    for (std::uint32_t entry : plan.modifiers)
        classes.push_back(EntryClass(entry));
    // Added unconditionally, as the plan keeps its envelope apart from the drawn modules.
    classes.push_back(kClassADSREnvelope);
    for (int id : classes) {
        // A class drawn more than once is copied once.
        bool known = false;
        for (Class const& copied : copies.fClasses)
            known = known || copied.id == id;
        if (known)
            continue;
        Class copied;
        copied.id = id;
        TList<ProcessorPreset*> stored;
        database->GetProcessorPresets(ProcessorNameByID(static_cast<ProcessorClass>(id)), stored);
        for (int i = 0; i < stored.CountItems(); i++) {
            if (stored.ItemAt(i) == nullptr)
                continue;
            // The record's bytes, as a reader takes them from the start.
            PBuffer record;
            record += stored.ItemAt(i)->data;
            copied.records.push_back(std::move(record));
        }
        // Stored even when no records were found; Count then gives 0, just as for a class that was
        // not copied.
        copies.fClasses.push_back(std::move(copied));
    }
    return copies;
}

int ModulePresets::Count(int classID) const
{
    for (Class const& copied : fClasses)
        if (copied.id == classID)
            return static_cast<int>(copied.records.size());
    return 0;
}

PBuffer const* ModulePresets::At(int classID, int index) const
{
    // The pointer refers to storage inside this object, so it is valid only as long as the object
    // lives.
    for (Class const& copied : fClasses)
        if (copied.id == classID && index >= 0 && index < static_cast<int>(copied.records.size()))
            return &copied.records[static_cast<size_t>(index)];
    return nullptr;
}

void ApplyModuleSettings(Sound* sound, PartialProcessor* module, std::uint32_t entry,
                         ModulePresets const* presets)
{
    if (sound == nullptr || module == nullptr)
        return;
    // The presets are looked up by the module's own class; the entry contributes only its flags.
    const int classID = module->processor_class;
    const int count = presets != nullptr ? presets->Count(classID) : 0;

    auto applyRandomPreset = [&] {
        // The draw happens even when there are no presets. At then returns null and the module
        // keeps the settings it was created with.
        const float r = rndflt_local(nullptr);
        const int index = static_cast<int>(IndexByPercent(r, count));
        PBuffer const* record = presets != nullptr ? presets->At(classID, index) : nullptr;
        if (record == nullptr)
            return;
        // A copy: reading moves the cursor, and another module of the class
        // may take the same record.
        PBuffer data;
        data += *record;
        (void)sound->UnflattenProcessorPreset(module, data);
    };
    auto generate = [&] {
        // The lock ends with this lambda, so the mutex is free again by the time applyRandomPreset
        // runs as the fallback.
        std::lock_guard<std::mutex> lock(sound->mutex);
        return module->Generate();
    };

    const bool preset = (entry & kAllowPreset) != 0;
    const bool random = (entry & kAllowRandom) != 0;
    if (preset && random) {
        // With both ways allowed, one draw picks between them at even odds. The preset half falls
        // back to Generate when the class has no presets, and the other half falls back to a
        // preset when Generate reports false, so a module is left as created only when neither way
        // works.
        if (rndflt_local(nullptr) < 0.5f) {
            if (count > 0)
                applyRandomPreset();
            else
                (void)generate();
        } else if (!generate()) {
            applyRandomPreset();
        }
    } else if (preset) {
        // For preset-only entries Generate is not tried, even if the class has no stored presets.
        applyRandomPreset();
    } else if (!generate()) {
        applyRandomPreset();
    }
}

Sound* BuildSound(Plan const& plan, ProcessorPresetDB const* database, int samplingRate,
                  Tuning* tuning, float* tempo)
{
    // The copy is made on the calling thread, which must therefore be the one that owns the
    // database.
    const ModulePresets presets = ModulePresets::CopyFor(plan, database);
    return BuildSound(plan, &presets, samplingRate, tuning, tempo);
}

Sound* BuildSound(Plan const& plan, ModulePresets const* presets, int samplingRate, Tuning* tuning,
                  float* tempo)
{
    Configuration const& configuration = ConfigurationAt(plan.configuration);
    // The sizes are checked because the loops below index the plan by the configuration's counts.
    // A default Plan fails on its index of -1, which ConfigurationAt alone would have turned into
    // 0.
    if (plan.configuration < 0 || static_cast<int>(plan.sources.size()) != configuration.sources ||
        static_cast<int>(plan.modifiers.size()) != configuration.modifiers)
        return nullptr;

    // The modules in creation order: sources, envelopes, modifiers; each
    // with the entry whose flags its settings follow.
    struct Made {
        Slot slot;
        PartialProcessor* module;
        std::uint32_t entry;
    };
    // A module that could not be made is recorded as null and the remaining ones are still
    // created; the failure is dealt with once, after the Adder.
    std::vector<Made> made;
    bool failed = false;
    auto make = [&](Slot slot, int classID, std::uint32_t entry) {
        PartialProcessor* module = CreateProcessorForClass(static_cast<ProcessorClass>(classID));
        failed = failed || module == nullptr;
        made.push_back({slot, module, entry});
    };
    // The slot is computed by adding to the first one, so the numbered slots of each kind must
    // stay consecutive in the Slot enum.
    for (int i = 0; i < configuration.sources; i++)
        make(static_cast<Slot>(kSlotSource1 + i), EntryClass(plan.sources[size_t(i)]),
             plan.sources[size_t(i)]);
    // Two envelopes are separate modules sharing one entry, so each gets its own settings under
    // the same flags.
    for (int i = 0; i < configuration.envelopes; i++)
        make(static_cast<Slot>(kSlotEnvelope1 + i), kClassADSREnvelope, plan.envelope);
    for (int i = 0; i < configuration.modifiers; i++)
        make(static_cast<Slot>(kSlotModifier1 + i), EntryClass(plan.modifiers[size_t(i)]),
             plan.modifiers[size_t(i)]);
    // Kept out of the made list, because it has no entry and the settings loop must pass it by.
    PartialProcessor* adder =
        configuration.sources > 1 ? CreateProcessorForClass(kClassAdder) : nullptr;
    failed = failed || (configuration.sources > 1 && adder == nullptr);
    // No module has joined a queue yet, so releasing them here is the whole cleanup. This is why
    // creation finishes before the sound is constructed.
    if (failed) {
        for (Made const& m : made)
            if (m.module != nullptr)
                m.module->Release();
        if (adder != nullptr)
            adder->Release();
        return nullptr;
    }
    auto moduleFor = [&](Slot slot) -> PartialProcessor* {
        if (slot == kSlotAdder)
            return adder;
        for (Made const& m : made)
            if (m.slot == slot)
                return m.module;
        return nullptr;
    };

    auto* sound = new Sound();
    sound->SetSamplingRate(samplingRate);
    sound->SetTuning(tuning);
    sound->SetTempoRef(tempo);
    sound->SetMaximumPolyphony(Sound::kDefaultPolyphony);

    // Indexed by table position and left null for empty queues, so the Adder step below can find
    // the two source branches.
    ProcessorQueue* queues[3] = {};
    for (int q = 0; q < 3; q++) {
        if (configuration.queues[q][0] == kSlotEnd)
            continue;
        auto* queue = new ProcessorQueue();
        for (int s = 0; configuration.queues[q][s] != kSlotEnd; s++)
            queue->AddProcessor(moduleFor(configuration.queues[q][s]), nullptr);
        sound->AddProcessorQueue(queue);
        queues[q] = queue;
    }
    // Joins the end of each branch to the Adder, so the whole branch, its modifiers included,
    // feeds the third queue. It runs once the queues are filled, when LastProcessor is the
    // branch's final module.
    if (adder != nullptr) {
        for (int q = 0; q < 2; q++)
            if (queues[q] != nullptr)
                (void)sound->ConnectProcessors(adder, queues[q]->LastProcessor());
    }

    // Settings come last, when each module already has its place in the sound whose mutex and
    // preset reader they use. The draws follow creation order: sources, envelopes, modifiers.
    for (Made const& m : made)
        ApplyModuleSettings(sound, m.module, m.entry, presets);
    return sound;
}

float GainForPeak(float peak)
{
    const float lowest = dBToGain(kMinGaindB, -100.0f);
    const float highest = dBToGain(kMaxGaindB, -100.0f);
    // Written as a negation so that NaN is treated like silence too.
    if (!(peak > 0.0f))
        return highest;
    // A peak of 0.425 gives a gain of 2, about +6 dB. The upper limit takes hold for peaks below
    // roughly 0.21, the lower one for peaks above 85.
    return std::clamp(kTargetPeak / peak, lowest, highest);
}

float MeasurePresetGain(Sound* sound, std::atomic<bool> const* cancel, float* peakOut)
{
    // Set before the early returns, so a run that is refused or cancelled reports a peak of 0.
    if (peakOut != nullptr)
        *peakOut = 0.0f;
    if (sound == nullptr)
        return GainForPeak(0.0f);
    if (sound->GetSoundManager() != nullptr)
        return 1.0f;
    const int rate = sound->sampling_rate;
    // Frames per take, for example 220500 at 44100 Hz. The wide type also carries the running time
    // across takes.
    const long long total = rate > 0 ? static_cast<long long>(kLevelSeconds) * rate : 0;
    if (total <= 0)
        return GainForPeak(0.0f);

    // The stage: attaching gives the sound the stage's tuning, tempo and
    // volume in place of its own, which it gets back when it leaves.
    Tuning* tuning = sound->tuning;
    float* tempo = sound->tempo_ref;
    float* volume = sound->volume_ref;
    // The stage is local to this function, so leave must run on each path out once the sound is
    // attached; otherwise the sound would go on referring to tuning, tempo and volume that end
    // with the stage.
    SoundManager stage;
    stage.SetSamplingRate(rate);
    // Copies the value, so the caller's tuning object is not the one in use during the
    // measurement. With no tuning set, the stage keeps its own default.
    if (tuning != nullptr)
        stage.tuning = *tuning;
    if (tempo != nullptr)
        stage.tempo = *tempo;
    auto* channel = new SoundChannel(0, sound);
    stage.AddChannel(channel);
    // The sound leaves the stage silent, to start so wherever it goes.
    auto leave = [&] {
        Sound* back = stage.TakeSound(channel);
        (void)back; // `sound` itself
        sound->SetTuning(tuning);
        sound->SetTempoRef(tempo);
        sound->SetVolumeRef(volume);
    };

    constexpr int kSlice = 100;
    constexpr std::uint32_t kNotes[] = {60, 64, 67};
    constexpr std::uint32_t kVelocity = 127;
    // Notes reach the stage as MIDI, stamped with the time of the slice
    // about to be rendered: the MIDI state then holds their velocity.
    auto send = [&](std::uint32_t status, long long time, int take) {
        stage.current_time.store(static_cast<std::uint64_t>(time), std::memory_order_relaxed);
        // The last take uses the first note alone. Note-ons and note-offs go through the same
        // count, so the notes that were started are the ones released.
        const int notes = take == kLevelTakes - 1 ? 1 : 3;
        for (int n = 0; n < notes; n++)
            stage.HandleExternalMIDIEvent(status | kNotes[n] << 8 | kVelocity << 16);
    };
    float takes[kLevelTakes] = {};
    float slice[kSlice];
    for (int take = 0; take < kLevelTakes; take++) {
        float highest = 0.0f;
        float lowest = 0.0f;
        // Time runs on from take to take instead of restarting: at 44100 Hz the second take begins
        // at frame 220500.
        const long long start = take * total;
        send(0x90, start, take);
        for (long long done = 0; done < total; done += kSlice) {
            // Polled once per slice, so a cancel waits for at most 100 frames of rendering.
            // Relaxed order is enough, as the flag guards no other data. The negative result
            // cannot be mistaken for a gain, which is always above zero.
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                leave();
                return -1.0f;
            }
            // The last slice is shorter when the total is no multiple of 100: at 11025 Hz a take
            // has 55125 frames and ends with a slice of 25.
            const int count = static_cast<int>(std::min<long long>(kSlice, total - done));
            // True once per take, for the final slice. The note-offs go out before it is rendered,
            // so the peak includes the start of the release.
            if (total - done <= kSlice)
                send(0x80, start + done, take);
            stage.RenderFloat(static_cast<std::uint64_t>(start + done), count, slice);
            for (int i = 0; i < count; i++) {
                // The running value is the first argument on purpose: comparisons with NaN are
                // false, so a NaN sample leaves both extremes unchanged.
                highest = std::max(highest, slice[i]);
                lowest = std::min(lowest, slice[i]);
            }
        }
        // The release tail is of no use; the next take starts on voices
        // that played, as a player's next chord does.
        sound->AllSoundsOff();
        takes[take] = std::max(std::fabs(highest), std::fabs(lowest));
    }
    leave();
    // The two chords' difference stands for how far a sound with random
    // parts strays from take to take: a sound that plays alike every time
    // gets the largest take's peak.
    float peak = 0.0f;
    for (float take : takes)
        peak = std::max(peak, take);
    // Takes of 0.5, 0.4 and 0.3 give 0.5 + 0.1 = 0.6, hence a gain of about 1.42. The single-note
    // take can raise the maximum but has no part in the difference, since it plays other notes
    // than the chords.
    peak += std::fabs(takes[0] - takes[1]);
    if (peakOut != nullptr)
        *peakOut = peak;
    return GainForPeak(peak);
}

} // namespace preset_generation
