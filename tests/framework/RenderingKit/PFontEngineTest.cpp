#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PEmbeddedFonts.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/NonFinite.h"
#include "tests/support/OtherThread.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::kOtherThread;

// The engine as the plug-in sets it up: the built-in faces, "system" bound
// to Roboto.
class FontEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fEngine.LoadAvailableFonts(PString("/nonexistent/Fonts"));
        fEngine.AssignFontForFunction("system", PString("Roboto"));
    }

    PFontEngine fEngine;
};

// Metrics of a built-in face worked out with FreeType directly, apart from
// the engine.
struct DirectFace
{
    explicit DirectFace(const PEmbeddedFont& font)
    {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Memory_Face(library, font.data, static_cast<FT_Long>(font.length), 0, &face), 0);
    }
    ~DirectFace()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    void SetPoints(int points) { ASSERT_EQ(FT_Set_Char_Size(face, 0, points * 64, 72, 72), 0); }
    int Advance(FT_ULong c)
    {
        FT_UInt index = FT_Get_Char_Index(face, c);
        EXPECT_EQ(FT_Load_Glyph(face, index, 0), 0);
        return static_cast<int>(face->glyph->advance.x >> 6);
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

const PEmbeddedFont& RobotoRegular()
{
    int count = 0;
    return p_embedded_fonts(&count)[0];
}

TEST(EmbeddedFontsTest, EveryFaceAndTheSymbolFaceHaveData)
{
    int count = 0;
    const PEmbeddedFont* fonts = p_embedded_fonts(&count);
    ASSERT_EQ(count, 9);
    for (int i = 0; i < count; i++) {
        EXPECT_GT(fonts[i].length, 1000u) << fonts[i].name;
        DirectFace direct(fonts[i]);
        EXPECT_NE(direct.face, nullptr) << fonts[i].name;
    }
    EXPECT_STREQ(fonts[8].family, "Xolonium");
    DirectFace symbols(p_embedded_symbol_font());
    EXPECT_NE(FT_Get_Char_Index(symbols.face, 0x25B8), 0u);
}

struct LadderCase
{
    const char* name;
    PFontStyle style;
    const char* family;
    PFontStyle faceStyle;
};

// Worked through the fallback steps by hand: black falls to bold keeping
// italic, thin to light, underline and condensed never choose a face, a bit
// that names no style spoils every styled step (down to the regular face), a
// family without the style gives its only face, an unknown family the
// "system" binding's face.
const LadderCase kLadder[] = {
    {"system", 0x0, "Roboto", 0x0},      {"system", 0x3, "Roboto", 0x3},
    {"system", 0x80, "Roboto", 0x1},     {"system", 0x82, "Roboto", 0x3},
    {"system", 0x400, "Roboto", 0x200},  {"system", 0x402, "Roboto", 0x202},
    {"system", 0x104, "Roboto", 0x100},  {"system", 0x122, "Roboto", 0x102},
    {"system", 0x301, "Roboto", 0x0},    {"system", 0x1002, "Roboto", 0x0},
    {"Roboto", 0x201, "Roboto", 0x0},    {"Xolonium", 0x0, "Xolonium", 0x1},
    {"Xolonium", 0x2, "Xolonium", 0x1},  {"no such family", 0x2, "Roboto", 0x2},
    {"", 0x100, "Roboto", 0x100},
};

TEST_F(FontEngineTest, LookUpFaceFollowsTheFallbackLadder)
{
    ASSERT_EQ(fEngine.CountFaces(), 9);
    for (const LadderCase& c : kLadder) {
        PFontEngine::FaceInfo* info = fEngine.LookUpFace(c.name, c.style);
        ASSERT_NE(info, nullptr) << c.name << " " << c.style;
        EXPECT_EQ(std::string(info->family.String()), c.family) << c.name << " " << c.style;
        EXPECT_EQ(info->style, c.faceStyle) << c.name << " " << c.style;
        EXPECT_EQ(fEngine.LookUpFace(info->face), info);
    }
    EXPECT_NE(std::string(fEngine.LookUpFace("system", 0x1)->styleName.String()).find("Bold"), std::string::npos);
}

TEST(FontEngineEmptyTest, WithoutFacesNothingIsFound)
{
    PFontEngine engine;
    EXPECT_EQ(engine.LookUpFace("system", 0), nullptr);
    EXPECT_EQ(engine.GetFont("system", 0, 12, 0), nullptr);
    EXPECT_EQ(engine.GetSystemFont(), nullptr);
    EXPECT_EQ(engine.GetStandardButtonHeight(nullptr, nullptr), 0);
    EXPECT_EQ(engine.GetTextSize("Tg", nullptr, nullptr, nullptr), 0);
}

TEST(FontEngineUnitTest, UnitFollowsTheEffectiveDelta)
{
    // Before an engine exists the system size is 12.
    EXPECT_EQ(PFontEngine::Unit(2), 24);
    EXPECT_EQ(PFontEngine::Unit(1), 12);
    EXPECT_EQ(PFontEngine::UnitMultiplier(), 1);

    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    EXPECT_EQ(PFontEngine::Unit(0.5f), 6);
    engine->SetSystemFontDeltaSize(2, 1);
    EXPECT_EQ(PFontEngine::Unit(1), 14);
    EXPECT_EQ(PFontEngine::Unit(0.35f), 5); // floor(14 * 0.35 + 0.5)
    // A delta below -99 keeps the stored one; scale 2 doubles the size.
    engine->SetSystemFontDeltaSize(1, 1);
    engine->SetSystemFontDeltaSize(-100, 2);
    EXPECT_EQ(engine->Delta(), 1);
    EXPECT_EQ(engine->EffectiveDelta(), 14); // 2 * 13 - 12
    EXPECT_EQ(PFontEngine::Unit(1), 26);
    // Back at scale 1 the effective delta is the delta again.
    engine->SetSystemFontDeltaSize(-100, 1);
    EXPECT_EQ(engine->EffectiveDelta(), 1);
    PFontEngine::Release();
    EXPECT_EQ(PFontEngine::Unit(2), 24);
}

TEST(FontEngineUnitTest, HostileDeltasKeepTheSystemSizeSane)
{
    PFontEngine engine;
    const int kDeltas[] = {std::numeric_limits<int>::max(), -99, 5000};
    const int kScales[] = {1, 2, std::numeric_limits<int>::max()};
    for (int delta : kDeltas) {
        for (int scale : kScales) {
            engine.SetSystemFontDeltaSize(delta, scale);
            EXPECT_GE(engine.GetSystemFontHeight(), 1) << delta << " " << scale;
            EXPECT_LE(engine.GetSystemFontHeight(), 1000) << delta << " " << scale;
        }
    }
}

struct NameCase
{
    const char* name;
    PFontStyle style;
    float size;
    float expectedSize;
    float expectedWidth;
    PFontStyle storedStyle;
    PFontStyle faceStyle;
};

TEST_F(FontEngineTest, FunctionNamesSetSizeAndStyle)
{
    fEngine.SetSystemFontDeltaSize(3, 1); // the system size is 15
    const NameCase kCases[] = {
        {"system+2", 0, 0, 14, 0, 0, 0},       {"system-6", 0, 30, 6, 0, 0, 0},
        {"system+36", 0x2, 0, 48, 0, 0x2, 0x2}, {"system", 0, 0, 15, 0, 0, 0},
        {"system+9", 0, 0, 15, 0, 0, 0},       {"systembold", 0, 0, 15, 0, 0, 0x1},
        {"systemmedium", 0x2, 0, 15, 0, 0x2, 0x102}, {"systemcond", 0, 12, 12, 9, 0, 0},
        {"systemnonaa", 0, 10, 10, 0, 0x10, 0}, {"system", 0x40, 13, 13, 7, 0x40, 0},
        {"System+2", 0, 0, 15, 0, 0, 0},       {"system", 0, -20, -20, 0, 0, 0},
    };
    for (const NameCase& c : kCases) {
        PFont* font = fEngine.GetFont(c.name, c.style, c.size, 0);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(std::string(font->Family().String()), c.name);
        EXPECT_EQ(font->Size(), c.expectedSize) << c.name;
        EXPECT_EQ(font->Width(), c.expectedWidth) << c.name;
        EXPECT_EQ(font->Style(), c.storedStyle) << c.name;
        EXPECT_EQ(fEngine.LookUpFace(font->Face())->style, c.faceStyle) << c.name;
        EXPECT_EQ(font->Delta(), 3);
        font->Release();
    }
}

TEST_F(FontEngineTest, EqualRequestsShareOneCountedFont)
{
    PFont* bold = fEngine.GetFont("systembold", 0, 0, 0);
    PFont* again = fEngine.GetFont("systembold", 0, 0, 0);
    EXPECT_EQ(bold, again);
    EXPECT_EQ(bold->ReferenceCount(), 2);

    // Same face and size, but a different name, rotation or style: a font
    // of its own.
    PFont* sized = fEngine.GetFont("system+2", 0, 0, 0);
    PFont* plain = fEngine.GetFont("system", 0, 14, 0);
    PFont* turned = fEngine.GetFont("system", 0, 14, 90);
    PFont* underlined = fEngine.GetFont("system", kFontUnderline, 14, 0);
    EXPECT_NE(sized, plain);
    EXPECT_EQ(sized->Face(), plain->Face());
    EXPECT_NE(turned, plain);
    EXPECT_NE(underlined, plain);
    EXPECT_EQ(underlined->Face(), plain->Face());
    EXPECT_EQ(plain->ReferenceCount(), 1);
    for (PFont* font : {sized, plain, turned, underlined})
        font->Release();

    again->Release();
    EXPECT_EQ(bold->ReferenceCount(), 1);
    bold->Release(); // deleted and out of the collection
    PFont* fresh = fEngine.GetFont("systembold", 0, 0, 0);
    EXPECT_EQ(fresh->ReferenceCount(), 1);
    fresh->Release();
}

TEST_F(FontEngineTest, HostileSizesAndNamesGiveUsableFonts)
{
    using test_support::kInf;
    using test_support::kNaN;
    const struct
    {
        float size;
        float expected;
    } kSizes[] = {{0, 12}, {kNaN, 12}, {kInf, 12}, {-kInf, 12}, {1e9f, 1000}, {-1e9f, -1000}, {0.001f, 1}, {-0.5f, -1}};
    for (const auto& c : kSizes) {
        PFont* font = fEngine.GetFont("system", 0, c.size, 0);
        ASSERT_NE(font, nullptr) << c.size;
        EXPECT_EQ(font->Size(), c.expected) << c.size;
        int ascent = 0, minusDescent = 0, gap = 0;
        int height = font->GetHeight(&ascent, &minusDescent, &gap);
        EXPECT_GE(ascent, 0) << c.size;
        EXPECT_LE(height, 3000) << c.size;
        int width = 0;
        fEngine.GetTextSize("Tg", &width, nullptr, font);
        EXPECT_GE(width, 0) << c.size;
        font->Release();
    }
    PFont* unknown = fEngine.GetFont("no such font", 0x7FF, 12, 0);
    PFont* nameless = fEngine.GetFont(nullptr, 0, 0, 0);
    ASSERT_NE(unknown, nullptr);
    ASSERT_NE(nameless, nullptr);
    EXPECT_EQ(std::string(nameless->Family().String()), "system");
    EXPECT_EQ(fEngine.LookUpFace(unknown->Face())->family, "Roboto");
    unknown->Release();
    nameless->Release();
}

TEST_F(FontEngineTest, MetricsComeFromTheFaceAtTheFontSize)
{
    DirectFace direct(RobotoRegular());
    direct.SetPoints(20);
    const FT_Size_Metrics& m = direct.face->size->metrics;
    int ascent = static_cast<int>(m.ascender >> 6);
    int descent = -static_cast<int>(m.descender >> 6);
    long leading = m.height - (m.ascender - m.descender);
    int gap = std::max(leading >= 0 ? static_cast<int>(leading >> 6) : 0, 2);
    int lineHeight = static_cast<int>(m.height >> 6);

    PFont* font = fEngine.GetFont("system", 0, 20, 0);
    int a = 0, minusD = 0, g = 0;
    EXPECT_EQ(font->GetHeight(&a, &minusD, &g), ascent + descent + gap);
    EXPECT_EQ(a, ascent);
    EXPECT_EQ(minusD, -descent);
    EXPECT_EQ(g, gap);
    EXPECT_EQ(font->Ascent(), ascent);
    EXPECT_EQ(font->Descent(), descent);

    fEngine.SetStandardButtonSizeDelta(3);
    float line = static_cast<float>(ascent + descent + gap);
    float expectedHeight = 3 + std::floor(0.35f * line) + line;
    float offset = -1;
    EXPECT_EQ(fEngine.GetStandardButtonHeight(&offset, font), expectedHeight);
    EXPECT_EQ(offset, std::floor((expectedHeight - static_cast<float>(ascent + descent)) * 0.5f));
    EXPECT_EQ(fEngine.GetStandardStringHeight(font), lineHeight + 1);
    EXPECT_EQ(fEngine.GetStandardStringHeightWithLeading(font), lineHeight + 1 + gap);
    font->Release();

    // A pixel height asks for ascender minus descender in pixels.
    PFont* pixels = fEngine.GetFontForHeight(30, "system", 0);
    int pa = 0, pd = 0;
    pixels->GetHeight(&pa, &pd, nullptr);
    EXPECT_NEAR(pa - pd, 30, 1);
    pixels->Release();
}

TEST_F(FontEngineTest, StandardFontsAreCachedPerDelta)
{
    PFont* first = fEngine.GetSystemFont();
    PFont* second = fEngine.GetSystemFont();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->ReferenceCount(), 3); // the engine's slot and two callers
    EXPECT_EQ(first->Size(), 12);
    second->Release();

    fEngine.SetSystemFontDeltaSize(2, 1);
    PFont* bigger = fEngine.GetSystemFont();
    EXPECT_NE(bigger, first);
    EXPECT_EQ(bigger->Size(), 14);
    EXPECT_EQ(first->ReferenceCount(), 1); // the slot gave its reference back
    first->Release();

    // The header font is a pixel height four pixels under a button.
    float button = fEngine.GetStandardButtonHeight(nullptr, nullptr);
    PFont* header = fEngine.GetSystemHeaderFont();
    EXPECT_EQ(header->Size(), -static_cast<float>(static_cast<int>(button - 4)));
    PFont* title = fEngine.GetSystemTitleFont();
    EXPECT_EQ(title->Style(), kFontMedium);
    PFont* small = fEngine.GetSystemSmallInfoFont();
    EXPECT_EQ(small->Size(), 12); // (int)(14 * 0.86)
    for (PFont* font : {bigger, header, title, small})
        font->Release();
}

