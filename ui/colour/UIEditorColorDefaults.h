#pragma once

#include <cstdint>
#include <span>

// The default colours of the spectral editors' entries (partial and noise
// views, rulers, curve editors, keyframe timelines), in entry order. The
// editor registers them under these names; the built-in themes keep these
// values for them, since they are drawn colours of their own rather than
// shades or accents of a theme.
struct UIColorDefault {
    std::uint32_t token;
    std::uint32_t value; // below 0x1000000: another entry, with its modifier
    const char* name;
};

std::span<const UIColorDefault> ui_spectral_editor_color_defaults();

// The workspace's and the module panels' entries (canvas, panel
// backgrounds and headers, connections, envelope editor, the modal
// pop-ups' edge), in entry order. Together with the spectral editors' list
// these are the 44 entries the workspace registers.
std::span<const UIColorDefault> ui_workspace_color_defaults();
