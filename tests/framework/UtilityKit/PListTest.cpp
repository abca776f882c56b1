/*
 * Exercises a list of untyped pointers that keeps up to eight items inside the object and moves to
 * a heap array beyond that. HeapCapacity is 0 while the items are inline, which lets the tests see
 * which storage is in use. Small helpers build lists from numbered slots and turn contents into
 * vectors, so order and count are compared together. The cases concentrate on the switch between
 * the two storages: growth, insertion, joining, swapping, copying and resizing.
 */
#include "framework/UtilityKit/PList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Distinct addresses to store; the list never dereferences them.
int gSlots[1000];

void* Item(int i)
{
    return &gSlots[i];
}

PList ListOf(int count)
{
    PList list;
    for (int i = 0; i < count; i++)
        list.AddItem(Item(i));
    return list;
}

std::vector<void*> Items(const PList& list)
{
    std::vector<void*> items;
    for (int i = 0; i < list.CountItems(); i++)
        items.push_back(list.ItemAt(i));
    return items;
}

// Expected counterpart of Items: Range(100, 40) stands for slots 100 to 139.
std::vector<void*> Range(int first, int count)
{
    std::vector<void*> items;
    for (int i = first; i < first + count; i++)
        items.push_back(Item(i));
    return items;
}

TEST(PListTest, AppendGrowsInlineThenByAdvancingIncrement)
{
    // Count reached -> heap capacity and increment after that append.
    struct Step {
        int count;
        int heapCapacity;
        int increment;
    };
    // The first heap array has 128 slots and leaves the increment alone. Each later growth adds
    // the current increment and then advances it: 128 + 128 = 256, 256 + 192 = 448, 448 + 288 =
    // 736.
    const Step steps[] = {
        {8, 0, 128},     {9, 128, 128},   {128, 128, 128}, {129, 256, 192},
        {256, 256, 192}, {257, 448, 288}, {449, 736, 432},
    };
    PList list;
    int added = 0;
    for (const Step& step : steps) {
        while (added < step.count)
            list.AddItem(Item(added++));
        EXPECT_EQ(list.HeapCapacity(), step.heapCapacity) << "count " << step.count;
        EXPECT_EQ(list.AllocationIncrement(), step.increment) << "count " << step.count;
    }
    EXPECT_EQ(Items(list), Range(0, added));
}

TEST(PListTest, IncrementAdvanceIsEvenAndCapped)
{
    PList list;
    // Each step multiplies by one and a half and drops to an even number: 1458 gives 2187, stored
    // as 2186.
    const int expected[] = {192, 288, 432, 648, 972, 1458, 2186};
    for (int value : expected) {
        list.increase_allocation_increment();
        EXPECT_EQ(list.AllocationIncrement(), value);
    }
    // Far more steps than the cap needs; without a cap, growth by half each time would overflow an
    // int.
    for (int i = 0; i < 100; i++)
        list.increase_allocation_increment();
    EXPECT_EQ(list.AllocationIncrement(), PList::kMaxIncrement);
}

struct InsertCase {
    const char* name;
    int initialCount;
    int index;
    // An index outside 0 to the count appends, so the item lands at the initial count.
    int expectedPosition;
};

class PListInsertTest : public testing::TestWithParam<InsertCase>
{
};

TEST_P(PListInsertTest, InsertsBeforeIndexOrAppends)
{
    const InsertCase& c = GetParam();
    PList list = ListOf(c.initialCount);
    // Slot 999 lies outside the initial ranges used, so the added item cannot be confused with an
    // existing one.
    void* added = Item(999);
    list.AddItem(added, c.index);

    std::vector<void*> expected = Range(0, c.initialCount);
    expected.insert(expected.begin() + c.expectedPosition, added);
    EXPECT_EQ(Items(list), expected);
}

// Counts 8 and 128 exactly fill the inline and the first heap storage, so those inserts must grow
// the list and open a gap in one call.
INSTANTIATE_TEST_SUITE_P(
    Indexes, PListInsertTest,
    testing::Values(InsertCase{"PastEnd", 3, 5, 3}, InsertCase{"Negative", 3, -1, 3},
                    InsertCase{"AtCount", 3, 3, 3}, InsertCase{"First", 3, 0, 0},
                    InsertCase{"Middle", 3, 1, 1}, InsertCase{"FirstOfFullInline", 8, 0, 0},
                    InsertCase{"MiddleOfFullHeap", 128, 64, 64}),
    [](const testing::TestParamInfo<InsertCase>& test) { return std::string(test.param.name); });

