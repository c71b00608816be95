// Test hooks, read from the environment by the stand-in alone:
//   CPU_RUNTIME_TRACE=<file>       one line per runtime call, with its arguments and result
//   CPU_RUNTIME_STATS=<file>       counters written at exit, one "name value" a line
// Each file a regular one (or /dev/null), and not the other's; a report that cannot be written ends the process
// with status 2 at exit, saying so.
//   CPU_RUNTIME_NO_DEVICE=1        cudaGetDevice fails as it does on a machine without a device
//   CPU_RUNTIME_FAIL=<call>[:<n>]  that call fails from its n-th time on (default: the first)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "internal.h"

namespace cpu_runtime
{
namespace
{

struct Settings
{
    std::mutex lock;
    FILE *trace = nullptr;
    FILE *stats = nullptr;
    const char *trace_path = nullptr;
    const char *stats_path = nullptr;
    int trace_error = 0;  // the first errno of a failed trace write
    bool no_device = false;
    bool fail_set = false;
    Faultable fail_call = Faultable::malloc;
    unsigned long long fail_from = 1;
    unsigned long long calls[faultable_calls] = {};
};

// The process has done nothing of its own yet, so it ends at once: exit handlers would run the runtime's exit-time
// code (the stats file, the generated unregistration) on settings that are still being read.
[[noreturn]] void bad_setting(const char *name, const char *value, const char *why)
{
    std::fprintf(stderr, "cpu runtime: bad %s=\"%s\": %s\n", name, value, why);
    std::fflush(stderr);
    std::_Exit(2);
}

void parse_fail(Settings &conf, const char *value)
{
    static const struct
    {
        const char *name;
        Faultable call;
    } calls[] = {
#define CPU_RUNTIME_FAULTABLE_ROW(id, call) {#call, Faultable::id},
        CPU_RUNTIME_FAULTABLE_CALLS(CPU_RUNTIME_FAULTABLE_ROW)
#undef CPU_RUNTIME_FAULTABLE_ROW
    };
    const char *colon = std::strchr(value, ':');
    const std::string name = colon ? std::string(value, colon) : std::string(value);
    bool known = false;
    std::string expected = "expected ";
    for (std::size_t i = 0; i < faultable_calls; ++i)
    {
        if (name == calls[i].name)
        {
            conf.fail_call = calls[i].call;
            known = true;
        }
        expected += (i == 0 ? "" : i + 1 == faultable_calls ? " or " : ", ") + std::string(calls[i].name);
    }
    if (!known)
        bad_setting("CPU_RUNTIME_FAIL", value, (expected + ", optionally :<n>").c_str());
    if (colon)
    {
        const char *digits = colon + 1;
        char *end = nullptr;
        errno = 0;
        conf.fail_from = std::strtoull(digits, &end, 10);
        if (*digits < '0' || *digits > '9' || *end != '\0' || conf.fail_from == 0 || errno == ERANGE)
            bad_setting("CPU_RUNTIME_FAIL", value,
                        "the call count after ':' must be a whole number from 1 to 18446744073709551615");
    }
    conf.fail_set = true;
}

bool is_dev_null(const struct stat &st)
{
    struct stat null
    {
    };
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

// The folder of the file a path names, as the path names it: "." for a bare name, "/" for one in the root.
std::string folder_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
}

// Why a file could not be opened for writing, or nullptr where it could: an existing regular file (or /dev/null) that
// may be written, or a new one in a folder that may be written to. Anything else (a FIFO would block the process
// before main, a device take the report somewhere else) is refused. Nothing is created or changed.
const char *cannot_write(const char *path)
{
    struct stat st
    {
    };
    if (stat(path, &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        if (!S_ISREG(st.st_mode) && !is_dev_null(st))
            return "not a regular file, nor /dev/null";
        return access(path, W_OK) == 0 ? nullptr : std::strerror(errno);
    }
    if (errno != ENOENT)
        return std::strerror(errno);
    return access(folder_of(path).c_str(), W_OK | X_OK) == 0 ? nullptr : std::strerror(errno);
}

// The file the setting <name> names, or nullptr where it is unset. A file that cannot be written is a bad setting like
// any other, not a message at exit after the whole run; it is checked without creating or truncating anything.
const char *output_file(const char *name)
{
    const char *path = std::getenv(name);
    if (path == nullptr || *path == '\0')
        return nullptr;
    if (const char *why = cannot_write(path))
        bad_setting(name, path, why);
    return path;
}

// Whether two paths name one file: the same file where both are there, else the same name in the same folder.
bool same_file(const char *a, const char *b)
{
    struct stat sa
    {
    }, sb{};
    const bool a_there = stat(a, &sa) == 0, b_there = stat(b, &sb) == 0;
    if (a_there || b_there)
        return a_there && b_there && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !is_dev_null(sa);
    const auto where = [](const char *path) {
        const std::string folder = folder_of(path);
        char *real = realpath(folder.c_str(), nullptr);
        std::string at = real == nullptr ? folder : std::string(real);
        std::free(real);
        const char *slash = std::strrchr(path, '/');
        return at + "/" + (slash == nullptr ? path : slash + 1);
    };
    return where(a) == where(b);
}

// Opens a file output_file() checked, truncating it; nullptr where the setting named none.
FILE *open_output(const char *name, const char *path)
{
    if (path == nullptr)
        return nullptr;
    FILE *f = std::fopen(path, "w");
    if (f == nullptr)
        bad_setting(name, path, std::strerror(errno));
    return f;
}

void finish_reports();

Settings &settings()
{
    // Made on the first runtime call, which is the generated registration before main; never destroyed, since
    // the exit-time unregistration still traces.
    static Settings *h = [] {
        auto *h = new Settings;
        // Every setting is checked before anything is opened or registered.
        if (const char *v = std::getenv("CPU_RUNTIME_NO_DEVICE"); v && *v)
        {
            if (std::strcmp(v, "1") != 0 && std::strcmp(v, "0") != 0)
                bad_setting("CPU_RUNTIME_NO_DEVICE", v, "expected 1 or 0");
            h->no_device = v[0] == '1';
        }
        if (const char *v = std::getenv("CPU_RUNTIME_FAIL"); v && *v)
            parse_fail(*h, v);
        // The files are opened only once every setting has passed.
        h->trace_path = output_file("CPU_RUNTIME_TRACE");
        h->stats_path = output_file("CPU_RUNTIME_STATS");
        // One file for both, the stats would overwrite the trace at exit.
        if (h->trace_path != nullptr && h->stats_path != nullptr && same_file(h->trace_path, h->stats_path))
            bad_setting("CPU_RUNTIME_STATS", h->stats_path, "the file CPU_RUNTIME_TRACE names too");
        h->trace = open_output("CPU_RUNTIME_TRACE", h->trace_path);
        h->stats = open_output("CPU_RUNTIME_STATS", h->stats_path);
        // Registered last, before main, so the reports are finished however the program returns.
        if (h->stats != nullptr || h->trace != nullptr)
            std::atexit(finish_reports);
        return h;
    }();
    return *h;
}

// A report that could not be written fails the run: the line says which, and the status is 2 whatever the program's
// own was, its output flushed first.
[[noreturn]] void report_lost(const char *name, const char *path, int error)
{
    std::fflush(nullptr);
    std::fprintf(stderr, "cpu runtime: could not write %s=\"%s\": %s\n", name, path, std::strerror(error));
    std::fflush(stderr);
    std::_Exit(2);
}

// The stats written, and both reports checked, at exit.
void finish_reports()
{
    Settings &conf = settings();
    if (FILE *f = conf.stats)
    {
        const Stats &s = stats();
        bool written = true;
#define CPU_RUNTIME_STATS_LINE(name)                         \
    written = written && std::fprintf(f, "%s %llu\n", #name, \
                                      static_cast<unsigned long long>(s.name.load(std::memory_order_relaxed))) > 0;
        CPU_RUNTIME_STATS_FIELDS(CPU_RUNTIME_STATS_LINE)
#undef CPU_RUNTIME_STATS_LINE
        errno = 0;
        written = std::fflush(f) == 0 && written;
        const int error = errno != 0 ? errno : EIO;
        written = std::fclose(f) == 0 && written;
        conf.stats = nullptr;
        if (!written)
            report_lost("CPU_RUNTIME_STATS", conf.stats_path, error);
    }
    std::lock_guard<std::mutex> hold(conf.lock);
    if (conf.trace_error != 0)
        report_lost("CPU_RUNTIME_TRACE", conf.trace_path, conf.trace_error);
}

}  // namespace

Stats &stats()
{
    static Stats *s = new Stats;
    return *s;
}

void add(std::atomic<uint64_t> &counter, uint64_t n)
{
    counter.fetch_add(n, std::memory_order_relaxed);
}

bool inject_fault(Faultable call)
{
    Settings &conf = settings();
    std::lock_guard<std::mutex> hold(conf.lock);
    const unsigned long long n = ++conf.calls[static_cast<int>(call)];
    return conf.fail_set && conf.fail_call == call && n >= conf.fail_from;
}

bool no_device()
{
    return settings().no_device;
}

bool tracing()
{
    return settings().trace != nullptr;
}

void trace(const char *format, ...)
{
    Settings &conf = settings();
    if (conf.trace == nullptr)
        return;
    std::lock_guard<std::mutex> hold(conf.lock);
    va_list args;
    va_start(args, format);
    std::vfprintf(conf.trace, format, args);
    va_end(args);
    std::fputc('\n', conf.trace);
    // Flushed line by line, so a run that dies still leaves its trace; the first failure is kept for the exit.
    if ((std::fflush(conf.trace) != 0 || std::ferror(conf.trace)) && conf.trace_error == 0)
        conf.trace_error = errno != 0 ? errno : EIO;
}

}  // namespace cpu_runtime
