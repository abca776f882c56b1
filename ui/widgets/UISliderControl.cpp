// The slider's model: construction, values and their handle places, texts,
// the preferred size, the wheel and the reporting every way of editing
// shares.

#include "ui/widgets/UISliderControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/widgets/UISliderControlPrivate.h"
#include "ui/widgets/UIValueText.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace slider_detail
{

// A null window or a refused lock leaves fHeld false, and the code using the scope goes on without
// the lock.
ViewLockScope::ViewLockScope(UIWindowBase* window)
    : fWindow(window), fHeld(window != nullptr && window->LockViewHierarchy())
{
}

ViewLockScope::~ViewLockScope()
{
    Release();
}

void ViewLockScope::Release()
{
    // Clearing fHeld afterwards lets a caller release early without the destructor unlocking a
    // second time.
    if (fHeld)
        fWindow->UnlockViewHierarchy();
    fHeld = false;
}

namespace
{

// The value codes of UIValueText.h, longer ones before their prefixes, so
// that "%0dB" is the decibel code and not "%0d" followed by a 'B'.
constexpr const char* kSliderValueCodes[] = {"%+16S", "%+32S", "%16S", "%32S", "%0dB",
                                             "%.0f",  "%8s",   "%8S",  "%4B",  "%0F",
                                             "%1F",   "%0R",   "%s"};

bool IsSliderDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the printf conversion at `p` ('%' first), 0 when none
// starts there.
std::size_t PrintfConversionLength(const char* p)
{
    // Walks flags, width, precision and length modifiers in printf order. For "%-5.2f" the letter
    // is at index 5, so the length is 6.
    std::size_t i = 1;
    // strchr also finds the terminating zero of its set, so without the first test the loop would
    // run past the end of the format.
    while (p[i] != '\0' && std::strchr("-+ #0'", p[i]) != nullptr)
        ++i;
    while (IsSliderDigit(p[i]))
        ++i;
    if (p[i] == '.') {
        ++i;
        while (IsSliderDigit(p[i]))
            ++i;
    }
    while (p[i] != '\0' && std::strchr("hlLqjzt", p[i]) != nullptr)
        ++i;
    // "%*d" and "%n" give 0: the star stops the walk, and n is not among the letters.
    if (p[i] == '\0' || std::strchr("diouxXeEfFgGaAcsp", p[i]) == nullptr)
        return 0;
    return i + 1;
}

} // namespace

// Reports the first conversion as a byte offset and a length, both 0 when it returns false. In
// "100%% %0d" the doubled sign is passed over and the result is start 6, length 3.
bool FindConversion(const char* format, std::size_t* start, std::size_t* length)
{
    *start = 0;
    *length = 0;
    if (format == nullptr)
        return false;
    for (std::size_t i = 0; format[i] != '\0'; ++i) {
        if (format[i] != '%')
            continue;
        if (format[i + 1] == '%') {
            ++i; // a literal percent sign
            continue;
        }
        for (const char* code : kSliderValueCodes) {
            const std::size_t n = std::strlen(code);
            if (std::strncmp(format + i, code, n) == 0) {
                *start = i;
                *length = n;
                return true;
            }
        }
        const std::size_t n = PrintfConversionLength(format + i);
        // A percent sign that starts no known conversion ends the search, even if a proper one
        // follows later.
        if (n == 0)
            return false;
        *start = i;
        *length = n;
        return true;
    }
    return false;
}

} // namespace slider_detail

namespace
{

// The codes the pair renderer knows; any other code of a range is rendered
// one value at a time.
bool PairRendererKnows(const char* conversion, std::size_t length)
{
    // The conversion is a slice of a longer text and has no terminator of its own, so its length
    // must match as well as its characters.
    for (const char* code : {"%s", "%8s", "%8S", "%4B", "%0F"}) {
        if (std::strlen(code) == length && std::strncmp(conversion, code, length) == 0)
            return true;
    }
    for (const char* code : {"%+16S", "%+32S", "%16S", "%32S", "%0dB", "%.0f", "%1F", "%0R"}) {
        if (std::strlen(code) == length && std::strncmp(conversion, code, length) == 0)
            return false;
    }
    return true; // a plain printf conversion
}

PString SliderSubstring(const char* text, std::size_t start, std::size_t length)
{
    PString part;
    part.SetText(text + start, int(length));
    return part;
}

} // namespace

// --- construction --------------------------------------------------------------------------

