#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

// One entry of a recents panel, read from the caller's description message;
// missing texts are empty.
struct recent_item {
    std::int64_t date = 0; // seconds since 1970
    PString info;
    PString path;
    PString info2;
    PString info3;
};

// Comparison for PList::SortItems over recent_item pointers (each argument
// the address of a slot): newest first, dates compared as unsigned 64-bit
// numbers. 1 when b is newer than a, 0 when equal, -1 otherwise.
int uiwindow_sort_recent_item(const void* a, const void* b);
