#include "framework/ApplicationKit/PAlert.h"

#include <gtest/gtest.h>

namespace
{

int sAskedKind = -1;
int sAnswer = 0;
int Present(int kind, char const*, char const*)
{
    sAskedKind = kind;
    return sAnswer;
}

// Each question names its kind to the presenter and returns its answer;
// without a presenter it answers Cancel, else No.
TEST(PAlertTest, QuestionsGoToThePresenterOrGetTheCancellingAnswer)
{
    struct Case {
        int (*ask)(char const*, char const*);
        int kind;
        int unanswered;
    } cases[] = {
        {POSSimpleQuestionOKCancel, 2, 1},
        {POSSimpleQuestionYesNo, 3, 1},
        {POSSimpleQuestionYesNoCancel, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.ask("Title", nullptr), c.unanswered);
        const PQuestionPresenter before = p_set_question_presenter(Present);
        sAnswer = 0;
        EXPECT_EQ(c.ask(nullptr, "text"), 0);
        EXPECT_EQ(sAskedKind, c.kind);
        EXPECT_EQ(p_set_question_presenter(before), Present);
    }
}

} // namespace
