/*
 * Draws random numbers from 128-bit contexts that Step advances with the xoroshiro128+ recurrence.
 * Member functions draw from their own context; free functions take the one passed in, else the
 * thread's innermost scoped context, else the global one. State moves through Load and Store,
 * which pick atomic or plain access by comparing addresses. A range or mutation draw costs one
 * step, just like a raw draw, so restoring a saved state replays the same values.
 */
#include "framework/UtilityKit/PRandom.h"

#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"

#include <atomic>
#include <bit>
#include <climits>

// A fixed, nonzero start: until something seeds or replaces it, the global sequence is the same in
// each run.
rnd_context global_rnd_context = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};

namespace
{

static_assert(std::atomic_ref<uint64_t>::required_alignment <= alignof(uint64_t),
              "the global context's words must be usable through atomic_ref");

struct State {
    uint64_t s0;
    uint64_t s1;
};

// The global context may be touched by several threads at once; its words go
// through relaxed atomic accesses. Private contexts keep plain accesses so
// that tight loops keep their state in registers.
State Load(rnd_context& context)
{
    if (&context == &global_rnd_context) {
        return {std::atomic_ref<uint64_t>(context.s0).load(std::memory_order_relaxed),
                std::atomic_ref<uint64_t>(context.s1).load(std::memory_order_relaxed)};
    }
    return {context.s0, context.s1};
}

void Store(rnd_context& context, State state)
{
    if (&context == &global_rnd_context) {
        std::atomic_ref<uint64_t>(context.s0).store(state.s0, std::memory_order_relaxed);
        std::atomic_ref<uint64_t>(context.s1).store(state.s1, std::memory_order_relaxed);
        return;
    }
    context.s0 = state.s0;
    context.s1 = state.s1;
}

// The output is the sum of the old words, taken before they are mixed. A state of two zero words
// would stay zero and yield only zeros. On the global context the load and store are separate, so
// threads that overlap here can draw the same value.
uint64_t Step(rnd_context& context)
{
    State state = Load(context);
    const uint64_t result = state.s0 + state.s1;
    const uint64_t t = state.s1 ^ state.s0;
    state.s0 = std::rotl(state.s0, 24) ^ t ^ (t << 16);
    state.s1 = std::rotl(t, 37);
    Store(context, state);
    return result;
}

// The context of the thread's innermost ScopedRandomContext, if any.
thread_local rnd_context* tScoped = nullptr;

// Where a draw that names no context goes.
rnd_context& Shared()
{
    rnd_context* scoped = tScoped;
    return scoped != nullptr ? *scoped : global_rnd_context;
}

rnd_context& Resolve(rnd_context* context)
{
    return context != nullptr ? *context : Shared();
}

// Scales bits 32 to 62 of the output by 2^-31. Rounding to float makes the range 0 to 1 inclusive:
// 0x7FFFFFFF / 2^31 becomes exactly 1.0f.
float ToFloat(uint64_t output)
{
    const uint32_t bits31 = static_cast<uint32_t>(output >> 32) & 0x7FFFFFFFu;
    return static_cast<float>(static_cast<double>(bits31) * (1.0 / 2147483648.0));
}

float Between(float r, float low, float high)
{
    return low + r * (high - low);
}

int Between(float r, int low, int high)
{
    // The difference is taken in 64 bits so that wide bounds cannot overflow,
    // and the float result is held inside the int range before truncation;
    // for ordinary bounds both steps give the plain single-precision formula.
    const float span = static_cast<float>(static_cast<int64_t>(high) - static_cast<int64_t>(low));
    const float value = r * span + static_cast<float>(low);
    if (!(value > -2147483648.0f))
        return INT_MIN;
    if (value >= 2147483648.0f)
        return INT_MAX;
    // The cast truncates toward zero. Bounds 0 and 10 with r = 0.99 give 9, and 10 needs r to
    // round to 1; bounds -5 and 5 with r = 0.45 give -0.5, hence 0.
    return static_cast<int>(value);
}

float Mutate(float r, float value, float amount, float low, float high)
{
    // The window is `amount` times the range wide and centred on the value. For value 0.9, amount
    // 0.5 and bounds 0 to 1 it runs from 0.65 to 1.15; r = 0.8 gives 1.05, which is clamped to 1.
    const float half = amount * 0.5f * (high - low);
    const float from = value - half;
    const float to = value + half;
    float result = from + r * (to - from);
    if (result < low)
        result = low;
    if (result > high)
        result = high;
    return result;
}

} // namespace

