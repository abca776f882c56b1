#include "editor/keyboard/UIKeyboard.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr const char* kKeyboardNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                "F#", "G",  "G#", "A",  "A#", "B"};

// Pitches of the white keys of an octave, left to right, and of the black
// keys with the white-key boundary each is centred on (1 = between the first
// and second white key).
constexpr int kKeyboardWhitePitches[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kKeyboardBlackPitches[5] = {1, 3, 6, 8, 10};
constexpr int kKeyboardBlackBoundaries[5] = {1, 2, 4, 5, 6};

// White-key index within the octave of each pitch, a black key counting as
// its lower or its upper white neighbour.
constexpr int kKeyboardWhiteIndexMin[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr int kKeyboardWhiteIndexMax[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};

constexpr std::uint32_t kKeyboardWhiteKey = 0xFFFFFFFF;
constexpr std::uint32_t kKeyboardBlackKey = 0xFF000000;
constexpr std::uint32_t kKeyboardWhiteKeyEdge = 0xFFAAAAAA;
constexpr std::uint32_t kKeyboardBlackKeyEdge = 0xFF777777;
constexpr std::uint32_t kKeyboardLabelBaseColor = 0xFFA040FF;
constexpr std::uint32_t kKeyboardOctaveTextToken = 0xF30000; // the table's normal text
constexpr int kKeyboardLabelFontSize = 10;
// A label too wide for its key is drawn smaller, down to this size.
constexpr int kKeyboardSmallestLabelFontSize = 6;
constexpr int kKeyboardFirstLabel = 1;
constexpr int kKeyboardLastLabel = 13;
// Octave offsets of the pop-up: beyond these no range lies inside 0 to 127.
constexpr int kKeyboardPopupOffsetLimit = 10;
// The widest key a fitting layout proposes: the largest key height over 4.
constexpr int kKeyboardMaximumWhiteKeyWidth = UIKeyboard::kMaximumKeyHeight / 4;

int KeyboardPitchClass(int note)
{
    return ((note % 12) + 12) % 12;
}

// Floor division: negative notes belong to the octave below.
int KeyboardOctaveOf(int note)
{
    return (note - KeyboardPitchClass(note)) / 12;
}

bool KeyboardIsNote(int note)
{
    return note >= 0 && note <= 127;
}

std::uint32_t KeyboardResolve(std::uint32_t value)
{
    if (value > 0xFFFFFFu || ui_color_manager == nullptr)
        return value;
    return ui_color_manager->GetRGBColor(value);
}

// Every channel half-way toward white, opaque.
std::uint32_t KeyboardLighten(std::uint32_t color)
{
    std::uint32_t result = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t c = (color >> shift) & 0xFFu;
        result |= ((c + 255u) / 2u) << shift;
    }
    return result;
}

} // namespace

PString Chord_GetNoteName(short note, bool withOctave, bool)
{
    const int n = note;
    if (!withOctave)
        return PString(kKeyboardNoteNames[KeyboardPitchClass(n)]);
    char text[16];
    // The octave is counted with division toward zero, as the note numbers'
    // own convention for negative notes has it.
    std::snprintf(text, sizeof text, "%s%d", kKeyboardNoteNames[KeyboardPitchClass(n)], n / 12 - 1);
    return PString(text);
}

// --- construction ------------------------------------------------------------

UIKeyboard::UIKeyboard(int lowest, int highest, float size, KeyboardEditingOptions option,
                       const PMessage* message)
    : UIElement(PRect(0, 0, 20, 20), "UIKeyboard", UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 32,
                4096, 20, 400, size > 0 ? -2.0f : 0.0f, 0),
      fEditingOption(option)
{
    if (size < 0)
        SetGroupKind(UIGroupKind(2000));
    if (message != nullptr)
        fMessage = std::make_unique<PMessage>(*message);
    const std::uint32_t labelHSV = ConvertRGBToHSV(kKeyboardLabelBaseColor);
    for (int label = 1, turn = 0; label <= kKeyboardLastLabel; label += 2, turn += 6)
        fLabelColors[label] = ChangeHueHSV(labelHSV, turn);
    // A selected key must stand out from its plain neighbours at a glance,
    // white and black alike.
    fKeyColors[0] = kSelectedWhiteKey;
    fKeyColors[1] = kSelectedBlackKey;
    fKeyColors[2] = 0xFF448888;
    fKeyColors[3] = 0xFF224444;
    fKeyColors[4] = 0xFF666688;
    fKeyColors[5] = 0xFF333355;
    // Clamped as a float first: a huge size must not overflow the int.
    SetGeometry(size > 0 ? int(std::min(size, float(kMaximumKeyHeight))) : kDefaultKeyHeight);
    SetMinMaxNote(lowest, highest);
    Invalidate(false);
}

