#pragma once

#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class Context;
class PBufferWindow;
class PMessage;
class UIElement;
class UIScrollbar;
class UIWindowBase;

// The eight optional callbacks of an element. The first argument is always
// the element. The press, release and wheel hooks replace the virtual
// operation; the others are called by the base's default of theirs.
struct UIStdFunctions {
    std::function<void(UIElement*, PMessage*)> drop;
    std::function<void(UIElement*, float, int)> wheel;
    std::function<void(UIElement*, PPoint, int, int, int)> press;
    std::function<void(UIElement*, PPoint)> release;
    std::function<void(UIElement*, PPoint)> help;
    std::function<void(UIElement*)> attach;
    std::function<void(UIElement*)> detach;
    std::function<void(UIElement*)> fontSize;
};

// A layout breakpoint: switches an arrangement when the measured size
// crosses the threshold (see UIElementLayout.cpp).
struct breakpoint_info {
    std::uint8_t active = 0;
    std::uint8_t horizontal = 0;
    // >= 0 pixels; -1 the own minimum; -2 the own preferred size; other
    // negative values 0.
    float threshold = 0;
    UIBreakpointAction action = UI_BREAKPOINT_HIDE_FIRST;
    // 0 not applied yet, 1 narrow arrangement applied, 2 wide.
    std::int32_t state = 0;
    UIElement* first = nullptr;  // not owned
    UIElement* second = nullptr; // not owned
};

// The part of a larger data area an element shows (see
// UIElementDataFrame.cpp).
struct data_frame_info {
    PRect dataRect;           // in data units; invalid = no data
    PPoint dataPosition;      // data coordinate at the data frame's left-top
    PPoint positionRemainder; // exact position - data position
    float marginLeft = 0;
    float marginTop = 0;
    float marginRight = 0;
    float marginBottom = 0;
    float scaleX = 1;
    float scaleY = 1;
    UIScrollbar* horizontalScrollbar = nullptr; // not owned
    UIScrollbar* verticalScrollbar = nullptr;   // not owned
};

// UIElement: the base of every visible item of the toolkit. An element has a
// frame in window pixels (a child's frame is not relative to its parent's),
// inside margins, behaviour flags, a container kind, size limits, a weight
// and a cross-axis alignment for the layout, and an ordered list of children
// that it owns. Elements form trees; a window owns the root of each tree.
//
// Ownership: an element added to a parent belongs to it and is deleted with
// it. Attached elements (AddPluginElement) have this element as parent but
// are neither owned nor children.
//
// The window: an element talks to its window only through UIElementWindow,
// which the window base implements. Without a window every redraw, relayout
// request and window bookkeeping step is skipped; the tree itself still
// changes.
//
// Threads: a window's trees are guarded by its view-hierarchy lock. The
// tree-changing operations (adding, removing, replacing children and
// attached elements) take it themselves, recursively; every other operation
// expects the caller to hold it whenever the element is in a window that
// other threads use (looper, input, animation, help timer, rendering). Hooks
// run on the thread that dispatches the event, usually the input thread.
class UIElement
{
public:
    // Codes passed to EventOccured by the tree.
    static constexpr int kEventRemoved = 0x52656D6F; // 'Remo'
    static constexpr int kEventHide = 0x48696465;    // 'Hide'
    static constexpr int kEventShow = 0x53686F77;    // 'Show'

    static constexpr float kNoLimit = 64000.0f;

    UIElement(PRect frame, const char* name, UIFlags flags, float minWidth, float maxWidth,
              float minHeight, float maxHeight, float weight, float ortho);
    UIElement(UIFlags flags, float minWidth, float maxWidth, float minHeight, float maxHeight,
              float weight, float ortho);
    UIElement(UIGroupKind kind, const char* name, float weight, float ortho);
    // Copies the configuration, not the place in a tree: no parent, children,
    // attached elements, hooks, data frame or breakpoint.
    UIElement(const UIElement& other);
    UIElement& operator=(const UIElement&) = delete;
    // Deletes the children; does not detach from the parent or the window:
    // elements in a tree go through their parent's removal operations.
    virtual ~UIElement();

