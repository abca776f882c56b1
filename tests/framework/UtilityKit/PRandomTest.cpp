/*
 * Checks a random generator whose whole state is two 64-bit words, so that a copied context
 * replays the same draws. Many tests rely on this: they copy a context, draw through one
 * interface, and compare with the copy stepped alongside. Conversions are tested by building a
 * state whose next output is known in advance. Free functions given no context draw from the
 * process-wide global one, or from a scope active on the calling thread. Tests that move the
 * global context in this process hold a GlobalContextGuard, which puts it back.
 */
#include "framework/UtilityKit/PRandom.h"

#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Expected outputs were computed with a separate Python model of
// xoroshiro128+ (rotations 24, 16, 37) and of the float conversion
// (struct.pack('f', bits31 * 2.0**-31)):
//
//   def step(s0, s1):
//       r = (s0 + s1) % 2**64; t = s1 ^ s0
//       s0 = rotl(s0, 24) ^ t ^ ((t << 16) % 2**64); s1 = rotl(t, 37)
//       return r, s0, s1

namespace
{

// The state of global_rnd_context when a process starts, as the death test below confirms.
constexpr uint64_t kGlobalSeed0 = 0x2001DEC171800ABCull;
constexpr uint64_t kGlobalSeed1 = 0x1969FEB24FEB6030ull;

// A state whose next output is `output`: s0 + s1 = output with s1 = 0.
rnd_context WithNextOutput(uint64_t output)
{
    return rnd_context{output, 0};
}

// A state whose next float is the given 32-bit high word, converted.
rnd_context WithHighWord(uint32_t high)
{
    // The float conversion and GetUInt32 use only the upper half of an output. For example, high
    // word 0x20000000 gives 0x20000000 / 2^31 = 0.25.
    return WithNextOutput(static_cast<uint64_t>(high) << 32);
}

// Restores the global context after a test that must touch it.
class GlobalContextGuard
{
public:
    // The state is saved on entry and put back by the destructor, which also runs when a failed
    // ASSERT leaves the test early.
    GlobalContextGuard() : fSaved(global_rnd_context) {}
    ~GlobalContextGuard() { global_rnd_context = fSaved; }
    // A copy would restore the same saved state a second time, at the end of its own life.
    GlobalContextGuard(const GlobalContextGuard&) = delete;
    GlobalContextGuard& operator=(const GlobalContextGuard&) = delete;

private:
    rnd_context fSaved;
};

TEST(PRandomTest, GlobalInitialStateGivesKnownSequence)
{
    rnd_context context{kGlobalSeed0, kGlobalSeed1};
    // An output is the sum of the two words before they are stepped, so the first one is simply
    // kGlobalSeed0 + kGlobalSeed1.
    EXPECT_EQ(context.GetUInt64(), 0x396BDD73C16B6AECull);
    EXPECT_EQ(context.GetUInt64(), 0xA5D7EF9A15CB79B9ull);
    EXPECT_EQ(context.GetUInt32(), 0x80E773E0u);
    EXPECT_EQ(context.GetUInt64(), 0x817AB9B506D9FBC8ull);
    EXPECT_EQ(context.GetFloat(), 0x1.9ba118p-1f);
    // Five draws of three kinds have been made. The final words match only if each took exactly
    // one step, whatever the width of its result.
    EXPECT_EQ(context.s0, 0x005B562AB5C883BCull);
    EXPECT_EQ(context.s1, 0x88A5406AD2E73C17ull);
}

TEST(PRandomTest, SmallSeedSequence)
{
    rnd_context context{1, 2};
    EXPECT_EQ(context.GetUInt64(), 0x3ull);
    // Traced by hand from {1, 2}: t = 3, so s0 = 0x1000000 ^ 3 ^ 0x30000 = 0x1030003 and s1 = 3
    // rotated by 37 = 0x6000000000. Their sum is this output.
    EXPECT_EQ(context.GetUInt64(), 0x6001030003ull);
    EXPECT_EQ(context.GetUInt64(), 0x20C102C302000C03ull);
    EXPECT_EQ(context.GetUInt64(), 0x810180670D23AD61ull);
}

// A new process starts the global context at its fixed seed. The check runs
// in a re-executed child so that draws by other tests in this binary do not
// matter.
TEST(PRandomDeathTest, GlobalContextStartsAtFixedSeedInNewProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code. The order inside the condition matters: the seed
    // words are compared before rnd64bit moves them, and rnd32bit then gives the upper half of the
    // second output.
    EXPECT_EXIT(
        {
            const bool ok = global_rnd_context.s0 == kGlobalSeed0 &&
                            global_rnd_context.s1 == kGlobalSeed1 &&
                            rnd64bit() == kGlobalSeed0 + kGlobalSeed1 && rnd32bit() == 0xA5D7EF9Au;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PRandomTest, ContextsWithSameStateAgree)
{
    rnd_context a{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    rnd_context b = a;
    // The members on one side and the free functions on the other must use equally many draws, or
    // the next round would no longer match.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(a.GetUInt64(), b.GetUInt64());
        ASSERT_EQ(a.GetFloat(), rndflt_local(&b));
        ASSERT_EQ(GetRandomValueBetween(-3.0f, 7.0f, &a), b.GetRandomValueBetween(-3.0f, 7.0f));
    }
}

// A high word and the float it must become. The top bit is dropped, and the other 31 bits are
// scaled by 2^-31.
struct FloatCase {
    const char* name;
    uint32_t highWord;
    float expected;
};

class PRandomFloatTest : public ::testing::TestWithParam<FloatCase>
{
};

TEST_P(PRandomFloatTest, ConvertsHighWord)
{
    rnd_context context = WithHighWord(GetParam().highWord);
    EXPECT_EQ(context.GetFloat(), GetParam().expected);
}

// Near 2^31 the floats below it are 128 apart. 0x7FFFFFC0 lies exactly midway between 0x7FFFFF80
// and 2^31, and the tie goes to the even one, giving 1.0. One less rounds down to the largest
// float below 1. The range therefore includes 1.0 itself.
INSTANTIATE_TEST_SUITE_P(Cases, PRandomFloatTest,
                         ::testing::Values(FloatCase{"Zero", 0x00000000u, 0.0f},
                                           FloatCase{"TopBitIgnored", 0x80000000u, 0.0f},
                                           FloatCase{"Half", 0x40000000u, 0.5f},
                                           FloatCase{"Quarter", 0x20000000u, 0.25f},
                                           FloatCase{"JustBelowRoundingUp", 0x7FFFFFBFu,
                                                     0x1.fffffep-1f},
                                           FloatCase{"RoundsUpToOne", 0x7FFFFFC0u, 1.0f},
                                           FloatCase{"TopBitSetRoundsUpToOne", 0xFFFFFFC0u, 1.0f},
                                           FloatCase{"Largest", 0xFFFFFFFFu, 1.0f}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct IntBetweenCase {
    const char* name;
    uint32_t highWord;
    int low;
    int high;
    int expected;
};

class PRandomIntBetweenTest : public ::testing::TestWithParam<IntBetweenCase>
{
};

TEST_P(PRandomIntBetweenTest, TruncatesTowardZero)
{
    const IntBetweenCase& c = GetParam();
    // Two equal contexts are needed because a draw moves the state, and both forms must see the
    // same high word.
    rnd_context member = WithHighWord(c.highWord);
    rnd_context free = WithHighWord(c.highWord);
    EXPECT_EQ(member.GetRandomValueBetween(c.low, c.high), c.expected);
    EXPECT_EQ(GetRandomValueBetween(c.low, c.high, &free), c.expected);
}

// The result is low + r * (high - low), cut toward zero: r = 0.25 over -10 to 0 gives -7.5 and so
// -7, where rounding down would give -8. High itself comes up only when r rounds to 1. The span
// from INT_MIN to INT_MAX does not fit in an int, so the wide cases fail if it is computed in that
// type.
INSTANTIATE_TEST_SUITE_P(
    Cases, PRandomIntBetweenTest,
    ::testing::Values(IntBetweenCase{"Zero", 0x00000000u, 0, 10, 0},
                      IntBetweenCase{"Half", 0x40000000u, 0, 10, 5},
                      IntBetweenCase{"JustBelowOneGivesHighMinusOne", 0x7FFFFFBFu, 0, 10, 9},
                      IntBetweenCase{"OneGivesHigh", 0x7FFFFFC0u, 0, 10, 10},
                      IntBetweenCase{"NegativeTruncatesUp", 0x20000000u, -10, 0, -7},
                      IntBetweenCase{"EqualBounds", 0x55555555u, 4, 4, 4},
                      IntBetweenCase{"WideBoundsStayInRange", 0x7FFFFFC0u, INT_MIN, INT_MAX,
                                     INT_MAX},
                      IntBetweenCase{"WideBoundsLow", 0x00000000u, INT_MIN, INT_MAX, INT_MIN}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PRandomTest, FloatBetweenScalesR)
{
    rnd_context context = WithHighWord(0x20000000u); // r = 0.25
    // 2 + 0.25 * (6 - 2) = 3.
    EXPECT_EQ(context.GetRandomValueBetween(2.0f, 6.0f), 3.0f);
    rnd_context one = WithHighWord(0x7FFFFFC0u); // r = 1
    EXPECT_EQ(GetRandomValueBetween(-1.0f, 3.0f, &one), 3.0f);
    rnd_context any{5, 6};
    EXPECT_EQ(any.GetRandomValueBetween(2.5f, 2.5f), 2.5f);
}

TEST(PRandomTest, MutateWithZeroAmountLimitsValue)
{
    rnd_context context{7, 8};
    // An amount of zero leaves no spread, so the value comes back unchanged unless it lies outside
    // the limits, as 5 and -2 do below.
    EXPECT_EQ(context.MutateValueBetween(0.3f, 0.0f, 0.0f, 1.0f), 0.3f);
    EXPECT_EQ(context.MutateValueBetween(5.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(MutateValueBetween(-2.0f, 0.0f, 0.0f, 1.0f, &context), 0.0f);
}

TEST(PRandomTest, MutateDrawsAroundValue)
{
    // half = 0.5 * 0.5 * 4 = 1: the draw spans 1.0 to 3.0; r = 0.25 gives 1.5.
    rnd_context context = WithHighWord(0x20000000u);
    EXPECT_EQ(context.MutateValueBetween(2.0f, 0.5f, 0.0f, 4.0f), 1.5f);
}

TEST(PRandomTest, MutateAtHighNeverExceedsHigh)
{
    rnd_context one = WithHighWord(0x7FFFFFC0u);
    // Half the spread is 0.5 * 1 * 1 = 0.5, so around 1.0 the draw could reach 1.5 without the
    // limit. r = 1 is the draw that would go furthest.
    EXPECT_EQ(one.MutateValueBetween(1.0f, 1.0f, 0.0f, 1.0f), 1.0f);
    rnd_context context{0x1234ull, 0x5678ull};
    for (int i = 0; i < 1000; ++i) {
        const float v = MutateValueBetween(1.0f, 1.0f, 0.0f, 1.0f, &context);
        ASSERT_LE(v, 1.0f);
        ASSERT_GE(v, 0.5f);
    }
}

TEST(PRandomTest, NullContextDrawsFromGlobal)
{
    GlobalContextGuard guard;
    // The copy is stepped in parallel with the global context. The final comparison of both words
    // also catches a function that returns the right value but draws too often.
    rnd_context copy = global_rnd_context;
    EXPECT_EQ(rndflt_local(nullptr), copy.GetFloat());
    EXPECT_EQ(GetRandomValueBetween(0.0f, 8.0f, nullptr), copy.GetRandomValueBetween(0.0f, 8.0f));
    EXPECT_EQ(GetRandomValueBetween(0, 100, nullptr), copy.GetRandomValueBetween(0, 100));
    EXPECT_EQ(rnd64bit(), copy.GetUInt64());
    EXPECT_EQ(rnd32bit(), copy.GetUInt32());
    EXPECT_EQ(rndflt(), copy.GetFloat());
    EXPECT_EQ(global_rnd_context.s0, copy.s0);
    EXPECT_EQ(global_rnd_context.s1, copy.s1);
}

// Within a scope the thread's draws that name no context come from the
// scope's; scopes nest, other threads keep drawing from the global context,
// and the global sequence moves only by their draws.
TEST(PRandomTest, AScopedContextTakesTheThreadsUnnamedDraws)
{
    GlobalContextGuard guard;
    rnd_context global = global_rnd_context;
    rnd_context scoped{0x1000ull, 0x0234ull};
    // A separate copy to predict the draws, so that predicting them does not step the context used
    // by the scope.
    rnd_context expected = scoped;
    {
        ScopedRandomContext scope(&scoped);
        EXPECT_EQ(rndflt_local(nullptr), expected.GetFloat());
        EXPECT_EQ(GetRandomValueBetween(0, 100, nullptr), expected.GetRandomValueBetween(0, 100));
        EXPECT_EQ(rnd64bit(), expected.GetUInt64());
        EXPECT_EQ(rnd32bit(), expected.GetUInt32());
        {
            // Declared before the scope that points to it, so it is destroyed after that scope has
            // ended.
            rnd_context inner{5, 6};
            rnd_context innerExpected = inner;
            ScopedRandomContext nested(&inner);
            EXPECT_EQ(rndflt(), innerExpected.GetFloat());
        }
        // The outer sequence resumes where it stopped, since the nested draw took nothing from it.
        EXPECT_EQ(rndflt(), expected.GetFloat());
        std::uint64_t other = 0;
        // The new thread has no scope of its own. Joining it before the comparison makes reading
        // other free of a race.
        std::thread([&other] { other = rnd64bit(); }).join();
        EXPECT_EQ(other, global.GetUInt64());
    }
    // The copy took one step, for the draw of the other thread, so the global context must have
    // moved by exactly that.
    EXPECT_EQ(global_rnd_context.s0, global.s0);
    EXPECT_EQ(global_rnd_context.s1, global.s1);
    EXPECT_EQ(rnd64bit(), global.GetUInt64()) << "the scope has ended";
}

// Two scopes seeded from the clock draw apart, though the global context
// stood at the same place for both (as in two processes).
TEST(PRandomTest, ClockSeededScopesDrawApart)
{
    GlobalContextGuard guard;
    const rnd_context start = global_rnd_context;
    std::uint64_t first[2] = {};
    for (std::uint64_t& draw : first) {
        rnd_context again = start;
        // Both rounds start from the same global state, so only the clock can make the two draws
        // differ.
        rnd_setseed_global(&again);
        p_snooze(2); // the clock moves on between the two
        ClockSeededRandomScope scope;
        draw = rnd64bit();
    }
    EXPECT_NE(first[0], first[1]);
}

TEST(PRandomTest, SeedCopiesBetweenContexts)
{
    GlobalContextGuard guard;
    rnd_context saved{0, 0};
    rnd_getseed_global(&saved);
    EXPECT_EQ(saved.s0, global_rnd_context.s0);
    EXPECT_EQ(saved.s1, global_rnd_context.s1);

    rnd_context source{0x1000ull, 0x0234ull};
    rnd_setseed_global(&source);
    // 0x1000 + 0x0234 = 0x1234, the first output of the copied state.
    EXPECT_EQ(rnd64bit(), 0x1234ull);

    rnd_context destination{0, 0};
    rnd_setseed_local(&destination, &source);
    // The source still gives its first output, so the draw from the global context did not step
    // it.
    EXPECT_EQ(destination.GetUInt64(), 0x1234ull);

    rnd_setseed_local(&destination, nullptr); // from the global context
    // Copying is not drawing: the global words still match after the call.
    EXPECT_EQ(destination.s0, global_rnd_context.s0);
    EXPECT_EQ(destination.s1, global_rnd_context.s1);

    // Null targets change nothing.
    const rnd_context before = global_rnd_context;
    rnd_getseed_global(nullptr);
    rnd_setseed_global(nullptr);
    rnd_setseed_local(nullptr, &source);
    EXPECT_EQ(global_rnd_context.s0, before.s0);
    EXPECT_EQ(global_rnd_context.s1, before.s1);
}

TEST(PRandomTest, SetRandomSeedMixesClockWithTwoGlobalOutputs)
{
    GlobalContextGuard guard;
    // Predicts the two global outputs that SetRandomSeed will use, without moving the real global
    // context.
    rnd_context reference = global_rnd_context;
    const uint64_t o1 = reference.GetUInt64();
    const uint64_t o2 = reference.GetUInt64();

    rnd_context context{0, 0};
    // The two readings enclose the one taken inside SetRandomSeed, which cannot be known exactly.
    const int64_t before = p_system_time();
    context.SetRandomSeed();
    const int64_t after = p_system_time();

    // s1 = b + o2 + s0 gives b, the clock value with its bytes reversed.
    const uint64_t b = context.s1 - o2 - context.s0;
    // Reversing the bytes twice restores them, so this yields the clock value. The subtraction
    // above is exact even if the sums overflowed, because unsigned arithmetic wraps.
    const uint64_t t = __builtin_bswap64(b);
    EXPECT_GE(static_cast<int64_t>(t), before);
    EXPECT_LE(static_cast<int64_t>(t), after);
    // t and b were recovered from s1 alone, apart from taking s0 away, so this checks the first
    // word against the same clock reading.
    EXPECT_EQ(context.s0, t + b + o1);
    // The global context advanced by exactly two steps.
    EXPECT_EQ(global_rnd_context.s0, reference.s0);
    EXPECT_EQ(global_rnd_context.s1, reference.s1);
}

} // namespace

namespace
{

TEST(PRandomTest, FlattenWritesBothWordsAndUnflattenReadsThemBack)
{
    const rnd_context context{0x0102030405060708ull, 0x1112131415161718ull};
    PBuffer buffer;
    context.Flatten(buffer);
    ASSERT_EQ(buffer.Position(), 16);
    // s0 comes first, and each word is stored with its lowest byte first.
    const std::uint8_t expected[16] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                       0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    EXPECT_EQ(std::memcmp(buffer.Data(), expected, 16), 0);

    // Flatten left the position behind the 16 bytes, and Unflatten reads from the current
    // position.
    buffer.SetPosition(0);
    rnd_context read{1, 1};
    read.Unflatten(buffer);
    EXPECT_EQ(read.s0, context.s0);
    EXPECT_EQ(read.s1, context.s1);
}

TEST(PRandomTest, UnflattenSetsWordsTheBufferNoLongerHoldsToZero)
{
    // Eight bytes for s0 and only four for s1. A partial word is not used: s1 must become 0, not
    // 0xAAAAAAAA.
    std::uint8_t bytes[12] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA};
    PBuffer buffer(bytes, 12);
    // Nonzero words at the start show that the zeros are really written, not left over.
    rnd_context read{5, 5};
    read.Unflatten(buffer);
    EXPECT_EQ(read.s0, 0x0102030405060708ull);
    EXPECT_EQ(read.s1, 0u);
    // Fewer than eight bytes remain for either word, so the second read clears both, including the
    // s0 that the first read had set.
    read.Unflatten(buffer);
    EXPECT_EQ(read.s0, 0u);
    EXPECT_EQ(read.s1, 0u);
}

} // namespace
