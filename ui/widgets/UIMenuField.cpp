#include "ui/widgets/UIMenuField.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PUnicodeText.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The length of the valid UTF-8 sequence starting at `text[at]` (of `length`
// bytes), or 0 when none starts there (a stray continuation byte, a
// truncated or overlong sequence, a surrogate or a code point past U+10FFFF).
std::size_t SequenceLength(const unsigned char* text, std::size_t at, std::size_t length)
{
    const unsigned char lead = text[at];
    if (lead < 0x80)
        return 1;
    std::size_t count = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        min = 0x80;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        min = 0x800;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        min = 0x10000;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (length - at < count)
        return 0;
    for (std::size_t i = 1; i < count; i++) {
        const unsigned char next = text[at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return count;
}

// Byte offsets where the characters of `text` start, then its length.
std::vector<std::size_t> CharacterStarts(const char* text, std::size_t length)
{
    std::vector<std::size_t> starts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t at = 0;
    while (at < length) {
        starts.push_back(at);
        const std::size_t count = SequenceLength(bytes, at, length);
        at += count == 0 ? 1 : count;
    }
    starts.push_back(length);
    return starts;
}

int TextWidth(PFont* font, const char* text, std::size_t length)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    PFontEngine::Default()->GetTextExtents(text, int(length), font, &width, &height);
    return width;
}

// Shortening measures each character once and adds the widths up, where
// measuring every candidate cut again was quadratic in the label's length.
// The sums are those GetTextExtents gives for the text cut there: it decodes
// the text in sequences (PUnicodeText.h), and a cut inside a broken sequence
// leaves its start as one replacement sign.

// The end of the sequence that starts at byte p.
std::size_t SequenceEnd(const char* source, std::size_t length, std::size_t p)
{
    const char* at = source + p;
    std::int32_t left = static_cast<std::int32_t>(std::min<std::size_t>(length - p, INT32_MAX));
    (void)GetNextUnicodeChar(&at, &left);
    return std::max(static_cast<std::size_t>(at - source), p + 1);
}

// Width of source[0, starts[i]) for every i.
std::vector<long long> HeadWidths(PFont* font, const char* source, std::size_t length,
                                  const std::vector<std::size_t>& starts)
{
    std::vector<long long> heads(starts.size(), 0);
    long long before = 0;       // width of the sequences before `sequence`
    std::size_t sequence = 0;   // start of the sequence the next cut falls in
    std::size_t sequenceEnd = length > 0 ? SequenceEnd(source, length, 0) : 0;
    for (std::size_t i = 0; i < starts.size(); i++) {
        const std::size_t cut = starts[i];
        while (sequence < length && sequenceEnd <= cut) {
            before += TextWidth(font, source + sequence, sequenceEnd - sequence);
            sequence = sequenceEnd;
            sequenceEnd = sequence < length ? SequenceEnd(source, length, sequence) : sequence;
        }
        const long long part =
            cut > sequence ? TextWidth(font, source + sequence, cut - sequence) : 0;
        heads[i] = std::min<long long>(before + part, INT32_MAX);
    }
    return heads;
}

// Width of source[p, length) for every byte p (and 0 at length).
std::vector<long long> TailWidths(PFont* font, const char* source, std::size_t length)
{
    std::vector<long long> tails(length + 1, 0);
    for (std::size_t p = length; p-- > 0;) {
        const std::size_t end = SequenceEnd(source, length, p);
        tails[p] = TextWidth(font, source + p, end - p) + tails[end];
    }
    for (long long& width : tails)
        width = std::min<long long>(width, INT32_MAX);
    return tails;
}

constexpr char kEllipsis[] = "...";
constexpr char kSelect[] = "Select";

} // namespace

// --- label helpers -----------------------------------------------------------------

