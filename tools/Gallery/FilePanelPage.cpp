// The gallery's page of the toolkit's own file panel: a save panel and an
// open panel over a small folder tree that the page makes afresh under the
// temporary folder, so that the listing is the same on every machine.

#include "tools/Gallery/Gallery.h"
#include "ui/window/UIFileBrowserLayer.h"
#include "ui/window/UIFileBrowserModel.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// A fixed path: the panels show it, and a random one would change the
// picture from run to run. Named for the user, so that nobody else's folder
// of that name is written into.
std::string MakeSampleTree()
{
    const char* base = std::getenv("TMPDIR");
    const std::string root = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                             "/vaxo-gallery-files-" + std::to_string(getuid());
    const std::string sounds = root + "/Sounds";
    std::error_code error;
    std::filesystem::remove_all(sounds, error);
    std::filesystem::create_directories(sounds, error);
    for (const char* folder : {"Drums", "pads", "Strings", ".cache"})
        std::filesystem::create_directories(sounds + "/" + folder, error);
    for (const char* file : {"Bright Lead.vaxo", "deep bass.VAXO", "Glass [bells].vaxo",
                             "Warm Pad.vaxo", "Choir.vaxo", "readme.txt", ".hidden.vaxo"})
        std::ofstream(sounds + "/" + file) << "x";
    return sounds;
}

UIElement* FilePanelSample(const std::string& folder, int kind, const char* title,
                           const char* caption, const char* saveName = "New Preset.vaxo")
{
    UIFileBrowserRequest request;
    request.kind = kind;
    request.directory = folder;
    request.title = title;
    request.saveName = saveName;
    request.extensions = {"vaxo"};
    auto* panel = new UIFileBrowserPanel(request);
    if (kind == 0) {
        // "Bright Lead.vaxo" under the cursor, as a click leaves it.
        panel->Model().SetVisibleRows(100);
        panel->Model().Click(4, false);
    } else if (kind == 1 && saveName[0] == '.') {
        (void)panel->Model().Confirm(); // refused: the notice shows
    }
    return GalleryCaptioned(caption, panel);
}

UIElement* BuildFilePanelPage()
{
    const std::string folder = MakeSampleTree();
    UIElement* page = GalleryPageColumn("File panel");
    page->AddElement(GallerySection(
        "Drawn in the window where the desktop has no file chooser",
        GalleryRow(
            {FilePanelSample(folder, 1, "Save Preset", "save (1): the name field has the keys"),
             FilePanelSample(folder, 0, "Open Preset", "open (0): a file selected")})));
    page->AddElement(GallerySection(
        "Refusals and folders",
        GalleryRow({FilePanelSample(folder, 1, "Save Preset", "save (1): a name refused", ".."),
                    FilePanelSample(folder, 4, "Choose a Folder", "choose a folder (4)")})));
    return page;
}

const GalleryPageEntry sFilePanel("filepanel", "File panel", BuildFilePanelPage, 140);

} // namespace
