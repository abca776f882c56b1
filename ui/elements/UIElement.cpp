/*
 * Builds, walks and takes apart the tree of interface elements, and carries each element's state:
 * limits, frame, visibility count, hooks and name. An element owns the children in its list and
 * deletes them with itself, while attached elements name it as parent but are left alive. Adding
 * and removing run as a begin step that checks access and takes the window's hierarchy lock, the
 * relinking itself, and an end step that asks for layout and redraw and releases the lock. Input
 * enters through the Dispatch methods, which prefer a registered hook over the virtual method.
 * Changes of state reach the screen through the window's invalidation calls, which are skipped
 * while the element has no window.
 */
#include "ui/elements/UIElement.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The copy is made with new[] and belongs to the caller; SetName and the destructor release it
// with delete[]. A null name stays null, so an unnamed element can be told from one with an empty
// name.
char* CopyName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    // The extra byte carries the terminating zero along, so no separate termination is needed.
    std::memcpy(copy, name, length + 1);
    return copy;
}

// Union that ignores an invalid side; invalid only when both are.
PRect UnionOfValid(const PRect& a, const PRect& b)
{
    if (!a.IsValid())
        return b;
    if (!b.IsValid())
        return a;
    return a | b;
}

// ceil(width) x ceil(height), in double so that huge frames cannot overflow;
// 0 for an invalid rectangle.
double PixelArea(const PRect& r)
{
    if (!r.IsValid())
        return 0.0;
    return std::ceil(static_cast<double>(r.Width())) * std::ceil(static_cast<double>(r.Height()));
}

// Dump order and names of the flag bits; 0x800 appears twice, under each of
// its names.
struct FlagName {
    // Pairs one bit with its printed name. LayoutRuleText uses the same record for the target bits
    // of a rule, so it is not limited to element flags.
    UIFlags bit;
    const char* name;
};

constexpr FlagName kFlagNames[] = {
    {UI_REQUIRES_MOUSE_MOVED_EVENTS, "UI_REQUIRES_MOUSE_MOVED_EVENTS"},
    {UI_REQUIRES_MOUSE_DOWN_EVENTS, "UI_REQUIRES_MOUSE_DOWN_EVENTS"},
    {UI_SHOW_HELP_TEXT, "UI_SHOW_HELP_TEXT"},
    {UI_WILL_DRAW, "UI_WILL_DRAW"},
    {UI_RESTRICT_CHILDREN_CLIPPING_RECT, "UI_RESTRICT_CHILDREN_CLIPPING_RECT"},
    {UI_ALLOW_H_RESIZE, "UI_ALLOW_H_RESIZE"},
    {UI_ALLOW_V_RESIZE, "UI_ALLOW_V_RESIZE"},
    {_UI_MAXIMUM_SIZE_IS_PREFERRED, "_UI_MAXIMUM_SIZE_IS_PREFERRED"},
    {_UI_CURRENT_SIZE_IS_PREFERRED, "_UI_CURRENT_SIZE_IS_PREFERRED"},
    {UI_ADJUST_MINIMUM_WIDTH, "UI_ADJUST_MINIMUM_WIDTH"},
    {UI_ADJUST_MINIMUM_HEIGHT, "UI_ADJUST_MINIMUM_HEIGHT"},
    {UI_ADJUST_MAXIMUM_WIDTH, "UI_ADJUST_MAXIMUM_WIDTH"},
    {UI_ADJUST_MAXIMUM_HEIGHT, "UI_ADJUST_MAXIMUM_HEIGHT"},
    {UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS, "UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS"},
    {UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS, "UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS"},
    {UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, "UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN"},
    {UI_STOP_MOUSE_DOWN_SEARCH, "UI_STOP_MOUSE_DOWN_SEARCH"},
    {UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY, "UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY"},
    {UI_SET_PREFERRED_WIDTH_TO_MINIMUM, "UI_SET_PREFERRED_WIDTH_TO_MINIMUM"},
    {UI_FORWARD_MOUSE_WHEEL_TO_PARENT, "UI_FORWARD_MOUSE_WHEEL_TO_PARENT"},
    {UI_RADIO_BUTTON, "UI_RADIO_BUTTON"},
    {UI_RADIO_BUTTON_IN_PARENT, "UI_RADIO_BUTTON_IN_PARENT"},
    {UI_RADIO_BUTTON_CHECK_FIRST_CHILD, "UI_RADIO_BUTTON_CHECK_FIRST_CHILD"},
    {UI_USE_PARENTS_DATAPOSITION, "UI_USE_PARENTS_DATAPOSITION"},
    {UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM, "UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM"},
    {UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT, "UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT"},
    {UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT, "UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT"},
    {UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING, "UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING"},
};

// A kind without a case here, such as one defined by a derived class, falls out of the switch and
// prints as "unknown".
const char* GroupKindText(UIGroupKind kind)
{
    switch (kind) {
    case UI_GROUP_NONE:
        return "Not Group";
    case UI_GROUP_HORIZONTAL:
        return "HORIZONTAL";
    case UI_GROUP_VERTICAL:
        return "VERTICAL";
    case UI_GROUP_VERTICAL_MATRIX:
        return "VERTICAL_MATRIX";
    case UI_GROUP_AUTO:
        return "AUTO_GROUP";
    case UI_GROUP_LABEL:
        return "LABEL_GROUP";
    }
    return "unknown";
}

// "UI_SET_MINW|UI_TO_PREFW + " and the like.
PString LayoutRuleText(UILayoutRule code)
{
    // Targets are independent bits, so one rule can name several of them. They are printed in
    // table order, not in the order of their bit values.
    static constexpr FlagName kTargets[] = {
        {UI_SET_MINH, "UI_SET_MINH"}, {UI_SET_MAXH, "UI_SET_MAXH"}, {UI_SET_PREFH, "UI_SET_PREFH"},
        {UI_SET_MINW, "UI_SET_MINW"}, {UI_SET_MAXW, "UI_SET_MAXW"}, {UI_SET_PREFW, "UI_SET_PREFW"},
    };
    static constexpr const char* kSources[] = {nullptr,      "UI_TO_PREFW", "UI_TO_PREFH",
                                               "UI_TO_MINW", "UI_TO_MAXW",  "UI_TO_MINH",
                                               "UI_TO_MAXH"};
    static constexpr const char* kOperators[] = {nullptr, nullptr, " + ",       " * ",
                                                 " MIN ", " MAX ", " MINSELF ", " MAXSELF "};
    PString text;
    for (const FlagName& target : kTargets) {
        if ((code & target.bit) != 0) {
            text += target.name;
            text += "|";
        }
    }
    // The source is a number and not a bit set: after the shift by 4 it indexes kSources directly.
    // A source field of 0x30 gives 3 and prints UI_TO_MINW; 0 and values above 6 print nothing.
    unsigned source = (code & UI_RULE_SOURCE_MASK) >> 4;
    if (source >= 1 && source <= 6) {
        text += kSources[source];
        text += "|";
    }
    // Each name added so far ended in a "|", so the last one is cut off here. This has to come
    // before the operator is added, since operator texts bring their own blanks and no "|".
    if (text.Length() > 0)
        text -= 1;
    // The low field indexes kOperators unshifted. With a target of UI_SET_MINW, source 1 and
    // operator 2 the result is "UI_SET_MINW|UI_TO_PREFW + ". Operators 0 and 1 have null entries
    // and add nothing.
    unsigned op = code & UI_RULE_OPERATOR_MASK;
    if (op < 8 && kOperators[op] != nullptr)
        text += kOperators[op];
    return text;
}

} // namespace

