/*
 * Tests how an object stores and restores its state in two ways: as a flat record in a buffer, and
 * as preferences in a context or message. Data items and Preference members register with their
 * object, and flattening walks these registrations to write the items, then the bindings under
 * hashed names. Reading matches the hashes back to bindings, so record order does not matter and
 * unknown names can be skipped when their code tells the length. Further tests cover ownership of
 * items, cleanup on destruction and the stop watch's text.
 */
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/Object.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/ApplicationKit/Preference.h"
#include "framework/ApplicationKit/StopWatch.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include "tests/framework/ApplicationKit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

using test_support::Append32;
using test_support::Bytes;
using test_support::FakeContext;
using test_support::Readable;
using test_support::ReadObjectFixture;
using test_support::Written;

// Uses the object record itself, not the virtual Flatten, which a derived class may wrap in bytes
// of its own.
Bytes FlattenedObject(Object const& object)
{
    PBuffer buffer;
    object.ObjectFlatten(buffer);
    return Written(buffer);
}

PBuffer BufferOf(Bytes const& bytes)
{
    PBuffer buffer = Readable(bytes);
    buffer.SetPosition(static_cast<int>(bytes.size())); // written: size == position
    return buffer;
}

// --- Objects of the record fixtures (tests/fixtures/object) ----------------------------

class Child : public Object
{
public:
    // A binding registers the address of this member, so the object must stay where it was built;
    // the tests construct these objects in place.
    int fDepth = 0;
    Preference fDepthPreference{this, &fDepth, sizeof fDepth, "depth", 0};
};

// Three data items and one binding of every type with a record code, with
// bindings of types without one in between (they must not show).
class Mixed : public Object
{
public:
    // Both variants register the same names; only the values differ. An unfilled object therefore
    // has a target for each value in the record, and a value that was not read stays visibly at
    // its neutral default.
    explicit Mixed(bool filled)
    {
        // The object takes ownership of the item and deletes it.
        AddData(new DataItem(filled ? 5 : 0), "x");
        AddData(new DataItem(PString(filled ? "abc" : "")), "name");
        // GetData with a default registers the item on the spot, so "f" is a third data item
        // although no AddData names it.
        GetData("f", filled ? 1.5f : 0.0f);
        if (!filled)
            return;
        fGain = 7;
        fLevel = 0.25f;
        std::strcpy(fLabel, "hi");
        fTitle = "Vaxo";
        fBlob = BufferOf({1, 2, 3});
        fChild.fDepth = 3;
        fLast = -9;
    }

    int fGain = 0;
    float fLevel = 0.0f;
    char fLabel[8] = {};
    PString fTitle;
    // Never changed by the constructor, so 0.5 after a read shows that the record did not touch
    // it.
    double fRatio = 0.5;
    PBuffer fBlob;
    Child fChild;
    PRect fFrames[2];
    int fLast = 0;
    signed char fByte = 0;

    Preference fGainPreference{this, &fGain, sizeof fGain, "gain", 0};
    Preference fLevelPreference{this, &fLevel, sizeof fLevel, "level", 0.0f};
    Preference fLabelPreference{this, fLabel, sizeof fLabel, "label", ""};
    Preference fTitlePreference{this, &fTitle, sizeof fTitle, "title", ""};
    Preference fRatioPreference{this, &fRatio, sizeof fRatio, "ratio", 0.5};
    Preference fBlobPreference{this, &fBlob, sizeof fBlob, "blob", nullptr};
    Preference fChildPreference{this, &fChild, "child"};
    Preference fFramesPreference{this, fFrames, sizeof fFrames, "frames", PRect()};
    Preference fLastPreference{this, &fLast, sizeof fLast, "last", 0};
    Preference fBytePreference{this, &fByte, sizeof fByte, "byte", 1};
};

void ExpectFilledValues(Mixed& object)
{
    // A fatal assertion only leaves this helper, not the calling test; it keeps the next line from
    // following a null pointer.
    ASSERT_NE(object.GetData("x"), nullptr);
    EXPECT_EQ(object.GetData("x")->GetInt32(), 5);
    EXPECT_STREQ(object.GetData("name")->GetString(), "abc");
    EXPECT_EQ(object.GetData("f")->GetFloat(), 1.5f);
    EXPECT_EQ(object.fGain, 7);
    EXPECT_EQ(object.fLevel, 0.25f);
    EXPECT_STREQ(object.fLabel, "hi");
    EXPECT_STREQ(object.fTitle.String(), "Vaxo");
    EXPECT_EQ(Written(object.fBlob), (Bytes{1, 2, 3}));
    EXPECT_EQ(object.fChild.fDepth, 3);
    EXPECT_EQ(object.fLast, -9);
}

TEST(ObjectTest, NameHashFollowsTheThreeByteRule)
{
    // Bytes are added at positions 0, 1, 2 and then 0 again: 'a', 'b', 'c' give 0x636261, and 'd'
    // (0x64) turns the low 0x61 into 0xC5. Carries run upward: 0xFFFFFF + 0xFF is 0x10000FE, and
    // 24 bits of it leave 0x0000FE.
    EXPECT_EQ(hash_string_3bytes("abc"), 0x636261u);
    EXPECT_EQ(hash_string_3bytes("abcd"), 0x6362C5u);             // 'd' adds to the low byte again
    EXPECT_EQ(hash_string_3bytes("\xFF\xFF\xFF\xFF"), 0x0000FEu); // unsigned, kept to 24 bits
    EXPECT_EQ(hash_string_3bytes(""), 0u);
    EXPECT_EQ(hash_string_3bytes(nullptr), 0u);
}

