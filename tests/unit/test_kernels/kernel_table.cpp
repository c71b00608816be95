// The tests' kernel table for the CPU stand-in: the program's kernels and the tests' own, compiled for the CPU.
#include <iterator>

#include "cpu_runtime/kernel_table.h"
#include "helper_math.h"
#include "pixelwell_kernels.h"
#include "test_kernels.h"

// The CPU versions in a namespace of their own: the launch stubs nvcc generated have the kernels' names.
namespace cpu
{
#include "../../../kernel.cu"
#include "thread_numbers.cuh"
}  // namespace cpu

PIXELWELL_KERNELS(CPU_RUNTIME_LAUNCH_STUB)
TEST_KERNELS(CPU_RUNTIME_LAUNCH_STUB)

namespace
{
constexpr cpu_runtime::CpuKernel kernels[] = {PIXELWELL_KERNELS(CPU_RUNTIME_KERNEL_ROW)
                                                  TEST_KERNELS(CPU_RUNTIME_KERNEL_ROW)};
}  // namespace

constexpr cpu_runtime::KernelTable cpu_runtime::program_kernels = {kernels, std::size(kernels)};
