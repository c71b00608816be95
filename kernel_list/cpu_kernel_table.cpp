// pixelwell's kernel table for the CPU stand-in: its kernels compiled a second time, by the host compiler, so that a
// launch can run them on the CPU.
#include <iterator>

#include "cpu_runtime/kernel_table.h"
#include "pixelwell_kernels.h"

#include "../kernel.cu"

PIXELWELL_KERNELS(CPU_RUNTIME_LAUNCH_STUB)

namespace
{
constexpr cpu_runtime::CpuKernel kernels[] = {PIXELWELL_KERNELS(CPU_RUNTIME_KERNEL_ROW)};
}  // namespace

constexpr cpu_runtime::KernelTable cpu_runtime::program_kernels = {kernels, std::size(kernels)};
