#include "ui/window/UIAlertLayer.h"

#include "framework/ApplicationKit/PAlert.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PCircleDrawing.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/window/UIInputGrab.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

constexpr int kAlertKeyReturn = 13;
constexpr int kAlertKeyEnter = 3; // the keypad's Enter on keyboards that tell it apart
constexpr int kAlertKeyEscape = 27;

// How dark the veil makes the window behind the panel.
constexpr float kAlertVeilOpacity = 0.35f;
// The panel's widest and narrowest width, in size units, and the room it
// keeps to the window's edges.
constexpr float kAlertPanelUnits = 30;
constexpr float kAlertMinPanelUnits = 10;
constexpr float kAlertWindowMarginUnits = 1;
constexpr unsigned kPanelCornerRadius = 8;

const char* const kAlertLabels[][3] = {
    {"OK", nullptr, nullptr}, {"OK", nullptr, nullptr}, {"OK", "Cancel", nullptr},
    {"Yes", "No", nullptr},   {"Yes", "No", "Cancel"},
};

bool IsAlertKind(int kind)
{
    return kind >= kAlertWarning && kind <= kQuestionYesNoCancel;
}

std::uint32_t AlertColour(std::uint32_t token, std::uint32_t fallback)
{
    const std::uint32_t colour = p_resolve_color(token);
    return p_is_color_token(colour) ? fallback : colour | 0xFF000000u;
}

PRect OffsetRect(PRect rect, PPoint by)
{
    return PRect(rect.left + by.x, rect.top + by.y, rect.right + by.x, rect.bottom + by.y);
}

// The texts come from anywhere (file names, preset names): their brackets
// must show as written, not as tags.
PText2* MakeAlertText(const char* text, PFont* font)
{
    const PString escaped = p_escape_text_markup(PString(text != nullptr ? text : ""));
    return new PText2(escaped, font, 0xFF000000u);
}

} // namespace

int ui_alert_button_count(int kind)
{
    if (!IsAlertKind(kind))
        return 0;
    int count = 0;
    while (count < 3 && kAlertLabels[kind][count] != nullptr)
        count++;
    return count;
}

const char* ui_alert_button_label(int kind, int index)
{
    if (index < 0 || index >= ui_alert_button_count(kind))
        return nullptr;
    return kAlertLabels[kind][index];
}

int ui_alert_cancel_answer(int kind)
{
    // The last button cancels: Cancel where there is one, else No, else OK.
    return std::max(0, ui_alert_button_count(kind) - 1);
}

// --- the panel -------------------------------------------------------------------------

UIAlertPanel::UIAlertPanel(int kind, const char* title, const char* text)
    : UIElement(PRect(0, 0, 0, 0), "alert panel", UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0),
      fKind(IsAlertKind(kind) ? kind : kAlertInformation)
{
    PFontEngine* engine = PFontEngine::Default();
    fTitleFont = engine->GetSystemBoldFont();
    fTextFont = engine->GetSystemFont();
    fTitle = MakeAlertText(title, fTitleFont);
    fText = MakeAlertText(text, fTextFont);
    for (int i = 0; i < ButtonCount(); i++)
        fLabels[i] = new PText2(ui_alert_button_label(fKind, i), fTextFont, 0xFF000000u);
}

UIAlertPanel::~UIAlertPanel()
{
    delete fTitle;
    delete fText;
    for (PText2* label : fLabels)
        delete label;
    if (fTitleFont != nullptr)
        fTitleFont->Release();
    if (fTextFont != nullptr)
        fTextFont->Release();
}

