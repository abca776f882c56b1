/*
 * Checks a dictionary of named data items: lookup, replacement, insertion with a default and
 * removal. A lookup returns a reference, and a name that is not found gives the dictionary's
 * fallback item, so the tests compare addresses to tell a real entry from the fallback. Entries
 * keep their insertion order through replacement and removal.
 */
#include "framework/ApplicationKit/Dictionary.h"

#include <gtest/gtest.h>

namespace
{

TEST(DictionaryTest, EmptyDictionaryAndMissingNamesGiveTheFallback)
{
    Dictionary dictionary;
    EXPECT_EQ(&dictionary["tag"], &dictionary.Fallback());
    EXPECT_EQ(&dictionary[nullptr], &dictionary.Fallback());
    dictionary.AddData(DataItem(1), "tag");
    EXPECT_EQ(&dictionary["author"], &dictionary.Fallback());
    // The null name now finds an entry; two steps earlier, in the empty dictionary, it gave the
    // fallback.
    EXPECT_EQ(dictionary[nullptr].GetInt32(), 1); // null: the first entry
    EXPECT_EQ(dictionary.Fallback().Type(), DataItem::kDataAny);
}

TEST(DictionaryTest, AddingANameAgainReplacesItsValue)
{
    Dictionary dictionary;
    dictionary.AddData(DataItem(1), "bank");
    dictionary.AddData(DataItem(PString("Kest")), "author");
    dictionary.AddData(DataItem(2), "bank");
    ASSERT_EQ(dictionary.CountItems(), 2);
    EXPECT_EQ(dictionary["bank"].GetInt32(), 2);
    // Replacing "bank" kept its place, so "author" is still at index 1.
    EXPECT_STREQ(dictionary.ItemAt(1)->fName.String(), "author");
    // Names compare exactly.
    EXPECT_EQ(&dictionary["Bank"], &dictionary.Fallback());
}

TEST(DictionaryTest, DataAppendsAMissingEntryOnce)
{
    Dictionary dictionary;
    DataItem& first = dictionary.Data("type", DataItem(7));
    first.SetInt32(8);
    // The name exists by now, so the default of 9 is ignored and the same entry comes back with
    // its value 8.
    DataItem& second = dictionary.Data("type", DataItem(9));
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.GetInt32(), 8);
    EXPECT_EQ(dictionary.CountItems(), 1);
}

TEST(DictionaryTest, ItemsFromTheDictionaryItselfSurviveGrowth)
{
    // The source reference points into the entries, which move as they grow.
    Dictionary dictionary;
    dictionary.AddData(DataItem(PString("shared text")), "a");
    for (int i = 0; i < 300; i++)
        dictionary.Data(PString(PStringF("copy%d", i)).String(), dictionary["a"]);
    // The source is the last entry, in the same storage that has to grow for the new one. The
    // value must be copied before the old storage goes away.
    dictionary.AddData(dictionary["copy299"], "last");
    EXPECT_STREQ(dictionary["last"].GetString(), "shared text");
    EXPECT_STREQ(dictionary["copy0"].GetString(), "shared text");
}

TEST(DictionaryTest, RemoveDataTakesEveryEntryOfTheNameAndKeepsTheOrder)
{
    Dictionary dictionary;
    dictionary.AddData(DataItem(1), "a");
    dictionary.AddData(DataItem(2), "b");
    dictionary.AddData(DataItem(3), "c");
    dictionary.RemoveData("missing");
    EXPECT_EQ(dictionary.CountItems(), 3);
    dictionary.RemoveData("b");
    ASSERT_EQ(dictionary.CountItems(), 2);
    EXPECT_STREQ(dictionary.ItemAt(0)->fName.String(), "a");
    // The entry "c" moved up from index 2 to index 1.
    EXPECT_EQ(dictionary.ItemAt(1)->fItem.GetInt32(), 3);
}

} // namespace