TEST(PListTest, RemoveByIndexOutOfRangeChangesNothing)
{
    PList list = ListOf(3);
    EXPECT_EQ(list.RemoveItem(-1), nullptr);
    EXPECT_EQ(list.RemoveItem(3), nullptr);
    EXPECT_EQ(Items(list), Range(0, 3));

    EXPECT_EQ(list.RemoveItem(1), Item(1));
    EXPECT_EQ(Items(list), (std::vector<void*>{Item(0), Item(2)}));
}

TEST(PListTest, RemoveByPointerTakesFirstOccurrenceOnly)
{
    PList list;
    list.AddItem(Item(1));
    list.AddItem(Item(2));
    list.AddItem(Item(1));
    EXPECT_TRUE(list.RemoveItem(Item(1)));
    EXPECT_EQ(Items(list), (std::vector<void*>{Item(2), Item(1)}));
    EXPECT_FALSE(list.RemoveItem(Item(7)));

    // A stored null is removed but reported as false.
    list.AddItem(nullptr);
    // The result tells whether a non-null pointer was removed, so for null it cannot separate
    // found from missing; the count, back from 3 to 2, can.
    EXPECT_FALSE(list.RemoveItem(static_cast<void*>(nullptr)));
    EXPECT_EQ(list.CountItems(), 2);
}