TEST(FontEngineLifetimeTest, DestructionReleasesEveryStandardFont)
{
    auto engine = std::make_unique<PFontEngine>();
    engine->LoadAvailableFonts(PString());
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* fonts[] = {engine->GetSystemFont(),       engine->GetSystemBoldFont(),
                      engine->GetSystemMediumFont(), engine->GetSystemHeaderFont(),
                      engine->GetSystemTitleFont(),  engine->GetSystemSmallInfoFont()};
    engine.reset();
    for (PFont* font : fonts) {
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->ReferenceCount(), 1); // only the caller's is left
        EXPECT_EQ(font->Face(), nullptr);     // the face went with the engine
        font->GetHeight(nullptr, nullptr, nullptr);
        font->Release();
    }
}

TEST_F(FontEngineTest, DeltaChangesResizeOnlySystemSizeFonts)
{
    PFont* system = fEngine.GetFont("system", 0, 0, 0);
    PFont* condensed = fEngine.GetFont("systemcond", 0, 0, 0);
    PFont* fixed = fEngine.GetFont("system", 0, 16, 0);
    PFont* named = fEngine.GetFont("system+2", 0, 0, 0);
    PFont* pixels = fEngine.GetFont("system", 0, -20, 0);

    // The delta enters once: 12 + 4.
    fEngine.ResetAndClearCaches(1, 4);
    EXPECT_EQ(system->Size(), 16);
    EXPECT_EQ(condensed->Size(), 16);
    EXPECT_EQ(condensed->Width(), 12); // keeps its proportion 9/12
    EXPECT_EQ(fixed->Size(), 16);
    EXPECT_EQ(named->Size(), 14);
    EXPECT_EQ(pixels->Size(), -20);
    // The resized font serves new requests at the new size.
    PFont* again = fEngine.GetFont("system", 0, 0, 0);
    EXPECT_EQ(again, system);
    again->Release();

    // Scale 2 doubles every size; the system size is 2 * 16.
    fEngine.ResetAndClearCaches(2, -100);
    EXPECT_EQ(fEngine.GetSystemFontHeight(), 32);
    EXPECT_EQ(system->Size(), 32);
    EXPECT_EQ(fixed->Size(), 32);
    EXPECT_EQ(named->Size(), 28);
    EXPECT_EQ(pixels->Size(), -40);

    // No scale and no delta: nothing moves.
    fEngine.ResetAndClearCaches(0, -100);
    EXPECT_EQ(system->Size(), 32);
    EXPECT_EQ(fixed->Size(), 32);
    for (PFont* font : {system, condensed, fixed, named, pixels})
        font->Release();
}

