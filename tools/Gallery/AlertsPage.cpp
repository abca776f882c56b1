// The gallery's page of alerts and questions: a still of each kind's panel
// as it appears inside the window over the dimmed editor, and a button that
// asks a real question (its answer is reported with --log).

#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIAlertLayer.h"
#include "ui/window/UIWindowBase.h"

#include <cstdio>

namespace
{

constexpr float kStillWidth = 330;

UIElement* Still(int kind, const char* title, const char* text, const char* caption)
{
    auto* panel = new UIAlertPanel(kind, title, text);
    panel->FitToWidth(kStillWidth);
    return GalleryCaptioned(caption, panel);
}

// The drivers under Xvfb click the buttons of the question this page asks:
// every panel shown reports its buttons' places.
void ReportShownPanel(UIWindowBase*, UIAlertPanel* panel)
{
    for (int i = 0; i < panel->ButtonCount(); i++) {
        const PRect frame = panel->ButtonFrame(i);
        char name[32];
        std::snprintf(name, sizeof name, "alert-button-%d", i);
        GalleryReport(name, "%d %d %d %d", int(frame.left), int(frame.top), int(frame.Width()),
                      int(frame.Height()));
    }
}

UIElement* BuildAlertsPage()
{
    (void)ui_set_alert_shown_observer(ReportShownPanel);
    UIElement* page = GalleryPageColumn("Alerts and questions");
    page->AddElement(GallerySection(
        "Alerts",
        GalleryRow({Still(kAlertWarning, "The preset could not be saved",
                          "The disk is full. Free some space and save again.", "warning (0)"),
                    Still(kAlertInformation, "Preset exported",
                          "The preset [Pad] Warm Strings was written to the desktop.",
                          "information (1)")})));
    page->AddElement(GallerySection(
        "Questions",
        GalleryRow({Still(kQuestionOKCancel, "Delete the partial?",
                          "The partial and its envelopes are removed.", "OK / Cancel (2)"),
                    Still(kQuestionYesNo, "Replace the sample?",
                          "A sample of that name is already loaded.", "Yes / No (3)")})));
    page->AddElement(GallerySection(
        "Three buttons",
        GalleryRow({Still(kQuestionYesNoCancel, "Save the changes?",
                          "The preset has changed since it was loaded. Closing it without saving "
                          "loses the changes.",
                          "Yes / No / Cancel (4)")})));

    // Asked from the button's change function, off the main thread: it
    // waits there until the panel is answered.
    auto* ask = new UIButton("Ask a question", [](UIButton* button) {
        UIWindowBase* window = button->Window();
        const int answer = ui_ask_question(window, kQuestionYesNoCancel, "Save the changes?",
                                           "The preset has changed since it was loaded.");
        GalleryReport("question", "answer=%d", answer);
    });
    ask->SetName("ask-question");
    ask->SetBehaviour(4);
    page->AddElement(GallerySection("In the window", GalleryRow({ask})));
    return page;
}

const GalleryPageEntry sAlerts("alerts", "Alerts and questions", BuildAlertsPage, 80);

} // namespace
