/*
 * Checks how raw processor identification registers become a feature mask, a vendor string, a
 * family and a model. Most tests hand-build a register set, change one thing and pass it to the
 * decoder, so their results don't depend on the machine. The rest query the live processor and
 * compare the answers with the Linux kernel's view, with a rebuilt record or with a masked view.
 * The testing mask outlives the call that sets it, so a test that sets it must reset it before it
 * ends.
 */
#include "framework/KernelKit/PCPUFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace
{

constexpr uint32_t kOSXSAVE = 1u << 27;   // leaf 1 ECX
constexpr uint32_t kAVXBit = 1u << 28;    // leaf 1 ECX
// 0xE7 is 0x07 plus 0xE0, the three AVX-512 states. Dropping 0xE0 gives the next constant, and
// dropping the AVX bit 0x04 as well gives the one after.
constexpr uint64_t kAllStates = 0xE7;     // x87, SSE, AVX, opmask, zmm hi256, hi16 zmm
constexpr uint64_t kNoAVX512State = 0x07; // x87, SSE, AVX
constexpr uint64_t kNoAVXState = 0x03;    // x87, SSE

uint64_t Bit(CPUFeature feature)
{
    // The enum value is the bit index in fFeatures. The one must be 64 bits wide because feature
    // values run up to 37, past what a 32-bit shift can reach.
    return uint64_t{1} << static_cast<int>(feature);
}

enum class Reg { kEcx1, kEdx1, kEbx7, kEcx7, kEdx7 };

// needsAVX means the decoder reports nothing for this bit until the AVX bit is set too. AVX-512
// rows leave it false because their own bit, with the base XCR0, is expected to be enough, even
// without AVX or AVX512F.
struct DecodeCase {
    const char* name;
    CPUFeature feature;
    Reg reg;
    int bit;
    bool needsAVX;
};

// One row per feature: the identification bit that sets it, and whether it
// also needs AVX to be usable (AVX-512 rows are tested with all states on).
const DecodeCase kDecodeCases[] = {
    {"MMX", CPUFeature::kMMX, Reg::kEdx1, 23, false},
    {"SSE", CPUFeature::kSSE, Reg::kEdx1, 25, false},
    {"SSE2", CPUFeature::kSSE2, Reg::kEdx1, 26, false},
    {"SSE3", CPUFeature::kSSE3, Reg::kEcx1, 0, false},
    {"SSSE3", CPUFeature::kSSSE3, Reg::kEcx1, 9, false},
    {"SSE4_1", CPUFeature::kSSE4_1, Reg::kEcx1, 19, false},
    {"SSE4_2", CPUFeature::kSSE4_2, Reg::kEcx1, 20, false},
    {"CMOV", CPUFeature::kCMOV, Reg::kEdx1, 15, false},
    {"CMPXCHG8B", CPUFeature::kCMPXCHG8B, Reg::kEdx1, 8, false},
    {"CMPXCHG16B", CPUFeature::kCMPXCHG16B, Reg::kEcx1, 13, false},
    {"POPCNT", CPUFeature::kPOPCNT, Reg::kEcx1, 23, false},
    {"AES", CPUFeature::kAES, Reg::kEcx1, 25, false},
    {"AVX", CPUFeature::kAVX, Reg::kEcx1, 28, false},
    {"RDRAND", CPUFeature::kRDRAND, Reg::kEcx1, 30, false},
    {"AVX2", CPUFeature::kAVX2, Reg::kEbx7, 5, true},
    {"FMA", CPUFeature::kFMA, Reg::kEcx1, 12, true},
    {"F16C", CPUFeature::kF16C, Reg::kEcx1, 29, true},
    {"PCLMULQDQ", CPUFeature::kPCLMULQDQ, Reg::kEcx1, 1, false},
    {"RDSEED", CPUFeature::kRDSEED, Reg::kEbx7, 18, false},
    {"ADX", CPUFeature::kADX, Reg::kEbx7, 19, false},
    {"SMAP", CPUFeature::kSMAP, Reg::kEbx7, 20, false},
    {"PREFETCHWT1", CPUFeature::kPREFETCHWT1, Reg::kEcx7, 0, false},
    {"BMI1", CPUFeature::kBMI1, Reg::kEbx7, 3, false},
    {"BMI2", CPUFeature::kBMI2, Reg::kEbx7, 8, false},
    {"Hypervisor", CPUFeature::kHypervisor, Reg::kEcx1, 31, false},
    {"AVX512F", CPUFeature::kAVX512F, Reg::kEbx7, 16, false},
    {"AVX512CD", CPUFeature::kAVX512CD, Reg::kEbx7, 28, false},
    {"AVX512ER", CPUFeature::kAVX512ER, Reg::kEbx7, 27, false},
    {"AVX512PF", CPUFeature::kAVX512PF, Reg::kEbx7, 26, false},
    {"AVX512VL", CPUFeature::kAVX512VL, Reg::kEbx7, 31, false},
    {"AVX512BW", CPUFeature::kAVX512BW, Reg::kEbx7, 30, false},
    {"AVX512DQ", CPUFeature::kAVX512DQ, Reg::kEbx7, 17, false},
    {"AVX512VBMI", CPUFeature::kAVX512VBMI, Reg::kEcx7, 1, false},
    {"AVX512IFMA", CPUFeature::kAVX512IFMA, Reg::kEbx7, 21, false},
    {"AVX512_4VNNIW", CPUFeature::kAVX512_4VNNIW, Reg::kEdx7, 2, false},
    {"AVX512_4FMAPS", CPUFeature::kAVX512_4FMAPS, Reg::kEdx7, 3, false},
};

// Gives a register set that decodes to no features yet blocks none: leaf 7 is within range, and
// OSXSAVE is set so that the full XCR0 value counts. It relies on the registers not assigned here
// starting at zero.
CPUIDRegisters BaseRegisters()
{
    CPUIDRegisters r;
    r.fMaxBasicLeaf = 7;
    r.fLeaf1ECX = kOSXSAVE;
    r.fXCR0 = kAllStates;
    return r;
}

void SetBit(CPUIDRegisters& r, Reg reg, int bit)
{
    // The shift is unsigned because some rows use bit 31, such as Hypervisor and AVX512VL.
    const uint32_t mask = 1u << bit;
    switch (reg) {
    case Reg::kEcx1:
        // ORing keeps the OSXSAVE bit that the base set already holds in this register; plain
        // assignment would turn off the AVX and AVX-512 rows.
        r.fLeaf1ECX |= mask;
        break;
    case Reg::kEdx1:
        r.fLeaf1EDX |= mask;
        break;
    case Reg::kEbx7:
        r.fLeaf7EBX |= mask;
        break;
    case Reg::kEcx7:
        r.fLeaf7ECX |= mask;
        break;
    case Reg::kEdx7:
        r.fLeaf7EDX |= mask;
        break;
    }
}

class CPUFeatureDecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(CPUFeatureDecodeTest, SetsExactlyItsFeature)
{
    const DecodeCase& c = GetParam();
    CPUIDRegisters r = BaseRegisters();
    // With an empty baseline, whatever appears later must come from the row's own bit.
    EXPECT_EQ(CPUIDInfo::Decode(r).fFeatures, 0u);

    SetBit(r, c.reg, c.bit);
    uint64_t expected = Bit(c.feature);
    if (c.needsAVX) {
        // Without AVX usable the bit alone does not count.
        EXPECT_EQ(CPUIDInfo::Decode(r).fFeatures, 0u);
        // For the AVX2 row, EBX bit 5 alone decodes to 0; adding ECX bit 28 must give both AVX2
        // and AVX, hence the wider expected mask.
        r.fLeaf1ECX |= kAVXBit;
        expected |= Bit(CPUFeature::kAVX);
    }
    const CPUIDInfo info = CPUIDInfo::Decode(r);
    // Comparing the whole mask, not one feature, also catches a register bit that sets a second
    // feature by mistake.
    EXPECT_EQ(info.fFeatures, expected);
    EXPECT_TRUE(info.TestFeature(c.feature));
}

INSTANTIATE_TEST_SUITE_P(Table, CPUFeatureDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The opposite of the base set: every feature is offered and enabled, so a test can clear a single
// input and see exactly what depends on it.
CPUIDRegisters AllBitsSet()
{
    CPUIDRegisters r;
    r.fMaxBasicLeaf = 7;
    r.fLeaf1EAX = 0xFFFFFFFF;
    r.fLeaf1ECX = r.fLeaf1EDX = 0xFFFFFFFF;
    r.fLeaf7EBX = r.fLeaf7ECX = r.fLeaf7EDX = 0xFFFFFFFF;
    r.fXCR0 = ~uint64_t{0};
    return r;
}

TEST(PCPUFeaturesTest, UnusedAndOutOfRangeValuesAnswerFalse)
{
    const CPUIDInfo info = CPUIDInfo::Decode(AllBitsSet());
    const uint64_t all38 = (uint64_t{1} << 38) - 1;
    // Values 0 to 37 make 38 bits; removing 24 and 26 leaves 36, one for each row of the decode
    // table.
    EXPECT_EQ(info.fFeatures, all38 & ~(uint64_t{1} << 24) & ~(uint64_t{1} << 26));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kUnused24));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kUnused26));
    // 38 is the first value past the end, 63 is still a valid shift in a 64-bit mask, and -1 is
    // below the range.
    EXPECT_FALSE(info.TestFeature(static_cast<CPUFeature>(38)));
    EXPECT_FALSE(info.TestFeature(static_cast<CPUFeature>(63)));
    EXPECT_FALSE(info.TestFeature(static_cast<CPUFeature>(-1)));
    EXPECT_TRUE(info.TestFeature(CPUFeature::kAVX512_4FMAPS));

    // The same answers are required of the global query. They hold on any processor, so no live
    // value is needed, and 1000 would be an invalid shift count if it were not rejected first.
    EXPECT_FALSE(TestCPUFeature(CPUFeature::kUnused24));
    EXPECT_FALSE(TestCPUFeature(CPUFeature::kUnused26));
    EXPECT_FALSE(TestCPUFeature(static_cast<CPUFeature>(38)));
    EXPECT_FALSE(TestCPUFeature(static_cast<CPUFeature>(1000)));
}