PString UIMenuField::ReencodeLabel(const char* label)
{
    if (label == nullptr)
        return PString();
    const auto* bytes = reinterpret_cast<const unsigned char*>(label);
    const std::size_t length = std::strlen(label);
    std::string out;
    out.reserve(length + 8);
    std::size_t at = 0;
    while (at < length) {
        const std::size_t count = SequenceLength(bytes, at, length);
        if (count > 0) {
            out.append(label + at, count);
            at += count;
            continue;
        }
        // A byte that is not part of valid UTF-8: the Latin-1 signs the
        // labels carried get their UTF-8 form; anything else would leave the
        // text invalid, so it shows as the replacement character.
        const unsigned char stray = bytes[at];
        if (stray == 0xA9 || stray == 0xAE || stray == 0xB2) {
            out += char(0xC2);
            out += char(stray);
        } else {
            out += "\xEF\xBF\xBD";
        }
        at++;
    }
    return PString(out);
}

PString UIMenuField::CutAtParenthesis(const PString& text)
{
    const char* s = text.String();
    const char* open = std::strchr(s, '(');
    return open == nullptr ? text : PString(s, int(open - s));
}

PString UIMenuField::CutToBytes(const PString& text, std::size_t maxBytes)
{
    const char* s = text.String();
    const std::size_t length = std::strlen(s);
    if (length <= maxBytes)
        return text;
    std::size_t cut = 0;
    for (std::size_t start : CharacterStarts(s, length)) {
        if (start > maxBytes)
            break;
        cut = start;
    }
    return PString(s, int(cut));
}

bool LimitStringWidth(PText2* text, const char* source, char* out, int outSize, int maxWidth,
                      int keepEnd)
{
    if (out == nullptr || outSize <= 0)
        return false;
    out[0] = '\0';
    if (source == nullptr)
        return false;
    PFont* font = text != nullptr ? text->Font() : nullptr;
    const std::size_t length = std::strlen(source);
    std::string result;
    if (TextWidth(font, source, length) <= maxWidth) {
        result.assign(source, length);
    } else {
        const long long dots = TextWidth(font, kEllipsis, 3);
        const std::vector<std::size_t> starts = CharacterStarts(source, length);
        // starts holds every character start and then the length; cuts are
        // only ever made at these offsets.
        const std::size_t characters = starts.size() - 1;
        if (keepEnd != 0) {
            // Tails of broken UTF-8 are not ordered by length (a sequence cut
            // short is one replacement sign, its stray bytes one each), so
            // the widths are walked from the end as they were measured.
            const std::vector<long long> tails = TailWidths(font, source, length);
            std::size_t tail = length; // start of the longest fitting tail
            for (std::size_t i = characters; i-- > 0;) {
                const std::size_t start = starts[i];
                if (tails[start] + dots > maxWidth)
                    break;
                tail = start;
            }
            result = kEllipsis;
            result.append(source + tail, length - tail);
        } else {
            // Heads only grow with their length: the longest that fits is
            // found by halving.
            const std::vector<long long> heads = HeadWidths(font, source, length, starts);
            const auto first = heads.begin() + 1;
            // (An empty source is wider than a negative width.)
            const auto last = heads.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(characters, 1));
            const auto tooWide = std::partition_point(
                first, last, [&](long long width) { return width + dots <= maxWidth; });
            // The end of the longest fitting head.
            const std::size_t head =
                tooWide == first ? 0 : starts[static_cast<std::size_t>(tooWide - heads.begin()) - 1];
            result.assign(source, head);
        }
        if (keepEnd == 0)
            result += kEllipsis;
    }
    const PString fitted = UIMenuField::CutToBytes(PString(result), std::size_t(outSize - 1));
    std::memcpy(out, fitted.String(), std::size_t(fitted.Length()) + 1);
    return true;
}

// --- construction ----------------------------------------------------------------------

