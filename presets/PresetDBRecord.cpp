// The preset record ('PRST', and the older 'Prst' that is still read), the
// compressed preset containers ('A100' files, 'B100' exchange), preset ids
// and the reading of buffers that hold containers and records.

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

// One budget for a whole read, shared by the nested levels, so that what a
// read may spend follows the size of its input: every record (a rough upper
// bound of its memory as a preset) and every container (the inflater's
// set-up and window, nested or empty, plus the bytes it inflates) is charged.
// A few bytes of nested empty containers would otherwise set up millions of
// inflaters for nothing. The floor covers any one preset file and every
// answer the preset repository server stores (its own figure of this cost
// stays below the floor); the limit keeps even a large input's presets
// within a fixed amount of memory.
struct PresetDB::ReadBudget {
    static constexpr std::uint64_t kFloor = 96ull << 20;
    static constexpr std::uint64_t kPerInputByte = 64;
    static constexpr std::uint64_t kLimit = 256ull << 20;
    static constexpr std::uint64_t kPresetCost = 1024;
    static constexpr std::uint64_t kItemCost = 512;
    static constexpr std::uint64_t kContainerCost = 64 * 1024;

    explicit ReadBudget(std::uint64_t inputBytes, std::atomic<bool> const* cancelFlag = nullptr)
        : total(std::min(kLimit, kFloor + kPerInputByte * inputBytes)), cancel(cancelFlag)
    {
    }

    const std::uint64_t total;
    std::atomic<bool> const* const cancel; // may be null
    std::uint64_t used = 0;

    bool Cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_acquire); }
    // True when the cost fits what is left, which it then takes.
    bool Take(std::uint64_t cost)
    {
        if (cost > total - used)
            return false;
        used += cost;
        return true;
    }
    std::uint64_t Left() const { return total - used; }
};

