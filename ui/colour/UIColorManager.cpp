/*
 * Keeps a table of colour entries and turns tokens into the ARGB values or sizes that drawing code
 * asks for. A lookup takes the entry number from the token, finds the entry through a 256-slot
 * cache, follows the entry's value while that is itself a token, and applies the modifiers on the
 * way back out. Changes edit the list under the exclusive lock and rebuild the cache before
 * letting go if entries came or went. The life of the shared instance is guarded by a separate
 * lock, and drawing threads reach the instance through an atomic pointer behind the installed
 * resolver function.
 */
#include "ui/colour/UIColorManager.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PColorConversion.h"

#include <algorithm>
#include <cstring>
#include <mutex>

UIColorManager* ui_color_manager = nullptr;
std::atomic<int> colormanager_reference_count{0};

namespace
{

// Serialises Acquire, Release and Default; taken before any manager's fLock.
std::mutex sLifecycleLock;

// The instance behind the drawing code's resolver. Atomic, unlike
// ui_color_manager, because drawing threads read it through the resolver
// while the main thread installs or removes it.
std::atomic<UIColorManager*> sResolverTarget{nullptr};

// Runs on drawing threads without sLifecycleLock. With no manager installed the token comes back
// unchanged, which also covers a call that arrives while the destructor is taking the resolver
// down.
std::uint32_t ResolveThroughManager(std::uint32_t token)
{
    const UIColorManager* manager = sResolverTarget.load(std::memory_order_acquire);
    return manager != nullptr ? manager->GetRGBColor(token) : token;
}

// Caller holds sLifecycleLock.
void Publish(UIColorManager* manager)
{
    ui_color_manager = manager;
    // The release store pairs with the acquire load in ResolveThroughManager, so a drawing thread
    // that sees the pointer also sees the fully built table. The function is installed after the
    // pointer, so its first call already finds a target.
    sResolverTarget.store(manager, std::memory_order_release);
    p_set_color_resolver(ResolveThroughManager);
}

struct DefaultColor {
    std::uint32_t token;
    const char* name;
    // A reference may carry its own modifier: 0xF0024E is entry 0xF0 darkened by 0x4E, so
    // 0xFF1F1F1F becomes 0xFF151515 (31 x 178 >> 8 = 21 per channel). References are followed at
    // lookup, so the order of the rows does not matter.
    std::uint32_t value;
};

// The toolkit's own entries. Values from 0x000001 to 0xFFFFFF refer to other
// entries, so that a theme that changes "Window background" or "Global
// selection active" recolours everything built on them; tokens ending in
// FFFF hold sizes.
constexpr DefaultColor kDefaultColors[] = {
    {0xF00000, "Window background", 0xFF1F1F1F},
    {0xF10000, "Global selection active", 0xFF089EFD},
    {0xF20000, "Global selection inactive", 0xFF999999},
    {0xF30000, "Normal text", 0xFFFFFFFF},
    {0xF40000, "Text on active selection", 0xFFFFFFFF},
    {0xF50000, "Text on inactive selection", 0xFFAAAAAA},
    {0xF60000, "List background", 0xF00000},
    {0xF70000, "List selection active", 0xF10000},
    {0xF80000, "List selection inactive", 0xF20000},
    {0xF90000, "List text normal", 0xF30000},
    {0xFA0000, "List text on active selection", 0xF40000},
    {0xFB0000, "List text on inactive selection", 0xF50000},
    {0xFC0000, "List collapse triangle", 0xF10000},
    {0xFD0000, "Pop-up help background ", 0xFF076AFF},
    {0xFE0000, "Pop-up help text", 0xFFFFFFFF},
    {0xFF0000, "Label color", 0xFFCCCCCC},
    {0xE40000, "Slider background", 0xF00000},
    {0xE50000, "Slider selected range", 0xFF0085E3},
    {0xE60000, "Slider text normal", 0xF30000},
    {0xE70000, "Slider min/max text", 0xFFA0A0A0},
    {0x87FFFF, "Slider corner rounding", 5},
    {0x880000, "Slider edge color", 0x20FFFFFF},
    {0xE00000, "Tab unselected", 0xF0024E},
    {0xE10000, "Tab selected", 0xFF089EFD},
    {0xE20000, "Tab unselected text", 0xFFE6E6E6},
    {0xE30000, "Tab selected text", 0xFF000000},
    {0xEEFFFF, "Tab unselected shading", 1},
    {0xEFFFFF, "Tab selected shading", 2},
    {0xE80000, "Text field normal", 0xF00000},
    {0xE90000, "Text field selected", 0xFFFFFFFF},
    {0xEA0000, "Text field text normal", 0xF30000},
    {0xEB0000, "Text field text selected", 0xFF000000},
    {0xEC0000, "Text field border normal", 0xF00134},
    {0xED0000, "Text field border selected", 0xF10000},
    {0xB00000, "Button background", 0xF00000},
    {0xB10000, "Button hover", 0x20FFFFFF},
    {0xB20000, "Button text", 0xFFECECEC},
    {0xB40000, "Button edge", 0xFF747474},
    {0xB5FFFF, "Button edge width", 1},
    {0xB3FFFF, "Button corner rounding", 4},
    {0xB6FFFF, "Button shading", 1},
    {0xA00000, "SVG button color (restart)", 0xFFFFFFFF},
    {0xA10000, "SVG button selected color (restart)", 0xF10000},
    {0xA30000, "SVG button hover color", 0xF00134},
    {0xAE0000, "Error message background", 0xFFED4B4B},
    {0xAF0000, "Info message background", 0xFF0070D3},
    {0xBB0000, "Menu item background", 0xF00000},
    {0xBC0000, "Menu item text", 0xB20000},
    {0xBD0000, "Menu item selected background", 0xF10000},
    {0xBE0000, "Menu item selected text", 0xBC0000},
    {0xBF0000, "Menu item disabled text", 0xB2024E},
    {0xC00000, "Selected button background", 0xF10000},
    {0xC20000, "Selected button text", 0xF40000},
    {0xC40000, "Selected button edge", 0xFF808080},
    {0xC5FFFF, "Selected button edge width", 1},
    {0xC3FFFF, "Selected button corner rounding", 4},
    {0xC6FFFF, "Selected button shading", 1},
    {0x800000, "Scrollbar background", 0xF0011A},
    {0x810000, "Scrollbar knob color", 0x80014E},
    {0x820000, "Scrollbar knob hover color", 0x810000},
    {0x830000, "Scrollbar knob drag color", 0x800182},
    {0x84FFFF, "Scrollbar width", 0},
    {0x85FFFF, "Scrollbar bevel strength", 2},
    {0x860000, "Scrollbar arrow color", 0x800268},
    {0x3B0000, "Modal pop-up edge color", 0xFF089EFD},
    {0x3CFFFF, "Modal pop-up edge width", 2},
    {0x3DFFFF, "Modal pop-up corner rounding", 8},
};

// The shape entries and the highest value each may take: radii up to 16 or
// 8 pixels, edge widths up to 4, shadings 0 to 6, scrollbar width up to 20
// pixels, bevel strength in tenths up to 10, separator width less one up to 2.
struct ShapeRange {
    std::uint32_t token;
    int highest;
};

// Matched by exact token, whether or not the table holds such an entry: 0x39FFFF, for one, is not
// among kDefaultColors.
constexpr ShapeRange kShapeRanges[] = {
    {0x39FFFF, 16}, {0x3CFFFF, 4}, {0x3DFFFF, 16}, {0x53FFFF, 8}, {0x55FFFF, 4},  {0x56FFFF, 6},
    {0x5BFFFF, 8},  {0x5DFFFF, 4}, {0x5EFFFF, 6},  {0x5FFFFF, 2}, {0x84FFFF, 20}, {0x85FFFF, 10},
    {0xB3FFFF, 8},  {0xB5FFFF, 4}, {0xB6FFFF, 6},  {0xC3FFFF, 8}, {0xC5FFFF, 4},  {0xC6FFFF, 6},
};

// The bounds mean that a value with zero alpha cannot be told from a token: 0x00FF0000 is read as
// entry 0xFF, not as transparent red.
constexpr bool IsPlainColor(std::uint32_t value)
{
    return value < 0x100 || value >= 0x01000000;
}

constexpr bool IsSizeToken(std::uint32_t token)
{
    return (token & 0xFFFF) == 0xFFFF;
}

// Drops bits 24 and up, so 0x01F00000 and 0xF00000 give the same number. TableChangedLocked shifts
// without this mask, which keeps such oversized tokens out of the cache.
constexpr std::uint32_t EntryNumber(std::uint32_t token)
{
    return (token >> 16) & 0xFF;
}

// At most 63 bytes and the terminator; null reads as empty.
void CopyName(char* destination, const char* name)
{
    // The destination must have room for kNameSize bytes. Bytes after the terminator keep their
    // earlier contents.
    std::size_t length = 0;
    if (name != nullptr) {
        while (length < UIColorManager::kNameSize - 1 && name[length] != '\0')
            length++;
        std::memcpy(destination, name, length);
    }
    destination[length] = '\0';
}

// Modifier `modifier` with amount `n` on the resolved colour c.
std::uint32_t ApplyModifier(std::uint32_t c, std::uint32_t modifier, std::uint32_t n)
{
    const std::uint32_t a = c >> 24;
    const std::uint32_t r = (c >> 16) & 0xFF;
    const std::uint32_t g = (c >> 8) & 0xFF;
    const std::uint32_t b = c & 0xFF;
    // Alpha plays no part in the brightness. For a grey the weights add up to 256, so lum >> 8 is
    // the grey level itself.
    const std::uint32_t lum = p_color_luminance(c);

    // Modifiers 4 to 7 and 11 work on the colour's 8-bit HSV.
    auto throughHSV = [&](auto change) {
        unsigned char h, s, v;
        RGBtoHSV(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                 static_cast<unsigned char>(b), &h, &s, &v);
        // Widened to 32 bits so that a sum such as 200 + 100 can be compared with 255 before it is
        // narrowed again. Every change passed in must leave both numbers within 0 to 255, because
        // the casts below would cut off the rest. Value (v) is passed on untouched.
        std::uint32_t hue = h, saturation = s;
        change(hue, saturation);
        unsigned char outR, outG, outB;
        HSVtoRGB(static_cast<unsigned char>(hue), static_cast<unsigned char>(saturation), v, &outR,
                 &outG, &outB);
        return (a << 24) | (std::uint32_t{outR} << 16) | (std::uint32_t{outG} << 8) | outB;
    };

    switch (modifier) {
    case 1: { // lighten towards white
        // Amount 0 leaves the channel alone. With n = 64, a channel of 100 becomes (100 x 192 +
        // 255 x 64) >> 8 = 138. The result stays at or below 255, so the channels cannot spill
        // into each other when packed.
        auto lighten = [n](std::uint32_t x) { return (x * (256 - n) + 255 * n) >> 8; };
        return (a << 24) | (lighten(r) << 16) | (lighten(g) << 8) | lighten(b);
    }
    case 2: { // darken towards black
        // With n = 64, a channel of 200 becomes (200 x 192) >> 8 = 150; n = 255 brings any channel
        // to 0.
        auto darken = [n](std::uint32_t x) { return (x * (256 - n)) >> 8; };
        return (a << 24) | (darken(r) << 16) | (darken(g) << 8) | darken(b);
    }
    case 3:
        // The amount replaces the alpha instead of scaling it: 0x80 on 0xFF1F1F1F gives
        // 0x801F1F1F.
        return (n << 24) | (c & 0x00FFFFFF);
    case 4:
        return throughHSV([n](std::uint32_t&, std::uint32_t& s) { s = s + n > 255 ? 255 : s + n; });
    case 5:
        return throughHSV([n](std::uint32_t&, std::uint32_t& s) { s = s < n ? 0 : s - n; });
    case 6:
        return throughHSV([n](std::uint32_t&, std::uint32_t& s) { s = n; });
    case 7:
        return throughHSV([n](std::uint32_t&, std::uint32_t& s) { s = s < n ? s : n; });
    case 8: // black on backgrounds brighter than n
        // The comparison is strict: with n = 0x80, a grey of 0x80 still gets white and 0x81 gets
        // black.
        return n < (lum >> 8) ? 0xFF000000u : 0xFFFFFFFFu;
    case 9: {
        // The amount packs two grey levels, the high digit for dark colours and the low one for
        // light. With 0x4E a dark colour yields 0xFF444444 and a light one 0xFFEEEEEE, since
        // multiplying by 0x111111 repeats the digit six times.
        const std::uint32_t k = lum < 0x8D00 ? n >> 4 : n & 0xF;
        return 0xFF000000u | (k * 0x111111u);
    }
    case 11:
        // The hue is a circle of 256 steps, so the mask wraps it: 0xF0 + 0x20 = 0x110 becomes
        // 0x10.
        return throughHSV([n](std::uint32_t& h, std::uint32_t&) { h = (h + n) & 0xFF; });
    case 12:
        return lum < 0x8D00 ? 0xFFFFFFFFu : 0xFF000000u;
    case 13:
        // The amount becomes the alpha of white or black, which gives a tint that shows on either
        // kind of background: 0x20 yields 0x20FFFFFF on a dark colour and 0x20000000 on a light
        // one.
        return lum < 0x8D00 ? (n << 24) | 0x00FFFFFFu : n << 24;
    default: // 0, 10, 14 and 15 leave the colour as it is
        return c;
    }
}

} // namespace