TEST(PCPUFeaturesTest, AVXFeaturesNeedOSEnabledAVXState)
{
    CPUIDRegisters r = AllBitsSet();
    // Only the enabled state changes here; the identification bits still claim AVX. Features that
    // use the wide registers must go, while SSE3, SSE4.2 and BMI2 must stay because they aren't
    // tied to AVX state.
    r.fXCR0 = kNoAVXState;
    const CPUIDInfo info = CPUIDInfo::Decode(r);
    EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX2));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kFMA));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kF16C));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX512F));
    EXPECT_TRUE(info.TestFeature(CPUFeature::kSSE3));
    EXPECT_TRUE(info.TestFeature(CPUFeature::kSSE4_2));
    EXPECT_TRUE(info.TestFeature(CPUFeature::kBMI2));
}

TEST(PCPUFeaturesTest, XCR0IsIgnoredWithoutOSXSAVE)
{
    CPUIDRegisters r = AllBitsSet();
    // XCR0 stays all ones, so the features can only disappear if the decoder checks OSXSAVE before
    // it trusts that value.
    r.fLeaf1ECX &= ~kOSXSAVE;
    const CPUIDInfo info = CPUIDInfo::Decode(r);
    EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX2));
    EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX512F));
    EXPECT_TRUE(info.TestFeature(CPUFeature::kSSE3));
}

