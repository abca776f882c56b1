// vaxo-editor-cost: what the editor costs the host's whole process.
//
// The host (vaxo-host editor) plays the four-note chord of the main job in
// real time with the editor's view open, and the same run again without a
// view (--no-view: the same notes, the same run loop). Runs of the two kinds
// alternate, view first in odd pairs and last in even ones, so that whatever
// the machine does meanwhile touches both sides of a pair alike; the CPU
// ratio is the median of the pairs' ratios of process CPU time (user and
// system, from wait4 of the ended child, every thread included). Each kind's
// resident memory is the largest peak (ru_maxrss) of its runs. Then the
// editor sits open in silence: its CPU share of a core is read from
// /proc/<pid>/stat over a stretch of the run once it has settled, less the
// same stretch of a host without a view.
//
// It runs on DISPLAY, or on an Xvfb of its own (--xvfb, or when DISPLAY is
// unset); with its own server it also reports that server's CPU time per
// run, where an editor that draws in software and shows through X spends
// part of its cost. The plug-in's settings live in a temporary folder for
// the measurement (VAXO_DOCUMENTS_DIR), never the user's. A warm-up run with
// the view comes first (the first editor ever shows a welcome panel, and
// caches fill). The goals are reported, not enforced: the exit status is 0
// whenever the runs themselves succeeded, 77 when no X server could be had.

#include "tools/Support/OwnXvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kSkipped = 77;
// The goals the measurement is read against.
constexpr double kGoalCPURatio = 1.5;
constexpr double kGoalResidentMB = 40.0;
constexpr double kGoalIdlePercent = 1.0;
// An idle run settles this long after the view shows before it is read.
constexpr double kSettleSeconds = 2.0;
// A run that takes this much longer than asked is ended.
constexpr double kGraceSeconds = 60.0;

struct Options {
    std::string host = VAXO_HOST_PATH;
    std::string bundle = VAXO_BUNDLE_PATH;
    int pairs = 5;
    double seconds = 10.0;
    double idleSeconds = 10.0;
    bool ownDisplay = false;
};

const char* kUsage = "usage: vaxo-editor-cost [options]\n"
                     "  --pairs N          pairs of runs, with and without the view (default 5)\n"
                     "  --seconds S        length of each playing run (default 10)\n"
                     "  --idle-seconds S   length of the idle reading (default 10)\n"
                     "  --xvfb             run on an Xvfb of its own even where DISPLAY is set\n"
                     "  --host PATH        the vaxo-host to run (default: this build's)\n"
                     "  --bundle PATH      the bundle to load (default: this build's)\n";

bool ParseCount(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= low && parsed <= high))
        return false;
    value = parsed;
    return true;
}

int ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0;
        if (argument == "--xvfb") {
            options.ownDisplay = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (value == nullptr) {
            std::fprintf(stderr, "vaxo-editor-cost: %s needs a value\n%s", argument.c_str(),
                         kUsage);
            return -1;
        }
        i++;
        if (argument == "--pairs" && ParseCount(value, 1, 1000, number) &&
            double(int(number)) == number) {
            options.pairs = int(number);
        } else if (argument == "--seconds" && ParseCount(value, 0.5, 3600, number)) {
            options.seconds = number;
        } else if (argument == "--idle-seconds" && ParseCount(value, 0.5, 3600, number)) {
            options.idleSeconds = number;
        } else if (argument == "--host") {
            options.host = value;
        } else if (argument == "--bundle") {
            options.bundle = value;
        } else {
            std::fprintf(stderr, "vaxo-editor-cost: bad option %s %s\n%s", argument.c_str(), value,
                         kUsage);
            return -1;
        }
    }
    return 0;
}

