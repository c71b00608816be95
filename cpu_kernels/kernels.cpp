// pixelwell's kernel table for the CPU stand-in: its kernel compiled a second time, by the host compiler, so that a
// launch can run it on the CPU.
#include <iterator>

#include "cpu_runtime/kernel_table.h"

// In a namespace of its own, so the CPU version does not clash with the launch stub that nvcc generated under the
// kernel's own name.
namespace cpu_kernels
{
#include "../kernel.cu"
}

// The launch stub nvcc generated for the kernel, as main.cu declares it.
void test_image(unsigned char *image);

namespace
{
constexpr cpu_runtime::CpuKernel kernels[] = {
    cpu_runtime::cpu_kernel<&test_image, &cpu_kernels::test_image>(),
};
}  // namespace

constexpr cpu_runtime::KernelTable cpu_runtime::program_kernels = {kernels, std::size(kernels)};
