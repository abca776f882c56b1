/*
 * Exercises TArray from its storage upwards: growth, alignment, value initialisation, insertion,
 * removal, clamped indexing, copying and the release of elements. The value suite runs its bodies
 * for int and std::string, so bytewise and per-element storage face the same expectations, apart
 * from the capacity left by setsize(0). Contents() copies the live range into a vector, so one
 * comparison tests count, order and values together. Capacity() and Data() are read beside it to
 * tell whether storage was kept or replaced.
 */
#include "framework/UtilityKit/TArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A plain record with member initialisers: bytewise-copyable, but its
// default value is not all zero bytes.
struct Record {
    // Non-zero defaults tell constructed elements from cleared memory: zero filling would give
    // gain 0 and id 0 instead of 1 and -1.
    float gain = 1.0f;
    int id = -1;
    double phase = 0.0;
};
// These pin which storage path an element type takes. If std::string counted as bytewise, the
// value suite would cover one path twice and the other not at all.
static_assert(TArray<Record>::kBytewise);
static_assert(!TArray<std::string>::kBytewise);

// Needs 64-byte alignment, more than the 32 bytes expected for smaller types, so storage with a
// fixed 32-byte alignment could put it at a wrong address.
struct alignas(64) Wide {
    float lane[16];
};

