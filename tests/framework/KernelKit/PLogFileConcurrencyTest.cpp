/*
 * Lets eight threads write numbered lines to one log file, then reads the file back after all have
 * joined. Each line carries its thread, its index and a long run of the thread's own letter, so
 * mixed, torn, lost or repeated lines can be told apart.
 */
#include "framework/KernelKit/PLogFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Writers on several threads share the line buffer and the file: each line
// must come out whole, once.
TEST(PLogFileConcurrencyTest, LinesFromManyThreadsNeverInterleave)
{
    const test_support::TempFolder folder("vaxo-log");
    const std::string path = folder.At("threads.log");

    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++) {
        writers.emplace_back([t, &path] {
            const std::string body(600, char('a' + t));
            for (int i = 0; i < kLines; i++)
                (void)print_log_message_full(kLogToFile, path.c_str(), kLogMicroseconds, "%d-%d-%s",
                                             t, i, body.c_str());
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::ifstream file(path);
    std::set<std::string> seen;
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        count++;
        // "<microseconds> <thread>-<index>-<600 times the thread's letter>"
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string rest = line.substr(space + 1);
        // atoi stops at the first dash, so 3-17-ddd gives thread 3, whose letter is d.
        const int t = std::atoi(rest.c_str());
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        // The letters contain no dash, so the last one marks where the body starts.
        const size_t lastDash = rest.rfind('-');
        ASSERT_NE(lastDash, std::string::npos) << line;
        EXPECT_EQ(rest.substr(lastDash + 1), std::string(600, char('a' + t))) << line;
        seen.insert(rest.substr(0, lastDash));
    }
    EXPECT_EQ(count, kThreads * kLines);
    // The count alone would accept one line lost and another doubled; 800 different thread and
    // index pairs rule that out.
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

} // namespace
