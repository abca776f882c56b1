/*
 * Pins down how a data item behaves: its flat record, typed getters and setters, subscriptions,
 * copies and moves, and the descriptor that TData adds. The record tests flatten an item, compare
 * the bytes with a literal or a stored fixture, and read them back from a buffer rewound to
 * position 0. Damaged records go through one shared reader, which checks item, name and position
 * together. The notification tests subscribe a counter before they touch the item, because the
 * count is what tells whether a setter saw a change.
 */
#include "framework/ApplicationKit/DataItem.h"

#include "framework/ApplicationKit/TData.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include "tests/framework/ApplicationKit/DataTestSupport.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::Bytes;
using test_support::FakeContext;
using test_support::Readable;
using test_support::ReadObjectFixture;
using test_support::Written;

constexpr std::uint32_t kLong = DataItem::kDataInt32;

// Counts calls of a plain handler.
void CountCall(DataItem*, void* cookie)
{
    // The subscriber passes the address of its own counter as the cookie, so one handler can serve
    // several independent counts; the counter has to outlive the subscription.
    ++*static_cast<int*>(cookie);
}

// Flattens into a fresh buffer and keeps the bytes before the write position, so that records can
// be compared as vectors and handed to Readable for reading.
Bytes FlattenedItem(DataItem const& item)
{
    PBuffer buffer;
    item.Flatten(buffer);
    return Written(buffer);
}

// --- Flat form ------------------------------------------------------------------------

TEST(DataItemTest, HeldLongFiveFlattensToTwelveBytes)
{
    // 'Data' and 'LONG' as native integers, then the value.
    const Bytes expected = {0x61, 0x74, 0x61, 0x44, 0x47, 0x4E, 0x4F, 0x4C, 0x05, 0x00, 0x00, 0x00};
    // The integers are little-endian: 'LONG' is 0x4C4F4E47 and appears as 47 4E 4F 4C, and the
    // value 5 appears as 05 00 00 00, which gives 4 + 4 + 4 = 12 bytes.
    EXPECT_EQ(FlattenedItem(DataItem(5)), expected);
}

// A held item of each stored type against its record as written by the
// fixture script, both ways.
struct RecordCase {
    char const* name;
    char const* fixture;
    // A factory instead of a stored item, so the table holds no live DataItem and the test builds
    // its own.
    std::function<DataItem()> make;
    std::uint32_t type;
    std::function<void(DataItem const&)> check;
};

class DataItemRecordTest : public testing::TestWithParam<RecordCase>
{
};

// Writing and reading are both measured against the same stored bytes. A change made to the two
// sides together would still pass a plain round trip, but not this comparison.
TEST_P(DataItemRecordTest, WritesTheRecordAndReadsItBack)
{
    RecordCase const& c = GetParam();
    const Bytes record = ReadObjectFixture(c.fixture);
    EXPECT_EQ(FlattenedItem(c.make()), record);

    PBuffer buffer = Readable(record);
    int variable = 0;
    DataItem item(&variable); // bound, to see that reading makes it held
    ASSERT_EQ(item.Unflatten(buffer), kStatusOk);
    // The record has to be consumed exactly, since further data may follow it in the same buffer.
    EXPECT_EQ(buffer.Position(), static_cast<int>(record.size()));
    EXPECT_EQ(item.Type(), c.type);
    // Reading replaces the binding instead of writing through it; a value stored through the old
    // address would show up here.
    EXPECT_EQ(variable, 0);
    c.check(item);
}