// --- Life of the instance ------------------------------------------------------

void UIColorManager::Acquire(PMessage* settings, const char* theme)
{
    std::lock_guard<std::mutex> lifecycle(sLifecycleLock);
    // fetch_add returns the old count, hence the + 1. For later users both arguments are ignored,
    // and the table stays as the first user and later edits left it.
    if (colormanager_reference_count.fetch_add(1, std::memory_order_acq_rel) + 1 != 1)
        return;
    if (ui_color_manager != nullptr) {
        // Made (and published) by Default before the first user came.
        // Replacing it would leave callers holding a deleted pointer, so it
        // takes the user's theme and settings in place.
        ui_color_manager->SetTheme(theme != nullptr ? theme : "Dark", false);
        ui_color_manager->LoadSettings(settings);
        return;
    }
    Publish(new UIColorManager(settings, theme));
}

void UIColorManager::Release(PMessage* settings)
{
    std::lock_guard<std::mutex> lifecycle(sLifecycleLock);
    // A release without an acquire would drive the count below zero, and the
    // next Acquire would then create no instance.
    if (colormanager_reference_count.load(std::memory_order_acquire) <= 0)
        return;
    // Saving comes before the count drops, while the instance surely exists. It happens at every
    // release that passes settings, not just at the last.
    if (settings != nullptr && ui_color_manager != nullptr)
        ui_color_manager->SaveSettings(settings);
    if (colormanager_reference_count.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0)
        return;
    // The global is cleared before the delete so that it never points at a freed instance. An
    // instance that Default made is deleted here too, once a matched pair of Acquire and Release
    // has brought the count back to zero.
    UIColorManager* manager = ui_color_manager;
    ui_color_manager = nullptr;
    delete manager; // removes the resolver
}