namespace
{

// A container inside a container ... deeper than this fails the read: the
// files we write hold one level, and the reader recurses once per level.
constexpr int kMaxContainerDepth = 4;
// A preset's property list holds nine known keys and whatever a newer
// version adds; a list claiming more is refused before it is read, which
// keeps a record from building thousands of items out of a few bytes each.
constexpr std::uint32_t kMaxPropertyItems = 256;
// Deflate cannot expand more than about 1032:1 (zlib's documented limit for
// a stream of maximal-length matches); the margin covers header and trailer.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateMargin = 64;
// Inflate output starts this big and doubles towards the bound, so that a
// container claiming a huge raw length costs only what it really produces.
constexpr std::size_t kInflateFirstBlock = 64 * 1024;

constexpr char const* kKeyName = "name";
constexpr char const* kKeyID = "id";
constexpr char const* kKeyFlags = "flgs";
constexpr char const* kKeyInstrument = "inst";
constexpr char const* kKeyTags = "tags";
constexpr char const* kKeyAuthor = "auth";
constexpr char const* kKeyNotes = "note";
constexpr char const* kKeyVersion = "vers";
constexpr char const* kKeyDateTime = "datetime";

constexpr char const* kDefaultName = "Default Preset";
constexpr char const* kNewPresetName = "New Preset";
constexpr char const* kOldFactoryAuthor = "Noriv";
constexpr char const* kFactoryAuthor = "Factory Preset";

bool IsIntegerType(std::uint32_t type)
{
    switch (type) {
    case DataItem::kDataInt8:
    case DataItem::kDataInt16:
    case DataItem::kDataInt32:
    case DataItem::kDataUInt32:
    case DataItem::kDataInt64:
    case DataItem::kDataUInt64:
        return true;
    default:
        return false;
    }
}

// --- Storing fields into the property list ---------------------------------------

// An existing item keeps its type and takes the new value, as long as that
// type can hold the value. An item of a type that cannot (a text where a
// number belongs, a 16-bit item for a 64-bit id) would drop or cut the field
// on every store; it is replaced by an item of the key's own type, in place.
void StoreText(Object& list, char const* key, PString const& value)
{
    DataItem* item = list.GetData(key);
    if (item != nullptr && item->BaseType() == DataItem::kDataString) {
        item->SetString(value);
        return;
    }
    list.AddData(new DataItem(value), key); // takes ownership
}

DataItem* NewNumberItem(std::uint32_t type, std::uint64_t value)
{
    switch (type) {
    case DataItem::kDataInt32:
        return new DataItem(static_cast<int>(static_cast<std::uint32_t>(value)));
    case DataItem::kDataUInt32:
        return new DataItem(static_cast<unsigned int>(value));
    default:
        return new DataItem(static_cast<unsigned long long>(value));
    }
}

// `type` is the key's type when added: 'LONG', 'ULNG' or 'ULLG'.
void StoreNumber(Object& list, char const* key, std::uint32_t type, std::uint64_t value)
{
    const bool wide = type == DataItem::kDataUInt64;
    if (DataItem* item = list.GetData(key)) {
        switch (item->BaseType()) {
        case DataItem::kDataInt64:
        case DataItem::kDataUInt64:
            item->SetUInt64(value);
            return;
        case DataItem::kDataInt32:
        case DataItem::kDataUInt32:
            if (!wide) {
                item->SetUInt32(static_cast<std::uint32_t>(value));
                return;
            }
            break;
        default:
            break;
        }
    }
    list.AddData(NewNumberItem(type, value), key); // takes ownership
}

// --- Reading fields out of the property list -------------------------------------

// An item of another kind counts as missing: the value field of a text item
// holds an address, which must never become a preset's id or flags.
PString TextOr(Object const& list, char const* key, char const* fallback)
{
    DataItem const* item = list.GetData(key);
    if (item == nullptr || item->BaseType() != DataItem::kDataString)
        return PString(fallback);
    return item->GetPString();
}

bool FindNumber(Object const& list, char const* key, std::uint64_t& value)
{
    DataItem const* item = list.GetData(key);
    if (item == nullptr || !IsIntegerType(item->BaseType()))
        return false;
    value = item->GetUInt64();
    return true;
}

std::uint64_t NumberOr(Object const& list, char const* key, std::uint64_t fallback)
{
    std::uint64_t value = fallback;
    (void)FindNumber(list, key, value);
    return value;
}

// --- Records ----------------------------------------------------------------------

bool PeekWord(PBuffer const& buffer, int offset, std::uint32_t& value)
{
    value = 0;
    if (buffer.Data() == nullptr || offset < 0 || buffer.Size() - offset < 4)
        return false;
    std::memcpy(&value, buffer.Data() + offset, 4);
    return true;
}

// The bytes of the data buffer that a record carries: [0, position), as for
// every buffer being written (a sound flattened into it leaves its growth
// reserve beyond the position).
int DataLength(PBuffer const& data)
{
    return data.Data() != nullptr ? data.Position() : 0;
}

// Reads the property list at the buffer's position into a fresh object. A
// record always carries a list (the writer writes an empty one explicitly),
// so a list that is absent or claims more items than a preset has fails.
bool ReadPropertyList(PBuffer& input, Object& list, std::uint32_t& items)
{
    if (!PeekWord(input, input.Position(), items) || items > kMaxPropertyItems)
        return false;
    return list.ObjectUnflatten(input) == 0;
}

// Reads one record into fresh objects. On failure the position is just past
// the tag (a record cut before its tag leaves it where it was), so that a
// reader resuming there always moves on.
int ReadRecord(Object& list, PBuffer& data, PBuffer& input, bool metadataOnly, std::uint32_t& items)
{
    if (input.Remaining() < 4)
        return -1;
    const int afterTag = input.Position() + 4;
    auto fail = [&] {
        input.SetPosition(afterTag);
        return -1;
    };

    std::uint32_t tag = 0;
    input -= tag;
    if (tag == PresetDB::kRecordTag) {
        if (input.Remaining() < 8)
            return fail();
        std::uint32_t metadataLength = 0; // not used by readers
        std::uint32_t dataLength = 0;
        input -= metadataLength;
        input -= dataLength;
        if (!ReadPropertyList(input, list, items))
            return fail();
        if (!metadataOnly) {
            // Checked before anything is copied: a length beyond the end
            // fails the record instead of taking what happens to follow.
            if (dataLength > static_cast<std::uint32_t>(input.Remaining()))
                return fail();
            input.GetBuffer(data, static_cast<int>(dataLength));
        }
        return 0;
    }
    if (tag == PresetDB::kOldRecordTag) {
        if (!ReadPropertyList(input, list, items))
            return fail();
        if (!metadataOnly)
            input.GetBuffer(data, input.Remaining());
        return 0;
    }
    return fail();
}

// Fills the preset from a record at the buffer's position; the preset
// changes only when the record was read whole.
int ReadPreset(PresetDB& database, SynthPreset& preset, PBuffer& input, bool metadataOnly,
               std::uint32_t& items)
{
    Object list;
    PBuffer data;
    if (ReadRecord(list, data, input, metadataOnly, items) != 0)
        return -1;

    Object& metadata = preset.metadata;
    p_merge_property_list(list, metadata);
    if (!metadataOnly)
        preset.data = std::move(data);

    preset.name = TextOr(metadata, kKeyName, kDefaultName);
    std::uint64_t id = 0;
    preset.id = FindNumber(metadata, kKeyID, id) ? id : database.GetUniquePresetID();
    // The hidden bit is never stored; one found in a file means nothing.
    preset.flags =
        static_cast<std::uint32_t>(NumberOr(metadata, kKeyFlags, SynthPreset::kFlagUser)) &
        ~SynthPreset::kFlagHidden;
    preset.instrument_type = static_cast<std::uint32_t>(NumberOr(metadata, kKeyInstrument, 0));
    preset.tags = NumberOr(metadata, kKeyTags, 0);
    preset.author = TextOr(metadata, kKeyAuthor, "");
    preset.notes = TextOr(metadata, kKeyNotes, "");
    preset.version =
        static_cast<std::uint16_t>(NumberOr(metadata, kKeyVersion, SynthPreset::kVersionStored));

    if (preset.author == kOldFactoryAuthor)
        preset.author = kFactoryAuthor;
    if (preset.author == kFactoryAuthor)
        preset.flags = (preset.flags & ~(SynthPreset::kFlagUser | SynthPreset::kFlagFactory)) |
                       SynthPreset::kFlagFactory;
    return 0;
}

// --- Containers --------------------------------------------------------------------

// Inflates one zlib stream of `packedLength` bytes into `content`, which
// ends up holding exactly the bytes produced. Fails for a stream that is
// corrupt, does not end within its bytes, or produces more than `bound`.
// Memory grows with the output, never beyond the bound.
bool InflateBounded(std::uint8_t const* packed, std::uint32_t packedLength, std::uint64_t bound,
                    std::vector<std::uint8_t>& content)
{
    content.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    // zlib takes the input as non-const but never writes through it.
    stream.next_in = const_cast<Bytef*>(packed);
    stream.avail_in = static_cast<uInt>(packedLength);

    const auto limit = static_cast<std::size_t>(bound);
    std::size_t capacity = 0;
    // Once the output reaches the bound, inflate gets one spare byte: the
    // end of the stream may still need input without output, and a byte
    // written there shows that the stream holds more than the bound.
    std::uint8_t spare = 0;
    bool usingSpare = false;
    bool ok = false;
    for (;;) {
        if (stream.avail_out == 0) {
            if (usingSpare)
                break; // more than the bound
            if (capacity == limit) {
                stream.next_out = &spare;
                stream.avail_out = 1;
                usingSpare = true;
            } else {
                capacity = std::min(limit, std::max(capacity * 2, kInflateFirstBlock));
                content.resize(capacity);
                stream.next_out = content.data() + stream.total_out;
                stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
            }
        }
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ok = !usingSpare || stream.avail_out == 1;
            break;
        }
        // Z_BUF_ERROR with the output full only asks for more room; with
        // room left it means the input ran out before the stream ended.
        if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0))
            break;
    }
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (!ok) {
        content.clear();
        return false;
    }
    content.resize(produced);
    return true;
}

} // namespace

