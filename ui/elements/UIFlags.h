#pragma once

#include <cstdint>

// The small value types of the element tree: behaviour flags, container
// kinds, layout-rule codes, breakpoint actions and pointer transit modes.

// Behaviour bits of an element. UIElement::Dump prints these names.
using UIFlags = std::uint32_t;

inline constexpr UIFlags UI_FLAGS_NONE = 0;
inline constexpr UIFlags UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT = 0x1;
inline constexpr UIFlags UI_REQUIRES_MOUSE_MOVED_EVENTS = 0x2;
inline constexpr UIFlags UI_RADIO_BUTTON = 0x4;
inline constexpr UIFlags UI_REQUIRES_MOUSE_DOWN_EVENTS = 0x8;
inline constexpr UIFlags UI_SHOW_HELP_TEXT = 0x10;
inline constexpr UIFlags UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY = 0x20;
inline constexpr UIFlags UI_WILL_DRAW = 0x40;
inline constexpr UIFlags UI_RESTRICT_CHILDREN_CLIPPING_RECT = 0x80;
inline constexpr UIFlags UI_RADIO_BUTTON_IN_PARENT = 0x100;
inline constexpr UIFlags UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM = 0x200;
inline constexpr UIFlags UI_RADIO_BUTTON_CHECK_FIRST_CHILD = 0x400;
// One bit, two readers: the data-position operations take the parent's data
// frame; the layout may exclude children marked 0x200 when space runs out.
inline constexpr UIFlags UI_USE_PARENTS_DATAPOSITION = 0x800;
inline constexpr UIFlags UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT = 0x800;
inline constexpr UIFlags UI_ALLOW_H_RESIZE = 0x1000;
inline constexpr UIFlags UI_ALLOW_V_RESIZE = 0x2000;
inline constexpr UIFlags UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING = 0x4000;
inline constexpr UIFlags UI_ASK_ACCEPTS_MOUSE_DOWN = 0x8000;
inline constexpr UIFlags _UI_MAXIMUM_SIZE_IS_PREFERRED = 0x10000;
inline constexpr UIFlags _UI_CURRENT_SIZE_IS_PREFERRED = 0x20000;
inline constexpr UIFlags UI_ADJUST_MINIMUM_WIDTH = 0x40000;
inline constexpr UIFlags UI_ADJUST_MINIMUM_HEIGHT = 0x80000;
inline constexpr UIFlags UI_ADJUST_MAXIMUM_WIDTH = 0x100000;
inline constexpr UIFlags UI_ADJUST_MAXIMUM_HEIGHT = 0x200000;
inline constexpr UIFlags UI_WILL_POST_DRAW = 0x400000;
// 0x800000 belongs to the button classes.
inline constexpr UIFlags UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS = 0x1000000;
inline constexpr UIFlags UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS = 0x2000000;
inline constexpr UIFlags UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN = 0x4000000;
inline constexpr UIFlags UI_STOP_MOUSE_DOWN_SEARCH = 0x8000000;
inline constexpr UIFlags UI_SET_PREFERRED_WIDTH_TO_MINIMUM = 0x10000000;
inline constexpr UIFlags UI_FORWARD_MOUSE_MOVED_TO_PARENT = 0x20000000;
inline constexpr UIFlags UI_REVERSE_DATAPOSITION = 0x40000000;
inline constexpr UIFlags UI_FORWARD_MOUSE_WHEEL_TO_PARENT = 0x80000000;

// How the layout arranges an element's children. Container classes of the
// widget libraries use further values (4 to 8, 101, 103, 106 to 108, 2000)
// that only their own layout operations recognise.
enum UIGroupKind : std::int32_t {
    UI_GROUP_NONE = 0,
    UI_GROUP_HORIZONTAL = 1,
    UI_GROUP_VERTICAL = 2,
    UI_GROUP_VERTICAL_MATRIX = 3,
    UI_GROUP_AUTO = 102,
    UI_GROUP_LABEL = 104,
};

// A layout rule code: operator in bits 0-3, source in bits 4-7, targets in
// bits 8-13. A code of 0 ends an element's rule list.
using UILayoutRule = std::uint16_t;

inline constexpr UILayoutRule UI_RULE_COPY = 0x0;
inline constexpr UILayoutRule UI_RULE_IGNORED = 0x1;
inline constexpr UILayoutRule UI_RULE_ADD = 0x2;
inline constexpr UILayoutRule UI_RULE_MULTIPLY = 0x3;
inline constexpr UILayoutRule UI_RULE_MIN = 0x4;
inline constexpr UILayoutRule UI_RULE_MAX = 0x5;
inline constexpr UILayoutRule UI_RULE_MINSELF = 0x6;
inline constexpr UILayoutRule UI_RULE_MAXSELF = 0x7;
inline constexpr UILayoutRule UI_RULE_OPERATOR_MASK = 0xF;

inline constexpr UILayoutRule UI_TO_VALUE = 0x00;
inline constexpr UILayoutRule UI_TO_PREFW = 0x10;
inline constexpr UILayoutRule UI_TO_PREFH = 0x20;
inline constexpr UILayoutRule UI_TO_MINW = 0x30;
inline constexpr UILayoutRule UI_TO_MAXW = 0x40;
inline constexpr UILayoutRule UI_TO_MINH = 0x50;
inline constexpr UILayoutRule UI_TO_MAXH = 0x60;
inline constexpr UILayoutRule UI_RULE_SOURCE_MASK = 0xF0;

inline constexpr UILayoutRule UI_SET_PREFW = 0x100;
inline constexpr UILayoutRule UI_SET_PREFH = 0x200;
inline constexpr UILayoutRule UI_SET_MINW = 0x400;
inline constexpr UILayoutRule UI_SET_MAXW = 0x800;
inline constexpr UILayoutRule UI_SET_MINH = 0x1000;
inline constexpr UILayoutRule UI_SET_MAXH = 0x2000;
inline constexpr UILayoutRule UI_RULE_TARGET_MASK = 0x3F00;

// What a layout breakpoint changes when the measured size crosses it.
enum UIBreakpointAction : std::int32_t {
    UI_BREAKPOINT_HIDE_FIRST = 1,             // narrow: hide first; wide: show it
    UI_BREAKPOINT_SWAP_FIRST_AND_SECOND = 2,  // narrow: hide first, show second
    UI_BREAKPOINT_VERTICAL_WHEN_NARROW = 3,   // first becomes vertical when narrow
    UI_BREAKPOINT_HORIZONTAL_WHEN_NARROW = 4, // first becomes horizontal when narrow
};

// Where the pointer is relative to an element in a move notice.
enum UITransitMode : std::int32_t {
    UI_TRANSIT_INSIDE = 1,
    UI_TRANSIT_ENTERED = 2,
    UI_TRANSIT_EXITED = 3,
};

// What the window's layout does with the root element's size.
enum UILayoutWindowSize : std::int32_t {
    UI_LAYOUT_CURRENT_SIZE = 0, // lay the root out at its current size
    UI_LAYOUT_FIT_WINDOW = 1,   // measure the root again and fit the window to it
    UI_LAYOUT_GIVEN_SIZE = 2,   // lay the root out at the given size, size the window to it
};

// Id of a window layer: from one process-wide counter starting at 1, never
// reused; 0 stands for the root tree or no layer.
using layer_id = std::int32_t;
