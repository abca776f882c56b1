#pragma once

#include "framework/RenderingKit/PFontStyle.h"
#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstdint>

class PFontEngine;
struct FT_FaceRec_;

// One font: a face of the engine with a size, a style and a rotation. Fonts
// are made only by PFontEngine::GetFont, shared between every user of the
// same request and reference counted: each holder gives its reference back
// with Release, and the last Release takes the font out of the engine's
// collection and deletes it (the face stays open).
//
// Used from every user-interface thread. The reference count is atomic; the
// metrics cache is filled under the engine's measure lock.
class PFont
{
public:
    PFont(const PFont&) = delete;
    PFont& operator=(const PFont&) = delete;

    PFont* Acquire();
    void Release();

    const PString& Family() const { return fFamily; }
    PFontStyle Style() const { return fStyle; }
    std::int32_t Rotation() const { return fRotation; }
    // Points; a negative size -N asks for a pixel height of N.
    float Size() const { return fSize; }
    float Width() const { return fWidth; }
    std::int32_t Delta() const { return fDelta; }
    FT_FaceRec_* Face() const { return fFace; }
    std::int32_t ReferenceCount() const { return fReferences.load(std::memory_order_acquire); }

    // Pixels, fetched from FreeType once and cached; 0 from a font whose
    // engine is gone.
    std::int32_t Ascent();
    std::int32_t Descent();
    // Fills the non-null outputs with the ascent, the negated descent and the
    // line gap (never below 2); returns ascent + descent + gap.
    std::int32_t GetHeight(std::int32_t* ascent, std::int32_t* minusDescent, std::int32_t* gap);

    // Follows a change of display scale or font-size delta (see
    // PFontEngine::ResetAndClearCaches) and forgets the cached metrics.
    void ClearCachedValues(std::int32_t oldScale, std::int32_t newScale, std::int32_t newSystemSize,
                           std::int32_t newDelta);

    // The mark-up codes that switch the style's bits on and off ("[b]",
    // "[/b]", ...), in a fixed order.
    static void GetCodesForStyle(PFontStyle style, PString& open, PString& close);
    PString Dump() const { return PString(); }

private:
    friend class PFontEngine;

    PFont(PFontEngine* engine, const PString& family, PFontStyle style, float size, float width,
          std::int32_t rotation, FT_FaceRec_* face, std::int32_t delta, bool followsSystemSize);
    ~PFont() = default;

    // The cached metrics, fetched first when none are cached; zeros when
    // they cannot be known.
    bool FetchMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* gap);
    // Adds a reference unless the count has already reached 0 (the font is
    // then on its way out of the collection and must not come back).
    bool AcquireIfAlive();

    PFontEngine* fEngine;       // null once the engine is gone
    FT_FaceRec_* fFace;         // owned by the engine
    std::atomic<std::int32_t> fReferences{1};
    PString fFamily;
    PFontStyle fStyle;
    std::int32_t fRotation;
    std::int32_t fDelta;
    float fWidth;
    float fSize;
    std::int32_t fAscent = -1;
    std::int32_t fDescent = 0;
    std::int32_t fGap = 0;
    // Made at the system size (a request for size 0): follows the user's
    // font-size delta. Fixed sizes keep their size when the delta changes.
    bool fFollowsSystemSize;
    // In the engine's collection; a font made while the collection was
    // reserved for another thread is not.
    bool fRegistered = false;
};
