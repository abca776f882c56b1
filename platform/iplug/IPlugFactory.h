#pragma once

// The module's VST3 factory (IPluginFactory, 2 and 3): factory information
// and a table of classes, each with a create function. The host calls it
// on its main thread. setHostContext keeps the host's context (addRef'd)
// for plug-ins that want the host's run loop; none is required.
//
// One factory per process: GetPluginFactory hands out AcquireShared, which
// creates and configures it on first use and adds a reference afterwards.
// The last release deletes it, and a later AcquireShared makes a new one.

#include "platform/vst3/VST3Interfaces.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace iplug
{

// Returns a new object with reference count 1 (owned by the caller), or
// null. Must not throw.
using CreateFunction = vst3::FUnknown* (*)();

// Texts point to text that outlives the factory (literals); they are copied
// into the class-info structures, cut to their fields' sizes.
struct ClassDescription {
    vst3::UID fCID{};
    vst3::int32 fCardinality = vst3::kManyInstances;
    char const* fCategory = vst3::kAudioModuleClassCategory;
    char const* fName = "";
    vst3::uint32 fClassFlags = 0;
    char const* fSubCategories = "";
    // Empty: the factory's vendor applies.
    char const* fVendor = "";
    char const* fVersion = "";
    char const* fSDKVersion = vst3::kSDKVersionString;
    CreateFunction fCreate = nullptr;
};

class IPlugFactory final : public vst3::IPluginFactory3
{
public:
    IPlugFactory(char const* vendor, char const* url, char const* email, vst3::int32 flags);
    IPlugFactory(IPlugFactory const&) = delete;
    IPlugFactory& operator=(IPlugFactory const&) = delete;

    // Returns 0, or -1 for a class without create function or an
    // identifier already registered.
    [[nodiscard]] int AddClass(ClassDescription const& description);

    // The process's factory with one more reference (count 1 when new);
    // `configure` runs once on a new one, under the factory's mutex. Null
    // when it cannot be made.
    static IPlugFactory* AcquireShared(void (*configure)(IPlugFactory& factory));

    // The context from setHostContext, or null. Main thread.
    vst3::FUnknown* HostContext() const { return fHostContext; }
    // The host's Linux run loop through the context, with a reference the
    // caller releases; null when the host offers none.
    vst3::IRunLoop* AcquireRunLoop() const;

    // FUnknown
    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginFactory
    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 countClasses() override;
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override;

    // IPluginFactory2
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;

    // IPluginFactory3
    vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
    vst3::tresult setHostContext(vst3::FUnknown* context) override;

private:
    struct Entry {
        vst3::PClassInfo2 fInfo2;
        vst3::PClassInfoW fInfoW;
        CreateFunction fCreate;
    };

    ~IPlugFactory();

    vst3::PFactoryInfo fFactoryInfo{};
    std::vector<Entry> fClasses;
    std::atomic<vst3::uint32> fRefCount{1};
    vst3::FUnknown* fHostContext = nullptr;
    bool fShared = false;
};

} // namespace iplug
