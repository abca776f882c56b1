/*
 * Keeps the default colour entries in two constant tables and hands each out as a read-only span.
 * A row's value is either a full colour or a reference to another entry, and references cross the
 * tables: the ADSR background 0x200000 points at 0x100000 in the spectral editors' list. Whoever
 * resolves the workspace entries therefore needs both lists registered.
 */
#include "ui/colour/UIEditorColorDefaults.h"

namespace
{

// References can be followed by hand: 0x1A0000 holds 0x170000, whose value 0xFF00FFFF is a full
// colour. A literal colour needs a non-zero top byte, as in 0x60FFFFFF, or it would be read as an
// entry.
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

// The workspace's and the module panels' own entries (and the modal
// pop-ups' two sizes), which the spectral editors' list leaves out.
constexpr UIColorDefault kWorkspaceDefaults[] = {
    {0x010000, 0xFF1F1F1F, "Workspace Background"},
    {0x020000, 0xFF2D2D2D, "Synth Background"},
    {0x030000, 0xFF2D2D2D, "Effect Background"},
    {0x040000, 0xFF000000, "Synth Header"},
    {0x050000, 0xFF000000, "Effect Header"},
    {0x060000, 0xFF5484CC, "Connection"},
    {0x070000, 0xFFFFA468, "Selected Connection"},
    {0x080000, 0xFFAAAAAA, "Top Menu Icon Inactive Color"},
    {0x090000, 0xFFFF0000, "Synth Header Stripe"},
    {0x0A0000, 0xFF5591FF, "Effect Header Stripe"},
    {0x200000, 0x100000, "ADSR Editor Background"},
    {0x210000, 0xFF11FF00, "ADSR Envelope"},
    {0x220000, 0xFF008703, "ADSR Envelope Shading"},
    {0x230000, 0x280000, "ADSR Highlighted Handle"},
    {0x240000, 0x290000, "ADSR Handle"},
    {0x3A0000, 0xFFFF8080, "'Remove...' Text Color "},
    {0x3B0000, 0xFF089EFD, "Modal Pop-Up Edge Color "},
    {0x3CFFFF, 2, "Modal Pop-Up Edge Width"},
    {0x3DFFFF, 8, "Modal Pop-Up Corner Rounding"},
};

} // namespace

// The last two rows carry the plain sizes 2 and 8, so their values must not be looked up as
// colours.
std::span<const UIColorDefault> ui_workspace_color_defaults()
{
    // The length comes from the array, so a new row needs no count changed here, but the header's
    // total of 44 is 19 rows here plus 25 in the other table.
    return kWorkspaceDefaults;
}

std::span<const UIColorDefault> ui_spectral_editor_color_defaults()
{
    return kSpectralEditorDefaults;
}