void UIAlertPanel::FitToWidth(float maxWidth)
{
    const float unit = Unit(1);
    const float padding = std::floor(unit * 1.5f);
    const float gap = std::floor(unit * 0.5f);
    float width = std::min(std::floor(unit * kAlertPanelUnits), std::floor(maxWidth));
    width = std::max(width, std::floor(unit * kAlertMinPanelUnits));
    // The wrap width is a 16-bit field.
    const int wrap = int(std::clamp(width - 2 * padding, 1.0f, 30000.0f));

    fTitle->fWrapWidth = std::int16_t(wrap);
    fTitle->ClearCachedFontSizes();
    fText->fWrapWidth = std::int16_t(wrap);
    fText->ClearCachedFontSizes();
    int titleWidth = 0, titleHeight = 0, textWidth = 0, textHeight = 0;
    fTitle->GetExtents(&titleWidth, &titleHeight);
    fText->GetExtents(&textWidth, &textHeight);

    float y = padding;
    fTitleAt = PPoint(padding, y);
    y += float(titleHeight);
    if (textHeight > 0)
        y += gap;
    fTextAt = PPoint(padding, y);
    y += float(textHeight) + padding;

    // Buttons of one width, the widest label's, in a row at the bottom
    // right, in the order named.
    float textOffset = 0;
    const float buttonHeight =
        std::floor(PFontEngine::Default()->GetStandardButtonHeight(&textOffset, fTextFont));
    float buttonWidth = std::floor(unit * 6);
    for (int i = 0; i < ButtonCount(); i++)
        buttonWidth = std::max(buttonWidth, float(fLabels[i]->Width()) + 2 * unit);
    const float spacing = gap;
    const int count = ButtonCount();
    const float rowWidth = float(count) * buttonWidth + float(count - 1) * spacing;
    width = std::max(width, rowWidth + 2 * padding);
    float x = width - padding - rowWidth;
    for (int i = 0; i < count; i++) {
        fButtons[i] = PRect(x, y, x + buttonWidth, y + buttonHeight);
        x += buttonWidth + spacing;
    }
    y += buttonHeight + padding;

    fLaidOutWidth = width;
    fLaidOutHeight = y;
    fMinWidth = fMaxWidth = fPreferredWidth = width;
    fMinHeight = fMaxHeight = fPreferredHeight = y;
    SetFrame(PRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + y));
}

void UIAlertPanel::CalculatePreferredSize()
{
    if (fLaidOutWidth <= 0)
        FitToWidth(Unit(kAlertPanelUnits));
    fMinWidth = fMaxWidth = fPreferredWidth = fLaidOutWidth;
    fMinHeight = fMaxHeight = fPreferredHeight = fLaidOutHeight;
}

PRect UIAlertPanel::ButtonFrame(int index) const
{
    if (index < 0 || index >= ButtonCount())
        return PRect(0, 0, -1, -1);
    return OffsetRect(fButtons[index], PPoint(fFrame.left, fFrame.top));
}

int UIAlertPanel::ButtonAt(PPoint point) const
{
    for (int i = 0; i < ButtonCount(); i++)
        if (ButtonFrame(i).Contains(point))
            return i;
    return -1;
}

void UIAlertPanel::SetPressedButton(int index)
{
    if (index < -1 || index >= ButtonCount())
        index = -1;
    if (index == fPressed)
        return;
    fPressed = index;
    Invalidate();
}

