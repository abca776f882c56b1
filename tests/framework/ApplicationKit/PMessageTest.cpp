/*
 * Builds messages in memory and reads them back three ways: through the typed finders, through the
 * getters that take a default, and through the field list that FieldAt exposes. Fields form one
 * ordered list in which names and types may repeat, so most lookups combine a name, a type and an
 * index counted among the matches. The tests pin down how add, set, replace and remove change that
 * list, and when a value sits inside the field or in a heap block. Later tests cover deep copying
 * of nested messages, the dump text, the string hash and the unaligned byte readers. Several of
 * them hand a message its own storage or free a source early, so they tell most under a memory
 * checker.
 */
#include "framework/ApplicationKit/PMessage.h"

#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/FourCharCode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

using test_support::Code;

// Each constant is compared with a code built from its four letters, so a changed value fails
// under its own name. Other tests here mix the constants and the letter codes freely and rely on
// this equality.
TEST(PMessageTest, TypeCodesAreTheirFourCharacters)
{
    EXPECT_EQ(kTypeRect, Code("RECT"));
    EXPECT_EQ(kTypePoint, Code("BPNT"));
    EXPECT_EQ(kTypeString, Code("CSTR"));
    EXPECT_EQ(kTypeInt8, Code("BYTE"));
    EXPECT_EQ(kTypeUInt8, Code("UBYT"));
    EXPECT_EQ(kTypeInt16, Code("SHRT"));
    EXPECT_EQ(kTypeInt32, Code("LONG"));
    EXPECT_EQ(kTypeInt64, Code("LLNG"));
    EXPECT_EQ(kTypeBool, Code("BOOL"));
    EXPECT_EQ(kTypeFloat, Code("FLOT"));
    EXPECT_EQ(kTypeDouble, Code("DBLE"));
    EXPECT_EQ(kTypePointer, Code("PNTR"));
    EXPECT_EQ(kTypeMessage, Code("MSGG"));
    EXPECT_EQ(kTypeBuffer, Code("PBUF"));
    EXPECT_EQ(kTypeColor, Code("RGB8"));
    EXPECT_EQ(kTypeRaw, Code("RAWT"));
    EXPECT_EQ(kTypeAny, Code("ANYT"));
    EXPECT_EQ(kTypeUInt16, Code("USHT"));
    EXPECT_EQ(kTypeUInt32, Code("ULNG"));
    EXPECT_EQ(kTypeUInt64, Code("ULLG"));
    EXPECT_EQ(kTypeOffset, Code("OFFT"));
    EXPECT_EQ(PMessage::kFlatMagic, Code("PMSG"));
}

