// The whole program in a real X server: the window, what it shows, how it ends, and what it says on failure.
// Runs under tests/with_xvfb, which sets DISPLAY and XVFB_LOG.
#include <unistd.h>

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

// gtest before Xlib, whose macros (None, Bool, Status) would break gtest's own headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include "harness/frame_verdict.h"
#include "harness/harness.h"
#include "harness/pixelwell.h"
#include "lib/case_table.h"
#include "lib/scratch.h"

namespace
{

using namespace harness;

std::string program_dir;      // where pixelwell and pixelwell-cpu are
std::string screenshot_path;  // where to keep a screenshot of the window, if anywhere
std::string frame_counter;    // the library that counts the frames a program presents

std::string scratch_path(const std::string &name)
{
    return scratch::folder() + "/" + name;
}

// The environment of a program under test: the frame counter preloaded, and extra_env.
std::vector<std::string> test_env(const std::vector<std::string> &extra_env)
{
    std::vector<std::string> env = {"LD_PRELOAD=" + frame_counter, "FRAME_COUNTER=" + scratch_path("frames")};
    // AddressSanitizer wants its runtime first among the libraries; the counter calls nothing it checks.
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::remove(scratch_path("frames").c_str());
    return env;
}

// Starts one of the two programs, its output kept in the test's scratch files.
Process start(const std::string &program, const std::vector<std::string> &extra_env)
{
    Process p = harness::start(program_dir + "/" + program, test_env(extra_env), scratch_path("stdout"),
                               scratch_path("stderr"));
    if (!p.started())
        ADD_FAILURE() << p.error;
    return p;
}

// Starts pixelwell-cpu as start() does and waits for its window.
Shown start_window(Display *d, const std::vector<std::string> &extra_env)
{
    return start_and_wait_for_window(d, pixelwell::window_title, std::chrono::seconds(20),
                                     program_dir + "/pixelwell-cpu", test_env(extra_env), scratch_path("stdout"),
                                     scratch_path("stderr"));
}

// The frames the program presented (EndDrawing calls that returned), as the counter wrote them at exit; -1 when it
// wrote nothing.
long long frames_presented()
{
    const std::string text = read_file(scratch_path("frames"));
    return text.empty() ? -1 : std::stoll(text);
}

// What the counter saw of the frames it read back as they were presented: the first ten, then one in a hundred.
struct FramesSeen
{
    unsigned long long checked = 0;
    unsigned long long wrong = 0;
    std::string first_wrong;
};

FramesSeen frames_seen()
{
    FramesSeen seen;
    const std::vector<std::string> lines = lines_of(read_file(scratch_path("frames")));
    if (lines.size() < 2 || std::sscanf(lines[1].c_str(), "checked %llu wrong %llu", &seen.checked, &seen.wrong) != 2)
        ADD_FAILURE() << "the frame counter wrote no line of the frames it checked";
    const size_t first = lines.size() < 2 ? std::string::npos : lines[1].find(" first: ");
    if (first != std::string::npos)
        seen.first_wrong = lines[1].substr(first + 8);
    return seen;
}

// Every frame the counter read back, from the very first one, was as it must be.
void expect_every_frame_seen_right(unsigned long long at_least)
{
    const FramesSeen seen = frames_seen();
    EXPECT_GE(seen.checked, at_least) << "frames read back as they were presented";
    EXPECT_EQ(seen.wrong, 0u) << "of " << seen.checked << " frames read back; the first wrong one: " << seen.first_wrong;
}

// The calls that set up raylib's window and pace, as the counter noted them: " <call>(<arguments>);" each.
std::string raylib_settings()
{
    const std::vector<std::string> lines = lines_of(read_file(scratch_path("frames")));
    if (lines.size() < 3 || lines[2].rfind("raylib:", 0) != 0)
    {
        ADD_FAILURE() << "the frame counter wrote no line of raylib's settings";
        return "";
    }
    return lines[2].substr(7);
}

// Whether the X server saw a client connection from this process (Xvfb's audit log records each one).
bool connected_to_x(pid_t pid)
{
    const char *log = std::getenv("XVFB_LOG");
    if (log == nullptr)
    {
        ADD_FAILURE() << "XVFB_LOG is not set: run under tests/with_xvfb";
        return false;
    }
    return read_file(log).find("pid=" + std::to_string(pid) + " ") != std::string::npos;
}

// --- the window ---------------------------------------------------------------------------------------------------

struct Pixel
{
    unsigned char r, g, b;
};

struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
    const Pixel &at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Screenshot grab(Display *d, Window w)
{
    Screenshot s;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return s;
    XImage *img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (img == nullptr)
        return s;
    s.width = a.width;
    s.height = a.height;
    s.pixels.resize(size_t(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const unsigned long p = XGetPixel(img, x, y);
            s.pixels[size_t(y) * a.width + x] = Pixel{static_cast<unsigned char>((p & img->red_mask) >> 16),
                                                      static_cast<unsigned char>((p & img->green_mask) >> 8),
                                                      static_cast<unsigned char>(p & img->blue_mask)};
        }
    XDestroyImage(img);
    return s;
}

Verdict judge(const Screenshot &s)
{
    return judge_frame(s.width, s.height, [&s](int x, int y) { return &s.at(x, y).r; });
}

bool frame_is_blue(const Screenshot &s)
{
    return what_is_wrong(judge(s), s.width, s.height).empty();
}

void write_png(const Screenshot &s, const std::string &path)
{
    static_assert(sizeof(Pixel) == 3, "a screenshot is rows of 8-bit RGB");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(s.width);
    image.height = png_uint_32(s.height);
    image.format = PNG_FORMAT_RGB;
    // Written aside and renamed into place: test cases run in parallel and may write the same file.
    const std::string partial = path + "." + std::to_string(getpid());
    if (png_image_write_to_file(&image, partial.c_str(), 0, s.pixels.data(), 0, nullptr) == 0)
        ADD_FAILURE() << "cannot write " << partial << ": " << image.message;
    else
        std::rename(partial.c_str(), path.c_str());
}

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
    Process r = start(c.program, c.env);
    ASSERT_GT(r.pid, 0);
    ASSERT_TRUE(wait_for_exit(r, std::chrono::seconds(10))) << "still running after 10 s";
    ASSERT_TRUE(r.exited()) << "ended by a signal";
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.err(), "");

