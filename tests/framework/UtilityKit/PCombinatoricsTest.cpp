/*
 * Pins down integer helpers, ranking of permutations and subsets, and selection from lists. The
 * permutation and subset ranking routines use 1-based arrays, while permute_list, the minimum
 * search and the selection routines start at entry 0. PermInit and kSubsetInit must run before the
 * ranking calls that depend on them, because the sizes they set are kept between calls. The
 * ranking tests go both ways, from rank to arrangement and back, and compare with an independent
 * order. Selection results end with kSelectionEnd, so their arrays need one entry more than the
 * number chosen.
 */
#include "framework/UtilityKit/PCombinatorics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <vector>

namespace
{

// Entry 0 of the 1-based arrays holds this canary; no routine may touch it.
constexpr int kCanary = -777;

TEST(PCombinatoricsTest, PowInt)
{
    EXPECT_EQ(powint(2, 10), 1024);
    EXPECT_EQ(powint(3, 0), 1);
    EXPECT_EQ(powint(-3, 3), -27);
    // A negative exponent gives 0, the integer part of one half here.
    EXPECT_EQ(powint(2, -1), 0);
    EXPECT_EQ(powint(2, 31), INT_MIN); // 32-bit wrap-around
    EXPECT_EQ(powint(1, INT_MAX), 1);
}

TEST(PCombinatoricsTest, ConvertToBase3WritesLowDigitFirst)
{
    // The sixth byte lies beyond the length of 5 passed below, so its 9 must survive, while unused
    // high digits within the length become 0.
    std::array<unsigned char, 6> digits;
    digits.fill(9);
    ConvertToBase3(46, digits.data(), 5); // 46 = 1*27 + 2*9 + 0*3 + 1
    EXPECT_EQ(digits, (std::array<unsigned char, 6>{1, 0, 2, 1, 0, 9}));
    ConvertToBase3(46, nullptr, 5);
}

TEST(PCombinatoricsTest, BinCoef)
{
    EXPECT_EQ(BinCoef(5, 2), 10);
    EXPECT_EQ(BinCoef(5, 0), 1);
    EXPECT_EQ(BinCoef(5, 5), 1);
    EXPECT_EQ(BinCoef(0, 0), 1);
    // A k outside 0 to n gives 0, since no such subset exists; -1 is kept for results too large
    // for an int.
    EXPECT_EQ(BinCoef(5, 6), 0);
    EXPECT_EQ(BinCoef(5, -1), 0);
    EXPECT_EQ(BinCoef(33, 16), 1166803110);
    EXPECT_EQ(BinCoef(34, 17), -1); // 2333606220 does not fit
}

TEST(PCombinatoricsTest, FactorialClampsToTwelve)
{
    EXPECT_EQ(PermFactorialOf(0), 1);
    EXPECT_EQ(PermFactorialOf(5), 120);
    EXPECT_EQ(PermFactorialOf(12), 479001600);
    // 13! is 6227020800, beyond an int, so larger arguments get 12! and negative ones count as 0.
    EXPECT_EQ(PermFactorialOf(20), 479001600);
    EXPECT_EQ(PermFactorialOf(-3), 1);
}

// Rank and unrank agree with std::next_permutation's lexicographic order.
TEST(PCombinatoricsTest, PermutationRankMatchesLexicographicOrder)
{
    constexpr int n = 4;
    ASSERT_EQ(PermInit(n), 0);
    ASSERT_EQ(PermInit(n), 0); // a second call replaces the first
    std::vector<int> expected = {1, 2, 3, 4};
    int rank = 0;
    // Both sequences start at the identity, so the loop counter is the rank: 1 2 3 4 is 0, 1 2 4 3
    // is 1, 1 3 2 4 is 2.
    do {
        std::array<int, n + 1> pi;
        pi[0] = kCanary;
        ASSERT_EQ(PermLexUnrank(n, rank, pi.data()), 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pi.begin() + 1)) << rank;
        EXPECT_EQ(PermLexRank(n, pi.data()), rank);
        EXPECT_EQ(pi[0], kCanary);
        ++rank;
    } while (std::next_permutation(expected.begin(), expected.end()));
    EXPECT_EQ(rank, 24);
}

TEST(PCombinatoricsTest, PermLexRankRejectsBadInput)
{
    ASSERT_EQ(PermInit(4), 0);
    // Entry 0 is the unused one; the fault is the 5, which is out of range for four elements.
    const int notPermutation[] = {0, 1, 5, 2, 3};
    EXPECT_EQ(PermLexRank(4, notPermutation), -1);
    const int longer[] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(PermLexRank(5, longer), -1); // beyond PermInit's size
    EXPECT_EQ(PermLexRank(4, nullptr), -1);
    EXPECT_NE(PermInit(-1), 0);

    // 13! - 1 does not fit an int.
    ASSERT_EQ(PermInit(13), 0);
    // The descending order is the last permutation, so its rank is the largest one for 13
    // elements.
    std::array<int, 14> reversed;
    for (int i = 1; i <= 13; ++i)
        reversed[i] = 14 - i;
    EXPECT_EQ(PermLexRank(13, reversed.data()), -1);
}

