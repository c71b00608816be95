// Frame rate of the CPU build of pixelwell against the reference program, alternately under one X server.
// usage: frame_rate <pixelwell-cpu> <reference> [runs] [seconds]
// Each run is pixelwell-cpu, the reference, and the reference without its fill and copy (the display path alone).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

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
    // For pixelwell-cpu, from the CPU runtime's counters: milliseconds a frame inside each call.
    double launch_ms = 0;
    double synchronize_ms = 0;
    double copy_ms = 0;
};

// Runs the program until `seconds` after its window appeared, then asks it to close; frames per second shown.
Run run(const std::string &path, const std::vector<std::string> &args, const char *title, bool from_stats,
        double seconds)
{
    const std::string scratch = "/tmp/pixelwell-bench-" + std::to_string(getpid());
    const std::string stats = scratch + ".stats";
    std::vector<std::string> env;
    if (from_stats)
        env.push_back("CPU_RUNTIME_STATS=" + stats);
    Process p = start(path, env, scratch + ".out", scratch + ".err", args);
    if (p.pid < 0)
    {
        std::fprintf(stderr, "%s\n", p.error.c_str());
        std::exit(1);
    }
    XDisplay x;
    const Window w = wait_for_window(x.d, title, std::chrono::seconds(20));
    if (w == 0)
    {
        std::fprintf(stderr, "no window from %s\n", path.c_str());
        std::exit(1);
    }
    const auto shown = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    send_close_request(x.d, w);
    const double elapsed = std::chrono::duration<double>(Clock::now() - shown).count();
    if (!wait_for_exit(p, std::chrono::seconds(20)) || !p.exited())
    {
        std::fprintf(stderr, "%s did not end on the close request\n", path.c_str());
        std::exit(1);
    }
    Run r;
    unsigned long long frames = 0;
    if (from_stats)
    {
        std::map<std::string, unsigned long long> counts = read_stats(stats);
        frames = counts["launches"];
        if (frames > 0)
        {
            r.launch_ms = double(counts["launch_ns"]) / 1e6 / double(frames);
            r.synchronize_ms = double(counts["synchronize_ns"]) / 1e6 / double(frames);
            r.copy_ms = double(counts["memcpy_ns"]) / 1e6 / double(frames);
        }
    }
    else
        std::sscanf(p.out().c_str(), "frames %llu", &frames);
    std::remove(stats.c_str());
    std::remove(p.out_path.c_str());
    std::remove(p.err_path.c_str());
    r.fps = double(frames) / elapsed;
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <pixelwell-cpu> <reference> [runs] [seconds]\n", argv[0]);
        return 2;
    }
    const std::string pixelwell = argv[1];
    const std::string reference = argv[2];
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 5.0;

    std::vector<double> a, b, ratios, display, display_ratios, launch, synchronize, copy;
    for (int i = 0; i < pairs; ++i)
    {
        const Run p = run(pixelwell, {}, "cuda wumplafrax", true, seconds);
        const Run r = run(reference, {}, "pixelwell reference", false, seconds);
        const Run d = run(reference, {"--display-only"}, "pixelwell reference", false, seconds);
        a.push_back(p.fps);
        b.push_back(r.fps);
        display.push_back(d.fps);
        ratios.push_back(p.fps / r.fps);
        display_ratios.push_back(p.fps / d.fps);
        launch.push_back(p.launch_ms);
        synchronize.push_back(p.synchronize_ms);
        copy.push_back(p.copy_ms);
        std::fprintf(stderr, "frame_rate: run %d: pixelwell-cpu %.1f fps, reference %.1f fps, display path %.1f fps\n",
                     i + 1, p.fps, r.fps, d.fps);
    }

    std::printf("frame_rate pixelwell_cpu_fps_median %.1f\n", median(a));
    std::printf("frame_rate reference_fps_median %.1f\n", median(b));
    std::printf("frame_rate display_path_fps_median %.1f (reference without the fill and the copy)\n",
                median(display));
    std::printf("frame_rate ratio_median %.3f (pixelwell-cpu / reference, %d runs of %.0f s)\n", median(ratios), pairs,
                seconds);
    std::printf("frame_rate display_ratio_median %.3f (pixelwell-cpu / display path)\n", median(display_ratios));
    // Where pixelwell-cpu's frame goes, in milliseconds: the display path as the reference measures it, the time
    // inside the runtime's calls as the runtime measures it, and what is left.
    const double frame = 1000 / median(a);
    const double shown = 1000 / median(display);
    const double rest = frame - shown - median(launch) - median(synchronize) - median(copy);
    std::printf("frame_rate frame_ms %.3f = display path %.3f + launch %.3f + synchronize %.3f + copy %.3f"
                " + rest %.3f\n",
                frame, shown, median(launch), median(synchronize), median(copy), rest);
    return 0;
}
