// The settings screen's About page: logo, name and version line, the update
// check, the processor measurement, the user guide and the problem report.
//
// The page's buttons are pressed on the window's input thread. The update
// check and the measurement run on threads of their own and write their
// results back through WithAboutPage, which finds the window that shows the
// page at that moment (or none while the view is closed) the way the status
// line's updater does; no window pointer is kept anywhere.

#include "editor/settings/PerformanceMeasure.h"
#include "editor/settings/ProblemReport.h"
#include "editor/settings/ProcessorInfo.h"
#include "editor/settings/UpdateCheck.h"
#include "editor/shell/QorinEditor.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "presets/HardwareID.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <memory>

namespace
{

constexpr std::uint32_t kAboutBackground = 0xF00000;
constexpr std::uint32_t kAboutNormalText = 0xF30000;
constexpr std::uint32_t kAboutLabelText = 0xFF0000;

constexpr char kAboutGuideAddress[] = "https://vaxo-synth.example/docs/Vaxo-User-Guide.pdf";

constexpr char kAboutUpdateLabel[] = "['upda'] Check For Updates";
constexpr char kAboutDownloadLabel[] = "['DL!!'] Download Update";
constexpr char kAboutUpdateHelp[] =
    "Press to check for updates on-line.\nInternet connection is required.";
constexpr char kAboutDownloadHelp[] =
    "Open the update URL in your web browser.\nThe installer is not executed.\nQuit Vaxo and "
    "install the update\nover the current version.";
constexpr char kAboutNoServiceText[] = "No update service is configured: enter the address of a "
                                       "version document first.";
constexpr char kAboutCheckingText[] = "Checking for updates...";
constexpr char kAboutWaitText[] = "Please wait. It takes a few seconds...";

constexpr char kAboutNotice[] = "Copyright the Vaxo developers. All rights reserved.";
constexpr char kAboutNoticesLink[] = "Legal notices";
constexpr char kAboutLegalNotices[] =
    "VST is a trademark of Steinberg Media Technologies GmbH.\n"
    "Tuning files (.tun) are read with code following Mark Henning's AnaMark tuning file "
    "format;\nScala (.scl) files follow the format of Manuel Op de Coul's Scala.";

// The page's root: tells the reports that the page is gone.
class AboutPage : public UIBackground
{
public:
    explicit AboutPage(std::shared_ptr<std::atomic<bool>> alive)
        : UIBackground(kAboutBackground, 0), fAlive(std::move(alive))
    {
    }
    ~AboutPage() override { fAlive->store(false, std::memory_order_release); }
    AboutPage(AboutPage const&) = delete;
    AboutPage& operator=(AboutPage const&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> fAlive;
};

// The version line names the window's renderer, which a window has only
// once it runs: the text is made again whenever the page is shown (under
// the view lock, by whoever shows it).
class AboutVersionLine : public UIString
{
public:
    AboutVersionLine(UIWindowBase* window, std::uint32_t color)
        : UIString(GetExtendedVersionInfo(window, false, true, true).String(), nullptr, color,
                   false)
    {
    }
    void EventOccured(int code) override
    {
        UIString::EventOccured(code);
        if (code != kEventShow)
            return;
        PString const text = GetExtendedVersionInfo(Window(), false, true, true);
        if (Text() == nullptr || text != Text())
            SetText(text.String(), true);
    }
};

UIString* MakeAboutText(char const* text, PFont* font, std::uint32_t color, bool autoSized)
{
    auto* string = new UIString(text, font, color, false);
    if (!autoSized)
        string->SetFlags(string->Flags() & ~(UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT));
    return string;
}

} // namespace

// Runs `change` on the About page, the window link held by the caller,
// under the view lock of the window showing it (nothing else while the view
// is closed), and only while the page exists.
template <typename Change> static void ChangeLinkedAboutPage(QorinEditor& editor, Change change)
{
    UIWindowBase* window = editor.Window();
    bool const locked = window != nullptr && window->LockViewHierarchy();
    // A window that refuses its lock may be drawing the page: leave it.
    if ((window == nullptr || locked) && editor.fAboutPageAlive != nullptr &&
        editor.fAboutPageAlive->load(std::memory_order_acquire))
        change(window);
    if (locked)
        window->UnlockViewHierarchy();
}

// The same, taking fWindowLinkMutex. Never called with either lock held.
template <typename Change> static void WithAboutPage(QorinEditor& editor, Change change)
{
    std::lock_guard<std::mutex> link(editor.fWindowLinkMutex);
    ChangeLinkedAboutPage(editor, change);
}

// The same for a button's report, which may come under the view lock of the
// window showing the page (a release reports under it): the link ranks
// before that lock, so it is only tried. When another thread holds it, the
// page is changed under the view lock of the window that shows it, which
// the tree changes windows only under.
template <typename Change> static void WithAboutPageOnPress(QorinEditor& editor, Change change)
{
    std::unique_lock<std::mutex> link(editor.fWindowLinkMutex, std::try_to_lock);
    if (link.owns_lock()) {
        ChangeLinkedAboutPage(editor, change);
        return;
    }
    UIElement* anchor = editor.fAboutMeasureButton;
    UIElementWindow* shown = anchor != nullptr ? anchor->ElementWindow() : nullptr;
    if (shown == nullptr)
        return;
    UIViewLock const lock(shown);
    if (!lock.IsLocked() || anchor->ElementWindow() != shown || editor.fAboutPageAlive == nullptr ||
        !editor.fAboutPageAlive->load(std::memory_order_acquire))
        return;
    change(shown->WindowBase());
}

UIElement* QorinEditor::CreateAboutPanel()
{
    PFontEngine* fonts = PFontEngine::Default();
    fAboutPageAlive = std::make_shared<std::atomic<bool>>(true);

    auto* page = new AboutPage(fAboutPageAlive);
    page->fResizeCorner = true;
    page->SetFlags(page->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    page->SetGroupKind(UI_GROUP_VERTICAL);

    UIElement* logo = nullptr;
    if (PBufferWindow* image = GetCachedImage(IconCode("LOGO")))
        logo = new UIRasterGraphics(PRect(0, 0, 256, 256), "", image, false, PPoint(0, 0),
                                    PRect(0, 0, -1, -1), -1, -1);
    fAboutLogo = logo;

    PFont* titleFont = fonts != nullptr ? fonts->GetFont("Xolonium", kFontBold, 112, 0) : nullptr;
    PFont* subtitleFont = fonts != nullptr ? fonts->GetFont("Xolonium", kFontBold, 21, 0) : nullptr;
    auto* texts = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    texts->SetMinimumViewDistance(0);
    texts->AddElement(MakeAboutText("Vaxo", titleFont, kAboutNormalText, false));
    texts->AddElement(
        MakeAboutText("Modular Additive Synthesis", subtitleFont, kAboutNormalText, false));
    if (titleFont != nullptr)
        titleFont->Release();
    if (subtitleFont != nullptr)
        subtitleFont->Release();
    texts->AddElement(new AboutVersionLine(Window(), kAboutLabelText));

    auto* noticeRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    noticeRow->AddElement(MakeAboutText(kAboutNotice, nullptr, kAboutLabelText, true));
    auto* notices = new UIURLString(
        kAboutNoticesLink,
        [](UIURLString* pressed) {
            UIWindowBase* window = pressed->Window();
            if (window == nullptr)
                return;
            PRect const frame = pressed->Frame();
            (void)window->OpenStandardHelpLayer(PPoint(frame.right, (frame.top + frame.bottom) / 2),
                                                UI_SIDE_LEFT, PString(kAboutLegalNotices), nullptr,
                                                0, nullptr);
        },
        false);
    notices->SetColor(kAboutLabelText);
    noticeRow->AddElement(notices);
    texts->AddElement(noticeRow);

    auto* header = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    if (logo != nullptr)
        header->AddElement(logo);
    header->AddElement(texts);
    page->AddElement(header);

    page->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1,
                                   UIElement::Unit(1), UIElement::Unit(1), -2, 0));