TEST_F(FontEngineTest, MissingCharactersAreMeasuredFromTheSymbolFace)
{
    DirectFace roboto(RobotoRegular());
    DirectFace symbols(p_embedded_symbol_font());
    ASSERT_EQ(FT_Get_Char_Index(roboto.face, 0x25B8), 0u); // not in Roboto
    roboto.SetPoints(12);
    symbols.SetPoints(12);
    int triangle = symbols.Advance(0x25B8);
    int letter = roboto.Advance('A');
    ASSERT_GT(triangle, 0);

    PFont* font = fEngine.GetFont("system", 0, 12, 0);
    int width = 0, height = 0;
    fEngine.GetTextExtents("A\xE2\x96\xB8", 4, font, &width, &height);
    EXPECT_EQ(width, letter + triangle);
    EXPECT_EQ(height, static_cast<int>(roboto.face->size->metrics.height >> 6));

    // The length and a zero byte end the run; a cut sequence is measured as
    // a replacement character, never read past.
    fEngine.GetTextExtents("A\0A", 3, font, &width, nullptr);
    EXPECT_EQ(width, letter);
    fEngine.GetTextExtents("AA", 1, font, &width, nullptr);
    EXPECT_EQ(width, letter);
    fEngine.GetTextExtents("AA", 0, font, &width, &height);
    EXPECT_EQ(width, 0);
    fEngine.GetTextExtents("A\xE2\x96", 3, font, &width, nullptr);
    EXPECT_GE(width, letter);
    fEngine.GetTextExtents(nullptr, 5, font, &width, nullptr);
    EXPECT_EQ(width, 0);
    font->Release();
}