TEST(ObjectTest, ItemAndBindingWriteTheThirtyFourByteRecord)
{
    class Small : public Object
    {
    public:
        Small() { AddData(new DataItem(5), "x"); }
        int fValue = 7;
        Preference fPreference{this, &fValue, sizeof fValue, "abc", 0};
    } small;
    // Item count 1; the 12-byte item 5; its name "x" with terminator; record count 1; the tag 05
    // 61 62 63, which is the hash 0x636261 shifted up by 8 with code 5 in the low byte; the value
    // 7; the closing 0. That is 4 + 12 + 2 + 4 + 4 + 4 + 4 = 34 bytes.
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x61, 0x74, 0x61, 0x44, 0x47, 0x4E, 0x4F, 0x4C,
                            0x05, 0x00, 0x00, 0x00, 0x78, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x61,
                            0x62, 0x63, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(FlattenedObject(small), expected);
}

TEST(ObjectTest, RecordSizesFollowTheRegistry)
{
    EXPECT_TRUE(FlattenedObject(Object()).empty()); // no registry: nothing at all

    // A double has no record code, so its binding is left out of the count as well as of the data.
    // Yet the registry exists, and the three framing words are written, unlike for the bare object
    // above.
    class OnlyDouble : public Object
    {
    public:
        double fValue = 1.0;
        Preference fPreference{this, &fValue, sizeof fValue, "d", 0.0};
    } onlyDouble;
    // Counts of 0 items and 0 records, and the closing 0.
    EXPECT_EQ(FlattenedObject(onlyDouble), (Bytes(12, 0)));
}

TEST(ObjectTest, WritesTheMixedRecordOfTheFixture)
{
    // Comparing with stored bytes pins the format itself, so that records written earlier stay
    // readable.
    Mixed filled(true);
    EXPECT_EQ(FlattenedObject(filled), ReadObjectFixture("mixed.rec"));
}

class ObjectFixtureReadTest : public testing::TestWithParam<char const*>
{
};

TEST_P(ObjectFixtureReadTest, ReadsEveryValue)
{
    const Bytes record = ReadObjectFixture(GetParam());
    PBuffer buffer = Readable(record);
    // Built unfilled, so each expected value has to come from the record.
    Mixed object(false);
    ASSERT_EQ(object.ObjectUnflatten(buffer), kStatusOk);
    // Includes the closing word; whatever follows an object in a buffer starts right after it.
    EXPECT_EQ(buffer.Position(), static_cast<int>(record.size()));
    ExpectFilledValues(object);
    EXPECT_EQ(object.fRatio, 0.5); // not in the record
}

// The second one names bindings in another order, has an item in the older
// layout and records of names nobody binds (skipped, not fatal).
INSTANTIATE_TEST_SUITE_P(Records, ObjectFixtureReadTest,
                         testing::Values("mixed.rec", "shuffled_unknown.rec"));

TEST(ObjectTest, CharacterArrayKeepsWhatFitsAndSkipsTheRest)
{
    class Labelled : public Object
    {
    public:
        // Room for seven characters and the terminator, while the record below brings ten.
        char fLabel[8] = {};
        int fAfter = 0;
        Preference fLabelPreference{this, fLabel, sizeof fLabel, "label", ""};
        Preference fAfterPreference{this, &fAfter, sizeof fAfter, "after", 0};
    } object;
    Bytes record;
    Append32(record, 0); // no data items
    Append32(record, 2);
    // A tag is the name's hash in the upper 24 bits and the type code in the low 8.
    Append32(record, (hash_string_3bytes("label") << 8) | Object::kRecordCharArray);
    for (char c : std::string("abcdefghij"))
        record.push_back(static_cast<std::uint8_t>(c));
    record.push_back(0);
    Append32(record, (hash_string_3bytes("after") << 8) | Object::kRecordLong);
    Append32(record, 77);
    Append32(record, 0);
    PBuffer buffer = Readable(record);
    ASSERT_EQ(object.ObjectUnflatten(buffer), kStatusOk);
    // The array gets "abcdefg" and a terminator, yet the reader has to move on by all 11 bytes of
    // the text. Advancing by the 8 bytes kept would read the next tag from the middle of the text.
    EXPECT_STREQ(object.fLabel, "abcdefg");
    EXPECT_EQ(object.fAfter, 77); // read from just past the whole text
}

TEST(ObjectTest, RecordOfAChangedTypeIsSkippedByItsCode)
{
    // The names match, but "gain" is an int here and a float in the record. The code in the tag
    // gives the length to skip, so the four float bytes are passed over and "last" is still read
    // correctly.
    Mixed object(false);
    Bytes record;
    Append32(record, 0);
    Append32(record, 2);
    Append32(record, (hash_string_3bytes("gain") << 8) | Object::kRecordFloat); // was a float
    Append32(record, 0x3F800000);
    Append32(record, (hash_string_3bytes("last") << 8) | Object::kRecordLong);
    Append32(record, 4);
    Append32(record, 0);
    PBuffer buffer = Readable(record);
    ASSERT_EQ(object.ObjectUnflatten(buffer), kStatusOk);
    // The bits 0x3F800000 were not copied into the int; it keeps its earlier value.
    EXPECT_EQ(object.fGain, 0);
    EXPECT_EQ(object.fLast, 4);
}

struct BadRecordCase {
    char const* name;
    Bytes bytes;
};

class ObjectBadRecordTest : public testing::TestWithParam<BadRecordCase>
{
};

TEST_P(ObjectBadRecordTest, Fails)
{
    // Uses an object with registrations, so the failure comes from the bytes and not from an empty
    // registry.
    Mixed object(false);
    PBuffer buffer = Readable(GetParam().bytes);
    EXPECT_EQ(object.ObjectUnflatten(buffer), kStatusError);
}