void UIAlertPanel::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const PPoint at(fFrame.left, fFrame.top);
    const std::uint32_t window = AlertColour(0xF00000, 0xFF1F1F1F);
    const std::uint32_t text = AlertColour(0xF30000, 0xFFFFFFFF);
    const std::uint32_t edge = AlertColour(0xB40000, 0xFF747474);
    // A shade lighter than the window, so that the panel stands off the
    // veiled window in dark and light themes alike.
    const std::uint32_t fill = OverlayColor(window, 0x14FFFFFFu) | 0xFF000000u;
    ui_render_rounded_rectangle(buffer, fFrame, 1, edge, kPanelCornerRadius, fill,
                                kRoundedFillSolid, false, false, kRoundedCornersAll);

    // A warning carries a red mark left of its title, in the padding.
    if (fKind == kAlertWarning) {
        const float r = std::floor(Unit(1) / 3);
        const float cx = at.x + std::floor(fTitleAt.x / 2);
        const float cy = at.y + fTitleAt.y + std::floor(float(fTitle->Height()) / 2);
        render_filled_circle(buffer, cx, cy, r, AlertColour(0xAE0000, 0xFFED4B4B), false);
    }

    fTitle->SetColor(text);
    fTitle->Render(buffer, PPoint(at.x + fTitleAt.x, at.y + fTitleAt.y), 0);
    fText->SetColor(text);
    fText->Render(buffer, PPoint(at.x + fTextAt.x, at.y + fTextAt.y), 0);

    const std::uint32_t button = AlertColour(0xB00000, 0xFF1F1F1F);
    const std::uint32_t accent = AlertColour(0xF10000, 0xFF089EFD);
    const std::uint32_t buttonText = AlertColour(0xB20000, 0xFFECECEC);
    for (int i = 0; i < ButtonCount(); i++) {
        const PRect box = ButtonFrame(i);
        // The first button is the one Return picks: it wears the accent.
        std::uint32_t colour = i == 0 ? accent : OverlayColor(button, 0x10FFFFFFu) | 0xFF000000u;
        // Pressed: a quarter of the way to mid grey, which shows on dark
        // and light buttons alike.
        if (i == fPressed)
            colour = OverlayColor(colour, 0x40808080u) | 0xFF000000u;
        ui_render_rounded_rectangle(buffer, box, 1, edge, 4, colour, kRoundedFillSolid, false,
                                    false, kRoundedCornersAll);
        PText2* label = fLabels[i];
        label->SetColor(i == 0 ? 0xFFFFFFFFu : buttonText);
        const float x = box.left + std::floor((box.Width() - float(label->Width())) / 2);
        const float y = box.top + std::floor((box.Height() - float(label->Height())) / 2) +
                        (i == fPressed ? 1 : 0);
        label->Render(buffer, PPoint(x, y), 0);
    }
}

// --- the layers ------------------------------------------------------------------------

namespace
{

std::atomic<UIAlertShownObserver> sShownObserver{nullptr};

// The alert layer's root: the whole window, drawing nothing itself, with
// the panel centred in it. Resized with the window, it centres the panel
// again.
class AlertLayerRoot : public UIElement
{
public:
    explicit AlertLayerRoot(UIAlertPanel* panel)
        : UIElement(PRect(0, 0, 0, 0), "alert layer", 0, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fPanel(panel)
    {
        AddElement(panel, -1, false);
    }

    bool CalculateLayoutTopToBottom(float width, float height) override
    {
        const float margin = Unit(kAlertWindowMarginUnits);
        fPanel->FitToWidth(std::max(1.0f, width - 2 * margin));
        const PRect panel = fPanel->Frame();
        // Centred, but never left of the window's edge, where its title
        // starts.
        const float x = fFrame.left + std::max(0.0f, std::floor((width - panel.Width()) / 2));
        const float y = fFrame.top + std::max(0.0f, std::floor((height - panel.Height()) / 2.5f));
        fPanel->SetFrame(PRect(x, y, x + panel.Width(), y + panel.Height()));
        return true;
    }

    void CalculatePreferredSize() override
    {
        fPreferredWidth = fFrame.Width();
        fPreferredHeight = fFrame.Height();
    }

private:
    UIAlertPanel* fPanel; // a child
};

// Takes the window's pointer and keys while the panel is shown. The grab
// calls come on the main thread; the layer's close callback may come on
// whichever thread removes the layer (a quitting one). fMutex guards the
// layer ids, the panel pointer, the answered flag and the answer function;
// it is let go before the window is called. The press state is the main
// thread's.
class AlertGrab : public UIInputGrab, public std::enable_shared_from_this<AlertGrab>
{
public:
    AlertGrab(UIWindowBase* window, int kind, std::function<void(int)> done)
        : fWindow(window), fKind(kind), fDone(std::move(done))
    {
    }

    void SetLayers(layer_id veil, layer_id panel, UIAlertPanel* element)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fVeil = veil;
        fLayer = panel;
        fPanel = element;
    }