// --- construction ------------------------------------------------------------

UIElement::UIElement(PRect frame, const char* name, UIFlags flags, float minWidth, float maxWidth,
                     float minHeight, float maxHeight, float weight, float ortho)
    : fFlags(flags), fName(CopyName(name)), fWeight(weight), fOrtho(ortho),
      fSpacing(std::floor(0.6f * Unit(1.0f))), fFrame(frame)
{
    InitLimits(minWidth, maxWidth, minHeight, maxHeight);
}

// The unnamed form for elements whose place comes from a later layout: until then the frame is a 1
// x 1 placeholder at the origin. The spacing is rounded down to whole pixels, so a unit of 16
// gives 0.6 * 16 = 9.6 and a spacing of 9.
UIElement::UIElement(UIFlags flags, float minWidth, float maxWidth, float minHeight,
                     float maxHeight, float weight, float ortho)
    : fFlags(flags), fWeight(weight), fOrtho(ortho), fSpacing(std::floor(0.6f * Unit(1.0f))),
      fFrame(0, 0, 1, 1)
{
    InitLimits(minWidth, maxWidth, minHeight, maxHeight);
}

// The group form. Its own limits are as loose as they can be, from 1 to kNoLimit both ways, so it
// starts out putting no size restriction of its own on what it holds.
UIElement::UIElement(UIGroupKind kind, const char* name, float weight, float ortho)
    : fName(CopyName(name)), fWeight(weight), fOrtho(ortho), fGroupKind(kind),
      fSpacing(std::floor(0.6f * Unit(1.0f))), fFrame(0, 0, 1, 1)
{
    InitLimits(1, kNoLimit, 1, kNoLimit);
}

// Copies settings but not the place in the tree: parent, children, attached elements and hooks are
// left out. Weight and ortho become 0. The name is duplicated because each element deletes its
// own. The window pointer is copied, so destroying the copy also goes through the window's access
// check.
UIElement::UIElement(const UIElement& other)
    : fContext(other.fContext), fWindow(other.fWindow), fFlags(other.fFlags),
      fClassID(other.fClassID), fName(CopyName(other.fName)), fHelpText(other.fHelpText),
      fHiddenCounter(other.fHiddenCounter), fEnabled(other.fEnabled),
      fPreferredWidth(other.fPreferredWidth), fPreferredHeight(other.fPreferredHeight), fWeight(0),
      fOrtho(0), fDeclaredMinWidth(other.fDeclaredMinWidth),
      fDeclaredMaxWidth(other.fDeclaredMaxWidth), fDeclaredMinHeight(other.fDeclaredMinHeight),
      fDeclaredMaxHeight(other.fDeclaredMaxHeight), fMarginLeft(other.fMarginLeft),
      fMarginTop(other.fMarginTop), fMarginRight(other.fMarginRight),
      fMarginBottom(other.fMarginBottom), fGroupKind(other.fGroupKind), fSpacing(other.fSpacing),
      fFrame(other.fFrame)
{
    std::copy(std::begin(other.fAcceptedDropKinds), std::end(other.fAcceptedDropKinds),
              fAcceptedDropKinds);
    std::copy(std::begin(other.fLayoutRuleCodes), std::end(other.fLayoutRuleCodes),
              fLayoutRuleCodes);
    std::copy(std::begin(other.fLayoutRuleValues), std::end(other.fLayoutRuleValues),
              fLayoutRuleValues);
    // The declared limits came over above, but the limits in force start fully open again, from 0
    // to kNoLimit, instead of taking over what the other element had worked out.
    fMinWidth = 0;
    fMaxWidth = kNoLimit;
    fMinHeight = 0;
    fMaxHeight = kNoLimit;
}

UIElement::~UIElement()
{
    // An element still in a window goes only under the window's lock (its
    // parent's removal, or the window's end).
    if (fWindow != nullptr)
        fWindow->CheckTreeAccess("deleting an element", this);
    fEnabled = 0;
    // Children are owned, so the whole subtree goes with its root. The destructor does not unlink
    // the element from its own parent's list; an element that has a parent must therefore be
    // removed or detached before it is deleted directly, or the parent keeps a dangling pointer
    // and deletes it a second time.
    if (fChildren) {
        for (int i = 0; i < fChildren->CountItems(); i++)
            delete fChildren->ItemAt(i);
        fChildren.reset();
    }
    // Attached elements are not deleted with their host; they must not go on
    // naming it as their parent, or their upward walks (FindRoot, the wheel
    // and move forwarding, GetContext) would reach freed memory.
    for (int i = 0; fAttachedElements && i < fAttachedElements->CountItems(); i++) {
        UIElement* element = fAttachedElements->ItemAt(i);
        if (element != nullptr && element->fParent == this)
            element->fParent = nullptr;
    }
    fAttachedElements.reset();
    fHooks.reset();
    fDataFrame.reset();
    fBreakpoint.reset();
    delete[] fName;
    fName = nullptr;
}

// Sets each limit twice: the declared value keeps what was asked for, while the plain one is the
// value in force and may be changed later without losing the request.
void UIElement::InitLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    fMinWidth = fDeclaredMinWidth = minWidth;
    fMaxWidth = fDeclaredMaxWidth = maxWidth;
    fMinHeight = fDeclaredMinHeight = minHeight;
    fMaxHeight = fDeclaredMaxHeight = maxHeight;
}

float UIElement::Unit(float f)
{
    return PFontEngine::Unit(f);
}

float UIElement::StandardMargin()
{
    return PFontEngine::Unit(1.5f);
}

// C++ keeps floating and integer literals apart for such operators, so both overloads are needed:
// 1.5_unit comes here and 2_unit goes to the one below. Both scale with the current font unit.
float operator""_unit(long double units)
{
    return UIElement::Unit(static_cast<float>(units));
}

float operator""_unit(unsigned long long units)
{
    return UIElement::Unit(static_cast<float>(units));
}

// --- virtual operations --------------------------------------------------

void UIElement::AttachedToParent2() {}

// A derived class that overrides this without calling the base loses the hook set by
// OnAttachToWindow. The same holds for the detach, font size, drop and help methods below.
void UIElement::AttachedToWindow()
{
    if (fHooks && fHooks->attach)
        fHooks->attach(this);
}

void UIElement::DetachedFromWindow()
{
    if (fHooks && fHooks->detach)
        fHooks->detach(this);
}

// Only an element that is no group measures itself again here. CallFontSizeChanged reaches the
// children first, so by the time a parent's hook runs, its children have already been told.
void UIElement::FontSizeChanged()
{
    if (fGroupKind == UI_GROUP_NONE)
        CalculatePreferredSize();
    if (fHooks && fHooks->fontSize)
        fHooks->fontSize(this);
}

void UIElement::Render(PBufferWindow*) {}

void UIElement::PostRender(PBufferWindow*) {}

void UIElement::MouseDown(PPoint, int, int, int) {}

void UIElement::MouseUp(PPoint) {}

