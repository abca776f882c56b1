#pragma once

#include "framework/UtilityKit/PString.h"

// A loaded code bundle: a folder bundle, whose code is
// "<folder>/Contents/<machine>-linux/<name>.so" (name: the folder's last
// component without its extension, so "X.vst3" holds "X.so"), or a plain
// shared library given by its own path. The code is opened with dlopen and
// closed again by Unload, a second Load or the destructor; functions found
// through FindSymbol are valid only until then.
//
// Used by one thread at a time, the one that loads it.
class PExecutableImage
{
public:
    PExecutableImage() = default;
    // Loads the bundle or library at path; IsLoaded and FailureReason tell
    // how that went.
    explicit PExecutableImage(char const* path);
    ~PExecutableImage();
    PExecutableImage(PExecutableImage const&) = delete;
    PExecutableImage& operator=(PExecutableImage const&) = delete;

    // Unloads what is loaded, then loads the folder bundle or library file at
    // the file-system path (a name without a folder part is taken in the
    // current folder, never searched for). 0, or -1 when there is no path, no
    // code file where the path leads, or the loader refuses the file; nothing
    // is loaded then.
    [[nodiscard]] int Load(char const* path);
    void Unload();
    bool IsLoaded() const { return fHandle != nullptr; }

    // The address of the function or data of that name; null when nothing is
    // loaded or the code has no such name.
    void* FindSymbol(char const* name) const;

    // The code file the last Load chose (empty before any Load).
    PString const& CodePath() const { return fCodePath; }
    // Whether the last Load found a code file at CodePath; when it failed
    // all the same, the loader refused the file.
    bool FoundCode() const { return fFoundCode; }
    // Why the last Load failed: "no code at <path>" or the loader's text.
    // Empty after a successful Load.
    PString const& FailureReason() const { return fFailureReason; }
    // The loader's handle, for code that wants it back (a VST3 module's
    // ModuleEntry); null when nothing is loaded.
    void* Handle() const { return fHandle; }

    // The code file of the folder bundle at bundlePath, from the path alone
    // (trailing slashes ignored); nothing is looked at on disk.
    static PString BundleCodePath(char const* bundlePath);

private:
    void* fHandle = nullptr;
    PString fCodePath;
    PString fFailureReason;
    bool fFoundCode = false;
};