    // The size unit of the font engine: floor((12 + delta) * f + 0.5).
    static float Unit(float f);
    static float StandardMargin();

    // --- virtual operations ---------------------------------------------
    virtual void AttachedToParent2();
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void FontSizeChanged();
    virtual void Render(PBufferWindow* buffer);
    virtual void PostRender(PBufferWindow* buffer);
    virtual void MouseDown(PPoint point, int buttons, int modifiers, int clicks);
    virtual void MouseUp(PPoint point);
    virtual void MouseMoved(PPoint point, UITransitMode mode, PMessage* message);
    virtual void MouseWheel(PPoint point, float delta, int modifiers);
    // Defined with the data frame (UIElementDataFrame.cpp).
    virtual void Trackpad(PPoint point, float dx, float dy, int modifiers);
    virtual bool AcceptsMouseDown(PPoint point);
    virtual void GlobalMouseMoved(PPoint point, PMessage* message);
    virtual void GlobalMouseDown(PPoint point, int buttons, int modifiers, int clicks);
    virtual void GlobalMouseUp(PPoint point, int buttons, int modifiers, int clicks);
    virtual void MessageDropped(PPoint point, PMessage* message);
    // The three layout passes are defined in UIElementLayout.cpp.
    virtual void CalculatePreferredSize();
    virtual bool CalculateLayoutTopToBottom(float width, float height);
    virtual void CalculateLayoutBottomToTop();
    virtual void HelpWillShow(PPoint point);
    virtual void EventOccured(int code);
    virtual bool IsPointOver(PPoint point);
    // The baseline of the element's (first line of) text, as a distance
    // below the frame's top; negative for an element that shows no text.
    // A caption set beside the element sits on the same baseline.
    virtual float TextBaseline();
    // Defined with the data frame (UIElementDataFrame.cpp).
    virtual void SetDataPosition(PPoint position, bool clamp);

    // --- tree building and removal (take the view lock) ------------------
    // Takes ownership of `child`. Returns this element, or null (and changes
    // nothing) when `child` is null, this element, one of its ancestors, or
    // already has a parent. A negative index or one past the end appends.
    // The boolean has no effect.
    UIElement* AddElement(UIElement* child, int index = -1, bool unused = false);
    // Appends a spacer of the given width.
    UIElement* AddElement(float width);
    // Like AddElement without copying the hidden counter and without
    // AttachedToParent2; always gives the child the window's default margins.
    UIElement* AddElementWithoutSettingHiddenCounter(UIElement* child, int index = -1);
    // 0 on success; -1 (nothing changed) when `child` is null or not a direct
    // child, or the view lock cannot be taken.
    int RemoveElement(UIElement* child, bool relayout);
    // The same without deleting; the caller owns the child afterwards.
    int RemoveElementButDontDelete(UIElement* child, bool relayout);
    // Puts `replacement` (taking ownership) in `old`'s place with `old`'s
    // frame; the caller owns `old` afterwards.
    int ReplaceElement(UIElement* old, UIElement* replacement, bool relayout);
    // Every removal but DetachItem's tells each element of the removed
    // subtree with EventOccured(kEventRemoved) after it has left the window
    // and before it is deleted or handed back, so that what an element
    // started while shown (workers, timers) stops in time.
    void RemoveAllChildElements(bool relayout, bool deleteThem);
    // Hands every child, in order, to the caller through `into`.
    void RemoveAllChildElements(bool relayout, TList<UIElement*>& into);
    // Take one or all children out of the list without lock, redraw or
    // relayout; the caller owns them afterwards.
    void DetachItem(UIElement* child);
    void DetachAllChildren();
    // Attached elements: this element becomes their parent, but they are
    // neither owned nor laid out, searched, hidden, dumped or deleted with it.
    // `window` null: this element's window.
    void AddPluginElement(UIElement* element, UIElementWindow* window);
    void RemovePluginElement(UIElement* element, bool deleteIt);
    void RemoveAllPluginElements(bool deleteThem);
    int CountPluginElements() const;
    // Null outside 0 .. CountPluginElements() - 1.
    UIElement* PluginElementAt(int index) const;