Bytes Words(std::vector<std::uint32_t> const& words)
{
    // Builds a record word by word through Append32, low byte first, the order in which the flat
    // form stores its integers.
    Bytes out;
    for (std::uint32_t word : words)
        Append32(out, word);
    return out;
}

// "ItemWithoutName" ends right after the item's value, where the name should start.
// "MoreRecordsThanBytes" announces five records and brings one. In "TextWithoutEnd" the tag bytes
// E0 CE 74 are the hash of "title": 't' + 'l' = 0xE0, 'i' + 'e' = 0xCE, 't' = 0x74. The name is
// thus bound, and the read fails because no terminator follows "Va".
INSTANTIATE_TEST_SUITE_P(
    Records, ObjectBadRecordTest,
    testing::Values(
        // A count that the remaining bytes cannot hold is refused before
        // any item is made.
        BadRecordCase{"HugeItemCount", Words({0x7FFFFFFF, 0, 0})},
        BadRecordCase{"UnreadableItem", Words({1, DataItem::kFlatMagic, 0x0BADC0DE, 0, 0})},
        BadRecordCase{"ItemWithoutName", Words({1, DataItem::kFlatMagic, DataItem::kDataInt32, 5})},
        // An unbound name with a code nobody can skip.
        BadRecordCase{
            "UnskippableCode",
            Words({0, 1, (hash_string_3bytes("nobody") << 8) | Object::kRecordObject, 0})},
        BadRecordCase{"MoreRecordsThanBytes",
                      Words({0, 5, (hash_string_3bytes("gain") << 8) | 5, 1})},
        BadRecordCase{"TextWithoutEnd",
                      Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0x19, 0xE0, 0xCE, 0x74, 'V', 'a'}}),
    [](testing::TestParamInfo<BadRecordCase> const& param) { return param.param.name; });

TEST(ObjectTest, RecordsForAnObjectWithoutRegistryFail)
{
    // An object without registrations writes nothing, so a record that holds a binding cannot be
    // its own. It is refused although the bytes are well formed.
    Object bare;
    PBuffer buffer = Readable(Words({0, 1, (hash_string_3bytes("gain") << 8) | 5, 1, 0}));
    EXPECT_EQ(bare.ObjectUnflatten(buffer), kStatusError);
}

TEST(ObjectTest, AbsentSectionsReadAsOlderRecords)
{
    // Empty, only data items, and no closing word: all valid.
    for (Bytes const& bytes :
         {Bytes{}, Words({0}), Words({0, 1, (hash_string_3bytes("last") << 8) | 5, 3})}) {
        // A new object for each case, so values from one record cannot hide a failure in the next.
        Mixed object(false);
        PBuffer buffer = Readable(bytes);
        EXPECT_EQ(object.ObjectUnflatten(buffer), kStatusOk);
        // Also holds for the empty input, where the position stays 0.
        EXPECT_EQ(buffer.Position(), static_cast<int>(bytes.size()));
    }
}

// Truncations of the mixed record: the only valid cuts are where a section
// or the closing word would begin (or inside the closing word).
TEST(ObjectTest, TruncatedRecordFailsUnlessASectionIsMissing)
{
    const Bytes valid = ReadObjectFixture("mixed.rec");
    // Count (4) + "x" item (12 + 2) + "name" item (8 + 4 + 5) + "f" item
    // (12 + 2): where the preference count begins.
    const std::size_t itemsEnd = 4 + 14 + 17 + 14;
    for (std::size_t length = 0; length < valid.size(); length++) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<long>(length));
        Mixed object(false);
        PBuffer buffer = Readable(cut);
        // The cut at 49 bytes leaves a complete items section and no preference count. The cuts in
        // the last four bytes lose only all or part of the closing word, so all values are
        // present.
        const bool validCut = length == 0 || length == itemsEnd || length >= valid.size() - 4;
        EXPECT_EQ(object.ObjectUnflatten(buffer), validCut ? kStatusOk : kStatusError)
            << "length " << length;
        // Holds for failed reads too: the position must not pass the end of the input.
        EXPECT_LE(buffer.Position(), static_cast<int>(length));
    }
}

TEST(ObjectTest, FlippedBytesNeverCrash)
{
    for (char const* fixture : {"mixed.rec", "shuffled_unknown.rec"}) {
        const Bytes valid = ReadObjectFixture(fixture);
        for (std::size_t i = 0; i < valid.size(); i++) {
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes bytes = valid;
                bytes[i] ^= flip;
                // A read that fails may already have stored some values, so each variant starts
                // with a new object.
                Mixed object(false);
                PBuffer buffer = Readable(bytes);
                const int status = object.ObjectUnflatten(buffer);
                // Either result is accepted, as a flip in a value gives another valid record. What
                // counts is that the read returns one of the two and stays inside the buffer.
                EXPECT_TRUE(status == kStatusOk || status == kStatusError);
                EXPECT_LE(buffer.Position(), buffer.Size());
            }
        }
    }
}

// --- Bindings to objects without registrations -----------------------------------------

// The object of empty_objects.rec: bound objects whose flat form is empty,
// one among other records and one as the last record of a bound object.
class Nest : public Object
{
public:
    // Has no registrations, so its binding writes a tag without payload. The surrounding object
    // does have a registry, through the binding below.
    Object fHollow;
    Preference fHollowPreference{this, &fHollow, "hollow"};
};

