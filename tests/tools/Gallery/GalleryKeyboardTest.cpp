// vaxo-gallery's keyboard page in the gallery's window on a virtual X
// server: real clicks on white and black keys.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

class GalleryKeyboardTest : public test_support::GalleryWindowFixture
{
protected:
    // "x y" of a point on the named keyboard, in white-key widths from its
    // left and top edges; the width follows from the number of octaves shown.
    std::string Key(const std::string& name, int octaves, double whiteKeys, double down)
    {
        for (const std::string& line :
             test_support::LinesStartingWith(fProgram.Output(), "element: " + name + " ")) {
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(line.c_str() + 10 + name.size(), "%d %d %d %d", &x, &y, &w, &h) == 4) {
                const double white = double(w) / (7 * octaves);
                return std::to_string(int(x + whiteKeys * white)) + " " +
                       std::to_string(int(y + down * white));
            }
        }
        ADD_FAILURE() << "no element " << name << "\n" << fProgram.Output();
        return "0 0";
    }
};

TEST_F(GalleryKeyboardTest, ClicksOnWhiteAndBlackKeysChangeTheSelection)
{
    Start("--page keyboard");
    // Quick preview, C0 to C9: D4 lies 29 white keys in; its lower half
    // (keys are four widths high) holds no black key.
    Send("xdotool mousemove " + Key("kb-quick", 10, 29.5, 3.5) + " click 1",
         "report: kb-quick notes=D4\n");
    // Sound preview, C1 to C8: C#5 straddles the 29th boundary, near the top.
    Send("xdotool mousemove " + Key("kb-preview", 8, 29, 1) + " click 1",
         "report: kb-preview notes=C2,E2,G2,C4,E4,G4,C5,C#5\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
