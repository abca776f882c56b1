/*
 * Reads and writes WAVE files through a directory of chunk entries, keeping direct pointers to the
 * entries it needs most. Opening a file parses it: the two visitor callbacks pick out the
 * containers and chunks, then the format record is checked before frames can be read. A new file
 * gets its directory from Init, takes samples through WriteFrames and texts through AddInfo, and
 * has its sizes and headers settled by WriteWAV, which the destructor and SetTo also call. Frame
 * positions, lengths and reads rest on the "fmt " record and on the offset and size of the "data"
 * entry.
 */
#include "engine/audiofile/WAVFile.h"
#include "framework/UtilityKit/PReadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr uint32_t kIdWAVE = make_fourcc("WAVE");
constexpr uint32_t kIdFormat = make_fourcc("fmt ");
constexpr uint32_t kIdData = make_fourcc("data");
constexpr uint32_t kIdSample = make_fourcc("smpl");

// INFO texts are at most this long (their chunk size must stay 16-bit).
constexpr size_t kMaxInfoText = 65534;
// The most bits a sample of any supported format has.
constexpr int kMaxBits = 64;
// A float "fmt " record: the 16-byte record and a 16-bit extension size of 0.
constexpr uint32_t kFloatFormatRecordSize = 18;

// The tag written for each format code: unsigned PCM gets tag 0 here.
uint16_t WrittenTagFor(uint32_t format)
{
    // Indexed by the format code, so the order of the values matters: code 3 is written as tag 3,
    // code 4 as tag 7. Codes of 7 and above fall back to 0 instead of reading past the table.
    static constexpr uint16_t kTags[] = {0, 1, 0, 3, 7, 6, 2};
    return format < 7 ? kTags[format] : 0;
}

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // Each byte is widened to an unsigned 32-bit value before it is shifted; a plain byte would
    // become a signed int, and a high bit shifted by 24 would land in its sign. The result does
    // not depend on the host's byte order.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// A tag as a multi-character constant would hold it: first character in the
// highest byte.
constexpr uint32_t Tag(const char* text)
{
    return HostToBigEndian32(make_fourcc(text));
}

} // namespace

// The tags have the same form that AddInfo and GetInfo take and GetInfoAt hands out, so they can
// be passed on or compared directly.
const INFOName INFONames[kINFONameCount] = {
    {Tag("IARL"), "Archival Location"}, {Tag("IART"), "Artist"},     {Tag("ICMS"), "Commissioned"},
    {Tag("ICMT"), "Comments"},          {Tag("ICOP"), "Copyright"},  {Tag("ICRD"), "Creation Date"},
    {Tag("ICRP"), "Cropped"},           {Tag("IDIM"), "Dimensions"}, {Tag("IDPI"), "DPI"},
    {Tag("IENG"), "Engineer"},          {Tag("IGNR"), "Genre"},      {Tag("IKEY"), "Keywords"},
    {Tag("ILGT"), "Lightness"},         {Tag("IMED"), "Medium"},     {Tag("INAM"), "Name"},
    {Tag("IPLT"), "Palette Settings"},  {Tag("IPRD"), "Product"},    {Tag("ISBJ"), "Subject"},
    {Tag("ISFT"), "Software"},          {Tag("ISHP"), "Sharpness"},  {Tag("ISRC"), "Source"},
    {Tag("ISRF"), "Source Form"},       {Tag("ITCH"), "Technician"},
};

WAVFile::WAVFile(const char* path, int mode) : AudioFileWriter(false, false)
{
    // A null path skips SetTo, so the status set by the base class stays.
    if (path != nullptr)
        fStatus = SetTo(path, mode);
}

WAVFile::~WAVFile()
{
    // The headers must be completed while the file is still open and the entries still exist. A
    // failure cannot be reported from here; a caller who needs the status calls WriteWAV first.
    if (IsOpen())
        (void)WriteWAV();
}

