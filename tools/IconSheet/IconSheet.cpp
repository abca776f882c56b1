/*
 * Draws contact sheets into a caller's buffer: a grid of all icon codes at one size, and a single
 * row of embedded images. Both renderers size the sheet first, fill the ground, then put a lighter
 * box and the blended picture at each place, and force the alpha opaque last. A picture that
 * cannot be had is counted and skipped, so the rest of the sheet is still drawn although the
 * result is -1.
 */
#include "tools/IconSheet/IconSheet.h"

#include "ui/icons/Bitmaps.h"
#include "ui/icons/SVGIconTemplates.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>

namespace
{

constexpr std::uint32_t kGround = 0xFF202428u;
constexpr std::uint32_t kBox = 0xFF3A4048u;
constexpr std::uint32_t kIconColor = 0xFFFFFFFFu;
// Drawing mode 2: writes only the alpha byte.
constexpr int kModeAlphaOnly = 2;

// A blend moves the ground's alpha toward the icon's edge alpha; the sheet
// is shown opaque.
void MakeOpaque(PBufferWindow* sheet)
{
    // This has to run after the last blend, since a later one could change the alpha again; the
    // colours drawn so far stay as they are.
    p_bufferfill_rectangle(sheet, sheet->FrameRectangle(), kModeAlphaOnly, 0xFF000000u);
}

constexpr std::uint32_t kWaveCodes[] = {IconCode("!sin"), IconCode("!si2"), IconCode("!si3"),
                                        IconCode("!siR"), IconCode("!rnd"), IconCode("!sad"),
                                        IconCode("!sau"), IconCode("!sqr"), IconCode("!tri")};

constexpr std::uint32_t kEmbeddedCodes[] = {IconCode("Splt"), IconCode("Addr"), IconCode("EDIT"),
                                            IconCode("PRST"), IconCode("SETT"), IconCode("EDI1"),
                                            IconCode("PRS1"), IconCode("SET1"), IconCode("LOGO")};

int Padding(int size)
{
    // Half the icon size, but at least 8 pixels: size 10 gives 8, size 48 gives 24.
    return std::max(8, size / 2);
}

} // namespace

std::vector<std::uint32_t> IconSheetCodes()
{
    std::vector<std::uint32_t> codes;
    for (int i = 0; i < kSVGIconRowCount; i++) {
        // A code that occurs in several table rows gets one cell, at the place of its first row.
        if (std::find(codes.begin(), codes.end(), all_svgs[i].code) == codes.end())
            codes.push_back(all_svgs[i].code);
    }
    codes.insert(codes.end(), std::begin(kWaveCodes), std::end(kWaveCodes));
    return codes;
}

int RenderIconSheet(int size, PBufferWindow* sheet, int* failed)
{
    if (failed != nullptr)
        *failed = 0;
    // Returning here leaves the sheet untouched and *failed at 0, so -1 with a zero count means
    // that no icon was tried.
    if (sheet == nullptr || size < 1 || size > 256)
        return -1;
    const std::vector<std::uint32_t> codes = IconSheetCodes();
    const int pad = Padding(size);
    // Wave pictures are 1.5 times as wide as they are high.
    const int cellWidth = size + size / 2 + pad;
    const int cellHeight = size + pad;
    // Rounds up so that a partly filled last row gets its height: with 12 columns, 25 codes need
    // (25 + 11) / 12 = 3 rows.
    const int rows = (int(codes.size()) + kIconSheetColumns - 1) / kIconSheetColumns;
    *sheet = PBufferWindow();
    if (sheet->SetTo(
            PRect(0, 0, float(kIconSheetColumns * cellWidth + pad), float(rows * cellHeight + pad)),
            4) != 0)
        return -1;
    p_bufferfill_rectangle(sheet, sheet->FrameRectangle(), 0, kGround);

    int misses = 0;
    for (std::size_t i = 0; i < codes.size(); i++) {
        // The cell follows from the index alone, so a skipped icon leaves its gap and the others
        // keep their places. At size 16 the pad is 8 and a cell is 32 wide, so index 13 starts at
        // x = 40 in the second row.
        const float left = float(pad + int(i % kIconSheetColumns) * cellWidth);
        const float top = float(pad + int(i / kIconSheetColumns) * cellHeight);
        PBufferWindow* icon = GetCachedSVGImage(codes[i], kIconColor, size, 0);
        if (icon == nullptr || icon->pixels == nullptr) {
            misses++;
            continue;
        }
        // The box takes the picture's own size, not the requested one, so wider pictures get a
        // wider box.
        const PRect box(left, top, left + float(icon->width), top + float(icon->height));
        p_bufferfill_rectangle(sheet, box, 0, kBox);
        p_copy_image_fast(*sheet, *icon, box, kCopyModeBlend);
    }
    MakeOpaque(sheet);
    if (failed != nullptr)
        *failed = misses;
    return misses == 0 ? 0 : -1;
}

int RenderEmbeddedSheet(PBufferWindow* sheet, int* failed)
{
    if (failed != nullptr)
        *failed = 0;
    if (sheet == nullptr)
        return -1;
    constexpr int pad = 12;
    int width = pad;
    int height = 0;
    // A first pass measures: the widths add up, each with a pad after it, and the tallest image
    // sets the height.
    for (const std::uint32_t code : kEmbeddedCodes) {
        if (PBufferWindow* image = GetCachedImage(code)) {
            width += image->width + pad;
            height = std::max(height, image->height);
        }
    }
    *sheet = PBufferWindow();
    if (sheet->SetTo(PRect(0, 0, float(width), float(height + 2 * pad)), 4) != 0)
        return -1;
    p_bufferfill_rectangle(sheet, sheet->FrameRectangle(), 0, kGround);

    int misses = 0;
    float left = pad;
    for (const std::uint32_t code : kEmbeddedCodes) {
        PBufferWindow* image = GetCachedImage(code);
        if (image == nullptr || image->pixels == nullptr) {
            misses++;
            continue;
        }
        const PRect box(left, pad, left + float(image->width), float(pad + image->height));
        p_bufferfill_rectangle(sheet, box, 0, kBox);
        p_copy_image_fast(*sheet, *image, box, kCopyModeBlend);
        // Only a drawn image moves the position on, so a missing one leaves no gap here, unlike in
        // the grid.
        left += float(image->width + pad);
    }
    MakeOpaque(sheet);
    if (failed != nullptr)
        *failed = misses;
    return misses == 0 ? 0 : -1;
}
