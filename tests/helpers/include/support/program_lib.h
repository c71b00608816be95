// What the program tests share: the programs and the frame counter they are given, each case's scratch files, the
// start of a program under test, what the frame counter saw, and screenshots of the window.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// gtest before Xlib, whose macros (None, Bool, Status) would break gtest's own headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "expected/frame_verdict.h"
#include "harness/program_runner.h"

namespace program_test
{

extern std::string program_dir;      // where pixelwell and pixelwell-cpu are
extern std::string screenshot_path;  // where to keep a screenshot of the window, if anywhere
extern std::string frame_counter;    // the library that counts the frames a program presents

std::string scratch_path(const std::string &name);
// The environment of a program under test: the frame counter preloaded, and extra_env.
std::vector<std::string> test_env(const std::vector<std::string> &extra_env);
// Starts one of the two programs, its output kept in the test's scratch files.
harness::Process start_program(const std::string &program, const std::vector<std::string> &extra_env);
// Starts pixelwell-cpu as start_program() does and waits for its window.
harness::Shown start_window(Display *d, const std::vector<std::string> &extra_env);
// A whole run of pixelwell-cpu: starts it as start_window() does, lets it run until enough(window) says so (20 s at
// most), asks the window to close and waits for the end. "" where the window was shown and the program ended with
// status 0; else what went wrong.
std::string run_until(Display *d, const std::vector<std::string> &extra_env, const std::function<bool(Window)> &enough);

// The frames the program presented (EndDrawing calls that returned), as the counter wrote them at exit; -1 when it
// wrote nothing.
long long frames_presented();
// What the counter saw of the frames it read back as they were presented: the first ten, then one in a hundred.
struct FramesSeen
{
    unsigned long long checked = 0;
    unsigned long long wrong = 0;
    std::string first_wrong;
};
FramesSeen frames_seen();
// Every frame the counter read back, from the very first one, was as it must be.
void expect_every_frame_seen_right(unsigned long long at_least);
// The calls that set up raylib's window and pace, as the counter noted them: " <call>(<arguments>);" each.
std::string raylib_settings();
// Whether the X server saw a client connection from this process (Xvfb's audit log records each one).
bool connected_to_x(pid_t pid);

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
Screenshot grab(Display *d, Window w);
harness::Verdict judge(const Screenshot &s);
bool frame_is_blue(const Screenshot &s);
// Written aside and renamed into place: test cases run in parallel and may write the same file.
void write_png(const Screenshot &s, const std::string &path);

}  // namespace program_test
