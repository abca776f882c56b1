#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UITargetSource.h"

#include <cstdint>
#include <memory>
#include <vector>

class PDirectRenderer;
class PFont;
class UITabGroup;

// One tab of a UITabGroup. The group owns the record, its title copy, shape
// and image; the page is one of the group's children.
struct tab_info {
    UIElement* element = nullptr;     // the page; may be null
    char* title = nullptr;            // owned copy, never null once added
    PDirectRenderer* shape = nullptr; // owned; null until built or when stale
    PBufferWindow* image = nullptr;   // owned; the shape rendered into pixels
    bool ownsImagePixels = false;
    float advance = 0; // from this tab's left edge to the next tab's
    bool customColors = false;
    std::uint32_t customFill = 0;
    std::uint32_t customTextColor = 0;
    bool pageHidden = false; // the group has hidden the page (one Hide pending)
    bool hidden = false;     // the tab is left out of the strip
    void (*tabHook)(UITabGroup* group, int index, std::uint32_t event) = nullptr;
    float storedPageWidth = 0; // 0: none
    float storedPageHeight = 0;
};

// UITabGroup: shows one page at a time under a strip of tabs. Every tab's
// look is a small drawing list (built by the tab renderer), rendered once
// into an image and blended into the window on each drawing; shapes and
// images are rebuilt only when the tab's look may have changed (selection,
// title, colours, font size, theme). A press counts only on a tab image's
// opaque pixels, so rounded corners and the gaps between tabs do not react;
// the window's hit search asks WasClickOnTab for every group of kind
// kTabGroupKind for the same reason. The tabs are no elements: a driver of
// the window finds them among the group's targets ("tab", the title).
//
// Threads: the window's threads. Placing the tabs, hit testing, pressing and
// ChangeTabElement take the view-hierarchy lock; Select holds it with
// updates suspended for its whole run, so hooks run under that lock.
// ListTargets is called under it.
class UITabGroup : public UIElement, public UITargetSource
{
public:
    static constexpr UIGroupKind kTabGroupKind = UIGroupKind(6);

    // Tab flags.
    static constexpr std::int32_t kTabsNoStrip1 = 0x1;
    static constexpr std::int32_t kTabsNoStrip2 = 0x2;
    static constexpr std::int32_t kTabsWrap = 0x8;
    static constexpr std::int32_t kTabsEqualWidth = 0x10;
    static constexpr std::int32_t kTabsCompact = 0x20;
    static constexpr std::int32_t kTabsSharedPageSize = 0x40;
    static constexpr std::int32_t kTabsResizeOnSelect = 0x80;

    // Tab hook events.
    static constexpr std::uint32_t kTabSelected = 0x53656C65;   // 'Sele'
    static constexpr std::uint32_t kTabDeselected = 0x44657365; // 'Dese'

    using TabRenderer = PDirectRenderer* (*)(UITabGroup* group, const char* title, float* advance,
                                             float width, float height, int selected,
                                             tab_info* tab);
    using GroupHook = void (*)(UITabGroup* group, int selection);
    using TabHook = void (*)(UITabGroup* group, int index, std::uint32_t event);

    explicit UITabGroup(std::int32_t tabFlags);
    // Elements that only stand in for a tab group (the hit search's tests)
    // use the plain element constructors and answer WasClickOnTab
    // themselves.
    using UIElement::UIElement;
    ~UITabGroup() override;

    // Releases every tab's image and shape; they are made again when next
    // placed.
    void CleanUpTabs();

    // --- tabs ----------------------------------------------------------------
    // Appends at `index` (negative or past the end: at the end). A null title
    // takes the element's name (or ""). The element becomes the group's last
    // child unless it already is in a window.
    void AddTab(const char* title, UIElement* element, int index = -1, TabHook tabHook = nullptr);
    void RemoveTab(int index);
    void ShowTab(int index);
    void HideTab(int index);
    void ChangeTabTitle(int index, const char* title);
    void ChangeTabElement(int index, UIElement* element);
    void ChangeTabColor(int index, std::uint32_t fill, std::uint32_t textColor);
    UIElement* TabElement(int index) const;
    int CountTabs() const { return int(fTabs.size()); }
    int FindTab(const char* title) const;
    int FindTabByElementName(const char* name) const;
    void StoreTabElementFrame(int index, float width, float height);
    void StoreTabElementFrame(const char* title, float width, float height);
    // `title` (may be null) receives at most `titleSize` bytes, terminated.
    bool GetTabElementFrame(int index, float* width, float* height, char* title = nullptr,
                            int titleSize = 0) const;
    bool GetTabElementCurrentFrame(int index, float* width, float* height, char* title = nullptr,
                                   int titleSize = 0) const;
    // The record, or null outside the tabs (for tab renderers and tests).
    const tab_info* TabAt(int index) const;

