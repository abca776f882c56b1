#include "framework/RenderingKit/PText2.h"

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr char kEllipsis[] = "...";
constexpr int kEllipsisLength = 3;

// Laid-out extents live in 16-bit fields.
constexpr int kMostExtent = 0xFFFF;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsRotatedSideways(const PFont* font)
{
    const std::int32_t rotation = font != nullptr ? font->Rotation() : 0;
    return rotation == 90 || rotation == 270;
}

std::uint16_t ClampExtent(long long value)
{
    return static_cast<std::uint16_t>(std::clamp<long long>(value, 0, kMostExtent));
}

} // namespace

PText2::PText2(const char* text, PFont* font, std::uint32_t color) : fColor(color)
{
    AdoptFont(font);
    SetText(text);
}

PText2::PText2(const PString& text, PFont* font, std::uint32_t color) : fColor(color)
{
    AdoptFont(font);
    SetText(text);
}

PText2::PText2(const PText2& other) : fText(other.fText), fColor(other.fColor)
{
    AdoptFont(other.fFont);
    fStyled = HoldsMarkup(fText.String());
}

PText2::~PText2()
{
    ClearRuns();
    if (fFont != nullptr)
        fFont->Release();
}

bool PText2::HoldsMarkup(const char* text)
{
    return std::strchr(text, '[') != nullptr && std::strchr(text, ']') != nullptr;
}

void PText2::AdoptFont(PFont* font)
{
    PFont* adopted = font != nullptr ? font->Acquire() : PFontEngine::Default()->GetSystemFont();
    if (fFont != nullptr)
        fFont->Release();
    fFont = adopted;
    fLaidOutSize = fFont != nullptr ? fFont->Size() : 0;
}

void PText2::ForgetLayout()
{
    fStyledLayoutValid = false;
    fPlainLayoutValid = false;
    fCachedWidth = 0;
    fCachedHeight = 0;
}

void PText2::ClearRuns()
{
    for (parse_info_styled& run : fRuns)
        if (run.font != nullptr) {
            run.font->Release();
            run.font = nullptr;
        }
    fRuns.SetCount(0);
}

void PText2::SetText(const char* text)
{
    if (text == nullptr)
        text = "";
    if (std::strcmp(text, fText.String()) == 0)
        return;
    fText = text;
    ForgetLayout();
    fStyled = HoldsMarkup(fText.String());
}

void PText2::SetText(const PString& text)
{
    fText = text;
    ForgetLayout();
    fStyled = HoldsMarkup(fText.String());
}

void PText2::SetFont(PFont* font)
{
    ForgetLayout();
    AdoptFont(font);
}

std::int32_t PText2::Rotation() const
{
    return fFont != nullptr ? fFont->Rotation() : 0;
}

void PText2::ClearCachedFontSizes()
{
    ForgetLayout();
}

void PText2::SetCode(int)
{
    ForgetLayout();
}

void PText2::CheckForFontSizeChange()
{
    if (fFont == nullptr || fFont->Size() == fLaidOutSize)
        return;
    ForgetLayout();
    fLaidOutSize = fFont->Size();
}

void PText2::CachedExtents(int* width, int* height)
{
    CheckForFontSizeChange();
    if (fCachedWidth <= 0) {
        ParseText();
        // Extents beyond the 16-bit signed range are answered but not cached.
        if (fLaidOutWidth <= INT16_MAX && fLaidOutHeight <= INT16_MAX) {
            fCachedWidth = static_cast<std::int16_t>(fLaidOutWidth);
            fCachedHeight = static_cast<std::int16_t>(fLaidOutHeight);
        }
        *width = fLaidOutWidth;
        *height = fLaidOutHeight;
        return;
    }
    *width = fCachedWidth;
    *height = fCachedHeight;
}

