/*
 * Opens font faces through FreeType, matches requested names and styles to them, and shares
 * counted fonts that it also measures and draws with. A request goes from function name to bound
 * family, then down a ladder of styles to a face. Many fonts share one face, so a face is sized
 * again in each call that uses it, under the measure lock. The font list has its own lock, taken
 * inside the measure lock where both are needed. Measuring and drawing resolve characters and
 * advances alike, so the measured width matches the pen's travel.
 */
#include "framework/RenderingKit/PFontEngine.h"

#include "framework/ApplicationKit/PFile.h"
#include "framework/RenderingKit/PEmbeddedFonts.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PSmallBitmapCache.h"
#include "framework/RenderingKit/PUnicodeText.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <functional>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

std::atomic<std::int32_t> PFontEngine::sReferences{0};
std::atomic<PFontEngine*> PFontEngine::sDefault{nullptr};

namespace {

// Sizes beyond this many points (or pixels, for a pixel height) are taken
// as this: FreeType would otherwise be asked for glyphs of any size, and the
// 26.6 sizes would overflow.
constexpr float kMaxFontSize = 1000;
// The weights that LookUpFace clears as a group when it falls back to a lighter or regular face.
constexpr PFontStyle kWeightBits = kFontBold | kFontBlack | kFontMedium | kFontLight | kFontThin;

// Serialises making, replacing and deleting the shared engine; reading sDefault alone does without
// it.
std::mutex sDefaultMutex;

struct SizedName
{
    const char* name;
    float size;
};

// The sized function names: absolute sizes that ignore the user's delta.
const SizedName kSizedNames[] = {
    {"system-6", 6},   {"system-5", 7},   {"system-4", 8},   {"system-3", 9},   {"system-2", 10},
    {"system-1", 11},  {"system+0", 12},  {"system+1", 13},  {"system+2", 14},  {"system+3", 15},
    {"system+4", 16},  {"system+5", 17},  {"system+6", 18},  {"system+7", 19},  {"system+8", 20},
    {"system+10", 22}, {"system+12", 24}, {"system+16", 28}, {"system+20", 32}, {"system+24", 36},
    {"system+36", 48},
};

// A function name that stands for the system font with extra style. lookupBits influence only the
// choice of face and the glyph width, while storedBits are recorded in the font: "systembold"
// picks a bold face, yet the font's Style() does not report bold.
struct StyledName
{
    const char* name;
    PFontStyle lookupBits;
    PFontStyle storedBits;
};

const StyledName kStyledNames[] = {
    {"systemcond", kFontCondensed, 0},
    {"systemnonaa", kFontNoAntialiasing, kFontNoAntialiasing},
    {"systembold", kFontBold, 0},
    {"systemmedium", kFontMedium, 0},
    {"systemfixed", 0, 0},
};

// A size as FreeType may be asked for it: NaN and infinities mean the system
// size (0), the magnitude lies in [1, kMaxFontSize].
float SaneSize(float size)
{
    if (!std::isfinite(size) || size == 0)
        return 0;
    // A size of 0.3 becomes 1 and -5000 becomes -1000; the sign survives because it tells points
    // from pixel heights.
    float magnitude = std::clamp(std::fabs(size), 1.0f, kMaxFontSize);
    return size < 0 ? -magnitude : magnitude;
}

// FreeType's 26.6 lengths in whole pixels, kept within 32 bits.
std::int32_t Pixels(FT_Pos value)
{
    // The shift rounds down: 100 (1.56 pixels) gives 1, and -1 gives -1.
    return static_cast<std::int32_t>(std::clamp<FT_Pos>(value >> 6, INT32_MIN, INT32_MAX));
}

// The narrowest word space: antialiased letters of small sizes stand up to two
// blank columns apart, and a space must read as more than that.
constexpr std::int32_t kNarrowestSpace = 3;

// The pen's move after a glyph. Hinting rounds every advance to whole pixels;
// at small sizes the letters' advances tend to round up while the narrow space
// rounds down, until a word space is no wider than the gaps between letters.
// A space therefore moves by its unhinted advance rounded up when that is
// more, and by at least kNarrowestSpace.
std::int32_t GlyphAdvance(FT_GlyphSlot slot, std::uint32_t c)
{
    std::int32_t advance = Pixels(slot->advance.x);
    // Covers the ordinary and the no-break space. One with no advance stays at 0.
    if ((c == ' ' || c == 0xA0) && advance > 0) {
        const FT_Fixed linear = slot->linearHoriAdvance; // 16.16
        // The limit keeps the rounded result within 32 bits. A linear advance of 209715 (3.2
        // pixels) rounds up to 4 and replaces a hinted advance of 3.
        if (linear > 0 && linear < (FT_Fixed(INT32_MAX) << 16) - 0xFFFF)
            advance = std::max(advance, static_cast<std::int32_t>((linear + 0xFFFF) >> 16));
        advance = std::max(advance, kNarrowestSpace);
    }
    return advance;
}

// The flat sign is drawn at its natural width, never condensed.
constexpr std::uint32_t kFlatSign = 0x266D;

} // namespace

// Sizes a face so that its ascender-to-descender distance, not its em square, takes the given
// pixel height. A width of 0 lets FreeType use the same scale as for the height.
int FT_Set_Pixel_Sizes_For_BB(FT_FaceRec_* face, unsigned w, unsigned h)
{
    if (!face)
        return FT_Err_Invalid_Face_Handle;
    // The resolutions stay 0, which makes FreeType read width and height as 26.6 pixels: a height
    // of 20 is passed as 1280.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.width = static_cast<FT_Long>(w) * 64;
    request.height = static_cast<FT_Long>(h) * 64;
    return FT_Request_Size(face, &request);
}

// What one measuring or drawing call has sized so far: the font's face once,
// the symbol and fallback faces to the font's size at a glyph width (NaN:
// not yet). Valid within the call only, since other fonts size the same
// faces between calls.
struct PFontEngine::RunState
{
    bool fontSized = false;
    // NaN equals no width, so the first comparison forces a sizing.
    float symbolWidth = std::numeric_limits<float>::quiet_NaN();
    bool symbolSized = false;
    float fallbackWidth = std::numeric_limits<float>::quiet_NaN();
    bool fallbackSized = false;
};

