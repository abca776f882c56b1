#pragma once

// PluginModule: one VST3 bundle loaded the way a DAW loads it. The library
// is opened through a PExecutableImage, its three entry points are looked up
// (a module lacking any is refused), ModuleEntry is called with the library
// handle, and the factory from GetPluginFactory is owned until unload. Through
// IPluginFactory3 the factory gets the host's application object as its
// context. Unload releases the factory, calls ModuleExit and closes the
// library, in that order.
//
// Main thread only. Every plug-in object made through the factory must be
// released before the module unloads.

#include "framework/KernelKit/PExecutableImage.h"
#include "platform/vst3/VST3Interfaces.h"

#include <string>

class HostApplication;

inline constexpr int kPluginModuleOk = 0;
inline constexpr int kPluginModuleNotFound = -1;     // no bundle or library at the path
inline constexpr int kPluginModuleCannotOpen = -2;   // dlopen refused the library
inline constexpr int kPluginModuleNoEntryPoint = -3; // an entry point is missing
inline constexpr int kPluginModuleEntryFailed = -4;  // ModuleEntry said false
inline constexpr int kPluginModuleNoFactory = -5;    // GetPluginFactory gave nothing

// One class of the factory, from the richest class info it offers.
struct PluginClassInfo {
    vst3::UID cid{};
    int cardinality = 0;
    std::string category;
    std::string name;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    vst3::uint32 classFlags = 0;
};

struct PluginFactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    vst3::int32 flags = 0;
};

class PluginModule
{
public:
    explicit PluginModule(HostApplication& host);
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    ~PluginModule();

    // The path of the library inside a bundle folder: for "X.vst3" it is
    // "X.vst3/Contents/<machine>-linux/X.so". A path to a ".so" stays as it
    // is.
    static std::string LibraryPath(const std::string& bundlePath);

    // Loads the bundle (or library) at `path`; on failure `error` says why
    // and nothing stays loaded.
    [[nodiscard]] int Load(const std::string& path, std::string& error);
    void Unload();
    bool IsLoaded() const { return fFactory != nullptr; }

    vst3::IPluginFactory* Factory() const { return fFactory; }
    vst3::IPluginFactory2* Factory2() const { return fFactory2; }
    vst3::IPluginFactory3* Factory3() const { return fFactory3; }
    const std::string& Library() const { return fLibraryPath; }

    [[nodiscard]] int GetFactoryInfo(PluginFactoryInfo& info) const;
    int ClassCount() const;
    [[nodiscard]] int GetClassInfo(int index, PluginClassInfo& info) const;
    // The index of the first class of category "Audio Module Class", or -1.
    int FindAudioModuleClass() const;

private:
    HostApplication& fHost;
    PExecutableImage fLibrary;
    bool (*fModuleExit)() = nullptr;
    vst3::IPluginFactory* fFactory = nullptr;
    vst3::IPluginFactory2* fFactory2 = nullptr;
    vst3::IPluginFactory3* fFactory3 = nullptr;
    std::string fLibraryPath;
};
