#pragma once

#include "editor/spectral/PartialTimeline.h"

class NoisePartials;
class UINoiseEditor;

// NoiseTimeline: the strip under a noise editor; its keyframes are the
// timeline of the editor's NoisePartials module (none while the module's
// timeline is off). A drag keeps the keyframes in order at every step, so
// the sections the module blends follow the dragged keyframe as it passes
// its neighbours.
class NoiseTimeline : public KeyframeTimeline
{
public:
    explicit NoiseTimeline(UINoiseEditor* editor);

    PartialBreakpointArray* Keyframes() const override;
    UINoiseEditor* Editor() const { return fEditor; }

protected:
    void ShowKeyframe(int index) override;
    void StoreActiveIndex(int index) override;
    int AddKeyframe(float position, bool copy) override;
    void RemoveKeyframe(int index) override;
    void KeyframeMoved() override;
    void DragEnded() override;
    UIElement* CreatePreview(float position, PPoint& corner) override;
    void UpdatePreview(UIElement* preview, float position) override;
    std::mutex* SoundMutex() const override;

private:
    NoisePartials* Source() const;

    UINoiseEditor* fEditor; // not owned
};
