// vaxo-scene: renders a fixed scene of the drawing primitives into a pixel
// buffer and writes it as a PNG file, for comparison with a golden image.
//
//   vaxo-scene primitives|containers OUT.png

#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/SceneRender/PrimitivesScene.h"
#include "tools/Support/PngWriter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vaxo-scene primitives|containers OUT.png\n");
        return 2;
    }
    PBufferWindow canvas;
    if (canvas.SetTo(PRect(0, 0, float(kSceneWidth), float(kSceneHeight)), 4) != 0) {
        std::fprintf(stderr, "vaxo-scene: no memory for a %d x %d picture\n", kSceneWidth,
                     kSceneHeight);
        return 1;
    }
    if (RenderScene(argv[1], &canvas) != 0) {
        std::fprintf(stderr, "vaxo-scene: unknown scene \"%s\" (known: primitives, containers)\n",
                     argv[1]);
        return 1;
    }
    if (p_write_png(argv[2], canvas) != 0) {
        std::fprintf(stderr, "vaxo-scene: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