// Puts an empty bound object between two integers and another one inside a bound object. If
// reading took even one byte for them, the integer behind would come out wrong.
class Hollow : public Object
{
public:
    int fGain = 0;
    Object fEmpty;
    Nest fNest;
    int fLast = 0;
    Preference fGainPreference{this, &fGain, sizeof fGain, "gain", 0};
    Preference fEmptyPreference{this, &fEmpty, "empty"};
    Preference fNestPreference{this, &fNest, "nest"};
    Preference fLastPreference{this, &fLast, sizeof fLast, "last", 0};
};

// Nothing was read into an object without registrations.
void ExpectStillHollow(Hollow const& object)
{
    // The registry appears with the first registration, so its absence shows that no item was
    // added by the read.
    EXPECT_FALSE(object.fEmpty.HasRegistry());
    EXPECT_FALSE(object.fNest.fHollow.HasRegistry());
}

// Such a binding's record is its tag alone, as records stored so far have
// it; reading it takes nothing more, also where the record sits inside
// other bytes.
TEST(ObjectTest, ObjectsWithoutRegistrationsReadTheNothingTheyWrite)
{
    const Bytes stored = ReadObjectFixture("empty_objects.rec");
    Hollow filled;
    filled.fGain = 11;
    filled.fLast = -22;
    EXPECT_EQ(FlattenedObject(filled), stored);

    Bytes followed = stored;
    // Without a record of its own, an empty object could take these bytes for its item count. The
    // read must stop at the end of the stored record and leave the word alone.
    Append32(followed, 0x12345678); // what comes after the record
    for (Bytes const& bytes : {stored, followed}) {
        Hollow object;
        PBuffer buffer = Readable(bytes);
        ASSERT_EQ(object.ObjectUnflatten(buffer), kStatusOk);
        EXPECT_EQ(buffer.Position(), static_cast<int>(stored.size()));
        EXPECT_EQ(object.fGain, 11);
        EXPECT_EQ(object.fLast, -22);
        ExpectStillHollow(object);
    }
}

// An object with a flat form of its own and no registrations (as a
// processor module may be) still reads its record.
TEST(ObjectTest, BoundObjectsWithTheirOwnFlatFormReadIt)
{
    class Own : public Object
    {
    public:
        int fValue = 0;
        void Flatten(PBuffer& buffer) const override { buffer += fValue; }
        // Checks the size before reading, as the buffer may end inside the record. It takes
        // exactly the four bytes that Flatten wrote, so the next tag follows.
        int Unflatten(PBuffer& buffer) override
        {
            if (buffer.Remaining() < 4)
                return kStatusError;
            buffer -= fValue;
            return kStatusOk;
        }
    };
    class Holder : public Object
    {
    public:
        // Has no registry and still writes four bytes. A reader that skipped bound objects merely
        // for lack of a registry would take 99 for the next tag.
        Own fOwn;
        int fLast = 0;
        Preference fOwnPreference{this, &fOwn, "own"};
        Preference fLastPreference{this, &fLast, sizeof fLast, "last", 0};
    } written;
    written.fOwn.fValue = 99;
    written.fLast = 5;
    const Bytes record = FlattenedObject(written);
    PBuffer buffer = Readable(record);
    Holder read;
    ASSERT_EQ(read.ObjectUnflatten(buffer), kStatusOk);
    EXPECT_EQ(read.fOwn.fValue, 99);
    EXPECT_EQ(read.fLast, 5);
    EXPECT_EQ(buffer.Position(), static_cast<int>(record.size()));
}

// A flat form of its own around the object record: a marker when it has
// one, then the record, which is empty without registrations. Whatever the
// mix, the record is read back as written, and the bound object is
// flattened once for the reading, however deep it is bound (the object
// records around it are not built to ask whether they write anything).
TEST(ObjectTest, BoundObjectsAroundTheirObjectRecordReadWhatTheyWrite)
{
    // Static, because a local class cannot use the automatic variables of the function around it.
    static constexpr int kMarker = 0x4D41524B;
    class Wrapped : public Object
    {
    public:
        Wrapped(bool marked, bool registered) : fMarked(marked)
        {
            // Built only on request, so that one class covers both cases: with this binding the
            // object has a registry, without it none.
            if (registered)
                fValuePreference.emplace(this, &fValue, sizeof fValue, "value", 0);
        }
        void Flatten(PBuffer& buffer) const override
        {
            // Flatten is const, hence the mutable counter.
            ++fFlattens;
            if (fMarked)
                buffer += kMarker;
            // Adds nothing without a registry. With the one integer binding it adds 20 bytes: two
            // counts, tag, value and closing word. With the 4-byte marker the four variants write
            // 0, 4, 20 or 24 bytes.
            ObjectFlatten(buffer);
        }
        int Unflatten(PBuffer& buffer) override
        {
            // Reads in the order of Flatten. The marker is checked first, so bytes that belong to
            // something else are refused before any value is stored.
            if (fMarked) {
                int marker = 0;
                buffer -= marker;
                if (marker != kMarker)
                    return kStatusError;
            }
            // An empty record ends nowhere: only a written one is read.
            return HasRegistry() ? ObjectUnflatten(buffer) : kStatusOk;
        }
        bool fMarked;
        int fValue = 0;
        mutable int fFlattens = 0;
        std::optional<Preference> fValuePreference;
    };
    class Holder : public Object
    {
    public:
        Holder(bool marked, bool registered) : fWrapped(marked, registered) {}
        Wrapped fWrapped;
        int fLast = 0;
        Preference fWrappedPreference{this, &fWrapped, "wrapped"};
        Preference fLastPreference{this, &fLast, sizeof fLast, "last", 0};
    };
    // Adds a second level of binding, so repeated flattening at each level would show in the
    // counter.
    class Outer : public Object
    {
    public:
        Outer(bool marked, bool registered) : fHolder(marked, registered) {}
        Holder fHolder;
        Preference fHolderPreference{this, &fHolder, "holder"};
    };

    for (bool marked : {false, true}) {
        for (bool registered : {false, true}) {
            SCOPED_TRACE(testing::Message() << "marked " << marked << ", registered " << registered);
            Outer written(marked, registered);
            written.fHolder.fWrapped.fValue = 42;
            written.fHolder.fLast = -3;
            const Bytes record = FlattenedObject(written);
            // Built with the same flags as the writer, because the record does not say which
            // variant it holds.
            Outer read(marked, registered);
            PBuffer buffer = Readable(record);
            ASSERT_EQ(read.ObjectUnflatten(buffer), kStatusOk);
            EXPECT_EQ(buffer.Position(), static_cast<int>(record.size()));
            // Without registration the value is not in the record and stays 0.
            EXPECT_EQ(read.fHolder.fWrapped.fValue, registered ? 42 : 0);
            // Comes after the wrapped object in the record, so it is right only if that object
            // took exactly its own bytes.
            EXPECT_EQ(read.fHolder.fLast, -3);
            // Counts on the object that was read into; the writer has its own counter. The one
            // call happens while reading, and levels that each flattened what is below them would
            // raise it.
            EXPECT_EQ(read.fHolder.fWrapped.fFlattens, 1);
        }
    }
}

