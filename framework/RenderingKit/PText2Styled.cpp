// The styled layout of PText2: the bracket mark-up (PTextMarkup.h), inline
// icons and embedded images and elements (PTextEmbeds.h), numbered tab stops
// and wrapping at a width.

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PFontStyle.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PTextEmbeds.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Opening tags deeper than this are ignored (and so are as many closing
// tags), so a text cannot make the parser's stacks grow; the interface's
// texts nest two or three deep.
constexpr int kMaxMarkupNesting = 32;
constexpr int kTabStops = 10;
// The largest font size a run may ask for, in points or pixels; see the size
// tags in PTextMarkup.cpp.
constexpr float kMaxRunFontSize = 256;
// Laid-out extents live in 16-bit fields.
constexpr long long kMostExtent = 0xFFFF;

PFontStyle FontStyleForFlags(std::uint8_t flags)
{
    static constexpr PFontStyle kStyles[8] = {kFontBold,   kFontItalic, kFontUnderline,
                                              kFontMedium, kFontLight,  kFontCondensed,
                                              kFontBlack,  kFontThin};
    PFontStyle style = 0;
    for (int bit = 0; bit < 8; bit++)
        if ((flags & (1u << bit)) != 0)
            style |= kStyles[bit];
    return style;
}

struct FontName {
    char bytes[parse_info_styled::kFontNameSize] = {};
};

// A font tag's name, cut to what the run's field holds without splitting a
// UTF-8 sequence.
FontName MakeFontName(const char* name, int length)
{
    FontName result;
    int kept = std::min(length, parse_info_styled::kFontNameSize - 1);
    if (kept < length)
        while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
            kept--;
    std::memcpy(result.bytes, name, static_cast<size_t>(kept));
    return result;
}

// The value in effect (the initial one at the bottom) and at most
// kMaxMarkupNesting pushed values. Pushes beyond that change nothing, and the
// same number of pops change nothing either, so tags stay paired.
template <typename T> class MarkupStack
{
public:
    explicit MarkupStack(T initial) : fInitial(initial) {}

    const T& Push(const T& value)
    {
        if (fDepth == kMaxMarkupNesting)
            fIgnored++;
        else
            fValues[fDepth++] = value;
        return Top();
    }
    const T& Pop()
    {
        if (fIgnored > 0)
            fIgnored--;
        else if (fDepth > 0)
            fDepth--;
        return Top();
    }
    const T& Top() const { return fDepth > 0 ? fValues[fDepth - 1] : fInitial; }

private:
    T fInitial;
    T fValues[kMaxMarkupNesting];
    int fDepth = 0;
    long long fIgnored = 0;
};

// Step 1: the text into runs. Every run is a copy of the template with its
// own start and length. Scanning stops at PText2::kMaxRuns runs; true when
// text was left over then.
bool ScanRuns(const char* text, int length, bool wrapping, TArray<parse_info_styled>& runs)
{
    parse_info_styled model;
    int styleCounts[8] = {};
    MarkupStack<std::uint32_t> colors(0);
    MarkupStack<float> factors(1);
    MarkupStack<FontName> names(FontName{});

    int start = 0;
    bool full = false;
    auto append = [&](parse_info_styled run) {
        if (runs.CountItems() >= PText2::kMaxRuns) {
            full = true;
            return;
        }
        runs.AddItem(run);
        model.startsLine = 0;
    };
    auto emit = [&](int end) {
        if (end - start <= 0)
            return;
        parse_info_styled run = model;
        run.start = start;
        run.length = end - start;
        append(run);
    };

    int at = 0;
    while (!full && at < length && text[at] != '\0') {
        const char c = text[at];
        if (c == '\r' || c == '\n') {
            if (at - start > 0 || model.startsLine != 0) {
                parse_info_styled run = model;
                run.start = start;
                run.length = at - start;
                append(run);
            }
            model.startsLine = 1;
            const char next = at + 1 < length ? text[at + 1] : '\0';
            at += (next == '\r' || next == '\n') && next != c ? 2 : 1;
            start = at;
            continue;
        }
        if (c == ' ' && wrapping) {
            parse_info_styled run = model;
            run.start = start;
            run.length = at - start;
            run.spaceFollows = 1;
            append(run);
            while (at < length && text[at] == ' ')
                at++;
            model.startsLine = 0;
            model.spaceFollows = 0;
            start = at;
            continue;
        }
        PTextMarkupTag tag;
        const int tagLength = c == '[' ? p_scan_text_markup_tag(text, length, at, &tag) : 0;
        if (tagLength <= 0) {
            at++;
            continue;
        }
        emit(at);
        at += tagLength;
        start = at;

        parse_info_styled embedded = model;
        embedded.start = at;
        embedded.length = 0;
        switch (tag.kind) {
        case PTextMarkupTag::kStyleOn: {
            const int index = std::countr_zero(static_cast<unsigned>(tag.styleFlag));
            model.styleFlags |= tag.styleFlag;
            styleCounts[index]++;
            break;
        }
        case PTextMarkupTag::kStyleOff: {
            // A style opened twice stays on after one closing tag.
            const int index = std::countr_zero(static_cast<unsigned>(tag.styleFlag));
            if (styleCounts[index] < 2)
                model.styleFlags &= static_cast<std::uint8_t>(~tag.styleFlag);
            if (styleCounts[index] > INT_MIN)
                styleCounts[index]--;
            break;
        }
        case PTextMarkupTag::kColor:
            model.color = colors.Push(tag.color);
            break;
        case PTextMarkupTag::kColorEnd:
            model.color = colors.Pop();
            break;
        case PTextMarkupTag::kSize:
            model.sizeFactor = factors.Push(tag.factor);
            break;
        case PTextMarkupTag::kSizeEnd:
            model.sizeFactor = factors.Pop();
            break;
        case PTextMarkupTag::kFont:
            std::memcpy(model.fontName, names.Push(MakeFontName(tag.name, tag.nameLength)).bytes,
                        sizeof model.fontName);
            break;
        case PTextMarkupTag::kFontEnd:
            std::memcpy(model.fontName, names.Pop().bytes, sizeof model.fontName);
            break;
        case PTextMarkupTag::kIcon:
            embedded.kind = parse_info_styled::kIcon;
            embedded.iconCode = tag.iconCode;
            embedded.iconScale = tag.iconScale;
            append(embedded);
            break;
        case PTextMarkupTag::kTabStopDefinition:
        case PTextMarkupTag::kMoveToTabStop:
            embedded.kind = tag.kind == PTextMarkupTag::kTabStopDefinition
                                ? parse_info_styled::kTabStopDefinition
                                : parse_info_styled::kMoveToTabStop;
            embedded.y = tag.tabStop;
            append(embedded);
            break;
        case PTextMarkupTag::kImage:
            embedded.kind = parse_info_styled::kPixelBuffer;
            embedded.embedHandle = tag.handle;
            append(embedded);
            break;
        case PTextMarkupTag::kElement:
            embedded.kind = parse_info_styled::kElement;
            embedded.embedHandle = tag.handle;
            embedded.alignment = tag.alignment;
            append(embedded);
            break;
        }
    }
    emit(at);
    return full;
}

bool IsTab(const parse_info_styled& run)
{
    return run.kind == parse_info_styled::kTabStopDefinition ||
           run.kind == parse_info_styled::kMoveToTabStop;
}

// Step 2: each run's font; runs of equal size, style and family share one.
void AssignFonts(TArray<parse_info_styled>& runs, PFont* textFont, PFontEngine* engine)
{
    struct Made {
        float factor;
        std::uint8_t flags;
        const char* name;
        PFont* font;
    };
    std::vector<Made> made;
    const float textSize =
        textFont != nullptr ? textFont->Size() : float(engine->GetSystemFontHeight());
    for (parse_info_styled& run : runs) {
        const auto same = std::find_if(made.begin(), made.end(), [&](const Made& m) {
            return m.factor == run.sizeFactor && m.flags == run.styleFlags &&
                   std::strcmp(m.name, run.fontName) == 0;
        });
        if (same != made.end()) {
            run.font = same->font != nullptr ? same->font->Acquire() : nullptr;
            continue;
        }
        if (run.sizeFactor == 1 && run.fontName[0] == '\0' && run.styleFlags == 0) {
            run.font = textFont != nullptr ? textFont->Acquire() : nullptr;
        } else {
            const char* family = run.fontName[0] != '\0' ? run.fontName
                                 : textFont != nullptr   ? textFont->Family().String()
                                                         : "system";
            float size = run.sizeFactor == 1  ? textSize
                         : run.sizeFactor < 0 ? -run.sizeFactor
                                              : run.sizeFactor * textSize;
            size = std::clamp(size, -kMaxRunFontSize, kMaxRunFontSize);
            run.font = engine->GetFont(family, FontStyleForFlags(run.styleFlags), size, 0);
        }
        made.push_back({run.sizeFactor, run.styleFlags, run.fontName, run.font});
    }
}

// Step 3: metrics and sizes. The descent is kept positive (pixels below the
// baseline).
void MeasureRuns(TArray<parse_info_styled>& runs, const char* text, PFontEngine* engine)
{
    for (parse_info_styled& run : runs) {
        std::int32_t minusDescent = 0;
        if (run.font != nullptr)
            run.font->GetHeight(&run.ascent, &minusDescent, &run.gap);
        run.descent = -minusDescent;
        run.width = 0;
        run.height = 0;
        switch (run.kind) {
        case parse_info_styled::kIcon:
            run.height = run.ascent + run.descent;
            run.width = static_cast<std::int32_t>(float(run.height) * run.iconScale);
            break;
        case parse_info_styled::kPixelBuffer:
            p_text_image_size(run.embedHandle, &run.width, &run.height);
            break;
        case parse_info_styled::kElement:
            p_text_element_size(run.embedHandle, &run.width, &run.height);
            break;
        case parse_info_styled::kText:
            if (run.length > 0 && run.font != nullptr)
                engine->GetTextExtents(text + run.start, run.length, run.font, &run.width,
                                       &run.height);
            break;
        default:
            break;
        }
    }
}

struct Extent {
    int above = 0;
    int below = 0;
    int gap = 0;
};

Extent VerticalExtent(const parse_info_styled& run)
{
    Extent e;
    if (run.kind == parse_info_styled::kPixelBuffer) {
        e.above = run.height;
    } else if (run.kind == parse_info_styled::kElement && run.alignment < 0) {
        e.above = std::max(0, run.height - run.descent);
        e.below = std::max(0, run.descent);
    } else if (run.kind == parse_info_styled::kElement) {
        const int middle = (run.height - (run.ascent + run.descent)) >> 1;
        e.above = std::max(0, run.ascent + middle);
        e.below = std::max(0, run.descent + middle);
    } else {
        e.above = std::max(0, run.ascent);
        e.below = std::max(0, run.descent);
        e.gap = std::max(0, run.gap);
    }
    return e;
}

std::int32_t ClampToInt32(long long value)
{
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Step 4: runs into lines and places; returns the laid-out width and height.
void PlaceRuns(TArray<parse_info_styled>& runs, int wrapWidth, long long* width, long long* height)
{
    long long stops[kTabStops] = {};
    long long top = 0;
    long long widest = 0;
    int lastGap = 0;
    const int count = runs.CountItems();
    for (int first = 0; first < count;) {
        long long x = 0;
        int end = first;
        for (; end < count; end++) {
            parse_info_styled& run = runs[end];
            const bool atLineStart = end == first;
            if (!atLineStart &&
                (run.startsLine != 0 || (wrapWidth > 0 && x > 0 && x + run.width > wrapWidth)))
                break;
            if (IsTab(run)) {
                const int stop = std::clamp(run.y, 0, kTabStops - 1);
                if (run.kind == parse_info_styled::kTabStopDefinition)
                    stops[stop] = atLineStart ? 0 : x;
                else
                    x = atLineStart ? std::max(0LL, stops[stop]) : std::max(x, stops[stop]);
            } else {
                run.x = ClampToInt32(x);
                x += run.width;
                if (run.spaceFollows != 0)
                    x = static_cast<long long>(double(x) + std::floor(float(run.ascent) * 0.35f));
            }
            widest = std::max(widest, x);
        }
        Extent line;
        for (int i = first; i < end; i++) {
            const Extent e = VerticalExtent(runs[i]);
            line.above = std::max(line.above, e.above);
            line.below = std::max(line.below, e.below);
            line.gap = std::max(line.gap, e.gap);
        }
        for (int i = first; i < end; i++) {
            runs[i].lineAscent = line.above;
            if (!IsTab(runs[i]))
                runs[i].y = ClampToInt32(top);
        }
        top += static_cast<long long>(line.above) + line.below + line.gap;
        lastGap = line.gap;
        first = end;
    }
    *width = widest;
    *height = count > 0 ? top - lastGap : 0;
}

} // namespace

void PText2::ParseTextStyled()
{
    CheckForFontSizeChange();
    if (fStyledLayoutValid)
        return;
    ClearRuns();
    fPlainLayoutValid = false;
    PFontEngine* engine = PFontEngine::Default();
    const char* text = fText.String();
    const int length = fText.Length();
    fLayoutCut = ScanRuns(text, length, fWrapWidth > 0, fRuns);
    AssignFonts(fRuns, fFont, engine);
    MeasureRuns(fRuns, text, engine);
    long long width = 0;
    long long height = 0;
    PlaceRuns(fRuns, fWrapWidth, &width, &height);
    fLaidOutWidth = static_cast<std::uint16_t>(std::clamp(width, 0LL, kMostExtent));
    fLaidOutHeight = static_cast<std::uint16_t>(std::clamp(height, 0LL, kMostExtent));
    fStyledLayoutValid = true;
}

void PText2::RenderStyled(PBufferWindow* target, PPoint origin, int)
{
    ParseTextStyled();
    if (target == nullptr || fRuns.IsEmpty())
        return;
    PFontEngine* engine = PFontEngine::Default();
    AutoLock lock(&engine->MeasureLock());
    if (!lock.IsLocked())
        return;
    long long originX = 0;
    long long originY = 0;
    if (!DrawingOrigin(origin, &originX, &originY))
        return;
    const char* text = fText.String();
    for (const parse_info_styled& run : fRuns) {
        // The top of the run's glyphs (and icon) lies this far below the
        // line's top: runs of different sizes share the line's baseline,
        // lineAscent below the line's top.
        const int glyphOffset = run.lineAscent - run.ascent;
        const std::uint32_t color = run.color != 0 ? run.color : fColor;
        switch (run.kind) {
        case parse_info_styled::kPixelBuffer:
            p_draw_text_image(run.embedHandle, target, origin.x + float(run.x),
                              origin.y + float(run.y));
            break;
        case parse_info_styled::kElement: {
            const long long top =
                run.alignment < 0
                    ? static_cast<long long>(run.y) + run.lineAscent + run.descent - run.height
                    : static_cast<long long>(run.y) + run.lineAscent - run.ascent +
                          ((run.ascent + run.descent) >> 1) - (run.height >> 1);
            p_draw_text_element(run.embedHandle, target,
                                PPoint(origin.x + float(run.x), origin.y + float(top)));
            break;
        }
        case parse_info_styled::kIcon: {
            PBufferWindow icon;
            if (run.iconCode == 0 ||
                p_text_icon(run.iconCode, color, run.ascent + run.descent, &icon) != 0)
                break;
            const float left = origin.x + float(run.x);
            const float top = origin.y + float(run.y) + float(glyphOffset);
            const PRect place(left, top, left + float(icon.BufferWidth()),
                              top + float(icon.BufferHeight()));
            p_copy_image_fast(*target, icon, place, kCopyModeBlend);
            break;
        }
        case parse_info_styled::kText: {
            const long long x = originX + run.x;
            const long long top = originY + run.y + glyphOffset;
            if (run.length > 0 && run.font != nullptr && x >= INT32_MIN && x <= INT32_MAX &&
                top >= INT32_MIN && top <= INT32_MAX)
                engine->RenderTextUsingFont(text + run.start, run.length, run.font, run.width,
                                            run.height, color, target, static_cast<std::int32_t>(x),
                                            static_cast<std::int32_t>(top));
            break;
        }
        default:
            break;
        }
    }
}
