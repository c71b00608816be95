// Running pixelwell as a whole and talking to its window.
#include "harness/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace harness
{

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TraceCall parse_trace_line(const std::string &line)
{
    TraceCall c;
    c.line = line;
    std::istringstream in(line);
    if (!(in >> c.call))
        return c;
    for (std::string word; in >> word;)
    {
        if (word == "->")
        {
            // The result is the last word of the line.
            c.parsed = static_cast<bool>(in >> c.result) && !(in >> word);
            return c;
        }
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            return c;
        if (!c.fields.emplace(word.substr(0, equals), word.substr(equals + 1)).second)
            return c;  // a name given twice
    }
    // The registration calls return nothing to trace.
    c.parsed = true;
    return c;
}

std::vector<TraceCall> read_trace(const std::string &path)
{
    std::vector<TraceCall> calls;
    for (const std::string &line : lines_of(read_file(path)))
        calls.push_back(parse_trace_line(line));
    return calls;
}

size_t launches_in(const std::string &trace)
{
    size_t n = 0;
    for (const TraceCall &c : read_trace(trace))
        n += c.call == "cudaLaunchKernel" || c.call == "__cudaLaunchKernel";
    return n;
}

namespace
{

// Kills and reaps the child if it is still running. Only a pid above 0 names one process: kill(-1) would signal every
// process we may signal, kill(0) our own group.
void stop(Process &p)
{
    if (p.pid <= 0 || p.ended)
        return;
    kill(p.pid, SIGKILL);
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
    if (this != &other)
    {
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
    auto name_of = [](const std::string &e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
    {
        const std::string entry = *e;
        bool replaced = entry.rfind("CPU_RUNTIME_", 0) == 0;
        for (const std::string &x : extra_env)
            replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced)
            env.push_back(entry);
    }
    for (const std::string &x : extra_env)
        if (x.find('=') != std::string::npos)
            env.push_back(x);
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
    const int err = posix_spawn(&r.pid, path.c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (err != 0)
    {
        r.error = "cannot start " + path + ": " + std::strerror(err);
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
    const std::optional<int> code = p.exit_code();
    if (!code)
        return "ended by signal " + std::to_string(WTERMSIG(p.status)) + "; stderr: " + p.err();
    if (*code != wanted)
        return "ended with status " + std::to_string(*code) + ", not " + std::to_string(wanted) + "; stderr: " + p.err();
    return "";
}

namespace
{

[[noreturn]] void stats_error(const std::string &path, const std::string &why)
{
    throw std::runtime_error(path + ": " + why);
}

}  // namespace

cpu_runtime::StatsValues read_stats(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("no stats file at " + path + ": the stand-in wrote none");
    cpu_runtime::StatsValues stats;
    std::set<std::string> seen;
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream in(line);
        std::string name, rest;
        unsigned long long value = 0;
        if (!(in >> name >> value) || (in >> rest) || line.find('-') != std::string::npos)
            stats_error(path, "not a \"<name> <count>\" line: " + line);
        bool known = false;
#define HARNESS_READ_STAT(field) \
    if (name == #field)          \
    {                            \
        stats.field = value;     \
        known = true;            \
    }
        CPU_RUNTIME_STATS_FIELDS(HARNESS_READ_STAT)
#undef HARNESS_READ_STAT
        if (!known)
            stats_error(path, "no such counter: " + name);
        if (!seen.insert(name).second)
            stats_error(path, name + " twice");
    }
#define HARNESS_NEED_STAT(field) \
    if (seen.count(#field) == 0) \
        stats_error(path, "no " #field " line");
    CPU_RUNTIME_STATS_FIELDS(HARNESS_NEED_STAT)
#undef HARNESS_NEED_STAT
    return stats;
}

XDisplay::XDisplay(std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    while (d == nullptr && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d = XOpenDisplay(nullptr);
    }
}

XDisplay::~XDisplay()
{
    if (d)
        XCloseDisplay(d);
}

namespace
{

Window find_titled(Display *d, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name)
    {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count && !found; ++i)
            found = find_titled(d, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

Window wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline)
    {
        Window w = find_titled(d, DefaultRootWindow(d), title);
        XWindowAttributes a;
        if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

Shown start_and_wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit,
                                const std::string &path, const std::vector<std::string> &extra_env,
                                const std::string &out_path, const std::string &err_path,
                                const std::vector<std::string> &args)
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
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !has_ended(s.process))
    {
        s.window = wait_for_window(d, title, std::chrono::milliseconds(50));
        if (s.window != 0)
            return s;
    }
    const std::string ended = s.process.ended ? "it ended first" : "none came in time";
    s.why = std::string("no window titled \"") + title + "\" from " + path + ": " + ended +
            "; stdout: " + s.process.out() + " stderr: " + s.process.err();
    return s;
}

void send_close_request(Display *d, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

void press_escape(Display *d, Window w)
{
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const KeyCode esc = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, esc, True, 0);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeKeyEvent(d, esc, False, 0);
    XFlush(d);
}

}  // namespace harness
