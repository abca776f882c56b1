// The recents panel: recently used items as a modal bubble beside a
// rectangle, newest first, each a line to choose with its date of last use
// and, when the caller can forget entries, a remove button.
//
// Each panel owns its entries: every callback holds a shared reference to
// the entry it serves, so a press arriving late, or an older panel still
// open after a newer one was built, never reads freed entries. No
// process-wide list is kept, so panels may be built on several threads.

#include "ui/window/UIRecentsPanel.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/TList.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace
{

constexpr std::uint32_t kRecentsLabelToken = 0xFF0000;
constexpr std::uint32_t kRecentsTextToken = 0xF30000;
constexpr std::uint32_t kRecentsSelectionToken = 0xF10000;
constexpr std::uint32_t kRecentsHoverToken = 0xA30000;
constexpr unsigned int kRecentsRemoveIcon = 0x636C6561; // 'clea'
constexpr int kRecentsButtonLayout = 0x121;

using RecentsEntry = std::shared_ptr<const recent_item>;

// Reads the entries, newest first, at most maxCount of them.
std::vector<RecentsEntry> ReadRecentsEntries(PMessage* items, int maxCount)
{
    TList<recent_item*> list;
    for (int i = 0; items != nullptr; i++) {
        const char* info = items->FindString("info", i);
        if (info == nullptr)
            break;
        auto* item = new recent_item;
        item->info = info;
        // A missing date sorts as the oldest.
        if (items->FindInt64("date", &item->date, i) != 0)
            item->date = 0;
        if (const char* text = items->FindString("info2", i); text != nullptr)
            item->info2 = text;
        if (const char* text = items->FindString("info3", i); text != nullptr)
            item->info3 = text;
        if (const char* text = items->FindString("path", i); text != nullptr)
            item->path = text;
        list.AddItem(item);
    }
    list.SortItems(uiwindow_sort_recent_item);
    std::vector<RecentsEntry> entries;
    const int keep = maxCount > 0 ? maxCount : 0;
    for (int i = 0; i < list.CountItems(); i++) {
        if (i < keep)
            entries.emplace_back(list.ItemAt(i));
        else
            delete list.ItemAt(i);
    }
    return entries;
}

UIElement* RecentsGap(float height)
{
    return new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, height, height, -2, 0);
}

// An indented grey line under an entry's button.
UIElement* RecentsIndentedLine(const char* text, float indent, std::uint32_t colour)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(0);
    row->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, indent, indent, 1, 1, 0, 0));
    row->AddElement(new UIString(text, nullptr, colour, false));
    return row;
}

PString RecentsLastOpened(std::int64_t date)
{
    std::tm local{};
    const auto seconds = static_cast<std::time_t>(date);
    char text[96];
    if (localtime_r(&seconds, &local) == nullptr)
        local = std::tm{};
    std::snprintf(text, sizeof(text), "Last opened %04d-%02d-%02d %02d:%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return PString(text);
}

} // namespace

int uiwindow_sort_recent_item(const void* a, const void* b)
{
    const recent_item* first = *static_cast<recent_item* const*>(a);
    const recent_item* second = *static_cast<recent_item* const*>(b);
    const auto dateA = std::uint64_t(first->date);
    const auto dateB = std::uint64_t(second->date);
    if (dateB > dateA)
        return 1;
    return dateA == dateB ? 0 : -1;
}

