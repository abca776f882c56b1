#pragma once

// The pages of vaxo-gallery, the program that shows the toolkit's widgets.
// Each widget family has a page file that builds one page (its widgets in
// their states and sizes) and registers it with a static GalleryPageEntry;
// the program lays a page out in an SDL window, or renders it without a
// screen into a PNG file, once per theme side by side.

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

// Builds a new page: the root of a tree the window then owns. Called on the
// main thread, with the window's view lock not held.
using GalleryPageBuilder = UIElement* (*)();

struct GalleryPage {
    const char* name;  // on the command line: --page <name>
    const char* title; // shown at the top of the page
    GalleryPageBuilder build;
    int order; // pages are listed by this, then by name
};

// One static instance per page file registers its page before main runs.
struct GalleryPageEntry {
    GalleryPageEntry(const char* name, const char* title, GalleryPageBuilder build, int order);
};

// The registered pages, in order.
std::vector<GalleryPage> GalleryPages();

// With --log, prints "report: <element> <text>" on standard output in one
// write, so that a driver (the tests under Xvfb) sees what a widget
// reported; nothing otherwise. Widgets call it from their change functions,
// on whatever thread reports.
void GalleryReport(const char* element, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void SetGalleryLogging(bool on);
// True while the element's window runs a tracking loop (a drag, a stroke):
// a page that reports each change skips the steps and reports the gesture
// once, when it ends, so that a driver waiting for the gesture's report
// never takes a step's for it.
bool GalleryGestureRuns(const UIElement* element);
// Menus open as the drawn menu layer and, with --log, report "menu shown"
// once they are up: keys a driver sends before that would reach the page.
void GalleryUseDrawnMenus();

// The colour entries the module panels draw with, at the workspace's
// defaults: a page shows panels without a workspace, which would register
// them. The synth's background, header and header stripe, and with
// `effects` the effect modules' header and header stripe too.
void RegisterGalleryPanelColors(bool effects = true);

// --- building blocks of the pages --------------------------------------------

// The page: a column on the window background, its title on top.
UIElement* GalleryPageColumn(const char* title);
// A titled section of a page: a small heading over `content`.
UIElement* GallerySection(const char* title, UIElement* content);
// Children side by side, or one above the other, with the gallery's spacing.
UIElement* GalleryRow(std::initializer_list<UIElement*> children);
UIElement* GalleryColumn(std::initializer_list<UIElement*> children);
// An empty row or column to fill in a loop.
UIElement* GalleryRow();
UIElement* GalleryColumn();
// A caption under a sample: the sample over a small grey text.
UIElement* GalleryCaptioned(const char* caption, UIElement* sample);
// An element that draws `draw` into its frame: for samples that are not
// elements of their own (rendering primitives, colour swatches).
class GalleryCanvas : public UIElement
{
public:
    using Painter = std::function<void(PBufferWindow* buffer, PRect frame)>;
    GalleryCanvas(float width, float height, Painter painter);
    void Render(PBufferWindow* buffer) override;

private:
    Painter fPainter;
};
