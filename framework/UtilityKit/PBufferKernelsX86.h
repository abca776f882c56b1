#pragma once

#include "framework/UtilityKit/PBufferKernels.h"

// The vector levels of the scanline kernels (PBufferKernelsX86.cpp). Their
// code carries target attributes; only PBufferKernels.cpp hands the tables
// out, after asking whether the processor runs them.
extern const PBufferKernelTable kBufferKernelsSSE3;
extern const PBufferKernelTable kBufferKernelsAVX2;
