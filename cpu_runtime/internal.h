// What the stand-in's parts share: the kernel table, the block workers, error bookkeeping and the test hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <cuda_runtime_api.h>

namespace cpu_runtime
{

// A kernel compiled for the CPU: runs a whole grid with the launch's argument array.
struct CpuKernel
{
    const char *device_name;  // the symbol the toolkit registers the kernel under
    void (*run)(dim3 grid, dim3 block, void **args);
    std::string (*describe_args)(void **args);  // argument values, for the trace
};

// The kernels of the program compiled for the CPU (kernels.cpp); null when there is none of that name.
const CpuKernel *find_cpu_kernel(const char *device_name);

// A kernel as registered by the generated start-up code.
struct Function
{
    const void *host_fun;     // the host-side launch stub
    std::string device_name;
    const CpuKernel *cpu;     // null: registered, but there is no CPU version of it
};
const Function *find_function(const void *host_fun);

// Runs body over blocks [0, blocks) on the worker threads and the caller, and returns when all are done.
using BlockRange = void (*)(const void *launch, uint64_t first, uint64_t last);
void run_blocks(uint64_t blocks, BlockRange body, const void *launch);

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