UISliderControl::UISliderControl(float width, const char* name, const char* format, float minimum,
                                 float maximum, const char* leftText, const char* rightText,
                                 PMessage* message, int flags)
    : UIBackground(0xF00000, 0)
{
    Construct(width, name, format, minimum, maximum, leftText, rightText, message, flags);
}

UISliderControl::UISliderControl(const char* name, const char* format, float minimum, float maximum,
                                 const char* leftText, const char* rightText, int flags)
    : UIBackground(0xF00000, 0)
{
    Construct(fFrame.Width(), name, format, minimum, maximum, leftText, rightText, nullptr, flags);
}

void UISliderControl::Construct(float width, const char* name, const char* format, float minimum,
                                float maximum, const char* leftText, const char* rightText,
                                PMessage* message, int flags)
{
    fLink = std::make_shared<Link>();
    fLink->slider.store(this);
    SetFlags(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW);
    fWeight = -2;
    if (message != nullptr) {
        fMessage = std::make_unique<PMessage>(*message);
        fMessage->ReplacePointer("slidercontrol", this);
    }
    fSliderFlags = flags;
    fSliderValue = kNoValue;
    fMinimum = minimum;
    fMaximum = maximum;
    // Reads fSliderFlags, so it must come after that field is set.
    SetMinMidMaxLabels(leftText, rightText);

    fFormat = format; // null gives the empty text
    // Joins name and format into one label format: "Volume" or "Volume:" with "%0d" both give
    // "Volume: %0d". As the name becomes part of a format, a literal percent sign in it has to be
    // doubled.
    PString label;
    if (name != nullptr && name[0] != '\0') {
        label = name;
        if (!(label >> ":") && !(label >> " "))
            label += ": ";
        else if (label >> ":")
            label += " ";
        label += fFormat;
    } else {
        label = fFormat;
    }
    SetLabels(label.String(), nullptr);

    PFontEngine* engine = PFontEngine::Default();
    PFont* valueFont =
        (flags & kSmallValueText) != 0
            ? engine->GetFont("system", 0,
                              slider_detail::SmallValueTextSize(engine->GetSystemFontHeight()), 0)
            : nullptr;
    const float endSize = std::floor(0.8f * float(engine->GetSystemFontHeight()));
    PFont* endFont = engine->GetFont("system", kFontMedium, endSize, 0);
    const std::uint32_t textColor = p_resolve_color(0xE60000);
    // The texts must exist before CalculatePreferredSize runs below, because it asks fEndText for
    // its height.
    fValueText = std::make_unique<PText2>("a", valueFont, textColor);
    fRightText = std::make_unique<PText2>("a", nullptr, textColor);
    fEndText = std::make_unique<PText2>("a", endFont, p_resolve_color(fEndTextColor));
    if (valueFont != nullptr)
        valueFont->Release();
    if (endFont != nullptr)
        endFont->Release();

    // Also refuses a NaN width.
    fSliderWidth = width >= 40 ? width : 260;
    CalculatePreferredSize();
}

// A reporting method still on the stack may hold its own reference to the link, so the link can
// outlive the slider and tell that method to stop.
UISliderControl::~UISliderControl()
{
    // Deferred work finds the link empty from here on.
    fLink->slider.store(nullptr);
    // Our own edit only: its end would come to a slider that is gone.
    fLink->entry.Drop();
}

// --- values and places ---------------------------------------------------------------------

float UISliderControl::Clamped(float value) const
{
    return slider_detail::ClampedToRange(value, fMinimum, fMaximum);
}

float UISliderControl::PositionFor(float value) const
{
    return slider_detail::PlaceInRange(value, fMinimum, fMaximum);
}

float UISliderControl::ThreePartPositionFor(float value) const
{
    // Equal ends would divide by zero below; the handle then sits at the right end.
    if (fMaximum == fMinimum)
        return 1;
    // Counts from the right end: with ends 0 and 100, a value of 30 gives 0.7 and a value of 0
    // gives 1.
    return (fMaximum - value) / Span();
}

bool UISliderControl::RoundsToWhole() const
{
    return slider_detail::RoundsToWhole(fLabelFormat.String());
}

// Bit 0 of mode moves the handle with the value, and any mode but 3 posts event 2. Mode 1 thus
// moves and posts, while mode 2 posts and leaves the handle where it is. The change function and
// the hook are not called, so a callback may use this without calling itself.
void UISliderControl::SetValue(float value, int mode)
{
    if (std::isnan(value))
        return;
    fSliderValue = Clamped(value);
    if ((mode & 1) != 0)
        fPosition = PositionFor(fSliderValue);
    if (mode != 3)
        PostChange(Post::kSingle, 2, fSliderValue, fSecondValue);
    Invalidate(false);
}

