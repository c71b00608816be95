// A program under test as a child process (harness/process.h).
#include "harness/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace harness
{

namespace
{

// Kills and reaps the child if it is still running. Only a pid above 0 names one process: kill(-1) would signal every
// process we may signal, kill(0) our own group.
void stop(Process &p)
{
    // Once the child is reaped, the system may give its pid to another process, so one marked
    // ended is never signalled again.
    if (p.pid <= 0 || p.ended)
        return;
    kill(p.pid, SIGKILL);
    // With no WNOHANG this blocks until the killed child is gone, and a signal that interrupts the
    // wait only starts it again. Without this wait the child would stay a zombie.
    while (waitpid(p.pid, &p.status, 0) < 0 && errno == EINTR)
    {
    }
    p.ended = true;
}

}  // namespace

Process::Process(Process &&other) noexcept
{
    *this = std::move(other);
}

Process &Process::operator=(Process &&other) noexcept
{
    // Moving a Process onto itself would otherwise kill the child it should keep.
    if (this != &other)
    {
        // The child held so far must go before its pid is overwritten, as no other copy of that
        // pid is left to reap it by.
        stop(*this);
        pid = other.pid;
        out_path = std::move(other.out_path);
        err_path = std::move(other.err_path);
        error = std::move(other.error);
        status = other.status;
        ended = other.ended;
        other.pid = 0;  // the child is this one's now
        other.ended = true;
    }
    return *this;
}

Process::~Process()
{
    stop(*this);
}

bool Process::exited() const
{
    return ended && WIFEXITED(status);
}

std::optional<int> Process::exit_code() const
{
    if (!exited())
        return std::nullopt;
    return WEXITSTATUS(status);
}

Process start(const std::string &path, const std::vector<std::string> &extra_env, const std::string &out_path,
              const std::string &err_path, const std::vector<std::string> &args)
{
    Process r;
    r.out_path = out_path;
    r.err_path = err_path;
    // An entry without "=" is its own name, since substr then takes the whole of it: "A=1" and "A"
    // both give "A".
    auto name_of = [](const std::string &e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
    {
        const std::string entry = *e;
        // Inherited CPU_RUNTIME_ variables are dropped whatever extra_env holds, so the child sees
        // only those the caller passes.
        bool replaced = entry.rfind("CPU_RUNTIME_", 0) == 0;
        for (const std::string &x : extra_env)
            replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced)
            env.push_back(entry);
    }
    for (const std::string &x : extra_env)
        if (x.find('=') != std::string::npos)
            env.push_back(x);
    // These pointers lead into the strings of env, which must not change or go before the spawn.
    std::vector<char *> envp;
    envp.reserve(env.size() + 1);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, r.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, r.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv = {const_cast<char *>(path.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself rather than setting errno, and looks for no
    // program along PATH.
    const int err = posix_spawn(&r.pid, path.c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (err != 0)
    {
        r.error = "cannot start " + path + ": " + std::strerror(err);
        // A failed spawn leaves the pid unspecified; 0 makes started() false and keeps stop() away
        // from it.
        r.pid = 0;
        r.ended = true;
    }
    return r;
}

bool has_ended(Process &p)
{
    // Only a child of our own is waited for: a pid of 0 or below would wait for any child of this process.
    if (!p.ended && p.pid > 0 && waitpid(p.pid, &p.status, WNOHANG) == p.pid)
        p.ended = true;
    return p.ended || p.pid <= 0;
}

bool wait_for_exit(Process &p, std::chrono::milliseconds limit)
{
    if (p.pid <= 0)
        return false;
    const auto deadline = Clock::now() + limit;
    // The child is asked about before the clock, so even a limit of 0 checks once, and an end
    // during the last sleep still counts as its own.
    while (!has_ended(p) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (p.ended)
        return true;
    stop(p);
    return false;
}

std::string ended_with(Process &p, std::chrono::milliseconds limit, int wanted)
{
    if (!wait_for_exit(p, limit))
        return "still running after " + std::to_string(limit.count()) + " ms, and killed";
    // No code after a completed wait means a signal ended it: a child that called abort() gives
    // "ended by signal 6" on Linux.
    const std::optional<int> code = p.exit_code();
    if (!code)
        return "ended by signal " + std::to_string(WTERMSIG(p.status)) + "; stderr: " + p.err();
    if (*code != wanted)
        return "ended with status " + std::to_string(*code) + ", not " + std::to_string(wanted) +
               "; stderr: " + p.err();
    return "";
}

}  // namespace harness
