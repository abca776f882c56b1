#pragma once

#include "framework/UtilityKit/PString.h"
#include "ui/lists/UIListItem.h"

#include <cstdint>
#include <memory>

class PFont;
class PText2;

// UIStringItem: the list row of one line of text, or of two lines side by
// side or one under the other, in colours that follow the row's selection,
// with the striped lists' alternate shade, the expand triangle, the
// insertion line, the drop-target hatching and an optional child element.
//
// Owns both text objects. Threads: those of its list (UIList).
class UIStringItem : public UIListItem
{
public:
    static constexpr std::uint32_t kTextColor = 0xF90000;
    static constexpr std::uint32_t kSelectedTextColor = 0xFA0000;
    static constexpr std::uint32_t kBackgroundColor = 0xF60000;
    static constexpr std::uint32_t kSelectedBackgroundColor = 0xF70000;
    // Blended over the background of a striped list's alternate rows.
    static constexpr std::uint32_t kAlternateShade = 0x20808080;

    // A null font takes the system font. The text is also the row's search
    // text, for good: SetText does not change what filtering finds.
    UIStringItem(const char* text, PFont* font);
    UIStringItem(const PString& text, PFont* font);
    ~UIStringItem() override;

    const char* Text() const;
    const char* Text2() const;
    float SecondLinePlacement() const { return fSecondLinePlacement; }
    PFont* Font() const;
    PFont* Font2() const;
    void SetText(const char* text);
    // Below 0: the second line comes first and the first moves right by the
    // magnitude; 0: under the first; above 0: that far right of the indent.
    // The font counts only when the second line is made.
    void SetText2(float placement, const char* text, PFont* font);
    void SetFont(PFont* font);
    void SetColors(std::uint32_t normal, std::uint32_t selected);
    // 0 keeps that colour.
    void SetColors2ndLine(std::uint32_t normal, std::uint32_t selected);
    void SetBackgroundColors(std::uint32_t normal, std::uint32_t selected);
    float FirstLineTop() const { return fFirstLineTop; }
    float SecondLineTop() const { return fSecondLineTop; }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

private:
    void Init(const char* text, PFont* font);
    // After a text or font change: resize when the row may, lay its list out
    // again, redraw. `useExtents` takes the measured size from the first
    // line alone.
    void ResizeAfterChange(bool useExtents);
    // Gives the child element its size when it has none yet.
    void SizeChildElement();

    std::unique_ptr<PText2> fFirstLine;
    std::uint32_t fFirstLineColor = kTextColor;
    std::uint32_t fFirstLineSelectedColor = kSelectedTextColor;
    std::uint32_t fSecondLineColor = kTextColor;
    std::uint32_t fSecondLineSelectedColor = kSelectedTextColor;
    std::uint32_t fBackgroundColor = kBackgroundColor;
    std::uint32_t fSelectedBackgroundColor = kSelectedBackgroundColor;
    float fFirstLineTop = 0;
    float fSecondLinePlacement = 0;
    std::unique_ptr<PText2> fSecondLine;
    float fSecondLineTop = 0;
};