// The sized face to load from and the glyph's index in it. Index 0 is that face's missing-glyph
// shape and is loaded like another glyph.
struct PFontEngine::GlyphSource
{
    FT_Face face = nullptr;
    FT_UInt index = 0;
};

// If FreeType cannot start, the library handle and the glyph cache are left unset; the code that
// opens faces or draws tests for that.
PFontEngine::PFontEngine()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) {
        fLibrary = library;
        fGlyphCache = std::make_unique<PSmallBitmapCache>();
    }
}

PFontEngine::~PFontEngine()
{
    // Every standard font slot holds a reference.
    for (PFont*& font : fCachedFonts) {
        if (font)
            font->Release();
        font = nullptr;
    }
    // The releases above may have put fonts on the deferred list, so it is emptied before the
    // remaining fonts are walked.
    DeleteDeferredFonts();
    // Fonts still held elsewhere outlive the engine: they forget it (and
    // its faces, closed below), so their last Release only deletes them.
    for (PFont* font : fFonts) {
        if (!font)
            continue;
        font->fEngine = nullptr;
        font->fFace = nullptr;
        font->fRegistered = false;
    }
    fFonts.MakeEmpty();
    for (FaceInfo* info : fFaces) {
        if (!info)
            continue;
        FT_Done_Face(info->face);
        delete info;
    }
    fFaces.MakeEmpty();
    if (fSymbolFace)
        FT_Done_Face(fSymbolFace);
    if (fFallbackFace)
        FT_Done_Face(fFallbackFace);
    // Comes after the faces, because FreeType closes those still open along with the library and
    // closing one again would free it twice.
    if (fLibrary)
        FT_Done_FreeType(fLibrary);
    fGlyphCache.reset();
    for (FontByFunction* binding : fFunctions)
        delete binding;
    fFunctions.MakeEmpty();
}

// The first reference installs a fresh engine. One that Default made earlier is deleted here, and
// fonts still held from it are detached by its destructor.
void PFontEngine::Acquire()
{
    std::lock_guard<std::mutex> lock(sDefaultMutex);
    if (sReferences.fetch_add(1) == 0) {
        PFontEngine* old = sDefault.exchange(new PFontEngine);
        delete old;
    }
}

void PFontEngine::Release()
{
    std::lock_guard<std::mutex> lock(sDefaultMutex);
    std::int32_t count = sReferences.load();
    if (count <= 0)
        return; // more releases than acquisitions
    sReferences.store(count - 1);
    // The last reference deletes the engine; a later call of Default makes a new one that no
    // reference counts.
    if (count == 1)
        delete sDefault.exchange(nullptr);
}

// Returns the shared engine without adding a reference, making it on first use.
PFontEngine* PFontEngine::Default()
{
    PFontEngine* engine = sDefault.load(std::memory_order_acquire);
    if (engine)
        return engine;
    std::lock_guard<std::mutex> lock(sDefaultMutex);
    // Checked again under the mutex, since another thread may have made the engine after the first
    // look.
    engine = sDefault.load();
    if (!engine) {
        engine = new PFontEngine;
        sDefault.store(engine);
    }
    return engine;
}

// Converts a multiple of the system font height to whole pixels: at height 16, 0.7 gives
// floor(11.2 + 0.5) = 11. With no engine the height is taken as 12, and none is made.
float PFontEngine::Unit(float f)
{
    PFontEngine* engine = sDefault.load(std::memory_order_acquire);
    float system = engine ? static_cast<float>(engine->GetSystemFontHeight()) : 12.0f;
    if (f == 1)
        return system;
    return std::floor(system * f + 0.5f);
}

// The system height relative to 12: a height of 15 gives 1.25.
float PFontEngine::UnitMultiplier()
{
    PFontEngine* engine = sDefault.load(std::memory_order_acquire);
    return engine ? static_cast<float>(engine->GetSystemFontHeight()) / 12.0f : 1.0f;
}

std::int32_t PFontEngine::GetSystemFontHeight() const
{
    return 12 + fEffectiveDelta;
}

void PFontEngine::UpdateEffectiveDelta()
{
    // Computed wide and kept so that the system size stays in
    // [1, kMaxFontSize] whatever delta and scale were passed.
    std::int64_t effective = fScale == 1 ? fDelta : std::int64_t(fScale) * (12 + std::int64_t(fDelta)) - 12;
    // A delta of -99 at scale 1 is held at -11, which leaves a height of 1.
    effective = std::clamp<std::int64_t>(effective, 1 - 12, std::int64_t(kMaxFontSize) - 12);
    fEffectiveDelta = static_cast<std::int32_t>(effective);
}

// A delta below -99 or a scale of 0 or less leaves that setting as it was. Existing fonts are not
// resized here; the standard ones are replaced when next requested, because their stamps no longer
// match a changed delta.
void PFontEngine::SetSystemFontDeltaSize(std::int32_t delta, std::int32_t scale)
{
    AutoLock lock(&fMeasureLock);
    if (delta >= -99)
        fDelta = std::min(delta, static_cast<std::int32_t>(kMaxFontSize));
    if (scale > 0)
        fScale = scale;
    UpdateEffectiveDelta();
    // The system font changes size: its kept height goes with it.
    fStringHeight = 0;
}

void PFontEngine::SetStandardButtonSizeDelta(std::int32_t delta)
{
    AutoLock lock(&fMeasureLock);
    fButtonSizeDelta = delta;
    // A height of 0 means unknown, so the next request computes the button height with the new
    // delta.
    fButtonHeight = 0;
    fButtonTextOffset = 0;
}

// Changes scale and delta like SetSystemFontDeltaSize, but also resizes the listed fonts in place,
// so holders keep their pointers. It does nothing when the measure lock may not be taken.
void PFontEngine::ResetAndClearCaches(std::int32_t scale, std::int32_t delta)
{
    if (!fMeasureLock.MayLock())
        return;
    AutoLock lock(&fMeasureLock);
    // Kept before fScale is overwritten, because fixed-size fonts are multiplied by the ratio of
    // new to old scale.
    std::int32_t oldScale = fScale;
    bool scaleChanges = scale > 0 && scale != oldScale;
    if (delta >= -99)
        fDelta = std::min(delta, static_cast<std::int32_t>(kMaxFontSize));
    if (scale > 0)
        fScale = scale;
    UpdateEffectiveDelta();
    if (delta >= -99 || scaleChanges) {
        AutoLock listLock(&fFontListLock);
        if (listLock.IsLocked()) {
            // Runs after UpdateEffectiveDelta, since fonts that follow the system size take the
            // new height and delta directly.
            for (PFont* font : fFonts)
                if (font)
                    font->ClearCachedValues(oldScale, fScale, GetSystemFontHeight(), fEffectiveDelta);
        }
    }
    fStringHeight = 0;
    fButtonHeight = 0;
    fButtonTextOffset = 0;
    // Stamps no effective delta can equal: every standard font is made anew.
    std::fill(std::begin(fDeltaStamps), std::end(fDeltaStamps), INT32_MIN);
}

