/*
 * Looks through the folders of PATH from left to right for a file the process may execute.
 */
#include "tests/tools/ViewHost/ViewHostSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace viewhost_test
{

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        // The last folder sets end to size(), so start becomes size() + 1 and the loop ends.
        start = end + 1;
    }
    return false;
}

} // namespace viewhost_test
