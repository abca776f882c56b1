#pragma once

// What a user's disk can hold where a file is expected: a FIFO (an open for
// reading waits for a writer), a folder, or a device that reads without end
// (a link to /dev/zero). Readers must refuse each quickly; FinishesWithin
// bounds the attempt so that a reader that hangs fails its test instead of
// the suite.

#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace test_support
{

enum class HostileEntry { kFifo, kFolder, kDevice };

inline constexpr HostileEntry kHostileEntries[] = {HostileEntry::kFifo, HostileEntry::kFolder,
                                                   HostileEntry::kDevice};

inline char const* HostileEntryName(HostileEntry entry)
{
    switch (entry) {
    case HostileEntry::kFifo:
        return "a FIFO";
    case HostileEntry::kFolder:
        return "a folder";
    case HostileEntry::kDevice:
        return "a link to /dev/zero";
    }
    return "?";
}

// A word for file names.
inline char const* HostileEntryTag(HostileEntry entry)
{
    switch (entry) {
    case HostileEntry::kFifo:
        return "fifo";
    case HostileEntry::kFolder:
        return "folder";
    case HostileEntry::kDevice:
        return "device";
    }
    return "entry";
}

// Puts the entry at `path` (whose folder exists); false when it could not.
inline bool MakeHostileEntry(std::string const& path, HostileEntry entry)
{
    switch (entry) {
    case HostileEntry::kFifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case HostileEntry::kFolder:
        return ::mkdir(path.c_str(), 0700) == 0;
    case HostileEntry::kDevice:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    }
    return false;
}

// Runs `work` on a thread of its own and waits for it at most `limit`. When
// it takes longer, a writer opens and closes every FIFO of `fifos`, which
// releases a reader stuck waiting in open, and the call returns false. A
// reader that is still stuck after that (one reading a device without end)
// cannot be stopped from outside: the process ends with a message.
inline bool FinishesWithin(std::function<void()> work, std::vector<std::string> const& fifos = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) == std::future_status::ready) {
        runner.join();
        return true;
    }
    for (std::string const& fifo : fifos) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        runner.join();
        return false;
    }
    std::fprintf(stderr, "a reader is still stuck after %lld ms; ending the test program\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace test_support
