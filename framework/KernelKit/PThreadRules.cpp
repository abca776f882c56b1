/*
 * Delivers the report of a broken threading rule, either to an installed handler or to stderr with
 * a stack, after which the process aborts unless the environment asks for reports only. The
 * handler is one atomic pointer shared by all threads, so it can be swapped while another thread
 * reports.
 */
#include "framework/KernelKit/PThreadRules.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VAXO_SANITIZER_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(undefined_behavior_sanitizer)
#define VAXO_SANITIZER_STACKS 1
#endif
#endif
#ifdef VAXO_SANITIZER_STACKS
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{

std::atomic<ThreadRuleHandler> sHandler{nullptr};

} // namespace

void p_thread_rule_broken(const char* rule, const char* detail, const char* file, int line)
{
    // Loaded once, so the test and the call use the same pointer. A handler just replaced may
    // therefore still be called by a thread that loaded it earlier.
    if (ThreadRuleHandler handler = sHandler.load(std::memory_order_acquire)) {
        handler(rule, detail);
        return;
    }
    char name[32] = "?";
    (void)pthread_getname_np(pthread_self(), name, sizeof name);
    char report[512];
    // Cuts a long report to 511 characters and a terminating null.
    std::snprintf(report, sizeof report, "thread rule broken: %s (%s) at %s:%d on thread \"%s\"",
                  rule != nullptr ? rule : "?", detail != nullptr ? detail : "", file, line, name);
    std::fprintf(stderr, "%s\n", report);
    std::fflush(stderr);
#ifdef VAXO_SANITIZER_STACKS
    // Where the sanitizer's reports go to a file (log_path), this one goes
    // there too, beside its stack.
    __sanitizer_report_error_summary(report);
#endif
    // VAXO_THREAD_RULES=report: every broken rule is reported and the
    // program goes on, for a survey of a whole test run.
    static const bool reportOnly = [] {
        // Read once, at the first report that gets here; later changes to the environment have no
        // effect.
        const char* mode = std::getenv("VAXO_THREAD_RULES");
        return mode != nullptr && std::strcmp(mode, "report") == 0;
    }();
#ifdef VAXO_SANITIZER_STACKS
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
    if (!reportOnly)
        std::abort();
}

ThreadRuleHandler p_set_thread_rule_handler(ThreadRuleHandler handler)
{
    return sHandler.exchange(handler, std::memory_order_acq_rel);
}
