// The toolkit's own file panel: a dimming veil and a centred modal panel in
// layers of the window, answered on the main thread through an input grab
// while the asking thread waits.

#include "ui/window/UIFileBrowserLayer.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PTextMarkup.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PString.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/window/UIAlertLayer.h"
#include "ui/window/UIFileBrowserModel.h"
#include "ui/window/UIInputGrab.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace
{

constexpr int kBrowserKeyBackspace = 8;
constexpr int kBrowserKeyTab = 9;
constexpr int kBrowserKeyReturn = 13;
constexpr int kBrowserKeyEnter = 3; // the keypad's Enter where it is told apart
constexpr int kBrowserKeyEscape = 27;
constexpr int kBrowserKeyDelete = 127;

// The panel's usual size and the smallest it shrinks to, in size units.
constexpr float kPanelWidthUnits = 36;
constexpr float kPanelHeightUnits = 28;
constexpr float kWindowMarginUnits = 1;
constexpr float kVeilOpacity = 0.35f;
constexpr unsigned kBrowserCornerRadius = 8;
// Rows a wheel step scrolls.
constexpr int kWheelRows = 3;
// How often the asker looks whether its window quits or its caller
// cancelled (nothing wakes it for either).
constexpr std::chrono::milliseconds kBrowserPollTime{20};

std::uint32_t Colour(std::uint32_t token, std::uint32_t fallback)
{
    const std::uint32_t colour = p_resolve_color(token);
    return p_is_color_token(colour) ? fallback : colour | 0xFF000000u;
}

PRect ShiftedBy(PRect rect, PPoint by)
{
    return PRect(rect.left + by.x, rect.top + by.y, rect.right + by.x, rect.bottom + by.y);
}

// File names come from anywhere: their brackets show as written.
std::unique_ptr<PText2> MakeText(const std::string& text, PFont* font)
{
    return std::make_unique<PText2>(p_escape_text_markup(PString(text.c_str())), font, 0xFF000000u);
}

const char* ConfirmLabel(const UIFileBrowserModel& model)
{
    return model.IsFolderPanel() ? "Choose" : model.IsSave() ? "Save" : "Open";
}

// Draws the text at `at` inside `clip` only (names longer than their row).
void RenderClipped(PBufferWindow* buffer, PText2& text, PPoint at, PRect clip, std::uint32_t colour)
{
    const PRect saved = buffer->clip;
    buffer->clip = saved & clip;
    if (buffer->clip.IsValidAndNotEmpty()) {
        text.SetColor(colour);
        text.Render(buffer, at, kDrawModeBlend);
    }
    buffer->clip = saved;
}

} // namespace

// --- the panel --------------------------------------------------------------------------

UIFileBrowserPanel::UIFileBrowserPanel(const UIFileBrowserRequest& request)
    : UIElement(PRect(0, 0, 0, 0), "file panel", UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0),
      fModel(std::make_unique<UIFileBrowserModel>(request))
{
    PFontEngine* engine = PFontEngine::Default();
    fFont = engine->GetSystemFont();
    fBoldFont = engine->GetSystemBoldFont();
}

UIFileBrowserPanel::~UIFileBrowserPanel()
{
    if (fFont != nullptr)
        fFont->Release();
    if (fBoldFont != nullptr)
        fBoldFont->Release();
}

