#pragma once

#include <cstdint>

class PBuffer;

// Random numbers: one small generator, xoroshiro128+ (rotations 24, 16, 37).
//
// Every draw comes either from a context that an object keeps for itself (so
// its sequence can be reseeded and reproduced) or from the process-wide
// `global_rnd_context`. Free functions taking a context pointer use the global
// context when given null (or the thread's scoped context, below).
//
// Threads: a private context belongs to one thread at a time; nothing locks
// it. The global context is advanced by any thread (editor threads generating
// presets, the audio thread through the modules). Its two words are read and
// written with relaxed atomic accesses, so concurrent draws are not a data
// race; interleaved draws only change which values each caller receives. On
// x86-64 those accesses are plain loads and stores.
struct rnd_context {
    // State words, in this order in the flat form (8 bytes each, native order).
    uint64_t s0;
    uint64_t s1;

    // Each call advances the context by one step.
    uint64_t GetUInt64();
    // The high 32 bits of the output.
    uint32_t GetUInt32();
    // r in [0, 1]: the high 32 bits with the top bit cleared, times 2^-31 in
    // double precision, rounded to float. Exactly 1.0 when the 31-bit value is
    // at least 2^31 - 64, since the product then rounds up.
    float GetFloat();

    // low + r * (high - low), in single precision.
    float GetRandomValueBetween(float low, float high);
    // r * (high - low) + low in single precision, truncated toward zero. For
    // non-negative bounds the result lies in [low, high - 1], except for the
    // rare r = 1, which gives high.
    int GetRandomValueBetween(int low, int high);
    // A uniform draw within value +- amount * 0.5 * (high - low), then limited
    // to low from below and to high from above.
    float MutateValueBetween(float value, float amount, float low, float high);

    // Seeds this context from the monotonic clock mixed with two outputs of
    // the global context.
    void SetRandomSeed();

    // Appends s0 then s1, 8 bytes each in native order.
    void Flatten(PBuffer& buffer) const;
    // Reads s0 then s1 at the buffer's position; a word the buffer no longer
    // holds becomes 0.
    void Unflatten(PBuffer& buffer);
};

// Within its life, the draws of the thread that made it which name no
// context (a null context, rndflt, rnd32bit, rnd64bit) come from `context`
// in place of the global one: code that draws from the global context (a
// module's Generate or Mutate) then follows a sequence of its caller's. The
// global context's own sequence is left as it was. Scopes nest; each belongs
// to its thread and ends before `context` goes.
class ScopedRandomContext
{
public:
    explicit ScopedRandomContext(rnd_context* context);
    ~ScopedRandomContext();
    ScopedRandomContext(ScopedRandomContext const&) = delete;
    ScopedRandomContext& operator=(ScopedRandomContext const&) = delete;

private:
    rnd_context* fPrevious;
};

// A context seeded from the clock (SetRandomSeed), scoped to the thread for
// the life of this object: what is drawn within differs from session to
// session, as a user's "random" expects.
class ClockSeededRandomScope
{
public:
    ClockSeededRandomScope();

private:
    static rnd_context Seeded();
    rnd_context fContext;
    ScopedRandomContext fScope;
};

// Starts with s0 = 0x2001DEC171800ABC, s1 = 0x1969FEB24FEB6030 and is never
// reseeded, so its sequence is the same in every process.
extern rnd_context global_rnd_context;

uint64_t rnd64bit();
uint32_t rnd32bit();
float rndflt();
float rndflt_local(rnd_context* context);

float GetRandomValueBetween(float low, float high, rnd_context* context);
int GetRandomValueBetween(int low, int high, rnd_context* context);
float MutateValueBetween(float value, float amount, float low, float high, rnd_context* context);

// Copies the global state into `context`; nothing for null.
void rnd_getseed_global(rnd_context* context);
// Sets the global state from `context`; nothing for null.
void rnd_setseed_global(rnd_context* context);
// Sets `destination` from `source` (the global context when `source` is
// null); nothing when `destination` is null.
void rnd_setseed_local(rnd_context* destination, rnd_context* source);