UIColorManager* UIColorManager::Default()
{
    std::lock_guard<std::mutex> lifecycle(sLifecycleLock);
    if (ui_color_manager == nullptr)
        Publish(new UIColorManager(nullptr, "Dark"));
    return ui_color_manager;
}

std::uint32_t UIColorManager::ResolveWithDefault(std::uint32_t color)
{
    // The lifecycle lock is taken on every call and is already free again when the table is read,
    // so this must not run alongside the last Release.
    const UIColorManager* manager = Default();
    return manager != nullptr ? manager->GetRGBColor(color) : color;
}

// Acquire and Default run this while holding sLifecycleLock, which is not recursive. Nothing
// called from here may call Acquire, Release, Default or ResolveWithDefault, or the thread would
// wait for itself.
UIColorManager::UIColorManager(PMessage* settings, const char* theme)
{
    RegisterDefaultWindowColors();
    SetTheme(theme != nullptr ? theme : "Dark", false);
    LoadSettings(settings);
}

UIColorManager::~UIColorManager()
{
    // The resolver goes first so that no new lookup reaches this instance.
    UIColorManager* self = this;
    // The exchange succeeds only if this instance is the published one, so destroying a separately
    // made manager leaves the resolver of the shared one in place. A failed exchange writes to its
    // first argument, hence the local copy of this.
    if (sResolverTarget.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel))
        p_set_color_resolver(nullptr);
    if (ui_color_manager == this)
        ui_color_manager = nullptr;

    // Waits for readers already inside the table. One that has loaded the pointer but not yet
    // taken the lock is not held back.
    std::unique_lock<std::shared_mutex> lock(fLock);
    for (int i = 0; i < CountItems(); i++)
        delete EntryAtLocked(i);
    MakeEmpty();
    fCacheKey = nullptr;
}