// Opens the first face in a block of memory, or returns null. FreeType reads the block in place,
// so it must outlive the face; the built-in data lasts as long as the process.
FT_FaceRec_* PFontEngine::OpenFace(const unsigned char* data, std::size_t length)
{
    if (!fLibrary || !data || length == 0 || length > static_cast<std::size_t>(LONG_MAX))
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(fLibrary, data, static_cast<FT_Long>(length), 0, &face) != 0)
        return nullptr;
    return face;
}

void PFontEngine::LoadAvailableFonts(const PString& folder)
{
    (void)folder; // nothing is read from the user's font folder
    AutoLock lock(&fMeasureLock);
    // The faces are registered once; a second pass would list them twice.
    if (fLoaded)
        return;
    int count = 0;
    const PEmbeddedFont* fonts = p_embedded_fonts(&count);
    for (int i = 0; i < count; i++) {
        FT_Face face = OpenFace(fonts[i].data, fonts[i].length);
        // A face that will not open is left out, and the rest keep their order, which matters
        // because lookups take the first match.
        if (!face)
            continue;
        auto* info = new FaceInfo;
        info->family = fonts[i].family ? fonts[i].family : (face->family_name ? face->family_name : "");
        info->styleName = face->style_name ? face->style_name : "";
        info->style = fonts[i].style;
        info->face = face;
        fFaces.AddItem(info);
        // A fallback path whose face is not open yet gets another try here, alongside the first
        // built-in face.
        if (i == 0 && !fFallbackPath.IsEmpty() && !fFallbackFace && fLibrary) {
            FT_Face fallback = nullptr;
            if (FT_New_Face(fLibrary, fFallbackPath.String(), 0, &fallback) == 0)
                fFallbackFace = fallback;
        }
    }
    fLoaded = true;
}

// Opens a font file and registers it, returning null on failure. The face list owns the entry and
// its face until the engine is destroyed.
PFontEngine::FaceInfo* PFontEngine::LoadSingleFont(const PString& path)
{
    // FreeType makes faces of one library one at a time.
    AutoLock lock(&fMeasureLock);
    if (!fLibrary || path.IsEmpty())
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(fLibrary, path.String(), 0, &face) != 0)
        return nullptr;
    PFontStyle style = 0;
    // FreeType flags only italic and bold; the other weights have to come from words in the style
    // name below.
    if (face->style_flags & FT_STYLE_FLAG_ITALIC)
        style |= kFontItalic;
    if (face->style_flags & FT_STYLE_FLAG_BOLD)
        style |= kFontBold;
    PString styleName(face->style_name ? face->style_name : "");
    static const struct
    {
        const char* upper;
        const char* lower;
        PFontStyle bit;
    } kWords[] = {
        {"Black", "black", kFontBlack}, {"Bold", "bold", kFontBold},       {"Medium", "medium", kFontMedium},
        {"Light", "light", kFontLight}, {"Thin", "thin", kFontThin},       {"Italic", "italic", kFontItalic},
        {"Obliq", "obliq", kFontItalic},
    };
    for (const auto& word : kWords) {
        if (styleName / word.upper || styleName / word.lower)
            style |= word.bit;
    }
    auto* info = new FaceInfo;
    info->family = face->family_name ? face->family_name : "";
    info->styleName = styleName;
    info->style = style;
    info->face = face;
    // Built-in faces have no path; this one lets AssignFontForFunction recognise a file that is
    // already loaded.
    info->path = path;
    fFaces.AddItem(info);
    return info;
}

// Registers the matching files and returns the first that opened, or null if none did. The name
// strings that GetFiles puts in the list are deleted here.
PFontEngine::FaceInfo* PFontEngine::LoadFontsFromFolder(const PString& folder, const PString& pattern)
{
    PFile directory(folder, PFile::kReadOnly);
    TList<PString*> files;
    directory.GetFiles(files, pattern, true);
    FaceInfo* first = nullptr;
    for (PString* file : files) {
        if (!file)
            continue;
        FaceInfo* info = LoadSingleFont(*file);
        if (!first)
            first = info;
        delete file;
    }
    return first;
}

PFontEngine::FontByFunction* PFontEngine::FindBinding(const char* function) const
{
    if (!function)
        return nullptr;
    return fFunctions.FindFirst([function](FontByFunction* binding) { return binding && binding->function == function; });
}

// Binds a function name such as "system" or "chord" to a family. The value is either a family name
// or a font file, possibly with a wildcard, whose family is then looked up or loaded.
void PFontEngine::AssignFontForFunction(const char* function, const PString& value)
{
    if (!function)
        return;
    AutoLock lock(&fMeasureLock);
    // The kept height belongs to the face the system font had.
    fStringHeight = 0;
    bool isFile = value / '/' || value / '*' || value >> ".ttf" || value >> ".TTF" || value >> ".otf" ||
                  value >> ".OTF";
    FontByFunction* binding = FindBinding(function);
    if (!binding) {
        binding = new FontByFunction;
        binding->function = function;
        fFunctions.AddItem(binding);
    }
    if (!isFile) {
        binding->family = value;
        binding->file = "";
        return;
    }
    binding->family = "";
    binding->file = value;
    const char* text = value.String();
    // The later of the two separators ends the folder part, so both path styles work; with
    // neither, the whole value is the file name.
    const char* slash = std::max(std::strrchr(text, '/'), std::strrchr(text, '\\'));
    const char* fileName = slash ? slash + 1 : text;
    for (FaceInfo* info : fFaces) {
        if (!info)
            continue;
        const char* path = info->path.String();
        const char* pathSlash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
        // Only file names are compared, so a file already loaded from another folder counts as a
        // match and is not opened again. Faces without a path are passed over.
        if (!info->path.IsEmpty() && std::strcmp(pathSlash ? pathSlash + 1 : path, fileName) == 0) {
            binding->family = info->family;
            return;
        }
    }
    // "/fonts/A*.ttf" splits into folder "/fonts" and pattern "A*.ttf"; a bare file name gives an
    // empty folder.
    PString folder(text, slash ? static_cast<int>(slash - text) : 0);
    FaceInfo* first = LoadFontsFromFolder(folder, PString(fileName));
    // When several files match, the first that opened names the family. When none opens, the
    // function borrows the family bound to "system", if there is one.
    if (first) {
        binding->family = first->family;
    } else if (FontByFunction* system = FindBinding("system")) {
        binding->family = system->family;
    }
}

