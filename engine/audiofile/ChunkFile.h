#pragma once

#include "engine/audiofile/AudioFormat.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>
#include <memory>

// The chunk directory shared by the WAV and AIFF formats: one RIFFDirEntry
// per chunk of the file, from which the positions and sizes of all chunks are
// computed and to which the headers are written back.

// Informational tags of the data an entry holds in memory.
inline constexpr uint32_t kChunkDataNone = 0;
inline constexpr uint32_t kChunkDataWaveFormat = 5;   // "fmt " record
inline constexpr uint32_t kChunkDataAIFFCommon = 50;  // "COMM"
inline constexpr uint32_t kChunkDataAIFCVersion = 51; // "FVER"
inline constexpr uint32_t kChunkDataSoundData = 52;   // "SSND"

// A zeroed block of `size` bytes followed by one more zero byte, so that text
// chunks read from a file are always terminated, whatever they hold.
std::unique_ptr<uint8_t[]> NewChunkData(uint32_t size);

// One chunk of the file.
struct RIFFDirEntry {
    RIFFDirEntry() = default;
    RIFFDirEntry(uint32_t id, uint32_t listType, uint32_t size, int64_t offset,
                 RIFFDirEntry* parent);
    // `data` (from NewChunkData) must hold `size` bytes; takes ownership.
    RIFFDirEntry(uint32_t id, uint32_t listType, uint32_t size, int64_t offset,
                 RIFFDirEntry* parent, uint32_t dataKind, std::unique_ptr<uint8_t[]> data);
    RIFFDirEntry(const RIFFDirEntry&) = delete;
    RIFFDirEntry& operator=(const RIFFDirEntry&) = delete;

    // The four characters as make_fourcc packs them (first in the lowest byte).
    uint32_t id = 0;
    // For a container the four characters after its size; 0 for a plain chunk.
    uint32_t listType = 0;
    // Data size without the pad byte that follows odd sizes in the file; for
    // a container 4 (its list type) plus its children, headers and pads
    // included.
    uint32_t size = 0;
    // File position of the data (for a container, of its list type); the
    // 8-byte header starts 8 bytes earlier.
    int64_t offset = 0;
    RIFFDirEntry* parent = nullptr; // none for the root
    bool headerDirty = false;       // id, size and list type must be written
    int32_t depth = 0;              // ancestors: 0 for the root
    bool dataDirty = false;         // the data held in memory must be written
    uint32_t dataKind = kChunkDataNone;
    // The chunk's data in memory, or none when it stayed in the file. Holds
    // dataSize bytes and a zero byte after them; write-back never writes more
    // than dataSize bytes even when size has grown since.
    std::unique_ptr<uint8_t[]> data;
    uint32_t dataSize = 0;
};

// What a format does with the chunks that ChunkFile::ParseFile finds: two
// callbacks and the format object they receive.
struct ChunkVisitor {
    void* context;
    // A container's entry has just been added (id, list type, offset and size
    // as found). Return 0 to walk its children or a status to stop parsing
    // with. Setting `info` turns on the info flag for everything inside it.
    int (*visitList)(void* context, RIFFDirEntry& entry, bool& info);
    // A plain chunk's entry has just been added. Return true to have its data
    // read into memory, tagged with `dataKind`.
    bool (*visitChunk)(void* context, RIFFDirEntry& entry, bool info, uint32_t& dataKind);
};

// ChunkFile: the base of WAVFile and AIFFFile. It owns the file descriptor,
// the open mode, the status and the directory, and provides the directory
// operations, the chunk-tree parser and positioned reads and writes. The
// formats differ in the byte order of sizes in the file and in whether "FORM"
// is a container; both are fixed at construction.
//
// The directory is in file order, depth first: every container precedes its
// children and the children follow in file order. Entry 0 is the root
// pseudo-entry "FILE"/"FILE" standing for the whole file; it is never written.
//
// Layout puts one pad byte after every chunk of odd size, as RIFF and AIFF
// require, so a laid-out directory always describes a valid file.
//
// Parsing bounds what a hostile file can make it do: every chunk must lie
// within the file, containers nest at most kMaxChunkDepth deep below the
// root, and at most kMaxChunkCount chunks are taken in; beyond that the file
// counts as damaged. Parsing and layout are linear in the number of chunks.
//
// Used by one thread at a time. Not copyable: it owns a descriptor.
class ChunkFile
{
public:
    static constexpr int kMaxChunkCount = 10000;
    static constexpr int kMaxChunkDepth = 16;

