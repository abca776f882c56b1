#pragma once

#include "ui/elements/UIElement.h"

#include <functional>

class Tuning;
template <typename T> class UIValueSelector;
template <typename T> class UIUniversalMenu;

// UIFrequencyEntry: a frequency in Hertz typed or stepped in a value box
// (1 to 192000 Hz, three decimals), with a small "♪" menu of the 128 MIDI
// notes beside it: picking a note puts the note's frequency under the
// entry's tuning into the box. The tuning is read at every pick, so the
// menu follows changes made to it meanwhile; without one the entry uses
// 440 Hz equal temperament.
//
// Ownership: the entry owns its two children (as elements of its tree) and
// its change function; the tuning belongs to the creator and must outlive
// the entry. A tuning that other threads replace (the sound manager's)
// must not be changed while a pick reads it: the manager's writers run on
// the user-interface threads, as picks do.
//
// Threads: those of the owning window. A pick arrives on the input thread
// without the view lock and takes it, when the window grants it, around
// the change of the box and the menu; the change function is called after,
// without the lock. The value box reports the user's own changes as its
// class describes.
class UIFrequencyEntry : public UIElement
{
public:
    using ChangeFunction = std::function<void(float)>;

    static constexpr float kMinimumFrequency = 1.0f;
    static constexpr float kMaximumFrequency = 192000.0f;
    static constexpr const char* kMenuLabel = "♪";

    // Null help text: none. Null tuning: the default tuning.
    UIFrequencyEntry(float frequency, const char* helpText, Tuning* tuning);
    ~UIFrequencyEntry() override;
    UIFrequencyEntry(const UIFrequencyEntry&) = delete;
    UIFrequencyEntry& operator=(const UIFrequencyEntry&) = delete;

    UIValueSelector<float>* ValueBox() const { return fValueBox; }
    UIUniversalMenu<int>* NoteMenu() const { return fNoteMenu; }
    Tuning* GetTuning() const { return fTuning; }
    // The box's value.
    float Frequency() const;

    // The menu's name for MIDI note n (0..127): "A4", "C#-1/Db-1"; null
    // outside that range.
    static const char* NoteName(int note);

    // Called with the new frequency whenever the value changes, by the
    // user in the box or by a pick; empty: nobody is told.
    ChangeFunction fChangeFunction;

private:
    void NotePicked(int note);

    UIValueSelector<float>* fValueBox = nullptr; // a child
    UIUniversalMenu<int>* fNoteMenu = nullptr;   // a child
    Tuning* fTuning;                             // not owned, may be null
};
