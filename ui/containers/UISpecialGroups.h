#pragma once

#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <cstdint>

// Three containers that lay out their children in ways the horizontal and
// vertical groups do not. They sit in one file because each is only its two
// layout passes. Both passes run under the window's view-hierarchy lock.

using UIHGWVE_Flags = std::uint32_t;
// Children stay together two by two: a row never breaks inside a pair.
inline constexpr UIHGWVE_Flags UIHGWVE_PAIRS = 0x1;

// A row that wraps its children into further rows and grows in height with
// its content (group kind 107). Children keep their preferred sizes.
class UIHorizontalGroupWithVerticalExpansion : public UIElement
{
public:
    static constexpr UIGroupKind kGroupKind = static_cast<UIGroupKind>(107);

    UIHorizontalGroupWithVerticalExpansion(float defaultWidth, UIHGWVE_Flags flags);

    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;

private:
    bool TakesPart(UIElement* child) const;
    // The child's preferred size for the bottom-to-top pass: containers run
    // their own pass, leaves are remeasured when needed.
    void MeasureChild(UIElement* child, bool preferredWidthUnset, float* width, float* height);

    float fDefaultWidth;
    UIHGWVE_Flags fOptions;
};

// A row whose children start at given tab stops (group kind 4): child i
// spans from stop i to stop i+1 (less the spacing); the last child reaches
// the group's right edge.
class UITabulatorGroup : public UIElement
{
public:
    static constexpr UIGroupKind kGroupKind = static_cast<UIGroupKind>(4);

    UITabulatorGroup();

    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;

    // x positions relative to the group's left edge, one per child, filled
    // by the owner. Without any stop the group lays out nothing.
    TArray<int> fTabStops;
};

// Shows one of its children at a time, filling the group (group kind 108).
class UISelectorGroup : public UIElement
{
public:
    static constexpr UIGroupKind kGroupKind = static_cast<UIGroupKind>(108);

    UISelectorGroup();

    // Null, or an element that is not a child, is ignored.
    void SetActiveChild(UIElement* child);
    void SetActiveChild(int index);
    // -1 when none.
    int ActiveChildIndex() const;
    UIElement* ActiveChild() const { return fActive; }
    // Removes and deletes the child, forgetting it when it was the active
    // one. 0 on success, -1 when it is not a child.
    int RemoveChild(UIElement* child);
    int RemoveChild(int index);

    void Render(PBufferWindow* buffer) override;
    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;

private:
    UIElement* fActive = nullptr; // one of the children, or null
};