UIKeyboard::~UIKeyboard() = default;

void UIKeyboard::SetGeometry(int height)
{
    // Below 4 the white keys would be 0 pixels wide and the hit test would
    // divide by zero; above 400 the element's own maximum height is passed.
    fKeyHeight = std::clamp(height, kMinimumKeyHeight, kMaximumKeyHeight);
    fWhiteKeyWidth = fKeyHeight / 4;
    fBlackKeyWidth = (3 * fWhiteKeyWidth) / 4;
    fBlackKeyHeight = 2 * fKeyHeight / 3;
}

void UIKeyboard::UpdateFrameWidth()
{
    CalculatePreferredSize();
    fFrame.right = fFrame.left + fPreferredWidth;
}

void UIKeyboard::SetHeight(int height)
{
    SetGeometry(height);
    UpdateFrameWidth();
    Invalidate(false);
}

void UIKeyboard::SetMinMaxNote(int lowest, int highest)
{
    fLowestNote = std::clamp(lowest, 0, 127);
    fHighestNote = std::clamp(highest, 0, 127);
    if (fHighestNote < 12)
        fHighestNote = 11;
    UpdateFrameWidth();
}

void UIKeyboard::SetOctavePopupForRightClick(int first, int last)
{
    fPopupEnabled = true;
    fPopupBaseLowest = fLowestNote;
    fPopupBaseHighest = fHighestNote;
    fPopupFirst = std::clamp(first, -kKeyboardPopupOffsetLimit, kKeyboardPopupOffsetLimit);
    fPopupLast = std::clamp(last, -kKeyboardPopupOffsetLimit, kKeyboardPopupOffsetLimit);
}

void UIKeyboard::DisplayNotesBelowKeyboard()
{
    fNotesBelow = true;
}

// --- selection ---------------------------------------------------------------

void UIKeyboard::Reset()
{
    std::fill(std::begin(fSelection), std::end(fSelection), 0);
    Invalidate(false);
}

UIKeyboard* UIKeyboard::SetNotes(const signed char* flags)
{
    if (flags != nullptr) {
        std::copy(flags, flags + 128, fSelection);
        Invalidate(false);
    }
    return this;
}

UIKeyboard* UIKeyboard::SetNotes(short mask)
{
    std::fill(std::begin(fSelection), std::end(fSelection), 0);
    for (int k = 0; k < 12; k++) {
        if ((mask & (1 << k)) != 0 && KeyboardIsNote(fLowestNote + k))
            fSelection[fLowestNote + k] = 1;
    }
    return this;
}

void UIKeyboard::SetNote(int note, bool on)
{
    if (!KeyboardIsNote(note))
        return;
    fSelection[note] = on ? 1 : 0;
    Invalidate(false);
}

short UIKeyboard::GetNotes() const
{
    int mask = 0;
    for (int k = 0; k < 12; k++) {
        if (KeyboardIsNote(fLowestNote + k) && fSelection[fLowestNote + k] != 0)
            mask |= 1 << k;
    }
    return short(mask);
}

int UIKeyboard::CountSelectedNotes() const
{
    return int(std::count_if(std::begin(fSelection), std::end(fSelection),
                             [](signed char flag) { return flag != 0; }));
}

int UIKeyboard::GetFirstSelectedNote() const
{
    for (int note = 0; note < 128; note++) {
        if (fSelection[note] != 0)
            return note;
    }
    return -1;
}

void UIKeyboard::GetListOfNotesPressed(TArray<unsigned char>& notes) const
{
    for (int note = 0; note < 128; note++) {
        if (fSelection[note] != 0)
            notes.AddItem((unsigned char)note);
    }
}

void UIKeyboard::GetLabelsForListOfNotesPressed(TArray<unsigned char>& labels) const
{
    for (int note = 0; note < 128; note++) {
        if (fSelection[note] != 0)
            labels.AddItem(fLabels[note]);
    }
}

// --- marks and labels --------------------------------------------------------