// --- The table ------------------------------------------------------------------

int UIColorManager::ShapeValueHighest(std::uint32_t token)
{
    for (ShapeRange const& range : kShapeRanges) {
        if (range.token == token)
            return range.highest;
    }
    return -1;
}

std::uint32_t UIColorManager::ClampShapeValue(std::uint32_t token, std::uint32_t value)
{
    const int highest = ShapeValueHighest(token);
    if (highest < 0)
        return value;
    // Read as unsigned, 0xFFFFFFFF would clamp to the highest value; as -1 it becomes 0. For
    // 0x84FFFF, a value of 25 becomes 20.
    const auto signedValue = static_cast<std::int32_t>(value);
    return static_cast<std::uint32_t>(std::clamp(signedValue, 0, highest));
}

UIColorManager::color_entry* UIColorManager::FindEntryLocked(std::uint32_t token) const
{
    // Searches the list instead of the cache, because the cache keeps one entry per entry number,
    // and tokens such as 0xE10000 and 0xE1FFFF share a number.
    for (int i = 0; i < CountItems(); i++) {
        color_entry* entry = EntryAtLocked(i);
        if (entry->token == token)
            return entry;
    }
    return nullptr;
}

void UIColorManager::AppendEntryLocked(std::uint32_t token, std::uint32_t value, const char* name)
{
    color_entry* entry = new color_entry;
    entry->token = token;
    entry->value = value;
    CopyName(entry->name, name);
    AddItem(entry);
}