void UIFileBrowserPanel::FitInto(float maxWidth, float maxHeight)
{
    const float unit = Unit(1);
    const float pad = std::floor(unit);
    const float gap = std::floor(unit * 0.5f);
    PFontEngine* engine = PFontEngine::Default();
    const float line = std::floor(engine->GetStandardStringHeight(fFont));
    const float boldLine = std::floor(engine->GetStandardStringHeight(fBoldFont));
    float textOffset = 0;
    const float buttonHeight = std::floor(engine->GetStandardButtonHeight(&textOffset, fFont));
    fRowHeight = std::floor(line + unit * 0.4f);

    const float width =
        std::max(1.0f, std::min(std::floor(unit * kPanelWidthUnits), std::floor(maxWidth)));
    const float height =
        std::max(1.0f, std::min(std::floor(unit * kPanelHeightUnits), std::floor(maxHeight)));
    float y = pad;
    fTitleBox = PRect(pad, y, width - pad, y + boldLine);
    y += boldLine + gap;
    fPathBox = PRect(pad, y, width - pad, y + line);
    y += line + gap;

    // From the bottom up: the buttons, the name field, the notice line.
    float bottom = height - pad;
    float buttonWidth = std::floor(unit * 6);
    for (const char* label : {"Cancel", "Open", "Save", "Choose"}) {
        PText2 text(label, fFont, 0xFF000000u);
        buttonWidth = std::max(buttonWidth, float(text.Width()) + 2 * unit);
    }
    float x = width - pad - 2 * buttonWidth - gap;
    for (PRect& button : fButtons) {
        button = PRect(x, bottom - buttonHeight, x + buttonWidth, bottom);
        x += buttonWidth + gap;
    }
    bottom -= buttonHeight + gap;
    if (fModel->IsSave()) {
        const float fieldHeight = std::floor(line + unit * 0.6f);
        PText2 label("Name:", fFont, 0xFF000000u);
        fNameBox =
            PRect(pad + float(label.Width()) + gap, bottom - fieldHeight, width - pad, bottom);
        bottom -= fieldHeight + gap;
    } else {
        fNameBox = PRect(0, 0, -1, -1);
    }
    fMessageBox = PRect(pad, bottom - line, width - pad, bottom);
    bottom -= line + gap / 2;
    fListBox = PRect(pad, y, width - pad, std::max(y + fRowHeight + 2, bottom));
    fModel->SetVisibleRows(int((fListBox.Height() - 2) / fRowHeight));

    fMinWidth = fMaxWidth = fPreferredWidth = width;
    fMinHeight = fMaxHeight = fPreferredHeight = height;
    SetFrame(PRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height));
}

void UIFileBrowserPanel::CalculatePreferredSize()
{
    if (fPreferredWidth <= 0)
        FitInto(kNoLimit, kNoLimit);
    fMinWidth = fMaxWidth = fPreferredWidth;
    fMinHeight = fMaxHeight = fPreferredHeight;
}

PRect UIFileBrowserPanel::Relative(PRect rect) const
{
    return ShiftedBy(rect, PPoint(fFrame.left, fFrame.top));
}

PRect UIFileBrowserPanel::ButtonFrame(int button) const
{
    if (button < 0 || button > 1)
        return PRect(0, 0, -1, -1);
    return Relative(fButtons[button]);
}

int UIFileBrowserPanel::ButtonAt(PPoint point) const
{
    for (int i = 0; i < 2; i++)
        if (ButtonFrame(i).Contains(point))
            return i;
    return -1;
}

PRect UIFileBrowserPanel::ListFrame() const
{
    return Relative(fListBox);
}

PRect UIFileBrowserPanel::RowFrame(int index) const
{
    const int row = index - fModel->Top();
    if (index < 0 || std::size_t(index) >= fModel->Entries().size() || row < 0 ||
        row >= fModel->VisibleRows())
        return PRect(0, 0, -1, -1);
    const PRect list = ListFrame();
    const float top = list.top + 1 + float(row) * fRowHeight;
    return PRect(list.left + 1, top, list.right - 1, top + fRowHeight);
}

int UIFileBrowserPanel::RowAt(PPoint point) const
{
    const PRect list = ListFrame();
    if (!list.Contains(point))
        return -1;
    const int index = fModel->Top() + int(std::floor((point.y - list.top - 1) / fRowHeight));
    return RowFrame(index).Contains(point) ? index : -1;
}

PRect UIFileBrowserPanel::NameFieldFrame() const
{
    return fNameBox.IsValid() ? Relative(fNameBox) : fNameBox;
}

void UIFileBrowserPanel::SetPressedButton(int button)
{
    if (button < -1 || button > 1)
        button = -1;
    if (button == fPressed)
        return;
    fPressed = button;
    Invalidate();
}

