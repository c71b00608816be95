// The stand-in's counters, one row each: counted by the stand-in, written at exit to CPU_RUNTIME_STATS as one
// "<name> <value>" line each, and read back by the tests and the benchmarks (harness read_stats). A row added here is
// all three.
#pragma once

#include <cstdint>

// X(name): a counter. The device memory figures are bytes; the *_ns ones, time spent inside those calls.
#define CPU_RUNTIME_STATS_FIELDS(X) \
    X(launches)                     \
    X(device_allocations)           \
    X(device_bytes_peak)            \
    X(device_bytes_held)            \
    X(launch_ns)                    \
    X(synchronize_ns)               \
    X(memcpy_ns)

namespace cpu_runtime
{

// The counters as a run left them.
struct StatsValues
{
#define CPU_RUNTIME_STATS_FIELD(name) std::uint64_t name = 0;  // NOLINT(bugprone-macro-parentheses)
    CPU_RUNTIME_STATS_FIELDS(CPU_RUNTIME_STATS_FIELD)
#undef CPU_RUNTIME_STATS_FIELD
};

}  // namespace cpu_runtime
