/*
 * Tests how the font engine measures, draws and caches runs of text. Expected advances and glyph
 * boxes come from ReferenceFace, which opens the same built-in font data with FreeType directly,
 * while drawings go to guarded canvases that are compared pixel by pixel. Glyph counts taken from
 * the engine's cache show whether a run was processed at all. A test that needs an empty cache
 * therefore uses a fresh engine, and fonts obtained from an engine are released at the end of
 * their use.
 */
#include "framework/RenderingKit/PEmbeddedFonts.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PSmallBitmapCache.h"
#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/OtherThread.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
using test_support::kOtherThread;
using test_support::kWhite;

// The index is not checked against the count, so callers must pass one that exists; the tests use
// 0 for Roboto and 8 for the display face.
const PEmbeddedFont& EmbeddedFace(int index)
{
    int count = 0;
    return p_embedded_fonts(&count)[index];
}

// A built-in face opened with FreeType apart from the engine: the
// independent source of advances and glyph images.
class ReferenceFace
{
public:
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 14 points are passed
    // as 896 and give 14 pixels per em.
    ReferenceFace(const PEmbeddedFont& font, int points)
    {
        EXPECT_EQ(FT_Init_FreeType(&fLibrary), 0);
        // FreeType reads the font from this memory without copying it, so the data must outlive
        // the face.
        EXPECT_EQ(
            FT_New_Memory_Face(fLibrary, font.data, static_cast<FT_Long>(font.length), 0, &fFace),
            0);
        EXPECT_EQ(FT_Set_Char_Size(fFace, 0, points * 64, 72, 72), 0);
    }
    // The face goes first: closing the library also frees the faces it still holds, and the face
    // would then be freed twice.
    ~ReferenceFace()
    {
        FT_Done_Face(fFace);
        FT_Done_FreeType(fLibrary);
    }
    // A copy would hold the same two handles and free them a second time.
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    bool Has(FT_ULong c) const { return FT_Get_Char_Index(fFace, c) != 0; }
    int Advance(FT_ULong c)
    {
        EXPECT_EQ(FT_Load_Glyph(fFace, FT_Get_Char_Index(fFace, c), 0), 0);
        return static_cast<int>(fFace->glyph->advance.x >> 6);
    }
    // A word space: its hinted advance, or its unhinted one rounded up when
    // that is more, and at least 3 pixels.
    int SpaceAdvance()
    {
        const int hinted = Advance(' ');
        // This reads the glyph slot that Advance(' ') has just filled, so no other glyph may be
        // loaded in between. The value is 16.16 fixed point and adding 0xFFFF rounds it up: 3.25
        // is 0x34000, which becomes 0x43FFF and then 4.
        const int linear = static_cast<int>((fFace->glyph->linearHoriAdvance + 0xFFFF) >> 16);
        return std::max({hinted, linear, 3});
    }
    int Ascent() const { return static_cast<int>(fFace->size->metrics.ascender >> 6); }
    int LineHeight() const { return static_cast<int>(fFace->size->metrics.height >> 6); }
    // The box of the pixels that a glyph drawn opaque white over opaque black
    // with the pen at (x, y), y the top of the line, changes: coverage c
    // weighs the colour by W = floor(c x 255 / 256), which moves a channel
    // (by floor(255 W / 256)) from c = 3 on.
    PRect InkBox(FT_ULong c, int x, int y)
    {
        EXPECT_EQ(FT_Load_Glyph(fFace, FT_Get_Char_Index(fFace, c), 0), 0);
        EXPECT_EQ(FT_Render_Glyph(fFace->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bitmap = fFace->glyph->bitmap;
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (int row = 0; row < static_cast<int>(bitmap.rows); row++) {
            for (int column = 0; column < static_cast<int>(bitmap.width); column++) {
                // Coverage 2 gives W = floor(510 / 256) = 1 and a change of floor(255 / 256) = 0,
                // so the pixel stays black. Coverage 3 gives W = 2 and a change of 1.
                if (bitmap.buffer[row * bitmap.pitch + column] < 3)
                    continue;
                left = std::min(left, column);
                // The right and bottom edges are exclusive: ink in columns 2 to 5 gives left 2 and
                // right 6.
                right = std::max(right, column + 1);
                top = std::min(top, row);
                bottom = std::max(bottom, row + 1);
            }
        }
        const int originX = x + fFace->glyph->bitmap_left;
        // The baseline lies Ascent() below the top of the line, and bitmap_top counts upwards from
        // it to the first row. With y 5, an ascent of 18 and a bitmap_top of 14, the first row is
        // at 9.
        const int originY = y + Ascent() - fFace->glyph->bitmap_top;
        return PRect(float(originX + left), float(originY + top), float(originX + right),
                     float(originY + bottom));
    }
    FT_Face Face() const { return fFace; }

private:
    FT_Library fLibrary = nullptr;
    FT_Face fFace = nullptr;
};

// The box of the pixels that differ from the fill.
PRect ChangedBox(GuardedCanvas& canvas, int width, int height, std::uint32_t fill)
{
    // If nothing differs from the fill, left stays greater than right and top greater than bottom,
    // so the result is no valid rectangle.
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            if (canvas.At(x, y) == fill)
                continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    return PRect(float(left), float(top), float(right), float(bottom));
}

bool SamePixels(GuardedCanvas& a, GuardedCanvas& b, int width, int height)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (a.At(x, y) != b.At(x, y))
                return false;
    return true;
}

// Each test gets a new engine, and with it a glyph cache that no other test has filled. Measure
// and Draw take the engine as a parameter, so a test can use further engines set up by the same
// Load.
class TextRunTest : public ::testing::Test
{
protected:
    void SetUp() override { Load(fEngine); }
    static void Load(PFontEngine& engine)
    {
        engine.LoadAvailableFonts(PString());
        engine.AssignFontForFunction("system", PString("Roboto"));
    }