// User and system time of a process so far, from /proc/<pid>/stat (its
// ended threads included); negative when it cannot be read.
double ProcessCPUSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return -1;
    // The command name may hold spaces and parentheses: the fields start
    // after the last ')'. utime and stime are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; index++) {
        if (index == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        else if (index == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(utime + stime) / double(ticks) : -1;
}

// --- one run of the host ----------------------------------------------------------------------

struct RunResult {
    bool ok = false;
    double cpuSeconds = 0;     // user + system of the whole process
    double residentMB = 0;     // its peak resident set
    double serverSeconds = -1; // the own X server's CPU time meanwhile (-1: not known)
    double idlePercent = -1;   // the idle reading, when asked for
    std::string output;
};

// Runs vaxo-host with `arguments` and reads its output. With `idleSeconds`
// > 0 the process's CPU time is read from the line starting with
// `settledAfter` plus the settling time, over idleSeconds.
RunResult RunHost(const Options& options, const std::vector<std::string>& arguments,
                  double runSeconds, pid_t server, double idleSeconds = 0,
                  const std::string& settledAfter = std::string())
{
    RunResult result;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    std::vector<std::string> all{options.host, "editor", "--bundle", options.bundle};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const double serverBefore = server > 0 ? ProcessCPUSeconds(server) : -1;
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, options.host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        result.output = std::string("cannot start ") + options.host + ": " + std::strerror(spawned);
        return result;
    }

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(runSeconds + kGraceSeconds));
    std::optional<Clock::time_point> settled, readFrom;
    double cpuFrom = 0;
    bool open = true;
    int status = 0;
    rusage usage{};
    bool ended = false;
    while (!ended) {
        if (open) {
            pollfd entry{ends[0], POLLIN, 0};
            if (poll(&entry, 1, 20) > 0) {
                char chunk[1024];
                const ssize_t got = read(ends[0], chunk, sizeof chunk);
                if (got <= 0)
                    open = false;
                else
                    result.output.append(chunk, size_t(got));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto now = Clock::now();
        if (idleSeconds > 0 && !settled && !settledAfter.empty() &&
            (result.output.rfind(settledAfter, 0) == 0 ||
             result.output.find("\n" + settledAfter) != std::string::npos))
            settled = now;
        if (settled && !readFrom &&
            now - *settled >= std::chrono::duration<double>(kSettleSeconds)) {
            readFrom = now;
            cpuFrom = ProcessCPUSeconds(child);
        }
        if (readFrom && result.idlePercent < 0 &&
            now - *readFrom >= std::chrono::duration<double>(idleSeconds)) {
            const double cpu = ProcessCPUSeconds(child);
            const double wall = std::chrono::duration<double>(now - *readFrom).count();
            if (cpu >= 0 && cpuFrom >= 0 && wall > 0)
                result.idlePercent = 100.0 * (cpu - cpuFrom) / wall;
        }
        const pid_t waited = wait4(child, &status, WNOHANG, &usage);
        if (waited == child) {
            ended = true;
        } else if (now > deadline) {
            kill(child, SIGKILL);
            (void)wait4(child, &status, 0, &usage);
            result.output += "\n(ended: it ran far longer than asked)\n";
            ended = true;
        }
    }
    // What is left in the pipe after the end.
    for (;;) {
        char chunk[1024];
        const ssize_t got = read(ends[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        result.output.append(chunk, size_t(got));
    }
    close(ends[0]);
    if (server > 0 && serverBefore >= 0) {
        const double serverAfter = ProcessCPUSeconds(server);
        if (serverAfter >= 0)
            result.serverSeconds = serverAfter - serverBefore;
    }
    result.cpuSeconds = double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec) +
                        double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
    result.residentMB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

std::string Seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The chord of the main job (C, E, G and the high C), sounding for the
// whole run, at the gain of the main job.
std::vector<std::string> Chord(double seconds)
{
    const std::string length = Seconds(seconds + 1.0);
    return {"60:0:" + length + ":90",
            "64:0:" + length + ":90",
            "67:0:" + length + ":90",
            "72:0:" + length + ":110",
            "--param",
            "Gain=25"};
}

bool Failed(const RunResult& run, const char* what)
{
    if (run.ok)
        return false;
    std::fprintf(stderr, "vaxo-editor-cost: the %s run failed:\n%s\n", what, run.output.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (ParseOptions(argc, argv, options) != 0)
        return 2;

    std::optional<OwnXvfb> server;
    const char* display = std::getenv("DISPLAY");
    if (options.ownDisplay || display == nullptr || *display == '\0') {
        server.emplace("1600x1200x24");
        if (server->Name().empty()) {
            std::fprintf(stderr, "vaxo-editor-cost: no X server (Xvfb did not start)\n");
            return kSkipped;
        }
        setenv("DISPLAY", server->Name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    const pid_t serverPid = server ? server->Pid() : -1;

    // The plug-in's settings for the measurement only.
    std::string documents = (std::filesystem::temp_directory_path() / "vaxo-cost-XXXXXX").string();
    if (mkdtemp(documents.data()) == nullptr) {
        std::fprintf(stderr, "vaxo-editor-cost: no temporary folder\n");
        return 1;
    }
    setenv("VAXO_DOCUMENTS_DIR", documents.c_str(), 1);
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeFolder{documents};

    std::printf("editor-cost: host %s\n", options.host.c_str());
    std::printf("editor-cost: bundle %s\n", options.bundle.c_str());
    std::printf("editor-cost: display %s%s\n", std::getenv("DISPLAY"),
                server ? " (an Xvfb of its own)" : "");
    std::printf("editor-cost: %d pairs of %s s with the chord playing, idle %s s\n", options.pairs,
                Seconds(options.seconds).c_str(), Seconds(options.idleSeconds).c_str());
    std::fflush(stdout);

    std::vector<std::string> withView = {"--seconds", Seconds(options.seconds)};
    const std::vector<std::string> chord = Chord(options.seconds);
    withView.insert(withView.end(), chord.begin(), chord.end());
    std::vector<std::string> withoutView = withView;
    withoutView.push_back("--no-view");

    // The warm-up: the welcome panel of a first editor, the caches.
    if (Failed(RunHost(options, {"--seconds", "1"}, 1.0, -1), "warm-up"))
        return 1;

    std::vector<double> ratios, viewServer, plainServer;
    double viewResident = 0, plainResident = 0;
    for (int pair = 0; pair < options.pairs; pair++) {
        RunResult view, plain;
        // View first in odd pairs, last in even ones.
        if (pair % 2 == 0) {
            view = RunHost(options, withView, options.seconds, serverPid);
            plain = RunHost(options, withoutView, options.seconds, serverPid);
        } else {
            plain = RunHost(options, withoutView, options.seconds, serverPid);
            view = RunHost(options, withView, options.seconds, serverPid);
        }
        if (Failed(view, "view") || Failed(plain, "no-view"))
            return 1;
        const double ratio = plain.cpuSeconds > 0 ? view.cpuSeconds / plain.cpuSeconds : 0;
        ratios.push_back(ratio);
        viewResident = std::max(viewResident, view.residentMB);
        plainResident = std::max(plainResident, plain.residentMB);
        if (view.serverSeconds >= 0 && plain.serverSeconds >= 0) {
            viewServer.push_back(view.serverSeconds);
            plainServer.push_back(plain.serverSeconds);
        }
        std::printf("pair %d: view %.3f s cpu, %.1f MB; no view %.3f s cpu, %.1f MB; ratio %.2f\n",
                    pair + 1, view.cpuSeconds, view.residentMB, plain.cpuSeconds, plain.residentMB,
                    ratio);
        std::fflush(stdout);
    }

    const std::string idleLength = Seconds(kSettleSeconds + options.idleSeconds + 2.0);
    const RunResult idleView =
        RunHost(options, {"--seconds", idleLength}, kSettleSeconds + options.idleSeconds + 2.0, -1,
                options.idleSeconds, "attached: ");
    const RunResult idlePlain =
        RunHost(options, {"--seconds", idleLength, "--no-view"},
                kSettleSeconds + options.idleSeconds + 2.0, -1, options.idleSeconds, "view: none");
    if (Failed(idleView, "idle view") || Failed(idlePlain, "idle no-view"))
        return 1;
    for (const RunResult* idle : {&idleView, &idlePlain}) {
        if (idle->idlePercent < 0) {
            std::fprintf(stderr, "vaxo-editor-cost: an idle run could not be read:\n%s\n",
                         idle->output.c_str());
            return 1;
        }
    }

    const double ratio = Median(ratios);
    const double editorResident = viewResident - plainResident;
    std::printf("cpu ratio: %.2f (median of %d pairs; goal at most %.1f)\n", ratio, options.pairs,
                kGoalCPURatio);
    std::printf("resident: view %.1f MB, no view %.1f MB, the editor's share %.1f MB (goal at "
                "most %.0f MB)\n",
                viewResident, plainResident, editorResident, kGoalResidentMB);
    const double idleShare = idleView.idlePercent - idlePlain.idlePercent;
    std::printf("idle: with the view %.2f %% of a core over %s s, without %.2f %%, the editor's "
                "share %.2f %% (goal under %.0f %%)\n",
                idleView.idlePercent, Seconds(options.idleSeconds).c_str(), idlePlain.idlePercent,
                idleShare, kGoalIdlePercent);
    if (!viewServer.empty())
        std::printf("x server: %.3f s cpu per run with the view, %.3f s without (medians)\n",
                    Median(viewServer), Median(plainServer));
    std::printf("goals: cpu ratio %s, resident %s, idle %s\n",
                ratio <= kGoalCPURatio ? "met" : "missed",
                editorResident <= kGoalResidentMB ? "met" : "missed",
                idleShare < kGoalIdlePercent ? "met" : "missed");
    return 0;
}
