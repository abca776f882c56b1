#pragma once

// Test helpers that read a thread's scheduling through the system's own calls
// and take away privileges (to raise it, to read any file), so the refused
// paths run even when the tests run as root.

#include <cstdint>
#include <initializer_list>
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
// creator. Clears CAP_SYS_NICE from the calling thread's effective set; true
// when the thread no longer has it.
inline bool DropNicePrivilegeOfCurrentThread()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned word = CAP_SYS_NICE / 32;
    const std::uint32_t bit = 1u << (CAP_SYS_NICE % 32);
    if ((data[word].effective & bit) == 0)
        return true;
    data[word].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

// The real-time priority an unprivileged thread may still take (0: none).
inline int RealTimePriorityLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? 99 : static_cast<int>(limit.rlim_cur);
}

// Clears CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the calling thread's
// effective set, so that file permissions hold for it even as root (and for
// the threads it creates). True when the thread no longer has them.
inline bool DropFileAccessPrivilegesOfCurrentThread()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace test_support
