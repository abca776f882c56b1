/*
 * Keeps a table of plug-in classes and gives the host their descriptions and new instances.
 * AddClass fills the 8-bit and the UTF-16 description of a class up front, so the information
 * calls just copy from the table, while createInstance looks up the identifier there and calls the
 * stored create function. The factory counts its own references. The shared one is also reachable
 * through a process-wide pointer, so its creation and its release run under one mutex.
 */
#include "platform/iplug/IPlugFactory.h"

#include "platform/vst3/VST3Strings.h"

#include <cstring>
#include <new>

namespace iplug
{

namespace
{

// The function-local static is constructed on first use, so the mutex exists even for a call made
// during static initialisation.
std::mutex& SharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by SharedMutex.
IPlugFactory* sShared = nullptr;

} // namespace

IPlugFactory::IPlugFactory(char const* vendor, char const* url, char const* email,
                           vst3::int32 flags)
{
    vst3::p_copy_string8(vendor, fFactoryInfo.vendor, vst3::PFactoryInfo::kNameSize);
    vst3::p_copy_string8(url, fFactoryInfo.url, vst3::PFactoryInfo::kURLSize);
    vst3::p_copy_string8(email, fFactoryInfo.email, vst3::PFactoryInfo::kEmailSize);
    fFactoryInfo.flags = flags;
}

IPlugFactory::~IPlugFactory()
{
    if (fHostContext != nullptr)
        fHostContext->release();
}

int IPlugFactory::AddClass(ClassDescription const& description)
{
    if (description.fCreate == nullptr)
        return -1;
    // createInstance takes the first match, so a second class with the same identifier could not
    // be reached.
    for (Entry const& entry : fClasses) {
        if (vst3::IIDEqual(entry.fInfo2.cid, description.fCID))
            return -1;
    }
    Entry entry{};
    vst3::PClassInfo2& info2 = entry.fInfo2;
    std::memcpy(info2.cid, description.fCID.data(), 16);
    info2.cardinality = description.fCardinality;
    vst3::p_copy_string8(description.fCategory, info2.category, vst3::PClassInfo::kCategorySize);
    vst3::p_copy_string8(description.fName, info2.name, vst3::PClassInfo::kNameSize);
    info2.classFlags = description.fClassFlags;
    vst3::p_copy_string8(description.fSubCategories, info2.subCategories,
                         vst3::PClassInfo2::kSubCategoriesSize);
    vst3::p_copy_string8(description.fVendor, info2.vendor, vst3::PClassInfo2::kVendorSize);
    vst3::p_copy_string8(description.fVersion, info2.version, vst3::PClassInfo2::kVersionSize);
    vst3::p_copy_string8(description.fSDKVersion, info2.sdkVersion,
                         vst3::PClassInfo2::kVersionSize);

    // The wide record is derived from the 8-bit one just filled, so both carry the same texts,
    // already cut to size. Category and sub-categories are 8-bit in both and are copied as bytes.
    vst3::PClassInfoW& infoW = entry.fInfoW;
    std::memcpy(infoW.cid, info2.cid, 16);
    infoW.cardinality = info2.cardinality;
    std::memcpy(infoW.category, info2.category, sizeof infoW.category);
    vst3::p_utf8_to_utf16(info2.name, infoW.name, vst3::PClassInfo::kNameSize);
    infoW.classFlags = info2.classFlags;
    std::memcpy(infoW.subCategories, info2.subCategories, sizeof infoW.subCategories);
    vst3::p_utf8_to_utf16(info2.vendor, infoW.vendor, vst3::PClassInfo2::kVendorSize);
    vst3::p_utf8_to_utf16(info2.version, infoW.version, vst3::PClassInfo2::kVersionSize);
    vst3::p_utf8_to_utf16(info2.sdkVersion, infoW.sdkVersion, vst3::PClassInfo2::kVersionSize);

    entry.fCreate = description.fCreate;
    // A push_back that fails to allocate leaves the vector as it was, so the classes added earlier
    // stay usable after -1.
    try {
        fClasses.push_back(entry);
    } catch (std::bad_alloc const&) {
        return -1;
    }
    return 0;
}

IPlugFactory* IPlugFactory::AcquireShared(void (*configure)(IPlugFactory& factory))
{
    // The lock spans lookup, creation and configuration, so two threads cannot both build a
    // factory. std::mutex is not recursive: configure runs with it held and must not call
    // AcquireShared, nor release on the factory.
    std::lock_guard<std::mutex> lock(SharedMutex());
    if (sShared != nullptr) {
        sShared->fRefCount.fetch_add(1, std::memory_order_relaxed);
        return sShared;
    }
    try {
        auto* factory = new (std::nothrow) IPlugFactory("", "", "", vst3::kUnicode);
        if (factory == nullptr)
            return nullptr;
        factory->fShared = true;
        if (configure != nullptr)
            configure(*factory);
        // Published after configure has returned, so later callers get a factory that is already
        // set up.
        sShared = factory;
        return factory;
    } catch (...) {
        return nullptr;
    }
}

vst3::IRunLoop* IPlugFactory::AcquireRunLoop() const
{
    if (fHostContext == nullptr)
        return nullptr;
    void* obj = nullptr;
    if (fHostContext->queryInterface(vst3::IRunLoop::kIID.data(), &obj) != vst3::kResultOk)
        return nullptr;
    return static_cast<vst3::IRunLoop*>(obj);
}

vst3::tresult IPlugFactory::queryInterface(vst3::TUID const iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::IIDEqual(iid, vst3::FUnknown::kIID) ||
        vst3::IIDEqual(iid, vst3::IPluginFactory::kIID) ||
        vst3::IIDEqual(iid, vst3::IPluginFactory2::kIID) ||
        vst3::IIDEqual(iid, vst3::IPluginFactory3::kIID)) {
        // One inheritance chain: every one of these is the same pointer.
        *obj = static_cast<vst3::IPluginFactory3*>(this);
        addRef();
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::uint32 IPlugFactory::addRef()
{
    return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

vst3::uint32 IPlugFactory::release()
{
    vst3::uint32 remaining = 0;
    if (fShared) {
        // Under the mutex, so AcquireShared cannot hand out a factory whose
        // count has just reached 0.
        std::lock_guard<std::mutex> lock(SharedMutex());
        // The acquire-release order makes what other threads wrote before their release visible to
        // the thread that deletes.
        remaining = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0 && sShared == this)
            sShared = nullptr;
    } else {
        remaining = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    // When the count is 0, sShared no longer points here, so the deletion needs no lock. The
    // destructor's call into the host context therefore runs without the mutex held.
    if (remaining == 0)
        delete this;
    return remaining;
}

vst3::tresult IPlugFactory::getFactoryInfo(vst3::PFactoryInfo* info)
{
    if (info == nullptr)
        return vst3::kInvalidArgument;
    *info = fFactoryInfo;
    return vst3::kResultOk;
}

vst3::int32 IPlugFactory::countClasses()
{
    return static_cast<vst3::int32>(fClasses.size());
}

vst3::tresult IPlugFactory::getClassInfo(vst3::int32 index, vst3::PClassInfo* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return vst3::kInvalidArgument;
    // The oldest structure has just these four fields, so they are copied one by one from the
    // fuller record.
    vst3::PClassInfo2 const& source = fClasses[static_cast<std::size_t>(index)].fInfo2;
    std::memcpy(info->cid, source.cid, 16);
    info->cardinality = source.cardinality;
    std::memcpy(info->category, source.category, sizeof info->category);
    std::memcpy(info->name, source.name, sizeof info->name);
    return vst3::kResultOk;
}

vst3::tresult IPlugFactory::getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return vst3::kInvalidArgument;
    *info = fClasses[static_cast<std::size_t>(index)].fInfo2;
    return vst3::kResultOk;
}

vst3::tresult IPlugFactory::getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return vst3::kInvalidArgument;
    *info = fClasses[static_cast<std::size_t>(index)].fInfoW;
    return vst3::kResultOk;
}

vst3::tresult IPlugFactory::createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return vst3::kInvalidArgument;
    // Both identifiers are 16 raw bytes despite their string type, so they may contain zeros and
    // must not be handled as text.
    for (Entry const& entry : fClasses) {
        if (!vst3::IIDEqual(cid, entry.fInfo2.cid))
            continue;
        vst3::FUnknown* instance = entry.fCreate();
        if (instance == nullptr)
            return vst3::kOutOfMemory;
        // The query adds the caller's reference; ours from creation goes.
        vst3::tresult const result = instance->queryInterface(iid, obj);
        // A new object starts at count 1 and a successful query makes it 2, so this leaves 1, the
        // caller's. After a failed query it drops the last reference, and the object goes away.
        instance->release();
        if (result != vst3::kResultOk) {
            *obj = nullptr;
            return vst3::kNoInterface;
        }
        return vst3::kResultOk;
    }
    return vst3::kInvalidArgument;
}

vst3::tresult IPlugFactory::setHostContext(vst3::FUnknown* context)
{
    // The new reference is taken before the old one is dropped, so passing the same context again
    // cannot bring its count to 0 in between.
    if (context != nullptr)
        context->addRef();
    if (fHostContext != nullptr)
        fHostContext->release();
    fHostContext = context;
    return vst3::kResultOk;
}

} // namespace iplug