float UISliderControl::Value() const
{
    // Adding a half and flooring sends 2.5 to 3 and -2.5 to -2. fSliderValue keeps its fraction.
    return RoundsToWhole() ? std::floor(fSliderValue + 0.5f) : fSliderValue;
}

void UISliderControl::SetValue2(float value, int mode)
{
    if (std::isnan(value))
        return;
    value = Clamped(value);
    // An unchanged value ends here with no post or redraw, whereas SetValue can post even then.
    if (value == fSecondValue)
        return;
    fSecondValue = value;
    // Range editing counts from the left end and three-part mode from the right, so set the mode
    // before the value.
    if ((mode & 1) != 0)
        fSecondPosition = fRangeEditingMode ? PositionFor(value) : ThreePartPositionFor(value);
    if (mode != 3)
        PostChange(Post::kSecondOnly, 2, fSliderValue, fSecondValue);
    Invalidate(false);
}

void UISliderControl::SetRangeValues(float low, float high)
{
    if (std::isnan(low) || std::isnan(high))
        return;
    // Clamped first, as it bounds the low value: with ends 0 and 100, the arguments 80 and 60
    // become 60 and 60.
    high = Clamped(high);
    // The upper handle takes the upper argument as given; the lower never passes it.
    low = std::min(Clamped(low), high);
    if (high != fSecondValue) {
        fSecondValue = high;
        fSecondPosition = PositionFor(high);
    }
    if (low != fSliderValue) {
        fSliderValue = low;
        fPosition = PositionFor(low);
    }
    Invalidate(false);
}

void UISliderControl::SetRangeEditingMode(bool on)
{
    fRangeEditingMode = on;
    Invalidate(false);
}

void UISliderControl::SetValueInternal(float position)
{
    if (std::isnan(position))
        return;
    // Works from place to value, the reverse of SetValue, and reports nothing.
    fPosition = std::clamp(position, 0.0f, 1.0f);
    fSliderValue = ValueAt(fPosition);
    Invalidate(false);
}

void UISliderControl::SetMinMaxValues(float minimum, float maximum)
{
    // The values and handle places stay as they are; a later setter call clamps to the new ends.
    fMinimum = minimum;
    fMaximum = maximum;
}

// --- texts and look ----------------------------------------------------------------------

void UISliderControl::SetMinMidMaxLabels(const char* left, const char* right)
{
    fLeftEndText = left;
    fRightEndText = right;
    if ((fSliderFlags & kKeepEndTextCase) == 0) {
        fLeftEndText = fLeftEndText.UpperCase();
        fRightEndText = fRightEndText.UpperCase();
    }
    Invalidate(false);
}

void UISliderControl::SetLabels(const char* label, const char* rightLabel)
{
    fLabelFormat = label;
    fRightLabelFormat = rightLabel;
    // Made here rather than at first drawing, so that they always follow
    // the formats they come from.
    fRangeLabelFormat = RangeFormatFor(fLabelFormat);
    fRangeRightLabelFormat = RangeFormatFor(fRightLabelFormat);
    Invalidate(false);
}

// Doubles the first conversion around a dash: "Gain: %0d%%" becomes "Gain: %0d-%0d%%". A format
// without a conversion comes back unchanged.
PString UISliderControl::RangeFormatFor(const PString& format)
{
    std::size_t start = 0, length = 0;
    const char* text = format.String();
    if (!slider_detail::FindConversion(text, &start, &length))
        return format;
    const PString conversion = SliderSubstring(text, start, length);
    PString range = SliderSubstring(text, 0, start);
    range += conversion;
    range += "-";
    range += conversion;
    range += text + start + length;
    return range;
}

PString UISliderControl::RenderLabel(const PString& format, float value)
{
    char text[kTextBufferSize];
    const int status = RenderOneValue(text, sizeof text, format.String(), value);
    // Clipped text is still shown; any other status gives an empty text, which RenderRangeLabel
    // takes as a failure.
    return PString(status == kValueTextOK || status == kValueTextClipped ? text : "");
}

