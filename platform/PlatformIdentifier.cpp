/*
 * Derives a stable text identifier for the computer from its machine-id file, and fills buffers
 * with random bytes. The identifier is a keyed hash with the machine id as key and a fixed
 * application id as message, cut to 16 bytes and printed in UUID form. One SHA-256 class serves
 * the plain hash, the keyed hash and the fallback of the random routine. The identifier is worked
 * out afresh on each call; the only state that outlives a call is the fallback's counter.
 */
#include "platform/PlatformIdentifier.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{

// The application id of this instrument: the message of the keyed hash, so
// that the identifier differs from the one any other program derives from
// the same machine id. Never change it: the machine number of every preset
// id made on this computer comes from it.
constexpr std::uint8_t kApplicationID[16] = {0xc5, 0x4a, 0xf2, 0x33, 0xdd, 0xe0, 0x40, 0x83,
                                             0x98, 0x4f, 0x40, 0x61, 0xf6, 0xc1, 0x06, 0x01};

// Tried in order until one parses, so a missing or malformed first file still leaves the second to
// supply the id.
constexpr char const* kMachineIdPaths[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// FIPS 180-4, 4.2.2: the first 32 bits of the fractional parts of the cube
// roots of the first 64 primes.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::size_t kBlockLength = 64;

// `count` must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value. The
// callers pass constants from 2 to 25.
std::uint32_t RotateRight(std::uint32_t value, int count)
{
    return (value >> count) | (value << (32 - count));
}

// Hashes one message fed in pieces: any number of Update calls, then Finish once. Finish pads the
// block and leaves the state changed, so another message needs a new object.
class SHA256
{
public:
    void Update(void const* data, std::size_t length)
    {
        auto const* bytes = static_cast<std::uint8_t const*>(data);
        fTotalLength += length;
        while (length > 0) {
            // Takes no more than the block has room for: with 60 bytes held and 10 arriving, 4
            // complete the block and the other 6 start the next.
            const std::size_t take = std::min(length, kBlockLength - fBlockFill);
            std::memcpy(fBlock.data() + fBlockFill, bytes, take);
            fBlockFill += take;
            bytes += take;
            length -= take;
            // A full block is compressed at once, so fewer than 64 bytes are held between calls.
            // Finish relies on this to have room for its 0x80 byte.
            if (fBlockFill == kBlockLength) {
                Compress();
                fBlockFill = 0;
            }
        }
    }

    void Finish(std::uint8_t (&digest)[kSHA256DigestLength])
    {
        // Padding: 0x80, zeros up to 56 bytes in the last block, then the
        // message length in bits, big-endian.
        const std::uint64_t bitLength = fTotalLength * 8;
        fBlock[fBlockFill++] = 0x80;
        // The length needs the last 8 bytes. A 55-byte message fills 56 with the marker and fits
        // in one block; a 56-byte message fills 57, so this block is closed and the length goes
        // into another.
        if (fBlockFill > kBlockLength - 8) {
            std::memset(fBlock.data() + fBlockFill, 0, kBlockLength - fBlockFill);
            Compress();
            fBlockFill = 0;
        }
        std::memset(fBlock.data() + fBlockFill, 0, kBlockLength - 8 - fBlockFill);
        // Writes from the end backwards, lowest byte last in the block: a 3-byte message is 24
        // bits long and puts 0x18 in byte 63.
        for (int i = 0; i < 8; ++i)
            fBlock[kBlockLength - 1 - i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
        Compress();
        for (int i = 0; i < 8; ++i) {
            // Shifting the words out by hand gives the same digest bytes whatever the byte order
            // of the processor.
            digest[4 * i] = static_cast<std::uint8_t>(fState[i] >> 24);
            digest[4 * i + 1] = static_cast<std::uint8_t>(fState[i] >> 16);
            digest[4 * i + 2] = static_cast<std::uint8_t>(fState[i] >> 8);
            digest[4 * i + 3] = static_cast<std::uint8_t>(fState[i]);
        }
    }

private:
    // Mixes the 64 bytes of fBlock into fState. It leaves fBlockFill alone, so a caller that goes
    // on filling the block must reset it.
    void Compress()
    {
        std::uint32_t w[64];
        // The casts widen each byte before the shift; as a plain int, a byte of 0x80 or more
        // shifted by 24 would reach the sign bit.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(fBlock[4 * i]) << 24) | (std::uint32_t(fBlock[4 * i + 1]) << 16) |
                   (std::uint32_t(fBlock[4 * i + 2]) << 8) | std::uint32_t(fBlock[4 * i + 3]);
        // Each word depends on those 2, 7, 15 and 16 places earlier, so the array must be filled
        // in ascending order.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 =
                RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 =
                RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = fState[0], b = fState[1], c = fState[2], d = fState[3];
        std::uint32_t e = fState[4], f = fState[5], g = fState[6], h = fState[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
            const std::uint32_t choice = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
            const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
            const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + majority;
            // The order matters: each variable takes its neighbour's value before that neighbour
            // is overwritten, and `e` needs the old `d`.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding to the old state, rather than replacing it, chains the blocks together. The sums
        // wrap modulo 2^32 by unsigned arithmetic.
        fState[0] += a;
        fState[1] += b;
        fState[2] += c;
        fState[3] += d;
        fState[4] += e;
        fState[5] += f;
        fState[6] += g;
        fState[7] += h;
    }

    // FIPS 180-4, 5.3.3.
    std::uint32_t fState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, kBlockLength> fBlock{};
    std::size_t fBlockFill = 0;
    // Counted in bytes over all Update calls; Finish turns it into bits.
    std::uint64_t fTotalLength = 0;
};

// The 16 bytes of a machine-id file: exactly 32 hexadecimal digits and an
// optional line break. False for anything else, including the all-zero id
// and "uninitialized" that systemd writes before the first boot completes.
bool ReadMachineId(char const* path, std::uint8_t (&id)[16])
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // One byte more than a valid file may hold tells a longer file apart.
    char text[35];
    const std::size_t count = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    if (count != 32 && !(count == 33 && text[32] == '\n'))
        return false;
    bool allZero = true;
    for (int i = 0; i < 16; ++i) {
        // Digits are checked pair by pair, so a failure halfway leaves `id` partly written. It may
        // be used only when the result is true.
        const int high = p_hex_digit_value(text[2 * i]);
        const int low = p_hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit is the high half: "a3" gives 10 and 3, hence 0xa3.
        id[i] = static_cast<std::uint8_t>((high << 4) | low);
        allZero = allZero && id[i] == 0;
    }
    return !allZero;
}

} // namespace

void p_sha256(void const* data, std::size_t length, std::uint8_t (&digest)[kSHA256DigestLength])
{
    SHA256 hash;
    hash.Update(data, length);
    hash.Finish(digest);
}

void p_hmac_sha256(void const* key, std::size_t keyLength, void const* message,
                   std::size_t messageLength, std::uint8_t (&mac)[kSHA256DigestLength])
{
    // Starts as zeros, which pads a short key to the block length: a 16-byte machine id is
    // followed by 48 zero bytes.
    std::uint8_t blockKey[kBlockLength] = {};
    // A key of exactly 64 bytes is used as it is; from 65 bytes on, its 32-byte digest takes its
    // place.
    if (keyLength > kBlockLength) {
        std::uint8_t hashedKey[kSHA256DigestLength];
        p_sha256(key, keyLength, hashedKey);
        std::memcpy(blockKey, hashedKey, sizeof hashedKey);
    } else if (keyLength > 0) {
        std::memcpy(blockKey, key, keyLength);
    }
    std::uint8_t innerPad[kBlockLength];
    std::uint8_t outerPad[kBlockLength];
    for (std::size_t i = 0; i < kBlockLength; ++i) {
        innerPad[i] = static_cast<std::uint8_t>(blockKey[i] ^ 0x36);
        outerPad[i] = static_cast<std::uint8_t>(blockKey[i] ^ 0x5c);
    }
    // The inner hash covers the inner pad and the message, the outer one the outer pad and the
    // inner digest. Each pad fills one whole block and must be fed first.
    std::uint8_t innerDigest[kSHA256DigestLength];
    SHA256 inner;
    inner.Update(innerPad, sizeof innerPad);
    inner.Update(message, messageLength);
    inner.Finish(innerDigest);
    SHA256 outer;
    outer.Update(outerPad, sizeof outerPad);
    outer.Update(innerDigest, sizeof innerDigest);
    outer.Finish(mac);
}

std::string p_platform_identifier_text(char const* machineIdPath)
{
    std::uint8_t machineId[16];
    bool found = false;
    // A path given by the caller replaces the built-in list; if that file is not valid, the result
    // is empty rather than taken from the system's files.
    if (machineIdPath != nullptr) {
        found = ReadMachineId(machineIdPath, machineId);
    } else {
        for (char const* path : kMachineIdPaths) {
            if (ReadMachineId(path, machineId)) {
                found = true;
                break;
            }
        }
    }
    if (!found)
        return {};

    std::uint8_t mac[kSHA256DigestLength];
    p_hmac_sha256(machineId, sizeof machineId, kApplicationID, sizeof kApplicationID, mac);
    std::memset(machineId, 0, sizeof machineId);
    // Version 4 and the RFC 4122 variant, as systemd marks its app-specific
    // ids; the last eight digits, which make the machine number, keep all
    // their bits.
    mac[6] = static_cast<std::uint8_t>((mac[6] & 0x0f) | 0x40);
    // Keeps the low six bits and sets the top two to binary 10, so the byte falls in 0x80 to 0xBF
    // and the fourth group starts with 8, 9, A or B.
    mac[8] = static_cast<std::uint8_t>((mac[8] & 0x3f) | 0x80);

    // Room for 32 digits, 4 hyphens and the NUL. Only the first 16 of the 32 hash bytes are
    // printed.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", mac[0],
                  mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10],
                  mac[11], mac[12], mac[13], mac[14], mac[15]);
    return std::string(text);
}