// The name field becomes the suffix of the test name, so it has to be unique within the table and
// made of letters and digits. The unsigned and negative samples have their top bit set, which
// would expose a wrong sign or a lost upper half.
INSTANTIATE_TEST_SUITE_P(
    Types, DataItemRecordTest,
    testing::Values(
        RecordCase{"Long", "long5.data", [] { return DataItem(5); }, kLong,
                   [](DataItem const& i) { EXPECT_EQ(i.GetInt32(), 5); }},
        RecordCase{"NegativeByte", "byte_negative.data",
                   [] { return DataItem(static_cast<signed char>(-3)); }, DataItem::kDataInt8,
                   [](DataItem const& i) {
                       // The stored value is one byte wide, yet the 32-bit getter also has to give
                       // -3, not 253.
                       EXPECT_EQ(i.GetInt8(), -3);
                       // Sign-extended on reading.
                       EXPECT_EQ(i.GetInt32(), -3);
                   }},
        RecordCase{"UnsignedLong", "ulong.data", [] { return DataItem(0xFEDCBA98u); },
                   DataItem::kDataUInt32,
                   [](DataItem const& i) { EXPECT_EQ(i.GetUInt32(), 0xFEDCBA98u); }},
        RecordCase{"LongLong", "llong.data", [] { return DataItem(-1234567890123LL); },
                   DataItem::kDataInt64,
                   [](DataItem const& i) { EXPECT_EQ(i.GetInt64(), -1234567890123LL); }},
        RecordCase{"UnsignedLongLong", "ullong.data",
                   [] { return DataItem(0x8877665544332211ULL); }, DataItem::kDataUInt64,
                   [](DataItem const& i) { EXPECT_EQ(i.GetUInt64(), 0x8877665544332211ULL); }},
        RecordCase{"Float", "float.data", [] { return DataItem(-2.5f); }, DataItem::kDataFloat,
                   [](DataItem const& i) { EXPECT_EQ(i.GetFloat(), -2.5f); }},
        RecordCase{"Text", "text.data", [] { return DataItem(PString("hello")); },
                   DataItem::kDataString,
                   [](DataItem const& i) { EXPECT_STREQ(i.GetString(), "hello"); }},
        RecordCase{"Empty", "empty.data", [] { return DataItem(); }, DataItem::kDataAny,
                   [](DataItem const& i) { EXPECT_EQ(i.GetString(), nullptr); }}),
    [](testing::TestParamInfo<RecordCase> const& param) { return param.param.name; });

TEST(DataItemTest, ShortRecordReadsSignExtended)
{
    PBuffer buffer = Readable(ReadObjectFixture("short_negative.data"));
    DataItem item;
    ASSERT_EQ(item.Unflatten(buffer), kStatusOk);
    EXPECT_EQ(item.Type(), DataItem::kDataInt16);
    // As 16 bits, -2 is 0xFFFE. Without sign extension the 32-bit getter below would return 65534.
    EXPECT_EQ(item.GetInt16(), -2);
    EXPECT_EQ(item.GetInt32(), -2);
}

// A bound item writes the current value of its variable under the plain type, without the bound
// bit. The item read back is therefore held, and flattening it again gives identical bytes.
TEST(DataItemTest, BoundItemsFlattenAsHeldOnes)
{
    float level = 0.75f;
    PString title("bound text");
    for (DataItem const& bound : {DataItem(&level), DataItem(&title)}) {
        const Bytes record = FlattenedItem(bound);
        PBuffer buffer = Readable(record);
        DataItem read;
        ASSERT_EQ(read.Unflatten(buffer), kStatusOk);
        EXPECT_FALSE(read.IsBound());
        // BaseType leaves out the bound bit that Type carries for a bound item, so the two sides
        // can be compared.
        EXPECT_EQ(read.Type(), bound.BaseType());
        EXPECT_EQ(FlattenedItem(read), record);
    }
    level = 1.0f; // the copies read back are held: no link to the variable
    DataItem read;
    PBuffer buffer = Readable(FlattenedItem(DataItem(&level)));
    ASSERT_EQ(read.Unflatten(buffer), kStatusOk);
    // Changed after the record was written and read: the item has to keep 1.0, the value at the
    // time of flattening.
    level = 2.0f;
    EXPECT_EQ(read.GetFloat(), 1.0f);
}

// A record in the older layout carries the name inside it. Unflatten fills the item, hands the
// name out through its second argument and returns kStatusBadValue, so a caller must not take that
// status for a failed read.
TEST(DataItemTest, OlderLayoutReportsItsNameAndStatus)
{
    PBuffer buffer = Readable(ReadObjectFixture("legacy_float.data"));
    DataItem item;
    PString name;
    EXPECT_EQ(item.Unflatten(buffer, &name), kStatusBadValue);
    // The status is compared as an unsigned word because its top bit is set, which makes it
    // negative as an int.
    EXPECT_EQ(static_cast<std::uint32_t>(kStatusBadValue), 0x80000006u);
    EXPECT_STREQ(name.String(), "gain");
    EXPECT_EQ(item.Type(), DataItem::kDataFloat);
    EXPECT_EQ(item.GetFloat(), 0.5f);
}