void PText2::GetExtents(int* width, int* height)
{
    int w = 0;
    int h = 0;
    CachedExtents(&w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void PText2::GetExtents(int& width, int& height)
{
    CachedExtents(&width, &height);
}

int PText2::Width()
{
    int w = 0;
    int h = 0;
    CachedExtents(&w, &h);
    return w;
}

int PText2::Height()
{
    int w = 0;
    int h = 0;
    CachedExtents(&w, &h);
    return h;
}

void PText2::GetTransformedExtents(int* width, int* height)
{
    CheckForFontSizeChange();
    int w = 0;
    int h = 0;
    if (fStyled) {
        ParseTextStyled();
        w = fLaidOutWidth;
        h = fLaidOutHeight;
    } else {
        CachedExtents(&w, &h);
        if (IsRotatedSideways(fFont))
            std::swap(w, h);
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

int PText2::MeasureBytes(int start, int length) const
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    PFontEngine::Default()->GetTextExtents(fText.String() + start, length, fFont, &width, &height);
    return width;
}

void PText2::ParseText()
{
    CheckForFontSizeChange();
    if (fStyled || fWrapWidth > 0) {
        ParseTextStyled();
        return;
    }
    if (fPlainLayoutValid)
        return;
    ClearRuns();
    fLaidOutWidth = 0;
    fLaidOutHeight = 0;
    fLayoutCut = false;

    std::int32_t ascent = 0;
    std::int32_t minusDescent = 0;
    std::int32_t gap = 0;
    if (fFont != nullptr)
        fFont->GetHeight(&ascent, &minusDescent, &gap);
    const long long step = static_cast<long long>(ascent) - minusDescent + gap;
    const bool sideways = IsRotatedSideways(fFont);

    const char* text = fText.String();
    const int length = fText.Length();
    PFontEngine* engine = PFontEngine::Default();
    long long widest = 0;
    int lines = 0;
    for (int at = 0; at < length;) {
        if (lines >= kMaxRuns) {
            fLayoutCut = true;
            break;
        }
        int end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            end++;
        parse_info_styled line;
        line.y = static_cast<std::int32_t>(std::clamp<long long>(lines * step, 0, INT32_MAX));
        line.start = at;
        line.length = end - at;
        if (fFont != nullptr)
            engine->GetTextExtents(text + at, line.length, fFont, &line.width, &line.height);
        // The extents reported are the unrotated ones; the records hold the
        // size as drawn.
        widest = std::max<long long>(widest, line.width);
        if (sideways)
            std::swap(line.width, line.height);
        fRuns.AddItem(line);
        lines++;
        while (end < length && (text[end] == '\r' || text[end] == '\n'))
            end++;
        at = end;
    }
    fLaidOutWidth = ClampExtent(widest);
    fLaidOutHeight = lines > 0 ? ClampExtent(lines * step - gap) : 0;
    fPlainLayoutValid = true;
}

bool PText2::DrawingOrigin(PPoint origin, long long* x, long long* y)
{
    constexpr float kLimit = 2147483648.0f;
    if (!(std::fabs(origin.x) < kLimit) || !(std::fabs(origin.y) < kLimit))
        return false;
    *x = static_cast<long long>(origin.x);
    *y = static_cast<long long>(origin.y);
    return true;
}

void PText2::Render(PBufferWindow* target, PPoint origin, int mode)
{
    CheckForFontSizeChange();
    // Runs of the styled layout (mark-up or wrapping) carry their own fonts,
    // colours and baselines.
    if (fStyled || fWrapWidth > 0) {
        RenderStyled(target, origin, mode);
        return;
    }
    ParseText();
    if (target == nullptr || fFont == nullptr || fRuns.IsEmpty())
        return;
    PFontEngine* engine = PFontEngine::Default();
    AutoLock lock(&engine->MeasureLock());
    if (!lock.IsLocked())
        return;
    long long originX = 0;
    long long originY = 0;
    if (!DrawingOrigin(origin, &originX, &originY))
        return;
    const bool sideways = IsRotatedSideways(fFont);
    const char* text = fText.String();
    for (const parse_info_styled& line : fRuns) {
        const long long x = originX + line.x;
        const long long y = originY + line.y;
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            continue;
        // Glyphs are drawn upright, so the run covers its unrotated box.
        std::int32_t width = line.width;
        std::int32_t height = line.height;
        if (sideways)
            std::swap(width, height);
        engine->RenderTextUsingFont(text + line.start, line.length, fFont, width, height, fColor,
                                    target, static_cast<std::int32_t>(x),
                                    static_cast<std::int32_t>(y));
    }
}

parse_info_styled* PText2::GetParseInfoForOffset(int offset)
{
    ParseText();
    if (fRuns.IsEmpty())
        return nullptr;
    for (parse_info_styled& run : fRuns)
        if (run.start <= offset && offset - run.start < run.length)
            return &run;
    return &fRuns[0];
}

void PText2::LimitStringWidth(int maxWidth, int fromStart, bool styledToo)
{
    if (maxWidth < 1)
        return;
    if (styledToo && fStyled) {
        LimitStringWidthStyled(maxWidth, fromStart);
        return;
    }
    if (fText.IsEmpty() || fFont == nullptr)
        return;
    ShortenPlain(maxWidth, fromStart != 0);
}

void PText2::ShortenPlain(int maxWidth, bool fromStart)
{
    const std::string text = fText.String();
    const int length = static_cast<int>(text.size());
    // The text is cut only where a character starts, so that no UTF-8
    // sequence is split. Widths add up character by character (advances
    // without kerning), so each character is measured on its own, and the
    // widths of heads and tails only grow with their length: the cut is
    // found by walking in from the end that stays, as far as it fits.
    auto characterEnd = [&](int at) {
        int end = at + 1;
        while (end < length && IsContinuationByte(text[static_cast<size_t>(end)]))
            end++;
        return end;
    };
    long long total = 0;
    int characters = 0;
    for (int at = 0; at < length; characters++) {
        const int end = characterEnd(at);
        total += MeasureBytes(at, end - at);
        at = end;
    }
    if (total <= maxWidth)
        return;
    std::int32_t dots = 0;
    std::int32_t ignored = 0;
    PFontEngine::Default()->GetTextExtents(kEllipsis, kEllipsisLength, fFont, &dots, &ignored);
    ForgetLayout();

    if (fromStart) {
        // The first cut from the front whose tail fits after the dots; else
        // only the dots remain.
        int cut = length;
        long long tail = 0;
        for (int at = length, index = characters - 1; index >= 1; index--) {
            int start = at - 1;
            while (start > 0 && IsContinuationByte(text[static_cast<size_t>(start)]))
                start--;
            tail += MeasureBytes(start, at - start);
            if (dots + tail > maxWidth)
                break;
            cut = start;
            at = start;
        }
        fText = (kEllipsis + text.substr(static_cast<size_t>(cut))).c_str();
        return;
    }
    // The longest head that fits before the dots, keeping at least the first
    // character (none of a one-character text).
    int keep = characters > 1 ? characterEnd(0) : 0;
    long long head = 0;
    for (int at = 0, index = 1; index < characters; index++) {
        const int end = characterEnd(at);
        head += MeasureBytes(at, end - at);
        at = end;
        if (index < 2)
            continue;
        if (dots + head > maxWidth)
            break;
        keep = end;
    }
    fText = (text.substr(0, static_cast<size_t>(keep)) + kEllipsis).c_str();
}

namespace
{

// Steps back from byte p over whole tags ("[...]") and to the start of the
// character there; -1 when nothing but tags lies at or before p.
int CharacterBefore(const std::string& text, int p)
{
    while (p >= 0) {
        if (text[static_cast<size_t>(p)] == ']') {
            const size_t open = text.rfind('[', static_cast<size_t>(p));
            if (open != std::string::npos) {
                p = static_cast<int>(open) - 1;
                continue;
            }
        }
        while (p > 0 && IsContinuationByte(text[static_cast<size_t>(p)]))
            p--;
        return p;
    }
    return -1;
}

// Steps forward from byte p over whole tags to the start of a character;
// the text's length when only tags follow.
int CharacterAfter(const std::string& text, int p)
{
    const int length = static_cast<int>(text.size());
    while (p < length) {
        if (text[static_cast<size_t>(p)] == '[') {
            const size_t close = text.find(']', static_cast<size_t>(p));
            if (close != std::string::npos) {
                p = static_cast<int>(close) + 1;
                continue;
            }
        }
        return p;
    }
    return length;
}

int CharacterLength(const std::string& text, int p)
{
    int end = p + 1;
    while (end < static_cast<int>(text.size()) && IsContinuationByte(text[static_cast<size_t>(end)]))
        end++;
    return end - p;
}

// True when every '[' of the text is closed by a ']' before the next '['.
// Then every tag, and every bracketed text that is not a tag, is a whole
// "[...]" for both CharacterBefore and CharacterAfter: the shortening keeps
// it, and it parses the same whatever is cut around it. An unclosed '[' can
// start a value tag that takes the rest of the text, dots included, so there
// a shorter candidate may lay out wider than a longer one.
bool BracketsAreClosed(const std::string& text)
{
    bool open = false;
    for (const char c : text) {
        if (c == '[') {
            if (open)
                return false;
            open = true;
        } else if (c == ']') {
            open = false;
        }
    }
    return !open;
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The candidates of a shortening, numbered from 0 in the order the
// shortening tries them, and the cheapest way to find the first that fits.
//
// Candidate k+1 is candidate k with one more character removed, so as k
// grows a line of the layout only loses characters: its width never grows
// (tab stops and moves only take the larger of two positions, which keeps
// that order), unless the character removed is a line break, which joins
// two lines, or the text wraps, where a shortened word can move up a line.
// So the candidates fall into stretches between removed line breaks, and
// within a stretch "fits" turns from false to true at most once: its last
// candidate decides whether any of it fits, and a binary search finds the
// first that does. Each probe lays one candidate out: O(n log n) in all for
// a text of one line, where the former removal of one character per layout
// was O(n^2).
//
// Across stretches the last candidates are ordered as well when the kept
// tags draw nothing: the line holding the dots is then the dots and tags
// alone, and the other lines are lines of the original text, fewer of them
// with each stretch. Otherwise every stretch's last candidate is tried in
// turn. Wrapped text and unclosed brackets keep one layout per candidate.
class StyledCutSearch
{
public:
    // `fits` lays candidate k out and says whether it fits.
    StyledCutSearch(int count, std::function<bool(int)> fits) : fCount(count), fFits(std::move(fits))
    {
    }

    // Candidate `k` is the last of its stretch (the next one removes a line
    // break).
    void EndStretchAt(int k) { fEnds.push_back(k); }

    // The first candidate in [first, fCount) that fits, or -1.
    int OneByOne(int first)
    {
        for (int k = first; k < fCount; k++)
            if (fFits(k))
                return k;
        return -1;
    }

    // The first candidate in [first, fCount) that fits, or -1, by stretches.
    int ByStretches(int first, bool endsOrdered)
    {
        if (fCount <= first)
            return -1;
        std::vector<int> ends;
        for (int end : fEnds)
            if (end >= first && end < fCount - 1)
                ends.push_back(end);
        const int lineBreakEnds = static_cast<int>(ends.size());
        ends.push_back(fCount - 1);
        int stretch = -1;
        if (endsOrdered) {
            // The first line-break end that fits; the final stretch's end has
            // other text on its line and is asked apart.
            int low = 0;
            int high = lineBreakEnds;
            while (low < high) {
                const int middle = low + (high - low) / 2;
                if (fFits(ends[static_cast<size_t>(middle)]))
                    high = middle;
                else
                    low = middle + 1;
            }
            if (low < lineBreakEnds || fFits(ends.back()))
                stretch = low;
        } else {
            for (int j = 0; j <= lineBreakEnds && stretch < 0; j++)
                if (fFits(ends[static_cast<size_t>(j)]))
                    stretch = j;
        }
        if (stretch < 0)
            return -1;
        // The stretch's last candidate fits: the first that does lies in it.
        int low = stretch == 0 ? first : ends[static_cast<size_t>(stretch) - 1] + 1;
        int high = ends[static_cast<size_t>(stretch)];
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (fFits(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    }

private:
    int fCount;
    std::function<bool(int)> fFits;
    std::vector<int> fEnds;
};

} // namespace

bool PText2::TagsDrawNothing(const char* tags) const
{
    if (tags[0] == '\0')
        return true;
    PText2 probe(tags, fFont, fColor);
    probe.ParseTextStyled();
    return probe.CountRuns() == 0;
}

void PText2::LimitStringWidthStyled(int maxWidth, int fromStart)
{
    if (!fStyled || maxWidth < 1)
        return;
    ParseTextStyled();
    if (fLaidOutWidth <= maxWidth)
        return;
    const std::string text = fText.String();
    const int size = static_cast<int>(text.size());
    // At most this many characters go after the first.
    const int steps = size - 2;
    // The characters removed, in order, and their lengths; between them lie
    // tags, which stay.
    std::vector<int> at;
    std::vector<int> length;
    std::string kept; // all the tags that stay, for TagsDrawNothing
    std::string candidate;
    std::function<void(int)> build;
    // The first candidate the shortening lays out.
    int first = 0;

    if (fromStart == 0) {
        // From the end: the last character and everything after it give way
        // to the dots (that alone is not measured); then the characters
        // before the dots, one by one, the tags between them staying.
        const int last = CharacterBefore(text, size - 1);
        if (last < 0)
            return;
        at.push_back(last);
        length.push_back(0);
        while (static_cast<int>(at.size()) - 1 < steps) {
            const int p = CharacterBefore(text, at.back() - 1);
            if (p <= 0)
                break;
            at.push_back(p);
            length.push_back(CharacterLength(text, p));
            const int tagsFrom = p + length.back();
            kept.append(text, static_cast<size_t>(tagsFrom),
                        static_cast<size_t>(at[at.size() - 2] - tagsFrom));
        }
        // Candidate k: the text before the k-th character removed, the tags
        // after it up to the last character, the dots.
        build = [&](int k) {
            candidate.assign(text, 0, static_cast<size_t>(at[static_cast<size_t>(k)]));
            for (int j = k; j >= 1; j--) {
                const int from = at[static_cast<size_t>(j)] + length[static_cast<size_t>(j)];
                candidate.append(text, static_cast<size_t>(from),
                                 static_cast<size_t>(at[static_cast<size_t>(j) - 1] - from));
            }
            candidate += kEllipsis;
        };
        first = 1;
    } else {
        // From the start: the leading tags stay (they set the style of what
        // follows); the first character becomes the dots, then the
        // characters after them give way one by one.
        const int p = CharacterAfter(text, 0);
        if (p >= size)
            return;
        at.push_back(p);
        length.push_back(CharacterLength(text, p));
        while (static_cast<int>(at.size()) - 1 < steps) {
            const int from = at.back() + length.back();
            const int next = CharacterAfter(text, from);
            if (next >= size)
                break;
            kept.append(text, static_cast<size_t>(from), static_cast<size_t>(next - from));
            at.push_back(next);
            length.push_back(CharacterLength(text, next));
        }
        build = [&](int k) {
            candidate.assign(text, 0, static_cast<size_t>(at[0]));
            candidate += kEllipsis;
            for (int j = 0; j < k; j++) {
                const int from = at[static_cast<size_t>(j)] + length[static_cast<size_t>(j)];
                candidate.append(text, static_cast<size_t>(from),
                                 static_cast<size_t>(at[static_cast<size_t>(j) + 1] - from));
            }
            const int rest = at[static_cast<size_t>(k)] + length[static_cast<size_t>(k)];
            candidate.append(text, static_cast<size_t>(rest), std::string::npos);
        };
    }

    const int count = static_cast<int>(at.size());
    int laidOut = -1;
    auto fits = [&](int k) {
        build(k);
        fText = candidate.c_str();
        ForgetLayout();
        ParseTextStyled();
        laidOut = k;
        return fLaidOutWidth <= maxWidth;
    };
    StyledCutSearch search(count, fits);
    for (int k = first; k + 1 < count; k++)
        if (IsLineBreak(text[static_cast<size_t>(at[static_cast<size_t>(k) + 1])]))
            search.EndStretchAt(k);
    int found = -1;
    if (!BracketsAreClosed(text)) {
        found = search.OneByOne(first);
    } else if (fWrapWidth > 0) {
        // Wrapping can move a shortened word up a line, so whether a
        // candidate fits is not ordered; each is asked in turn, from one
        // layout of the text where the kept tags allow it.
        found = fromStart == 0 && TagsDrawNothing(kept.c_str())
                    ? FirstWrappedCutThatFits(at.data(), length.data(), count, first, maxWidth)
                    : -2;
        if (found == -2)
            found = search.OneByOne(first);
    } else {
        found = search.ByStretches(first, TagsDrawNothing(kept.c_str()));
    }
    // Nothing fits: the text stays as short as the shortening goes.
    const int result = found >= 0 ? found : count - 1;
    if (result != laidOut) {
        build(result);
        fText = candidate.c_str();
        ForgetLayout();
    }
}
