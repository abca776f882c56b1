/*
 * Asks the processor through CPUID what it supports, combines that with the register state the OS
 * has enabled, and keeps the result as a 64-bit feature mask. Query collects the raw registers and
 * Decode turns them into a record without touching the hardware, so it works on any register
 * values it is given. The first InitCPUIDInfo call builds the process-wide record under sMutex;
 * later calls see cpuid_called and return. After that TestCPUFeature reads only atomics, while
 * vendor, family and model come from a copy of the record taken under the lock.
 */
#include "framework/KernelKit/PCPUFeatures.h"

#include <cpuid.h>
#include <cstring>
#include <mutex>

std::atomic<bool> cpuid_called{false};

namespace
{

// Guards sCurrent. Taken only while building and by the cold accessors
// (vendor, family, model); feature tests read sFeatures instead.
std::mutex sMutex;
CPUIDInfo sCurrent;
// Mirror of sCurrent.fFeatures for lock-free feature tests.
std::atomic<uint64_t> sFeatures{0};
// Test-only restriction of the answers of TestCPUFeature.
std::atomic<uint64_t> sTestMask{~uint64_t{0}};

bool Bit(uint32_t word, int bit)
{
    return ((word >> bit) & 1u) != 0;
}

// A value outside the enum's range answers false before CPUFeatureBit is reached.
bool HasFeature(uint64_t bits, CPUFeature feature)
{
    const int index = static_cast<int>(feature);
    if (index < 0 || index >= kCPUFeatureCount)
        return false;
    return (bits & CPUFeatureBit(feature)) != 0;
}

// The caller must hold sMutex, since sCurrent is a plain object.
void BuildLocked()
{
    sCurrent = CPUIDInfo::Decode(CPUIDInfo::Query());
    sFeatures.store(sCurrent.fFeatures, std::memory_order_relaxed);
    // Stored last: the release pairs with the acquire in InitCPUIDInfo, so a thread that sees true
    // also sees the relaxed sFeatures store above.
    cpuid_called.store(true, std::memory_order_release);
}

// XGETBV is encoded directly so the file needs no xsave target flag; callers
// check OSXSAVE first, without which the instruction faults.
uint64_t ReadXCR0()
{
    uint32_t eax = 0;
    uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0u));
    // XGETBV with ECX = 0 returns XCR0 split over EDX (high half) and EAX (low half).
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

} // namespace

bool CPUIDInfo::TestFeature(CPUFeature feature) const
{
    return HasFeature(fFeatures, feature);
}

CPUIDInfo CPUIDInfo::Decode(const CPUIDRegisters& registers)
{
    CPUIDInfo info;
    std::memcpy(info.fVendor, registers.fVendor, 12);
    // The twelve vendor bytes carry no terminator of their own.
    info.fVendor[12] = '\0';

    // Leaves the processor does not report read as zero.
    const bool hasLeaf1 = registers.fMaxBasicLeaf >= 1;
    const bool hasLeaf7 = registers.fMaxBasicLeaf >= 7;
    const uint32_t eax1 = hasLeaf1 ? registers.fLeaf1EAX : 0;
    const uint32_t ecx1 = hasLeaf1 ? registers.fLeaf1ECX : 0;
    const uint32_t edx1 = hasLeaf1 ? registers.fLeaf1EDX : 0;
    const uint32_t ebx7 = hasLeaf7 ? registers.fLeaf7EBX : 0;
    const uint32_t ecx7 = hasLeaf7 ? registers.fLeaf7ECX : 0;
    const uint32_t edx7 = hasLeaf7 ? registers.fLeaf7EDX : 0;

    // Only the four-bit base fields are taken: a leaf 1 EAX of 0x000906EA gives family 6 and model
    // 14.
    info.fFamily = static_cast<int32_t>((eax1 >> 8) & 0xFu);
    info.fModel = static_cast<int32_t>((eax1 >> 4) & 0xFu);

    // Register state the OS saves on context switches (XCR0): bit 1 SSE,
    // 2 AVX, 5 opmask, 6 upper halves of zmm0-15, 7 zmm16-31. Without
    // OSXSAVE neither state counts as enabled.
    const uint64_t xcr0 = Bit(ecx1, 27) ? registers.fXCR0 : 0;
    // All bits of a mask must be set: an XCR0 of 0x07 enables AVX but not AVX-512, 0xE7 enables
    // both.
    const bool avxState = (xcr0 & 0x06u) == 0x06u;
    const bool avx512State = (xcr0 & 0xE6u) == 0xE6u;
    // AVX2, FMA and F16C depend on this too, because their instructions fault when the OS has not
    // enabled the ymm state.
    const bool avxUsable = Bit(ecx1, 28) && avxState;

    uint64_t bits = 0;
    auto set = [&bits](CPUFeature feature, bool present) {
        if (present)
            bits |= CPUFeatureBit(feature);
    };
    set(CPUFeature::kMMX, Bit(edx1, 23));
    set(CPUFeature::kSSE, Bit(edx1, 25));
    set(CPUFeature::kSSE2, Bit(edx1, 26));
    set(CPUFeature::kSSE3, Bit(ecx1, 0));
    set(CPUFeature::kSSSE3, Bit(ecx1, 9));
    set(CPUFeature::kSSE4_1, Bit(ecx1, 19));
    set(CPUFeature::kSSE4_2, Bit(ecx1, 20));
    set(CPUFeature::kCMOV, Bit(edx1, 15));
    set(CPUFeature::kCMPXCHG8B, Bit(edx1, 8));
    set(CPUFeature::kCMPXCHG16B, Bit(ecx1, 13));
    set(CPUFeature::kPOPCNT, Bit(ecx1, 23));
    set(CPUFeature::kAES, Bit(ecx1, 25));
    set(CPUFeature::kAVX, avxUsable);
    set(CPUFeature::kRDRAND, Bit(ecx1, 30));
    set(CPUFeature::kAVX2, Bit(ebx7, 5) && avxUsable);
    set(CPUFeature::kFMA, Bit(ecx1, 12) && avxUsable);
    set(CPUFeature::kF16C, Bit(ecx1, 29) && avxUsable);
    set(CPUFeature::kPCLMULQDQ, Bit(ecx1, 1));
    set(CPUFeature::kRDSEED, Bit(ebx7, 18));
    set(CPUFeature::kADX, Bit(ebx7, 19));
    set(CPUFeature::kSMAP, Bit(ebx7, 20));
    set(CPUFeature::kPREFETCHWT1, Bit(ecx7, 0));
    set(CPUFeature::kBMI1, Bit(ebx7, 3));
    set(CPUFeature::kBMI2, Bit(ebx7, 8));
    set(CPUFeature::kHypervisor, Bit(ecx1, 31));
    set(CPUFeature::kAVX512F, Bit(ebx7, 16) && avx512State);
    set(CPUFeature::kAVX512CD, Bit(ebx7, 28) && avx512State);
    set(CPUFeature::kAVX512ER, Bit(ebx7, 27) && avx512State);
    set(CPUFeature::kAVX512PF, Bit(ebx7, 26) && avx512State);
    set(CPUFeature::kAVX512VL, Bit(ebx7, 31) && avx512State);
    set(CPUFeature::kAVX512BW, Bit(ebx7, 30) && avx512State);
    set(CPUFeature::kAVX512DQ, Bit(ebx7, 17) && avx512State);
    set(CPUFeature::kAVX512VBMI, Bit(ecx7, 1) && avx512State);
    set(CPUFeature::kAVX512IFMA, Bit(ebx7, 21) && avx512State);
    set(CPUFeature::kAVX512_4VNNIW, Bit(edx7, 2) && avx512State);
    set(CPUFeature::kAVX512_4FMAPS, Bit(edx7, 3) && avx512State);
    info.fFeatures = bits;
    return info;
}