// --- Storing ---------------------------------------------------------------------------

void PresetDB::FlattenSynthPreset(SynthPreset& preset, PBuffer& output, bool metadataOnly)
{
    Object& list = preset.metadata;
    StoreText(list, kKeyName, preset.name);
    StoreNumber(list, kKeyID, DataItem::kDataUInt64, preset.id);
    StoreNumber(list, kKeyFlags, DataItem::kDataInt32, preset.flags & ~SynthPreset::kFlagHidden);
    StoreNumber(list, kKeyInstrument, DataItem::kDataUInt32, preset.instrument_type);
    StoreNumber(list, kKeyTags, DataItem::kDataUInt64, preset.tags);
    StoreText(list, kKeyAuthor, preset.author);
    StoreText(list, kKeyNotes, preset.notes);
    preset.version = SynthPreset::kVersionStored;
    StoreNumber(list, kKeyVersion, DataItem::kDataInt32, preset.version);
    WrapSynthPreset(list, preset.data, output, metadataOnly);
}

void PresetDB::WrapSynthPreset(Object const& metadata, PBuffer const& data, PBuffer& output,
                               bool metadataOnly)
{
    const int dataLength = metadataOnly ? 0 : DataLength(data);
    output += kRecordTag;
    // Addressed by offset: the output's storage may move while the list
    // grows it.
    const int metadataLengthOffset = output.Position();
    output += std::uint32_t(0);
    output += static_cast<std::uint32_t>(dataLength);
    const int listStart = output.Position();
    if (metadata.HasRegistry()) {
        metadata.ObjectFlatten(output);
    } else {
        // An object without items writes nothing at all, which a reader
        // could not tell from a list cut off; write the empty list (no
        // items, no preference records, the closing word) instead.
        output += std::uint32_t(0);
        output += std::uint32_t(0);
        output += std::uint32_t(0);
    }
    const auto metadataLength = static_cast<std::uint32_t>(output.Position() - listStart);
    if (output.Data() != nullptr && output.Size() - metadataLengthOffset >= 4)
        std::memcpy(output.Data() + metadataLengthOffset, &metadataLength, 4);
    if (dataLength > 0)
        output += data;
}