    int Measure(PFontEngine& engine, const std::string& text, PFont* font, int* height = nullptr)
    {
        // Starting from -1 tells a width of 0, as expected for an empty text, from an output that
        // was not written.
        int width = -1;
        engine.GetTextExtents(text.data(), static_cast<std::int32_t>(text.size()), font, &width,
                              height);
        return width;
    }
    void Draw(PFontEngine& engine, const std::string& text, PFont* font, PBufferWindow view, int x,
              int y)
    {
        // The drawing call wants the run's extents, so they are measured first with the same font
        // and engine.
        int width = 0, height = 0;
        engine.GetTextExtents(text.data(), static_cast<std::int32_t>(text.size()), font, &width,
                              &height);
        engine.RenderTextUsingFont(text.data(), static_cast<std::int32_t>(text.size()), font, width,
                                   height, kWhite, &view, x, y);
    }
    int CachedGlyphs(PFontEngine& engine, PFont* font)
    {
        PSmallBitmapCache::glyph_cache_info* glyphs =
            engine.GlyphCache()->Glyphs(font->Face(), font->Width(), font->Size());
        // Before the first drawing there may be no entry for this face, width and size; that
        // counts as no glyphs.
        return glyphs ? glyphs->CountASCIIGlyphs() + glyphs->CountUnicodeGlyphs() : 0;
    }