CPUIDRegisters CPUIDInfo::Query()
{
    CPUIDRegisters registers;
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;

    // 0 also when the processor has no CPUID at all; nothing more to ask then.
    const unsigned int maxLeaf = __get_cpuid_max(0, nullptr);
    registers.fMaxBasicLeaf = maxLeaf;
    if (maxLeaf == 0)
        return registers;

    __cpuid(0, eax, ebx, ecx, edx);
    // Leaf 0 spreads the vendor text over EBX, EDX and ECX in that order; Decode copies the three
    // words as one run of bytes.
    registers.fVendor[0] = ebx;
    registers.fVendor[1] = edx;
    registers.fVendor[2] = ecx;

    __cpuid(1, eax, ebx, ecx, edx);
    registers.fLeaf1EAX = eax;
    registers.fLeaf1ECX = ecx;
    registers.fLeaf1EDX = edx;

    // Asking for a leaf above the maximum can return another leaf's data, so leaf 7 is read only
    // when reported.
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        registers.fLeaf7EBX = ebx;
        registers.fLeaf7ECX = ecx;
        registers.fLeaf7EDX = edx;
    }

    if (Bit(registers.fLeaf1ECX, 27))
        registers.fXCR0 = ReadXCR0();
    return registers;
}

// Rebuilds on every call, unlike InitCPUIDInfo, which builds once.
void CPUIDInfo::Initialize()
{
    std::lock_guard<std::mutex> lock(sMutex);
    BuildLocked();
}

void InitCPUIDInfo()
{
    if (cpuid_called.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(sMutex);
    // Checked again under the lock, as another thread may have built the record while this one
    // waited; the mutex already orders the data, so relaxed is enough.
    if (!cpuid_called.load(std::memory_order_relaxed))
        BuildLocked();
}

CPUIDInfo CurrentCPUIDInfo()
{
    // Must come before the lock: it may take sMutex itself, which is not recursive.
    InitCPUIDInfo();
    std::lock_guard<std::mutex> lock(sMutex);
    return sCurrent;
}

bool TestCPUFeature(CPUFeature feature)
{
    InitCPUIDInfo();
    // The mask is ANDed in, so it can hide features but never add one the processor lacks.
    return HasFeature(sFeatures.load(std::memory_order_relaxed) &
                          sTestMask.load(std::memory_order_relaxed),
                      feature);
}

PString CPUVendorIDString()
{
    return PString(CurrentCPUIDInfo().fVendor);
}

int CPUFamily()
{
    return CurrentCPUIDInfo().fFamily;
}

int CPUModelNum()
{
    return CurrentCPUIDInfo().fModel;
}

// Reads the register anew on each call and keeps the low half, where the bits Decode tests lie.
// OSXSAVE must be set.
uint32_t GetXCR0EAX()
{
    return static_cast<uint32_t>(ReadXCR0());
}

// Affects TestCPUFeature alone; sFeatures and sCurrent stay as detected, so a reset brings back
// the full answers.
void SetCPUFeatureMaskForTesting(uint64_t mask)
{
    sTestMask.store(mask, std::memory_order_relaxed);
}

void ResetCPUFeatureMaskForTesting()
{
    sTestMask.store(~uint64_t{0}, std::memory_order_relaxed);
}