TEST(PCPUFeaturesTest, AVX512NeedsAllItsStates)
{
    CPUIDRegisters r = AllBitsSet();
    for (uint64_t missing : {0x20u, 0x40u, 0x80u}) {
        // One state is removed at a time, for example 0xE7 without 0x20 is 0xC7, so a decoder that
        // tests only some of the three bits fails. The low 0x07 remains, which is why AVX2 must
        // still be reported.
        r.fXCR0 = kAllStates & ~missing;
        const CPUIDInfo info = CPUIDInfo::Decode(r);
        EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX512F)) << missing;
        EXPECT_FALSE(info.TestFeature(CPUFeature::kAVX512_4VNNIW)) << missing;
        EXPECT_TRUE(info.TestFeature(CPUFeature::kAVX2)) << missing;
    }
    r.fXCR0 = kNoAVX512State;
    EXPECT_FALSE(CPUIDInfo::Decode(r).TestFeature(CPUFeature::kAVX512BW));
    EXPECT_TRUE(CPUIDInfo::Decode(r).TestFeature(CPUFeature::kAVX));
}

TEST(PCPUFeaturesTest, LeavesAboveTheHighestAreIgnored)
{
    CPUIDRegisters r = AllBitsSet();
    // The leaf 7 registers still hold all ones, so these features are false only if the decoder
    // compares the leaf number with the maximum. Leaf 1 is within range and keeps AVX and SSE4.1.
    r.fMaxBasicLeaf = 6;
    CPUIDInfo info = CPUIDInfo::Decode(r);
    EXPECT_TRUE(info.TestFeature(CPUFeature::kAVX));
    EXPECT_TRUE(info.TestFeature(CPUFeature::kSSE4_1));
    for (CPUFeature f :
         {CPUFeature::kAVX2, CPUFeature::kBMI1, CPUFeature::kRDSEED, CPUFeature::kPREFETCHWT1,
          CPUFeature::kAVX512F, CPUFeature::kAVX512_4FMAPS})
        EXPECT_FALSE(info.TestFeature(f)) << static_cast<int>(f);

    // Now leaf 1 is out of range too, so family and model must be 0 although its EAX is all ones.
    r.fMaxBasicLeaf = 0;
    info = CPUIDInfo::Decode(r);
    EXPECT_EQ(info.fFeatures, 0u);
    EXPECT_EQ(info.fFamily, 0);
    EXPECT_EQ(info.fModel, 0);
}

