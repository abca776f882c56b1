#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

class PBufferWindow;
class PFont;
class UIElement;

// One laid-out run of a text: a line of plain text, or a run of styled text
// with its own font, colour, icon, image or element.
struct parse_info_styled {
    // Run kinds.
    static constexpr std::uint8_t kText = 0;
    static constexpr std::uint8_t kTabStopDefinition = 1;
    static constexpr std::uint8_t kMoveToTabStop = 2;
    static constexpr std::uint8_t kIcon = 3;
    static constexpr std::uint8_t kPixelBuffer = 4;
    static constexpr std::uint8_t kElement = 5;

    static constexpr int kFontNameSize = 36;

    // Left and top of the run's line, relative to the text's origin. Tab runs
    // have no position; their y holds the tab stop number.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Bytes of the run in the text.
    std::int32_t start = 0;
    std::int32_t length = 0;
    // 0: the text's own colour.
    std::uint32_t color = 0;
    // 1: the text's font size; f > 0: f times that size; -N: N points.
    float sizeFactor = 1;
    std::uint8_t styleFlags = 0;
    std::uint8_t kind = kText;
    std::uint8_t startsLine = 0;
    // The run ended at a space that the wrapping layout removed.
    std::uint8_t spaceFollows = 0;
    std::uint32_t iconCode = 0;
    // An icon's width as a multiple of its height.
    float iconScale = 1;
    PBufferWindow* pixelBuffer = nullptr;
    UIElement* element = nullptr;
    // Styled layout: the embedded image (kind 4) or element (kind 5) by the
    // handle it was registered under (PTextEmbeds.h); a text never carries
    // an address. 0 names nothing.
    std::uint32_t embedHandle = 0;
    // Vertical placement of an embedded element: below 0 on the line's
    // descent, 0.5 centred.
    float alignment = -1;
    // Empty: the text's font family.
    char fontName[kFontNameSize] = {};
    // One reference, or null in the plain layout.
    PFont* font = nullptr;
    std::int32_t ascent = 0;
    // Pixels below the baseline, positive (PFont::GetHeight reports it
    // negated).
    std::int32_t descent = 0;
    std::int32_t gap = 0;
    // The baseline lies this far below y.
    std::int32_t lineAscent = 0;
};

// PText2: the text object of labels, list rows, buttons and scales. A UTF-8
// string with a font, a colour and an optional wrap width that lays itself
// out on demand, caches the result, answers its extents and draws itself into
// a pixel buffer. Plain text is laid out as lines split at line breaks; text
// with mark-up ("[" and "]") or a wrap width goes through the styled layout
// (ParseTextStyled, RenderStyled).
//
// Owner: the element (or drawing list) that made it. Holds one reference to
// its font and one to each run's font. Threads: those of the owning window,
// under its view-hierarchy lock; no lock of its own. Measuring and drawing
// take the font engine's measure lock.
class PText2
{
public:
    // A null font takes the system font; the text's font holds its own
    // reference either way.
    PText2(const char* text, PFont* font, std::uint32_t color);
    PText2(const PString& text, PFont* font, std::uint32_t color);
    // Text, colour and font; wrap width 0; nothing laid out.
    PText2(const PText2& other);
    PText2& operator=(const PText2&) = delete;
    ~PText2();

    // Null is the empty text. The same text as now changes nothing.
    void SetText(const char* text);
    // Always forgets the layout, also for an unchanged text.
    void SetText(const PString& text);
    const char* Text() const { return fText.String(); }
    const PString& TextAsString() const { return fText; }
    bool IsStyled() const { return fStyled; }

    void SetColor(std::uint32_t color) { fColor = color; }
    std::uint32_t Color() const { return fColor; }

    // A null font takes the system font.
    void SetFont(PFont* font);
    PFont* Font() const { return fFont; }
    // Degrees.
    std::int32_t Rotation() const;

    // Forget the layout and the cached extents (after a change of fWrapWidth,
    // for instance). SetCode keeps nothing: Code() is always -1.
    void ClearCachedFontSizes();
    void SetCode(int code);
    int Code() const { return -1; }
    // Lays the text out again when its font's size was changed in place.
    void CheckForFontSizeChange();

    // The laid-out size; (0, 0) for an empty text.
    void GetExtents(int* width, int* height);
    void GetExtents(int& width, int& height);
    int Width();
    int Height();
    // The size as drawn: width and height exchanged for plain text in a font
    // rotated by 90 or 270 degrees.
    void GetTransformedExtents(int* width, int* height);