bool IsAligned(const void* p, uintptr_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

// Copies from begin() to end(), which spans the live elements and not the spare capacity; a wrong
// count therefore shows up as a vector of the wrong length.
template <typename T> std::vector<T> Contents(const TArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

struct GrowthCase {
    const char* name;
    // A negative value selects the default constructor, and growthStep is then ignored.
    int initialCapacity;
    int growthStep;
    // The distinct capacities in order of appearance, beginning with the one seen after the first
    // append. The length of this list also decides how long the test keeps appending.
    std::vector<int> capacities;
};

class TArrayGrowthTest : public testing::TestWithParam<GrowthCase>
{
};

TEST_P(TArrayGrowthTest, AppendsGrowByHalfTheCapacityOrTheStep)
{
    const GrowthCase& c = GetParam();
    TArray<float> array =
        c.initialCapacity < 0 ? TArray<float>() : TArray<float>(c.initialCapacity, c.growthStep);
    std::vector<int> seen;
    // Stops at the append that brings the last expected capacity into view. For {4, 10, 25} the
    // changes come at appends 1, 5 and 11, so the array ends with 11 elements.
    for (int i = 0; seen.size() < c.capacities.size(); i++) {
        array += float(i);
        if (seen.empty() || seen.back() != array.Capacity())
            seen.push_back(array.Capacity());
        ASSERT_TRUE(IsAligned(array.Data(), 32)) << "after " << i + 1 << " appends";
    }
    EXPECT_EQ(seen, c.capacities);
    // Values must have survived the moves between blocks. The index stays below the count because
    // operator[] clamps, and a larger one would just repeat the last element.
    for (int i = 0; i < array.CountItems(); i++)
        ASSERT_EQ(array[i], float(i));
}

// Each new capacity is the old one plus the larger of the step and one and a half times the old
// one. FieldArray: 8 + max(16, 12) = 24, then 24 + max(16, 36) = 60, then 60 + 90 = 150. From
// capacity 0 the step alone gives the first block, 0 + 4 = 4.
INSTANTIATE_TEST_SUITE_P(Steps, TArrayGrowthTest,
                         testing::Values(GrowthCase{"Default", -1, 0, {128, 320, 800, 2000}},
                                         GrowthCase{"FieldArray", 8, 16, {8, 24, 60, 150}},
                                         GrowthCase{"EmptyWithSmallStep", 0, 4, {4, 10, 25}}),
                         [](const testing::TestParamInfo<GrowthCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(TArrayTest, BlockGrowthWhenManyAreRequested)
{
    // The argument of the resize call is the number of further elements wanted, not a total: with
    // 10 in use, asking for 100 needs 110. The second call finds that room and must leave the
    // capacity alone.
    TArray<int> array(10, 16);
    array.SetCount(10);
    array.check_if_resizing_is_needed_and_resize(100);
    EXPECT_EQ(array.Capacity(), 110); // 10 + max(16, 15) = 26 is too small
    array.check_if_resizing_is_needed_and_resize(100);
    EXPECT_EQ(array.Capacity(), 110); // room already there
}

// Alignment must survive every way storage is made: growth, copy, setsize,
// resize, assignment.
template <typename T> class TArrayAlignmentTest : public testing::Test
{
};
using AlignedTypes = testing::Types<float, Record, Wide>;
TYPED_TEST_SUITE(TArrayAlignmentTest, AlignedTypes);

TYPED_TEST(TArrayAlignmentTest, DataStaysAlignedThroughEveryReallocation)
{
    const uintptr_t alignment = alignof(TypeParam) > 32 ? alignof(TypeParam) : 32;
    // Starting with room for one element makes the 600 appends pass through many reallocations,
    // small blocks included.
    TArray<TypeParam> array(1, 1);
    for (int i = 0; i < 600; i++) {
        array.AddItemDirect();
        ASSERT_TRUE(IsAligned(array.Data(), alignment)) << "count " << array.CountItems();
    }
    TArray<TypeParam> copy(array);
    EXPECT_TRUE(IsAligned(copy.Data(), alignment));
    copy.setsize(1000);
    EXPECT_TRUE(IsAligned(copy.Data(), alignment));
    copy.resize(3000);
    EXPECT_TRUE(IsAligned(copy.Data(), alignment));
    TArray<TypeParam> assigned;
    assigned = copy;
    EXPECT_TRUE(IsAligned(assigned.Data(), alignment));
}

TEST(TArrayTest, NewElementsAreValueInitialised)
{
    // The record is read before setsize, since replacing the storage may leave r pointing at freed
    // memory.
    TArray<Record> records(4, 4);
    Record* r = records.AddItemDirect();
    EXPECT_EQ(r->gain, 1.0f);
    EXPECT_EQ(r->id, -1);
    records.setsize(500);
    // Raises the count to cover the new storage. Without it, index 499 would be clamped to a lower
    // element and the last slot would go untested.
    records.SetCount(500);
    EXPECT_EQ(records[499].gain, 1.0f);

    TArray<float> floats;
    floats.setsize(300);
    floats.SetCount(300);
    for (float f : floats)
        ASSERT_EQ(f, 0.0f);
}

// Both storage disciplines must insert, remove and clamp alike.
template <typename T> class TArrayValueTest : public testing::Test
{
protected:
    static T Make(int i)
    {
        // The branch must be resolved at compile time: returning a std::string does not compile
        // when T is int.
        if constexpr (std::is_same_v<T, std::string>)
            return "value-" + std::to_string(i);
        else
            return T(i);
    }
    static std::vector<T> MakeAll(std::initializer_list<int> ids)
    {
        std::vector<T> values;
        for (int i : ids)
            values.push_back(Make(i));
        return values;
    }
};
using ValueTypes = testing::Types<int, std::string>;
TYPED_TEST_SUITE(TArrayValueTest, ValueTypes);

TYPED_TEST(TArrayValueTest, AddItemInsertsAtIndexOrAppends)
{
    // The contents go 1; 1 3; 0 1 3; 0 1 2 3; 0 1 2 3 4. An index of -1 appends, just like leaving
    // it out. AddItemDirect(1) then opens a slot before the old element 1 and returns its address
    // for the caller to fill.
    TArray<TypeParam> array;
    array.AddItem(this->Make(1));
    array.AddItem(this->Make(3), -1);
    array.AddItem(this->Make(0), 0);
    array.AddItem(this->Make(2), 2);
    array.AddItem(this->Make(4), 4); // index == count appends
    EXPECT_EQ(Contents(array), this->MakeAll({0, 1, 2, 3, 4}));
    *array.AddItemDirect(1) = this->Make(9);
    EXPECT_EQ(Contents(array), this->MakeAll({0, 9, 1, 2, 3, 4}));
}

TYPED_TEST(TArrayValueTest, AddingAnElementOfTheSameArrayAcrossGrowth)
{
    TArray<TypeParam> array(1, 1);
    array.AddItem(this->Make(5));
    array.AddItem(array[0]); // the argument must survive the reallocation
    // Here the argument refers to an element that the insertion itself shifts up, so the value has
    // to be secured before anything moves.
    array.AddItem(array[1], 0);
    EXPECT_EQ(Contents(array), this->MakeAll({5, 5, 5}));
}

TYPED_TEST(TArrayValueTest, RemoveItemIgnoresOutOfRangeAndShiftsDown)
{
    TArray<TypeParam> array;
    for (int i = 0; i < 4; i++)
        array += this->Make(i);
    // Removal ignores a bad index, whereas operator[] clamps it. Clamping here would delete the
    // first or last element by mistake.
    array.RemoveItem(-1);
    array.RemoveItem(4);
    EXPECT_EQ(array.CountItems(), 4);
    array.RemoveItem(1);
    EXPECT_EQ(Contents(array), this->MakeAll({0, 2, 3}));
    array.RemoveItem(2);
    EXPECT_EQ(Contents(array), this->MakeAll({0, 2}));
}

TYPED_TEST(TArrayValueTest, IndexedAccessClampsIntoTheArray)
{
    TArray<TypeParam> array;
    for (int i = 0; i < 3; i++)
        array += this->Make(i);
    struct Case {
        int index;
        int expected;
    };
    // Three elements, so indexes above 2 give element 2 and negative ones give element 0. INT_MAX
    // and INT_MIN catch index arithmetic that would overflow before the clamp.
    for (Case c :
         {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{INT_MAX, 2}, Case{-1, 0}, Case{INT_MIN, 0}}) {
        EXPECT_EQ(array[c.index], this->Make(c.expected)) << "index " << c.index;
        // The const overload is a separate function and has to clamp the same way.
        const TArray<TypeParam>& constArray = array;
        EXPECT_EQ(constArray[c.index], this->Make(c.expected)) << "index " << c.index;
    }
}

TYPED_TEST(TArrayValueTest, IndexingAnEmptyArrayStaysInsideStorage)
{
    // With no elements, an upper bound of count - 1 is -1, so a plain clamp would point before the
    // storage. One array has never held anything; the other has held an element and lost it.
    TArray<TypeParam> never;
    TArray<TypeParam> emptied;
    emptied += this->Make(1);
    emptied.RemoveItem(0);
    // Debug builds stop on the assertion; release builds must not read
    // outside the storage (the sanitizer build checks).
    EXPECT_DEBUG_DEATH((void)never[0], "empty");
    EXPECT_DEBUG_DEATH((void)emptied[5], "empty");
}

TYPED_TEST(TArrayValueTest, SetsizeKeepsSmallStorageAndReplacesLarge)
{
    TArray<TypeParam> small(100, 128);
    small += this->Make(7);
    // Remembered to prove that the same block is still in use; an equal capacity alone could also
    // come from a new block.
    const TypeParam* smallData = small.Data();
    small.setsize(50);
    EXPECT_EQ(small.Capacity(), 100);
    EXPECT_EQ(small.Data(), smallData);
    EXPECT_EQ(Contents(small), this->MakeAll({7}));

    TArray<TypeParam> large(200, 128);
    // 80 elements are more than the 50 slots asked for, which forces the count to be cut as well
    // as the storage.
    for (int i = 0; i < 80; i++)
        large += this->Make(7);
    large.setsize(50);
    EXPECT_EQ(large.Capacity(), 50);
    // The contents are discarded; the count may not exceed the new capacity.
    EXPECT_EQ(large.CountItems(), 50);
    EXPECT_NE(large[0], this->Make(7));

    // Other types keep at least one element.
    TArray<TypeParam> big(300, 128);
    big += this->Make(1);
    big.setsize(0);
    EXPECT_EQ(big.Capacity(), TArray<TypeParam>::kBytewise ? 0 : 1);
    EXPECT_LE(big.CountItems(), big.Capacity());
}

TYPED_TEST(TArrayValueTest, ForcedResizeKeepsLeadingElements)
{
    TArray<TypeParam> array;
    for (int i = 0; i < 5; i++)
        array += this->Make(i);
    // The flag allows shrinking: five elements are cut to three, dropping 3 and 4.
    array.resize(3, true);
    EXPECT_EQ(array.Capacity(), 3);
    EXPECT_EQ(Contents(array), this->MakeAll({0, 1, 2}));
    array.resize(2); // not forced, not larger: no change
    EXPECT_EQ(array.Capacity(), 3);
    array.freemem();
    EXPECT_EQ(array.CountItems(), 0);
    EXPECT_EQ(array.Capacity(), 0);
    // Appending has to work again from capacity 0, where growth in proportion to the capacity
    // would add nothing and the step must supply the room.
    array += this->Make(4);
    EXPECT_EQ(Contents(array), this->MakeAll({4}));
}

TYPED_TEST(TArrayValueTest, CopiesAreIndependent)
{
    // Growth takes the source to 16 and then 16 + max(16, 24) = 40 slots for 20 elements. The copy
    // is sized to the 20 elements and does not inherit the spare room, but keeps the step.
    TArray<TypeParam> source(0, 16);
    for (int i = 0; i < 20; i++)
        source += this->Make(i);
    TArray<TypeParam> copy(source);
    EXPECT_EQ(copy.Capacity(), 20);
    EXPECT_EQ(copy.GrowthStep(), 16);
    EXPECT_EQ(Contents(copy), Contents(source));

    TArray<TypeParam> empty;
    TArray<TypeParam> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Capacity(), 1);
    EXPECT_EQ(emptyCopy.CountItems(), 0);

    TArray<TypeParam> assigned;
    assigned += this->Make(99);
    assigned = source;
    // Both the copy and the source are changed after the assignment; storage shared between any
    // two of the three arrays would show in the checks below.
    copy.RemoveItem(0);
    source.AddItem(this->Make(50), 0);
    EXPECT_EQ(assigned.CountItems(), 20);
    EXPECT_EQ(assigned[0], this->Make(0));
    EXPECT_EQ(copy[0], this->Make(1));

    TArray<TypeParam>& alias = assigned;
    // Self-assignment: an operator that released its own storage before copying would lose the 20
    // elements.
    assigned = alias;
    EXPECT_EQ(assigned.CountItems(), 20);

    // The move hands over the elements and leaves the source with count 0 and a null data pointer.
    TArray<TypeParam> moved(std::move(assigned));
    EXPECT_EQ(moved.CountItems(), 20);
    EXPECT_EQ(assigned.CountItems(), 0); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.Data(), nullptr);
}

TYPED_TEST(TArrayValueTest, ForEachVisitsInOrderWithIndex)
{
    TArray<TypeParam> array;
    for (int i = 0; i < 3; i++)
        array += this->Make(i);
    std::vector<TypeParam> seen;
    array.ForEach([&](const TypeParam& v) { seen.push_back(v); });
    EXPECT_EQ(seen, this->MakeAll({0, 1, 2}));
    std::vector<int> indexes;
    array.ForEachX([&](const TypeParam& v, int i) {
        EXPECT_EQ(v, this->Make(i));
        indexes.push_back(i);
    });
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
}

TEST(TArrayTest, RemovedElementsReleaseWhatTheyHeld)
{
    auto tracked = std::make_shared<int>(1);
    TArray<std::shared_ptr<int>> array;
    array += tracked;
    array += tracked;
    // One reference is held by the local variable and two by the array. Removal must bring the
    // number back to 1 while the array is still alive, not when it is destroyed.
    EXPECT_EQ(tracked.use_count(), 3);
    array.RemoveItem(0);
    array.RemoveItem(0);
    EXPECT_EQ(tracked.use_count(), 1);
    array += tracked;
    array.freemem();
    EXPECT_EQ(tracked.use_count(), 1);
}

TEST(TArrayTest, InitListSetsCapacityToCount)
{
    const TArrayInit<int> ids = {3, 1, 4, 1, 5};
    EXPECT_EQ(ids.Capacity(), 5);
    EXPECT_EQ(Contents(ids), (std::vector<int>{3, 1, 4, 1, 5}));
    const TArrayInit<std::string> names = {"sine", "saw"};
    EXPECT_EQ(Contents(names), (std::vector<std::string>{"sine", "saw"}));
    const TArrayInit<float> none = {};
    EXPECT_EQ(none.CountItems(), 0);
}

TEST(TArrayDeathTest, GrowthBeyondIntRangeStopsInsteadOfWrapping)
{
    TArray<float> array;
    array += 1.0f;
    // One element plus INT_MAX more does not fit in an int. Unlike the empty-array assertion, this
    // stop is expected in release builds too.
    EXPECT_DEATH(array.check_if_resizing_is_needed_and_resize(INT_MAX), "capacity overflow");
}

} // namespace
