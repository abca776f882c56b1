/*
 * A button that holds one value and shows it in its caption: an item of a given menu, a number in
 * an integer or float range, or a row of a table of names and values. The setters clamp or snap
 * what they are given, keep fCurrent on the matching table row, and rebuild the caption. Arrow
 * presses, the wheel, a menu built from the table and a typed entry change the value, and the
 * result goes out as a change function, then a posted message or a hook. Menus, pauses and
 * callbacks can outlast the selector, so code that runs after them looks it up again through fLink
 * and the window's HasElement.
 */
#include "ui/widgets/UIMenuSelector.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PTime.h"
#include "framework/KernelKit/TimerThread.h"
#include "framework/UtilityKit/PNumberFormat.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITypedEntry.h"
#include "ui/widgets/UIValueText.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr int kMenuSelectorEditOptions = 0x603;

// Index 0 reads "I", so index i is the numeral for i + 1.
const char* const kMenuSelectorNumerals[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                               "VII", "VIII", "IX",  "X",  "XI", "XII"};
// The sharp and flat tables run in parallel by semitone from C: index 1 is "C#" here and "Db"
// below, while index 2 is "D" in both. Code that shows both spellings relies on equal strings to
// spot the naturals.
const char* const kMenuSelectorSharpClasses[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                   "F#", "G",  "G#", "A",  "A#", "B"};
const char* const kMenuSelectorFlatClasses[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                  "Gb", "G",  "Ab", "A",  "Bb", "B"};

