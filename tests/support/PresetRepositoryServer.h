#pragma once

// The preset repository server (tools/PresetRepository) run for a test: on
// 127.0.0.1 at a port the system picks, with a store folder of the test's
// choosing. Stop (or the destructor) ends it with SIGTERM and waits for it;
// nothing is left running.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{

// The server's path: $VAXO_PRESET_REPOSITORY (the copy in the build folder,
// set for every test by the build), else the one in the source tree.
inline std::string PresetRepositoryPath()
{
    const char* path = std::getenv("VAXO_PRESET_REPOSITORY");
    if (path != nullptr && path[0] != '\0')
        return path;
    return std::string(VAXO_SOURCE_DIR) + "/tools/PresetRepository/vaxo-preset-repository";
}

class PresetRepositoryServer
{
public:
    PresetRepositoryServer() = default;
    ~PresetRepositoryServer() { (void)Stop(); }
    PresetRepositoryServer(const PresetRepositoryServer&) = delete;
    PresetRepositoryServer& operator=(const PresetRepositoryServer&) = delete;

    // Starts the server on `store` with further options, its log going to
    // `logPath`; true once it reported its port (Port()).
    bool Start(const std::string& store, const std::string& logPath,
               const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = {
            PresetRepositoryPath(), "--store", store, "--host", "127.0.0.1", "--port", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        int output[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0)
            return false;
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        fPid = fork();
        if (fPid == 0) {
            dup2(output[1], STDOUT_FILENO);
            if (log >= 0)
                dup2(log, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(output[1]);
        if (log >= 0)
            close(log);
        if (fPid < 0) {
            close(output[0]);
            return false;
        }

        // "listening on http://127.0.0.1:PORT"
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{output[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t count = read(output[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(count));
        }
        close(output[0]);
        const std::string prefix = "listening on http://127.0.0.1:";
        if (line.compare(0, prefix.size(), prefix) != 0)
            return false;
        fPort = std::atoi(line.c_str() + prefix.size());
        return fPort > 0;
    }

    int Port() const { return fPort; }
    bool Running() const { return fPid > 0; }

    // Ends the server: SIGTERM, then SIGKILL when it has not ended within
    // ten seconds. Its exit status, -1 when it did not exit by itself (or
    // was not running).
    int Stop()
    {
        if (fPid <= 0)
            return -1;
        kill(fPid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((ended = waitpid(fPid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            kill(fPid, SIGKILL);
            (void)waitpid(fPid, &status, 0);
            status = -1;
        }
        fPid = -1;
        fPort = 0;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t fPid = -1;
    int fPort = 0;
};

} // namespace test_support
