// vaxo-icons: writes contact sheets of the icon provider as PNG files, to
// look over the artwork: every icon code at 16, 24 and 48 pixels
// (icons-16.png, icons-24.png, icons-48.png) and the embedded images
// (embedded.png). The cells' codes are listed on standard output.
//
//   vaxo-icons OUT_DIR

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/IconSheet/IconSheet.h"
#include "tools/Support/PngWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The two tokens the embedded images are tinted with, in colours that show
// on the sheets' dark ground (the toolkit's colour table is not loaded
// here).
std::uint32_t ResolveSheetToken(std::uint32_t token)
{
    switch (token & 0xFF0000u) {
    case 0x080000u:
        return 0xFFD8D8D8u;
    case 0xF10000u:
        return 0xFF1E96FFu;
    default:
        return 0xFFFF00FFu;
    }
}

void PrintLegend(const std::vector<std::uint32_t>& codes)
{
    for (std::size_t i = 0; i < codes.size(); i++) {
        const std::uint32_t c = codes[i];
        std::printf("%s'%c%c%c%c'", i % kIconSheetColumns == 0 ? "" : " ", char(c >> 24),
                    char(c >> 16), char(c >> 8), char(c));
        if (i % kIconSheetColumns == kIconSheetColumns - 1 || i + 1 == codes.size())
            std::printf("\n");
    }
}

int Write(const std::string& path, const PBufferWindow& sheet)
{
    if (p_write_png(path.c_str(), sheet) != 0) {
        std::fprintf(stderr, "vaxo-icons: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vaxo-icons OUT_DIR\n");
        return 2;
    }
    p_set_color_resolver(&ResolveSheetToken);
    const std::string folder = argv[1];
    int status = 0;
    for (const int size : {16, 24, 48}) {
        PBufferWindow sheet;
        int failed = 0;
        if (RenderIconSheet(size, &sheet, &failed) != 0) {
            std::fprintf(stderr, "vaxo-icons: %d icons at %d pixels did not rasterise\n", failed,
                         size);
            status = 1;
        }
        if (sheet.pixels == nullptr ||
            Write(folder + "/icons-" + std::to_string(size) + ".png", sheet) != 0)
            return 1;
    }
    PBufferWindow embedded;
    int failed = 0;
    if (RenderEmbeddedSheet(&embedded, &failed) != 0) {
        std::fprintf(stderr, "vaxo-icons: %d embedded images could not be made\n", failed);
        status = 1;
    }
    if (embedded.pixels == nullptr || Write(folder + "/embedded.png", embedded) != 0)
        return 1;
    PrintLegend(IconSheetCodes());
    return status;
}