// Every typed add is found by its finder (status and value forms), with its
// type code and size, and the other finders do not see it.
TEST(PMessageTest, EachTypedAddIsFoundWithItsTypeAndSize)
{
    // The order of this chain is the order of the fields, and the table below must list them in
    // the same order because both are walked with one index.
    PMessage m;
    int marker = 0;
    m.AddRect("rect", PRect(1, 2, 3, 4))
        .AddPoint("point", PPoint(5, 6))
        .AddString("text", "abc")
        .AddInt8("i8", -8)
        .AddUInt8("u8", 200)
        .AddInt16("i16", -1600)
        .AddInt32("i32", -320000)
        .AddInt64("i64", -6400000000000LL)
        .AddBool("flag", true)
        .AddFloat("f", 1.25f)
        .AddDouble("d", -2.5)
        .AddPointer("ptr", &marker)
        .AddColor("colour", 0x11223344u);

    struct Expect {
        char const* name;
        std::uint32_t type;
        std::uint32_t size;
    };
    // Sizes are those of the stored bytes: "abc" takes 4 because its NUL is stored too, a
    // rectangle is four 4-byte floats, and the pointer size of 8 holds on a 64-bit platform only.
    const Expect expected[] = {
        {"rect", Code("RECT"), 16}, {"point", Code("BPNT"), 8},  {"text", Code("CSTR"), 4},
        {"i8", Code("BYTE"), 1},    {"u8", Code("UBYT"), 1},     {"i16", Code("SHRT"), 2},
        {"i32", Code("LONG"), 4},   {"i64", Code("LLNG"), 8},    {"flag", Code("BOOL"), 1},
        {"f", Code("FLOT"), 4},     {"d", Code("DBLE"), 8},      {"ptr", Code("PNTR"), 8},
        {"colour", Code("RGB8"), 4},
    };
    // This has to stop the test on a mismatch, since the loop uses the field count to index the
    // table.
    ASSERT_EQ(m.CountFields(), int(std::size(expected)));
    for (int i = 0; i < m.CountFields(); i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(m.FieldAt(i)->fName, expected[i].name);
        EXPECT_EQ(m.FieldAt(i)->fType, expected[i].type);
        EXPECT_EQ(m.FieldAt(i)->fSize, expected[i].size);
    }

    PRect rect;
    // The status form returns 0 and writes through the pointer; the value form, used next for the
    // point, returns the value itself.
    ASSERT_EQ(m.FindRect("rect", &rect), 0);
    EXPECT_EQ(rect, PRect(1, 2, 3, 4));
    EXPECT_EQ(m.FindPoint("point"), PPoint(5, 6));
    EXPECT_STREQ(m.FindString("text"), "abc");
    EXPECT_EQ(m.FindInt8("i8"), -8);
    std::uint8_t u8 = 0;
    ASSERT_EQ(m.FindUInt8("u8", &u8), 0);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(m.FindInt16("i16"), -1600);
    EXPECT_EQ(m.FindInt32("i32"), -320000);
    EXPECT_EQ(m.FindInt64("i64"), -6400000000000LL);
    EXPECT_TRUE(m.FindBool("flag"));
    EXPECT_EQ(m.FindFloat("f"), 1.25f);
    EXPECT_EQ(m.FindDouble("d"), -2.5);
    EXPECT_EQ(m.FindPointer("ptr"), &marker);
    std::uint32_t colour = 0;
    ASSERT_EQ(m.FindColor("colour", &colour), 0);
    EXPECT_EQ(colour, 0x11223344u);

    // A value of another type under the name is invisible to a finder.
    std::int32_t untouched = 77;
    // The float under "f" has 4 bytes like an int32, so only the type code can tell them apart. A
    // failed status lookup returns -1 and leaves the caller's variable as it was.
    EXPECT_EQ(m.FindInt32("f", &untouched), -1);
    EXPECT_EQ(untouched, 77);
    // In the value form a miss gives 0, a null pointer or an all-zero rectangle. A caller that
    // must tell a miss from a stored zero needs the status form.
    EXPECT_EQ(m.FindInt32("i64"), 0);
    EXPECT_EQ(m.FindString("i32"), nullptr);
    EXPECT_EQ(m.FindRect("missing"), PRect(0, 0, 0, 0));
}

TEST(PMessageTest, SeveralValuesPerNameKeepInsertionOrder)
{
    PMessage m;
    // The four fields are LONG 1, FLOT 0.5 and LONG 2 under "x", then LONG 9 under "y".
    m.AddInt32("x", 1).AddFloat("x", 0.5f).AddInt32("x", 2).AddInt32("y", 9);
    EXPECT_EQ(m.CountNames("x"), 3);
    // The index counts fields of the name and the asked type. Index 1 steps over the float and
    // gives 2, and index 2 fails although three fields are called "x".
    EXPECT_EQ(m.FindInt32("x", 0), 1);
    EXPECT_EQ(m.FindInt32("x", 1), 2);
    std::int32_t value = -1;
    EXPECT_EQ(m.FindInt32("x", &value, 2), -1);
    EXPECT_EQ(value, -1);

    // ANYT counts every type.
    void const* data = nullptr;
    std::uint32_t size = 0;
    // With kTypeAny the float counts as well, so index 1 is now the float and not the second
    // integer.
    ASSERT_EQ(m.FindData("x", kTypeAny, &data, &size, 1), 0);
    EXPECT_EQ(size, 4u);
    float f;
    // The finder hands out a pointer to raw bytes; copying them out makes no assumption about
    // their alignment or type.
    std::memcpy(&f, data, sizeof f);
    EXPECT_EQ(f, 0.5f);

    // Index 0 inserts before the first LONG x; an index past the count appends.
    m.AddInt32("x", 7, 0).AddInt32("x", 8, 10);
    // The integers under "x" now read 7, 1, 2, 8. Index 0 put the 7 before the old first field,
    // which makes it field 0 of the whole message.
    EXPECT_EQ(m.FieldAt(0)->fType, kTypeInt32);
    EXPECT_EQ(m.FindInt32("x", 0), 7);
    EXPECT_EQ(m.FindInt32("x", 1), 1);
    EXPECT_EQ(m.FindInt32("x", 3), 8);
    // Appending means the end of the whole message: the 8 stands behind "y" and not next to the
    // other "x" fields.
    EXPECT_STREQ(m.FieldAt(m.CountFields() - 1)->fName, "x");
}

