/*
 * Checks that a snapshot of process-wide state, made up of signal dispositions, the signal mask
 * and the locale, names and undoes what changed after it was taken. The fixture saves the real
 * state and puts it back, so the test can overwrite it freely. The test sets known values, takes a
 * snapshot, makes one change of each kind, and then compares Differences and Restore before and
 * after the repair.
 */
#include "platform/PlatformProcessState.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <clocale>
#include <cstring>
#include <string>

namespace
{

void Handler(int) {}
void OtherHandler(int) {}

struct sigaction Action(void (*handler)(int), int flags = 0)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    action.sa_flags = flags;
    return action;
}

void (*HandlerOf(int signal))(int)
{
    struct sigaction now = Action(SIG_DFL);
    // A null new action makes this a pure query: the current disposition is written to now.
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

bool Blocked(int signal)
{
    sigset_t mask;
    sigemptyset(&mask);
    // With a null set the first argument has no effect, and the current mask is only read.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Puts the signals and the locale this test plays with back as the test
// program had them.
class ProcessStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int signal : kSignals)
            sigaction(signal, nullptr, &fSaved[signal]);
        pthread_sigmask(SIG_SETMASK, nullptr, &fMask);
        fLocale = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override
    {
        for (int signal : kSignals)
            sigaction(signal, &fSaved[signal], nullptr);
        pthread_sigmask(SIG_SETMASK, &fMask, nullptr);
        std::setlocale(LC_ALL, fLocale.c_str());
    }

    static constexpr int kSignals[] = {SIGPIPE, SIGTERM, SIGINT, SIGUSR1, SIGCHLD};
    // Indexed by signal number; only the entries named in kSignals are filled and written back.
    struct sigaction fSaved[NSIG] = {};
    sigset_t fMask{};
    // A copy, because a later setlocale call may overwrite the string it returned earlier.
    std::string fLocale;
};

// What a library changes between the snapshot and Restore goes back, each
// kind of change once; a process left alone reports and restores nothing.
TEST_F(ProcessStateTest, RestorePutsBackWhatALibraryChanged)
{
    struct sigaction handler = Action(Handler);
    sigaction(SIGTERM, &handler, nullptr);
    struct sigaction defaults = Action(SIG_DFL);
    sigaction(SIGPIPE, &defaults, nullptr);
    sigaction(SIGINT, &defaults, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    const std::string locale = std::setlocale(LC_ALL, nullptr);

    const PlatformProcessState untouched;
    EXPECT_EQ(untouched.Differences(), "");
    EXPECT_EQ(untouched.Restore(), 0);

    const PlatformProcessState state;
    // What libdbus, SDL's events and SDL's keyboard would do.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction taken = Action(OtherHandler, SA_RESTART);
    sigaction(SIGINT, &taken, nullptr);
    // The handler stays the same and only sa_mask gains SIGUSR2, so comparing handler pointers
    // alone would miss this change.
    struct sigaction masked = Action(Handler);
    sigaddset(&masked.sa_mask, SIGUSR2);
    sigaction(SIGTERM, &masked, nullptr);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(state.Differences(), "SIGINT disposition\nSIGPIPE disposition\nSIGTERM "
                                   "disposition\nsignal mask\nlocale\n");
    // Five is three dispositions, the mask and the locale.
    EXPECT_EQ(state.Restore(), 5);
    EXPECT_EQ(HandlerOf(SIGPIPE), SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
    struct sigaction term = Action(SIG_DFL);
    sigaction(SIGTERM, nullptr, &term);
    EXPECT_EQ(term.sa_handler, Handler);
    EXPECT_EQ(sigismember(&term.sa_mask, SIGUSR2), 0);
    EXPECT_FALSE(Blocked(SIGUSR1));
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), locale);
    EXPECT_EQ(state.Differences(), "");
    EXPECT_EQ(state.Restore(), 0);
}

} // namespace