void UIKeyboard::SetBaseNote(int note, bool on)
{
    if (!on)
        fBaseNote = kNoNote;
    else if (KeyboardIsNote(note))
        fBaseNote = std::uint8_t(note);
}

void UIKeyboard::SetBassNote(int note, bool on)
{
    if (!on)
        fBassNote = kNoNote;
    else if (KeyboardIsNote(note))
        fBassNote = std::uint8_t(note);
}

void UIKeyboard::TurnOffNoteInAllOctaves(int note)
{
    for (int n = KeyboardPitchClass(note); n < 128; n += 12)
        fSelection[n] = 0;
}

void UIKeyboard::SetNoteLabel(int note, unsigned char label, bool allOctaves)
{
    if (!KeyboardIsNote(note))
        return;
    if (allOctaves) {
        for (int n = KeyboardPitchClass(note); n < 128; n += 12)
            fLabels[n] = label;
    } else {
        fLabels[note] = label;
    }
    fLabelCount++;
}

bool UIKeyboard::HasShownLabel(int note) const
{
    return KeyboardIsNote(note) && fLabels[note] >= kKeyboardFirstLabel &&
           fLabels[note] <= kKeyboardLastLabel;
}

// --- geometry ----------------------------------------------------------------

int UIKeyboard::CalcWhiteKeyIndexMin(int note)
{
    return KeyboardOctaveOf(note) * 7 + kKeyboardWhiteIndexMin[KeyboardPitchClass(note)];
}

int UIKeyboard::CalcWhiteKeyIndexMax(int note)
{
    return KeyboardOctaveOf(note) * 7 + kKeyboardWhiteIndexMax[KeyboardPitchClass(note)];
}

unsigned char UIKeyboard::GetNoteUnderPoint(float x, float y) const
{
    const int W = fWhiteKeyWidth;
    // Left of the keyboard, or far past the widest range: no key. The
    // bound also keeps the truncation below inside an int.
    if (!(x >= 0) || !(x < float(11 * 7 * W)) || std::isnan(y))
        return kNoNote;
    const int xi = int(x);
    const int octave = xi / (7 * W);
    const int r = xi - 7 * W * octave;
    const int k = r / W;
    const int p = r - k * W;
    const int b = fBlackKeyWidth / 2;
    const int n = kKeyboardWhitePitches[k] + 12 * (fLowestNote / 12 + octave);
    const int pitch = kKeyboardWhitePitches[k];
    int result = n;
    if (y < float(fBlackKeyHeight) && p < b) {
        if (pitch != 0 && pitch != 5)
            result = n - 1;
    } else if (y < float(fBlackKeyHeight) && p >= W - b) {
        if (pitch != 4 && pitch != 11 && n < fHighestNote)
            result = n + 1;
    }
    return result > fHighestNote ? kNoNote : (unsigned char)result;
}

PRect UIKeyboard::GetInvalidateRectForNote(unsigned char) const
{
    return fFrame;
}

int UIKeyboard::WhiteKeySpan() const
{
    const int span = (fHighestNote / 12 - fLowestNote / 12) * 7 +
                     kKeyboardWhiteIndexMax[fHighestNote % 12] -
                     kKeyboardWhiteIndexMin[fLowestNote % 12];
    // A range of one white key has no span; fit it as if it had one.
    return std::max(span, 1);
}

int UIKeyboard::ProposedHeightForWidth(float width, int span)
{
    const float candidate = std::floor(width / float(span));
    if (!(candidate >= 6))
        return kDefaultKeyHeight;
    return 4 * int(std::min(candidate, float(kKeyboardMaximumWhiteKeyWidth)));
}

// --- layout ------------------------------------------------------------------

void UIKeyboard::CalculatePreferredSize()
{
    const int octaves = std::max(0, fHighestNote / 12 - fLowestNote / 12 + 1);
    fPreferredWidth = float(7 * fWhiteKeyWidth * octaves);
    float height = float(fKeyHeight);
    if (fNotesBelow && PFontEngine::Default() != nullptr)
        height += PFontEngine::Default()->GetStandardStringHeight(nullptr);
    fPreferredHeight = height;
    fMinHeight = height;
    ApplyLayoutPostProcessing();
}