TEST(PCombinatoricsTest, PermLexSuccessor)
{
    int flag = -1;
    int pi[] = {kCanary, 1, 2, 3, 4};
    PermLexSuccessor(4, pi, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ((std::array<int, 5>{kCanary, 1, 2, 4, 3}), std::to_array(pi));

    // The tail 4 3 1 is descending, so the 2 before it changes: it swaps with 3, the smallest
    // larger tail entry, and the tail 4 2 1 is reversed to 1 2 4.
    int other[] = {kCanary, 2, 4, 3, 1};
    PermLexSuccessor(4, other, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ((std::array<int, 5>{kCanary, 3, 1, 2, 4}), std::to_array(other));

    // A fully descending array has no successor; the flag turns 0 and the array stays as it was.
    int last[] = {kCanary, 4, 3, 2, 1};
    PermLexSuccessor(4, last, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ((std::array<int, 5>{kCanary, 4, 3, 2, 1}), std::to_array(last));
}

TEST(PCombinatoricsTest, PrintPerm)
{
    const int pi[] = {0, 3, 1, 2};
    ::testing::internal::CaptureStdout();
    PrintPerm(3, pi);
    PrintPerm(1, pi);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[3,1,2][3]");
}

TEST(PCombinatoricsTest, PermuteList)
{
    // Equal entries show whether the list was written at all, since a written list holds a
    // permutation of 1 to 3.
    std::array<int, 3> list = {7, 7, 7};
    permute_list(list.data(), 3, 0); // rank 0 leaves the list alone
    EXPECT_EQ(list, (std::array<int, 3>{7, 7, 7}));
    permute_list(list.data(), 3, 3); // 123 132 213 [231]
    EXPECT_EQ(list, (std::array<int, 3>{2, 3, 1}));
    // A float argument is a fraction of n! and an int argument is the rank itself, so the
    // literal's type decides the meaning. For 0.2f, 6 x 0.2 = 1.2 truncates to rank 1.
    permute_list(list.data(), 3, 0.5f); // rank (int)(3! * 0.5) = 3
    EXPECT_EQ(list, (std::array<int, 3>{2, 3, 1}));
    permute_list(list.data(), 3, 0.2f); // rank 1
    EXPECT_EQ(list, (std::array<int, 3>{1, 3, 2}));
    permute_list(list.data(), 3, -1.0f);
    EXPECT_EQ(list, (std::array<int, 3>{1, 3, 2}));
    permute_list(nullptr, 3, 2);

    // Beyond twelve entries the ranks still unrank without overflow.
    std::vector<int> longList(20, 0);
    permute_list(longList.data(), 20, 1.0f); // rank 12!: moves the last 13
    std::vector<int> sorted = longList;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(sorted[i], i + 1);
    // A rank below 13! can rearrange no more than the last 13 positions, so the first seven of the
    // 20 keep their values.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(longList[i], i + 1);
    EXPECT_EQ(longList[7], 9); // 12! = 1 * 12!: the first of the 13 tail entries moves up by one
}

// The ten 3-subsets of 1 to 5 in lexicographic order.
const int kSubsets5Choose3[10][3] = {{1, 2, 3}, {1, 2, 4}, {1, 2, 5}, {1, 3, 4}, {1, 3, 5},
                                     {1, 4, 5}, {2, 3, 4}, {2, 3, 5}, {2, 4, 5}, {3, 4, 5}};

TEST(PCombinatoricsTest, SubsetRankUnrankAndSuccessor)
{
    kSubsetInit(3, 5);
    // Advanced by the successor routine alone, so it checks that routine separately from
    // unranking.
    int walk[] = {kCanary, 1, 2, 3};
    for (int rank = 0; rank < 10; ++rank) {
        int subset[] = {kCanary, 0, 0, 0};
        ASSERT_EQ(kSubsetLexUnrank(rank, subset), 0);
        EXPECT_EQ(subset[0], kCanary);
        EXPECT_TRUE(std::equal(subset + 1, subset + 4, kSubsets5Choose3[rank])) << rank;
        int stored = -5;
        EXPECT_EQ(kSubsetLexRank(subset, &stored), rank);
        EXPECT_EQ(stored, rank);

        EXPECT_TRUE(std::equal(walk + 1, walk + 4, kSubsets5Choose3[rank])) << rank;
        int flag = -1;
        kSubsetLexSuccessor(walk, &flag);
        // At rank 9 the subset 3 4 5 has no successor, so the flag is 0 and the walk stays there,
        // as the check after the loop confirms.
        EXPECT_EQ(flag, rank < 9 ? 1 : 0);
        EXPECT_EQ(walk[0], kCanary);
    }
    EXPECT_TRUE(std::equal(walk + 1, walk + 4, kSubsets5Choose3[9]));
}

TEST(PCombinatoricsTest, SubsetRoutinesRejectBadInput)
{
    kSubsetInit(3, 5);
    int subset[] = {kCanary, 4, 4, 4};
    EXPECT_EQ(kSubsetLexUnrank(10, subset), -1); // only ranks 0 to 9 exist
    EXPECT_EQ(kSubsetLexUnrank(-1, subset), -1);
    // A refused rank leaves the caller's array unwritten.
    EXPECT_EQ(subset[1], 4);
    EXPECT_EQ(kSubsetLexRank(subset, nullptr), -1); // not increasing
    const int outside[] = {kCanary, 1, 2, 9};
    EXPECT_EQ(kSubsetLexRank(outside, nullptr), -1);
    // Six elements cannot be chosen from five, so even rank 0 is refused afterwards.
    kSubsetInit(6, 5);
    EXPECT_EQ(kSubsetLexUnrank(0, subset), -1);
}

TEST(PCombinatoricsTest, FindMinimumValues)
{
    const int values[] = {5, 2, 7, 2};
    std::array<int, 4> indexes{};
    int minimum = 0;
    int number = 0;
    EXPECT_EQ(find_minimum_values(values, 4, &minimum, indexes.data(), &number), 2);
    EXPECT_EQ(minimum, 2);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(indexes[0], 1);
    EXPECT_EQ(indexes[1], 3);

    // The search starts from 1,000,000,000.
    const int large[] = {2000000000, 1000000000};
    EXPECT_EQ(find_minimum_values(large, 2, &minimum, indexes.data(), &number), 1);
    EXPECT_EQ(minimum, 1000000000);
    EXPECT_EQ(indexes[0], 1);

    // With no values the starting point itself is reported, and no index array is needed.
    EXPECT_EQ(find_minimum_values(values, 0, &minimum, nullptr, &number), 0);
    EXPECT_EQ(minimum, 1000000000);
}

TEST(PCombinatoricsTest, SelectNFromListChoosesDistinctEntriesInOrder)
{
    const int list[] = {10, 20, 30, 40, 50};
    // No particular choice is expected; each round checks properties that any valid choice has.
    // The list ascends, so keeping list order means the output is sorted.
    for (int round = 0; round < 50; ++round) {
        std::array<int, 4> out{};
        ASSERT_EQ(select_n_from_list_and_permute(list, 5, 3, out.data(), false), 0);
        EXPECT_EQ(out[3], kSelectionEnd);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.begin() + 3));
        EXPECT_EQ(std::set<int>(out.begin(), out.begin() + 3).size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i] % 10, 0);

        ASSERT_EQ(select_n_from_list_and_permute(list, 5, 3, out.data(), true), 0);
        EXPECT_EQ(out[3], kSelectionEnd);
        EXPECT_EQ(std::set<int>(out.begin(), out.begin() + 3).size(), 3u);
    }
}

