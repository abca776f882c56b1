#pragma once

#include <string>
#include <vector>

class UIWindowBase;

// The toolkit's own file panel, drawn in a layer of the window: used where
// the desktop offers no file chooser of its own. It lists the folders and
// the files of a folder (files filtered by extension), has a name field for
// saving and is driven by keyboard and mouse.
struct UIFileBrowserRequest {
    // Bit 0: save; bits 1-2 equal to 4: choose one folder; bit 3: an open
    // panel accepts several files.
    int kind = 0;
    std::string directory; // start folder; empty: the user's home folder
    std::string saveName;  // proposed name of a save panel
    std::string title;
    // Allowed extensions without "*." (compared without case); empty: all.
    std::vector<std::string> extensions;
};

// Shows the panel in the window and waits for the user. Not on the main
// thread (it waits for input that the main thread delivers). 0 when the user
// confirmed, with the full paths in `paths` (one for save and folder panels);
// -1 when cancelled, when the window closed or quit while it was open, or
// when the window cannot show a layer. `paths` is left alone unless 0.
int UIRunFileBrowser(UIWindowBase* window, const UIFileBrowserRequest& request,
                     std::vector<std::string>* paths);
