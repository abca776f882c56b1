#include "ui/sdl/UIWindowSDLDrag.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PCircleDrawing.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIWindowSDL.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace
{

constexpr float kDragCornerRadius = 3;

// Draws the prepared image at its frame; shares the pixels with the drag.
class DragImageElement : public UIElement
{
public:
    explicit DragImageElement(std::shared_ptr<PBufferWindow> image)
        : UIElement(PRect(0, 0, float(image->width), float(image->height)), "drag image",
                    UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fImage(std::move(image))
    {
    }

    void Render(PBufferWindow* buffer) override
    {
        PBufferWindow view(PRect(0, 0, float(fImage->width), float(fImage->height)), 4,
                           fImage->pixels);
        // Copied, not blended: the layer's bitmap is clear, and the layer
        // is blended onto the window once, by the image's own alpha.
        (void)p_copy_image_fast(*buffer, view, fFrame, kCopyModeCopy);
    }

private:
    std::shared_ptr<PBufferWindow> fImage;
};

// One drag. Made by Drag on any thread; from then on touched only on the
// main thread. The window's pointer capture holds it while the drag runs,
// so it goes with the window when the window goes first.
struct DragSession {
    UIWindowSDL* window = nullptr; // checked with IsValidWindow before use
    std::uint32_t windowID = 0;
    std::unique_ptr<PMessage> message;
    std::shared_ptr<PBufferWindow> image;
    PPoint offset;
    layer_id layer = 0;
    bool ended = false;
};

// The drag that follows the pointer; one at a time. Main thread only; the
// mutex keeps the checkers honest about it.
std::mutex sDragMutex;
std::weak_ptr<DragSession> sCurrentDrag;

bool DragWindowStillThere(const DragSession& session)
{
    return IsValidWindow(session.window) && session.window->SDLWindowID() == session.windowID;
}

void PlaceDragImage(DragSession& session, PPoint pointer)
{
    UIWindowSDL* window = session.window;
    if (session.layer == 0 || !window->LockViewHierarchy())
        return;
    if (window->IsLayerValid(session.layer))
        window->MoveLayer(session.layer,
                          PPoint(pointer.x - session.offset.x, pointer.y - session.offset.y));
    window->UnlockViewHierarchy();
}

void RemoveDragImage(DragSession& session)
{
    if (session.layer != 0)
        session.window->RemoveLayer(session.layer, true, false);
    session.layer = 0;
}

// Ends the drag without dropping (a newer drag replaces it).
void AbandonDrag(const std::shared_ptr<DragSession>& session)
{
    if (session->ended)
        return;
    session->ended = true;
    if (!DragWindowStillThere(*session))
        return;
    RemoveDragImage(*session);
    // Its capture's release callback finds the drag ended.
    session->window->UnregisterMouseMoveCallback();
}

void DropDragged(DragSession& session)
{
    UIWindowSDL* window = session.window;
    PPoint point;
    window->GetMouse(&point, nullptr);
    RemoveDragImage(session);
    // A release outside the window drops nothing: there is no other
    // application to take it.
    if (!window->Bounds().Contains(point) || !window->IsOpen())
        return;
    PMessage* message = session.message.get();
    message->AddPoint("drop_point", point);
    // The target is searched and called under the view lock, so that it
    // cannot leave its tree in between.
    if (!window->LockViewHierarchy())
        return;
    bool insideLayer = false;
    UIElement* target = window->FindDropTarget(point, message->what, insideLayer);
    if (target != nullptr)
        target->MessageDropped(point, message);
    window->UnlockViewHierarchy();
    if (target == nullptr && !insideLayer)
        (void)window->PostMessage(message);
}

void StartDrag(const std::shared_ptr<DragSession>& session)
{
    {
        std::lock_guard<std::mutex> guard(sDragMutex);
        if (auto previous = sCurrentDrag.lock(); previous != nullptr && previous != session)
            AbandonDrag(previous);
        sCurrentDrag = session;
    }
    UIWindowSDL* window = session->window;
    PPoint pointer;
    unsigned int buttons = 0;
    window->GetMouse(&pointer, &buttons);
    // Another capture (a smooth resize) owns the pointer: no drag.
    if (!window->IsOpen() || window->IsCaptureActive()) {
        session->ended = true;
        return;
    }
    if ((buttons & 1) == 0) {
        // Released before the main thread got here: the drop is now.
        session->ended = true;
        window->DisableMouseUpDispatch();
        DropDragged(*session);
        return;
    }

    auto* element = new DragImageElement(session->image);
    constexpr std::uint32_t kNoClamp =
        UIWindowBase::POS_NO_CLAMP_BOTTOM | UIWindowBase::POS_NO_CLAMP_RIGHT |
        UIWindowBase::POS_NO_CLAMP_LEFT | UIWindowBase::POS_NO_CLAMP_TOP;
    session->layer = window->AddLayer(
        element, PPoint(pointer.x - session->offset.x, pointer.y - session->offset.y), 1.0f,
        UIWindowBase::LAYER_IGNORES_MOUSE | UIWindowBase::LAYER_TOPMOST, kNoClamp, false, 0, 0);
    if (session->layer == 0)
        delete element;

    window->RegisterMouseMoveCallback(
        true,
        [session](UIWindowSDL* w, PPoint point) {
            if (session->ended)
                return;
            PlaceDragImage(*session, point);
            // Drop feedback: what hovers learns which message is over it.
            w->HandleMouseMove(int(point.x), int(point.y), 1, session->message.get());
        },
        [session](UIWindowSDL* w) {
            if (session->ended)
                return;
            session->ended = true;
            // The drag took the release: the element whose press started
            // the drag is owed no release of its own.
            w->DisableMouseUpDispatch();
            DropDragged(*session);
        });
}

} // namespace

int ui_prepare_drag_image(const PBufferWindow* image, PBufferWindow* copy)
{
    if (copy == nullptr)
        return kStatusBadValue;
    (void)copy->SetTo(PRect(0, 0, 0, 0), 4);
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0 ||
        image->bytes_per_pixel != 4)
        return kStatusBadValue;
    const PRect frame = image->FrameRectangle();
    if (const int status = copy->SetTo(frame, 4); status != 0)
        return status;
    std::memcpy(copy->pixels, image->pixels, std::size_t(copy->BufferSize()));
    copy->clip = image->clip & frame;

    // Each corner's 3 x 3 square takes the alpha of a disc of radius 3
    // centred 3 pixels in from both edges.
    const int w = copy->width;
    const int h = copy->height;
    const float r = kDragCornerRadius;
    const PPoint centres[4] = {
        {r, r}, {float(w) - r, r}, {r, float(h) - r}, {float(w) - r, float(h) - r}};
    const PRect squares[4] = {PRect(0, 0, r, r), PRect(float(w) - r, 0, float(w), r),
                              PRect(0, float(h) - r, r, float(h)),
                              PRect(float(w) - r, float(h) - r, float(w), float(h))};
    for (int i = 0; i < 4; i++) {
        PBufferWindow view(PRect(0, 0, float(w), float(h)), squares[i], 4, copy->pixels);
        render_filled_circle_with_options(&view, true, centres[i].x, centres[i].y, r, -1, 0, 3, 0,
                                          0, 0, 0, 0, false);
    }
    const std::size_t count = std::size_t(w) * std::size_t(h);
    for (std::size_t i = 0; i < count; i++) {
        const std::uint32_t p = copy->pixels[i];
        copy->pixels[i] = (p & 0x00FFFFFFu) | ((((p >> 1) + (p >> 2)) >> 24) << 24);
    }
    return 0;
}

bool ui_drag_in_progress()
{
    std::lock_guard<std::mutex> guard(sDragMutex);
    auto current = sCurrentDrag.lock();
    return current != nullptr && !current->ended && DragWindowStillThere(*current);
}

void UIWindowSDL::Drag(PMessage* message, PBufferWindow* image, PPoint offset, PBufferWindow*,
                       PBufferWindow*)
{
    if (message == nullptr || image == nullptr)
        return;
    auto session = std::make_shared<DragSession>();
    session->image = std::make_shared<PBufferWindow>();
    if (ui_prepare_drag_image(image, session->image.get()) != 0)
        return;
    session->window = this;
    session->windowID = SDLWindowID();
    session->message = std::make_unique<PMessage>(*message);
    session->offset = offset;
    // The capture and the layer belong to the main thread; the caller
    // (often the input thread, inside a press handler) returns at once.
    if (IsMainThread())
        StartDrag(session);
    else
        ExecuteFromMainThread([session]() { StartDrag(session); });
}
