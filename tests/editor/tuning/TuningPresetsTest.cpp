#include "editor/tuning/TuningPresets.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Values = std::vector<float>;

std::string WriteFile(const test_support::TempFolder& folder, const std::string& text)
{
    const std::string path = folder.At("TuningPresets.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

Values ValuesOf(const TuningDef* preset)
{
    Values values;
    for (int i = 0; i < preset->values.CountItems(); i++)
        values.push_back(preset->values[i]);
    return values;
}

// Each line stands alone: the usable ones become relative presets in file
// order with their offsets step 0 first; lines without a name, without a
// count or with a count other than 12 are passed over.
TEST(TuningPresetsTest, ReadsUsableLinesInOrder)
{
    test_support::TempFolder folder;
    const std::string path = WriteFile(
        folder, "# presets\n"
                "name=Just;count=12;notes=0,11.7,3.9,15.6,-13.7,-2,-9.8,2,13.7,-15.6,17.6,-11.7;\n"
                "\n"
                "name=Seven;count=7;notes=0,1,2,3,4,5,6;\n"
                "count=12;notes=0,1,2,3,4,5,6,7,8,9,10,11;\n"
                "name=\"Few; quoted\";count=12;notes=0,,5;\r\n"
                "name=Short;count=12;notes=1,2,3,4,5;extra=ignored;\r"
                "name=Long;count=12;notes=0,1,2,3,4,5,6,7,8,9,10,11,12,13;\n"
                "name=Odd;count=12;notes=nan,inf,0x10,-.5,7 cents,+3;\n");
    TuningPresets presets;
    ASSERT_EQ(presets.ImportTunings(path.c_str()), 0);
    ASSERT_EQ(presets.CountTunings(), 5);
    struct Expected {
        const char* name;
        Values values;
    };
    const Expected expected[] = {
        {"Just", {0, 11.7f, 3.9f, 15.6f, -13.7f, -2, -9.8f, 2, 13.7f, -15.6f, 17.6f, -11.7f}},
        {"Few; quoted", {0, 0, 5}},
        {"Short", {1, 2, 3, 4, 5}},
        {"Long", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"Odd", {0, 0, 0, -0.5f, 7, 3}},
    };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(expected[i].name);
        const TuningDef* preset = presets.TuningAt(i);
        ASSERT_NE(preset, nullptr);
        EXPECT_STREQ(preset->name.String(), expected[i].name);
        EXPECT_EQ(preset->absolute, 0);
        const Values values = ValuesOf(preset);
        ASSERT_EQ(values.size(), expected[i].values.size());
        for (std::size_t k = 0; k < values.size(); k++)
            EXPECT_NEAR(values[k], expected[i].values[k], 1e-5) << "step " << k;
    }
    EXPECT_EQ(presets.TuningAt(5), nullptr);
    EXPECT_EQ(presets.TuningAt(-1), nullptr);

    // Names match exactly; the first of equal names wins. Importing again
    // appends.
    EXPECT_EQ(presets.LookupTuning("Just"), presets.TuningAt(0));
    EXPECT_EQ(presets.LookupTuning("just"), nullptr);
    EXPECT_EQ(presets.LookupTuning("Seven"), nullptr);
    EXPECT_EQ(presets.LookupTuning(nullptr), nullptr);
    ASSERT_EQ(presets.ImportTunings(path.c_str()), 0);
    EXPECT_EQ(presets.CountTunings(), 10);
    EXPECT_EQ(presets.LookupTuning("Just"), presets.TuningAt(0));
}

TEST(TuningPresetsTest, AMissingFileIsAFailureAndAnEmptyOneIsNot)
{
    test_support::TempFolder folder;
    TuningPresets presets;
    EXPECT_EQ(presets.ImportTunings(folder.At("missing.txt").c_str()), -1);
    EXPECT_EQ(presets.ImportTunings(nullptr), -1);
    EXPECT_EQ(presets.ImportTunings(WriteFile(folder, "").c_str()), 0);
    EXPECT_EQ(presets.ImportTunings(WriteFile(folder, "# only a comment\n\n").c_str()), 0);
    EXPECT_EQ(presets.CountTunings(), 0);
}

// The default file lies in the data folder, which the tests point at a
// folder of their own.
TEST(TuningPresetsTest, TheDefaultFileLiesInTheDataFolder)
{
    const char* documents = std::getenv("VAXO_DOCUMENTS_DIR");
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(std::string(TuningPresets::DefaultPath().String()),
              std::string(documents) + "/Vaxo/Tunings/TuningPresets.txt");
}

// The built-in file: written where nothing is, read back as its six
// temperaments with offsets worked out from their ratios here; a file that
// is there already stays as it is.
TEST(TuningPresetsTest, BuiltInFileHoldsTheUsualTemperaments)
{
    test_support::TempFolder folder;
    const std::string path = folder.At("new/Tunings/TuningPresets.txt");
    ASSERT_EQ(TuningPresets::WriteDefaultFile(path.c_str()), 0);
    TuningPresets presets;
    ASSERT_EQ(presets.ImportTunings(path.c_str()), 0);
    ASSERT_EQ(presets.CountTunings(), 6);
    const char* names[] = {"Equal Temperament",      "Just Intonation",  "Pythagorean",
                           "Quarter-Comma Meantone", "Werckmeister III", "Vallotti"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(presets.TuningAt(i)->name.String(), names[i]);
    auto cents = [](double ratio, int step) { return 1200.0 * std::log2(ratio) - 100.0 * step; };
    const Values just = ValuesOf(presets.TuningAt(1));
    ASSERT_EQ(just.size(), 12u);
    EXPECT_NEAR(just[4], cents(5.0 / 4.0, 4), 0.01);   // major third
    EXPECT_NEAR(just[7], cents(3.0 / 2.0, 7), 0.01);   // fifth
    EXPECT_NEAR(just[10], cents(9.0 / 5.0, 10), 0.01); // minor seventh
    // Quarter-comma meantone: four fifths of 5^(1/4) make a pure major third.
    EXPECT_NEAR(ValuesOf(presets.TuningAt(3))[4], cents(5.0 / 4.0, 4), 0.01);
    EXPECT_NEAR(ValuesOf(presets.TuningAt(2))[2], cents(9.0 / 8.0, 2), 0.01);

    const std::string own = WriteFile(folder, "name=Mine;count=12;notes=1;\n");
    EXPECT_EQ(TuningPresets::WriteDefaultFile(own.c_str()), 0);
    TuningPresets mine;
    ASSERT_EQ(mine.ImportTunings(own.c_str()), 0);
    ASSERT_EQ(mine.CountTunings(), 1);
    EXPECT_STREQ(mine.TuningAt(0)->name.String(), "Mine");
    EXPECT_EQ(TuningPresets::WriteDefaultFile(nullptr), -1);
}

} // namespace