void UIFileBrowserPanel::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr || fFont == nullptr || fBoldFont == nullptr)
        return;
    const UIFileBrowserModel& model = *fModel;
    const PPoint at(fFrame.left, fFrame.top);
    const std::uint32_t window = Colour(0xF00000, 0xFF1F1F1F);
    const std::uint32_t text = Colour(0xF30000, 0xFFFFFFFF);
    const std::uint32_t edge = Colour(0xB40000, 0xFF747474);
    const std::uint32_t accent = Colour(0xF10000, 0xFF089EFD);
    const std::uint32_t warning = Colour(0xAE0000, 0xFFED4B4B);
    const std::uint32_t fill = OverlayColor(window, 0x14FFFFFFu) | 0xFF000000u;
    ui_render_rounded_rectangle(buffer, fFrame, 1, edge, kBrowserCornerRadius, fill,
                                kRoundedFillSolid, false, false, kRoundedCornersAll);

    auto title = MakeText(model.Title(), fBoldFont);
    const PRect titleBox = Relative(fTitleBox);
    RenderClipped(buffer, *title, PPoint(titleBox.left, titleBox.top), titleBox, text);

    // The path: its end matters most, so a long one shows its tail.
    auto path = MakeText(model.Folder(), fFont);
    const PRect pathBox = Relative(fPathBox);
    const float pathX = std::min(pathBox.left, pathBox.right - float(path->Width()));
    RenderClipped(buffer, *path, PPoint(pathX, pathBox.top), pathBox,
                  (text & 0x00FFFFFFu) | 0xB0000000u);

    // The list: a darker well; only the visible rows are drawn.
    const PRect list = ListFrame();
    const std::uint32_t well = OverlayColor(window, 0x40000000u) | 0xFF000000u;
    p_bufferfill_rectangle(buffer, list, kDrawModeOpaque, edge);
    p_bufferfill_rectangle(buffer, list.InsetByTmp(1, 1), kDrawModeOpaque, well);
    const auto& entries = model.Entries();
    const float textHeight = PFontEngine::Default()->GetStandardStringHeight(fFont);
    const float unit = Unit(1);
    for (int i = model.Top(); i < model.Top() + model.VisibleRows() && i < int(entries.size());
         i++) {
        const PRect row = RowFrame(i);
        const UIFileBrowserEntry& entry = entries[std::size_t(i)];
        std::uint32_t colour = text;
        if (model.IsSelected(i)) {
            p_bufferfill_rectangle(buffer, row, kDrawModeOpaque, accent);
            colour = 0xFFFFFFFFu;
        } else if (i == model.Cursor()) {
            p_bufferfill_rectangle(buffer, row, kDrawModeBlend,
                                   (accent & 0x00FFFFFFu) | 0x50000000u);
        }
        // Folders carry a trailing "/".
        auto name = MakeText(entry.folder && !entry.parent ? entry.name + "/" : entry.name, fFont);
        const float y = row.top + std::floor((row.Height() - textHeight) / 2);
        const PRect clip(row.left + std::floor(unit / 2), row.top, row.right - unit, row.bottom);
        RenderClipped(buffer, *name, PPoint(clip.left, y), clip, colour);
    }
    // A scroll bar when the list is longer than its well.
    const int count = int(entries.size());
    if (count > model.VisibleRows() && count > 0) {
        const float track = list.Height() - 4;
        const float size =
            std::max(std::floor(unit), track * float(model.VisibleRows()) / float(count));
        const float top = list.top + 2 +
                          std::floor((track - size) * float(model.Top()) /
                                     float(std::max(1, count - model.VisibleRows())));
        const float w = std::max(3.0f, std::floor(unit / 3));
        p_bufferfill_rectangle(buffer, PRect(list.right - 2 - w, top, list.right - 2, top + size),
                               kDrawModeBlend, (text & 0x00FFFFFFu) | 0x70000000u);
    }

    if (!model.Message().empty()) {
        auto message = MakeText(model.Message(), fFont);
        const PRect box = Relative(fMessageBox);
        RenderClipped(buffer, *message, PPoint(box.left, box.top), box, warning);
    }

    if (model.IsSave()) {
        const PRect field = NameFieldFrame();
        auto label = MakeText("Name:", fFont);
        const float labelY = field.top + std::floor((field.Height() - textHeight) / 2);
        label->SetColor(text);
        label->Render(buffer, PPoint(at.x + fTitleBox.left, labelY), kDrawModeBlend);
        p_bufferfill_rectangle(buffer, field, kDrawModeOpaque, model.NameFocused() ? accent : edge);
        p_bufferfill_rectangle(buffer, field.InsetByTmp(1, 1), kDrawModeOpaque, well);
        const PRect inner = field.InsetByTmp(std::floor(unit / 3), 1);
        // The caret stays in sight: a long name scrolls left.
        auto before = MakeText(model.Name().substr(0, model.Caret()), fFont);
        const float caretOffset = float(before->Width());
        const float shift = std::max(0.0f, caretOffset - (inner.Width() - 2));
        auto name = MakeText(model.Name(), fFont);
        RenderClipped(buffer, *name, PPoint(inner.left - shift, labelY), inner, text);
        if (model.NameFocused()) {
            const float x = inner.left - shift + caretOffset;
            p_bufferfill_rectangle(buffer, PRect(x, labelY, x + 1, labelY + textHeight),
                                   kDrawModeOpaque, text);
        }
    }

    const std::uint32_t button = Colour(0xB00000, 0xFF1F1F1F);
    const std::uint32_t buttonText = Colour(0xB20000, 0xFFECECEC);
    const char* labels[2] = {"Cancel", ConfirmLabel(model)};
    for (int i = 0; i < 2; i++) {
        const PRect box = ButtonFrame(i);
        // The confirming button is the one Return picks: it wears the accent.
        std::uint32_t colour =
            i == kConfirmButton ? accent : OverlayColor(button, 0x10FFFFFFu) | 0xFF000000u;
        if (i == fPressed)
            colour = OverlayColor(colour, 0x40808080u) | 0xFF000000u;
        ui_render_rounded_rectangle(buffer, box, 1, edge, 4, colour, kRoundedFillSolid, false,
                                    false, kRoundedCornersAll);
        PText2 label(labels[i], fFont, 0xFF000000u);
        label.SetColor(i == kConfirmButton ? 0xFFFFFFFFu : buttonText);
        const float x = box.left + std::floor((box.Width() - float(label.Width())) / 2);
        const float y = box.top + std::floor((box.Height() - float(label.Height())) / 2) +
                        (i == fPressed ? 1 : 0);
        label.Render(buffer, PPoint(x, y), kDrawModeBlend);
    }
}

