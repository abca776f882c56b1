#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class PFont;
class PText2;
class UIWindowBase;

// Alerts and questions drawn by the toolkit inside its window. A plug-in
// must not open free-floating dialogs over its host, so an alert is a dim
// veil over the whole window and, above it, a modal layer with a rounded
// panel: the title in bold, the text wrapped below it, and its buttons.
//
// The panel is answered on the main thread through an input grab (see
// UIInputGrab.h): a question's caller is often the window's input thread,
// which then waits, so the answering press must not go through that
// thread. Return picks the first button, Escape the cancelling one.

// The kinds of alert requests.
enum UIAlertKind : std::int32_t {
    kAlertWarning = 0,
    kAlertInformation = 1,
    kQuestionOKCancel = 2,
    kQuestionYesNo = 3,
    kQuestionYesNoCancel = 4,
};

// The buttons of a kind, left to right; a button's answer is its index
// (OK and Yes 0, Cancel and No 1, Cancel of Yes/No/Cancel 2). 0 buttons
// and a null label for an unknown kind.
int ui_alert_button_count(int kind);
const char* ui_alert_button_label(int kind, int index);
// What Escape and every refused or abandoned question answer: Cancel, else
// No, else OK (0 for the alerts and unknown kinds).
int ui_alert_cancel_answer(int kind);

// The panel itself: an element whose frame is the panel's box. It draws
// into any tree (the gallery shows stills of it); in a window it sits in
// the alert's layer. Threads: those of the window's trees, under its view
// lock.
class UIAlertPanel : public UIElement
{
public:
    // Copies the texts (null is empty); markup brackets in them show as
    // written.
    UIAlertPanel(int kind, const char* title, const char* text);
    ~UIAlertPanel() override;
    UIAlertPanel(const UIAlertPanel&) = delete;
    UIAlertPanel& operator=(const UIAlertPanel&) = delete;

    int Kind() const { return fKind; }
    int ButtonCount() const { return ui_alert_button_count(fKind); }
    // Lays the panel out for at most `maxWidth` pixels and resizes it to
    // the size it needs; the top-left corner stays.
    void FitToWidth(float maxWidth);
    // In window pixels, from the current frame; invalid for an index
    // outside the buttons.
    PRect ButtonFrame(int index) const;
    // The button under the point; -1 for none.
    int ButtonAt(PPoint point) const;
    // The button drawn pressed (-1 none); redraws when it changes.
    void SetPressedButton(int index);
    int PressedButton() const { return fPressed; }

    void CalculatePreferredSize() override;
    void Render(PBufferWindow* buffer) override;

private:
    static constexpr int kMaxButtons = 3;

    int fKind;
    PText2* fTitle = nullptr;                                   // owned
    PText2* fText = nullptr;                                    // owned
    PText2* fLabels[kMaxButtons] = {nullptr, nullptr, nullptr}; // owned
    PFont* fTitleFont = nullptr;                                // one reference each
    PFont* fTextFont = nullptr;
    // The layout, relative to the frame's top-left corner.
    PRect fButtons[kMaxButtons];
    PPoint fTitleAt;
    PPoint fTextAt;
    float fLaidOutWidth = 0;
    float fLaidOutHeight = 0;
    int fPressed = -1;
};

// Main thread: shows the alert or question as layers of the window and
// grabs its pointer and keys until a button answers; `done` (may be empty)
// then gets the answer on the main thread, after the layers are gone.
// Also answers with the cancelling answer when the window drops the layer
// (it quits, or removes every layer). False, and nothing shown or called,
// when the window refused the layer or the kind is unknown.
bool ui_show_alert_layer(UIWindowBase* window, int kind, const char* title, const char* text,
                         std::function<void(int)> done);

// Any thread: shows an alert in the window and returns at once (on the
// main thread it is shown before this returns). Without an open window it
// is one line on standard error.
void ui_alert(UIWindowBase* window, const char* title, const char* text, bool warning);

// Asks a question (kinds 2 to 4) in the window and waits for the answer.
// The caller may hold the window's view lock: it is let go for the wait
// and taken back afterwards. The cancelling answer comes at once, with a
// line on standard error, for a question asked on the main thread (the
// host's thread must never wait: ask there with ui_ask_question_async), by
// a caller that holds another window's view lock, or of a closed window;
// and it ends the wait when the window quits. Other kinds answer 0 and show
// nothing.
int ui_ask_question(UIWindowBase* window, int kind, const char* title, const char* text);

// Asks a question (kinds 2 to 4) in the window without waiting, from any
// thread; on the main thread it is shown before this returns. `done` (may
// be empty) is called once: with the pressed answer on the main thread,
// after the layers are gone; with the cancelling answer when the question
// cannot be shown (no open window, the window refuses the layer, the window
// quits before or while it is shown; on the thread that finds it so, with a
// line on standard error); with the scripted answerer's answer on the
// calling thread. Other kinds answer 0 at once and show nothing.
void ui_ask_question_async(UIWindowBase* window, int kind, const char* title, const char* text,
                           std::function<void(int)> done);

// A scripted answerer for tests and tools: asked first by ui_ask_question,
// on the asking thread; an answer among the kind's buttons is taken as
// given, any other value (-1) lets the question be shown. Returns the one
// it replaced; null removes it.
using UIQuestionAnswerer = int (*)(UIWindowBase* window, int kind, const char* title,
                                   const char* text);
UIQuestionAnswerer ui_set_question_answerer(UIQuestionAnswerer answerer);

// The window in which PSimpleAlert, PSimpleAlertImmediate and the
// POSSimpleQuestion functions show themselves; setting one installs the
// toolkit's presenters (PAlert.h), null restores the standard-error lines.
// A window stops being it when it ends.
void ui_set_alert_window(UIWindowBase* window);
UIWindowBase* ui_alert_window();

// Told by every window when it ends (the start of Quit, and its
// destructors): its questions' waits end with the cancelling answer, it
// stops being the alert window and no new question of it starts. With
// `destroyed` (the destructors) it also waits, bounded, until the askers
// have left the window.
void ui_alert_window_ending(UIWindowBase* window, bool destroyed);

// Main thread, under the window's view lock: called each time a panel has
// been shown and laid out (the gallery prints the buttons' places for its
// drivers). Returns the one it replaced.
using UIAlertShownObserver = void (*)(UIWindowBase* window, UIAlertPanel* panel);
UIAlertShownObserver ui_set_alert_shown_observer(UIAlertShownObserver observer);