void WAVFile::Reset()
{
    // The entry pointers belong to the file that was open before. They must be null before the
    // next parse, also because the visitors take a null pointer to mean that no such entry was
    // found yet.
    ResetWriteState();
    fFormat = AudioFormat{};
    fCurrentFrame = 0;
    fFoundDataSize = 0;
    fInfoAdded = false;
    fRIFF = nullptr;
    fINFO = nullptr;
    fFormatEntry = nullptr;
    fData = nullptr;
    fJunk = nullptr;
    fSample = nullptr;
}

int WAVFile::SetTo(const char* path, int mode)
{
    // A file written through this object is completed before another one is
    // opened; nothing of the old directory survives.
    if (IsOpen())
        (void)WriteWAV();
    Reset();
    fStatus = OpenFile(path, mode);
    if (fStatus != kAudioFileOk || fMode == kAudioFileModeCreate)
        return fStatus;

    // The visitors are static functions, so the object travels along as the context pointer and
    // they cast it back.
    const ChunkVisitor visitor{this, &WAVFile::VisitList, &WAVFile::VisitChunk};
    fStatus = ParseFile(visitor);
    // Kept as the size the file had on opening, because CanLayOutInPlace later has to rebuild the
    // layout as it was found, after fData->size may have changed.
    if (fData != nullptr)
        fFoundDataSize = fData->size;
    // A file without a "fmt " chunk keeps its good status here; Format then returns null and
    // FrameSize -1, so no frames are delivered.
    if (fStatus == kAudioFileOk && fFormatEntry != nullptr) {
        // A record that cannot be converted means a damaged file, while one that converts to
        // something this class does not deliver means an unsupported format. The range checks keep
        // zero or negative channels, bits and rates away from the later frame arithmetic.
        if (ConvertWAVEFormatChunkToAudioFormat(fFormatEntry->data.get(), fFormatEntry->dataSize,
                                                fFormat) != kAudioFileOk)
            fStatus = kAudioFileDamaged;
        else if (fFormat.format != kAudioFormatPCM && fFormat.format != kAudioFormatFloat)
            fStatus = kAudioFileUnsupportedFormat;
        else if (fFormat.channels <= 0 || fFormat.bits <= 0 || fFormat.bits > kMaxBits ||
                 fFormat.rate <= 0)
            fStatus = kAudioFileUnsupportedFormat;
    }
    return fStatus;
}

// Called with a container entry. The first INFO list is the one kept, and the info flag marks its
// kind for the caller. The result stays kAudioFileNotRecognized until a "RIFF" container of type
// "WAVE" has been met, so a list that comes before it is refused too.
int WAVFile::VisitList(void* context, RIFFDirEntry& entry, bool& info)
{
    auto* self = static_cast<WAVFile*>(context);
    if (entry.id == kIdLIST && entry.listType == kIdINFO) {
        info = true;
        if (self->fINFO == nullptr)
            self->fINFO = &entry;
    }
    if (self->fRIFF == nullptr && entry.id == kIdRIFF && entry.listType == kIdWAVE)
        self->fRIFF = &entry;
    return self->fRIFF != nullptr ? kAudioFileOk : kAudioFileNotRecognized;
}

// The result is true for chunks whose contents are later read from memory: the format record, the
// sample loops and whatever arrives with the info flag set. Sample data stays in the file and is
// read by offset. When a chunk is repeated, the last "fmt ", "data" or "smpl" wins, but the first
// JUNK.
bool WAVFile::VisitChunk(void* context, RIFFDirEntry& entry, bool info, uint32_t& dataKind)
{
    auto* self = static_cast<WAVFile*>(context);
    switch (entry.id) {
    case kIdFormat:
        self->fFormatEntry = &entry;
        dataKind = kChunkDataWaveFormat;
        return true;
    case kIdData:
        self->fData = &entry;
        break;
    case kIdSample:
        self->fSample = &entry;
        return true;
    case kIdJUNK:
        if (self->fJunk == nullptr)
            self->fJunk = &entry;
        return false;
    default:
        break;
    }
    return info;
}

