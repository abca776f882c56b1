/*
 * Numbers permutations and k-subsets in lexicographic order, steps from one to the next, and draws
 * random selections by unranking a random number. Permutation ranks are split into factorial-base
 * digits: UnrankInto builds an arrangement from them, and PermLexRank recovers them in sRho, which
 * PermInit must have sized first. Subset ranks are sums of BinCoef values, and kSubsetInit must
 * set the shape before the subset routines run. select_n_from_list filters candidates and passes
 * them to select_n_from_list_and_permute, which sets that same shared shape.
 */
#include "framework/UtilityKit/PCombinatorics.h"

#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace combinatorics
{

int k = 0;
int n = 0;
const int f[kFactorialCount] = {1,    1,     2,      6,       24,       120,      720,
                                5040, 40320, 362880, 3628800, 39916800, 479001600};

} // namespace combinatorics

namespace
{

// Work array of PermLexRank, sized by PermInit (entries 0 to n).
std::vector<int> sRho;

// i! for i up to 20; larger factorials saturate, which keeps "rank mod (j+1)!"
// and "rank / j!" right for any rank that fits 64 bits.
uint64_t Factorial64(int i)
{
    if (i > 20)
        return UINT64_MAX;
    uint64_t result = 1;
    for (int j = 2; j <= i; ++j)
        result *= static_cast<uint64_t>(j);
    return result;
}

// Unranks into a 0-based array: pi[0..size-1] receives entries 1 to size.
void UnrankInto(int size, uint64_t rank, int* pi)
{
    // Builds from the last entry leftwards. The digit of weight j! says how many entries further
    // right are smaller, so the new entry is digit + 1, and entries at or above it move up by one
    // to stay distinct. Size 3 with rank 3 goes from 1 to 2,1 and then 2,3,1. Needs size >= 1.
    pi[size - 1] = 1;
    for (int j = 1; j < size; ++j) {
        const uint64_t fj = Factorial64(j);
        const uint64_t d = (rank % Factorial64(j + 1)) / fj;
        rank -= d * fj;
        const int digit = static_cast<int>(d);
        pi[size - 1 - j] = digit + 1;
        for (int i = size - j; i < size; ++i) {
            if (pi[i] > digit)
                ++pi[i];
        }
    }
}

// The k-subset globals describe a subset of 1 to n.
bool SubsetShapeValid()
{
    return combinatorics::k >= 0 && combinatorics::k <= combinatorics::n;
}

// Entries 1 to k strictly increase within 1 to n.
bool SubsetValid(const int* subset)
{
    // Starting at 0 makes the first comparison reject entries below 1 as well.
    int previous = 0;
    for (int i = 1; i <= combinatorics::k; ++i) {
        if (subset[i] <= previous || subset[i] > combinatorics::n)
            return false;
        previous = subset[i];
    }
    return true;
}

} // namespace

int powint(int a, int n)
{
    if (n < 0)
        return 0;
    // Unsigned arithmetic wraps, where signed overflow would be undefined. Base is squared once
    // per bit of n and multiplied in where the bit is set: 3 to the 5 (binary 101) is 3 * 81 =
    // 243.
    uint32_t base = static_cast<uint32_t>(a);
    uint32_t result = 1;
    for (uint32_t e = static_cast<uint32_t>(n); e != 0; e >>= 1) {
        if (e & 1u)
            result *= base;
        base *= base;
    }
    return static_cast<int>(result);
}

void ConvertToBase3(int value, unsigned char* digits, int count)
{
    if (digits == nullptr)
        return;
    // Least significant digit first: 11 with count 3 gives 2, 0, 1.
    for (int j = 0; j < count; ++j) {
        digits[j] = static_cast<unsigned char>(value % 3);
        value /= 3;
    }
}

int PermInit(int n)
{
    if (n < 0 || n > combinatorics::kMaxPermLength)
        return -1;
    // Until a call succeeds sRho is empty, and PermLexRank returns -1 whatever n is.
    sRho.assign(static_cast<size_t>(n) + 1, 0);
    return 0;
}

int PermFactorialOf(int n)
{
    return combinatorics::f[std::clamp(n, 0, combinatorics::kFactorialCount - 1)];
}