TEST(DataItemTest, RecordsWithoutPayloadReadBackEmptyOrNull)
{
    // 'CHAR', 'STRU' and 'PNTR' items are written without payload; reading
    // them must not fail the record they sit in.
    int value = 3;
    const char text[] = "outside";
    struct Case {
        DataItem item;
        std::uint32_t readType;
    };
    // The text and the block come back as empty items, while the pointer keeps its type and loses
    // its address.
    Case cases[] = {{DataItem(text), DataItem::kDataAny},
                    {DataItem(&value, 4), DataItem::kDataAny},
                    {DataItem(static_cast<void*>(&value)), DataItem::kDataPointer}};
    for (Case const& c : cases) {
        const Bytes record = FlattenedItem(c.item);
        // Only the magic and the type, 4 + 4 bytes.
        EXPECT_EQ(record.size(), 8u);
        PBuffer buffer = Readable(record);
        // Starts with a value, so the null results below have to come from the read and not from a
        // fresh item.
        DataItem read(7);
        ASSERT_EQ(read.Unflatten(buffer), kStatusOk);
        EXPECT_EQ(read.Type(), c.readType);
        EXPECT_EQ(read.GetPointer(), nullptr);
        EXPECT_EQ(read.GetString(), nullptr);
    }
}

TEST(DataItemTest, BufferOperatorsWriteAndReadRecords)
{
    PBuffer buffer;
    buffer += DataItem(5);
    buffer.AddDataItem(DataItem(PString("two")));
    // The long takes 4 + 4 + 4 bytes, and the text 4 + 4 plus "two" with its terminator, again 12.
    EXPECT_EQ(buffer.Position(), 12 + 12);
    buffer.SetPosition(0);
    DataItem first;
    DataItem second;
    // The operator form gives no status back, so success shows only in the value checked below;
    // GetDataItem returns the status.
    buffer -= first;
    EXPECT_EQ(buffer.GetDataItem(second), kStatusOk);
    EXPECT_EQ(first.GetInt32(), 5);
    EXPECT_STREQ(second.GetString(), "two");
    EXPECT_EQ(buffer.GetDataItem(second), kStatusError); // at the end
}

// --- Hostile records ---------------------------------------------------------------------

class DataItemHostileTest : public testing::TestWithParam<char const*>
{
protected:
    // Reads `bytes` into an item holding "sentinel"; a failure must leave
    // the item and the position as they were.
    static int ReadInto(Bytes const& bytes, std::string const& what)
    {
        // A failed read must leave no trace, so all three outputs start with recognisable values.
        // The two accepted statuses both mean that a record was consumed, so there the position
        // must have moved, though not beyond the bytes supplied.
        PBuffer buffer = Readable(bytes);
        DataItem item(PString("sentinel"));
        PString name("kept");
        const int status = item.Unflatten(buffer, &name);
        if (status == kStatusError) {
            EXPECT_EQ(buffer.Position(), 0) << what;
            EXPECT_STREQ(item.GetString(), "sentinel") << what;
            EXPECT_STREQ(name.String(), "kept") << what;
        } else {
            EXPECT_TRUE(status == kStatusOk || status == kStatusBadValue) << what;
            EXPECT_GT(buffer.Position(), 0) << what;
            EXPECT_LE(buffer.Position(), static_cast<int>(bytes.size())) << what;
            EXPECT_FALSE(item.IsBound()) << what; // a record never binds
        }
        return status;
    }
};

// Every proper prefix has to fail, the empty one included. The full length is left out because
// that is the valid record.
TEST_P(DataItemHostileTest, TruncationAtEveryOffsetFails)
{
    const Bytes valid = ReadObjectFixture(GetParam());
    for (std::size_t length = 0; length < valid.size(); length++) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<long>(length));
        EXPECT_EQ(ReadInto(cut, "length " + std::to_string(length)), kStatusError);
    }
}