TEST(PMessageTest, RemoveDataTakesTheNthOfNameAndType)
{
    PMessage m;
    // Removal uses the same counting as the finders: LONG index 1 is the value 2, because the text
    // between the integers is passed over.
    m.AddInt32("x", 1).AddString("x", "s").AddInt32("x", 2).AddInt32("x", 3);
    m.RemoveData("x", kTypeInt32, 1);
    EXPECT_EQ(m.FindInt32("x", 0), 1);
    EXPECT_EQ(m.FindInt32("x", 1), 3);
    // The first call drops whatever comes first under the name, here the integer 1. The second
    // asks for a sixth integer, which doesn't exist, and changes nothing. The text and the 3
    // remain.
    m.RemoveData("x", kTypeAny, 0).RemoveData("x", kTypeInt32, 5);
    EXPECT_STREQ(m.FindString("x"), "s");
    EXPECT_EQ(m.CountNames("x"), 2);
    m.RemoveName("x");
    EXPECT_TRUE(m.IsEmpty());
}

TEST(PMessageTest, SetLeavesOneFieldOfTheName)
{
    PMessage m;
    m.AddString("x", "text").AddInt32("x", 3).AddInt32("other", 1);
    // Setting removes all fields of the name whatever their type, here the text and the 3, and
    // then appends one new field. Unlike Replace, it doesn't keep the old position.
    m.SetInt32("x", 5);
    ASSERT_EQ(m.CountNames("x"), 1);
    EXPECT_EQ(m.FindInt32("x"), 5);
    EXPECT_STREQ(m.FieldAt(1)->fName, "x"); // appended after "other"

    // 1LL << 40 needs more than 32 bits, so a value cut on the way in or out would show up as 0.
    m.SetString("x", "now text").SetFloat("f", 2.0f).SetInt64("l", 1LL << 40);
    EXPECT_EQ(m.CountNames("x"), 1);
    EXPECT_STREQ(m.GetString("x"), "now text");
    EXPECT_EQ(m.GetFloat("f"), 2.0f);
    EXPECT_EQ(m.GetInt64("l"), 1LL << 40);

    // A value taken from the field it replaces is copied before removal.
    m.SetString("long", "a text well beyond the inline bytes");
    // The argument points into the heap block of the very field being replaced. Removing the field
    // before copying the text would read freed memory.
    m.SetString("long", m.FindString("long"));
    EXPECT_STREQ(m.GetString("long"), "a text well beyond the inline bytes");
}