// The record is converted anew on each call, so a format rewritten by Init shows up at once and
// fFormat needs no separate update.
bool WAVFile::ReadFormat()
{
    if (fFormatEntry == nullptr ||
        ConvertWAVEFormatChunkToAudioFormat(fFormatEntry->data.get(), fFormatEntry->dataSize,
                                            fFormat) != kAudioFileOk)
        return false;
    return true;
}

// The pointer leads to a member that the next call needing the format fills again, so a caller who
// wants to keep the values copies them.
const AudioFormat* WAVFile::Format()
{
    return ReadFormat() ? &fFormat : nullptr;
}

int WAVFile::FrameSize()
{
    // A missing chunk gives -1, but the format itself may still yield 0; callers that divide by
    // the result must test for both.
    if (fData == nullptr || !ReadFormat())
        return -1;
    return fFormat.FrameSize();
}

int64_t WAVFile::LengthInFrames()
{
    const int frameSize = FrameSize();
    if (frameSize <= 0)
        return -1;
    // The division drops a partial frame at the end: 10 bytes of data with 4-byte frames make 2
    // frames.
    return int64_t{fData->size} / frameSize;
}

int64_t WAVFile::FindOffsetForFrame(int64_t frame, int* frameSize)
{
    const int size = FrameSize();
    if (frame < 0 || size < 0)
        return -1;
    // Tests by division that offset + frame * size fits in 64 bits, since the product itself could
    // overflow. A frame size of 0 skips the test, which would divide by zero, and gives the start
    // of the data.
    if (size > 0 && frame > (std::numeric_limits<int64_t>::max() - fData->offset) / size)
        return -1;
    if (frameSize != nullptr)
        *frameSize = size;
    // With data at offset 44 and 4-byte frames, frame 100 lies at 444. The position is not held
    // against the end of the data.
    return fData->offset + frame * size;
}

int WAVFile::SeekToFrame(int64_t frame)
{
    // Any value is taken; ReadFrames refuses a negative position and finds nothing to read at one
    // past the end.
    fCurrentFrame = frame;
    return kAudioFileOk;
}

int WAVFile::ReadFrames(void* buffer, int64_t* frames)
{
    // These cases return before *frames is written, as it may be null or hold a bad count.
    if (buffer == nullptr || frames == nullptr || *frames < 0 || fMode == kAudioFileModeCreate)
        return kAudioFileError;
    const int frameSize = FrameSize();
    // A refused format delivers nothing: its bytes would be taken for PCM.
    if (fStatus != kAudioFileOk || frameSize <= 0 || fCurrentFrame < 0) {
        *frames = 0;
        return kAudioFileError;
    }
    // Whole frames only: a trailing partial frame would otherwise be read
    // again and again as "0 frames, success".
    const int64_t available = int64_t{fData->size} / frameSize - fCurrentFrame;
    // With 10 frames in the data, the position at 8 and 5 asked for, 2 are available and 2 are
    // read. A position past the end makes the available count negative, which is raised to 0. As
    // the count never exceeds what the data holds, the byte products below stay small.
    const int64_t wanted = std::min(*frames, std::max<int64_t>(available, 0));
    int64_t bytes = 0;
    if (wanted > 0)
        bytes = ReadAt(fData->offset + fCurrentFrame * frameSize, buffer, wanted * frameSize);
    // A short read is rounded down to whole frames. The position moves by the same count, so the
    // bytes of a cut frame are read again next time.
    const int64_t framesRead = bytes > 0 ? bytes / frameSize : 0;
    *frames = framesRead;
    // The end of the data, a failed read and a request for 0 frames all end here, with *frames
    // already set to 0.
    if (framesRead <= 0)
        return kAudioFileError;
    fCurrentFrame += framesRead;
    return kAudioFileOk;
}