// Copies at most size - 1 bytes of `text` (null: empty) without ending
// inside a UTF-8 sequence.
void MenuSelectorCopyCut(char* out, std::size_t size, const char* text)
{
    if (text == nullptr)
        text = "";
    std::size_t length = std::strlen(text);
    if (length > size - 1) {
        // A byte of the form 10xxxxxx continues a character, so the cut moves back until it stands
        // on a byte that starts one. With size 4 and "abé" (61 62 C3 A9) the length goes from 4 to
        // 3, text[3] is A9, so it drops to 2 and "ab" is copied. The size must be at least 1 for
        // the closing zero.
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// "a: b", or the other alone when one of them is empty.
PString MenuSelectorJoin(const char* a, const char* b)
{
    if (a == nullptr || a[0] == '\0')
        return PString(b != nullptr ? b : "");
    if (b == nullptr || b[0] == '\0')
        return PString(a);
    return PString((std::string(a) + ": " + b).c_str());
}

// The numbers in a display format, through the safe formatter; empty for a
// format it refuses.
PString MenuSelectorFormat(const char* format, double first, double second, int count)
{
    const PFormatArgument arguments[2] = {PFormatArgument::Number(first),
                                          PFormatArgument::Number(second)};
    char text[256];
    std::size_t length = 0;
    const int status = p_format_numbers(text, sizeof text, format, arguments, count,
                                        PNumberFormatRules{}, &length);
    // A clipped result counts as success, so a text too long for the buffer is shown cut instead
    // of vanishing from the caption.
    if (status != kNumberFormatOK && status != kNumberFormatClipped)
        return PString();
    return PString(text);
}

// A leading dash marks a row that is no value: GenerateMenu turns "-" into a separator and
// "-Title" into a disabled heading, and StepEntries passes over both.
bool MenuSelectorIsDashName(const char* name)
{
    return name[0] == '-';
}

// Callers do their sums in 64 bits and narrow here, so a step past the end stops there: 2147483647
// + 1 gives 2147483647 instead of overflowing.
std::int32_t MenuSelectorSaturate(long long value)
{
    return std::int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// The typed entry's end reaches the selector through this: `selector` is
// cleared by the destructor, which runs under the view lock when the
// selector is in a window, so a holder of the view lock that finds it set
// may use it until it lets go.
struct UIMenuSelector::Link {
    // Atomic because it is also read without the view lock, after callbacks and in the retry task
    // of a typed entry.
    std::atomic<UIMenuSelector*> selector{nullptr};
    // Kept in the link rather than in the selector, so it stays alive as long as a callback holds
    // the link.
    UITypedEntry entry;
};

// Shared by the selector and its wheel task: the task puts the arrow out
// only while the link still names the selector. Used under the view lock.
struct UIMenuSelector::HighlightLink {
    // Null once the task is cancelled; the task then finds nothing to put out and ends at its next
    // run.
    std::atomic<UIMenuSelector*> selector{nullptr};
};

// --- construction --------------------------------------------------------------------

UIMenuSelector::UIMenuSelector(const char* label, const char* title, UIPopUp* menu, int flags,
                               Hook hook, PFont*)
    : UIButton(label, static_cast<PMessage*>(nullptr), nullptr)
{
    // UIButton is given no message of its own: clicks are handled in MouseDown and reports go out
    // through this class's own channels.
    Construct(label, title, menu, flags);
    fHook = hook;
}

UIMenuSelector::UIMenuSelector(const char* label, const char* title, UIPopUp* menu, int flags,
                               ChangeFunction function, PFont*)
    : UIButton(label, static_cast<PMessage*>(nullptr), nullptr)
{
    Construct(label, title, menu, flags);
    fChange = std::move(function);
}

void UIMenuSelector::Construct(const char* label, const char* title, UIPopUp* menu, int flags)
{
    fFlags = flags;
    // Moves the flags up three bits and lets through just what kBoxSpansFrame covers, so the other
    // constructor flags cannot switch on button behaviours by accident. The shift is done
    // unsigned, so a high flag cannot overflow.
    SetBehaviour(static_cast<long long>((unsigned(flags) * 8u) & kBoxSpansFrame));
    SetLayout(kValueLook);
    SetFlags((Flags() & ~UI_ADJUST_MINIMUM_WIDTH) | UI_ADJUST_MINIMUM_HEIGHT);
    MenuSelectorCopyCut(fLabel, sizeof fLabel, label);
    MenuSelectorCopyCut(fTitle, sizeof fTitle, title);
    // fMenu is not null from here on, which the rest of the code relies on. The selector owns it,
    // including one passed in, until GenerateMenu or the destructor hands it to fShownMenus.LetGo.
    fMenu = menu != nullptr ? menu : new UIPopUp();
    fLink = std::make_shared<Link>();
    fLink->selector.store(this);
}

UIMenuSelector::~UIMenuSelector()
{
    // Cleared before anything else is torn down, so that a callback or retry that still holds the
    // link finds no selector.
    fLink->selector.store(nullptr);
    CancelHighlightTask();
    DropOwnEdit();
    // The true reports that the owner is going: a ShowMenu still waiting in Go2 sees ownerGone
    // when it returns and leaves without touching a member.
    fShownMenus.LetGo(fMenu, true);
}

void UIMenuSelector::DetachedFromWindow()
{
    // The wheel task and the typed entry both work on the window being left, so they end before
    // the base class detaches. The link stays set, since the selector itself lives on.
    CancelHighlightTask();
    DropOwnEdit();
    UIButton::DetachedFromWindow();
}

void UIMenuSelector::SetNotificationMessage(PMessage* message)
{
    // The message is copied, so the caller keeps its own; null removes the one held. It is sent
    // only while no hook is set (see TakeChannels).
    fMessage = message != nullptr ? std::make_unique<PMessage>(*message) : nullptr;
}

// --- label and the given menu ------------------------------------------------------------

void UIMenuSelector::SetLabel(const char* label, const char* title)
{
    MenuSelectorCopyCut(fLabel, sizeof fLabel, label);
    // Without a title the label stands in, as already cut to fit fLabel.
    MenuSelectorCopyCut(fTitle, sizeof fTitle, title != nullptr ? title : fLabel);
    // Only a given menu gets its caption rebuilt here; the value kinds show the new label at their
    // next caption update.
    if (fKind == kMenuItems) {
        if (UIMenuItem* item = fMenu->ItemAt(fSelection))
            UIButton::SetLabel(MenuSelectorJoin(fTitle, item->Label().String()), true);
    }
}

void UIMenuSelector::SetSelection(int index)
{
    // The index is kept even when the menu has no such item; the caption and the mark then stay as
    // they were.
    fSelection = index;
    UIMenuItem* item = fMenu->ItemAt(index);
    if (item == nullptr)
        return;
    std::string text = item->Label().String();
    const std::size_t labelLength = std::strlen(fLabel);
    // OpenGivenMenu may have put the label in front of the item's text, and the title must replace
    // it, not follow it. With label "Mode" and title "M", "Mode: Fast" loses five characters, then
    // the space, and the caption reads "M: Fast". The first comparison fails for a text shorter
    // than the label, which keeps the second from starting past its end.
    if (labelLength > 0 && text.compare(0, labelLength, fLabel) == 0 &&
        text.compare(labelLength, 1, ":") == 0) {
        text.erase(0, labelLength + 1);
        if (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
    }
    UIButton::SetLabel(MenuSelectorJoin(fTitle, text.c_str()), true);
    // The old mark goes before the new one is set, so choosing the marked item again leaves it
    // marked.
    if (UIMenuItem* marked = fMenu->FindMarked())
        marked->SetMarked(false);
    item->SetMarked(true);
}

// --- ranges ------------------------------------------------------------------------------------

int UIMenuSelector::SetIntRange(std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                                bool plusSign)
{
    // A refused range changes nothing, the kind included.
    if (minimum > maximum)
        return -1;
    fKind = kIntRange;
    fIntMinimum = minimum;
    fIntMaximum = maximum;
    fIntStep = step;
    fPlusSign = plusSign;
    // Fits the value already held into the new range and rebuilds the caption: 50 becomes 10 when
    // the range is set to 0..10. It must follow the assignment of fKind, because SetInt ignores
    // kinds other than the integer ones.
    SetInt(fIntValue);
    return 0;
}

int UIMenuSelector::SetFloatRange(float minimum, float maximum, float step, const char* format,
                                  bool wholeSteps)
{
    // NaN is tested by name because each comparison with it is false, so minimum > maximum would
    // let it through. The length test is what lets the strcpy below fit.
    if (std::isnan(minimum) || std::isnan(maximum) || std::isnan(step) || minimum > maximum ||
        format == nullptr || std::strlen(format) >= sizeof fFloatFormat)
        return -1;
    // One number and nothing else: the format is checked against a value
    // before it is kept.
    const PFormatArgument probe = PFormatArgument::Number(0);
    char text[64];
    const int status =
        p_format_numbers(text, sizeof text, format, &probe, 1, PNumberFormatRules{}, nullptr);
    if (status != kNumberFormatOK && status != kNumberFormatClipped)
        return -1;
    fKind = kFloatRange;
    fFloatMinimum = minimum;
    fFloatMaximum = maximum;
    fFloatStep = step;
    std::strcpy(fFloatFormat, format);
    fWholeSteps = wholeSteps;
    // Clamps the value held into the new range, as SetIntRange does, once the kind, the bounds and
    // the format are all in place.
    SetFloat(fFloatValue);
    return 0;
}

// --- the table ------------------------------------------------------------------------------

int UIMenuSelector::Append(const char* name, const char* shortName, std::int32_t intValue,
                           float floatValue)
{
    // A full table drops the entry and answers its size, the same number the last successful
    // append gave.
    if (int(fEntries.size()) >= kMaxEntries)
        return kMaxEntries;
    Entry entry;
    MenuSelectorCopyCut(entry.name, sizeof entry.name, name);
    MenuSelectorCopyCut(entry.shortName, sizeof entry.shortName, shortName);
    entry.intValue = intValue;
    entry.floatValue = floatValue;
    fEntries.push_back(entry);
    // The menu is not rebuilt for each row; the next GenerateMenu does it once for the whole
    // table.
    fMenuOutdated = true;
    return int(fEntries.size());
}

int UIMenuSelector::AssignStringValuePair(const char* name, std::int32_t value,
                                          const char* shortName)
{
    fKind = kIntPairs;
    return Append(name, shortName, value, float(value));
}

int UIMenuSelector::AssignStringFloatValuePair(const char* name, float value)
{
    fKind = kFloatPairs;
    return Append(name, nullptr, 0, value);
}

int UIMenuSelector::AssignSpecialStringValuePair(const char* name, std::int32_t value)
{
    // Leaves fKind alone, unlike AssignStringValuePair, so in a range the row gives a name to one
    // value. With a range of 0..100 and "Off" at 0, SetInt(0) finds the row and the caption shows
    // "Off" instead of the number.
    return Append(name, nullptr, value, float(value));
}

int UIMenuSelector::AssignSpecialStringFloatValuePair(const char* name, float value)
{
    return Append(name, nullptr, 0, value);
}

PString UIMenuSelector::NoteName(int note, int noteStyle)
{
    // A note outside 0..127 has no place in the name tables; it gets an empty name.
    if (note < 0 || note > 127)
        return PString();
    const char* sharp = MIDINoteToString[std::size_t(note)];
    const char* flat = MIDINoteToStringb[std::size_t(note)];
    if (noteStyle == kSharps)
        return PString(sharp);
    // Both spellings are joined only where they differ, so a natural is not written twice. Styles
    // other than kSharps end up with the flat name below.
    if (noteStyle == kSharpsAndFlats && std::strcmp(sharp, flat) != 0)
        return PString((std::string(sharp) + "/" + flat).c_str());
    return PString(flat);
}

void UIMenuSelector::AssignMIDINotes(int first, int last, int, int noteStyle)
{
    // Starts a fresh table, whereas the twelve-row assigners below add to the rows already there.
    Reset();
    fKind = kIntPairs;
    // Makes SetNextValue walk to higher rows. Without the flag it walks towards row 0 and
    // SetPrevValue away from it.
    fFlags |= kTableRunsUp;
    // The bounds are cut to the valid notes: -5..200 gives 0..127, and a first above the last
    // gives no rows.
    for (int note = std::max(first, 0); note <= std::min(last, 127); note++)
        Append(NoteName(note, noteStyle).String(), nullptr, note, float(note));
}

void UIMenuSelector::AssignTwelveNotes(int noteStyle)
{
    fKind = kIntPairs;
    fFlags |= kTableRunsUp;
    for (int i = 0; i < 12; i++) {
        const char* sharp = kMenuSelectorSharpClasses[i];
        const char* flat = kMenuSelectorFlatClasses[i];
        std::string name = noteStyle == kSharps ? sharp : flat;
        // The name starts as the flat one for kSharpsAndFlats, so row 0 stays "C" and row 1
        // becomes "C#/Db".
        if (noteStyle == kSharpsAndFlats && std::strcmp(sharp, flat) != 0)
            name = std::string(sharp) + "/" + flat;
        Append(name.c_str(), nullptr, i, float(i));
    }
}

void UIMenuSelector::AssignTwelveScaleDegrees()
{
    fKind = kIntPairs;
    fFlags |= kTableRunsUp;
    for (int i = 0; i < 12; i++)
        Append(kMenuSelectorNumerals[i], nullptr, i, float(i));
}

void UIMenuSelector::AssignTwelveRelativeNotes()
{
    fKind = kIntPairs;
    fFlags |= kTableRunsUp;
    // The values run down from -2 for "I" to -13 for "XII". With kTableRunsUp set, the next value
    // is still the next row, so the numeral rises while the stored number falls.
    for (int i = 0; i < 12; i++)
        Append(kMenuSelectorNumerals[i], nullptr, -2 - i, float(-2 - i));
}

void UIMenuSelector::AssignTwelveRelativeNotesWithBs(int count)
{
    fKind = kIntPairs;
    fFlags |= kTableRunsUp;
    count = std::clamp(count, 0, 12);
    for (int k = 0; k < count; k++) {
        const std::string flat = std::string("b") + kMenuSelectorNumerals[k];
        Append(flat.c_str(), nullptr, -102 - k, float(-102 - k));
        Append(kMenuSelectorNumerals[k], nullptr, -2 - k, float(-2 - k));
    }
}

void UIMenuSelector::Reset()
{
    // fCurrent and fKind stay as they are; the HasEntry checks keep an index left over from the
    // old table from being read.
    fEntries.clear();
    fMenuOutdated = true;
}

// The pointer leads into the vector, so it holds only until the next Append or Reset.
auto UIMenuSelector::EntryAt(int index) const -> const Entry*
{
    return HasEntry(index) ? &fEntries[std::size_t(index)] : nullptr;
}

// --- values -----------------------------------------------------------------------------------

int UIMenuSelector::NearestIntEntry(std::int32_t value) const
{
    // The answer is -1 for an empty table. The comparison is strict, so a tie goes to the earlier
    // row: with rows at 0 and 10, the value 5 picks row 0. Distances are taken in 64 bits because
    // two 32-bit values can lie further apart than 32 bits hold.
    int best = -1;
    long long bestDistance = 0;
    for (std::size_t i = 0; i < fEntries.size(); i++) {
        const long long distance = std::llabs((long long)fEntries[i].intValue - value);
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

int UIMenuSelector::NearestFloatEntry(float value) const
{
    int best = -1;
    double bestDistance = 0;
    for (std::size_t i = 0; i < fEntries.size(); i++) {
        const double distance = std::fabs(double(fEntries[i].floatValue) - double(value));
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Needs an exact match, unlike the nearest search, because a range value between two named ones
// must show as a number. The first of several equal rows wins, and -1 means none.
int UIMenuSelector::LocateSpecialValueIndex(std::int32_t value) const
{
    for (std::size_t i = 0; i < fEntries.size(); i++)
        if (fEntries[i].intValue == value)
            return int(i);
    return -1;
}

// Compares floats exactly, so a value reached by steps shows a row's name only when it lands on
// the row's number to the last bit.
int UIMenuSelector::LocateSpecialValueIndex(float value) const
{
    for (std::size_t i = 0; i < fEntries.size(); i++)
        if (fEntries[i].floatValue == value)
            return int(i);
    return -1;
}

// Pairs snap to the nearest row and a range clamps: with rows at 0 and 10, SetInt(7) picks the row
// at 10. An empty pair table keeps fCurrent, and the other kinds ignore the call.
void UIMenuSelector::SetInt(std::int32_t value)
{
    if (fKind == kIntPairs) {
        const int nearest = NearestIntEntry(value);
        if (nearest >= 0)
            fCurrent = nearest;
    } else if (fKind == kIntRange) {
        fIntValue = std::clamp(value, fIntMinimum, fIntMaximum);
        // Becomes -1 when no row names the value, which makes UpdateCaption print the number.
        fCurrent = LocateSpecialValueIndex(fIntValue);
    } else {
        return;
    }
    UpdateCaption();
}

void UIMenuSelector::SetFloat(float value)
{
    // NaN would pass through the clamp, stay as the value and spoil each later step.
    if (std::isnan(value))
        return;
    if (fKind == kFloatPairs) {
        const int nearest = NearestFloatEntry(value);
        if (nearest >= 0)
            fCurrent = nearest;
    } else if (fKind == kFloatRange) {
        fFloatValue = std::clamp(value, fFloatMinimum, fFloatMaximum);
        fCurrent = LocateSpecialValueIndex(fFloatValue);
    } else {
        return;
    }
    UpdateCaption();
}

void UIMenuSelector::SetAssignedInt(std::int32_t value)
{
    // Works on the table whatever the kind is and leaves fIntValue alone, so in a range it moves
    // the row and the caption without changing what GetInt answers.
    const int nearest = NearestIntEntry(value);
    if (nearest >= 0)
        fCurrent = nearest;
    UpdateEntryCaption();
}

void UIMenuSelector::SetAssignedFloat(float value)
{
    if (std::isnan(value))
        return;
    const int nearest = NearestFloatEntry(value);
    if (nearest >= 0)
        fCurrent = nearest;
    UpdateEntryCaption();
}

std::int32_t UIMenuSelector::GetInt() const
{
    // Each getter answers for its own two kinds; asked of another kind, or of a pair table without
    // a current row, it gives 0.
    if (fKind == kIntPairs)
        return GetAssignedIntValue();
    return fKind == kIntRange ? fIntValue : 0;
}

float UIMenuSelector::GetFloat() const
{
    if (fKind == kFloatPairs)
        return GetAssignedFloatValue();
    return fKind == kFloatRange ? fFloatValue : 0;
}

std::int32_t UIMenuSelector::GetAssignedIntValue() const
{
    return HasEntry(fCurrent) ? fEntries[std::size_t(fCurrent)].intValue : 0;
}

float UIMenuSelector::GetAssignedFloatValue() const
{
    return HasEntry(fCurrent) ? fEntries[std::size_t(fCurrent)].floatValue : 0;
}

void UIMenuSelector::StepEntries(bool towardsHigher)
{
    const int direction = towardsHigher ? 1 : -1;
    const int count = int(fEntries.size());
    // Goes on past dash rows to the next real one: from row 0 of "A", "-", "B", stepping up lands
    // on row 2. When no real row is left that way, fCurrent stays. A current row of -1 steps up to
    // row 0 but cannot step down.
    for (int i = fCurrent + direction; i >= 0 && i < count; i += direction) {
        if (!MenuSelectorIsDashName(fEntries[std::size_t(i)].name)) {
            fCurrent = i;
            break;
        }
    }
    UpdateEntryCaption();
}

void UIMenuSelector::SetNextValue()
{
    switch (fKind) {
    case kIntRange:
        // The sum is made in 64 bits and cut to 32 before SetInt clamps it to the range.
        SetInt(MenuSelectorSaturate((long long)fIntValue + fIntStep));
        break;
    case kFloatRange:
        // Whole steps first drop the fraction, so 2.5 with a step of 1 goes to 3, not 3.5.
        if (fWholeSteps)
            fFloatValue = std::floor(fFloatValue);
        SetFloat(fFloatValue + fFloatStep);
        break;
    case kIntPairs:
    case kFloatPairs:
        StepEntries((fFlags & kTableRunsUp) != 0);
        break;
    default:
        break;
    }
}

void UIMenuSelector::SetPrevValue()
{
    switch (fKind) {
    case kIntRange:
        SetInt(MenuSelectorSaturate((long long)fIntValue - fIntStep));
        break;
    case kFloatRange:
        // Rounds up before stepping down, so 2.5 becomes 3 and then 2. Adding 0.999 instead of 1
        // leaves a whole value where it is: 2 stays 2 and steps to 1.
        if (fWholeSteps)
            fFloatValue = std::floor(fFloatValue + 0.999f);
        SetFloat(fFloatValue - fFloatStep);
        break;
    case kIntPairs:
    case kFloatPairs:
        // The condition is the reverse of the one in SetNextValue, so the two walk the table in
        // opposite directions.
        StepEntries((fFlags & kTableRunsUp) == 0);
        break;
    default:
        break;
    }
}

bool UIMenuSelector::ChangedSince(const Stamp& before) const
{
    // Each kind compares just the field that holds its value. Pairs compare rows, so moving
    // between two rows with equal values still counts as a change; a given menu has no value to
    // compare.
    if (IsPairKind())
        return fCurrent != before.current;
    if (fKind == kFloatRange)
        return fFloatValue != before.floatValue;
    if (fKind == kIntRange)
        return fIntValue != before.intValue;
    return false;
}

// --- captions ---------------------------------------------------------------------------------

PString UIMenuSelector::RangeText() const
{
    if (fKind == kIntRange) {
        // The title is itself the format here and gets the value twice, so it may hold up to two
        // numbers.
        if ((fFlags & kTitleFormat) != 0)
            return MenuSelectorFormat(fTitle, fIntValue, fIntValue, 2);
        // Zero takes the plus sign too: 5, 0 and -3 read "+5", "+0" and "-3".
        return PString(
            ((fPlusSign && fIntValue >= 0 ? "+" : "") + std::to_string(fIntValue)).c_str());
    }
    return MenuSelectorFormat(fFloatFormat, fFloatValue, 0, 1);
}

void UIMenuSelector::UpdateEntryCaption()
{
    if (!HasEntry(fCurrent))
        return;
    const Entry& entry = fEntries[std::size_t(fCurrent)];
    // The short name is used only beside a label; a caption without one shows the full name.
    if (fLabel[0] == '\0') {
        UIButton::SetLabel(entry.name, true);
        return;
    }
    UIButton::SetLabel(
        MenuSelectorJoin(fLabel, entry.shortName[0] != '\0' ? entry.shortName : entry.name), true);
}

void UIMenuSelector::UpdateCaption()
{
    if (IsPairKind()) {
        UpdateEntryCaption();
        return;
    }
    if (fKind != kIntRange && fKind != kFloatRange)
        return;
    // A named value shows its full name, even when a short name exists and even when the title is
    // a format.
    if (HasEntry(fCurrent)) {
        UIButton::SetLabel(MenuSelectorJoin(fLabel, fEntries[std::size_t(fCurrent)].name), true);
        return;
    }
    const PString value = RangeText();
    // The title format is the whole caption.
    if (fKind == kIntRange && (fFlags & kTitleFormat) != 0) {
        UIButton::SetLabel(value, true);
        return;
    }
    UIButton::SetLabel(MenuSelectorJoin(fLabel, value.String()), true);
}

// --- the menus
// ------------------------------------------------------------------------------------

void UIMenuSelector::GenerateMenu()
{
    // With the table unchanged the menu is kept and only the mark moves, as the value may have
    // changed since the menu was last shown.
    if (!fMenuOutdated) {
        if (UIMenuItem* marked = fMenu->FindMarked())
            marked->SetMarked(false);
        if (UIMenuItem* item = fMenu->ItemAt(fCurrent))
            item->SetMarked(true);
        return;
    }
    auto* menu = new UIPopUp();
    // Each row adds exactly one item, separators and headings included, so an item's index is its
    // row's index. OpenValueMenu depends on this to turn the pick back into a row.
    for (std::size_t i = 0; i < fEntries.size(); i++) {
        const char* name = fEntries[i].name;
        if (std::strcmp(name, "-") == 0) {
            menu->AddSeparatorItem();
        } else if (MenuSelectorIsDashName(name)) {
            // Shows the name without its dash; being disabled, it cannot be picked as a value.
            menu->AddItem(new UIMenuItem(name + 1, 0u, 0, 4))->SetEnabled(false);
        } else {
            UIMenuItem* item = menu->AddItem(new UIMenuItem(name, 0u, 0, 4));
            if (int(i) == fCurrent)
                item->SetMarked(true);
        }
    }
    // The new menu is in place before the old one is let go, so a pick from the old one fails the
    // fMenu != menu test in OpenValueMenu and is dropped.
    UIPopUp* old = fMenu;
    fMenu = menu;
    fMenuOutdated = false;
    // A menu being shown stays until its showing has ended.
    fShownMenus.LetGo(old, false);
}

PRect UIMenuSelector::PopupFrame() const
{
    // The box is given relative to the element, so the frame's corner is added: a frame at left
    // 100 with x 4 and w 50 gives 104..154.
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    return PRect(fFrame.left + x, fFrame.top + y, fFrame.left + x + w, fFrame.top + y + h);
}

bool UIMenuSelector::InsideBox(PPoint point, PRect* box) const
{
    *box = PopupFrame();
    // The right and bottom edges lie outside, so boxes that touch do not both claim a point. The
    // box is filled in even when the answer is false.
    return point.x >= box->left && point.x < box->right && point.y >= box->top &&
           point.y < box->bottom;
}

// Shows the menu and waits for it. The view lock is taken just for the placement and let go before
// the wait. When *gone comes back true the selector no longer exists, and the caller must return
// without touching a member.
UIMenuItem* UIMenuSelector::ShowMenu(UIPopUp* menu, bool* gone)
{
    UIWindowBase* window = Window();
    *gone = false;
    PPoint at;
    {
        UIViewLock lock(window);
        const PRect box = PopupFrame();
        float markedTop = 0;
        if (UIMenuItem* marked = menu->FindMarked())
            markedTop = marked->Frame().top;
        // Raises the menu so that its marked row lies over the box: a box at 200 with the mark 40
        // down opens at 160. The top is held to at least 1, so a box at 30 opens at 1 instead of
        // -10.
        at = PPoint(box.left, std::max(1.0f, box.top - markedTop));
    }
    // Registered before the wait, so that a menu let go of meanwhile is noticed. The result is
    // held in a local because End must work even after the selector is deleted.
    const auto showing = fShownMenus.Begin();
    UIMenuItem* item = menu->Go2(at, window, this);
    // The pick may be an item of a menu let go of meanwhile: it went with it.
    const UIShownMenuKeeper::Ended ended = UIShownMenuKeeper::End(showing);
    if (ended.ownerGone) {
        *gone = true;
        return nullptr;
    }
    return ended.menuLetGo ? nullptr : item;
}

void UIMenuSelector::OpenGivenMenu()
{
    UIWindowBase* window = Window();
    UIPopUp* menu = nullptr;
    {
        UIViewLock lock(window);
        menu = fMenu;
        if (menu->CountItems() == 0)
            return;
        // The items are prefixed once for the selector's life; a second pass would give "Label:
        // Label: Item". The flag is set even when the label is empty, so a label given later is
        // not put into the items.
        if (!fMenuLabelsPrefixed && fLabel[0] != '\0') {
            for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
                if (!item->IsSeparator())
                    item->SetLabel(MenuSelectorJoin(fLabel, item->Label().String()).String());
            }
        }
        fMenuLabelsPrefixed = true;
    }
    bool gone = false;
    UIMenuItem* item = ShowMenu(menu, &gone);
    if (gone || item == nullptr)
        return;
    ChangeFunction change;
    Hook hook = nullptr;
    int index = -1;
    {
        UIViewLock lock(window);
        // The selector may have left the window, or its menu may have been replaced, while the
        // menu was open; the pick then means nothing here.
        if (!window->HasElement(this) || fMenu != menu)
            return;
        index = menu->IndexOf(item);
        if (index < 0)
            return;
        menu->UnmarkAllItems();
        item->SetMarked(true);
        SetSelection(index);
        // Both are copied under the lock, because they are called after it is released and a
        // callback may set new ones.
        change = fChange;
        hook = fHook;
    }
    // A copy of the shared pointer, since the change function may delete the selector and its
    // fLink with it.
    const std::shared_ptr<Link> link = fLink;
    if (change) {
        change(this);
        if (link->selector.load() != this || !window->HasElement(this))
            return;
    }
    // A hook takes the place of the item's message: the message is posted only when there is no
    // hook.
    if (hook == nullptr) {
        if (PMessage* message = item->Message()) {
            PMessage copy(*message);
            window->PostMessage(&copy, GetContext());
        }
        return;
    }
    // The selector can go away during the pause as well, so it is looked up again before the hook
    // gets it.
    p_snooze(kPickHookPause);
    if (link->selector.load() != this || !window->HasElement(this))
        return;
    hook(this, index);
}

void UIMenuSelector::OpenValueMenu()
{
    UIWindowBase* window = Window();
    UIPopUp* menu = nullptr;
    {
        UIViewLock lock(window);
        // Built and read under one hold of the lock, so the menu shown matches the table at that
        // moment.
        GenerateMenu();
        menu = fMenu;
    }
    bool gone = false;
    UIMenuItem* item = ShowMenu(menu, &gone);
    if (gone || item == nullptr)
        return;
    {
        UIViewLock lock(window);
        if (!window->HasElement(this) || fMenu != menu)
            return;
        const int index = menu->IndexOf(item);
        if (!HasEntry(index))
            return;
        fCurrent = index;
        // The row's number is stored directly. Going through SetFloat or SetInt would clamp it to
        // the range and move fCurrent to the first row with that value, not the one picked.
        if (fKind == kFloatRange)
            fFloatValue = fEntries[std::size_t(index)].floatValue;
        else if (fKind == kIntRange)
            fIntValue = fEntries[std::size_t(index)].intValue;
        UpdateCaption();
    }
    (void)ReportChange(true, 0);
}

// --- reporting
// ------------------------------------------------------------------------------------

UIMenuSelector::Channels UIMenuSelector::TakeChannels() const
{
    Channels channels;
    channels.change = fChange;
    channels.hook = fHook;
    // With a hook set the message is not copied at all, so Deliver sends one or the other.
    if (fMessage != nullptr && fHook == nullptr)
        channels.message = std::make_unique<PMessage>(*fMessage);
    channels.context = GetContext();
    return channels;
}

// Runs the channels in a fixed order: change function, message, hook. After each callback, and
// after the pause, it looks the selector up again and stops with false once it is gone, so a
// change function that removes the selector also prevents the message and the hook. Without a
// window the link alone decides.
bool UIMenuSelector::Deliver(UIMenuSelector* selector, UIWindowBase* window,
                             const std::shared_ptr<Link>& link, const Channels& channels,
                             bool pauseBeforeHook, int hookIndex)
{
    auto stillHere = [selector, &link, window] {
        return link->selector.load() == selector &&
               (window == nullptr || window->HasElement(selector));
    };
    if (channels.change) {
        channels.change(selector);
        if (!stillHere())
            return false;
    }
    if (channels.message != nullptr && window != nullptr)
        window->PostMessage(channels.message.get(), channels.context);
    if (channels.hook != nullptr) {
        if (pauseBeforeHook) {
            p_snooze(kPickHookPause);
            if (!stillHere())
                return false;
        }
        channels.hook(selector, hookIndex);
        if (!stillHere())
            return false;
    }
    return true;
}

// After false the selector must not be touched: a callback deleted it or took it out of its
// window.
bool UIMenuSelector::ReportChange(bool pauseBeforeHook, int hookIndex)
{
    // Copies: a callback may replace a channel or delete the selector.
    const Channels channels = TakeChannels();
    return Deliver(this, Window(), fLink, channels, pauseBeforeHook, hookIndex);
}

// --- input ---------------------------------------------------------------------------------------

int UIMenuSelector::NextArrowPolls(int polls)
{
    // Gives the next wait while an arrow is held: the first one, then the second, then one poll
    // less each time down to kArrowLastPolls, where it stays. The stepping thus speeds up to a
    // fixed pace.
    if (polls <= 0)
        return kArrowFirstPolls;
    if (polls == kArrowFirstPolls)
        return kArrowSecondPolls;
    return polls > kArrowLastPolls ? polls - 1 : kArrowLastPolls;
}

void UIMenuSelector::MouseDown(PPoint point, int buttons, int, int clicks)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    PRect box;
    {
        // Held just to read the box; the branches below wait for menus or run callbacks and must
        // not be entered with it.
        UIViewLock lock(window);
        if (!InsideBox(point, &box))
            return;
    }
    window->DisableHelpUntilNextClick(true);
    if (buttons == 1) {
        // Measured from whichever right edge comes first, as the box can reach past the frame and
        // the zone must stay where it can be hit.
        const float arrowEdge = std::min(box.right, fFrame.right) - kArrowZoneWidth;
        if ((fFlags & kArrowSteps) != 0 && point.x >= arrowEdge) {
            ArrowStepping(point, box);
            return;
        }
        if (clicks >= 2) {
            if ((fFlags & kDoubleClickEdits) != 0)
                StartTypedEntry();
            return;
        }
        if ((fFlags & kClickDoesNothing) != 0)
            return;
        // A range without named rows would open an empty menu, so it falls through to the typed
        // entry.
        if ((fFlags & kClickOpensValueMenu) != 0 && (IsPairKind() || !fEntries.empty())) {
            OpenValueMenu();
            return;
        }
        StartTypedEntry();
        return;
    }
    if ((fFlags & kLeftButtonOnly) != 0)
        return;
    // Pairs show the menu made from the table; the other kinds, ranges included, show the menu the
    // selector holds.
    if (IsPairKind())
        OpenValueMenu();
    else
        OpenGivenMenu();
}

void UIMenuSelector::ArrowStepping(PPoint point, PRect box)
{
    UIWindowBase* window = Window();
    // The half height is rounded down: in a box 21 high the top 10 rows step up and the other 11
    // step down.
    const bool upper = point.y < box.top + std::floor(box.Height() / 2);
    Stamp before;
    {
        UIViewLock lock(window);
        // Taken before the first step, so that the whole hold is compared with the value at the
        // press.
        before = ValueStamp();
        SetArrowHighlight(upper ? 1 : 2);
    }
    // The press steps at once; the loop steps after each wait while the
    // button is held.
    upper ? SetNextValue() : SetPrevValue();
    Invalidate();
    int polls = 0;
    // The first call only sets the first wait, because the press has already stepped; each later
    // call steps and then answers a shorter wait.
    window->TrackMouseButton([this, upper, &polls](PPoint) {
        if (polls > 0) {
            upper ? SetNextValue() : SetPrevValue();
            Invalidate();
        }
        polls = NextArrowPolls(polls);
        return int(polls * kArrowPollTime);
    });
    bool changed = false;
    {
        UIViewLock lock(window);
        SetArrowHighlight(0);
        changed = ChangedSince(before);
    }
    // A hold sends one report, however many steps it made, and none when the value ends where it
    // began, as it does at the end of a range.
    if (changed && !ReportChange(false, 0))
        return;
    // Checked and used under one hold of the lock, under which the
    // selector would be deleted.
    UIViewLock lock(window);
    if (window->HasElement(this)) {
        window->DisableHelpUntilNextClick(false);
        Invalidate();
    }
}

void UIMenuSelector::MouseUp(PPoint)
{
    // An arrow may still be lit by the wheel, whose timer has not run yet.
    if (ArrowHighlight() != 0) {
        SetArrowHighlight(0);
        Invalidate();
    }
}

void UIMenuSelector::MouseWheel(PPoint point, float delta, int)
{
    UIWindowBase* window = Window();
    PRect box;
    if (window == nullptr || !InsideBox(point, &box))
        return;
    window->DisableHelpUntilNextClick(true);
    if (delta > 0) {
        SetArrowHighlight(1);
        Invalidate();
        SetNextValue();
    } else if (delta < 0) {
        SetArrowHighlight(2);
        Invalidate();
        SetPrevValue();
    }
    // Reports without comparing values, unlike the arrows. After false the selector may be gone,
    // so the highlight is not scheduled.
    if (!ReportChange(false, 0))
        return;
    // The main thread is the host's: a timer task puts the arrow out.
    if (delta != 0)
        ScheduleHighlightOff();
}

void UIMenuSelector::CancelHighlightTask()
{
    // The timer task is not stopped here. It holds its own reference to the link, finds the
    // selector cleared at its next run and ends by itself.
    if (fHighlightLink) {
        fHighlightLink->selector.store(nullptr);
        fHighlightLink.reset();
    }
}

void UIMenuSelector::ScheduleHighlightOff()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // Without this the task of an earlier wheel step would put the arrow out too soon after a
    // newer one.
    CancelHighlightTask();
    auto link = std::make_shared<HighlightLink>();
    link->selector.store(this);
    fHighlightLink = link;
    // Retried every poll while the view lock is reserved for another thread.
    window->GetLowResTimer()->Execute(
        [link, window](int) {
            // Answering true keeps the task for another poll; false ends it.
            if (!window->LockViewHierarchy())
                return true;
            if (UIMenuSelector* selector = link->selector.load()) {
                selector->SetArrowHighlight(0);
                selector->Invalidate();
                // Drops the selector's reference to the link; the task's captured one keeps the
                // object alive until this call returns.
                selector->CancelHighlightTask();
            }
            window->UnlockViewHierarchy();
            return false;
        },
        0, kWheelHighlightTime, kArrowPollTime, TimerThread::kUnlimitedRuns, true);
}

// --- typed entry ------------------------------------------------------------------------------

void UIMenuSelector::StartTypedEntry()
{
    UIWindowBase* window = Window();
    PRect grown;
    PRect rect;
    PString text;
    {
        UIViewLock lock(window);
        grown = fFrame;
        // A negative inset grows the rectangle: a frame from 10 to 50 is redrawn from 9 to 51,
        // while the edit field lies inside it from 12 to 48.
        grown.InsetBy(-1, -1);
        rect = fFrame;
        rect.InsetBy(2, 2);
        // The edit opens with the whole caption, label included, which is why ApplyTypedText has
        // to strip the label again.
        text = UIButton::Label();
    }
    Invalidate(grown, false, 0);
    // The callback holds the link instead of the selector, so an entry that ends after the
    // selector is deleted finds null.
    const std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, rect, text.String(), kMenuSelectorEditOptions,
                      [link, window](const PString& typed, bool accepted) {
                          EndTypedEntry(link, window, typed, accepted);
                      });
    Invalidate();
    window->UpdateIfNeeded();
}

void UIMenuSelector::EndTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                   const PString& text, bool accepted)
{
    // The selector is looked up and touched only under the view lock, and
    // only while the window still holds it; the reports go out without it.
    UIMenuSelector* selector = nullptr;
    Channels channels;
    {
        UIViewLock lock(window);
        // Without the lock the selector cannot be touched. Accepted text is passed to a timer so
        // it is not lost; a cancelled or empty entry has nothing to save.
        if (!lock.IsLocked()) {
            if (accepted && !text.IsEmpty())
                RetryTypedEntry(link, window, text);
            return;
        }
        selector = link->selector.load();
        if (selector == nullptr || !window->HasElement(selector))
            return;
        // A cancelled or empty entry leaves the value alone and sends no report; the redraw just
        // removes the edit's traces.
        if (!accepted || text.IsEmpty()) {
            selector->Invalidate();
            return;
        }
        selector->ApplyTypedText(text.String());
        // Copied in the same hold of the lock as the value was set, because the selector may be
        // deleted as soon as the lock is released.
        channels = selector->TakeChannels();
    }
    if (!Deliver(selector, window, link, channels, false, 0))
        return;
    // The callbacks ran without the lock, so the selector is looked up once more before the
    // redraw.
    UIViewLock lock(window);
    if (link->selector.load() == selector && window->HasElement(selector))
        selector->Invalidate();
}

void UIMenuSelector::RetryTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                     const PString& text)
{
    if (window == nullptr || link->selector.load() == nullptr)
        return;
    window->GetLowResTimer()->Execute(
        [link, window, text](int) {
            // Gives up when the selector is gone or the window has closed, as otherwise the task
            // would go on polling.
            if (link->selector.load() == nullptr || !window->IsOpen())
                return false;
            if (!window->LockViewHierarchy())
                return true;
            // This lock only tested whether it can be had; EndTypedEntry takes its own and must
            // release it before the callbacks run.
            window->UnlockViewHierarchy();
            // Taken again inside; should it be kept away once more, the
            // entry comes back here.
            EndTypedEntry(link, window, text, true);
            return false;
        },
        0, kArrowPollTime, kArrowPollTime, TimerThread::kUnlimitedRuns, true);
}

void UIMenuSelector::ApplyTypedText(const char* typed)
{
    // The edit starts from the caption: its label prefix is no part of the
    // number.
    const std::size_t labelLength = std::strlen(fLabel);
    // With label "Gain", "Gain: 3.5" loses five characters and leaves " 3.5", whose leading space
    // strtod and strtoll skip. A number typed without the label is read as it is.
    if (labelLength > 0 && std::strncmp(typed, fLabel, labelLength) == 0 &&
        typed[labelLength] == ':')
        typed += labelLength + 1;
    char* end = nullptr;
    if (fKind == kFloatRange) {
        const double value = std::strtod(typed, &end);
        // An end that has not moved means no number was found, and the value stays. The clamp
        // comes before the cast because a double beyond the float range must not be converted:
        // 1e60 becomes FLT_MAX, which SetFloat then brings into the range.
        if (end != typed && !std::isnan(value))
            SetFloat(float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX))));
    } else if (fKind == kIntRange) {
        const long long value = std::strtoll(typed, &end, 10);
        // Reading stops at the first character that is no digit, so "12 dB" gives 12. strtoll
        // holds an overlong number at the 64-bit limit, and the saturation brings it down to 32
        // bits.
        if (end != typed)
            SetInt(MenuSelectorSaturate(value));
    }
}

void UIMenuSelector::DropOwnEdit()
{
    // Our own edit only: its end would come to a selector that is going.
    fLink->entry.Drop();
}