TEST(PMessageTest, GetWithDefaultStoresTheDefaultOnce)
{
    PMessage m;
    m.AddString("y", "not a number");
    // A getter with a default may write. No integer is called "y", so the default 3 is stored and
    // takes the place of the text.
    EXPECT_EQ(m.GetInt32("y", 3), 3);
    ASSERT_EQ(m.CountNames("y"), 1); // the text is gone
    EXPECT_EQ(m.FindInt32("y"), 3);
    // The stored 3 now wins over the new default 4, so the first default asked for is the one that
    // lasts.
    EXPECT_EQ(m.GetInt32("y", 4), 3);

    EXPECT_EQ(m.GetInt64("l", -9), -9);
    EXPECT_EQ(m.GetInt64("l", 1), -9);
    EXPECT_EQ(m.GetFloat("f", 0.75f), 0.75f);
    EXPECT_EQ(m.GetFloat("f", 1.0f), 0.75f);

    EXPECT_STREQ(m.GetString("s", "default"), "default");
    EXPECT_STREQ(m.GetString("s", "other"), "default");
    // A null default can't be stored as a text: the call returns null and adds no field.
    EXPECT_EQ(m.GetString("t", nullptr), nullptr);
    EXPECT_EQ(m.CountNames("t"), 0);
}

TEST(PMessageTest, ReplaceChangesInPlaceOrAppends)
{
    PMessage m;
    // Replacing a value that isn't there appends it, so no add is needed first.
    m.ReplaceInt32("z", 1);
    EXPECT_EQ(m.FindInt32("z"), 1);

    // The fields are now z, a, a, b. The second "a" is field 2, and it must still be field 2 after
    // both replacements below.
    m.AddString("a", "first").AddString("a", "second").AddInt32("b", 0);
    // Inline to heap and back: the old heap block must be freed (ASan).
    m.ReplaceString("a", "a replacement that lives on the heap", 1);
    EXPECT_STREQ(m.FindString("a", 1), "a replacement that lives on the heap");
    m.ReplaceString("a", "short", 1);
    EXPECT_STREQ(m.FindString("a", 0), "first");
    EXPECT_STREQ(m.FindString("a", 1), "short");
    EXPECT_STREQ(m.FieldAt(2)->fName, "a"); // position kept
    // Index 2 is one past the two texts present, so this takes the append path and the count
    // becomes 3.
    m.ReplaceString("a", "third", 2);
    EXPECT_EQ(m.CountNames("a"), 3);

    // The first call appends and the second finds the field and overwrites it, which is why the
    // count for "r" stays 1. The other typed calls below run on new names and so go through
    // appending.
    m.ReplaceRect("r", PRect(0, 0, 1, 1)).ReplaceRect("r", PRect(1, 1, 2, 2));
    m.ReplacePoint("p", PPoint(1, 2)).ReplaceInt8("i8", -1).ReplaceUInt8("u8", 1);
    m.ReplaceInt16("i16", -2).ReplaceInt64("i64", -3).ReplaceBool("b2", true);
    m.ReplaceFloat("f", 4).ReplaceDouble("d", 5).ReplacePointer("p2", &m).ReplaceColor("c", 6);
    EXPECT_EQ(m.CountNames("r"), 1);
    EXPECT_EQ(m.FindRect("r"), PRect(1, 1, 2, 2));
    EXPECT_EQ(m.FindPoint("p"), PPoint(1, 2));
    EXPECT_EQ(m.FindInt8("i8"), -1);
    EXPECT_EQ(m.FindInt16("i16"), -2);
    EXPECT_EQ(m.FindInt64("i64"), -3);
    EXPECT_TRUE(m.FindBool("b2"));
    EXPECT_EQ(m.FindFloat("f"), 4.0f);
    EXPECT_EQ(m.FindDouble("d"), 5.0);
    EXPECT_EQ(m.FindPointer("p2"), &m);

    // These are 25 digits and a NUL, 26 bytes, which is over the inline limit of 16. The
    // replacement by 2 bytes then has to move the value back inline and release the block.
    const char bytes[] = "0123456789012345678901234";
    m.ReplaceData("raw", kTypeRaw, bytes, sizeof bytes);
    m.ReplaceData("raw", kTypeRaw, "xy", 2);
    void const* data = nullptr;
    int size = 0;
    ASSERT_EQ(m.GetData("raw", &data, &size), 0);
    ASSERT_EQ(size, 2);
    EXPECT_EQ(std::memcmp(data, "xy", 2), 0);
}

