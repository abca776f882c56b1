#pragma once

// A fresh folder under $TMPDIR (or /tmp) for one test, removed with all its
// content when the object goes. Tests never touch the home folder.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

class TempFolder {
public:
    explicit TempFolder(const char* prefix = "vaxo")
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            fPath = pattern;
        EXPECT_FALSE(fPath.empty()) << "cannot create a temporary folder";
    }

    ~TempFolder()
    {
        if (fPath.empty())
            return;
        // A test may leave the folder read-only to make writes fail.
        chmod(fPath.c_str(), 0700);
        std::error_code error;
        std::filesystem::remove_all(fPath, error);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return fPath; }
    std::string At(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

} // namespace test_support
