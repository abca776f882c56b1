#pragma once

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
