/*
 * Checks who deletes what when items leave a TObjectList, a TObjectListDontDelete or a plain
 * TList, and then typed lookup, iteration and sorting. Fill() puts numbered Counted objects into a
 * list, and their destructors append the number to the shared sDeleted log. The ownership tests
 * compare that log with the expected ids after each way of removing items, so it must be cleared
 * between stages and between tests.
 */
#include "framework/UtilityKit/TList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Counts destructions per id so that a double delete or a missed one shows.
struct Counted {
    static std::vector<int> sDeleted;
    explicit Counted(int anId) : id(anId) {}
    // Stores the id and not the address, so the log can be read after the object is gone, and its
    // order shows the order of deletion.
    ~Counted() { sDeleted.push_back(id); }
    int id;
};
std::vector<int> Counted::sDeleted;

class TObjectListTest : public testing::Test
{
protected:
    // Stack objects such as stranger and kept log their id after the last check of their test.
    // Clearing here keeps that from leaking into the next test.
    void SetUp() override { Counted::sDeleted.clear(); }

    // Creates ids 0 to count - 1. Whether the list or the caller must delete them depends on the
    // list type passed in.
    template <typename List> static void Fill(List& list, int count)
    {
        for (int i = 0; i < count; i++)
            list.AddItem(new Counted(i));
    }
};

TEST_F(TObjectListTest, RemoveItemByIndexDeletesOnlyThatItem)
{
    TObjectList<Counted*> list;
    Fill(list, 3);
    // The result of an owning removal points at a deleted object: it is only
    // tested against null.
    EXPECT_TRUE(list.RemoveItem(1) != nullptr);
    EXPECT_EQ(Counted::sDeleted, (std::vector<int>{1}));
    // With two items left, 5 and -1 are both out of range: the result is null and nothing more is
    // deleted.
    EXPECT_FALSE(list.RemoveItem(5) != nullptr);
    EXPECT_FALSE(list.RemoveItem(-1) != nullptr);
    EXPECT_EQ(Counted::sDeleted.size(), 1u);
    ASSERT_EQ(list.CountItems(), 2);
    EXPECT_EQ(list.ItemAt(1)->id, 2);
}

TEST_F(TObjectListTest, RemoveItemByValueDeletesFoundItem)
{
    TObjectList<Counted*> list;
    Fill(list, 3);
    // Lives on the stack and was never added, so the list must neither find it nor delete it.
    Counted stranger(99);
    EXPECT_FALSE(list.RemoveItem(&stranger) != nullptr);
    EXPECT_TRUE(Counted::sDeleted.empty());
    EXPECT_TRUE(list.RemoveItem(list.ItemAt(0)) != nullptr);
    EXPECT_EQ(list.CountItems(), 2);
    EXPECT_EQ(Counted::sDeleted, (std::vector<int>{0}));
}

TEST_F(TObjectListTest, RemovingThroughBaseReferenceStillDeletes)
{
    TObjectList<Counted*> list;
    Fill(list, 2);
    // Ownership has to follow the real list and not the static type of the reference. After index
    // 0 is removed, ItemAt(0) is the object with id 1, which the removal by pointer then deletes.
    TList<Counted*>& base = list;
    base.RemoveItem(0);
    base.RemoveItem(base.ItemAt(0));
    EXPECT_EQ(Counted::sDeleted, (std::vector<int>{0, 1}));
}

