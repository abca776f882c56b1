#pragma once

// IPlugVST3View: the kit's editor view (IPlugView with content-scale
// support) for Linux, where a host embeds the plug-in's window into an X11
// window of its own (kPlatformTypeX11EmbedWindowID). attached opens the
// plug-in's window inside the host's (IPlugVST3::OpenWindow), removed closes
// it (CloseWindow); sizes go both ways through the plug-in's editor size,
// its limits and the host's frame.
//
// The view holds a reference to its plug-in for as long as it exists, so a
// host that releases the plug-in before the view finds it still there. A
// view released while attached closes its window as removed would.
//
// Threads: the host's UI thread (the toolkit's main thread) for everything
// but addRef and release.
//
// Reference counting: created with count 1, owned by the host that asked
// createView for it.

#include "platform/vst3/VST3Interfaces.h"

#include <atomic>

namespace iplug
{

class IPlugVST3;

class IPlugVST3View final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport
{
public:
    // The name createView answers to.
    static constexpr char const* kEditorViewName = "editor";

    explicit IPlugVST3View(IPlugVST3& plug);
    IPlugVST3View(IPlugVST3View const&) = delete;
    IPlugVST3View& operator=(IPlugVST3View const&) = delete;

    bool IsAttached() const { return fAttached; }
    vst3::IPlugFrame* Frame() const { return fFrame; }

    // FUnknown. Identifiers other than the view's own go to the plug-in
    // (IPlugVST3::QueryViewInterface).
    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    // Refused for a null parent, a platform type other than X11's, a view
    // already attached, or a plug-in that opens no window.
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    // Input reaches the window through its own X connection: the host's
    // forwarding is declined.
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    // A size with a side below 1 is refused.
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    // Holds the rectangle's size to the editor's limits (its top-left
    // corner stays).
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // IPlugViewContentScaleSupport: a factor that is not finite and above 0
    // is refused.
    vst3::tresult setContentScaleFactor(vst3::ScaleFactor factor) override;

private:
    ~IPlugVST3View();
    void Detach();

    IPlugVST3& fPlug;
    std::atomic<vst3::uint32> fRefCount{1};
    vst3::IPlugFrame* fFrame = nullptr; // one reference
    bool fAttached = false;
};

} // namespace iplug