    // --- tree queries ----------------------------------------------------
    int CountChildren() const;
    UIElement* ChildAt(int index) const;
    int IndexOfChild(UIElement* child) const;
    // True for a child or a deeper descendant; false for null and this.
    bool HasChildElement(UIElement* element) const;
    // Direct children first, then each child's subtree; null for null.
    UIElement* FindElement(const char* name) const;
    // Pre-order over `start`'s subtree (default: this one), `start` included.
    UIElement* FindChildElement(const std::function<bool(UIElement*)>& predicate,
                                UIElement* start = nullptr);
    int CountChildrenNotHidden() const;
    UIElement* Parent() const { return fParent; }
    // The window base showing the element; null when none (or when it is
    // shown by a stand-in that is not a window).
    UIWindowBase* Window() const;
    UIElementWindow* ElementWindow() const { return fWindow; }
    UIElement* FindRoot();
    Context* GetContext() const;
    void SetContext(Context* context) { fContext = context; }

    // The window's attach and detach walks over a subtree: set the window
    // and call AttachedToWindow once per attachment; call DetachedFromWindow
    // on attached elements, drop their global-event subscriptions (made when
    // they were attached) and clear the window.
    static void SetWindowAndCallAttachedToWindowRecursive(UIElement* element,
                                                          UIElementWindow* window);
    static void ResetWindowAndCallDetachedFromWindowRecursive(UIElement* element);
    // Sets the window pointer alone (the window's own root elements).
    void SetWindow(UIElementWindow* window) { fWindow = window; }
    bool IsAttached() const { return fAttached != 0; }

    // --- identity, help and user data --------------------------------------
    const char* Name() const { return fName; }
    UIElement* SetName(const char* name);
    // Null when empty.
    const char* HelpText() const;
    UIElement* SetHelpText(const char* text);
    UIElement* SetHelpText(const PString& text);
    // Not owned; measured and laid out at once. The window's pop-up help
    // forgets it after each showing and takes one without a parent over
    // (shows it in its bubble, or deletes it), so a HelpWillShow hook hands
    // a new one every time.
    UIElement* SetHelpElement(UIElement* element);
    void ResetHelpElement() { fHelpElement = nullptr; }
    UIElement* HelpElement() const { return fHelpElement; }
    UIElement* SetUserData(void* data);
    void* UserData() const { return fUserData; }
    UIElement* SetUserData2(void* data);
    void* UserData2() const { return fUserData2; }
    DataItem& Value() { return fValue; }
    std::uint32_t AcceptedDropKind(int slot) const;

    // --- flags, enabling and visibility ------------------------------------
    UIFlags Flags() const { return fFlags; }
    UIElement* SetFlags(UIFlags flags);
    int ClassID() const { return fClassID; }
    // Some ancestor (not this element) has any of the bits.
    bool AnyParentsHasTheFlagSet(UIFlags bits) const;
    UIGroupKind GroupKind() const { return fGroupKind; }
    UIElement* SetGroupKind(UIGroupKind kind);
    bool IsEnabled() const { return fEnabled != 0; }
    void SetEnabled(bool enabled);
    void SetEnabledRecursively(bool enabled);
    // The hidden counter counts Hide calls on the element and its ancestors
    // minus Show calls; above 0 means hidden.
    void Hide();
    void Show();
    void HideChildren(int delta);
    void SetHiddenCounter(int counter);
    int HiddenCounter() const { return fHiddenCounter; }
    // Compared with `other`, by default the parent; false without one.
    bool IsHiddenComparedTo(UIElement* other = nullptr) const;
    bool IsNotVisible() const;

