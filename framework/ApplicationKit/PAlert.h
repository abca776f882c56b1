#pragma once

#include <functional>

// Alerts for the user. The framework cannot show a window; the toolkit
// installs a presenter when it starts, and until then an alert is one line
// on standard error. Any thread may call these.

// Shows the alert (title and text, either may be null); the warning flag
// picks the warning look where the presenter has one.
using PAlertPresenter = void (*)(char const* title, char const* text, bool warning);

// Hands the alert to the presenter (on another thread the presenter is
// expected to pass it to the main thread and return at once). Always 0.
int PSimpleAlert(char const* title, char const* text);
int PSimpleAlertImmediate(char const* title, char const* text, bool warning);

// Installs the presenter; null restores the standard-error line. Returns
// the one it replaced (null for the built-in one).
PAlertPresenter p_set_alert_presenter(PAlertPresenter presenter);

// Questions for the user: the answer is the button's index (OK or Yes 0,
// Cancel or No 1; Cancel of Yes/No/Cancel 2). They block the caller until
// the user answers, through the presenter the toolkit installs. Without
// one, the question is one line on standard error and gets the cancelling
// answer (Cancel, else No).
int POSSimpleQuestionOKCancel(char const* title, char const* text);
int POSSimpleQuestionYesNo(char const* title, char const* text);
int POSSimpleQuestionYesNoCancel(char const* title, char const* text);

// kind: 2 OK/Cancel, 3 Yes/No, 4 Yes/No/Cancel. Returns the answer.
using PQuestionPresenter = int (*)(int kind, char const* title, char const* text);
PQuestionPresenter p_set_question_presenter(PQuestionPresenter presenter);

// The questions without waiting, for the main thread (which the host never
// lets wait) and any other: `done` (may be empty) gets the answer once,
// through the asynchronous presenter the toolkit installs (which shows the
// question on the main thread and answers there). Without one, the
// question is one line on standard error and `done` gets the cancelling
// answer at once. Kinds as above; other kinds answer 0.
void POSSimpleQuestionAsync(int kind, char const* title, char const* text,
                            std::function<void(int)> done);
using PQuestionAsyncPresenter = void (*)(int kind, char const* title, char const* text,
                                         std::function<void(int)> done);
PQuestionAsyncPresenter p_set_question_async_presenter(PQuestionAsyncPresenter presenter);
