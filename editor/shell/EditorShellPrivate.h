#pragma once

// What the editor shell's source files share and nobody else needs.

#include <cstdint>

class PFont;
class SoundManager;

namespace editor_shell
{

// The status line's fonts: condensed and condensed bold at the standard
// string height, never below this many pixels. Each holds one reference for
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

// The sound manager's preset volume (linear) and tempo, read under its
// mutex (the pop-ups write them there); 1 and 120 without a manager.
float PresetVolumeGain(SoundManager* manager);
float SoundManagerTempo(SoundManager* manager);

} // namespace editor_shell