void PFontEngine::SetFallbackFont(const char* path)
{
    PString newPath(path ? path : "");
    AutoLock lock(&fMeasureLock);
    // The same path again keeps the open face and the advances already measured.
    if (newPath == fFallbackPath)
        return;
    fFallbackPath = newPath;
    if (fFallbackFace)
        FT_Done_Face(fFallbackFace);
    fFallbackFace = nullptr;
    // Advances of glyphs the old fallback face drew.
    fAdvances.clear();
    if (!fFallbackPath.IsEmpty() && fLibrary) {
        FT_Face face = nullptr;
        if (FT_New_Face(fLibrary, fFallbackPath.String(), 0, &face) == 0)
            fFallbackFace = face;
    }
}

// Wants exactly this style; LookUpFace supplies the looser styles one by one.
PFontEngine::FaceInfo* PFontEngine::FindFace(const PString& family, PFontStyle style) const
{
    return fFaces.FindFirst([&](FaceInfo* info) { return info && info->style == style && info->family == family; });
}

PFontEngine::FaceInfo* PFontEngine::FindAnyFace(const PString& family) const
{
    return fFaces.FindFirst([&](FaceInfo* info) { return info && info->family == family; });
}

// Finds the best face for a function or family name. It tries the family's styles in falling order
// of likeness, then any face of the family, then the system family, and last the first face in the
// list. The result is null only when no face is loaded.
PFontEngine::FaceInfo* PFontEngine::LookUpFace(const char* name, PFontStyle style)
{
    FontByFunction* binding = FindBinding(name);
    // A name with no binding is taken as the family name itself.
    PString family = binding ? binding->family : PString(name ? name : "");
    // The styles to try, in order: italic survives longest, heavier weights
    // fall towards bold, thin to light, and any weight to the regular one
    // before italic is given up.
    PFontStyle tries[8];
    int count = 0;
    tries[count++] = style;
    // Drops the bits that need no face of their own, such as underline and condensed, so an
    // underlined bold request can match the plain bold face.
    PFontStyle s = style & ~(kFontUnderline | 0x8 | kFontNoAntialiasing | kFontCondensed | kFontHalfWidth);
    tries[count++] = s;
    if (style & kFontBlack) {
        // Black italic over the built-in Roboto faces reaches Bold Italic through this step.
        s = (style & ~PFontStyle(0x7FD)) | kFontBold; // bold, keeping italic
        tries[count++] = s;
    }
    if (s & kFontBold) {
        s &= ~kWeightBits;
        tries[count++] = s;
    } else {
        if (s & kFontThin) {
            // Thin italic becomes light italic, and the next test then adds plain italic as a
            // further step.
            s = (s & ~kWeightBits) | kFontLight;
            tries[count++] = s;
        }
        if (s & (kFontLight | kFontMedium)) {
            s &= ~kWeightBits;
            tries[count++] = s;
        }
    }
    tries[count++] = s & ~(kFontBold | kFontItalic);
    tries[count++] = 0;
    for (int i = 0; i < count; i++) {
        if (FaceInfo* info = FindFace(family, tries[i]))
            return info;
    }
    // Serves families with few styles: the built-in "Xolonium" is recorded only as bold, so a
    // regular request ends here with the bold face.
    if (FaceInfo* info = FindAnyFace(family))
        return info;
    FontByFunction* system = FindBinding("system");
    // The inner call looks for the system's own family, so this test fails there and the recursion
    // stops after one level.
    if (system && system->family != family) {
        if (FaceInfo* info = LookUpFace("system", style))
            return info;
        if (FaceInfo* info = LookUpFace("system", 0))
            return info;
    }
    return fFaces.FirstItem();
}

PFontEngine::FaceInfo* PFontEngine::LookUpFace(FT_FaceRec_* face)
{
    return fFaces.FindFirst([face](FaceInfo* info) { return info && info->face == face; });
}

// Returns a font for the request with one reference that the caller must give back with Release,
// or null when no face is loaded. An equal font in the collection is shared; otherwise a new one
// is made.
PFont* PFontEngine::GetFont(const char* name, PFontStyle style, float size, std::int32_t rotation)
{
    size = SaneSize(size);
    if (!name)
        name = "system";
    AutoLock lock(&fMeasureLock);
    // Remembered before the size is filled in: a font made for size 0 at height 12 later follows
    // the user's delta, while one requested at 12 does not.
    bool followsSystemSize = size == 0;
    if (followsSystemSize)
        size = static_cast<float>(GetSystemFontHeight());
    PFontStyle lookupStyle = style;
    PFontStyle storedStyle = style;
    const char* lookupName = name;
    for (const SizedName& sized : kSizedNames) {
        if (std::strcmp(name, sized.name) == 0) {
            // The name's size overrides the one passed in. Only the face lookup switches to
            // "system"; the font keeps the requested name as its family, which the search below
            // compares.
            size = sized.size;
            followsSystemSize = false;
            lookupName = "system";
        }
    }
    for (const StyledName& styled : kStyledNames) {
        if (std::strcmp(name, styled.name) == 0) {
            lookupStyle |= styled.lookupBits;
            storedStyle |= styled.storedBits;
            lookupName = "system";
        }
    }
    // Width 0 means natural proportions. Condensed takes three quarters, so size 16 gives 12 and a
    // pixel height of -16 gives -12.
    float width = 0;
    if (lookupStyle & kFontCondensed)
        width = std::floor(0.75f * size + 0.5f);
    else if (lookupStyle & kFontHalfWidth)
        width = std::floor(0.5f * size + 0.5f);

    AutoLock listLock(&fFontListLock);
    if (listLock.IsLocked()) {
        // Fonts waiting for deletion leave the list first, so the search does not walk over them.
        DeleteDeferredFonts();
        for (PFont* font : fFonts) {
            // The delta must match too, so a fixed-size font made before a change of delta is not
            // shared with later requests. AcquireIfAlive stands last because it takes a reference,
            // which must happen only on a full match; a font whose count has reached 0 is skipped.
            if (font && font->fStyle == storedStyle && font->fSize == size && font->fWidth == width &&
                font->fRotation == rotation && font->fDelta == fEffectiveDelta &&
                font->fFollowsSystemSize == followsSystemSize && font->fFamily == name && font->AcquireIfAlive())
                return font;
        }
    }
    FaceInfo* info = LookUpFace(lookupName, lookupStyle);
    if (!info)
        return nullptr;
    // The count starts at 1, and that reference is the caller's.
    auto* font = new PFont(this, PString(name), storedStyle, size, width, rotation, info->face, fEffectiveDelta,
                           followsSystemSize);
    // Without the list lock the font stays out of the collection: searches cannot find it, and its
    // last Release deletes it directly.
    if (listLock.IsLocked()) {
        font->fRegistered = true;
        fFonts.AddItem(font);
    }
    return font;
}