TEST(ObjectTest, DamagedRecordsNeverFillObjectsWithoutRegistrations)
{
    const Bytes valid = ReadObjectFixture("empty_objects.rec");
    std::vector<Bytes> damaged;
    // Collects every proper prefix, then three flips for each byte, so a record of n bytes gives
    // 4n damaged ones.
    for (std::size_t length = 0; length < valid.size(); length++)
        damaged.emplace_back(valid.begin(), valid.begin() + static_cast<long>(length));
    for (std::size_t i = 0; i < valid.size(); i++) {
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            damaged.push_back(valid);
            // Changes the copy just added, so the valid record stays intact for the next flip.
            damaged.back()[i] ^= flip;
        }
    }
    for (Bytes const& bytes : damaged) {
        Hollow object;
        PBuffer buffer = Readable(bytes);
        const int status = object.ObjectUnflatten(buffer);
        EXPECT_TRUE(status == kStatusOk || status == kStatusError);
        EXPECT_LE(buffer.Position(), buffer.Size());
        // Checked after failed reads as well, since a bad record must not register items in an
        // empty object before it is refused.
        ExpectStillHollow(object);
    }
}

// --- Data items -------------------------------------------------------------------------

// Counts its destructions.
class CountedItem : public DataItem
{
public:
    // Keeps only the address of the counter, which has to outlive the object that owns the item.
    explicit CountedItem(int* deaths, int value) : DataItem(value), fDeaths(deaths) {}
    ~CountedItem() override { ++*fDeaths; }

private:
    int* fDeaths;
};

TEST(ObjectTest, AddingANameAgainDeletesTheOldItem)
{
    int deaths = 0;
    {
        Object object;
        auto* first = new CountedItem(&deaths, 1);
        object.AddData(first, "a");
        // Replacing deletes the old item, so adding the registered item again must be recognised;
        // otherwise the object would keep a deleted pointer.
        object.AddData(first, "a"); // the same item again: kept
        EXPECT_EQ(deaths, 0);
        object.AddData(new CountedItem(&deaths, 2), "a");
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(object.GetData("a")->GetInt32(), 2);
        object.AddData(new CountedItem(&deaths, 3), nullptr); // null: the first item
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(object.GetData(nullptr)->GetInt32(), 3);
        // Removes the item added with the null name: it took over the first entry together with
        // its name "a".
        object.RemoveData("a");
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(object.GetData("a"), nullptr);
        object.RemoveData("a"); // nothing left
        object.AddData(new CountedItem(&deaths, 4), "b");
    }
    EXPECT_EQ(deaths, 4); // the object deletes what it owns
}

// A pointer record has no payload, so reading it over an existing item could only lose the
// address. The existing item is kept instead, while the ordinary item beside it is restored as
// usual.
TEST(ObjectTest, PointerRecordsLeaveLiveItemsAlone)
{
    int target = 0;
    Object object;
    auto* pointer = new DataItem(static_cast<void*>(&target));
    object.AddData(pointer, "p");
    object.AddData(new DataItem(5), "n");
    PBuffer record = BufferOf(FlattenedObject(object));
    // Moves the live value away from the recorded 5, so that the read has something to restore.
    object.GetData("n")->SetInt32(9);

    record.SetPosition(0);
    ASSERT_EQ(object.ObjectUnflatten(record), 0);
    // The same item and not a replacement, so pointers to it that others hold stay valid.
    EXPECT_EQ(object.GetData("p"), pointer);
    EXPECT_EQ(object.GetData("p")->GetPointer(), &target);
    EXPECT_EQ(object.GetData("n")->GetInt32(), 5);

    // Where nothing holds the name, the record still reads as a null pointer.
    Object fresh;
    // Rewound for a second read of the same record, this time into an object without items.
    record.SetPosition(0);
    ASSERT_EQ(fresh.ObjectUnflatten(record), 0);
    ASSERT_NE(fresh.GetData("p"), nullptr);
    EXPECT_EQ(fresh.GetData("p")->BaseType(), DataItem::kDataPointer);
    EXPECT_EQ(fresh.GetData("p")->GetPointer(), nullptr);
}