    const std::vector<std::string> lines = lines_of(r.out());
    ASSERT_EQ(lines.size(), 2u) << r.out();
    EXPECT_EQ(lines[0], "failed to get device!");
    ASSERT_EQ(lines[1].rfind("Error: ", 0), 0u) << lines[1];
    const std::string reason = lines[1].substr(7);
    EXPECT_FALSE(reason.empty());
    if (c.reason)
        EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(r.out().back(), '\n');
    EXPECT_FALSE(connected_to_x(r.pid)) << "it connected to the X server";
    EXPECT_EQ(frames_presented(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Program, WithoutADevice,
    testing::Values(NoDevice{"RealRuntime", "pixelwell", {}, nullptr},
                    NoDevice{"CpuRuntime", "pixelwell-cpu", {"CPU_RUNTIME_NO_DEVICE=1"},
                             "no CUDA-capable device is detected"}),
    case_name<NoDevice>);

// --- the window ---------------------------------------------------------------------------------------------------

enum class CloseBy : std::uint8_t { close_button, escape_key };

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
    const std::string stats = scratch_path("stats");
    Shown started = start_window(x.d, {"CPU_RUNTIME_STATS=" + stats});
    Process &r = started.process;
    const Window w = started.window;
    ASSERT_NE(w, 0u) << started.why;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x.d, w, &a));
    EXPECT_EQ(a.width, pixelwell::width);
    EXPECT_EQ(a.height, pixelwell::height);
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
    ASSERT_TRUE(wait_for_exit(r, std::chrono::seconds(10))) << "did not end on the close request";
    ASSERT_TRUE(r.exited()) << "ended by a signal";
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.out(), "");
    EXPECT_EQ(r.err(), "");
    EXPECT_TRUE(connected_to_x(r.pid)) << "the audit log missed the program's connection";

    std::map<std::string, unsigned long long> counts = read_stats(stats);
    EXPECT_GT(counts["launches"], 5u);
    EXPECT_EQ(counts["device_allocations"], 1u);
    EXPECT_EQ(counts["device_bytes_peak"], pixelwell::image_bytes);
    EXPECT_EQ(counts["device_bytes_held"], pixelwell::image_bytes) << "the device buffer, held until exit";
    // The time inside the calls is counted, and a launch of the whole image takes at least some microseconds.
    EXPECT_GT(counts["launch_ns"], counts["launches"] * 1000);
    EXPECT_GT(counts["memcpy_ns"], counts["launches"] * 100);
    EXPECT_GT(counts["synchronize_ns"], 0u);
    // The close request is seen between frames, so every frame launched was also presented.
    EXPECT_EQ(frames_presented(), static_cast<long long>(counts["launches"]));
    expect_every_frame_seen_right(10);
}

