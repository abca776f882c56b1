#pragma once

#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstdint>

// Processor features: which instruction sets the processor offers and the
// operating system enables, asked once (CPUID leaves 0, 1 and 7, and XCR0)
// and answered from a record kept for the life of the process. The oscillator
// bank picks its kernels from it and the plug-in refuses processors without
// SSE3.
//
// Threads: any thread may ask. The record is built on first use under an
// internal mutex (double-checked, so later queries take no lock); the feature
// bits are then read with one atomic load. CPUIDInfo::Initialize() rebuilds
// the record under the same mutex; since the processor does not change, a
// reader racing with it sees the same answers before and after.

enum class CPUFeature : int32_t {
    kMMX = 0,
    kSSE = 1,
    kSSE2 = 2,
    kSSE3 = 3,
    kSSSE3 = 4,
    kSSE4_1 = 5,
    kSSE4_2 = 6,
    kCMOV = 7,
    kCMPXCHG8B = 8,
    kCMPXCHG16B = 9,
    kPOPCNT = 10,
    kAES = 11,
    kAVX = 12, // and AVX register state enabled by the OS
    kRDRAND = 13,
    kAVX2 = 14, // and AVX usable
    kFMA = 15,  // and AVX usable
    kF16C = 16, // and AVX usable
    kPCLMULQDQ = 17,
    kRDSEED = 18,
    kADX = 19,
    kSMAP = 20,
    kPREFETCHWT1 = 21,
    kBMI1 = 22,
    kBMI2 = 23,
    kUnused24 = 24, // always false
    kHypervisor = 25,
    kUnused26 = 26, // always false
    // AVX-512 features also need the OS to enable the AVX-512 state.
    kAVX512F = 27,
    kAVX512CD = 28,
    kAVX512ER = 29,
    kAVX512PF = 30,
    kAVX512VL = 31,
    kAVX512BW = 32,
    kAVX512DQ = 33,
    kAVX512VBMI = 34,
    kAVX512IFMA = 35,
    kAVX512_4VNNIW = 36,
    kAVX512_4FMAPS = 37,
};

inline constexpr int kCPUFeatureCount = 38;

inline constexpr uint64_t CPUFeatureBit(CPUFeature feature)
{
    return uint64_t{1} << static_cast<int>(feature);
}

// Raw results of the identification queries, as the processor gave them.
// Leaves above fMaxBasicLeaf and XCR0 without OSXSAVE are ignored by
// CPUIDInfo::Decode whatever these fields hold.
struct CPUIDRegisters {
    uint32_t fMaxBasicLeaf = 0; // leaf 0 EAX
    uint32_t fVendor[3] = {};   // leaf 0 EBX, EDX, ECX: the vendor text in order
    uint32_t fLeaf1EAX = 0;     // version word
    uint32_t fLeaf1ECX = 0;
    uint32_t fLeaf1EDX = 0;
    uint32_t fLeaf7EBX = 0; // leaf 7, sub-leaf 0
    uint32_t fLeaf7ECX = 0;
    uint32_t fLeaf7EDX = 0;
    uint64_t fXCR0 = 0; // read only when leaf 1 ECX bit 27 (OSXSAVE) is set
};

// The processor record: a plain value (the vendor text is kept as characters
// so the record stays trivially copyable; CPUVendorIDString hands out a
// PString).
struct CPUIDInfo {
    uint64_t fFeatures = 0; // bit i set when CPUFeature i is available
    char fVendor[13] = {};  // 12 characters and a terminating zero
    int32_t fFamily = 0;    // version word bits 8 to 11 (no extended family)
    int32_t fModel = 0;     // version word bits 4 to 7 (no extended model)

    // Whether this record has the feature; false for 24, 26 and above 37.
    bool TestFeature(CPUFeature feature) const;

    // Pure decoding of the query results, for the live processor and tests.
    static CPUIDInfo Decode(const CPUIDRegisters& registers);
    // Runs the queries on this processor.
    static CPUIDRegisters Query();
    // Builds a new record from the processor and makes it the current one.
    static void Initialize();
};

// Set once the current record has been built.
extern std::atomic<bool> cpuid_called;

// Builds the record unless it exists.
void InitCPUIDInfo();
// A copy of the current record, built on first use. The override of
// SetCPUFeatureMaskForTesting is not applied to it.
CPUIDInfo CurrentCPUIDInfo();

// Whether this processor has the feature and the OS enables it (built on
// first use).
bool TestCPUFeature(CPUFeature feature);

// The vendor identification text, e.g. "GenuineIntel" (built on first use).
PString CPUVendorIDString();
int CPUFamily();
int CPUModelNum();

// The low 32 bits of XCR0. Only valid when the processor reports OSXSAVE;
// otherwise the instruction faults.
uint32_t GetXCR0EAX();

// For tests only: TestCPUFeature answers with the processor's bits ANDed with
// this mask, so a test can take features away (to reach a narrower kernel) but
// never add one the processor lacks. Reset with
// ResetCPUFeatureMaskForTesting().
void SetCPUFeatureMaskForTesting(uint64_t mask);
void ResetCPUFeatureMaskForTesting();