    ChunkFile(const ChunkFile&) = delete;
    ChunkFile& operator=(const ChunkFile&) = delete;

    int InitCheck() const { return fStatus; }

    // Creates an entry at offset 0 and inserts it as the last child of
    // `parent`, after the parent's whole subtree (ahead of `before` when that
    // is given and met first), then lays out the directory. Without a parent
    // the entry (depth 0) is appended. `data` must hold `size` bytes; takes
    // ownership. Returns the new entry.
    RIFFDirEntry* AddDirectoryEntry(uint32_t id, uint32_t listType, uint32_t size,
                                    RIFFDirEntry* parent, uint32_t dataKind = kChunkDataNone,
                                    std::unique_ptr<uint8_t[]> data = nullptr,
                                    RIFFDirEntry* before = nullptr);
    // Lays out the children of `entry` below its offset and returns their
    // total length, headers and pad bytes included.
    int64_t CalculateDirectoryEntrySize(RIFFDirEntry* entry);
    // Lays out the whole directory from the root (the first top-level chunk's
    // header at position 0).
    void RecalculateOffsets();
    // Writes back every entry whose header or data is dirty (sizes in the
    // format's byte order), with a pad byte after odd-sized data.
    void WriteRIFF();
    // Writes entry `index`'s header and `size` bytes of data; the count of
    // data bytes written, -1 for a bad index or a failed write.
    int64_t WriteChunk(int index, const void* data);
    // Reads entry `index`'s data (size bytes) into the buffer; the count read,
    // -1 for a bad index or a failed read.
    int64_t ReadChunk(int index, void* buffer);
    RIFFDirEntry* GetDirectoryEntry(int index) const;
    // The index of the first entry with that id, or -1.
    int FindDirectoryEntry(uint32_t id) const;
    // The laid-out length of all top-level chunks; 0 for an empty directory.
    int64_t GetFileSize() const;
    int CountDirectoryEntries() const { return fDirectory.CountItems(); }
    // "RIFF" and "LIST", and "FORM" for formats that use it.
    bool IsContainerID(uint32_t id) const;

protected:
    ChunkFile(bool bigEndianSizes, bool formIsContainer);
    ~ChunkFile();

    // Closes what is open and empties the directory, then opens the path:
    // mode 1 creates (truncating) with permissions rw-r--r--, mode 2 opens
    // for reading and writing, any other mode read-only. Records the mode and
    // the file's length. 0 or kAudioFileError.
    int OpenFile(const char* path, int mode);
    void CloseFile();
    bool IsOpen() const { return fDescriptor >= 0; }
    void ClearDirectory();

    // Positioned transfers of any length (retrying short transfers); the
    // count moved, or -1 when nothing could be moved because of an error.
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) const;
    int64_t WriteAt(int64_t position, const void* data, int64_t count);

    // A 32-bit size in the format's byte order.
    uint32_t DecodeSize(const uint8_t bytes[4]) const;
    void EncodeSize(uint32_t size, uint8_t bytes[4]) const;

    // Appends the root entry and lays out.
    RIFFDirEntry* AddRootEntry();
    // Builds the directory from the file: the root, then the container at
    // position 0 and everything inside it. The visitor names the containers
    // and picks the chunks to load. Returns 0, the visitor's status,
    // kAudioFileNotRecognized when the file cannot hold a container header,
    // or kAudioFileDamaged. Entries keep the offsets found in the file.
    int ParseFile(const ChunkVisitor& visitor);

    int fDescriptor = -1;
    int fMode = kAudioFileModeRead;
    int fStatus = kAudioFileError;
    TObjectList<RIFFDirEntry*> fDirectory; // owns the entries
    RIFFDirEntry* fRoot = nullptr;
    int64_t fFileLength = 0; // at open

private:
    struct ListResult {
        int status;
        int64_t end; // file position after the list and its pad byte
    };
    ListResult ParseList(int64_t position, RIFFDirEntry* parent, bool info,
                         const ChunkVisitor& visitor);
    RIFFDirEntry* AppendParsedEntry(uint32_t id, uint32_t listType, uint32_t size, int64_t offset,
                                    RIFFDirEntry* parent);
    int64_t LayOutChildren(int index, int64_t* next);

    bool fBigEndianSizes;
    bool fFormIsContainer;
};
