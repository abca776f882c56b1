// The library's exported entry points. The bundle is built with hidden
// visibility and a version script, so these are its only dynamic symbols.
// Nothing may escape them: each forwards to code that does not throw.

#include "plugin/Plugin/VaxoFactory.h"

#define VAXO_EXPORT extern "C" __attribute__((visibility("default")))

VAXO_EXPORT vst3::IPluginFactory* GetPluginFactory()
{
    return p_vaxo_get_plugin_factory();
}

VAXO_EXPORT bool ModuleEntry(void* libraryHandle)
{
    return p_vaxo_module_entry(libraryHandle);
}

VAXO_EXPORT bool ModuleExit()
{
    return p_vaxo_module_exit();
}

// The names the macOS hosts call; harmless here and kept for hosts that
// look for them.
VAXO_EXPORT bool bundleEntry(void* bundle)
{
    return p_vaxo_module_entry(bundle);
}

VAXO_EXPORT bool bundleExit()
{
    return p_vaxo_module_exit();
}
