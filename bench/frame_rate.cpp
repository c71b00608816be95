// Frame rate and CPU time a frame of the CPU build of pixelwell against the reference program, alternately under one
// X server.
// usage: frame_rate <reference> <runs> <seconds> <pixelwell-cpu> [<another pixelwell-cpu> ...]
// Each run is the reference, the reference without its fill and copy (the display path alone), and each build of
// pixelwell-cpu given, so that builds can be set side by side in one run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "expected/program.h"
#include "harness/program_runner.h"

using namespace harness;

namespace
{

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run
{
    double fps = 0;
    double cpu_ms = 0;      // CPU time a frame, the whole process
    double workers_ms = 0;  // of it, the CPU runtime's pool's workers'
    // For pixelwell-cpu, from the CPU runtime's counters: milliseconds a frame inside each call.
    double launch_ms = 0;
    double synchronize_ms = 0;
    double copy_ms = 0;
};

// Runs the program until `seconds` after its window appeared, then asks it to close; frames per second shown.
// A failure ends the benchmark (main catches it), its scratch folder removed.
Run run(const Scratch &scratch, const std::string &path, const std::vector<std::string> &args, const char *title,
        bool from_stats, double seconds)
{
    const std::string stats = scratch.file("stats");
    std::vector<std::string> env;
    if (from_stats)
        env.push_back("CPU_RUNTIME_STATS=" + stats);
    XDisplay x(std::chrono::seconds(5));
    Shown started = start_and_wait_for_window(x.d, title, std::chrono::seconds(20), path, env, scratch.file("out"),
                                              scratch.file("err"), args);
    Process &p = started.process;
    const Window w = started.window;
    if (w == 0)
        throw std::runtime_error(started.why);
    const auto shown = Clock::now();
    const double cpu_start = cpu_seconds(p.pid);
    const double workers_start = threads_named(p.pid, cpu_runtime::pool_thread_name).cpu_seconds;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpu_seconds(p.pid) - cpu_start;
    const double workers = threads_named(p.pid, cpu_runtime::pool_thread_name).cpu_seconds - workers_start;
    send_close_request(x.d, w);
    const double elapsed = std::chrono::duration<double>(Clock::now() - shown).count();
    if (const std::string how = ended_with(p, std::chrono::seconds(20), 0); !how.empty())
        throw std::runtime_error(path + " on the close request: " + how);
    Run r;
    unsigned long long frames = 0;
    if (from_stats)
    {
        const cpu_runtime::StatsValues counts = read_stats(stats);
        frames = counts.launches / expected::launches_per_frame;
        if (frames > 0)
        {
            r.launch_ms = double(counts.launch_ns) / 1e6 / double(frames);
            r.synchronize_ms = double(counts.synchronize_ns) / 1e6 / double(frames);
            r.copy_ms = double(counts.memcpy_ns) / 1e6 / double(frames);
        }
    }
    else
        std::sscanf(p.out().c_str(), "frames %llu", &frames);
    r.fps = double(frames) / elapsed;
    r.cpu_ms = r.fps > 0 && cpu >= 0 ? cpu * 1000 / (r.fps * seconds) : 0;
    r.workers_ms = r.fps > 0 && workers >= 0 ? workers * 1000 / (r.fps * seconds) : 0;
    return r;
}

struct Series
{
    std::vector<double> fps, cpu_ms, workers_ms, ratio, display_ratio, cpu_ratio, launch, synchronize, copy;
};

int measure(int argc, char **argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: %s <reference> <runs> <seconds> <pixelwell-cpu> [<another pixelwell-cpu> ...]\n",
                     argv[0]);
        return 2;
    }
    const std::string reference = argv[1];
    const int pairs = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::vector<std::string> builds(argv + 4, argv + argc);

    const Scratch scratch("pixelwell-bench");
    Series ref, display;
    std::vector<Series> of(builds.size());
    for (int i = 0; i < pairs; ++i)
    {
        const Run r = run(scratch, reference, {}, "pixelwell reference", false, seconds);
        const Run d = run(scratch, reference, {"--display-only"}, "pixelwell reference", false, seconds);
        ref.fps.push_back(r.fps);
        ref.cpu_ms.push_back(r.cpu_ms);
        display.fps.push_back(d.fps);
        display.cpu_ms.push_back(d.cpu_ms);
        std::fprintf(stderr, "frame_rate: run %d: reference %.1f fps %.3f CPU ms a frame, display path %.1f fps %.3f\n",
                     i + 1, r.fps, r.cpu_ms, d.fps, d.cpu_ms);
        for (size_t b = 0; b < builds.size(); ++b)
        {
            const Run p = run(scratch, builds[b], {}, expected::window_title, true, seconds);
            Series &s = of[b];
            s.fps.push_back(p.fps);
            s.cpu_ms.push_back(p.cpu_ms);
            s.workers_ms.push_back(p.workers_ms);
            s.ratio.push_back(p.fps / r.fps);
            s.display_ratio.push_back(p.fps / d.fps);
            s.cpu_ratio.push_back(p.cpu_ms / r.cpu_ms);
            s.launch.push_back(p.launch_ms);
            s.synchronize.push_back(p.synchronize_ms);
            s.copy.push_back(p.copy_ms);
            std::fprintf(stderr,
                         "frame_rate: run %d: %s %.1f fps %.3f CPU ms a frame, %.3f of them the pool's workers\n",
                         i + 1, builds[b].c_str(), p.fps, p.cpu_ms, p.workers_ms);
        }
    }

    std::printf("frame_rate reference_fps_median %.1f, cpu_ms_a_frame %.3f\n", median(ref.fps), median(ref.cpu_ms));
    std::printf("frame_rate display_path_fps_median %.1f, cpu_ms_a_frame %.3f (reference without the fill and the"
                " copy)\n",
                median(display.fps), median(display.cpu_ms));
    for (size_t b = 0; b < builds.size(); ++b)
    {
        const Series &s = of[b];
        const char *name = builds.size() == 1 ? "pixelwell_cpu" : builds[b].c_str();
        std::printf("frame_rate %s fps_median %.1f, cpu_ms_a_frame %.3f\n", name, median(s.fps), median(s.cpu_ms));
        std::printf("frame_rate %s ratio_median %.3f (pixelwell-cpu / reference, %d runs of %.0f s)\n", name,
                    median(s.ratio), pairs, seconds);
        std::printf("frame_rate %s display_ratio_median %.3f (pixelwell-cpu / display path)\n", name,
                    median(s.display_ratio));
        std::printf("frame_rate %s cpu_ratio_median %.3f (CPU time a frame, pixelwell-cpu / reference; %.1f CPUs busy"
                    " against %.1f)\n",
                    name, median(s.cpu_ratio), median(s.cpu_ms) * median(s.fps) / 1000,
                    median(ref.cpu_ms) * median(ref.fps) / 1000);
        std::printf("frame_rate %s workers_cpu_ms_a_frame %.3f (of the CPU time a frame, the pool's workers')\n", name,
                    median(s.workers_ms));
        // Where pixelwell-cpu's frame goes, in milliseconds: the display path as the reference measures it, the
        // time inside the runtime's calls as the runtime measures it, and what is left.
        const double frame = 1000 / median(s.fps);
        const double shown = 1000 / median(display.fps);
        const double rest = frame - shown - median(s.launch) - median(s.synchronize) - median(s.copy);
        std::printf("frame_rate %s frame_ms %.3f = display path %.3f + launch %.3f + synchronize %.3f + copy %.3f"
                    " + rest %.3f\n",
                    name, frame, shown, median(s.launch), median(s.synchronize), median(s.copy), rest);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return run_benchmark("frame_rate", measure, argc, argv);
}
