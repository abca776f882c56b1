#pragma once

// The partial editor's commands as operations on a partial set and its
// selection (the selected flags of the set's records), apart from any
// window: the context menu runs them through UIPartialEditor, which takes
// the sound's mutex and tells the module; tests run them on sets of their
// own.
//
// Invariant kept by every command: the set stays ascending by frequency.
// Drawing and hit testing stop at the first partial beyond the view, so a
// partial moved below a lower one would vanish and could not be clicked.
// Sorting moves each partial's record with it, so the selection still names
// the same partials afterwards. Equal frequencies are not merged here; the
// next edit that runs the consistency check (Partials::CheckConsistency)
// merges them.

class Partials;

enum class PartialCommand {
    // Changes of the partials.
    RemoveSelected,       // the selected partials and the selected noise segments
    ZeroAmplitudes,       // amplitude 0
    SetPhases,            // phase := value degrees
    RandomizePhases,      // a new random phase for each
    SnapToHarmonics,      // frequency to the nearest multiple of value (1, 0.5, 0.25)
    MultiplyFrequencies,  // frequency x value
    OffsetHarmonics,      // frequency + value
    DuplicateAndMultiply, // selected copies at frequency x value
    DuplicateAndOffset,   // selected copies at frequency + value
    // Changes of the selection only.
    SelectAll,
    DeselectAll,
    SelectEverySecond,   // from the pressed partial on
    DeselectEverySecond, // from the pressed partial on
    SelectOctaves,       // the pressed partial and its octaves above
    DeselectOctaves,
    SelectEvenHarmonics,  // 2, 4, 6 ...
    SelectOddHarmonics,   // 3, 5, 7 ...
    SelectInharmonic,     // above 1, not whole
    SelectBelowThreshold, // level below value dB (absolute)
};

// True for the commands that change partials (the module must be told),
// false for those that change only the selection.
bool PartialCommandEdits(PartialCommand command);

// Runs the command on the set. `value` is the command's factor, offset,
// grid, phase or level; `pressed` the index of the partial that the menu
// was opened on (-1 for none; the commands that need one do nothing
// without). A frequency is never written as 0 or below, nor as anything
// not finite: snapping and offsetting mute such a partial instead, an
// offset copy is dropped.
void ApplyPartialCommand(Partials& set, PartialCommand command, float value, int pressed);

// The typed values of the value editor, checked. Each returns false, and
// leaves the set unchanged, for a value it refuses.
//
// Frequency: refused when not finite or not above 0, held to at most
// kMaxTypedFrequency. The set is sorted again and equal frequencies merged
// (the editor's repair step); `index` then names the partial that carries
// the typed frequency (the one it merged into, when that frequency was
// taken).
constexpr float kMaxTypedFrequency = 100000.0f;
bool SetTypedFrequency(Partials& set, int& index, float frequency);
// Linear amplitude: refused when not finite; a negative amplitude is
// stored positive with the phase half a cycle on.
bool SetTypedAmplitude(Partials& set, int index, float amplitude);
// Decibel entry: the typed level minus the level shown for the loudest
// partial, at most 0, as a gain times that loudest amplitude. Refused when
// not finite.
bool SetTypedAmplitudeDb(Partials& set, int index, float typedDb, float dbForMaximum,
                         float maximumAmplitude);
// Phase in degrees or radians: refused when not finite; stored folded into
// one cycle (the same sound), since rendering turns the phase into a table
// position.
bool SetTypedPhase(Partials& set, int index, float value, bool degrees);

// Which partial a value editor edits, by identity rather than by index:
// the set it was opened on and the partial's frequency, which the repair
// step keeps unique. Other edits may sort, merge or remove partials while
// the editor is open; the partial is found again by its frequency, or is
// gone.
struct PartialIdentity {
    const Partials* set = nullptr;
    int index = -1;
    float frequency = 0.0f;

    static PartialIdentity Of(const Partials* set, int index);
    // The partial's index in `active` now, or -1 when `active` is another
    // set (another keyframe is edited) or the partial is gone.
    int Resolve(const Partials* active);
    // After an edit through the identity: remember where the partial is.
    void Follow(int newIndex);
};
