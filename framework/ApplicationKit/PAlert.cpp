#include "framework/ApplicationKit/PAlert.h"

#include <atomic>
#include <cstdio>

namespace
{

std::atomic<PAlertPresenter> sPresenter{nullptr};

void PrintAlert(char const* title, char const* text, bool warning)
{
    // One call, so lines of alerts from several threads do not mix.
    std::fprintf(stderr, "%s%s: %s\n", warning ? "Warning: " : "", title != nullptr ? title : "",
                 text != nullptr ? text : "");
}

} // namespace

int PSimpleAlertImmediate(char const* title, char const* text, bool warning)
{
    PAlertPresenter presenter = sPresenter.load(std::memory_order_acquire);
    (presenter != nullptr ? presenter : PrintAlert)(title, text, warning);
    return 0;
}

int PSimpleAlert(char const* title, char const* text)
{
    return PSimpleAlertImmediate(title, text, false);
}

PAlertPresenter p_set_alert_presenter(PAlertPresenter presenter)
{
    return sPresenter.exchange(presenter, std::memory_order_acq_rel);
}
