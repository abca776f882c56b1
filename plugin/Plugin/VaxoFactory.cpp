#include "plugin/Plugin/VaxoFactory.h"

#include "platform/iplug/IPlugFactory.h"
#include "plugin/Plugin/QorinPlugin.h"

#include <mutex>
#include <new>

namespace
{

std::mutex& ModuleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by ModuleMutex.
int sEntryCount = 0;
// The module's own reference; the host's come from p_vaxo_get_plugin_factory.
iplug::IPlugFactory* sFactory = nullptr;

vst3::FUnknown* CreateVaxo()
{
    return iplug::MakePlug<QorinPlugin>();
}

iplug::IPlugFactory* MakeFactory()
{
    auto* factory = new (std::nothrow) iplug::IPlugFactory(kVaxoVendor, "", "", vst3::kUnicode);
    if (factory == nullptr)
        return nullptr;
    iplug::ClassDescription description;
    description.fCID = kVaxoClassID;
    description.fCardinality = vst3::kManyInstances;
    description.fCategory = vst3::kAudioModuleClassCategory;
    description.fName = "Vaxo";
    description.fClassFlags = vst3::kSimpleModeSupported;
    description.fSubCategories = kVaxoSubCategories;
    description.fVendor = "";
    description.fVersion = kVaxoVersion;
    description.fSDKVersion = kVaxoSDKVersion;
    description.fCreate = CreateVaxo;
    if (factory->AddClass(description) != 0) {
        factory->release();
        return nullptr;
    }
    return factory;
}

} // namespace

vst3::IPluginFactory* p_vaxo_get_plugin_factory()
{
    std::lock_guard<std::mutex> lock(ModuleMutex());
    if (sFactory == nullptr)
        sFactory = MakeFactory();
    if (sFactory == nullptr)
        return nullptr;
    sFactory->addRef();
    return sFactory;
}

bool p_vaxo_module_entry(void*)
{
    std::lock_guard<std::mutex> lock(ModuleMutex());
    ++sEntryCount;
    return true;
}

bool p_vaxo_module_exit()
{
    std::lock_guard<std::mutex> lock(ModuleMutex());
    if (sEntryCount == 0)
        return false;
    if (--sEntryCount > 0)
        return true;
    // The last exit: the host has released what it held; drop ours so the
    // library leaves nothing behind when it is unloaded.
    if (sFactory != nullptr) {
        sFactory->release();
        sFactory = nullptr;
    }
    return true;
}