// Passes the move up one level if the flag is set, and the parent decides again by its own flag.
// If the pointer leaves a button for the bare area of the panel around it, the button sees an exit
// while the panel gets UI_TRANSIT_INSIDE. Frames and points share window coordinates, so the point
// needs no conversion on the way.
void UIElement::MouseMoved(PPoint point, UITransitMode mode, PMessage* message)
{
    if ((fFlags & UI_FORWARD_MOUSE_MOVED_TO_PARENT) == 0 || fParent == nullptr)
        return;
    // Leaving a child for its parent's own area is still inside the parent.
    UITransitMode parentMode = mode;
    if (mode == UI_TRANSIT_EXITED && fParent->fFrame.Contains(point))
        parentMode = UI_TRANSIT_INSIDE;
    fParent->MouseMoved(point, parentMode, message);
}

// An unhandled wheel step climbs until some ancestor overrides this method, and is dropped at the
// root. The climb calls the virtual method and not DispatchMouseWheel, so wheel hooks of the
// ancestors are not consulted on this path.
void UIElement::MouseWheel(PPoint point, float delta, int modifiers)
{
    if (fParent != nullptr)
        fParent->MouseWheel(point, delta, modifiers);
}

bool UIElement::AcceptsMouseDown(PPoint)
{
    return true;
}

void UIElement::GlobalMouseMoved(PPoint, PMessage*) {}

void UIElement::GlobalMouseDown(PPoint, int, int, int) {}

void UIElement::GlobalMouseUp(PPoint, int, int, int) {}

void UIElement::MessageDropped(PPoint, PMessage* message)
{
    if (fHooks && fHooks->drop)
        fHooks->drop(this, message);
}

void UIElement::HelpWillShow(PPoint point)
{
    if (fHooks && fHooks->help)
        fHooks->help(this, point);
}

void UIElement::EventOccured(int) {}

bool UIElement::IsPointOver(PPoint point)
{
    return fFrame.Contains(point);
}

float UIElement::TextBaseline()
{
    return -1;
}

// --- attaching to a window ------------------------------------------------

void UIElement::SetWindowAndCallAttachedToWindowRecursive(UIElement* element,
                                                          UIElementWindow* window)
{
    if (element == nullptr)
        return;
    // The window is set before the hook runs, so that the hook can reach it. Parents are attached
    // before their children.
    element->fWindow = window;
    // fAttached makes the hook run once per attachment, even if a subtree is walked again, for
    // instance because a hook added children that attached themselves. It is set after the call,
    // so during its own attach hook the element still counts as not visible.
    if (window != nullptr && element->fAttached == 0) {
        element->AttachedToWindow();
        element->fAttached = 1;
    }
    // The count is read on every step: an attach hook may add children.
    for (int i = 0; element->fChildren && i < element->fChildren->CountItems(); i++)
        SetWindowAndCallAttachedToWindowRecursive(element->fChildren->ItemAt(i), window);
}

void UIElement::ResetWindowAndCallDetachedFromWindowRecursive(UIElement* element)
{
    if (element == nullptr)
        return;
    // The hook runs only for an element that was really attached, and before fWindow is cleared
    // below, so it can normally still use the window to undo what it set up.
    if (element->fAttached != 0) {
        element->DetachedFromWindow();
        element->fAttached = 0;
    }
    // Elements subscribe to the window's global events when they are
    // attached; a subscription that outlived the attachment would leave the
    // window calling an element that is about to be deleted.
    if (element->fWindow != nullptr)
        element->fWindow->UnsubscribeFromGlobalEvents(element);
    element->fWindow = nullptr;
    for (int i = 0; element->fChildren && i < element->fChildren->CountItems(); i++)
        ResetWindowAndCallDetachedFromWindowRecursive(element->fChildren->ItemAt(i));
}

// --- tree building --------------------------------------------------------

bool UIElement::IsSelfOrAncestor(const UIElement* element) const
{
    // The walk starts at the element itself, so CanAdopt also refuses to make an element its own
    // child.
    for (const UIElement* e = this; e != nullptr; e = e->fParent) {
        if (e == element)
            return true;
    }
    return false;
}

bool UIElement::CanAdopt(const UIElement* child) const
{
    // An ancestor (necessarily the root, as the child has no parent) would
    // close a cycle that every walk of the tree would follow forever.
    return child != nullptr && child->fParent == nullptr && !IsSelfOrAncestor(child);
}

// Requires that CanAdopt has accepted the child. Returns whether the lock is now held; the caller
// must hand that to EndAdd, which releases the lock only in that case.
bool UIElement::BeginAdd(UIElement* child, int index)
{
    if (fWindow != nullptr)
        fWindow->CheckTreeAccess("adding an element", this);
    // Done without the lock when the window refuses it.
    bool locked = fWindow != nullptr && fWindow->LockViewHierarchy();
    if (!fChildren)
        fChildren = std::make_unique<TList<UIElement*>>();
    fChildren->AddItem(child, index);
    return locked;
}

// The layout request needs the child's parent and window links, because it searches for the root
// from the child upwards. The redraw comes after the lock is released. The return value is the
// parent and not the child, so several AddElement calls can be chained.
UIElement* UIElement::EndAdd(UIElementWindow* window, bool locked, UIElement* child)
{
    child->InvalidateLayout();
    if (locked)
        window->UnlockViewHierarchy();
    if (child->fWindow != nullptr)
        child->fWindow->Invalidate(child->fFrame, 0, child);
    return this;
}

// Returns null and changes nothing if the child is null, already has a parent or would close a
// cycle; the caller still owns it then. On success this element owns the child.
UIElement* UIElement::AddElement(UIElement* child, int index, bool)
{
    if (!CanAdopt(child))
        return nullptr;
    UIElementWindow* window = fWindow;
    bool locked = BeginAdd(child, index);
    // The window's default margins are used only while all four are 0. A child with a single
    // margin set keeps its other three at 0.
    if (window != nullptr && child->fMarginLeft == 0 && child->fMarginTop == 0 &&
        child->fMarginRight == 0 && child->fMarginBottom == 0)
        window->GetDefaultMargins(&child->fMarginLeft, &child->fMarginTop, &child->fMarginRight,
                                  &child->fMarginBottom);
    // Brings the child to the parent's hidden count and shifts its subtree by the same amount.
    // With a parent at 0, a child at 1 and a grandchild at 2, the child becomes 0 and the
    // grandchild 1. A Hide called on the child itself before adding is therefore lost.
    child->SetHiddenCounter(fHiddenCounter);
    // The parent link must be in place before the two notifications, which may look upwards for
    // the root or a context.
    child->fParent = this;
    child->AttachedToParent2();
    SetWindowAndCallAttachedToWindowRecursive(child, fWindow);
    return EndAdd(window, locked, child);
}

// Adds a fixed gap: minimum and maximum width are the same, so layout limits leave it no play.
// AddElement(12) gives an element that is 12 wide and 1 high and draws nothing.
UIElement* UIElement::AddElement(float width)
{
    return AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, width, width, 1, 1, 0, 0));
}

// For a child whose hidden count must survive the adding, such as one that was hidden beforehand.
// Here the window's default margins replace the child's margins even if some were set.
UIElement* UIElement::AddElementWithoutSettingHiddenCounter(UIElement* child, int index)
{
    if (!CanAdopt(child))
        return nullptr;
    UIElementWindow* window = fWindow;
    bool locked = BeginAdd(child, index);
    if (window != nullptr)
        window->GetDefaultMargins(&child->fMarginLeft, &child->fMarginTop, &child->fMarginRight,
                                  &child->fMarginBottom);
    SetWindowAndCallAttachedToWindowRecursive(child, fWindow);
    child->fParent = this;
    return EndAdd(window, locked, child);
}

