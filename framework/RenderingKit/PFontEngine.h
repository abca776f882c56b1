#pragma once

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontStyle.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

struct FT_LibraryRec_;
class PBufferWindow;
class PSmallBitmapCache;

// The process-wide font registry: opens the faces built into the program
// (and font files), binds font function names ("system", ...) to families,
// turns requests into shared PFonts, and owns the metrics the whole toolkit
// is sized from (the size unit, the standard button and string heights).
//
// Called from every user-interface thread. Locks, always in this order:
//   fMeasureLock  face sizing, FreeType's glyph slots, measuring and
//                 drawing text, the glyph cache, the bindings and the
//                 engine's sizes and cached metrics;
//   fFontListLock the collection of fonts (fFonts).
// Both may be reserved for one thread; see each operation for what happens
// then. fDeferredMutex (a leaf) guards fonts whose removal waits for the
// font-list lock.
class PFontEngine
{
public:
    struct FaceInfo
    {
        PString family;
        PString styleName;
        PFontStyle style = 0;
        FT_FaceRec_* face = nullptr;
        PString path; // empty for built-in faces
    };

    struct FontByFunction
    {
        PString function;
        PString family; // empty when the binding is a file
        PString file;   // empty when the binding is a family
    };

    PFontEngine();
    ~PFontEngine();
    PFontEngine(const PFontEngine&) = delete;
    PFontEngine& operator=(const PFontEngine&) = delete;

    // Process-wide reference count of the default engine: the first Acquire
    // makes it, the last Release deletes it.
    static void Acquire();
    static void Release();
    // The default engine; makes an uncounted one when there is none.
    static PFontEngine* Default();

    // Every user-interface length is a multiple of Unit(f) pixels:
    // floor((12 + effective delta) * f + 0.5), exactly 12 + effective delta
    // for f = 1; 12 stands in for the system size before an engine exists.
    static float Unit(float f);
    static float UnitMultiplier();
    std::int32_t GetSystemFontHeight() const;
    std::int32_t Delta() const { return fDelta; }
    std::int32_t Scale() const { return fScale; }
    std::int32_t EffectiveDelta() const { return fEffectiveDelta; }

    // A delta below -99 keeps the stored delta; a scale of 0 or less keeps
    // the stored scale.
    void SetSystemFontDeltaSize(std::int32_t delta, std::int32_t scale);
    void SetStandardButtonSizeDelta(std::int32_t delta);
    void ResetAndClearCaches(std::int32_t scale, std::int32_t delta);

    void LoadAvailableFonts(const PString& folder);
    FaceInfo* LoadSingleFont(const PString& path);
    FaceInfo* LoadFontsFromFolder(const PString& folder, const PString& pattern);
    void AssignFontForFunction(const char* function, const PString& value);
    void SetFallbackFont(const char* path);

    FaceInfo* LookUpFace(const char* name, PFontStyle style);
    FaceInfo* LookUpFace(FT_FaceRec_* face);
    int CountFaces() const { return fFaces.CountItems(); }

    // The caller receives one reference (give it back with PFont::Release).
    // A size of 0 means the system size, -N a pixel height of N. Null only
    // when no face is open.
    PFont* GetFont(const char* name, PFontStyle style, float size, std::int32_t rotation);
    PFont* GetFontForHeight(std::int32_t pixels, const char* name, PFontStyle style);
    PFont* GetSystemFont() { return CachedStandardFont(kSystem); }
    PFont* GetSystemBoldFont() { return CachedStandardFont(kBold); }
    PFont* GetSystemMediumFont() { return CachedStandardFont(kMedium); }
    PFont* GetSystemHeaderFont() { return CachedStandardFont(kHeader); }
    PFont* GetSystemTitleFont() { return CachedStandardFont(kTitle); }
    PFont* GetSystemSmallInfoFont() { return CachedStandardFont(kSmallInfo); }

    // Pixel metrics of the font's face at the font's size.
    void GetHeightInfo(PFont* font, std::int32_t* ascent, std::int32_t* descent, std::int32_t* gap);
    float GetStandardButtonHeight(float* textOffset, PFont* font);
    float GetStandardIconHeight();
    float GetStandardStringHeight(PFont* font);
    float GetStandardStringHeightWithLeading(PFont* font);
    float GetPointSizeForHeight(std::int32_t pixels) const;

    // Width: the sum of the advances of the code points in the first length
    // bytes (up to a zero byte; UTF-8, see GetNextUnicodeChar; a tab counts
    // as a space); 0 when length < 1. Height: the font's line height. A
    // character the font's face lacks comes from the symbol face, then from
    // the fallback font, exactly as RenderTextUsingFont draws it, so the
    // width is the distance the pen moves there. Never adds to the glyph
    // cache.
    void GetTextExtents(const char* text, std::int32_t length, PFont* font, std::int32_t* width,
                        std::int32_t* height);
    std::int32_t GetTextSize(const char* text, std::int32_t* width, std::int32_t* height, PFont* font);

