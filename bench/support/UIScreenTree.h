#pragma once

// A realistic element tree for window benchmarks, shaped like an editor
// screen: a header row of cells, then a body row of six columns of rows,
// each row a horizontal group of three cells, and a footer row. About three
// hundred elements; the root paints the background, every cell fills its
// frame and draws a short label (PText2). BuildPanel makes a layer's tree:
// a column of cells on a plain panel.

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <cstdio>

namespace bench_support
{

// The cells' font ("system" as Roboto, 12 px) for the scope; Font() is
// null when no font could be loaded.
class ScreenFont
{
public:
    ScreenFont()
    {
        PFontEngine::Acquire();
        PFontEngine* engine = PFontEngine::Default();
        engine->LoadAvailableFonts(PString());
        engine->AssignFontForFunction("system", PString("Roboto"));
        fFont = engine->GetFont("system", 0, 12, 0);
    }
    ~ScreenFont()
    {
        if (fFont != nullptr)
            fFont->Release();
        PFontEngine::Release();
    }
    ScreenFont(const ScreenFont&) = delete;
    ScreenFont& operator=(const ScreenFont&) = delete;
    PFont* Font() const { return fFont; }

private:
    PFont* fFont = nullptr;
};

constexpr int kScreenColumns = 6;
constexpr int kScreenRowsPerColumn = 14;
constexpr int kScreenCellsPerRow = 3;

// A cell: fills its frame, then draws its label at the top left.
class ScreenCell : public UIElement
{
public:
    ScreenCell(const char* label, PFont* font, std::uint32_t fill, float minWidth, float weight)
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
class ScreenPanel : public UIElement
{
public:
    ScreenPanel(UIGroupKind kind, float weight, std::uint32_t fill)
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

inline UIElement* AddScreenGroup(UIElement& parent, UIGroupKind kind, float weight)
{
    auto* group = new UIElement(kind, nullptr, weight, 0.0f);
    group->SetMinimumViewDistance(2);
    group->SetInsideMargins(2, 2, 2, 2);
    parent.AddElement(group);
    return group;
}

inline std::uint32_t ScreenShade(int i)
{
    const std::uint32_t level = 0x20u + std::uint32_t(i * 37 % 64);
    return 0xFF000000u | (level << 16) | ((level + 8) << 8) | (level + 16);
}

inline void AddScreenCell(UIElement& parent, PFont* font, int index, float minWidth, float weight)
{
    char label[24];
    std::snprintf(label, sizeof label, "Partial %d", index % 100);
    parent.AddElement(new ScreenCell(label, font, ScreenShade(index), minWidth, weight));
}

// The screen's root (owned by the caller); *elements receives the count.
inline UIElement* BuildScreen(PFont* font, int* elements)
{
    int count = 1;
    auto* root = new ScreenPanel(UI_GROUP_VERTICAL, 0.0f, 0xFF181818u);
    root->SetInsideMargins(4, 4, 4, 4);
    UIElement* header = AddScreenGroup(*root, UI_GROUP_HORIZONTAL, 0);
    count++;
    for (int i = 0; i < 10; i++, count++)
        AddScreenCell(*header, font, i, 60, 1);
    UIElement* body = AddScreenGroup(*root, UI_GROUP_HORIZONTAL, 1);
    count++;
    for (int c = 0; c < kScreenColumns; c++) {
        UIElement* column = AddScreenGroup(*body, UI_GROUP_VERTICAL, 1);
        count++;
        for (int r = 0; r < kScreenRowsPerColumn; r++) {
            UIElement* row = AddScreenGroup(*column, UI_GROUP_HORIZONTAL, 0);
            count++;
            for (int k = 0; k < kScreenCellsPerRow; k++, count++)
                AddScreenCell(*row, font, c * 100 + r * 3 + k, 40, 1);
        }
    }
    UIElement* footer = AddScreenGroup(*root, UI_GROUP_HORIZONTAL, 0);
    count++;
    for (int i = 0; i < 8; i++, count++)
        AddScreenCell(*footer, font, 50 + i, 80, 1);
    *elements = count;
    return root;
}

// A 360-pixel-wide panel of `cells` cells; adds its element count to
// *elements.
inline UIElement* BuildPanel(PFont* font, int cells, int* elements)
{
    auto* panel = new UIElement(PRect(0, 0, 360, float(cells * 22 + 8)), "panel", UI_WILL_DRAW, 0,
                                UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
    for (int i = 0; i < cells; i++) {
        auto* cell = new ScreenCell("Envelope", font, ScreenShade(i + 7), 340, 1);
        cell->SetFrame(PRect(10, float(4 + 22 * i), 350, float(4 + 22 * i + 20)));
        panel->AddElement(cell);
    }
    *elements += cells + 1;
    return panel;
}

} // namespace bench_support