// The negated size marks a pixel height: 20 asks for -20. A request for 0 pixels ends up as size
// 0, the system size.
PFont* PFontEngine::GetFontForHeight(std::int32_t pixels, const char* name, PFontStyle style)
{
    return GetFont(name, style, -static_cast<float>(pixels), 0);
}

// Deletes the fonts whose last Release found the collection reserved. Outside the destructor the
// caller must hold the font list lock, since the list is changed here.
void PFontEngine::DeleteDeferredFonts()
{
    TList<PFont*> deferred;
    {
        std::lock_guard<std::mutex> lock(fDeferredMutex);
        // Swapping the list out keeps the deferred mutex held only briefly and leaves fDeferred
        // empty for new entries.
        deferred.SwapLists(&fDeferred);
    }
    for (PFont* font : deferred) {
        fFonts.RemoveItem(font);
        delete font;
    }
}

void PFontEngine::RemoveAndDeleteFontFromCollection(PFont* font)
{
    // Only a font whose count has reached 0 may go.
    if (!font || font->ReferenceCount() != 0)
        return;
    if (!font->fRegistered) {
        delete font;
        return;
    }
    AutoLock listLock(&fFontListLock);
    if (!listLock.IsLocked()) {
        // The collection is reserved for another thread: the font leaves it
        // (and is deleted) the next time the collection is locked. With its
        // count at 0 no search hands it out meanwhile.
        std::lock_guard<std::mutex> lock(fDeferredMutex);
        if (!fDeferred.HasItem(font))
            fDeferred.AddItem(font);
        return;
    }
    DeleteDeferredFonts();
    // The font is deleted only when it was still in the list.
    if (fFonts.RemoveItem(font) != nullptr)
        delete font;
}

// Makes the font for a standard slot, with a reference for the caller.
PFont* PFontEngine::MakeStandardFont(CachedFont slot)
{
    switch (slot) {
    case kSystem:
        return GetFont(nullptr, 0, 0, 0);
    case kBold:
        return GetFont("systembold", 0, 0, 0);
    case kMedium:
        return GetFont("systemmedium", 0, 0, 0);
    case kHeader:
    case kTitle: {
        float height = GetStandardButtonHeight(nullptr, nullptr);
        // Header and title fonts fill a button less 4 pixels: a button height of 24 asks for a
        // pixel height of 20. The title adds medium weight.
        return GetFont("system", slot == kTitle ? kFontMedium : 0, -static_cast<float>(static_cast<int>(height - 4)),
                       0);
    }
    case kSmallInfo:
        // At 86 percent, cut to whole points, a system height of 12 gives 10 and 16 gives 13.
        return GetFont("system", 0, static_cast<float>(static_cast<int>(GetSystemFontHeight() * 0.86f)), 0);
    case kCachedFontCount:
        break;
    }
    return nullptr;
}

// Returns the slot's font with a reference for the caller, besides the one the slot keeps. The
// stamp records the effective delta the font was made for, so a change of delta replaces the font
// at its next request.
PFont* PFontEngine::CachedStandardFont(CachedFont slot)
{
    AutoLock lock(&fMeasureLock);
    PFont*& cached = fCachedFonts[slot];
    if (!cached || fDeltaStamps[slot] != fEffectiveDelta) {
        PFont* font = MakeStandardFont(slot);
        if (!font)
            return nullptr;
        PFont* old = cached;
        // The slot takes the new font before the old one is released, so it does not point to a
        // font that may be deleted.
        cached = font;
        fDeltaStamps[slot] = fEffectiveDelta;
        if (old)
            old->Release();
    }
    return cached->Acquire();
}

// Sets a face to a font's size and width. Fonts of different sizes share the face, so this must
// come before metrics are read or glyphs loaded from it.
bool PFontEngine::SizeFace(FT_FaceRec_* face, float size, float width)
{
    if (!face)
        return false;
    // Scale changes multiply font sizes; beyond this their 26.6 form would
    // not fit.
    constexpr float kLargestSize = 1.0e6f;
    // Written as negated comparisons so that NaN, which fails both, is refused as well.
    if (!(std::fabs(size) <= kLargestSize) || !(std::fabs(width) <= kLargestSize))
        return false;
    if (size >= 0) {
        // At 72 dots per inch a point is a pixel: size 12 is passed as 768 and gives a 12-pixel
        // em. Width 0 means the same as the height.
        return FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(width * 64), static_cast<FT_F26Dot6>(size * 64),
                                72, 72) == 0;
    }
    // Pixel heights: a condensed font's width is negative like its size.
    int pixelWidth = -static_cast<int>(width);
    return FT_Set_Pixel_Sizes_For_BB(face, static_cast<unsigned>(std::max(pixelWidth, 0)),
                                     static_cast<unsigned>(-static_cast<int>(size))) == 0;
}

