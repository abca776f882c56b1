/*
 * Checks how a plug-in path is turned into the path of its library, and that a module which fails
 * to load reports a distinct status and stays empty. The failures run in the order a load can meet
 * them: no file, a file that is no library, a library without the entry points.
 */
#include "tools/VaxoHost/PluginModule.h"

#include "tests/support/TempFolder.h"
#include "tools/VaxoHost/HostApplication.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

using test_support::TempFolder;

// LibraryPath works on the text, and none of these paths is created here. A trailing slash is
// dropped, and a path without the .vst3 ending comes back unchanged.
TEST(PluginModuleTest, FindsTheLibraryInsideABundle)
{
    struct utsname machine {};
    ASSERT_EQ(uname(&machine), 0);
    const std::string arch = std::string(machine.machine) + "-linux";
    EXPECT_EQ(PluginModule::LibraryPath("/x/Vaxo.vst3"), "/x/Vaxo.vst3/Contents/" + arch + "/Vaxo.so");
    EXPECT_EQ(PluginModule::LibraryPath("Vaxo.vst3/"), "Vaxo.vst3/Contents/" + arch + "/Vaxo.so");
    EXPECT_EQ(PluginModule::LibraryPath("/a.b/My Synth.vst3"),
              "/a.b/My Synth.vst3/Contents/" + arch + "/My Synth.so");
    EXPECT_EQ(PluginModule::LibraryPath("/x/lib.so"), "/x/lib.so");
}

TEST(PluginModuleTest, RefusesWhatIsNoPluginAndKeepsNothingLoaded)
{
    TempFolder folder("pluginmodule");
    PluginModule module(HostApplication::Shared());
    std::string error;
    EXPECT_EQ(module.Load(folder.At("Missing.vst3"), error), kPluginModuleNotFound);
    EXPECT_FALSE(error.empty());

    // A bundle whose library is no ELF file.
    const std::string library = PluginModule::LibraryPath(folder.At("Text.vst3"));
    std::filesystem::create_directories(std::filesystem::path(library).parent_path());
    std::ofstream(library) << "not a library";
    EXPECT_EQ(module.Load(folder.At("Text.vst3"), error), kPluginModuleCannotOpen);

    // A real library without the three entry points: the C++ runtime.
    Dl_info info{};
    // dladdr returns 0 on failure, unlike most calls of its kind, and otherwise names the file
    // holding the address.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::terminate), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_EQ(module.Load(info.dli_fname, error), kPluginModuleNoEntryPoint) << info.dli_fname;

    // The same module went through all three failures, so nothing may remain from any of them.
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_EQ(module.ClassCount(), 0);
    EXPECT_EQ(module.FindAudioModuleClass(), -1);
    PluginClassInfo classInfo;
    EXPECT_NE(module.GetClassInfo(0, classInfo), 0);
}