void UIKeyboard::CalculateLayoutBottomToTop()
{
    if (fPreferredWidth < 0) {
        SetGeometry(kDefaultKeyHeight);
        UpdateFrameWidth();
        Invalidate(false);
    } else {
        fPreferredWidth = fFrame.Width();
        fPreferredHeight = float(ProposedHeightForWidth(fPreferredWidth, WhiteKeySpan()));
    }
    fMinWidth = fMaxWidth = fPreferredWidth;
    fMinHeight = fMaxHeight = fPreferredHeight;
}

bool UIKeyboard::CalculateLayoutTopToBottom(float width, float height)
{
    const int proposed = ProposedHeightForWidth(width, WhiteKeySpan());
    if (float(proposed) == height) {
        SetGeometry(proposed);
        UpdateFrameWidth();
        Invalidate(false);
    }
    return float(proposed) != height;
}

// --- drawing -----------------------------------------------------------------

std::uint32_t UIKeyboard::KeyColor(int note, bool black) const
{
    const int offset = black ? 1 : 0;
    std::uint32_t color = black ? kKeyboardBlackKey : kKeyboardWhiteKey;
    if (fSelection[note] != 0)
        color = KeyboardResolve(fKeyColors[0 + offset]);
    if (note == fBaseNote)
        color = KeyboardResolve(fKeyColors[2 + offset]);
    if (note == fBassNote)
        color = KeyboardResolve(fKeyColors[4 + offset]);
    // Even labels have no colour of their own (0, none): their keys keep
    // the colour they have, rather than being punched transparent.
    if ((fLabelMode == 3 || fLabelMode == 4) && HasShownLabel(note) &&
        fLabelColors[fLabels[note]] != 0) {
        color = fLabelColors[fLabels[note]];
        if (fSelection[note] != 0)
            color = SaturateColor(color, 128);
    }
    if (!IsEnabled())
        color = KeyboardLighten(color);
    return color;
}

bool UIKeyboard::KeyBox(int note, PRect* box, bool* black) const
{
    const int firstOctave = fLowestNote / 12;
    if (!KeyboardIsNote(note) || note > fHighestNote || note / 12 < firstOctave)
        return false;
    const int octave = note / 12;
    const int pitch = note % 12;
    const int W = fWhiteKeyWidth;
    const float left = fFrame.left + float((octave - firstOctave) * 7 * W);
    for (int k = 0; k < 7; k++) {
        if (kKeyboardWhitePitches[k] != pitch)
            continue;
        if (octave == 10 && pitch > 7)
            return false;
        *box = PRect(left + float(k * W), fFrame.top, left + float((k + 1) * W),
                     fFrame.top + float(fKeyHeight));
        *black = false;
        return true;
    }
    const int b = fBlackKeyWidth / 2;
    for (int k = 0; k < 5 && b > 0; k++) {
        if (kKeyboardBlackPitches[k] != pitch)
            continue;
        if (octave == 10 && pitch > 6)
            return false;
        const float centre = left + float(kKeyboardBlackBoundaries[k] * W);
        *box = PRect(centre - float(b), fFrame.top, centre + float(b),
                     fFrame.top + float(fBlackKeyHeight));
        *black = true;
        return true;
    }
    return false;
}

PRect UIKeyboard::PlaceLabel(int note, PRect key)
{
    const PRect none(0, 0, -1, -1);
    if ((fLabelMode != 3 && fLabelMode != 4) || !HasShownLabel(note))
        return none;
    if (fLabelText == nullptr)
        fLabelText = std::make_unique<PText2>("", nullptr, kKeyboardBlackKey);
    char text[8];
    if (fLabelMode == 3)
        std::snprintf(text, sizeof text, "%d", int(fLabels[note]));
    else
        std::snprintf(text, sizeof text, "%s", kKeyboardNoteNames[KeyboardPitchClass(note)]);
    fLabelText->SetText(text);
    // The largest size whose text fits the key; a name such as "F#" is
    // never cut to what a narrow black key holds.
    const int keyWidth = int(key.Width());
    PFontEngine* engine = PFontEngine::Default();
    int textWidth = 0;
    int textHeight = 0;
    for (int size = kKeyboardLabelFontSize; size >= kKeyboardSmallestLabelFontSize; size--) {
        PFont* font = engine != nullptr ? engine->GetFont(nullptr, 0, float(size), 0) : nullptr;
        fLabelText->SetFont(font);
        if (font != nullptr)
            font->Release();
        fLabelText->GetExtents(&textWidth, &textHeight);
        if (textWidth <= keyWidth)
            break;
    }
    // Still too wide at the smallest size: centred over the key, on a plate
    // of the key's colour (drawn by the caller) that carries the rest.
    const float x = key.left + std::floor(float(keyWidth - textWidth) * 0.5f);
    const float bottom = key.bottom;
    return PRect(x, bottom - float(textHeight), x + float(textWidth), bottom);
}