    // --- geometry ----------------------------------------------------------
    PRect Frame() const { return fFrame; }
    void SetFrame(PRect frame);
    // Rounds the point to whole pixels and moves the subtree with it.
    void MoveTo(PPoint point, bool redraw);
    // Rounds to whole pixels; a negative size leaves that side alone.
    void ResizeTo(float width, float height, bool redraw);
    UIElement* SetInsideMargins(float left, float top, float right, float bottom);
    void GetInsideMargins(float* left, float* top, float* right, float* bottom) const;
    void UseStandardMargins();
    UIElement* SetMinimumViewDistance(float spacing);
    float MinimumViewDistance() const { return fSpacing; }
    // Valid: the window draws this subtree only inside it (empty: not at
    // all). Invalid (the default): no restriction.
    PRect VisibleAreaRectangle() const { return fVisibleArea; }
    void SetVisibleAreaRectangle(PRect area) { fVisibleArea = area; }

    // --- invalidation ------------------------------------------------------
    void Invalidate(bool updateNow = false);
    void Invalidate(PRect area, bool updateNow = false, int mode = 0);
    void InvalidateLayout(UILayoutWindowSize mode = UI_LAYOUT_CURRENT_SIZE, PPoint size = PPoint());

    // --- hooks and dispatch -------------------------------------------------
    void OnDrop(std::function<void(UIElement*, PMessage*)> hook);
    void OnMouseWheel(std::function<void(UIElement*, float, int)> hook);
    void OnMouseDown(std::function<void(UIElement*, PPoint, int, int, int)> hook);
    void OnMouseUp(std::function<void(UIElement*, PPoint)> hook);
    void OnHelpWillShow(std::function<void(UIElement*, PPoint)> hook);
    void OnAttachToWindow(std::function<void(UIElement*)> hook);
    void OnDetachFromWindow(std::function<void(UIElement*)> hook);
    void OnFontSizeChanged(std::function<void(UIElement*)> hook);
    void DispatchMouseDown(PPoint point, int buttons, int modifiers, int clicks);
    void DispatchMouseUp(PPoint point);
    void DispatchMouseWheel(PPoint point, float delta, int modifiers);
    void DispatchTrackpad(PPoint point, float dx, float dy, int modifiers);
    void DispatchMouseMoved(PPoint point, UITransitMode mode, PMessage* message);

    // --- events --------------------------------------------------------------
    // Pre-order: this element first.
    void SendEventToElementAndChildren(int code);
    // Post-order: children before their parent, this element last.
    void CallFontSizeChanged();

    // --- diagnostics --------------------------------------------------------
    // The subtree in bracket mark-up; `markup` false strips the tags.
    PString Dump(int indent = 0, bool markup = true, int firstChild = 0);
    // The resize grip whose bottom-right dot lies just inside `corner`.
    void RenderResizeHandle(PBufferWindow* buffer, PPoint corner);

