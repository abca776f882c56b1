#include "framework/ApplicationKit/PAlert.h"

#include <atomic>
#include <cstdio>

namespace
{

std::atomic<PAlertPresenter> sPresenter{nullptr};
std::atomic<PQuestionPresenter> sQuestionPresenter{nullptr};

int AskQuestion(int kind, char const* title, char const* text, int cancelAnswer)
{
    PQuestionPresenter presenter = sQuestionPresenter.load(std::memory_order_acquire);
    if (presenter != nullptr)
        return presenter(kind, title, text);
    // Nobody can answer: the answer that changes nothing.
    std::fprintf(stderr, "Question: %s: %s (answered %s)\n", title != nullptr ? title : "",
                 text != nullptr ? text : "", cancelAnswer == 2 || kind == 2 ? "Cancel" : "No");
    return cancelAnswer;
}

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

int POSSimpleQuestionOKCancel(char const* title, char const* text)
{
    return AskQuestion(2, title, text, 1);
}

int POSSimpleQuestionYesNo(char const* title, char const* text)
{
    return AskQuestion(3, title, text, 1);
}

int POSSimpleQuestionYesNoCancel(char const* title, char const* text)
{
    return AskQuestion(4, title, text, 2);
}

PQuestionPresenter p_set_question_presenter(PQuestionPresenter presenter)
{
    return sQuestionPresenter.exchange(presenter, std::memory_order_acq_rel);
}
