/*
 * Routes alerts and questions to whichever presenter is installed at the time of the call, and
 * falls back to stderr when there is none. Each of the three presenters sits in its own atomic
 * slot, so they are swapped independently and without a lock. An unpresented question is not left
 * open: it is printed and answered at once with the cancelling answer its caller supplied.
 */
#include "framework/ApplicationKit/PAlert.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace
{

std::atomic<PAlertPresenter> sPresenter{nullptr};
std::atomic<PQuestionPresenter> sQuestionPresenter{nullptr};
std::atomic<PQuestionAsyncPresenter> sQuestionAsyncPresenter{nullptr};

// Nobody can answer: the answer that changes nothing.
int AnswerUnasked(int kind, char const* title, char const* text, int cancelAnswer)
{
    // The number alone is ambiguous: answer 1 prints "Cancel" for kind 2 but "No" for kind 3,
    // while kind 4 passes 2 and prints "Cancel".
    std::fprintf(stderr, "Question: %s: %s (answered %s)\n", title != nullptr ? title : "",
                 text != nullptr ? text : "", cancelAnswer == 2 || kind == 2 ? "Cancel" : "No");
    return cancelAnswer;
}

int AskQuestion(int kind, char const* title, char const* text, int cancelAnswer)
{
    // Loaded once into a local, so a presenter removed by another thread after the test cannot
    // turn the call into a null one.
    PQuestionPresenter presenter = sQuestionPresenter.load(std::memory_order_acquire);
    if (presenter != nullptr)
        return presenter(kind, title, text);
    return AnswerUnasked(kind, title, text, cancelAnswer);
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
    // Returns the presenter it replaces, so a caller can reinstall it later; null brings back the
    // stderr output.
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

void POSSimpleQuestionAsync(int kind, char const* title, char const* text,
                            std::function<void(int)> done)
{
    // An unknown kind reaches neither presenter nor stderr; done gets 0.
    if (kind < 2 || kind > 4) {
        if (done)
            done(0);
        return;
    }
    PQuestionAsyncPresenter presenter = sQuestionAsyncPresenter.load(std::memory_order_acquire);
    if (presenter != nullptr) {
        presenter(kind, title, text, std::move(done));
        return;
    }
    // Without an asynchronous presenter, done runs on the calling thread before this function
    // returns. The synchronous question presenter is not tried.
    const int answer = AnswerUnasked(kind, title, text, kind == 4 ? 2 : 1);
    if (done)
        done(answer);
}

PQuestionAsyncPresenter p_set_question_async_presenter(PQuestionAsyncPresenter presenter)
{
    return sQuestionAsyncPresenter.exchange(presenter, std::memory_order_acq_rel);
}