UIMenuField::UIMenuField(const char* label, const char* menuLabel, float divider, UIPopUp* menu,
                         int flags, PickFunction pick)
    : UIButton(menuLabel, static_cast<PMessage*>(nullptr), nullptr)
{
    SetUp(flags);
    SetSelectedLabel(label);
    SetDivider(divider);
    if ((flags & kNoMinimumWidthAdjust) != 0)
        SetFlags(Flags() & ~UI_ADJUST_MINIMUM_WIDTH);
    if ((flags & kListMarked) != 0)
        AddLayoutRule(UILayoutRule(256), 100);
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    SetSizeLimits(minWidth, 64000, minHeight, maxHeight, weight, ortho);
    AdoptMenu(menu, std::move(pick));
}

UIMenuField::UIMenuField(UIPopUp* menu, int flags)
    : UIButton("", static_cast<PMessage*>(nullptr), nullptr)
{
    SetUp(flags);
    AdoptMenu(menu, {});
}

UIMenuField::UIMenuField(int flags, PickFunction pick)
    : UIButton("", static_cast<PMessage*>(nullptr), nullptr)
{
    SetUp(flags);
    AdoptMenu(nullptr, std::move(pick));
}

void UIMenuField::SetUp(int flags)
{
    // The field is resized by its container: the button's no-resize rule
    // goes.
    ClearLayoutRules();
    fFlags = flags;
    SetBehaviour(static_cast<long long>(kSelectedLabelInSecondText |
                                        ((flags & kFieldBoxSpansFrame) != 0 ? kBoxSpansFrame : 0)));
    SetLayout(kMenuLook);
    // A shortened menu text would otherwise run up to the arrow.
    SetLabelRightSpace(6);
    SetFlags(Flags() | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE);
}

void UIMenuField::AdoptMenu(UIPopUp* menu, PickFunction pick)
{
    const bool given = menu != nullptr;
    fMenu = given ? menu : new UIPopUp();
    if (given && (fFlags & (kSingleChoice | kTextFollowsMark)) != 0)
        if (UIMenuItem* marked = fMenu->FindMarked())
            UIButton::SetLabel(TextForItem(marked), true);
    fPickFunction = std::move(pick);
}

UIMenuField::~UIMenuField()
{
    fShownMenus.LetGo(fMenu, true);
}

// --- texts and menu -----------------------------------------------------------------------

void UIMenuField::SetLabel(const char* label)
{
    UIViewLock lock(ElementWindow());
    SetSelectedLabel(label);
    Invalidate();
}

void UIMenuField::SetMenuLabel(const char* text)
{
    UIViewLock lock(ElementWindow());
    UIButton::SetLabel(text, true);
    Invalidate();
}

void UIMenuField::SetMenu(UIPopUp* menu)
{
    if (menu == nullptr || menu == fMenu)
        return;
    UIPopUp* old = nullptr;
    {
        UIViewLock lock(ElementWindow());
        old = fMenu;
        fMenu = menu;
    }
    fShownMenus.LetGo(old, false);
}

PString UIMenuField::TextForItem(const UIMenuItem* item) const
{
    PString text = ReencodeLabel(item->Label().String());
    const int cutBits = kSingleChoice | kTextFollowsMark | kCutAtParenthesis;
    if ((fFlags & cutBits) == cutBits)
        text = CutAtParenthesis(text);
    return text;
}

void UIMenuField::UpdateMenuLabel()
{
    UIViewLock lock(ElementWindow());
    if ((fFlags & (kSingleChoice | kTextFollowsMark)) != 0) {
        UIMenuItem* marked = fMenu->FindMarked();
        UIButton::SetLabel(marked != nullptr ? TextForItem(marked) : PString(kSelect), true);
        Invalidate();
    }
    if ((fFlags & kListMarked) != 0) {
        std::string list;
        for (int i = 0; UIMenuItem* item = fMenu->ItemAt(i); i++) {
            if (!item->IsMarked())
                continue;
            if (!list.empty())
                list += ", ";
            list += ReencodeLabel(item->Label().String()).String();
            if (list.size() > kMaxListBytes)
                break;
        }
        const PString text = list.empty() ? PString(kSelect) : PString(list);
        UIButton::SetLabel(CutToBytes(text, kMaxListBytes), true);
        Invalidate();
    }
    if ((fFlags & kListLeading) != 0) {
        std::vector<PString> leading;
        for (int i = 0; UIMenuItem* item = fMenu->ItemAt(i); i++) {
            const PString label = item->Label();
            if (label.String()[0] == '-')
                break;
            leading.push_back(label);
        }
        std::string list;
        if ((fFlags & kCountLeading) != 0) {
            if (leading.empty())
                list = "<none>";
            else
                list = "(" + std::to_string(leading.size()) + ") ";
        }
        bool first = true;
        for (const PString& label : leading) {
            if (!first) {
                if (list.size() > kLeadingListSoftLimit)
                    break;
                list += ", ";
            }
            list += label.String();
            first = false;
        }
        UIButton::SetLabel(CutToBytes(PString(list), kMaxListBytes), true);
        Invalidate();
    }
}

