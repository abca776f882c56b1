/*
 * Registers each default colour of the spectral editors with the shared colour manager, and does
 * nothing when there is no manager.
 */
#include "editor/spectral/SpectralEditorColors.h"

#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"

void RegisterSpectralEditorColors()
{
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    for (UIColorDefault const& entry : ui_spectral_editor_color_defaults())
        colors->RegisterRGBColor(entry.token, entry.value, entry.name);
}
