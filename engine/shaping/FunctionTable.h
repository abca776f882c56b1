#pragma once

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

class PBufferWindow;

// A shape over 0..1, either the straight line from `start` to `end` or a
// table of `size` steps (size + 1 entries). Every sound owns one as its
// portamento curve; the preset panel draws it as an icon.
//
// Threads: no lock. The owner (the sound, under its lock) serialises the
// setters with GetValue. GetValue runs on the audio thread and allocates
// nothing; the setters may allocate and belong on an editing thread.
class FunctionTable
{
public:
    // Table sizes are clamped into 0..kMaxSize steps.
    static constexpr int kMaxSize = 1 << 20;

    bool linear = false;     // true: the straight line from start to end, no table
    float start = 0.0f;      // value at 0 of the linear form
    float end = 1.0f;        // value at 1 of the linear form
    bool unipolar = false;   // values run 0..1 (true) or -1..+1 (false)
    std::int32_t size = 0;   // steps of the table
    float size_as_float = 0; // size, for indexing
    TArray<float> values;    // size + 1 entries once a table is built

    // The value at t (0..1). Linear: start + t (end - start). Table: the entry
    // nearest to t x size, the index clamped to the entries. A table without
    // entries reads as its linear form, and a NaN position reads as 0.
    float GetValue(float t) const;

    // The linear form from 0 to 1, unipolar; the entries are kept.
    void SetLinear(int n);
    // Tables of max(t, 0)^p and of its two-sided (connected) form, with
    // p = exp(clamp(5 shape - 2.5, -2.5, 2.5)): shape 0.5 is a straight line.
    // The last entry is exactly 1. A NaN shape counts as 0.5.
    void SetExponential(int n, float shape);
    void SetExponentialConnected(int n, float shape);
    // One period of sin(2 pi i / n), bipolar; entry n repeats entry 0.
    void SetSine(int n);
    // A table of the linear form: start + (end - start) i / size for i below
    // size, entry size = end.
    void GenerateLinearTable();

    // Fills `frame` with the background and draws the shape as an
    // anti-aliased curve in the foreground colour. Colour tokens are resolved
    // through p_resolve_color. Editor threads only (allocates).
    void RenderIcon(PBufferWindow* window, PRect frame, unsigned int background,
                    unsigned int foreground) const;

    PString Dump() const { return PString(); }

private:
    // Gives the table n + 1 entries (n already clamped), growing its storage
    // only when it is too small, and sets size and size_as_float.
    float* PrepareEntries(int n);
};
