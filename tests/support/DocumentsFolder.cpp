// Every test program gets a data folder of its own: ctest hands each the
// build folder's (VAXO_DOCUMENTS_DIR), and a program run by hand without
// it gets a fresh temporary folder before any test starts, removed at the
// end, so that no test reaches the real home folder's documents.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

struct DocumentsFolder {
    DocumentsFolder()
    {
        const char* given = std::getenv("VAXO_DOCUMENTS_DIR");
        if (given != nullptr && given[0] != '\0')
            return;
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                              "/vaxo-test-documents-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr &&
            setenv("VAXO_DOCUMENTS_DIR", pattern.c_str(), 1) == 0)
            fPath = pattern;
    }
    ~DocumentsFolder()
    {
        if (fPath.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(fPath, error);
    }
    std::string fPath;
};

// Made before main, while the program has one thread.
DocumentsFolder sDocumentsFolder;

} // namespace