    PFontEngine fEngine;
};

// A word space keeps at least its unhinted width (see SpaceAdvance).
TEST_F(TextRunTest, WidthIsTheSumOfFreeTypeAdvances)
{
    ReferenceFace roboto(EmbeddedFace(0), 14);
    ReferenceFace symbols(p_embedded_symbol_font(), 14);
    // These two conditions make the sum below meaningful: the triangle has to come from the symbol
    // face, and the replacement character from Roboto itself.
    ASSERT_FALSE(roboto.Has(0x25B8));
    ASSERT_TRUE(roboto.Has(0xFFFD));
    PFont* font = fEngine.GetFont("system", 0, 14, 0);
    int height = 0;
    // A tab counts as a space; the triangle comes from the symbol face; a
    // bad byte is a replacement character.
    const int expected = roboto.Advance('V') + roboto.Advance('a') + roboto.SpaceAdvance() +
                         roboto.Advance('x') + symbols.Advance(0x25B8) + roboto.Advance(0xFFFD);
    EXPECT_EQ(Measure(fEngine, "Va\tx\xE2\x96\xB8\xFF", font, &height), expected);
    EXPECT_EQ(height, roboto.LineHeight());
    EXPECT_EQ(Measure(fEngine, "Va x", font), Measure(fEngine, "Va\tx", font));
    // An empty text has no width but still the full height of a line.
    EXPECT_EQ(Measure(fEngine, "", font, &height), 0);
    EXPECT_EQ(height, roboto.LineHeight());
    font->Release();
}

// The pen advance of a drawing is where a following character lands: text +
// "|" drawn at once equals text drawn, then "|" drawn at the measured width.
TEST_F(TextRunTest, MeasuredWidthIsThePenAdvanceCachedOrNot)
{
    // The fourth text holds two malformed places: \xFF, which cannot start a sequence, and \xC3,
    // whose continuation byte is missing.
    const char* texts[] = {"Hello, Vaxo", "A\xE2\x96\xB8 B\xE2\x86\x92", "\xE2\x99\xAD\xE2\x99\xAF",
                           "x\xFF\xC3y\tz", "Gr\xC3\xBC\xC3\x9F\x65 \xCE\xA9"};
    for (const char* fontName : {"system", "systemcond"}) {
        // A new engine for each font name keeps the glyphs drawn under the first name from being
        // there in the second name's uncached pass.
        PFontEngine engine;
        Load(engine);
        PFont* font = engine.GetFont(fontName, 0, 15, 0);
        for (int pass = 0; pass < 2; pass++) { // first uncached, then from the cache
            for (const char* text : texts) {
                SCOPED_TRACE(std::string(fontName) + " pass " + std::to_string(pass) + ": " + text);
                const int width = Measure(engine, text, font);
                GuardedCanvas together(200, 30, kBlack);
                GuardedCanvas apart(200, 30, kBlack);
                Draw(engine, std::string(text) + "|", font, together.View(), 10, 4);
                Draw(engine, text, font, apart.View(), 10, 4);
                // If the measured width differed from the pen's real advance, the bar would land
                // in another column than in the joined text and the canvases would differ.
                Draw(engine, "|", font, apart.View(), 10 + width, 4);
                EXPECT_TRUE(SamePixels(together, apart, 200, 30));
                EXPECT_EQ(Measure(engine, text, font), width);
            }
        }
        font->Release();
    }
}

// The box from ChangedBox has exclusive right and bottom edges, so ink that reaches the last
// measured column gives exactly 20 + width and still passes.
TEST_F(TextRunTest, DrawnPixelsLieWithinTheMeasuredBox)
{
    PFont* font = fEngine.GetFont("system", 0, 16, 0);
    const std::string text = "Hello World 123 \xE2\x86\x92";
    int height = 0;
    const int width = Measure(fEngine, text, font, &height);
    GuardedCanvas canvas(300, 60, kBlack);
    Draw(fEngine, text, font, canvas.View(), 20, 10);
    const PRect ink = ChangedBox(canvas, 300, 60, kBlack);
    // An empty drawing would have no valid box, and the edge comparisons below would say nothing.
    ASSERT_TRUE(ink.IsValid());
    EXPECT_GE(ink.left, 20);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.right, 20 + width);
    EXPECT_LE(ink.bottom, 10 + height);
    font->Release();
}