// --- the layers and the wait --------------------------------------------------------------

namespace
{

// The panel's layer root: the whole window, drawing nothing, with the
// panel centred in it; resized with the window, it fits the panel again.
struct BrowserSession;

class BrowserLayerRoot : public UIElement
{
public:
    explicit BrowserLayerRoot(UIFileBrowserPanel* panel)
        : UIElement(PRect(0, 0, 0, 0), "file panel layer", 0, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fPanel(panel)
    {
        AddElement(panel, -1, false);
    }
    ~BrowserLayerRoot() override;
    BrowserLayerRoot(const BrowserLayerRoot&) = delete;
    BrowserLayerRoot& operator=(const BrowserLayerRoot&) = delete;

    void SetSession(std::weak_ptr<BrowserSession> session) { fSession = std::move(session); }

    bool CalculateLayoutTopToBottom(float width, float height) override
    {
        const float margin = Unit(kWindowMarginUnits);
        fPanel->FitInto(std::max(1.0f, width - 2 * margin), std::max(1.0f, height - 2 * margin));
        const PRect panel = fPanel->Frame();
        const float x = fFrame.left + std::max(0.0f, std::floor((width - panel.Width()) / 2));
        const float y = fFrame.top + std::max(0.0f, std::floor((height - panel.Height()) / 2));
        fPanel->SetFrame(PRect(x, y, x + panel.Width(), y + panel.Height()));
        return true;
    }

    void CalculatePreferredSize() override
    {
        fPreferredWidth = fFrame.Width();
        fPreferredHeight = fFrame.Height();
    }

private:
    UIFileBrowserPanel* fPanel; // a child
    std::weak_ptr<BrowserSession> fSession;
};

// The asker's reference of the window: a quit that ends the panel while the
// asker is between two of its calls (a folder read) leaves the memory there
// until the asker lets go.
class WindowReference
{
public:
    explicit WindowReference(UIWindowBase* window) : fWindow(window) { fWindow->Acquire(); }
    ~WindowReference() { (void)fWindow->Release(); }
    WindowReference(const WindowReference&) = delete;
    WindowReference& operator=(const WindowReference&) = delete;

private:
    UIWindowBase* fWindow;
};

// What the grab asks for once it has let go of the view lock.
enum Step { kStepNone, kStepConfirmed, kStepAskReplace, kStepCancel };

// One panel on screen. The waiting thread sets it up and waits; the main
// thread answers through the grab; the layer's close callback (a quitting
// window, a removal of every layer) abandons it on the thread that removes
// the layer. The waiting thread also reads the folders the panel opens (the
// grab only records them) and sees a cancel request. `mutex` guards the
// layer ids, the panel pointer, the answer, the done flags and the read
// request; it is let go before the window is called. The panel
// itself is guarded by the view lock and lives as long as its layer.
struct BrowserSession : std::enable_shared_from_this<BrowserSession> {
    explicit BrowserSession(UIWindowBase* w) : window(w) {}