    // --- layout (UIElementLayout.cpp) --------------------------------------
    UIElement* SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight,
                             float weight, float ortho);
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight,
                       float* weight, float* ortho) const;
    UIElement* SetPreferredSize(float width, float height);
    void GetPreferredSize(float* width, float* height) const;
    // The preferred size, and the minimum and maximum sizes that the
    // UI_ADJUST_* flags ask to follow it: what a leaf measured from its
    // content (a text, an image) sets before the post-processing.
    void SetPreferredSizeAndAdjustedLimits(float width, float height);
    void ClearLayoutRules();
    UIElement* AddLayoutRule(UILayoutRule code, float value);
    // The rules in the order they were added (at most 8): the code of rule
    // `index`, 0 when there is none there; and its value.
    UILayoutRule LayoutRuleCode(int index) const;
    float LayoutRuleValue(int index) const;
    // Gives rule `index` a new value; false when there is no rule there.
    bool SetLayoutRuleValue(int index, float value);
    UIElement* AddLayoutRule_NoResizeHorizontally();
    UIElement* AddLayoutRule_NoResizeVertically();
    UIElement* AddLayoutRule_NoResize();
    UIElement* AddLayoutRuleForceWidth(float width);
    UIElement* AddLayoutRuleForceHeight(float height);
    void SetBreakpoint(bool horizontal, float threshold, UIBreakpointAction action,
                       UIElement* first, UIElement* second);
    void ApplyLayoutPostProcessing();
    void CalculateChildrenAndCollectMinMaxSizes(bool force, float& largestMinWidth,
                                                float& largestMinHeight, float& largestMaxWidth,
                                                float& largestMaxHeight, float& largestPrefWidth,
                                                float& largestPrefHeight, float& sumMinWidth,
                                                float& sumMinHeight, float& sumMaxWidth,
                                                float& sumMaxHeight, float& sumPrefWidth,
                                                float& sumPrefHeight, float& sumWeights,
                                                float& smallestMaxWidth, float& smallestMaxHeight);
    void CalculateChildAndCollectMinMaxSizes(UIElement* child, bool force, float& largestMinWidth,
                                             float& largestMinHeight, float& largestMaxWidth,
                                             float& largestMaxHeight, float& largestPrefWidth,
                                             float& largestPrefHeight, float& sumMinWidth,
                                             float& sumMinHeight, float& sumMaxWidth,
                                             float& sumMaxHeight, float& sumPrefWidth,
                                             float& sumPrefHeight, float& sumWeights,
                                             float& smallestMaxWidth, float& smallestMaxHeight);
    bool ApplyBreakpoint(float width, float height);
    void CalculateLayout(float width, float height);

    // --- data frame (UIElementDataFrame.cpp) --------------------------------
    PRect DataRectangle(float* scaleX = nullptr, float* scaleY = nullptr) const;
    void SetDataRectangle(PRect data, float scaleX, float scaleY, bool redraw);
    void SetDataRectangleInternal(PRect data);
    void SetDataFrameMargins(PRect margins);
    PRect GetDataFrame() const;
    PRect VisibleDataRectangle();
    PPoint DataPosition() const;
    PPoint DataPositionExact() const;
    void SetDataPositionReverse(PPoint position, bool clamp);
    PRect VisibleDataRectangleReverse();
    void SetDataRectangleReverse(PRect data, float scaleX, float scaleY);
    UIElement* SetScrollbars(UIScrollbar* horizontal, UIScrollbar* vertical);
    UIElement* Scrollbar(int which) const;

protected:
    // Fields in the order of the element record.
    std::uint32_t fAcceptedDropKinds[4] = {};
    std::unique_ptr<UIStdFunctions> fHooks;
    Context* fContext = nullptr; // not owned
    UILayoutRule fLayoutRuleCodes[8] = {};
    float fLayoutRuleValues[8] = {};
    std::unique_ptr<breakpoint_info> fBreakpoint;
    UIElementWindow* fWindow = nullptr; // not owned
    UIElement* fParent = nullptr;       // not owned
    UIFlags fFlags = 0;
    std::int32_t fClassID = 0;
    char* fName = nullptr; // owned heap copy
    PString fHelpText;
    UIElement* fHelpElement = nullptr; // not owned
    std::int32_t fHiddenCounter = 0;
    std::uint8_t fEnabled = 1;
    std::uint8_t fAttached = 0;
    float fMinWidth = 0;
    float fMaxWidth = kNoLimit;
    float fMinHeight = 0;
    float fMaxHeight = kNoLimit;
    float fPreferredWidth = -1; // -1: to be measured
    float fPreferredHeight = -1;
    // > 0 shares free space; 0 proportional; -2 no resize; -3 tab stop.
    float fWeight = 0;
    float fOrtho = 0; // cross-axis alignment: 0 start, 0.5 centre, 1 end
    float fDeclaredMinWidth = 0;
    float fDeclaredMaxWidth = kNoLimit;
    float fDeclaredMinHeight = 0;
    float fDeclaredMaxHeight = kNoLimit;
    float fAssignedSize = 0;   // chosen by the parent's latest layout
    std::uint8_t fSettled = 0; // bookkeeping of the parent's distribution
    float fMarginLeft = 0;
    float fMarginTop = 0;
    float fMarginRight = 0;
    float fMarginBottom = 0;
    UIGroupKind fGroupKind = UI_GROUP_NONE;
    float fSpacing = 0;
    PRect fFrame;
    PRect fVisibleArea; // invalid: no restriction
    // Owns the elements it lists.
    std::unique_ptr<TList<UIElement*>> fChildren;
    // Owns the list, not the elements.
    std::unique_ptr<TList<UIElement*>> fAttachedElements;
    std::unique_ptr<data_frame_info> fDataFrame;
    void* fUserData = nullptr;  // not owned
    void* fUserData2 = nullptr; // not owned
    DataItem fValue;