TEST(ObjectTest, GetDataWithADefaultRegistersOnce)
{
    Object object;
    DataItem* level = object.GetData("level", 0.5f);
    EXPECT_EQ(level->Type(), DataItem::kDataFloat);
    // The second default is ignored, and the same item is returned.
    EXPECT_EQ(object.GetData("level", 0.9f), level);
    EXPECT_EQ(object.GetData("count", 3)->GetInt32(), 3);
    EXPECT_STREQ(object.GetData("title", PString("t"))->GetString(), "t");
    // Names are kept to 31 characters, and so are lookups.
    DataItem* longName = object.GetData("a_name_that_is_longer_than_31_characters", 1);
    // Both names begin with the same 31 characters, "a_name_that_is_longer_than_31_c", and so mean
    // the same item.
    EXPECT_EQ(object.GetData("a_name_that_is_longer_than_31_chars"), longName);
}

// --- Destruction -----------------------------------------------------------------------

TEST(ObjectTest, DestructionFreesAndDeletesWhatIsRegistered)
{
    // Static, so that the local class can reach it; it is reset below because its value lasts over
    // repeated runs in one process.
    static int childDeaths = 0;
    class Dying : public Object
    {
    public:
        ~Dying() override { childDeaths++; }
    };
    childDeaths = 0;
    {
        class Owner : public Object
        {
        public:
            // Allocated with malloc, as ObjectAutoFree releases it with free and not with delete.
            Owner() { fBlock = static_cast<char*>(std::malloc(64)); }
            char* fBlock = nullptr;
            void* fNothing = nullptr;
            Object* fChild = new Dying;
            Object* fNoChild = nullptr;
            // Registers the address of the pointer member and not the block, so what the member
            // holds at destruction is what gets freed.
            ObjectAutoFree fFreeBlock{this, &fBlock};
            ObjectAutoFree fFreeNothing{this, &fNothing};
            ObjectAutoDelete fDeleteChild{this, &fChild};
            // A null member has to be accepted, since owners may leave such pointers unset.
            ObjectAutoDelete fDeleteNoChild{this, &fNoChild};
            // Lists the same member that is registered for deletion. Listing must not delete it a
            // second time, which the count of 1 below confirms.
            DumpVar fListed{this, &fChild, sizeof fChild, "child"};
        } owner;
    }
    // The block is checked by the leak checker of the sanitizer build.
    EXPECT_EQ(childDeaths, 1);
}

// --- Preferences ------------------------------------------------------------------------

// One binding of every kind, with defaults.
class AllKinds : public Object
{
public:
    signed char fByte = 0;
    unsigned char fUByte = 0;
    short fShort = 0;
    int fLong = 0;
    unsigned int fULong = 0;
    int fLongs[3] = {};
    long long fLLong = 0;
    float fFloat = 0.0f;
    double fDouble = 0.0;
    char* fCString = nullptr;
    char fArray[8] = {};
    PString fString;
    PRect fRects[3];
    PRect fSmallRect[1];
    PBuffer fBuffer;
    Child fChild;
    // Filled by the callback of the "long" binding, so tests can see how often it ran and with
    // what value.
    std::vector<int> fChanges;

    Preference p1{this, &fByte, sizeof fByte, "byte", -3};
    Preference p2{this, &fUByte, sizeof fUByte, "ubyte", 200};
    Preference p3{this, &fShort, sizeof fShort, "short", -300};
    Preference p4{this,   &fLong, sizeof fLong,
                  "long", 70000,  [this](int v) { fChanges.push_back(v); }};
    // Above the range of a signed int, so a detour through a signed value or a float would show.
    Preference p5{this, &fULong, sizeof fULong, "ulong", 4000000000u};
    Preference p6{this, fLongs, sizeof fLongs, "longs", 9};
    Preference p7{this, &fLLong, sizeof fLLong, "llong", -5000000000LL};
    Preference p8{this, &fFloat, sizeof fFloat, "float", 0.125f};
    Preference p9{this, &fDouble, sizeof fDouble, "double", 2.5};
    Preference p10{this, &fCString, sizeof fCString, "cstring", "default c"};
    // Longer than its 8-byte array on purpose: the variable gets "default", while the setting
    // keeps the whole text.
    Preference p11{this, fArray, sizeof fArray, "array", "default array"};
    Preference p12{this, &fString, sizeof fString, "string", "default string"};
    Preference p13{this, fRects, sizeof fRects, "rects", PRect(1, 2, 3, 4)};
    Preference p14{this, fSmallRect, 8, "small", PRect(5, 6, 7, 8)};
    // Registers 8 bytes, less than one rectangle, so there is no complete element to store or
    // read.
    Preference p15{this, &fBuffer, sizeof fBuffer, "buffer", nullptr};
    Preference p16{this, &fChild, "child"};
    // The string is allocated on the heap, by a read or by Change, and this registration frees the
    // last one.
    ObjectAutoFree fFreeCString{this, &fCString};

    // Gives the bound variables values that differ from their defaults, so a reader that fell back
    // to a default would be noticed. The double and the small rectangle change as well, although
    // they are not stored, to show that they stay out.
    void Change()
    {
        fByte = 12;
        fUByte = 250;
        fShort = 1234;
        fLong = -42;
        fULong = 3000000000u;
        fLongs[0] = 1;
        fLongs[1] = -2;
        fLongs[2] = 3;
        fLLong = 1LL << 40;
        fFloat = -1.75f;
        fDouble = 9.0;
        // Frees the earlier string before the pointer is overwritten, since only the final one is
        // released with the object. Freeing null is allowed, so this works before any read too.
        std::free(fCString);
        fCString = static_cast<char*>(std::malloc(6));
        std::strcpy(fCString, "other");
        // Seven characters and the terminator fill the array exactly.
        std::strcpy(fArray, "changed");
        fString = "changed string";
        fRects[0] = PRect(10, 11, 12, 13);
        fRects[1] = PRect(20, 21, 22, 23);
        fRects[2] = PRect(30, 31, 32, 33);
        fSmallRect[0] = PRect(50, 51, 52, 53);
        fChild.fDepth = 66;
    }
};

