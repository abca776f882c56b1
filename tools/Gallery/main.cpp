// vaxo-gallery: shows every widget of the toolkit, page by page, in an SDL
// window, or renders pages without a screen into one PNG file with one
// column per theme.
//
//   vaxo-gallery [--page NAME] [--theme NAME] [--size WxH] [--log] [--elements]
//                [--frames N] [--serve]
//   vaxo-gallery --png FILE [--page NAME|all] [--theme NAME|all]... [--size WxH]
//                [--help-at X,Y]
//   vaxo-gallery --list
//
// In the window: Right or n shows the next page, Left or p the previous one,
// t the next theme, Escape or q quits.
// --png draws on SDL's dummy video driver (no display is needed): one row
// per page, one column per theme (--theme may be given several times; by
// default "Vaxo.Default", "Dark" and "OS Y Light"); --help-at shows the
// pop-up help of the element at X,Y (window pixels) in every picture.
// In the window, help pops up where the pointer rests.
// --log prints "report: <element> ..." for every change a widget reports
// (and "report: <element> help=<text>" when its help is about to show);
// --elements prints "element: <name> X Y W H" for every named element once
// the page is laid out (window pixels), so that a driver knows where to
// click; --frames ends after N passes, --serve runs until standard input
// closes (at most ten minutes) and answers "idle" there (ServedIdle.h).
// Exit status: 0 done, 1 failure, 2 usage.

#include "framework/ApplicationKit/PApplication.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Support/PngWriter.h"
#include "tools/Support/ServedIdle.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"
#include "ui/sdl/UIInterfaceKit.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIAlertLayer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::uint32_t kKeyMessage = 0x5F4B5944u;      // '_KYD'
constexpr std::uint32_t kFileDropMessage = 0x5F445250u; // '_DRP': files from another application
constexpr int kKeyEscape = 27;                          // SDL's and the toolkit's code of Escape
constexpr auto kServeLimit = std::chrono::minutes(10);

struct Options {
    std::string page;
    std::vector<std::string> themes;
    int width = 1200;
    int height = 800;
    const char* png = nullptr;
    bool log = false;
    bool elements = false;
    int frames = 0; // 0: until closed
    bool serve = false;
    bool list = false;
    bool helpAt = false;
    PPoint helpPoint;
};

int Usage()
{
    std::fprintf(stderr, "usage: vaxo-gallery [--page NAME] [--theme NAME] [--size WxH] [--log]\n"
                         "                    [--elements] [--frames N] [--serve]\n"
                         "       vaxo-gallery --png FILE [--page NAME|all] [--theme NAME|all]...\n"
                         "                    [--size WxH] [--help-at X,Y]\n"
                         "       vaxo-gallery --list\n");
    return kExitUsage;
}

bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; i++) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takes = [&]() {
            if (value == nullptr)
                return false;
            i++;
            return true;
        };
        char end = 0;
        if (option == "--log") {
            options->log = true;
        } else if (option == "--elements") {
            options->elements = true;
        } else if (option == "--serve") {
            options->serve = true;
        } else if (option == "--list") {
            options->list = true;
        } else if (option == "--page") {
            if (!takes())
                return false;
            options->page = value;
        } else if (option == "--theme") {
            if (!takes())
                return false;
            options->themes.emplace_back(value);
        } else if (option == "--png") {
            if (!takes())
                return false;
            options->png = value;
        } else if (option == "--size") {
            if (!takes() ||
                std::sscanf(value, "%dx%d%c", &options->width, &options->height, &end) != 2 ||
                options->width < 100 || options->height < 100 || options->width > 4096 ||
                options->height > 4096)
                return false;
        } else if (option == "--help-at") {
            int x = 0, y = 0;
            if (!takes() || std::sscanf(value, "%d,%d%c", &x, &y, &end) != 2 || x < 0 || y < 0 ||
                x > 4096 || y > 4096)
                return false;
            options->helpAt = true;
            options->helpPoint = PPoint(float(x), float(y));
        } else if (option == "--frames") {
            if (!takes() || std::sscanf(value, "%d%c", &options->frames, &end) != 1 ||
                options->frames < 1 || options->frames > 1000000)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::string> ThemeNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < ui_color_theme_count(); i++)
        names.emplace_back(ui_color_theme_at(i).name);
    return names;
}