// --- Reading one record ------------------------------------------------------------------

int PresetDB::UnflattenSynthPreset(SynthPreset& preset, PBuffer& input, bool metadataOnly)
{
    std::uint32_t items = 0;
    return ReadPreset(*this, preset, input, metadataOnly, items);
}

int PresetDB::UnwrapSynthPreset(Object& metadata, PBuffer& data, PBuffer& input, bool metadataOnly)
{
    Object list;
    PBuffer bytes;
    std::uint32_t items = 0;
    if (ReadRecord(list, bytes, input, metadataOnly, items) != 0)
        return -1;
    p_merge_property_list(list, metadata);
    if (!metadataOnly)
        data = std::move(bytes);
    return 0;
}

// --- Containers ----------------------------------------------------------------------------

PBuffer PresetDB::EncodePresetBuffer(PBuffer content, std::uint32_t tag)
{
    // PBuffer's container is this one: the tag, the raw and packed lengths
    // and one zlib stream at the default level (a tag of 0 would select the
    // framework's masked form; callers give 'A100' or 'B100').
    PBuffer output;
    if (content.Zip(output, tag) != 0)
        return PBuffer();
    // Zip reserves the compressor's worst case; the result is exactly the
    // container, so that it reads back from position 0 without the spare
    // bytes after it showing up as one more (unknown) tag.
    PBuffer exact;
    const int length = output.Position();
    if (exact.MakeAvailable(length) != 0)
        return PBuffer();
    std::memcpy(exact.Data(), output.Data(), static_cast<std::size_t>(length));
    exact.SetPosition(length);
    return exact;
}

int PresetDB::AddAllPresetsFromBuffer(PresetNode* folder, PBuffer& input, PString const& source)
{
    return AddAllPresetsFromBuffer(folder, input, source, nullptr);
}

int PresetDB::AddAllPresetsFromBuffer(PresetNode* folder, PBuffer& input, PString const& source,
                                      std::atomic<bool> const* cancel)
{
    ReadBudget budget(static_cast<std::uint64_t>(std::max(0, input.Remaining())), cancel);
    return AddAllPresetsFromBuffer(folder, input, source, 0, budget);
}

