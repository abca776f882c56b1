/*
 * Keeps a flat, depth-first list of a file's chunks in step with the bytes on disk. ParseFile
 * fills the list from an existing file, asking a visitor which containers to enter and which data
 * to load; AddDirectoryEntry builds or extends it in memory. Every insertion lays out the
 * directory again, which moves offsets, updates container sizes and marks the changed headers
 * dirty. WriteRIFF then writes what is dirty, so it has to run after the last change and before
 * CloseFile. All file access goes through ReadAt and WriteAt, which use explicit positions and
 * leave the descriptor's own offset alone.
 */
#include "engine/audiofile/ChunkFile.h"

#include "framework/UtilityKit/PReadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

constexpr uint32_t kIdFILE = make_fourcc("FILE");

// One system call moves at most this much; larger transfers loop.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

// The low bit tells odd from even: size 5 needs 1 pad byte, size 6 none.
int64_t PadOf(int64_t size)
{
    return size & 1;
}

} // namespace

// The size is widened before 1 is added, so where size_t has 64 bits the largest uint32_t does not
// wrap to 0. Size 0 still yields a block, so an empty chunk that was loaded has a non-null `data`.
std::unique_ptr<uint8_t[]> NewChunkData(uint32_t size)
{
    return std::make_unique<uint8_t[]>(static_cast<size_t>(size) + 1);
}

RIFFDirEntry::RIFFDirEntry(uint32_t id_, uint32_t listType_, uint32_t size_, int64_t offset_,
                           RIFFDirEntry* parent_)
    : id(id_), listType(listType_), size(size_), offset(offset_), parent(parent_)
{
}

// The `data` tested for dataSize is the member, already filled because it is declared before
// dataSize; the parameter `data_` has been moved from by then. Without a block dataSize is 0,
// whatever the chunk's size.
RIFFDirEntry::RIFFDirEntry(uint32_t id_, uint32_t listType_, uint32_t size_, int64_t offset_,
                           RIFFDirEntry* parent_, uint32_t dataKind_,
                           std::unique_ptr<uint8_t[]> data_)
    : id(id_), listType(listType_), size(size_), offset(offset_), parent(parent_),
      dataKind(dataKind_), data(std::move(data_)), dataSize(data ? size_ : 0)
{
}

// --- Life cycle -----------------------------------------------------------------

ChunkFile::ChunkFile(bool bigEndianSizes, bool formIsContainer)
    : fBigEndianSizes(bigEndianSizes), fFormIsContainer(formIsContainer)
{
}

// Dirty entries are dropped, not written: WriteRIFF has to be called before the object goes.
ChunkFile::~ChunkFile()
{
    CloseFile();
    ClearDirectory();
}

// The previous file is closed and its directory emptied before the path is looked at, so after a
// failed open the object is closed and empty, with the new mode already recorded. fStatus is left
// to the caller.
int ChunkFile::OpenFile(const char* path, int mode)
{
    CloseFile();
    ClearDirectory();
    // Any mode but create and read-write reads.
    fMode =
        mode == kAudioFileModeCreate || mode == kAudioFileModeReadWrite ? mode : kAudioFileModeRead;
    fFileLength = 0;
    if (path == nullptr)
        return kAudioFileError;
    int flags = O_RDONLY;
    if (fMode == kAudioFileModeCreate)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (fMode == kAudioFileModeReadWrite)
        flags = O_RDWR;
    // A FIFO at the path is refused instead of making the open wait for a
    // peer; only a regular file is kept.
    POpenedFile file;
    if (p_open_file(path, flags, 0644, false, &file) != 0)
        return kAudioFileError;
    fDescriptor = file.descriptor;
    // Taken once: WriteAt does not advance it, so the bounds checks in ParseList work with the
    // length found at open.
    fFileLength = file.size;
    return kAudioFileOk;
}

// The -1 makes a second call harmless to a descriptor number that may have been reused since, and
// makes ReadAt and WriteAt refuse to work.
void ChunkFile::CloseFile()
{
    if (fDescriptor >= 0)
        ::close(fDescriptor);
    fDescriptor = -1;
}