TEST_F(FontEngineTest, ReservedLocksNeitherBlockNorLoseFonts)
{
    PFont* kept = fEngine.GetFont("system", 0, 18, 0);
    fEngine.FontListLock().AllowLockingForOneThread(kOtherThread);
    // Not searched: a fresh font outside the collection.
    PFont* fresh = fEngine.GetFont("system", 0, 18, 0);
    EXPECT_NE(fresh, kept);
    fresh->Release();
    // Its removal waits for the lock; meanwhile no search may revive it.
    kept->Release();
    fEngine.FontListLock().AllowLockingForOneThread(0);
    PFont* later = fEngine.GetFont("system", 0, 18, 0);
    EXPECT_EQ(later->ReferenceCount(), 1);
    later->Release();

    // A measure lock reserved for another thread leaves sizes and caches
    // alone.
    fEngine.MeasureLock().AllowLockingForOneThread(kOtherThread);
    fEngine.ResetAndClearCaches(2, 5);
    EXPECT_EQ(fEngine.GetSystemFontHeight(), 12);
    fEngine.MeasureLock().AllowLockingForOneThread(0);
}

TEST(FontStyleCodesTest, CodesComeInFixedOrder)
{
    PString open, close;
    PFont::GetCodesForStyle(0x103, open, close);
    EXPECT_EQ(std::string(open.String()), "[b][i][m]");
    EXPECT_EQ(std::string(close.String()), "[/b][/i][/m]");
    PFont::GetCodesForStyle(0x7F7, open, close);
    EXPECT_EQ(std::string(open.String()), "[b][i][m][k][l][n][u][t]");
    PFont::GetCodesForStyle(0x10, open, close);
    EXPECT_TRUE(open.IsEmpty());
    EXPECT_TRUE(close.IsEmpty());
}

