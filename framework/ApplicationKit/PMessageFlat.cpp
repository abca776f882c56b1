// The flat form of a PMessage: one contiguous block, written in native
// (little-endian) order and read in either order.
//
// Block: magic 'PMSG', total size, what, items, terminator (a zero word).
// Item:  data length, type code, name block size N, the name NUL-padded to N
//        bytes, the value padded to a multiple of 4 (for a nested message its
//        own complete block).
//
// Empty values. A data length of 0 also ends the block, so a reader that
// stops at the first zero word drops an empty field and everything after it.
// Here a zero word starts an empty item when a whole item header follows it
// inside the block: a name block size of at least 4 and a NUL within the name
// bytes, all before the block's end. Anything else after a zero word (the end
// of the block, the zeroed tail Flatten writes, or leftover bytes behind an
// old writer's terminator) makes it the terminator. Blocks without empty
// fields are written exactly as before.
//
// The reader never trusts the block: the total size in the header bounds the
// block (it must lie within the bytes given), and every length is checked
// against the bytes left before it is used. Nested messages deeper than
// kMaxFlatDepth are refused, so recursion stays bounded.

#include "framework/ApplicationKit/PMessage.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace
{

constexpr std::size_t kItemHeaderSize = 12;

std::uint64_t Padded(std::uint64_t size) noexcept
{
    return (size + 3) & ~std::uint64_t(3);
}

// The name with its NUL, rounded up to a multiple of 4 (at most 32 bytes).
std::uint32_t NameBlockSize(char const* name) noexcept
{
    return static_cast<std::uint32_t>((std::strlen(name) + 4) & ~std::size_t(3));
}

void Put32(std::uint8_t* out, std::uint32_t value) noexcept
{
    std::memcpy(out, &value, sizeof value);
}

std::uint32_t Get32(std::uint8_t const* in) noexcept
{
    std::uint32_t value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// Width of the numbers a value of this type is made of, for byte reversal;
// 0 for types kept as they are.
std::size_t SwapWidth(std::uint32_t type) noexcept
{
    switch (type) {
    case kTypeInt16:
    case kTypeUInt16:
        return 2;
    case kTypeInt32:
    case kTypeUInt32:
    case kTypeFloat:
    case kTypePoint: // two 4-byte coordinates
    case kTypeRect:  // four 4-byte edges
        return 4;
    case kTypeInt64:
    case kTypeUInt64:
    case kTypeDouble:
    case kTypeOffset:
        return 8;
    default:
        return 0;
    }
}

// Reverses every whole group of `width` bytes; a partial group at the end of
// an odd-sized value is left alone.
void ReverseGroups(std::uint8_t* bytes, std::size_t size, std::size_t width) noexcept
{
    if (width < 2)
        return;
    for (std::size_t start = 0; start + width <= size; start += width)
        std::reverse(bytes + start, bytes + start + width);
}

} // namespace

bool PMessage::MeasureFlat(int depth, std::uint64_t& size) const
{
    bool ok = true;
    size = kFlatMinimumSize;
    for (data_item const& item : fFields) {
        std::uint64_t length = item.fSize;
        if (item.fType == kTypeMessage) {
            ok = item.Message()->MeasureFlat(depth + 1, length) && ok;
            ok = ok && depth + 1 <= kMaxFlatDepth;
        }
        size += kItemHeaderSize + NameBlockSize(item.fName) + Padded(length);
    }
    return ok && size <= UINT32_MAX;
}

std::size_t PMessage::FlattenedSize() const
{
    std::uint64_t size = 0;
    (void)MeasureFlat(0, size);
    return static_cast<std::size_t>(size);
}

std::size_t PMessage::WriteFlat(std::uint8_t* out, std::uint32_t headerSize) const
{
    Put32(out, kFlatMagic);
    Put32(out + 4, headerSize);
    Put32(out + 8, what);
    std::size_t offset = 12;
    for (data_item const& item : fFields) {
        std::uint64_t length = item.fSize;
        if (item.fType == kTypeMessage)
            (void)item.Message()->MeasureFlat(0, length);
        const std::size_t nameLength = std::strlen(item.fName);
        const std::uint32_t nameBlock = NameBlockSize(item.fName);
        Put32(out + offset, static_cast<std::uint32_t>(length));
        Put32(out + offset + 4, item.fType);
        Put32(out + offset + 8, nameBlock);
        offset += kItemHeaderSize;
        std::memcpy(out + offset, item.fName, nameLength);
        std::memset(out + offset + nameLength, 0, nameBlock - nameLength);
        offset += nameBlock;
        if (item.fType == kTypeMessage)
            item.Message()->WriteFlat(out + offset, static_cast<std::uint32_t>(length));
        else if (length > 0)
            std::memcpy(out + offset, item.Data(), length);
        const std::uint64_t padded = Padded(length);
        std::memset(out + offset + length, 0, padded - length);
        offset += padded;
    }
    Put32(out + offset, 0);
    return offset + 4;
}

int PMessage::Flatten(void* block, std::uint32_t size) const
{
    if (block == nullptr || size < 12)
        return kStatusError;
    std::uint64_t needed = 0;
    if (!MeasureFlat(0, needed) || needed > (size & ~3u))
        return kStatusError;
    auto* out = static_cast<std::uint8_t*>(block);
    const std::size_t written = WriteFlat(out, size);
    // A zeroed tail cannot be taken for an empty item by the reader.
    std::memset(out + written, 0, size - written);
    return kStatusOk;
}

int PMessage::Flatten(PBuffer& buffer) const
{
    std::uint64_t needed = 0;
    if (!MeasureFlat(0, needed))
        return kStatusError;
    const std::int64_t start = buffer.Position();
    const std::int64_t end = start + static_cast<std::int64_t>(needed);
    if (end > INT_MAX || buffer.MakeAvailable(static_cast<int>(end)) != kStatusOk ||
        buffer.Data() == nullptr)
        return kStatusError;
    WriteFlat(buffer.Data() + start, static_cast<std::uint32_t>(needed));
    buffer.SetPosition(static_cast<int>(end));
    return kStatusOk;
}

int PMessage::ReadFlat(std::uint8_t const* block, std::size_t length, int depth, PMessage& out,
                       std::size_t& consumed)
{
    if (block == nullptr || length < kFlatMinimumSize)
        return kStatusError;
    bool swapped;
    const std::uint32_t magic = Get32(block);
    if (magic == kFlatMagic)
        swapped = false;
    else if (magic == __builtin_bswap32(kFlatMagic))
        swapped = true;
    else
        return kStatusError;
    auto word = [&](std::size_t offset) {
        const std::uint32_t value = Get32(block + offset);
        return swapped ? __builtin_bswap32(value) : value;
    };

    const std::uint32_t total = word(4);
    if (total < kFlatMinimumSize || total > length)
        return kStatusError;
    const std::size_t end = total;

    // See the file comment: a zero data length followed by a whole item
    // header is an empty value, otherwise the terminator.
    auto startsEmptyItem = [&](std::size_t offset) {
        if (end - offset < kItemHeaderSize)
            return false;
        const std::size_t nameBlock = word(offset + 8) & ~3u;
        if (nameBlock < 4 || nameBlock > end - offset - kItemHeaderSize)
            return false;
        return std::memchr(block + offset + kItemHeaderSize, 0, nameBlock) != nullptr;
    };

    out.what = word(8);
    std::size_t offset = 12;
    for (;;) {
        // Invariant: offset <= end.
        if (end - offset < 4)
            return kStatusError; // no terminator
        const std::uint32_t dataLength = word(offset);
        if (dataLength == 0 && !startsEmptyItem(offset)) {
            consumed = end;
            return kStatusOk;
        }
        if (end - offset < kItemHeaderSize)
            return kStatusError;
        const std::uint32_t type = word(offset + 4);
        const std::size_t nameBlock = word(offset + 8) & ~3u;
        std::size_t valueOffset = offset + kItemHeaderSize;
        if (nameBlock > end - valueOffset)
            return kStatusError;
        // The first 31 bytes of the name, up to its NUL.
        char name[data_item::kMaxNameLength + 1] = {};
        auto const* nameBytes = reinterpret_cast<char const*>(block + valueOffset);
        std::memcpy(name, nameBytes,
                    strnlen(nameBytes, std::min<std::size_t>(nameBlock, data_item::kMaxNameLength)));
        valueOffset += nameBlock;
        const std::uint64_t padded = Padded(dataLength);
        if (padded > end - valueOffset)
            return kStatusError;
        std::uint8_t const* value = block + valueOffset;

        if (type == kTypeMessage) {
            if (depth >= kMaxFlatDepth)
                return kStatusError;
            auto nested = std::make_unique<PMessage>();
            std::size_t nestedConsumed = 0;
            if (ReadFlat(value, dataLength, depth + 1, *nested, nestedConsumed) != kStatusOk)
                return kStatusError;
            out.fFields.AddItem(MakeMessageItem(name, nested.release(), kNestedAddedSize));
        } else {
            data_item item = MakeItem(name, type, dataLength, value);
            if (swapped)
                ReverseGroups(static_cast<std::uint8_t*>(item.Data()), item.fSize,
                              SwapWidth(type));
            out.fFields.AddItem(item);
        }
        offset = valueOffset + padded;
    }
}

int PMessage::Unflatten(void const* block, std::size_t length)
{
    // Parse into a fresh message so that a failure leaves this one as it was.
    PMessage fresh;
    std::size_t consumed = 0;
    if (ReadFlat(static_cast<std::uint8_t const*>(block), length, 0, fresh, consumed) !=
        kStatusOk)
        return kStatusError;
    what = fresh.what;
    std::swap(fFields, fresh.fFields);
    return kStatusOk;
}

int PMessage::Unflatten(PBuffer& buffer)
{
    if (buffer.Data() == nullptr || buffer.Remaining() <= 0)
        return kStatusError;
    PMessage fresh;
    std::size_t consumed = 0;
    if (ReadFlat(buffer.Data() + buffer.Position(), static_cast<std::size_t>(buffer.Remaining()),
                 0, fresh, consumed) != kStatusOk)
        return kStatusError;
    what = fresh.what;
    std::swap(fFields, fresh.fFields);
    buffer.SetPosition(buffer.Position() + static_cast<int>(consumed));
    return kStatusOk;
}
