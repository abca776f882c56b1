/*
 * Packs bytes into run-length records and expands such records again. Both directions walk the
 * input once and gather the result in a local vector. Deliver then replaces the caller's buffer on
 * each way out, so a stream that breaks off midway never shows its partial bytes.
 */
#include "ui/icons/IconRLE.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

void Deliver(std::vector<std::uint8_t>& bytes, PBuffer& out)
{
    out = PBuffer();
    if (!bytes.empty()) {
        // A view on the bytes, positioned at their end: appending a buffer
        // copies its bytes up to its position.
        PBuffer view(bytes.data(), int(bytes.size()));
        view.SetPosition(int(bytes.size()));
        out += view;
    }
}

// Literal records of at most 64 bytes.
void FlushLiterals(std::vector<std::uint8_t>& literals, std::vector<std::uint8_t>& stream)
{
    // The record byte holds n - 1, so 100 pending literals become 0x3F with 64 bytes, then 0x23
    // with 36. With nothing pending, no record is written.
    std::size_t at = 0;
    while (at < literals.size()) {
        const std::size_t n = std::min<std::size_t>(64, literals.size() - at);
        stream.push_back(std::uint8_t(n - 1));
        stream.insert(stream.end(), literals.begin() + std::ptrdiff_t(at),
                      literals.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    literals.clear();
}

} // namespace

int RLEDecompress(const std::uint8_t* data, int length, PBuffer& out)
{
    std::vector<std::uint8_t> bytes;
    // A null pointer with a length of 0 or less is no error: the loop is skipped and the result is
    // empty.
    if (length > 0 && data == nullptr) {
        Deliver(bytes, out);
        return kStatusBadValue;
    }
    int at = 0;
    while (at < length) {
        const std::uint8_t c = data[at++];
        // Counted after the record byte is consumed, so the checks below compare operand bytes
        // only.
        const int remaining = length - at;
        if (c < 0x40) {
            const int n = (c & 0x3F) + 1;
            if (remaining < n) {
                bytes.clear();
                Deliver(bytes, out);
                return kStatusBadValue;
            }
            bytes.insert(bytes.end(), data + at, data + at + n);
            at += n;
        } else if (c < 0x80) {
            if (remaining < 1) {
                bytes.clear();
                Deliver(bytes, out);
                return kStatusBadValue;
            }
            bytes.insert(bytes.end(), std::size_t((c & 0x3F) + 3), data[at]);
            at += 1;
        } else {
            if (remaining < 4) {
                bytes.clear();
                Deliver(bytes, out);
                return kStatusBadValue;
            }
            // The largest record byte, 0xFF, gives 127 + 2 = 129 groups, 516 bytes.
            for (int k = 0; k < (c & 0x7F) + 2; k++)
                bytes.insert(bytes.end(), data + at, data + at + 4);
            at += 4;
        }
    }
    Deliver(bytes, out);
    return kStatusOk;
}

// Greedy: at each position a repeated four-byte group is tried first, then a run of one byte, else
// the byte joins the pending literals.
void RLECompress(const std::uint8_t* data, int length, PBuffer& out)
{
    std::vector<std::uint8_t> stream;
    if (data == nullptr || length < 1) {
        Deliver(stream, out);
        return;
    }
    std::vector<std::uint8_t> literals;
    int at = 0;
    while (at < length) {
        const int left = length - at;
        if (left >= 8 && std::memcmp(data + at, data + at + 4, 4) == 0) {
            // Pending literals precede this run in the data, so their records must be written
            // first.
            FlushLiterals(literals, stream);
            // Groups after the first two count while they end before the
            // last input byte.
            int groups = 2;
            // Twelve equal bytes v therefore give two groups (0x80 v v v v), and the last four
            // become a byte run (0x41 v).
            while (at + 4 * groups + 4 < length &&
                   std::memcmp(data + at + 4 * groups, data + at + 4 * (groups - 1), 4) == 0)
                groups++;
            const std::uint8_t* group = data + at;
            at += 4 * groups;
            while (groups >= 2) {
                const int n = std::min(groups, 129);
                stream.push_back(std::uint8_t(0x80 | (n - 2)));
                stream.insert(stream.end(), group, group + 4);
                groups -= n;
            }
            // A group record stands for at least two groups. Of 130 groups, 129 fill one record
            // and the last waits as literals, ahead of whatever follows.
            if (groups == 1)
                literals.insert(literals.end(), group, group + 4);
        } else if (left >= 3 && data[at] == data[at + 1] && data[at] == data[at + 2]) {
            FlushLiterals(literals, stream);
            // Eight equal bytes would have matched as groups above, so runs of 3 to 7 arrive here;
            // five bytes v become 0x42 v.
            int count = 3;
            while (at + count < length && data[at + count] == data[at])
                count++;
            const std::uint8_t v = data[at];
            at += count;
            while (count >= 3) {
                const int n = std::min(count, 66);
                stream.push_back(std::uint8_t(0x40 | (n - 3)));
                stream.push_back(v);
                count -= n;
            }
            literals.insert(literals.end(), std::size_t(count), v);
        } else {
            literals.push_back(data[at++]);
        }
    }
    // Literals at the end of the input have no later run to flush them.
    FlushLiterals(literals, stream);
    Deliver(stream, out);
}
