// vaxo-editor-cost, briefly, on an Xvfb of its own: it runs the host with
// and without the view and prints its figures. The figures themselves are
// not judged here (no timing in tests); the measurement is read by people.

#include "tests/support/RunShell.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#if defined(VAXO_EDITOR_COST_PATH)

TEST(EditorCostTool, RunsBrieflyAndPrintsItsFigures)
{
    std::string output;
    const int status = test_support::RunShell(
        VAXO_EDITOR_COST_PATH " --xvfb --pairs 1 --seconds 1 --idle-seconds 1 2>&1", &output);
    if (status == 77)
        GTEST_SKIP() << "no X server: " << output;
    ASSERT_EQ(status, 0) << output;
    const char* kFigures[] = {
        R"(pair 1: view [0-9.]+ s cpu, [0-9.]+ MB; no view [0-9.]+ s cpu, [0-9.]+ MB; ratio [0-9.]+)",
        R"(cpu ratio: [0-9.]+ \(median of 1 pairs; goal at most 1\.5\))",
        R"(resident: view [0-9.]+ MB, no view [0-9.]+ MB, the editor's share -?[0-9.]+ MB)",
        R"(idle: with the view [0-9.]+ % of a core over 1 s, without [0-9.]+ %)",
        R"(x server: [0-9.]+ s cpu per run with the view, [0-9.]+ s without)",
        R"(goals: cpu ratio (met|missed), resident (met|missed), idle (met|missed))",
    };
    for (const char* figure : kFigures)
        EXPECT_TRUE(std::regex_search(output, std::regex(figure))) << figure << "\n" << output;
}

#endif