// Must run while the links inside the subtree are intact, because HasChildElement climbs them.
// That method answers false for the subtree's own root, which is why includeRoot is tested
// separately. With a null heir, layers opened from the subtree are not handed over.
void UIElement::ForgetPointerElementsIn(UIElementWindow* window, UIElement* subtree,
                                        bool includeRoot, UIElement* heir)
{
    if (window == nullptr || subtree == nullptr)
        return;
    if (heir != nullptr)
        window->HandOverLayersOpenedIn(subtree, includeRoot, heir);
    UIElement* pressed = window->PressedElement();
    if (pressed != nullptr &&
        ((includeRoot && pressed == subtree) || subtree->HasChildElement(pressed)))
        window->ForgetPressedElement();
    UIElement* hovered = window->HoveredElement();
    if (hovered != nullptr &&
        ((includeRoot && hovered == subtree) || subtree->HasChildElement(hovered)))
        window->ForgetHoveredElement();
}

// On success the child is detached from the window but still in the list at the returned index,
// and the window's lock is held until EndRemoval. On -1 no lock is held and the tree is unchanged.
int UIElement::BeginRemoval(UIElement* child)
{
    if (child == nullptr || !fChildren)
        return -1;
    UIElementWindow* window = fWindow;
    if (window != nullptr)
        window->CheckTreeAccess("removing an element", this);
    // An element without a window needs no lock and goes on. If there is a window and it refuses
    // the lock, the removal is given up as a whole.
    if (window != nullptr && !window->LockViewHierarchy())
        return -1;
    int index = fChildren->IndexOf(child);
    if (index < 0) {
        if (window != nullptr)
            window->UnlockViewHierarchy();
        return -1;
    }
    if (window != nullptr) {
        // Only what goes with the child: a press held on a sibling keeps
        // its release.
        ForgetPointerElementsIn(window, child, true, this);
        window->UnsubscribeFromGlobalEvents(child);
    }
    ResetWindowAndCallDetachedFromWindowRecursive(child);
    return index;
}

// Takes the window that BeginRemoval locked, as the caller saved it, so that the unlock reaches
// the same window whatever happened to fWindow in between. An invalid frame, as of a child never
// laid out, asks for no redraw.
void UIElement::EndRemoval(UIElementWindow* window, bool relayout, PRect frame)
{
    if (relayout && window != nullptr && !window->IsHidden())
        window->InvalidateLayout(nullptr, UI_LAYOUT_CURRENT_SIZE, PPoint());
    if (frame.IsValid() && fWindow != nullptr)
        fWindow->Invalidate(frame, 0, this);
    if (window != nullptr)
        window->UnlockViewHierarchy();
}

int UIElement::RemoveChild(UIElement* child, bool relayout, bool deleteIt)
{
    UIElementWindow* window = fWindow;
    int index = BeginRemoval(child);
    if (index < 0)
        return -1;
    fChildren->RemoveItem(index);
    child->fWindow = nullptr;
    child->fParent = nullptr;
    // The notice goes out when the child is already out of the list and has no parent or window,
    // but is still alive. Handlers must not count on either link.
    child->SendEventToElementAndChildren(kEventRemoved);
    // Saved before the possible delete, because the area the child covered still has to be redrawn
    // afterwards.
    PRect frame = child->fFrame;
    if (deleteIt)
        delete child;
    EndRemoval(window, relayout, frame);
    return 0;
}

// The child is deleted only when the removal succeeds. After -1, for example because it is no
// child of this element, it is still alive.
int UIElement::RemoveElement(UIElement* child, bool relayout)
{
    return RemoveChild(child, relayout, true);
}

// On success ownership passes to the caller, who must add the element elsewhere or delete it.
int UIElement::RemoveElementButDontDelete(UIElement* child, bool relayout)
{
    return RemoveChild(child, relayout, false);
}

// Puts the replacement at the same index, so the order of the siblings does not change. The old
// element is not deleted and belongs to the caller afterwards. With -1 neither element has changed
// its place or owner.
int UIElement::ReplaceElement(UIElement* old, UIElement* replacement, bool relayout)
{
    if (!CanAdopt(replacement))
        return -1;
    UIElementWindow* window = fWindow;
    int index = BeginRemoval(old);
    if (index < 0)
        return -1;
    (void)fChildren->ReplaceItem(index, replacement);
    old->fWindow = nullptr;
    old->fParent = nullptr;
    replacement->fParent = this;
    replacement->fWindow = fWindow;
    // Gives the replacement a usable place even if no layout is asked for. The frame is set
    // directly and not with MoveTo, so the replacement's own children do not shift with it.
    replacement->fFrame = old->fFrame;
    old->SendEventToElementAndChildren(kEventRemoved);
    SetWindowAndCallAttachedToWindowRecursive(replacement, fWindow);
    EndRemoval(window, relayout, replacement->fFrame);
    return 0;
}

// Takes every child out of the tree into `removed`, in order. Each child is
// told of its removal like one removed with RemoveElement, so that what it
// started while attached (workers, timers) stops before its owner deletes it.
void UIElement::TakeOutAllChildren(UIElementWindow* window, TList<UIElement*>& removed)
{
    if (window != nullptr)
        ForgetPointerElementsIn(window, this, false, this);
    // The list is emptied first, so a removal notice that changes this
    // element's children cannot disturb the walk.
    removed.SwapLists(fChildren.get());
    for (int i = 0; i < removed.CountItems(); i++) {
        UIElement* child = removed.ItemAt(i);
        if (child == nullptr)
            continue;
        if (window != nullptr)
            window->UnsubscribeFromGlobalEvents(child);
        ResetWindowAndCallDetachedFromWindowRecursive(child);
        child->fParent = nullptr;
        child->SendEventToElementAndChildren(kEventRemoved);
    }
}

// The destination list wins over deleteThem: if it is given, nothing is deleted and its holder
// owns the children. With no list and deleteThem false, the children simply live on, and someone
// else must hold pointers to them. Unlike the removal of a single child, this goes ahead even when
// the window refuses its lock.
void UIElement::RemoveAll(bool relayout, TList<UIElement*>* into, bool deleteThem)
{
    if (!fChildren)
        return;
    UIElementWindow* window = fWindow;
    if (window != nullptr)
        window->CheckTreeAccess("removing every child", this);
    bool locked = window != nullptr && window->LockViewHierarchy();
    TList<UIElement*> removed;
    TakeOutAllChildren(window, removed);
    // Deleting starts only after every child has been taken out and told, so a removal handler can
    // still reach a sibling that was removed with it.
    for (int i = 0; i < removed.CountItems(); i++) {
        if (into != nullptr)
            into->AddItem(removed.ItemAt(i));
        else if (deleteThem)
            delete removed.ItemAt(i);
    }
    if (relayout && window != nullptr && !window->IsHidden()) {
        window->InvalidateLayout(nullptr, UI_LAYOUT_CURRENT_SIZE, PPoint());
        window->Invalidate(fFrame, 0, this);
    }
    if (locked)
        window->UnlockViewHierarchy();
}

void UIElement::RemoveAllChildElements(bool relayout, bool deleteThem)
{
    RemoveAll(relayout, nullptr, deleteThem);
}

void UIElement::RemoveAllChildElements(bool relayout, TList<UIElement*>& into)
{
    RemoveAll(relayout, &into, false);
}

