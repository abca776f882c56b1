#pragma once

// Leak checking paused for what the current thread allocates while an
// object lives, in the builds with LeakSanitizer.
//
// For tests that start SDL's video on a real X server in their own process:
// SDL hands the system's D-Bus and X input-method libraries connections
// that they keep for the life of the process on purpose (a plug-in must not
// shut them down under its host), and some of it is reached only through
// modules unloaded by the end, which no suppression can name. What the code
// under test allocates on other threads is still checked, and the same
// tests run in every build without the pause.

// gcc names the sanitizer with a macro, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VAXO_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAXO_TEST_HAS_LSAN 1
#endif
#endif
#ifdef VAXO_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace test_support
{

class LeakCheckPause
{
public:
    LeakCheckPause()
    {
#ifdef VAXO_TEST_HAS_LSAN
        __lsan_disable();
#endif
    }
    ~LeakCheckPause()
    {
#ifdef VAXO_TEST_HAS_LSAN
        __lsan_enable();
#endif
    }
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

} // namespace test_support