void UIColorManager::NameEntryLocked(color_entry* entry, const char* name)
{
    CopyName(entry->name, name);
}

void UIColorManager::RemoveEntryAtLocked(int index)
{
    // Until TableChangedLocked runs, fCache may still point at the freed entry, so the exclusive
    // lock must be held without a break across both calls.
    delete TList<color_entry*>::RemoveItem(index);
}

void UIColorManager::TableChangedLocked()
{
    std::fill(std::begin(fCache), std::end(fCache), nullptr);
    for (int i = CountItems() - 1; i >= 0; i--) {
        color_entry* entry = EntryAtLocked(i);
        // Not masked: a token of 0x01000000 or above gives a number past the last slot and is left
        // out, as no lookup can ask for it.
        const std::uint32_t number = entry->token >> 16;
        if (number < kCacheSlots)
            fCache[number] = entry; // walking backwards leaves the first in list order
    }
    // The key is just the address of the item storage. An add or removal that leaves the storage
    // where it was would not show, which is why the table's own changes call this method instead
    // of relying on the comparison.
    fCacheKey = Slots();
}

void UIColorManager::RegisterRGBColor(std::uint32_t token, std::uint32_t value, const char* name)
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    // A new name changes neither the token nor the entry's address, so the cache stays valid and
    // is not rebuilt.
    if (color_entry* entry = FindEntryLocked(token)) {
        CopyName(entry->name, name);
        return;
    }
    AppendEntryLocked(token, value, name);
    TableChangedLocked();
}

