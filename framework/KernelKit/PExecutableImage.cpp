#include "framework/KernelKit/PExecutableImage.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <string>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VAXO_IMAGE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VAXO_IMAGE_SANITIZED 1
#endif

namespace
{

// Under the sanitizers the library stays mapped after dlclose: the leak
// checker runs at exit, and memory a library keeps in its static data until
// it is unloaded would otherwise be reported as leaked (its last pointers
// gone with the unmapped library), with stacks it can no longer symbolise.
// The calls a host makes are the same either way.
#ifdef VAXO_IMAGE_SANITIZED
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL;
#endif

std::string_view WithoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// The code file a path leads to: a folder is a bundle, anything else is taken
// as the library itself.
PString CodePathFor(char const* path)
{
    struct stat info {
    };
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode))
        return PExecutableImage::BundleCodePath(path);
    return PString(std::string(WithoutTrailingSlashes(path)));
}

} // namespace

PExecutableImage::PExecutableImage(char const* path)
{
    (void)Load(path);
}

PExecutableImage::~PExecutableImage()
{
    Unload();
}

int PExecutableImage::Load(char const* path)
{
    Unload();
    fFoundCode = false;
    fFailureReason = PString();
    if (path == nullptr || path[0] == '\0') {
        fCodePath = PString();
        fFailureReason = "no path";
        return -1;
    }
    fCodePath = CodePathFor(path);
    struct stat info {
    };
    if (stat(fCodePath.String(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fFailureReason = PString("no code at ") + fCodePath;
        return -1;
    }
    fFoundCode = true;
    // dlopen searches the library folders for a name without a slash; this
    // is a file-system path, so such a name means the current folder.
    PString const openPath = fCodePath.Contains('/') ? fCodePath : PString("./") + fCodePath;
    fHandle = dlopen(openPath.String(), kOpenFlags);
    if (fHandle == nullptr) {
        char const* reason = dlerror();
        fFailureReason = reason != nullptr ? PString(reason) : PString("cannot load ") + fCodePath;
        return -1;
    }
    return 0;
}

void PExecutableImage::Unload()
{
    if (fHandle == nullptr)
        return;
    dlclose(fHandle);
    fHandle = nullptr;
}

void* PExecutableImage::FindSymbol(char const* name) const
{
    if (fHandle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(fHandle, name);
}

PString PExecutableImage::BundleCodePath(char const* bundlePath)
{
    std::string_view const bundle = WithoutTrailingSlashes(bundlePath != nullptr ? bundlePath : "");
    const size_t slash = bundle.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? bundle : bundle.substr(slash + 1);
    // A leading dot names a hidden folder, not an extension.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    struct utsname machine {
    };
    std::string const architecture = uname(&machine) == 0 ? machine.machine : "x86_64";
    std::string code(bundle);
    code += "/Contents/";
    code += architecture;
    code += "-linux/";
    code += name;
    code += ".so";
    return PString(code);
}
