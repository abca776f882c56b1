#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

// The number of an LFO shape, as stored in module records and settings. Any
// 32-bit value may arrive from a record; numbers outside 0..9 are not shapes
// and evaluate to 0.
enum LFOShape : std::int32_t {
    kLFOSine = 0,
    kLFOSquare = 1,
    kLFOSawUp = 2,
    kLFOSawDown = 3,
    kLFOTriangle = 4,
    kLFORandomSine1 = 5,
    kLFORandomSine2 = 6,
    kLFOSineSquared = 7,
    kLFOSineCube = 8,
    kLFOSquareRootSine = 9,
};

// The LFO shapes that the tremolo and vibrato modules, the per-partial LFO
// operations and the automations offer: their values, names, menu order and
// icon codes. No instances.
//
// Threads: any. Everything here is constant after static initialisation;
// GetValue and WrapPhase run on the audio thread and allocate nothing.
class LFO
{
public:
    LFO() = delete;

    static constexpr int kShapeCount = 10;

    // The three parallel lists, in menu order.
    static TArrayInit<LFOShape> lfo_ids;
    static TArrayInit<char const*> lfo_names;
    static TArrayInit<unsigned int> lfo_graphics; // icon codes, first character in the top byte

    // Calls function(LFOShape) once per shape, in menu order.
    template <typename Function> static void ForEach(Function&& function)
    {
        for (LFOShape shape : kMenuOrder)
            function(shape);
    }

    // The shape at a menu position; positions outside 0..9 give Sine.
    static LFOShape GetNthLFO(int n);
    // For a number that is not a shape, the last menu entry's name and icon
    // code are given (those of Random Sine 2).
    static PString GetName(LFOShape shape);
    static unsigned int GetSVGGraphics(LFOShape shape);
    // The icon mark-up of styled text at 1.5 times the text size, a space and
    // the name: "['!sin':1.5] Sine".
    static PString GetMenuLabel(LFOShape shape);

    // The shape's value at a phase in periods. The phase is first brought into
    // [0, 1) by WrapPhase, so phases below 0 or beyond 1 read the same point
    // of the period as their fractional part. Table shapes read the
    // process-wide tables at int(phase x 16384) and give 0 while the tables
    // are not built. Values lie in -1..+1 (Triangle in -0.5..+0.5); 0 for a
    // number that is not a shape.
    static float GetValue(LFOShape shape, float phase);

    // x - floor(x), in [0, 1): negative phases wrap backwards into the period
    // (-0.25 gives 0.75). A result that rounds up to 1 becomes 0, and NaN or
    // infinite phases give 0, so a broken phase restarts the period instead of
    // spreading.
    static float WrapPhase(float phase);

private:
    static constexpr LFOShape kMenuOrder[kShapeCount] = {
        kLFOSine,        kLFOTriangle, kLFOSawUp,          kLFOSawDown,     kLFOSquare,
        kLFOSineSquared, kLFOSineCube, kLFOSquareRootSine, kLFORandomSine1, kLFORandomSine2,
    };
};