INSTANTIATE_TEST_SUITE_P(Program, Window_,
                         testing::Values(Closing{"CloseButton", CloseBy::close_button},
                                         Closing{"EscapeKey", CloseBy::escape_key}),
                         case_name<Closing>);

// raylib is left at its defaults: the log limited to errors before the window opens, and no configuration flag, no
// target frame rate (the loop runs as fast as the work allows) and no exit key of its own (Esc is raylib's).
TEST(Program, LeavesRaylibAtItsDefaults)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    Shown started = start_window(x.d, {});
    ASSERT_NE(started.window, 0u) << started.why;
    send_close_request(x.d, started.window);
    ASSERT_TRUE(wait_for_exit(started.process, std::chrono::seconds(10)));
    ASSERT_TRUE(started.process.exited()) << "ended by signal " << WTERMSIG(started.process.status);
    EXPECT_EQ(started.process.exit_code(), 0);
    EXPECT_EQ(raylib_settings(), " SetTraceLogLevel(5); InitWindow(" + std::to_string(pixelwell::width) + ", " +
                                     std::to_string(pixelwell::height) + ", " + pixelwell::window_title + ");");
}

// --- the launch contract ------------------------------------------------------------------------------------------

// One call the program is to make, as the stand-in traces it. Only the fields named are compared; a value "$name"
// takes the field's value the first time and must equal it every time after.
struct Expected
{
    std::string call;
    std::map<std::string, std::string> fields;
    std::string result;
};

using Bindings = std::map<std::string, std::string>;

// Why the traced call is not the one expected; empty when it is.
std::string mismatch(const TraceCall &got, const Expected &want, Bindings &bound)
{
    if (!got.parsed)
        return "not a trace line";
    if (got.call != want.call)
        return "expected " + want.call;
    for (const auto &[name, value] : want.fields)
    {
        const auto field = got.fields.find(name);
        if (field == got.fields.end())
            return "no " + name + "=";
        std::string expected = value;
        if (value[0] == '$')
            expected = bound.emplace(value, field->second).first->second;
        if (field->second != expected)
        {
            std::string why = name;
            why += "=" + field->second;
            why += ", expected " + expected;
            if (value[0] == '$')
                why += " (" + value + ")";
            return why;
        }
    }
    if (got.result != want.result)
        return "result " + got.result + ", expected " + want.result;
    return "";
}

// An extent as the trace writes it: "20x20x1".
std::string extent(const pixelwell::Extent &e)
{
    return std::to_string(e.x) + "x" + std::to_string(e.y) + "x" + std::to_string(e.z);
}

bool is_registration(const TraceCall &c)
{
    return c.call == "__cudaRegisterFatBinary" || c.call == "__cudaRegisterFunction" ||
           c.call == "__cudaRegisterFatBinaryEnd" || c.call == "__cudaInitModule";
}

