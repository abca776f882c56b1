#pragma once

#include <cstdint>
#include <cstdio>

// Free functions of the audio-file layer: whole-file load and save, path
// tests, a file-name cleaner, little-endian readers and 16-bit sample
// buffer helpers. File access goes through the framework's PFile.

// Reads the whole regular file into a new block from malloc, stored in
// *block (the caller frees it). The bytes read, or -1 when the read itself
// failed (the block is handed over all the same). 0, with *block untouched,
// when the path cannot be opened, is a folder, is empty or the block cannot
// be allocated.
int64_t BLoad(const char* path, void** block);
// Reads at most `size` bytes of the regular file into the caller's buffer;
// the count read, 0 when a check fails, -1 when the read fails.
int64_t BLoad(const char* path, void* buffer, int64_t size);
// Writes `length` bytes as the file's whole content (created rw-rw-rw- less
// the file-creation mask when missing, cut after what was written). The
// count written or the file layer's negative status; 0 when the path cannot
// be opened.
int64_t BSave(const char* path, const void* data, int64_t length);

// The path names an existing file or folder.
bool FileExists(const char* path);
// The path names an existing folder.
bool PathExists(const char* path);
// The path names an existing file (not a folder) that opens read-write.
bool FileCanBeOpenedForWriting(const char* path);

// Replaces every '"', '*', '<', '>', '?' and '|' by '_', in place; ':', '/'
// and '\' stay.
void ReplaceInvalidFilenameCharacters(char* text);

// Unsigned little-endian integers from a descriptor or a stream at its
// position; bytes missing at the end of the data count as 0.
uint8_t ReadLSB8(int descriptor);
uint16_t ReadLSB16(int descriptor);
uint32_t ReadLSB32(int descriptor);
uint8_t ReadLSB8_(std::FILE* stream);
uint16_t ReadLSB16_(std::FILE* stream);
uint32_t ReadLSB32_(std::FILE* stream);

// Sample buffers. Counts are 16-bit words (or bytes of the interleaved
// buffer where named so); nothing happens below the stated minimum. None of
// them allocates.

// destination[i] = source[i] with its two bytes exchanged, for `count` words;
// source and destination may be the same buffer.
void ConvertBufferEndianness16(const void* source, void* destination, int32_t count);
// The same exchange; the sign is not changed.
void ConvertUnsignedBigEndianBufferToPCM16(const void* source, void* destination, int32_t count);
// `bytes` is the size of the interleaved buffer: bytes / 4 stereo frames,
// bytes / 8 quad frames. The buffers must not overlap.
void Interleave_stereo_16_bit(int16_t* output, int32_t bytes, const int16_t* left,
                              const int16_t* right);
void Interleave_quad_16_bit(int16_t* output, int32_t bytes, const int16_t* c0, const int16_t* c1,
                            const int16_t* c2, const int16_t* c3);
// A missing left or right output is skipped.
void Deinterleave_stereo_16_bit(const int16_t* input, int32_t bytes, int16_t* left, int16_t* right);
void Deinterleave_quad_16_bit(const int16_t* input, int32_t bytes, int16_t* c0, int16_t* c1,
                              int16_t* c2, int16_t* c3);
// destination[i] += source[i], limited to -32767 .. 32767.
void AddInt16Samples(int16_t* destination, const int16_t* source, int32_t count);