// The quiet way out: detach hooks run, but there is no removal event, no lock, no layout or redraw
// and no handling of a pressed or hovered element. A caller that needs those must see to them
// itself. The child is not deleted and belongs to the caller.
void UIElement::DetachItem(UIElement* child)
{
    if (child == nullptr || !fChildren)
        return;
    if (fWindow != nullptr)
        fWindow->CheckTreeAccess("detaching an element", this);
    int index = fChildren->IndexOf(child);
    if (index < 0)
        return;
    ResetWindowAndCallDetachedFromWindowRecursive(child);
    fChildren->RemoveItem(index);
    child->fWindow = nullptr;
    child->fParent = nullptr;
}

void UIElement::DetachAllChildren()
{
    if (!fChildren)
        return;
    if (fWindow != nullptr)
        fWindow->CheckTreeAccess("detaching every child", this);
    for (int i = 0; i < fChildren->CountItems(); i++) {
        UIElement* child = fChildren->ItemAt(i);
        if (child == nullptr)
            continue;
        ResetWindowAndCallDetachedFromWindowRecursive(child);
        child->fWindow = nullptr;
        child->fParent = nullptr;
    }
    // The list is emptied only after the walk, so the detach hooks run while it still holds all
    // the children. The elements themselves live on.
    fChildren->MakeEmpty();
}

// --- attached elements ------------------------------------------------------

void UIElement::AddPluginElement(UIElement* element, UIElementWindow* window)
{
    // An element with a parent already sits in a tree; an ancestor would
    // close a cycle for the membership searches, which follow attached
    // elements.
    if (!CanAdopt(element))
        return;
    UIElementWindow* ownWindow = fWindow;
    if (ownWindow != nullptr)
        ownWindow->CheckTreeAccess("attaching an element", this);
    // If the lock is refused nothing is attached and no error is reported; the element keeps its
    // null parent, by which a caller can tell. AddElement differs here and goes on without the
    // lock.
    if (ownWindow != nullptr && !ownWindow->LockViewHierarchy())
        return;
    if (!fAttachedElements)
        fAttachedElements = std::make_unique<TList<UIElement*>>();
    fAttachedElements->AddItem(element);
    // The element names this one as its parent but is not in fChildren. Child counts, FindElement
    // and the recursive hiding therefore pass it by, while its own upward walks work.
    element->fParent = this;
    element->AttachedToParent2();
    // The given window may differ from this element's own, so an attached element can live in
    // another window than its host.
    SetWindowAndCallAttachedToWindowRecursive(element, window != nullptr ? window : fWindow);
    if (ownWindow != nullptr)
        ownWindow->UnlockViewHierarchy();
}

void UIElement::RemovePluginElement(UIElement* element, bool deleteIt)
{
    if (element == nullptr)
        return;
    UIElementWindow* window = fWindow;
    if (window != nullptr)
        window->CheckTreeAccess("removing an attached element", this);
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    // RemoveItem gives null if the element is not attached here. Then nothing happens at all, and
    // the element is not deleted even if that was asked for.
    if (fAttachedElements && fAttachedElements->RemoveItem(element) != nullptr) {
        // Kept because the next line clears it, and the element may have lived in a window other
        // than its host's.
        UIElementWindow* elementWindow = element->fWindow;
        element->fWindow = nullptr;
        element->fParent = nullptr;
        element->SendEventToElementAndChildren(kEventRemoved);
        // fWindow is already null, so the recursive detach below cannot end the element's own
        // subscription and does so only for its descendants. It is therefore ended here, in the
        // host's window and, if different, in the element's.
        if (window != nullptr)
            window->UnsubscribeFromGlobalEvents(element);
        if (elementWindow != nullptr && elementWindow != window)
            elementWindow->UnsubscribeFromGlobalEvents(element);
        ResetWindowAndCallDetachedFromWindowRecursive(element);
        ForgetPointerElementsIn(window, element, true, this);
        // In the other window there is no heir, as the host does not belong to it; only the
        // pressed and hovered elements are forgotten there.
        if (elementWindow != window)
            ForgetPointerElementsIn(elementWindow, element, true, nullptr);
        if (deleteIt)
            delete element;
    }
    if (window != nullptr)
        window->UnlockViewHierarchy();
}

void UIElement::RemoveAllPluginElements(bool deleteThem)
{
    if (!fAttachedElements)
        return;
    UIElementWindow* window = fWindow;
    // RemovePluginElement takes the same lock again on each round, so this relies on the lock
    // being nestable. Holding it outside keeps other threads from changing the list between two
    // removals.
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    while (fAttachedElements->CountItems() > 0) {
        int before = fAttachedElements->CountItems();
        RemovePluginElement(fAttachedElements->FirstItem(), deleteThem);
        // A window that closed meanwhile refuses its lock; stop rather than
        // ask again forever.
        if (fAttachedElements->CountItems() >= before)
            break;
    }
    if (window != nullptr)
        window->UnlockViewHierarchy();
}

int UIElement::CountPluginElements() const
{
    return fAttachedElements ? fAttachedElements->CountItems() : 0;
}

UIElement* UIElement::PluginElementAt(int index) const
{
    return fAttachedElements ? fAttachedElements->ItemAt(index) : nullptr;
}

// --- tree queries -------------------------------------------------------------

int UIElement::CountChildren() const
{
    return fChildren ? fChildren->CountItems() : 0;
}

UIElement* UIElement::ChildAt(int index) const
{
    return fChildren ? fChildren->ItemAt(index) : nullptr;
}

int UIElement::IndexOfChild(UIElement* child) const
{
    return fChildren ? fChildren->IndexOf(child) : -1;
}

// True for a descendant at any depth, but not for the element itself. Below an attached element
// the answer is false as well, because the link from it to its host fails the membership test on
// the way up.
bool UIElement::HasChildElement(UIElement* element) const
{
    if (element == nullptr || element == this)
        return false;
    // Upwards through the parent links; an attached element names its
    // parent without being one of its children, so each link is checked.
    for (const UIElement* e = element; e->fParent != nullptr; e = e->fParent) {
        if (e->fParent->IndexOfChild(const_cast<UIElement*>(e)) < 0)
            return false;
        if (e->fParent == this)
            return true;
    }
    return false;
}

// Looks through all direct children before going deeper, so a near match wins over one inside an
// earlier sibling. With children A, holding an "ok", and B, itself named "ok", the result is B.
// The element's own name is not tested.
UIElement* UIElement::FindElement(const char* name) const
{
    if (name == nullptr || !fChildren)
        return nullptr;
    for (int i = 0; i < fChildren->CountItems(); i++) {
        UIElement* child = fChildren->ItemAt(i);
        if (child != nullptr && child->fName != nullptr && std::strcmp(child->fName, name) == 0)
            return child;
    }
    for (int i = 0; i < fChildren->CountItems(); i++) {
        UIElement* child = fChildren->ItemAt(i);
        if (child == nullptr)
            continue;
        if (UIElement* found = child->FindElement(name))
            return found;
    }
    return nullptr;
}

// Unlike FindElement, this tests the starting element too and goes depth first: a match inside the
// first child wins over the second child. A null start means this element.
UIElement* UIElement::FindChildElement(const std::function<bool(UIElement*)>& predicate,
                                       UIElement* start)
{
    if (start == nullptr)
        start = this;
    if (predicate(start))
        return start;
    for (int i = 0; start->fChildren && i < start->fChildren->CountItems(); i++) {
        UIElement* child = start->fChildren->ItemAt(i);
        if (child == nullptr)
            continue;
        if (UIElement* found = FindChildElement(predicate, child))
            return found;
    }
    return nullptr;
}

