#include "ui/colour/UIEditorColorDefaults.h"

namespace
{

constexpr UIColorDefault kSpectralEditorDefaults[] = {
    {0x100000, 0xFF2E2E2E, "Partial Editor Background"},
    {0x110000, 0xFF005491, "Partial Editor Selection Background"},
    {0x120000, 0x10014E, "Partial Editor Waveform"},
    {0x130000, 0xFF202020, "Partial Editor Ruler Unselected"},
    {0x140000, 0xFF3C6FCC, "Partial Editor Ruler Selected"},
    {0x150000, 0xFFFFFFFF, "Partial Editor Ruler Text Unselected"},
    {0x160000, 0xFFFFFFFF, "Partial Editor Ruler Text Selected"},
    {0x170000, 0xFF00FFFF, "Partial Unselected"},
    {0x180000, 0xFFFFA959, "Partial Selected"},
    {0x190000, 0xFFFF8080, "Freehand Curve"},
    {0x1A0000, 0x170000, "Noise Unselected"},
    {0x1B0000, 0x180000, "Noise Selected"},
    {0x1C0000, 0xFF00FF00, "Partial In Partial Viewer"},
    {0x1D0000, 0x60FFFFFF, "Vertical Scale Label"},
    {0x1E0000, 0xFFFFFFFF, "Vertical Scale Label Hover"},
    {0x260000, 0x10010D, "Transfer Function Background"},
    {0x270000, 0xFF00AAAA, "Transfer Function"},
    {0x280000, 0xFFFF4C28, "Transfer Function Highlighted Handle"},
    {0x290000, 0xFFFFE22B, "Transfer Function Handle"},
    {0x2A0000, 0xFF000000, "Timeline Background"},
    {0x2B0000, 0xFF8080FF, "Timeline Keyframe"},
    {0x2C0000, 0xFF30FF30, "Timeline Keyframe Selected"},
    {0x2D0000, 0xFFA0F0FF, "Waveform"},
    {0x2E0000, 0xFFFF6A00, "Partials"},
    {0x2F0000, 0xFFC241FF, "Partials (Negative Amplitude)"},
};

} // namespace

std::span<const UIColorDefault> ui_spectral_editor_color_defaults()
{
    return kSpectralEditorDefaults;
}