void PFontEngine::GetHeightInfo(PFont* font, std::int32_t* ascent, std::int32_t* descent, std::int32_t* gap)
{
    std::int32_t a = 0, d = 0, g = 0;
    AutoLock lock(&fMeasureLock);
    if (font && SizeFace(font->fFace, font->fSize, font->fWidth)) {
        const FT_Size_Metrics& metrics = font->fFace->size->metrics;
        a = static_cast<std::int32_t>(metrics.ascender >> 6);
        // FreeType's descender is negative, and shifting before negating rounds the depth up: -200
        // becomes -4 and is reported as 4.
        d = -static_cast<std::int32_t>(metrics.descender >> 6);
        // The line height beyond ascent and descent: 1088 - (768 + 192) = 128, or 2 pixels. A
        // negative result counts as no gap.
        FT_Pos leading = metrics.height - (metrics.ascender - metrics.descender);
        g = leading >= 0 ? static_cast<std::int32_t>(leading >> 6) : 0;
    }
    if (ascent)
        *ascent = a;
    if (descent)
        *descent = d;
    if (gap)
        *gap = g;
}

// Works out button height and the text's offset from its top for a font, or for the system font
// when null. Only the system font's result is kept, because the cache has room for one.
float PFontEngine::GetStandardButtonHeight(float* textOffset, PFont* font)
{
    AutoLock lock(&fMeasureLock);
    if (!font && fButtonHeight > 0) {
        if (textOffset)
            *textOffset = fButtonTextOffset;
        return fButtonHeight;
    }
    PFont* measured = font ? font : GetSystemFont();
    if (!measured) {
        if (textOffset)
            *textOffset = 0;
        return 0;
    }
    std::int32_t a = 0, minusD = 0, g = 0;
    measured->GetHeight(&a, &minusD, &g);
    float textHeight = static_cast<float>(a - minusD);
    float line = textHeight + static_cast<float>(g);
    float height = static_cast<float>(fButtonSizeDelta) + std::floor(0.35f * line) + line;
    float offset = std::floor((height - textHeight) * 0.5f);
    if (!font) {
        measured->Release();
        fButtonHeight = height;
        fButtonTextOffset = offset;
    }
    if (textOffset)
        *textOffset = offset;
    return height;
}

float PFontEngine::GetStandardIconHeight()
{
    // A button height of 22 gives icons of 33.
    return std::floor(1.5f * GetStandardButtonHeight(nullptr, nullptr));
}

float PFontEngine::GetStandardStringHeight(PFont* font)
{
    AutoLock lock(&fMeasureLock);
    // The system font's height is kept: list rows ask for it with the font
    // in hand, once per row made, and measuring loads the sample's glyphs.
    // It is measured again after a change of the system font's size, scale
    // or face (those clear it).
    PFont* system = GetSystemFont();
    bool const isSystem = !font || font == system;
    float result = fStringHeight;
    if (!isSystem || result <= 0) {
        PFont* measured = font ? font : system;
        std::int32_t height = 0;
        // The height comes from the face's line metrics, so the sample letters affect only the
        // width, which is not asked for. One pixel is added to it below.
        if (measured)
            GetTextExtents("TgMj", 4, measured, nullptr, &height);
        result = measured ? static_cast<float>(height + 1) : 0;
        if (isSystem && measured)
            fStringHeight = result;
    }
    if (system)
        system->Release();
    return result;
}

// Adds the font's line gap to the string height. The font is acquired so that the Release below is
// right for both the given and the system font.
float PFontEngine::GetStandardStringHeightWithLeading(PFont* font)
{
    float height = GetStandardStringHeight(font);
    PFont* measured = font ? font->Acquire() : GetSystemFont();
    if (!measured)
        return height;
    std::int32_t gap = 0;
    measured->GetHeight(nullptr, nullptr, &gap);
    measured->Release();
    return height + static_cast<float>(gap);
}

float PFontEngine::GetPointSizeForHeight(std::int32_t pixels) const
{
    // At a resolution of 96, 20 pixels are 15 points.
    return static_cast<float>(pixels) * 72.0f / static_cast<float>(fResolution);
}

FT_FaceRec_* PFontEngine::SymbolFace()
{
    // Opened on first need. A failure is remembered, so the data is not tried again for each
    // character the text faces lack.
    if (!fSymbolFace && !fSymbolFaceFailed) {
        const PEmbeddedFont& symbols = p_embedded_symbol_font();
        fSymbolFace = OpenFace(symbols.data, symbols.length);
        fSymbolFaceFailed = fSymbolFace == nullptr;
    }
    return fSymbolFace;
}

// Picks the face that draws a character: the font's own, then the symbol face, then the fallback
// face. The caller must have sized the font's own face; the other two are sized here. If none has
// the character, the result is index 0 in the last face that could be used.
PFontEngine::GlyphSource PFontEngine::ResolveGlyph(PFont* font, std::uint32_t c, RunState& state)
{
    FT_Face face = font->fFace;
    if (FT_UInt index = FT_Get_Char_Index(face, c))
        return {face, index};
    FT_Face symbols = SymbolFace();
    float width = c == kFlatSign ? 0 : font->fWidth;
    // Sized again only when the width differs from the last one, as when a flat sign at natural
    // width stands among condensed characters.
    if (symbols && !(state.symbolSized && state.symbolWidth == width)) {
        state.symbolSized = SizeFace(symbols, font->fSize, width);
        state.symbolWidth = width;
    }
    // Without a usable symbol face the font's own missing-glyph shape is used, and the fallback
    // face is not consulted.
    if (!symbols || !state.symbolSized)
        return {face, 0};
    if (FT_UInt index = FT_Get_Char_Index(symbols, c))
        return {symbols, index};
    if (!fFallbackFace)
        return {symbols, 0};
    if (!(state.fallbackSized && state.fallbackWidth == width)) {
        state.fallbackSized = SizeFace(fFallbackFace, font->fSize, width);
        state.fallbackWidth = width;
    }
    if (!state.fallbackSized)
        return {symbols, 0};
    return {fFallbackFace, FT_Get_Char_Index(fFallbackFace, c)};
}

// Mixes the same values that tell advances apart, since one character's advance depends on the
// face, the size and the width.
std::size_t PFontEngine::AdvanceKeyHash::operator()(AdvanceKey const& key) const noexcept
{
    std::size_t hash = std::hash<void const*>()(key.face);
    hash = hash * 31 + std::hash<float>()(key.size);
    hash = hash * 31 + std::hash<float>()(key.width);
    return hash * 31 + key.code;
}

