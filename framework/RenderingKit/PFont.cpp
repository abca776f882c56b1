/*
 * Keeps the life and line metrics of a shared, reference-counted font. A font is born with one
 * reference; the Release that drops the count to 0 hands it to the engine for removal and
 * deletion, or deletes it directly once the engine is gone. Metrics are fetched on first use under
 * the engine's measure lock, and an ascent of -1 marks them as not yet known. ClearCachedValues
 * resizes the font in place and restores that mark, so the next query measures again.
 */
#include "framework/RenderingKit/PFont.h"

#include "framework/RenderingKit/PFontEngine.h"

PFont::PFont(PFontEngine* engine, const PString& family, PFontStyle style, float size, float width,
             std::int32_t rotation, FT_FaceRec_* face, std::int32_t delta, bool followsSystemSize)
    : fEngine(engine),
      fFace(face),
      fFamily(family),
      fStyle(style),
      fRotation(rotation),
      fDelta(delta),
      fWidth(width),
      fSize(size),
      fFollowsSystemSize(followsSystemSize)
{
}

PFont* PFont::Acquire()
{
    // Relaxed order is enough because the caller already holds a reference, so the count cannot
    // reach 0 meanwhile.
    fReferences.fetch_add(1, std::memory_order_relaxed);
    return this;
}

bool PFont::AcquireIfAlive()
{
    std::int32_t count = fReferences.load(std::memory_order_relaxed);
    while (count > 0) {
        // A failed exchange reloads count, so the loop ends as soon as another thread's Release
        // has brought it to 0.
        if (fReferences.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void PFont::Release()
{
    std::int32_t before = fReferences.fetch_sub(1, std::memory_order_acq_rel);
    if (before > 1)
        return;
    if (before < 1) {
        // A reference given back twice: refuse it rather than delete a font
        // that is already on its way out.
        fReferences.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (fEngine)
        fEngine->RemoveAndDeleteFontFromCollection(this);
    else
        delete this;
}

bool PFont::FetchMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* gap)
{
    // Copied out under the lock: a change of delta or scale forgets the
    // cache on another thread.
    AutoLock lock(fEngine ? &fEngine->MeasureLock() : nullptr);
    // Without an engine a cache filled earlier still answers; an empty one yields zeros and false.
    if (fEngine && fAscent < 0) {
        std::int32_t a = 0, d = 0, g = 0;
        fEngine->GetHeightInfo(this, &a, &d, &g);
        // Lines are never set closer than two pixels apart.
        fGap = g < 2 ? 2 : g;
        fDescent = d;
        // A negative ascent is stored as 0, since a value below 0 would read as an empty cache and
        // be fetched again.
        fAscent = a < 0 ? 0 : a;
    }
    bool known = fAscent >= 0;
    *ascent = known ? fAscent : 0;
    *descent = known ? fDescent : 0;
    *gap = known ? fGap : 0;
    return known;
}

std::int32_t PFont::Ascent()
{
    std::int32_t a, d, g;
    FetchMetrics(&a, &d, &g);
    return a;
}

std::int32_t PFont::Descent()
{
    std::int32_t a, d, g;
    FetchMetrics(&a, &d, &g);
    return d;
}

std::int32_t PFont::GetHeight(std::int32_t* ascent, std::int32_t* minusDescent, std::int32_t* gap)
{
    std::int32_t a, d, g;
    FetchMetrics(&a, &d, &g);
    if (ascent)
        *ascent = a;
    if (minusDescent)
        *minusDescent = -d;
    if (gap)
        *gap = g;
    return a + d + g;
}

void PFont::ClearCachedValues(std::int32_t oldScale, std::int32_t newScale, std::int32_t newSystemSize,
                              std::int32_t newDelta)
{
    // Keeps the condensed proportion: size 12 with width 9 has ratio 0.75, so a new system size of
    // 16 gives width 12.
    if (fFollowsSystemSize) {
        // The system size already includes the delta and the scale.
        float ratio = fSize != 0 ? fWidth / fSize : 0;
        fSize = static_cast<float>(newSystemSize);
        fWidth = fSize * ratio;
        fDelta = newDelta;
    } else if (oldScale > 0 && newScale > 0 && oldScale != newScale) {
        // Fixed sizes follow the display scale, never the user's delta.
        float factor = static_cast<float>(newScale) / static_cast<float>(oldScale);
        // Going from scale 1 to 2 turns 14 into 28, and a pixel height of -20 into -40.
        fSize *= factor;
        fWidth *= factor;
    }
    fAscent = -1;
    fDescent = 0;
    fGap = 0;
}

void PFont::GetCodesForStyle(PFontStyle style, PString& open, PString& close)
{
    static const struct
    {
        PFontStyle bit;
        const char* open;
        const char* close;
    } kCodes[] = {
        {kFontBold, "[b]", "[/b]"},      {kFontItalic, "[i]", "[/i]"},    {kFontMedium, "[m]", "[/m]"},
        {kFontBlack, "[k]", "[/k]"},     {kFontLight, "[l]", "[/l]"},     {kFontCondensed, "[n]", "[/n]"},
        {kFontUnderline, "[u]", "[/u]"}, {kFontThin, "[t]", "[/t]"},
    };
    open = "";
    close = "";
    // Both strings grow in table order, so bold italic gives "[b][i]" and "[/b][/i]"; the closing
    // codes are not reversed.
    for (const auto& code : kCodes) {
        if (style & code.bit) {
            open += code.open;
            close += code.close;
        }
    }
}
