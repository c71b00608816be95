// Memory over a long run of the CPU build: resident set after the first 100 frames and at the last, and the
// CPU runtime's device-memory counters at exit.
// usage: soak <pixelwell-cpu> [frames]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench_main.h"
#include "expected/program.h"
#include "harness/program_runner.h"

using namespace harness;

namespace
{

// Scans the process's status file for its VmRSS line and gives that figure in kB; -1 means the
// file could not be read or has no such line.
long resident_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The prefix is 6 characters long, and atol skips the blanks after it and stops at the unit,
    // so "VmRSS:   5120 kB" gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Waits until the trace shows at least this many launches, then reads the resident set at once.
long resident_after(Process &p, const std::string &trace, size_t frames)
{
    while (launches_in(trace) < frames)
    {
        // Checked on each pass, since a program that has ended adds no more launches and the wait
        // has no time limit of its own.
        if (has_ended(p))
            throw std::runtime_error("pixelwell-cpu ended early: " + p.out());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return resident_kb(p.pid);
}

int soak(int argc, char **argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <pixelwell-cpu> [frames]\n", argv[0]);
        return 2;
    }
    const size_t frames = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5000;
    // Declared before the process, so it is destroyed after it on every return and exception, and
    // the folder outlasts the program writing there.
    const Scratch scratch("pixelwell-soak");
    const std::string trace = scratch.file("trace");
    const std::string stats = scratch.file("stats");

    XDisplay x(std::chrono::seconds(5));
    Shown started = start_and_wait_for_window(x.d, expected::window_title, std::chrono::seconds(20), argv[1],
                                              {"CPU_RUNTIME_TRACE=" + trace, "CPU_RUNTIME_STATS=" + stats},
                                              scratch.file("out"), scratch.file("err"));
    Process &p = started.process;
    const Window w = started.window;
    if (w == 0)
    {
        std::fprintf(stderr, "%s\n", started.why.c_str());
        return 1;
    }
    const long early = resident_after(p, trace, 100);
    // The same trace serves both waits, so a frame count of 100 or less is already met here and
    // the second reading follows at once.
    const long late = resident_after(p, trace, frames);
    send_close_request(x.d, w);
    if (const std::string how = ended_with(p, std::chrono::seconds(20), 0); !how.empty())
    {
        std::fprintf(stderr, "pixelwell-cpu on the close request: %s\n", how.c_str());
        return 1;
    }
    // Read only after the program has ended, because the runtime writes its counters at exit.
    const cpu_runtime::StatsValues counts = read_stats(stats);
    // Growth is late minus early: 50000 kB then 50120 kB prints 120, and a shrinking resident set
    // prints a negative number.
    std::printf("soak rss_growth_kb %ld (VmRSS %ld kB after 100 frames, %ld kB after %zu)\n", late - early, early, late,
                frames);
    std::printf("soak device_allocations %llu\n", static_cast<unsigned long long>(counts.device_allocations));
    std::printf("soak device_bytes_peak %llu\n", static_cast<unsigned long long>(counts.device_bytes_peak));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return run_benchmark("soak", soak, argc, argv);
}