TEST_F(FontEngineTest, FunctionBindingsNameFamilies)
{
    EXPECT_STREQ(fEngine.GetChordFontName(), "Roboto");
    fEngine.AssignFontForFunction("chord", PString("Xolonium"));
    EXPECT_STREQ(fEngine.GetChordFontName(), "Xolonium");
    PFont* chord = fEngine.GetFont("chord", 0, 12, 0);
    EXPECT_EQ(fEngine.LookUpFace(chord->Face())->family, "Xolonium");
    chord->Release();
    // A file that cannot be opened binds the "system" family.
    fEngine.AssignFontForFunction("chord", PString("/nonexistent/folder/Missing.ttf"));
    EXPECT_STREQ(fEngine.GetChordFontName(), "Roboto");
    EXPECT_EQ(fEngine.CountFaces(), 9);
}

TEST_F(FontEngineTest, FontFilesBindByFileNameOrPattern)
{
    // A copy of a built-in face as a file on disk: italic by its flags and
    // its style name.
    test_support::TempFolder folder("fonts");
    int count = 0;
    const PEmbeddedFont& italic = p_embedded_fonts(&count)[1];
    std::string path = folder.Path() + "/Copy-Italic.ttf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(italic.data),
                                                static_cast<std::streamsize>(italic.length));
    std::ofstream(folder.Path() + "/Broken.ttf") << "not a font";

    PFontEngine bare;
    PFontEngine::FaceInfo* info = bare.LoadSingleFont(PString(path.c_str()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->path.String()), path);
    EXPECT_EQ(info->family, "Roboto");
    EXPECT_EQ(info->style, kFontItalic);

    fEngine.AssignFontForFunction("chord", PString((folder.Path() + "/*.ttf").c_str()));
    EXPECT_EQ(fEngine.CountFaces(), 10); // the broken file is skipped
    EXPECT_STREQ(fEngine.GetChordFontName(), "Roboto");
    // Bound again by its file name: the open face serves, nothing reloads.
    fEngine.AssignFontForFunction("label", PString(path.c_str()));
    EXPECT_EQ(fEngine.CountFaces(), 10);
    EXPECT_EQ(fEngine.LoadSingleFont(PString((folder.Path() + "/Broken.ttf").c_str())), nullptr);
}

