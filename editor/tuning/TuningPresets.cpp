#include "editor/tuning/TuningPresets.h"

#include "framework/BaseClasses/PropertyList.h"
#include "framework/UtilityKit/PSaveFile.h"
#include "platform/PlatformFolders.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

bool ReadLeadingDecimal(char const* text, double* value)
{
    *value = 0;
    if (text == nullptr)
        return false;
    while (*text == ' ' || *text == '\t')
        text++;
    double sign = 1;
    if (*text == '+' || *text == '-') {
        sign = *text == '-' ? -1 : 1;
        text++;
    }
    double number = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; text++) {
        number = number * 10 + (*text - '0');
        digits = true;
    }
    if (*text == '.') {
        double scale = 0.1;
        for (text++; *text >= '0' && *text <= '9'; text++) {
            number += (*text - '0') * scale;
            scale *= 0.1;
            digits = true;
        }
    }
    if (!digits)
        return false;
    *value = sign * number;
    return true;
}

namespace
{

// The leading decimal number of an item; 0 when the item does not start
// with one or is beyond any cent value.
float LeadingDecimal(char const* text)
{
    double value = 0;
    if (!ReadLeadingDecimal(text, &value) || std::fabs(value) > 1e30)
        return 0;
    return static_cast<float>(value);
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
    PString const path = DefaultPath();
    // Without a file of its own the user still gets the built-in presets;
    // a file that cannot be written then is reported by the read below.
    (void)WriteDefaultFile(path.String());
    return ImportTunings(path.String());
}

int TuningPresets::WriteDefaultFile(char const* path)
{
    if (path == nullptr || *path == '\0')
        return -1;
    std::error_code error;
    std::filesystem::path const file(path);
    // Whatever stands there (a user's file, something unreadable) is left
    // for the read to report.
    if (std::filesystem::symlink_status(file, error).type() !=
        std::filesystem::file_type::not_found)
        return error ? -1 : 0;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    // Cent offsets from equal temperament, step 0 (the base note) first.
    static char const kDefaults[] =
        "# Tuning presets: cent offsets of the twelve steps above the base note.\n"
        "name=\"Equal Temperament\"; count=12; notes=0,0,0,0,0,0,0,0,0,0,0,0;\n"
        "name=\"Just Intonation\"; count=12; "
        "notes=0,11.73,3.91,15.64,-13.69,-1.96,-9.78,1.96,13.69,-15.64,17.6,-11.73;\n"
        "name=\"Pythagorean\"; count=12; "
        "notes=0,-9.78,3.91,-5.87,7.82,-1.96,11.73,1.96,-7.82,5.87,-3.91,9.78;\n"
        "name=\"Quarter-Comma Meantone\"; count=12; "
        "notes=0,-23.95,-6.84,10.26,-13.69,3.42,-20.53,-3.42,-27.37,-10.26,6.84,-17.11;\n"
        "name=\"Werckmeister III\"; count=12; "
        "notes=0,-9.78,-7.82,-5.87,-9.78,-1.96,-11.73,-3.91,-7.82,-11.73,-3.91,-7.82;\n"
        "name=\"Vallotti\"; count=12; "
        "notes=0,-5.87,-3.91,-1.96,-7.82,1.96,-7.82,-1.96,-3.91,-5.87,0,-9.78;\n";
    return p_save_file_atomically(path, kDefaults, sizeof kDefaults - 1);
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