struct IdentityCase {
    const char* name;
    uint32_t vendor[3];
    // Family is bits 8 to 11 and model is bits 4 to 7. 0x000906EA gives 6 and 0xE, which is 14;
    // 0x00A20F12 gives 0xF, which is 15, and 1.
    uint32_t eax;
    const char* vendorText;
    int family;
    int model;
};

class CPUIdentityDecodeTest : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P(CPUIdentityDecodeTest, VendorFamilyModel)
{
    const IdentityCase& c = GetParam();
    CPUIDRegisters r;
    r.fMaxBasicLeaf = 0x16;
    // The lowest byte comes first: 0x756E6547 is the bytes 47 65 6E 75, which read "Genu".
    r.fVendor[0] = c.vendor[0];
    r.fVendor[1] = c.vendor[1];
    r.fVendor[2] = c.vendor[2];
    r.fLeaf1EAX = c.eax;
    const CPUIDInfo info = CPUIDInfo::Decode(r);
    // A string comparison also requires a terminator after the twelve vendor characters.
    EXPECT_STREQ(info.fVendor, c.vendorText);
    EXPECT_EQ(info.fFamily, c.family);
    EXPECT_EQ(info.fModel, c.model);
}

// Vendor words are the little-endian text in the order EBX, EDX, ECX. The
// extended family and model fields are not added.
INSTANTIATE_TEST_SUITE_P(
    Cases, CPUIdentityDecodeTest,
    ::testing::Values(
        IdentityCase{
            "Intel", {0x756E6547, 0x49656E69, 0x6C65746E}, 0x000906EA, "GenuineIntel", 6, 14},
        IdentityCase{
            "AMD", {0x68747541, 0x69746E65, 0x444D4163}, 0x00A20F12, "AuthenticAMD", 15, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Flags of the first processor in /proc/cpuinfo, and its identity fields.
struct ProcCPUInfo {
    std::map<std::string, std::string> fields;
    // Whole words are stored so that looking up "sse" can't match "ssse3" or "sse2".
    std::set<std::string> flags;
};

// Returns false when the file can't be opened or has no flags line, and the caller then skips its
// test. Results are added to out, so it should be passed in empty.
bool ReadProcCPUInfo(ProcCPUInfo& out)
{
    std::ifstream file("/proc/cpuinfo");
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty())
            break; // first processor only
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys are padded before the colon, so "vendor_id", a tab and a colon must be trimmed to
        // "vendor_id" for later lookups to succeed.
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // Skips the colon and the space after it. A line that ends at its colon gives an empty
        // value, where substr would throw for a start past the end.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        out.fields[key] = value;
        if (key == "flags") {
            std::istringstream words(value);
            std::string word;
            while (words >> word)
                out.flags.insert(word);
        }
    }
    return !out.flags.empty();
}

TEST(PCPUFeaturesTest, LiveAnswersAgreeWithProcCPUInfo)
{
    ProcCPUInfo proc;
    if (!ReadProcCPUInfo(proc))
        GTEST_SKIP() << "no /proc/cpuinfo flags";

    // The kernel's spelling differs in places: SSE3 is listed as "pni" and CMPXCHG8B as "cx8".
    // Features without a row here are not compared.
    const std::pair<CPUFeature, const char*> names[] = {
        {CPUFeature::kMMX, "mmx"},
        {CPUFeature::kSSE, "sse"},
        {CPUFeature::kSSE2, "sse2"},
        {CPUFeature::kSSE3, "pni"},
        {CPUFeature::kSSSE3, "ssse3"},
        {CPUFeature::kSSE4_1, "sse4_1"},
        {CPUFeature::kSSE4_2, "sse4_2"},
        {CPUFeature::kCMOV, "cmov"},
        {CPUFeature::kCMPXCHG8B, "cx8"},
        {CPUFeature::kCMPXCHG16B, "cx16"},
        {CPUFeature::kPOPCNT, "popcnt"},
        {CPUFeature::kAES, "aes"},
        {CPUFeature::kAVX, "avx"},
        {CPUFeature::kAVX2, "avx2"},
        {CPUFeature::kFMA, "fma"},
        {CPUFeature::kF16C, "f16c"},
        {CPUFeature::kPCLMULQDQ, "pclmulqdq"},
        {CPUFeature::kBMI1, "bmi1"},
        {CPUFeature::kBMI2, "bmi2"},
        {CPUFeature::kAVX512F, "avx512f"},
        {CPUFeature::kAVX512CD, "avx512cd"},
        {CPUFeature::kAVX512BW, "avx512bw"},
        {CPUFeature::kAVX512DQ, "avx512dq"},
        {CPUFeature::kAVX512VL, "avx512vl"},
    };
    for (const auto& [feature, flag] : names)
        EXPECT_EQ(TestCPUFeature(feature), proc.flags.count(flag) == 1) << flag;

    EXPECT_STREQ(CPUVendorIDString().String(), proc.fields["vendor_id"].c_str());
    const int family = std::stoi(proc.fields["cpu family"]);
    const int model = std::stoi(proc.fields["model"]);
    // The kernel adds the extended fields, while the decoder keeps only the base ones. A listed
    // family of 25 therefore compares as 15, and a listed model of 158, which is 0x9E, compares as
    // 14.
    EXPECT_EQ(CPUFamily(), family >= 15 ? 15 : family);
    EXPECT_EQ(CPUModelNum(), model & 0xF);
    EXPECT_TRUE(cpuid_called.load());
}

TEST(PCPUFeaturesTest, XCR0ReportsX87AndMatchesAVXState)
{
    // XCR0 can only be read once the OS has set OSXSAVE; without it the read instruction faults,
    // so this check must come first.
    if ((CPUIDInfo::Query().fLeaf1ECX & kOSXSAVE) == 0)
        GTEST_SKIP() << "the OS does not enable XSAVE";
    const uint32_t xcr0 = GetXCR0EAX();
    EXPECT_EQ(xcr0 & 1u, 1u); // x87 state is always on
    // Checked in one direction only: usable AVX implies that the SSE and AVX states, 2 and 4, are
    // both on.
    if (TestCPUFeature(CPUFeature::kAVX)) {
        EXPECT_EQ(xcr0 & 6u, 6u);
    }
}

TEST(PCPUFeaturesTest, InitializeRebuildsTheSameRecord)
{
    InitCPUIDInfo();
    // This is a copy, not a reference, so the rebuild can't alter it and the comparison stays
    // meaningful.
    const CPUIDInfo before = CurrentCPUIDInfo();
    CPUIDInfo::Initialize();
    const CPUIDInfo after = CurrentCPUIDInfo();
    EXPECT_EQ(before.fFeatures, after.fFeatures);
    EXPECT_STREQ(before.fVendor, after.fVendor);
    EXPECT_EQ(before.fFamily, after.fFamily);
    EXPECT_EQ(before.fModel, after.fModel);
    EXPECT_TRUE(cpuid_called.load());
}

TEST(PCPUFeaturesTest, TestMaskOnlyTakesFeaturesAway)
{
    // An unmasked baseline: the mask applies to TestCPUFeature, while the record's own TestFeature
    // keeps giving the processor's answer.
    const CPUIDInfo real = CurrentCPUIDInfo();
    SetCPUFeatureMaskForTesting(~Bit(CPUFeature::kAVX2));
    EXPECT_FALSE(TestCPUFeature(CPUFeature::kAVX2));
    EXPECT_EQ(TestCPUFeature(CPUFeature::kSSE3), real.TestFeature(CPUFeature::kSSE3));
    EXPECT_EQ(TestCPUFeature(CPUFeature::kAVX), real.TestFeature(CPUFeature::kAVX));

    // An all-ones mask cannot add what the processor lacks.
    SetCPUFeatureMaskForTesting(~uint64_t{0});
    // The loop includes the two unused values, which must stay false under a full mask.
    for (int i = 0; i < kCPUFeatureCount; ++i) {
        const auto feature = static_cast<CPUFeature>(i);
        EXPECT_EQ(TestCPUFeature(feature), real.TestFeature(feature)) << i;
    }

    // A zero mask hides everything, so SSE2 must read false even where the processor has it, and
    // the reset must bring the real answer back.
    SetCPUFeatureMaskForTesting(0);
    EXPECT_FALSE(TestCPUFeature(CPUFeature::kSSE2));
    ResetCPUFeatureMaskForTesting();
    EXPECT_EQ(TestCPUFeature(CPUFeature::kSSE2), real.TestFeature(CPUFeature::kSSE2));
    // The record itself never carries the mask.
    SetCPUFeatureMaskForTesting(0);
    EXPECT_EQ(CurrentCPUIDInfo().fFeatures, real.fFeatures);
    // Without this reset, later tests in the same process would see no features. EXPECT checks
    // don't leave the function on failure, so this line still runs; an ASSERT above it could skip
    // it.
    ResetCPUFeatureMaskForTesting();
}

} // namespace