    std::int32_t buttonWidth = 0;
    std::int32_t textHeight = 0;
    if (fonts != nullptr)
        (void)fonts->GetTextSize("AAAA Measure CPU Performance A", &buttonWidth, &textHeight,
                                 nullptr);
    auto limit = [buttonWidth](UIElement* element) {
        element->SetSizeLimits(static_cast<float>(buttonWidth), 64000, 10, 60, -2, 0);
        return element;
    };

    // Update check: a field for the document's address, the button and the
    // status text.
    fAboutUpdateState = 2;
    fAboutDownloadAddress = PString();
    auto* addressField =
        new UITextControl(static_cast<float>(buttonWidth) * 2, "Update document address:", -1,
                          UITextControl::kFixedHeight | UITextControl::kFramed);
    // At its own width, as in a settings row, not stretched to the page.
    addressField->SetFlags(addressField->Flags() | UI_ADJUST_MAXIMUM_WIDTH);
    addressField->SetText(update_check_url);
    addressField->SetHelpText("The address (https:// or http://) of a text whose first line "
                              "reads \"Vaxo <version>\".\nLeave it empty to never check.");
    addressField->OnEnter([this](UITextControl* field) {
        // Escape ends the edit through here too.
        if (field->WasCancelled())
            return;
        PString const text = field->String();
        std::lock_guard<std::mutex> link(fWindowLinkMutex);
        update_check_url = text;
    });
    fAboutUpdateAddressField = addressField;
    page->AddElement(addressField);