uint64_t rnd_context::GetUInt64()
{
    return Step(*this);
}

uint32_t rnd_context::GetUInt32()
{
    return static_cast<uint32_t>(Step(*this) >> 32);
}

float rnd_context::GetFloat()
{
    return ToFloat(Step(*this));
}

float rnd_context::GetRandomValueBetween(float low, float high)
{
    return Between(GetFloat(), low, high);
}

int rnd_context::GetRandomValueBetween(int low, int high)
{
    return Between(GetFloat(), low, high);
}

float rnd_context::MutateValueBetween(float value, float amount, float low, float high)
{
    return Mutate(GetFloat(), value, amount, low, high);
}

void rnd_context::SetRandomSeed()
{
    const uint64_t t = static_cast<uint64_t>(p_system_time());
    const uint64_t b = __builtin_bswap64(t);
    // Drawing from the global context makes contexts seeded at the same clock reading differ, and
    // moves the global sequence on by two steps.
    const uint64_t o1 = Step(global_rnd_context);
    State state = Load(*this);
    state.s0 = t + b + o1;
    Store(*this, state);
    const uint64_t o2 = Step(global_rnd_context);
    // Loaded again because the step above has changed both words when this is the global context
    // itself.
    state = Load(*this);
    state.s1 = b + o2 + state.s0;
    Store(*this, state);
}

void rnd_context::Flatten(PBuffer& buffer) const
{
    // Load only reads; it takes a mutable reference for the atomic view of
    // the global context.
    const State state = Load(const_cast<rnd_context&>(*this));
    // Unflatten reads the words in this same order.
    buffer += state.s0;
    buffer += state.s1;
}

void rnd_context::Unflatten(PBuffer& buffer)
{
    State state{};
    buffer -= state.s0;
    buffer -= state.s1;
    Store(*this, state);
}

// Scopes must end in reverse order on the thread that opened them, as each restores the pointer it
// found. A null context sends draws to the global one until the scope ends.
ScopedRandomContext::ScopedRandomContext(rnd_context* context) : fPrevious(tScoped)
{
    tScoped = context;
}

ScopedRandomContext::~ScopedRandomContext()
{
    tScoped = fPrevious;
}

ClockSeededRandomScope::ClockSeededRandomScope() : fContext(Seeded()), fScope(&fContext) {}

rnd_context ClockSeededRandomScope::Seeded()
{
    rnd_context context{0, 0};
    context.SetRandomSeed();
    return context;
}

uint64_t rnd64bit()
{
    return Step(Shared());
}

uint32_t rnd32bit()
{
    return static_cast<uint32_t>(Step(Shared()) >> 32);
}

float rndflt()
{
    return ToFloat(Step(Shared()));
}

float rndflt_local(rnd_context* context)
{
    return ToFloat(Step(Resolve(context)));
}

float GetRandomValueBetween(float low, float high, rnd_context* context)
{
    return Between(rndflt_local(context), low, high);
}

int GetRandomValueBetween(int low, int high, rnd_context* context)
{
    return Between(rndflt_local(context), low, high);
}

float MutateValueBetween(float value, float amount, float low, float high, rnd_context* context)
{
    return Mutate(rndflt_local(context), value, amount, low, high);
}

void rnd_getseed_global(rnd_context* context)
{
    if (context == nullptr)
        return;
    Store(*context, Load(global_rnd_context));
}

void rnd_setseed_global(rnd_context* context)
{
    if (context == nullptr)
        return;
    Store(global_rnd_context, Load(*context));
}

// A null source copies the scoped context if there is one, else the global; the two functions
// above ignore scopes.
void rnd_setseed_local(rnd_context* destination, rnd_context* source)
{
    if (destination == nullptr)
        return;
    Store(*destination, Load(Resolve(source)));
}
