// A program under test as a child process of the test's own, which no path of a test leaves behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "reports.h"

namespace harness
{

using Clock = std::chrono::steady_clock;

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

// CPU time so far, user and system, in seconds, of a process (every thread of it); -1 where /proc has no such process.
double cpu_seconds(pid_t pid);

// A process's threads of one name (the CPU runtime's pool names its workers): how many there are, and their CPU time so
// far in seconds, together.
struct Threads
{
    size_t count = 0;
    double cpu_seconds = 0;
};
Threads threads_named(pid_t pid, const std::string &name);

}  // namespace harness
