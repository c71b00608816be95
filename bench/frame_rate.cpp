// Frame rate of the CPU build of pixelwell against the reference program, alternately under one X server.
// usage: frame_rate <pixelwell-cpu> <reference> [pairs] [seconds]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Runs the program until `seconds` after its window appeared, then asks it to close; frames per second shown.
double frames_per_second(const std::string &path, const std::vector<std::string> &args, const char *title,
                         bool from_stats, double seconds)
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
    unsigned long long frames = 0;
    if (from_stats)
        frames = read_stats(stats)["launches"];
    else
        std::sscanf(p.out().c_str(), "frames %llu", &frames);
    std::remove(stats.c_str());
    std::remove(p.out_path.c_str());
    std::remove(p.err_path.c_str());
    return double(frames) / elapsed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <pixelwell-cpu> <reference> [pairs] [seconds]\n", argv[0]);
        return 2;
    }
    const std::string pixelwell = argv[1];
    const std::string reference = argv[2];
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 5.0;

    std::vector<double> a, b, ratios, display;
    for (int i = 0; i < pairs; ++i)
    {
        a.push_back(frames_per_second(pixelwell, {}, "cuda wumplafrax", true, seconds));
        b.push_back(frames_per_second(reference, {}, "pixelwell reference", false, seconds));
        ratios.push_back(a.back() / b.back());
        std::fprintf(stderr, "frame_rate: pair %d: pixelwell-cpu %.1f fps, reference %.1f fps\n", i + 1, a.back(),
                     b.back());
    }
    for (int i = 0; i < pairs; ++i)
        display.push_back(frames_per_second(reference, {"--display-only"}, "pixelwell reference", false, seconds));

    std::printf("frame_rate pixelwell_cpu_fps_median %.1f\n", median(a));
    std::printf("frame_rate reference_fps_median %.1f\n", median(b));
    std::printf("frame_rate ratio_median %.3f (pixelwell-cpu / reference, %d pairs of %.0f s)\n", median(ratios),
                pairs, seconds);
    std::printf("frame_rate display_path_fps_median %.1f (reference without the fill and the copy)\n",
                median(display));
    return 0;
}
