/*
 * Tests SHA-256 and HMAC-SHA256 against published vectors, then the machine identifier derived
 * with a keyed hash, then the random byte source. Binary results are turned into text by Hex() so
 * that they compare directly with the published digests. The identifier tests write a machine-id
 * file into a temporary folder and pass its path, apart from the one that asks for the identifier
 * of the running system. An empty string is the sole sign that no identifier could be made.
 */
#include "platform/PlatformIdentifier.h"

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Takes the array by reference with its length in the type, so a buffer of another size does not
// compile.
std::string Hex(std::uint8_t const (&digest)[kSHA256DigestLength])
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // High half first, as digests are written: the byte 0xba gives "ba".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::vector<std::uint8_t> Repeat(std::uint8_t byte, std::size_t count)
{
    return std::vector<std::uint8_t>(count, byte);
}

// Takes over the characters without a terminating zero, which would change the MAC.
std::vector<std::uint8_t> Bytes(std::string const& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// FIPS 180-2 appendix B and the NIST example values.
struct HashCase {
    const char* name;
    // A std::string carries its own length, so the empty message and the million-byte one go
    // through the same call.
    std::string message;
    const char* expected;
};

class SHA256Vectors : public testing::TestWithParam<HashCase>
{
};

TEST_P(SHA256Vectors, MatchesPublishedDigest)
{
    std::uint8_t digest[kSHA256DigestLength];
    p_sha256(GetParam().message.data(), GetParam().message.size(), digest);
    EXPECT_EQ(Hex(digest), GetParam().expected);
}

// SHA-256 works on blocks of 64 bytes. "abc" and its padding fit in one block, while a million
// bytes are exactly 15625 blocks, so the padding there takes up a block of its own.
INSTANTIATE_TEST_SUITE_P(
    Fips180, SHA256Vectors,
    testing::Values(
        HashCase{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        HashCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // 56 bytes: the length no longer fits the first block's padding.
        HashCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        HashCase{"MillionA", std::string(1000000, 'a'),
                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](testing::TestParamInfo<HashCase> const& caseInfo) {
        // GoogleTest allows only letters, digits and underscores in these names, which is why the
        // cases use names such as TwoBlocks.
        return std::string(caseInfo.param.name);
    });

// RFC 4231, test cases 1 to 4, 6 and 7 (case 5 is a truncated MAC).
struct MacCase {
    const char* name;
    // Bytes and not text, since several keys consist of unprintable values.
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
    const char* expected;
};

class HMACSHA256Vectors : public testing::TestWithParam<MacCase>
{
};

TEST_P(HMACSHA256Vectors, MatchesRfc4231)
{
    std::uint8_t mac[kSHA256DigestLength];
    p_hmac_sha256(GetParam().key.data(), GetParam().key.size(), GetParam().data.data(),
                  GetParam().data.size(), mac);
    EXPECT_EQ(Hex(mac), GetParam().expected);
}

std::vector<std::uint8_t> Counting(std::uint8_t first, std::uint8_t last)
{
    std::vector<std::uint8_t> bytes;
    // The counter is an int because an 8-bit one could never exceed a last value of 255, and the
    // loop would not end. Counting(0x01, 0x19) gives the 25 bytes 1 to 25.
    for (int b = first; b <= last; ++b)
        bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

// The key lengths cover both ways HMAC prepares a key: those of 4, 20 and 25 bytes are padded to
// the 64-byte block, while the 131-byte keys are longer than a block and are hashed first.
INSTANTIATE_TEST_SUITE_P(
    Rfc4231, HMACSHA256Vectors,
    testing::Values(MacCase{"Case1", Repeat(0x0b, 20), Bytes("Hi There"),
                            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
                    MacCase{"Case2", Bytes("Jefe"), Bytes("what do ya want for nothing?"),
                            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
                    MacCase{"Case3", Repeat(0xaa, 20), Repeat(0xdd, 50),
                            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
                    MacCase{"Case4", Counting(0x01, 0x19), Repeat(0xcd, 50),
                            "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
                    MacCase{"Case6LongKey", Repeat(0xaa, 131),
                            Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
                            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
                    MacCase{"Case7LongKeyAndData", Repeat(0xaa, 131),
                            Bytes("This is a test using a larger than block-size key and a larger "
                                  "than block-size data. The key "
                                  "needs to be hashed before being used by the HMAC algorithm."),
                            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"}),
    [](testing::TestParamInfo<MacCase> const& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// Expected identifiers from Python's hmac and hashlib:
//   m = bytearray(hmac.new(bytes.fromhex(id), bytes.fromhex(
//       "c54af233dde04083984f4061f6c10601"), hashlib.sha256).digest()[:16])
//   m[6] = m[6] & 0x0f | 0x40; m[8] = m[8] & 0x3f | 0x80
struct IdentifierCase {
    const char* name;
    std::string fileContent;
    const char* expected; // "" when the file does not count
};

class PlatformIdentifierFiles : public testing::TestWithParam<IdentifierCase>
{
};

TEST_P(PlatformIdentifierFiles, GivesKeyedHashOrNothing)
{
    test_support::TempFolder folder;
    const std::string path = folder.At("machine-id");
    // The stream is a temporary, so the file is closed and complete before the next line reads it.
    std::ofstream(path, std::ios::binary) << GetParam().fileContent;
    EXPECT_EQ(p_platform_identifier_text(path.c_str()), GetParam().expected);
}

// Upper- and lower-case digits give the same identifier, so the hash must be taken over the 16
// decoded bytes and not over the text. Exactly 32 digits and at most one line break are accepted:
// 31 or 33 digits, a second break or a "g" give nothing. In C31E0234-A1AF-41E8-8285-713410FC7D5B,
// byte 6 is 41 and byte 8 is 82, showing the fixed bits: a high half of 4, and top bits 10.
INSTANTIATE_TEST_SUITE_P(
    MachineIdFiles, PlatformIdentifierFiles,
    testing::Values(IdentifierCase{"WithLineBreak", "0123456789abcdef0123456789abcdef\n",
                                   "C31E0234-A1AF-41E8-8285-713410FC7D5B"},
                    IdentifierCase{"UpperCaseNoLineBreak", "0123456789ABCDEF0123456789ABCDEF",
                                   "C31E0234-A1AF-41E8-8285-713410FC7D5B"},
                    IdentifierCase{"Other", "fedcba9876543210fedcba987654321a\n",
                                   "36E10893-E800-4DD4-A2BE-4AA51F435C94"},
                    IdentifierCase{"Empty", "", ""},
                    IdentifierCase{"Uninitialized", "uninitialized\n", ""},
                    IdentifierCase{"TooShort", "0123456789abcdef0123456789abcde\n", ""},
                    IdentifierCase{"TooLong", "0123456789abcdef0123456789abcdef0\n", ""},
                    IdentifierCase{"TwoLineBreaks", "0123456789abcdef0123456789abcdef\n\n", ""},
                    IdentifierCase{"NotHex", "0123456789abcdef0123456789abcdeg\n", ""},
                    IdentifierCase{"AllZero", "00000000000000000000000000000000\n", ""}),
    [](testing::TestParamInfo<IdentifierCase> const& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(PlatformIdentifier, MissingFileGivesNothing)
{
    test_support::TempFolder folder;
    // An absent file gives the same empty result as an unusable one, so callers cannot tell the
    // two apart.
    EXPECT_EQ(p_platform_identifier_text(folder.At("absent").c_str()), "");
}

TEST(PlatformIdentifier, NeverShowsTheMachineId)
{
    test_support::TempFolder folder;
    const std::string machineId = "0123456789abcdef0123456789abcdef";
    std::ofstream(folder.At("machine-id"), std::ios::binary) << machineId << "\n";
    std::string text = p_platform_identifier_text(folder.At("machine-id").c_str());
    // 32 digits and 4 dashes. A failure stops the test here, because an empty text would pass the
    // search below without proving anything.
    ASSERT_EQ(text.size(), 36u);
    // Dashes are removed and letters lowered to match the spelling of machineId. Otherwise a
    // leaked piece could hide behind a dash or a capital letter.
    std::string digits;
    for (char c : text)
        if (c != '-')
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Not the id, nor any 8-digit piece of it (the machine number's length).
    for (std::size_t i = 0; i + 8 <= machineId.size(); ++i)
        EXPECT_EQ(digits.find(machineId.substr(i, 8)), std::string::npos) << machineId.substr(i, 8);
}

TEST(PlatformIdentifier, SystemIdentifierIsUpperCaseUuidWhenPresent)
{
    // Without a path the function looks up the running system's own id. A system may have none, so
    // an empty result skips the test instead of failing it.
    const std::string text = p_platform_identifier_text();
    if (text.empty())
        GTEST_SKIP() << "this machine has no machine id";
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dashes of the 8-4-4-4-12 grouping fall at these four positions.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(text[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])) ||
                        (text[i] >= 'A' && text[i] <= 'F'))
                << text;
    }
    // A second call must give the same text: the identifier is derived and not drawn at random.
    EXPECT_EQ(p_platform_identifier_text(), text);
}

} // namespace

// Every byte written, and two draws differ (odd length, so the tail past
// whole blocks counts too; equal 67-byte draws would be a 2^-536 chance).
TEST(PlatformRandomBytes, FillsTheWholeBufferWithFreshBytes)
{
    // Both buffers start as zeros, so bytes that were never written remain recognisable.
    std::vector<unsigned char> first(67, 0), second(67, 0);
    p_platform_random_bytes(first.data(), first.size());
    p_platform_random_bytes(second.data(), second.size());
    // A single differing byte satisfies this check, which is why the tail is examined separately
    // below.
    EXPECT_NE(first, second);
    // A tail never written stays zero; 8 zero bytes at random: 2^-64.
    EXPECT_FALSE(std::all_of(first.end() - 8, first.end(), [](unsigned char b) { return b == 0; }));
    // A null pointer with length 0 is a permitted call and has to return normally.
    p_platform_random_bytes(nullptr, 0);
}