TEST(ObjectPreferenceTest, MissingSettingsGiveDefaultsThatAreStored)
{
    FakeContext context;
    AllKinds object;
    // Finds no settings, so each supported single value and rectangle takes its default and stores
    // it in the context for the next time.
    object.ReadPreferences(&context);
    EXPECT_EQ(object.fByte, -3);
    EXPECT_EQ(object.fUByte, 200);
    EXPECT_EQ(object.fShort, -300);
    EXPECT_EQ(object.fLong, 70000);
    EXPECT_EQ(object.fULong, 4000000000u);
    EXPECT_EQ(object.fLongs[0], 0); // arrays have no default
    EXPECT_EQ(object.fLLong, -5000000000LL);
    EXPECT_EQ(object.fFloat, 0.125f);
    EXPECT_EQ(object.fDouble, 0.0); // 'DBLE' is never read
    EXPECT_STREQ(object.fCString, "default c");
    EXPECT_STREQ(object.fArray, "default");
    EXPECT_STREQ(object.fString.String(), "default string");
    EXPECT_EQ(object.fRects[2], PRect(1, 2, 3, 4));
    EXPECT_EQ(object.fChanges, std::vector<int>{70000}); // called for the default too

    PMessage const& s = context.settings;
    EXPECT_EQ(s.FindInt8("byte"), -3);
    EXPECT_EQ(s.FindInt32("long"), 70000);
    EXPECT_STREQ(s.FindString("array"), "default array"); // the setting keeps it all
    for (char const* name : {"rects_0", "rects_1", "rects_2"})
        EXPECT_EQ(s.FindRect(name), PRect(1, 2, 3, 4)) << name;
    // Nothing may be stored for kinds without a usable default or stored form. Rectangles appear
    // only under their numbered names, never under the plain one.
    for (char const* name : {"rects", "small", "small_0", "double", "buffer", "child", "longs"})
        EXPECT_EQ(s.CountNames(name), 0) << name;
}

TEST(ObjectPreferenceTest, EveryKindRoundTripsThroughContextSettings)
{
    FakeContext context;
    {
        AllKinds writer;
        writer.Change();
        writer.WritePreferences(&context);
    }
    PMessage const& s = context.settings;
    EXPECT_EQ(s.FindRect("rects_1"), PRect(20, 21, 22, 23));
    EXPECT_EQ(s.CountNames("small_0") + s.CountNames("small") + s.CountNames("double"), 0);
    void const* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(s.FindData("longs", kTypeBuffer, &data, &size), kStatusOk);
    // Three ints of four bytes, stored as one block and not as separate values.
    EXPECT_EQ(size, 12u);

    // A second object, so nothing can be left over from the writer; the settings message is the
    // only link between the two.
    AllKinds reader;
    reader.ReadPreferences(&context);
    EXPECT_EQ(reader.fByte, 12);
    EXPECT_EQ(reader.fUByte, 250);
    EXPECT_EQ(reader.fShort, 1234);
    EXPECT_EQ(reader.fLong, -42);
    EXPECT_EQ(reader.fULong, 3000000000u);
    EXPECT_EQ(reader.fLongs[1], -2);
    EXPECT_EQ(reader.fLongs[2], 3);
    EXPECT_EQ(reader.fLLong, 1LL << 40);
    EXPECT_EQ(reader.fFloat, -1.75f);
    EXPECT_EQ(reader.fDouble, 0.0);
    EXPECT_STREQ(reader.fCString, "other");
    EXPECT_STREQ(reader.fArray, "changed");
    EXPECT_STREQ(reader.fString.String(), "changed string");
    EXPECT_EQ(reader.fRects[0], PRect(10, 11, 12, 13));
    EXPECT_EQ(reader.fRects[1], PRect(20, 21, 22, 23));
    EXPECT_EQ(reader.fRects[2], PRect(30, 31, 32, 33));
    EXPECT_EQ(reader.fSmallRect[0], PRect()); // under 16 bytes: never read
    EXPECT_EQ(reader.fChild.fDepth, 66);
    // Called once, with the stored value; the default of 70000 is not announced first.
    EXPECT_EQ(reader.fChanges, std::vector<int>{-42});
}

TEST(ObjectPreferenceTest, EveryKindSurvivesAContextWrittenBackIntoItsParent)
{
    // The real tree: the child's settings go back under its name into the
    // root's settings when it goes, and a new child of that name reads them.
    PMessage settings;
    auto* root = new Context(&settings, "root");
    {
        auto* child = new Context(root, "prefs");
        AllKinds writer;
        writer.Change();
        writer.WritePreferences(child);
        // Released before the second child is made, since the settings only reach the root at this
        // point.
        EXPECT_TRUE(child->Release());
    }
    auto* child = new Context(root, "prefs");
    AllKinds reader;
    reader.ReadPreferences(child);
    EXPECT_EQ(reader.fShort, 1234);
    EXPECT_EQ(reader.fULong, 3000000000u);
    EXPECT_EQ(reader.fLongs[2], 3);
    EXPECT_EQ(reader.fLLong, 1LL << 40);
    EXPECT_STREQ(reader.fCString, "other");
    EXPECT_STREQ(reader.fArray, "changed");
    EXPECT_STREQ(reader.fString.String(), "changed string");
    EXPECT_EQ(reader.fRects[2], PRect(30, 31, 32, 33));
    EXPECT_EQ(reader.fChild.fDepth, 66);
    // The child goes first, because on release it writes into the root's settings.
    EXPECT_TRUE(child->Release());
    EXPECT_TRUE(root->Release());
}