TEST_F(TObjectListTest, EmptyingAndDestroyingDeleteEveryItemOnce)
{
    {
        TObjectList<Counted*> list;
        Fill(list, 20); // past the inline slots
        // A null entry is accepted and must not disturb emptying: the log shows 20 deletions for
        // 21 entries.
        list.AddItem(nullptr);
        list.MakeEmpty();
        EXPECT_EQ(Counted::sDeleted.size(), 20u);
        EXPECT_EQ(list.CountItems(), 0);

        Counted::sDeleted.clear();
        Fill(list, 3);
        // The same must hold one level further down, through PList, where the call also asks for a
        // new size.
        PList& base = list;
        base.MakeEmptyAndSetSize(300);
        EXPECT_EQ(Counted::sDeleted, (std::vector<int>{0, 1, 2}));

        Counted::sDeleted.clear();
        Fill(list, 4);
    }
    EXPECT_EQ(Counted::sDeleted, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(TObjectListTest, DontDeleteVariantNeverDeletes)
{
    // Keeps the pointers, because the test itself must free these objects once the list has let go
    // of them.
    std::vector<Counted*> owned;
    {
        TObjectListDontDelete<Counted*> list;
        EXPECT_FALSE(list.IsOwning());
        Fill(list, 4);
        for (int i = 0; i < list.CountItems(); i++)
            owned.push_back(list.ItemAt(i));
        list.RemoveItem(0);
        list.RemoveItem(owned[1]);
        list.MakeEmpty();
        Fill(list, 0);
        // Puts one item back so that the list is not empty when it is destroyed; the destructor
        // must not delete it either.
        list.AddItem(owned[2]);
    }
    // Checked before the deletes below, which write to the same log.
    EXPECT_TRUE(Counted::sDeleted.empty());
    for (Counted* item : owned)
        delete item;
}

TEST_F(TObjectListTest, CustomMethodZeroDropsWithoutDeleting)
{
    Counted kept(7);
    TObjectList<Counted*> list;
    list.AddItem(&kept);
    // Empties the list without deletion. The item is a stack object, so deleting it here, or later
    // in the list's destructor, would be invalid.
    list.CustomMethod<0>();
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_TRUE(Counted::sDeleted.empty());
}

TEST(TListTest, TypedAccessFindAndIteration)
{
    int values[5] = {10, 20, 30, 40, 50};
    const std::vector<int*> all = {&values[0], &values[1], &values[2], &values[3], &values[4]};
    TList<int*> list;
    for (int* p : all)
        list.AddItem(p);

    // One past the end gives null; there is no clamping to the last item as in TArray.
    EXPECT_EQ(list.ItemAt(5), nullptr);
    EXPECT_EQ(list.FirstItem(), &values[0]);
    EXPECT_EQ(list.LastItem(), &values[4]);
    EXPECT_EQ(list.IndexOf(&values[3]), 3);
    // Two items match, and the earlier one in list order must be returned.
    EXPECT_EQ(list.FindFirst([&](int* p) { return p == &values[2] || p == &values[3]; }),
              &values[2]);
    EXPECT_EQ(list.FindFirst([](int* p) { return p == nullptr; }), nullptr);

    std::vector<int*> seen;
    list.ForEach([&](int* p) { seen.push_back(p); });
    EXPECT_EQ(seen, all);
    seen.clear();
    for (int* p : list)
        seen.push_back(p);
    EXPECT_EQ(seen, all);

    // Non-owning: removal only unlinks.
    EXPECT_EQ(list.RemoveItem(&values[1]), &values[1]);
    EXPECT_EQ(list.RemoveItem(&values[1]), nullptr);
    EXPECT_EQ(list.CountItems(), 4);
}

TEST(TListTest, SortIsStable)
{
    struct Entry {
        int key;
    };
    // Enough equal keys beyond the inline slots to expose an unstable sort.
    std::vector<Entry> entries;
    // The keys cycle 0, 1, 2, giving 14 entries with key 0 and 13 each with keys 1 and 2.
    for (int i = 0; i < 40; i++)
        entries.push_back({(i * 7) % 3});
    // Holds pointers into the vector, which must be completely filled first: a later push_back
    // could move the entries and leave them dangling.
    TList<const Entry*> list;
    for (const Entry& e : entries)
        list.AddItem(&e);

    std::vector<const Entry*> expected;
    // One pass per key collects the entries in their original order, which is exactly what a
    // stable sort yields.
    for (int key = 0; key < 3; key++) {
        for (const Entry& e : entries) {
            if (e.key == key)
                expected.push_back(&e);
        }
    }

    list.Sort([](const Entry* a, const Entry* b) { return a->key < b->key; });
    std::vector<const Entry*> sorted;
    for (const Entry* e : list)
        sorted.push_back(e);
    // Compares addresses, not keys, so two swapped entries with equal keys make the test fail.
    EXPECT_EQ(sorted, expected);
}

} // namespace