// Reads one level: a loop over the tags at the position, so that any number
// of records and containers costs no stack. Only a container recurses, once
// per level, and the levels are limited.
int PresetDB::AddAllPresetsFromBuffer(PresetNode* folder, PBuffer& input, PString const& source,
                                      int depth, ReadBudget& budget)
{
    const bool online = source == kOnlineSource;
    const PString fileName = source.FromLastChar('/', false, false);
    const std::uint32_t machine = GetVaxoHardwareID();

    for (;;) {
        if (input.Remaining() <= 0)
            return 0;
        const int tagStart = input.Position();
        // Fewer than four bytes read as no known tag.
        std::uint32_t tag = 0;
        if (!PeekWord(input, tagStart, tag))
            return -1;
        input.SetPosition(tagStart + 4);

        if (tag == kFileContainerTag || tag == kExchangeContainerTag) {
            if (depth >= kMaxContainerDepth) {
                input.SetPosition(tagStart);
                return -1;
            }
            // Each length reads as 0 when the buffer ends before it.
            std::uint32_t rawLength = 0;
            std::uint32_t packedLength = 0;
            (void)PeekWord(input, tagStart + 4, rawLength);
            (void)PeekWord(input, tagStart + 8, packedLength);
            input.SetPosition(tagStart + 12);
            if (packedLength > static_cast<std::uint32_t>(input.Remaining())) {
                input.SetPosition(input.Size());
                return -1;
            }
            std::uint8_t const* packed = input.Data() + input.Position();
            input.SetPosition(input.Position() + static_cast<int>(packedLength));

            // The set-up is charged first, whatever the container holds.
            if (budget.Cancelled() || !budget.Take(ReadBudget::kContainerCost))
                return -1;
            // Never more than the raw length claims, the framework's
            // container limit, what the packed bytes could produce, or what
            // is left of the budget.
            const std::uint64_t bound =
                std::min({static_cast<std::uint64_t>(rawLength),
                          static_cast<std::uint64_t>(PBuffer::kMaxZipLength),
                          packedLength * kMaxInflateRatio + kInflateMargin, budget.Left()});
            std::vector<std::uint8_t> content;
            if (!InflateBounded(packed, packedLength, bound, content) ||
                !budget.Take(content.size()))
                return -1;
            // A borrowed view: reading only extracts, it never writes.
            PBuffer inner(content.data(), static_cast<int>(content.size()));
            if (AddAllPresetsFromBuffer(folder, inner, source, depth + 1, budget) != 0)
                return -1;
            continue;
        }

        if (tag != kRecordTag && tag != kOldRecordTag) {
            input.SetPosition(tagStart);
            return -1;
        }

        input.SetPosition(tagStart);
        for (;;) {
            if (budget.Cancelled())
                return -1;
            auto preset = std::make_unique<SynthPreset>();
            std::uint32_t items = 0;
            // A record that cannot be read is dropped; reading goes on with
            // the tags at the position it reached (at least past its tag).
            if (ReadPreset(*this, *preset, input, false, items) != 0)
                break;
            if (!budget.Take(ReadBudget::kPresetCost + ReadBudget::kItemCost * items))
                return -1;

            preset->folder = folder;
            preset->file_name = fileName;
            if (online) {
                preset->flags =
                    (preset->flags & ~(SynthPreset::kFlagOnline | SynthPreset::kFlagUser |
                                       SynthPreset::kFlagFactory)) |
                    SynthPreset::kFlagOnline | SynthPreset::kFlagFactory;
                preset->id |= kOnlineIDBit;
            }
            // Favourite and shared come from the favourites file only.
            preset->flags &= ~(SynthPreset::kFlagFavourite | SynthPreset::kFlagShared);

            // Only this machine's local ids raise the counter: an id with
            // bit 31 in its lower half is an online one (or foreign to the
            // counter), and raising past it would make the counter hand out
            // ids in the online half.
            const auto lower = static_cast<std::uint32_t>(preset->id);
            const auto upper = static_cast<std::uint32_t>(preset->id >> 32);
            if (upper == machine && (lower & kOnlineIDBit) == 0 && lower >= fIdentifierCounter)
                fIdentifierCounter = lower + 1;

            bool known = false;
            for (PString* author : fAuthors) {
                if (*author == preset->author) {
                    known = true;
                    break;
                }
            }
            if (!known)
                fAuthors.AddItem(new PString(preset->author)); // takes ownership

            if ((preset->tags & SynthPreset::kTagDropped) != 0)
                continue;
            SynthPreset* added = preset.release();
            fOwnedPresets.AddItem(added); // takes ownership
            fPresets.AddItem(added);
        }
    }
}

// --- Ids and new presets -------------------------------------------------------------------

std::uint64_t PresetDB::GetUniquePresetID()
{
    // The lower half of a local id keeps bit 31 clear, the mark of online
    // ids. Reading raises the counter at most to 0x80000000; should it ever
    // get there (two thousand million ids on one machine), it wraps to 1 and
    // the oldest numbers are handed out again.
    if (fIdentifierCounter == 0 || (fIdentifierCounter & kOnlineIDBit) != 0)
        fIdentifierCounter = 1;
    const std::uint64_t id =
        (static_cast<std::uint64_t>(GetVaxoHardwareID()) << 32) | fIdentifierCounter;
    fIdentifierCounter++;
    return id;
}

SynthPreset* PresetDB::CreateNewPreset()
{
    auto* preset = new SynthPreset();
    preset->id = GetUniquePresetID();
    preset->name = kNewPresetName;
    preset->flags = SynthPreset::kFlagUser;
    preset->metadata.AddData(new DataItem(PString::DateTime()), kKeyDateTime); // takes ownership
    return preset;
}
