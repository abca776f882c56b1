// A full render pass of a 1200 x 800 window, the whole window dirty, as after
// a resize or a change of theme. The tree is shaped like an editor screen:
// a header row of cells, then a body row of six columns of rows, each row a
// horizontal group of three cells, and a footer row. About three hundred
// elements; the root paints the background, every cell fills its frame and
// draws a short label (PText2). Two layers sit above it: a panel of twenty
// cells and a bubble of four.
//
// WindowRender/Full renders root and layers; WindowRender/RootOnly the same
// window without its layers. Items are pixels of the window; "passes" is
// render passes per second; "redrawn_fraction" is the part of the window one
// pass drew over (1: the whole window).

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/UIElement.h"
#include "ui/UIWindowBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kColumns = 6;
constexpr int kRowsPerColumn = 14;
constexpr int kCellsPerRow = 3;

// A window with no display: the pixel buffer lives in memory and the
// benchmark's thread is its main thread. Only what a render pass reaches
// does anything.
class MemoryWindow : public UIWindowBase
{
public:
    MemoryWindow()
        : UIWindowBase(PRect(0, 0, kWidth, kHeight), "render bench", "render bench", 0, 0),
          fPixels(std::size_t(kWidth) * kHeight, 0xFF000000u)
    {
        PRect frame(0, 0, kWidth, kHeight);
        fBuffer.SetTo(frame, frame, 4, fPixels.data());
    }

    PRect Bounds() override { return PRect(0, 0, kWidth, kHeight); }
    PRect Frame() override { return PRect(0, 0, kWidth, kHeight); }
    void MoveTo(PPoint) override {}
    void ResizeTo(float, float, bool) override {}
    void SetSizeLimits(float, float, float, float) override {}
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                       float* maxHeight) override
    {
        *minWidth = *maxWidth = kWidth;
        *minHeight = *maxHeight = kHeight;
    }
    const char* Title() override { return "render bench"; }
    void SetTitle(const char*) override {}
    void Activate() override {}
    void SetAlwaysOnTop(bool) override {}
    void OpenWindow() override {}
    void Hide() override {}
    bool IsHidden() override { return false; }
    bool IsMinimized() override { return false; }
    void RestoreFromMinimized() override {}
    bool IsActive() override { return true; }
    bool IsKeyboardFocus() override { return true; }
    void ForceKeyboardFocus(bool, bool) override {}
    void UpdateIfNeeded() override {}
    // The buffer is allocated once at the window's only size.
    void AllocateNewBitmap(int, int) override {}
    PBufferWindow* BufferWindow() override { return &fBuffer; }
    void PlatformInvalidate(PRect) override {}
    void PlatformBlit(PRect) override {}
    void DeleteWindow() override {}
    void GetMouse(PPoint* point, unsigned int* buttons) override
    {
        *point = PPoint();
        *buttons = 0;
    }
    void Drag(PMessage*, PBufferWindow*, PPoint, PBufferWindow*, PBufferWindow*) override {}
    PPoint ConvertToScreen(PPoint point) override { return point; }
    PPoint ConvertFromScreen(PPoint point) override { return point; }
    using UIWindowBase::ConvertFromScreen;
    using UIWindowBase::ConvertToScreen;
    int SimpleQuestionOKCancel(const char*, const char*) override { return 0; }
    int SimpleQuestionYesNo(const char*, const char*) override { return 0; }
    int SimpleQuestionYesNoCancel(const char*, const char*) override { return 0; }
    void SimpleAlert(const char*, const char*, bool) override {}
    UIMenuItem* OpenPopUp(PPoint, UIPopUp*, UIElement*) override { return nullptr; }
    void PostMouseDownMessage(PPoint) override {}
    void* GetPlatformHandle() override { return this; }
    void* GetParentPlatformHandle() override { return nullptr; }
    void PlatformSmoothResize() override {}
    void ExecuteFromMainThread(std::function<void()> function) override { function(); }
    void SetTransparency(float) override {}
    void OSXHack_RedrawWindowDuringDragging() override {}
    bool IsMainThread() override { return true; }

    // What the host's tick does: pending layouts, then the dirty area.
    void Pass()
    {
        if (!LockViewHierarchy())
            return;
        if (IsLayoutPending())
            RecalculateLayout2();
        PRect dirty = DirtyRect();
        if (dirty.IsValid())
            Render(dirty & fBuffer.FrameRectangle());
        UnlockViewHierarchy();
    }

private:
    std::vector<std::uint32_t> fPixels;
    PBufferWindow fBuffer;
};

// A cell: fills its frame, then draws its label at the top left.
class Cell : public UIElement
{
public:
    Cell(const char* label, PFont* font, std::uint32_t fill, float minWidth, float weight)
        : UIElement(UI_WILL_DRAW, minWidth, kNoLimit, 18, 24, weight, 0.5f),
          fText(label, font, 0xFFE0E0E0u), fFill(fill)
    {
    }
    void Render(PBufferWindow* buffer) override
    {
        const PRect frame = Frame();
        p_bufferfill_rectangle(buffer, frame, 0, fFill);
        fText.Render(buffer, PPoint(frame.left + 3, frame.top + 2), 0);
    }

private:
    PText2 fText;
    std::uint32_t fFill;
};

