/*
 * Implements a byte string that keeps short text inside the object, longer text in a malloc block,
 * or just points at text owned elsewhere; flag bits in the first data byte tell these forms apart
 * and mark a block as wide text. Most writes go through SetText, Append or AdoptBlock, which
 * decide where the result lives, while the editing calls first pass through WritableText so that
 * outside text is copied before it is changed. Reads work on String() up to the terminator, and
 * lengths and offsets count bytes. The const editing methods build a new value, often by way of a
 * std::string, and leave the original as it was. UTF8Text and WideText convert the stored form in
 * place, so pointers taken earlier can go stale.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/PNumberFormat.h"
#include "framework/UtilityKit/TArray.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The length cap as a size_t, so that it mixes with strlen results and std::min without signed
// conversions. Clamping to it keeps lengths within what the int parameters and the 32-bit size
// field can carry.
constexpr std::size_t kMax = static_cast<std::size_t>(PString::kMaxLength);

[[noreturn]] void OutOfMemory()
{
    // Going on would write through a null block.
    std::fputs("fatal: PString allocation failed\n", stderr);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Blocks come from malloc or calloc because ReleaseStorage and the destructor give them back with
// std::free; memory from new must not reach AdoptBlock. A failed allocation ends the process, so
// callers do not test for null, and the noexcept methods may allocate without throwing.
char* NewBlock(std::size_t size)
{
    void* block = std::malloc(size);
    if (block == nullptr)
        OutOfMemory();
    return static_cast<char*>(block);
}

// Zero-filled, for blocks with room beyond the text: every byte of a heap
// block stays initialised, so a same-kind copy may copy the whole block.
char* NewZeroedBlock(std::size_t size)
{
    void* block = std::calloc(size, 1);
    if (block == nullptr)
        OutOfMemory();
    return static_cast<char*>(block);
}

// Tells whether a pointer falls into a storage range. The addresses are compared as integers
// because ordering pointers to unrelated objects is unspecified. With a start of 100 and a size of
// 16, 115 is inside and 116 is not; testing p >= s first keeps the subtraction from wrapping.
bool Within(void const* pointer, void const* start, std::size_t size)
{
    auto const p = reinterpret_cast<std::uintptr_t>(pointer);
    auto const s = reinterpret_cast<std::uintptr_t>(start);
    return p >= s && p - s < size;
}

// ASCII-only folding. The C library's tolower and strcasecmp follow the
// process locale, which a host application may set to a single-byte code
// page; that would change bytes of multi-byte UTF-8 characters.
unsigned char FoldLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char FoldUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Compares bytes as unsigned values after ASCII folding, so the sign of the result also orders
// non-ASCII bytes above ASCII ones. At most count bytes of either text are read.
int CompareFolded(char const* a, char const* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        int const ca = FoldLower(static_cast<unsigned char>(a[i]));
        int const cb = FoldLower(static_cast<unsigned char>(b[i]));
        // Equal zero bytes end the loop with a result of 0. Without this test the unbounded
        // overload below would run past both terminators.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

// The largest size_t serves as "no limit"; the comparison then ends at the first difference or at
// the common terminator.
int CompareFolded(char const* a, char const* b)
{
    return CompareFolded(a, b, static_cast<std::size_t>(-1));
}

// Accepts both FEFF and FFFE in the low 16 bits. The wide setters use it to skip one leading mark,
// so a second mark would stay in the text.
bool IsBom(wchar_t unit)
{
    auto const low = static_cast<std::uint32_t>(unit) & 0xFFFFu;
    return low == 0xFEFFu || low == 0xFFFEu;
}

// UTF-32 to UTF-8 independent of the locale. Units that are no code point
// (surrogates, beyond U+10FFFF) become U+FFFD. With a null output only
// measures. At most 4 bytes per unit.
std::size_t EncodeUtf8(wchar_t const* units, std::size_t count, char* out)
{
    std::size_t length = 0;
    // Counts a byte whether or not it is stored, so the measuring pass and the writing pass follow
    // the same path and cannot disagree about the length.
    auto put = [&](std::uint32_t byte) {
        if (out != nullptr)
            out[length] = static_cast<char>(byte);
        ++length;
    };
    for (std::size_t i = 0; i < count; ++i) {
        auto cp = static_cast<std::uint32_t>(units[i]);
        // A negative wchar_t turns into a very large unsigned number in the cast above and is
        // caught here as well.
        if (cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu))
            cp = 0xFFFDu;
        if (cp < 0x80u) {
            put(cp);
        } else if (cp < 0x800u) {
            put(0xC0u | (cp >> 6));
            put(0x80u | (cp & 0x3Fu));
        } else if (cp < 0x10000u) {
            // Three-byte form. U+20AC gives E2 (20AC >> 12 is 2), then 82 (the middle six bits are
            // 2), then AC (the low six bits are 2C).
            put(0xE0u | (cp >> 12));
            put(0x80u | ((cp >> 6) & 0x3Fu));
            put(0x80u | (cp & 0x3Fu));
        } else {
            put(0xF0u | (cp >> 18));
            put(0x80u | ((cp >> 12) & 0x3Fu));
            put(0x80u | ((cp >> 6) & 0x3Fu));
            put(0x80u | (cp & 0x3Fu));
        }
    }
    return length;
}

// UTF-8 to UTF-32. A byte that does not start a well-formed sequence becomes
// one U+FFFD, so there are never more units than bytes.
std::size_t DecodeUtf8(unsigned char const* text, std::size_t length, wchar_t* out)
{
    std::size_t count = 0;
    std::size_t i = 0;
    // Each turn writes one unit and advances by at least one byte, so an output with room for
    // length units is enough. No terminator is written; WideText gets its terminator from a
    // zero-filled block.
    while (i < length) {
        unsigned const lead = text[i];
        std::uint32_t cp = 0xFFFDu;
        std::size_t size = 1;
        std::size_t need = 0;
        // The smallest code point that really needs this many bytes. It rejects overlong forms: E0
        // 80 80 decodes to 0, which is below 0x800, so its three bytes become three U+FFFD.
        std::uint32_t min = 0;
        if (lead < 0x80u) {
            cp = lead;
        } else if (lead >= 0xC2u && lead <= 0xDFu) {
            need = 1, min = 0x80u, cp = lead & 0x1Fu;
        } else if (lead >= 0xE0u && lead <= 0xEFu) {
            need = 2, min = 0x800u, cp = lead & 0x0Fu;
        } else if (lead >= 0xF0u && lead <= 0xF4u) {
            need = 3, min = 0x10000u, cp = lead & 0x07u;
        }
        if (need > 0) {
            // The whole sequence must lie inside the text before a continuation byte is read. A
            // lead byte cut off at the end becomes U+FFFD.
            bool valid = i + need < length;
            for (std::size_t k = 1; valid && k <= need; ++k) {
                unsigned const next = text[i + k];
                valid = (next & 0xC0u) == 0x80u;
                // Adds six payload bits per step. For E2 82 AC the value goes from 2 to 82 to 20AC
                // in hexadecimal.
                cp = (cp << 6) | (next & 0x3Fu);
            }
            // On failure size stays 1, so decoding resumes at the very next byte and a good
            // character right after a broken sequence is not swallowed.
            if (valid && cp >= min && cp <= 0x10FFFFu && (cp < 0xD800u || cp > 0xDFFFu))
                size = need + 1;
            else
                cp = 0xFFFDu;
        }
        out[count++] = static_cast<wchar_t>(cp);
        i += size;
    }
    return count;
}

} // namespace

// --- storage -------------------------------------------------------------

char* PString::InlineText() noexcept
{
    // See String(): the wider kinds continue past this class's bytes.
    return reinterpret_cast<char*>(this) + 1;
}

// The pointer is kept as raw bytes from offset 8 on, and memcpy stores it without alignment or
// aliasing concerns. The inline text starts at byte 1 and shares these bytes, so setting the
// pointer destroys longer inline text.
void PString::SetPointer(char const* pointer) noexcept
{
    std::memcpy(fData + 8, &pointer, sizeof pointer);
}

// The block size in bytes, terminator and spare room included, at offset 4. It shares its bytes
// with the inline text just as the pointer does.
void PString::SetHeapSize(std::int32_t size) noexcept
{
    std::memcpy(fData + 4, &size, sizeof size);
}

// Frees an owned block and drops an outside reference: afterwards the value
// is an empty inline value of its kind.
void PString::ReleaseStorage() noexcept
{
    if (OwnsBlock())
        std::free(Pointer());
    // The capacity bits describe the kind of the object rather than its content, so they survive
    // while the heap, outside and wide flags are dropped.
    fData[0] &= kCapacityMask;
    SetHeapSize(0);
    SetPointer(nullptr);
    // Clearing size and pointer does not touch byte 1, where the inline text begins, so the
    // terminator is written on its own.
    InlineText()[0] = '\0';
}

// The caller has freed or handed on the previous storage.
void PString::AdoptBlock(char* block, std::size_t size) noexcept
{
    // This also clears the outside and wide flags. Callers that store wide text must therefore set
    // kWideFlag after this call, not before it.
    fData[0] = static_cast<std::uint8_t>((fData[0] & kCapacityMask) | kHeapFlag);
    SetHeapSize(static_cast<std::int32_t>(size));
    SetPointer(block);
}

// The gate for in-place edits: outside text is first copied into own storage, so the const_cast
// does not lead to writes into someone else's memory. The pointer holds until the storage is next
// replaced.
char* PString::WritableText()
{
    MakeLocalCopyFromExternalString();
    return const_cast<char*>(String());
}

// Builds the result of the + operators. The first text has priority under the cap and the second
// gets what is left. A non-empty result goes to a heap block of exact size, however short it is.
PString PString::Joined(char const* first, std::size_t firstLength, char const* second,
                        std::size_t secondLength)
{
    PString result;
    firstLength = std::min(firstLength, kMax);
    secondLength = std::min(secondLength, kMax - firstLength);
    if (firstLength + secondLength == 0)
        return result;
    std::size_t const size = firstLength + secondLength + 1;
    char* block = NewBlock(size);
    std::memcpy(block, first, firstLength);
    std::memcpy(block + firstLength, second, secondLength);
    block[size - 1] = '\0';
    result.AdoptBlock(block, size);
    return result;
}

// --- construction --------------------------------------------------------

PString::PString(char const* text, int length) : fData{}
{
    SetText(text, length);
}

// Goes through c_str() and a negative length, so a zero byte inside the std::string ends the text
// there.
PString::PString(std::string const& text) : fData{}
{
    SetText(text.c_str(), -1);
}

// Copies the text rather than the storage form, so a copy of a value that refers to outside text
// owns its characters.
PString::PString(PString const& other) : fData{}
{
    CopyTextFrom(other, 0);
}

PString::PString(PString const& other, int offset) : fData{}
{
    CopyTextFrom(other, offset);
}

PString::PString(PString&& other) noexcept : fData{}
{
    MoveFrom(other);
}

// Reserves room ahead of the text. A length of 10 with "abc" gives an 11-byte block holding "abc"
// and room for 7 more characters. At most length characters are taken from the text, and a null
// text leaves the reserved block empty.
PString::PString(int length, char const* text) : fData{}
{
    if (length <= 0)
        return;
    std::size_t const capacity = std::min(static_cast<std::size_t>(length), kMax);
    char* block = NewZeroedBlock(capacity + 1);
    if (text != nullptr)
        std::memcpy(block, text, strnlen(text, capacity));
    // The terminator is already there: the block is zero-filled and one byte larger than the text
    // can be.
    AdoptBlock(block, capacity + 1);
}

PString::PString(wchar_t const* text, int count) : fData{}
{
    SetWide(text, count);
}

// Outside text is left alone, since this value does not own it.
PString::~PString()
{
    if (OwnsBlock())
        std::free(Pointer());
}

// Precondition for the helpers below: a freshly constructed (empty inline)
// value.
void PString::CopyTextFrom(PString const& other, int offset)
{
    // For "hello", an offset of 2 copies "llo", a negative offset copies everything, and an offset
    // of 9 is held at 5 and copies nothing.
    char const* text = other.String();
    std::size_t const length = std::strlen(text);
    // An offset past the end gives the empty text instead of reading beyond
    // the other's terminator.
    std::size_t const skip = offset < 1 ? 0 : std::min(static_cast<std::size_t>(offset), length);
    std::size_t const count = std::min(length - skip, kMax);
    // Strictly less, because the terminator needs a byte as well: with a capacity of 15, at most
    // 14 characters stay inline.
    if (count < static_cast<std::size_t>(InlineCapacity())) {
        std::memcpy(InlineText(), text + skip, count);
        InlineText()[count] = '\0';
        return;
    }
    char* block = NewBlock(count + 1);
    std::memcpy(block, text + skip, count);
    block[count] = '\0';
    AdoptBlock(block, count + 1);
}

// Duplicates an owned block byte for byte, so spare room and wide content carry over. Text without
// an owned block takes the ordinary copy path.
void PString::CopySameKind(PString const& other)
{
    if (!other.OwnsBlock()) {
        CopyTextFrom(other, 0);
        return;
    }
    auto const size = static_cast<std::size_t>(other.HeapSize());
    char* block = NewBlock(size);
    std::memcpy(block, other.Pointer(), size);
    AdoptBlock(block, size);
    // AdoptBlock has just cleared the wide flag, so it is restored from the source here.
    fData[0] |= other.fData[0] & kWideFlag;
}

// Takes over a block or an outside reference without copying the text; inline text has to be
// copied. The target must hold no block of its own, because its old pointer is overwritten without
// being freed. The source ends up empty.
void PString::MoveFrom(PString& other) noexcept
{
    if (&other == this)
        return;
    if (other.OwnsBlock() || other.IsOutside()) {
        // Only the storage flags travel; the capacity bits of both objects stay, because their
        // inline sizes may differ.
        std::uint8_t const form = other.fData[0] & (kHeapFlag | kOutsideFlag | kWideFlag);
        fData[0] = static_cast<std::uint8_t>((fData[0] & kCapacityMask) | form);
        SetHeapSize(other.HeapSize());
        SetPointer(other.Pointer());
        // Cleared by hand: the block now belongs to this value.
        other.fData[0] &= kCapacityMask;
        other.SetHeapSize(0);
        other.SetPointer(nullptr);
        other.InlineText()[0] = '\0';
        return;
    }
    char const* text = other.String();
    std::size_t const length = std::min(std::strlen(text), kMax);
    // Text from a kind with a larger inline area goes to a heap block even when it would fit here.
    // Otherwise inline storage is used if text and terminator fit.
    if (other.InlineCapacity() > InlineCapacity() ||
        length >= static_cast<std::size_t>(InlineCapacity())) {
        char* block = NewBlock(length + 1);
        std::memcpy(block, text, length);
        block[length] = '\0';
        AdoptBlock(block, length + 1);
    } else {
        fData[0] &= kCapacityMask;
        std::memcpy(InlineText(), text, length);
        InlineText()[length] = '\0';
    }
    other.ReleaseStorage();
}

// Stores the units as they are, without conversion, and marks the value as wide. A negative count
// means up to the terminator. For a mark followed by "ab" and a count of 3, the mark is skipped,
// count drops to 2, and with 4-byte units the block takes 12 bytes.
void PString::SetWide(wchar_t const* text, int count)
{
    if (text == nullptr) {
        // A null text still gives a wide value, but an empty inline one. UTF8Text and WideText
        // treat that form separately.
        fData[0] |= kWideFlag;
        return;
    }
    // With a count of 0 the first unit need not exist, so it is not read.
    if (count != 0 && IsBom(text[0])) {
        ++text;
        if (count > 0)
            --count;
    }
    // An explicit count stops at the terminator as well: the units past it
    // need not exist.
    std::size_t units =
        count < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<std::size_t>(count));
    // Leaves room for the terminator, so that the block size in bytes stays within kMax.
    units = std::min(units, kMax / sizeof(wchar_t) - 1);
    std::size_t const size = (units + 1) * sizeof(wchar_t);
    char* block = NewBlock(size);
    std::memcpy(block, text, units * sizeof(wchar_t));
    std::memset(block + units * sizeof(wchar_t), 0, sizeof(wchar_t));
    AdoptBlock(block, size);
    fData[0] |= kWideFlag;
}

// Keeps the pointer alone, so the text must live for as long as this value refers to it. The flags
// are added without clearing old ones, which requires a freshly constructed value. A null text
// leaves the value empty.
void PString::SetOutside(char const* text, bool wide) noexcept
{
    if (text == nullptr)
        return;
    fData[0] |= kOutsideFlag | (wide ? kWideFlag : 0);
    SetHeapSize(0);
    SetPointer(text);
}

PStringTemp::PStringTemp(wchar_t const* text) noexcept
{
    SetOutside(reinterpret_cast<char const*>(text), true);
}

// --- assignment ----------------------------------------------------------

void PString::SetText(char const* text, int length)
{
    std::size_t const limit = length < 0 ? kMax : std::min(static_cast<std::size_t>(length), kMax);

    // A source inside this value's own storage (its heap block or its inline
    // bytes) is moved to the front in place. Its length is bounded by the
    // storage, so a length reaching past the block reads nothing beyond it.
    char* storage = nullptr;
    // Outside text is not counted as own storage, so storage stays null for it and the text is
    // copied below.
    std::size_t storageSize = 0;
    if (OwnsBlock()) {
        storage = Pointer();
        storageSize = static_cast<std::size_t>(HeapSize());
    } else if (!IsHeap() && !IsOutside()) {
        storage = InlineText();
        storageSize = static_cast<std::size_t>(InlineCapacity());
    }
    if (text != nullptr && storage != nullptr && Within(text, storage, storageSize)) {
        std::size_t const offset = static_cast<std::size_t>(text - storage);
        // One byte must remain for the terminator. In a 16-byte block a source at offset 0 may
        // have 15 characters, and one at offset 3 may have 13, the bytes from there to the end.
        std::size_t const room = storageSize - std::max<std::size_t>(offset, 1);
        std::size_t const count = strnlen(text, std::min(limit, room));
        // Source and target can overlap, which memcpy does not allow. The block keeps its size, so
        // the freed tail serves later appends.
        std::memmove(storage, text, count);
        storage[count] = '\0';
        fData[0] &= static_cast<std::uint8_t>(~kWideFlag);
        return;
    }

    // An outside text survives this: it is not ours to free.
    ReleaseStorage();
    if (text == nullptr)
        return;
    // With an explicit length the source may still end earlier; the copy
    // and its block are sized by what is really there.
    std::size_t const count = strnlen(text, limit);
    // The storage is empty by now, so text that fits goes inline even if the previous content
    // needed a block.
    if (count < static_cast<std::size_t>(InlineCapacity())) {
        std::memcpy(InlineText(), text, count);
        InlineText()[count] = '\0';
        return;
    }
    char* block = NewBlock(count + 1);
    std::memcpy(block, text, count);
    block[count] = '\0';
    AdoptBlock(block, count + 1);
}

// The test for the same object saves work. Another value that merely refers to text inside this
// block is handled by the in-place branch of SetText.
PString& PString::operator=(PString const& other)
{
    if (&other != this)
        SetText(other.String(), -1);
    return *this;
}

PString& PString::operator=(char const* text)
{
    SetText(text, -1);
    return *this;
}

PString& PString::operator=(PString&& other) noexcept
{
    if (&other == this)
        return *this;
    // An outside reference into our own block would dangle once the block is
    // freed; copy that text in place instead.
    if (other.IsOutside() && OwnsBlock() &&
        Within(other.Pointer(), Pointer(), static_cast<std::size_t>(HeapSize()))) {
        SetText(other.Pointer(), -1);
        other.ReleaseStorage();
        return *this;
    }
    // MoveFrom overwrites the storage fields without freeing anything, so the old block has to go
    // first.
    ReleaseStorage();
    MoveFrom(other);
    return *this;
}

// Converts to UTF-8, unlike the wide constructor, which keeps the units. Null and empty text, or a
// lone byte-order mark, give the empty value.
PString& PString::operator=(wchar_t const* text)
{
    if (text == nullptr) {
        ReleaseStorage();
        return *this;
    }
    if (IsBom(text[0]))
        ++text;
    // A unit can take four bytes, so a quarter of the cap keeps the encoded text within the cap.
    std::size_t const units = std::min(std::wcslen(text), kMax / 4);
    if (units == 0) {
        ReleaseStorage();
        return *this;
    }
    // Built before the old storage goes: the wide text may be our own.
    std::size_t const length = EncodeUtf8(text, units, nullptr);
    char* block = NewBlock(length + 1);
    EncodeUtf8(text, units, block);
    block[length] = '\0';
    ReleaseStorage();
    AdoptBlock(block, length + 1);
    return *this;
}

// The pointer is passed by value, so it stays usable after SetText has dropped the reference.
void PString::MakeLocalCopyFromExternalString()
{
    if (IsOutside())
        SetText(Pointer(), -1);
}

// --- appending and cutting -----------------------------------------------

// The appended text may lie in this value's own storage: in-place copies use
// memmove, and a new block is filled before the old one is freed.
void PString::Append(char const* text, std::size_t length, bool reuseBlock)
{
    char* current = WritableText();
    std::size_t const currentLength = std::strlen(current);
    // Cuts the addition so that the total stays within kMax; the inner min keeps the unsigned
    // subtraction from wrapping.
    length = std::min(length, kMax - std::min(currentLength, kMax));
    if (length == 0)
        return;
    std::size_t const joined = currentLength + length;
    bool const owned = OwnsBlock();
    if (owned ? (reuseBlock && joined < static_cast<std::size_t>(HeapSize()))
              : joined < static_cast<std::size_t>(InlineCapacity())) {
        std::memmove(current + currentLength, text, length);
        current[joined] = '\0';
        return;
    }
    char* block = NewBlock(joined + 1);
    std::memcpy(block, current, currentLength);
    std::memcpy(block + currentLength, text, length);
    block[joined] = '\0';
    if (owned)
        std::free(current);
    // Comes after both copies: for inline text this call overwrites the bytes that current, and
    // perhaps text, point to.
    AdoptBlock(block, joined + 1);
}

PString& PString::operator+=(char const* text)
{
    if (text != nullptr && text[0] != '\0')
        Append(text, std::strlen(text), true);
    return *this;
}

PString& PString::operator+=(PString const& other)
{
    // Measured before anything moves: other may be this value.
    char const* text = other.String();
    if (text[0] != '\0')
        Append(text, std::strlen(text), false);
    return *this;
}

// Appending a zero character leaves the text unchanged, since it merely rewrites the terminator.
PString& PString::operator+=(char c)
{
    char* current = WritableText();
    std::size_t const length = std::strlen(current);
    if (length >= kMax)
        return *this;
    bool const owned = OwnsBlock();
    if (owned ? length + 1 < static_cast<std::size_t>(HeapSize())
              : length + 1 < static_cast<std::size_t>(InlineCapacity())) {
        current[length] = c;
        current[length + 1] = '\0';
        return *this;
    }
    // Texts built a character at a time get room for 127 more.
    std::size_t const size = length + 129;
    char* block = NewZeroedBlock(size);
    std::memcpy(block, current, length);
    block[length] = c;
    if (owned)
        std::free(current);
    AdoptBlock(block, size);
    return *this;
}

PString PString::operator+(PString const& other) const
{
    return Joined(String(), std::strlen(String()), other.String(), std::strlen(other.String()));
}

PString PString::operator+(char const* text) const
{
    if (text == nullptr)
        text = "";
    return Joined(String(), std::strlen(String()), text, std::strlen(text));
}

// Cuts from the end: "hello" - 2 gives "hel". A negative count copies the whole text, and a count
// of at least the length gives the empty value.
PString PString::operator-(int count) const
{
    int const length = Length();
    if (count < 0)
        count = 0;
    if (count >= length)
        return PString();
    return PString(String(), length - count);
}

// Moves the terminator forward and keeps the block, so the room gained can be used by later
// appends. Cutting more than there is empties the text.
PString& PString::operator-=(int count)
{
    if (count < 0)
        return *this;
    char* current = WritableText();
    std::size_t const length = std::strlen(current);
    auto const cut = static_cast<std::size_t>(count);
    current[cut >= length ? 0 : length - cut] = '\0';
    return *this;
}

// Cuts as many characters as the text has without comparing them: "name.txt" less any
// four-character text is "name".
PString& PString::operator-=(char const* text)
{
    if (text != nullptr)
        *this -= static_cast<int>(strnlen(text, kMax));
    return *this;
}

// Drops the first character, not the last: "abc" becomes "bc". The empty text stays empty.
PString& PString::operator--()
{
    char* current = WritableText();
    std::size_t const length = std::strlen(current);
    if (length > 0)
        std::memmove(current, current + 1, length); // the terminator moves too
    return *this;
}

// --- tests ---------------------------------------------------------------

bool PString::operator==(PString const& other) const noexcept
{
    return std::strcmp(String(), other.String()) == 0;
}

// A null text counts as empty, so an empty value equals it.
bool PString::operator==(char const* text) const noexcept
{
    return std::strcmp(String(), text != nullptr ? text : "") == 0;
}

bool PString::operator<(PString const& other) const noexcept
{
    return std::strcmp(String(), other.String()) < 0;
}

bool PString::operator<<(PString const& prefix) const noexcept
{
    return *this << prefix.String();
}

// Tests for a prefix. An empty or null prefix gives false, although by the usual definition each
// text begins with the empty one; BeginsWith follows the same rule in both case modes.
bool PString::operator<<(char const* prefix) const noexcept
{
    if (prefix == nullptr || prefix[0] == '\0')
        return false;
    // strncmp stops at our terminator, so a longer prefix reads nothing past it.
    return std::strncmp(String(), prefix, std::strlen(prefix)) == 0;
}

bool PString::operator>>(PString const& suffix) const noexcept
{
    return *this >> suffix.String();
}

bool PString::operator>>(char const* suffix) const noexcept
{
    if (suffix == nullptr || suffix[0] == '\0')
        return false;
    std::size_t const length = std::strlen(String());
    std::size_t const count = std::strlen(suffix);
    // The length test comes first, because length - count would wrap for a suffix longer than the
    // text.
    return count <= length && std::strcmp(String() + length - count, suffix) == 0;
}

// strstr finds the empty text in any text, so an empty part gives true here, unlike the prefix and
// suffix tests.
bool PString::operator/(PString const& part) const noexcept
{
    return std::strstr(String(), part.String()) != nullptr;
}

bool PString::operator/(char const* part) const noexcept
{
    return part != nullptr && std::strstr(String(), part) != nullptr;
}

bool PString::operator/(char c) const noexcept
{
    // strchr would find the terminator.
    return c != '\0' && std::strchr(String(), c) != nullptr;
}

// Gives a pointer to the rest of the text from index on. For "abc", -1 gives "abc", 3 gives the
// terminator, and 7 is pulled back to the last character, "c". The pointer is valid only while the
// storage stays unchanged.
char const* PString::operator[](int index) const noexcept
{
    int const length = Length();
    if (index < 0)
        index = 0;
    if (index > length)
        index = length > 0 ? length - 1 : 0;
    return String() + index;
}

bool PString::BeginsWith(PString const& prefix, bool caseSensitive) const noexcept
{
    if (caseSensitive)
        return *this << prefix;
    std::size_t const count = std::strlen(prefix.String());
    return count > 0 && count <= std::strlen(String()) &&
           CompareFolded(String(), prefix.String(), count) == 0;
}

bool PString::EndsWith(PString const& suffix, bool caseSensitive) const noexcept
{
    if (caseSensitive)
        return *this >> suffix;
    std::size_t const length = std::strlen(String());
    std::size_t const count = std::strlen(suffix.String());
    // Starting count bytes before the end, both texts reach their terminators together, so the
    // unbounded comparison is enough.
    return count > 0 && count <= length &&
           CompareFolded(String() + length - count, suffix.String()) == 0;
}

bool PString::Contains(PString const& part, bool caseSensitive) const noexcept
{
    if (caseSensitive)
        return *this / part;
    std::size_t const length = std::strlen(String());
    std::size_t const count = std::strlen(part.String());
    // Keeps the result for an empty part the same as in the case-sensitive branch.
    if (count == 0)
        return true;
    // Written as a sum because length - count would wrap for a part longer than the text; in that
    // case the loop does not run.
    for (std::size_t i = 0; i + count <= length; ++i) {
        if (CompareFolded(String() + i, part.String(), count) == 0)
            return true;
    }
    return false;
}

bool PString::Contains(char c, bool caseSensitive) const noexcept
{
    if (caseSensitive)
        return *this / c;
    if (c == '\0')
        return false;
    unsigned char const folded = FoldLower(static_cast<unsigned char>(c));
    for (char const* p = String(); *p != '\0'; ++p) {
        if (FoldLower(static_cast<unsigned char>(*p)) == folded)
            return true;
    }
    return false;
}

int PString::Compare(PString const& other, bool caseSensitive) const noexcept
{
    return caseSensitive ? std::strcmp(String(), other.String())
                         : CompareFolded(String(), other.String());
}

int PString::CompareCaseInsensitive(PString const& other) const noexcept
{
    return CompareFolded(String(), other.String());
}

bool PString::LessThanCaseInsensitive(PString const& other) const noexcept
{
    return CompareFolded(String(), other.String()) < 0;
}

bool PString::SameAsCaseInsensitive(PString const& other) const noexcept
{
    return CompareFolded(String(), other.String()) == 0;
}

// --- conversions ---------------------------------------------------------

// strtol and strtoll saturate on overflow and give 0 when no number begins
// the text.
std::int64_t PString::ToLong() const noexcept
{
    return std::strtol(String(), nullptr, 0);
}

std::int64_t PString::ToInt64() const noexcept
{
    return std::strtoll(String(), nullptr, 0);
}

float PString::ToFloat() const noexcept
{
    // A NaN fails both comparisons below and passes through the cast as a NaN.
    double const value = std::strtod(String(), nullptr);
    // Narrowing a double beyond the float range is undefined; saturate to
    // the infinities as the IEEE conversion would.
    if (value > static_cast<double>(FLT_MAX))
        return HUGE_VALF;
    if (value < -static_cast<double>(FLT_MAX))
        return -HUGE_VALF;
    return static_cast<float>(value);
}

double PString::ToDouble() const noexcept
{
    return std::strtod(String(), nullptr);
}

// Looks at single characters, not at their order: the empty text and "1-2" pass, while a space or
// a letter fails.
bool PString::IsValidInt() const noexcept
{
    for (char const* p = String(); *p != '\0'; ++p) {
        if (*p != '+' && *p != '-' && (*p < '0' || *p > '9'))
            return false;
    }
    return true;
}

bool PString::IsValidDouble() const noexcept
{
    for (char const* p = String(); *p != '\0'; ++p) {
        if (*p != '+' && *p != '-' && *p != '.' && (*p < '0' || *p > '9'))
            return false;
    }
    return true;
}

// Gives the last byte, which for a non-ASCII UTF-8 character is its final continuation byte. The
// empty text gives a zero character.
char PString::LastChar() const noexcept
{
    std::size_t const length = std::strlen(String());
    return length > 0 ? String()[length - 1] : '\0';
}

// Folding replaces bytes one for one, so the length and the block stay the same.
void PString::ToLower()
{
    _strlwr(WritableText());
}

void PString::ToUpper()
{
    _strupr(WritableText());
}

PString PString::LowerCase() const
{
    PString copy(*this);
    copy.ToLower();
    return copy;
}

PString PString::UpperCase() const
{
    PString copy(*this);
    copy.ToUpper();
    return copy;
}

char* _strlwr(char* text)
{
    if (text != nullptr) {
        for (char* p = text; *p != '\0'; ++p)
            *p = static_cast<char>(FoldLower(static_cast<unsigned char>(*p)));
    }
    return text;
}

char* _strupr(char* text)
{
    if (text != nullptr) {
        for (char* p = text; *p != '\0'; ++p)
            *p = static_cast<char>(FoldUpper(static_cast<unsigned char>(*p)));
    }
    return text;
}

// --- joining -------------------------------------------------------------

void PString::SetTo(TArray<PString> const& texts, PString const& separator)
{
    // Built aside and swapped in at the end: the array or the separator may
    // hold this very value.
    std::size_t const separatorLength = std::strlen(separator.String());
    // First pass, to size the block. In the example above it adds 1 + 2 twice and gets 6.
    std::size_t total = 0;
    for (PString const& text : texts)
        total += std::strlen(text.String()) + separatorLength;
    total = std::min(total, kMax);

    char* block = NewBlock(total + 1);
    std::size_t filled = 0;
    auto put = [&](char const* part) {
        // Limits each piece to the space left, so a result beyond the cap is cut at the cap
        // instead of overrunning the block.
        std::size_t const count = std::min(std::strlen(part), total - filled);
        std::memcpy(block + filled, part, count);
        filled += count;
    };
    for (PString const& text : texts) {
        put(text.String());
        put(separator.String());
    }
    block[filled] = '\0';

    // Short results are copied into the object and the working block is freed; longer ones hand
    // over the block itself.
    if (filled < static_cast<std::size_t>(InlineCapacity())) {
        SetText(block, -1);
        std::free(block);
        return;
    }
    ReleaseStorage();
    AdoptBlock(block, total + 1);
}

// --- date and time -------------------------------------------------------

namespace
{

// localtime_r rather than localtime: the latter returns storage shared by
// every thread.
bool LocalNow(std::tm& local)
{
    std::time_t const now = std::time(nullptr);
    return localtime_r(&now, &local) != nullptr;
}

} // namespace

PString PString::Date()
{
    std::tm local{};
    char buffer[80];
    if (!LocalNow(local))
        return PString();
    // strftime returns 0 when the result does not fit, and its buffer is then unspecified. Passing
    // the length makes that case an empty text without reading the buffer.
    std::size_t const length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return PString(buffer, static_cast<int>(length));
}

PString PString::Time()
{
    std::tm local{};
    char buffer[80];
    if (!LocalNow(local))
        return PString();
    // The %X form follows the process locale, so its layout and length can vary.
    std::size_t const length = std::strftime(buffer, sizeof buffer, "%X", &local);
    return PString(buffer, static_cast<int>(length));
}

PString PString::DateTime()
{
    std::tm local{};
    char buffer[80];
    if (!LocalNow(local))
        return PString();
    std::size_t const length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %X", &local);
    return PString(buffer, static_cast<int>(length));
}

// --- wide text -----------------------------------------------------------

char const* PString::UTF8Text()
{
    if (!IsWide())
        return String();
    if (!IsHeap() && !IsOutside()) {
        // Only an empty wide value lives inline.
        fData[0] &= static_cast<std::uint8_t>(~kWideFlag);
        return String();
    }
    auto const* units = reinterpret_cast<wchar_t const*>(Pointer());
    // An owned block bounds the search for the terminator.
    std::size_t count =
        OwnsBlock() ? wcsnlen(units, static_cast<std::size_t>(HeapSize()) / 4) : std::wcslen(units);
    // Keeps the block size computed next within kMax.
    count = std::min(count, kMax / 4 - 1);
    // Four bytes is the most a unit can need, plus space for the terminator: 3 units give a
    // 16-byte block. The unused tail stays zero and ends the text.
    std::size_t const size = 4 * count + 4;
    char* block = NewZeroedBlock(size);
    EncodeUtf8(units, count, block);
    if (OwnsBlock())
        std::free(Pointer());
    // Also clears the wide flag, so later calls take the early return. An outside source is just
    // forgotten, not freed.
    AdoptBlock(block, size);
    return block;
}

// The counterpart of UTF8Text: decodes the bytes and leaves the value wide. Code that then reads
// the value through String() sees the bytes of the wide units, so UTF8Text has to be called before
// byte operations.
wchar_t const* PString::WideText()
{
    if (IsWide()) {
        if (IsHeap() || IsOutside())
            return reinterpret_cast<wchar_t const*>(Pointer());
        // An empty inline value has one zero byte, which is no wide terminator. It therefore goes
        // on through the conversion and gets a zero-filled 4-byte block.
        fData[0] &= static_cast<std::uint8_t>(~kWideFlag);
    }
    char const* text = String();
    std::size_t const length = std::min(std::strlen(text), kMax / 4 - 1);
    // Decoding gives no more units than bytes, so four bytes per input byte plus the terminator
    // are enough.
    std::size_t const size = 4 * length + 4;
    char* block = NewZeroedBlock(size);
    DecodeUtf8(reinterpret_cast<unsigned char const*>(text), length,
               reinterpret_cast<wchar_t*>(block));
    // Waits until decoding is finished, since text points into the storage being released.
    ReleaseStorage();
    AdoptBlock(block, size);
    // Set last because AdoptBlock clears it.
    fData[0] |= kWideFlag;
    return reinterpret_cast<wchar_t const*>(block);
}

// --- formatting ----------------------------------------------------------

int _vscprintf(char const* format, std::va_list args)
{
    if (format == nullptr)
        return -1;
    std::va_list measure;
    // Measuring consumes a va_list, so it works on a copy and the caller can still use args for
    // the real pass. A negative result means a missing format or a formatting error.
    va_copy(measure, args);
    int const length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    return length;
}

// Measures first, then formats straight into inline storage or an exactly
// sized block; the bounded second pass cannot overflow even if it disagrees.
void PString::SetFormatted(char const* format, std::va_list args)
{
    // Happens before any argument is read, so the arguments must not point into this value's own
    // text.
    ReleaseStorage();
    int const measured = _vscprintf(format, args);
    // Covers both a failed measurement and an empty result; either way the value stays empty.
    if (measured <= 0)
        return;
    std::size_t const length = std::min(static_cast<std::size_t>(measured), kMax);
    if (length < static_cast<std::size_t>(InlineCapacity())) {
        // Runs in place of the block version below, not before it, so args is consumed once. The
        // size includes the terminator.
        std::vsnprintf(InlineText(), length + 1, format, args);
        return;
    }
    char* block = NewBlock(length + 1);
    int const written = std::vsnprintf(block, length + 1, format, args);
    if (written < 0)
        block[0] = '\0';
    AdoptBlock(block, length + 1);
}

PStringF::PStringF(char const* format, ...)
{
    std::va_list args;
    va_start(args, format);
    SetFormatted(format, args);
    va_end(args);
}

// A limit in wide characters. The buffer starts at 256 and grows fourfold, so 1048576 is reached
// exactly at the seventh try.
constexpr std::size_t kMaxWideFormatted = 1u << 20;

// Wide formats follow wide printf's conventions ("%ls" wide text, "%s"
// narrow text in the locale's encoding); the wide result becomes UTF-8.
// vswprintf cannot measure, so the buffer grows until the text fits.
PStringF::PStringF(wchar_t const* format, ...)
{
    if (format == nullptr)
        return;
    if (format[0] == L'\xFEFF')
        ++format; // a byte-order mark is not text
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // The list is started afresh for each try because vswprintf uses it up.
        std::va_list args;
        va_start(args, format);
        int const written = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (written >= 0) {
            *this = buffer.data();
            return;
        }
        // -1 also means an argument that cannot be converted, so growing
        // stops at a million characters: the value stays empty.
        if (buffer.size() >= kMaxWideFormatted)
            return;
        buffer.resize(buffer.size() * 4);
    }
}

// --- searching -----------------------------------------------------------

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// Bytes 1 to 32; the terminator is no white space.
bool IsWhiteSpace(char c)
{
    auto const b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

// Bounds a length before it becomes an int and copies that part into a new value; most extracting
// methods end here.
PString Slice(char const* text, std::size_t length)
{
    return PString(text, static_cast<int>(std::min(length, kMax)));
}

// Appends without ever growing past the longest value, so a replacement
// that multiplies a long text cannot overflow the int lengths.
void AppendCapped(std::string& out, char const* text, std::size_t length)
{
    if (out.size() >= kMax)
        return;
    out.append(text, std::min(length, kMax - out.size()));
}

// Left to right; the search resumes after each inserted replacement, so a
// replacement that contains the old text is never replaced again.
std::string Replaced(char const* text, char const* oldText, char const* newText)
{
    std::size_t const oldLength = std::strlen(oldText);
    std::size_t const newLength = std::strlen(newText);
    std::string out;
    char const* position = text;
    for (;;) {
        char const* found = std::strstr(position, oldText);
        if (found == nullptr)
            break;
        AppendCapped(out, position, static_cast<std::size_t>(found - position));
        AppendCapped(out, newText, newLength);
        position = found + oldLength;
    }
    AppendCapped(out, position, std::strlen(position));
    return out;
}

// Matches the pattern at the text's start; the matched length, or -1.
long MatchPattern(char const* text, char const* pattern)
{
    char const* t = text;
    for (char const* p = pattern; *p != '\0'; ++p) {
        char const code = *p;
        switch (code) {
        case '#':
            if (!IsDigit(*t))
                return -1;
            ++t;
            break;
        case '$':
            if (!IsUpper(*t) && !IsLower(*t))
                return -1;
            ++t;
            break;
        case '+':
            if (*t != '+' && *t != '-')
                return -1;
            ++t;
            break;
        case '?':
            if (*t == '\0')
                return -1;
            ++t;
            break;
        case 'A':
            if (!IsUpper(*t))
                return -1;
            ++t;
            break;
        case 'a':
            if (!IsLower(*t))
                return -1;
            ++t;
            break;
        case 'N':
        case 'n': {
            char const* digits = t;
            if (code == 'N' && (*digits == '+' || *digits == '-'))
                ++digits;
            if (!IsDigit(*digits))
                return -1;
            // Takes all digits there are and does not go back, so "n#" cannot match "12": n leaves
            // nothing for #.
            while (IsDigit(*digits))
                ++digits;
            t = digits;
            break;
        }
        case 'W':
            while (*t == ' ' || *t == '\t')
                ++t;
            break;
        default: {
            // A trailing backslash stands for itself.
            char literal = code;
            // Steps over the backslash only if a character follows; otherwise the loop's own ++p
            // would pass the pattern's terminator.
            if (code == '\\' && p[1] != '\0')
                literal = *++p;
            if (*t != literal)
                return -1;
            ++t;
            break;
        }
        }
    }
    return t - text;
}

} // namespace

int PString::LocateBeginning(PString const& other) const noexcept
{
    char const* text = String();
    char const* found = std::strstr(text, other.String());
    return found == nullptr ? -1 : static_cast<int>(found - text);
}

// The offset just behind the first occurrence: for "=" in "key=value" the beginning is 3 and the
// end is 4.
int PString::LocateEnd(PString const& other) const noexcept
{
    int const offset = LocateBeginning(other);
    return offset < 0 ? -1 : offset + other.Length();
}

// A zero character is reported as missing, because strchr would otherwise find the terminator.
int PString::LocateChar(char c) const noexcept
{
    if (c == '\0')
        return -1;
    char const* text = String();
    char const* found = std::strchr(text, c);
    return found == nullptr ? -1 : static_cast<int>(found - text);
}

int PString::LocateLastChar(char c) const noexcept
{
    if (c == '\0')
        return -1;
    char const* text = String();
    char const* found = std::strrchr(text, c);
    return found == nullptr ? -1 : static_cast<int>(found - text);
}

// Returns the leftmost piece of text that matches the pattern, or the empty value. An empty
// pattern matches nothing.
PString PString::LocateFormat(PString const& pattern) const
{
    char const* text = String();
    long const length = static_cast<long>(std::strlen(text));
    long const patternLength = static_cast<long>(std::strlen(pattern.String()));
    if (patternLength == 0)
        return PString();
    // The lengths are signed, so a pattern longer than the text makes the bound negative and the
    // loop does not run.
    for (long start = 0; start <= length - patternLength; ++start) {
        long const matched = MatchPattern(text + start, pattern.String());
        if (matched >= 0)
            return Slice(text + start, static_cast<std::size_t>(matched));
    }
    return PString();
}

int PString::Count(char c) const noexcept
{
    if (c == '\0')
        return 0;
    int count = 0;
    for (char const* p = String(); *p != '\0'; ++p)
        count += *p == c ? 1 : 0;
    return count;
}

// The length of the common beginning: "Hello" and "help" share 3 characters when case is ignored
// and none when it counts.
int PString::MatchingCharacters(PString const& other, bool caseSensitive) const noexcept
{
    char const* a = String();
    char const* b = other.String();
    int count = 0;
    // Stops at either terminator: a NUL never equals a non-NUL.
    while (a[count] != '\0' && b[count] != '\0') {
        bool const same = caseSensitive ? a[count] == b[count]
                                        : FoldLower(static_cast<unsigned char>(a[count])) ==
                                              FoldLower(static_cast<unsigned char>(b[count]));
        if (!same)
            break;
        ++count;
    }
    return count;
}

// --- extracting ----------------------------------------------------------

PString PString::UntilString(PString const& other, bool wholeWhenMissing) const
{
    int const offset = LocateBeginning(other);
    if (offset < 0)
        return wholeWhenMissing ? *this : PString();
    return Slice(String(), static_cast<std::size_t>(offset));
}

PString PString::FromString(PString const& other, bool wholeWhenMissing) const
{
    int const end = LocateEnd(other);
    if (end < 0)
        return wholeWhenMissing ? *this : PString();
    return PString(String() + end);
}

// For '=' in "key=value" this gives "key", or "key=" with includeChar. The last flag has the
// opposite sense to wholeWhenMissing above: false returns the whole text when the character is
// missing.
PString PString::UntilChar(char c, bool includeChar, bool emptyWhenMissing) const
{
    int const offset = LocateChar(c);
    if (offset < 0)
        return emptyWhenMissing ? PString() : *this;
    return Slice(String(), static_cast<std::size_t>(offset) + (includeChar ? 1 : 0));
}

PString PString::FromChar(char c, bool includeChar, bool emptyWhenMissing) const
{
    int const offset = LocateChar(c);
    if (offset < 0)
        return emptyWhenMissing ? PString() : *this;
    return PString(String() + offset + (includeChar ? 0 : 1));
}

// Splits at the last occurrence: "a/b/c" at '/' gives "a/b", or "a/b/" with includeChar, and
// FromLastChar gives "c" or "/c".
PString PString::UntilLastChar(char c, bool includeChar, bool emptyWhenMissing) const
{
    int const offset = LocateLastChar(c);
    if (offset < 0)
        return emptyWhenMissing ? PString() : *this;
    return Slice(String(), static_cast<std::size_t>(offset) + (includeChar ? 1 : 0));
}

PString PString::FromLastChar(char c, bool includeChar, bool emptyWhenMissing) const
{
    int const offset = LocateLastChar(c);
    if (offset < 0)
        return emptyWhenMissing ? PString() : *this;
    return PString(String() + offset + (includeChar ? 0 : 1));
}

// --- editing copies ------------------------------------------------------

PString PString::Replace(PString const& oldText, PString const& newText) const
{
    // An empty old text occurs everywhere; replacing it would never end.
    if (oldText.IsEmpty())
        return *this;
    std::string const out = Replaced(String(), oldText.String(), newText.String());
    return Slice(out.c_str(), out.size());
}

// Replaces byte by byte in a copy, so the length stays the same. A zero newChar means removal and
// goes to RemoveChar.
PString PString::ReplaceChar(char oldChar, char newChar) const
{
    PString result(*this);
    // The terminator is never replaced, and nothing is replaced by one:
    // that would cut the text short.
    if (oldChar == '\0' || newChar == '\0')
        return newChar == '\0' ? RemoveChar(oldChar) : result;
    for (char* p = result.WritableText(); *p != '\0'; ++p) {
        if (*p == oldChar)
            *p = newChar;
    }
    return result;
}

PString PString::ReplaceChar(char oldChar, PString const& newText) const
{
    if (oldChar == '\0')
        return *this;
    // Made into a one-character text so that the search for whole texts can be shared; the zero
    // character is refused above because it would give an empty search text.
    char const oldText[2] = {oldChar, '\0'};
    std::string const out = Replaced(String(), oldText, newText.String());
    return Slice(out.c_str(), out.size());
}

PString PString::RemoveChar(char c) const
{
    PString result(*this);
    if (c == '\0')
        return result;
    char* text = result.WritableText();
    // Closes the gaps within the copy. The write position is never ahead of the read position, so
    // nothing is overwritten before it is read.
    char* out = text;
    for (char const* p = text; *p != '\0'; ++p) {
        if (*p != c)
            *out++ = *p;
    }
    *out = '\0';
    return result;
}

PString PString::RemoveFirstChar(char c) const
{
    int const offset = LocateChar(c);
    return offset < 0 ? *this : Remove(offset, 1);
}

PString PString::Remove(PString const& part) const
{
    return Replace(part, PString());
}

// Removing 3 from offset 2 of "abcdef" gives "abf". A count past the end removes the rest, while a
// negative offset or one at or past the end changes nothing.
PString PString::Remove(int offset, int count) const
{
    char const* text = String();
    std::size_t const length = std::strlen(text);
    if (offset < 0 || count <= 0 || static_cast<std::size_t>(offset) >= length)
        return *this;
    std::size_t const start = static_cast<std::size_t>(offset);
    std::size_t const end = std::min(length, start + static_cast<std::size_t>(count));
    std::string out(text, start);
    out.append(text + end);
    return Slice(out.c_str(), out.size());
}

// Offsets outside the text are pulled to its start or end: "cd" at 2 in "abef" gives "abcdef". If
// the cap is reached, the part after the insertion is cut first.
PString PString::Insert(char const* text, int offset) const
{
    if (text == nullptr || text[0] == '\0')
        return *this;
    char const* current = String();
    std::size_t const length = std::strlen(current);
    std::size_t const at = offset <= 0 ? 0 : std::min(length, static_cast<std::size_t>(offset));
    std::string out(current, at);
    AppendCapped(out, text, std::strlen(text));
    AppendCapped(out, current + at, length - at);
    return Slice(out.c_str(), out.size());
}

// The ellipsis comes on top of the limit: "abcdefgh" cut to 5 gives "abcde...". A limit of 0 or
// less means no shortening at all.
PString PString::ShortenTo(int maxLength, bool stopAtLineBreak, bool addEllipsis) const
{
    if (maxLength <= 0)
        return *this;
    char const* text = String();
    std::size_t const length = std::strlen(text);
    std::size_t limit = static_cast<std::size_t>(maxLength);
    if (stopAtLineBreak) {
        // strcspn gives the full length when there is no break, and the limit then stays as it
        // was. "ab", a line break and "cdef" with a maximum of 5 gives "ab".
        std::size_t const lineBreak = std::strcspn(text, "\r\n");
        if (lineBreak < length && lineBreak < limit)
            limit = lineBreak;
    }
    if (limit >= length)
        return *this;
    PString result = Slice(text, limit);
    if (addEllipsis)
        result += "...";
    return result;
}

// Keeps the end instead: "abcdefgh" cut to 3 gives "...fgh", again with the dots beyond the limit.
PString PString::ShortenBeginning(int maxLength, bool addEllipsis) const
{
    if (maxLength <= 0)
        return *this;
    char const* text = String();
    std::size_t const length = std::strlen(text);
    std::size_t const limit = static_cast<std::size_t>(maxLength);
    if (limit >= length)
        return *this;
    PString result(addEllipsis ? "..." : "");
    result += text + (length - limit);
    return result;
}

// An offset equal to the length points at the terminator and gives the empty text; larger ones
// return before the pointer is formed.
PString PString::TrimBeginning(int offset) const
{
    char const* text = String();
    std::size_t const length = std::strlen(text);
    std::size_t const start = offset <= 0 ? 0 : static_cast<std::size_t>(offset);
    if (start > length)
        return PString();
    return PString(text + start);
}

// Removes one pair, and only if both quotes are there. A text that is a single quote has to be
// caught before the Slice call, where length - 2 would wrap.
PString PString::RemoveQuotes() const
{
    char const* text = String();
    std::size_t const length = std::strlen(text);
    if (length == 0 || text[0] != '"' || text[length - 1] != '"')
        return *this;
    if (length == 1)
        return PString();
    return Slice(text + 1, length - 2);
}

PString PString::RemoveLeadingWhiteSpace() const
{
    char const* text = String();
    // The terminator does not count as white space, so the loop stops at the end of a blank text.
    while (IsWhiteSpace(*text))
        ++text;
    return PString(text);
}

PString PString::RemoveTrailingWhiteSpace() const
{
    char const* text = String();
    std::size_t length = std::strlen(text);
    while (length > 0 && IsWhiteSpace(text[length - 1]))
        --length;
    return Slice(text, length);
}

// Raises the first letter after a break and lowers the others: "hELLO wORLD" becomes "Hello
// World". Punctuation and digits do not start a new word, so "foo-bar" becomes "Foo-bar".
PString PString::Capitalize() const
{
    PString result(*this);
    bool wordStart = true;
    for (char* p = result.WritableText(); *p != '\0'; ++p) {
        auto const b = static_cast<unsigned char>(*p);
        // Bytes from 128 up belong to multi-byte characters; they stay as they are and count as a
        // break.
        if (b <= 32 || b >= 128) {
            wordStart = true;
            continue;
        }
        *p = static_cast<char>(wordStart ? FoldUpper(b) : FoldLower(b));
        wordStart = false;
    }
    return result;
}

// --- editing in place ----------------------------------------------------

void PString::ReplaceInPlace(char const* oldText, char const* newText)
{
    if (oldText == nullptr || oldText[0] == '\0')
        return;
    // Built apart first: either text may lie inside this value.
    std::string const out = Replaced(String(), oldText, newText != nullptr ? newText : "");
    SetText(out.c_str(), static_cast<int>(std::min(out.size(), kMax)));
}

// A negative count takes the whole text, and a count beyond its end stops at the terminator. An
// owned block is replaced by one of exact size even if it has room.
void PString::Append(char const* text, int count)
{
    if (text == nullptr || count == 0)
        return;
    std::size_t const limit = count < 0 ? kMax : static_cast<std::size_t>(count);
    std::size_t const length = strnlen(text, limit);
    if (length > 0)
        Append(text, length, false);
}

// The test ignores case: ".jpg" turns "photo" into "photo.jpg" but leaves "photo.JPG" alone.
void PString::MakeEnding(char const* ending)
{
    if (ending == nullptr || ending[0] == '\0')
        return;
    if (!EndsWith(PStringTemp(ending), false))
        *this += PString(ending); // copied first: the ending may lie in this value
}

// --- checks --------------------------------------------------------------

bool PString::Validate(PStringFormat format) const noexcept
{
    for (char const* p = String(); *p != '\0'; ++p) {
        char const c = *p;
        bool const allowed = ((format & kFormatLowerCase) != 0 && IsLower(c)) ||
                             ((format & kFormatUpperCase) != 0 && IsUpper(c)) ||
                             ((format & kFormatDigits) != 0 && IsDigit(c)) ||
                             ((format & kFormatSpace) != 0 && c == ' ');
        if (!allowed)
            return false;
    }
    return true;
}

// --- number formats ------------------------------------------------------

namespace
{

// The display texts of values: widths and precisions of any length (held
// at the cap), '#', %a, and 'l' modifiers that widen integers, with the
// decimal point of the process locale, as printf writes them.
constexpr PNumberFormatRules kDataRules = {.alternateFlag = true,
                                           .hexFloats = true,
                                           .wideIntegers = true,
                                           .countDigits = 0,
                                           .localeDecimalPoint = true};

// Finds the codes that ask for percentages. FormatData and GetFormattedData share it, so both
// scale under the same condition.
bool HasPercentCode(char const* format)
{
    for (char const* code : {"%.3p", "%.2p", "%.1p", "%.0p"}) {
        if (std::strstr(format, code) != nullptr)
            return true;
    }
    return false;
}

} // namespace

PString PString::FormatData(float value, float second) const
{
    // Larger values get fewer decimals: 99.5 two, 250 one, 5000 none. The choice rests on the
    // first value before scaling and also applies to codes that print the second. A NaN fails the
    // comparisons and gets none.
    char const* adaptive = (value > -100.0f && value < 100.0f)     ? "%.2f"
                           : (value > -1000.0f && value < 1000.0f) ? "%.1f"
                                                                   : "%.0f";
    std::string format = String();
    for (char const* code : {"%.Af", "%.ALf", "%.AMf", "%.ANf"})
        format = Replaced(format.c_str(), code, adaptive);
    for (char const* code : {"%.3Lf", "%.3Mf", "%.3Nf"})
        format = Replaced(format.c_str(), code, "%.3f");
    float multiplier = 1.0f;
    if (HasPercentCode(format.c_str())) {
        // One percentage code anywhere in the format scales both values.
        multiplier = 100.0f;
        format = Replaced(format.c_str(), "%.3p", "%.3f");
        format = Replaced(format.c_str(), "%.2p", "%.2f");
        format = Replaced(format.c_str(), "%.1p", "%.1f");
        format = Replaced(format.c_str(), "%.0p", "%.0f");
    }

    PFormatArgument const arguments[2] = {PFormatArgument::Number(value * multiplier),
                                          PFormatArgument::Number(second * multiplier)};
    char text[256];
    std::size_t length = 0;
    int status =
        p_format_numbers(text, sizeof text, format.c_str(), arguments, 2, kDataRules, &length);
    // The stack buffer was too small. The reported length sizes a second buffer, with one more
    // byte for the terminator; if that try fails as well, the result is empty.
    if (status == kNumberFormatClipped) {
        std::string wide(length + 1, '\0');
        status = p_format_numbers(wide.data(), wide.size(), format.c_str(), arguments, 2,
                                  kDataRules, &length);
        return status == kNumberFormatOK ? Slice(wide.c_str(), length) : PString();
    }
    return status == kNumberFormatOK ? Slice(text, length) : PString();
}

// The way back from FormatData: with a percentage code in the format, "25.6%" is read as 25.6 and
// gives 0.256. atof ignores what follows the number, and a null text gives 0.
float PString::GetFormattedData(char const* text) const
{
    double number = text != nullptr ? std::atof(text) : 0.0;
    if (HasPercentCode(String()))
        number *= 0.01;
    return static_cast<float>(number);
}
