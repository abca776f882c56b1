// vaxo-gallery's drop target page in the gallery's window on a virtual X
// server: a file dropped by an XDND source, as a file manager drops one,
// reaches the drop target under the pointer; clicks work the arrow.

#include "tests/support/TempFolder.h"
#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{

using GalleryDropTargetsTest = test_support::GalleryWindowFixture;

#ifdef VAXO_VIEWHOST_PATH
TEST_F(GalleryDropTargetsTest, AFileDroppedFromAnXdndSourceReachesTheTarget)
{
    test_support::TempFolder folder("gallery-drop");
    const std::string path = folder.At("dropped.wav");
    std::ofstream(path) << "RIFF";
    Start("--page droptargets");
    // SDL takes the drop point from the pointer, as a real drag leaves it.
    std::string point = Centre("drop-files");
    Send("xdotool mousemove " + point, "");
    for (char& c : point)
        if (c == ' ')
            c = ',';
    const std::string output = Send(std::string(VAXO_VIEWHOST_PATH) + " --xdnd-drop " + point +
                                        " " + test_support::Quoted("file://" + path),
                                    "report: drop-files file=" + path + "\n");
    // Only the target under the pointer takes it, once.
    EXPECT_EQ(output.find("report: drop-narrow"), std::string::npos) << output;
    EXPECT_EQ(test_support::LinesStartingWith(fProgram.Output(), "report: drop-files ").size(), 1u)
        << fProgram.Output();
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}
#endif

TEST_F(GalleryDropTargetsTest, ClicksOpenAndCloseTheArrow)
{
    Start("--page droptargets");
    Click("drop-arrow", "report: drop-arrow open\n");
    Click("drop-arrow", "report: drop-arrow close=1\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
