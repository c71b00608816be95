// What the stand-in's parts share: the registered kernels, error bookkeeping and the test hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <cuda_runtime_api.h>

#include "cpu_runtime/kernel_table.h"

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
enum class Faultable { malloc, launch, synchronize, memcpy };
bool inject_fault(Faultable call);          // counts the call; true when it is to fail
bool no_device();
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct Stats
{
    uint64_t launches = 0;
    uint64_t device_allocations = 0;
    uint64_t device_bytes_peak = 0;
    uint64_t device_bytes_held = 0;
};
Stats &stats();

}  // namespace cpu_runtime
