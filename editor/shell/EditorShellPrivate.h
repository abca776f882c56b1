#pragma once

// What the editor shell's source files share and nobody else needs.

#include "ui/elements/UIFlags.h" // layer_id

#include <cstdint>
#include <functional>

class PFont;
class SoundManager;
class UIWindowBase;

namespace editor_shell
{

// The status line's fonts: condensed and condensed bold at the standard
// string height, never below this many pixels for the 12-point system font
// and as many more as the font size delta adds to it (22 x unit / 12), so
// that the line's texts grow with the font. Each holds one reference for
// the object's life; elements given a font take their own.
inline constexpr std::int32_t kMinCondensedFontHeight = 22;
struct EditorFonts {
    EditorFonts();
    ~EditorFonts();
    EditorFonts(EditorFonts const&) = delete;
    EditorFonts& operator=(EditorFonts const&) = delete;

    PFont* condensed = nullptr;
    PFont* condensedBold = nullptr;
};

// 'hint', posted to the editor's window when the welcome panel closes: the
// editor's window handler opens the workspace's hints.
inline constexpr std::uint32_t kOpenHintsMessage = 0x68696E74u;

// The sound manager's preset volume (linear) and tempo, read under its
// mutex (the pop-ups write them there); 1 and 120 without a manager.
float PresetVolumeGain(SoundManager* manager);
float SoundManagerTempo(SoundManager* manager);

// Runs `settle` once when the window's layer `id` closes, however it closes
// (the pop-ups of the status line put their opening button back to rest
// this way); at once when the layer never opened or is already gone.
// `settle` runs without the window's view lock and takes what it needs.
// The layer goes before the status line does (the window removes its
// layers before its tree, the editor before it replaces the tree), so a
// button of the line outlives the callback.
void InstallLayerCloseCallback(UIWindowBase* window, layer_id id, std::function<void()> settle);

} // namespace editor_shell