private:
    void InitLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    UIStdFunctions& Hooks();
    // Whether `element` is this element or one of its ancestors.
    bool IsSelfOrAncestor(const UIElement* element) const;
    // Not null, without a parent, and neither this element nor an ancestor.
    bool CanAdopt(const UIElement* child) const;
    // The shared steps of adding: lock (true when taken) and insert; then
    // relayout, unlock and redraw.
    bool BeginAdd(UIElement* child, int index);
    UIElement* EndAdd(UIElementWindow* window, bool locked, UIElement* child);
    void RedrawArea(PRect area);
    // Makes the window forget its pressed and hovered element when they lie
    // below `subtree` (or are `subtree` itself with `includeRoot`), and hand
    // the layers opened from there to `heir`, which stays in the tree (null:
    // the caller holds no lock of that window, the layers are left as they
    // are).
    static void ForgetPointerElementsIn(UIElementWindow* window, UIElement* subtree,
                                        bool includeRoot, UIElement* heir);
    // The first steps of every removal: the lock (kept on success), the
    // child's index (-1: refused, lock released), the window forgetting the
    // pointer elements, the detach walk.
    int BeginRemoval(UIElement* child);
    // The last: relayout, redraw of the frame, the lock released.
    void EndRemoval(UIElementWindow* window, bool relayout, PRect frame);
    int RemoveChild(UIElement* child, bool relayout, bool deleteIt);
    void TakeOutAllChildren(UIElementWindow* window, TList<UIElement*>& removed);
    // Both forms of RemoveAllChildElements: the children go to `into` when
    // given, else are deleted when `deleteThem`.
    void RemoveAll(bool relayout, TList<UIElement*>* into, bool deleteThem);

    // --- additions of the layout and data-frame files ----------------------
    // Declarations that UIElementLayout.cpp and UIElementDataFrame.cpp need
    // beyond the ones above go in this one block.
    // Nested, so that the passes' helpers and the data-frame record lookup
    // reach the fields of any element without friends; each is defined in
    // its own source file.
    class LayoutPass;
    class DataFrameAccess;
    // Set by ApplyLayoutPostProcessing, so that measuring a leaf applies the
    // rules once whether or not its CalculatePreferredSize already did.
    std::uint8_t fRulesApplied = 0;

public:
    // --- additions of UIElementLabels.cpp ----------------------------------
    // Appends a UIString of the text in the label colour (token 0xFF0000).
    UIElement* AddElement(const char* text);
    // Appends a UILabelGroup putting the label in front of `element` (taking
    // ownership) at the divider (-2: shared with the sibling label groups).
    UIElement* AddElement(const char* label, UIElement* element, int divider);
    // A null child, refused as by AddElement(UIElement*); keeps a plain null
    // argument from matching both the element and the text forms.
    UIElement* AddElement(std::nullptr_t) { return nullptr; }
};

// Lengths in size units: 1.5_unit is UIElement::Unit(1.5).
float operator""_unit(long double units);
float operator""_unit(unsigned long long units);
