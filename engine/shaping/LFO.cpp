#include "engine/shaping/LFO.h"

#include "engine/partials/LookupTables.h"

#include <cmath>

namespace
{

// Icon codes: four characters, the first in the top byte. Written as numbers
// because multi-character literals draw a warning.
constexpr unsigned int kIconSine = 0x2173696E;           // '!sin'
constexpr unsigned int kIconTriangle = 0x21747269;       // '!tri'
constexpr unsigned int kIconSawUp = 0x21736175;          // '!sau'
constexpr unsigned int kIconSawDown = 0x21736164;        // '!sad'
constexpr unsigned int kIconSquare = 0x21737172;         // '!sqr'
constexpr unsigned int kIconSineSquared = 0x21736932;    // '!si2'
constexpr unsigned int kIconSineCube = 0x21736933;       // '!si3'
constexpr unsigned int kIconSquareRootSine = 0x21736952; // '!siR'
constexpr unsigned int kIconRandom = 0x21726E64;         // '!rnd'

struct ShapeInfo {
    LFOShape id;
    char const* name;
    unsigned int icon;
};

// Menu order. The lookups below use this constant table rather than the
// TArrayInit lists, so that they work during static initialisation of other
// files too.
constexpr ShapeInfo kShapes[LFO::kShapeCount] = {
    {kLFOSine, "Sine", kIconSine},
    {kLFOTriangle, "Triangle", kIconTriangle},
    {kLFOSawUp, "Saw Up", kIconSawUp},
    {kLFOSawDown, "Saw Down", kIconSawDown},
    {kLFOSquare, "Square", kIconSquare},
    {kLFOSineSquared, "Sine Squared", kIconSineSquared},
    {kLFOSineCube, "Sine Cube", kIconSineCube},
    {kLFOSquareRootSine, "Square Root Sine", kIconSquareRootSine},
    {kLFORandomSine1, "Random Sine 1", kIconRandom},
    {kLFORandomSine2, "Random Sine 2", kIconRandom},
};

// The menu entry of a shape; numbers that are not shapes get the last entry.
ShapeInfo const& InfoOf(LFOShape shape)
{
    for (ShapeInfo const& info : kShapes) {
        if (info.id == shape)
            return info;
    }
    return kShapes[LFO::kShapeCount - 1];
}

float ReadTable(float const* table, float phase)
{
    if (table == nullptr)
        return 0.0f;
    // phase is in [0, 1), so the index stays below kLookupTableSize.
    return table[int(phase * float(kLookupTableSize))];
}

} // namespace

TArrayInit<LFOShape> LFO::lfo_ids = {
    kShapes[0].id, kShapes[1].id, kShapes[2].id, kShapes[3].id, kShapes[4].id,
    kShapes[5].id, kShapes[6].id, kShapes[7].id, kShapes[8].id, kShapes[9].id,
};
TArrayInit<char const*> LFO::lfo_names = {
    kShapes[0].name, kShapes[1].name, kShapes[2].name, kShapes[3].name, kShapes[4].name,
    kShapes[5].name, kShapes[6].name, kShapes[7].name, kShapes[8].name, kShapes[9].name,
};
TArrayInit<unsigned int> LFO::lfo_graphics = {
    kShapes[0].icon, kShapes[1].icon, kShapes[2].icon, kShapes[3].icon, kShapes[4].icon,
    kShapes[5].icon, kShapes[6].icon, kShapes[7].icon, kShapes[8].icon, kShapes[9].icon,
};

LFOShape LFO::GetNthLFO(int n)
{
    if (n < 0 || n >= kShapeCount)
        return kShapes[0].id;
    return kShapes[n].id;
}

PString LFO::GetName(LFOShape shape)
{
    return PString(InfoOf(shape).name);
}

unsigned int LFO::GetSVGGraphics(LFOShape shape)
{
    return InfoOf(shape).icon;
}

PString LFO::GetMenuLabel(LFOShape shape)
{
    ShapeInfo const& info = InfoOf(shape);
    PStringF label("['%c%c%c%c':1.5] ", char(info.icon >> 24), char((info.icon >> 16) & 0xFF),
                   char((info.icon >> 8) & 0xFF), char(info.icon & 0xFF));
    label += info.name;
    return label;
}

float LFO::WrapPhase(float phase)
{
    const float wrapped = phase - std::floor(phase);
    // Also false for NaN, which infinite phases produce too. A tiny negative
    // phase gives 1 - tiny, which rounds to 1: that is the period's start.
    if (!(wrapped >= 0.0f && wrapped < 1.0f))
        return 0.0f;
    return wrapped;
}

float LFO::GetValue(LFOShape shape, float phase)
{
    const float p = WrapPhase(phase);
    switch (shape) {
    case kLFOSine:
        return ReadTable(sine_table, p);
    case kLFOSquare:
        return p < 0.5f ? 1.0f : -1.0f;
    case kLFOSawUp:
        return 2.0f * p - 1.0f;
    case kLFOSawDown:
        return 1.0f - 2.0f * p;
    case kLFOTriangle:
        if (p <= 0.25f)
            return 2.0f * p;
        if (p <= 0.75f)
            return 1.0f - 2.0f * p;
        return 2.0f * p - 2.0f;
    case kLFORandomSine1:
        return ReadTable(random_sine_table, p);
    case kLFORandomSine2:
        return ReadTable(random_sine_table2, p);
    case kLFOSineSquared:
        return ReadTable(lfo_sine_squared_table, p);
    case kLFOSineCube:
        return ReadTable(lfo_sine_cubed_table, p);
    case kLFOSquareRootSine:
        return ReadTable(lfo_sine_square_root_table, p);
    }
    return 0.0f;
}