TEST_P(DataItemHostileTest, FlippedBytesFailCleanlyOrReadARecord)
{
    const Bytes valid = ReadObjectFixture(GetParam());
    for (std::size_t i = 0; i < valid.size(); i++) {
        // Flips the lowest bit, the highest bit and the whole byte. A 12-byte record such as
        // long5.data thus gives 36 variants.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes bytes = valid;
            // The status is left open: a flip in the payload gives another valid value, while one
            // in the magic or type may not. ReadInto holds either outcome to its rules.
            bytes[i] ^= flip;
            (void)ReadInto(bytes, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, DataItemHostileTest,
                         testing::Values("long5.data", "text.data", "llong.data",
                                         "short_negative.data", "legacy_float.data"));

// The bound bit marks an item that refers to a variable by address. A record carrying it has to be
// refused even though the type beneath it is known, or bytes from a file could be taken for an
// address.
TEST(DataItemTest, UnknownTypeAndBoundBitFail)
{
    for (std::uint32_t type : {0x12345678u, DataItem::kDataInt32 | DataItem::kDataBound}) {
        Bytes record;
        test_support::Append32(record, DataItem::kFlatMagic);
        test_support::Append32(record, type);
        // Two payload words follow, so the refusal cannot be put down to a record that is too
        // short.
        test_support::Append32(record, 0x1000);
        test_support::Append32(record, 0);
        PBuffer buffer = Readable(record);
        DataItem item(9);
        EXPECT_EQ(item.Unflatten(buffer), kStatusError);
        EXPECT_EQ(item.GetInt32(), 9);
        EXPECT_EQ(buffer.Position(), 0);
    }
}

// --- Values -------------------------------------------------------------------------------

TEST(DataItemTest, BoundItemReadsTheVariableButTellsNobodyUntilAnnounced)
{
    int variable = 1;
    DataItem item(&variable);
    int calls = 0;
    item.Subscribe(&CountCall, &calls);
    variable = 42;
    EXPECT_EQ(item.GetInt32(), 42);
    EXPECT_EQ(calls, 0);
    // A plain assignment to the variable is invisible to the item. Code that writes the variable
    // directly has to call DataWasSet for the subscribers to hear of it.
    item.DataWasSet();
    EXPECT_EQ(calls, 1);
    item.SetInt32(43);
    // The setter writes through to the variable and announces the change itself, so no DataWasSet
    // is needed after it.
    EXPECT_EQ(variable, 43);
    EXPECT_EQ(calls, 2);
}

// Getters reinterpret the stored bits and do not convert the number. Narrow getters take the low
// end: 0x11223344 gives 0x44 as a byte and 0x3344 as 16 bits.
TEST(DataItemTest, GettersReadTheBitsWithoutConverting)
{
    DataItem item(0x3F800000); // the bits of 1.0f
    EXPECT_EQ(item.GetFloat(), 1.0f);
    EXPECT_EQ(item.GetUInt8(), 0x00);
    EXPECT_EQ(item.GetUInt16(), 0x0000);
    DataItem bytes(0x11223344);
    EXPECT_EQ(bytes.GetUInt8(), 0x44);
    EXPECT_EQ(bytes.GetUInt16(), 0x3344);
    unsigned int value = 0;
    bytes.Get(value);
    EXPECT_EQ(value, 0x11223344u);
}

TEST(DataItemTest, BoundAccessStaysWithinTheVariable)
{
    // Wider setters and getters than the variable must not touch its
    // neighbours.
    struct {
        // Each variable has a guard right behind it. An eight-byte store through either item would
        // run over its guard, so an unchanged guard shows that the access kept to the variable's
        // width.
        signed char byte;
        signed char guardByte;
        int word;
        int guard;
    } block = {5, 0x55, 7, 0x5A5A5A5A};
    DataItem byteItem(&block.byte);
    DataItem wordItem(&block.word);
    // Only the lowest byte, 0x01, fits into the variable; the seven 0xFF bytes above it are
    // dropped.
    byteItem.SetUInt64(0xFFFFFFFFFFFFFF01ull);
    wordItem.SetDouble(-1.0);
    EXPECT_EQ(block.byte, 1);
    EXPECT_EQ(block.guardByte, 0x55);
    EXPECT_EQ(block.guard, 0x5A5A5A5A);
    EXPECT_EQ(wordItem.GetUInt64(), static_cast<std::uint32_t>(block.word)); // zero-extended
    EXPECT_EQ(byteItem.GetUInt32(), 1u);
}

// These three items hold an address, owned, bound or borrowed. A number stored over it would make
// the next GetString follow a bogus pointer, so the setters do nothing and notify nobody.
TEST(DataItemTest, NumericSettersLeaveAddressHoldingItemsAlone)
{
    PString text("keep");
    char const* cText = "c text";
    DataItem held{PString("held")};
    DataItem bound(&text);
    DataItem cItem(cText);
    int calls = 0;
    for (DataItem* item : {&held, &bound, &cItem}) {
        item->Subscribe(&CountCall, &calls);
        item->SetUInt64(0x1234);
        item->SetFloat(2.0f);
        item->SetPointer(&calls);
    }
    EXPECT_STREQ(held.GetString(), "held");
    EXPECT_STREQ(bound.GetString(), "keep");
    EXPECT_STREQ(cItem.GetString(), "c text");
    EXPECT_EQ(calls, 0);
}

struct NotifyCase {
    char const* name;
    std::function<DataItem()> make;
    std::function<void(DataItem&)> set;
    // The total number of notifications expected from everything that set does, not from one call.
    int calls;
};

class DataItemNotifyTest : public testing::TestWithParam<NotifyCase>
{
};

TEST_P(DataItemNotifyTest, NotifiesAsTheSetterPromises)
{
    DataItem item = GetParam().make();
    int calls = 0;
    // Subscribed after construction, so the counter sees only what the setter under test does.
    item.Subscribe(&CountCall, &calls);
    GetParam().set(item);
    EXPECT_EQ(calls, GetParam().calls);
}

using test_support::kNaN;
int gTarget = 0;

// Numbers and pointers notify only when the new value differs, while text notifies on every set,
// even with equal content. A setter that does not suit the item's type changes nothing and stays
// silent.
INSTANTIATE_TEST_SUITE_P(
    Setters, DataItemNotifyTest,
    testing::Values(
        NotifyCase{"SameIntIsSilent", [] { return DataItem(5); }, [](DataItem& i) { i.Set(5); }, 0},
        NotifyCase{"NewIntNotifies", [] { return DataItem(5); }, [](DataItem& i) { i.Set(6); }, 1},
        NotifyCase{"SameFloatIsSilent", [] { return DataItem(0.5f); },
                   [](DataItem& i) { i.SetFloat(0.5f); }, 0},
        NotifyCase{"NaNAlwaysNotifies", [] { return DataItem(0.5f); },
                   [](DataItem& i) {
                       // NaN compares unequal even to itself, so the second identical call counts
                       // as a change as well.
                       i.SetFloat(kNaN);
                       i.SetFloat(kNaN);
                   },
                   2},
        NotifyCase{"SameDoubleIsSilent", [] { return DataItem(0ull); },
                   [](DataItem& i) {
                       // The first call replaces the zero bits and notifies; the second finds the
                       // same value and is silent, hence one call.
                       i.SetDouble(3.0);
                       i.SetDouble(3.0);
                   },
                   1},
        NotifyCase{"SameTextStillNotifies", [] { return DataItem(PString("a")); },
                   [](DataItem& i) {
                       // Both the C string and the PString overload are covered, with one
                       // notification each.
                       i.SetString("a");
                       i.SetString(PString("a"));
                   },
                   2},
        NotifyCase{"TextOnNumberIsIgnored", [] { return DataItem(5); },
                   [](DataItem& i) { i.SetString("text"); }, 0},
        NotifyCase{"PointerOnHeldNumberIsIgnored", [] { return DataItem(5); },
                   [](DataItem& i) { i.SetPointer(&gTarget); }, 0},
        NotifyCase{"PointerNotifiesWhenDifferent",
                   [] { return DataItem(static_cast<void*>(nullptr)); },
                   [](DataItem& i) {
                       i.SetPointer(&gTarget);
                       i.SetPointer(&gTarget);
                   },
                   1}),
    [](testing::TestParamInfo<NotifyCase> const& param) { return param.param.name; });

TEST(DataItemTest, PointerSetterWritesABoundPointerVariable)
{
    void* variable = nullptr;
    DataItem item(&variable);
    int calls = 0;
    item.Subscribe(&CountCall, &calls);
    // Here the bound variable is itself a pointer. The address is stored in the variable, unlike a
    // pointer set on an item that holds text or a number.
    item.SetPointer(&calls);
    EXPECT_EQ(variable, &calls);
    EXPECT_EQ(item.GetPointer(), &calls);
    EXPECT_EQ(calls, 1);
}

TEST(DataItemTest, BlockItemOwnsACopyAndFillsABuffer)
{
    std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    DataItem item(bytes, 5);
    // Changed after construction: the item must still give 1, which shows that it took a copy.
    bytes[0] = 9;
    DataItem copy(item);
    PBuffer buffer;
    copy.Get(buffer);
    EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Size()), (Bytes{1, 2, 3, 4, 5}));
    // Get leaves the buffer rewound, ready for reading, which is why the bytes above are counted
    // with Size and not with Position.
    EXPECT_EQ(buffer.Position(), 0);
    // The copy owns a block of its own, so neither item depends on the lifetime of the other.
    EXPECT_NE(copy.GetPointer(), item.GetPointer());

    PBuffer untouched;
    untouched += 7;
    // A number has no block to give, so the buffer keeps its four bytes and its position.
    DataItem(5).Get(untouched);
    EXPECT_EQ(untouched.Position(), 4);
}

