#pragma once

#include "platform/PlatformThread.h"

// Identifies a thread; 0 means "no thread". PThread::FindCurrent gives the
// calling thread's.
using thread_id = PlatformThreadId;
