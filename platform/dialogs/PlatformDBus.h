#pragma once

#include <dbus/dbus.h>

// libdbus-1 loaded at run time: the plug-in must load, and fall back to
// another file chooser, on systems without it. Only the declarations of
// <dbus/dbus.h> are used at build time; nothing links against the library.
//
// Threads: PlatformDBusGet may be called from any thread (it loads once).
// libdbus itself is thread-safe from 1.7 on; every user here opens a private
// connection of its own, used by one thread only.

#define VAXO_DBUS_FUNCTIONS(X)                                                                     \
    X(error_init)                                                                                  \
    X(error_free)                                                                                  \
    X(error_is_set)                                                                                \
    X(address_escape_value)                                                                        \
    X(free)                                                                                        \
    X(connection_open_private)                                                                     \
    X(connection_close)                                                                            \
    X(connection_unref)                                                                            \
    X(connection_set_exit_on_disconnect)                                                           \
    X(connection_read_write)                                                                       \
    X(connection_pop_message)                                                                      \
    X(connection_send)                                                                             \
    X(connection_flush)                                                                            \
    X(bus_register)                                                                                \
    X(bus_get_unique_name)                                                                         \
    X(bus_add_match)                                                                               \
    X(bus_request_name)                                                                            \
    X(message_new_method_call)                                                                     \
    X(message_new_method_return)                                                                   \
    X(message_new_signal)                                                                          \
    X(message_new_error)                                                                           \
    X(message_unref)                                                                               \
    X(message_set_no_reply)                                                                        \
    X(message_is_signal)                                                                           \
    X(message_is_method_call)                                                                      \
    X(message_get_type)                                                                            \
    X(message_get_path)                                                                            \
    X(message_get_member)                                                                          \
    X(message_get_sender)                                                                          \
    X(message_get_error_name)                                                                      \
    X(message_get_reply_serial)                                                                    \
    X(message_iter_init)                                                                           \
    X(message_iter_init_append)                                                                    \
    X(message_iter_get_arg_type)                                                                   \
    X(message_iter_get_element_type)                                                               \
    X(message_iter_get_basic)                                                                      \
    X(message_iter_get_fixed_array)                                                                \
    X(message_iter_next)                                                                           \
    X(message_iter_recurse)                                                                        \
    X(message_iter_append_basic)                                                                   \
    X(message_iter_append_fixed_array)                                                             \
    X(message_iter_open_container)                                                                 \
    X(message_iter_close_container)                                                                \
    X(message_iter_abandon_container_if_open)

// The entry points in use, each typed after its declaration.
struct PlatformDBus {
#define VAXO_DBUS_MEMBER(name) decltype(&dbus_##name) name = nullptr;
    VAXO_DBUS_FUNCTIONS(VAXO_DBUS_MEMBER)
#undef VAXO_DBUS_MEMBER
    void* handle = nullptr;
};

enum : int {
    kPlatformDBusOk = 0,
    kPlatformDBusNoLibrary = -1, // the library could not be opened
    kPlatformDBusNoSymbol = -2,  // an entry point is missing (too old)
};

// The process-wide table, loaded on first use from libdbus-1.so.3; null when
// the library or one of its entry points is missing. Never unloaded.
const PlatformDBus* PlatformDBusGet();

// Loads a table from the named library (the seam for tests and the
// implementation of PlatformDBusGet). On failure the table is left empty
// and the library closed.
[[nodiscard]] int PlatformDBusLoad(const char* libraryName, PlatformDBus* table);
// Closes a table's library handle (only for tables of PlatformDBusLoad).
void PlatformDBusUnload(PlatformDBus* table);
