// What the program tests share (program_lib.h).
#include "support/program_lib.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xutil.h>
#include <png.h>

#include "expected/program.h"
#include "support/scratch.h"

namespace program_test
{

using namespace harness;

std::string program_dir;
std::string screenshot_path;
std::string frame_counter;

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
Process start_program(const std::string &program, const std::vector<std::string> &extra_env)
{
    Process p = harness::start(program_dir + "/" + program, test_env(extra_env), scratch_path("stdout"),
                               scratch_path("stderr"));
    if (!p.started())
        ADD_FAILURE() << p.error;
    return p;
}

// Starts pixelwell-cpu as start_program() does and waits for its window.
Shown start_window(Display *d, const std::vector<std::string> &extra_env)
{
    return start_and_wait_for_window(d, expected::window_title, std::chrono::seconds(20),
                                     program_dir + "/pixelwell-cpu", test_env(extra_env), scratch_path("stdout"),
                                     scratch_path("stderr"));
}

std::string run_until(Display *d, const std::vector<std::string> &extra_env, const std::function<bool(Window)> &enough)
{
    Shown started = start_window(d, extra_env);
    if (started.window == 0)
        return started.why;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!enough(started.window) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send_close_request(d, started.window);
    return ended_with(started.process, std::chrono::seconds(10), 0);
}

// The frames the program presented (EndDrawing calls that returned), as the counter wrote them at exit; -1 when it
// wrote nothing.
long long frames_presented()
{
    const std::string text = read_file(scratch_path("frames"));
    return text.empty() ? -1 : std::stoll(text);
}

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
    EXPECT_EQ(seen.wrong, 0u) << "of " << seen.checked
                              << " frames read back; the first wrong one: " << seen.first_wrong;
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
        ADD_FAILURE() << "XVFB_LOG is not set: run under scripts/libexec/with_xvfb";
        return false;
    }
    return read_file(log).find("pid=" + std::to_string(pid) + " ") != std::string::npos;
}

// --- the window ---------------------------------------------------------------------------------------------------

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

}  // namespace program_test