    bool GrabMouseDown(PPoint point, int buttons, int, int) override
    {
        if (IsAnswered())
            return false;
        fOwnPress = true;
        fPressedButton = (buttons & 1) != 0 ? ButtonAt(point) : -1;
        ShowPressed(fPressedButton);
        return true; // modal: nothing below gets the press
    }

    bool GrabMouseMoved(PPoint point) override
    {
        if (IsAnswered())
            return false;
        if (fOwnPress && fPressedButton >= 0) {
            const int over = ButtonAt(point);
            ShowPressed(over == fPressedButton ? over : -1);
        }
        return true;
    }

    bool GrabMouseUp(PPoint point) override
    {
        // A release of a press that began before the panel showed belongs
        // to the element that took that press: its bookkeeping needs it.
        if (IsAnswered() || !fOwnPress)
            return false;
        fOwnPress = false;
        const int over = ButtonAt(point);
        const int pressed = fPressedButton;
        fPressedButton = -1;
        ShowPressed(-1);
        if (pressed >= 0 && over == pressed)
            Answer(pressed);
        return true;
    }

    bool GrabMouseWheel(PPoint, float) override { return !IsAnswered(); }

    bool GrabKey(int key, int, int) override
    {
        if (IsAnswered())
            return false;
        if (key == kAlertKeyReturn || key == kAlertKeyEnter)
            Answer(0);
        else if (key == kAlertKeyEscape)
            Answer(ui_alert_cancel_answer(fKind));
        return true;
    }

    bool GrabText(const char*) override { return !IsAnswered(); }
    bool GrabComposition(const char*, int, int) override { return !IsAnswered(); }

    // The window dropped the panel's layer (it quits, or cleared its
    // layers): the question is abandoned.
    void LayerClosed()
    {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fLayer = 0;
            fPanel = nullptr;
        }
        Answer(ui_alert_cancel_answer(fKind));
    }

    void Answer(int answer)
    {
        layer_id layer = 0, veil = 0;
        std::function<void(int)> done;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            if (fAnswered)
                return;
            fAnswered = true;
            layer = fLayer;
            veil = fVeil;
            fLayer = fVeil = 0;
            fPanel = nullptr;
            done = std::move(fDone);
            fDone = nullptr;
        }
        // Kept alive until the end of this call: the window's list may
        // hold the last reference.
        const std::shared_ptr<AlertGrab> self = shared_from_this();
        if (layer != 0)
            fWindow->RemoveLayer(layer, true, false);
        if (veil != 0)
            fWindow->RemoveLayer(veil, true, false);
        fWindow->Invalidate();
        fWindow->RemoveInputGrab(this);
        if (done)
            done(answer);
    }

private:
    bool IsAnswered()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fAnswered;
    }

    // Runs f on the panel under the view lock while its layer is there.
    template <typename F> int WithPanel(F f)
    {
        layer_id layer = 0;
        UIAlertPanel* panel = nullptr;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            layer = fLayer;
            panel = fPanel;
        }
        int result = -1;
        if (layer == 0 || panel == nullptr || !fWindow->LockViewHierarchy())
            return result;
        // Checked under the view lock: the tree goes only with the layer.
        if (fWindow->IsLayerValid(layer))
            result = f(panel);
        fWindow->UnlockViewHierarchy();
        return result;
    }

    int ButtonAt(PPoint point)
    {
        return WithPanel([&](UIAlertPanel* panel) { return panel->ButtonAt(point); });
    }

    void ShowPressed(int index)
    {
        (void)WithPanel([&](UIAlertPanel* panel) {
            panel->SetPressedButton(index);
            return 0;
        });
    }

    UIWindowBase* fWindow; // the grab lives in the window's list
    const int fKind;
    std::mutex fMutex;
    std::function<void(int)> fDone;
    layer_id fVeil = 0;
    layer_id fLayer = 0;
    UIAlertPanel* fPanel = nullptr; // in fLayer's tree
    bool fAnswered = false;
    bool fOwnPress = false; // main thread
    int fPressedButton = -1;
};

} // namespace

