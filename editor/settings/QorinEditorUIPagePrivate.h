#pragma once

// The User Interface settings page's tables and pure parts, for the page
// (QorinEditorUIPage.cpp) and its tests.

#include "framework/UtilityKit/PString.h"

#include <cstdint>
#include <string>
#include <vector>

class PMessage;
class QorinEditor;

// The menus a shape row offers; an item's value is its position.
enum class UIShapeMenu {
    kRadii16,     // "None", "1-Pixel Radius" to "16-Pixel Radius"
    kRadii8,      // "None", "1-Pixel Radius" to "8-Pixel Radius"
    kBorders,     // "No Border", "1-Pixel Border" to "4-Pixel Border"
    kShadings,    // "No Shading" to "Glassy Dark", seven
    kWidths,      // "None", "1-Pixel Width" to "20-Pixel Width"
    kPercentages, // "None", "10 %" to "100 %"
    kSeparators,  // "1-Pixel Separator" to "3-Pixel Separator" (values 0 to 2)
};

// A shape entry of the colour table and how its row looks.
struct UIShapeRow {
    std::uint32_t token;
    UIShapeMenu menu;
    const char* elementName; // null: none
    const char* help;
};

inline constexpr UIShapeRow kUIShapeRows[] = {
    {0x39ffff, UIShapeMenu::kRadii16, nullptr,
     "Specify corner rounding for inspectors and browsers"},
    {0x3cffff, UIShapeMenu::kBorders, nullptr, "Specify modal pop-up edge width."},
    {0x3dffff, UIShapeMenu::kRadii16, nullptr, "Specify corner rounding for modal pop-ups"},
    {0x53ffff, UIShapeMenu::kRadii8, nullptr, "Specify 'selected' button corner rounding"},
    {0x55ffff, UIShapeMenu::kBorders, "UIPREFEdgestyle", "Specify 'selected' button edge style."},
    {0x56ffff, UIShapeMenu::kShadings, "UIPREFShadestyle", "Specify 'selected' button shading."},
    {0x5bffff, UIShapeMenu::kRadii8, nullptr, "Specify 'selected' button corner rounding"},
    {0x5dffff, UIShapeMenu::kBorders, "UIPREFEdgestyle", "Specify 'selected' button edge style."},
    {0x5effff, UIShapeMenu::kShadings, "UIPREFShadestyle", "Specify 'selected' button shading."},
    {0x5fffff, UIShapeMenu::kSeparators, nullptr, "Specify line width for separating tracks."},
    {0x84ffff, UIShapeMenu::kWidths, nullptr,
     "Specify scrollbar width. Touch this only when you know what you are doing."},
    {0x85ffff, UIShapeMenu::kPercentages, nullptr, "Specify scrollbar bevel strength"},
    {0xb3ffff, UIShapeMenu::kRadii8, nullptr, "Specify button corner rounding"},
    {0xb5ffff, UIShapeMenu::kBorders, "UIPREFEdgestyle", "Specify button edge style."},
    {0xb6ffff, UIShapeMenu::kShadings, "UIPREFShadestyle", "Specify button shading."},
    {0xc3ffff, UIShapeMenu::kRadii8, nullptr, "Specify 'selected' button corner rounding"},
    {0xc5ffff, UIShapeMenu::kBorders, "UIPREFEdgestyle", "Specify 'selected' button edge style."},
    {0xc6ffff, UIShapeMenu::kShadings, "UIPREFShadestyle", "Specify 'selected' button shading."},
};

// '!!CM': a shape menu item's message, with "token" and "value" (int32).
inline constexpr std::uint32_t kUIShapeMessage = 0x2121434du;

// The row of a shape entry's token; null for any other token.
const UIShapeRow* ui_page_shape_row(std::uint32_t token);
// The menu's item labels in value order.
std::vector<std::string> ui_page_shape_labels(UIShapeMenu menu);
// Where an exported theme goes: the chosen path, with ".Theme" appended
// unless it ends in exactly that.
PString ui_page_theme_file_path(const char* chosen);
// "<Documents>/Vaxo/Themes"; empty when there is no Documents folder.
PString ui_page_theme_folder();
// The shape message's handler: writes the value, held to the entry's
// range, into the colour table and redraws the window that shows the
// editor's tree now (nothing while the view is closed).
void ui_page_apply_shape_message(QorinEditor* editor, PMessage* message);
