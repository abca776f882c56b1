#pragma once

#include "engine/parameters/VirtualControllerInstance.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <memory>

class FrequencyScale;
class MultiSegmentCurve;
class PBufferWindow;
class UICurveEditor;
class UIRasterGraphics;
class VirtualControllerRoster;

// The editor's views of the automations of a virtual-controller roster: the
// settings panel of one automation, the preview of its values over time and
// the small icon of its kind. They live with the editor (the roster belongs
// to the engine, which knows nothing of elements and icons) and run on
// user-interface threads.
class VirtualControllerViews
{
public:
    // Size of the preview the LFO and Random Sample And Hold panels show.
    static constexpr int kPreviewWidth = 400;
    static constexpr int kPreviewHeight = 64;
    static constexpr std::uint32_t kPreviewBackground = 0xFF000000;
    static constexpr std::uint32_t kPreviewCurve = 0xFF00FF00;
    // Text colour token of the panel's labels.
    static constexpr std::uint32_t kLabelColour = 0xFF0000;

    // A new element tree owned by the caller: the settings panel of the
    // automation with the id, its controls writing the instance directly
    // (the panel keeps the instance alive while it exists). A text label for
    // an unspecified automation, an empty one for a macro, another kind or
    // a missing id.
    static UIElement* GenerateUI(VirtualControllerRoster& roster, std::int32_t id);
    // The automation's values over time into the frame; both colours ARGB, a
    // background of 0 leaves the frame as it is.
    static void RenderImage(VirtualControllerRoster& roster, std::int32_t id, PBufferWindow* window,
                            PRect frame, std::uint32_t background, std::uint32_t curveColour);
    // The icon of the automation's kind; both colours may be colour tokens.
    static void RenderIcon(VirtualControllerRoster& roster, std::int32_t id, PBufferWindow* window,
                           PRect frame, std::uint32_t background, std::uint32_t foreground);

    // The number of samples RenderImage and the icons take across a frame
    // `width` pixels wide: 4 x floor((width - 2) / 4) + 1, at least 1.
    static int SampleCount(int width);
    // The microseconds between two samples of RenderImage for the instance
    // (kind and settings as they are now) over `samples` samples; 0 for the
    // kinds that draw nothing.
    static double PreviewStep(VirtualControllerRoster const& roster,
                              VirtualControllerInstance const& instance, int samples);
};

// The settings panel GenerateUI makes for an LFO, a Random Sample And Hold,
// a Passing Time or a Custom Envelope: a vertical group that holds a
// reference to the instance (and a pointer to its roster, which must outlive
// the panel) until it is destroyed. Its controls write the instance's
// settings, which are single atomic words the audio thread may read at any
// time; the Custom Envelope's curve editor edits a copy of the curve and
// hands every change to the roster (VirtualControllerRoster::SetCustomCurve),
// so that the audio thread never reads a curve while it changes.
//
// Threads: built on the thread that calls GenerateUI, then those of its
// window: control callbacks arrive on the input thread and take the view
// lock (when it can be had) to redraw the preview.
class VirtualControllerPanel : public UIElement
{
public:
    VirtualControllerPanel(VirtualControllerRoster& roster, VirtualControllerReference instance);
    ~VirtualControllerPanel() override;
    VirtualControllerPanel(const VirtualControllerPanel&) = delete;
    VirtualControllerPanel& operator=(const VirtualControllerPanel&) = delete;

    VirtualControllerInstance* Instance() const { return fInstance.get(); }
    VirtualControllerRoster& Roster() const { return fRoster; }
    // The preview element and its image; null for the kinds without one.
    UIRasterGraphics* Preview() const { return fPreview; }
    PBufferWindow* PreviewImage() const { return fPreviewImage; }
    // The Custom Envelope's editor, ruler and the curve copy they show; null
    // for the other kinds.
    UICurveEditor* CurveEditor() const { return fCurveEditor; }
    FrequencyScale* Ruler() const { return fRuler; }
    MultiSegmentCurve* EditedCurve() const { return fCurve.get(); }

    // Draws the preview again from the instance's settings and invalidates
    // it (under the view lock when the panel is in a window).
    void RedrawPreview();
    // The Custom Envelope's new duration (seconds): stored in S1, the
    // editor's range becomes 0 to it and shows all of it, the ruler follows.
    // The curve's points stay where they are.
    void SetEnvelopeDuration(float seconds);
    // Hands the edited curve to the roster; false when the automation is
    // not in the roster any more.
    bool PublishCurve();

private:
    friend class VirtualControllerViews;

    void BuildLFO();
    void BuildRandomSampleAndHold();
    void BuildPassingTime();
    void BuildCustomEnvelope();
    void AddPreview();

    VirtualControllerRoster& fRoster;
    VirtualControllerReference fInstance;
    std::unique_ptr<MultiSegmentCurve> fCurve; // the Custom Envelope's copy
    UIRasterGraphics* fPreview = nullptr;      // child, owns the image
    PBufferWindow* fPreviewImage = nullptr;    // owned by fPreview
    UICurveEditor* fCurveEditor = nullptr;     // descendant
    FrequencyScale* fRuler = nullptr;          // descendant
};