TEST(PMessageTest, ValuesUpToSixteenBytesStayInline)
{
    PMessage m;
    // Fifteen characters and the NUL make exactly 16 bytes and still fit. One more character makes
    // 17 and moves the value to the heap.
    m.AddString("fifteen", "123456789012345");
    m.AddString("sixteen", "1234567890123456");
    m.AddRect("rect", PRect(1, 2, 3, 4));
    EXPECT_EQ(m.FieldAt(0)->fSize, 16u);
    // A null fValue marks an inline value, so it must not be taken for a missing one; the finders
    // return the right address in both cases.
    EXPECT_EQ(m.FieldAt(0)->fValue, nullptr);
    EXPECT_EQ(m.FieldAt(1)->fSize, 17u);
    EXPECT_NE(m.FieldAt(1)->fValue, nullptr);
    EXPECT_EQ(m.FieldAt(2)->fValue, nullptr);
    EXPECT_STREQ(m.FindString("sixteen"), "1234567890123456");
}

TEST(PMessageTest, LongNamesAreCutToThirtyOneBytes)
{
    const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // The first 31 bytes are the 26 letters and the digits 0 to 4.
    const std::string name31 = name40.substr(0, 31);
    PMessage m;
    m.AddInt32(name40.c_str(), 12);
    EXPECT_STREQ(m.FieldAt(0)->fName, name31.c_str());
    EXPECT_EQ(m.FindInt32(name31.c_str()), 12);
    std::int32_t value;
    // Only the stored name is cut, not the name given to a finder. A lookup with the same 40 bytes
    // therefore misses the field that was added with them.
    EXPECT_EQ(m.FindInt32(name40.c_str(), &value), -1);
}

TEST(PMessageTest, EmptyAndMissingTextsStoreOneNul)
{
    PMessage m;
    // The cast selects the character pointer form of AddString; the next line uses the PString
    // form. A null text is stored like an empty one, as a single NUL, so a finder returns "" and
    // not null.
    m.AddString("empty", "").AddString("null", static_cast<char const*>(nullptr));
    m.AddString("pstring", PString("from PString"));
    EXPECT_EQ(m.FieldAt(0)->fSize, 1u);
    EXPECT_EQ(m.FieldAt(1)->fSize, 1u);
    EXPECT_STREQ(m.FindString("null"), "");
    EXPECT_STREQ(m.FindString("pstring"), "from PString");
}

// AddData must not let raw bytes pose as a nested message, and a text field
// must stay a terminated text whatever bytes it was given.
TEST(PMessageTest, AddDataKeepsFieldsSafeToRead)
{
    PMessage m;
    // Twenty letters with no NUL after them: any code that treats them as a C string without
    // adding one would read past the array.
    const char noNul[20] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
                            'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'};
    // Bytes typed as a message are refused, and so is kTypeAny, which matches every type in
    // lookups. ReplaceData must refuse them too, or its append path would let them in.
    m.AddData("m", kTypeMessage, noNul, sizeof noNul);
    m.AddData("a", kTypeAny, noNul, sizeof noNul);
    m.ReplaceData("m", kTypeMessage, noNul, sizeof noNul);
    EXPECT_TRUE(m.IsEmpty());

    m.AddData("heap text", kTypeString, noNul, sizeof noNul);
    // Sixteen bytes fill the inline space completely, so the added NUL doesn't fit beside them.
    m.AddData("inline text", kTypeString, noNul, 16);
    m.AddData("no text", kTypeString, nullptr, 0);
    // The comparison reads the returned pointer up to its NUL, so it holds only if a terminator
    // was added. The size of 21 is the 20 bytes given plus that one.
    EXPECT_EQ(m.FindString("heap text"), std::string(noNul, 20));
    EXPECT_EQ(m.FieldAt(0)->fSize, 21u);
    EXPECT_EQ(m.FindString("inline text"), std::string(noNul, 16));
    EXPECT_STREQ(m.FindString("no text"), "");

    // A custom code is stored as raw bytes and found by its code.
    m.AddData("custom", Code("ZZZZ"), "xyz", 3);
    void const* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(m.FindData("custom", Code("ZZZZ"), &data, &size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, "xyz", 3), 0);

    // A boolean byte other than 0 or 1 reads as true, not as a broken bool.
    const std::uint8_t two = 2;
    m.AddData("b", kTypeBool, &two, 1);
    EXPECT_TRUE(m.FindBool("b"));
}

