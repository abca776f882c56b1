#include "editor/tuning/TuningPresets.h"

#include "framework/BaseClasses/PropertyList.h"
#include "platform/PlatformFolders.h"

#include <cstring>

namespace
{

// The leading decimal number of an item: an optional sign, digits, an
// optional point and digits, nothing else (no exponent, no "nan", "inf" or
// "0x"); 0 when the item does not start with one. The digits are summed in
// a double: far beyond any cent value before they could overflow.
float LeadingDecimal(char const* text)
{
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    double sign = 1;
    if (*text == '+' || *text == '-') {
        sign = *text == '-' ? -1 : 1;
        text++;
    }
    double value = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        digits = true;
    }
    if (*text == '.') {
        double scale = 0.1;
        for (text++; *text >= '0' && *text <= '9'; text++) {
            value += (*text - '0') * scale;
            scale *= 0.1;
            digits = true;
        }
    }
    if (!digits || value > 1e30)
        return 0;
    return static_cast<float>(sign * value);
}

bool StartsWith(char const* line, char c)
{
    return line != nullptr && *line == c;
}

} // namespace

PString TuningPresets::DefaultPath()
{
    PString path(PlatformFolders::DocumentsFolder().c_str());
    path += "/Vaxo/";
    path += kFolderName;
    path += "/";
    path += kFileName;
    return path;
}

int TuningPresets::ImportTunings()
{
    return ImportTunings(DefaultPath().String());
}

int TuningPresets::ImportTunings(char const* path)
{
    if (path == nullptr)
        return -1;
    PropertyList file(path, false);
    if (file.InitCheck() != 0)
        return -1;
    for (;;) {
        char* start = file.GetLineStart();
        if (start == nullptr || *start == '\0')
            break;
        // Comments and empty lines (LF or CR first) carry no preset; a line
        // that is none of them is read on its own.
        if (!StartsWith(start, '#') && !StartsWith(start, '\n') && !StartsWith(start, '\r')) {
            PropertyList line(start, file.GetLineEnd());
            PString name;
            int count = 0;
            if (line.GetString("name", name, 0) == 0 && line.GetInt32("count", &count, 0) == 0 &&
                count == kStepCount) {
                auto preset = std::make_unique<TuningDef>();
                preset->name = name;
                preset->absolute = 0;
                for (int step = 0; step < kStepCount; step++) {
                    PString item;
                    if (line.GetString("notes", item, step) != 0)
                        continue;
                    preset->values.AddItem(LeadingDecimal(item.String()));
                }
                fTunings.push_back(std::move(preset));
            }
        }
        if (file.SkipLine() != 0)
            break;
    }
    return 0;
}

TuningDef* TuningPresets::LookupTuning(char const* name) const
{
    if (name == nullptr)
        return nullptr;
    for (auto const& preset : fTunings) {
        char const* own = preset->name.String();
        if (own != nullptr && std::strcmp(own, name) == 0)
            return preset.get();
    }
    return nullptr;
}

TuningDef* TuningPresets::TuningAt(int index) const
{
    if (index < 0 || index >= CountTunings())
        return nullptr;
    return fTunings[static_cast<std::size_t>(index)].get();
}