// The list owns its entries, so pointers obtained from AddDirectoryEntry or GetDirectoryEntry end
// here; fRoot is one of them and is reset too.
void ChunkFile::ClearDirectory()
{
    fDirectory.MakeEmpty();
    fRoot = nullptr;
}

// --- Transfers ------------------------------------------------------------------

int64_t ChunkFile::ReadAt(int64_t position, void* buffer, int64_t count) const
{
    if (fDescriptor < 0 || position < 0 || count < 0)
        return -1;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t step = std::min(count - done, kMaxTransfer);
        const ssize_t moved =
            ::pread(fDescriptor, bytes + done, static_cast<size_t>(step), position + done);
        // An interrupted call is simply repeated from the same position. Any other error after
        // partial progress returns the bytes moved so far, so callers must compare the result with
        // the count they asked for, not just test for -1.
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? done : -1;
        }
        // End of file: the short count is the only sign of it.
        if (moved == 0)
            break;
        done += moved;
    }
    return done;
}

int64_t ChunkFile::WriteAt(int64_t position, const void* data, int64_t count)
{
    if (fDescriptor < 0 || position < 0 || count < 0)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < count) {
        const int64_t step = std::min(count - done, kMaxTransfer);
        const ssize_t moved =
            ::pwrite(fDescriptor, bytes + done, static_cast<size_t>(step), position + done);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? done : -1;
        }
        // Without progress the loop would repeat the same step forever, so it ends with a short
        // count.
        if (moved == 0)
            break;
        done += moved;
    }
    return done;
}