// A group that paints its background before its children draw over it.
class Panel : public UIElement
{
public:
    Panel(UIGroupKind kind, float weight, std::uint32_t fill)
        : UIElement(kind, nullptr, weight, 0.0f), fFill(fill)
    {
        SetFlags(Flags() | UI_WILL_DRAW);
    }
    void Render(PBufferWindow* buffer) override
    {
        p_bufferfill_rectangle(buffer, Frame(), 0, fFill);
    }

private:
    std::uint32_t fFill;
};

UIElement* AddGroup(UIElement& parent, UIGroupKind kind, float weight)
{
    auto* group = new UIElement(kind, nullptr, weight, 0.0f);
    group->SetMinimumViewDistance(2);
    group->SetInsideMargins(2, 2, 2, 2);
    parent.AddElement(group);
    return group;
}

std::uint32_t Shade(int i)
{
    const std::uint32_t level = 0x20u + std::uint32_t(i * 37 % 64);
    return 0xFF000000u | (level << 16) | ((level + 8) << 8) | (level + 16);
}

void AddCell(UIElement& parent, PFont* font, int index, float minWidth, float weight)
{
    char label[24];
    std::snprintf(label, sizeof label, "Partial %d", index % 100);
    parent.AddElement(new Cell(label, font, Shade(index), minWidth, weight));
}

UIElement* BuildScreen(PFont* font, int* elements)
{
    int count = 1;
    auto* root = new Panel(UI_GROUP_VERTICAL, 0.0f, 0xFF181818u);
    root->SetInsideMargins(4, 4, 4, 4);
    UIElement* header = AddGroup(*root, UI_GROUP_HORIZONTAL, 0);
    count++;
    for (int i = 0; i < 10; i++, count++)
        AddCell(*header, font, i, 60, 1);
    UIElement* body = AddGroup(*root, UI_GROUP_HORIZONTAL, 1);
    count++;
    for (int c = 0; c < kColumns; c++) {
        UIElement* column = AddGroup(*body, UI_GROUP_VERTICAL, 1);
        count++;
        for (int r = 0; r < kRowsPerColumn; r++) {
            UIElement* row = AddGroup(*column, UI_GROUP_HORIZONTAL, 0);
            count++;
            for (int k = 0; k < kCellsPerRow; k++, count++)
                AddCell(*row, font, c * 100 + r * 3 + k, 40, 1);
        }
    }
    UIElement* footer = AddGroup(*root, UI_GROUP_HORIZONTAL, 0);
    count++;
    for (int i = 0; i < 8; i++, count++)
        AddCell(*footer, font, 50 + i, 80, 1);
    *elements = count;
    return root;
}

UIElement* BuildPanel(PFont* font, int cells, int* elements)
{
    auto* panel = new UIElement(PRect(0, 0, 360, float(cells * 22 + 8)), "panel", UI_WILL_DRAW, 0,
                                UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
    for (int i = 0; i < cells; i++) {
        auto* cell = new Cell("Envelope", font, Shade(i + 7), 340, 1);
        cell->SetFrame(PRect(10, float(4 + 22 * i), 350, float(4 + 22 * i + 20)));
        panel->AddElement(cell);
    }
    *elements += cells + 1;
    return panel;
}

void BM_WindowRender(benchmark::State& state, bool withLayers)
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString());
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* font = engine->GetFont("system", 0, 12, 0);
    if (font == nullptr) {
        state.SkipWithError("no font");
        PFontEngine::Release();
        return;
    }
    auto* window = new MemoryWindow();
    int elements = 0;
    UIElement* root = BuildScreen(font, &elements);
    // Laid out once at the window's size; the timed passes only draw.
    root->CalculateLayout(kWidth, kHeight);
    window->SetRootElement(root, false, true, false);
    if (withLayers) {
        window->AddLayer(BuildPanel(font, 20, &elements), PPoint(420, 200), 1, 0, 0, false, 0, 0);
        window->AddLayer(BuildPanel(font, 4, &elements), PPoint(900, 60), 1, 0, 0, false, 0, 0);
    }
    window->Invalidate();
    window->Pass();
    // The root is laid out to the window, or the pass would draw less.
    if (root->Frame().Width() < kWidth - 1 || root->Frame().Height() < kHeight - 1) {
        state.SkipWithError("the root does not fill the window");
        window->Quit();
        font->Release();
        PFontEngine::Release();
        return;
    }
    // How much of the window one pass draws over: the buffer is painted a
    // colour nothing in the tree uses first.
    PBufferWindow* buffer = window->BufferWindow();
    const int pixelCount = buffer->width * buffer->height;
    std::fill(buffer->pixels, buffer->pixels + pixelCount, 0xFFFF00FFu);
    window->Invalidate();
    window->Pass();
    const auto left = std::count(buffer->pixels, buffer->pixels + pixelCount, 0xFFFF00FFu);
    const double redrawn = 1.0 - double(left) / double(pixelCount);
    for (auto _ : state) {
        window->Invalidate();
        window->Pass();
        benchmark::DoNotOptimize(window->BufferWindow()->pixels);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
    state.counters["passes"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["elements"] = elements;
    state.counters["redrawn_fraction"] = redrawn;
    state.counters["layers"] = window->CountLayers();
    window->Quit();
    font->Release();
    PFontEngine::Release();
}

BENCHMARK_CAPTURE(BM_WindowRender, Full, true)->Name("WindowRender/Full");
BENCHMARK_CAPTURE(BM_WindowRender, RootOnly, false)->Name("WindowRender/RootOnly");

} // namespace