    UIWindowBase* window; // alive until the wait ends (see UIRunFileBrowser)
    std::mutex mutex;
    std::condition_variable finished;
    layer_id veil = 0;
    layer_id layer = 0;
    UIFileBrowserPanel* panel = nullptr;
    std::shared_ptr<UIInputGrab> grab;
    bool answered = false;
    bool done = false;
    bool windowEnded = false;
    int status = -1;
    std::vector<std::string> paths;
    bool readWanted = false; // the panel asks for a folder: wakes the asker
    // Main thread only.
    bool ownPress = false;
    int pressedButton = -1;

    // Runs `f` on the panel under the view lock while its layer is there;
    // then does what it asked. False once the panel has gone. The main
    // thread's grab and the asker (for its folder reads) call it.
    template <typename F> bool WithPanel(F f)
    {
        layer_id id = 0;
        UIFileBrowserPanel* p = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (answered)
                return false;
            id = layer;
            p = panel;
        }
        if (id == 0 || p == nullptr || !window->LockViewHierarchy())
            return false;
        Step step = kStepNone;
        std::vector<std::string> answer;
        std::string replace;
        bool wakeReader = false;
        // Checked under the view lock: the tree goes only with the layer.
        if (window->IsLayerValid(id)) {
            const std::string wanted = p->Model().WantedFolder();
            step = f(*p);
            // A folder newly asked for: the asker reads it (never here: on
            // the main thread a slow folder would stall the host).
            wakeReader = p->Model().IsReading() && p->Model().WantedFolder() != wanted;
            if (step == kStepConfirmed)
                answer = p->Model().Paths();
            else if (step == kStepAskReplace)
                replace = p->Model().PendingReplace();
            p->Invalidate();
        }
        window->UnlockViewHierarchy();
        if (wakeReader) {
            std::lock_guard<std::mutex> guard(mutex);
            readWanted = true;
            finished.notify_all();
        }
        if (step == kStepConfirmed)
            Answer(0, std::move(answer), false);
        else if (step == kStepCancel)
            Answer(-1, {}, false);
        else if (step == kStepAskReplace)
            AskReplace(replace);
        return true;
    }

    static Step StepOf(UIFileBrowserModel::Outcome outcome)
    {
        return outcome == UIFileBrowserModel::kConfirmed    ? kStepConfirmed
               : outcome == UIFileBrowserModel::kAskReplace ? kStepAskReplace
                                                            : kStepNone;
    }

    // Main thread: the question over the panel; its answer comes back on
    // the main thread (or, when the window drops it, as No on the removing
    // thread, where the panel is abandoned too).
    void AskReplace(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? "" : ui_file_browser_parent(path);
        const std::string title = "Replace \"" + name + "\"?";
        const std::string text = "A file of that name already exists in \"" + folder +
                                 "\". Replacing it overwrites its contents.";
        std::weak_ptr<BrowserSession> weak = weak_from_this();
        const bool shown = ui_show_alert_layer(
            window, kQuestionYesNo, title.c_str(), text.c_str(), [weak](int answer) {
                auto self = weak.lock();
                if (!self || answer != 0)
                    return; // No: back to the panel
                (void)self->WithPanel([](UIFileBrowserPanel& p) {
                    p.Model().AcceptReplace();
                    return p.Model().Paths().empty() ? kStepNone : kStepConfirmed;
                });
            });
        if (!shown)
            std::fprintf(stderr, "File panel: the replace question could not be shown\n");
    }

