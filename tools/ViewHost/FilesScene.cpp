#include "tools/ViewHost/FilesScene.h"

#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIFileBrowserLayer.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string sFolder;
UIElement* sButton = nullptr; // in the window's root tree
// The asking thread; sThreadMutex guards it. One request at a time.
std::mutex sThreadMutex;
std::thread sAsker;
std::atomic<bool> sAsking{false};

void SayLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void AskAndWrite(UIWindowBase* window)
{
    UIFileBrowserRequest request;
    request.kind = 1; // save
    request.directory = sFolder;
    request.saveName = "";
    request.title = "Save a file";
    std::vector<std::string> paths;
    const int status = UIRunFileBrowser(window, request, &paths);
    if (status != 0 || paths.empty()) {
        SayLine("files: cancelled");
    } else if (FILE* file = std::fopen(paths[0].c_str(), "wb")) {
        const bool written = std::fputs("written by vaxo-viewhost\n", file) >= 0;
        if (std::fclose(file) == 0 && written)
            SayLine("files: saved " + paths[0]);
        else
            SayLine("files: not written " + paths[0]);
    } else {
        SayLine("files: not written " + paths[0]);
    }
    sAsking = false;
}

// The button's change function runs on the window's input thread; the
// request gets a thread of its own, as the file panels' looper does.
void StartRequest(UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr || sAsking.exchange(true))
        return;
    std::lock_guard<std::mutex> guard(sThreadMutex);
    if (sAsker.joinable())
        sAsker.join(); // the previous request has ended (sAsking was false)
    sAsker = std::thread(AskAndWrite, window);
}

} // namespace

void p_build_files_scene(UIElement* root, float width, float height, const char* folder)
{
    sFolder = folder != nullptr ? folder : "";
    root->SetSizeLimits(width, -1, height, -1, 1, 1);
    root->SetGroupKind(UI_GROUP_VERTICAL);
    root->SetInsideMargins(12, 12, 12, 12);
    auto* button = new UIButton("Save a file", StartRequest);
    button->SetName("save-button");
    button->AddLayoutRule_NoResize();
    sButton = button;
    root->AddElement(button);
}

void p_watch_files_scene(UIWindowBase* window)
{
    static int shown = 0;
    if (!window->LockViewHierarchy())
        return;
    // The panel is a veil and the panel's layer.
    const int panel = window->CountLayers() >= 2 ? 1 : 0;
    window->UnlockViewHierarchy();
    if (panel != shown) {
        shown = panel;
        std::printf("files: panel %d\n", panel);
        std::fflush(stdout);
    }
}

void p_print_files_frames(UIWindowBase* window)
{
    if (sButton == nullptr || !window->LockViewHierarchy())
        return;
    const PRect frame = sButton->Frame();
    window->UnlockViewHierarchy();
    std::printf("widget: %s %d %d %d %d\n", "save-button", int(frame.left), int(frame.top),
                int(frame.right), int(frame.bottom));
    std::fflush(stdout);
}

void p_end_files_scene()
{
    std::lock_guard<std::mutex> guard(sThreadMutex);
    if (sAsker.joinable())
        sAsker.join();
}