TEST(PMessageTest, NestedMessagesAreDeepCopies)
{
    PMessage inner(Code("INNR"));
    inner.AddString("s", "a text that needs a heap block").AddInt32("i", 4);
    PMessage outer(Code("OUTR"));
    outer.AddMessage("inner", &inner);
    inner.SetInt32("i", 5); // the stored copy is independent
    // An added message reports the fixed size 1000, while ReplaceMessage below leaves 0. Neither
    // is a byte count, so fSize says nothing about a nested message's content.
    EXPECT_EQ(outer.FieldAt(0)->fSize, 1000u);

    PMessage* stored = outer.FindMessage("inner");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->what, Code("INNR"));
    EXPECT_EQ(stored->FindInt32("i"), 4);

    // The copy lives on the heap so that it can be deleted early. What was taken out of it must
    // outlive it.
    auto* copy = new PMessage(outer);
    {
        PMessage source(outer);
        PMessage assigned;
        assigned = source;
        // The source is emptied and then leaves the scope. If assignment shared nested messages,
        // the lookup on the assigned message would read released memory.
        source.MakeEmpty();
        EXPECT_EQ(assigned.FindMessage("inner")->FindInt32("i"), 4);
    }
    PMessage found;
    // The form with an output pointer fills a message of the caller's own, which stays valid after
    // the delete below.
    ASSERT_EQ(copy->FindMessage("inner", &found), 0);
    delete copy;
    EXPECT_STREQ(found.FindString("s"), "a text that needs a heap block");
    PMessage viaGet;
    ASSERT_EQ(outer.GetMessage2("inner", &viaGet), 0);
    EXPECT_EQ(viaGet.what, Code("INNR"));
    EXPECT_EQ(outer.GetMessage2("none", &viaGet), -1);

    // Replacing frees the old nested message; the size becomes 0.
    PMessage other(Code("OTHR"));
    outer.ReplaceMessage("inner", &other);
    EXPECT_EQ(outer.FindMessage("inner")->what, Code("OTHR"));
    EXPECT_EQ(outer.FieldAt(0)->fSize, 0u);

    // A message may take in a copy of itself, or be assigned its own child.
    outer.AddMessage("self", &outer);
    // The stored copy has one field, because it was taken before "self" was appended. A copy taken
    // afterwards would contain itself.
    EXPECT_EQ(outer.FindMessage("self")->CountFields(), 1);
    // The right side is owned by the left side. Assignment has to copy the child before it
    // releases its own fields, or the source would vanish halfway.
    outer = *outer.FindMessage("self");
    EXPECT_EQ(outer.CountFields(), 1);
    EXPECT_EQ(outer.FindMessage("inner")->what, Code("OTHR"));
    outer.SetMessage("inner", &inner);
    EXPECT_EQ(outer.CountNames("inner"), 1);
    EXPECT_EQ(outer.FindMessage("inner")->FindInt32("i"), 5);
}