PString UISliderControl::RenderRangeLabel(const PString& format, float value1, float value2)
{
    char text[kTextBufferSize];
    std::size_t start = 0, length = 0;
    const char* source = format.String();
    // With no conversion the first test already decides, so start is not used as a position. The
    // pair renderer then gets the format unchanged.
    if (!slider_detail::FindConversion(source, &start, &length) ||
        PairRendererKnows(source + start, length)) {
        const int status =
            RenderTwoValues(text, sizeof text, RangeFormatFor(format).String(), value1, value2);
        return PString(status == kValueTextOK || status == kValueTextClipped ? text : "");
    }
    // The text before the conversion goes with the first value, the rest
    // with the second; each part is a single-value format of its own.
    PString first = SliderSubstring(source, 0, start + length);
    // For "Cut: %16S Hz" the parts are "Cut: %16S" and "%16S Hz", so the words around the range
    // appear once each.
    PString second = SliderSubstring(source, start, std::strlen(source) - start);
    PString one = RenderLabel(first, value1);
    const PString two = RenderLabel(second, value2);
    // If either half is empty, the whole label is empty rather than one end with a stray dash.
    if (one.IsEmpty() || two.IsEmpty())
        return PString();
    one += "-";
    one += two;
    // The same bound as every other value text, cut at a whole UTF-8
    // character.
    if (one.Length() >= int(kTextBufferSize)) {
        // Leaves one byte for a terminator, as in the char buffers. Bytes of the form 10xxxxxx
        // continue a character, so the loop steps back to the byte that starts it and the cut
        // drops that character whole.
        int end = int(kTextBufferSize) - 1;
        while (end > 0 && (static_cast<unsigned char>(one.String()[end]) & 0xC0) == 0x80)
            --end;
        PString cut;
        cut.SetText(one.String(), end);
        return cut;
    }
    return one;
}

void UISliderControl::SetColors(std::uint32_t selectedRange, std::uint32_t background)
{
    fSelectedRangeColor = selectedRange;
    fBackgroundColor = background;
    Invalidate(false);
}

void UISliderControl::SetColorMode(SliderColorMode mode, int parameter1, int parameter2)
{
    fColorMode = mode;
    fColorParameter1 = std::uint32_t(parameter1);
    fColorParameter2 = std::uint32_t(parameter2);
    Invalidate(false);
}

void UISliderControl::GetHookFunction(Hook* hook) const
{
    if (hook != nullptr)
        *hook = fHook;
}

void UISliderControl::SetHeight(float height)
{
    if (!(height >= 0))
        return;
    fBarHeight = height;
    // From now on CalculatePreferredSize keeps this height and no longer takes it from the font
    // engine.
    fHeightFixed = true;
    // Half the spare height goes above the text: 30 less a text height of 13 leaves 17, whose
    // half, 8.5, is floored to 8.
    fValueTextOffset = std::floor((height - float(fValueText->Height())) * 0.5f);
    fEndTextOffset = std::floor((height - float(fEndText->Height())) * 0.5f);
    InvalidateLayout();
}

void UISliderControl::CalculatePreferredSize()
{
    fPreferredWidth = fSliderWidth;
    if (!fHeightFixed) {
        float offset = 0;
        fBarHeight = PFontEngine::Default()->GetStandardButtonHeight(&offset, nullptr);
        fValueTextOffset = offset;
        fEndTextOffset = std::floor((fBarHeight - float(fEndText->Height())) * 0.5f);
    }
    fPreferredHeight = fBarHeight;
    fMinHeight = fBarHeight;
    fMaxHeight = fBarHeight;
    ApplyLayoutPostProcessing();
}

// --- wheel ---------------------------------------------------------------------------------

void UISliderControl::MouseWheel(PPoint /*point*/, float amount, int modifiers)
{
    // A NaN amount would pass through std::min and std::max below and end up in fPosition.
    if ((fSliderFlags & kIgnoreInput) != 0 || !std::isfinite(amount))
        return;
    UIWindowBase* window = Window();
    float value = 0, second = 0;
    {
        slider_detail::ViewLockScope lock(window);
        // Modifier bit 0x1 makes the wheel finer: an amount of 30 moves the handle by 0.0075 of
        // the range instead of 0.1.
        const float step = (modifiers & 0x1) != 0 ? amount / 4000 : amount / 300;
        float position = fPosition + step;
        position = step >= 0 ? std::min(position, 1.0f) : std::max(position, 0.0f);
        // The wheel moves the first handle; with two handles it stops at the
        // second, so that a range never turns inside out.
        if ((fRangeEditingMode || fThreePartMode) && step >= 0)
            position = std::max(std::min(position, fSecondPosition), fPosition);
        // With the handle at 0.5, the second at 0.55 and a step of 0.1, the new place is 0.55. A
        // handle already past the second stays put on an upward step and is not pulled back.
        fPosition = position;
        fSliderValue = ValueAt(position);
        // Copied under the lock, so the report below uses the values of this step even if another
        // thread edits meanwhile.
        value = fSliderValue;
        second = fSecondValue;
        Invalidate(false);
    }
    // This scope's lock is released by now, so the callbacks do not run under it. On false the
    // slider may be gone, so no member may be used.
    if (!ReportToAll(kActionPress, Post::kSingle, 2, value, second))
        return;
    slider_detail::ViewLockScope lock(window);
    Invalidate(false);
}

