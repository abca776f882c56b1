#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PMessage;
class PText2;

// How a press on a key changes the keyboard's selection.
enum KeyboardEditingOptions : std::int32_t {
    // The selection stays; the press callback hears of the press.
    kKeyboardDisplayOnly = 0,
    // The note is selected or deselected.
    kKeyboardToggle = 1,
    // The note becomes the only selected one.
    kKeyboardSingle = 2,
    // As kKeyboardToggle, but the last two selected notes cannot be taken away.
    kKeyboardToggleKeepTwo = 3,
    // A selected note is deselected (leaving none), any other becomes the only one.
    kKeyboardSingleOrNone = 4,
};

// The name of a MIDI note's pitch class ("C" to "B", sharps only), followed
// with `withOctave` by its octave number (note 60 is "C4", 127 "G9", 0
// "C-1"). The third argument has no effect. Any thread.
PString Chord_GetNoteName(short note, bool withOctave, bool unused = false);

// UIKeyboard: a piano keyboard showing the MIDI notes of a range in whole
// octaves (it always begins at the C of the lowest note's octave), marking
// the selected notes and letting the user pick notes with the mouse under one
// of the KeyboardEditingOptions. A change is reported to fChangedFunction
// and, when the keyboard was given one, by posting a copy of its message to
// the window's looper, addressed to the element's context.
//
// Geometry: from the white keys' height h, the white key width W = h / 4,
// the black key width (3 W) / 4 and the black key height 2 h / 3. Black keys
// are drawn and hit over the same height. h is kept between 4 and 400, so W
// is never 0 and the pixel arithmetic never overflows.
//
// Notes are 0 to 127; the selection, labels and marks are indexed by note,
// and the range is kept inside it.
//
// Threads: presses arrive on the window's input thread, which also runs the
// callbacks and posts the message; drawing runs in the main thread's render
// pass. Both under the window's view lock (a press on a key takes it itself:
// the window hands presses over without it, so the changed function runs
// with it held; the octave menu waits without it, and the keyboard then
// looks for itself in its window and changes its range under one hold of
// it); the keyboard has no lock of its own.
class UIKeyboard : public UIElement
{
public:
    static constexpr std::uint8_t kNoNote = 255;
    static constexpr int kDefaultKeyHeight = 24;
    static constexpr int kMinimumKeyHeight = 4;
    static constexpr int kMaximumKeyHeight = 400;

    // A positive size is the key height; any other gives the default
    // geometry, and a negative one also lets the keyboard fit its keys to the
    // width its parent gives it. The message is copied (null: none).
    UIKeyboard(int lowest, int highest, float size, KeyboardEditingOptions option,
               const PMessage* message);
    ~UIKeyboard() override;
    UIKeyboard(const UIKeyboard&) = delete;
    UIKeyboard& operator=(const UIKeyboard&) = delete;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void CalculatePreferredSize() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // --- geometry and range --------------------------------------------------
    void SetHeight(int height);
    // Notes outside 0 to 127 are pulled in; a highest note below 12 becomes 11.
    void SetMinMaxNote(int lowest, int highest);
    int LowestNote() const { return fLowestNote; }
    int HighestNote() const { return fHighestNote; }
    int KeyHeight() const { return fKeyHeight; }
    int WhiteKeyWidth() const { return fWhiteKeyWidth; }
    int BlackKeyWidth() const { return fBlackKeyWidth; }
    int BlackKeyHeight() const { return fBlackKeyHeight; }
    // Octave offsets are kept within -10 to 10.
    void SetOctavePopupForRightClick(int first, int last);
    void DisplayNotesBelowKeyboard();
    KeyboardEditingOptions EditingOption() const { return fEditingOption; }

    // --- selection -----------------------------------------------------------
    void Reset();
    // 128 flags; null changes nothing.
    UIKeyboard* SetNotes(const signed char* flags);
    // Bit k selects note lowest + k (k 0 to 11).
    UIKeyboard* SetNotes(short mask);
    // Notes outside 0 to 127 are ignored.
    void SetNote(int note, bool on);
    short GetNotes() const;
    signed char* GetNoteArray128() { return fSelection; }
    int CountSelectedNotes() const;
    int GetFirstSelectedNote() const;
    void GetListOfNotesPressed(TArray<unsigned char>& notes) const;
    void GetLabelsForListOfNotesPressed(TArray<unsigned char>& labels) const;

