#pragma once

// A locale whose decimal separator is a comma, compiled into a test's own
// folder: the C locale's definition with a German LC_NUMERIC (decimal
// comma, thousands point). It compiles in about a second; de_DE, with its
// collation tables, takes ten.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The locale's name under LOCPATH=<folder>.
inline constexpr const char* kCommaLocale = "comma.UTF-8";

// Writes the definition into `folder` and compiles it there; localedef's
// exit status (it also fails on mere warnings: whether the locale came out
// is what setlocale tells), or -1 when the C locale's definition cannot be
// read or the definition written.
inline int MakeCommaLocale(const std::string& folder)
{
    std::ifstream in("/usr/share/i18n/locales/C");
    if (!in)
        return -1;
    std::ostringstream definition;
    std::string line;
    bool numeric = false;
    while (std::getline(in, line)) {
        if (line.rfind("END LC_NUMERIC", 0) == 0)
            numeric = false;
        else if (numeric)
            continue;
        definition << line << '\n';
        if (line.rfind("LC_NUMERIC", 0) == 0) {
            numeric = true;
            definition << "decimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n";
        }
    }
    const std::string source = folder + "/comma";
    {
        std::ofstream out(source);
        out << definition.str();
        if (!out)
            return -1;
    }
    const std::string command = "localedef -c -i '" + source + "' -f UTF-8 '" + folder + "/" +
                                kCommaLocale + "' >/dev/null 2>&1";
    return std::system(command.c_str());
}

} // namespace test_support
