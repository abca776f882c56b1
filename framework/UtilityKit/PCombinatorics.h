#pragma once

// Ranking and unranking of permutations and k-subsets in lexicographic order,
// and random selection from a list.
//
// Permutations and k-subsets are held 1-based: entries 1 to n (or 1 to k) of
// the caller's array, entry 0 unused and never touched. Lists given to
// permute_list and the selection routines are 0-based.
//
// The routines share process-wide state (the globals below and the work array
// that PermInit sizes) and take no locks: use them from one thread at a time.
// Bad arguments (null arrays, sizes out of range, entries that are not a
// permutation or an increasing subset of 1 to n, ranks out of range) leave
// outputs untouched and return -1 where a status is returned.

namespace combinatorics
{

// Subset size and ground-set size of the k-subset routines (kSubsetInit).
extern int k;
extern int n;

// f[i] = i! for i = 0 to 12, the largest factorial that fits 32 bits.
inline constexpr int kFactorialCount = 13;
extern const int f[kFactorialCount];

// Longest permutation PermInit accepts; bounds the work array it allocates.
inline constexpr int kMaxPermLength = 1 << 16;

} // namespace combinatorics

// a to the power n with 32-bit wrap-around; n = 0 gives 1, n < 0 gives 0.
int powint(int a, int n);

// Writes `count` base-3 digits of `value`: digit j is the coefficient of 3^j.
void ConvertToBase3(int value, unsigned char* digits, int count);

// Sizes the permutation work array for permutations of up to n entries; a
// second call replaces the first. Fails for n below 0 or above
// kMaxPermLength.
[[nodiscard]] int PermInit(int n);

// f[min(n, 12)], and 1 for n below 0.
int PermFactorialOf(int n);

// Lexicographic rank (from 0) of the permutation of 1 to n in entries 1 to n.
// Returns -1 when the entries are not all within 1 to n, when n exceeds the
// size given to PermInit, or when the rank does not fit an int.
int PermLexRank(int n, const int* pi);

// Writes the permutation of 1 to n with the given rank into entries 1 to n.
// Ranks of n! and above wrap modulo n!.
[[nodiscard]] int PermLexUnrank(int n, int rank, int* pi);

// Replaces the permutation in entries 1 to n by its lexicographic successor;
// *flag becomes 0 when it was the last one (left unchanged), else 1.
void PermLexSuccessor(int n, int* pi, int* flag);

// Prints entries 1 to n as "[a,b,c]" to standard output.
void PrintPerm(int n, const int* pi);

// Writes the permutation of 1 to count with the given rank into entries 0 to
// count - 1; nothing when list is null, count < 1 or rank < 1.
void permute_list(int* list, int count, int rank);
// The same with rank = (int)(f[min(count, 12)] * min(amount, 1)); nothing
// when amount or that rank is not positive.
void permute_list(int* list, int count, float amount);

// Sets combinatorics::k and combinatorics::n.
void kSubsetInit(int k, int n);

// n over k; 0 when k < 0 or k > n, -1 when the result does not fit an int.
int BinCoef(int n, int k);

// Lexicographic rank of the increasing k-subset of 1 to n in entries 1 to k;
// returns it and stores it in *rank (when not null), or returns -1.
int kSubsetLexRank(const int* subset, int* rank);

// Writes the k-subset with the given rank (0 to BinCoef(n, k) - 1) into
// entries 1 to k.
[[nodiscard]] int kSubsetLexUnrank(int rank, int* subset);

// Replaces the k-subset by its successor; *flag becomes 0 after the last one
// (left unchanged), else 1.
void kSubsetLexSuccessor(int* subset, int* flag);

// The minimum of count values (searched from 1,000,000,000 down) and, in
// order, the indexes of all entries equal to it. `indexes` needs room for
// count entries (or is null). Returns the number of those entries and stores
// it in *number; *minimum receives the minimum. Null outputs are skipped.
int find_minimum_values(const int* values, int count, int* minimum, int* indexes, int* number);

// Marks the end of a selection written to an output list.
inline constexpr int kSelectionEnd = 0xFFFF;

// Draws a random n-subset of the count positions of list (global generator)
// and writes the chosen entries to out[0..n-1], then kSelectionEnd at out[n];
// out needs room for n + 1 entries. With `permute` set the chosen entries come
// in a random order, else in increasing position order. Fails when the
// arguments are out of range or the number of subsets does not fit an int;
// out[0] then holds kSelectionEnd (when out is not null and n >= 0).
[[nodiscard]] int select_n_from_list_and_permute(const int* list, int count, int n, int* out,
                                                 bool permute);

// Candidates are list[0..count-1] (or the positions 0 to count - 1 when list
// is null) minus every value of the exclusion list, which holds excludeCount
// entries or ends early at kSelectionEnd (so an earlier selection can be
// passed). Selects min(n, number of candidates) of them in position order as
// select_n_from_list_and_permute does and stores that number in *chosen.
[[nodiscard]] int select_n_from_list(int n, const int* list, int count, const int* exclude,
                                     int* out, int* chosen, int excludeCount);