bool ui_show_alert_layer(UIWindowBase* window, int kind, const char* title, const char* text,
                         std::function<void(int)> done)
{
    if (window == nullptr || !IsAlertKind(kind) || !window->IsOpen())
        return false;
    auto* panel = new UIAlertPanel(kind, title, text);
    auto* root = new AlertLayerRoot(panel);
    const PRect bounds = window->Bounds();
    root->ResizeTo(std::max(1.0f, bounds.Width()), std::max(1.0f, bounds.Height()), false);

    // Above every other layer, the newest alert on top; the veil first, so
    // that it dims everything but the panel.
    const std::uint32_t top = UIWindowBase::LAYER_TOPMOST;
    const layer_id veil = window->AddLayer(nullptr, PPoint(0, 0), kAlertVeilOpacity,
                                           top | UIWindowBase::LAYER_DIM_VEIL, 0, false, 0, 0);
    const layer_id layer = window->AddLayer(
        root, PPoint(0, 0), 1.0f,
        top | UIWindowBase::LAYER_MODAL | UIWindowBase::LAYER_RESIZE_WITH_WINDOW, 0, false, 0, 0);
    if (layer == 0) {
        delete root;
        if (veil != 0)
            window->RemoveLayer(veil, true, false);
        return false;
    }
    auto grab = std::make_shared<AlertGrab>(window, kind, std::move(done));
    grab->SetLayers(veil, layer, panel);
    if (window->LockViewHierarchy()) {
        if (UIWindowBase::layer_info* info = window->LayerByID(layer)) {
            std::weak_ptr<AlertGrab> weak = grab;
            info->closeCallback = [weak](layer_id) {
                if (auto alive = weak.lock())
                    alive->LayerClosed();
            };
        }
        if (UIAlertShownObserver observer = sShownObserver.load(std::memory_order_acquire))
            observer(window, panel);
        window->UnlockViewHierarchy();
    }
    window->Invalidate();
    window->PushInputGrab(grab);
    return true;
}

UIAlertShownObserver ui_set_alert_shown_observer(UIAlertShownObserver observer)
{
    return sShownObserver.exchange(observer, std::memory_order_acq_rel);
}

// --- waiting for answers ------------------------------------------------------------------

namespace
{

// One question's wait. The asking thread waits on it; the main thread's
// answer or the window's end finishes it.
struct QuestionWait {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool windowEnded = false;
    int answer = 0;

    void Finish(int value, bool ended)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (done)
            return;
        done = true;
        answer = value;
        windowEnded = ended;
        finished.notify_all();
    }
    bool IsDone()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return done;
    }
};

// A question between its registration and the asking thread's last use of
// the window: the window's destructor waits until none is left, so that a
// question of the process-wide alert window (whose asker holds no
// reference to it) never calls a window that is gone.
struct PendingQuestion {
    UIWindowBase* window;
    std::shared_ptr<QuestionWait> wait;
    int cancelAnswer;
};

constexpr auto kDestructorWait = std::chrono::seconds(5);

// sRegistryMutex guards the pending questions, the ending windows and the
// alert window; sRegistryChanged tells a destructor that a question left.
// Taken last: nothing but a window's task queue (ExecuteFromMainThread)
// and a question's own mutex is locked while it is held, and no view lock
// is taken under it.
std::mutex sRegistryMutex;
std::condition_variable sRegistryChanged;
std::vector<PendingQuestion> sPending;
std::vector<UIWindowBase*> sEnding;
UIWindowBase* sAlertWindow = nullptr;
std::atomic<UIQuestionAnswerer> sAnswerer{nullptr};

bool IsWindowEnding(UIWindowBase* window)
{
    return std::find(sEnding.begin(), sEnding.end(), window) != sEnding.end();
}