bool KnownTheme(const std::string& name)
{
    const std::vector<std::string> names = ThemeNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Prints the named elements of the tree with their frames.
void PrintElements(UIElement* element)
{
    if (element == nullptr)
        return;
    if (element->Name() != nullptr && element->Name()[0] != 0) {
        const PRect frame = element->Frame();
        std::printf("element: %s %d %d %d %d\n", element->Name(), int(frame.left), int(frame.top),
                    int(frame.Width()), int(frame.Height()));
    }
    for (int i = 0; i < element->CountChildren(); i++)
        PrintElements(element->ChildAt(i));
}

// The gallery's state on the main thread, and what keys ask of it (keys
// arrive on the window's looper).
struct Viewer {
    std::vector<GalleryPage> pages;
    std::vector<std::string> themes;
    std::atomic<int> page{0};
    std::atomic<int> theme{0};
    std::atomic<bool> quit{false};
};

bool HandleKey(void* cookie, PMessage* message)
{
    auto* viewer = static_cast<Viewer*>(cookie);
    const int key = int(message->FindInt32("key"));
    const int character = int(message->FindInt32("char"));
    const int pages = int(viewer->pages.size());
    if (key == UI_KEY_RIGHT || character == 'n')
        viewer->page = (viewer->page + 1) % pages;
    else if (key == UI_KEY_LEFT || character == 'p')
        viewer->page = (viewer->page + pages - 1) % pages;
    else if (character == 't')
        viewer->theme = (viewer->theme + 1) % int(viewer->themes.size());
    else if (key == kKeyEscape || character == 'q')
        viewer->quit = true;
    return true;
}

void ShowPage(UIWindowSDL* window, const GalleryPage& page, const std::string& theme)
{
    if (ui_color_manager != nullptr)
        ui_color_manager->SetTheme(theme.c_str(), false);
    UIElement* root = page.build();
    // The sections keep their sizes at the top; the room left goes below.
    root->AddElement(new UIElement(UI_GROUP_NONE, nullptr, 1000, 0));
    window->SetRootElement(root, false, true, false);
    std::string title = std::string("Vaxo gallery: ") + page.title + " (" + theme + ")";
    window->SetTitle(title.c_str());
    window->Invalidate();
}

// Copies what the window shows into `out` at (x, y).
bool CopyWindowPixels(UIWindowSDL* window, PBufferWindow* out, int x, int y)
{
    if (!window->LockViewHierarchy())
        return false;
    const PBufferWindow* buffer = window->BufferWindow();
    const bool ok = buffer->pixels != nullptr;
    if (ok) {
        const int width = std::min(buffer->width, out->width - x);
        const int height = std::min(buffer->height, out->height - y);
        // As the screen shows them: the window's texture is copied, not
        // blended, so the buffer's alpha plays no part there.
        for (int row = 0; row < height; row++) {
            const std::uint32_t* from = buffer->pixels + row * buffer->width;
            std::uint32_t* to = out->pixels + (y + row) * out->width + x;
            for (int column = 0; column < width; column++)
                to[column] = from[column] | 0xFF000000u;
        }
    }
    window->UnlockViewHierarchy();
    return ok;
}

// Opens the pop-up help of the element at the point, as a resting pointer
// would, and lets its bubble fade in completely.
void ShowHelpStill(PApplication* application, UIWindowSDL* window, PPoint point)
{
    window->SetHelpMode(2, 0, nullptr);
    window->ShowHelpAt(point);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(450);
    while (std::chrono::steady_clock::now() < end) {
        SDLMainLoop_HandleEventsFromPluginAndRender(application);
        SDL_Delay(15);
    }
    SDLMainLoop_HandleEventsFromPluginAndRender(application);
}

int RenderPng(PApplication* application, UIWindowSDL* window, const Options& options,
              const std::vector<GalleryPage>& pages, const std::vector<std::string>& themes)
{
    PBufferWindow picture;
    const int columns = int(themes.size());
    const int rows = int(pages.size());
    if (picture.SetTo(PRect(0, 0, float(options.width * columns), float(options.height * rows)),
                      4) != 0) {
        std::fprintf(stderr, "vaxo-gallery: no memory for a %dx%d picture\n",
                     options.width * columns, options.height * rows);
        return kExitFailure;
    }
    // A running window lays out every new root at its next pass, at the
    // window's size.
    window->SetInitialFrameSize(float(options.width), float(options.height));
    window->Run();
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < columns; column++) {
            ShowPage(window, pages[std::size_t(row)], themes[std::size_t(column)]);
            // The first pass lays the new root out and draws it; the second
            // catches what the layout asked to redraw.
            SDLMainLoop_HandleEventsFromPluginAndRender(application);
            SDLMainLoop_HandleEventsFromPluginAndRender(application);
            if (options.elements && window->LockViewHierarchy()) {
                PrintElements(window->RootElement());
                window->UnlockViewHierarchy();
            }
            if (options.helpAt)
                ShowHelpStill(application, window, options.helpPoint);
            const bool copied =
                CopyWindowPixels(window, &picture, column * options.width, row * options.height);
            window->HideHelpText(true);
            if (!copied)
                return kExitFailure;
        }
    }
    if (p_write_png(options.png, picture) != 0) {
        std::fprintf(stderr, "vaxo-gallery: cannot write %s\n", options.png);
        return kExitFailure;
    }
    std::printf("wrote %s (%d pages x %d themes, %dx%d)\n", options.png, rows, columns,
                picture.width, picture.height);
    return 0;
}