void UIColorManager::RegisterDefaultWindowColors()
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    for (const DefaultColor& color : kDefaultColors) {
        if (color_entry* entry = FindEntryLocked(color.token))
            CopyName(entry->name, color.name);
        else
            AppendEntryLocked(color.token, color.value, color.name);
    }
    // One rebuild serves all the entries; readers are locked out until it is done, so none sees a
    // half-filled table.
    TableChangedLocked();
}

void UIColorManager::RemoveRGBColor(std::uint32_t token)
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    for (int i = 0; i < CountItems(); i++) {
        // Compares entry numbers, not whole tokens: 0xF0024E removes the entry registered as
        // 0xF00000.
        if (EntryNumber(EntryAtLocked(i)->token) == EntryNumber(token)) {
            RemoveEntryAtLocked(i);
            TableChangedLocked();
            return;
        }
    }
}

void UIColorManager::RemoveRGBColors(std::uint32_t first, std::uint32_t last)
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    // Stepped in 64 bits: a last token near 0xFFFFFFFF would otherwise wrap
    // the step around and never end.
    for (std::uint64_t token = first; token <= last; token += 0x10000) {
        // The loop compares whole tokens with the last one: 0xF00000 to 0xF20000 visits 0xF0, 0xF1
        // and 0xF2, but starting from 0xF00001 it ends after 0xF1.
        const std::uint32_t number = EntryNumber(static_cast<std::uint32_t>(token));
        for (int i = 0; i < CountItems(); i++) {
            if (EntryNumber(EntryAtLocked(i)->token) == number) {
                RemoveEntryAtLocked(i);
                break;
            }
        }
    }
    TableChangedLocked();
}

void UIColorManager::RemoveInvalidColors()
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    for (int i = 0; i < CountItems();) {
        const color_entry* entry = EntryAtLocked(i);
        // Entries that a colour table created have no name until they are registered, so register
        // the wanted ones before calling this or they are removed.
        if (entry->name[0] == '\0' || entry->token >= 0x01000000 || (entry->token & 0xFFF000) == 0)
            RemoveEntryAtLocked(i); // the next entry moves into slot i
        else
            i++;
    }
    TableChangedLocked();
}

int UIColorManager::CountColors() const
{
    std::shared_lock<std::shared_mutex> lock(fLock);
    return CountItems();
}

void UIColorManager::ColorAt(int index, char* name, std::uint32_t* token) const
{
    std::shared_lock<std::shared_mutex> lock(fLock);
    // The lock is dropped between CountColors and this call, so an index may have shifted or run
    // out meanwhile. ItemAt then answers null and the caller gets token 0.
    const color_entry* entry = ItemAt(index);
    if (name != nullptr)
        CopyName(name, entry != nullptr ? entry->name : nullptr);
    if (token != nullptr)
        *token = entry != nullptr ? entry->token : 0;
}

std::uint32_t UIColorManager::IsTokenAnIndirectionOf(std::uint32_t token) const
{
    std::shared_lock<std::shared_mutex> lock(fLock);
    // Bits 12 to 15 are kept, so a size token finds nothing: 0x87FFFF becomes 0x87F000. In the
    // default table 0xF60000 answers 0xF00000, and 0xF00000 answers 0 because its value is a plain
    // colour.
    const color_entry* entry = FindEntryLocked(token & 0xFFFFF000u);
    if (entry == nullptr || entry->value == 0 || entry->value > 0xFFFFFF)
        return 0;
    return entry->value;
}

bool UIColorManager::GetEntryValue(std::uint32_t token, std::uint32_t* value) const
{
    std::shared_lock<std::shared_mutex> lock(fLock);
    const color_entry* entry = FindEntryLocked(token);
    if (entry == nullptr || value == nullptr)
        return false;
    *value = entry->value;
    return true;
}