// --- Subscriptions -----------------------------------------------------------------------

TEST(DataItemTest, EveryFormIsToldInSubscriptionOrder)
{
    DataItem item(1);
    std::vector<std::string> order;
    FakeContext context;
    item.Subscribe([&](DataItem* changed) {
        EXPECT_EQ(changed, &item);
        order.push_back("function");
    });
    item.Subscribe(&context, 0x41424344u);
    item.Subscribe(
        [](DataItem*, void* cookie) {
            static_cast<std::vector<std::string>*>(cookie)->push_back("handler");
        },
        &order);
    item.SetInt32(2);
    // The context subscription keeps its own record and does not appear here. The order is
    // therefore checked between the function and the handler only.
    EXPECT_EQ(order, (std::vector<std::string>{"function", "handler"}));
    ASSERT_EQ(context.codes.size(), 1u);
    EXPECT_EQ(context.codes[0], 0x41424344u);
    // The message to a context carries the address of the changed item itself, not of a copy.
    EXPECT_EQ(context.items[0], &item);
}

TEST(DataItemTest, UnsubscribeRemovesOnlyTheFirstMatch)
{
    DataItem item(0);
    int calls = 0;
    int other = 0;
    FakeContext context;
    item.Subscribe(&CountCall, &calls);
    item.Subscribe(&CountCall, &calls);
    item.Subscribe(&CountCall, &other);
    item.Subscribe(&context, 1);
    item.Subscribe(&context, 2);
    item.SetInt32(1);
    EXPECT_EQ(calls, 2);

    // A match needs handler and cookie alike, so the subscription with &other stays. Of the two
    // equal ones only one goes: the next change adds one to calls, giving 3.
    item.Unsubscribe(&CountCall, &calls);
    // For a context, the code is part of the match: code 1 was subscribed earlier and stays.
    item.Unsubscribe(&context, 2);
    item.Unsubscribe(&context, 3); // absent: nothing
    item.SetInt32(2);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(other, 2);
    EXPECT_EQ(context.codes, (std::vector<std::uint32_t>{1, 2, 1}));
    // Left are one handler for calls, one for other, and the context with code 1.
    EXPECT_EQ(item.CountSubscriptions(), 3);
}