// Bytes 00 00 01 02 mean 258 with big-endian sizes and 0x02010000 with little-endian ones.
uint32_t ChunkFile::DecodeSize(const uint8_t bytes[4]) const
{
    if (fBigEndianSizes)
        return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
               bytes[3];
    return uint32_t{bytes[3]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}

void ChunkFile::EncodeSize(uint32_t size, uint8_t bytes[4]) const
{
    for (int i = 0; i < 4; i++) {
        // The shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian, the exact
        // inverse of DecodeSize.
        const int shift = fBigEndianSizes ? 8 * (3 - i) : 8 * i;
        bytes[i] = static_cast<uint8_t>(size >> shift);
    }
}

// --- Directory ------------------------------------------------------------------

bool ChunkFile::IsContainerID(uint32_t id) const
{
    return id == kIdRIFF || id == kIdLIST || (fFormIsContainer && id == kIdFORM);
}

RIFFDirEntry* ChunkFile::GetDirectoryEntry(int index) const
{
    return fDirectory.ItemAt(index);
}

// Ids may repeat, as with several LIST chunks, and only the first in file order is found.
int ChunkFile::FindDirectoryEntry(uint32_t id) const
{
    const int count = fDirectory.CountItems();
    for (int i = 0; i < count; i++) {
        if (fDirectory.ItemAt(i)->id == id)
            return i;
    }
    return -1;
}

int64_t ChunkFile::GetFileSize() const
{
    RIFFDirEntry* root = fDirectory.ItemAt(0);
    return root != nullptr ? root->size : 0;
}

// Needs an empty directory: the layout and GetFileSize take entry 0 as the root, while a
// parentless entry is appended at the end.
RIFFDirEntry* ChunkFile::AddRootEntry()
{
    RIFFDirEntry* root = AddDirectoryEntry(kIdFILE, kIdFILE, 0, nullptr);
    fRoot = root;
    return root;
}

RIFFDirEntry* ChunkFile::AddDirectoryEntry(uint32_t id, uint32_t listType, uint32_t size,
                                           RIFFDirEntry* parent, uint32_t dataKind,
                                           std::unique_ptr<uint8_t[]> data, RIFFDirEntry* before)
{
    // The offset starts at 0, which no laid-out chunk has (the first lies at 8), so the layout
    // marks the new header dirty by itself. dataDirty stays false even when data is given; the
    // caller sets it if WriteRIFF is to write that data.
    auto* entry = new RIFFDirEntry(id, listType, size, 0, parent, dataKind, std::move(data));
    if (parent == nullptr) {
        fDirectory.AddItem(entry);
        RecalculateOffsets();
        return entry;
    }
    entry->depth = parent->depth + 1;

    // The directory stays in depth-first file order: a new child goes after
    // its parent's whole subtree. A `before` entry that is not a sibling
    // would tear a subtree apart, so only a sibling is honoured.
    if (before != nullptr && before->parent != parent)
        before = nullptr;
    const int count = fDirectory.CountItems();
    const int parentIndex = fDirectory.IndexOf(parent);
    int insertAt = -1;
    if (parentIndex >= 0) {
        insertAt = count;
        // Stops at the first entry that is not deeper than the parent. With root, RIFF, LIST, one
        // item in the LIST and then a sibling of the LIST at index 4, a new child of the LIST goes
        // in at 4 and pushes the sibling back.
        for (int i = parentIndex + 1; i < count; i++) {
            RIFFDirEntry* current = fDirectory.ItemAt(i);
            if (current == before || current->depth <= parent->depth) {
                insertAt = i;
                break;
            }
        }
    }
    fDirectory.AddItem(entry, insertAt);
    RecalculateOffsets();
    return entry;
}

void ChunkFile::RecalculateOffsets()
{
    RIFFDirEntry* root = fDirectory.ItemAt(0);
    if (root == nullptr)
        return;
    // With the root at -4 the first top-level chunk's data lands at 8, its
    // header at 0.
    root->offset = -4;
    // A RIFF holding one 16-byte chunk gives 36: RIFF data at 8, the chunk's data at 20, RIFF size
    // 28, and 12 + 24 bytes in total.
    root->size = static_cast<uint32_t>(CalculateDirectoryEntrySize(root));
    root->offset = 0;
}

// Relies on entry->offset being right already. Only the subtree changes; the entry's own size and
// its ancestors are left as they are.
int64_t ChunkFile::CalculateDirectoryEntrySize(RIFFDirEntry* entry)
{
    const int index = fDirectory.IndexOf(entry);
    if (index < 0)
        return 0;
    int64_t next = 0;
    return LayOutChildren(index, &next);
}

// The subtree of the entry at `index` is the run of later entries deeper
// than it (depth-first order), so one walk lays out everything below it.
int64_t ChunkFile::LayOutChildren(int index, int64_t* next)
{
    RIFFDirEntry* parent = fDirectory.ItemAt(index);
    *next = index + 1;
    if (parent == nullptr)
        return 0;
    const int count = fDirectory.CountItems();
    // The parent's offset points at its list type, so the first child's data lies 4 bytes of list
    // type and 8 bytes of header further on.
    int64_t running = parent->offset + 12;
    int i = index + 1;
    while (i < count) {
        RIFFDirEntry* child = fDirectory.ItemAt(i);
        if (child == nullptr || child->depth <= parent->depth)
            break;
        // The running position is the next chunk's data offset; its header
        // lies 8 bytes before it.
        if (child->offset != running)
            child->headerDirty = true;
        child->offset = running;
        if (IsContainerID(child->id)) {
            int64_t after = 0;
            // The child's offset has to be set before this call, which places the grandchildren
            // relative to it.
            const int64_t content = LayOutChildren(i, &after);
            const auto size = static_cast<uint32_t>(content + 4);
            if (child->size != size)
                child->headerDirty = true;
            child->size = size;
            // The 12 covers the child's list type and the header of whatever follows, since
            // `running` steps from data to data and not from header to header.
            running += 12 + content + PadOf(size);
            i = static_cast<int>(after);
        } else {
            // A 5-byte chunk advances by 14: the next header's 8, the data's 5 and 1 pad byte.
            running += 8 + int64_t{child->size} + PadOf(child->size);
            i++;
        }
    }
    *next = i;
    // Takes the starting 12 off again, so a container without children has length 0.
    return running - parent->offset - 12;
}

// Writes headers and data held in memory only. Data that stayed in the file is not carried along
// when the layout moves its chunk; whoever causes such a move has to copy it.
void ChunkFile::WriteRIFF()
{
    const int count = fDirectory.CountItems();
    for (int i = 1; i < count; i++) {
        RIFFDirEntry* entry = fDirectory.ItemAt(i);
        if (entry == nullptr || (!entry->headerDirty && !entry->dataDirty))
            continue;
        uint8_t header[12];
        std::memcpy(header, &entry->id, 4);
        EncodeSize(entry->size, header + 4);
        int headerBytes = 8;
        // A list type of 0 marks a plain chunk. Writing 12 bytes for it would overwrite the first
        // 4 bytes of its data.
        if (entry->listType != 0) {
            std::memcpy(header + 8, &entry->listType, 4);
            headerBytes = 12;
        }
        (void)WriteAt(entry->offset - 8, header, headerBytes);
        entry->headerDirty = false;
        if (entry->dataDirty && entry->data != nullptr) {
            const uint32_t bytes = std::min(entry->size, entry->dataSize);
            (void)WriteAt(entry->offset, entry->data.get(), bytes);
            if (PadOf(bytes) != 0) {
                const uint8_t pad = 0;
                (void)WriteAt(entry->offset + bytes, &pad, 1);
            }
            entry->dataDirty = false;
        }
    }
}

// Meant for plain chunks, as the header written has no list type. Place and length come from the
// entry, so the layout must be final and `data` must hold entry->size bytes.
int64_t ChunkFile::WriteChunk(int index, const void* data)
{
    RIFFDirEntry* entry = fDirectory.ItemAt(index);
    if (entry == nullptr || index == 0 || (data == nullptr && entry->size > 0))
        return -1;
    uint8_t header[8];
    std::memcpy(header, &entry->id, 4);
    EncodeSize(entry->size, header + 4);
    if (WriteAt(entry->offset - 8, header, 8) != 8)
        return -1;
    entry->headerDirty = false;
    return WriteAt(entry->offset, data, entry->size);
}

// Reads from the file even when the entry holds its data in memory; the buffer needs room for
// entry->size bytes.
int64_t ChunkFile::ReadChunk(int index, void* buffer)
{
    RIFFDirEntry* entry = fDirectory.ItemAt(index);
    if (entry == nullptr || index == 0 || (buffer == nullptr && entry->size > 0))
        return -1;
    return ReadAt(entry->offset, buffer, entry->size);
}

// --- Parsing ----------------------------------------------------------------------

RIFFDirEntry* ChunkFile::AppendParsedEntry(uint32_t id, uint32_t listType, uint32_t size,
                                           int64_t offset, RIFFDirEntry* parent)
{
    // The root is in the count, so `>` admits exactly kMaxChunkCount chunks besides it. A parent
    // at depth 16 may have no children, which also bounds the recursion of ParseList.
    if (fDirectory.CountItems() > kMaxChunkCount || parent->depth >= kMaxChunkDepth)
        return nullptr;
    // Appended, not inserted: the file is read in order, so a new chunk is
    // always the last of the directory, and the parse stays linear.
    auto* entry = new RIFFDirEntry(id, listType, size, offset, parent);
    entry->depth = parent->depth + 1;
    fDirectory.AddItem(entry);
    return entry;
}

// Entries taken in before a failure stay in the directory, so a non-zero status can come with a
// partly filled one.
int ChunkFile::ParseFile(const ChunkVisitor& visitor)
{
    ClearDirectory();
    AddRootEntry();
    const ListResult result = ParseList(0, fRoot, false, visitor);
    fRoot->size = static_cast<uint32_t>(std::min<int64_t>(result.end, UINT32_MAX));
    return result.status;
}

// Reads the container whose header starts at `position`. Every chunk must
// lie inside the file; a header that does not fit ends the list. A child may
// run past its container's stated end (writers forget to update container
// sizes); the container then grows to cover it, as the file does.
ChunkFile::ListResult ChunkFile::ParseList(int64_t position, RIFFDirEntry* parent, bool info,
                                           const ChunkVisitor& visitor)
{
    // Too few bytes for a header mean a foreign file at the top level, but a broken one further
    // down.
    const bool topLevel = parent == fRoot;
    uint8_t header[12];
    if (ReadAt(position, header, 12) != 12)
        return {topLevel ? kAudioFileNotRecognized : kAudioFileDamaged, position};
    uint32_t id;
    uint32_t listType;
    // The four characters are copied as they stand; only the size depends on the format's byte
    // order and goes through DecodeSize.
    std::memcpy(&id, header, 4);
    std::memcpy(&listType, header + 8, 4);
    const uint32_t size = DecodeSize(header + 4);
    const int64_t dataOffset = position + 8;

    RIFFDirEntry* entry = AppendParsedEntry(id, listType, size, dataOffset, parent);
    if (entry == nullptr)
        return {kAudioFileDamaged, position};
    // Asked before the size is checked, so the visitor's own status wins over kAudioFileDamaged.
    // `info` is this call's copy: setting it reaches the chunks inside this container but not its
    // siblings.
    if (const int status = visitor.visitList(visitor.context, *entry, info); status != 0)
        return {status, position};
    // A container needs at least the 4 bytes of its list type. The sum is formed in 64 bits, so a
    // size near 4 GiB cannot wrap past the check.
    if (size < 4 || dataOffset + int64_t{size} > fFileLength)
        return {kAudioFileDamaged, position};

    const int64_t listEnd = dataOffset + size;
    int64_t cursor = dataOffset + 4;
    while (cursor < listEnd) {
        uint8_t chunkHeader[8];
        // Fewer than 8 bytes left in the file cannot hold a header; they end the list without an
        // error.
        if (cursor + 8 > fFileLength || ReadAt(cursor, chunkHeader, 8) != 8)
            break;
        uint32_t chunkId;
        std::memcpy(&chunkId, chunkHeader, 4);
        const uint32_t chunkSize = DecodeSize(chunkHeader + 4);
        if (IsContainerID(chunkId)) {
            const ListResult inner = ParseList(cursor, entry, info, visitor);
            if (inner.status != 0)
                return inner;
            // The inner end already includes the pad byte and any growth of the inner container.
            cursor = inner.end;
            continue;
        }
        const int64_t chunkData = cursor + 8;
        // A missing pad byte after the last chunk is tolerated: many writers
        // leave it out.
        if (chunkData + int64_t{chunkSize} > fFileLength)
            return {kAudioFileDamaged, cursor};
        RIFFDirEntry* chunk = AppendParsedEntry(chunkId, 0, chunkSize, chunkData, entry);
        if (chunk == nullptr)
            return {kAudioFileDamaged, cursor};
        uint32_t dataKind = kChunkDataNone;
        if (visitor.visitChunk(visitor.context, *chunk, info, dataKind)) {
            // The size was checked against the file's length above, so a false size cannot ask for
            // more memory than the file has bytes. The entry gets the block only after a complete
            // read.
            std::unique_ptr<uint8_t[]> data = NewChunkData(chunkSize);
            if (ReadAt(chunkData, data.get(), chunkSize) != int64_t{chunkSize})
                return {kAudioFileDamaged, cursor};
            chunk->data = std::move(data);
            chunk->dataSize = chunkSize;
            chunk->dataKind = dataKind;
        }
        cursor = chunkData + chunkSize + PadOf(chunkSize);
    }
    // Whichever reaches further counts. A container at 0 with stated size 28 ends at 36; if its
    // last child runs to 44, `end` becomes 44 and the size 44 - 8 = 36.
    const int64_t end = std::max(cursor, listEnd + PadOf(size));
    const int64_t content = std::max(cursor, listEnd) - dataOffset;
    entry->size = static_cast<uint32_t>(std::min<int64_t>(content, UINT32_MAX));
    return {kAudioFileOk, end};
}
