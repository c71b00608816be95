// Running pixelwell as a whole and talking to its window: shared by the program tests and the benchmarks. The parts,
// each of its own: the process (process.h), what it wrote (reports.h) and its window (window.h).
#pragma once

#include <string>
#include <vector>

#include "process.h"
#include "reports.h"
#include "window.h"

namespace harness
{

// A program started and its window up: window is 0 and why says what went wrong when it could not be started, ended
// first, or showed no window in time (with what it printed).
struct Shown
{
    Process process;
    Window window = 0;
    std::string why;
};
Shown start_and_wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit, const std::string &path,
                                const std::vector<std::string> &extra_env, const std::string &out_path,
                                const std::string &err_path, const std::vector<std::string> &args = {});

}  // namespace harness
