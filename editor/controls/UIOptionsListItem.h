#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "ui/lists/UIListItem.h"

#include <cstdint>
#include <memory>

class PBufferWindow;
class PFont;
class PText2;
class UIButton;

// Options of an options row (bits).
using UIOptionsListItemFlags = std::uint32_t;
// A tool button with the star icon (a favourite mark).
inline constexpr UIOptionsListItemFlags kOptionsItemStar = 0x1;
// A tool button with the paper-clip icon.
inline constexpr UIOptionsListItemFlags kOptionsItemClip = 0x2;
// The buttons stand before the text; without it they follow the text.
inline constexpr UIOptionsListItemFlags kOptionsItemButtonsFirst = 0x4;

// UIOptionsListItem: a row of the outline list showing one line of text,
// optionally a second text beside or under it, and up to two small icon
// tool buttons (star, paper clip) on the first line. The owner wires the
// buttons' actions. The row draws its own background, texts and expand
// triangle in colours that follow its selection, sizes itself from its
// fonts, and shows its whole text as pop-up help when the row cuts it off.
// Presses, the wheel and dragging are the list row's own.
//
// Ownership: the row owns its two text objects and its buttons (children);
// its list owns the row once it is added.
//
// Threads: those of its list's window, under its view-hierarchy lock; the
// buttons report on the window's input thread as every button does.
class UIOptionsListItem : public UIListItem
{
public:
    static constexpr std::uint32_t kTextColour = 0xF90000;
    static constexpr std::uint32_t kSelectedTextColour = 0xFA0000;
    static constexpr std::uint32_t kBackgroundColour = 0xF60000;
    static constexpr std::uint32_t kSelectedBackgroundColour = 0xF70000;
    // A second text made by SetText2 starts in opaque black.
    static constexpr std::uint32_t kNewSecondTextColour = 0xFF000000;
    // Between a button and what follows it, and after the buttons.
    static constexpr float kButtonGap = 2;
    static constexpr float kTextGap = 4;

    // The buttons take `colour` and `selectedColour` (ARGB or tokens; 0 the
    // tool buttons' defaults). A null font takes the system font.
    UIOptionsListItem(const char* text, UIOptionsListItemFlags flags, std::uint32_t colour,
                      std::uint32_t selectedColour, PFont* font);
    ~UIOptionsListItem() override;

    // The first text, pointing into the row's own text object: valid until
    // the text is set again or the row goes.
    const char* Text() const;
    const char* Text2() const;
    UIOptionsListItemFlags OptionFlags() const { return fOptionFlags; }
    UIButton* StarButton() const { return fStarButton; }
    UIButton* ClipButton() const { return fClipButton; }

    // Each resizes a row that sizes itself (UI_ALLOW_H_RESIZE,
    // UI_ALLOW_V_RESIZE), lays its list out again and redraws the row.
    void SetText(const char* text);
    void SetFont(PFont* font);
    // Above 0: the second text that far right of the first; 0: under it;
    // below 0: the first text that far right of the second. The font counts
    // only when the second text is made.
    void SetText2(float offset, const char* text, PFont* font);
    void SetColors(std::uint32_t normal, std::uint32_t selected);
    // 0 keeps that colour.
    void SetColors2ndLine(std::uint32_t normal, std::uint32_t selected);
    void SetBackgroundColors(std::uint32_t normal, std::uint32_t selected);

    // The places CalculatePreferredSize found, relative to the row's
    // indented left edge and its top.
    float TextX() const { return fTextX; }
    float TextY() const { return fTextY; }
    float SecondTextY() const { return fSecondTextY; }
    float SecondTextOffset() const { return fSecondTextOffset; }
    PPoint StarPosition() const { return PPoint(fStarX, fStarY); }
    PPoint ClipPosition() const { return PPoint(fClipX, fClipY); }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

private:
    void FollowChange();
    void PlaceButtons(float firstLineHeight, float firstTextWidth);

    std::unique_ptr<PText2> fText;
    std::unique_ptr<PText2> fSecondText;
    UIOptionsListItemFlags fOptionFlags;
    UIButton* fStarButton = nullptr; // a child, or null
    UIButton* fClipButton = nullptr; // a child, or null
    std::uint32_t fTextColours[2] = {kTextColour, kSelectedTextColour};
    std::uint32_t fSecondTextColours[2] = {kTextColour, kSelectedTextColour};
    std::uint32_t fBackgroundColours[2] = {kBackgroundColour, kSelectedBackgroundColour};
    float fTextY = 0;
    float fSecondTextOffset = 0;
    float fSecondTextY = 0;
    float fStarX = 0;
    float fStarY = 0;
    float fClipX = 0;
    float fClipY = 0;
    float fTextX = 0;
};