// Measures text as the sum of its advances, with the face's line height as height. Each character
// is looked up among the drawn glyphs first, then among the kept advances, and is loaded from
// FreeType only when both miss. A null font, or one that cannot be sized, gives 0 for both.
void PFontEngine::GetTextExtents(const char* text, std::int32_t length, PFont* font, std::int32_t* width,
                                 std::int32_t* height)
{
    std::int32_t w = 0, h = 0;
    AutoLock lock(&fMeasureLock);
    if (font && SizeFace(font->fFace, font->fSize, font->fWidth)) {
        FT_Face face = font->fFace;
        h = Pixels(face->size->metrics.height);
        // Without the lock (reserved for another thread) the cache may be
        // growing under us: measure from FreeType alone.
        PSmallBitmapCache::glyph_cache_info* glyphs =
            lock.IsLocked() && fGlyphCache ? fGlyphCache->Glyphs(face, font->fWidth, font->fSize) : nullptr;
        RunState state;
        state.fontSized = true;
        std::int64_t sum = 0;
        // Null text counts as empty, whatever length says, but still reports the line height.
        std::int32_t left = text ? length : 0;
        while (std::uint32_t c = GetNextUnicodeChar(&text, &left)) {
            // Tabs count as spaces, exactly as RenderTextUsingFont draws them.
            if (c == '\t')
                c = ' ';
            if (const PSmallBitmapCache::glyph_cache_item* item =
                    glyphs ? glyphs->LookUp(static_cast<std::int32_t>(c)) : nullptr) {
                sum += item->advance_x;
                continue;
            }
            // Keyed by the font's own face even when a symbol or fallback glyph supplies the
            // advance, which is why SetFallbackFont clears the map.
            AdvanceKey const key{face, font->fSize, font->fWidth, c};
            if (lock.IsLocked()) {
                auto const kept = fAdvances.find(key);
                if (kept != fAdvances.end()) {
                    sum += kept->second;
                    continue;
                }
            }
            GlyphSource source = ResolveGlyph(font, c, state);
            // A glyph that fails to load adds nothing and is not kept, so it is tried again next
            // time.
            if (FT_Load_Glyph(source.face, source.index, FT_LOAD_DEFAULT) == 0) {
                std::int32_t const advance = GlyphAdvance(source.face->glyph, c);
                sum += advance;
                if (lock.IsLocked()) {
                    // At the limit the whole map is emptied and fills again with the advances in
                    // use, which bounds its memory without tracking their age.
                    if (fAdvances.size() >= kMaxKeptAdvances)
                        fAdvances.clear();
                    fAdvances.emplace(key, advance);
                }
            }
        }
        // Summed in 64 bits and clamped, so very long text cannot wrap round to a small or
        // negative width.
        w = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

namespace {

// Blends an 8-bit coverage image of width x rows (rows packed) into the
// target with its top-left corner at (x, y).
void DrawCoverage(PBufferWindow& target, const std::uint8_t* bits, std::int32_t width, std::int32_t rows,
                  std::int64_t x, std::int64_t y, std::uint32_t colour)
{
    // A space has no image, so nothing is drawn; the caller still moves the pen.
    if (!bits || width <= 0 || rows <= 0)
        return;
    PRect image(0, 0, static_cast<float>(width), static_cast<float>(rows));
    PBufferWindow view(image, 1, const_cast<std::uint8_t*>(bits));
    // The corners are added in 64 bits before the change to float, so a pen far outside the target
    // does not overflow.
    PRect placed(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                 static_cast<float>(y + rows));
    p_copy_pixelmap(target, view, placed, colour, 0);
}

// The rendered glyph as 8-bit coverage, rows pitch bytes apart. Two-level
// bitmaps (embedded strikes of some fonts) are widened into scratch; other
// pixel modes give no image.
struct CoverageImage
{
    const std::uint8_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t pitch = 0;
};

// For a two-level bitmap the result points into scratch and holds only until the next call that
// refills it. For a grey one it points into FreeType's own bitmap, which lasts until the slot is
// reused.
CoverageImage CoverageOf(const FT_Bitmap& bitmap, std::vector<std::uint8_t>& scratch)
{
    CoverageImage image;
    if (!bitmap.buffer || bitmap.width == 0 || bitmap.rows == 0 || bitmap.width > INT32_MAX ||
        bitmap.rows > INT32_MAX)
        return image;
    const auto width = static_cast<std::int32_t>(bitmap.width);
    const auto rows = static_cast<std::int32_t>(bitmap.rows);
    const std::int64_t pitch = bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        if ((pitch < 0 ? -pitch : pitch) < width)
            return image;
        image = {bitmap.buffer, width, rows, bitmap.pitch};
        return image;
    }
    // Refuses other pixel modes, images above the cache's limit and rows too short for their
    // width; 10 pixels need (10 + 7) / 8 = 2 bytes.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO ||
        std::int64_t(width) * rows > PSmallBitmapCache::kMaxImageBytes ||
        (pitch < 0 ? -pitch : pitch) < (width + 7) / 8)
        return image;
    scratch.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0);
    // With a negative pitch the walk starts at the far end: pitch -2 and 3 rows begin at buffer +
    // 4, then go to + 2 and + 0.
    const std::uint8_t* row = pitch < 0 ? bitmap.buffer - pitch * (rows - 1) : bitmap.buffer;
    for (std::int32_t y = 0; y < rows; y++, row += pitch) {
        for (std::int32_t x = 0; x < width; x++) {
            // The leftmost pixel is the highest bit: x = 9 tests byte 1 with mask 0x40.
            if (row[x >> 3] & (0x80 >> (x & 7)))
                scratch[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    0xFF;
        }
    }
    image = {scratch.data(), width, rows, width};
    return image;
}

} // namespace

