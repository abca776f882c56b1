#pragma once

#include <functional>
#include <string>

// Where the user's folders are. Linux has no Documents folder of its own:
// the desktop keeps it in the user-dirs file of the XDG base directories.
class PlatformFolders
{
public:
    PlatformFolders() = delete;

    // Reads one environment variable; null when it is not set.
    using EnvironmentLookup = std::function<char const*(char const*)>;

    // This variable names the Documents folder outright; tests and
    // sandboxed setups use it to keep the real home folder untouched.
    static constexpr char const* kDocumentsOverride = "VAXO_DOCUMENTS_DIR";

    // The user's Documents folder, in this order: the override variable;
    // XDG_DOCUMENTS_DIR from "$XDG_CONFIG_HOME/user-dirs.dirs" (or
    // "$HOME/.config/user-dirs.dirs"), unless it names the home folder
    // itself, which is how the desktop marks the folder as disabled;
    // "$HOME/Documents". The home folder comes from HOME, else from the
    // password database. Empty when no home folder can be found. The folder
    // is not created.
    static std::string DocumentsFolder();
    static std::string DocumentsFolder(EnvironmentLookup const& environment);

    // The value of XDG_DOCUMENTS_DIR in the text of a user-dirs file, with
    // "$HOME" expanded to `home`; empty when the file does not set it to an
    // absolute path or to a path inside "$HOME".
    static std::string DocumentsFolderFromUserDirs(std::string const& fileText,
                                                   std::string const& home);
};
