/*
 * Opens libdbus at run time and fills a table of function pointers from it, all or nothing. One
 * macro list drives both the table's members and the lookups, so a function added there is
 * declared and resolved together. PlatformDBusGet wraps the loader for a single shared table.
 */
#include "platform/dialogs/PlatformDBus.h"

#include <dlfcn.h>

#include <mutex>

int PlatformDBusLoad(const char* libraryName, PlatformDBus* table)
{
    *table = PlatformDBus{};
    if (libraryName == nullptr)
        return kPlatformDBusNoLibrary;
    // RTLD_LOCAL: our lookups go through the handle, and a host that
    // carries its own libdbus keeps its symbols.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return kPlatformDBusNoLibrary;
    bool complete = true;
#define VAXO_DBUS_LOOKUP(name)                                                                     \
    table->name = reinterpret_cast<decltype(&dbus_##name)>(dlsym(handle, "dbus_" #name));          \
    complete = complete && table->name != nullptr;
    // A missing symbol does not stop the remaining lookups; it only clears `complete`, which is
    // judged once afterwards.
    VAXO_DBUS_FUNCTIONS(VAXO_DBUS_LOOKUP)
#undef VAXO_DBUS_LOOKUP
    if (!complete) {
        *table = PlatformDBus{};
        dlclose(handle);
        return kPlatformDBusNoSymbol;
    }
    table->handle = handle;
    return kPlatformDBusOk;
}

void PlatformDBusUnload(PlatformDBus* table)
{
    if (table->handle != nullptr)
        dlclose(table->handle);
    *table = PlatformDBus{};
}

const PlatformDBus* PlatformDBusGet()
{
    static PlatformDBus table;
    static bool loaded = false;
    static std::once_flag once;
    // A failed load also completes the once: later calls return null without trying again.
    std::call_once(once,
                   [] { loaded = PlatformDBusLoad("libdbus-1.so.3", &table) == kPlatformDBusOk; });
    return loaded ? &table : nullptr;
}