// --- input ------------------------------------------------------------------------------------

void UIMenuField::MouseDown(PPoint point, int, int, int)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    window->DisableHelpUntilNextClick(true);
    if (fOpeningFunction)
        fOpeningFunction(fMenu);

    PPoint at;
    UIPopUp* menu = nullptr;
    {
        UIViewLock lock(window);
        menu = fMenu;
        float x = 0, y = 0, w = 0, h = 0;
        GetBoxXYWH(&x, &y, &w, &h);
        const PRect frame = fFrame;
        if ((fFlags & kPressAnywhere) == 0) {
            const bool inside = point.x >= frame.left + x && point.x < frame.left + x + w &&
                                point.y >= frame.top + y && point.y < frame.top + y + h;
            if (!inside)
                return; // help stays off until the next click
        }
        at = PPoint(frame.left + x, std::max(1.0f, frame.top + y));
    }

    const auto showing = fShownMenus.Begin();
    UIMenuItem* item = menu->Go2(at, window, this);
    // The shown menu (or the field itself) went while the menu was open:
    // the pick belongs to nothing that is left. Nothing of the field may be
    // touched when it is gone.
    const UIShownMenuKeeper::Ended ended = UIShownMenuKeeper::End(showing);
    if (ended.ownerGone || ended.menuLetGo)
        return;
    window->DisableHelpUntilNextClick(false);
    if (item == nullptr || item->IsIgnoredByField())
        return;

    // The pick may have been answered after other code took the field out
    // of its window; the item itself stays valid until the menu's next
    // showing.
    PickFunction pick;
    Context* context = nullptr;
    {
        UIViewLock lock(window);
        if (!window->HasElement(this))
            return;
        if ((fFlags & kSeveralChoices) != 0)
            item->SetMarked(!item->IsMarked());
        if ((fFlags & kSingleChoice) != 0) {
            for (int i = 0; UIMenuItem* other = fMenu->ItemAt(i); i++)
                other->SetMarked(false);
            item->SetMarked(true);
        }
        if ((fFlags & kSingleChoiceInSubmenu) != 0) {
            if (UIPopUp* owner = item->Owner()) {
                for (int i = 0; UIMenuItem* other = owner->ItemAt(i); i++)
                    if (other->SubMenu() == nullptr)
                        other->SetMarked(false);
            }
            item->SetMarked(true);
        }
        if ((fFlags & (kSingleChoice | kTextFollowsMark)) == (kSingleChoice | kTextFollowsMark)) {
            UIButton::SetLabel(TextForItem(item), true);
            Invalidate();
        }
        if ((fFlags & kListMarked) != 0)
            UpdateMenuLabel();
        pick = fPickFunction;
        context = GetContext();
        if (fMessage != nullptr && fMessage->Target() == nullptr)
            fMessage->SetTarget(context);
    }

    if (item->ItemCallback())
        return;
    if (pick) {
        pick(this, item);
        return;
    }
    // A copy: the item's own message keeps naming no target.
    if (const PMessage* message = item->Message()) {
        PMessage copy(*message);
        window->PostMessage(&copy, context);
    }
}
