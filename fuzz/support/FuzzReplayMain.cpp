// A driver for the fuzz targets without libFuzzer: the test build links each
// target with it and runs it under AddressSanitizer and
// UndefinedBehaviorSanitizer. It feeds the target the empty input, every seed
// of the folders and files it is given, then mutants of the seeds (bytes
// flipped, set to edge values, inserted, erased, repeated; inputs cut short)
// drawn from a fixed random sequence, so that a run repeats exactly, until a
// count or a time budget is reached. scripts/fuzz.sh does the real fuzzing.
//
// When the target fails, the input that failed is written to
// fuzz-replay-failure in the working folder and its origin is printed.
//
// Usage: <target> [--mutants N] [--seconds S] PATH...

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{

constexpr std::size_t kMaxInput = 1 << 20;

struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The input being run and a description of it, kept for the failure report.
const std::vector<std::uint8_t>* sCurrent = nullptr;
char sOrigin[512] = "";

void WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0)
            return;
        bytes += written;
        size -= std::size_t(written);
    }
}

// Async-signal-safe: called from a signal handler or the sanitizer's death
// callback.
void ReportFailure()
{
    static const char kHeader[] = "fuzz replay: the target failed on ";
    WriteAll(2, kHeader, sizeof(kHeader) - 1);
    WriteAll(2, sOrigin, strlen(sOrigin));
    static const char kTail[] = "; the input is in fuzz-replay-failure\n";
    WriteAll(2, kTail, sizeof(kTail) - 1);
    if (sCurrent == nullptr)
        return;
    const int fd = open("fuzz-replay-failure", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, sCurrent->data(), sCurrent->size());
    close(fd);
}

void OnSignal(int signal)
{
    ReportFailure();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Run(const std::vector<std::uint8_t>& input, const std::string& origin)
{
    sCurrent = &input;
    std::snprintf(sOrigin, sizeof(sOrigin), "%s", origin.c_str());
    (void)LLVMFuzzerTestOneInput(input.data(), input.size());
    sCurrent = nullptr;
}

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes->size() > kMaxInput)
        bytes->resize(kMaxInput);
    return true;
}

// xorshift64*: a fixed sequence, the same on every run.
class Random
{
public:
    explicit Random(std::uint64_t seed) : fState(seed != 0 ? seed : 1) {}
    std::uint64_t Next()
    {
        fState ^= fState >> 12;
        fState ^= fState << 25;
        fState ^= fState >> 27;
        return fState * 2685821657736338717ull;
    }
    std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : std::size_t(Next() % bound); }

private:
    std::uint64_t fState;
};

void Mutate(std::vector<std::uint8_t>& bytes, Random& random)
{
    static const std::uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    const int steps = 1 + int(random.Below(4));
    for (int step = 0; step < steps; step++) {
        const std::size_t size = bytes.size();
        switch (random.Below(7)) {
        case 0: // flip a bit
            if (size > 0)
                bytes[random.Below(size)] ^= std::uint8_t(1u << random.Below(8));
            break;
        case 1: // an edge value
            if (size > 0)
                bytes[random.Below(size)] = kEdges[random.Below(sizeof(kEdges))];
            break;
        case 2: // a random byte
            if (size > 0)
                bytes[random.Below(size)] = std::uint8_t(random.Next());
            break;
        case 3: // cut short
            bytes.resize(random.Below(size + 1));
            break;
        case 4: { // insert up to 16 random bytes
            const std::size_t count = 1 + random.Below(16);
            const std::size_t at = random.Below(size + 1);
            std::vector<std::uint8_t> inserted(count);
            for (std::uint8_t& b : inserted)
                b = std::uint8_t(random.Next());
            bytes.insert(bytes.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
            break;
        }
        case 5: { // erase a range
            if (size == 0)
                break;
            const std::size_t at = random.Below(size);
            const std::size_t count = 1 + random.Below(std::min<std::size_t>(size - at, 64));
            bytes.erase(bytes.begin() + std::ptrdiff_t(at),
                        bytes.begin() + std::ptrdiff_t(at + count));
            break;
        }
        default: { // repeat a range
            if (size == 0 || size >= kMaxInput)
                break;
            const std::size_t at = random.Below(size);
            const std::size_t count = 1 + random.Below(std::min<std::size_t>(size - at, 64));
            const std::vector<std::uint8_t> copy(bytes.begin() + std::ptrdiff_t(at),
                                                 bytes.begin() + std::ptrdiff_t(at + count));
            bytes.insert(bytes.begin() + std::ptrdiff_t(random.Below(size + 1)), copy.begin(),
                         copy.end());
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    long mutants = 3000;
    double seconds = 3.0;
    std::vector<Seed> seeds;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument == "--mutants" && i + 1 < argc) {
            mutants = std::max(0L, std::strtol(argv[++i], nullptr, 10));
            continue;
        }
        if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.0, std::strtod(argv[++i], nullptr));
            continue;
        }
        std::error_code error;
        const std::filesystem::path path(argument);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file(error))
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        for (const auto& file : files) {
            Seed seed{file.string(), {}};
            if (!ReadFile(file, &seed.bytes)) {
                std::fprintf(stderr, "fuzz replay: cannot read %s\n", seed.name.c_str());
                return 2;
            }
            seeds.push_back(std::move(seed));
        }
    }

    signal(SIGABRT, OnSignal);
    signal(SIGSEGV, OnSignal);
    signal(SIGFPE, OnSignal);
    signal(SIGILL, OnSignal);
    signal(SIGBUS, OnSignal);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(ReportFailure);

    Run({}, "the empty input");
    for (const Seed& seed : seeds)
        Run(seed.bytes, "seed " + seed.name);

    long done = 0;
    if (!seeds.empty()) {
        const auto start = std::chrono::steady_clock::now();
        Random random(0x9E3779B97F4A7C15ull);
        for (; done < mutants; done++) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                seconds)
                break;
            const Seed& seed = seeds[std::size_t(done) % seeds.size()];
            std::vector<std::uint8_t> input = seed.bytes;
            Mutate(input, random);
            Run(input, "mutant " + std::to_string(done) + " of seed " + seed.name);
        }
    }
    std::printf("fuzz replay: %zu seeds and %ld mutants ran\n", seeds.size(), done);
    return 0;
}