TEST_F(TextRunTest, GlyphsAreCachedOncePerFaceWidthAndSize)
{
    PFont* font = fEngine.GetFont("system", 0, 12, 0);
    PFont* condensed = fEngine.GetFont("systemcond", 0, 12, 0);
    // Both names must lead to the same face here, so that the width is what separates their cache
    // entries.
    ASSERT_EQ(condensed->Face(), font->Face());
    GuardedCanvas canvas(200, 30, kBlack);
    // Measuring must leave no glyphs behind; the counts below rely on starting from zero.
    Measure(fEngine, "measured only", font);
    EXPECT_EQ(CachedGlyphs(fEngine, font), 0);
    // The two runs hold three different letters, a, b and c. The second adds an arrow, used twice,
    // and a triangle, which makes two Unicode glyphs.
    Draw(fEngine, "abca", font, canvas.View(), 0, 0);
    Draw(fEngine, "abca\xE2\x86\x92\xE2\x96\xB8\xE2\x86\x92", font, canvas.View(), 0, 0);
    PSmallBitmapCache::glyph_cache_info* glyphs = fEngine.GlyphCache()->Glyphs(font->Face(), 0, 12);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->CountASCIIGlyphs(), 3);
    EXPECT_EQ(glyphs->CountUnicodeGlyphs(), 2);
    // The triangle comes from the symbol face, kept under Roboto's key.
    ReferenceFace symbols(p_embedded_symbol_font(), 12);
    ASSERT_NE(glyphs->LookUp(0x25B8), nullptr);
    EXPECT_EQ(glyphs->LookUp(0x25B8)->advance_x, symbols.Advance(0x25B8));

    // Another width is another entry.
    Draw(fEngine, "ab", condensed, canvas.View(), 0, 0);
    EXPECT_EQ(CachedGlyphs(fEngine, condensed), 2);
    // The regular entry keeps its 3 + 2 glyphs although a and b were also drawn condensed.
    EXPECT_EQ(CachedGlyphs(fEngine, font), 5);
    EXPECT_EQ(fEngine.GlyphCache()->CountFaces(), 2);
    condensed->Release();
    font->Release();
}

TEST_F(TextRunTest, CachedDrawEqualsUncachedDraw)
{
    PFont* font = fEngine.GetFont("system", kFontItalic, 19, 0);
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x86\x92 \xE2\x96\xB8 \xE2\x99\xAD \xCE\xA9\xCE\xBC jW";
    GuardedCanvas first(320, 40, 0x80336699u);
    GuardedCanvas second(320, 40, 0x80336699u);
    Draw(fEngine, text, font, first.View(), 3, 2);
    // The count is taken between the two drawings, so an equal count afterwards shows that the
    // second one added no glyphs.
    const int cached = CachedGlyphs(fEngine, font);
    Draw(fEngine, text, font, second.View(), 3, 2);
    EXPECT_EQ(CachedGlyphs(fEngine, font), cached);
    // Two blank canvases would also be equal, so this makes sure that something was drawn.
    EXPECT_GT(first.CountChanged(0x80336699u), 0);
    EXPECT_TRUE(SamePixels(first, second, 320, 40));
    font->Release();
}