TEST(PListTest, IndexedOperationsRejectOutOfRange)
{
    PList list = ListOf(3);
    EXPECT_EQ(list.ItemAt(3), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    // ItemAtPointer yields the address of the slot, not the item, hence the extra dereference in
    // the last check.
    EXPECT_EQ(list.ItemAtPointer(3), nullptr);
    EXPECT_FALSE(list.ReplaceItem(3, Item(9)));
    EXPECT_FALSE(list.SwapItems(0, 3));
    EXPECT_FALSE(list.SwapItems(-1, 0));
    EXPECT_EQ(list.IndexOf(Item(9)), -1);

    EXPECT_TRUE(list.ReplaceItem(1, Item(9)));
    EXPECT_TRUE(list.SwapItems(0, 2));
    EXPECT_EQ(Items(list), (std::vector<void*>{Item(2), Item(9), Item(0)}));
    ASSERT_NE(list.ItemAtPointer(1), nullptr);
    EXPECT_EQ(*list.ItemAtPointer(1), Item(9));
}

TEST(PListTest, HasStringIgnoresAsciiCaseAndSkipsNull)
{
    char upper[] = "ABC";
    char other[] = "abd";
    PList list;
    // A null ahead of the strings means the search has to step over it to reach a match.
    list.AddItem(nullptr);
    list.AddItem(other);
    EXPECT_FALSE(list.HasString("abc"));
    list.AddItem(upper);
    EXPECT_TRUE(list.HasString("abc"));
    // The whole string must match; a prefix is not enough.
    EXPECT_FALSE(list.HasString("ab"));
    EXPECT_FALSE(list.HasString(nullptr));
}

TEST(PListTest, AddListOfEmptyListReturnsFalseAndChangesNothing)
{
    PList list = ListOf(3);
    PList empty;
    EXPECT_FALSE(list.AddList(&empty));
    EXPECT_EQ(Items(list), Range(0, 3));
    EXPECT_EQ(list.HeapCapacity(), 0);
}

TEST(PListTest, AddListFromInlineMovesToHeapWithTwentySpare)
{
    PList list = ListOf(3);
    PList other;
    for (int i = 3; i < 5; i++)
        other.AddItem(Item(i));
    EXPECT_TRUE(list.AddList(&other));
    EXPECT_EQ(Items(list), Range(0, 5));
    // Five items would fit inline, yet AddList moves to the heap and leaves 20 spare slots beyond
    // the combined count.
    EXPECT_EQ(list.HeapCapacity(), 3 + 2 + 20);
}

TEST(PListTest, AddListToBeginningPrependsInOrder)
{
    PList list;
    list.AddItem(Item(3));
    list.AddItem(Item(4));
    PList front = ListOf(3);
    list.AddListToBeginning(&front);
    EXPECT_EQ(Items(list), Range(0, 5));
}

TEST(PListTest, AddingAListToItselfDoublesIt)
{
    PList list = ListOf(10);
    // Source and destination are the same object, so the number of items to copy must be the count
    // before the addition.
    EXPECT_TRUE(list.AddList(&list));
    std::vector<void*> expected = Range(0, 10);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(Items(list), expected);

    PList front = ListOf(3);
    front.AddListToBeginning(&front);
    EXPECT_EQ(Items(front),
              (std::vector<void*>{Item(0), Item(1), Item(2), Item(0), Item(1), Item(2)}));
}

TEST(PListTest, SwapListsBetweenInlineAndHeapKeepsBothUsable)
{
    PList small = ListOf(3);
    PList large;
    for (int i = 100; i < 140; i++)
        large.AddItem(Item(i));
    // Raises this list's increment from 128 to 192, so the checks after the swap can show that
    // items and heap arrays change sides while each increment stays with its list.
    large.increase_allocation_increment();
    const int largeIncrement = large.AllocationIncrement();

    small.SwapLists(&large);
    EXPECT_EQ(Items(small), Range(100, 40));
    EXPECT_EQ(Items(large), Range(0, 3));
    EXPECT_EQ(small.HeapCapacity(), 128);
    EXPECT_EQ(large.HeapCapacity(), 0);
    EXPECT_EQ(small.AllocationIncrement(), PList::kInitialIncrement);
    EXPECT_EQ(large.AllocationIncrement(), largeIncrement);

    // Both must still grow and free correctly (the sanitizer build checks).
    for (int i = 3; i < 20; i++)
        large.AddItem(Item(i));
    small.AddItem(Item(140));
    EXPECT_EQ(Items(large), Range(0, 20));
    EXPECT_EQ(Items(small), Range(100, 41));

    // Neither list has a heap array here, so the items themselves must be exchanged, with unequal
    // counts.
    PList inlineA = ListOf(2);
    PList inlineB;
    inlineB.AddItem(Item(7));
    inlineA.SwapLists(&inlineB);
    EXPECT_EQ(Items(inlineA), (std::vector<void*>{Item(7)}));
    EXPECT_EQ(Items(inlineB), Range(0, 2));
}

TEST(PListTest, CopyAndAssignmentDuplicateItems)
{
    const PList small = ListOf(5);
    const PList large = ListOf(20);

    PList copySmall(small);
    PList copyLarge(large);
    EXPECT_EQ(Items(copySmall), Range(0, 5));
    EXPECT_EQ(copySmall.HeapCapacity(), 0);
    EXPECT_EQ(Items(copyLarge), Range(0, 20));
    // A copy too big for inline storage gets its item count plus the new list's initial increment,
    // not the source's capacity.
    EXPECT_EQ(copyLarge.HeapCapacity(), 20 + 128);

    // Assignment releases the destination's heap array and uses its
    // increment, which 300 appends advanced to 288.
    PList target = ListOf(300);
    target = large;
    EXPECT_EQ(Items(target), Range(0, 20));
    EXPECT_EQ(target.HeapCapacity(), 20 + 288);
    // Five items fit inline again, so the heap array is given up and the capacity returns to 0.
    target = small;
    EXPECT_EQ(Items(target), Range(0, 5));
    EXPECT_EQ(target.HeapCapacity(), 0);

    PList& alias = target;
    // Assigning a list to itself must not release or clear the items before they are copied.
    target = alias;
    EXPECT_EQ(Items(target), Range(0, 5));
}

TEST(PListTest, ResizeAndMakeEmptyAndSetSizeAllocateExactly)
{
    PList list = ListOf(5);
    // An explicit size is allocated as given, without the increment being added.
    list.resize(20);
    EXPECT_EQ(list.HeapCapacity(), 20);
    EXPECT_EQ(Items(list), Range(0, 5));
    list.resize(10); // smaller than the heap array: kept
    EXPECT_EQ(list.HeapCapacity(), 20);

    list.MakeEmptyAndSetSize(50);
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.HeapCapacity(), 50);
    // The 51st item exceeds the 50 slots and grows the array by 128, so neither sizing call has
    // advanced the increment.
    for (int i = 0; i < 51; i++)
        list.AddItem(Item(i));
    EXPECT_EQ(list.HeapCapacity(), 50 + 128);
    EXPECT_EQ(Items(list), Range(0, 51));
}

// The arguments are addresses of list slots, so one dereference yields the stored pointer. A
// positive result for x < y puts higher addresses first: slot 9 comes before slot 3. Comparing
// them is well defined because both point into gSlots.
int CompareSlotsDescending(const void* a, const void* b)
{
    const int* x = *static_cast<int* const*>(a);
    const int* y = *static_cast<int* const*>(b);
    return (x < y) - (x > y);
}

TEST(PListTest, SortItemsPassesSlotAddresses)
{
    PList list;
    for (int i : {3, 0, 9, 5})
        list.AddItem(Item(i));
    list.SortItems(CompareSlotsDescending);
    EXPECT_EQ(Items(list), (std::vector<void*>{Item(9), Item(5), Item(3), Item(0)}));
}

} // namespace