int gSelfRemovingCalls = 0;

// Removes its own subscription while it runs; the cookie is its own record.
void UnsubscribeItself(DataItem* changed, void* cookie)
{
    gSelfRemovingCalls++;
    // Passes its cookie back, because handler and cookie together identify the subscription.
    changed->Unsubscribe(&UnsubscribeItself, cookie);
}

TEST(DataItemTest, CallbackMayUnsubscribeItselfAndSubscribeOthers)
{
    gSelfRemovingCalls = 0;
    DataItem item(0);
    int later = 0;
    int cookie = 0;
    item.Subscribe(&UnsubscribeItself, &cookie);
    item.Subscribe(&CountCall, &later);
    item.Subscribe([&](DataItem* changed) { changed->Subscribe(&CountCall, &later); });
    item.SetInt32(1);
    EXPECT_EQ(gSelfRemovingCalls, 1);
    // Also shows that the handler after the self-removing one was not skipped when that entry
    // disappeared in the middle of the pass.
    EXPECT_EQ(later, 1); // the subscription added during the pass waits
    item.SetInt32(2);
    EXPECT_EQ(gSelfRemovingCalls, 1);
    // The second pass runs the original counter and the one added in the first pass, 1 + 2 = 3.
    // The counter added during this pass waits again.
    EXPECT_EQ(later, 3);
}

