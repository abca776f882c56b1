#pragma once

// The threading rules that the headers state (which thread may touch what,
// under which lock) are checked where the code can tell, in the builds made
// to find faults: debug builds and the sanitizer builds, which define
// VAXO_CHECK_THREAD_RULES. A broken rule stops the program at once with the
// rule, what broke it, the thread's name and a stack, so that a test that
// reaches it fails where the rule was broken rather than later, where freed
// memory is touched, or never. Release builds check nothing and pay nothing.

#if !defined(NDEBUG) || defined(VAXO_CHECK_THREAD_RULES)
inline constexpr bool kCheckThreadRules = true;
#else
inline constexpr bool kCheckThreadRules = false;
#endif

// Reports a broken rule: `rule` names the rule ("the view lock"), `detail`
// what broke it (may be null). Aborts, unless a test has installed a handler
// (below), which then gets the report and the call returns, or the
// environment has VAXO_THREAD_RULES=report, for a survey: then every report
// is printed with its stack and the program goes on.
void p_thread_rule_broken(const char* rule, const char* detail, const char* file, int line);

// For tests of the checks themselves: a handler that takes the reports in
// place of the abort; null puts the abort back. Returns the previous one.
using ThreadRuleHandler = void (*)(const char* rule, const char* detail);
ThreadRuleHandler p_set_thread_rule_handler(ThreadRuleHandler handler);