PRect UIKeyboard::LabelFrame(int note)
{
    PRect key;
    bool black = false;
    if (!KeyBox(note, &key, &black))
        return PRect(0, 0, -1, -1);
    return PlaceLabel(note, key);
}

void UIKeyboard::DrawLabel(PBufferWindow* buffer, int note, bool black, PRect key)
{
    const PRect frame = PlaceLabel(note, key);
    if (!frame.IsValid() || fLabelText == nullptr)
        return;
    const std::uint32_t keyColor = KeyColor(note, black);
    std::uint32_t textColor = fSelection[note] != 0 ? 0xFFFFFFFFu : kKeyboardBlackKey;
    // An uncoloured label on a plain black key would vanish in black.
    if (fLabelColors[fLabels[note]] == 0 && fSelection[note] == 0)
        textColor = GetAutoColorForBackground(keyColor);
    if (frame.left < key.left || frame.right > key.right)
        p_bufferfill_rectangle(buffer, frame.InsetByTmp(-1, 0), kDrawModeOpaque, keyColor);
    fLabelText->SetColor(textColor);
    fLabelText->Render(buffer, PPoint(frame.left, frame.top), 1);
}

void UIKeyboard::Render(PBufferWindow* buffer)
{
    const int firstOctave = fLowestNote / 12;
    const int lastOctave = fHighestNote / 12;
    if (buffer == nullptr || firstOctave > lastOctave)
        return;
    const int W = fWhiteKeyWidth;
    const int h = fKeyHeight;
    const int b = fBlackKeyWidth / 2;
    const float x0 = fFrame.left;
    const float y0 = fFrame.top;
    for (int octave = firstOctave; octave <= lastOctave; octave++) {
        const float left = x0 + float((octave - firstOctave) * 7 * W);
        for (int k = 0; k < 7; k++) {
            const int pitch = kKeyboardWhitePitches[k];
            const int note = pitch + 12 * octave;
            if (note > fHighestNote || (octave == 10 && pitch > 7))
                break;
            const float x = left + float(k * W);
            p_bufferfill_rectangle(buffer, PRect(x, y0, x + W, y0 + h), kDrawModeOpaque,
                                   KeyColor(note, false));
            p_bufferfill_rectangle(buffer, PRect(x, y0, x + 1, y0 + h), kDrawModeOpaque,
                                   kKeyboardWhiteKeyEdge);
            if (fNotesBelow && pitch == 0) {
                char text[16];
                std::snprintf(text, sizeof text, "C%d", octave - 1);
                const std::uint32_t color = ui_color_manager != nullptr
                                                ? KeyboardResolve(kKeyboardOctaveTextToken)
                                                : kKeyboardBlackKey;
                if (fOctaveText == nullptr)
                    fOctaveText = std::make_unique<PText2>(text, nullptr, color);
                fOctaveText->SetText(text);
                fOctaveText->SetColor(color);
                fOctaveText->Render(buffer, PPoint(x, y0 + float(h + 3)), 1);
            }
            DrawLabel(buffer, note, false, PRect(x, y0, x + float(W), y0 + float(h)));
        }
        // Black keys reach down as far as the hit test takes them: drawn
        // any shorter, a press just under a drawn black key would pick it.
        // Keys too narrow to have half a width are neither drawn nor hit;
        // their edge lines alone would show keys that cannot be pressed.
        const float bottom = y0 + float(fBlackKeyHeight);
        for (int k = 0; k < 5 && b > 0; k++) {
            const int pitch = kKeyboardBlackPitches[k];
            const int note = pitch + 12 * octave;
            if (note > fHighestNote || (octave == 10 && pitch > 6))
                break;
            const float centre = left + float(kKeyboardBlackBoundaries[k] * W);
            p_bufferfill_rectangle(buffer, PRect(centre - b, y0, centre + b, bottom),
                                   kDrawModeOpaque, KeyColor(note, true));
            p_bufferfill_rectangle(buffer, PRect(centre - b, y0, centre - b + 1, bottom),
                                   kDrawModeOpaque, kKeyboardBlackKeyEdge);
            p_bufferfill_rectangle(buffer, PRect(centre + b - 1, y0, centre + b, bottom),
                                   kDrawModeOpaque, kKeyboardBlackKeyEdge);
            DrawLabel(buffer, note, true, PRect(centre - float(b), y0, centre + float(b), bottom));
        }
    }
}