TEST_F(FontEngineTest, FittedFontIsTheLargestThatFits)
{
    const char* text = "Fit me";
    PFont* font = fEngine.GetFontForWidthAndHeight(text, 200, 40, "system", 0);
    ASSERT_NE(font, nullptr);
    int width = 0, height = 0;
    fEngine.GetTextSize(text, &width, &height, font);
    // Roboto's line is taller than its size, so the fit shrinks from 40
    // points until the string fits.
    EXPECT_TRUE(width <= 200 && height <= 40);
    PFont* next = fEngine.GetFont("system", 0, font->Size() + 1, 0);
    fEngine.GetTextSize(text, &width, &height, next);
    EXPECT_TRUE(width > 200 || height > 40);
    next->Release();
    font->Release();

    // Boxes of no size, negative or huge: a font between 1 and 1000 points.
    const int kBoxes[][2] = {{0, 0}, {-5, -5}, {10, 1 << 30}, {1 << 30, 1 << 30}};
    for (const auto& box : kBoxes) {
        PFont* fitted = fEngine.GetFontForWidthAndHeight(text, box[0], box[1], "system", 0);
        ASSERT_NE(fitted, nullptr);
        EXPECT_GE(fitted->Size(), 1);
        EXPECT_LE(fitted->Size(), 1000);
        fitted->Release();
    }
}

TEST_F(FontEngineTest, StandardStringHeightIsThatOfTheFontAskedForAndFollowsTheSystemSize)
{
    auto measured = [this](PFont* font) {
        std::int32_t height = 0;
        fEngine.GetTextExtents("TgMj", 4, font, nullptr, &height);
        return static_cast<float>(height + 1);
    };
    PFont* system = fEngine.GetSystemFont();
    float const systemHeight = measured(system);
    EXPECT_EQ(fEngine.GetStandardStringHeight(system), systemHeight);
    EXPECT_EQ(fEngine.GetStandardStringHeight(nullptr), systemHeight);
    // Another font is measured as itself and leaves the system's alone.
    PFont* large = fEngine.GetFont("system", 0, 30, 0);
    EXPECT_GT(fEngine.GetStandardStringHeight(large), systemHeight);
    EXPECT_EQ(fEngine.GetStandardStringHeight(large), measured(large));
    EXPECT_EQ(fEngine.GetStandardStringHeight(system), systemHeight);
    large->Release();
    system->Release();

    fEngine.SetSystemFontDeltaSize(8, 1);
    PFont* bigger = fEngine.GetSystemFont();
    EXPECT_GT(measured(bigger), systemHeight);
    EXPECT_EQ(fEngine.GetStandardStringHeight(bigger), measured(bigger));
    EXPECT_EQ(fEngine.GetStandardStringHeight(nullptr), measured(bigger));
    bigger->Release();
}