// Draws one line of text with its top-left corner at (x, y), taking glyphs from the cache and
// adding those it lacks. Width and height serve only to skip text lying wholly outside the
// clipping rectangle; they do not cut the text off.
void PFontEngine::RenderTextUsingFont(const char* text, std::int32_t length, PFont* font, std::int32_t width,
                                      std::int32_t height, std::uint32_t colour, PBufferWindow* target,
                                      std::int32_t x, std::int32_t y)
{
    if (!text || length < 1 || !font || !target)
        return;
    const PRect clip = target->ClippingRectangle();
    // Computed as double so that a large x plus width cannot overflow.
    const double right = double(x) + width;
    const double bottom = double(y) + height;
    if (clip.left > right || x > clip.right || clip.top > bottom || y > clip.bottom)
        return;
    // Drawing adds to the cache and moves the glyph slots: never without
    // the lock.
    AutoLock lock(&fMeasureLock);
    if (!lock.IsLocked() || !fGlyphCache || !font->fFace)
        return;
    FT_Face face = font->fFace;
    const float glyphWidth = font->fWidth;
    const float size = font->fSize;
    PSmallBitmapCache::glyph_cache_info* glyphs = fGlyphCache->Glyphs(face, glyphWidth, size);
    RunState state;
    std::int32_t ascent = 0;
    std::vector<std::uint8_t> scratch;
    std::int64_t penX = x, penY = y;
    std::int32_t left = length;
    while (std::uint32_t c = GetNextUnicodeChar(&text, &left)) {
        if (c == '\t')
            c = ' ';
        const auto code = static_cast<std::int32_t>(c);
        const PSmallBitmapCache::glyph_cache_item* item = glyphs ? glyphs->LookUp(code) : nullptr;
        if (!item) {
            // The face is sized at the first glyph the cache lacks, so text whose glyphs are all
            // cached needs no FreeType call here.
            if (!state.fontSized) {
                if (!SizeFace(face, size, glyphWidth))
                    return;
                state.fontSized = true;
                ascent = Pixels(face->size->metrics.ascender);
            }
            GlyphSource source = ResolveGlyph(font, c, state);
            if (FT_Load_Glyph(source.face, source.index, FT_LOAD_DEFAULT) != 0)
                continue; // no glyph: the pen stays, as measuring adds nothing
            FT_GlyphSlot slot = source.face->glyph;
            CoverageImage image;
            // If rendering fails the image stays empty, but the glyph's advance still moves the
            // pen.
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0)
                image = CoverageOf(slot->bitmap, scratch);
            const std::int32_t glyphLeft = slot->bitmap_left;
            // Turns FreeType's height above the baseline into a distance below the line's top:
            // ascent 12 and bitmap_top 9 give 3.
            const auto glyphTop =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(ascent) - slot->bitmap_top,
                                                                   INT32_MIN, INT32_MAX));
            const std::int32_t advanceX = GlyphAdvance(slot, c);
            const std::int32_t advanceY = Pixels(slot->advance.y);
            // Stored under the font's own face even when another face drew the glyph, because the
            // lookups above and in GetTextExtents use that key.
            if (fGlyphCache->AddBitmap(face, glyphWidth, size, code, glyphLeft, glyphTop, advanceX, advanceY,
                                       image.bits, image.width, image.rows, image.pitch)) {
                // The first request may have found no set for this face, width and size; after
                // adding a bitmap it is asked for again.
                if (!glyphs)
                    glyphs = fGlyphCache->Glyphs(face, glyphWidth, size);
                item = glyphs ? glyphs->LookUp(code) : nullptr;
            }
            if (!item) {
                // Not cacheable (beyond the cache's image limit or out of
                // memory): drawn straight from FreeType's bitmap.
                if (image.pitch == image.width)
                    DrawCoverage(*target, image.bits, image.width, image.rows, penX + glyphLeft, penY + glyphTop,
                                 colour);
                penX += advanceX;
                penY += advanceY;
                continue;
            }
        }
        DrawCoverage(*target, item->bits, item->width, item->rows, penX + item->left, penY + item->top, colour);
        penX += item->advance_x;
        penY += item->advance_y;
    }
}

// Measures a whole zero-terminated string, in the system font when none is given, and returns its
// width. Null text has length 0.
std::int32_t PFontEngine::GetTextSize(const char* text, std::int32_t* width, std::int32_t* height, PFont* font)
{
    PFont* measured = font ? font->Acquire() : GetSystemFont();
    std::int32_t w = 0, h = 0;
    std::size_t length = text ? std::strlen(text) : 0;
    GetTextExtents(text, static_cast<std::int32_t>(std::min<std::size_t>(length, INT32_MAX)), measured, &w, &h);
    if (measured)
        measured->Release();
    if (width)
        *width = w;
    if (height)
        *height = h;
    return w;
}

// Finds the largest whole point size whose text fits the box, starting from the size the box's
// height suggests and stepping up or down by one. The caller owns one reference to the result.
PFont* PFontEngine::GetFontForWidthAndHeight(const char* text, std::int32_t maxWidth, std::int32_t maxHeight,
                                             const char* name, PFontStyle style)
{
    // Whole points between 1 and the largest size: a box of no height still
    // gets the smallest font, a huge one no more than the largest.
    float start = std::floor(static_cast<float>(maxHeight) * 72.0f / static_cast<float>(fResolution));
    float size = std::clamp(std::isfinite(start) ? start : 1.0f, 1.0f, kMaxFontSize);
    PFont* font = GetFont(name, style, size, 0);
    if (!font)
        return nullptr;
    std::int32_t width = 0, height = 0;
    GetTextSize(text, &width, &height, font);
    // Growing demands room on both sides: a size that reaches either limit is given back and the
    // previous one returned.
    if (height < maxHeight && width < maxWidth) {
        while (size < kMaxFontSize) {
            PFont* bigger = GetFont(name, style, size + 1, 0);
            if (!bigger)
                break;
            GetTextSize(text, &width, &height, bigger);
            if (height >= maxHeight || width >= maxWidth) {
                bigger->Release();
                break;
            }
            // Released only after the larger font has proved to fit, so a valid font is in hand
            // throughout.
            font->Release();
            font = bigger;
            size += 1;
        }
        return font;
    }
    // Shrinking accepts text that exactly fills the box, and stops at 1 point even if the text is
    // still too large.
    while (size > 1 && (height > maxHeight || width > maxWidth)) {
        PFont* smaller = GetFont(name, style, size - 1, 0);
        if (!smaller)
            break;
        font->Release();
        font = smaller;
        size -= 1;
        GetTextSize(text, &width, &height, font);
    }
    return font;
}

// Gives the family bound to "chord", else the one bound to "system", else null. The text belongs
// to the binding, so it should be used before that function is assigned again.
const char* PFontEngine::GetChordFontName()
{
    AutoLock lock(&fMeasureLock);
    if (FontByFunction* chord = FindBinding("chord"))
        return chord->family.String();
    if (FontByFunction* system = FindBinding("system"))
        return system->family.String();
    return nullptr;
}