int PermLexRank(int n, const int* pi)
{
    if (pi == nullptr || n < 0 || static_cast<size_t>(n) + 1 > sRho.size())
        return -1;
    for (int i = 1; i <= n; ++i) {
        if (pi[i] < 1 || pi[i] > n)
            return -1;
        sRho[static_cast<size_t>(i)] = pi[i];
    }
    uint64_t rank = 0;
    // Each entry less 1 is the digit of weight (n - j)!. Larger entries after it then drop by one,
    // which renumbers the rest as 1 to n - j. For 2,3,1 the digits 1 * 2! and 1 * 1! add up to
    // rank 3.
    for (int j = 1; j <= n; ++j) {
        const int digit = sRho[static_cast<size_t>(j)] - 1;
        // Skipping zero digits lets the identity of 30 entries rank 0 although 29! is saturated.
        // For other digits the limit is divided first, so the product is tested before it is
        // formed.
        if (digit > 0) {
            const uint64_t weight = Factorial64(n - j);
            if (weight > static_cast<uint64_t>(INT_MAX) / static_cast<uint64_t>(digit))
                return -1;
            rank += static_cast<uint64_t>(digit) * weight;
            if (rank > static_cast<uint64_t>(INT_MAX))
                return -1;
        }
        for (int i = j + 1; i <= n; ++i) {
            if (sRho[static_cast<size_t>(i)] > sRho[static_cast<size_t>(j)])
                --sRho[static_cast<size_t>(i)];
        }
    }
    return static_cast<int>(rank);
}

int PermLexUnrank(int n, int rank, int* pi)
{
    if (pi == nullptr || n < 1 || rank < 0)
        return -1;
    UnrankInto(n, static_cast<uint64_t>(rank), pi + 1);
    return 0;
}

void PermLexSuccessor(int n, int* pi, int* flag)
{
    if (pi == nullptr || n < 2) {
        if (flag != nullptr)
            *flag = 0;
        return;
    }
    // Everything after the position found here is descending, so it has no later arrangement of
    // its own.
    int i = n - 1;
    while (i >= 1 && pi[i + 1] < pi[i])
        --i;
    if (i == 0) {
        if (flag != nullptr)
            *flag = 0;
        return;
    }
    // The last larger entry is the smallest that exceeds pi[i]. The tail is still descending after
    // the swap, so reversing it gives its lowest order: 1,3,2 becomes 2,3,1 and then 2,1,3.
    int j = n;
    while (j > i + 1 && pi[j] < pi[i])
        --j;
    std::swap(pi[i], pi[j]);
    std::reverse(pi + i + 1, pi + n + 1);
    if (flag != nullptr)
        *flag = 1;
}

void PrintPerm(int n, const int* pi)
{
    if (pi == nullptr)
        return;
    std::fputc('[', stdout);
    for (int i = 1; i <= n; ++i)
        std::printf(i == 1 ? "%d" : ",%d", pi[i]);
    std::fputc(']', stdout);
}

void permute_list(int* list, int count, int rank)
{
    if (list == nullptr || count <= 0 || rank <= 0)
        return;
    UnrankInto(count, static_cast<uint64_t>(rank), list);
}

void permute_list(int* list, int count, float amount)
{
    // The negated test turns away a NaN amount too.
    if (!(amount > 0.0f))
        return;
    const float factorial = static_cast<float>(PermFactorialOf(count));
    const int rank = static_cast<int>(factorial * std::min(amount, 1.0f));
    if (rank <= 0)
        return;
    permute_list(list, count, rank);
}

void kSubsetInit(int k, int n)
{
    combinatorics::k = k;
    combinatorics::n = n;
}

int BinCoef(int n, int k)
{
    if (k < 0 || k > n)
        return 0;
    // Uses the smaller of the two equal forms to shorten the loop: 5 over 3 runs as 5 over 2,
    // giving 4 and then 4 * 5 / 2 = 10.
    if (k > n - k)
        k = n - k;
    // After step i the value is (n - k + i) over i, an exact integer, and it
    // only grows, so the first overflow past INT_MAX ends the loop.
    uint64_t result = 1;
    for (int i = 1; i <= k; ++i) {
        result = result * static_cast<uint64_t>(n - k + i) / static_cast<uint64_t>(i);
        if (result > static_cast<uint64_t>(INT_MAX))
            return -1;
    }
    return static_cast<int>(result);
}

int kSubsetLexRank(const int* subset, int* rank)
{
    if (subset == nullptr || !SubsetShapeValid() || !SubsetValid(subset) ||
        BinCoef(combinatorics::n, combinatorics::k) < 0)
        return -1;
    // Every term is below BinCoef(n, k), which fits an int, and so is the sum.
    int result = 0;
    int previous = 0;
    // Counts the subsets that come earlier: for each smaller value j that could stand at place i,
    // the ways to fill the other k - i places from the values above j. With n = 4 and k = 2,
    // subset 2,3 passes over j = 1 and gets 3 over 1 = 3.
    for (int i = 1; i <= combinatorics::k; ++i) {
        for (int j = previous + 1; j < subset[i]; ++j)
            result += BinCoef(combinatorics::n - j, combinatorics::k - i);
        previous = subset[i];
    }
    if (rank != nullptr)
        *rank = result;
    return result;
}