TEST_F(TextRunTest, RunsOutsideTheClipAreSkippedAndOthersClipped)
{
    const std::string text = "Clipped run";
    const PRect clip(30, 5, 70, 35);
    PFont* font = fEngine.GetFont("system", 0, 14, 0);
    int height = 0;
    const int width = Measure(fEngine, text, font, &height);
    // Drawn at x 10 further down, a run wider than 40 ends beyond 50, so it crosses the clip's
    // left edge at 30.
    ASSERT_GT(width, 40);
    // Whether a run is processed shows in the glyph cache of a fresh engine.
    struct Placement {
        const char* name;
        int x, y;
        // Touching an edge counts as meeting the clip: a run that ends at 30 or starts at 70 is
        // processed, though it changes no pixel, while one pixel further out it is skipped. With a
        // width of 60, x is -30 in the first case and -31 when skipped.
        bool processed;
    } placements[] = {
        {"EndsLeftOfTheClip", 29 - width, 10, false},
        {"EndsAtTheClipsLeftEdge", 30 - width, 10, true},
        {"StartsAtTheClipsRightEdge", 70, 10, true},
        {"StartsRightOfTheClip", 71, 10, false},
        {"StartsBelowTheClip", 35, 36, false},
        {"EndsAboveTheClip", 35, 4 - height, false},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        PFontEngine engine;
        Load(engine);
        PFont* own = engine.GetFont("system", 0, 14, 0);
        GuardedCanvas canvas(100, 40, kBlack);
        PBufferWindow view = canvas.View(clip);
        // The engine is called directly with the extents measured above, so this drawing is the
        // one thing that can fill its cache.
        engine.RenderTextUsingFont(text.data(), static_cast<std::int32_t>(text.size()), own, width,
                                   height, kWhite, &view, p.x, p.y);
        EXPECT_EQ(CachedGlyphs(engine, own) > 0, p.processed);
        EXPECT_EQ(canvas.CountChanged(kBlack), 0);
        EXPECT_TRUE(canvas.GuardsIntact());
        own->Release();
    }

    // A run across the clip's edge: inside, the pixels of an unclipped
    // drawing; outside, nothing.
    GuardedCanvas clipped(100, 40, kBlack);
    GuardedCanvas full(100, 40, kBlack);
    Draw(fEngine, text, font, clipped.View(clip), 10, 8);
    Draw(fEngine, text, font, full.View(), 10, 8);
    EXPECT_GT(clipped.CountChanged(kBlack), 0);
    EXPECT_TRUE(clipped.GuardsIntact());
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 100; x++) {
            // Testing the pixel's centre keeps the answer clear of the clip's edges: column 29 is
            // tested at 29.5 and lies outside, column 30 at 30.5 and lies inside.
            const bool inside = clip.Contains(PPoint(float(x) + 0.5f, float(y) + 0.5f));
            ASSERT_EQ(clipped.At(x, y), inside ? full.At(x, y) : kBlack) << x << "," << y;
        }
    }
    font->Release();
}

// Glyphs bigger than an image block, placed further from the pen than 8
// bits reach, land where FreeType puts them; drawing at 1000 points stays
// inside the buffer.
TEST_F(TextRunTest, HugeGlyphsAreStoredWholeAndPlacedExactly)
{
    ReferenceFace roboto(EmbeddedFace(0), 300);
    PFont* font = fEngine.GetFont("system", 0, 300, 0);
    // The first pass rasterizes each glyph and the second takes it from the cache, so both ways
    // are held to the same box.
    for (int pass = 0; pass < 2; pass++) {
        for (FT_ULong c : {FT_ULong('.'), FT_ULong('W')}) {
            SCOPED_TRACE(std::to_string(c) + " pass " + std::to_string(pass));
            GuardedCanvas canvas(420, 380, kBlack);
            Draw(fEngine, std::string(1, static_cast<char>(c)), font, canvas.View(), 7, 5);
            EXPECT_EQ(ChangedBox(canvas, 420, 380, kBlack), roboto.InkBox(c, 7, 5));
            EXPECT_TRUE(canvas.GuardsIntact());
        }
    }
    // The point sits lower than a signed byte reaches below the line's top.
    EXPECT_GT(fEngine.GlyphCache()->Glyphs(font->Face(), 0, 300)->LookUp('.')->top, 127);
    font->Release();

    PFont* giant = fEngine.GetFont("system", 0, 1000, 0);
    // If the engine limited the size, the drawing below would not test glyphs this big.
    ASSERT_EQ(giant->Size(), 1000);
    GuardedCanvas canvas(400, 300, kBlack);
    // The negative origin puts the start of the run outside the canvas, so the glyphs have to be
    // cut at the buffer's edge.
    Draw(fEngine, "Wg\xE2\x96\xB8", giant, canvas.View(), -300, -200);
    EXPECT_GT(canvas.CountChanged(kBlack), 0);
    EXPECT_TRUE(canvas.GuardsIntact());
    // The three characters are cached however little of them the canvas shows.
    EXPECT_EQ(CachedGlyphs(fEngine, giant), 3);
    giant->Release();
}