TEST(Program, FollowsTheLaunchContractFrameAfterFrame)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    const std::string trace = scratch_path("trace");
    Shown started = start_window(x.d, {"CPU_RUNTIME_TRACE=" + trace});
    Process &r = started.process;
    const Window w = started.window;
    ASSERT_NE(w, 0u) << started.why;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (launches_in(trace) < 20 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send_close_request(x.d, w);
    ASSERT_TRUE(wait_for_exit(r, std::chrono::seconds(10)));
    ASSERT_TRUE(r.exited()) << "ended by signal " << WTERMSIG(r.status);
    EXPECT_EQ(r.exit_code(), 0);

    const std::string image_bytes = std::to_string(pixelwell::image_bytes);
    const std::vector<Expected> start_up = {
        {"cudaGetDevice", {}, "0"},
        {"cudaMalloc", {{"bytes", image_bytes}, {"ptr", "$buffer"}}, "0"},
    };
    // The launch stub of the toolkit the program was built with calls one entry point or the other.
    const std::vector<Expected> frame = {
        {LAUNCH_ENTRY,
         {{"kernel", pixelwell::kernel_symbol}, {"grid", extent(pixelwell::grid)}, {"block", extent(pixelwell::block)},
          {"shared", "0"}, {"stream", "(nil)"}, {"values", "$buffer"}},
         "0"},
        {"cudaGetLastError", {}, "0"},
        {"cudaDeviceSynchronize", {}, "0"},
        {"cudaMemcpy", {{"dst", "$staging"}, {"src", "$buffer"}, {"bytes", image_bytes}, {"kind", "2"}}, "0"},
    };

    const std::vector<TraceCall> calls = read_trace(trace);
    size_t i = 0;
    // First the generated registration, which must have found the CPU version of test_image.
    std::map<std::string, int> fat_binaries;  // handle -> registered (1) or unregistered (0)
    bool kernel_registered = false;
    for (; i < calls.size() && is_registration(calls[i]); ++i)
    {
        const TraceCall &c = calls[i];
        if (c.call == "__cudaRegisterFatBinary" && c.result.rfind("handle=", 0) == 0)
            fat_binaries[c.result.substr(7)] = 1;
        kernel_registered = kernel_registered ||
                            (c.call == "__cudaRegisterFunction" && c.fields.count("device") &&
                             c.fields.at("device") == pixelwell::kernel_symbol && c.fields.count("cpu") &&
                             c.fields.at("cpu") == "yes");
    }
    EXPECT_FALSE(fat_binaries.empty()) << "no device code was registered before main";
    EXPECT_TRUE(kernel_registered) << "test_image was not registered with its CPU version";

    // Then the program's own calls: start-up once, then whole frames.
    Bindings bound;
    for (const Expected &e : start_up)
    {
        ASSERT_LT(i, calls.size()) << "the trace ends in the start-up";
        const std::string why = mismatch(calls[i], e, bound);
        ASSERT_EQ(why, "") << "call " << i << ": " << calls[i].line;
        ++i;
    }
    size_t frames = 0;
    while (i < calls.size() && calls[i].call != "__cudaUnregisterFatBinary")
    {
        for (const Expected &e : frame)
        {
            ASSERT_LT(i, calls.size()) << "the trace ends in frame " << frames;
            const std::string why = mismatch(calls[i], e, bound);
            ASSERT_EQ(why, "") << "frame " << frames << ", call " << i << ": " << calls[i].line;
            ++i;
        }
        ++frames;
    }
    EXPECT_GE(frames, 20u);
    EXPECT_NE(bound["$staging"], bound["$buffer"]) << "the image was copied onto the device buffer";
    EXPECT_EQ(frames_presented(), static_cast<long long>(frames));
    expect_every_frame_seen_right(10);

    // Last the generated unregistration at exit, of every module registered, and nothing after it.
    for (; i < calls.size(); ++i)
    {
        ASSERT_EQ(calls[i].call, "__cudaUnregisterFatBinary") << "call " << i << ": " << calls[i].line;
        const auto handle = fat_binaries.find(calls[i].fields.count("handle") ? calls[i].fields.at("handle") : "");
        ASSERT_NE(handle, fat_binaries.end()) << "unregisters what was not registered: " << calls[i].line;
        EXPECT_EQ(handle->second, 1) << "unregistered twice: " << calls[i].line;
        handle->second = 0;
    }
    for (const auto &[handle, registered] : fat_binaries)
        EXPECT_EQ(registered, 0) << "module " << handle << " was never unregistered";
}

