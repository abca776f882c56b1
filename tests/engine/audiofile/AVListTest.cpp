/*
 * Checks AVList, a growable array of untyped pointers that can also hold 32-bit integers packed
 * into the same slots. The pointers stored are mostly addresses inside one static array, so
 * results can be compared by identity without allocating anything. Small helpers build a
 * three-item list and copy its content into a vector, and the tests compare order, return values
 * and capacity after each change.
 */
#include "engine/audiofile/AVList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Distinct addresses to store.
int gItems[8];

// The index must be from 0 to 7. Equal indexes give equal addresses, which is how the tests store
// duplicates.
void* Item(int i)
{
    return &gItems[i];
}

// Takes a snapshot, so the result stays valid when the list later changes or moves its storage.
std::vector<void*> ItemsOf(const AVList& list)
{
    return std::vector<void*>(list.Items(), list.Items() + list.CountItems());
}

AVList ThreeItems()
{
    AVList list;
    for (int i = 0; i < 3; i++)
        list.AddItem(Item(i));
    return list;
}

TEST(AVListTest, GrowsByAFixedStep)
{
    // A capacity of zero or less falls back to 20 slots. The 21st item then adds a step of 512,
    // giving 532. Without an index, AddItem returns the new count, hence i + 1.
    for (const int32_t capacity : {0, -3}) {
        AVList list(capacity);
        EXPECT_EQ(list.Capacity(), 20u);
        for (int i = 0; i < 20; i++)
            ASSERT_EQ(list.AddItem(Item(i % 8)), i + 1);
        EXPECT_EQ(list.Capacity(), 20u);
        EXPECT_EQ(list.AddItem(Item(0)), 21);
        EXPECT_EQ(list.Capacity(), 532u);
        EXPECT_EQ(list.ItemAt(20), Item(0));
        // The loop stored Item(i % 8), and 19 % 8 is 3: growth kept the old items in place.
        EXPECT_EQ(list.ItemAt(19), Item(3));
    }
    AVList list(5);
    // A request below the capacity changes nothing; a larger one is met exactly, without the
    // growth step.
    list.resize(3);
    EXPECT_EQ(list.Capacity(), 5u);
    list.resize(50);
    EXPECT_EQ(list.Capacity(), 50u);
}

TEST(AVListTest, InsertsAtAnIndexOrAtTheEnd)
{
    // With an index, AddItem returns the position used, not the count. Indexes outside the list
    // (-1, 99) and the one just behind the last item (3) append; the others shift the later items
    // up by one.
    struct Case {
        int32_t index;
        int32_t used;
        std::vector<void*> items;
    };
    const Case cases[] = {
        {-1, 3, {Item(0), Item(1), Item(2), Item(7)}},
        {99, 3, {Item(0), Item(1), Item(2), Item(7)}},
        {3, 3, {Item(0), Item(1), Item(2), Item(7)}},
        {0, 0, {Item(7), Item(0), Item(1), Item(2)}},
        {2, 2, {Item(0), Item(1), Item(7), Item(2)}},
    };
    for (const Case& c : cases) {
        AVList list = ThreeItems();
        EXPECT_EQ(list.AddItem(Item(7), c.index), c.used) << c.index;
        EXPECT_EQ(ItemsOf(list), c.items) << c.index;
    }
}

TEST(AVListTest, RemovesAndFinds)
{
    AVList list = ThreeItems();
    const uint32_t capacity = list.Capacity();
    // The explicit int32_t selects removal by index, which returns the item or null. Passing a
    // pointer selects removal by value, which returns whether it was found.
    EXPECT_EQ(list.RemoveItem(int32_t{5}), nullptr);
    EXPECT_EQ(list.RemoveItem(int32_t{-1}), nullptr);
    EXPECT_EQ(list.CountItems(), 3);
    EXPECT_EQ(list.RemoveItem(int32_t{1}), Item(1));
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Item(0), Item(2)}));
    EXPECT_FALSE(list.RemoveItem(Item(1)));
    EXPECT_TRUE(list.RemoveItem(Item(0)));
    EXPECT_EQ(list.IndexOf(Item(2)), 0);
    EXPECT_EQ(list.IndexOf(Item(0)), -1);
    EXPECT_TRUE(list.HasItem(Item(2)));
    EXPECT_EQ(list.FirstItem(), Item(2));
    EXPECT_EQ(list.LastItem(), Item(2));
    EXPECT_EQ(list.ItemAt(1), nullptr);
    list.MakeEmpty();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.FirstItem(), nullptr);
    EXPECT_EQ(list.LastItem(), nullptr);
    // MakeEmpty forgets the items but keeps the storage.
    EXPECT_EQ(list.Capacity(), capacity);
}