bool HasPending(UIWindowBase* window)
{
    return std::any_of(sPending.begin(), sPending.end(),
                       [window](const PendingQuestion& q) { return q.window == window; });
}

void Forget(const std::shared_ptr<QuestionWait>& wait)
{
    {
        std::lock_guard<std::mutex> guard(sRegistryMutex);
        sPending.erase(std::remove_if(sPending.begin(), sPending.end(),
                                      [&](const PendingQuestion& q) { return q.wait == wait; }),
                       sPending.end());
    }
    sRegistryChanged.notify_all();
}

void PrintUnshown(const char* why, int kind, const char* title, int answer)
{
    const char* label = ui_alert_button_label(kind, answer);
    std::fprintf(stderr, "%s: \"%s\" answered \"%s\"\n", why, title != nullptr ? title : "",
                 label != nullptr ? label : "OK");
}

void PrintAlertLine(const char* title, const char* text, bool warning)
{
    std::fprintf(stderr, "%s%s: %s\n", warning ? "Warning: " : "", title != nullptr ? title : "",
                 text != nullptr ? text : "");
}

// Hands the alert to the window's main thread; returns at once.
void QueueAlertLayer(UIWindowBase* window, const char* title, const char* text, bool warning)
{
    // Copies travel: the caller's texts may be gone when the main thread
    // gets to it.
    const int kind = warning ? kAlertWarning : kAlertInformation;
    PString ownTitle(title != nullptr ? title : "");
    PString ownText(text != nullptr ? text : "");
    window->ExecuteFromMainThread([window, kind, ownTitle, ownText, warning]() {
        if (!ui_show_alert_layer(window, kind, ownTitle.String(), ownText.String(), nullptr))
            PrintAlertLine(ownTitle.String(), ownText.String(), warning);
    });
}

void PresentAlert(const char* title, const char* text, bool warning)
{
    // Queued under the registry lock, so that the window cannot end in
    // between; queued even on the main thread, since showing it takes the
    // view lock, which must not be waited for under this one.
    std::lock_guard<std::mutex> guard(sRegistryMutex);
    if (sAlertWindow != nullptr && sAlertWindow->IsOpen() && !IsWindowEnding(sAlertWindow))
        QueueAlertLayer(sAlertWindow, title, text, warning);
    else
        PrintAlertLine(title, text, warning);
}

// The question in `window`, or with `useAlertWindow` in the alert window
// of the moment (read and registered in one step, under the lock).
int AskQuestion(UIWindowBase* window, bool useAlertWindow, int kind, const char* title,
                const char* text)
{
    if (kind < kQuestionOKCancel || kind > kQuestionYesNoCancel)
        return 0;
    const int cancel = ui_alert_cancel_answer(kind);
    auto wait = std::make_shared<QuestionWait>();
    bool registered = false;
    {
        std::lock_guard<std::mutex> guard(sRegistryMutex);
        if (useAlertWindow)
            window = sAlertWindow;
        if (window != nullptr && window->IsOpen() && !IsWindowEnding(window)) {
            sPending.push_back({window, wait, cancel});
            registered = true;
        }
    }
    // From here on, until Forget, the window stays.
    if (UIQuestionAnswerer answerer = sAnswerer.load(std::memory_order_acquire)) {
        const int answer = answerer(window, kind, title, text);
        if (answer >= 0 && answer < ui_alert_button_count(kind)) {
            if (registered)
                Forget(wait);
            return answer;
        }
    }
    if (!registered) {
        PrintUnshown(window == nullptr ? "Question without a window"
                                       : "Question of a closed window",
                     kind, title, cancel);
        return cancel;
    }
    // The host's main thread must never wait, and nothing could show the
    // panel while it did: a question asked there is answered at once.
    if (window->IsMainThread()) {
        Forget(wait);
        PrintUnshown("Question on the main thread", kind, title, cancel);
        return cancel;
    }
    // The main thread's tick takes the view lock before it runs the task
    // that shows the panel: a caller holding it would wait forever.
    const int levels = window->ReleaseViewLockForWait();
    if (levels < 0) {
        Forget(wait);
        PrintUnshown("Question while holding another window's lock", kind, title, cancel);
        return cancel;
    }

    PString ownTitle(title != nullptr ? title : "");
    PString ownText(text != nullptr ? text : "");
    window->ExecuteFromMainThread([window, wait, kind, ownTitle, ownText, cancel]() {
        if (wait->IsDone())
            return;
        if (!ui_show_alert_layer(window, kind, ownTitle.String(), ownText.String(),
                                 [wait](int answer) { wait->Finish(answer, false); }))
            wait->Finish(cancel, false);
    });

    int answer = cancel;
    bool ended = false;
    {
        // The panel is on its way to the screen: the window waits for the
        // user's answer.
        UIWindowBase::UserWait userWait(window, UIWindowBase::UserWait::kAnswer);
        std::unique_lock<std::mutex> guard(wait->mutex);
        wait->finished.wait(guard, [&]() { return wait->done; });
        answer = wait->answer;
        ended = wait->windowEnded;
    }
    // An ending window belongs to its quitting thread now: its lock is not
    // taken back, and the caller's unlocks find nothing to release.
    if (!ended)
        window->RetakeViewLock(levels);
    Forget(wait);
    return answer;
}

