// What the stand-in and a program's kernel table share: a kernel table's entries, the table the program defines, and
// the block pool that runs a launch. No kernel is compiled here (kernel_table.h is for that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <cuda_runtime_api.h>

namespace cpu_runtime
{

// A kernel compiled for the CPU, and the launch stub that stands for it in host code.
struct CpuKernel
{
    const void *(*host_stub)();  // the stub's address, which the generated registration hands to the runtime
    void (*run)(dim3 grid, dim3 block, void **args);
    std::string (*describe_args)(void **args);  // argument values, for the trace
};

struct KernelTable
{
    const CpuKernel *kernels;
    std::size_t count;
};

// Defined by the program, constant-initialised (constexpr): the generated registration looks kernels up in it from
// static constructors, before any dynamic initialisation can be relied on.
extern const KernelTable program_kernels;

// Runs body over blocks [0, blocks) on the worker threads and the caller, and returns when all are done.
using BlockRange = void (*)(const void *launch, uint64_t first, uint64_t last);
void run_blocks(uint64_t blocks, BlockRange body, const void *launch);

}  // namespace cpu_runtime