    // Any thread that may call the window: takes the panel's layers and grab
    // away, then ends the wait. The first call wins.
    void Answer(int answerStatus, std::vector<std::string> answerPaths, bool ended)
    {
        layer_id panelLayer = 0, veilLayer = 0;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (answered)
                return;
            answered = true;
            panelLayer = layer;
            veilLayer = veil;
            layer = veil = 0;
            panel = nullptr;
        }
        // Kept alive to the end of this call: the window's grab list or the
        // layer's callback may hold the last reference.
        const std::shared_ptr<BrowserSession> self = shared_from_this();
        if (panelLayer != 0)
            window->RemoveLayer(panelLayer, true, false);
        if (veilLayer != 0)
            window->RemoveLayer(veilLayer, true, false);
        window->Invalidate();
        if (grab)
            window->RemoveInputGrab(grab.get());
        std::lock_guard<std::mutex> guard(mutex);
        status = answerStatus;
        paths = std::move(answerPaths);
        windowEnded = ended;
        done = true;
        finished.notify_all();
    }

    // The panel's tree is deleted unanswered: a window destroyed without
    // quitting frees its layers without their callbacks. The window is
    // going, so nothing of it is called.
    void Abandon()
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (answered)
            return;
        answered = true;
        layer = veil = 0;
        panel = nullptr;
        status = -1;
        windowEnded = true;
        done = true;
        finished.notify_all();
    }

    // Asker: reads the folder the panel wants with no lock held, then hands
    // the listing in under the view lock unless the panel has meanwhile
    // gone, or wants another folder (which is read next).
    void ReadWantedFolder(bool listsFiles, const std::vector<std::string>& extensions)
    {
        std::string folder;
        if (!WithPanel([&](UIFileBrowserPanel& p) {
                folder = p.Model().WantedFolder();
                return kStepNone;
            }) ||
            folder.empty())
            return;
        UIFileBrowserListing listing = ui_file_browser_read(folder, listsFiles, extensions);
        (void)WithPanel([&](UIFileBrowserPanel& p) {
            (void)p.Model().ApplyWanted(std::move(listing));
            return kStepNone;
        });
    }

    // The window dropped the panel's layer: it quits, or cleared its layers.
    void LayerClosed()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            layer = 0;
            panel = nullptr;
        }
        Answer(-1, {}, window->IsQuitting());
    }
};

BrowserLayerRoot::~BrowserLayerRoot()
{
    if (auto session = fSession.lock())
        session->Abandon();
}

class BrowserGrab : public UIInputGrab
{
public:
    explicit BrowserGrab(std::weak_ptr<BrowserSession> session) : fSession(std::move(session)) {}

    bool GrabMouseDown(PPoint point, int buttons, int modifiers, int clicks) override
    {
        auto s = fSession.lock();
        if (!s)
            return false;
        const bool add = (modifiers & (UI_MOD_CONTROL | UI_MOD_COMMAND)) != 0;
        return s->WithPanel([&](UIFileBrowserPanel& panel) {
            s->ownPress = true;
            s->pressedButton = -1;
            if ((buttons & 1) == 0)
                return kStepNone;
            UIFileBrowserModel& model = panel.Model();
            const int button = panel.ButtonAt(point);
            if (button >= 0) {
                s->pressedButton = button;
                panel.SetPressedButton(button);
                return kStepNone;
            }
            const int row = panel.RowAt(point);
            if (row >= 0) {
                // The second click of a double click lands on the row the
                // first one selected.
                if (clicks >= 2 && !add && row == model.Cursor())
                    return BrowserSession::StepOf(model.Activate());
                model.Click(row, add);
                return kStepNone;
            }
            if (panel.NameFieldFrame().Contains(point))
                model.SetNameFocused(true);
            return kStepNone;
        });
        // Modal: nothing below gets the press (taken even off the panel).
    }