    // --- selection -----------------------------------------------------------
    int Selection() const { return fSelection; }
    void Select(int index, bool force = false);
    void SetHookFunction(GroupHook hook) { fHook = hook; }
    GroupHook GetHookFunction() const { return fHook; }

    // --- looks -----------------------------------------------------------------
    std::int32_t TabFlags() const { return fTabFlags; }
    void SetTabFlags(std::int32_t flags);
    void SetBackground(std::uint32_t color) { fBackground = color; }
    std::uint32_t SeparatorColor() const { return fSeparatorColor; }
    void SetSeparatorColor(std::uint32_t color);
    void SetTabColors(std::uint32_t tabColor, std::uint32_t selectedTabColor);
    // A non-null font is kept (one reference) for tab renderers.
    void SetTabTextColors(std::uint32_t textColor, std::uint32_t selectedTextColor,
                          PFont* font = nullptr);
    void GetTabColors(std::uint32_t* tabColor, std::uint32_t* selectedTabColor,
                      std::uint32_t* textColor, std::uint32_t* selectedTextColor,
                      int* unselectedShading, int* selectedShading, PFont** font) const;
    void SetTabRenderer(TabRenderer renderer);
    float TabHeight() const { return fTabHeight; }
    int RowCount() const { return fRowCount; }

    // The point in window pixels: on the opaque pixels of a shown tab.
    virtual bool WasClickOnTab(PPoint point);

    // Each shown tab as placed now, in window pixels: its image's rectangle,
    // whose centre lies on the tab's own opaque pixels (tabs overlap only at
    // their edges); none before the tabs were first placed.
    void ListTargets(std::vector<UITarget>& targets) override;

    // Places the tabs for `rect` and lays the selected page out below them.
    void RecalculateElements(PRect rect);

    void FontSizeChanged() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

private:
    void CreateAndUpdateTabs(PRect rect);
    void CreateAndUpdateTabsLocked(PRect rect);
    void DropShape(tab_info* tab);
    void DropImage(tab_info* tab);
    void BuildShape(tab_info* tab, int index, float width, float height);
    // The topmost tab whose opaque pixel lies under the point; -1 none.
    int TabUnder(PPoint point) const;
    bool OnTabImage(const tab_info* tab, PPoint point) const;
    void SetPageHidden(tab_info* tab, bool hidden);
    bool InWindowAndWide() const;
    void RedrawGroup();

    std::vector<std::unique_ptr<tab_info>> fTabs;
    std::int32_t fTabFlags = 0;
    std::int32_t fSelection = 0;
    float fTabHeight = 0;
    std::int32_t fRowCount = 0;
    std::uint32_t fBackground = 0xF00000;
    TabRenderer fTabRenderer = nullptr;
    GroupHook fHook = nullptr;
    std::uint32_t fSeparatorColor = 0x80787878;
    std::uint32_t fTabColor = 0xE00000;
    std::uint32_t fSelectedTabColor = 0xE10000;
    std::uint32_t fTextColor = 0xE20000;
    std::uint32_t fSelectedTextColor = 0xE30000;
    PFont* fTabFont = nullptr;
    std::int32_t fLastTabColor = 0;
    std::int32_t fLastUnselectedShading = -1;
    std::int32_t fLastSelectedShading = -1;
    // The other resolved colours the current shapes were built with.
    std::uint32_t fLastSelectedTabColor = 0;
    std::uint32_t fLastTextColor = 0;
    std::uint32_t fLastSelectedTextColor = 0;
};

// The default tab renderer: a rounded-top gradient with the centred title.
PDirectRenderer* setup_default_tab_renderer(UITabGroup* group, const char* title, float* advance,
                                            float width, float height, int selected, tab_info* tab);
