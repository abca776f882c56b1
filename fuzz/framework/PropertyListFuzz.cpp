// Reads arbitrary bytes as a property-list file (plain, 'RCCD' container or
// scrambled) and walks it the way readers do: line by line, every name on a
// line read as integers, numbers, texts, data and nested lists.
#include "framework/BaseClasses/PropertyList.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxLines = 64;
constexpr int kMaxDepth = 4;
// Nested lists multiply the work of every level; one input walks at most
// this many lists.
constexpr int kMaxWalks = 200;
int sWalks = 0;

// Up to four names that appear as "name=" on the line.
std::vector<std::string> NamesOn(PropertyList& list)
{
    std::vector<std::string> names;
    const std::string line(list.GetLineStart(), list.GetLineEnd());
    std::size_t i = 0;
    while (i < line.size() && names.size() < 4) {
        std::size_t start = i;
        while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
            ++i;
        if (i > start && i < line.size() && line[i] == '=')
            names.push_back(line.substr(start, i - start));
        ++i;
    }
    names.push_back("name");
    return names;
}

void Walk(PropertyList& list, int depth)
{
    if (++sWalks > kMaxWalks)
        return;
    for (int lines = 0; lines < kMaxLines; ++lines) {
        PropertyList line(&list, false);
        for (std::string const& name : NamesOn(line)) {
            int value = 0;
            float number = 0;
            PString text;
            char small[8];
            void* data = nullptr;
            int count = 0;
            for (int index = 0; index < 3; ++index) {
                (void)line.GetInt32(name.c_str(), &value, index);
                (void)line.GetFloat(name.c_str(), &number, index);
                (void)line.GetString(name.c_str(), text, index);
                (void)line.GetString(name.c_str(), small, index);
                (void)line.GetStringWithEscapeSequenceConversion(name.c_str(), small, index);
                (void)line.GetData(name.c_str(), &data, &count, index);
                PropertyList sub;
                if (depth < kMaxDepth && line.GetSubList(name.c_str(), &sub, index) == 0)
                    Walk(sub, depth + 1);
            }
            PropertyList copy(&line, true);
            (void)copy.AddInt32(name.c_str(), 1);
            (void)copy.AddString(name.c_str(), "x\"y");
            (void)copy.RemoveName(name.c_str());
            (void)copy.AddSubList(name.c_str(), &line);
        }
        std::string terminated(line.GetLineStart(), line.GetLineEnd());
        (void)PropertyList::FindEndOfTag(terminated.data());
        (void)LookForNextChar(terminated.data(), ';');
        if (list.SkipLine() != 0)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sWalks = 0;
    PropertyList list;
    if (list.SetToFileData(data, size) == 0)
        Walk(list, 0);
    return 0;
}