// --- failures -----------------------------------------------------------------------------------------------------

struct Fault
{
    const char *name;
    std::vector<std::string> env;
    std::vector<std::string> out;  // what it must print, line by line
    unsigned long long launches;   // kernels run before it ended
    long long frames;              // frames presented before it ended: none after the failed step
};

PRINTS_BY_NAME(Fault)

using Failure = testing::TestWithParam<Fault>;

TEST_P(Failure, EndsWithItsMessageAndStatusOne)
{
    const Fault &c = GetParam();
    const std::string stats = scratch_path("stats");
    std::vector<std::string> env = c.env;
    env.push_back("CPU_RUNTIME_STATS=" + stats);
    Process r = start("pixelwell-cpu", env);
    ASSERT_GT(r.pid, 0);
    ASSERT_TRUE(wait_for_exit(r, std::chrono::seconds(10))) << "still running after 10 s";
    ASSERT_TRUE(r.exited()) << "ended by signal " << WTERMSIG(r.status);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(lines_of(r.out()), c.out);
    EXPECT_EQ(r.err(), "");
    EXPECT_EQ(read_stats(stats)["launches"], c.launches);
    EXPECT_EQ(frames_presented(), c.frames);
}

const std::vector<std::string> no_launch = {"failed to launch kernel!", "Error: unspecified launch failure"};
// Where no window can be opened, raylib 4.x's InitWindow logs a fatal error and ends the process itself with status
// 1, never returning; later versions log a warning and return, and the program says so itself. Which line the
// programs' raylib gives is a toolchain fact (tests/CMakeLists.txt).
const std::vector<std::string> no_window = {PROGRAM_NO_WINDOW};
const std::vector<std::string> no_sync = {"failed to synchronize device!", "Error: unspecified launch failure"};
const std::vector<std::string> no_copy = {"failed to copy image from device!",
                                          "Error: an illegal memory access was encountered"};

INSTANTIATE_TEST_SUITE_P(
    Program, Failure,
    testing::Values(
        Fault{"NoDeviceMemory", {"CPU_RUNTIME_FAIL=cudaMalloc"},
              {"failed to allocate device memory!", "Error: out of memory"}, 0, 0},
        Fault{"LaunchFailsOnTheFirstFrame", {"CPU_RUNTIME_FAIL=cudaLaunchKernel"}, no_launch, 0, 0},
        Fault{"LaunchFailsOnTheThirdFrame", {"CPU_RUNTIME_FAIL=cudaLaunchKernel:3"}, no_launch, 2, 2},
        Fault{"WaitFailsOnTheFirstFrame", {"CPU_RUNTIME_FAIL=cudaDeviceSynchronize"}, no_sync, 1, 0},
        Fault{"WaitFailsOnTheThirdFrame", {"CPU_RUNTIME_FAIL=cudaDeviceSynchronize:3"}, no_sync, 3, 2},
        Fault{"CopyFailsOnTheFirstFrame", {"CPU_RUNTIME_FAIL=cudaMemcpy"}, no_copy, 1, 0},
        Fault{"CopyFailsOnTheThirdFrame", {"CPU_RUNTIME_FAIL=cudaMemcpy:3"}, no_copy, 3, 2},
        Fault{"NoDisplay", {"DISPLAY"}, no_window, 0, 0},
        Fault{"DisplayThatIsNotThere", {"DISPLAY=:65000"}, no_window, 0, 0}),
    case_name<Fault>);

