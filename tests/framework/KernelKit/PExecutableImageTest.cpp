/*
 * Loads a small probe library through PExecutableImage from bundle folders, folders without an
 * extension and single files, and checks the paths, states and failure reasons it reports. A test
 * that loads something first fills its own TempFolder with copies of the probe, then proves the
 * load by calling the probe through FindSymbol. Whether a library was really closed is asked of
 * the dynamic loader, since the image could only repeat its own view. Expected bundle paths
 * contain the machine name from uname, so they follow the machine the tests run on.
 */
#include "framework/KernelKit/PExecutableImage.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using test_support::TempFolder;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The nested #if is needed because a preprocessor without __has_feature could not parse the call
// in the outer condition.
#define VAXO_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros. Should both blocks apply, repeating an identical
// definition is allowed.
#define VAXO_TEST_SANITIZED 1
#endif

namespace
{

#ifdef VAXO_TEST_SANITIZED
constexpr bool kClosedLibrariesStayMapped = true;
#else
constexpr bool kClosedLibrariesStayMapped = false;
#endif

using ProbeFunction = int (*)(int);

// Gives the folder below Contents that holds the code: a machine name of x86_64 gives
// x86_64-linux.
std::string Platform()
{
    struct utsname machine {
    };
    // ASSERT_EQ would not compile here, because it returns without a value.
    EXPECT_EQ(uname(&machine), 0);
    return std::string(machine.machine) + "-linux";
}

// Copies the probe library to path, making the folders on the way.
void PlaceProbe(const std::string& path)
{
    // copy_file makes no folders, so the parents have to exist first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // This overload throws on failure, so a test does not run on without its probe.
    std::filesystem::copy_file(VAXO_IMAGE_PROBE_PATH, path,
                               std::filesystem::copy_options::overwrite_existing);
}

// Makes a file that exists but is no library, for the cases where code is found and still refused.
// The temporary stream closes at the end of its statement, so the text is written when this
// returns.
void PlaceText(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "not a library";
}

// The probe's answer through the image; -1 when the function is not found.
int CallProbe(const PExecutableImage& image, int value)
{
    // The cast has to match the probe's signature, as nothing checks it. The probe answers 2 *
    // value + 1, so for the non-negative values used here -1 can only mean a missing function.
    auto probe = reinterpret_cast<ProbeFunction>(image.FindSymbol("vaxo_image_probe"));
    return probe != nullptr ? probe(value) : -1;
}

// Whether the dynamic loader still has the file open.
bool IsMapped(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so asking does not map it.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // The handle counts as one more reference; without this dlclose the check itself would keep
    // the library mapped.
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// The file the loaded code of a symbol came from.
std::string FileOf(const void* symbol)
{
    // dladdr returns 0 when no loaded object holds the address. The name belongs to the loader, so
    // it is returned as a copy that outlives the library.
    Dl_info info{};
    if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

} // namespace

TEST(PExecutableImageTest, BundleCodePathFollowsTheFolderName)
{
    const std::string arch = Platform();
    struct Case {
        const char* bundle;
        std::string code;
    };
    // Trailing slashes are dropped and only the last extension goes, so Two.dots.bundle gives
    // Two.dots.so. A dot in a parent folder does not count, and the leading dot of .hidden starts
    // no extension.
    const std::vector<Case> cases = {
        {"/x/Vaxo.vst3", "/x/Vaxo.vst3/Contents/" + arch + "/Vaxo.so"},
        {"Vaxo.vst3//", "Vaxo.vst3/Contents/" + arch + "/Vaxo.so"},
        {"/a.b/My Synth.vst3", "/a.b/My Synth.vst3/Contents/" + arch + "/My Synth.so"},
        {"/a.b/Plain", "/a.b/Plain/Contents/" + arch + "/Plain.so"},
        {"Two.dots.bundle", "Two.dots.bundle/Contents/" + arch + "/Two.dots.so"},
        {"/x/.hidden", "/x/.hidden/Contents/" + arch + "/.hidden.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(PExecutableImage::BundleCodePath(c.bundle).String()), c.code)
            << c.bundle;
}

TEST(PExecutableImageTest, LoadsAFolderBundleOrALibraryFile)
{
    TempFolder folder("image");
    const std::string arch = Platform();
    const std::string bundleCode = folder.At("Probe.vst3/Contents/" + arch + "/Probe.so");
    const std::string plainBundleCode = folder.At("Kit/Contents/" + arch + "/Kit.so");
    const std::string file = folder.At("lib/libprobe.so");
    PlaceProbe(bundleCode);
    PlaceProbe(plainBundleCode);
    PlaceProbe(file);

    struct Case {
        std::string path;
        std::string code;
    };
    // A folder leads to the code inside it, with or without a final slash. A path to a file is
    // taken as the code itself, even when that file lies in a bundle.
    const std::vector<Case> cases = {
        {folder.At("Probe.vst3"), bundleCode},
        {folder.At("Probe.vst3/"), bundleCode},
        {folder.At("Kit"), plainBundleCode},
        {bundleCode, bundleCode},
        {file, file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh image for each case keeps a result from resting on an earlier load.
        PExecutableImage image;
        ASSERT_EQ(image.Load(c.path.c_str()), 0) << image.FailureReason().String();
        EXPECT_TRUE(image.IsLoaded());
        EXPECT_NE(image.Handle(), nullptr);
        EXPECT_TRUE(image.FoundCode());
        EXPECT_TRUE(image.FailureReason().IsEmpty());
        EXPECT_EQ(std::string(image.CodePath().String()), c.code);
        // 2 * 20 + 1 = 41 shows that the code really runs.
        EXPECT_EQ(CallProbe(image, 20), 41);
        EXPECT_EQ(image.FindSymbol("vaxo_image_missing"), nullptr);
        EXPECT_EQ(image.FindSymbol(nullptr), nullptr);
    }

    // The constructor loads as Load does.
    PExecutableImage image(folder.At("Probe.vst3").c_str());
    EXPECT_TRUE(image.IsLoaded());
    EXPECT_EQ(CallProbe(image, 1), 3);
}

TEST(PExecutableImageTest, FindSymbolGivesNullWithoutALoadedLibrary)
{
    TempFolder folder("image");
    const std::string file = folder.At("probe.so");
    PlaceProbe(file);

    PExecutableImage image;
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(image.Handle(), nullptr);
    EXPECT_EQ(image.FindSymbol("vaxo_image_probe"), nullptr);

    ASSERT_EQ(image.Load(file.c_str()), 0);
    // Proves that the name can be found while loaded, so the null after Unload comes from the
    // unloading.
    ASSERT_NE(image.FindSymbol("vaxo_image_probe"), nullptr);
    image.Unload();
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(image.Handle(), nullptr);
    EXPECT_EQ(image.FindSymbol("vaxo_image_probe"), nullptr);
    image.Unload(); // nothing left to close
}

TEST(PExecutableImageTest, RefusesPathsWithoutLoadableCode)
{
    TempFolder folder("image");
    const std::string arch = Platform();
    const std::string probe = folder.At("probe.so");
    PlaceProbe(probe);
    std::filesystem::create_directories(folder.At("Empty.vst3"));
    PlaceText(folder.At("text.so"));
    PlaceText(folder.At("Text.vst3/Contents/" + arch + "/Text.so"));
    // A folder bearing the code file's name exists on disk but must count as no code.
    std::filesystem::create_directories(folder.At("Hollow.vst3/Contents/" + arch + "/Hollow.so"));

    struct Case {
        const char* name;
        std::string path;
        std::string code;
        bool foundCode; // a file is there, but the loader refuses it
    };
    // Only an existing folder is extended to its inner code path; Missing.vst3 is reported as
    // given despite its extension.
    const std::vector<Case> cases = {
        {"missing path", folder.At("Missing.vst3"), folder.At("Missing.vst3"), false},
        {"folder without Contents", folder.At("Empty.vst3"),
         folder.At("Empty.vst3/Contents/" + arch + "/Empty.so"), false},
        {"code that is a folder", folder.At("Hollow.vst3"),
         folder.At("Hollow.vst3/Contents/" + arch + "/Hollow.so"), false},
        {"text file", folder.At("text.so"), folder.At("text.so"), true},
        {"bundle of text", folder.At("Text.vst3"),
         folder.At("Text.vst3/Contents/" + arch + "/Text.so"), true},
        {"empty path", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded first, so a failing Load must also let go of what it had.
        PExecutableImage image;
        ASSERT_EQ(image.Load(probe.c_str()), 0);
        EXPECT_EQ(image.Load(c.path.c_str()), -1);
        EXPECT_FALSE(image.IsLoaded());
        EXPECT_EQ(image.FindSymbol("vaxo_image_probe"), nullptr);
        // CodePath names the refused path, no longer the probe's.
        EXPECT_EQ(std::string(image.CodePath().String()), c.code);
        EXPECT_EQ(image.FoundCode(), c.foundCode);
        EXPECT_FALSE(image.FailureReason().IsEmpty());
        // The loader's own refusal text is not fixed, so only the reason for absent code is
        // compared word for word.
        if (!c.foundCode && !c.code.empty()) {
            EXPECT_EQ(std::string(image.FailureReason().String()), "no code at " + c.code);
        }
    }

    PExecutableImage image;
    EXPECT_EQ(image.Load(nullptr), -1);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_FALSE(image.FailureReason().IsEmpty());
}

TEST(PExecutableImageTest, ReplacingUnloadingAndDestroyingCloseTheLibrary)
{
    TempFolder folder("image");
    // Two copies are needed because the loader would treat one file loaded twice as the same
    // library.
    const std::string first = folder.At("first.so");
    const std::string second = folder.At("second.so");
    PlaceProbe(first);
    PlaceProbe(second);
    // Under the sanitizers closed libraries stay mapped on purpose.
    const auto expectClosed = [](const std::string& path) {
        if (!kClosedLibrariesStayMapped) {
            EXPECT_FALSE(IsMapped(path)) << path;
        }
    };

    PExecutableImage image;
    ASSERT_EQ(image.Load(first.c_str()), 0);
    EXPECT_EQ(FileOf(image.FindSymbol("vaxo_image_probe")), first);
    ASSERT_EQ(image.Load(second.c_str()), 0);
    EXPECT_EQ(std::string(image.CodePath().String()), second);
    EXPECT_EQ(FileOf(image.FindSymbol("vaxo_image_probe")), second);
    EXPECT_EQ(CallProbe(image, 5), 11);
    expectClosed(first);
    image.Unload();
    expectClosed(second);

    {
        PExecutableImage scoped(first.c_str());
        ASSERT_TRUE(scoped.IsLoaded());
        // Shows that IsMapped can answer true, which gives the later false its meaning.
        EXPECT_TRUE(IsMapped(first));
    }
    expectClosed(first);
}

TEST(PExecutableImageTest, ANameWithoutFolderIsTakenFromTheCurrentFolder)
{
    // dlopen would search the system's library folders for a bare name and
    // miss this file.
    TempFolder folder("image");
    PlaceProbe(folder.At("probe-here.so"));
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process. Results are therefore collected first and
    // checked after it is restored, so no failing check can leave it changed.
    std::filesystem::current_path(folder.Path());
    PExecutableImage image;
    const int status = image.Load("probe-here.so");
    const int answer = CallProbe(image, 2);
    image.Unload();
    std::filesystem::current_path(before);
    EXPECT_EQ(status, 0) << image.FailureReason().String();
    EXPECT_EQ(answer, 5);
    // The path stays as given, without the current folder in front, and can still be read after
    // Unload.
    EXPECT_EQ(std::string(image.CodePath().String()), "probe-here.so");
}

#undef VAXO_TEST_SANITIZED