// Returns 0 to 15, or -1 for any other character, so callers must test the sign before combining
// digits.
int p_hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void p_platform_random_bytes(void* buffer, std::size_t length)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t filled = 0;
    while (filled < length) {
        // The kernel may deliver fewer bytes than asked for, so each round continues after those
        // already filled.
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Other errors leave the loop with `filled` intact, so the code below fills only the
        // remainder and keeps the bytes already delivered.
        break;
    }
    if (filled == length)
        return;
    // No kernel source (a kernel before 3.17, a sandbox that refuses the
    // call): a hash of the clock, a counter and the process id, in blocks.
    static std::atomic<std::uint64_t> sCounter{0};
    while (filled < length) {
        // The counter gives each block its own seed even when two are made within one clock tick
        // or by two threads. Only the uniqueness of its values matters, so relaxed ordering is
        // enough.
        const std::uint64_t seed[3] = {
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            sCounter.fetch_add(1, std::memory_order_relaxed), static_cast<std::uint64_t>(getpid())};
        std::uint8_t digest[kSHA256DigestLength];
        p_sha256(seed, sizeof seed, digest);
        // The last block may be cut short: 40 missing bytes take 32 from the first digest and 8
        // from the second.
        const std::size_t take = std::min(length - filled, sizeof digest);
        std::memcpy(bytes + filled, digest, take);
        filled += take;
    }
}