void UIColorManager::SetRGBColor(std::uint32_t token, std::uint32_t value)
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    // The cache holds pointers to entries, not their values, so no rebuild is needed. Entries that
    // refer to this one show the new colour at their next lookup.
    if (color_entry* entry = FindEntryLocked(token))
        entry->value = value;
}

void UIColorManager::SetHSVColor(std::uint32_t token, std::uint32_t hsv)
{
    unsigned char r, g, b;
    // Converted before any lock is taken; SetRGBColor takes fLock itself. The top byte should not
    // be 0, since the stored value would then lie below 0x01000000 and could be read as a token.
    HSVtoRGB(static_cast<unsigned char>(hsv >> 16), static_cast<unsigned char>(hsv >> 8),
             static_cast<unsigned char>(hsv), &r, &g, &b);
    SetRGBColor(token,
                (hsv & 0xFF000000u) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
}

void UIColorManager::SetHCLColor(std::uint32_t token, ui_hcl_color color)
{
    SetRGBColor(token, ui_hcl_color::HCLToRGB(color));
}

// --- Resolution -------------------------------------------------------------------

UIColorManager::color_entry* UIColorManager::LookupLocked(std::uint32_t entryNumber) const
{
    // A null key means stale even if an empty list has no storage either, so two nulls must not
    // count as a match.
    if (fCacheKey != nullptr && fCacheKey == Slots())
        return fCache[entryNumber & 0xFF];
    // Stale only after an edit through the TList interface; readers never
    // write the cache, so search the list instead.
    for (int i = 0; i < CountItems(); i++) {
        color_entry* entry = EntryAtLocked(i);
        if (entry->token >> 16 == entryNumber)
            return entry;
    }
    return nullptr;
}

std::uint32_t UIColorManager::ResolveLocked(std::uint32_t value, int depth, bool* ok) const
{
    if (IsPlainColor(value))
        return value;
    // Clearing ok makes the outermost caller discard the whole result, including modifiers applied
    // while the recursion unwinds, and return the token it was given.
    if (depth >= kMaxIndirectionDepth) {
        *ok = false;
        return value;
    }
    const color_entry* entry = LookupLocked(EntryNumber(value));
    if (entry == nullptr)
        return value;
    // Tests the token the entry was registered under, not the one asked for, so 0x870000 and
    // 0x87FFFF both give 5 with the defaults. Leaving here keeps a size from being followed as a
    // token or altered by a modifier.
    if (IsSizeToken(entry->token))
        return entry->value;
    std::uint32_t c = entry->value;
    if (c >= 0x000001 && c <= 0xFFFFFF)
        c = ResolveLocked(c, depth + 1, ok);
    if ((value & 0xFFF) == 0)
        return c;
    // The inner reference has already applied its own modifier, so modifiers stack from the inside
    // out: each works on the colour that the level below produced.
    return ApplyModifier(c, (value >> 8) & 0xF, value & 0xFF);
}

std::uint32_t UIColorManager::GetRGBColor(std::uint32_t value) const
{
    // Needs no lock because it looks at the argument alone, so plain colours cost drawing threads
    // no waiting.
    if (IsPlainColor(value))
        return value;
    std::shared_lock<std::shared_mutex> lock(fLock);
    bool ok = true;
    const std::uint32_t color = ResolveLocked(value, 0, &ok);
    return ok ? color : value;
}

std::uint32_t UIColorManager::MapColorRGB(const color_entry* entry, std::uint32_t token) const
{
    if (entry == nullptr)
        return token;
    // The lock protects the read of the entry, not the caller's pointer: the entry must still be
    // in the table, since removal frees it.
    std::shared_lock<std::shared_mutex> lock(fLock);
    bool ok = true;
    std::uint32_t c = entry->value;
    if (c >= 0x000001 && c <= 0xFFFFFF)
        c = ResolveLocked(c, 1, &ok);
    return ok ? ApplyModifier(c, (token >> 8) & 0xF, token & 0xFF) : token;
}

void UIColorManager::BuildColorCache()
{
    std::unique_lock<std::shared_mutex> lock(fLock);
    if (fCacheKey != Slots())
        TableChangedLocked();
}
