/*
 * Checks a string class family whose objects hold short text inside themselves and move longer
 * text to a heap block, or refer to text owned by the caller. The helpers at the top read raw
 * object bytes, so a test can assert which storage form an operation chose as well as the
 * resulting text. Many tests therefore sit on the capacity edge of one kind, such as 14 and 15
 * characters for the plain one. The parameterised suites feed tables of cases through one body,
 * while the other tests build values locally and share no state. Conversions between UTF-8 and
 * wide text change the object in place, so the order of reads and flag checks matters in those
 * tests.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/TArray.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace
{

// The storage form as the layout defines it: flag byte 0, heap size in
// bytes 4-7, inline text inside the object.
std::uint8_t FlagsOf(PString const& s)
{
    // Tests read these bits: 0x80 for a heap block, 0x40 for wide text, 0x20 for text owned by the
    // caller, and the low four bits for the inline capacity of the kind. A borrowed wide text thus
    // reads 0x60.
    return *reinterpret_cast<std::uint8_t const*>(&s);
}

// Meaningful for the heap and borrowed forms only. In the inline form, bytes 4-7 belong to the
// text area, so the result would be characters read as a number.
std::int32_t HeapSizeOf(PString const& s)
{
    std::int32_t size;
    // Copying the bytes avoids reading a char buffer through an int pointer, which would depend on
    // alignment and aliasing.
    std::memcpy(&size, reinterpret_cast<char const*>(&s) + 4, sizeof size);
    return size;
}

// T has to be the concrete kind, because sizeof(T) sets the upper bound. Given a PString reference
// to a wider object, it would measure only the base part.
template <class T> bool IsInline(T const& s)
{
    auto const* start = reinterpret_cast<char const*>(&s);
    return s.String() > start && s.String() < start + sizeof(T);
}

// Letters repeat with a period of 26, so Text(28) ends in "zab". Within the first 26 characters
// each letter reveals its position, which makes a wrong offset or a lost character visible in a
// comparison.
std::string Text(int length)
{
    std::string text;
    for (int i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

enum class Kind { k16, k32, k64, k128 };

// Turns a runtime kind into a compile-time type by calling f with a fresh empty object. One branch
// runs, but f must compile for all four types, so callers pass a generic lambda.
template <class F> void WithKind(Kind kind, F&& f)
{
    switch (kind) {
    case Kind::k16:
        f(PString());
        break;
    case Kind::k32:
        f(PString32());
        break;
    case Kind::k64:
        f(PString64());
        break;
    case Kind::k128:
        f(PString128());
        break;
    }
}

// --- storage at the inline boundary ----------------------------------------

struct StorageCase {
    char const* name;
    Kind kind;
    int length;
    bool isInline;
    // Expected low flag bits. In the table below, the inline capacity equals (bits + 1) * 16 - 2,
    // so bits 3 give 4 * 16 - 2 = 62 characters.
    std::uint8_t capacityBits;
};

class PStringStorage : public ::testing::TestWithParam<StorageCase>
{
};

TEST_P(PStringStorage, SetTextChoosesFormAtCapacity)
{
    StorageCase const& c = GetParam();
    std::string const text = Text(c.length);
    // The lambda takes its argument by value as auto, so value has the exact kind and IsInline
    // uses the right object size.
    WithKind(c.kind, [&](auto value) {
        value.SetText(text.c_str(), -1);
        EXPECT_STREQ(value.String(), text.c_str());
        EXPECT_EQ(IsInline(value), c.isInline);
        // The mask drops the storage bits. The capacity bits must survive a switch to the heap,
        // since they are what later lets the object return to its inline form.
        EXPECT_EQ(FlagsOf(value) & 0x0F, c.capacityBits);
        if (!c.isInline) {
            EXPECT_EQ(FlagsOf(value) & 0x80, 0x80);
            // The block holds the text and its terminator with no spare room: 15 characters in the
            // plain kind need 16 bytes.
            EXPECT_EQ(HeapSizeOf(value), c.length + 1);
        }
        // The explicit-length path decides the same way.
        decltype(value) explicitLength;
        // A fresh object is used because the storage left by the first SetText could otherwise
        // influence this one.
        explicitLength.SetText(text.c_str(), c.length);
        EXPECT_STREQ(explicitLength.String(), text.c_str());
        EXPECT_EQ(IsInline(explicitLength), c.isInline);
    });
}

// Each kind appears at its last inline length and one character beyond it, so an off-by-one error
// in the capacity check fails exactly one row of a pair.
INSTANTIATE_TEST_SUITE_P(Boundaries, PStringStorage,
                         ::testing::Values(StorageCase{"Empty", Kind::k16, 0, true, 0},
                                           StorageCase{"Plain14", Kind::k16, 14, true, 0},
                                           StorageCase{"Plain15", Kind::k16, 15, false, 0},
                                           StorageCase{"Kind32At30", Kind::k32, 30, true, 1},
                                           StorageCase{"Kind32At31", Kind::k32, 31, false, 1},
                                           StorageCase{"Kind64At62", Kind::k64, 62, true, 3},
                                           StorageCase{"Kind64At63", Kind::k64, 63, false, 3},
                                           StorageCase{"Kind128At126", Kind::k128, 126, true, 7},
                                           StorageCase{"Kind128At127", Kind::k128, 127, false, 7}),
                         test_support::CaseNamer());

TEST(PString, EveryKindStartsAllZeroBesidesItsCapacityBits)
{
    PString plain;
    PString64 wide;
    std::uint8_t zero[16] = {};
    // A raw byte comparison also covers the inline text area and the size field, which String()
    // alone would not show.
    EXPECT_EQ(std::memcmp(&plain, zero, 16), 0);
    EXPECT_EQ(FlagsOf(wide), 3);
    EXPECT_STREQ(wide.String(), "");
}

// --- copies and moves across the boundary ------------------------------------

TEST(PStringCopy, PlainCopyFollowsTheTextLengthNotTheSourceKind)
{
    PString32 twenty(Text(20).c_str());
    ASSERT_TRUE(IsInline(twenty));

    // Twenty characters fit the 30 of the source but not the 14 of the target. The copy therefore
    // goes to a 21-byte block and carries the target's capacity bits, not those of the source.
    PString plain(twenty);
    EXPECT_FALSE(IsInline(plain));
    EXPECT_EQ(HeapSizeOf(plain), 21);
    EXPECT_EQ(FlagsOf(plain) & 0x0F, 0);

    PString32 same(twenty);
    EXPECT_TRUE(IsInline(same));
    EXPECT_STREQ(same.String(), Text(20).c_str());

    // The opposite direction: 15 characters force the plain source onto the heap, yet a copy into
    // the 30-character kind comes back inline.
    PString heap15(Text(15).c_str());
    PString32 widened(heap15);
    EXPECT_TRUE(IsInline(widened));
    PString copy15(heap15);
    EXPECT_EQ(HeapSizeOf(copy15), 16);
    PString copy14(PString(Text(14).c_str()));
    EXPECT_TRUE(IsInline(copy14));
}

TEST(PStringCopy, SameKindCopyKeepsTheSourceBlockSize)
{
    PString32 source(Text(40).c_str());
    // Cutting shortens the text but keeps the block. This gives a heap value whose text would fit
    // inline, the state in which the two copy paths below differ.
    source -= 10; // 30 characters left in a 41-byte block
    ASSERT_EQ(HeapSizeOf(source), 41);

    PString32 same(source);
    EXPECT_FALSE(IsInline(same));
    EXPECT_EQ(HeapSizeOf(same), 41);
    EXPECT_STREQ(same.String(), Text(30).c_str());

    // The cast changes the static type of the source, which selects the copy that looks at text
    // length. Thirty characters fit, so this result is inline where the same-kind copy stayed on
    // the heap.
    PString32 viaBase(static_cast<PString const&>(source));
    EXPECT_TRUE(IsInline(viaBase));
    EXPECT_STREQ(viaBase.String(), Text(30).c_str());
}

// Offsets are limited to the range from 0 to the text length before the remainder is measured. The
// storage form then follows that remainder: offset 5 leaves 15 characters on the heap, offset 6
// leaves 14 inline.
TEST(PStringCopy, CopyFromOffsetClampsTheOffset)
{
    PString const source(Text(20).c_str());
    struct {
        int offset;
        char const* expected;
        bool isInline;
    } const cases[] = {
        {-3, "abcdefghijklmnopqrst", false},
        {0, "abcdefghijklmnopqrst", false},
        {5, "fghijklmnopqrst", false}, // 15 characters
        {6, "ghijklmnopqrst", true},   // 14 characters
        {20, "", true},
        {21, "", true}, // past the end: empty, nothing read beyond the text
        {1000, "", true},
    };
    for (auto const& c : cases) {
        PString copy(source, c.offset);
        EXPECT_STREQ(copy.String(), c.expected) << c.offset;
        EXPECT_EQ(IsInline(copy), c.isInline) << c.offset;
    }
}

TEST(PStringMove, MoveTakesTheHeapBlockAndEmptiesTheSource)
{
    PString source(Text(20).c_str());
    // Keeping the address lets the test tell a transferred block from a copy with equal content.
    char const* block = source.String();

    PString moved(std::move(source));
    EXPECT_EQ(moved.String(), block);
    EXPECT_STREQ(source.String(), "");
    EXPECT_TRUE(IsInline(source));

    PString64 target("old");
    // The block is handed over even though 20 characters would fit inline in this kind. A move
    // does not re-evaluate the form of heap text.
    target = std::move(moved);
    EXPECT_EQ(target.String(), block);
    EXPECT_EQ(FlagsOf(target), 0x83); // heap, capacity bits of the kind kept
    EXPECT_STREQ(moved.String(), "");
}

// A move into a narrower kind does not check whether inline text would fit. Ten characters would
// fit the plain kind's 14, but they still land in an 11-byte block, unlike in a copy.
TEST(PStringMove, WiderInlineSourceGoesToTheHeapOfANarrowerKind)
{
    struct {
        int length;
    } const cases[] = {{10}, {20}};
    for (auto const& c : cases) {
        PString32 source(Text(c.length).c_str());
        PString constructed(std::move(source));
        EXPECT_FALSE(IsInline(constructed));
        EXPECT_EQ(HeapSizeOf(constructed), c.length + 1);
        EXPECT_STREQ(constructed.String(), Text(c.length).c_str());
        EXPECT_STREQ(source.String(), "");

        PString32 again(Text(c.length).c_str());
        PString assigned("x");
        assigned = std::move(again);
        EXPECT_EQ(HeapSizeOf(assigned), c.length + 1);
        EXPECT_STREQ(assigned.String(), Text(c.length).c_str());
    }

    // From narrow to wide the inline text always has room, so no block is needed.
    PString narrow(Text(14).c_str());
    PString32 wide(std::move(narrow));
    EXPECT_TRUE(IsInline(wide));
    EXPECT_STREQ(wide.String(), Text(14).c_str());
}

TEST(PStringMove, OutsideTextMovedIntoAFixedKindIsNotCopiedInline)
{
    std::string const caller = Text(50);
    // The temp only points at caller's buffer, so caller has to outlive both temp and target until
    // the append below gives target its own text.
    PStringTemp temp(caller.c_str());
    PString32 target(std::move(temp));
    EXPECT_STREQ(target.String(), caller.c_str());
    EXPECT_EQ(FlagsOf(target) & 0x0F, 1);
    target += "!"; // the outside text is copied, never written
    EXPECT_EQ(caller, Text(50));
    // The comparison covers both the copied 50 characters and the appended one.
    EXPECT_EQ(target, (Text(50) + "!").c_str());
}

TEST(PString, SelfAssignmentKeepsTheText)
{
    // Five characters exercise the inline form and twenty the heap form, as the two take different
    // paths on assignment.
    for (int length : {5, 20}) {
        PString value(Text(length).c_str());
        PString& alias = value;
        value = alias;
        EXPECT_STREQ(value.String(), Text(length).c_str());
        // A normal move empties its source. When source and target are one object, that step would
        // wipe the text, so this case has to leave the value unchanged.
        value = std::move(alias);
        EXPECT_STREQ(value.String(), Text(length).c_str());
        // The argument points into the value's own storage, so that storage must not be released
        // or cleared before the text is read.
        value = value.String();
        EXPECT_STREQ(value.String(), Text(length).c_str());
    }
}

TEST(PString, MoveAssignFromATempIntoOwnBlockCopiesBeforeFreeing)
{
    PString value(Text(20).c_str());
    // The temp borrows from the very block that the assignment replaces. Freeing that block first
    // would leave the temp pointing at released memory. The result is the 18 characters from 'c'
    // on.
    value = PStringTemp(value.String() + 2);
    EXPECT_STREQ(value.String(), Text(20).c_str() + 2);
}

// --- SetText ----------------------------------------------------------------

TEST(PStringSetText, OwnHeapTextIsMovedInPlace)
{
    PString value(Text(20).c_str());
    char const* block = value.String();

    value.SetText(value.String(), -1);
    EXPECT_EQ(value.String(), block);
    EXPECT_STREQ(value.String(), Text(20).c_str());

    // Source and destination overlap by all but two characters, so the shift has to tolerate
    // overlap. The block keeps its 21 bytes although only 18 characters remain.
    value.SetText(value.String() + 2, -1);
    EXPECT_EQ(value.String(), block);
    EXPECT_EQ(HeapSizeOf(value), 21);
    EXPECT_STREQ(value.String(), Text(20).c_str() + 2);

    // A length reaching past the block reads nothing beyond it.
    value.SetText(value.String() + 4, 1000);
    // The offsets add up: 2 from the earlier call and 4 from this one, so the text now starts at
    // 'g'.
    EXPECT_STREQ(value.String(), Text(20).c_str() + 6);

    // The own pointer with a shorter length cuts the text.
    value.SetText(value.String(), 3);
    EXPECT_STREQ(value.String(), "ghi");
    // Three characters would fit inline, but setting a value from its own block never leaves that
    // block.
    EXPECT_EQ(value.String(), block);
}

// The inline counterpart of the heap case. The last call asks for 50 characters from inside the
// object and must stop at the terminator, giving "def", rather than run on through the object's
// remaining bytes.
TEST(PStringSetText, OwnInlineTextSurvives)
{
    PString value("abcdef");
    value.SetText(value.String(), -1);
    EXPECT_STREQ(value.String(), "abcdef");
    value.SetText(value.String() + 2, -1);
    EXPECT_STREQ(value.String(), "cdef");
    value.SetText(value.String() + 1, 50);
    EXPECT_STREQ(value.String(), "def");
}

// A negative length means up to the terminator, any other length is an upper bound, and a null
// text gives an empty value whatever the length says.
TEST(PStringSetText, LengthsAndNullTexts)
{
    struct {
        char const* name;
        char const* text;
        int length;
        char const* expected;
    } const cases[] = {
        {"prefix", "hello world", 5, "hello"},
        {"whole", "hello world", -1, "hello world"},
        {"zero", "hello", 0, ""},
        {"lengthPastTerminator", "ab", 100, "ab"},
        {"null", nullptr, -1, ""},
        {"nullWithLength", nullptr, 5, ""},
        {"otherNegative", "abc", -7, "abc"},
    };
    for (auto const& c : cases) {
        // Starting with 40 characters puts the value on the heap, so each case also shows that a
        // short outside text brings it back to the inline form.
        PString value(Text(40).c_str());
        value.SetText(c.text, c.length);
        EXPECT_STREQ(value.String(), c.expected) << c.name;
        EXPECT_TRUE(IsInline(value)) << c.name;
    }
}

TEST(PStringSetText, ConstructionFromLengthAndStandardString)
{
    EXPECT_STREQ(PString("hello world", 5).String(), "hello");
    EXPECT_STREQ(PString(static_cast<char const*>(nullptr)).String(), "");
    EXPECT_STREQ(PString(std::string("abc")).String(), "abc");
    // The standard string holds five bytes with a zero in the middle. Text ends at the first zero
    // byte, so "cd" is lost.
    EXPECT_STREQ(PString(std::string("ab\0cd", 5)).String(), "ab");
}

// With the length as first argument, the constructor reserves length + 1 bytes and copies at most
// length characters. Length 10 with "ab" gives an 11-byte block holding two characters. A length
// of zero or less reserves nothing and ignores the text.
TEST(PString, ReservingConstructorAlwaysUsesTheHeap)
{
    struct {
        int length;
        char const* text;
        char const* expected;
        int heapSize; // 0 for the empty inline value
    } const cases[] = {
        {5, "abcdefgh", "abcde", 6},
        {10, "ab", "ab", 11},
        {3, nullptr, "", 4},
        {0, "x", "", 0},
        {-4, "x", "", 0},
    };
    for (auto const& c : cases) {
        PString value(c.length, c.text);
        EXPECT_STREQ(value.String(), c.expected);
        if (c.heapSize == 0) {
            EXPECT_TRUE(IsInline(value));
        } else {
            // The whole byte is compared, not just the heap bit, so a stray wide or borrowed flag
            // would fail here too.
            EXPECT_EQ(FlagsOf(value), 0x80);
            EXPECT_EQ(HeapSizeOf(value), c.heapSize);
        }
    }
}

// --- appending --------------------------------------------------------------

TEST(PStringAppend, CrossingTheBoundaryMovesToAnExactBlock)
{
    // 10 + 4 characters exactly fill the inline area. The next one makes 15 and moves the text to
    // a block of 16 bytes.
    PString viaC(Text(10).c_str());
    viaC += "klmn";
    EXPECT_TRUE(IsInline(viaC));
    viaC += "o";
    EXPECT_FALSE(IsInline(viaC));
    EXPECT_EQ(HeapSizeOf(viaC), 16);
    EXPECT_STREQ(viaC.String(), Text(15).c_str());

    PString viaValue(Text(10).c_str());
    viaValue += PString("klmno");
    EXPECT_EQ(HeapSizeOf(viaValue), 16);
    EXPECT_STREQ(viaValue.String(), Text(15).c_str());

    PString unchanged("ab");
    // Appending null, an empty literal or an empty value leaves the text as it was.
    unchanged += static_cast<char const*>(nullptr);
    unchanged += "";
    unchanged += PString();
    EXPECT_STREQ(unchanged.String(), "ab");
}

// The lengths cover each transition when doubled: 3 and 7 stay inline at 6 and 14, 10 moves from
// inline to heap, and 20 goes from one heap size to a larger one.
TEST(PStringAppend, SelfAppendDoublesTheText)
{
    for (int length : {3, 7, 10, 20}) {
        std::string const text = Text(length);
        PString value(text.c_str());
        value += value;
        EXPECT_EQ(value, (text + text).c_str()) << length;

        PString viaPointer(text.c_str());
        // The pointer refers to the buffer being extended. Growing must keep the old text readable
        // until it is copied, and the source length must be known before the first appended
        // character overwrites its terminator.
        viaPointer += viaPointer.String();
        EXPECT_EQ(viaPointer, (text + text).c_str()) << length;

        PString tail(text.c_str());
        // Starting at the second character checks a pointer into the middle of the text, which a
        // test for equality with String() would not recognise as its own.
        tail += tail.String() + 1;
        EXPECT_EQ(tail, (text + text.substr(1)).c_str()) << length;
    }
}

// When a single character does not fit, the new block gets 127 spare bytes, so a loop of character
// appends does not reallocate each time. Here 15 characters + terminator + 127 gives 143.
TEST(PStringAppend, CharacterAppendReservesRoomFor127More)
{
    PString value(Text(14).c_str());
    value += 'x';
    EXPECT_EQ(HeapSizeOf(value), 143);
    char const* block = value.String();
    for (int i = 0; i < 127; ++i)
        value += 'y';
    // The 127 further characters use up the spare room exactly: 142 characters and a terminator
    // fill the 143 bytes without a new block.
    EXPECT_EQ(value.String(), block);
    EXPECT_EQ(value.Length(), 142);
    value += 'z';
    // The text is now 143 characters, so the same rule gives 143 + 1 + 127 = 271 bytes.
    EXPECT_EQ(HeapSizeOf(value), 142 + 129);
    EXPECT_EQ(value.LastChar(), 'z');
}

// The two append overloads treat spare room differently. A C text is written into the existing
// block if it fits, while a PString argument leads to a new block of exact size, here 20
// characters + 1, and the reserve is gone.
TEST(PStringAppend, CTextReusesSpareRoomButValueAppendRebuildsExactly)
{
    PString value(Text(14).c_str());
    value += 'x'; // 15 characters in 143 bytes
    value += "more";
    EXPECT_EQ(HeapSizeOf(value), 143);
    value += PString("!");
    EXPECT_EQ(HeapSizeOf(value), 21);
    EXPECT_STREQ(value.String(), (Text(14) + "xmore!").c_str());
}

// The result of + goes to the heap even for two characters, in a block of 3 bytes. Only when both
// sides are empty is the result inline.
TEST(PStringAppend, PlusBuildsAnExactHeapBlock)
{
    PString const empty;
    EXPECT_TRUE(IsInline(empty + empty));
    EXPECT_STREQ((empty + empty).String(), "");
    EXPECT_STREQ((empty + static_cast<char const*>(nullptr)).String(), "");

    PString const ab("ab");
    PString joined = ab + empty;
    EXPECT_STREQ(joined.String(), "ab");
    EXPECT_EQ(HeapSizeOf(joined), 3);
    PString longer = ab + Text(20).c_str();
    EXPECT_EQ(HeapSizeOf(longer), 23);
    EXPECT_STREQ(longer.String(), ("ab" + Text(20)).c_str());
}

// --- cutting ----------------------------------------------------------------

TEST(PStringCut, CutsCountFromTheEnd)
{
    struct {
        char const* name;
        char const* text;
        int count;
        char const* expected;
    } const cases[] = {
        {"some", "abcdef", 3, "abc"}, {"all", "abc", 3, ""},          {"more", "abc", 5, ""},
        {"none", "abc", 0, "abc"},    {"negative", "abc", -2, "abc"},
    };
    // Each row runs through both the operator that returns a new value and the one that changes
    // its operand, so their limits stay alike: a count of zero or less cuts nothing, and one past
    // the length empties the text.
    for (auto const& c : cases) {
        PString const source(c.text);
        EXPECT_STREQ((source - c.count).String(), c.expected) << c.name;
        PString inPlace(c.text);
        inPlace -= c.count;
        EXPECT_STREQ(inPlace.String(), c.expected) << c.name;
    }

    PString byText("abcdef");
    byText -= "xyz"; // only the length counts
    EXPECT_STREQ(byText.String(), "abc");
    // A null text counts as length zero, so nothing is cut.
    byText -= static_cast<char const*>(nullptr);
    EXPECT_STREQ(byText.String(), "abc");
}

// Unlike the cuts above, this operator takes from the front. On an empty value it must do nothing,
// since stepping past the terminator would leave the text.
TEST(PStringCut, DecrementRemovesTheFirstCharacter)
{
    PString value(Text(16).c_str());
    --value;
    EXPECT_STREQ(value.String(), Text(16).c_str() + 1);
    PString empty;
    --empty;
    EXPECT_STREQ(empty.String(), "");
}

// --- borrowed text ----------------------------------------------------------

PString AppendedCopy(PString const& text)
{
    // The parameter is a plain PString reference, so the copy constructor sees a borrowed value
    // through its base type. The append then needs storage of its own, or it would write past the
    // end of the caller's array.
    PString copy(text);
    copy += "-suffix";
    return copy;
}

TEST(PStringTemp, RefersToTheCallerTextAndNeverWritesIt)
{
    char caller[] = "Caller Text";
    PStringTemp temp(caller);
    EXPECT_EQ(temp.String(), caller);
    // Neither the heap nor the inline capacity bits are set, and the heap size is zero, so there
    // is no block for the destructor to release.
    EXPECT_EQ(FlagsOf(temp), 0x20);
    EXPECT_EQ(HeapSizeOf(temp), 0);

    EXPECT_STREQ(AppendedCopy(temp).String(), "Caller Text-suffix");
    EXPECT_STREQ(caller, "Caller Text");

    PStringTemp upper(caller);
    // Each operation below starts from a new temp on the same array, so that each one has to
    // detach from the caller's text by itself.
    upper.ToUpper();
    EXPECT_STREQ(upper.String(), "CALLER TEXT");
    PStringTemp cut(caller);
    // The cut leaves "Caller" and the decrement removes its first letter.
    cut -= 5;
    --cut;
    EXPECT_STREQ(cut.String(), "aller");
    PStringTemp assigned(caller);
    assigned = "other";
    EXPECT_STREQ(assigned.String(), "other");
    PStringTemp appended(caller);
    // Here the borrowed text is both source and target, so it must be read in full while the new
    // storage is being built.
    appended += appended;
    EXPECT_STREQ(appended.String(), "Caller TextCaller Text");
    EXPECT_STREQ(caller, "Caller Text");

    PStringTemp none(static_cast<char const*>(nullptr));
    EXPECT_STREQ(none.String(), "");
}

TEST(PStringTemp, LocalCopyOwnsTheText)
{
    std::string caller = Text(20);
    PStringTemp temp(caller.c_str());
    temp.MakeLocalCopyFromExternalString();
    // Changing the buffer after the copy shows that temp no longer looks at it; before the call it
    // would have seen the 'Z'.
    caller[0] = 'Z';
    EXPECT_STREQ(temp.String(), Text(20).c_str());
    EXPECT_EQ(HeapSizeOf(temp), 21);
}

// --- operators that test ----------------------------------------------------

TEST(PStringOperators, IndexIsClampedIntoTheText)
{
    // The operator returns a pointer into the text. An index equal to the length reaches the
    // terminator, but a larger one falls back to the last character: abc[3] is the zero byte while
    // abc[5] is 'c'. Negative indexes give the first character.
    PString const abc("abc");
    EXPECT_EQ(*abc[5], 'c');
    EXPECT_EQ(*abc[3], '\0');
    EXPECT_EQ(*abc[-2], 'a');
    EXPECT_EQ(*abc[1], 'b');
    PString const empty;
    EXPECT_EQ(*empty[4], '\0');
}

TEST(PStringOperators, EqualityPrefixSuffixAndContainment)
{
    PString const abc("abc");
    PString const empty;
    char const* none = nullptr;

    EXPECT_FALSE(abc == none);
    EXPECT_TRUE(empty == none);
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc != PString("abd"));
    EXPECT_TRUE(abc < PString("abd"));
    // 0xC3 is 195 and sorts after 'z' at 122. Compared as signed char it would be negative and
    // sort before.
    EXPECT_FALSE(PString("\xC3") < PString("z")); // bytes compare unsigned

    // << tests for a prefix and >> for a suffix, and both reject an empty pattern. Containment
    // with / differs: an empty value is found in any text here, while a null pointer is not.
    EXPECT_FALSE(abc << empty);
    EXPECT_FALSE(abc << none);
    EXPECT_TRUE(abc << "ab");
    EXPECT_FALSE(abc << "abcd");
    EXPECT_FALSE(abc >> "");
    EXPECT_TRUE(abc >> PString("bc"));
    EXPECT_FALSE(abc >> "xabc");

    EXPECT_TRUE(abc / empty);
    EXPECT_FALSE(abc / none);
    EXPECT_TRUE(abc / "bc");
    EXPECT_TRUE(abc / 'c');
    // The terminator is not part of the text, so searching for it fails.
    EXPECT_FALSE(abc / '\0');
}

// --- case-folding comparisons ------------------------------------------------

struct FoldCase {
    char const* name;
    char const* text;
    char const* other;
    // One expected result serves for equality, prefix, suffix and containment. That works because
    // both texts of each row have the same byte length; a row with unequal lengths would need
    // separate expectations.
    bool sameIgnoringCase;
};

class PStringFolding : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P(PStringFolding, FoldsAsciiLettersOnly)
{
    FoldCase const& c = GetParam();
    PString const text(c.text);
    PString const other(c.other);
    EXPECT_EQ(text.SameAsCaseInsensitive(other), c.sameIgnoringCase);
    EXPECT_EQ(text.CompareCaseInsensitive(other) == 0, c.sameIgnoringCase);
    EXPECT_EQ(text.Compare(other, false) == 0, c.sameIgnoringCase);
    // An empty pattern is never a prefix or suffix, even of an equal empty text, hence the extra
    // length condition. Containment has no such exception.
    EXPECT_EQ(text.BeginsWith(other, false), c.sameIgnoringCase && other.Length() > 0);
    EXPECT_EQ(text.EndsWith(other, false), c.sameIgnoringCase && other.Length() > 0);
    EXPECT_EQ(text.Contains(other, false), c.sameIgnoringCase);
}

// Some literals are split because a hex escape takes in every following hex digit: "\x84" directly
// followed by "BC" would be read as one oversized escape. 0xC0 and 0xE0 differ by 0x20 just as
// ASCII cases do, and must still compare as different.
INSTANTIATE_TEST_SUITE_P(Texts, PStringFolding,
                         ::testing::Values(FoldCase{"AsciiLetters", "Hello", "hELLO", true},
                                           FoldCase{"Identical", "abc", "abc", true},
                                           FoldCase{"LatinAccentCase",
                                                    "\xC3\x84"
                                                    "BC",
                                                    "\xC3\xA4"
                                                    "bc",
                                                    false},
                                           FoldCase{"AccentedSameBytes",
                                                    "\xC3\xA9"
                                                    "cole",
                                                    "\xC3\xA9"
                                                    "COLE",
                                                    true},
                                           FoldCase{"SharpS",
                                                    "stra\xC3\x9F"
                                                    "e",
                                                    "STRASSE", false},
                                           FoldCase{"HighLatin1Bytes", "\xC0", "\xE0", false},
                                           FoldCase{"Digits", "a1", "A1", true}),
                         test_support::CaseNamer());

TEST(PStringFolding, OrderingAndPartsIgnoringCase)
{
    // Folding puts 'a' before 'b', whereas by bytes 'a' is 97 and 'B' is 66, so the next line
    // gives the opposite order.
    EXPECT_TRUE(PString("apple").LessThanCaseInsensitive(PString("Banana")));
    EXPECT_FALSE(PString("apple") < PString("Banana"));
    EXPECT_GT(PString("\xC3\xA4").CompareCaseInsensitive(PString("Z")), 0);

    PString const text("Caf\xC3\xA9 Noir");
    EXPECT_TRUE(text.Contains(PString("NOIR"), false));
    EXPECT_FALSE(text.Contains(PString("NOIR"), true));
    EXPECT_TRUE(text.Contains(PString(""), false));
    EXPECT_FALSE(text.Contains(PString("\xC3\x89"), false)); // É does not fold to é
    EXPECT_TRUE(text.BeginsWith(PString("cAF"), false));
    EXPECT_FALSE(text.BeginsWith(PString("cAF"), true));
    // A pattern longer than the text must be rejected before the start position is computed, as
    // that position would lie in front of the text.
    EXPECT_FALSE(text.EndsWith(PString("Noir and more"), false));

    EXPECT_TRUE(text.Contains('n', false));
    EXPECT_FALSE(text.Contains('n', true));
    EXPECT_FALSE(PString().Contains('a', false));
    EXPECT_FALSE(text.Contains('\0', false));
}

TEST(PStringFolding, CaseConversionLeavesMultiByteCharactersAlone)
{
    PString mixed("\xC3\x89"
                  "cole STRA\xC3\x9F"
                  "E");
    EXPECT_STREQ(mixed.LowerCase().String(), "\xC3\x89"
                                             "cole stra\xC3\x9F"
                                             "e");
    EXPECT_STREQ(mixed.UpperCase().String(), "\xC3\x89"
                                             "COLE STRA\xC3\x9F"
                                             "E");
    mixed.ToLower();
    EXPECT_STREQ(mixed.String(), "\xC3\x89"
                                 "cole stra\xC3\x9F"
                                 "e");

    char buffer[] = "MiXeD \xC3\x84";
    // The result is the argument itself, since the buffer is changed in place. A null argument is
    // passed back as null.
    EXPECT_EQ(_strlwr(buffer), buffer);
    EXPECT_STREQ(buffer, "mixed \xC3\x84");
    EXPECT_STREQ(_strupr(buffer), "MIXED \xC3\x84");
    EXPECT_EQ(_strlwr(nullptr), nullptr);

    // Twenty characters check the conversion on heap text as well.
    PString longer(Text(20).c_str());
    EXPECT_STREQ(longer.UpperCase().String(), "ABCDEFGHIJKLMNOPQRST");
}

// --- number conversions -----------------------------------------------------

struct IntegerCase {
    char const* name;
    char const* text;
    std::int64_t value;
    // Expected separately from the value, because the validity check looks at the characters and
    // does not tell whether parsing succeeded.
    bool validInt;
};

class PStringIntegers : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(PStringIntegers, ParseLikeStrtolWithBaseZero)
{
    IntegerCase const& c = GetParam();
    PString const text(c.text);
    // ToLong is compared with the full 64-bit value, so the limit rows require a long of 64 bits
    // on the platform.
    EXPECT_EQ(text.ToLong(), c.value);
    EXPECT_EQ(text.ToInt64(), c.value);
    EXPECT_EQ(text.IsValidInt(), c.validInt);
}

// With base zero, "0x" selects hexadecimal and a leading 0 octal: "017" is 8 + 7 = 15, and "08"
// stops at the 8 and gives 0. Values out of range end at the nearest limit. Digits and signs alone
// count as valid, so "+-" and the empty text pass while "0x1F" does not, although it parses to 31.
INSTANTIATE_TEST_SUITE_P(
    Texts, PStringIntegers,
    ::testing::Values(IntegerCase{"Decimal", "42", 42, true},
                      IntegerCase{"Negative", "-17", -17, true},
                      IntegerCase{"Hex", "0x1F", 31, false}, IntegerCase{"Octal", "017", 15, true},
                      IntegerCase{"OctalStopsAtEight", "08", 0, true},
                      IntegerCase{"LeadingSpace", "  7", 7, false},
                      IntegerCase{"TrailingGarbage", "-12abc", -12, false},
                      IntegerCase{"Garbage", "abc", 0, false}, IntegerCase{"Empty", "", 0, true},
                      IntegerCase{"SignsOnly", "+-", 0, true},
                      IntegerCase{"Overflow", "99999999999999999999",
                                  std::numeric_limits<std::int64_t>::max(), true},
                      IntegerCase{"Underflow", "-99999999999999999999",
                                  std::numeric_limits<std::int64_t>::min(), true},
                      IntegerCase{"Max", "9223372036854775807",
                                  std::numeric_limits<std::int64_t>::max(), true}),
    test_support::CaseNamer());

// Parsing accepts more than the validity check does: "1e3" gives 1000 but is not valid because of
// its exponent. Narrowing to float turns 1e300 into infinity with the sign kept.
TEST(PStringNumbers, FloatingPointParsingAndNarrowing)
{
    struct {
        char const* text;
        double asDouble;
        float asFloat;
        bool validDouble;
    } const cases[] = {
        {"3.25", 3.25, 3.25f, true},
        {"-0.5", -0.5, -0.5f, true},
        {"1e3", 1000.0, 1000.0f, false},
        {"abc", 0.0, 0.0f, false},
        {"", 0.0, 0.0f, true},
        {"1.5kg", 1.5, 1.5f, false},
        {"1e300", 1e300, std::numeric_limits<float>::infinity(), false},
        {"-1e300", -1e300, -std::numeric_limits<float>::infinity(), false},
        {"1e999", std::numeric_limits<double>::infinity(), std::numeric_limits<float>::infinity(),
         false},
    };
    for (auto const& c : cases) {
        PString const text(c.text);
        EXPECT_EQ(text.ToDouble(), c.asDouble) << c.text;
        EXPECT_EQ(text.ToFloat(), c.asFloat) << c.text;
        EXPECT_EQ(text.IsValidDouble(), c.validDouble) << c.text;
    }
    // NaN is unequal to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(PString("nan").ToFloat()));
}

TEST(PStringNumbers, LastChar)
{
    EXPECT_EQ(PString("abc").LastChar(), 'c');
    EXPECT_EQ(PString().LastChar(), '\0');
}

// --- formatting -------------------------------------------------------------

int MeasureFormat(char const* format, ...) __attribute__((format(printf, 1, 2)));
// Wraps the arguments in a va_list, which _vscprintf needs. The result counts characters without
// the terminator, and is -1 for a null format.
int MeasureFormat(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    int const length = _vscprintf(format, args);
    va_end(args);
    return length;
}

TEST(PStringF, FormatsAnyLengthWithoutTruncation)
{
    PStringF const answer("%d", 42);
    EXPECT_STREQ(answer.String(), "42");
    EXPECT_TRUE(IsInline(answer));

    std::string const big(10000, 'x');
    // Ten thousand characters and two brackets give a length of 10002 and a block of 10003, so the
    // result is sized from the measured output rather than from a fixed buffer.
    PStringF const whole("[%s]", big.c_str());
    EXPECT_EQ(whole.Length(), 10002);
    EXPECT_EQ(HeapSizeOf(whole), 10003);
    EXPECT_EQ(whole, ("[" + big + "]").c_str());

    EXPECT_TRUE(IsInline(PStringF("%s", Text(14).c_str())));
    EXPECT_EQ(HeapSizeOf(PStringF("%s", Text(15).c_str())), 16);

    EXPECT_STREQ(PStringF(static_cast<char const*>(nullptr)).String(), "");
    // "%05d" gives the five characters 00007, and the bar and "abc" add four.
    EXPECT_EQ(MeasureFormat("%05d|%s", 7, "abc"), 9);
    EXPECT_EQ(MeasureFormat(nullptr), -1);
}

TEST(PStringF, WideFormatIsConvertedFirst)
{
    // The leading byte order mark is dropped and the format becomes UTF-8 before the arguments are
    // applied, so %s takes a narrow text here.
    PStringF const value(L"\xFEFF%d-%s-\x00E9", 7, "ab");
    EXPECT_STREQ(value.String(), "7-ab-\xC3\xA9");
    EXPECT_STREQ(PStringF(static_cast<wchar_t const*>(nullptr)).String(), "");
}

// --- joining ----------------------------------------------------------------

TEST(PStringJoin, EveryTextIsFollowedByTheSeparator)
{
    TArray<PString> texts;
    texts.AddItem(PString("a"));
    texts.AddItem(PString("b"));

    PString value("old");
    // The separator also follows the last element, so a caller that wants it only between texts
    // has to cut the end. The old content is replaced, and an empty array gives an empty value.
    value.SetTo(texts, PString(";"));
    EXPECT_STREQ(value.String(), "a;b;");
    value.SetTo(texts, PString());
    EXPECT_STREQ(value.String(), "ab");
    value.SetTo(TArray<PString>(), PString(";"));
    EXPECT_STREQ(value.String(), "");

    // The separator may be the value itself.
    PString separator(Text(10).c_str());
    // The value is read as separator while it is being replaced, so the result has to be complete
    // before the old text goes. Its length is 1 + 10 + 1 + 10 = 22, plus the terminator.
    separator.SetTo(texts, separator);
    EXPECT_EQ(separator, ("a" + Text(10) + "b" + Text(10)).c_str());
    EXPECT_EQ(HeapSizeOf(separator), 23);

    PString64 wide;
    wide.SetTo(texts, PString(Text(20).c_str()));
    // 42 characters fit within the 62 of this kind, so joining uses inline storage when it can.
    EXPECT_TRUE(IsInline(wide));
}

// --- date and time ----------------------------------------------------------

bool MatchesPattern(char const* text, char const* pattern)
{
    // '9' stands for any digit.
    for (; *pattern != '\0'; ++text, ++pattern) {
        // A text shorter than the pattern fails here, because its terminator matches neither a
        // digit nor a literal. That return keeps the pointer from running past the end.
        if (*pattern == '9' ? (*text < '0' || *text > '9') : *text != *pattern)
            return false;
    }
    // Rejects a text that goes on after the pattern has ended.
    return *text == '\0';
}

TEST(PString, DateAndTimeTexts)
{
    // The values depend on the clock, so only the shape is checked.
    EXPECT_TRUE(MatchesPattern(PString::Date().String(), "9999-99-99"));
    EXPECT_TRUE(MatchesPattern(PString::Time().String(), "99:99:99"));
    EXPECT_TRUE(MatchesPattern(PString::DateTime().String(), "9999-99-99 99:99:99"));
}

// --- wide text --------------------------------------------------------------

TEST(PStringWide, StoresUnitsAndConvertsToUtf8InPlace)
{
    PString value(L"\xFEFF"
                  L"a\x00E9\x20AC\U0001D11E");
    // Read before UTF8Text(), which converts the object's own storage and clears the wide bit. The
    // mark at the start is not stored, and with a four-byte wchar_t the last character is a single
    // unit.
    EXPECT_EQ(FlagsOf(value), 0xC0);
    EXPECT_EQ(HeapSizeOf(value), 5 * 4); // four units and the terminator
    EXPECT_STREQ(value.UTF8Text(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
    EXPECT_EQ(FlagsOf(value), 0x80);
    // The text needs only 1 + 2 + 3 + 4 = 10 bytes and a terminator, but the block allows four
    // bytes for each of the four units plus four more.
    EXPECT_EQ(HeapSizeOf(value), 4 * 4 + 4);

    EXPECT_STREQ(value.WideText(), L"a\x00E9\x20AC\U0001D11E");
    EXPECT_EQ(FlagsOf(value), 0xC0);
}

TEST(PStringWide, CountsBomsAndNullTexts)
{
    PString counted(L"\xFFFE"
                    L"abcdef",
                    3); // the mark counts as one of the three
    EXPECT_STREQ(counted.UTF8Text(), "ab");

    PString pastEnd(L"ab", 10); // stops at the terminator
    EXPECT_STREQ(pastEnd.UTF8Text(), "ab");

    PString none(static_cast<wchar_t const*>(nullptr));
    // Only the wide bit is set: a null wide text gets no heap block.
    EXPECT_EQ(FlagsOf(none), 0x40);
    EXPECT_STREQ(none.UTF8Text(), "");

    PString32 kind(L"xy");
    // Heap, wide and the capacity bit of this kind. Two units would fit the inline area, but wide
    // text is kept on the heap, and the conversion below clears the wide bit without moving it
    // inline.
    EXPECT_EQ(FlagsOf(kind), 0xC1);
    EXPECT_STREQ(kind.UTF8Text(), "xy");
    EXPECT_EQ(FlagsOf(kind), 0x81);
}

TEST(PStringWide, AssignmentAndBorrowing)
{
    PString value("old");
    value = L"\xFEFF"
            L"\x00FC"
            L"ber";
    // String() gives UTF-8 after a wide assignment, with the leading mark removed.
    EXPECT_STREQ(value.String(), "\xC3\xBC"
                                 "ber");
    value = L"";
    EXPECT_STREQ(value.String(), "");
    value = static_cast<wchar_t const*>(nullptr);
    EXPECT_STREQ(value.String(), "");

    // Units that are no code point, and an invalid UTF-8 byte, become U+FFFD.
    value = L"\xD800!";
    EXPECT_STREQ(value.String(), "\xEF\xBF\xBD!");
    PString invalid("\xFF"
                    "a");
    // The invalid byte takes up one replacement character, and decoding resumes at the next byte,
    // so 'a' is kept.
    EXPECT_STREQ(invalid.WideText(), L"\xFFFD"
                                     L"a");

    wchar_t const caller[] = L"temp";
    PStringTemp temp(caller);
    EXPECT_EQ(FlagsOf(temp), 0x60);
    // As long as no conversion is needed, the caller's own pointer comes back. UTF8Text() then
    // needs other storage, which is why caller still holds its wide text afterwards.
    EXPECT_EQ(temp.WideText(), caller);
    EXPECT_STREQ(temp.UTF8Text(), "temp");
    EXPECT_STREQ(caller, L"temp");
}

TEST(PStringKinds, WorkThroughABaseReference)
{
    PString64 value;
    PString& base = value;
    // Through the base reference the static type no longer tells the capacity, so the 62
    // characters stay inline only because the operation reads it from the object's flag bits.
    base = Text(62).c_str();
    // The checks use value rather than base, since IsInline depends on the size of the static
    // type.
    EXPECT_TRUE(IsInline(value));
    base += "x";
    EXPECT_FALSE(IsInline(value));
    // Short text set from outside drops the block and returns to the inline area.
    base.SetText("short", -1);
    EXPECT_TRUE(IsInline(value));
    PString const forty(Text(40).c_str());
    base = forty; // copied, so inline in the wider kind
    EXPECT_TRUE(IsInline(value));
    EXPECT_EQ(FlagsOf(value), 3);

    PString128 assigned;
    // The two kinds differ, so this assignment goes by the text length, and 40 characters fit
    // inline here as well.
    assigned = value;
    EXPECT_TRUE(IsInline(assigned));
    EXPECT_STREQ(assigned.String(), Text(40).c_str());
}

} // namespace