int PresentQuestion(int kind, const char* title, const char* text)
{
    return AskQuestion(nullptr, true, kind, title, text);
}

// The answer of an asynchronous question: handed on once. A question
// dropped unshown (its main-thread task, or its layers, gone with the
// window) answers with the cancelling answer as the last holder lets go.
class QuestionReply
{
public:
    QuestionReply(std::function<void(int)> done, int cancelAnswer)
        : fDone(std::move(done)), fCancel(cancelAnswer)
    {
    }
    ~QuestionReply() { Answer(fCancel); }
    QuestionReply(const QuestionReply&) = delete;
    QuestionReply& operator=(const QuestionReply&) = delete;

    void Answer(int answer)
    {
        std::function<void(int)> done;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            done = std::move(fDone);
            fDone = nullptr;
        }
        if (done)
            done(answer);
    }
    int CancelAnswer() const { return fCancel; }

private:
    std::mutex fMutex; // guards fDone
    std::function<void(int)> fDone;
    const int fCancel;
};

// Main thread: the question's layers, or the cancelling answer when the
// window refuses them.
void ShowQuestionLayers(UIWindowBase* window, int kind, const PString& title, const PString& text,
                        const std::shared_ptr<QuestionReply>& reply)
{
    if (!ui_show_alert_layer(window, kind, title.String(), text.String(),
                             [reply](int answer) { reply->Answer(answer); })) {
        PrintUnshown("Question refused by the window", kind, title.String(), reply->CancelAnswer());
        reply->Answer(reply->CancelAnswer());
    }
}

// The question in `window`, or with `useAlertWindow` in the alert window of
// the moment; the answer goes to `done` (see ui_ask_question_async).
void AskQuestionAsync(UIWindowBase* window, bool useAlertWindow, int kind, const char* title,
                      const char* text, std::function<void(int)> done)
{
    if (kind < kQuestionOKCancel || kind > kQuestionYesNoCancel) {
        if (done)
            done(0);
        return;
    }
    const int cancel = ui_alert_cancel_answer(kind);
    auto reply = std::make_shared<QuestionReply>(std::move(done), cancel);
    if (UIQuestionAnswerer answerer = sAnswerer.load(std::memory_order_acquire)) {
        const int answer = answerer(useAlertWindow ? nullptr : window, kind, title, text);
        if (answer >= 0 && answer < ui_alert_button_count(kind)) {
            reply->Answer(answer);
            return;
        }
    }
    // Copies travel: the caller's texts may be gone when the main thread
    // gets to them.
    PString ownTitle(title != nullptr ? title : "");
    PString ownText(text != nullptr ? text : "");
    bool queued = false;
    bool showHere = false;
    {
        // The alert window is read, and its question queued, under the
        // registry lock, so that it cannot end in between; the caller's
        // own window is the caller's to keep.
        std::lock_guard<std::mutex> guard(sRegistryMutex);
        if (useAlertWindow)
            window = sAlertWindow;
        if (window != nullptr && window->IsOpen() && !IsWindowEnding(window)) {
            if (!useAlertWindow && window->IsMainThread()) {
                showHere = true;
            } else {
                window->ExecuteFromMainThread([window, kind, ownTitle, ownText, reply]() {
                    ShowQuestionLayers(window, kind, ownTitle, ownText, reply);
                });
                queued = true;
            }
        }
    }
    if (queued)
        return;
    // Shown at once on the main thread: showing takes the view lock, which
    // is never waited for under the registry lock.
    if (showHere) {
        ShowQuestionLayers(window, kind, ownTitle, ownText, reply);
        return;
    }
    PrintUnshown(window == nullptr ? "Question without a window" : "Question of a closed window",
                 kind, title, cancel);
    reply->Answer(cancel);
}