// --- presses -----------------------------------------------------------------

void UIKeyboard::MouseDown(PPoint point, int buttons, int, int)
{
    if (buttons >= 2 && fPopupEnabled) {
        OpenOctavePopup(point);
        return;
    }
    if (fEditingOption == kKeyboardDisplayOnly) {
        if (fPressFunction)
            fPressFunction(this);
        return;
    }
    // The window hands presses over without the view lock: the selection
    // changes, and the owner hears of it, under the lock, which the main
    // thread's drawing holds.
    UIViewLock lock(ElementWindow());
    const unsigned char note = GetNoteUnderPoint(point.x - fFrame.left, point.y - fFrame.top);
    if (note == kNoNote)
        return;
    if ((fLabelMode == 3 || fLabelMode == 4) && !HasShownLabel(note))
        return;
    if (ApplyPress(note, point))
        ReportChange();
}

void UIKeyboard::MouseUp(PPoint) {}

bool UIKeyboard::ApplyPress(int note, PPoint point)
{
    switch (fEditingOption) {
    case kKeyboardToggleKeepTwo:
        if (CountSelectedNotes() == 2 && fSelection[note] != 0) {
            if (UIWindowBase* window = Window())
                (void)window->OpenStandardHelpLayer(PPoint(point.x, fFrame.top), UI_SIDE_BOTTOM,
                                                    PString("Please select at least 2 notes!"),
                                                    nullptr, 0, nullptr);
            return false;
        }
        fSelection[note] = fSelection[note] != 0 ? 0 : 1;
        return true;
    case kKeyboardToggle:
        fSelection[note] = fSelection[note] != 0 ? 0 : 1;
        return true;
    case kKeyboardSingle:
        std::fill(std::begin(fSelection), std::end(fSelection), 0);
        fSelection[note] = 1;
        return true;
    case kKeyboardSingleOrNone: {
        const bool wasSelected = fSelection[note] != 0;
        std::fill(std::begin(fSelection), std::end(fSelection), 0);
        if (!wasSelected)
            fSelection[note] = 1;
        return true;
    }
    default:
        return false;
    }
}

void UIKeyboard::ReportChange()
{
    Invalidate(false);
    // Taken before the callback, which may take the keyboard out of its window.
    UIWindowBase* window = Window();
    Context* context = GetContext();
    std::unique_ptr<PMessage> copy;
    if (fMessage != nullptr && window != nullptr)
        copy = std::make_unique<PMessage>(*fMessage);
    if (fChangedFunction)
        fChangedFunction(this);
    if (copy != nullptr)
        (void)window->PostMessage(copy.get(), context);
}

void UIKeyboard::OpenOctavePopup(PPoint point)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    UIPopUp menu;
    for (int k = fPopupFirst; k <= fPopupLast; k++) {
        const int lowest = fPopupBaseLowest + 12 * k;
        const int highest = fPopupBaseHighest + 12 * k;
        // A range the keyboard could not show is not offered.
        if (!KeyboardIsNote(lowest) || !KeyboardIsNote(highest))
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "Display %s To %s",
                      Chord_GetNoteName(short(lowest), true).String(),
                      Chord_GetNoteName(short(highest), true).String());
        auto* item = new UIMenuItem(text, static_cast<const PMessage*>(nullptr), 0, 4);
        item->SetData(DataItem(k));
        item->SetMarked(lowest == fLowestNote);
        menu.AddItem(item);
    }
    UIMenuItem* item = menu.Go2(point, window, this);
    // The menu waited without the view lock: the keyboard may be gone. The
    // check and the change under one hold of the lock, under which the
    // keyboard would be deleted.
    UIViewLock lock(window);
    if (item == nullptr || !window->HasElement(this))
        return;
    const int k = item->Data().GetInt32();
    SetMinMaxNote(fPopupBaseLowest + 12 * k, fPopupBaseHighest + 12 * k);
    Invalidate(false);
}