    // --- marks and labels ----------------------------------------------------
    void SetBaseNote(int note, bool on);
    void SetBassNote(int note, bool on);
    int BaseNote() const { return fBaseNote; }
    int BassNote() const { return fBassNote; }
    void TurnOffNoteInAllOctaves(int note);
    void SetNoteLabel(int note, unsigned char label, bool allOctaves);
    int GetNoteLabelCount() const { return fLabelCount; }

    // --- geometry helpers ----------------------------------------------------
    // The white-key index of a note counted from note 0 (7 per octave); a
    // black key counts as the white key below it (Min) or above it (Max).
    static int CalcWhiteKeyIndexMin(int note);
    static int CalcWhiteKeyIndexMax(int note);
    // The note under a point relative to the frame; kNoNote for none.
    unsigned char GetNoteUnderPoint(float x, float y) const;
    PRect GetInvalidateRectForNote(unsigned char note) const;

    // Where the label of `note` is drawn, in window coordinates; empty when
    // the note shows none. A label keeps within its key wherever a smaller
    // size makes it fit.
    PRect LabelFrame(int note);
    // The colour `note`'s key shows (ARGB).
    std::uint32_t KeyColor(int note, bool black) const;
    // The default colours of selected keys.
    static constexpr std::uint32_t kSelectedWhiteKey = 0xFF55AA55;
    static constexpr std::uint32_t kSelectedBlackKey = 0xFF2F8A2F;

    // 3 draws labels 1 to 13 as numbers, 4 as note names; any other value
    // none. Labelled keys alone then answer presses.
    std::int32_t fLabelMode = 1;
    // After every change of the selection made by a press.
    std::function<void(UIKeyboard*)> fChangedFunction;
    // On a press while the editing option is kKeyboardDisplayOnly.
    std::function<void(UIKeyboard*)> fPressFunction;

private:
    void SetGeometry(int height);
    void UpdateFrameWidth();
    // One less than the number of white keys of the range; at least 1.
    int WhiteKeySpan() const;
    // The key height a width fits, as the fitting layout proposes it.
    static int ProposedHeightForWidth(float width, int span);
    bool HasShownLabel(int note) const;
    // The rectangle of `note`'s key in window coordinates; false when the
    // keyboard does not show it.
    bool KeyBox(int note, PRect* box, bool* black) const;
    // Sets the label text up for `note` on `key` and answers its frame
    // (empty: no label).
    PRect PlaceLabel(int note, PRect key);
    void DrawLabel(PBufferWindow* buffer, int note, bool black, PRect key);
    void OpenOctavePopup(PPoint point);
    // Applies the editing option to a press on `note`; false when nothing
    // changed.
    bool ApplyPress(int note, PPoint point);
    void ReportChange();

    signed char fSelection[128] = {};
    unsigned char fLabels[128] = {};
    std::int32_t fLabelCount = 0;
    std::uint32_t fLabelColors[14] = {};
    std::uint8_t fBaseNote = kNoNote;
    std::uint8_t fBassNote = kNoNote;
    std::int32_t fWhiteKeyWidth = 6;
    std::int32_t fBlackKeyWidth = 4;
    std::int32_t fBlackKeyHeight = 16;
    // Selected white, selected black, base white, base black, bass white,
    // bass black: ARGB or colour tokens.
    std::uint32_t fKeyColors[6] = {};
    std::int32_t fLowestNote = 0;
    std::int32_t fHighestNote = 11;
    std::int32_t fKeyHeight = kDefaultKeyHeight;
    KeyboardEditingOptions fEditingOption = kKeyboardToggle;
    bool fPopupEnabled = false;
    bool fNotesBelow = false;
    std::int32_t fPopupBaseLowest = 48;
    std::int32_t fPopupBaseHighest = 96;
    std::int32_t fPopupFirst = -1;
    std::int32_t fPopupLast = 1;
    std::unique_ptr<PMessage> fMessage;
    std::unique_ptr<PText2> fLabelText;
    std::unique_ptr<PText2> fOctaveText;
};
