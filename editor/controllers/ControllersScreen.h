#pragma once

// The controllers screen's shared pieces: the controller codes its menus and
// headings use, and the link through which work on other threads (the
// rebuild after a removal, a closing "Controller Setup" layer, a MIDI learn)
// reaches the screen's list while the list and the editor are still there.

#include "editor/parameters/ParameterElementLink.h"
#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UIWindowBase;
class VirtualControllerRoster;
struct MIDIControllerInfo;

namespace controllers_screen
{

// The screen's names for the source of an assignment: the controller number
// below 256 (0-127 CC, 128-133 the other MIDI sources), 256 + the
// automation's id for an automation.
using ControllerCode = std::uint16_t;
ControllerCode CodeOf(MIDIControllerInfo const& info);
// The source's name: the controller's name below 256, the automation's
// instance name (through `roster`; "Not found" without one) above.
PString CodeName(ControllerCode code, VirtualControllerRoster const* roster);

// One entry of a controller menu; a label "--" is a separator.
struct MenuEntry {
    PString label;
    ControllerCode code = 0;
};
// The entries of every controller menu of the screen, in order: the
// automations of the roster (may be null) and a separator when there are
// any, the other MIDI sources, a separator, the control changes the menus
// offer.
std::vector<MenuEntry> ControllerMenuEntries(VirtualControllerRoster* roster);

// What other threads hold of the screen. The list element fills in `list`
// (its window) while it is in one; the editor drops `list` as it goes, so
// work that runs through it finds a live list in a live window, under that
// window's view lock, or nothing. `build` counts the fillings of the list:
// work that names an element of one filling checks that the count is still
// the same (under the view lock) before it touches the element.
struct ScreenLink {
    ParameterElementLink list;
    std::atomic<std::uint32_t> build{0};
};

// How long work on another thread waits for a busy view lock.
inline constexpr std::chrono::milliseconds kScreenLockPatience{2000};

// Runs `work` with the list's window's view lock held when the list, its
// window and the editor are there and the list still shows filling
// `build`; false when it did not run.
bool RunOnScreen(std::shared_ptr<ScreenLink> const& link, std::uint32_t build,
                 std::function<void(UIWindowBase*)> const& work);

// The editor's hold on its screen link: its end drops the link, waiting for
// work that runs through it, so that nothing reaches the editor afterwards.
class ScreenLinkHolder
{
public:
    ScreenLinkHolder() = default;
    ~ScreenLinkHolder();
    ScreenLinkHolder(ScreenLinkHolder const&) = delete;
    ScreenLinkHolder& operator=(ScreenLinkHolder const&) = delete;

    std::shared_ptr<ScreenLink> Link() const { return fLink; }
    // A new link for a new list; the old one is dropped.
    std::shared_ptr<ScreenLink> Renew();

private:
    std::shared_ptr<ScreenLink> fLink;
};

} // namespace controllers_screen