TEST_F(FontEngineTest, KeptAdvancesMeasureAsTheGlyphsThemselves)
{
    // Each text twice at each size: the second width comes from the kept
    // advances, and a size's advances never serve another size.
    for (float size : {12.0f, 20.0f, 12.0f}) {
        PFont* font = fEngine.GetFont("system", 0, size, 0);
        for (char const* text : {"Glass Pad 12", "WWW iii", "Glass"}) {
            std::int32_t first = 0, second = 0;
            fEngine.GetTextExtents(text, static_cast<std::int32_t>(std::strlen(text)), font, &first,
                                   nullptr);
            fEngine.GetTextExtents(text, static_cast<std::int32_t>(std::strlen(text)), font, &second,
                                   nullptr);
            EXPECT_EQ(first, second) << text;
            // What a direct face of that size gives.
            DirectFace direct(RobotoRegular());
            direct.SetPoints(static_cast<int>(size));
            std::int64_t sum = 0;
            for (char const* c = text; *c != '\0'; c++) {
                FT_Load_Char(direct.face, static_cast<FT_ULong>(*c), FT_LOAD_DEFAULT);
                sum += direct.face->glyph->advance.x >> 6;
            }
            EXPECT_EQ(second, sum) << text << " at " << size;
        }
        font->Release();
    }
}

// A word space stays wider than the gaps between the letters of a word at
// every size: hinting rounds each advance to whole pixels, the letters'
// mostly up and the space's down, which at some sizes left "darker glass"
// reading as one word.
TEST_F(FontEngineTest, WordSpacesStayWiderThanLetterGaps)
{
    // The widest run of blank columns between the first and the last ink.
    auto widestGap = [this](PFont* font, const char* text) {
        constexpr int kWidth = 400, kHeight = 80;
        PBufferWindow buffer(PRect(0, 0, kWidth, kHeight), 4);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                buffer.SetPixel(x, y, 0xFF000000u);
        fEngine.RenderTextUsingFont(text, static_cast<std::int32_t>(std::strlen(text)), font,
                                    kWidth, kHeight, 0xFFFFFFFFu, &buffer, 4, 4);
        std::vector<bool> ink(kWidth, false);
        for (int x = 0; x < kWidth; x++)
            for (int y = 0; y < kHeight; y++)
                ink[std::size_t(x)] = ink[std::size_t(x)] || (buffer.GetPixel(x, y) & 0xFFu) > 0x20u;
        int first = -1, last = -1;
        for (int x = 0; x < kWidth; x++) {
            if (ink[std::size_t(x)]) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        int widest = 0, run = 0;
        for (int x = first; x >= 0 && x <= last; x++) {
            run = ink[std::size_t(x)] ? 0 : run + 1;
            widest = std::max(widest, run);
        }
        return widest;
    };
    auto width = [this](PFont* font, const char* text) {
        std::int32_t w = 0;
        fEngine.GetTextExtents(text, static_cast<std::int32_t>(std::strlen(text)), font, &w,
                               nullptr);
        return w;
    };
    for (int size = 8; size <= 40; size++) {
        SCOPED_TRACE(size);
        PFont* font = fEngine.GetFont("system", 0, float(size), 0);
        EXPECT_GE(width(font, "a b"), width(font, "ab") + 1);
        EXPECT_GE(width(font, "a\tb"), width(font, "ab") + 1);
        EXPECT_GE(widestGap(font, "a b"), widestGap(font, "ab") + 1);
        // The gap of the space against the widest gap inside the words.
        const int letters = std::max({widestGap(font, "glass"), widestGap(font, "darker"),
                                      widestGap(font, "corners")});
        EXPECT_GE(widestGap(font, "r g"), letters + 1);
        EXPECT_GE(widestGap(font, "o c"), letters + 1);
        font->Release();
    }
}

} // namespace