void PresentQuestionAsync(int kind, const char* title, const char* text,
                          std::function<void(int)> done)
{
    AskQuestionAsync(nullptr, true, kind, title, text, std::move(done));
}

} // namespace

void ui_ask_question_async(UIWindowBase* window, int kind, const char* title, const char* text,
                           std::function<void(int)> done)
{
    AskQuestionAsync(window, false, kind, title, text, std::move(done));
}

void ui_alert(UIWindowBase* window, const char* title, const char* text, bool warning)
{
    if (window == nullptr || !window->IsOpen()) {
        PrintAlertLine(title, text, warning);
        return;
    }
    if (!window->IsMainThread()) {
        QueueAlertLayer(window, title, text, warning);
        return;
    }
    if (!ui_show_alert_layer(window, warning ? kAlertWarning : kAlertInformation, title, text,
                             nullptr))
        PrintAlertLine(title, text, warning);
}

UIQuestionAnswerer ui_set_question_answerer(UIQuestionAnswerer answerer)
{
    return sAnswerer.exchange(answerer, std::memory_order_acq_rel);
}

int ui_ask_question(UIWindowBase* window, int kind, const char* title, const char* text)
{
    return AskQuestion(window, false, kind, title, text);
}

void ui_alert_window_ending(UIWindowBase* window, bool destroyed)
{
    std::vector<PendingQuestion> ended;
    {
        std::lock_guard<std::mutex> guard(sRegistryMutex);
        if (sAlertWindow == window)
            sAlertWindow = nullptr;
        for (const PendingQuestion& question : sPending)
            if (question.window == window)
                ended.push_back(question);
        if (!IsWindowEnding(window))
            sEnding.push_back(window);
    }
    for (const PendingQuestion& question : ended)
        question.wait->Finish(question.cancelAnswer, true);
    if (!destroyed)
        return;
    // The askers, woken, leave without touching the window; a bounded
    // wait all the same, so that a stuck asker cannot hang the host.
    std::unique_lock<std::mutex> guard(sRegistryMutex);
    (void)sRegistryChanged.wait_for(guard, kDestructorWait,
                                    [window]() { return !HasPending(window); });
    sEnding.erase(std::remove(sEnding.begin(), sEnding.end(), window), sEnding.end());
}

void ui_set_alert_window(UIWindowBase* window)
{
    {
        std::lock_guard<std::mutex> guard(sRegistryMutex);
        sAlertWindow = window;
    }
    (void)p_set_alert_presenter(window != nullptr ? PresentAlert : nullptr);
    (void)p_set_question_presenter(window != nullptr ? PresentQuestion : nullptr);
    (void)p_set_question_async_presenter(window != nullptr ? PresentQuestionAsync : nullptr);
}

UIWindowBase* ui_alert_window()
{
    std::lock_guard<std::mutex> guard(sRegistryMutex);
    return sAlertWindow;
}