TEST(DataItemTest, CopiesDropSubscriptionsAndMovesTakeThem)
{
    DataItem original{PString("text")};
    int calls = 0;
    original.Subscribe(&CountCall, &calls);

    DataItem copy(original);
    EXPECT_EQ(copy.CountSubscriptions(), 0);
    copy.SetString("changed");
    EXPECT_STREQ(original.GetString(), "text"); // the text was duplicated
    EXPECT_EQ(calls, 0);

    DataItem assigned(5);
    // Assignment replaces the whole item, so the target's earlier subscription goes too, and the
    // source's is not taken over.
    assigned.Subscribe(&CountCall, &calls);
    assigned = original;
    EXPECT_EQ(assigned.CountSubscriptions(), 0);
    EXPECT_STREQ(assigned.GetString(), "text");

    DataItem moved(std::move(original));
    EXPECT_EQ(moved.CountSubscriptions(), 1);
    // A moved-from item is left as a held long of 0 and can still be used.
    EXPECT_EQ(original.Type(), kLong);
    EXPECT_EQ(original.GetInt32(), 0);
    EXPECT_EQ(original.CountSubscriptions(), 0);
    moved.SetString("again");
    // One call in all: the changes to the copy and the assigned item reached no subscriber.
    EXPECT_EQ(calls, 1);

    DataItem target(1);
    target = std::move(moved);
    EXPECT_STREQ(target.GetString(), "again");
    EXPECT_EQ(target.CountSubscriptions(), 1);
}

// --- TData ----------------------------------------------------------------------------------

TEST(DataItemTest, TDataKeepsItsDescriptorAndChoices)
{
    // This constructor takes no help text and no choices, so both read as empty below.
    TData<float> level(0.0f, -100.0f, 100.0f, 1.0f, 1.0f, "%.2f", "%");
    EXPECT_EQ(level.Type(), DataItem::kDataFloat);
    EXPECT_EQ(level.Minimum(), -100.0f);
    EXPECT_EQ(level.Maximum(), 100.0f);
    EXPECT_STREQ(level.Format().String(), "%.2f");
    EXPECT_STREQ(level.Unit().String(), "%");
    EXPECT_TRUE(level.Help().IsEmpty());
    EXPECT_FALSE(level.HasChoices());

    TData<int> mode(1, "the mode", {{0, "Off"}, {1, "On"}, {2, "Auto"}});
    EXPECT_EQ(mode.Type(), kLong);
    EXPECT_EQ(mode.Value(), 1);
    EXPECT_STREQ(mode.Help().String(), "the mode");
    ASSERT_EQ(mode.CountChoices(), 3);
    EXPECT_EQ(mode.ChoiceAt(2)->value, 2);
    EXPECT_STREQ(mode.ChoiceAt(2)->label.String(), "Auto");
    // An index past the last choice gives null instead of reading beyond the list.
    EXPECT_EQ(mode.ChoiceAt(3), nullptr);

    // Deleted through the data item, as an Object deletes its items.
    DataItem* owned = new TData<int>(0, {{0, "a"}});
    // Relies on the virtual destructor of DataItem; the choices belong to the derived part and are
    // released with it.
    delete owned;
}

} // namespace