TEST(Program, FailureLateInALongRunComesAfterCorrectFrames)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    const unsigned long long frames = 2000;
    const std::string stats = scratch_path("stats");
    Shown started = start_window(x.d, {"CPU_RUNTIME_FAIL=cudaMemcpy:" + std::to_string(frames),
                                       "CPU_RUNTIME_STATS=" + stats});
    Process &r = started.process;
    const Window w = started.window;
    ASSERT_NE(w, 0u) << started.why;

    // Screenshots until the program ends: once the first frame is up, every one must show it right.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });  // the window goes away under us
    size_t correct = 0;
    bool shown = false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!has_ended(r) && Clock::now() < deadline)
    {
        const Screenshot s = grab(x.d, w);
        if (s.width == 0)
            break;
        EXPECT_EQ(judge(s).raylib_blue, 0u);
        shown = shown || frame_is_blue(s);
        if (shown && !has_ended(r))
        {
            EXPECT_TRUE(frame_is_blue(s)) << "screenshot " << correct;
            ++correct;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(wait_for_exit(r, std::chrono::seconds(10)));
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(lines_of(r.out()), no_copy);
    EXPECT_EQ(read_stats(stats)["launches"], frames);
    // The host buffer still holds the last good frame after the failed copy, so no screenshot could tell a frame drawn
    // from it; the count can: one frame for each copy that worked, none for the one that failed.
    EXPECT_EQ(frames_presented(), static_cast<long long>(frames) - 1);
    // The first ten and one in a hundred of the 1,999 frames presented.
    expect_every_frame_seen_right(10 + 19);
    EXPECT_GE(correct, 2u) << "too few screenshots before the failure to judge";
}

// --- the stand-in's own settings ----------------------------------------------------------------------------------

// A bad setting is its own line and status 2, whatever else is set: nothing is opened, created, truncated or
// registered before every setting has been checked. %scratch% stands for the case's scratch folder, whose files
// "trace" and "stats" must be left as they were: absent, or, where the case names them as kept, as written before.
struct Setting
{
    const char *name;
    std::vector<std::string> env;
    const char *bad;                     // the variable the line must name
    std::vector<std::string> kept = {};  // files of the scratch folder there before the run, which it must not touch
};

PRINTS_BY_NAME(Setting)

using BadSetting = testing::TestWithParam<Setting>;

TEST_P(BadSetting, EndsTheProcessWithStatusTwo)
{
    std::vector<std::string> env = GetParam().env;
    for (std::string &e : env)
        if (const size_t at = e.find("%scratch%"); at != std::string::npos)
            e.replace(at, 9, scratch::folder());
    const std::string before = "written before the run\n";
    for (const std::string &name : GetParam().kept)
    {
        std::ofstream(scratch_path(name)) << before;
    }
    Process r = start("pixelwell-cpu", env);
    ASSERT_GT(r.pid, 0);
    ASSERT_TRUE(wait_for_exit(r, std::chrono::seconds(10)));
    ASSERT_TRUE(r.exited()) << "ended by signal " << WTERMSIG(r.status) << "; stderr: " << r.err();
    EXPECT_EQ(r.exit_code(), 2);
    for (const char *name : {"trace", "stats"})
    {
        const std::vector<std::string> &kept = GetParam().kept;
        if (std::find(kept.begin(), kept.end(), name) != kept.end())
            EXPECT_EQ(read_file(scratch_path(name)), before) << name << " was changed";
        else
            EXPECT_FALSE(std::filesystem::exists(scratch_path(name))) << name << " was created";
    }
    EXPECT_EQ(r.out(), "");
    const std::vector<std::string> lines = lines_of(r.err());
    ASSERT_EQ(lines.size(), 1u) << r.err();
    EXPECT_EQ(lines[0].rfind(std::string("cpu runtime: bad ") + GetParam().bad + "=", 0), 0u) << lines[0];
    EXPECT_FALSE(connected_to_x(r.pid));
    EXPECT_LE(frames_presented(), 0) << "a frame was presented";
}

INSTANTIATE_TEST_SUITE_P(
    Program, BadSetting,
    testing::Values(
        Setting{"FailOfACallThatCannotFail", {"CPU_RUNTIME_FAIL=cudaFree"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailFromCallZero", {"CPU_RUNTIME_FAIL=cudaMalloc:0"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailWithNoCount", {"CPU_RUNTIME_FAIL=cudaMalloc:"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailWithACountThatIsNoNumber", {"CPU_RUNTIME_FAIL=cudaMalloc:x"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailWithACountThatEndsInALetter", {"CPU_RUNTIME_FAIL=cudaMalloc:3x"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailOfACallMisspelt", {"CPU_RUNTIME_FAIL=cudamalloc"}, "CPU_RUNTIME_FAIL"},
        Setting{"NoDeviceNeitherOneNorZero", {"CPU_RUNTIME_NO_DEVICE=yes"}, "CPU_RUNTIME_NO_DEVICE"},
        Setting{"TraceThatCannotBeWritten", {"CPU_RUNTIME_TRACE=/nonexistent/trace"}, "CPU_RUNTIME_TRACE"},
        Setting{"StatsThatCannotBeWritten", {"CPU_RUNTIME_STATS=/nonexistent/stats"}, "CPU_RUNTIME_STATS"},
        Setting{"BadNoDeviceWithStats", {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_NO_DEVICE=yes"},
                "CPU_RUNTIME_NO_DEVICE"},
        Setting{"BadFailWithStats", {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_FAIL=cudaFree"},
                "CPU_RUNTIME_FAIL"},
        Setting{"BadNoDeviceWithTrace", {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_NO_DEVICE=yes"},
                "CPU_RUNTIME_NO_DEVICE"},
        Setting{"UnwritableStatsWithTrace",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=/nonexistent/stats"}, "CPU_RUNTIME_STATS"},
        Setting{"UnwritableTraceWithStats",
                {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_TRACE=/nonexistent/trace"}, "CPU_RUNTIME_TRACE"},
        Setting{"UnwritableStatsWithATraceThere",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=/nonexistent/stats"}, "CPU_RUNTIME_STATS",
                {"trace"}},
        Setting{"UnwritableTraceWithStatsThere",
                {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_TRACE=/nonexistent/trace"}, "CPU_RUNTIME_TRACE",
                {"stats"}},
        Setting{"BadFailWithBothThere",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_FAIL=x"},
                "CPU_RUNTIME_FAIL", {"trace", "stats"}},
        Setting{"StatsThatIsAFolder", {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%"},
                "CPU_RUNTIME_STATS", {"trace"}}),
    case_name<Setting>);

}  // namespace

int main(int argc, char **argv)
{
    int skipped_status = 0;
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind("--programs=", 0) == 0)
            program_dir = arg.substr(11);
        else if (arg.rfind("--screenshot=", 0) == 0)
            screenshot_path = arg.substr(13);
        else if (arg.rfind("--frame-counter=", 0) == 0)
            frame_counter = arg.substr(16);
        else if (arg.rfind("--skipped-status=", 0) == 0)
            skipped_status = std::atoi(arg.c_str() + 17);
    }
    if ((program_dir.empty() || frame_counter.empty()) && !testing::GTEST_FLAG(list_tests))
    {
        std::fprintf(stderr,
                     "usage: %s --programs=<folder of pixelwell and pixelwell-cpu> --frame-counter=<library>"
                     " [--screenshot=<png>] [--skipped-status=<status when every case skipped>]\n",
                     argv[0]);
        return 2;
    }
    const int status = RUN_ALL_TESTS();
    if (status != 0 || testing::GTEST_FLAG(list_tests))
        return status;
    // A filter that matches nothing runs nothing, and that is no pass.
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if (run.test_to_run_count() == 0)
    {
        std::fprintf(stderr, "%s: no test matched the filter \"%s\"\n", argv[0],
                     testing::GTEST_FLAG(filter).c_str());
        return 1;
    }
    // Where every case that ran was skipped, the status can say so (ctest's SKIP_RETURN_CODE).
    if (skipped_status != 0 && run.skipped_test_count() == run.test_to_run_count())
        return skipped_status;
    return status;
}