int UIElement::CountChildrenNotHidden() const
{
    int count = 0;
    for (int i = 0; fChildren && i < fChildren->CountItems(); i++) {
        UIElement* child = fChildren->ItemAt(i);
        if (child == nullptr || (child->fFlags & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT) != 0)
            continue;
        // Hidden counts include those of the ancestors, so the child's is compared with this
        // element's and not with 0. In a hidden group with count 1, a child at 1 is still counted,
        // while one at 2 was hidden on its own account and is left out.
        if ((child->fFlags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0 &&
            child->fHiddenCounter > fHiddenCounter)
            continue;
        count++;
    }
    return count;
}

UIWindowBase* UIElement::Window() const
{
    return fWindow != nullptr ? fWindow->WindowBase() : nullptr;
}

UIElement* UIElement::FindRoot()
{
    UIElement* e = this;
    while (e->fParent != nullptr)
        e = e->fParent;
    return e;
}

// The nearest context on the way up wins, so a subtree can use its own. The window's context
// serves only if no element on the path has one.
Context* UIElement::GetContext() const
{
    for (const UIElement* e = this; e != nullptr; e = e->fParent) {
        if (e->fContext != nullptr)
            return e->fContext;
    }
    return fWindow != nullptr ? fWindow->GetContext() : nullptr;
}

// --- identity, help and user data ------------------------------------------

UIElement* UIElement::SetName(const char* name)
{
    // Copied before the old name is freed, because the argument may be this element's present name
    // or a part of it.
    char* copy = CopyName(name);
    delete[] fName;
    fName = copy;
    return this;
}

const char* UIElement::HelpText() const
{
    return fHelpText.IsEmpty() ? nullptr : fHelpText.String();
}

UIElement* UIElement::SetHelpText(const char* text)
{
    return SetHelpText(PString(text != nullptr ? text : ""));
}

UIElement* UIElement::SetHelpText(const PString& text)
{
    fHelpText = text;
    // Clearing the text leaves the flag as it is, since a help element or a help hook sets the
    // same bit and may still need it.
    if (!fHelpText.IsEmpty())
        fFlags |= UI_SHOW_HELP_TEXT;
    return this;
}

UIElement* UIElement::SetHelpElement(UIElement* element)
{
    if (element != nullptr) {
        // Layout takes two steps in this order: the first works out the preferred size, the second
        // lays the element out at that size. It is then ready before help is first shown.
        element->CalculateLayoutBottomToTop();
        element->CalculateLayout(element->fPreferredWidth, element->fPreferredHeight);
        fFlags |= UI_SHOW_HELP_TEXT;
    }
    fHelpElement = element;
    return this;
}

UIElement* UIElement::SetUserData(void* data)
{
    fUserData = data;
    return this;
}

UIElement* UIElement::SetUserData2(void* data)
{
    fUserData2 = data;
    return this;
}

std::uint32_t UIElement::AcceptedDropKind(int slot) const
{
    return slot >= 0 && slot < 4 ? fAcceptedDropKinds[slot] : 0;
}

// --- flags, enabling and visibility -------------------------------------------

UIElement* UIElement::SetFlags(UIFlags flags)
{
    // Replaces the whole set. The On... methods and the help setters add bits of their own, so
    // flags set after them must include those bits again.
    fFlags = flags;
    return this;
}

// One of the given bits is enough, and the element's own flags are not looked at.
bool UIElement::AnyParentsHasTheFlagSet(UIFlags bits) const
{
    for (const UIElement* e = fParent; e != nullptr; e = e->fParent) {
        if ((e->fFlags & bits) != 0)
            return true;
    }
    return false;
}

UIElement* UIElement::SetGroupKind(UIGroupKind kind)
{
    fGroupKind = kind;
    return this;
}

void UIElement::SetEnabled(bool enabled)
{
    std::uint8_t value = enabled ? 1 : 0;
    if (value == fEnabled)
        return;
    fEnabled = value;
    Invalidate(false);
}

void UIElement::SetEnabledRecursively(bool enabled)
{
    SetEnabled(enabled);
    for (int i = 0; fChildren && i < fChildren->CountItems(); i++) {
        if (UIElement* child = fChildren->ItemAt(i))
            child->SetEnabledRecursively(enabled);
    }
}

// A count holds the element's own hides plus those of its ancestors, so each change must reach
// every descendant. Each gets one event per call whatever the size of delta, even if it was hidden
// before and stays so.
void UIElement::HideChildren(int delta)
{
    if (delta == 0)
        return;
    int code = delta < 1 ? kEventShow : kEventHide;
    for (int i = 0; fChildren && i < fChildren->CountItems(); i++) {
        UIElement* child = fChildren->ItemAt(i);
        if (child == nullptr)
            continue;
        child->fHiddenCounter += delta;
        child->EventOccured(code);
        child->HideChildren(delta);
    }
}

void UIElement::Hide()
{
    fHiddenCounter++;
    HideChildren(1);
    // Calls nest, and only the step from 0 to 1 changes what is seen. After two calls of Hide, one
    // Show leaves the count at 1 and the element hidden. The element itself gets no event; only
    // its descendants do.
    if (fHiddenCounter == 1) {
        if ((fFlags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0)
            InvalidateLayout();
        Invalidate(false);
    }
}

// Must be paired with an earlier Hide. An extra Show takes the count to -1, and the next Hide then
// only brings it back to 0, which still counts as shown.
void UIElement::Show()
{
    fHiddenCounter--;
    HideChildren(-1);
    if (fHiddenCounter == 0) {
        if ((fFlags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0)
            InvalidateLayout();
        Invalidate(false);
    }
}

void UIElement::SetHiddenCounter(int counter)
{
    if (counter == fHiddenCounter)
        return;
    int old = fHiddenCounter;
    fHiddenCounter = counter;
    // Descendants move by the difference, so hides of their own are kept: going from 0 to 2 turns
    // a child at 1 into 3.
    HideChildren(counter - old);
    // Redrawn whenever it turns from shown to hidden or back, as Hide and
    // Show do.
    if ((old > 0 && counter <= 0) || (old <= 0 && counter >= 1))
        Invalidate(false);
}

// Tells a hide of its own from one that came down from above. With the parent at 1 and this
// element at 1 the answer is false, at 2 it is true. A null argument means the parent; without one
// the answer is false.
bool UIElement::IsHiddenComparedTo(UIElement* other) const
{
    if (other == nullptr)
        other = fParent;
    if (other == nullptr)
        return false;
    return fHiddenCounter > other->fHiddenCounter;
}

bool UIElement::IsNotVisible() const
{
    return fHiddenCounter > 0 || fAttached == 0 || fWindow == nullptr;
}

// --- geometry -----------------------------------------------------------------

void UIElement::SetFrame(PRect frame)
{
    // Moves first, since the move carries the children along by the same distance, and then sets
    // the size. Both are told not to redraw, so the caller must ask for it.
    MoveTo(frame.LeftTop(), false);
    ResizeTo(frame.Width(), frame.Height(), false);
}

// Moves the element with its whole subtree. The position is rounded to whole pixels while width
// and height stay as they are.
void UIElement::MoveTo(PPoint point, bool redraw)
{
    if (point.x == fFrame.left && point.y == fFrame.top)
        return;
    PRect oldFrame = fFrame;
    PPoint rounded = point.RoundToNearest();
    float width = fFrame.Width();
    float height = fFrame.Height();
    fFrame = PRect(rounded.x, rounded.y, rounded.x + width, rounded.y + height);
    PRect oldArea = oldFrame;
    PRect newArea = fFrame;

    // Measured from the rounded position, so that children shift by exactly what the parent did.
    // Moving from 10 to 10.4 rounds back to 10, the difference is 0 and the children are left
    // alone.
    PPoint delta = rounded - oldFrame.LeftTop();
    if (delta.x != 0 || delta.y != 0) {
        for (int i = 0; fChildren && i < fChildren->CountItems(); i++) {
            UIElement* child = fChildren->ItemAt(i);
            if (child == nullptr)
                continue;
            // The child's frame is added to the old area before its move and to the new area after
            // it, because a child may reach beyond its parent's frame.
            oldArea = UnionOfValid(oldArea, child->fFrame);
            child->MoveTo(child->fFrame.LeftTop() + delta, redraw);
            newArea = UnionOfValid(newArea, child->fFrame);
        }
    }

    if (!redraw || fWindow == nullptr || (fFlags & UI_WILL_DRAW) == 0)
        return;
    // Overlapping areas are redrawn as one; distant ones apart, so that a
    // small move does not repaint the span between them.
    PRect both = UnionOfValid(oldArea, newArea);
    // A 100 x 20 element moved sideways by 10 has areas of 2000 + 2000 against 110 x 20 = 2200 for
    // the union, so one redraw is cheaper. Moved by 500 the union is 600 x 20 = 12000, and the two
    // places are redrawn separately.
    if (PixelArea(oldArea) + PixelArea(newArea) > PixelArea(both)) {
        RedrawArea(both);
    } else {
        RedrawArea(oldArea);
        RedrawArea(newArea);
    }
}

// Left and top stay put, and the children are not touched; placing them is up to layout.
void UIElement::ResizeTo(float width, float height, bool redraw)
{
    if (fFrame.Width() == width && fFrame.Height() == height)
        return;
    PRect oldFrame = fFrame;
    // Rounds halves up, so 99.5 becomes 100. A side that is still negative after rounding is
    // ignored below and keeps its old length, so passing -1 for one side changes only the other.
    float w = std::floor(width + 0.5f);
    float h = std::floor(height + 0.5f);
    if (w >= 0)
        fFrame.right = fFrame.left + w;
    if (h >= 0)
        fFrame.bottom = fFrame.top + h;

    // Runs after the frame has its new size: the current data position is passed through its
    // setter again, the reversed one if the flag asks for it. Elements without a valid data
    // rectangle skip this.
    if (fDataFrame && fDataFrame->dataRect.IsValid()) {
        if ((fFlags & UI_REVERSE_DATAPOSITION) != 0)
            SetDataPositionReverse(DataPosition(), true);
        else
            SetDataPosition(DataPosition(), true);
    }

    if (redraw && fWindow != nullptr && (fFlags & UI_WILL_DRAW) != 0)
        RedrawArea(UnionOfValid(oldFrame, fFrame));
}

UIElement* UIElement::SetInsideMargins(float left, float top, float right, float bottom)
{
    fMarginLeft = left;
    fMarginTop = top;
    fMarginRight = right;
    fMarginBottom = bottom;
    return this;
}

void UIElement::GetInsideMargins(float* left, float* top, float* right, float* bottom) const
{
    if (left != nullptr)
        *left = fMarginLeft;
    if (top != nullptr)
        *top = fMarginTop;
    if (right != nullptr)
        *right = fMarginRight;
    if (bottom != nullptr)
        *bottom = fMarginBottom;
}

void UIElement::UseStandardMargins()
{
    float margin = StandardMargin();
    SetInsideMargins(margin, margin, margin, margin);
}

UIElement* UIElement::SetMinimumViewDistance(float spacing)
{
    fSpacing = spacing;
    return this;
}

// --- invalidation -----------------------------------------------------------

void UIElement::RedrawArea(PRect area)
{
    if (fWindow != nullptr && area.IsValid())
        fWindow->Invalidate(area, 0, this);
}

void UIElement::Invalidate(bool updateNow)
{
    if (fWindow != nullptr)
        fWindow->Invalidate(fFrame, updateNow ? 1 : 0, nullptr);
}

void UIElement::Invalidate(PRect area, bool updateNow, int mode)
{
    if (fWindow == nullptr)
        return;
    // An invalid area only skips the marking; an immediate update that was asked for still runs
    // and draws what was marked earlier.
    if (area.IsValid())
        fWindow->Invalidate(area, mode, this);
    if (updateNow)
        fWindow->UpdateIfNeeded();
}

void UIElement::InvalidateLayout(UILayoutWindowSize mode, PPoint size)
{
    // Dropped even when there is no window, so an element changed while outside a window does not
    // bring an outdated size along when it is added.
    fPreferredWidth = -1;
    fPreferredHeight = -1;
    UIElement* top = FindRoot();
    if (fWindow == nullptr)
        return;
    // The root tells where the element lives: under the window's own root the window is laid out,
    // under any other root only the layer that belongs to it.
    if (top == fWindow->RootElement()) {
        fWindow->InvalidateLayout(this, mode, size);
    } else {
        // The layer call takes no mode or size, so the two modes that determine the window's size
        // are reduced to this one flag and the size is not passed on.
        bool withoutSize = mode == UI_LAYOUT_FIT_WINDOW || mode == UI_LAYOUT_GIVEN_SIZE;
        fWindow->InvalidateLayoutInLayer(fWindow->FindLayerByRootElement(top), this, withoutSize);
    }
}

// --- hooks and dispatch -----------------------------------------------------

UIStdFunctions& UIElement::Hooks()
{
    // Created at the first registration, so an element without hooks carries only a null pointer.
    // Code that calls a hook must test fHooks before the function itself.
    if (!fHooks)
        fHooks = std::make_unique<UIStdFunctions>();
    return *fHooks;
}

void UIElement::OnDrop(std::function<void(UIElement*, PMessage*)> hook)
{
    Hooks().drop = std::move(hook);
}

// A later call replaces the earlier hook. Registering an empty function brings back the virtual
// method at dispatch, but the flag set here stays.
void UIElement::OnMouseWheel(std::function<void(UIElement*, float, int)> hook)
{
    Hooks().wheel = std::move(hook);
    fFlags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

void UIElement::OnMouseDown(std::function<void(UIElement*, PPoint, int, int, int)> hook)
{
    Hooks().press = std::move(hook);
    fFlags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

void UIElement::OnMouseUp(std::function<void(UIElement*, PPoint)> hook)
{
    Hooks().release = std::move(hook);
    fFlags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

void UIElement::OnHelpWillShow(std::function<void(UIElement*, PPoint)> hook)
{
    Hooks().help = std::move(hook);
    fFlags |= UI_SHOW_HELP_TEXT;
}

void UIElement::OnAttachToWindow(std::function<void(UIElement*)> hook)
{
    Hooks().attach = std::move(hook);
}

void UIElement::OnDetachFromWindow(std::function<void(UIElement*)> hook)
{
    Hooks().detach = std::move(hook);
}

void UIElement::OnFontSizeChanged(std::function<void(UIElement*)> hook)
{
    Hooks().fontSize = std::move(hook);
}

// A hook takes the place of the virtual method and does not add to it; one that also wants the
// built-in behaviour must call MouseDown itself. Without a hook, a press on an element that has
// lost its window is dropped.
void UIElement::DispatchMouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    if (fHooks && fHooks->press)
        fHooks->press(this, point, buttons, modifiers, clicks);
    else if (fWindow != nullptr)
        MouseDown(point, buttons, modifiers, clicks);
}

void UIElement::DispatchMouseUp(PPoint point)
{
    if (fHooks && fHooks->release)
        fHooks->release(this, point);
    else
        MouseUp(point);
}

// A wheel hook also ends the climb to the parent, because that happens in the default MouseWheel,
// which is then not called. The hook is not given the point.
void UIElement::DispatchMouseWheel(PPoint point, float delta, int modifiers)
{
    if (fHooks && fHooks->wheel)
        fHooks->wheel(this, delta, modifiers);
    else
        MouseWheel(point, delta, modifiers);
}

void UIElement::DispatchTrackpad(PPoint point, float dx, float dy, int modifiers)
{
    Trackpad(point, dx, dy, modifiers);
}

void UIElement::DispatchMouseMoved(PPoint point, UITransitMode mode, PMessage* message)
{
    MouseMoved(point, mode, message);
}

// --- events -------------------------------------------------------------------

void UIElement::SendEventToElementAndChildren(int code)
{
    // The element hears the event before its children, the reverse of CallFontSizeChanged. The
    // count is read anew on each step, so a handler may change the list, though one that removes
    // an earlier child makes the walk skip another.
    EventOccured(code);
    for (int i = 0; fChildren && i < fChildren->CountItems(); i++) {
        if (UIElement* child = fChildren->ItemAt(i))
            child->SendEventToElementAndChildren(code);
    }
}

void UIElement::CallFontSizeChanged()
{
    // Children first, so that an element that depends on their sizes finds them already adjusted
    // to the new font.
    for (int i = 0; fChildren && i < fChildren->CountItems(); i++) {
        if (UIElement* child = fChildren->ItemAt(i))
            child->CallFontSizeChanged();
    }
    FontSizeChanged();
}

// --- diagnostics ------------------------------------------------------------

PString UIElement::Dump(int indent, bool markup, int firstChild)
{
    PString pad;
    for (int i = 0; i < indent; i++)
        pad += "    ";

    PString text;
    text += pad;
    text += PStringF("[b]UIElement*[/b]=%p  [b]name[/b]=\"%s\" \n", static_cast<void*>(this),
                     fName != nullptr ? fName : "");

    PString flags;
    if (fFlags == 0)
        flags += "UI_FLAGS_NONE|";
    // A set bit without a row in the table prints nothing, so this line need not account for the
    // whole value.
    for (const FlagName& flag : kFlagNames) {
        if ((fFlags & flag.bit) != 0) {
            flags += flag.name;
            flags += "|";
        }
    }
    if (flags.Length() > 0)
        flags -= 1;
    text += pad;
    text += PStringF(" [b]Flags:[/b] [n]%s[/n]\n", flags.String());

    text += pad;
    text += PStringF(" [b]Frame[/b]: %.2f %.2f %.2f %.2f  (w=%.2f, h=%.2f)  [b]Margin[/b]: %.2f "
                     "%.2f %.2f %.2f  [b]Ortho[/b]=%.3f\n",
                     double(fFrame.left), double(fFrame.top), double(fFrame.right),
                     double(fFrame.bottom), double(fFrame.Width()), double(fFrame.Height()),
                     double(fMarginLeft), double(fMarginTop), double(fMarginRight),
                     double(fMarginBottom), double(fOrtho));

    text += pad;
    text += PStringF(" [b]Group[/b]:%d (%s)  ", static_cast<int>(fGroupKind),
                     GroupKindText(fGroupKind));

    const char* weightText = "";
    if (fWeight == -2)
        weightText = "(NO_RESIZE)";
    else if (fWeight == 0)
        weightText = "(PROPORTIONAL_RESIZE)";
    // -1 means that there is no parent or that this is an attached element, which names a parent
    // without being in its list.
    int index = fParent != nullptr ? fParent->IndexOfChild(this) : -1;
    const char* parentName = fParent != nullptr && fParent->fName != nullptr ? fParent->fName : "";
    text += pad;
    text += PStringF("[b]Weight[/b]=%.2f %s   #%d in PARENT %p (name=%s)\n", double(fWeight),
                     weightText, index, static_cast<void*>(fParent), parentName);

    text += pad;
    text += PStringF(" [b]Limits[/b]: minW=%.2f maxW=%.2f minH=%.2f maxH=%.2f prefW=%.2f "
                     "prefH=%.2f\n",
                     double(fMinWidth), double(fMaxWidth), double(fMinHeight), double(fMaxHeight),
                     double(fPreferredWidth), double(fPreferredHeight));

    PRect data = fDataFrame ? fDataFrame->dataRect : PRect();
    text += pad;
    text += PStringF(" [b]Data Rect[/b]: x=%.2f y=%.2f w=%.2f h=%.2f\n", double(data.left),
                     double(data.top), double(data.Width()), double(data.Height()));

    text += pad;
    text += " [b]Layout rules:[/b] ";
    bool anyRule = false;
    // A code of 0 marks an unused slot. All 8 slots are looked at, so gaps between rules do no
    // harm.
    for (int i = 0; i < 8; i++) {
        if (fLayoutRuleCodes[i] == 0)
            continue;
        anyRule = true;
        text +=
            PStringF("\n%s  %s  %.3f", pad.String(), LayoutRuleText(fLayoutRuleCodes[i]).String(),
                     double(fLayoutRuleValues[i]));
    }
    if (!anyRule)
        text += "none";
    text += "\n";

    text += pad;
    text += PStringF(" %d children:\n", CountChildren());
    // firstChild applies to this level only; deeper levels start at 0 again. A negative value
    // counts as 0, and one past the end prints no children.
    for (int i = std::max(firstChild, 0); i < CountChildren(); i++) {
        if (UIElement* child = ChildAt(i))
            text += child->Dump(indent + 1, markup, 0);
    }

    // The text is always built with its tags and stripped at the end. Nested dumps get the same
    // setting, so the children's parts arrive here already stripped.
    if (!markup) {
        for (const char* tag : {"[b]", "[/b]", "[n]", "[/n]"})
            text.ReplaceInPlace(tag, "");
    }
    return text;
}

void UIElement::RenderResizeHandle(PBufferWindow* buffer, PPoint corner)
{
    if (buffer == nullptr)
        return;
    // The square's side follows the font unit but is at least one pixel: a unit of 24 gives 2, and
    // a unit of 10 gives floor(0.83) = 0, raised to 1.
    float d = std::max(1.0f, std::floor(Unit(1.0f) / 12.0f));
    for (int r = 0; r <= 6; r++) {
        // Each row upwards has one square fewer, 7 at the bottom and 1 at the top, which makes a
        // triangle in the corner. The step is twice the side, so squares are one side apart: with
        // a side of 2 they start 3, 7 and 11 pixels left of the corner.
        for (int c = 0; c <= 6 - r; c++) {
            float x = corner.x - 3 - 2 * c * d;
            float y = corner.y - 3 - 2 * r * d;
            // White and black alternate along rows and columns like a chessboard, so the handle
            // stands out on light and dark backgrounds alike.
            std::uint32_t colour = (r + c) % 2 == 0 ? 0xA0FFFFFFu : 0xA0000000u;
            p_bufferfill_rectangle(buffer, PRect(x, y, x + d, y + d), 1, colour);
        }
    }
}