TEST(PMessageTest, CopiesCarryWhatAndDeliveryMembers)
{
    int cookie = 0;
    PMessage m(Code("DLVR"));
    // The two handler kinds take their arguments in opposite order: the function gets the message
    // first, the plain handler gets it second.
    m.SetHandlerFunction([](PMessage* message, void*) { return message->what == Code("DLVR"); });
    m.SetPlainHandler([](void*, PMessage*) { return true; });
    m.SetCookie(&cookie);
    // The address of an int stands in for a Context. It is only stored and compared here, never
    // used as an object.
    m.SetTarget(reinterpret_cast<Context*>(&cookie));
    m.AddInt32("x", 1);

    PMessage copy(m);
    PMessage& same = m;
    // An assignment that cleared its fields before copying would lose "x" here.
    m = same; // self-assignment changes nothing
    for (PMessage* each : {&m, &copy}) {
        EXPECT_EQ(each->what, Code("DLVR"));
        ASSERT_TRUE(each->HandlerFunction());
        // The handler returns true only for a message whose code is DLVR, so this checks that the
        // copied function works, not merely that one is set.
        EXPECT_TRUE(each->HandlerFunction()(each, nullptr));
        EXPECT_NE(each->PlainHandler(), nullptr);
        EXPECT_EQ(each->Cookie(), &cookie);
        EXPECT_EQ(each->Target(), reinterpret_cast<Context*>(&cookie));
        EXPECT_EQ(each->FindInt32("x"), 1);
    }

    // Emptying drops the fields only; the code and the cookie survive it.
    m.MakeEmpty();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.what, Code("DLVR"));
    EXPECT_EQ(m.Cookie(), &cookie);
}

TEST(PMessageTest, BufferFieldsHoldTheWrittenBytes)
{
    PBuffer written;
    // The integer is written as four bytes with the lowest first: 01 02 03 04. The single byte
    // after it makes five.
    written += 0x04030201u;
    written += static_cast<unsigned char>(5);
    PMessage m;
    m.AddBuffer("buf", written);
    EXPECT_EQ(m.FieldAt(0)->fSize, 5u);

    PBuffer read;
    ASSERT_EQ(m.FindBuffer("buf", read), 0);
    // After a find the position stands at the end of the content, as if the bytes had just been
    // written to the buffer.
    EXPECT_EQ(read.Position(), 5);
    EXPECT_EQ(read.Size(), 5);
    const std::uint8_t expected[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(read.Data(), expected, 5), 0);

    PBuffer empty;
    m.SetBuffer("buf", empty);
    ASSERT_EQ(m.CountNames("buf"), 1);
    EXPECT_EQ(m.FieldAt(0)->fSize, 0u);
    // An empty buffer is still a field: the find succeeds and resets the old five bytes to none,
    // whereas a missing name gives -1.
    ASSERT_EQ(m.FindBuffer("buf", read), 0);
    EXPECT_EQ(read.Position(), 0);
    EXPECT_EQ(m.FindBuffer("none", read), -1);
}

TEST(PMessageTest, SetDataStoresRawBytes)
{
    PMessage m;
    m.AddInt32("r", 1);
    m.SetData("r", "abc", 3);
    void const* data = nullptr;
    int size = 0;
    ASSERT_EQ(m.GetData("r", &data, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(m.CountNames("r"), 1);
    // A null pointer with a positive length and a negative length are both refused before the old
    // field is removed, so "abc" is still there.
    m.SetData("r", nullptr, 4).SetData("r", "x", -1); // refused
    ASSERT_EQ(m.GetData("r", &data, &size), 0);
    EXPECT_EQ(size, 3);
    // Null with length 0 is accepted and leaves a field of no bytes.
    m.SetData("r", nullptr, 0);
    ASSERT_EQ(m.GetData("r", &data, &size), 0);
    EXPECT_EQ(size, 0);
}

TEST(PMessageTest, HierarchicLookupsUseTheWholeName)
{
    PMessage m;
    m.AddInt32("a/b", 3);
    PMessage* where = nullptr;
    char const* leaf = nullptr;
    // The slash is an ordinary character in a name. The message itself is reported as the owner
    // and the whole "a/b" as the leaf, where a path lookup would have given "b".
    EXPECT_EQ(m.FindHierarchicMessage("a/b", &where, &leaf), 0);
    EXPECT_EQ(where, &m);
    EXPECT_STREQ(leaf, "a/b");
    data_item* item = m.FindHierarchicDataItem("a/b", kTypeInt32, 0, &where, &leaf);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "a/b", kTypeAny, 0), 0);
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "a/b", kTypeAny, 1), -1);
}