    bool GrabMouseUp(PPoint point) override
    {
        auto s = fSession.lock();
        // The release of a press from before the panel belongs to its element.
        if (!s || !s->ownPress)
            return false;
        s->ownPress = false;
        const int pressed = s->pressedButton;
        s->pressedButton = -1;
        return s->WithPanel([&](UIFileBrowserPanel& panel) {
            panel.SetPressedButton(-1);
            if (pressed < 0 || panel.ButtonAt(point) != pressed)
                return kStepNone;
            if (pressed == UIFileBrowserPanel::kCancelButton)
                return kStepCancel;
            return BrowserSession::StepOf(panel.Model().Confirm());
        });
    }

    bool GrabMouseMoved(PPoint point) override
    {
        auto s = fSession.lock();
        if (!s)
            return false;
        const int pressed = s->pressedButton;
        return s->WithPanel([&](UIFileBrowserPanel& panel) {
            if (s->ownPress && pressed >= 0)
                panel.SetPressedButton(panel.ButtonAt(point) == pressed ? pressed : -1);
            return kStepNone;
        });
    }

    bool GrabMouseWheel(PPoint, float delta) override
    {
        auto s = fSession.lock();
        if (!s)
            return false;
        // Positive turns scroll up, towards the first rows.
        const float steps = std::clamp(std::round(delta), -100.0f, 100.0f);
        const int rows = int(steps != 0 ? steps : (delta > 0 ? 1 : delta < 0 ? -1 : 0));
        return s->WithPanel([&](UIFileBrowserPanel& panel) {
            panel.Model().Scroll(-rows * kWheelRows);
            return kStepNone;
        });
    }

    bool GrabKey(int key, int, int) override
    {
        auto s = fSession.lock();
        if (!s)
            return false;
        return s->WithPanel([&](UIFileBrowserPanel& panel) {
            UIFileBrowserModel& model = panel.Model();
            const bool field = model.IsSave() && model.NameFocused();
            const int page = std::max(1, model.VisibleRows() - 1);
            switch (key) {
            case kBrowserKeyEscape:
                return kStepCancel;
            case kBrowserKeyReturn:
            case kBrowserKeyEnter:
                return BrowserSession::StepOf(model.Activate());
            case UI_KEY_UP:
                model.MoveCursor(-1);
                break;
            case UI_KEY_DOWN:
                model.MoveCursor(1);
                break;
            case UI_KEY_PAGE_UP:
                model.MoveCursor(-page);
                break;
            case UI_KEY_PAGE_DOWN:
                model.MoveCursor(page);
                break;
            case UI_KEY_HOME:
                if (field)
                    model.MoveCaretToEnd(false);
                else
                    model.MoveCursorTo(0);
                break;
            case UI_KEY_END:
                if (field)
                    model.MoveCaretToEnd(true);
                else
                    model.MoveCursorTo(int(model.Entries().size()) - 1);
                break;
            case UI_KEY_LEFT:
            case UI_KEY_RIGHT:
                if (field)
                    model.MoveCaret(key == UI_KEY_LEFT ? -1 : 1);
                break;
            case kBrowserKeyBackspace:
                if (field)
                    model.DeleteBackward();
                else
                    model.GoToParent();
                break;
            case kBrowserKeyDelete:
                if (field)
                    model.DeleteForward();
                break;
            case kBrowserKeyTab:
                model.SetNameFocused(!model.NameFocused());
                break;
            default:
                break; // typed characters arrive as text
            }
            return kStepNone;
        });
    }

    bool GrabText(const char* text) override
    {
        auto s = fSession.lock();
        if (!s)
            return false;
        const std::string typed = text != nullptr ? text : "";
        return s->WithPanel([&](UIFileBrowserPanel& panel) {
            panel.Model().InsertText(typed.c_str());
            return kStepNone;
        });
    }

    bool GrabComposition(const char*, int, int) override
    {
        auto s = fSession.lock();
        return s && s->WithPanel([](UIFileBrowserPanel&) { return kStepNone; });
    }

private:
    std::weak_ptr<BrowserSession> fSession;
};

} // namespace

