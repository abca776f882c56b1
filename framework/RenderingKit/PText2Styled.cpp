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
#include "framework/RenderingKit/PUnicodeText.h"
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
constexpr long long kMostStyledExtent = 0xFFFF;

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

// Where the scanner stood with no text pending: at the start, and after
// every tag, line break and (when wrapping) run of spaces. Filled when a
// ScanRuns caller asks for it.
struct ScanPoint {
    int at = 0;    // the byte scanning goes on from
    int runs = 0;  // runs made before it
    int style = 0; // index into ScanTrace::styles
    bool startsLine = false;
};

struct ScanStyle {
    float sizeFactor = 1;
    std::uint8_t styleFlags = 0;
    FontName name;
};

struct ScanTrace {
    std::vector<ScanPoint> points;
    std::vector<ScanStyle> styles;
    // Every tag ended at a ']'.
    bool tagsEndAtBrackets = true;

    void Note(int at, int runs, const parse_info_styled& model)
    {
        const auto same = [&](const ScanStyle& style) {
            return style.sizeFactor == model.sizeFactor && style.styleFlags == model.styleFlags &&
                   std::memcmp(style.name.bytes, model.fontName, sizeof model.fontName) == 0;
        };
        int index = points.empty() ? -1 : points.back().style;
        if (index < 0 || !same(styles[static_cast<size_t>(index)])) {
            // A few recent styles are looked at, enough for the usual
            // alternation of a handful; a repeat further back is kept again.
            index = -1;
            for (size_t i = styles.size(); i > 0 && i + 8 > styles.size() && index < 0; i--)
                if (same(styles[i - 1]))
                    index = static_cast<int>(i) - 1;
            if (index < 0) {
                ScanStyle style;
                style.sizeFactor = model.sizeFactor;
                style.styleFlags = model.styleFlags;
                std::memcpy(style.name.bytes, model.fontName, sizeof model.fontName);
                styles.push_back(style);
                index = static_cast<int>(styles.size()) - 1;
            }
        }
        points.push_back({at, runs, index, model.startsLine != 0});
    }
};

// Step 1: the text into runs. Every run is a copy of the template with its
// own start and length. Scanning stops at PText2::kMaxRuns runs; true when
// text was left over then.
bool ScanRuns(const char* text, int length, bool wrapping, TArray<parse_info_styled>& runs,
              ScanTrace* trace = nullptr)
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
    if (trace != nullptr)
        trace->Note(0, runs.CountItems(), model);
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
            if (trace != nullptr)
                trace->Note(at, runs.CountItems(), model);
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
            if (trace != nullptr)
                trace->Note(at, runs.CountItems(), model);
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
        if (trace != nullptr && text[at - 1] != ']')
            trace->tagsEndAtBrackets = false;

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
        if (trace != nullptr)
            trace->Note(at, runs.CountItems(), model);
    }
    emit(at);
    return full;
}

bool IsTab(const parse_info_styled& run)
{
    return run.kind == parse_info_styled::kTabStopDefinition ||
           run.kind == parse_info_styled::kMoveToTabStop;
}