    // Draws the code points of the first length bytes of text (as measured
    // by GetTextExtents) in the colour, blended by coverage, with the pen
    // starting at (x, y), y being the top of the line. width and height are
    // the run's measured extents: a run whose box lies wholly outside the
    // target's clipping rectangle is skipped. Glyphs are rendered by
    // FreeType once per face, width and size and then drawn from the glyph
    // cache. Draws nothing while the measure lock is reserved for another
    // thread.
    void RenderTextUsingFont(const char* text, std::int32_t length, PFont* font, std::int32_t width,
                             std::int32_t height, std::uint32_t colour, PBufferWindow* target, std::int32_t x,
                             std::int32_t y);

    // The largest font (whole points, 1 at least) in which the string fits
    // the box; the caller receives one reference.
    PFont* GetFontForWidthAndHeight(const char* text, std::int32_t maxWidth, std::int32_t maxHeight,
                                    const char* name, PFontStyle style);

    const char* GetChordFontName();
    void RemoveAndDeleteFontFromCollection(PFont* font);

    shared_mutex& MeasureLock() { return fMeasureLock; }
    // Null when FreeType did not start. Read it under the measure lock.
    PSmallBitmapCache* GlyphCache() { return fGlyphCache.get(); }
    shared_mutex& FontListLock() { return fFontListLock; }

private:
    enum CachedFont { kSystem, kBold, kMedium, kHeader, kTitle, kSmallInfo, kCachedFontCount };

    PFont* CachedStandardFont(CachedFont slot);
    PFont* MakeStandardFont(CachedFont slot);
    FaceInfo* FindFace(const PString& family, PFontStyle style) const;
    FaceInfo* FindAnyFace(const PString& family) const;
    FontByFunction* FindBinding(const char* function) const;
    FT_FaceRec_* OpenFace(const unsigned char* data, std::size_t length);
    FT_FaceRec_* SymbolFace();
    bool SizeFace(FT_FaceRec_* face, float size, float width);
    struct RunState;
    struct GlyphSource;
    GlyphSource ResolveGlyph(PFont* font, std::uint32_t c, RunState& state);
    void DeleteDeferredFonts();
    void UpdateEffectiveDelta();

    bool fLoaded = false;
    std::int32_t fDelta = 0;
    std::int32_t fScale = 1;
    // Read without a lock by Unit() from every thread.
    std::atomic<std::int32_t> fEffectiveDelta{0};
    std::int32_t fButtonSizeDelta = 0;
    std::int32_t fDeltaStamps[kCachedFontCount] = {};
    float fStringHeight = 0;
    float fButtonHeight = 0;
    float fButtonTextOffset = 0;
    PString fFallbackPath;
    PFont* fCachedFonts[kCachedFontCount] = {};
    PLocker fMeasureLock;
    TList<PFont*> fFonts;
    PLocker fFontListLock;
    FT_LibraryRec_* fLibrary = nullptr;
    std::unique_ptr<PSmallBitmapCache> fGlyphCache;
    // Advances measured for glyphs not in the glyph cache (never drawn yet),
    // per face, size, width and character, in pixels; guarded by
    // fMeasureLock. Measuring loads each glyph otherwise, every time: most
    // of the cost of laying out long lists whose rows are mostly off screen.
    // Cleared when a face may change (the fallback face) and when full.
    struct AdvanceKey {
        FT_FaceRec_* face;
        float size;
        float width;
        std::uint32_t code;
        bool operator==(AdvanceKey const& other) const
        {
            return face == other.face && size == other.size && width == other.width &&
                   code == other.code;
        }
    };
    struct AdvanceKeyHash {
        std::size_t operator()(AdvanceKey const& key) const noexcept;
    };
    static constexpr std::size_t kMaxKeptAdvances = 65536;
    std::unordered_map<AdvanceKey, std::int32_t, AdvanceKeyHash> fAdvances;
    FT_FaceRec_* fSymbolFace = nullptr;
    bool fSymbolFaceFailed = false;
    FT_FaceRec_* fFallbackFace = nullptr;
    TList<FaceInfo*> fFaces;           // owned
    TList<FontByFunction*> fFunctions; // owned
    std::int32_t fResolution = 72;

    std::mutex fDeferredMutex;
    TList<PFont*> fDeferred; // count 0, still in fFonts

    static std::atomic<std::int32_t> sReferences;
    static std::atomic<PFontEngine*> sDefault;
};

// Sizes the face so that its ascender minus descender is h pixels (w pixels
// wide; 0 follows h): FT_Request_Size with the real dimensions. FreeType's
// error code, 0 on success.
int FT_Set_Pixel_Sizes_For_BB(FT_FaceRec_* face, unsigned w, unsigned h);