    // Lays the text out unless the layout is current. Styled text and text
    // with a wrap width go to ParseTextStyled.
    void ParseText();
    // Draws the text with its top-left at origin. Nothing is drawn while the
    // font engine's measure lock is reserved for another thread. The int
    // plays no part.
    void Render(PBufferWindow* target, PPoint origin, int mode);

    // Shortens the text with "..." at the end (fromStart 0) or at the start
    // so that it fits maxWidth pixels; never cuts inside a UTF-8 sequence.
    // A width below 1 leaves the text alone.
    void LimitStringWidth(int maxWidth, int fromStart, bool styledToo);
    // The same for styled text, keeping its tags intact.
    void LimitStringWidthStyled(int maxWidth, int fromStart);

    // The most runs one layout makes. A text that needs more (the plain
    // layout makes a run per line, the styled one per word, tag or embedded
    // object) is laid out up to there and the rest of it is left out, which
    // LayoutCut reports: a text of this many lines, or of this many words
    // wrapped, runs past the 65,535 pixels its extents can hold.
    static constexpr int kMaxRuns = 65536;
    // Whether the last layout stopped at kMaxRuns runs.
    bool LayoutCut() const { return fLayoutCut; }

    // The first run holding the byte offset; else the first run; null when
    // there are no runs. Valid until the next layout.
    parse_info_styled* GetParseInfoForOffset(int offset);
    int CountRuns() const { return fRuns.CountItems(); }
    const parse_info_styled* RunAt(int index) const
    {
        return index >= 0 && index < fRuns.CountItems() ? &fRuns[index] : nullptr;
    }

    // The styled layout and drawing (mark-up, wrapping).
    void ParseTextStyled();
    void RenderStyled(PBufferWindow* target, PPoint origin, int mode);

private:
    static bool HoldsMarkup(const char* text);
    // Takes one reference of `font` (the system font when null) and notes
    // its size; gives back the reference of the previous font.
    void AdoptFont(PFont* font);
    // Marks no layout valid and nothing cached.
    void ForgetLayout();
    // Gives back the fonts of the runs and empties them.
    void ClearRuns();
    // The laid-out extents, laid out first when nothing is cached.
    void CachedExtents(int* width, int* height);
    // Width of the text's bytes [start, start + length) in the font.
    int MeasureBytes(int start, int length) const;
    void ShortenPlain(int maxWidth, bool fromStart);
    // The tags (a text of nothing but tags) lay out to no run at all: no
    // text, icon, image, element or tab.
    bool TagsDrawNothing(const char* tags) const;
    // The drawing origin converted toward zero; false (draw nothing) for a
    // point that is not a finite 32-bit position.
    static bool DrawingOrigin(PPoint origin, long long* x, long long* y);

    PString64 fText;
    std::uint32_t fColor = 0;

public:
    // 0: no wrapping; above 0: lines are broken at spaces to fit this many
    // pixels. Owners write it directly and then call ClearCachedFontSizes.
    std::int16_t fWrapWidth = 0;

private:
    PFont* fFont = nullptr; // one reference; null only when no face exists
    // The font's size at the last change of font or layout.
    float fLaidOutSize = 0;
    // At least one '[' and at least one ']'.
    bool fStyled = false;
    bool fStyledLayoutValid = false;
    bool fPlainLayoutValid = false;
    TArray<parse_info_styled> fRuns{0, 2};
    // Copies of the laid-out extents; a width of 0 or less means none.
    std::int16_t fCachedWidth = 0;
    std::int16_t fCachedHeight = 0;
    std::uint16_t fLaidOutWidth = 0;
    std::uint16_t fLaidOutHeight = 0;

    // Styled layout (ParseTextStyled, RenderStyled): further private fields
    // and helpers go below this line.

    // The shortening from the end of a wrapped text whose kept tags draw
    // nothing: candidate k (count of them) is the text before byte at[k],
    // the tags between the characters removed after it (at[j], length[j]
    // for j from k down to 1; at[0] is the last character, dropped with all
    // after it), then "...". Answers the first k from `first` on that lays
    // out no wider than maxWidth, -1 when none does, or -2 for a text this
    // cannot answer for (the caller then lays every candidate out). One
    // layout of the text in all, then a fixed cost per candidate: only the
    // end of the candidate's last word and the dots differ from the text.
    int FirstWrappedCutThatFits(const int* at, const int* length, int count, int first,
                                int maxWidth);

    // The last layout stopped at kMaxRuns runs.
    bool fLayoutCut = false;
};