    auto* updateButton =
        new UIButton(kAboutUpdateLabel, [this](UIButton*) { AboutUpdateButtonPressed(); });
    updateButton->SetHelpText(kAboutUpdateHelp);
    updateButton->AddLayoutRule_NoResize();
    limit(updateButton);
    updateButton->SetFlags(updateButton->Flags() &
                           ~(UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT));
    auto* updateStatus = MakeAboutText("", nullptr, kAboutLabelText, true);
    updateStatus->SetSizeLimits(1, 64000, 1, 64000, -2, 0.5f);
    auto* updateRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    updateRow->AddElement(updateButton);
    updateRow->AddElement(updateStatus);
    page->AddElement(updateRow);
    fAboutUpdateButton = updateButton;
    fAboutUpdateStatus = updateStatus;

    auto* measureButton = new UIButton("['timr'] Measure CPU Performance",
                                       [this](UIButton*) { AboutMeasureButtonPressed(); });
    limit(measureButton);
    measureButton->AddLayoutRule_NoResize();
    auto* measureResult = MakeAboutText("", nullptr, kAboutLabelText, true);
    auto* measureRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    measureRow->AddElement(measureButton);
    measureRow->AddElement(measureResult);
    page->AddElement(measureRow);
    fAboutMeasureButton = measureButton;
    fAboutMeasureResult = measureResult;

    auto* guideButton = new UIButton("['book'] Open User Guide", [](UIButton*) {
        (void)UIURLString::LaunchWebBrowser(kAboutGuideAddress);
    });
    limit(guideButton);
    guideButton->SetHelpText(PString("Open the Vaxo user guide in your web browser.\nURL: ") +
                             kAboutGuideAddress + " \nInternet connection is required.");
    page->AddElement(guideButton);

    auto* reportButton =
        new UIButton("['mail'] Send Bug Report", [this](UIButton*) { AboutSendProblemReport(); });
    limit(reportButton);
    reportButton->SetHelpText("Press this button to send us bug report in e-mail.\nPlease provide "
                              "as much information as possible.\nScreenshots, crash dumps, screen "
                              "capture ;) are welcome.");
    page->AddElement(reportButton);

    page->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1, 64000, 0, 0));
    return page;
}

void QorinEditor::AboutUpdateButtonPressed()
{
    PString download;
    bool found = false;
    bool running = false;
    PString address;
    UpdateCheck* check = nullptr;
    WithAboutPageOnPress(*this, [&](UIWindowBase*) {
        found = fAboutUpdateState == 1;
        download = fAboutDownloadAddress;
        if (fAboutUpdateAddressField != nullptr)
            update_check_url = fAboutUpdateAddressField->String();
        address = update_check_url;
        // Made under the link, where StopAboutPageWork looks for it; it
        // lives as long as the editor.
        if (fUpdateCheck == nullptr)
            fUpdateCheck = std::make_unique<UpdateCheck>();
        check = fUpdateCheck.get();
        running = check->IsRunning();
    });
    if (check == nullptr)
        return;
    if (found) {
        // The address was checked when the document was read; the launcher
        // checks it again and never involves a shell.
        if (!download.IsEmpty())
            (void)UIURLString::LaunchWebBrowser(download.String());
        return;
    }
    if (running)
        return;
    if (address.IsEmpty()) {
        WithAboutPageOnPress(*this, [this](UIWindowBase*) {
            if (fAboutUpdateStatus != nullptr)
                fAboutUpdateStatus->SetText(kAboutNoServiceText, true);
        });
        return;
    }
    std::shared_ptr<std::atomic<bool>> page;
    WithAboutPageOnPress(*this, [&](UIWindowBase*) {
        page = fAboutPageAlive;
        if (fAboutUpdateStatus != nullptr)
            fAboutUpdateStatus->SetText(kAboutCheckingText, true);
    });
    int const started =
        check->Start(address, VaxoVersionText(), [this, page](UpdateCheckResult const& result) {
            WithAboutPage(*this, [&](UIWindowBase*) {
                // A report meant for a page that has been replaced.
                if (page != fAboutPageAlive)
                    return;
                fAboutUpdateState = result.status;
                if (result.status < 0) {
                    if (fAboutUpdateStatus != nullptr)
                        fAboutUpdateStatus->SetText(result.error.IsEmpty()
                                                        ? "Error connecting to server."
                                                        : result.error.String(),
                                                    true);
                } else if (result.status == 1) {
                    fAboutDownloadAddress = result.download;
                    if (fAboutUpdateStatus != nullptr)
                        fAboutUpdateStatus->SetText(
                            (PString("New update is available: ") + result.version).String(), true);
                    if (fAboutUpdateButton != nullptr) {
                        fAboutUpdateButton->SetLabel(kAboutDownloadLabel);
                        fAboutUpdateButton->SetHelpText(kAboutDownloadHelp);
                    }
                } else if (fAboutUpdateStatus != nullptr) {
                    fAboutUpdateStatus->SetText("Vaxo is up to date.", true);
                }
            });
        });
    if (started != 0)
        WithAboutPageOnPress(*this, [this](UIWindowBase*) {
            if (fAboutUpdateStatus != nullptr)
                fAboutUpdateStatus->SetText("Error connecting to server.", true);
        });
}

