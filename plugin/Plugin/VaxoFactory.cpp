#include "plugin/Plugin/VaxoFactory.h"

#include "platform/PlatformThread.h"

#include "platform/iplug/IPlugFactory.h"
#include "plugin/Plugin/QorinPlugin.h"
#include "presets/PresetDB.h"

#include <mutex>
#include <new>

namespace
{

// How long the last ModuleExit waits for the library's own threads to end:
// each ends within a step of its loop (a tenth of a second at most).
constexpr int kThreadExitWaitMilliseconds = 2000;
constexpr int kPublicationExitWaitMilliseconds = 3000;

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
    // A shared-preset publication sent as an instance closed gets a little
    // time to finish, then is cut short.
    (void)PresetDB::WaitForSharedPublications(kPublicationExitWaitMilliseconds, true);
    // Threads that end by themselves (a meter's repaint loop, the editor's
    // updater after its last signal) may still be on their way out; the
    // host unloads the library next, and their code with it.
    (void)PlatformThread::WaitForLetGoThreads(kThreadExitWaitMilliseconds);
    return true;
}
