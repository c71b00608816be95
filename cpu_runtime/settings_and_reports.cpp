// Test hooks, read from the environment by the stand-in alone:
//   CPU_RUNTIME_TRACE=<file>       one line per runtime call, with its arguments and result
//   CPU_RUNTIME_STATS=<file>       counters written at exit, one "name value" a line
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

struct Hooks
{
    std::mutex lock;
    FILE *trace = nullptr;
    FILE *stats = nullptr;
    bool no_device = false;
    bool fail_set = false;
    Faultable fail_call = Faultable::malloc;
    unsigned long long fail_from = 1;
    unsigned long long calls[faultable_calls] = {};
};

// The process has done nothing of its own yet, so it ends at once: exit handlers would run the runtime's exit-time
// code (the stats file, the generated unregistration) on hooks that are still being made.
[[noreturn]] void bad_setting(const char *name, const char *value, const char *why)
{
    std::fprintf(stderr, "cpu runtime: bad %s=\"%s\": %s\n", name, value, why);
    std::fflush(stderr);
    std::_Exit(2);
}

void parse_fail(Hooks &h, const char *value)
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
            h.fail_call = calls[i].call;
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
        h.fail_from = std::strtoull(digits, &end, 10);
        if (*digits < '0' || *digits > '9' || *end != '\0' || h.fail_from == 0)
            bad_setting("CPU_RUNTIME_FAIL", value, "the call count after ':' must be a whole number from 1");
    }
    h.fail_set = true;
}

// Why a file could not be opened for writing, or nullptr where it could: an existing file that may be written, or a
// new one in a folder that may be written to. Nothing is created or changed.
const char *cannot_write(const char *path)
{
    struct stat st{};
    if (stat(path, &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        return access(path, W_OK) == 0 ? nullptr : std::strerror(errno);
    }
    if (errno != ENOENT)
        return std::strerror(errno);
    const char *slash = std::strrchr(path, '/');
    const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    return access(folder.c_str(), W_OK | X_OK) == 0 ? nullptr : std::strerror(errno);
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

void write_stats();

Hooks &hooks()
{
    // Made on the first runtime call, which is the generated registration before main; never destroyed, since
    // the exit-time unregistration still traces.
    static Hooks *h = [] {
        auto *h = new Hooks;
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
        const char *trace_path = output_file("CPU_RUNTIME_TRACE");
        const char *stats_path = output_file("CPU_RUNTIME_STATS");
        h->trace = open_output("CPU_RUNTIME_TRACE", trace_path);
        h->stats = open_output("CPU_RUNTIME_STATS", stats_path);
        // Registered last, before main, so the file is written however the program returns.
        if (h->stats != nullptr)
            std::atexit(write_stats);
        return h;
    }();
    return *h;
}

void write_stats()
{
    FILE *f = hooks().stats;
    const Stats &s = stats();
#define CPU_RUNTIME_STATS_LINE(name) \
    std::fprintf(f, "%s %llu\n", #name, static_cast<unsigned long long>(s.name.load(std::memory_order_relaxed)));
    CPU_RUNTIME_STATS_FIELDS(CPU_RUNTIME_STATS_LINE)
#undef CPU_RUNTIME_STATS_LINE
    std::fclose(f);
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
    Hooks &h = hooks();
    std::lock_guard<std::mutex> hold(h.lock);
    const unsigned long long n = ++h.calls[static_cast<int>(call)];
    return h.fail_set && h.fail_call == call && n >= h.fail_from;
}

bool no_device()
{
    return hooks().no_device;
}

bool tracing()
{
    return hooks().trace != nullptr;
}

void trace(const char *format, ...)
{
    Hooks &h = hooks();
    if (h.trace == nullptr)
        return;
    std::lock_guard<std::mutex> hold(h.lock);
    va_list args;
    va_start(args, format);
    std::vfprintf(h.trace, format, args);
    va_end(args);
    std::fputc('\n', h.trace);
    // Flushed line by line, so a run that dies still leaves its trace.
    std::fflush(h.trace);
}

}  // namespace cpu_runtime
