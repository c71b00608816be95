// A program started under a display and its window waited for (harness/program_runner.h).
#include "harness/program_runner.h"

#include <cstdlib>

namespace harness
{

Shown start_and_wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit, const std::string &path,
                                const std::vector<std::string> &extra_env, const std::string &out_path,
                                const std::string &err_path, const std::vector<std::string> &args)
{
    Shown s;
    // Nothing is started that no window could be looked for of.
    if (d == nullptr)
    {
        const char *display = std::getenv("DISPLAY");
        s.why = std::string("no X display to look for the window on (DISPLAY is ") +
                (display ? std::string("\"") + display + "\"" : std::string("not set")) + ")";
        return s;
    }
    s.process = start(path, extra_env, out_path, err_path, args);
    if (!s.process.started())
    {
        s.why = s.process.error;
        return s;
    }
    // The limit counts from after the start, so the time the spawn takes is not part of it.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !has_ended(s.process))
    {
        // The wait is cut into slices of 50 ms so that a program that ends early is noticed
        // between two of them, not after the whole limit. The last slice may run a little past the
        // deadline.
        s.window = wait_for_window(d, title, std::chrono::milliseconds(50));
        if (s.window != 0)
            return s;
    }
    const std::string ended = s.process.ended ? "it ended first" : "none came in time";
    s.why = std::string("no window titled \"") + title + "\" from " + path + ": " + ended +
            "; stdout: " + s.process.out() + " stderr: " + s.process.err();
    // The program may still be running here: its Process goes to the caller within s, and kills
    // and reaps it when destroyed.
    return s;
}

}  // namespace harness