int UIRunFileBrowser(UIWindowBase* window, const UIFileBrowserRequest& request,
                     std::vector<std::string>* paths)
{
    if (window == nullptr || !window->IsOpen() || window->IsQuitting())
        return -1;
    // The host's thread must never wait, and nothing could answer the panel
    // while it did.
    if (window->IsMainThread()) {
        std::fprintf(stderr, "File panel asked on the main thread: cancelled\n");
        return -1;
    }
    const WindowReference reference(window);
    // Built and read off the view lock: a large folder takes a moment.
    auto* panel = new UIFileBrowserPanel(request);
    auto* root = new BrowserLayerRoot(panel);
    // Later folders are read here too, with what the model made of the
    // request (the panel itself may go while a read runs).
    panel->Model().SetDeferredReads(true);
    const bool listsFiles = panel->Model().ListsFiles();
    const std::vector<std::string> extensions = panel->Model().Extensions();
    const std::shared_ptr<std::atomic<bool>> cancel = request.cancel;

    auto session = std::make_shared<BrowserSession>(window);
    session->grab = std::make_shared<BrowserGrab>(session);
    root->SetSession(session);
    // Everything is set up under one hold of the view lock, so that a
    // window quitting meanwhile (its layer removal takes the lock) finds
    // either nothing or the whole panel with its close callback.
    if (!window->LockViewHierarchy()) {
        delete root;
        return -1;
    }
    const PRect bounds = window->Bounds();
    root->ResizeTo(std::max(1.0f, bounds.Width()), std::max(1.0f, bounds.Height()), false);
    const std::uint32_t top = UIWindowBase::LAYER_TOPMOST;
    const layer_id veil = window->AddLayer(nullptr, PPoint(0, 0), kVeilOpacity,
                                           top | UIWindowBase::LAYER_DIM_VEIL, 0, false, 0, 0);
    const layer_id layer = window->AddLayer(
        root, PPoint(0, 0), 1.0f,
        top | UIWindowBase::LAYER_MODAL | UIWindowBase::LAYER_RESIZE_WITH_WINDOW, 0, false, 0, 0);
    if (layer == 0) {
        delete root;
        if (veil != 0)
            window->RemoveLayer(veil, true, false);
        window->UnlockViewHierarchy();
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(session->mutex);
        session->veil = veil;
        session->layer = layer;
        session->panel = panel;
    }
    if (UIWindowBase::layer_info* info = window->LayerByID(layer)) {
        std::weak_ptr<BrowserSession> weak = session;
        info->closeCallback = [weak](layer_id) {
            if (auto alive = weak.lock())
                alive->LayerClosed();
        };
    }
    window->PushInputGrab(session->grab);
    window->Invalidate();
    // The main thread's tick takes the view lock before it delivers input:
    // every level the caller holds goes for the wait, ours with them.
    const int levels = window->ReleaseViewLockForWait();
    if (levels < 0) {
        std::fprintf(stderr, "File panel asked while holding another window's lock: cancelled\n");
        session->Answer(-1, {}, false);
        window->UnlockViewHierarchy();
        return -1;
    }

    int status = -1;
    bool ended = false;
    std::vector<std::string> answer;
    {
        std::unique_lock<std::mutex> guard(session->mutex);
        while (!session->done) {
            // Quit waits a while for the input thread, which may be this
            // one, before it removes the layers: the wait ends as soon as
            // the window quits. Until the close callback has run (it needs
            // this mutex to finish) the window is still there to ask.
            if (window->IsQuitting()) {
                session->answered = true; // the layers go with the window
                session->windowEnded = true;
                session->status = -1;
                break;
            }
            if (session->answered) {
                // Another thread is taking the panel away; done follows.
                session->finished.wait_for(guard, kBrowserPollTime);
                continue;
            }
            // The calls below take the view lock: never under this mutex
            // (the grab takes it under the view lock).
            if (cancel && cancel->load(std::memory_order_acquire)) {
                guard.unlock();
                session->Answer(-1, {}, false);
                guard.lock();
                continue;
            }
            if (session->readWanted) {
                session->readWanted = false;
                guard.unlock();
                session->ReadWantedFolder(listsFiles, extensions);
                guard.lock();
                continue;
            }
            session->finished.wait_for(guard, kBrowserPollTime);
        }
        status = session->status;
        ended = session->windowEnded;
        answer = std::move(session->paths);
    }
    // An ending window belongs to its quitting thread now: nothing of it
    // is touched again, and the caller's unlocks find nothing to release.
    if (!ended && levels > 1)
        window->RetakeViewLock(levels - 1);
    if (status == 0 && paths != nullptr)
        *paths = std::move(answer);
    return status;
}
