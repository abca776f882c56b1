#include "framework/RenderingKit/PText2.h"

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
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
    // without kerning), so each character is measured once and the candidate
    // widths come from running sums.
    std::vector<int> starts;
    std::vector<long long> before; // width of the text before each start
    long long total = 0;
    for (int at = 0; at < length;) {
        int end = at + 1;
        while (end < length && IsContinuationByte(text[static_cast<size_t>(end)]))
            end++;
        starts.push_back(at);
        before.push_back(total);
        total += MeasureBytes(at, end - at);
        at = end;
    }
    if (total <= maxWidth)
        return;
    std::int32_t dots = 0;
    std::int32_t ignored = 0;
    PFontEngine::Default()->GetTextExtents(kEllipsis, kEllipsisLength, fFont, &dots, &ignored);
    ForgetLayout();

    const int characters = static_cast<int>(starts.size());
    if (fromStart) {
        // The first cut from the front whose tail fits after the dots; else
        // only the dots remain.
        int cut = length;
        for (int i = 1; i < characters; i++)
            if (dots + (total - before[static_cast<size_t>(i)]) <= maxWidth) {
                cut = starts[static_cast<size_t>(i)];
                break;
            }
        fText = (kEllipsis + text.substr(static_cast<size_t>(cut))).c_str();
        return;
    }
    // The longest head that fits before the dots, keeping at least the first
    // character (none of a one-character text).
    int keep = characters > 1 ? starts[1] : 0;
    for (int i = characters - 1; i >= 2; i--)
        if (dots + before[static_cast<size_t>(i)] <= maxWidth) {
            keep = starts[static_cast<size_t>(i)];
            break;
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

} // namespace

void PText2::LimitStringWidthStyled(int maxWidth, int fromStart)
{
    if (!fStyled || maxWidth < 1)
        return;
    ParseTextStyled();
    if (fLaidOutWidth <= maxWidth)
        return;
    std::string text = fText.String();
    const int steps = static_cast<int>(text.size()) - 2;
    auto relayout = [&] {
        fText = text.c_str();
        ForgetLayout();
        ParseTextStyled();
        return fLaidOutWidth <= maxWidth;
    };

    if (fromStart == 0) {
        int p = CharacterBefore(text, static_cast<int>(text.size()) - 1);
        if (p < 0)
            return;
        // The dots alone are not measured: the shortening goes on at least
        // one character further.
        text.replace(static_cast<size_t>(p), std::string::npos, kEllipsis);
        fText = text.c_str();
        ForgetLayout();
        for (int step = 0; step < steps; step++) {
            p = CharacterBefore(text, p - 1);
            if (p <= 0)
                return;
            text.erase(static_cast<size_t>(p), static_cast<size_t>(CharacterLength(text, p)));
            if (relayout())
                return;
        }
        return;
    }

    // From the start: the leading tags stay (they set the style of what
    // follows); the characters after them give way to the dots one by one.
    int p = CharacterAfter(text, 0);
    if (p >= static_cast<int>(text.size()))
        return;
    text.replace(static_cast<size_t>(p), static_cast<size_t>(CharacterLength(text, p)), kEllipsis);
    if (relayout())
        return;
    for (int step = 0; step < steps; step++) {
        const int next = CharacterAfter(text, p + kEllipsisLength);
        if (next >= static_cast<int>(text.size()))
            return;
        text.erase(static_cast<size_t>(next), static_cast<size_t>(CharacterLength(text, next)));
        if (relayout())
            return;
    }
}