void UIWindowBase::OpenRecentsPanel(Context*, PRect anchor, PMessage* items, int maxCount,
                                    const char* title, std::function<void(const char*)> onOpen,
                                    std::function<void(const char*)> onRemove)
{
    const std::vector<RecentsEntry> entries = ReadRecentsEntries(items, maxCount);

    PFontEngine* engine = PFontEngine::Default();
    const float stringHeight = engine != nullptr ? engine->GetStandardStringHeight(nullptr) : 15;
    const float buttonHeight =
        engine != nullptr ? engine->GetStandardButtonHeight(nullptr, nullptr) : 20;
    const int hoverRadius = int(buttonHeight / 2);
    std::uint32_t grey = 0x80FFFFFF;
    if (ui_color_manager != nullptr)
        grey = (ui_color_manager->GetRGBColor(kRecentsTextToken) & 0x00FFFFFFu) | 0x80000000u;

    auto* panel = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    panel->SetMinimumViewDistance(-1);
    PFont* titleFont = engine != nullptr ? engine->GetSystemTitleFont() : nullptr;
    panel->AddElement(
        new UIString(title != nullptr ? title : "", titleFont, kRecentsLabelToken, false));
    if (titleFont != nullptr)
        titleFont->Release(); // the string's text holds its own
    panel->AddElement(RecentsGap(stringHeight));

    for (const RecentsEntry& entry : entries) {
        auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
        group->SetMinimumViewDistance(1);
        PString label = entry->info;
        if (entry->info2.Length() > 0) {
            label += "  (";
            label += entry->info2;
            label += ")";
        }
        PMessage message(0);
        message.AddString("ripath", entry->path);
        auto* button = new UIButton(label.String(), &message);
        button->ClearLayoutRules();
        button->SetSizeLimits(1, 64000, 1, 64000, 0, 0.5f);
        button->SetLayout(kRecentsButtonLayout);
        button->SetColor(0);
        button->MakeHoverBackground(kRecentsSelectionToken, hoverRadius, false);
        // Closes its own panel: on_open may open a layer of its own, which
        // a removal of whatever is on top would close instead.
        button->SetChangeFunction([entry, onOpen](UIButton* pressed) {
            UIWindowBase* window = pressed->Window();
            layer_id id = 0;
            if (window != nullptr && window->LockViewHierarchy()) {
                id = window->LayerForElement(pressed);
                window->UnlockViewHierarchy();
            }
            if (onOpen)
                onOpen(entry->path.String());
            if (window != nullptr && id != 0)
                window->RemoveLayer(id, true, true);
        });
        if (onRemove) {
            auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
            row->AddElement(button);
            auto* remove = new UIButton("Remove", 0u);
            remove->MakeToolButton(kRecentsRemoveIcon, kRecentsRemoveIcon, true, "Remove entry", -1,
                                   1.0f, 0, 0);
            remove->MakeHoverBackground(kRecentsHoverToken, hoverRadius, false);
            remove->SetChangeFunction([entry, onRemove, panel, group](UIButton* pressed) {
                UIWindowBase* window = pressed->Window();
                onRemove(entry->path.String());
                if (window == nullptr || !window->LockViewHierarchy())
                    return;
                // The group (and this button with it) goes: nothing of the
                // button is touched after the removal.
                // The layer is measured again (not laid out at its old
                // size), so it shrinks by the entry; the removal comes
                // first, as its own relayout request would keep the size.
                if (window->HasElementInLayers(group) && group->Parent() != nullptr) {
                    group->Parent()->RemoveElement(group, false);
                    panel->InvalidateLayout(UI_LAYOUT_FIT_WINDOW);
                }
                window->UnlockViewHierarchy();
            });
            row->AddElement(remove);
            group->AddElement(row);
        } else {
            group->AddElement(button);
        }
        if (entry->info3.Length() > 0)
            group->AddElement(RecentsIndentedLine(entry->info3.String(), buttonHeight, grey));
        group->AddElement(
            RecentsIndentedLine(RecentsLastOpened(entry->date).String(), buttonHeight, grey));
        group->AddElement(RecentsGap(std::floor(0.5f * stringHeight)));
        panel->AddElement(group);
    }
    if (entries.empty())
        panel->AddElement(new UIString("None", nullptr, kRecentsLabelToken, false));

    const PPoint point(anchor.right, std::floor((anchor.top + anchor.bottom) / 2));
    (void)OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(UI_SIDE_LEFT),
                                 panel, nullptr, MODAL_NO_BUTTONS, 0, nullptr, true, false, false,
                                 false, -1, -1, nullptr, nullptr);
}
