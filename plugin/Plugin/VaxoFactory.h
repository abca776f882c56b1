#pragma once

// The module's side of the VST3 entry points: the factory that offers the
// instrument's one class, and the counted module entry and exit. The
// exported C functions (VaxoEntry.cpp) only forward here, so tests reach
// the same code without loading the library.
//
// Threads: the host calls all of these on its main thread; a process-wide
// mutex serialises them anyway.

#include "platform/vst3/VST3Interfaces.h"

// The class identifier: two fixed words, then 'Kest' and 'Vaxo'.
inline constexpr vst3::UID kVaxoClassID =
    vst3::MakeUID(0x5158C0E1, 0x3A7D4B92, 0x4B657374, 0x5661786F);
inline constexpr char const* kVaxoVendor = "Kestrune";
inline constexpr char const* kVaxoVersion = "1.5.4";
inline constexpr char const* kVaxoSDKVersion = "VST 3.7.8";
inline constexpr char const* kVaxoSubCategories = "Instrument|Synth";

// The factory with one more reference for the caller, or null when it cannot
// be made. The module keeps a reference of its own until the last exit, so
// every call returns the same factory while the module is entered.
vst3::IPluginFactory* p_vaxo_get_plugin_factory();
// Counted: the first entry and the last exit do the work. Entry always
// succeeds; an exit without an entry returns false.
bool p_vaxo_module_entry(void* libraryHandle);
bool p_vaxo_module_exit();