std::string AddressText(void const* address)
{
    // How %p looks is up to the C library, so the expected dumps are put together from the same
    // conversion and no fixed digits.
    char text[64];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

TEST(PMessageTest, DumpFollowsTheDiagnosticFormat)
{
    // The code is shown with its highest byte first, so 0x41424344 reads ABCD. The code 1 below
    // has the bytes 0, 0, 0 and 1, none of them printable, and is shown as four dashes.
    PMessage empty(0x41424344u);
    EXPECT_EQ(std::string(empty.Dump(0).String()),
              "PMessage(0x" + AddressText(&empty) + "): what=0x41424344 ('ABCD'), 0 data items:\n");
    PMessage low(1);
    EXPECT_EQ(std::string(low.Dump(0).String()),
              "PMessage(0x" + AddressText(&low) + "): what=0x1 ('----'), 0 data items:\n");

    PMessage inner(0x20414243u); // Code(" ABC"): a space is shown as itself
    inner.AddInt32("n", 1);
    PMessage outer(0x4F555452u);
    outer.AddMessage("sub", &inner).AddString("t", "x");
    // The dump prints the address of the copy held by the outer message, which isn't the address
    // of inner.
    PMessage const* stored = outer.FindMessage("sub");
    // The nested dump starts on the line of its own field, and its fields are indented by eight
    // spaces, not five. The type and data parts stay empty because the two helpers checked last
    // return empty texts.
    const std::string expected =
        "PMessage(0x" + AddressText(&outer) + "): what=0x4F555452 ('OUTR'), 2 data items:\n" +
        "     \"sub\", type=, size=1000, data=" + "PMessage(0x" + AddressText(stored) +
        "): what=0x20414243 (' ABC'), 1 data items:\n" + "        \"n\", type=, size=4, data=\n" +
        "     \"t\", type=, size=2, data=\n";
    EXPECT_EQ(std::string(outer.Dump(1).String()), expected);
    EXPECT_STREQ(get_datatype_string(kTypeInt32).String(), "");
    EXPECT_STREQ(format_data_simple(kTypeInt32, nullptr, 0).String(), "");
}

TEST(PMessageTest, HashStringSumsLittleEndianWords)
{
    EXPECT_EQ(hash_string(""), 0u);
    EXPECT_EQ(hash_string(static_cast<char const*>(nullptr)), 0u);
    // The last word is filled up with zero bytes, so "abc" gives 0x00636261.
    EXPECT_EQ(hash_string("abc"), 0x00636261u);
    EXPECT_EQ(hash_string("abcd"), 0x64636261u);
    // Two words are added: 0x64636261 for "abcd" and 0x00676665 for "efg" give 0x64CAC8C6.
    EXPECT_EQ(hash_string("abcdefg"), 0x64CAC8C6u);
    EXPECT_EQ(hash_string(PString("abcdefg")), 0x64CAC8C6u);
    // Wraps modulo 2^32: 0xFFFFFFFF + 0x00000001.
    EXPECT_EQ(hash_string("\xFF\xFF\xFF\xFF\x01"), 0u);
}

TEST(PMessageTest, ByteReadersAreLittleEndianAndUnaligned)
{
    // The alignment is forced so that bytes + 1 and bytes + 3 are certain to be odd addresses.
    alignas(8) unsigned char bytes[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(read_LSB32(bytes + 1), 0x44332211u);
    unsigned int words[2];
    std::memcpy(words, bytes, sizeof words);
    // The suffix is the number of bytes read: three give 0x221100 and two give 0x1100. The bytes
    // beyond them must not leak into the result.
    EXPECT_EQ(read_misaligned_long3(words), 0x221100u);
    EXPECT_EQ(read_misaligned_long2(words), 0x1100u);
    // From the fourth byte on the memory holds 33 44 55, so the same readers must give 0x554433
    // and 0x4433 at an address where a plain 32-bit load would be misaligned.
    auto const* odd = reinterpret_cast<unsigned int const*>(bytes + 3);
    EXPECT_EQ(read_misaligned_long3(odd), 0x554433u);
    EXPECT_EQ(read_misaligned_long2(odd), 0x4433u);
}

} // namespace
