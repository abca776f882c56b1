#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class PBufferWindow;
class PFont;
class UIFileBrowserModel;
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
    // Set from any thread to take the panel away unanswered: the asker sees
    // it within its poll (about 20 ms) and returns -1. Null: not cancellable.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// Shows the panel in the window and waits for the user. Not on the main
// thread (it waits for input that the main thread delivers). 0 when the user
// confirmed, with the full paths in `paths` (one for save and folder panels);
// -1 when cancelled, when the window closed or quit while it was open, or
// when the window cannot show a layer. `paths` is left alone unless 0.
int UIRunFileBrowser(UIWindowBase* window, const UIFileBrowserRequest& request,
                     std::vector<std::string>* paths);
// The window must stay until the call returns, unless it quits or is
// destroyed meanwhile: both end the wait, and the window is not touched
// again (the call holds a reference of the window while it waits, dropped
// at its end). Returned paths are at most 4095 bytes; a longer one is
// refused in the panel. Every folder is read on the asking thread, off the
// view lock: the main thread only records which folder the user opens, and
// the panel keeps the old listing with a notice until the new one is in.

// --- the panel ------------------------------------------------------------------------

// The panel element: title, the folder's path, the list (drawn row by row
// in this one element, only the visible rows), a notice line, the name field
// of a save panel and the buttons Cancel and Open / Save / Choose. Its frame
// is the panel's box. It draws into any tree (the gallery shows a still); in
// a window it sits in the panel's layer. Threads: those of the window's
// trees, under its view lock.
class UIFileBrowserPanel : public UIElement
{
public:
    // Reads the start folder.
    explicit UIFileBrowserPanel(const UIFileBrowserRequest& request);
    ~UIFileBrowserPanel() override;
    UIFileBrowserPanel(const UIFileBrowserPanel&) = delete;
    UIFileBrowserPanel& operator=(const UIFileBrowserPanel&) = delete;

    UIFileBrowserModel& Model() { return *fModel; }

    // Sizes the panel to its usual size, at most `maxWidth` x `maxHeight`
    // pixels; the top-left corner stays. Tells the model how many rows show.
    void FitInto(float maxWidth, float maxHeight);

    // In window pixels, from the current frame.
    enum Button { kCancelButton = 0, kConfirmButton = 1 };
    PRect ButtonFrame(int button) const;
    int ButtonAt(PPoint point) const; // -1 none
    PRect ListFrame() const;
    // The frame of entry `index` while it is visible; invalid otherwise.
    PRect RowFrame(int index) const;
    int RowAt(PPoint point) const; // -1 none
    PRect NameFieldFrame() const;  // invalid unless a save panel
    void SetPressedButton(int button);

    void CalculatePreferredSize() override;
    void Render(PBufferWindow* buffer) override;

private:
    PRect Relative(PRect rect) const;

    std::unique_ptr<UIFileBrowserModel> fModel;
    PFont* fFont = nullptr; // one reference each
    PFont* fBoldFont = nullptr;
    // The layout, relative to the frame's top-left corner.
    PRect fTitleBox, fPathBox, fListBox, fMessageBox, fNameBox, fButtons[2];
    float fRowHeight = 1;
    int fPressed = -1;
};
