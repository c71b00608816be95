// What the stand-in's parts share: the registered kernels, error bookkeeping and the test hooks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <cuda_runtime_api.h>

#include "cpu_runtime/cpu_kernel.h"

namespace cpu_runtime
{

// The CPU version of the kernel whose launch stub this is, from the program's table; null when it has none.
const CpuKernel *find_cpu_kernel(const void *host_stub);

// A kernel as registered by the generated start-up code.
struct Function
{
    const void *host_fun;     // the host-side launch stub
    std::string device_name;
    const CpuKernel *cpu;     // null: registered, but there is no CPU version of it
};
const Function *find_function(const void *host_fun);

// Keeps err as the calling thread's last error (unless it is cudaSuccess) and hands it back.
cudaError_t record(cudaError_t err);

// Test hooks, read from the environment once.
enum class Faultable : std::uint8_t { malloc, launch, synchronize, memcpy };
bool inject_fault(Faultable call);          // counts the call; true when it is to fail
bool no_device();
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool tracing();                             // whether trace() writes anywhere

// Any host thread may call the runtime, so each counter is an atomic, added to and read relaxed: they count, and
// order nothing. The device memory figures change only under the device buffers' lock, together with the buffers
// they count, so that the memory limit is checked and taken in one step (memory.cpp).
struct Stats
{
    std::atomic<uint64_t> launches{0};
    std::atomic<uint64_t> device_allocations{0};
    std::atomic<uint64_t> device_bytes_peak{0};
    std::atomic<uint64_t> device_bytes_held{0};
    // Time spent inside the calls, so that a frame's cost can be taken apart without a profiler.
    std::atomic<uint64_t> launch_ns{0};
    std::atomic<uint64_t> synchronize_ns{0};
    std::atomic<uint64_t> memcpy_ns{0};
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
        add(total_, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                                  start_)
                                 .count()));
    }

private:
    std::atomic<uint64_t> &total_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace cpu_runtime
