/*
 * Pairs a value box in Hertz with a menu of the 128 MIDI notes. The box alone stores the
 * frequency: Frequency reads it from there, and NotePicked writes a note's frequency into it and
 * reads it back. Two paths lead to fChangeFunction, the box's own callback for changes made in it
 * and NotePicked for the menu. Both test the function first, so an entry without one still works.
 */
#include "editor/controls/UIFrequencyEntry.h"

#include "engine/sound/Tuning.h"
#include "framework/ApplicationKit/DataItem.h"
#include "ui/widgets/UIValueMenu.h"
#include "ui/widgets/UIValueSelector.h"

#include <array>
#include <string>

namespace
{

constexpr int kNoteMenuFlags = 9;
constexpr float kCentsPerOctave = 1200.0f;
constexpr const char* kTunedHelp = "MIDI note frequency. The current tuning is used.";
constexpr const char* kPlainHelp = "MIDI note frequency";

// The note menu is a square button (its width from its height), then ten
// pixels wider.
constexpr UILayoutRule kSquareRule = UI_SET_PREFW | UI_SET_MINW | UI_SET_MAXW | UI_TO_PREFH;
constexpr UILayoutRule kWiderRule =
    UI_SET_PREFW | UI_SET_MINW | UI_SET_MAXW | UI_TO_PREFW | UI_RULE_ADD;
static_assert(kSquareRule == 0x0D20 && kWiderRule == 0x0D12);

// Built on the first call and then kept for the life of the program, so the pointers NoteName
// hands out stay valid.
const std::array<std::string, 128>& FrequencyEntryNoteNames()
{
    static const std::array<std::string, 128> names = [] {
        const char* const sharps[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
        const char* const flats[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                       "Gb", "G",  "Ab", "A",  "Bb", "B"};
        std::array<std::string, 128> table;
        for (int n = 0; n < 128; n++) {
            // MIDI octaves start at -1: note 0 gives 0 / 12 - 1 = -1, "C-1", and note 69 gives 5 -
            // 1 = 4, "A4".
            const std::string octave = std::to_string(n / 12 - 1);
            const int pitchClass = n % 12;
            std::string name = sharps[pitchClass] + octave;
            // A second character marks a sharp, which also gets its flat name: note 61 has pitch
            // class 1 and becomes "C#4/Db4".
            if (sharps[pitchClass][1] != '\0')
                name += "/" + (flats[pitchClass] + octave);
            table[std::size_t(n)] = name;
        }
        return table;
    }();
    return names;
}

} // namespace

UIFrequencyEntry::UIFrequencyEntry(float frequency, const char* helpText, Tuning* tuning)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fTuning(tuning)
{
    fValueBox = CreateValueSelector<float>(nullptr, kMinimumFrequency, kMaximumFrequency, 0.001f,
                                           1.0f, "%.3f", "Hz", helpText);
    fValueBox->SetValue(frequency);
    fValueBox->fChangedFunction = [this](UIValueSelector<float>* box) {
        // A data item on the box takes precedence over the box's own field as the source of the
        // reported value.
        const float value = box->fDataItem != nullptr ? box->fDataItem->GetFloat() : box->fValue;
        if (fChangeFunction)
            fChangeFunction(value);
    };

    fNoteMenu = new UIUniversalMenu<int>(kNoteMenuFlags);
    fNoteMenu->AddLayoutRule(kSquareRule, 0);
    // Each entry's value is its note number, so the menu's Value can go to NotePicked as it is.
    for (int n = 0; n < 128; n++)
        fNoteMenu->AddEntry(NoteName(n), n);
    fNoteMenu->SetValue(0);
    fNoteMenu->SetLabel(kMenuLabel, false);
    fNoteMenu->SetHelpText(tuning != nullptr ? kTunedHelp : kPlainHelp);
    fNoteMenu->AddLayoutRule(kWiderRule, 10);
    fNoteMenu->OnSelection([this](UIUniversalMenu<int>* menu) { NotePicked(menu->Value()); });

    AddElement(fValueBox);
    AddElement(fNoteMenu);
}

UIFrequencyEntry::~UIFrequencyEntry() = default;

float UIFrequencyEntry::Frequency() const
{
    return fValueBox->fValue;
}

const char* UIFrequencyEntry::NoteName(int note)
{
    if (note < 0 || note > 127)
        return nullptr;
    return FrequencyEntryNoteNames()[std::size_t(note)].c_str();
}

void UIFrequencyEntry::NotePicked(int note)
{
    // Declared outside the locked block so that the value outlives the lock and can be reported
    // after its release.
    float value = 0;
    {
        UIViewLock lock(fWindow);
        const float frequency = fTuning != nullptr
                                    ? fTuning->GetFrequencyForNote(note, kCentsPerOctave)
                                    : Tuning().GetFrequencyForNote(note, kCentsPerOctave);
        fValueBox->SetValue(frequency);
        // The box's value, held in its range and its three decimals, is the
        // entry's value: a tuning may give a note past 192 kHz.
        value = fValueBox->fValue;
        fNoteMenu->SetLabel(kMenuLabel, true);
    }
    if (fChangeFunction)
        fChangeFunction(value);
}
