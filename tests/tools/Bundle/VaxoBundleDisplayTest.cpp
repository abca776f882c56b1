// A host that scans or loads plug-ins without showing them (a headless
// render, a plug-in scanner, a machine without a display) creates the
// plug-in and its controller and sets them up: that must open nothing on a
// display. The bundle's SDL and X11 are asked nothing here: what the
// process holds open (/proc/self/fd) shows any connection to an X server,
// a Wayland compositor or a graphics device.

#include "tests/support/ScopedEnv.h"
#include "tools/Support/OwnXvfb.h"
#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/PluginInstance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace
{

// The sockets and device nodes the process holds open, as "fd target".
std::set<std::string> DisplayCapableHandles()
{
    std::set<std::string> handles;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        // The listing's own descriptor is gone by the time it is read.
        if (linkError)
            continue;
        if (target.rfind("socket:", 0) == 0 || target.rfind("/dev/", 0) == 0)
            handles.insert(entry.path().filename().string() + " " + target);
    }
    return handles;
}

std::string NewHandles(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::string added;
    for (const std::string& handle : after)
        if (before.count(handle) == 0)
            added += handle + "\n";
    return added;
}

// Creates the plug-in and its controller through the bundle and sets them
// up; the handles opened meanwhile that are still open afterwards.
std::string HandlesOpenedByCreatingThePlugin()
{
    const std::set<std::string> before = DisplayCapableHandles();
    HostSession session;
    std::string error;
    if (session.Open(VAXO_BUNDLE_PATH, error) != 0) {
        ADD_FAILURE() << error;
        return {};
    }
    EXPECT_NE(session.Instance().Controller(), nullptr);
    EXPECT_EQ(session.Instance().SetUp(48000.0, 256, vst3::kRealtime, error), 0) << error;
    std::string opened = NewHandles(before, DisplayCapableHandles());
    session.Instance().Stop();
    return opened;
}

} // namespace

TEST(VaxoBundleDisplayTest, CreatingThePluginWithoutADisplayOpensNothing)
{
    test_support::ScopedEnv display("DISPLAY", nullptr);
    test_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(HandlesOpenedByCreatingThePlugin(), "");
}

TEST(VaxoBundleDisplayTest, CreatingThePluginBesideAnXServerLeavesItAlone)
{
    OwnXvfb server;
    if (server.Name().empty())
        GTEST_SKIP() << "no Xvfb could be started";
    test_support::ScopedEnv display("DISPLAY", server.Name().c_str());
    test_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(HandlesOpenedByCreatingThePlugin(), "");

    // The probe sees a connection where there is one: a client's socket to
    // the same server, as Xlib opens it.
    const std::set<std::string> before = DisplayCapableHandles();
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = server.SocketPath();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_NE(NewHandles(before, DisplayCapableHandles()), "");
    close(client);
}
