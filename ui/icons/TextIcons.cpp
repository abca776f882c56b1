#include "ui/icons/TextIcons.h"

#include "ui/icons/Bitmaps.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PTextEmbeds.h"
#include "framework/UtilityKit/PBufferWindow.h"

namespace
{

// The provider takes heights of 7 and less as offsets to the standard button
// height; a text's icon of that size would come back button-high and spill
// out of the place reserved for it, so such tiny icons are left out.
constexpr int kSmallestTextIcon = 8;

int IconFromProvider(std::uint32_t code, std::uint32_t color, int height, PBufferWindow* out)
{
    if (height < kSmallestTextIcon)
        return kStatusBadValue;
    PBufferWindow* image = GetCachedSVGImage(code, color, height, 0);
    if (image == nullptr || image->pixels == nullptr)
        return kStatusBadValue;
    // A view: the cached image lives as long as the process.
    *out = *image;
    return 0;
}

} // namespace

void p_install_text_icon_source()
{
    p_set_text_icon_source(&IconFromProvider);
}