// --- reporting -----------------------------------------------------------------------------

bool UISliderControl::StillHere(UIWindowBase* window) const
{
    if (fLink->slider.load() != this)
        return false;
    // A slider taken out of the window counts as gone too, though it still exists. Without a
    // window the link alone decides.
    return window == nullptr || window->HasElement(const_cast<UISliderControl*>(this));
}

bool UISliderControl::CallFunctionAndHook(ui_action action, float value, float second)
{
    UIWindowBase* window = Window();
    // Held across the calls: the slider may be deleted meanwhile.
    const std::shared_ptr<Link> link = fLink;
    // The hook gets the value of the handle that moved, the change function just the action.
    const float concerned = (action & kActionSecondHandle) != 0 ? second : value;
    if (fChangeFunction) {
        // A copy: the call may replace the function or delete the slider,
        // either of which destroys the member while it runs.
        const ChangeFunction function = fChangeFunction;
        function(this, action);
        // The link test stands first, because StillHere reads members and must not run on a
        // deleted slider.
        if (link->slider.load() != this || !StillHere(window))
            return false;
    }
    // Read after the change function has run, so a hook that the function set or cleared counts at
    // once.
    if (fHook != nullptr) {
        const Hook hook = fHook;
        hook(this, action, concerned, -1);
        if (link->slider.load() != this || !StillHere(window))
            return false;
    }
    return true;
}

// Returns false and leaves the message untouched when there is nothing to send, no message to copy
// or no window. True therefore tells PostChange that Window() was not null.
bool UISliderControl::FillMessage(PMessage* message, Post post, int event, float value,
                                  float second) const
{
    if (post == Post::kNone || fMessage == nullptr || Window() == nullptr)
        return false;
    *message = *fMessage;
    // The mode names the second value's field, so a receiver can tell the upper end of a range
    // from a second part.
    const char* secondName = fRangeEditingMode ? "valuemax" : "value2";
    switch (post) {
    case Post::kSingle:
        // A single value is rounded as the label shows it.
        message->ReplaceFloat("value", !fRangeEditingMode && !fThreePartMode && RoundsToWhole()
                                           ? std::floor(value + 0.5f)
                                           : value);
        break;
    case Post::kPair:
        message->ReplaceFloat("value", value);
        message->ReplaceFloat(secondName, second);
        break;
    case Post::kSecondOnly:
        message->ReplaceFloat(secondName, second);
        break;
    case Post::kNone:
        break;
    }
    message->ReplaceInt32("event", event);
    return true;
}

void UISliderControl::PostChange(Post post, int event, float value, float second)
{
    // A copy per post: the input and main threads both post, and the kept
    // message stays as it was made.
    PMessage message;
    if (FillMessage(&message, post, event, value, second))
        (void)Window()->PostMessage(&message, GetContext());
}

bool UISliderControl::ReportToAll(ui_action action, Post post, int event, float value, float second)
{
    // The order is change function, hook, message. The message is skipped when a callback has
    // removed the slider, because PostChange reads its members.
    if (!CallFunctionAndHook(action, value, second))
        return false;
    PostChange(post, event, value, second);
    return true;
}

// Tells one listener: the change function if set, else the hook, else the window by message. The
// result means the same as in ReportToAll: after false the slider must not be used.
bool UISliderControl::ReportToFirst(ui_action action, Post post, int event, float value,
                                    float second)
{
    if (!fChangeFunction && fHook == nullptr) {
        PostChange(post, event, value, second);
        return true;
    }
    UIWindowBase* window = Window();
    const std::shared_ptr<Link> link = fLink;
    if (fChangeFunction) {
        const ChangeFunction function = fChangeFunction;
        function(this, action);
    } else {
        const Hook hook = fHook;
        hook(this, action, (action & kActionSecondHandle) != 0 ? second : value, -1);
    }
    return link->slider.load() == this && StillHere(window);
}
