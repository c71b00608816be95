// Running pixelwell as a whole and talking to its window: shared by the program tests and the benchmarks.
#pragma once

#include "cpu_runtime/stats.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace harness
{

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string &path);
std::vector<std::string> lines_of(const std::string &text);

// A started program, its output going to two files. A Process owns its child: one that is still running when the
// Process goes is killed and reaped then, so that no path of a test leaves a program behind. pid is 0 when nothing
// was started, and nothing is ever signalled or waited for then.
struct Process
{
    pid_t pid = 0;
    std::string out_path;
    std::string err_path;
    std::string error;  // why it could not be started
    int status = -1;    // from waitpid, once it has ended
    bool ended = false;

    Process() = default;
    Process(Process &&other) noexcept;
    Process &operator=(Process &&other) noexcept;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process();

    bool started() const { return pid > 0; }
    // Whether it ended by exiting, and with what status; one ended by a signal has no exit status to give.
    bool exited() const;
    std::optional<int> exit_code() const;
    std::string out() const { return read_file(out_path); }
    std::string err() const { return read_file(err_path); }
};

// Starts path with args, and with this environment less the CPU runtime's variables plus extra_env: NAME=VALUE
// sets a variable, NAME alone unsets it.
Process start(const std::string &path, const std::vector<std::string> &extra_env, const std::string &out_path,
              const std::string &err_path, const std::vector<std::string> &args = {});

// Whether the process has ended; collects its status when it has. A process never started has ended.
bool has_ended(Process &p);

// Waits for the process to end; kills and reaps it if it has not within the time given, and says whether it ended by
// itself.
bool wait_for_exit(Process &p, std::chrono::milliseconds limit);

// Waits for the process to end as wait_for_exit does; "" where it exited by itself with the status wanted, else how it
// ended (still running, killed and reaped; a signal; another status), with its standard error.
std::string ended_with(Process &p, std::chrono::milliseconds limit, int wanted);

// The CPU runtime's counters, as CPU_RUNTIME_STATS wrote them (cpu_runtime/stats.h). Throws std::runtime_error where
// there is no file, or a line is not one counter's, a counter is there twice or is missing: a run that wrote no stats
// is never read as one that counted nothing.
cpu_runtime::StatsValues read_stats(const std::string &path);

// One line of a CPU_RUNTIME_TRACE file: "<call> <name>=<value> ... [-> <result>]".
struct TraceCall
{
    std::string call;
    std::map<std::string, std::string> fields;
    std::string result;    // what follows "->": a status, or name=value; empty where nothing does
    std::string line;      // as written, for messages
    bool parsed = false;   // false: the line is not of that form
};
TraceCall parse_trace_line(const std::string &line);
std::vector<TraceCall> read_trace(const std::string &path);

// Launches recorded so far in a CPU_RUNTIME_TRACE file.
size_t launches_in(const std::string &trace);

struct XDisplay
{
    Display *d = XOpenDisplay(nullptr);
    XDisplay() = default;
    // Tries again for that long: a server that has just started may not yet take connections.
    explicit XDisplay(std::chrono::milliseconds patience);
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    ~XDisplay();
};

// The first mapped window of that title, or 0 once the time is up.
Window wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit);

// A program started and its window up: window is 0 and why says what went wrong when it could not be started, ended
// first, or showed no window in time (with what it printed).
struct Shown
{
    Process process;
    Window window = 0;
    std::string why;
};
Shown start_and_wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit,
                                const std::string &path, const std::vector<std::string> &extra_env,
                                const std::string &out_path, const std::string &err_path,
                                const std::vector<std::string> &args = {});

// What the window manager sends for the close button: a WM_DELETE_WINDOW client message.
void send_close_request(Display *d, Window w);

void press_escape(Display *d, Window w);

}  // namespace harness
