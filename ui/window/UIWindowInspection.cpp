#include "ui/window/UIWindowInspection.h"

#include "framework/RenderingKit/PTextMarkup.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UITargetSource.h"
#include "ui/lists/UIImageItem.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIStringAndElementItem.h"
#include "ui/lists/UIStringCheckBoxItem.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace
{

// --- what an element is and shows -------------------------------------------------

// Class names are demangled once; the mutex is a leaf (windows with main
// threads of their own, in tests, may list at once).
std::mutex sKindNamesMutex;
std::map<std::type_index, std::string> sKindNames;

std::string KindOf(const UIElement* element)
{
    const std::type_info& type = typeid(*element);
    std::lock_guard<std::mutex> guard(sKindNamesMutex);
    auto found = sKindNames.find(std::type_index(type));
    if (found != sKindNames.end())
        return found->second;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // A class of a source file's own is known by its name alone.
    static const std::string kAnonymous = "(anonymous namespace)::";
    for (std::size_t at = name.find(kAnonymous); at != std::string::npos;
         at = name.find(kAnonymous, at))
        name.erase(at, kAnonymous.size());
    // One word of the line: "TFoo<int, float>" loses its spaces.
    std::string word;
    for (char c : name)
        if (c != ' ')
            word += c;
    sKindNames.emplace(std::type_index(type), word);
    return word;
}

// Whether the element's class overrides UIElement::MouseWheel (a wheel
// turned over it stops there instead of going on to its parent). Read from
// the virtual table as the Itanium C++ ABI lays it out (GCC and Clang on
// Linux, the only targets): a pointer to a virtual member function holds 1
// plus the byte offset of its slot, and an object starts with a pointer to
// its table, in which a class that does not override the function keeps
// the base's entry.
bool OverridesMouseWheel(const UIElement* element)
{
    struct MemberPointer {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    using Method = void (UIElement::*)(PPoint, float, int);
    static_assert(sizeof(Method) == sizeof(MemberPointer));
    static const std::ptrdiff_t slot = [] {
        const Method method = &UIElement::MouseWheel;
        MemberPointer raw{};
        std::memcpy(&raw, &method, sizeof raw);
        return (raw.pointer & 1) != 0 ? std::ptrdiff_t((raw.pointer - 1) / sizeof(void*)) : -1;
    }();
    // A plain element gives the base's entry.
    static const UIElement plain(UI_FLAGS_NONE, 0, 0, 0, 0, 0, 0);
    if (slot < 0)
        return false;
    auto entry = [](const UIElement* object) {
        const void* const* table = nullptr;
        std::memcpy(&table, static_cast<const void*>(object), sizeof table);
        return table[slot];
    };
    return entry(element) != entry(&plain);
}

std::string Flags(UIElement* element)
{
    std::string flags;
    if (element->IsEnabled())
        flags += 'e';
    if ((element->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS) != 0)
        flags += 'p';
    // An element with a wheel hook set has its own wheel; the hooks are
    // private, and a hook replaces MouseWheel, so only the class tells.
    if (OverridesMouseWheel(element))
        flags += 'w';
    for (int slot = 0; slot < 4; slot++) {
        if (element->AcceptedDropKind(slot) != 0) {
            flags += 'd';
            break;
        }
    }
    if (dynamic_cast<UITextControl*>(element) != nullptr)
        flags += 't';
    return flags.empty() ? "-" : flags;
}

// The text as it shows: the styled text's tags left out, and the mark
// that escapes a '[' of outside text with it.
std::string Plain(const char* text)
{
    std::string plain;
    if (text == nullptr)
        return plain;
    const int length = int(std::strlen(text));
    const int escape = int(sizeof kTextMarkupEscape) - 1;
    for (int at = 0; at < length;) {
        if (text[at] == '[') {
            PTextMarkupTag tag;
            const int tagLength = p_scan_text_markup_tag(text, length, at, &tag);
            if (tagLength > 0) {
                at += tagLength;
                continue;
            }
            plain += '[';
            at++;
            if (length - at >= escape && std::memcmp(text + at, kTextMarkupEscape, escape) == 0)
                at += escape;
            continue;
        }
        plain += text[at++];
    }
    return plain;
}

std::string TextOf(UIElement* element)
{
    if (auto* field = dynamic_cast<UITextControl*>(element))
        return field->String().String();
    if (auto* button = dynamic_cast<UIButton*>(element))
        return Plain(button->UIButton::Label().String());
    if (auto* slider = dynamic_cast<UISliderControl*>(element)) {
        // The value written on the bar (a range's two ends are not).
        if ((slider->SliderFlags() & UISliderControl::kNoValueText) != 0)
            return std::string();
        return Plain(
            UISliderControl::RenderLabel(slider->LabelFormat(), slider->RangeMinimumValue())
                .String());
    }
    if (auto* string = dynamic_cast<UIString*>(element))
        return Plain(string->Text());
    if (auto* link = dynamic_cast<UIURLString*>(element))
        return Plain(link->Text());
    if (auto* row = dynamic_cast<UIStringItem*>(element))
        return Plain(row->Text());
    if (auto* row = dynamic_cast<UIStringAndElementItem*>(element))
        return Plain(row->Text());
    if (auto* row = dynamic_cast<UIStringCheckBoxItem*>(element))
        return Plain(row->Text());
    if (auto* row = dynamic_cast<UIImageItem*>(element))
        return Plain(row->Text());
    // The rows of other classes draw what they are found by.
    if (auto* row = dynamic_cast<UIListItem*>(element))
        return Plain(row->SearchText().String());
    return std::string();
}

// --- writing -----------------------------------------------------------------------

// At most kListingMostTextBytes of the text, cut where a character starts.
void AppendQuoted(std::string& out, const std::string& text)
{
    std::size_t end = text.size();
    bool cut = false;
    if (end > std::size_t(kListingMostTextBytes)) {
        end = std::size_t(kListingMostTextBytes);
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            end--;
        cut = true;
    }
    out += '"';
    for (std::size_t i = 0; i < end; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    if (cut)
        out += "...";
    out += '"';
}

void AppendRect(std::string& out, const PRect& rect)
{
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %ld %ld %ld %ld", std::lround(std::floor(rect.left)),
                  std::lround(std::floor(rect.top)), std::lround(std::ceil(rect.right)),
                  std::lround(std::ceil(rect.bottom)));
    out += numbers;
}

// The walk of one tree; the caller holds the view lock.
class Listing
{
public:
    Listing(std::string& out, int maxLines) : fOut(out), fMaxLines(maxLines) {}

    int Lines() const { return fLines; }
    bool Cut() const { return fCut; }

    // `clip`: what of the window the element's ancestors leave showing.
    void Walk(UIElement* element, layer_id layer, int depth, PRect clip)
    {
        if (element == nullptr || element->IsNotVisible() || fCut)
            return;
        PRect shown = clip & element->Frame();
        const PRect visible = element->VisibleAreaRectangle();
        if (visible.IsValid())
            shown = shown & visible;
        // Nothing of it shows, nor of its children, which draw inside it.
        if (!shown.IsValidAndNotEmpty())
            return;
        if (!Line("element", layer, depth, KindOf(element), shown, Flags(element), element->Name(),
                  TextOf(element)))
            return;
        if (auto* source = dynamic_cast<UITargetSource*>(element)) {
            fTargets.clear();
            source->ListTargets(fTargets);
            for (const UITarget& target : fTargets) {
                const PRect rect = target.rect & shown;
                if (!rect.IsValidAndNotEmpty())
                    continue;
                if (!Line("target", layer, depth + 1, target.kind != nullptr ? target.kind : "",
                          rect, target.enabled ? "ep" : "-", element->Name(),
                          Plain(target.text.String())))
                    return;
            }
        }
        // The count is read at every step, as the render does.
        for (int i = 0; i < element->CountChildren(); i++)
            Walk(element->ChildAt(i), layer, depth + 1, shown);
    }

private:
    bool Line(const char* what, layer_id layer, int depth, const std::string& kind,
              const PRect& rect, const std::string& flags, const char* name,
              const std::string& text)
    {
        if (fLines >= fMaxLines) {
            fCut = true;
            return false;
        }
        char head[64];
        std::snprintf(head, sizeof head, "%s %d %d ", what, int(layer), depth);
        fOut += head;
        fOut += kind.empty() ? "-" : kind;
        AppendRect(fOut, rect);
        fOut += ' ';
        fOut += flags;
        fOut += ' ';
        AppendQuoted(fOut, name != nullptr ? name : "");
        fOut += ' ';
        AppendQuoted(fOut, text);
        fOut += '\n';
        fLines++;
        return true;
    }

    std::string& fOut;
    int fMaxLines;
    int fLines = 0;
    bool fCut = false;
    std::vector<UITarget> fTargets;
};

} // namespace

int ui_list_window_elements(UIWindowBase* window, std::string& out, int maxLines, bool* cut)
{
    if (cut != nullptr)
        *cut = false;
    // The main thread never waits for the view lock here: a thread holding
    // it may itself wait for the main thread.
    if (window == nullptr || !window->TryLockViewHierarchy())
        return -1;
    std::string text;
    Listing listing(text, std::max(maxLines, 0));
    const PRect bounds = window->Bounds();
    for (int i = window->CountLayers() - 1; i >= 0; i--) {
        UIWindowBase::layer_info* layer = window->LayerAt(i);
        if (layer == nullptr || layer->root == nullptr || !(layer->opacity > 0) ||
            window->IsLayerClosing(layer->id) ||
            (layer->layerGroup != 0 && (layer->layerGroup & window->CurrentLayerGroup()) == 0))
            continue;
        listing.Walk(layer->root, layer->id, 0, bounds);
    }
    listing.Walk(window->RootElement(), 0, 0, bounds);
    window->UnlockViewHierarchy();
    out += text;
    if (cut != nullptr)
        *cut = listing.Cut();
    return listing.Lines();
}

std::string ui_window_unsettled(UIWindowBase* window)
{
    std::vector<const char*> busy;
    if (window == nullptr)
        return std::string();
    // The input thread's handler is the one record in hand while it waits
    // for the user; anything beyond it is queued. Behind a wait for an
    // answer (a menu's pick) the queued ones wait for the user as well (the
    // release of the click that opened the menu); behind a tracking loop a
    // queued release is work on its way: the loop ends on it.
    const int pending = window->PendingInputRecords();
    if ((pending == 1 && !window->InputWaitsForUser()) ||
        (pending > 1 && !window->InputWaitsForAnswer()))
        busy.push_back("input");
    // Counted first: a message on its way from the queue to its handler is
    // then found delivering.
    const int queued = window->CountQueuedMessages();
    if (queued > 0 || (window->IsDelivering() && !window->LooperWaitsForUser()))
        busy.push_back("messages");
    const int animations = window->CountRunningAnimations();
    if (animations < 0)
        busy.push_back("animation lock");
    else if (animations > 0)
        busy.push_back("animation");
    if (window->IsLayoutPending())
        busy.push_back("layout");
    if (window->TryLockViewHierarchy()) {
        const bool drawing = window->HasChangeToDraw();
        window->UnlockViewHierarchy();
        if (drawing)
            busy.push_back("drawing");
    } else {
        busy.push_back("view lock");
    }
    std::string text;
    for (const char* word : busy) {
        if (!text.empty())
            text += ", ";
        text += word;
    }
    return text;
}
