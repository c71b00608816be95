// What the stand-in's parts share: the registered kernels, error bookkeeping and the test hooks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <cuda_runtime_api.h>

#include "cpu_runtime/cpu_kernel.h"
#include "cpu_runtime/stats.h"

namespace cpu_runtime
{

// The CPU version of the kernel whose launch stub this is, from the program's table; null when it has none.
const CpuKernel *find_cpu_kernel(const void *host_stub);

// A kernel as registered by the generated start-up code.
struct RegisteredKernel
{
    const void *host_fun;  // the host-side launch stub
    std::string device_name;
    const CpuKernel *cpu;  // null: registered, but there is no CPU version of it
};
const RegisteredKernel *find_registered_kernel(const void *host_fun);

// Keeps err as the calling thread's last error (unless it is cudaSuccess) and hands it back.
cudaError_t keep_last_error(cudaError_t err);

// Test hooks, read from the environment once.
// The calls CPU_RUNTIME_FAIL can make fail, one row each: X(<id>, <the call's name, as the setting names it>).
#define CPU_RUNTIME_FAULTABLE_CALLS(X)    \
    X(malloc, cudaMalloc)                 \
    X(launch, cudaLaunchKernel)           \
    X(synchronize, cudaDeviceSynchronize) \
    X(memcpy, cudaMemcpy)
enum class Faultable : std::uint8_t
{
#define CPU_RUNTIME_FAULTABLE_ID(id, call) id,
    CPU_RUNTIME_FAULTABLE_CALLS(CPU_RUNTIME_FAULTABLE_ID)
#undef CPU_RUNTIME_FAULTABLE_ID
        count  // how many there are, not a call
};
inline constexpr std::size_t faultable_calls = static_cast<std::size_t>(Faultable::count);
bool inject_fault(Faultable call);  // counts the call; true when it is to fail
bool no_device();
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool tracing();  // whether trace() writes anywhere

// The counters of cpu_runtime/stats.h. Any host thread may call the runtime, so each is an atomic, added to and read
// relaxed: they count, and order nothing. The device memory figures change only under the device buffers' lock,
// together with the buffers they count, so that the memory limit is checked and taken in one step (memory.cpp).
struct Stats
{
#define CPU_RUNTIME_STATS_COUNTER(name) std::atomic<uint64_t> name{0};  // NOLINT(bugprone-macro-parentheses)
    CPU_RUNTIME_STATS_FIELDS(CPU_RUNTIME_STATS_COUNTER)
#undef CPU_RUNTIME_STATS_COUNTER
};
Stats &stats();
void add(std::atomic<uint64_t> &counter, uint64_t n);

// Adds the time from its making to its end to one of the totals above.
class Timed
{
public:
    explicit Timed(std::atomic<uint64_t> &total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    Timed(const Timed &) = delete;
    Timed &operator=(const Timed &) = delete;
    ~Timed()
    {
        add(total_,
            uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
                         .count()));
    }

private:
    std::atomic<uint64_t> &total_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace cpu_runtime