int kSubsetLexUnrank(int rank, int* subset)
{
    if (subset == nullptr || !SubsetShapeValid() || rank < 0)
        return -1;
    const int total = BinCoef(combinatorics::n, combinatorics::k);
    // This bound is what ends the search below: with a larger rank, BinCoef would reach 0, which
    // is still <= rank, and x would run on.
    if (total < 0 || rank >= total)
        return -1;
    int x = 1;
    for (int i = 1; i <= combinatorics::k; ++i) {
        int c;
        while ((c = BinCoef(combinatorics::n - x, combinatorics::k - i)) <= rank) {
            rank -= c;
            ++x;
        }
        subset[i] = x;
        ++x;
    }
    return 0;
}

void kSubsetLexSuccessor(int* subset, int* flag)
{
    if (subset == nullptr || !SubsetShapeValid() || !SubsetValid(subset)) {
        if (flag != nullptr)
            *flag = 0;
        return;
    }
    const int k = combinatorics::k;
    const int n = combinatorics::n;
    // Place i can hold at most n - k + i, because k - i larger values must follow. The last place
    // below its limit goes up by one and the rest count on from it: with n = 4, subset 1,4 becomes
    // 2,3.
    int i = k;
    while (i >= 1 && subset[i] == n - k + i)
        --i;
    if (i == 0) {
        if (flag != nullptr)
            *flag = 0;
        return;
    }
    const int base = subset[i];
    for (int j = i; j <= k; ++j)
        subset[j] = base + 1 + j - i;
    if (flag != nullptr)
        *flag = 1;
}

int find_minimum_values(const int* values, int count, int* minimum, int* indexes, int* number)
{
    int lowest = 1000000000;
    int found = 0;
    if (values != nullptr) {
        // The minimum has to be final before positions are collected, hence two passes.
        for (int i = 0; i < count; ++i)
            lowest = std::min(lowest, values[i]);
        for (int i = 0; i < count; ++i) {
            if (values[i] == lowest) {
                if (indexes != nullptr)
                    indexes[found] = i;
                ++found;
            }
        }
    }
    if (minimum != nullptr)
        *minimum = lowest;
    if (number != nullptr)
        *number = found;
    return found;
}

int select_n_from_list_and_permute(const int* list, int count, int n, int* out, bool permute)
{
    if (out == nullptr || n < 0)
        return -1;
    // A failure in the checks below then reads as an empty selection. This write comes before list
    // is read, so out must not overlap list.
    out[0] = kSelectionEnd;
    if (list == nullptr || count < 0 || n > count)
        return -1;
    const int total = BinCoef(count, n);
    if (total < 0)
        return -1;

    // With bits16 below 65536 the rank stays within 0 to total - 1: a total of 10 and bits16 of
    // 32768 give rank 5.
    const uint64_t bits16 = rnd32bit() >> 16;
    const int rank = static_cast<int>(static_cast<uint64_t>(total) * bits16 / 65536u);
    std::vector<int> subset(static_cast<size_t>(n) + 1, 0);
    // Overwrites the shared shape, so a caller stepping through its own subsets must call
    // kSubsetInit again afterwards.
    kSubsetInit(n, count);
    if (kSubsetLexUnrank(rank, subset.data()) != 0)
        return -1;

    for (int i = 0; i < n; ++i)
        out[i] = list[subset[static_cast<size_t>(i) + 1] - 1];
    if (permute) {
        // Fisher-Yates over the drawn entries, from the global generator.
        for (int i = n - 1; i > 0; --i) {
            const int j = std::clamp(GetRandomValueBetween(0, i + 1, nullptr), 0, i);
            std::swap(out[i], out[j]);
        }
    }
    out[n] = kSelectionEnd;
    return 0;
}

int select_n_from_list(int n, const int* list, int count, const int* exclude, int* out, int* chosen,
                       int excludeCount)
{
    if (chosen != nullptr)
        *chosen = 0;
    if (out == nullptr || n < 0 || count < 0)
        return -1;

    // All reads of list and exclude finish before the selection is written, so exclude may be the
    // same array as out.
    std::vector<int> candidates;
    candidates.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int value = list != nullptr ? list[i] : i;
        bool excluded = false;
        for (int e = 0; exclude != nullptr && e < excludeCount && exclude[e] != kSelectionEnd;
             ++e) {
            if (exclude[e] == value) {
                excluded = true;
                break;
            }
        }
        if (!excluded)
            candidates.push_back(value);
    }

    const int size = static_cast<int>(candidates.size());
    const int take = std::min(n, size);
    if (take == 0) {
        out[0] = kSelectionEnd;
        return 0;
    }
    // If take equals size there is a single subset, and all candidates come back in order.
    const int status = select_n_from_list_and_permute(candidates.data(), size, take, out, false);
    if (status != 0)
        return status;
    if (chosen != nullptr)
        *chosen = take;
    return 0;
}