int WAVFile::Init(const AudioFormat& format)
{
    RIFF_WAVEFORMATEX wfx;
    ConvertAudioFormatToWAVEFORMATEX(format, wfx);
    // The tag from the conversion is replaced, so the code written follows the table above for
    // every format.
    wfx.formatTag = WrittenTagFor(format.format);
    if (fFormatEntry != nullptr && fFormatEntry->data != nullptr &&
        fFormatEntry->dataSize >= sizeof(RIFF_WAVEFORMATEX)) {
        // Overwrites only the record at the start of the existing data, which the size test has
        // shown to be long enough. The entry keeps its size, so no chunk has to move.
        StoreWAVEFORMATEX(wfx, fFormatEntry->data.get());
        fFormatEntry->dataDirty = true;
        return kAudioFileOk;
    }
    // A parsed file without a format chunk would get a second root.
    if (CountDirectoryEntries() > 0)
        return kAudioFileError;
    // Parents come first, because each entry is hung below one that must already exist: the root,
    // then "RIFF", then the two chunks. The 4 bytes given to "RIFF" are its "WAVE" type.
    AddRootEntry();
    fRIFF = AddDirectoryEntry(kIdRIFF, kIdWAVE, 4, fRoot);
    // Float records carry the extension size field (cbSize, 0 here) that
    // readers expect after a record of a format other than integer PCM;
    // without it sox warns of a missing extended part. Integer records stay
    // at 16 bytes, as readers take them.
    const uint32_t recordSize = wfx.formatTag == kWaveFormatIEEEFloat
                                    ? kFloatFormatRecordSize
                                    : static_cast<uint32_t>(sizeof(RIFF_WAVEFORMATEX));
    // Only the record is stored here, so the extension size of a float record relies on
    // NewChunkData handing out zeroed bytes.
    std::unique_ptr<uint8_t[]> record = NewChunkData(recordSize);
    StoreWAVEFORMATEX(wfx, record.get());
    fFormatEntry = AddDirectoryEntry(kIdFormat, 0, recordSize, fRIFF, kChunkDataWaveFormat,
                                     std::move(record));
    fData = AddDirectoryEntry(kIdData, 0, 0, fRIFF);
    return kAudioFileOk;
}

int WAVFile::WriteFrames(const void* data, int64_t frames)
{
    if (data == nullptr || frames <= 0 || fMode == kAudioFileModeRead)
        return kAudioFileError;
    const int frameSize = FrameSize();
    if (frameSize <= 0)
        return kAudioFileError;

    // In an existing file the samples can grow only where every chunk after
    // them may move.
    if (!HeaderReserved() && fMode == kAudioFileModeReadWrite && !CanLayOutInPlace())
        return kAudioFileError;
    // The header must have its place before any sample is written, since the samples go to
    // positions counted from fData->offset.
    if (!ReserveHeader(fData, fData->size, fData->offset))
        return kAudioFileError;
    if (!HasRoomFor(fData->offset, frames, frameSize))
        return kAudioFileError;
    // Multiplied only after HasRoomFor has accepted the frame count; the order must stay.
    const int64_t bytes = frames * frameSize;
    // SampleBytes() is the append position: with 400 bytes counted so far, the next block goes to
    // fData->offset + 400. CountWritten then gets both the bytes written and the bytes wanted, so
    // it can tell a short write.
    const int64_t written = WriteAt(fData->offset + SampleBytes(), data, bytes);
    return CountWritten(written, bytes, frameSize);
}

int WAVFile::AddInfo(uint32_t tag, const char* text)
{
    if (text == nullptr || fRIFF == nullptr)
        return kAudioFileError;
    const size_t length = std::strlen(text);
    if (length >= kMaxInfoText)
        return kAudioFileError;
    // The list is made with the first text and used for all later ones, including a list found
    // while parsing.
    if (fINFO == nullptr)
        fINFO = AddDirectoryEntry(kIdLIST, kIdINFO, 0, fRIFF);
    // The text, its zero and a pad byte when that makes the size even.
    const auto size = static_cast<uint32_t>((length + 2) & ~size_t{1});
    std::unique_ptr<uint8_t[]> data = NewChunkData(size);
    // Copies the text without its zero, which is already in the zeroed block; GetInfo hands the
    // data out as a C string and needs it there.
    std::memcpy(data.get(), text, length);
    RIFFDirEntry* entry =
        AddDirectoryEntry(HostToBigEndian32(tag), 0, size, fINFO, kChunkDataNone, std::move(data));
    entry->headerDirty = true;
    entry->dataDirty = true;
    // Tells WriteWAV that an existing file has changed even when no frames were written.
    fInfoAdded = true;
    return kAudioFileOk;
}