// The font of a run of the given size factor, style flags and font name: one
// reference, or null.
PFont* FontForStyle(float sizeFactor, std::uint8_t styleFlags, const char* fontName,
                    PFont* textFont, PFontEngine* engine)
{
    if (sizeFactor == 1 && fontName[0] == '\0' && styleFlags == 0)
        return textFont != nullptr ? textFont->Acquire() : nullptr;
    const float textSize =
        textFont != nullptr ? textFont->Size() : float(engine->GetSystemFontHeight());
    const char* family = fontName[0] != '\0'   ? fontName
                         : textFont != nullptr ? textFont->Family().String()
                                               : "system";
    float size = sizeFactor == 1 ? textSize : sizeFactor < 0 ? -sizeFactor : sizeFactor * textSize;
    size = std::clamp(size, -kMaxRunFontSize, kMaxRunFontSize);
    return engine->GetFont(family, FontStyleForFlags(styleFlags), size, 0);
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
    for (parse_info_styled& run : runs) {
        const auto same = std::find_if(made.begin(), made.end(), [&](const Made& m) {
            return m.factor == run.sizeFactor && m.flags == run.styleFlags &&
                   std::strcmp(m.name, run.fontName) == 0;
        });
        if (same != made.end()) {
            run.font = same->font != nullptr ? same->font->Acquire() : nullptr;
            continue;
        }
        run.font = FontForStyle(run.sizeFactor, run.styleFlags, run.fontName, textFont, engine);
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

// Where placing stood after a run: the x its line reached and the widest x
// of all lines so far.
struct PlacedSoFar {
    long long x = 0;
    long long widest = 0;
};

// Step 4: runs into lines and places; returns the laid-out width and height,
// and where placing stood after each run when `after` is given.
void PlaceRuns(TArray<parse_info_styled>& runs, int wrapWidth, long long* width, long long* height,
               std::vector<PlacedSoFar>* after = nullptr)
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
            if (after != nullptr)
                after->push_back({x, widest});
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
    fLaidOutWidth = static_cast<std::uint16_t>(std::clamp(width, 0LL, kMostStyledExtent));
    fLaidOutHeight = static_cast<std::uint16_t>(std::clamp(height, 0LL, kMostStyledExtent));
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

namespace
{

// A style's font and what a candidate's end needs of it.
struct StyleMetrics {
    bool made = false;
    PFont* font = nullptr; // one reference
    std::int32_t ascent = 0;
    std::int32_t dots = 0; // width of "..."
};

} // namespace

int PText2::FirstWrappedCutThatFits(const int* at, const int* length, int count, int first,
                                    int maxWidth)
{
    const char* text = fText.String();
    const int size = fText.Length();
    if (fWrapWidth <= 0 || count < 1 || !UTF8_is_well_formed(text, size))
        return -2;
    PFontEngine* engine = PFontEngine::Default();

    // The text laid out again as ParseTextStyled does (in the runs' storage
    // that layout left), noting where the scanner stood between runs and
    // where placing stood after each run.
    ClearRuns();
    fPlainLayoutValid = false;
    fStyledLayoutValid = false;
    ScanTrace trace;
    fLayoutCut = ScanRuns(text, size, true, fRuns, &trace);
    AssignFonts(fRuns, fFont, engine);
    MeasureRuns(fRuns, text, engine);
    std::vector<PlacedSoFar> placed;
    long long width = 0;
    long long height = 0;
    PlaceRuns(fRuns, fWrapWidth, &width, &height, &placed);
    fLaidOutWidth = static_cast<std::uint16_t>(std::clamp(width, 0LL, kMostStyledExtent));
    fLaidOutHeight = static_cast<std::uint16_t>(std::clamp(height, 0LL, kMostStyledExtent));
    fStyledLayoutValid = true;
    if (fLayoutCut || fRuns.CountItems() > kMaxRuns - 4 || !trace.tagsEndAtBrackets)
        return -2;
    const TArray<parse_info_styled>& runs = fRuns;
    struct ReleaseFonts {
        std::vector<StyleMetrics> styles;
        ~ReleaseFonts()
        {
            for (StyleMetrics& style : styles)
                if (style.font != nullptr)
                    style.font->Release();
        }
    } kept;
    std::vector<StyleMetrics>& metrics = kept.styles;
    metrics.resize(trace.styles.size());

    // The width of the text before each character, counting only the
    // characters of text runs, each in its run's font.
    std::vector<long long> before(static_cast<size_t>(size) + 1, 0);
    {
        long long sum = 0;
        int filled = 0; // before[0, filled] are set
        for (const parse_info_styled& run : runs) {
            if (run.kind != parse_info_styled::kText || run.length <= 0 || run.font == nullptr)
                continue;
            for (; filled < run.start; filled++)
                before[static_cast<size_t>(filled) + 1] = sum;
            long long own = 0;
            for (int p = run.start; p < run.start + run.length;) {
                int end = p + 1;
                while (end < run.start + run.length &&
                       (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                    end++;
                std::int32_t w = 0;
                std::int32_t h = 0;
                engine->GetTextExtents(text + p, end - p, run.font, &w, &h);
                own += w;
                for (; filled < end; filled++)
                    before[static_cast<size_t>(filled) + 1] = sum + own;
                p = end;
            }
            if (own != run.width)
                return -2;
            sum += own;
        }
        for (; filled < size; filled++)
            before[static_cast<size_t>(filled) + 1] = sum;
    }

    auto style = [&](int index) -> const StyleMetrics& {
        StyleMetrics& m = metrics[static_cast<size_t>(index)];
        if (!m.made) {
            const ScanStyle& s = trace.styles[static_cast<size_t>(index)];
            m.made = true;
            m.font = FontForStyle(s.sizeFactor, s.styleFlags, s.name.bytes, fFont, engine);
            if (m.font != nullptr) {
                std::int32_t minusDescent = 0;
                std::int32_t gap = 0;
                m.font->GetHeight(&m.ascent, &minusDescent, &gap);
                std::int32_t h = 0;
                engine->GetTextExtents("...", 3, m.font, &m.dots, &h);
            }
        }
        return m;
    };
    // The last point at or before byte p where no text was pending.
    size_t point = trace.points.size() - 1;
    auto pointAtOrBefore = [&](int p) -> const ScanPoint& {
        while (point > 0 && trace.points[point].at > p)
            point--;
        return trace.points[point];
    };
    const int finalStyle = pointAtOrBefore(at[0]).style;

    const long long wrap = fWrapWidth;
    bool tagsKept = false;
    for (int k = 1; k < first && k < count; k++)
        tagsKept = tagsKept || at[k] + length[k] < at[k - 1];
    for (int k = first; k < count; k++) {
        if (k >= 1)
            tagsKept = tagsKept || at[k] + length[k] < at[k - 1];
        // Candidate k is the text up to `end`, then tags that draw nothing
        // (when tagsKept) but leave the style at the last character's, then
        // the dots. Its runs up to the scanner's last resting point `from`
        // are the text's own; between `from` and `end` lie the start of one
        // word and then perhaps spaces or a line break cut in two.
        const int end = at[k];
        const ScanPoint& from = pointAtOrBefore(end);
        long long x = 0;
        long long widest = 0;
        bool lineStart = from.runs == 0;
        if (from.runs > 0) {
            x = placed[static_cast<size_t>(from.runs) - 1].x;
            widest = placed[static_cast<size_t>(from.runs) - 1].widest;
        }
        auto place = [&](long long runWidth, std::int32_t ascent, bool startsLine,
                         bool spaceFollows) {
            runWidth = std::clamp<long long>(runWidth, INT32_MIN, INT32_MAX);
            if (!lineStart && (startsLine || (x > 0 && x + runWidth > wrap)))
                x = 0;
            lineStart = false;
            x += runWidth;
            if (spaceFollows)
                x = static_cast<long long>(double(x) + std::floor(float(ascent) * 0.35f));
            widest = std::max(widest, x);
        };
        const StyleMetrics& word = style(from.style);
        const StyleMetrics& dots = tagsKept ? style(finalStyle) : word;
        const char last = end > from.at ? text[end - 1] : '\0';
        if (last == '\r' || last == '\n') {
            const int wordEnd = end - 1;
            if (wordEnd > from.at || from.startsLine)
                place(before[static_cast<size_t>(wordEnd)] - before[static_cast<size_t>(from.at)],
                      word.ascent, from.startsLine, false);
            place(dots.dots, dots.ascent, true, false);
        } else if (last == ' ') {
            // The spaces cut off count nothing in `before`.
            place(before[static_cast<size_t>(end)] - before[static_cast<size_t>(from.at)],
                  word.ascent, from.startsLine, true);
            place(dots.dots, dots.ascent, false, false);
        } else {
            const long long wordWidth =
                before[static_cast<size_t>(end)] - before[static_cast<size_t>(from.at)];
            if (!tagsKept) {
                place(wordWidth + word.dots, word.ascent, from.startsLine, false);
            } else {
                bool startsLine = from.startsLine;
                if (end > from.at) {
                    place(wordWidth, word.ascent, startsLine, false);
                    startsLine = false;
                }
                place(dots.dots, dots.ascent, startsLine, false);
            }
        }
        if (std::min<long long>(widest, kMostStyledExtent) <= maxWidth)
            return k;
    }
    return -1;
}