// A character neither the font's face nor the symbol face has comes from
// the fallback font, measured and drawn alike. The display face draws; a
// file of Roboto is the fallback.
TEST_F(TextRunTest, TheFallbackFontServesWhatOtherFacesLack)
{
    const PEmbeddedFont& robotoData = EmbeddedFace(0);
    ReferenceFace display(EmbeddedFace(8), 20);
    ReferenceFace symbols(p_embedded_symbol_font(), 20);
    ReferenceFace roboto(robotoData, 20);
    FT_UInt index = 0;
    FT_ULong missing = 0;
    // Walks Roboto's characters in ascending order; index becomes 0 after the last one. The range
    // from 0x800 to 0xFFFF is where UTF-8 takes exactly three bytes, which the encoding below
    // relies on.
    for (FT_ULong c = FT_Get_First_Char(roboto.Face(), &index); index != 0 && c < 0x10000;
         c = FT_Get_Next_Char(roboto.Face(), c, &index)) {
        if (c >= 0x800 && !display.Has(c) && !symbols.Has(c)) {
            missing = c;
            break;
        }
    }
    ASSERT_NE(missing, 0u) << "Roboto has no three-byte character the others lack";
    // The symbol face's stand-in glyph would measure otherwise.
    ASSERT_NE(symbols.Advance(missing), roboto.Advance(missing));
    test_support::TempFolder folder;
    const std::string path = folder.Path() + "/fallback.ttf";
    // The stream is a temporary that ends with this statement, so the file is written and closed
    // before the engine is given its path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(robotoData.data),
               static_cast<std::streamsize>(robotoData.length));
    fEngine.SetFallbackFont(path.c_str());

    // Splits the code point into 4, 6 and 6 bits: 0x2500 becomes E2 94 80.
    const char text[] = {static_cast<char>(0xE0 | (missing >> 12)),
                         static_cast<char>(0x80 | ((missing >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (missing & 0x3F)), 0};
    PFont* font = fEngine.GetFont("Xolonium", 0, 20, 0);
    // Confirms that the name led to the display face; with another face in its place, the fallback
    // might not be needed.
    ASSERT_EQ(font->Face(), fEngine.LookUpFace("Xolonium", 0)->face);
    EXPECT_EQ(Measure(fEngine, text, font), roboto.Advance(missing));
    GuardedCanvas canvas(100, 40, kBlack);
    Draw(fEngine, text, font, canvas.View(), 10, 5);
    // Placed by the display face's ascent, drawn from Roboto's glyph.
    PRect expected = roboto.InkBox(missing, 10, 5);
    // Both boxes are measured from the top of the line, but the baseline is set by the display
    // face. If its ascent were 22 and Roboto's 18, the glyph would sit 4 pixels lower than Roboto
    // alone puts it.
    expected.OffsetBy(0, float(display.Ascent() - roboto.Ascent()));
    EXPECT_EQ(ChangedBox(canvas, 100, 40, kBlack), expected);
    font->Release();
}

TEST_F(TextRunTest, AMeasureLockReservedElsewhereStopsDrawingNotMeasuring)
{
    PFont* font = fEngine.GetFont("system", 0, 12, 0);
    const int width = Measure(fEngine, "Reserved", font);
    // From here the lock is reserved for a thread other than this one. Measuring must give the
    // same width as before, while drawing has to return without changing a pixel.
    fEngine.MeasureLock().AllowLockingForOneThread(kOtherThread);
    EXPECT_EQ(Measure(fEngine, "Reserved", font), width);
    GuardedCanvas canvas(100, 20, kBlack);
    Draw(fEngine, "Reserved", font, canvas.View(), 0, 0);
    EXPECT_EQ(canvas.CountChanged(kBlack), 0);
    // Passing 0 ends the reservation, and the same call draws again.
    fEngine.MeasureLock().AllowLockingForOneThread(0);
    Draw(fEngine, "Reserved", font, canvas.View(), 0, 0);
    EXPECT_GT(canvas.CountChanged(kBlack), 0);
    font->Release();
}

} // namespace