const char* WAVFile::GetInfo(uint32_t tag)
{
    // The search covers the whole directory, not just the INFO list. The text returned still
    // belongs to its entry, so it must not be freed or used after the object is reopened or
    // destroyed.
    const int index = FindDirectoryEntry(HostToBigEndian32(tag));
    RIFFDirEntry* entry = GetDirectoryEntry(index);
    if (entry == nullptr || entry->data == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(entry->data.get());
}

const char* WAVFile::GetInfoAt(int index, uint32_t* tag)
{
    if (fINFO == nullptr || index < 0)
        return nullptr;
    int seen = 0;
    const int count = fDirectory.CountItems();
    // The directory is a flat list in tree order, in which the children of an entry follow it
    // directly. The walk starts behind the INFO list and stops at the first entry that is not
    // deeper.
    for (int i = fDirectory.IndexOf(fINFO) + 1; i < count; i++) {
        RIFFDirEntry* entry = fDirectory.ItemAt(i);
        if (entry == nullptr || entry->depth <= fINFO->depth)
            break;
        // Only direct children are counted, as seen is not raised when the parent differs. For
        // index 1 the first child raises it from 0 to 1 and is passed over; the second matches.
        if (entry->parent != fINFO || seen++ != index)
            continue;
        if (tag != nullptr)
            *tag = HostToBigEndian32(entry->id);
        return entry->data != nullptr ? reinterpret_cast<const char*>(entry->data.get()) : nullptr;
    }
    return nullptr;
}

// In an existing file (mode 2) only chunks whose data is held in memory can
// move: the others' bytes stay where they are. The layout is tried and
// undone when it would move anything else, or when the file does not lay
// out as it was found.
bool WAVFile::CanLayOutInPlace()
{
    struct Placement {
        RIFFDirEntry* entry;
        int64_t offset;
        uint32_t size;
    };
    // Offsets and sizes are both saved, since a new layout may change either. The saved "data"
    // size is the one the caller has just set, so a refusal brings back that size and not the one
    // found.
    std::vector<Placement> before;
    before.reserve(static_cast<size_t>(fDirectory.CountItems()));
    for (RIFFDirEntry* entry : fDirectory) {
        if (entry != nullptr)
            before.push_back({entry, entry->offset, entry->size});
    }
    const uint32_t dataSize = fData->size;
    // First trial: with the size the file was found with, the computed layout must give the
    // offsets that were parsed. If it does not, offsets computed for the new size could not be
    // trusted to match the bytes on disk.
    fData->size = fFoundDataSize;
    RecalculateOffsets();
    bool asFound = true;
    for (const Placement& place : before)
        asFound = asFound && (place.entry == fRoot || place.entry->offset == place.offset);
    // Second trial, now with the wanted size. If "data" grew from 1000 to 1400 bytes, a LIST
    // behind it moves by 400, which is fine as its texts are in memory; a chunk whose bytes are
    // only in the file would be left behind, so the layout is refused.
    fData->size = dataSize;
    RecalculateOffsets();
    bool fixed = asFound;
    for (const Placement& place : before) {
        RIFFDirEntry* entry = place.entry;
        const bool moved = entry != fRoot && entry->offset != place.offset;
        // The samples are already on disk, so "data" itself must stay put. Containers, chunks held
        // in memory and empty chunks can be written at a new place.
        const bool movable = entry != fData && (IsContainerID(entry->id) ||
                                                entry->data != nullptr || entry->size == 0);
        fixed = fixed && (!moved || movable);
    }
    // On success the new offsets stay in force, and the caller writes by them.
    if (!fixed) {
        for (const Placement& place : before) {
            place.entry->offset = place.offset;
            place.entry->size = place.size;
        }
    }
    return fixed;
}

int WAVFile::WriteWAV()
{
    // Having nothing to complete counts as success, so the destructor and SetTo can call this for
    // a file in any mode.
    if (fMode == kAudioFileModeRead || fData == nullptr || !IsOpen())
        return kAudioFileOk;
    const int64_t sampleBytes = SampleBytes();
    if (fMode == kAudioFileModeReadWrite) {
        if (!HeaderReserved() && !fInfoAdded)
            return kAudioFileOk; // nothing was changed
        // Without frames written, only texts were added and the "data" size stays as it is.
        fData->size = static_cast<uint32_t>(HeaderReserved() ? sampleBytes : fData->size);
        if (!CanLayOutInPlace())
            return kAudioFileError;
    } else {
        fData->size = static_cast<uint32_t>(sampleBytes);
        RecalculateOffsets();
    }
    // Marks the format record for writing, but only when there is data to write from.
    if (fFormatEntry != nullptr)
        fFormatEntry->dataDirty = fFormatEntry->data != nullptr;
    const int status = CompleteChunks(fData);
    // The completed size becomes the found size, so a later layout check compares against the file
    // as it now stands.
    fFoundDataSize = fData->size;
    return status;
}

// --- Static helpers ----------------------------------------------------------------

bool WAVFile::Identify(const char* path)
{
    if (path == nullptr)
        return false;
    int descriptor = -1;
    if (p_open_file_for_reading(path, LLONG_MAX, &descriptor, nullptr) != 0)
        return false;
    uint8_t head[100];
    // A failed read gives -1, so the sizes are compared as signed values; as an unsigned number it
    // would be huge. Bytes 4 to 7, the RIFF size, are not looked at.
    const ssize_t got = ::pread(descriptor, head, sizeof(head), 0);
    ::close(descriptor);
    return got == static_cast<ssize_t>(sizeof(head)) && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool WAVFile::GetInfo(const char* path, char* text)
{
    if (path == nullptr) {
        if (text != nullptr)
            std::snprintf(text, kAudioFileDescriptionSize, "WAV [prg error]");
        return false;
    }
    if (text == nullptr)
        return false;
    // Opened for reading only, so the destructor writes nothing. The format pointer leads into
    // this object and is used up before it goes.
    WAVFile file(path, kAudioFileModeRead);
    const AudioFormat* format = file.InitCheck() == kAudioFileOk ? file.Format() : nullptr;
    if (format == nullptr) {
        std::snprintf(text, kAudioFileDescriptionSize, "WAV [open error]");
        return false;
    }
    std::snprintf(text, kAudioFileDescriptionSize, "WAV %s %d-bit %s @ %d Hz", AudioChannelsDescription(format->channels),
                  format->bits, AudioFormatDescription(format->format), format->rate);
    return true;
}

bool ReadLoopInfoFromWAV(const char* path, uint32_t* start, uint32_t* end)
{
    // The "smpl" chunk: nine 32-bit values (the eighth is the loop count),
    // then 24-byte loop records whose third and fourth values are the loop's
    // start and end.
    constexpr uint32_t kMinSize = 52;
    // A null path is harmless here: the object stays closed and has no sample entry, and the test
    // below returns false.
    WAVFile file(path, kAudioFileModeRead);
    RIFFDirEntry* sample = file.SampleEntry();
    if (path == nullptr || file.InitCheck() != kAudioFileOk || sample == nullptr ||
        sample->data == nullptr || sample->dataSize < kMinSize)
        return false;
    const uint8_t* data = sample->data.get();
    // Offset 28 is the eighth value, the loop count. The first loop record starts after nine
    // values at 36, which puts its start at 44 and its end at 48; the 52 bytes required reach just
    // past that end.
    if (LittleEndian32(data + 28) == 0)
        return false;
    const uint32_t loopStart = LittleEndian32(data + 44);
    const uint32_t loopEnd = LittleEndian32(data + 48);
    if (start != nullptr)
        *start = loopStart;
    if (end != nullptr)
        *end = loopEnd;
    return loopStart < loopEnd;
}