TEST(AVListTest, HoldsIntegersTwoToASlot)
{
    AVList list;
    // AddIntItem returns the position of the integer, not the new count as AddItem does. Positions
    // count integers, so two of them share one pointer slot.
    EXPECT_EQ(list.AddIntItem(7), 0);
    EXPECT_EQ(list.AddIntItem(8), 1);
    EXPECT_EQ(list.AddIntItem(9), 2);
    EXPECT_EQ(list.IntItemAt(2), 9);
    // Outside the list the answer is 0, which a stored 0 would give too.
    EXPECT_EQ(list.IntItemAt(3), 0);
    EXPECT_EQ(list.IntItemAt(-1), 0);
    EXPECT_TRUE(list.HasIntItem(8));
    EXPECT_FALSE(list.HasIntItem(10));
    // The third integer is the low half of the second slot.
    int32_t stored[4];
    // Copies two whole slots of 8 bytes. The last half was never filled, so stored[3] is not
    // compared.
    std::memcpy(stored, list.Items(), sizeof(stored));
    EXPECT_EQ(stored[1], 8);
    EXPECT_EQ(stored[2], 9);

    // Many integers: the array grows like the pointer list does.
    AVList many(1);
    // 2000 integers need 1000 slots, so a list that starts with one slot has to grow on the way.
    for (int32_t i = 0; i < 2000; i++)
        ASSERT_EQ(many.AddIntItem(i * 3), i);
    for (int32_t i = 0; i < 2000; i++)
        ASSERT_EQ(many.IntItemAt(i), i * 3);
}

TEST(AVListTest, MatchesStringsIgnoringCase)
{
    char upper[] = "ABC";
    char longer[] = "abcd";
    AVList list;
    // Shares its first three letters with the search text and must not match: whole strings are
    // compared.
    list.AddItem(longer);
    EXPECT_FALSE(list.HasString("abc"));
    // Placed before the matching string, so the search has to step over a null item to reach it.
    list.AddItem(nullptr);
    list.AddItem(upper);
    EXPECT_TRUE(list.HasString("abc"));
    EXPECT_FALSE(list.HasString(nullptr));
}

TEST(AVListTest, CopiesSwapsAndSorts)
{
    const AVList empty;
    const AVList emptyCopy(empty);
    EXPECT_EQ(emptyCopy.CountItems(), 0);
    // A copy gets room for its items plus 20 slots: 20 for an empty list, 23 for three items.
    EXPECT_EQ(emptyCopy.Capacity(), 20u);

    AVList list = ThreeItems();
    const AVList copy(list);
    EXPECT_EQ(copy.Capacity(), 23u);
    EXPECT_EQ(ItemsOf(copy), ItemsOf(list));

    AVList other;
    other.AddItem(Item(5));
    list.SwapLists(other);
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{Item(5)}));
    EXPECT_EQ(ItemsOf(other), ItemsOf(copy));

    other.AddItem(Item(1), 0);
    // The comparator receives addresses of slots, as with qsort, so one dereference yields the
    // stored pointer. Sorting {1, 0, 1, 2} by address gives {0, 1, 1, 2}, duplicates kept.
    other.Sort([](const void* a, const void* b) {
        const auto* x = *static_cast<const int* const*>(a);
        const auto* y = *static_cast<const int* const*>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    });
    EXPECT_EQ(ItemsOf(other), (std::vector<void*>{Item(0), Item(1), Item(1), Item(2)}));
}

} // namespace