TEST(PCombinatoricsTest, SelectNFromListRejectsBadInput)
{
    const int list[] = {10, 20, 30};
    std::array<int, 5> out{};
    EXPECT_NE(select_n_from_list_and_permute(list, 3, 4, out.data(), false), 0);
    EXPECT_EQ(out[0], kSelectionEnd);
    // Clears the end mark left by the previous call, so the next refusal has to write its own.
    out[0] = 0;
    EXPECT_NE(select_n_from_list_and_permute(nullptr, 3, 1, out.data(), false), 0);
    EXPECT_EQ(out[0], kSelectionEnd);
    EXPECT_NE(select_n_from_list_and_permute(list, 3, 1, nullptr, false), 0);
}

TEST(PCombinatoricsTest, SelectNFromListSkipsExcludedEntries)
{
    const int exclude[] = {0, 2, kSelectionEnd, 5};
    std::array<int, 11> out{};
    int chosen = -1;
    // Positions 0 to 5 without 0 and 2; the 5 after the end mark is ignored.
    ASSERT_EQ(select_n_from_list(10, nullptr, 6, exclude, out.data(), &chosen, 4), 0);
    EXPECT_EQ(chosen, 4);
    EXPECT_EQ((std::array<int, 5>{1, 3, 4, 5, kSelectionEnd}),
              (std::array<int, 5>{out[0], out[1], out[2], out[3], out[4]}));

    const int list[] = {7, 8, 9};
    // With a list, exclusions are matched against values, not positions: 0 and 2 are not among 7,
    // 8, 9, so both requested entries are found.
    ASSERT_EQ(select_n_from_list(2, list, 3, exclude, out.data(), &chosen, 4), 0);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(out[2], kSelectionEnd);

    const int all[] = {7, 8, 9};
    // Excluding every value is still a success, with nothing chosen and the end mark first.
    ASSERT_EQ(select_n_from_list(2, list, 3, all, out.data(), &chosen, 3), 0);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(out[0], kSelectionEnd);
}

} // namespace
