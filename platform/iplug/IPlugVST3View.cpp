/*
 * Adapts the host's view calls to one plug-in object, which holds the editor size, content scale
 * and window hooks; a view itself keeps only its reference count, its frame and whether its window
 * is open. The host attaches a view with a parent window, sends sizes and input, then removes it.
 * The plug-in records which view is current, and closing or resizing the window is passed on only
 * from that view. Wheel, key, focus and size calls also drive the plug-in's idle tick.
 */
#include "platform/iplug/IPlugVST3View.h"

#include "platform/iplug/IPlugVST3.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace iplug
{

namespace
{

// A side of a host rectangle, without overflow for hostile coordinates.
int Side(vst3::int32 low, vst3::int32 high)
{
    // The subtraction is done in 64 bits: low -2147483648 and high 2147483647 give 4294967295,
    // which is then held to INT_MAX.
    const long long side = static_cast<long long>(high) - static_cast<long long>(low);
    if (side > INT_MAX)
        return INT_MAX;
    if (side < INT_MIN)
        return INT_MIN;
    return static_cast<int>(side);
}

vst3::int32 Add(vst3::int32 origin, int side)
{
    const long long end = static_cast<long long>(origin) + side;
    // An origin of 2147483000 with a side of 800 would end at 2147483800, so the result stops at
    // 2147483647.
    return static_cast<vst3::int32>(end > INT_MAX ? INT_MAX : end);
}

} // namespace

// The reference keeps the plug-in alive as long as the view; the destructor gives it back last,
// because Detach still calls into the plug-in.
IPlugVST3View::IPlugVST3View(IPlugVST3& plug) : fPlug(plug)
{
    (void)fPlug.addRef();
}

IPlugVST3View::~IPlugVST3View()
{
    // A host that lets the view go without removed: the window must not
    // stay behind in its (perhaps already destroyed) window.
    Detach();
    if (fFrame != nullptr)
        fFrame->release();
    (void)fPlug.release();
}

void IPlugVST3View::Detach()
{
    if (!fAttached)
        return;
    // Cleared before CloseWindow, so a nested removed() finds nothing attached and cannot close
    // the window twice.
    fAttached = false;
    // Only the view whose window is open closes it: an older view that a
    // host attached twice over lost its window when the newer one opened.
    if (fPlug.AttachedView() == this) {
        fPlug.CloseWindow();
        fPlug.SetAttachedView(nullptr);
    }
}

vst3::tresult IPlugVST3View::queryInterface(vst3::TUID const iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    // Identifiers passed on to the plug-in return directly, since that hook adds its own
    // reference; falling through to addRef would count twice.
    if (vst3::IIDEqual(iid, vst3::FUnknown::kIID) || vst3::IIDEqual(iid, vst3::IPlugView::kIID))
        *obj = static_cast<vst3::IPlugView*>(this);
    else if (vst3::IIDEqual(iid, vst3::IPlugViewContentScaleSupport::kIID))
        *obj = static_cast<vst3::IPlugViewContentScaleSupport*>(this);
    else
        return fPlug.QueryViewInterface(iid, obj);
    (void)addRef();
    return vst3::kResultOk;
}

vst3::uint32 IPlugVST3View::addRef()
{
    return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

vst3::uint32 IPlugVST3View::release()
{
    // The count is kept in a local because the object no longer exists after the delete.
    const vst3::uint32 left = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

vst3::tresult IPlugVST3View::isPlatformTypeSupported(vst3::FIDString type)
{
    if (type != nullptr && std::strcmp(type, vst3::kPlatformTypeX11EmbedWindowID) == 0)
        return vst3::kResultTrue;
    return vst3::kResultFalse;
}

vst3::tresult IPlugVST3View::attached(void* parent, vst3::FIDString type)
{
    if (parent == nullptr || isPlatformTypeSupported(type) != vst3::kResultTrue)
        return vst3::kInvalidArgument;
    if (fAttached)
        return vst3::kResultFalse;
    // Set first: the plug-in's opening may ask the host to resize this view.
    IPlugVST3View* previous = fPlug.AttachedView();
    fPlug.SetAttachedView(this);
    if (fPlug.OpenWindow(parent) == nullptr) {
        // A failed opening gives the earlier view its place back, so that view can still close its
        // own window.
        fPlug.SetAttachedView(previous);
        return vst3::kResultFalse;
    }
    fAttached = true;
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3View::removed()
{
    if (!fAttached)
        return vst3::kResultFalse;
    Detach();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3View::onWheel(float)
{
    fPlug.OnIdle();
    return vst3::kResultFalse;
}

vst3::tresult IPlugVST3View::onKeyDown(vst3::char16, vst3::int16, vst3::int16)
{
    fPlug.OnIdle();
    return vst3::kResultFalse;
}

vst3::tresult IPlugVST3View::onKeyUp(vst3::char16, vst3::int16, vst3::int16)
{
    fPlug.OnIdle();
    return vst3::kResultFalse;
}

vst3::tresult IPlugVST3View::getSize(vst3::ViewRect* size)
{
    if (size == nullptr)
        return vst3::kInvalidArgument;
    size->left = 0;
    size->top = 0;
    size->right = fPlug.GetEditorWidth();
    size->bottom = fPlug.GetEditorHeight();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3View::onSize(vst3::ViewRect* newSize)
{
    if (newSize == nullptr)
        return vst3::kInvalidArgument;
    const int width = Side(newSize->left, newSize->right);
    const int height = Side(newSize->top, newSize->bottom);
    if (width < 1 || height < 1)
        return vst3::kInvalidArgument;
    fPlug.SetEditorSize(width, height);
    // While OpenWindow is still running fAttached is false, so a size arriving then is recorded
    // without calling the resize hook.
    if (fAttached && fPlug.AttachedView() == this)
        fPlug.OnParentWindowResize(width, height);
    fPlug.OnIdle();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3View::onFocus(vst3::TBool)
{
    fPlug.OnIdle();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3View::setFrame(vst3::IPlugFrame* frame)
{
    if (frame == fFrame)
        return vst3::kResultOk;
    // The new frame is referenced before the old one is released; null simply drops the old frame.
    if (frame != nullptr)
        (void)frame->addRef();
    if (fFrame != nullptr)
        fFrame->release();
    fFrame = frame;
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3View::canResize()
{
    return fPlug.GetConfig().fHostResize ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::tresult IPlugVST3View::checkSizeConstraint(vst3::ViewRect* rect)
{
    if (rect == nullptr)
        return vst3::kInvalidArgument;
    int width = Side(rect->left, rect->right);
    int height = Side(rect->top, rect->bottom);
    fPlug.ConstrainEditorSize(width, height);
    // The top left corner stays put: left 100 and right 500 under a minimum width of 600 give
    // right 700.
    rect->right = Add(rect->left, width);
    rect->bottom = Add(rect->top, height);
    return vst3::kResultTrue;
}

vst3::tresult IPlugVST3View::setContentScaleFactor(vst3::ScaleFactor factor)
{
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(factor) || factor <= 0.0f)
        return vst3::kInvalidArgument;
    fPlug.SetEditorContentScale(factor);
    return vst3::kResultOk;
}

} // namespace iplug
