// What the stand-in shows of itself to the tests and the benchmarks. Its counters, one row each: counted by the
// stand-in, written at exit to CPU_RUNTIME_STATS as one "<name> <value>" line each, and read back by the tests and the
// benchmarks (harness read_stats). A row added here is all three.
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

// The name of the block pool's worker threads, by which a test or a benchmark tells them from a program's others.
inline constexpr char pool_thread_name[] = "cpu-runtime";

}  // namespace cpu_runtime