void QorinEditor::AboutMeasureButtonPressed()
{
    PerformanceMeasure* measure = nullptr;
    WithAboutPageOnPress(*this, [&](UIWindowBase*) {
        // One figure per page (and the page is built once per editor); a
        // run that failed gives the button back for another try.
        if (fAboutMeasureButton == nullptr || !fAboutMeasureButton->IsEnabled() ||
            (fPerformanceMeasure != nullptr && fPerformanceMeasure->IsRunning()))
            return;
        fAboutMeasureButton->SetEnabled(false);
        if (fAboutMeasureResult != nullptr)
            fAboutMeasureResult->SetText(kAboutWaitText, true);
        // Made under the link, where StopAboutPageWork looks for it, and
        // kept to the editor's end: the thread of an earlier run may still
        // be reporting.
        if (fPerformanceMeasure == nullptr) {
            std::shared_ptr<std::atomic<bool>> page = fAboutPageAlive;
            fPerformanceMeasure = std::make_unique<PerformanceMeasure>(
                fSoundManager, [this, page](PString const& text, bool measured) {
                    WithAboutPage(*this, [&](UIWindowBase*) {
                        if (page != fAboutPageAlive)
                            return;
                        if (fAboutMeasureResult != nullptr)
                            fAboutMeasureResult->SetText(text.String(), true);
                        if (!measured && fAboutMeasureButton != nullptr)
                            fAboutMeasureButton->SetEnabled(true);
                    });
                });
            if (fMeasureBenchmark)
                fPerformanceMeasure->SetBenchmark(fMeasureBenchmark);
        }
        measure = fPerformanceMeasure.get();
    });
    if (measure != nullptr && measure->Start() != 0)
        WithAboutPageOnPress(*this, [this](UIWindowBase*) {
            if (fAboutMeasureResult != nullptr)
                fAboutMeasureResult->SetText("The measurement failed.", true);
            if (fAboutMeasureButton != nullptr)
                fAboutMeasureButton->SetEnabled(true);
        });
}

void QorinEditor::AboutSendProblemReport()
{
    // The fields the report names, not the sound's data.
    SynthPreset preset;
    WithAboutPageOnPress(*this, [&](UIWindowBase*) {
        SynthPreset const current = CurrentPresetCopy();
        preset.name = current.name;
        preset.author = current.author;
        preset.version = current.version;
        preset.instrument_type = current.instrument_type;
        preset.tags = current.tags;
        preset.id = current.id;
        preset.file_name = current.file_name;
    });
    PString const body = MakeProblemReportBody(GetSystemInfoLine(), GetProcessorInfo(), preset);
    PString const subject = MakeProblemReportSubject(VaxoVersionText(), GetVaxoHardwareID());
    (void)UIURLString::LaunchWebBrowser(
        MakeProblemReportAddress(kProblemReportAddress, subject, body).String());
}

void QorinEditor::StopAboutPageWork()
{
    UpdateCheck* check = nullptr;
    PerformanceMeasure* measure = nullptr;
    {
        // Both are made under the link and kept to the editor's end.
        std::lock_guard<std::mutex> link(fWindowLinkMutex);
        check = fUpdateCheck.get();
        measure = fPerformanceMeasure.get();
    }
    // Their reports take the link: never wait for them holding it.
    if (check != nullptr)
        check->Disconnect();
    if (measure != nullptr)
        measure->Cancel();
}