TEST(ObjectPreferenceTest, ArraySettingLongerThanTheVariableIsCut)
{
    FakeContext context;
    const int stored[5] = {1, 2, 3, 4, 5};
    // Stores 20 bytes for a 12-byte array. Copying all of them would run 8 bytes past the array,
    // into the members behind it.
    context.settings.AddData("longs", kTypeBuffer, stored, sizeof stored);
    struct Guarded {
        AllKinds object;
        int after = 99;
    } guarded;
    guarded.object.ReadPreferences(&context);
    EXPECT_EQ(guarded.object.fLongs[2], 3);
    // Placed after the whole object, so an overrun that left the object would show here.
    EXPECT_EQ(guarded.after, 99);
}

TEST(ObjectPreferenceTest, EveryKindOfTheMessageFormRoundTrips)
{
    PMessage message;
    message.AddInt32("double", 1); // every binding's name is replaced
    {
        AllKinds writer;
        writer.Change();
        writer.WritePreferences(&message);
    }
    // The name was cleared although a double itself is not written, so no stale value stays in the
    // message.
    EXPECT_EQ(message.CountNames("double"), 0);
    // The message form uses the plain name and keeps one rectangle, unlike the context form with
    // its numbered names.
    EXPECT_EQ(message.FindRect("rects"), PRect(10, 11, 12, 13)); // the first rectangle

    AllKinds reader;
    reader.ReadPreferences(&message);
    EXPECT_EQ(reader.fByte, 12);
    EXPECT_EQ(reader.fUByte, 250);
    EXPECT_EQ(reader.fShort, 1234);
    EXPECT_EQ(reader.fLong, -42);
    EXPECT_EQ(reader.fLongs[1], -2);
    EXPECT_EQ(reader.fLLong, 1LL << 40);
    EXPECT_EQ(reader.fFloat, -1.75f);
    EXPECT_STREQ(reader.fCString, "other");
    EXPECT_STREQ(reader.fArray, "changed");
    EXPECT_STREQ(reader.fString.String(), "changed string");
    EXPECT_EQ(reader.fRects[0], PRect(10, 11, 12, 13));
    EXPECT_EQ(reader.fChanges, std::vector<int>{-42});

    // Missing single values take their defaults without storing them.
    PMessage empty;
    AllKinds defaults;
    // Unlike the context form, reading from a message leaves the message as it was, even when
    // defaults are used.
    defaults.ReadPreferences(&empty);
    EXPECT_EQ(defaults.fShort, -300);
    EXPECT_STREQ(defaults.fCString, "default c");
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(ObjectPreferenceTest, ItemsWithTheWriteFlagAreStoredAndRestored)
{
    FakeContext context;
    {
        Object writer;
        // The third argument marks the item for storing. The stored 41 differs from the default of
        // 1, so the current value is what gets written.
        writer.GetData("kept", 1, true)->SetInt32(41);
        writer.GetData("not kept", 2, false)->SetInt32(42);
        writer.WritePreferences(&context);
    }
    EXPECT_EQ(context.settings.CountNames("kept"), 1);
    EXPECT_EQ(context.settings.CountNames("not kept"), 0);
    Object reader;
    // Registered before reading, with the same name and flag: ReadPreferences fills the items that
    // exist. The pointer stays valid, as the value is set in place.
    DataItem* kept = reader.GetData("kept", 0, true);
    reader.ReadPreferences(&context);
    EXPECT_EQ(kept->GetInt32(), 41);
}

TEST(ObjectPreferenceTest, NullTargetsChangeNothing)
{
    AllKinds object;
    // The casts pick the overload, since a bare null would fit both pointer types. No defaults are
    // applied either: fShort stays 0 and does not become -300.
    object.ReadPreferences(static_cast<ContextLink*>(nullptr));
    object.WritePreferences(static_cast<PMessage*>(nullptr));
    EXPECT_EQ(object.fShort, 0);
    EXPECT_TRUE(object.fChanges.empty());
}

} // namespace

namespace
{

TEST(StopWatchTest, FormatsTheElapsedMicroseconds)
{
    StopWatch watch("took %lld us\n");
    // Taken before the text is made, so the number in the text can only be equal or larger.
    const std::int64_t duration = watch.GetDuration();
    EXPECT_GE(duration, 0);
    const std::string text = watch.GetDurationString().String();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(text.rfind("took ", 0), 0u);
    // Skips the five characters of "took "; stoll stops at the first character that is not a
    // digit.
    EXPECT_GE(std::stoll(text.substr(5)), duration); // the clock never runs back
    EXPECT_EQ(text.substr(text.size() - 4), " us\n");

    // Conversions other than the first integer one are printed as written,
    // so a careless format never reads an argument that is not there.
    const std::string padded = StopWatch("[%-12lld] %s %d 100%%").GetDurationString().String();
    // One bracket, the number padded to 12 columns, then the 12 characters of "] %s %d 100%",
    // where the doubled percent sign has become one.
    ASSERT_EQ(padded.size(), 1u + 12 + 12);
    EXPECT_EQ(padded.substr(13), "] %s %d 100%");
    // The number is left-justified, so its digits start right after the bracket and the padding
    // spaces follow.
    EXPECT_GE(std::stoll(padded.substr(1)), 0);
}

} // namespace
