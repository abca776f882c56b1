/*
 * Opens a plug-in library, takes it through its entry calls to a factory and turns the factory's
 * fixed-size text fields into strings. Load records the exit function only once ModuleEntry has
 * succeeded, and Unload relies on that to know whether ModuleExit is due. The class queries work
 * on the loaded factory and report -1, or a count of 0, when there is none. They try the richest
 * interface first and fall back to the plainer ones when a call is refused.
 */
#include "tools/VaxoHost/PluginModule.h"

#include "platform/vst3/VST3Strings.h"
#include "tools/VaxoHost/HostApplication.h"
#include "tools/VaxoHost/QueryInterface.h"

#include <cstring>

using namespace vst3;

namespace
{

// A fixed 8-bit field that a plug-in may not have terminated.
std::string FieldText(const char8* field, size_t capacity)
{
    // strnlen stops at the capacity, so a field filled to its last byte is taken whole without
    // reading past it.
    return std::string(field, strnlen(field, capacity));
}

std::string FieldText(const char16* field, int capacity)
{
    // One UTF-16 unit takes at most three bytes in UTF-8, so a field of up to 128 units fits with
    // its terminator. The capacity is counted in units, not bytes.
    char text[4 * 128 + 1];
    p_utf16_to_utf8(field, capacity, text, static_cast<int>(sizeof text));
    return text;
}

bool EndsWith(const std::string& text, const char* tail)
{
    const size_t length = std::strlen(tail);
    // The size is compared first because text.size() - length would wrap around for a text shorter
    // than the tail.
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

} // namespace

PluginModule::PluginModule(HostApplication& host) : fHost(host) {}

PluginModule::~PluginModule()
{
    Unload();
}

std::string PluginModule::LibraryPath(const std::string& bundlePath)
{
    std::string bundle = bundlePath;
    // Trailing slashes would hide the ".vst3" ending: "/a/X.vst3//" becomes "/a/X.vst3". A lone
    // "/" is kept.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    if (!EndsWith(bundle, ".vst3"))
        return bundle;
    return PExecutableImage::BundleCodePath(bundle.c_str()).String();
}

int PluginModule::Load(const std::string& path, std::string& error)
{
    // A module loaded earlier goes first, so it is gone even when the new load fails.
    Unload();
    const int status = fLibrary.Load(LibraryPath(path).c_str());
    // Taken before the status is checked because the messages below quote it; Library() therefore
    // names the path tried after a failed load too.
    fLibraryPath = fLibrary.CodePath().String();
    if (status != 0 && !fLibrary.FoundCode()) {
        error = "no plug-in library at " + fLibraryPath;
        return kPluginModuleNotFound;
    }
    if (status != 0) {
        error = "cannot open " + fLibraryPath + ": " + fLibrary.FailureReason().String();
        return kPluginModuleCannotOpen;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(fLibrary.FindSymbol("ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(fLibrary.FindSymbol("ModuleExit"));
    auto getFactory =
        reinterpret_cast<IPluginFactory* (*)()>(fLibrary.FindSymbol("GetPluginFactory"));
    if (entry == nullptr || exit == nullptr || getFactory == nullptr) {
        error = fLibraryPath + " lacks ModuleEntry, ModuleExit or GetPluginFactory";
        // ModuleEntry has not run and fModuleExit is still null, so closing the library is all
        // there is to undo.
        fLibrary.Unload();
        return kPluginModuleNoEntryPoint;
    }
    if (!entry(fLibrary.Handle())) {
        error = "ModuleEntry of " + fLibraryPath + " failed";
        fLibrary.Unload();
        return kPluginModuleEntryFailed;
    }
    // From here on Unload calls ModuleExit, which is why a missing factory below goes through
    // Unload and not just fLibrary.Unload.
    fModuleExit = exit;
    fFactory = getFactory();
    if (fFactory == nullptr) {
        error = "GetPluginFactory of " + fLibraryPath + " returned nothing";
        Unload();
        return kPluginModuleNoFactory;
    }
    // Either pointer may stay null for a factory with only the basic interface. Each one found
    // holds a reference of its own, which Unload releases separately.
    fFactory2 = QueryInterface<IPluginFactory2>(fFactory);
    fFactory3 = QueryInterface<IPluginFactory3>(fFactory);
    if (fFactory3 != nullptr)
        fFactory3->setHostContext(&fHost);
    return kPluginModuleOk;
}

// The library closes last because the code behind release and ModuleExit lives in it. Pointers are
// nulled as they go, so a second call repeats neither the releases nor ModuleExit.
void PluginModule::Unload()
{
    if (fFactory3 != nullptr) {
        fFactory3->release();
        fFactory3 = nullptr;
    }
    if (fFactory2 != nullptr) {
        fFactory2->release();
        fFactory2 = nullptr;
    }
    if (fFactory != nullptr) {
        fFactory->release();
        fFactory = nullptr;
    }
    if (fModuleExit != nullptr) {
        fModuleExit();
        fModuleExit = nullptr;
    }
    fLibrary.Unload();
}

int PluginModule::GetFactoryInfo(PluginFactoryInfo& info) const
{
    if (fFactory == nullptr)
        return -1;
    PFactoryInfo raw{};
    if (fFactory->getFactoryInfo(&raw) != kResultOk)
        return -1;
    info.vendor = FieldText(raw.vendor, sizeof raw.vendor);
    info.url = FieldText(raw.url, sizeof raw.url);
    info.email = FieldText(raw.email, sizeof raw.email);
    info.flags = raw.flags;
    return 0;
}

int PluginModule::ClassCount() const
{
    return fFactory != nullptr ? fFactory->countClasses() : 0;
}

int PluginModule::GetClassInfo(int index, PluginClassInfo& info) const
{
    if (fFactory == nullptr || index < 0 || index >= ClassCount())
        return -1;
    // The richest form first, as hosts read it.
    if (fFactory3 != nullptr) {
        PClassInfoW raw{};
        if (fFactory3->getClassInfoUnicode(index, &raw) == kResultOk) {
            std::memcpy(info.cid.data(), raw.cid, 16);
            info.cardinality = raw.cardinality;
            info.category = FieldText(raw.category, sizeof raw.category);
            // The name is 16-bit here, so its size is given in units; sizeof would count twice as
            // many. The category and subcategories remain 8-bit fields.
            info.name = FieldText(raw.name, PClassInfo::kNameSize);
            info.classFlags = raw.classFlags;
            info.subCategories = FieldText(raw.subCategories, sizeof raw.subCategories);
            info.vendor = FieldText(raw.vendor, PClassInfo2::kVendorSize);
            info.version = FieldText(raw.version, PClassInfo2::kVersionSize);
            info.sdkVersion = FieldText(raw.sdkVersion, PClassInfo2::kVersionSize);
            return 0;
        }
    }
    // Also reached when the factory has the third interface but refused the Unicode call for this
    // class.
    if (fFactory2 != nullptr) {
        PClassInfo2 raw{};
        if (fFactory2->getClassInfo2(index, &raw) == kResultOk) {
            std::memcpy(info.cid.data(), raw.cid, 16);
            info.cardinality = raw.cardinality;
            info.category = FieldText(raw.category, sizeof raw.category);
            info.name = FieldText(raw.name, sizeof raw.name);
            info.classFlags = raw.classFlags;
            info.subCategories = FieldText(raw.subCategories, sizeof raw.subCategories);
            info.vendor = FieldText(raw.vendor, sizeof raw.vendor);
            info.version = FieldText(raw.version, sizeof raw.version);
            info.sdkVersion = FieldText(raw.sdkVersion, sizeof raw.sdkVersion);
            return 0;
        }
    }
    PClassInfo raw{};
    if (fFactory->getClassInfo(index, &raw) != kResultOk)
        return -1;
    // The basic form has no vendor, versions or flags, so the struct is cleared first; otherwise a
    // reused one would keep those of another class.
    info = PluginClassInfo{};
    std::memcpy(info.cid.data(), raw.cid, 16);
    info.cardinality = raw.cardinality;
    info.category = FieldText(raw.category, sizeof raw.category);
    info.name = FieldText(raw.name, sizeof raw.name);
    return 0;
}

int PluginModule::FindAudioModuleClass() const
{
    for (int i = 0; i < ClassCount(); i++) {
        PluginClassInfo info;
        // A class whose info cannot be read is passed over and the search goes on.
        if (GetClassInfo(i, info) == 0 && info.category == kAudioModuleClassCategory)
            return i;
    }
    return -1;
}
