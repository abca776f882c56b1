#pragma once

// Test helpers that read a thread's scheduling through the system's own calls
// and take away privileges (to raise it, to read any file), so the refused
// paths run even when the tests run as root.

#include <cstdint>
#include <initializer_list>
#include <thread>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support
{

struct ThreadScheduling {
    int policy = -1;
    int priority = -1;
    int nice = 0;
};

// Of the calling thread.
inline ThreadScheduling CurrentScheduling()
{
    ThreadScheduling result;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &result.policy, &param) == 0)
        result.priority = param.sched_priority;
    result.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return result;
}

// Capabilities are per thread on Linux and threads inherit them from their
// creator. Clears the capabilities from the calling thread's effective set;
// true when the thread no longer has them.
inline bool DropCapabilitiesOfCurrentThread(std::initializer_list<int> capabilities)
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    bool held = false;
    for (const int capability : capabilities) {
        const std::uint32_t bit = 1u << (capability % 32);
        held = held || (data[capability / 32].effective & bit) != 0;
        data[capability / 32].effective &= ~bit;
    }
    return !held || syscall(SYS_capset, &header, data) == 0;
}

// Without CAP_SYS_NICE, priority raises are refused.
inline bool DropNicePrivilegeOfCurrentThread()
{
    return DropCapabilitiesOfCurrentThread({CAP_SYS_NICE});
}

// The real-time priority an unprivileged thread may still take (0: none).
inline int RealTimePriorityLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? 99 : static_cast<int>(limit.rlim_cur);
}

// Without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, file permissions hold
// for the thread even as root (and for the threads it creates).
inline bool DropFileAccessPrivilegesOfCurrentThread()
{
    return DropCapabilitiesOfCurrentThread({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
}

// Runs `work` on a thread of its own without those privileges and waits for
// it; false (and `work` not run) when they could not be dropped.
template <typename Work> bool RunWithoutFileAccessPrivileges(Work&& work)
{
    bool dropped = false;
    std::thread thread([&] {
        dropped = DropFileAccessPrivilegesOfCurrentThread();
        if (dropped)
            work();
    });
    thread.join();
    return dropped;
}

} // namespace test_support
