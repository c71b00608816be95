// The whole program in a real X server: with no device, before any window; the window, what it shows and how it
// ends. Runs under scripts/libexec/with_xvfb, which sets DISPLAY and XVFB_LOG.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/program_lib.h"

#include "expected/program.h"
#include "support/case_table.h"
#include "support/scratch.h"

namespace
{

using namespace harness;
using namespace program_test;

// --- no device ----------------------------------------------------------------------------------------------------

struct NoDevice
{
    const char *name;
    const char *program;
    std::vector<std::string> env;
    const char *reason;  // the runtime's text, where it is known
};

PRINTS_BY_NAME(NoDevice)

using WithoutADevice = testing::TestWithParam<NoDevice>;

TEST_P(WithoutADevice, SaysSoAndExitsWithStatusOneBeforeAnyWindow)
{
    const NoDevice &c = GetParam();
    if (std::string(c.program) == "pixelwell" && !PIXELWELL_CUDA_PROGRAM)
        GTEST_SKIP() << "pixelwell is not built in this tree";
    if (std::string(c.program) == "pixelwell" && access("/dev/nvidia0", F_OK) == 0)
        GTEST_SKIP() << "this machine has an NVIDIA device";
    Process r = start_program(c.program, c.env);
    ASSERT_GT(r.pid, 0);
    ASSERT_EQ(ended_with(r, std::chrono::seconds(10), 1), "");
    EXPECT_EQ(r.err(), "");

    const std::vector<std::string> lines = lines_of(r.out());
    ASSERT_EQ(lines.size(), 2u) << r.out();
    EXPECT_EQ(lines[0], expected::no_device_message);
    ASSERT_EQ(lines[1].rfind("Error: ", 0), 0u) << lines[1];
    const std::string reason = lines[1].substr(7);
    EXPECT_FALSE(reason.empty());
    if (c.reason)
        EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(r.out().back(), '\n');
    EXPECT_FALSE(connected_to_x(r.pid)) << "it connected to the X server";
    EXPECT_EQ(frames_presented(), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, WithoutADevice,
                         testing::Values(NoDevice{"RealRuntime", "pixelwell", {}, nullptr},
                                         NoDevice{"CpuRuntime",
                                                  "pixelwell-cpu",
                                                  {"CPU_RUNTIME_NO_DEVICE=1"},
                                                  "no CUDA-capable device is detected"}),
                         case_name<NoDevice>);

// --- the window ---------------------------------------------------------------------------------------------------

enum class CloseBy : std::uint8_t
{
    close_button,
    escape_key
};

struct Closing
{
    const char *name;
    CloseBy how;
};

PRINTS_BY_NAME(Closing)

using Window_ = testing::TestWithParam<Closing>;

TEST_P(Window_, ShowsPureBlueWithTheCounterAndEndsWithStatusZero)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    Shown started = start_window(x.d, {});
    Process &r = started.process;
    const Window w = started.window;
    ASSERT_NE(w, 0u) << started.why;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x.d, w, &a));
    EXPECT_EQ(a.width, expected::width);
    EXPECT_EQ(a.height, expected::height);
    EXPECT_EQ(a.depth, 24);

    // The first frames may not have reached the window yet; from the first blue one on, every one must be right.
    Screenshot s;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    do
    {
        s = grab(x.d, w);
        EXPECT_EQ(judge(s).raylib_blue, 0u) << "the image's first fill was shown";
    } while (!frame_is_blue(s) && Clock::now() < deadline);
    ASSERT_TRUE(frame_is_blue(s)) << "no frame of pure blue with a counter was shown";
    if (!screenshot_path.empty())
        write_png(s, screenshot_path);

    for (int i = 0; i < 5; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Screenshot later = grab(x.d, w);
        const Verdict v = judge(later);
        EXPECT_EQ(v.wrong_outside_counter, 0u) << "screenshot " << i;
        EXPECT_GT(v.counter_pixels, 0u) << "screenshot " << i << ": no counter";
        EXPECT_EQ(v.raylib_blue, 0u) << "screenshot " << i;
    }

    if (GetParam().how == CloseBy::close_button)
        send_close_request(x.d, w);
    else
        press_escape(x.d, w);
    ASSERT_EQ(ended_with(r, std::chrono::seconds(10), 0), "") << "on the close request";
    EXPECT_EQ(r.out(), "");
    EXPECT_EQ(r.err(), "");
    EXPECT_TRUE(connected_to_x(r.pid)) << "the audit log missed the program's connection";
    expect_every_frame_seen_right(10);
}

INSTANTIATE_TEST_SUITE_P(Program, Window_,
                         testing::Values(Closing{"CloseButton", CloseBy::close_button},
                                         Closing{"EscapeKey", CloseBy::escape_key}),
                         case_name<Closing>);

// One image buffer for the whole run, and the time of each frame's calls counted; the close request is seen between
// frames, so every frame launched was also presented.
TEST(Program, HoldsOneImageBufferAndPresentsEveryFrameItLaunches)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    const std::string stats = scratch_path("stats");
    // Frames enough to count: 300 ms from the first blue one.
    Clock::time_point blue{};
    const auto enough = [&](Window w) {
        if (blue == Clock::time_point{} && frame_is_blue(grab(x.d, w)))
            blue = Clock::now();
        return blue != Clock::time_point{} && Clock::now() - blue > std::chrono::milliseconds(300);
    };
    ASSERT_EQ(run_until(x.d, {"CPU_RUNTIME_STATS=" + stats}, enough), "");

    const cpu_runtime::StatsValues counts = read_stats(stats);
    EXPECT_GT(counts.launches, 5u);
    EXPECT_EQ(counts.device_allocations, 1u);
    EXPECT_EQ(counts.device_bytes_peak, expected::image_bytes);
    EXPECT_EQ(counts.device_bytes_held, expected::image_bytes) << "the device buffer, held until exit";
    // A launch of the whole image takes at least some microseconds.
    EXPECT_GT(counts.launch_ns, counts.launches * 1000);
    EXPECT_GT(counts.memcpy_ns, counts.launches * 100);
    EXPECT_GT(counts.synchronize_ns, 0u);
    EXPECT_EQ(frames_presented() * expected::launches_per_frame, static_cast<long long>(counts.launches))
        << "a frame presented for each " << expected::launches_per_frame << expected::launches_per_frame_reason;
}

// raylib is left at its defaults: the log limited to errors before the window opens, and no configuration flag, no
// target frame rate (the loop runs as fast as the work allows) and no exit key of its own (Esc is raylib's).
TEST(Program, LeavesRaylibAtItsDefaults)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    ASSERT_EQ(run_until(x.d, {}, [](Window) { return true; }), "");
    EXPECT_EQ(raylib_settings(), " SetTraceLogLevel(5); InitWindow(" + std::to_string(expected::width) + ", " +
                                     std::to_string(expected::height) + ", " + expected::window_title + ");");
}

}  // namespace