// Files dropped from other applications reach the window as one message;
// it goes to the drop target under the drop point that takes its kind, as an
// internal drag's drop would.
bool HandleFileDrop(void* cookie, PMessage* message)
{
    auto* window = static_cast<UIWindowSDL*>(cookie);
    PPoint point;
    if (message->FindPoint("drop_point", &point) != 0 || !window->LockViewHierarchy())
        return true;
    bool insideLayer = false;
    if (UIElement* target = window->FindDropTarget(point, message->what, insideLayer))
        target->MessageDropped(point, message);
    window->UnlockViewHierarchy();
    return true;
}

int RunWindow(PApplication* application, UIWindowSDL* window, const Options& options,
              Viewer* viewer)
{
    (void)window->AddMessageHandler(kKeyMessage, HandleKey, viewer);
    (void)window->AddMessageHandler(kFileDropMessage, HandleFileDrop, window);
    window->SetHelpMode(2, 0, nullptr);
    // Alerts of the framework show in the gallery's window; it stops being
    // the alert window when it quits.
    ui_set_alert_window(window);
    window->SetInitialFrameSize(float(options.width), float(options.height));
    window->Run();
    window->OpenWindow();
    int shownPage = -1, shownTheme = -1;
    int frames = 0;
    bool printed = false;
    ServedIdle served;
    const auto end = std::chrono::steady_clock::now() + kServeLimit;
    while (!viewer->quit && IsValidWindow(window)) {
        if (viewer->page != shownPage || viewer->theme != shownTheme) {
            shownPage = viewer->page;
            shownTheme = viewer->theme;
            ShowPage(window, viewer->pages[std::size_t(shownPage)],
                     viewer->themes[std::size_t(shownTheme)]);
            printed = false;
        }
        SDLMainLoop_HandleEventsFromPluginAndRender(application);
        frames++;
        if (!printed && frames > 1) {
            printed = true;
            if (options.elements && window->LockViewHierarchy()) {
                PrintElements(window->RootElement());
                window->UnlockViewHierarchy();
            }
            std::printf("page: %s theme: %s\n", viewer->pages[std::size_t(shownPage)].name,
                        viewer->themes[std::size_t(shownTheme)].c_str());
            if (options.serve)
                std::printf("serving: until standard input closes\n");
            std::fflush(stdout);
        }
        if (options.frames > 0 && frames >= options.frames && !options.serve)
            break;
        if (options.serve && (served.Closed() || std::chrono::steady_clock::now() > end))
            break;
        if (options.serve && IsValidWindow(window))
            served.AfterPass(application, ServedIdle::SDLDisplay(window->SDLWindow()));
        SDL_Delay(16);
    }
    if (IsValidWindow(window))
        window->Quit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return Usage();
    std::vector<GalleryPage> pages = GalleryPages();
    if (options.list) {
        for (const GalleryPage& page : pages)
            std::printf("page: %s (%s)\n", page.name, page.title);
        for (const std::string& theme : ThemeNames())
            std::printf("theme: %s\n", theme.c_str());
        return 0;
    }
    if (pages.empty())
        return kExitFailure;

    // Pages and themes asked for.
    std::vector<GalleryPage> chosen;
    if (options.page.empty() || options.page == "all") {
        chosen = options.png != nullptr || options.page == "all"
                     ? pages
                     : std::vector<GalleryPage>{pages.front()};
    } else {
        for (const GalleryPage& page : pages)
            if (options.page == page.name)
                chosen.push_back(page);
        if (chosen.empty()) {
            std::fprintf(stderr, "vaxo-gallery: no page \"%s\" (--list names them)\n",
                         options.page.c_str());
            return kExitUsage;
        }
    }
    std::vector<std::string> themes;
    for (const std::string& theme : options.themes) {
        if (theme == "all") {
            themes = ThemeNames();
            break;
        }
        if (!KnownTheme(theme)) {
            std::fprintf(stderr, "vaxo-gallery: no theme \"%s\" (--list names them)\n",
                         theme.c_str());
            return kExitUsage;
        }
        themes.push_back(theme);
    }
    if (themes.empty())
        themes = options.png != nullptr
                     ? std::vector<std::string>{"Vaxo.Default", "Dark", "OS Y Light"}
                     : std::vector<std::string>{"Vaxo.Default"};

    if (options.png != nullptr) {
        // No display is needed, nor looked for.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        sdl_force_using_software_renderer = true;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "vaxo-gallery: SDL: %s\n", SDL_GetError());
        return kExitFailure;
    }
    SetGalleryLogging(options.log);
    // Links report what they would open; the gallery opens nothing.
    UIURLString::SetLauncher([](const char* address) {
        GalleryReport("launch", "%s", address);
        return UIURLString::kLaunchOK;
    });
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString("/nonexistent/Fonts"));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, themes.front().c_str());
    (void)InitializeInterfaceKit();
    int status = 0;
    {
        PApplication application("application/x-vnd.vaxo-gallery", false);
        UIWindowSDL* window = MakeWindow(PRect(0, 0, float(options.width), float(options.height)),
                                         "gallery", "Vaxo gallery", 1, 0, &application);
        if (window == nullptr || window->SDLWindow() == nullptr) {
            std::fprintf(stderr, "vaxo-gallery: no window: %s\n", SDL_GetError());
            status = kExitFailure;
        } else if (options.png != nullptr) {
            status = RenderPng(&application, window, options, chosen, themes);
            window->Quit();
        } else {
            Viewer viewer;
            // Every page is a key away; the window starts at the one asked for.
            viewer.pages = pages;
            for (std::size_t i = 0; i < pages.size(); i++)
                if (!chosen.empty() && std::strcmp(pages[i].name, chosen.front().name) == 0)
                    viewer.page = int(i);
            viewer.themes = options.themes.empty() ? ThemeNames() : themes;
            if (options.themes.empty()) {
                // Start on the default theme.
                const auto start = std::find(viewer.themes.begin(), viewer.themes.end(),
                                             std::string("Vaxo.Default"));
                viewer.theme = int(start - viewer.themes.begin()) % int(viewer.themes.size());
            }
            status = RunWindow(&application, window, options, &viewer);
        }
    }
    CleanupInterfaceKit();
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    SDL_Quit();
    std::fflush(stdout);
    return status;
}
